// POSIX locks and threads behind the runner's thread interface.
#include "platform/thread/thread.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <thread>

namespace {

// Locks live in the C heap, not in the memory manager: the memory manager
// takes locks of its own while it is being set up. Without 64 bytes for a
// lock the runner cannot go on safely.
void* LockAlloc(size_t size) {
    void* p = std::malloc(size);
    if (!p) {
        std::fputs("out of memory creating a lock\n", stderr);
        std::abort();
    }
    return p;
}

void InitRecursive(pthread_mutex_t* m) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
}

}  // namespace

// ---- named recursive mutexes -------------------------------------------------

MutexHolder* Mutex_Create(MutexHolder* holder, const char* name) {
    Mutex_Init(holder, name);
    return holder;
}

void Mutex_Init(MutexHolder* holder, const char* /*name*/) {
    auto* m = static_cast<pthread_mutex_t*>(LockAlloc(sizeof(pthread_mutex_t)));
    InitRecursive(m);
    holder->cs = m;
}

void Mutex_Destroy(MutexHolder* holder) {
    if (!holder || !holder->cs) return;
    auto* m = static_cast<pthread_mutex_t*>(holder->cs);
    pthread_mutex_destroy(m);
    std::free(m);
    holder->cs = nullptr;
}

bool Mutex_Lock(MutexHolder* holder) {
    pthread_mutex_lock(static_cast<pthread_mutex_t*>(holder->cs));
    return true;
}

void Mutex_Unlock(MutexHolder* holder) { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(holder->cs)); }

// ---- slim exclusive lock ------------------------------------------------------
// States: 0 free, 1 held, 2 held with waiters (the classic three-state futex lock).

namespace {
long Futex(std::atomic<uint32_t>* word, int op, uint32_t value) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op | FUTEX_PRIVATE_FLAG, value, nullptr, nullptr, 0);
}
}  // namespace

