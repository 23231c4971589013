#include "runner/run/frame_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "platform/time/timing.h"
#include "runner/code/error.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"
#include "runner/data/game_header.h"
#include "runner/gfx/device.h"
#include "runner/gfx/frame_pacing.h"
#include "runner/run/frame.h"
#include "runner/run/job_manager.h"
#include "runner/run/room_change.h"
#include "runner/run/run_state.h"
#include "runner/window/window.h"
#include "support/capture.h"
#include "support/fake_clock.h"

namespace {

// The fake clock of the running test, for the frame body (a plain function pointer).
CFakeClock* g_clock = nullptr;
int64_t g_bodyMicros = 0;
// The display's present blocks until the next vertical blank of the swap interval.
bool g_presentBlocks = false;
int g_bodies = 0;

// The frame's work as the pacing sees it, in place of the frame body: the
// body's time, then, on a display whose present blocks, the wait for the
// blank that present would wait for.
void Body(bool*) {
    ++g_bodies;
    g_clock->Advance(g_bodyMicros);
    const int32_t interval = g_FramePacing.swapInterval;
    if (!g_presentBlocks || interval <= 0) return;
    const double blank = 1000000.0 / g_FramePacing.refreshRate;
    const int64_t now = g_clock->Now();
    const int64_t blanks = static_cast<int64_t>(now / blank) + interval;
    g_clock->Advance(static_cast<int64_t>(blanks * blank) - now);
}

class FrameLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock_.reset();  // one fake clock at a time: its end restores the system's
        clock_ = std::make_unique<CFakeClock>(1);
        g_clock = clock_.get();
        FrameLoop_Reset();
        RunState_Reset();
        DisplayPacing_Reset();
        Display(60, true);  // the loop's own defaults
        Run_SetFrameOverride(Body);
        g_bodyMicros = 2000;
        g_presentBlocks = false;
        g_bodies = 0;
        g_TotalFrameCount = 0;
        Timing_SetSleepMargin(10);
        RunningFlag = 1;
    }
    void TearDown() override {
        JobManager_Free();
        FrameLoop_Reset();
        RunState_Reset();
        DisplayPacing_Reset();
        Display_SetVSync(false);
        Timing_SetSleepMargin(10);
        g_clock = nullptr;
        clock_.reset();
    }
    // The display the frames present on: its refresh rate and vertical sync,
    // as the loop reads them back after each present.
    static void Display(double refresh, bool vsync) {
        DisplayPacing_SetRefreshRate(float(refresh));
        Display_SetVSync(vsync);
        g_FramePacing.refreshRate = refresh;
        g_FramePacing.vsync = vsync;
    }
    void Start(double speed) {
        GameSpeed_SetFPS(speed);
        FrameStats_Start(Timing_GetMicros());
    }
    // The start of every frame's body over n frames.
    std::vector<int64_t> RunFrames(int n) {
        std::vector<int64_t> starts;
        for (int i = 0; i < n; ++i) {
            Run_Frame();
            starts.push_back(g_FrameStats.frameStart);
        }
        return starts;
    }
    std::unique_ptr<CFakeClock> clock_;
};

// Spacing of frame starts, after the first frame has found its slot.
void ExpectSpacing(const std::vector<int64_t>& starts, double period, const char* what) {
    for (size_t i = 2; i < starts.size(); ++i) {
        // Every read of the fake clock moves it by 1 µs.
        EXPECT_NEAR(double(starts[i] - starts[i - 1]), period, 10.0) << what << " frame " << i;
    }
}

TEST_F(FrameLoopTest, FramesKeepTheirSlotsByPresentOrByTimer) {
    struct Case {
        const char* what;
        double speed, refresh;
        bool vsync, presentWaits;
        int32_t swapInterval;
        bool timerPaces;
    } cases[] = {
        {"60 on 60 Hz", 60, 60, true, true, 1, false},
        {"30 on 60 Hz", 30, 60, true, true, 2, false},
        {"25 on 144 Hz", 25, 144, true, true, 1, true},
        {"60 on 60 Hz without vsync", 60, 60, false, true, 1, false},
        {"60 on 60 Hz, present does not wait", 60, 60, true, false, 1, true},
        {"50 on 60 Hz without vsync, present does not wait", 50, 60, false, false, 1, true},
        {"200 on 60 Hz without vsync", 200, 60, false, true, 0, true},
    };
    for (const Case& c : cases) {
        SetUp();
        Display(c.refresh, c.vsync);
        g_FramePacing.presentWaits = c.presentWaits;
        g_presentBlocks = c.presentWaits;
        Start(c.speed);
        const std::vector<int64_t> starts = RunFrames(40);
        EXPECT_EQ(g_FramePacing.swapInterval, c.swapInterval) << c.what;
        const double period = c.timerPaces ? 1000000.0 / c.speed : c.swapInterval * 1000000.0 / c.refresh;
        ExpectSpacing(starts, period, c.what);
        if (!c.timerPaces) {
            EXPECT_TRUE(clock_->Waits().empty()) << c.what;
        }
        EXPECT_EQ(g_TotalFrameCount, 40);
        TearDown();
    }
}

