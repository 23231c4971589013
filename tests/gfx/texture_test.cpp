// Textures on the recording device: creation limits, device objects made on
// first use and again after a device re-creation, the stage binder, the
// render-target stack and what a free leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/gfx_fixture.h"
#include "runner/base/memory.h"

namespace {

using TextureTest = GfxRecordTest;

TEST_F(TextureTest, CreationRefusesWhatTheDeviceCannotHold) {
    const int32_t max = GR_MaxTextureSize();
    ASSERT_GT(max, 0);
    struct Case {
        int32_t w, h;
        uint32_t format;
        bool target;
        bool made;
    } const cases[] = {
        {0, 4, 6, false, false},      {4, -1, 6, false, false}, {max + 1, 4, 6, false, false},
        {4, max + 1, 6, true, false}, {max, 1, 6, false, true}, {4, 4, 7, false, false},  // no device format
        {4, 4, 99, false, false},     {4, 4, 5, true, false},                             // a compressed target
        {8, 8, 5, false, true},       {3, 5, 12, false, true},  {2, 2, 15, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " format " << c.format);
        GR_Texture* t = Make(c.w, c.h, c.format, c.target);
        EXPECT_EQ(t != nullptr, c.made);
        if (t) {
            EXPECT_EQ(t->pixels == nullptr, c.target);
            EXPECT_TRUE(GR_Texture_EnsureDevice(t));
        }
    }
}

TEST_F(TextureTest, PixelsAreCopiedAndAMissingSourceIsCleared) {
    // Leave some garbage where the next block may come from.
    void* garbage = KV_ALLOC(64, false);
    std::memset(garbage, 0xAB, 64);
    KV_FREE(garbage);
    GR_Texture* empty = Make(4, 4);
    ASSERT_NE(empty, nullptr);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(empty->pixels[i], 0) << i;

    uint32_t source[4] = {1, 2, 3, 4};
    GR_Texture* t = Make(2, 2, 6, false, source);
    source[0] = 99;
    ASSERT_NE(t, nullptr);
    uint32_t kept[4];
    std::memcpy(kept, t->pixels, sizeof kept);
    EXPECT_EQ(kept[0], 1u);
    EXPECT_EQ(kept[3], 4u);
}

TEST_F(TextureTest, FormatEightIsADepthTarget) {
    for (bool target : {false, true}) {
        GR_Texture* d = Make(8, 8, 8, target);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->flags & kTextureFlag_Depth);
        EXPECT_EQ(d->pixels, nullptr);
        ASSERT_TRUE(GR_Texture_EnsureDevice(d));
        EXPECT_TRUE(d->device->desc.use & kGpuTex_DepthStencil);
    }
}

TEST_F(TextureTest, DeviceObjectsAreMadeOnceAndAgainAfterADeviceRecreation) {
    GR_Texture* t = Make(4, 4);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->device, nullptr);
    ASSERT_TRUE(GR_Texture_EnsureDevice(t));
    GpuTexture* first = t->device;
    EXPECT_EQ(first->desc.width, 4);
    ASSERT_TRUE(GR_Texture_EnsureDevice(t));
    EXPECT_EQ(t->device, first);

    GR_BumpDeviceGeneration();
    EXPECT_NE(t->generation, GR_DeviceGeneration());
    Rec().ClearLog();
    ASSERT_TRUE(GR_Texture_EnsureDevice(t));
    EXPECT_EQ(t->generation, GR_DeviceGeneration());
    EXPECT_EQ(Calls(kRecord_DestroyTexture).size(), 1u);
    ASSERT_EQ(Calls(kRecord_CreateTexture).size(), 1u);
    EXPECT_EQ(Rec().State().textures[2], nullptr);

    // Binding a stale texture makes it again, too.
    GR_BumpDeviceGeneration();
    Rec().ClearLog();
    Graphics_SetTexture(2, t);
    EXPECT_EQ(t->generation, GR_DeviceGeneration());
    EXPECT_EQ(Calls(kRecord_CreateTexture).size(), 1u);
    EXPECT_EQ(Rec().State().textures[2], t->device);

    GR_Texture_ReleaseAllDevice();
    EXPECT_EQ(t->device, nullptr);
    GpuDevice* device = GR_D3D_Device;
    GR_D3D_Device = nullptr;
    EXPECT_FALSE(GR_Texture_EnsureDevice(t));
    GR_D3D_Device = device;
}

