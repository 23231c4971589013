#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/thread/thread.h"

// Where these locks fail to release, a test hangs rather than fails; the test
// runner's time-out reports it.

namespace {

void SpinUntil(const std::atomic<uint8_t>& flag) {
    while (!flag.load()) std::this_thread::yield();
}

TEST(Thread, StartHandsTheArgumentOrTheThreadItself) {
    static std::atomic<void*> seen{nullptr};
    auto record = [](void* p) -> int {
        seen = p;
        return 7;
    };
    int argument = 0;
    for (uint8_t passSelf : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(passSelf));
        Thread t;
        t.passSelf = passSelf;
        seen = nullptr;
        ASSERT_TRUE(t.Start(record, &argument, "Test Thread", 1));
        // A second start before the join is refused and leaves the first alone.
        int other = 0;
        EXPECT_FALSE(t.Start(record, &other, "Test Thread", 1));
        EXPECT_NE(t.error, 0);
        EXPECT_EQ(t.Join(), 0);
        EXPECT_EQ(seen.load(), passSelf ? static_cast<void*>(&t) : static_cast<void*>(&argument));
        EXPECT_EQ(t.runningFlag.load(), 0);
        EXPECT_EQ(t.handle, nullptr);
        t.Destroy();
    }
}

// The caller holds the lock three times; the wait must give up all of them.
TEST(Thread, WaitTimesOutWithTheLockFullyReleased) {
    Thread t;
    t.Lock();
    t.Lock();
    t.Lock();
    EXPECT_EQ(t.Wait(1000), 1);

    // Another thread can now take the lock.
    static std::atomic<uint8_t> entered{0};
    entered = 0;
    Thread other;
    ASSERT_TRUE(other.Start(
        [](void* p) -> int {
            auto* locked = static_cast<Thread*>(p);
            locked->Lock();
            entered = 1;
            locked->Unlock();
            return 0;
        },
        &t, "Other", 1));
    EXPECT_EQ(other.Join(), 0);
    EXPECT_EQ(entered.load(), 1);
    other.Destroy();
    t.Destroy();
}

TEST(Thread, SignalWakesAWaitingThreadThatHeldItsLockThreeTimes) {
    static std::atomic<int> result{-2};
    result = -2;
    Thread t;
    t.passSelf = 1;
    ASSERT_TRUE(t.Start(
        [](void* p) -> int {
            auto* self = static_cast<Thread*>(p);
            self->Lock();
            self->Lock();
            self->Lock();
            result = self->Wait(-1);
            return 0;
        },
        nullptr, "Waiter", 1));
    SpinUntil(t.waitingFlag);
    // Signal takes the lock: it gets it only if the waiter gave up every hold.
    t.Signal();
    EXPECT_EQ(t.Join(), 0);
    EXPECT_EQ(result.load(), 0);
    // The waiter ended holding nothing.
    t.Lock();
    t.Unlock();
    t.Destroy();
}

TEST(Thread, SignalBeforeTheWaitIsLost) {
    Thread t;
    t.Signal();
    EXPECT_EQ(t.Wait(1000), 1);
    t.Destroy();
}

// The owner of a worker locks, signals, stops, joins and destroys it whether
// or not it ever ran.
TEST(Thread, UnstartedOrFailedThreadIsSafeToUseAndDiscard) {
    for (bool tryStart : {false, true}) {
        SCOPED_TRACE(tryStart);
        Thread t;
        Mutex_Create(&t.stopLock, "TermMutex");
        if (tryStart) {
            EXPECT_FALSE(t.Start(nullptr, nullptr, "Job Worker Thread", 1));
            EXPECT_NE(t.error, 0);
        }
        EXPECT_EQ(t.runningFlag.load(), 0);
        EXPECT_EQ(t.handle, nullptr);
        t.Lock();
        t.Signal();
        t.Unlock();
        Mutex_Lock(&t.stopLock);
        t.stopFlag = 1;
        Mutex_Unlock(&t.stopLock);
        EXPECT_EQ(t.Join(), -1);
        t.Destroy();
        t.Destroy();
        Mutex_Destroy(&t.stopLock);
    }
}

// A thread kept off a processor may run on every other processor its keeper
// may use, and on that one no more; where nothing would be left, or there is
// no thread or processor, nothing changes.
TEST(Thread, KeepOffProcessorLeavesTheKeepersOtherProcessors) {
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    const int32_t here = Thread_CurrentProcessor();
    ASSERT_GE(here, 0);
    EXPECT_TRUE(CPU_ISSET(here, &mine));

    Thread unstarted;
    EXPECT_FALSE(unstarted.KeepOffProcessor(here));
    unstarted.Destroy();

    static std::atomic<uint8_t> release{0}, reported{0};
    static cpu_set_t seen;
    static std::atomic<int32_t> ranOn{-1};
    release = reported = 0;
    auto body = [](void*) -> int {
        SpinUntil(release);
        sched_getaffinity(0, sizeof seen, &seen);
        sched_yield();  // a thread running on a processor it lost moves at once; this one anyway
        ranOn = Thread_CurrentProcessor();
        reported = 1;
        return 0;
    };
    Thread t;
    ASSERT_TRUE(t.Start(body, nullptr, "Test Thread", 0));
    EXPECT_FALSE(t.KeepOffProcessor(-1));
    if (CPU_COUNT(&mine) < 2) {
        EXPECT_FALSE(t.KeepOffProcessor(here));  // its only processor
    } else {
        // From a keeper that may run on `here` alone, nothing is left to give.
        std::thread narrow([&] {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(here, &one);
            ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
            EXPECT_FALSE(t.KeepOffProcessor(here));
        });
        narrow.join();
        EXPECT_TRUE(t.KeepOffProcessor(here));
    }
    release = 1;
    SpinUntil(reported);
    cpu_set_t expected = mine;
    if (CPU_COUNT(&mine) >= 2) CPU_CLR(here, &expected);
    EXPECT_TRUE(CPU_EQUAL(&seen, &expected));
    if (CPU_COUNT(&mine) >= 2) { EXPECT_NE(ranOn.load(), here); }
    EXPECT_EQ(t.Join(), 0);
    t.Destroy();
}