TEST_F(FrameLoopTest, TimerWaitSleepsToJustShortOfTheSlotThenSpins) {
    for (const int32_t margin : {10, 3, 0}) {
        SetUp();
        Timing_SetSleepMargin(margin);
        Display(144, false);
        Start(25);
        RunFrames(10);
        const std::vector<int64_t> waits = clock_->Waits();
        ASSERT_EQ(waits.size(), 10u) << margin;
        // A frame takes 40000 µs, 2000 of them in the body; the coarse part
        // stops at most 1 ms short of the slot, never more than the margin,
        // and the spin does the rest.
        const int64_t spin = std::min(margin * 1000, 1000);
        for (size_t i = 1; i < waits.size(); ++i) {
            EXPECT_LE(waits[i], 38000) << margin;
            EXPECT_GE(waits[i], 38000 - spin - 30) << margin;  // the frame's own clock reads
        }
        EXPECT_LT(clock_->Reads(), 10 * (spin + 100)) << margin << ": no spin longer than that";
        TearDown();
    }
}

TEST_F(FrameLoopTest, FramesKeepAnAbsoluteTimelineAndStartAgainAfterAStall) {
    Start(50);  // a period of 20000 µs
    Run_Frame();
    const int64_t first = g_FrameStats.frameStart;
    // Bodies of any length inside the period: every frame starts on the grid
    // of the first, however many clock reads each frame costs.
    const int64_t bodies[] = {2000, 15000, 500, 19000, 7000, 3000};
    for (int i = 1; i <= 30; ++i) {
        g_bodyMicros = bodies[i % 6];
        Run_Frame();
        EXPECT_NEAR(double(g_FrameStats.frameStart - first), i * 20000.0, 5.0) << "frame " << i;
    }
    // A body of two and a half periods: the next frame starts at once, and the
    // ones after it a period apart from it, not back to back for the slots
    // they missed.
    g_bodyMicros = 50000;
    Run_Frame();
    int64_t previous = g_FrameStats.frameStart;
    g_bodyMicros = 2000;
    Run_Frame();
    EXPECT_NEAR(double(g_FrameStats.frameStart - previous), 50000.0, 10.0);
    for (int i = 0; i < 3; ++i) {
        previous = g_FrameStats.frameStart;
        Run_Frame();
        EXPECT_NEAR(double(g_FrameStats.frameStart - previous), 20000.0, 10.0) << i;
    }
    // A new speed lays the timeline out again from the last frame.
    GameSpeed_SetFPS(25);
    for (int i = 0; i < 3; ++i) {
        previous = g_FrameStats.frameStart;
        Run_Frame();
        EXPECT_NEAR(double(g_FrameStats.frameStart - previous), 40000.0, 10.0) << i;
    }
}

TEST_F(FrameLoopTest, UnpacedPresentNeverRunsFramesBackToBack) {
    // Each present returns at once, as an offscreen driver's does.
    struct Case {
        const char* what;
        int32_t method;
        double speed;
        double period;
    } cases[] = {
        {"vsync method at 60", 1, 60, 1000000.0 / 60},
        {"vsync method at 30", 3, 30, 1000000.0 / 30},
    };
    for (const Case& c : cases) {
        SetUp();
        Run_SetTimingMethod(c.method);
        Display(75, false);
        Start(c.speed);
        const std::vector<int64_t> starts = RunFrames(30);
        ExpectSpacing(starts, c.period, c.what);
        // Most of each frame is spent in the coarse wait, not spinning.
        const std::vector<int64_t> waits = clock_->Waits();
        const int64_t slept = std::accumulate(waits.begin(), waits.end(), int64_t(0));
        EXPECT_GT(slept, int64_t(29 * (c.period - 2000 - 11000))) << c.what;
        TearDown();
    }
}