TEST_F(TextureTest, RenderTargetStackHoldsNineEntries) {
    GR_Texture* a = Make(8, 8, 6, true);
    GR_Texture* b = Make(8, 8, 6, true);
    ASSERT_TRUE(GR_SetRenderTarget(0, a, nullptr));
    EXPECT_EQ(GR_CurrentDepthTarget(), a);  // a colour texture as depth: no depth buffer
    for (int i = 1; i <= 8; ++i) {
        ASSERT_TRUE(GR_PushRenderTargets()) << i;
        EXPECT_EQ(GR_CurrentRenderTarget(0), a);  // a push copies the top entry
    }
    EXPECT_FALSE(GR_PushRenderTargets());
    EXPECT_EQ(GR_RenderTargetDepth(), 8);

    EXPECT_TRUE(GR_SetRenderTarget(1, b, nullptr));
    EXPECT_EQ(GR_CurrentDepthTarget(), a);  // slots 1-3 leave the depth alone
    EXPECT_FALSE(GR_SetRenderTarget(4, b, nullptr));
    EXPECT_FALSE(GR_SetRenderTarget(-1, b, nullptr));

    for (int i = 7; i >= 0; --i) {
        ASSERT_TRUE(GR_PopRenderTargets());
        EXPECT_EQ(GR_RenderTargetDepth(), i);
    }
    EXPECT_EQ(GR_CurrentRenderTarget(1), nullptr);
    EXPECT_TRUE(GR_PopRenderTargets());
    EXPECT_EQ(GR_RenderTargetDepth(), 0);
    EXPECT_EQ(GR_CurrentRenderTarget(0), a);
}

TEST_F(TextureTest, ATextureBecomingATargetLeavesEveryStage) {
    GR_Texture* rt = Make(8, 8, 6, true);
    GR_Texture* other = Make(2, 2);
    Graphics_SetTexture(0, rt);
    Graphics_SetTexture(3, rt);
    Graphics_SetTexture(5, other);
    ASSERT_EQ(GR_Texture_StageTexture(3), rt);
    GR_Texture_RecreateBuiltins();
    ASSERT_TRUE(GR_SetRenderTarget(0, rt, nullptr));
    EXPECT_EQ(GR_Texture_StageTexture(0), nullptr);
    EXPECT_EQ(GR_Texture_StageTexture(3), nullptr);
    EXPECT_EQ(GR_Texture_StageTexture(5), other);
    // The device samples the white texture there and draws into the target, no depth.
    const RecordState& s = Rec().State();
    EXPECT_EQ(s.textures[3], GR_WhiteTexture()->device);
    EXPECT_EQ(s.textures[5], other->device);
    EXPECT_EQ(s.colour[0], rt->device);
    EXPECT_EQ(s.depth, nullptr);
    // An empty top entry is the back buffer.
    ASSERT_TRUE(GR_SetRenderTarget(0, nullptr, nullptr));
    EXPECT_EQ(s.colour[0], nullptr);
    EXPECT_EQ(s.colourCount, 0);
}

// While a pushed entry draws into a texture, binding it (unforced) is refused
// with a log line and the stage keeps what it had.
TEST_F(TextureTest, BindingACurrentTargetIsRefused) {
    GR_Texture* rt = Make(8, 8, 6, true);
    GR_Texture* depth = Make(8, 8, 8, true);
    GR_Texture* before = Make(2, 2);
    Graphics_SetTexture(1, before);
    ASSERT_TRUE(GR_PushRenderTargets());
    ASSERT_TRUE(GR_SetRenderTarget(0, rt, depth));
    struct Case {
        GR_Texture* texture;
        const char* line;
    } const cases[] = {
        {depth, "Trying to set texture that is also bound as depth buffer - bailing...\n"},
        {rt, "Trying to set texture that is also bound as surface - bailing...\n"},
    };
    for (const Case& c : cases) {
        ConsoleCapture capture;
        Graphics_SetTexture(1, c.texture);
        EXPECT_TRUE(capture.contains(c.line));
        EXPECT_EQ(GR_Texture_StageTexture(1), before);
    }
    // Forced binds are not checked.
    GR_Texture_BindStage(1, depth, true);
    EXPECT_EQ(GR_Texture_StageTexture(1), depth);
    GR_PopRenderTargets();
}

