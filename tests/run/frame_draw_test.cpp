// The frame's drawing around the application surface: made once the device
// exists, resized when a script asked, freed when switched off and made again
// when switched on, and a frame left with surfaces set reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/base/error_raise.h"
#include "runner/code/error.h"
#include "runner/gfx/device.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/run/frame.h"
#include "runner/window/display_state.h"

namespace {

class FrameDraw : public ::testing::Test {
protected:
    void SetUp() override {
        errors().clear();
        Error_SetRaiseHandler({[] { return false; }, [](const char* t) { errors().emplace_back(t); }});
        Display_SetBackend(kGfxBackend_Record);
        ASSERT_TRUE(GR_D3D_Init(32, 24, 0));
        ASSERT_TRUE(Start_Frame());
    }
    void TearDown() override {
        End_Frame(false);
        Graphics_Shutdown();
        Texture_FreeAll();
        Display_SetBackend(kGfxBackend_GL);
        g_DisplayState = DisplayState{};
        Error_Install();
    }
    static std::vector<std::string>& errors() {
        static std::vector<std::string> e;
        return e;
    }
};

TEST_F(FrameDraw, TheApplicationSurfaceFollowsTheGamesRequests) {
    Frame_CreateApplicationSurface();
    const int32_t app = Surface_ApplicationSurface();
    ASSERT_TRUE(Surface_Exists(app));
    EXPECT_EQ(Surface_GetWidth(app), Display_BackBufferWidth());
    EXPECT_EQ(g_DisplayState.appSurfaceWidth, Surface_GetWidth(app));

    Surface_SetPendingAppSize(20, 10);
    DrawRoom();
    EXPECT_EQ(Surface_ApplicationSurface(), app);
    EXPECT_EQ(Surface_GetWidth(app), 20);
    EXPECT_EQ(Surface_GetHeight(app), 10);
    EXPECT_TRUE(g_DisplayState.appSurfaceInUse);

    g_DisplayState.appSurfaceEnable = false;
    DrawRoom();
    EXPECT_FALSE(Surface_Exists(app));
    EXPECT_EQ(Surface_ApplicationSurface(), kSurfaceNone);
    EXPECT_FALSE(g_DisplayState.appSurfaceInUse);

    g_DisplayState.appSurfaceEnable = true;
    DrawRoom();
    EXPECT_TRUE(Surface_Exists(Surface_ApplicationSurface()));
    EXPECT_EQ(Surface_StackCount(), 0);
    EXPECT_EQ(GR_RenderTargetDepth(), 0);
    EXPECT_TRUE(errors().empty());
}

TEST_F(FrameDraw, AFrameLeftWithASurfaceSetIsAnError) {
    Frame_CreateApplicationSurface();
    const int32_t s = Surface_Create(4, 4, -1, 6);
    ASSERT_TRUE(Surface_SetTarget(0, s, -1));
    DrawRoom();
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], "Unbalanced surface stack. You MUST use surface_reset_target() for each set. {1}\n");
    EXPECT_TRUE(Surface_ResetTarget());
}

}  // namespace