TEST_F(FrameLoopTest, NoLimitingRunsFramesAsFastAsAPresentThatDoesNotWaitReturns) {
    for (const bool vsync : {false, true}) {
        SetUp();
        Run_SetTimingMethod(2);
        Display(75, vsync);
        Start(60);
        ExpectSpacing(RunFrames(20), double(g_bodyMicros), vsync ? "vsync" : "no vsync");
        EXPECT_TRUE(clock_->Waits().empty()) << vsync;
        TearDown();
    }
}

TEST_F(FrameLoopTest, SystemTimingWithABlockingPresentDoesNotWait) {
    Run_SetTimingMethod(2);
    g_FramePacing.presentWaits = true;
    g_FramePacing.swapInterval = 1;
    g_presentBlocks = true;
    Start(60);
    ExpectSpacing(RunFrames(10), 1000000.0 / 60, "system timing");
    EXPECT_TRUE(clock_->Waits().empty());
}

TEST_F(FrameLoopTest, LongFrameStartsTheNextAtOnce) {
    Start(60);
    g_bodyMicros = 25000;
    RunFrames(3);
    clock_->ClearWaits();
    const int64_t before = g_FrameStats.frameStart;
    Run_Frame();
    EXPECT_TRUE(clock_->Waits().empty());
    EXPECT_NEAR(double(g_FrameStats.frameStart - before), 25000.0, 20.0);
}

TEST_F(FrameLoopTest, FpsChangesOnlyWhenASecondBoundaryIsCrossed) {
    for (const double speed : {60.0, 30.0}) {
        SetUp();
        Start(speed);
        int32_t changes = 0;
        int32_t previous = g_FrameStats.fps;
        int64_t lastSecond = 0;
        for (int i = 0; i < int(speed) * 3 + 2; ++i) {
            Run_Frame();
            const int64_t second = g_FrameStats.frameStart / 1000000;
            if (g_FrameStats.fps != previous) {
                ++changes;
                EXPECT_GT(second, lastSecond) << "fps changed inside a second";
                previous = g_FrameStats.fps;
            }
            lastSecond = second;
        }
        EXPECT_GE(changes, 1) << speed;
        EXPECT_NEAR(g_FrameStats.fps, speed, 1) << speed;
        TearDown();
    }
}

TEST_F(FrameLoopTest, DeltaTimeIsTheTimeBetweenPresentedFrames) {
    Start(50);
    RunFrames(5);
    EXPECT_NEAR(double(g_FrameStats.deltaTime), 20000.0, 3.0);
    EXPECT_EQ(g_FrameStats.presentedFrames, 5);
}

TEST_F(FrameLoopTest, DeltaTimeFollowsTheDisplaysStatisticsUnderVerticalBlankTiming) {
    // 30 frames a second on 60 Hz with vertical sync: the display learns the
    // blanks of the presents, and its measure of a frame wins over the clock's.
    Run_SetTimingMethod(TIMING_METHOD_PACED_VBLANK);
    Display(60, true);
    Start(30);
    RunFrames(2);
    DisplayPacing_NotePresent(1, Timing_GetMicros());
    Run_Frame();
    EXPECT_NEAR(double(g_FrameStats.deltaTime), 33333.0, 1.0) << "the first: the frame period";
    // The next present six blanks after the frame's own start.
    DisplayPacing_NotePresent(2, g_FrameStats.frameStart + 100000);
    Run_Frame();
    EXPECT_GT(g_FrameStats.deltaTime, 100000) << "the clock alone would say 33333";
}