void SRWLock_Lock(SRWLock* lock) {
    uint32_t expected = 0;
    if (lock->word.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
    // Pools are held for a few instructions: a short spin usually wins.
    for (int spin = 0; spin < 64; ++spin) {
        expected = 0;
        if (lock->word.load(std::memory_order_relaxed) == 0 &&
            lock->word.compare_exchange_weak(expected, 1, std::memory_order_acquire))
            return;
    }
    while (lock->word.exchange(2, std::memory_order_acquire) != 0) Futex(&lock->word, FUTEX_WAIT, 2);
}

void SRWLock_Unlock(SRWLock* lock) {
    if (lock->word.exchange(0, std::memory_order_release) == 2) Futex(&lock->word, FUTEX_WAKE, 1);
}

// ---- threads ------------------------------------------------------------------

struct ThreadLockRecord {
    pthread_mutex_t cs;
    pthread_cond_t cond;
    std::atomic<int32_t> holdCount{0};
};

namespace {

ThreadLockRecord* NewLockRecord() {
    auto* r = new (LockAlloc(sizeof(ThreadLockRecord))) ThreadLockRecord();
    InitRecursive(&r->cs);
    pthread_condattr_t cattr;
    pthread_condattr_init(&cattr);
    pthread_condattr_setclock(&cattr, CLOCK_MONOTONIC);
    pthread_cond_init(&r->cond, &cattr);
    pthread_condattr_destroy(&cattr);
    return r;
}

void DeleteLockRecord(ThreadLockRecord* r) {
    pthread_cond_destroy(&r->cond);
    pthread_mutex_destroy(&r->cs);
    r->~ThreadLockRecord();
    std::free(r);
}

void* ThreadStartRoutine(void* p) {
    auto* t = static_cast<Thread*>(p);
    // Below normal: a batch thread gets its fair share of the processor but,
    // woken, waits for the scheduler's tick instead of preempting the thread
    // running there (which may be the one that woke it).
    if (t->priorityKind == 0) {
        sched_param none{};
        pthread_setschedparam(pthread_self(), SCHED_BATCH, &none);
    }
    const int result = t->function(t->passSelf ? static_cast<void*>(t) : t->argument);
    t->runningFlag.store(0);
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

// Longest timed wait; anything longer waits without a time-out.
constexpr int64_t kMaxWaitMs = int64_t(1) << 40;

}  // namespace

ThreadLockRecord* Thread::Record() {
    ThreadLockRecord* r = lockRecord.load(std::memory_order_acquire);
    if (r) return r;
    ThreadLockRecord* made = NewLockRecord();
    if (lockRecord.compare_exchange_strong(r, made, std::memory_order_acq_rel)) return made;
    DeleteLockRecord(made);  // another thread made it first
    return r;
}

bool Thread::Start(Function fn, void* arg, const char* /*name*/, int kind) {
    // The lock record exists before the thread runs, so the thread may lock at
    // once, and an object whose start fails can still be locked by its owner.
    Record();
    int rc = 0;
    if (!fn) {
        rc = EINVAL;  // the new thread would only crash
    } else if (handle) {
        rc = EBUSY;  // the previous thread was never joined or destroyed: leave it be
    } else {
        argument = arg;
        function = fn;
        priorityKind = kind;
        runningFlag.store(1);
        auto* tid = static_cast<pthread_t*>(std::malloc(sizeof(pthread_t)));
        rc = tid ? pthread_create(tid, nullptr, ThreadStartRoutine, this) : ENOMEM;
        if (rc == 0) {
            handle = tid;
            return true;
        }
        std::free(tid);
        runningFlag.store(0);
    }
    error = rc;
    return false;
}

void Thread::Lock() {
    ThreadLockRecord* r = Record();
    pthread_mutex_lock(&r->cs);
    r->holdCount.fetch_add(1);
}

void Thread::Unlock() {
    ThreadLockRecord* r = lockRecord.load(std::memory_order_acquire);
    if (!r) return;  // never locked
    r->holdCount.fetch_sub(1);
    pthread_mutex_unlock(&r->cs);
}

int Thread::Wait(int64_t timeoutMicros) {
    ThreadLockRecord* r = Record();
    Lock();
    // Shed every extra hold: the condition wait gives up only one.
    while (r->holdCount.load() > 1) Unlock();
    waitingFlag.store(1);
    int rc;
    const int64_t ms = timeoutMicros / 1000;
    if (timeoutMicros < 0 || ms > kMaxWaitMs) {
        rc = pthread_cond_wait(&r->cond, &r->cs);
    } else {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        ts.tv_sec += ms / 1000;
        ts.tv_nsec += (ms % 1000) * 1000000;
        if (ts.tv_nsec >= 1000000000) {
            ts.tv_sec += 1;
            ts.tv_nsec -= 1000000000;
        }
        rc = pthread_cond_timedwait(&r->cond, &r->cs, &ts);
    }
    waitingFlag.store(0);
    Unlock();
    if (rc == 0) return 0;
    return rc == ETIMEDOUT ? 1 : -1;
}

// The condition is signalled after the lock is released: signalled under it,
// the woken thread would at once block on the lock and need waking again.
// A waiter seen under the lock is still waiting (or has timed out, when the
// signal is harmless): it can only leave the wait by taking the lock.
void Thread::Signal() {
    ThreadLockRecord* r = Record();
    Lock();
    const bool waiting = waitingFlag.load();
    if (waiting) waitingFlag.store(0);
    Unlock();
    if (waiting) pthread_cond_signal(&r->cond);
}

int Thread::Join() {
    if (!handle) return -1;
    const int rc = pthread_join(*static_cast<pthread_t*>(handle), nullptr);
    if (rc != 0) return -1;
    std::free(handle);
    handle = nullptr;
    return 0;
}

void Thread::Destroy() {
    if (handle) {
        pthread_detach(*static_cast<pthread_t*>(handle));
        std::free(handle);
        handle = nullptr;
    }
    if (ThreadLockRecord* r = lockRecord.exchange(nullptr)) DeleteLockRecord(r);
}

bool Thread::KeepOffProcessor(int32_t processor) {
    if (!handle || processor < 0 || processor >= CPU_SETSIZE) return false;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
    CPU_CLR(processor, &set);
    if (CPU_COUNT(&set) == 0) return false;
    return pthread_setaffinity_np(*static_cast<pthread_t*>(handle), sizeof set, &set) == 0;
}

bool Thread::RunOnAnyProcessor() {
    if (!handle) return false;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
    return pthread_setaffinity_np(*static_cast<pthread_t*>(handle), sizeof set, &set) == 0;
}

void Thread_WaitWhileEqual(std::atomic<uint32_t>* word, uint32_t seen, int64_t timeoutMicros) {
    if (timeoutMicros <= 0) return;
    timespec ts{time_t(timeoutMicros / 1000000), long(timeoutMicros % 1000000) * 1000};
    // (the time-out is relative, on the monotonic clock)
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT | FUTEX_PRIVATE_FLAG, seen, &ts, nullptr, 0);
}

void Thread_WakeWordWaiters(std::atomic<uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT32_MAX, nullptr, nullptr, 0);
}

uint32_t Thread_HardwareConcurrency() { return std::thread::hardware_concurrency(); }

int32_t Thread_CurrentProcessor() { return sched_getcpu(); }

void Thread_SleepMs(uint32_t ms) {
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

uintptr_t Thread_StackLow() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* low = nullptr;
    size_t size = 0;
    const bool known = pthread_attr_getstack(&attr, &low, &size) == 0 && size > 0;
    pthread_attr_destroy(&attr);
    return known ? reinterpret_cast<uintptr_t>(low) : 0;
}
