#include "runner/run/job_manager.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/time/timing.h"
#include "runner/code/error.h"
#include "runner/run/frame.h"
#include "support/capture.h"
#include "support/fake_clock.h"

namespace {

// Polls until the condition holds; a fault shows as the test's time-out.
template <typename Pred>
void WaitUntil(Pred pred) {
    while (!pred()) Thread_SleepMs(1);
}

// A door that jobs wait at until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> waiting{0};
    std::atomic<int> passed{0};
    // A job woken by Open may not have left the wait yet when a test ends:
    // the gate lets everyone through and waits for them before it goes (its
    // mutex freed under a waiter left that worker blocked for good, and the
    // test's teardown with it).
    ~Gate() {
        Open();
        while (passed.load() < waiting.load()) std::this_thread::yield();
    }
    void Open() {
        std::lock_guard<std::mutex> hold(m);
        open = true;
        cv.notify_all();
    }
    void Pass() {
        {
            std::unique_lock<std::mutex> hold(m);
            ++waiting;
            cv.wait(hold, [this] { return open; });
        }
        ++passed;  // the gate is not touched after this
    }
    static int Job(void* gate) {
        static_cast<Gate*>(gate)->Pass();
        return 0;
    }
};

int CountJob(void* counter) {
    static_cast<std::atomic<int>*>(counter)->fetch_add(1);
    return 0;
}

class JobManagerTest : public ::testing::Test {
protected:
    JobManager* Create(uint32_t hardwareThreads, int64_t idleTime = 10000000) {
        JobManager* m = JobManager_Create(hardwareThreads);
        m->idleTime = idleTime;
        return m;
    }
    void TearDown() override {
        JobManager_Free();
        g_TotalFrameCount = 0;
        Error_ClearPending();
    }
};

TEST_F(JobManagerTest, WorkerCountFollowsHardwareThreadsAndEveryJobRunsOnceOnAWorker) {
    struct Case {
        uint32_t hardware;
        int32_t workers;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {10, 8}, {18, 16}};
    for (const Case& c : cases) {
        JobManager* m = Create(c.hardware);
        EXPECT_EQ(m->workerCount, c.workers) << c.hardware;
        constexpr int kJobs = 64;
        struct Run {
            std::atomic<int> count{0};
            std::atomic<bool> onMain{false};
            std::thread::id main = std::this_thread::get_id();
        } run;
        std::vector<int64_t> ids;
        for (int i = 0; i < kJobs; ++i) {
            ids.push_back(m->SubmitJob(
                [](void* p) {
                    auto* r = static_cast<Run*>(p);
                    if (std::this_thread::get_id() == r->main) r->onMain = true;
                    r->count.fetch_add(1);
                    return 0;
                },
                &run, -1, nullptr, 0, false));
        }
        WaitUntil([&] { return run.count.load() == kJobs; });
        EXPECT_FALSE(run.onMain.load());
        for (int i = 1; i < kJobs; ++i) EXPECT_EQ(ids[i], ids[i - 1] + 1);
        EXPECT_EQ(m->SubmitJob(nullptr, nullptr, -1, nullptr, 0, false), -1);
        JobManager_Free();
        EXPECT_EQ(run.count.load(), kJobs) << "no job runs twice";
        EXPECT_EQ(g_JobManager, nullptr);
    }
}

