// A page entry drawn by GL on llvmpipe and read back: the quad lands where
// its corners say and samples the page the right way up. Only interior
// pixels are checked: edges fall differently between rasterisers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/gfx_fixture.h"
#include "platform/gpu/gpu.h"
#include "runner/draw/draw.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/page_draw.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/gfx/view_area.h"

namespace {

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu,
                   kBlack = 0xFF000000u;

class PageDrawGL : public ::testing::Test {
protected:
    static constexpr int32_t kSize = 32;
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(GfxTest_OpenGL(kSize, &why)) << "no GL device: " << why;
        GR_Texture_RecreateBuiltins();
        Texture_FreeAll();
        target_ = GR_Texture_Create(kSize, kSize, 0, kTextureCreate_RenderTarget, 6);
        ASSERT_NE(target_, nullptr);
        ASSERT_TRUE(GR_SetRenderTarget(0, target_, nullptr));
        GR_D3D_SetViewport(0, 0, kSize, kSize);
        // No blending, depth, culling, alpha test or fog.
        for (int32_t id : {12, 1, 8, 5, 13}) g_RenderStateManager.SetRenderState(id, 0);
        Draw_ResetStateForTests();
        Draw_Clear(kBlack);
        float identity[16];
        Matrix_Identity(identity);
        Graphics_SetMatrix(kMatrixWorld, identity);
        Graphics_SetViewArea(0, 0, kSize, kSize, 0);
    }
    void TearDown() override {
        Graphics_Flush();
        Draw_ResetStateForTests();
        GR_ResetRenderTargets();
        Texture_FreeAll();
        if (target_) GR_Texture_Free(target_);
        GR_Texture_FreeBuiltins();
        GfxTest_CloseGL();
    }
    uint32_t Pixel(const std::vector<uint32_t>& p, int x, int y) { return p[size_t(y) * kSize + size_t(x)]; }
    std::vector<uint32_t> Pixels() {
        Graphics_Flush();
        std::vector<uint32_t> pixels(kSize * kSize);
        EXPECT_EQ(GR_D3D_Device->ReadTexture(GR_Texture_ShaderObject(target_), 0, 0, kSize, kSize, pixels.data(),
                                             kSize * 4),
                  kGpu_Ok);
        return pixels;
    }
    GR_Texture* target_ = nullptr;
};

TEST_F(PageDrawGL, AnEntryIsDrawnScaledAndAPartOfItElsewhere) {
    // A 4 x 4 page of four 2 x 2 quarters: red, green above blue, white.
    std::vector<uint32_t> pixels(16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) pixels[size_t(y * 4 + x)] = y < 2 ? (x < 2 ? kRed : kGreen) : (x < 2 ? kBlue : kWhite);
    const int32_t page = Texture_CreateFromPixels(4, 4, pixels.data(), 64, 6, 0);
    ASSERT_GE(page, 0);
    TexturePageEntry whole{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, int16_t(page)};
    // Four times its size with its top-left corner at (2, 2): 16 x 16 pixels.
    ASSERT_TRUE(TPE_DrawExt(&whole, 0, 0, 2, 2, 4, 4, 0, 0xFFFFFF, 1));
    // Its lower-right quarter alone, at twice its size, at (22, 22).
    ASSERT_TRUE(TPE_DrawPart(&whole, 2, 2, 2, 2, 22, 22, 2, 2, 0, 0xFFFFFF, 1));
    const std::vector<uint32_t> p = Pixels();
    EXPECT_EQ(Pixel(p, 5, 5), kRed);
    EXPECT_EQ(Pixel(p, 14, 5), kGreen);
    EXPECT_EQ(Pixel(p, 5, 14), kBlue);
    EXPECT_EQ(Pixel(p, 14, 14), kWhite);
    EXPECT_EQ(Pixel(p, 24, 24), kWhite);
    EXPECT_EQ(Pixel(p, 25, 25), kWhite);
    for (auto [x, y] : {std::pair{0, 0}, {20, 10}, {10, 20}, {20, 20}, {29, 29}}) EXPECT_EQ(Pixel(p, x, y), kBlack) << x << "," << y;
}

}  // namespace