TEST_F(TextureTest, FreeForgetsTheTextureInStagesAndStackEntries) {
    GR_Texture* t = Make(4, 4);
    GR_Texture* depth = Make(8, 8, 8, true);
    GR_Texture* rt = Make(8, 8, 6, true);
    const int32_t count = GR_Texture_Count();
    Graphics_SetTexture(2, t);
    Graphics_SetTexture(6, t);
    ASSERT_TRUE(GR_SetRenderTarget(0, rt, depth));
    ASSERT_TRUE(GR_PushRenderTargets());
    ASSERT_TRUE(GR_SetRenderTarget(0, nullptr, nullptr));

    Forget(t);
    GR_Texture_Free(t);
    Forget(depth);
    GR_Texture_Free(depth);
    EXPECT_EQ(GR_Texture_Count(), count - 2);
    EXPECT_EQ(GR_Texture_StageTexture(2), nullptr);
    EXPECT_EQ(GR_Texture_StageTexture(6), nullptr);
    EXPECT_EQ(g_RenderStateManager.applied.textures[2], nullptr);
    GR_PopRenderTargets();
    EXPECT_EQ(GR_CurrentRenderTarget(0), rt);
    EXPECT_EQ(GR_CurrentDepthTarget(), nullptr);

    // A colour target in use cannot be freed.
    {
        RaisedErrors errors;
        GR_Texture_Free(rt);
        ASSERT_EQ(RaisedErrors::texts().size(), 1u);
        EXPECT_EQ(RaisedErrors::texts()[0],
                  "Cannot free this surface - call surface_reset_target before calling surface_free\n");
    }
    EXPECT_EQ(GR_CurrentRenderTarget(0), rt);
    EXPECT_EQ(GR_Texture_Count(), count - 2);
}

TEST_F(TextureTest, BuiltinsStandInAndTheScreenMayBeFreedWhileATarget) {
    GR_Texture_RecreateBuiltins();
    GR_Texture* white = GR_WhiteTexture();
    GR_Texture* screen = GR_ScreenTexture();
    ASSERT_TRUE(white && screen);
    EXPECT_EQ(white->width, 1);
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(white->pixels), 0xFFFFFFFFu);
    EXPECT_TRUE(screen->flags & kTextureFlag_RenderTarget);
    EXPECT_NE(screen->device, nullptr);  // made at once

    ASSERT_TRUE(GR_SetRenderTarget(0, screen, screen));
    GR_RecreateScreenTexture();
    EXPECT_NE(GR_ScreenTexture(), nullptr);
    EXPECT_EQ(GR_CurrentRenderTarget(0), nullptr);
    GR_Texture_FreeBuiltins();
    EXPECT_EQ(GR_WhiteTexture(), nullptr);
    EXPECT_EQ(GR_ScreenTexture(), nullptr);
}

// The rasterizer keeps the scissor test on, so the scissor must follow.
TEST_F(TextureTest, ViewportCarriesTheScissor) {
    GR_D3D_SetViewport(3, 4, 20, 10);
    const RecordState& s = Rec().State();
    EXPECT_EQ(s.viewport[0], 3);
    EXPECT_EQ(s.viewport[3], 10);
    EXPECT_EQ(s.minDepth, 0.0f);
    EXPECT_EQ(s.maxDepth, 1.0f);
    EXPECT_EQ(s.scissor[0], 3);
    EXPECT_EQ(s.scissor[1], 4);
    EXPECT_EQ(s.scissor[2], 20);
    EXPECT_EQ(s.scissor[3], 10);
}

}  // namespace