TEST_F(JobManagerTest, MainThreadJobsRunOnlyInTheFrameWaitAndOnTheMainThread) {
    JobManager* m = Create(4);
    struct Run {
        std::atomic<int> count{0};
        std::atomic<bool> offMain{false};
        std::thread::id main = std::this_thread::get_id();
    } run;
    auto mainJob = [](void* p) {
        auto* r = static_cast<Run*>(p);
        if (std::this_thread::get_id() != r->main) r->offMain = true;
        r->count.fetch_add(1);
        return 0;
    };
    for (int i = 0; i < 3; ++i) m->SubmitJob(mainJob, &run, -1, nullptr, 0, true);
    // Work on the threads goes on meanwhile; the main jobs wait for the frame.
    std::atomic<int> workerRan{0};
    for (int i = 0; i < 5; ++i) m->SubmitJob(CountJob, &workerRan, -1, nullptr, 0, false);
    WaitUntil([&] { return workerRan.load() == 5; });
    EXPECT_EQ(run.count.load(), 0);
    EXPECT_EQ(m->mainWorker->queued.load(), 3);

    EXPECT_EQ(m->RunMainJobs(0), 0);
    EXPECT_EQ(run.count.load(), 1) << "a budget of 0 still runs one job";
    m->RunMainJobs(1000000000);
    EXPECT_EQ(run.count.load(), 3);
    EXPECT_FALSE(run.offMain.load());
}

// A clock that only moves when a job moves it.
struct ManualClock {
    static inline std::atomic<int64_t> now{0};
    static int64_t Read(void*) { return now.load(); }
    static int Job(void* step) {
        now.fetch_add(*static_cast<int64_t*>(step));
        return 0;
    }
};

TEST_F(JobManagerTest, MainJobsRunUntilTheBudgetIsUsedAndReturnWhatIsLeft) {
    ManualClock::now = 0;
    TimingSource source{ManualClock::Read, nullptr, nullptr};
    Timing_SetSource(&source);
    JobManager* m = Create(3);
    int64_t step = 3000;
    for (int i = 0; i < 4; ++i) m->SubmitJob(ManualClock::Job, &step, -1, nullptr, 0, true);

    EXPECT_EQ(m->RunMainJobs(5000), 0);  // 3000 spent, then 6000: over
    EXPECT_EQ(m->mainWorker->queued.load(), 2);
    EXPECT_EQ(m->RunMainJobs(10000), 4000);  // both left run in 6000
    EXPECT_EQ(m->mainWorker->queued.load(), 0);
    EXPECT_EQ(m->RunMainJobs(7000), 7000);  // nothing to do
    JobManager_Free();
    Timing_SetSource(nullptr);
}

std::vector<int>* g_order = nullptr;
int RecordJob(void* tag) {
    g_order->push_back(static_cast<int>(reinterpret_cast<intptr_t>(tag)));
    return 0;
}
void* Tag(int n) { return reinterpret_cast<void*>(static_cast<intptr_t>(n)); }

