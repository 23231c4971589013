// An SDF glyph drawn by GL on llvmpipe and read back: through the SDF program
// the distance field becomes a sharp glyph, where the same texels drawn as a
// plain texture leave a halo around it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/gfx_fixture.h"
#include "runner/base/file_read.h"
#include "runner/draw/draw.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/font.h"
#include "runner/draw/font_runtime.h"
#include "runner/draw/font_sdf.h"
#include "runner/draw/page_draw.h"
#include "runner/gfx/device.h"
#include "runner/gfx/texture_page.h"
#include "runner/gfx/view_area.h"

namespace {

char* ReadFromDejaVu(const char* name, uint32_t* size) {
    if (std::strchr(name, '/')) return nullptr;
    return File_ReadWhole((std::string("/usr/share/fonts/truetype/dejavu/") + name).c_str(), 64u << 20, true, size);
}

class FontSDFGL : public ::testing::Test {
protected:
    static constexpr int32_t kSize = 128;
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(GfxTest_OpenGL(kSize, &why)) << "no GL device: " << why;
        GR_Texture_RecreateBuiltins();
        Texture_FreeAll();
        target_ = GR_Texture_Create(kSize, kSize, 0, kTextureCreate_RenderTarget, 6);
        ASSERT_NE(target_, nullptr);
        ASSERT_TRUE(GR_SetRenderTarget(0, target_, nullptr));
        GR_D3D_SetViewport(0, 0, kSize, kSize);
        // No blending, depth, culling, alpha test or fog: the target keeps what the program writes.
        for (int32_t id : {12, 1, 8, 5, 13}) g_RenderStateManager.SetRenderState(id, 0);
        Draw_ResetStateForTests();
        Draw_Clear(0);
        float identity[16];
        Matrix_Identity(identity);
        Graphics_SetMatrix(kMatrixWorld, identity);
        Graphics_SetViewArea(0, 0, kSize, kSize, 0);
        FontRuntime_Install();
        Font_SetFileReaders({nullptr, ReadFromDejaVu});
        Font_Init();
        Font_InitSDFShaders();
    }
    void TearDown() override {
        Graphics_Flush();
        Font_ReleaseSDFShaders();
        Font_Shutdown();
        Font_SetFileReaders({});
        Graphics_SetDeviceReleaseHook(nullptr);
        Draw_ResetStateForTests();
        GR_ResetRenderTargets();
        Texture_FreeAll();
        if (target_) GR_Texture_Free(target_);
        GR_Texture_FreeBuiltins();
        GfxTest_CloseGL();
    }
    // The alpha bytes of the target.
    std::vector<uint8_t> Alphas() {
        Graphics_Flush();
        std::vector<uint32_t> pixels(kSize * kSize);
        EXPECT_EQ(
            GR_D3D_Device->ReadTexture(GR_Texture_ShaderObject(target_), 0, 0, kSize, kSize, pixels.data(), kSize * 4),
            kGpu_Ok);
        std::vector<uint8_t> out(pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i) out[i] = uint8_t(pixels[i] >> 24);
        return out;
    }
    GR_Texture* target_ = nullptr;
};

TEST_F(FontSDFGL, TheProgramTurnsDistancesIntoASharpGlyph) {
    ASSERT_TRUE(Font_HasSDFShader(kFontSDF_Plain));
    CFontKV* f = Font_Get(Font_AddFromFile("DejaVuSans.ttf", 36, false, false, 32, 127));
    ASSERT_NE(f, nullptr);
    Font_SetSDF(f, true);
    const FontGlyph* g = f->FindGlyph('I', true);
    ASSERT_NE(g, nullptr);
    ASSERT_GE(g->x, 0);
    ASSERT_LE(g->w, 64);
    ASSERT_LE(g->h, kSize);
    // In the glyph's middle row: the stem's centre (the deepest distance) and
    // a texel outside the stem that the field still marks as near it.
    const GR_Texture* page = Texture_GetRecord(f->texturePage)->texture;
    auto field = [&](int32_t x, int32_t y) {
        return page->pixelStore[(size_t(g->y + y) * size_t(page->width) + size_t(g->x + x)) * 4 + 3];
    };
    const int32_t row = g->h / 2 + 4;
    int32_t centre = 0, halo = -1;
    for (int32_t x = 0; x < g->w; ++x)
        if (field(x, row) > field(centre, row)) centre = x;
    for (int32_t x = centre; x >= 0; --x)
        if (field(x, row) > 40 && field(x, row) < 100) halo = x;
    ASSERT_GT(field(centre, row), 140) << "inside the outline";
    ASSERT_GE(halo, 0);

    // The cell drawn at 1:1 through the SDF program at (0, 0), as a plain texture at (64, 0).
    Font_BeginSDFDraw(f, false, nullptr);
    ASSERT_EQ(Font_ActiveSDFMode(), kFontSDF_Plain);
    ASSERT_TRUE(Texture_DrawPart(f->texturePage, g->x, g->y, g->w, g->h, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    Font_EndSDFDraw();
    ASSERT_TRUE(Texture_DrawPart(f->texturePage, g->x, g->y, g->w, g->h, 64, 0, 1, 1, 0, 0xFFFFFF, 1));
    const std::vector<uint8_t> a = Alphas();
    auto at = [&](int32_t x, int32_t y) { return int32_t(a[size_t(y) * kSize + size_t(x)]); };
    EXPECT_GE(at(centre, row), 250) << "inside the stem";
    EXPECT_LE(at(halo, row), 5) << "outside the stem";
    EXPECT_GE(at(64 + halo, row), 30) << "the raw field leaves a halo";
}

}  // namespace
