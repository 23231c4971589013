// Display resets between frames on an SDL window (offscreen driver) with the
// recording device: into fullscreen and back, the windowed size kept across
// it, a size asked for while fullscreen, borderless fullscreen centring, the
// graphics size limited to the client area, and a changed vsync making the
// swap chain again.
#include "runner/gfx/display_modes.h"

#include <gtest/gtest.h>

#include "device_fixture.h"
#include "platform/window/window.h"
#include "runner/gfx/frame_pacing.h"
#include "runner/gfx/swap_chain.h"

namespace {

class DisplayModesTest : public DeviceTest {
protected:
    void TearDown() override {
        DisplayPacing_Reset();
        Display_SetRememberedWindowedSize(0, 0);
        DeviceTest::TearDown();
    }
    // The frame loop's part between frames, over n frames.
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            Window_ProcessMessages();
            Graphics_FrameChangeStep();
        }
    }
    static void ClientSize(int32_t* w, int32_t* h) { PlatformWindow_GetClientSize(w, h); }
    static void Centre(int32_t w, int32_t h, int32_t* x, int32_t* y) {
        const MonitorRect m = Display_GetMonitorRect();
        *x = m.left + (m.right - m.left - w + 1) / 2;
        *y = m.top + (m.bottom - m.top - h + 1) / 2;
    }
};

TEST_F(DisplayModesTest, FullscreenAndBackRestoresTheWindowedSizeCentred) {
    Open(kGfxBackend_Record, 640, 480);
    PlatformWindow_SetClientPosition(3, 5);
    const MonitorRect m = Display_GetMonitorRect();
    ConsoleCapture capture;
    Window_SetFullscreen(true);
    Frames(12);
    int32_t gw = 0, gh = 0;
    Graphics_GetSize(&gw, &gh);
    EXPECT_EQ(gw, m.right - m.left);
    EXPECT_EQ(gh, m.bottom - m.top);
    EXPECT_EQ(Display_DrawableWidth(), m.right - m.left);
    // Exclusive fullscreen keeps the window's place: it is not moved.
    EXPECT_FALSE(capture.contains("Resizing fullscreen window...\n"));

    Window_SetFullscreen(false);
    Frames(12);
    int32_t w = 0, h = 0, x = 0, y = 0, cx = 0, cy = 0;
    ClientSize(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(Display_DrawableWidth(), 640);
    Graphics_GetSize(&gw, &gh);
    EXPECT_EQ(gw, 640);
    EXPECT_EQ(gh, 480);
    PlatformWindow_GetClientPosition(&x, &y);
    Centre(640, 480, &cx, &cy);
    EXPECT_EQ(x, cx);
    EXPECT_EQ(y, cy);
    EXPECT_TRUE(capture.contains("Resizing window...\n"));
    EXPECT_EQ(g_pWindowState->savedWidth, -1);  // used up
}

TEST_F(DisplayModesTest, BorderlessFullscreenIsAlwaysCentred) {
    Open(kGfxBackend_Record, 320, 200);
    Window_SetBorderlessFullscreen(true);
    ConsoleCapture capture;
    Window_SetFullscreen(true);
    Frames(12);
    EXPECT_TRUE(capture.contains("Resizing fullscreen window...\n"));
    const MonitorRect m = Display_GetMonitorRect();
    EXPECT_EQ(Display_DrawableWidth(), m.right - m.left);
    Window_SetFullscreen(false);
    Frames(12);
    int32_t w = 0, h = 0, x = 0, y = 0, cx = 0, cy = 0;
    ClientSize(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    PlatformWindow_GetClientPosition(&x, &y);
    Centre(320, 200, &cx, &cy);
    EXPECT_EQ(x, cx);
    EXPECT_EQ(y, cy);
}

TEST_F(DisplayModesTest, SizeAskedForWhileFullscreenAppliesWhenItEnds) {
    Open(kGfxBackend_Record, 640, 480);
    Window_SetFullscreen(true);
    Frames(12);
    Window_SetSize(800, 600);
    Frames(12);  // nothing changes while fullscreen is wanted
    EXPECT_NE(Display_DrawableWidth(), 800);
    Window_SetFullscreen(false);
    Frames(12);
    int32_t w = 0, h = 0;
    ClientSize(&w, &h);
    EXPECT_EQ(w, 800);  // the request wins over the saved 640 x 480
    EXPECT_EQ(h, 600);
    EXPECT_EQ(Display_DrawableWidth(), 800);
    int32_t rw = 0, rh = 0;
    Display_GetRememberedWindowedSize(&rw, &rh);
    EXPECT_EQ(rw, 800);
    EXPECT_EQ(rh, 600);
}

TEST_F(DisplayModesTest, GraphicsSizeIsLimitedToTheClientArea) {
    Open(kGfxBackend_Record, 320, 200);
    g_pWindowState->clientWidth = 320;
    g_pWindowState->clientHeight = 200;
    Graphics_SetSize(1000, 150);
    int32_t gw = 0, gh = 0;
    Graphics_GetSize(&gw, &gh);
    EXPECT_EQ(gw, 320);
    EXPECT_EQ(gh, 150);
    EXPECT_EQ(Display_DrawableWidth(), 320);  // the swap chain keeps its size
    // A bigger window asked for: limited while the window grows, whole after the reset.
    Window_SetSize(400, 300);
    Graphics_CheckWindowResize();
    Graphics_GetSize(&gw, &gh);
    EXPECT_EQ(gw, 320);
    EXPECT_EQ(gh, 200);
    Frames(12);
    Graphics_GetSize(&gw, &gh);
    EXPECT_EQ(gw, 400);
    EXPECT_EQ(gh, 300);
    EXPECT_EQ(g_pWindowState->clientWidth, 400);
}

TEST_F(DisplayModesTest, ChangedVsyncMakesTheSwapChainAgainAtTheNextFrame) {
    Open(kGfxBackend_Record, 320, 200, kDisplayFlag_VSync);
    ASSERT_TRUE(Display_SwapChain().vsync);
    // A reset turns vertical-blank timing back on.
    const VBlankSource none{[](void*) { return false; }, nullptr, nullptr};
    DisplayPacing_SetVBlankSource(&none);
    Display_WaitForVBlanks(1);
    DisplayPacing_SetVBlankSource(nullptr);
    ASSERT_FALSE(DisplayPacing_VBlankEnabled());

    ConsoleCapture capture;
    Display_SetVSync(false);
    g_DisplayState.windowResizeCountdown = 1;  // what display_reset does
    Frames(1);
    EXPECT_TRUE(capture.contains("VSync setting changed (was: 1, want: 0) - need to recreate swap chain\n"));
    EXPECT_TRUE(capture.contains("Destroying swap chain for recreation\n"));
    EXPECT_FALSE(Display_SwapChain().vsync);
    EXPECT_TRUE(DisplayPacing_VBlankEnabled());
    EXPECT_EQ(g_DisplayState.windowResizeCountdown, 0);
}

}  // namespace
