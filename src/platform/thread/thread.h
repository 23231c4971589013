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

class Thread {
public:
    using Function = int (*)(void* arg);

    // Priority kinds of Start: 0 below normal, 1 normal, 2 time critical.
    bool Start(Function fn, void* arg, const char* name, int priorityKind);
    void Lock();
    void Unlock();
    // 0 woken, 1 timed out, -1 other failure. Negative time-out waits forever.
    // Returns with the lock fully released, however often the caller held it.
    int Wait(int64_t timeoutMicros);
    void Signal();
    int Join();
    void Destroy();

    void* handle = nullptr;  // pthread_t storage once started
    int32_t error = 0;
    uint8_t stopFlag = 0;
    std::atomic<uint8_t> runningFlag{0};
    uint8_t spareFlag = 0;
    uint8_t passSelf = 0;  // 1: the function receives the thread object
    void* argument = nullptr;
    Function function = nullptr;
    MutexHolder stopLock;
    std::atomic<uint8_t> waitingFlag{0};
    struct LockRecord* lockRecord = nullptr;
};

uint32_t Thread_HardwareConcurrency();
void Thread_SleepMs(uint32_t ms);