TEST_F(JobManagerTest, WrappedQueueGrowsAndKeepsArrivalOrder) {
    JobManager* m = Create(3);
    std::vector<int> order;
    g_order = &order;
    int next = 0;
    for (int i = 0; i < 6; ++i) m->SubmitJob(RecordJob, Tag(next++), -1, nullptr, 0, true);
    for (int i = 0; i < 5; ++i) m->RunMainJobs(0);
    ASSERT_EQ(order.size(), 5u);
    JobWorker* w = m->mainWorker;
    EXPECT_EQ(w->head, 5);
    for (int i = 0; i < 9; ++i) m->SubmitJob(RecordJob, Tag(next++), -1, nullptr, 0, true);
    EXPECT_EQ(w->capacity, 16);
    EXPECT_EQ(w->queued.load(), 10);
    while (w->queued.load() > 0) m->RunMainJobs(0);
    ASSERT_EQ(order.size(), 15u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(order[i], i);
    g_order = nullptr;
}

TEST_F(JobManagerTest, BlockedJobIsOvertakenAndRunsOnceItsTokenIsGone) {
    JobManager* m = Create(3);
    std::vector<int> order;
    g_order = &order;
    const int32_t token = m->CreateTaskToken();
    m->SubmitJob(RecordJob, Tag(1), -1, &token, 1, true);
    m->SubmitJob(RecordJob, Tag(2), -1, nullptr, 0, true);
    m->SubmitJob(RecordJob, Tag(3), -1, nullptr, 0, true);
    m->RunMainJobs(0);
    m->RunMainJobs(0);
    m->RunMainJobs(0);  // only the blocked job is left
    EXPECT_EQ(order, (std::vector<int>{2, 3}));
    m->ReleaseTaskToken(token);
    m->RunMainJobs(0);
    EXPECT_EQ(order, (std::vector<int>{2, 3, 1}));
    g_order = nullptr;
}

struct Holders {
    Gate gate;
    std::atomic<int> done{0};
    std::atomic<int> seenByWorkerWaiter{-1};
    std::atomic<int> seenByMainWaiter{-1};
    static int Hold(void* p) {
        auto* h = static_cast<Holders*>(p);
        h->gate.Pass();
        h->done.fetch_add(1);
        return 0;
    }
    static int WorkerWaiter(void* p) {
        auto* h = static_cast<Holders*>(p);
        h->seenByWorkerWaiter = h->done.load();
        return 0;
    }
    static int MainWaiter(void* p) {
        auto* h = static_cast<Holders*>(p);
        h->seenByMainWaiter = h->done.load();
        return 0;
    }
};

TEST_F(JobManagerTest, WaiterRunsOnlyAfterTheCreatorAndEveryHolderReleasedTheToken) {
    JobManager* m = Create(6);
    Holders h;
    const int32_t token = m->CreateTaskToken();
    constexpr int kHolders = 5;
    for (int i = 0; i < kHolders; ++i) m->SubmitJob(Holders::Hold, &h, token, nullptr, 0, false);
    m->SubmitJob(Holders::WorkerWaiter, &h, -1, &token, 1, false);
    m->SubmitJob(Holders::MainWaiter, &h, -1, &token, 1, true);

    // Holders finished, creator still holding: the main waiter stays put.
    h.gate.Open();
    WaitUntil([&] { return h.done.load() == kHolders; });
    m->RunMainJobs(0);
    EXPECT_EQ(h.seenByMainWaiter.load(), -1);
    EXPECT_EQ(m->mainWorker->queued.load(), 1);

    m->ReleaseTaskToken(token);
    WaitUntil([&] { return h.seenByWorkerWaiter.load() >= 0; });
    m->RunMainJobs(0);
    EXPECT_EQ(h.seenByWorkerWaiter.load(), kHolders);
    EXPECT_EQ(h.seenByMainWaiter.load(), kHolders);
    EXPECT_EQ(m->tokenMap->count, 0);
}

TEST_F(JobManagerTest, TokenMisuseIsRaisedAndChangesNothingElse) {
    JobManager* m = Create(3);
    const int32_t kept = m->CreateTaskToken();
    EXPECT_EQ(kept, 0);
    {
        ConsoleCapture capture;
        const int32_t t = m->CreateTaskToken();
        m->ReleaseTaskToken(t);
        m->ReleaseTaskToken(t);  // gone at the first release
        EXPECT_STREQ(Error_LastText(), ("JobManager::ReleaseTaskToken() - token " + std::to_string(t) + " doesn't exist\n").c_str());
        EXPECT_TRUE(capture.contains("ERROR!!! :: "));
        EXPECT_TRUE(capture.contains("JobManager::ReleaseTaskToken() - token 1 doesn't exist"));
    }
    Error_ClearPending();
    {
        // A job given a missing token still runs, and releases nothing after.
        ConsoleCapture capture;
        std::atomic<int> ran{0};
        EXPECT_GE(m->SubmitJob(CountJob, &ran, 12345, nullptr, 0, true), 0);
        EXPECT_TRUE(capture.contains("JobManager::AcquireTaskToken() - token 12345 doesn't exist\n"));
        m->RunMainJobs(0);
        EXPECT_EQ(ran.load(), 1);
        int reports = 0;
        for (const std::string& line : capture.lines()) reports += line.rfind("ERROR!!! :: ", 0) == 0;
        EXPECT_EQ(reports, 1) << capture.all();
    }
    // Ids wrap to 0 but skip a token that still lives.
    m->nextToken = INT32_MAX;
    EXPECT_EQ(m->CreateTaskToken(), INT32_MAX);
    EXPECT_EQ(m->CreateTaskToken(), 1);
    EXPECT_EQ(*m->tokenMap->Find(kept), 1);
}

TEST_F(JobManagerTest, ChoosesTheFewestQueuedWorkerLowestIndexFirst) {
    JobManager* m = Create(6, int64_t(1) << 40);
    ASSERT_EQ(m->workerCount, 4);
    const int32_t token = m->CreateTaskToken();
    std::atomic<int> ran{0};
    for (int i = 0; i < 6; ++i) m->SubmitJob(CountJob, &ran, -1, &token, 1, false);
    const int expected[] = {2, 2, 1, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m->workers[i]->queued.load(), expected[i]) << "worker " << i;
    m->ReleaseTaskToken(token);
    WaitUntil([&] { return ran.load() == 6; });
}

TEST_F(JobManagerTest, AnIdleWorkerIsTakenBeforeAnEarlierBusyOne) {
    JobManager* m = Create(6, int64_t(1) << 40);
    const int32_t first = m->CreateTaskToken();
    Gate gate;
    std::atomic<int> ran{0};
    m->SubmitJob(Gate::Job, &gate, -1, &first, 1, false);  // waits on worker 0
    m->SubmitJob(CountJob, &ran, -1, nullptr, 0, false);   // runs on worker 1
    WaitUntil([&] { return ran.load() == 1 && m->workers[1]->state.load() == kJobWorkerIdle; });
    m->ReleaseTaskToken(first);
    WaitUntil([&] { return gate.waiting.load() == 1; });  // worker 0: busy, nothing queued

    const int32_t second = m->CreateTaskToken();
    m->SubmitJob(CountJob, &ran, -1, &second, 1, false);
    EXPECT_EQ(m->workers[0]->queued.load(), 0);
    EXPECT_EQ(m->workers[1]->queued.load(), 1);
    gate.Open();
    m->ReleaseTaskToken(second);
    WaitUntil([&] { return ran.load() == 2; });
}

TEST_F(JobManagerTest, IdleThreadEndsAndIsReapedByItsFrameOrReplacedByTheNextJob) {
    JobManager* m = Create(4, 1000);
    ASSERT_EQ(m->workerCount, 2);
    JobWorker* w = m->workers[0];
    std::atomic<int> ran{0};
    m->SubmitJob(CountJob, &ran, -1, nullptr, 0, false);
    WaitUntil([&] { return w->state.load() == kJobWorkerEnded; });
    EXPECT_EQ(ran.load(), 1);

    g_TotalFrameCount = 1;  // this frame reaps worker 1
    m->RunMainJobs(0);
    EXPECT_EQ(w->state.load(), kJobWorkerEnded);
    EXPECT_NE(w->thread, nullptr);
    g_TotalFrameCount = 2;
    m->RunMainJobs(0);
    EXPECT_EQ(w->state.load(), kJobWorkerNoThread);
    EXPECT_EQ(w->thread, nullptr);

    // A new job starts a new thread; after that one ends, the next submission
    // replaces it itself.
    m->SubmitJob(CountJob, &ran, -1, nullptr, 0, false);
    WaitUntil([&] { return ran.load() == 2 && w->state.load() == kJobWorkerEnded; });
    m->SubmitJob(CountJob, &ran, -1, nullptr, 0, false);
    WaitUntil([&] { return ran.load() == 3; });
}

TEST_F(JobManagerTest, IdleThreadEndsAfterTenSecondsOnTheRunnersClock) {
    CFakeClock clock(1);
    JobManager* m = Create(3);  // the idle time as the runner has it
    JobWorker* w = m->workers[0];
    std::atomic<int> ran{0};
    m->SubmitJob(CountJob, &ran, -1, nullptr, 0, false);
    Thread* t = w->thread;
    auto waiting = [&] { return w->state.load() == kJobWorkerIdle && t->waitingFlag.load(); };
    auto decided = [&] { return waiting() || w->state.load() >= kJobWorkerStopping; };
    WaitUntil(waiting);
    // Wakes the worker until it has looked at the clock again, then lets it decide.
    auto nudge = [&] {
        const int64_t reads = clock.Reads();
        WaitUntil([&] {
            t->Signal();
            return clock.Reads() != reads;
        });
        WaitUntil(decided);
    };
    clock.Advance(9999000);
    nudge();
    EXPECT_EQ(w->state.load(), kJobWorkerIdle) << "not yet 10 s";
    clock.Advance(1000);
    nudge();
    WaitUntil([&] { return w->state.load() == kJobWorkerEnded; });
    EXPECT_EQ(ran.load(), 1);
    m->SubmitJob(CountJob, &ran, -1, nullptr, 0, false);  // a new thread for the next job
    WaitUntil([&] { return ran.load() == 2; });
    JobManager_Free();  // no thread may read the fake clock after it goes
}

// Makes every thread created without explicit attributes fail to start.
class ThreadStartFailure {
public:
    ThreadStartFailure() {
        pthread_getattr_default_np(&saved_);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, size_t(1) << 60);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~ThreadStartFailure() { Restore(); }
    void Restore() {
        if (restored_) return;
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
        restored_ = true;
    }

private:
    pthread_attr_t saved_;
    bool restored_ = false;
};

TEST_F(JobManagerTest, FailedThreadStartKeepsTheJobAndIsRetried) {
    // Retried by the next submission to the worker, or else by the frame's reaping.
    for (const bool bySubmission : {true, false}) {
        JobManager* m = Create(3);
        JobWorker* w = m->workers[0];
        std::atomic<int> ran{0};
        ThreadStartFailure failure;
        m->SubmitJob(CountJob, &ran, -1, nullptr, 0, false);
        failure.Restore();
        if (w->state.load() != kJobWorkerNoThread) GTEST_SKIP() << "threads here start despite the stack limit";
        ASSERT_NE(w->thread, nullptr);
        EXPECT_NE(w->thread->error, 0);
        EXPECT_EQ(w->queued.load(), 1);

        ConsoleCapture capture;
        if (bySubmission) {
            m->SubmitJob(CountJob, &ran, -1, nullptr, 0, false);
        } else {
            m->RunMainJobs(0);
        }
        EXPECT_EQ(capture.all(), "Job worker thread 0 being restarted incorrectly\n");
        WaitUntil([&] { return ran.load() == (bySubmission ? 2 : 1); });
        JobManager_Free();
    }
}

struct ShutdownRun {
    std::atomic<int> ran{0};
    int32_t held = -1;
    static int Count(void* p) {
        static_cast<ShutdownRun*>(p)->ran.fetch_add(1);
        return 0;
    }
    // Submits more work while the manager shuts down.
    static int Chain(void* p) {
        auto* r = static_cast<ShutdownRun*>(p);
        r->ran.fetch_add(1);
        g_JobManager->SubmitJob(Count, p, -1, nullptr, 0, false);
        return 0;
    }
};

TEST_F(JobManagerTest, ShutdownRunsEveryQueuedJobThatCanRunAndFreesTheRest) {
    JobManager* m = Create(4);
    ShutdownRun run;
    const int32_t released = m->CreateTaskToken();  // a main job holds it till shutdown
    const int32_t never = m->CreateTaskToken();     // the test never lets go
    for (int i = 0; i < 20; ++i) m->SubmitJob(ShutdownRun::Count, &run, -1, nullptr, 0, false);
    for (int i = 0; i < 3; ++i) m->SubmitJob(ShutdownRun::Count, &run, -1, &released, 1, false);
    m->SubmitJob(ShutdownRun::Count, &run, released, nullptr, 0, true);
    m->ReleaseTaskToken(released);
    for (int i = 0; i < 4; ++i) m->SubmitJob(ShutdownRun::Chain, &run, -1, nullptr, 0, true);
    m->SubmitJob(ShutdownRun::Count, &run, -1, &never, 1, false);
    m->SubmitJob(ShutdownRun::Count, &run, -1, &never, 1, true);

    JobManager_Free();
    EXPECT_EQ(run.ran.load(), 20 + 3 + 1 + 4 * 2);
}

TEST_F(JobManagerTest, CreateAndFreeManyTimes) {
    for (int round = 0; round < 30; ++round) {
        JobManager* m = Create(6, round % 2 ? 100 : 10000000);
        std::atomic<int> ran{0};
        const int32_t token = m->CreateTaskToken();
        for (int i = 0; i < 10; ++i) m->SubmitJob(CountJob, &ran, token, nullptr, 0, i % 3 == 0);
        m->SubmitJob(CountJob, &ran, -1, &token, 1, false);
        m->ReleaseTaskToken(token);
        if (round % 3 == 0) {
            while (ran.load() < 11) {
                m->RunMainJobs(100);
                ++g_TotalFrameCount;
            }
        }
        JobManager_Free();
        EXPECT_EQ(ran.load(), 11) << "round " << round;
    }
}

// Groups of holders and one waiter, submitted from several threads at once
// while worker threads keep ending and restarting.
struct StressGroup {
    int32_t token = -1;
    std::atomic<int> done{0};
    std::atomic<int> seen{-1};
};
struct StressContext {
    std::vector<StressGroup> groups;
    std::atomic<int> finished{0};
    std::atomic<int> followUps{0};
};
constexpr int kStressHolders = 3;
StressContext* g_stress = nullptr;

int StressHold(void* p) {
    static_cast<StressGroup*>(p)->done.fetch_add(1);
    return 0;
}
int StressFollowUp(void*) {
    g_stress->followUps.fetch_add(1);
    return 0;
}
int StressWait(void* p) {
    auto* g = static_cast<StressGroup*>(p);
    g->seen = g->done.load();
    // Submitting from a job, as texture loads do.
    g_JobManager->SubmitJob(StressFollowUp, nullptr, -1, nullptr, 0, false);
    g_stress->finished.fetch_add(1);
    return 0;
}

TEST_F(JobManagerTest, ManySubmittersAndWaitersAtOnce) {
    JobManager* m = Create(7, 200);  // 5 workers whose threads end after 0.2 ms idle
    constexpr int kSubmitters = 4;
    constexpr int kGroupsEach = 150;
    StressContext ctx;
    ctx.groups = std::vector<StressGroup>(kSubmitters * kGroupsEach);
    g_stress = &ctx;
    std::vector<std::thread> submitters;
    for (int s = 0; s < kSubmitters; ++s) {
        submitters.emplace_back([m, s, &ctx] {
            for (int i = 0; i < kGroupsEach; ++i) {
                StressGroup& g = ctx.groups[s * kGroupsEach + i];
                g.token = m->CreateTaskToken();
                const bool waiterOnMain = i % 5 == 0;
                m->SubmitJob(StressWait, &g, -1, &g.token, 1, waiterOnMain);
                for (int k = 0; k < kStressHolders; ++k) m->SubmitJob(StressHold, &g, g.token, nullptr, 0, (i + k) % 7 == 0);
                m->ReleaseTaskToken(g.token);
                if (i % 16 == 0) std::this_thread::yield();
            }
        });
    }
    const int total = kSubmitters * kGroupsEach;
    while (ctx.finished.load() < total || ctx.followUps.load() < total) {
        m->RunMainJobs(500);
        ++g_TotalFrameCount;
    }
    for (auto& t : submitters) t.join();
    for (const StressGroup& g : ctx.groups) ASSERT_EQ(g.seen.load(), kStressHolders);
    EXPECT_EQ(m->tokenMap->count, 0);
    JobManager_Free();
    g_stress = nullptr;
}

}  // namespace