TEST_F(FrameLoopTest, MainThreadJobsUseTheSpareTimeOfTheWait) {
    JobManager* m = JobManager_Create(3);
    Display(144, false);
    Start(25);
    RunFrames(3);
    clock_->ClearWaits();
    // Two jobs of 7000 µs each run in the next frame's wait, which shrinks by as much.
    auto job = [](void*) {
        g_clock->Advance(7000);
        return 0;
    };
    m->SubmitJob(job, nullptr, -1, nullptr, 0, true);
    m->SubmitJob(job, nullptr, -1, nullptr, 0, true);
    const int64_t before = g_FrameStats.frameStart;
    Run_Frame();
    EXPECT_EQ(m->mainWorker->queued.load(), 0);
    EXPECT_NEAR(double(g_FrameStats.frameStart - before), 40000.0, 10.0);
    ASSERT_EQ(clock_->Waits().size(), 1u);
    EXPECT_LE(clock_->Waits()[0], 38000 - 14000);
    EXPECT_GE(clock_->Waits()[0], 38000 - 14000 - 1000 - 10);
    // A job longer than the spare time: one still runs, the frame starts late.
    m->SubmitJob([](void*) {
        g_clock->Advance(60000);
        return 0;
    }, nullptr, -1, nullptr, 0, true);
    m->SubmitJob(job, nullptr, -1, nullptr, 0, true);
    Run_Frame();
    EXPECT_EQ(m->mainWorker->queued.load(), 1);
}

TEST_F(FrameLoopTest, AFrameThatEndsTheGameDrawsNothingAndStopsTheRun) {
    Run_SetFrameOverride(nullptr);
    Start(60);
    Run_Frame();
    EXPECT_EQ(g_FrameStats.drawnFrames, 1);
    RoomChangeCode = kRoomChange_GameEnd;  // as game_end in an update stage
    EXPECT_EQ(Run_Frame(), 60);
    EXPECT_EQ(g_FrameStats.drawnFrames, 1) << "no drawing in a frame that changes room";
    EXPECT_EQ(RunningFlag, 0);
}

TEST_F(FrameLoopTest, AnInactiveWindowFreezesTheGameOnlyWithItsOption) {
    Run_SetFrameOverride(nullptr);
    const uint8_t focus = g_pWindowState->hasFocus;
    g_pWindowState->hasFocus = 0;
    Start(60);
    for (const bool option : {false, true}) {
        const int64_t drawn = g_FrameStats.drawnFrames;
        g_GameOptions.flags = option ? uint64_t(OPTION_FREEZE_ON_LOST_FOCUS) : uint64_t(0);
        Run_Frame();
        EXPECT_EQ(g_FrameStats.drawnFrames - drawn, option ? 0 : 1) << option;
    }
    g_GameOptions.flags = 0;
    g_pWindowState->hasFocus = focus;
}

TEST_F(FrameLoopTest, AnErrorOfAnotherThreadEndsTheGameAfterTheFrame) {
    ErrorServices services{};
    services.endGame = Run_EndAfterError;
    Error_SetServices(services);
    Start(60);
    std::thread([] { Error_Raise("worker trouble"); }).join();
    {
        ConsoleCapture capture;
        EXPECT_EQ(Run_Frame(), 60);
        EXPECT_TRUE(capture.contains("worker trouble"));
    }
    EXPECT_EQ(RunningFlag, 0);
    EXPECT_EQ(RoomChangeCode, kRoomChange_Abort);
    EXPECT_EQ(ExitCode, 1) << "a game that ends after an error never ends as a success";
    ExitCode = 0;
    Error_SetServices({});
    Error_Reset();
}

TEST_F(FrameLoopTest, StoppingDuringTheWaitSkipsTheFrame) {
    Start(60);
    Run_Frame();
    RunningFlag = 0;
    EXPECT_EQ(Run_Frame(), 60);
    EXPECT_EQ(g_bodies, 1);
    EXPECT_EQ(g_TotalFrameCount, 1);
}

TEST_F(FrameLoopTest, GameSpeedTicksByFixedStepOrRealTime) {
    GameSpeed_SetFPS(50);
    EXPECT_EQ(GameSpeed_GetFPS(), 50.0);
    const int64_t start = g_GameSpeed.previousStamp.load();
    for (int i = 0; i < 4; ++i) GameSpeed_Tick();
    EXPECT_EQ(g_GameSpeed.accumulated.load(), 80000);
    EXPECT_EQ(g_GameSpeed.previousStamp.load(), start + 80000);
    g_GameSpeed.paused = 1;
    GameSpeed_Tick();
    EXPECT_EQ(g_GameSpeed.accumulated.load(), 80000) << "paused ticks do not accumulate";

    // Real time: the rate of the last step.
    Run_SetTimingMethod(2);
    GameSpeed_Reset();
    clock_->Advance(4000);
    GameSpeed_Tick();
    EXPECT_NEAR(GameSpeed_GetFPS(), 250.0, 1.0);
    Run_SetTimingMethod(0);
    EXPECT_EQ(GameSpeed_GetFPS(), 50.0);

    GameSpeed_SetFPS(0);
    EXPECT_EQ(g_GameSpeed.previousStamp.load(), 0);
    EXPECT_EQ(GameSpeed_GetFPS(), 30.0);
    // A speed no int can hold still paces a frame.
    GameSpeed_SetFPS(1e300);
    FrameStats_Start(Timing_GetMicros());
    EXPECT_EQ(Run_Frame(), 2147483647);
}

