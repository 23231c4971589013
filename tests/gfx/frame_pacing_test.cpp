// The display's own pacing on simulated time: the sleep schedule, the
// vertical-blank schedule on the virtual blank clock, the watch over blank
// waits, the present's intervals and the measured frame duration.
#include "runner/gfx/frame_pacing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/time/timing.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"
#include "runner/window/display_state.h"
#include "support/capture.h"
#include "support/fake_clock.h"

namespace {

class FramePacingTest : public ::testing::Test {
protected:
    StartupConsoleLive live_;
    std::unique_ptr<CFakeClock> clock_;
    void SetUp() override {
        clock_ = std::make_unique<CFakeClock>(0);  // time moves only by waits and Advance
        Timing_SetSleepMargin(0);                  // the whole sleep is the coarse wait: exact
        DisplayPacing_Reset();
        DisplayState_Reset();
    }
    void TearDown() override {
        DisplayPacing_Reset();
        DisplayState_Reset();
        Timing_SetSleepMargin(10);
        clock_.reset();
    }
    void Inputs(int32_t method, int32_t fps, int32_t syncInterval = 1) {
        DisplayPacingInputs in;
        in.timingMethod = method;
        in.targetFrameRate = fps;
        in.frameLimiterOn = true;
        in.syncInterval = syncInterval;
        in.waiter = kFrameWaiter_Display;
        DisplayPacing_SetInputs(in);
    }
    // Frame ends of n frames whose own work takes `work` µs.
    std::vector<int64_t> Frames(int n, int64_t work, bool vblank) {
        std::vector<int64_t> ends;
        for (int i = 0; i < n; ++i) {
            clock_->Advance(work);
            if (vblank) {
                Display_PaceFrameVBlank();
            } else {
                Display_PaceFrameSleep();
            }
            ends.push_back(Timing_GetMicros());
        }
        return ends;
    }
};

TEST_F(FramePacingTest, SleepScheduleAdvancesByWholeMicrosecondsOfThePeriod) {
    Inputs(1, 60);
    DisplayPacing_SetRefreshRate(144.0f);  // no composition snap at 60 fps
    const std::vector<int64_t> ends = Frames(31, 3000, false);
    std::vector<int64_t> steps;
    for (size_t i = 1; i < ends.size(); ++i) steps.push_back(ends[i] - ends[i - 1]);
    for (const int64_t s : steps) EXPECT_TRUE(s == 16666 || s == 16667) << s;
    // Every three frames take 50000 µs: the fraction is paid as it adds up.
    for (size_t i = 0; i + 3 <= steps.size(); i += 3) EXPECT_EQ(steps[i] + steps[i + 1] + steps[i + 2], 50000) << i;
}

// The time before the sleep's deadline goes to the collector first: what
// the frame made is collected before the next, and the schedule holds.
TEST_F(FramePacingTest, TheSleepGivesTheCollectorItsSpareTimeFirst) {
    GC_Init();
    Inputs(1, 60);
    DisplayPacing_SetRefreshRate(144.0f);
    for (int i = 0; i < 1000; ++i) Struct_AllocPooled(0, KIND_UNDEFINED, OBJECT_KIND_STRUCT);
    const int32_t young = GC_GetDebugInfo().youngCollections;
    const int64_t start = Timing_GetMicros();
    const std::vector<int64_t> ends = Frames(1, 3000, false);
    EXPECT_EQ(GC_GetDebugInfo().youngCollections, young + 1);
    EXPECT_EQ(GCObjectTable_Count(), 0);
    EXPECT_EQ(ends[0] - start, 3000 + 16666);  // the frame's work, then its period from there
    GC_Init();
}

TEST_F(FramePacingTest, GameSpeedNearTheCompositionRateRunsAtThatRate) {
    struct Case {
        int32_t fps;
        float hz;
        double period;
    } cases[] = {
        {60, 59.94f, 1000000.0 / 59.94},  // within one frame per second: snapped
        {59, 59.94f, 1000000.0 / 59.94},
        {58, 59.94f, 1000000.0 / 58.0},   // further away: the game speed holds
        {30, 59.94f, 1000000.0 / 30.0},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Inputs(1, c.fps);
        DisplayPacing_SetRefreshRate(c.hz);
        const std::vector<int64_t> ends = Frames(61, 1000, false);
        const double mean = double(ends.back() - ends.front()) / 60.0;
        EXPECT_NEAR(mean, c.period, 0.6) << c.fps << " fps at " << c.hz << " Hz";
    }
}

TEST_F(FramePacingTest, LateFrameMovesTheScheduleByAtMostOnePeriod) {
    struct Case {
        const char* what;
        bool vblank;
        int64_t maxShift;  // a refresh period (sleep) or a frame period (blanks)
    } cases[] = {
        {"sleep pacing", false, 16666},
        {"vertical-blank pacing", true, 33333},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Inputs(c.vblank ? 3 : 1, c.vblank ? 30 : 60);
        DisplayPacing_SetRefreshRate(60.0f);
        Frames(10, 2000, c.vblank);
        clock_->Advance(100000);  // a stall of 100 ms inside one frame
        const int64_t stalled = Timing_GetMicros();
        const std::vector<int64_t> after = Frames(6, 2000, c.vblank);
        // The stalled frame is late and does not wait; the ones after it are
        // not rushed: none ends sooner than a period minus the allowed shift
        // after the one before it.
        const int64_t period = c.vblank ? 33333 : 16666;
        EXPECT_LE(after[0] - stalled, 2000 + 1) << c.what;
        for (size_t i = 1; i < after.size(); ++i)
            EXPECT_GE(after[i] - after[i - 1], period - c.maxShift) << c.what << " frame " << i;
        EXPECT_LE(std::llabs(DisplayPacing_Counters().carry), c.maxShift) << c.what;
        // And the schedule settles back to the period.
        EXPECT_NEAR(double(after[5] - after[4]), double(period), 600.0) << c.what;
    }
}

TEST_F(FramePacingTest, ThirtyFramesAtSixtyHertzWaitAboutTwoBlanksEach) {
    Inputs(3, 30, 2);
    DisplayPacing_SetRefreshRate(60.0f);
    std::vector<int64_t> waits;
    for (int i = 0; i < 40; ++i) {
        clock_->Advance(2000);
        clock_->ClearWaits();
        Display_PaceFrameVBlank();
        waits.push_back(int64_t(clock_->Waits().size()));
        // The last blank as the statistics learn it.
        DisplayPacing_NotePresent(i + 1, Timing_GetMicros());
        Display_GetFrameStatistics();
    }
    // Each frame: about two blank waits, then perhaps a sleep for the rest.
    for (size_t i = 5; i < waits.size(); ++i) {
        EXPECT_GE(waits[i], 1) << i;
        EXPECT_LE(waits[i], 3) << i;
    }
    // Frame ends drift toward the middle between two blanks.
    const double blank = 1000000.0 / 60.0;
    const double offset = std::fmod(double(DisplayPacing_Counters().previousFrameEnd), blank);
    EXPECT_NEAR(offset, blank / 2.0, blank / 4.0);
    EXPECT_EQ(DisplayPacing_Counters().outOfBounds, 0);
    EXPECT_TRUE(DisplayPacing_VBlankEnabled());
}

// A blank source whose waits take 1.5 refresh periods, as a misbehaving
// output's do.
bool LongWait(void* user) {
    static_cast<CFakeClock*>(user)->Advance(25000);
    return true;
}
bool NoOutput(void*) { return false; }

TEST_F(FramePacingTest, MisbehavingBlankWaitsRevertToSleepTimingUntilTheMonitorChanges) {
    DisplayPacing_SetRefreshRate(60.0f);
    const VBlankSource slow{nullptr, LongWait, clock_.get()};
    DisplayPacing_SetVBlankSource(&slow);
    for (int i = 0; i < 9; ++i) Display_WaitForVBlanks(1);
    EXPECT_TRUE(DisplayPacing_VBlankEnabled());
    EXPECT_EQ(DisplayPacing_Counters().outOfBounds, 9);
    {
        ConsoleCapture capture;
        Display_WaitForVBlanks(1);
        EXPECT_TRUE(capture.contains("Vsync wait times out of bounds - reverting to sleep based timing\n"));
    }
    EXPECT_FALSE(DisplayPacing_VBlankEnabled());
    EXPECT_EQ(DisplayPacing_Counters().outOfBounds, 0);
    // A display reset leaves it to the next waits; a monitor change turns it on.
    DisplayPacing_MonitorChanged();
    EXPECT_TRUE(DisplayPacing_VBlankEnabled());

    // Good waits push old bad ones out of the 60-wait ring.
    DisplayPacing_SetVBlankSource(nullptr);
    for (int i = 0; i < 5; ++i) {
        DisplayPacing_SetVBlankSource(&slow);
        Display_WaitForVBlanks(1);
        DisplayPacing_SetVBlankSource(nullptr);
        Display_WaitForVBlanks(20);
    }
    EXPECT_TRUE(DisplayPacing_VBlankEnabled());
    EXPECT_LE(DisplayPacing_Counters().outOfBounds, 5);

    // An output that cannot be found turns it off at once.
    const VBlankSource none{NoOutput, nullptr, nullptr};
    DisplayPacing_SetVBlankSource(&none);
    ConsoleCapture capture;
    Display_WaitForVBlanks(2);
    EXPECT_FALSE(DisplayPacing_VBlankEnabled());
    EXPECT_TRUE(capture.contains(
        "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n"));
    DisplayPacing_EnableVBlank();
    EXPECT_TRUE(DisplayPacing_VBlankEnabled());
}

TEST_F(FramePacingTest, PresentWaitsOnlyWhenItIsTheFramesWaiterAndOverridesLateFrames) {
    struct Case {
        const char* what;
        int32_t method, waiter, loopInterval;
        bool vsync, late;
        int32_t syncInterval, deviceInterval;
        bool paced;
    } cases[] = {
        {"method 1, display paces", 1, kFrameWaiter_Display, 1, true, false, 1, 0, true},
        {"method 3, display paces", 3, kFrameWaiter_Display, 2, true, false, 1, 0, true},
        {"method 1, late, no interval of its own", 1, kFrameWaiter_Display, 0, true, true, 0, 0, true},
        {"method 1, late with an interval", 1, kFrameWaiter_Display, 1, true, true, 1, 0, true},
        {"method 1, the loop waited", 1, kFrameWaiter_Loop, 1, true, false, 1, 0, false},
        {"method 1, the present blocks", 1, kFrameWaiter_Present, 2, true, false, 1, 2, false},
        {"method 0", 0, kFrameWaiter_Loop, 1, true, false, 1, 0, false},
        {"method 2 with vsync", 2, kFrameWaiter_Present, 1, true, false, 1, 1, false},
        {"method 2 without vsync", 2, kFrameWaiter_None, 0, false, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        DisplayPacingInputs in;
        in.timingMethod = c.method;
        in.targetFrameRate = 60;
        in.syncInterval = c.loopInterval;
        in.waiter = c.waiter;
        DisplayPacing_SetInputs(in);
        Display_PlanPresent(c.vsync);  // the schedule's first frame
        if (c.late) clock_->Advance(200000);
        else clock_->Advance(1000);
        clock_->ClearWaits();
        const PresentPlan plan = Display_PlanPresent(c.vsync);
        EXPECT_TRUE(plan.present) << c.what;
        EXPECT_EQ(plan.syncInterval, c.syncInterval) << c.what;
        EXPECT_EQ(plan.deviceInterval, c.deviceInterval) << c.what;
        EXPECT_EQ(plan.flags, 0xCu) << c.what;
        const bool waited = !clock_->Waits().empty();
        EXPECT_EQ(waited, c.paced && !c.late) << c.what;
        EXPECT_FALSE(waited && plan.deviceInterval > 0) << c.what << ": two waits for one frame";
        EXPECT_EQ(DisplayPacing_Counters().syncOverrides, c.syncInterval == 0 && c.vsync ? 1 : 0) << c.what;
    }
}

TEST_F(FramePacingTest, TearingOnlyInAWindowWithoutSync) {
    DisplayPacing_SetTearingSupported(true);
    EXPECT_EQ(Display_PlanPresent(false).flags, 0x20Cu);
    EXPECT_EQ(Display_PlanPresent(true).flags, 0xCu);
}

TEST_F(FramePacingTest, NothingIsPresentedOrWaitedWhileADisplayResetIsDue) {
    Inputs(1, 60);
    Display_PlanPresent(true);
    g_DisplayState.windowResizeCountdown = 1;
    clock_->ClearWaits();
    EXPECT_FALSE(Display_PlanPresent(true).present);
    EXPECT_FALSE(Display_PaceFrameSleep());
    EXPECT_FALSE(Display_PaceFrameVBlank());
    EXPECT_TRUE(clock_->Waits().empty());
}

TEST_F(FramePacingTest, FrameStatisticsOnlyUnderVerticalBlankTiming) {
    for (const int32_t method : {0, 1, 2}) {
        Inputs(method, 60);
        DisplayPacing_NotePresent(1, 1000);
        EXPECT_EQ(Display_GetFrameStatistics(), -1) << method;
    }
    DisplayPacing_Reset();
    Inputs(3, 30, 2);
    DisplayPacing_SetRefreshRate(60.0f);
    EXPECT_EQ(Display_GetFrameStatistics(), -1);  // nothing presented yet
    DisplayPacing_NotePresent(1, 20000);
    EXPECT_EQ(Display_GetFrameStatistics(), 33333);  // the first: the frame period
    DisplayPacing_NotePresent(2, 53000);
    Display_GetFrameStatistics();
    DisplayPacing_NotePresent(4, 120000);  // two presents, four blanks later
    EXPECT_EQ(Display_GetFrameStatistics(), (133333 - 66667) / 2);
    Inputs(3, 30, 0);
    EXPECT_EQ(Display_GetFrameStatistics(), -1);  // no sync interval
}

}  // namespace
