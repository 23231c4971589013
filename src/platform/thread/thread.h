// Locks and the runner's thread object.
//
// Every lock documented as a critical section is a recursive mutex made with
// Mutex_Create; the name documents the lock and is not stored. Slim locks are
// plain exclusive locks for pools and queues held briefly.
#pragma once
#include <atomic>
#include <cstdint>

struct MutexHolder {
    void* cs = nullptr;  // the recursive mutex, outside the memory manager
};

MutexHolder* Mutex_Create(MutexHolder* holder, const char* name);
void Mutex_Init(MutexHolder* holder, const char* name);
void Mutex_Destroy(MutexHolder* holder);
bool Mutex_Lock(MutexHolder* holder);
void Mutex_Unlock(MutexHolder* holder);

// Exclusive-only slim lock; zero-initialised storage is an unlocked lock.
struct SRWLock {
    std::atomic<uint32_t> word{0};
};
void SRWLock_Lock(SRWLock* lock);
void SRWLock_Unlock(SRWLock* lock);

struct ThreadLockRecord;

// A worker thread with a recursive lock and a condition to sleep on. The owner
// creates it, starts it, asks it to stop through stopFlag (under stopLock,
// which the owner creates), joins and destroys it. An object whose start
// failed, or that was never started, is still safe to lock, signal, join
// (which returns at once) and destroy.
class Thread {
public:
    using Function = int (*)(void* arg);

    // Runs fn on a new thread with the object itself (passSelf 1) or arg.
    // False when no thread was created; `error` then holds the reason.
    // Priority kinds: 0 below normal (a batch thread: its fair share of the
    // processor, but woken it never preempts a running thread), 1 normal, 2
    // time critical (no unprivileged equivalent here: the default priority).
    bool Start(Function fn, void* arg, const char* name, int priorityKind);
    // Recursive; counts the holds so Wait can shed the extra ones.
    void Lock();
    void Unlock();
    // 0 woken, 1 timed out, -1 other failure. A negative time-out waits forever.
    // Returns with the lock fully released, however often the caller held it.
    int Wait(int64_t timeoutMicros);
    // Wakes the thread when it is waiting; a signal with no waiter is lost.
    void Signal();
    // Waits for the thread to end: 0 when it has, -1 when there is no thread.
    int Join();
    // Releases the handle (a thread still running goes on, detached) and the lock.
    void Destroy();
    // Lets the started thread run on every processor the calling thread may
    // run on except `processor`. False, changing nothing, when there is no
    // thread, the processor is unknown (negative) or it is the only one.
    bool KeepOffProcessor(int32_t processor);
    // Lets the started thread run on every processor the calling thread may
    // run on (undoes KeepOffProcessor). False, changing nothing, when there is
    // no thread.
    bool RunOnAnyProcessor();

    void* handle = nullptr;  // pthread_t storage once started
    int32_t error = 0;
    uint8_t stopFlag = 0;  // guarded by stopLock
    std::atomic<uint8_t> runningFlag{0};
    uint8_t spareFlag = 0;
    uint8_t passSelf = 0;  // 1: the function receives the thread object
    int32_t priorityKind = 1;  // as given to Start
    void* argument = nullptr;
    Function function = nullptr;
    MutexHolder stopLock;
    std::atomic<uint8_t> waitingFlag{0};
    // Made by Start before the thread runs, or by the first lock of an object
    // that was never started.
    std::atomic<ThreadLockRecord*> lockRecord{nullptr};

private:
    ThreadLockRecord* Record();
};

// Sleeps while `word` holds `seen`, for at most `timeoutMicros`: a wake by
// Thread_WakeWordWaiters, a signal or the time's end returns, and so does a
// word that no longer holds `seen` when the sleep begins. The caller reads the
// word again (a return says nothing of it).
void Thread_WaitWhileEqual(std::atomic<uint32_t>* word, uint32_t seen, int64_t timeoutMicros);
// Wakes every thread sleeping in Thread_WaitWhileEqual on `word`.
void Thread_WakeWordWaiters(std::atomic<uint32_t>* word);

// Hardware threads as the language runtime reports them; 0 when unknown.
uint32_t Thread_HardwareConcurrency();
// The processor the calling thread runs on at this moment; -1 when unknown.
int32_t Thread_CurrentProcessor();
void Thread_SleepMs(uint32_t ms);
// The lowest address the calling thread's stack may grow down to; 0 when the
// system does not say.
uintptr_t Thread_StackLow();