struct Freed : CDeferredFree {
    static inline std::vector<int>* order = nullptr;
    int tag;
    explicit Freed(int t) : tag(t) {}
    ~Freed() override {
        order->push_back(tag);
        g_clock->Advance(100);
    }
};

TEST_F(FrameLoopTest, DeferredFreesStopAfterTheEighthObjectPastTheBudget) {
    std::vector<int> order;
    Freed::order = &order;
    for (int i = 0; i < 20; ++i) Run_DeferFree(5, new Freed(100 + i));
    for (int i = 0; i < 3; ++i) Run_DeferFree(0, new Freed(i));
    // List 0 first; the clock is looked at after every eighth object of a list.
    // 300 µs in list 0, then 800 more by the eighth object of list 5: over.
    EXPECT_EQ(Run_FreeDeferred(1000), 0);
    ASSERT_EQ(order.size(), 3u + 8u);
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[3], 100);
    const int64_t left = Run_FreeDeferred(100000);
    EXPECT_EQ(order.size(), 23u);
    EXPECT_EQ(order.back(), 119);
    EXPECT_NEAR(double(left), 100000.0 - 1200, 20.0);
    EXPECT_NEAR(double(Run_FreeDeferred(500)), 500.0, 5.0);  // nothing left to free
    Run_DeferFree(kDeferredFreeLists, new Freed(7));  // no such list: freed at once
    EXPECT_EQ(order.back(), 7);
    Run_DeferFree(1, new Freed(8));
    Run_FreeAllDeferred();
    EXPECT_EQ(order.back(), 8);
    Freed::order = nullptr;
}

TEST_F(FrameLoopTest, SchedulerResolutionLowersTheSleepMarginWhileInForce) {
    ConsoleCapture capture;
    Timing_SetSchedulerResolution(1);
    EXPECT_EQ(Timing_GetSchedulerResolution(), 1);
    EXPECT_EQ(Timing_GetSleepMargin(), 1);
    Timing_SetSchedulerResolution(15);  // above the margin: the margin stays
    EXPECT_EQ(Timing_GetSleepMargin(), 10);
    Timing_SetSchedulerResolution(0);
    EXPECT_EQ(Timing_GetSchedulerResolution(), -1);
    EXPECT_EQ(Timing_GetSleepMargin(), 10);
    EXPECT_EQ(capture.all(),
              "Setting scheduler resolution to 1\n"
              "Unsetting previous scheduler resolution of 1\n"
              "Setting scheduler resolution to 15\n"
              "Unsetting previous scheduler resolution of 15\n");
}

}  // namespace

namespace {

int32_t g_tableAtBodyStart = -1;

// A frame body that makes garbage: structs nothing holds.
void GarbageBody(bool*) {
    g_tableAtBodyStart = GCObjectTable_Count();
    for (int32_t i = 0; i < 1000; ++i) Struct_AllocPooled(0, KIND_UNDEFINED, OBJECT_KIND_STRUCT);
    g_clock->Advance(2000);
}

}  // namespace

// The wait before a frame runs the collector's idle work after the deferred
// frees: what the last frame made is collected before the next begins.
TEST_F(FrameLoopTest, TheWaitCollectsWhatTheLastFrameMade) {
    GC_Init();
    Run_SetFrameOverride(GarbageBody);
    Display(144, false);
    Start(25);  // the loop's timer waits
    const int32_t empty = GCObjectTable_Count();
    const int32_t young = GC_GetDebugInfo().youngCollections;
    for (int32_t frame = 0; frame < 4; ++frame) {
        Run_Frame();
        EXPECT_EQ(g_tableAtBodyStart, empty) << frame;
    }
    EXPECT_EQ(GCObjectTable_Count(), empty + 1000);  // the last frame's, for the next wait
    EXPECT_EQ(GC_GetDebugInfo().youngCollections, young + 3);
    GC_Init();
}
