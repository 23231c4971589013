// POSIX locks and threads behind the runner's thread interface.
#include "platform/thread/thread.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <new>
#include <thread>

// ---- named recursive mutexes -------------------------------------------------

MutexHolder* Mutex_Create(MutexHolder* holder, const char* name) {
    Mutex_Init(holder, name);
    return holder;
}

void Mutex_Init(MutexHolder* holder, const char* /*name*/) {
    // The lock itself lives in the C heap, not in the memory manager: the
    // memory manager takes locks of its own while it is being set up.
    auto* m = static_cast<pthread_mutex_t*>(std::malloc(sizeof(pthread_mutex_t)));
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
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

struct LockRecord {
    pthread_mutex_t cs;
    pthread_cond_t cond;
    std::atomic<int32_t> holdCount{0};
};

namespace {

void* ThreadStartRoutine(void* p) {
    auto* t = static_cast<Thread*>(p);
    const int result = t->function(t->passSelf ? static_cast<void*>(t) : t->argument);
    t->runningFlag.store(0);
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

void ApplyPriority(pthread_t thread, int kind) {
    // Linux lets an unprivileged process only lower priorities; raising one
    // fails quietly, which is what the runner does with any failed setting.
    int policy;
    sched_param param;
    if (pthread_getschedparam(thread, &policy, &param) != 0) return;
    switch (kind) {
        case 0: policy = SCHED_IDLE; param.sched_priority = 0; break;
        case 1: return;
        case 2: policy = SCHED_FIFO; param.sched_priority = sched_get_priority_max(SCHED_FIFO); break;
        default: return;
    }
    pthread_setschedparam(thread, policy, &param);
}

}  // namespace

bool Thread::Start(Function fn, void* arg, const char* /*name*/, int priorityKind) {
    argument = arg;
    function = fn;
    runningFlag.store(1);
    // The lock record exists before the thread runs, so it may lock at once.
    if (!lockRecord) {
        lockRecord = new (std::malloc(sizeof(LockRecord))) LockRecord();
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&lockRecord->cs, &attr);
        pthread_mutexattr_destroy(&attr);
        pthread_condattr_t cattr;
        pthread_condattr_init(&cattr);
        pthread_condattr_setclock(&cattr, CLOCK_MONOTONIC);
        pthread_cond_init(&lockRecord->cond, &cattr);
        pthread_condattr_destroy(&cattr);
    }
    auto* tid = static_cast<pthread_t*>(std::malloc(sizeof(pthread_t)));
    const int rc = pthread_create(tid, nullptr, ThreadStartRoutine, this);
    if (rc != 0) {
        std::free(tid);
        error = rc;
        runningFlag.store(0);
        return false;
    }
    handle = tid;
    ApplyPriority(*tid, priorityKind);
    return true;
}

void Thread::Lock() {
    if (!lockRecord) return;
    pthread_mutex_lock(&lockRecord->cs);
    lockRecord->holdCount.fetch_add(1);
}

void Thread::Unlock() {
    if (!lockRecord) return;
    lockRecord->holdCount.fetch_sub(1);
    pthread_mutex_unlock(&lockRecord->cs);
}

int Thread::Wait(int64_t timeoutMicros) {
    if (!lockRecord) return -1;
    Lock();
    // Shed every extra hold: the condition wait can give up only one.
    while (lockRecord->holdCount.load() > 1) Unlock();
    waitingFlag.store(1);
    int rc;
    if (timeoutMicros < 0) {
        rc = pthread_cond_wait(&lockRecord->cond, &lockRecord->cs);
    } else {
        const int64_t ms = timeoutMicros / 1000;
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        ts.tv_sec += ms / 1000;
        ts.tv_nsec += (ms % 1000) * 1000000;
        if (ts.tv_nsec >= 1000000000) {
            ts.tv_sec += 1;
            ts.tv_nsec -= 1000000000;
        }
        rc = pthread_cond_timedwait(&lockRecord->cond, &lockRecord->cs, &ts);
    }
    waitingFlag.store(0);
    Unlock();
    if (rc == 0) return 0;
    return rc == ETIMEDOUT ? 1 : -1;
}

void Thread::Signal() {
    if (!lockRecord) return;
    Lock();
    if (waitingFlag.load()) {
        pthread_cond_signal(&lockRecord->cond);
        waitingFlag.store(0);
    }
    Unlock();
}

int Thread::Join() {
    if (!handle) return 0;
    void* result = nullptr;
    pthread_join(*static_cast<pthread_t*>(handle), &result);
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
    if (lockRecord) {
        pthread_cond_destroy(&lockRecord->cond);
        pthread_mutex_destroy(&lockRecord->cs);
        lockRecord->~LockRecord();
        std::free(lockRecord);
        lockRecord = nullptr;
    }
}

uint32_t Thread_HardwareConcurrency() { return std::thread::hardware_concurrency(); }

void Thread_SleepMs(uint32_t ms) {
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
