// The frame loop and the display's pacing together, on the recording device
// and simulated time: for each timing method exactly one party waits for a
// frame, and the present's swap interval is above 0 only when nothing else
// waited.
#include <gtest/gtest.h>

#include <memory>

#include "gfx/device_fixture.h"
#include "platform/gpu/record/record_device.h"
#include "platform/time/timing.h"
#include "runner/gfx/frame_pacing.h"
#include "runner/run/frame_loop.h"
#include "runner/run/run_state.h"
#include "support/fake_clock.h"

namespace {

class FramePacingWiring : public DeviceTest {
protected:
    void TearDown() override {
        FrameLoop_Reset();
        RunState_Reset();
        DisplayPacing_Reset();
        Timing_SetSleepMargin(10);
        DeviceTest::TearDown();
        clock_.reset();
    }
    std::unique_ptr<CFakeClock> clock_;
};

TEST_F(FramePacingWiring, OneWaiterPerFrameWhateverTheMethod) {
    struct Case {
        const char* what;
        int32_t method;
        bool presentWaits;
        int32_t waiter;
        int32_t interval;  // the device's swap interval
    } cases[] = {
        {"method 0: the loop sleeps", 0, false, kFrameWaiter_Loop, 0},
        {"method 1: the display sleeps", 1, false, kFrameWaiter_Display, 0},
        {"method 3: the display counts blanks", 3, false, kFrameWaiter_Display, 0},
        {"method 1, a blocking present", 1, true, kFrameWaiter_Present, 1},
        {"method 2 with vsync, a blocking present", 2, true, kFrameWaiter_Present, 1},
    };
    Open(kGfxBackend_Record, 320, 200, kDisplayFlag_VSync);
    auto* device = static_cast<RecordDevice*>(GR_D3D_Device);
    for (const Case& c : cases) {
        clock_.reset();
        clock_ = std::make_unique<CFakeClock>(1);
        Timing_SetSleepMargin(0);
        FrameLoop_Reset();
        RunState_Reset();
        DisplayPacing_Reset();
        RunningFlag = 1;
        FramePacing_FollowDisplay();
        ASSERT_TRUE(g_FramePacing.displayPaces) << c.what;
        Run_SetTimingMethod(c.method);
        g_FramePacing.presentWaits = c.presentWaits;
        GameSpeed_SetFPS(60);
        FrameStats_Start(Timing_GetMicros());
        int64_t previous = 0;
        for (int i = 0; i < 30; ++i) {
            clock_->ClearWaits();
            Run_Frame();
            EXPECT_EQ(g_FramePacing.waiter, c.waiter) << c.what;
            EXPECT_EQ(device->SwapInterval(), c.interval) << c.what;
            const bool waited = !clock_->Waits().empty();
            EXPECT_FALSE(waited && device->SwapInterval() > 0) << c.what << ": two waits in frame " << i;
            if (c.interval == 0 && i > 2) {
                // Paced to the game speed by whoever waits: never faster, and
                // settled on it by the end (the display's blank statistics,
                // which the frame reads, pull the vertical-blank schedule in
                // over some frames).
                const double spacing = double(g_FrameStats.frameStart - previous);
                EXPECT_GT(spacing, 16667.0 - 120.0) << c.what << " frame " << i;
                if (i == 29) { EXPECT_NEAR(spacing, 16667.0, 120.0) << c.what; }
            }
            previous = g_FrameStats.frameStart;
        }
    }
}

}  // namespace
