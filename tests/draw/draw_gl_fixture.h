// Drawing by GL on llvmpipe into a square target and reading it back: a
// device of the target's size, the target bound with a viewport over it, no
// blending, depth, culling, alpha test or fog, the draw state at its start,
// room pixels mapped one to one onto the target's, cleared to black.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/gfx_fixture.h"
#include "platform/gpu/gpu.h"
#include "runner/draw/draw.h"
#include "runner/draw/draw_state.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/gfx/view_area.h"

constexpr uint32_t kGLRed = 0xFF0000FFu, kGLGreen = 0xFF00FF00u, kGLBlue = 0xFFFF0000u, kGLWhite = 0xFFFFFFFFu,
                   kGLBlack = 0xFF000000u;

class DrawTargetGL : public ::testing::Test {
protected:
    explicit DrawTargetGL(int32_t size) : size_(size) {}

    void SetUp() override {
        std::string why;
        ASSERT_TRUE(GfxTest_OpenGL(size_, &why)) << "no GL device: " << why;
        GR_Texture_RecreateBuiltins();
        Texture_FreeAll();
        target_ = GR_Texture_Create(size_, size_, 0, kTextureCreate_RenderTarget, 6);
        ASSERT_NE(target_, nullptr);
        ASSERT_TRUE(GR_SetRenderTarget(0, target_, nullptr));
        // Both the device's viewport and the one drawing code reads back
        // (a test before may have left the latter at another size).
        Graphics_SetViewport(0, 0, size_, size_);
        for (int32_t id : {12, 1, 8, 5, 13}) g_RenderStateManager.SetRenderState(id, 0);
        Draw_ResetStateForTests();
        Draw_Clear(kGLBlack);
        float identity[16];
        Matrix_Identity(identity);
        Graphics_SetMatrix(kMatrixWorld, identity);
        Graphics_SetViewArea(0, 0, size_, size_, 0);
    }
    void TearDown() override {
        Graphics_Flush();
        Draw_ResetStateForTests();
        GR_ResetRenderTargets();
        Texture_FreeAll();
        if (depth_) GR_Texture_Free(depth_);
        depth_ = nullptr;
        if (target_) GR_Texture_Free(target_);
        target_ = nullptr;
        GR_Texture_FreeBuiltins();
        GfxTest_CloseGL();
    }

    // Gives the target a depth and stencil buffer (depth test on), all cleared:
    // for drawing that clips through the stencil.
    void AttachStencil() {
        depth_ = GR_Texture_Create(size_, size_, 0, kTextureCreate_Depth, 8);
        ASSERT_NE(depth_, nullptr);
        ASSERT_TRUE(GR_SetRenderTarget(0, target_, depth_));
        Graphics_SetViewport(0, 0, size_, size_);
        g_RenderStateManager.SetRenderState(12, 1);
        Graphics_Clear(kGLBlack, 1.0f, 0, 7);
    }

    // What is drawn so far, row by row from the top.
    std::vector<uint32_t> Pixels() {
        Graphics_Flush();
        std::vector<uint32_t> pixels(size_t(size_) * size_t(size_));
        EXPECT_EQ(GR_D3D_Device->ReadTexture(GR_Texture_ShaderObject(target_), 0, 0, size_, size_, pixels.data(),
                                             size_ * 4),
                  kGpu_Ok);
        return pixels;
    }
    uint32_t At(const std::vector<uint32_t>& p, int x, int y) const { return p[size_t(y) * size_t(size_) + size_t(x)]; }

    const int32_t size_;
    GR_Texture* target_ = nullptr;
    GR_Texture* depth_ = nullptr;  // with AttachStencil
};
