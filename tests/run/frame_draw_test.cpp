// The frame's drawing around the application surface: made once the device
// exists, resized when a script asked, freed when switched off and made again
// when switched on, and a frame left with surfaces set reported.
#include <gtest/gtest.h>

#include "platform/gpu/record/record_device.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "runner/base/error_raise.h"
#include "runner/code/error.h"
#include "runner/data/game_header.h"
#include "runner/gfx/device.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/run/frame.h"
#include "runner/window/display_state.h"
#include "runner/window/window.h"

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

// With the game keeping its aspect, the application surface is centred in the
// window at the largest size of its own proportions. Drawn over the whole
// window at its own size it is copied, not drawn.
TEST_F(FrameDraw, TheApplicationSurfaceIsLetterboxedWhenTheGameKeepsItsAspect) {
    struct Case {
        int32_t windowWidth, windowHeight;
        float left, top, right, bottom;
    };
    const Case cases[] = {
        {1000, 500, 166.6667f, 0, 833.3333f, 500},
        {640, 960, 0, 240, 640, 720},
        {640, 480, 0, 0, 640, 480},  // copied
    };
    const uint32_t flags = g_GameHeader.windowFlags;
    g_GameHeader.windowFlags |= kWindowFlag_KeepAspect;
    for (const Case& c : cases) {
        End_Frame(false);
        Graphics_Shutdown();
        Texture_FreeAll();
        ASSERT_TRUE(GR_D3D_Init(c.windowWidth, c.windowHeight, 0));
        ASSERT_TRUE(Start_Frame());
        Frame_CreateApplicationSurface();
        Surface_SetPendingAppSize(640, 480);
        auto& rec = *static_cast<RecordDevice*>(GR_D3D_Device);
        rec.ClearLog();
        DrawRoom();
        // The surface is the last textured quad drawn, or copied onto the screen.
        std::span<const uint8_t> quad;
        int32_t copies = 0;
        const GpuTexture* surface =
            GR_Texture_ShaderObject(Texture_GetGPUTexture(Surface_GetTexture(Surface_ApplicationSurface())));
        for (const RecordCall& call : rec.Log()) {
            if (call.op == kRecord_Draw && call.arg[3] == 24) quad = rec.DrawnBytes(call);
            copies += call.op == kRecord_CopyTexture && call.object[0] == surface &&
                      call.object[1] == GR_Texture_RenderTargetObject(GR_ScreenTexture());
        }
        if (c.windowWidth == 640 && c.windowHeight == 480) {
            EXPECT_EQ(copies, 1);
            EXPECT_TRUE(quad.empty());
            continue;
        }
        EXPECT_EQ(copies, 0);
        ASSERT_EQ(quad.size(), 6u * 24u) << c.windowWidth << " x " << c.windowHeight;
        float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
        for (size_t at = 0; at < quad.size(); at += 24) {
            float xy[2];
            std::memcpy(xy, quad.data() + at + 12, sizeof xy);
            left = std::min(left, xy[0]), right = std::max(right, xy[0]);
            top = std::min(top, xy[1]), bottom = std::max(bottom, xy[1]);
        }
        EXPECT_NEAR(left, c.left, 0.01f) << c.windowWidth << " x " << c.windowHeight;
        EXPECT_NEAR(top, c.top, 0.01f) << c.windowWidth << " x " << c.windowHeight;
        EXPECT_NEAR(right, c.right, 0.01f) << c.windowWidth << " x " << c.windowHeight;
        EXPECT_NEAR(bottom, c.bottom, 0.01f) << c.windowWidth << " x " << c.windowHeight;
    }
    g_GameHeader.windowFlags = flags;
    EXPECT_TRUE(errors().empty());
}

}  // namespace