// Kept off a processor, then let run anywhere: the thread may use every
// processor its keeper may use again. Without a thread nothing changes.
TEST(Thread, RunOnAnyProcessorUndoesKeepingOff) {
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    const int32_t here = Thread_CurrentProcessor();
    ASSERT_GE(here, 0);

    Thread unstarted;
    EXPECT_FALSE(unstarted.RunOnAnyProcessor());
    unstarted.Destroy();

    static std::atomic<uint8_t> release{0}, reported{0};
    static cpu_set_t seen;
    release = reported = 0;
    auto body = [](void*) -> int {
        SpinUntil(release);
        sched_getaffinity(0, sizeof seen, &seen);
        reported = 1;
        return 0;
    };
    Thread t;
    ASSERT_TRUE(t.Start(body, nullptr, "Test Thread", 0));
    t.KeepOffProcessor(here);
    EXPECT_TRUE(t.RunOnAnyProcessor());
    release = 1;
    SpinUntil(reported);
    EXPECT_TRUE(CPU_EQUAL(&seen, &mine));
    EXPECT_EQ(t.Join(), 0);
    t.Destroy();
}

// A sleep on a word returns at once when the word no longer holds the value
// seen, at its time-out when nobody wakes it, and when another thread changes
// the word and wakes it: long before its time-out of a minute (a lost wake
// would hold the test for that minute and fail it).
TEST(Thread, WaitWhileEqualReturnsOnAChangeAWakeOrItsTimeOut) {
    std::atomic<uint32_t> word{5};
    Thread_WaitWhileEqual(&word, 4, 60000000);  // differs: no sleep
    Thread_WaitWhileEqual(&word, 5, 1000);      // nobody wakes it: its time-out
    Thread_WaitWhileEqual(&word, 5, 0);         // no time: no sleep
    Thread_WakeWordWaiters(&word);              // nobody waits: nothing happens

    for (int round = 0; round < 20; ++round) {
        std::atomic<uint8_t> waiting{0};
        std::thread waker([&] {
            SpinUntil(waiting);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the waiter asleep, as a rule
            word.fetch_add(1);
            Thread_WakeWordWaiters(&word);
        });
        const uint32_t seen = word.load();
        const auto start = std::chrono::steady_clock::now();
        waiting = 1;
        while (word.load() == seen) Thread_WaitWhileEqual(&word, seen, 60000000);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        waker.join();
    }
}

TEST(Mutex, IsRecursiveAndHeldUntilTheLastUnlock) {
    static MutexHolder mutex;
    static std::atomic<uint8_t> entered{0};
    entered = 0;
    ASSERT_EQ(Mutex_Create(&mutex, "DsMutex"), &mutex);
    EXPECT_TRUE(Mutex_Lock(&mutex));
    EXPECT_TRUE(Mutex_Lock(&mutex));
    EXPECT_TRUE(Mutex_Lock(&mutex));
    Mutex_Unlock(&mutex);
    Mutex_Unlock(&mutex);

    Thread other;
    ASSERT_TRUE(other.Start(
        [](void*) -> int {
            Mutex_Lock(&mutex);
            entered = 1;
            Mutex_Unlock(&mutex);
            return 0;
        },
        nullptr, "Other", 1));
    // Still held once: the other thread cannot have got in.
    Thread_SleepMs(20);
    EXPECT_EQ(entered.load(), 0);
    Mutex_Unlock(&mutex);
    EXPECT_EQ(other.Join(), 0);
    EXPECT_EQ(entered.load(), 1);
    other.Destroy();
    Mutex_Destroy(&mutex);
    EXPECT_EQ(mutex.cs, nullptr);
}

TEST(SRWLock, ExcludesUnderContention) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 50000;
    struct Shared {
        SRWLock lock;
        int64_t counter = 0;  // deliberately not atomic: only the lock protects it
    };
    static Shared shared;
    shared.counter = 0;
    Thread threads[kThreads];
    for (Thread& t : threads) {
        ASSERT_TRUE(t.Start(
            [](void*) -> int {
                for (int i = 0; i < kRounds; ++i) {
                    SRWLock_Lock(&shared.lock);
                    shared.counter = shared.counter + 1;
                    SRWLock_Unlock(&shared.lock);
                }
                return 0;
            },
            nullptr, "Counter", 1));
    }
    for (Thread& t : threads) {
        EXPECT_EQ(t.Join(), 0);
        t.Destroy();
    }
    EXPECT_EQ(shared.counter, int64_t(kThreads) * kRounds);
    EXPECT_EQ(shared.lock.word.load(), 0u);
}

}  // namespace
