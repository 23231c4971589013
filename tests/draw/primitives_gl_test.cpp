// The primitives rasterised by GL on llvmpipe: a rectangle, a circle and lines
// in room pixels, read back from a target. Only interior pixels and pixels
// clearly outside are checked: edges fall differently between rasterisers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/gfx_fixture.h"
#include "platform/gpu/gpu.h"
#include "runner/draw/draw.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/draw_textures.h"
#include "runner/draw/primitives.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/state_block.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/view_area.h"

namespace {

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kBlack = 0xFF000000u;

class PrimitivesGL : public ::testing::Test {
protected:
    static constexpr int32_t kSize = 32;
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(GfxTest_OpenGL(kSize, &why)) << "no GL device: " << why;
        GR_Texture_RecreateBuiltins();
        target_ = GR_Texture_Create(kSize, kSize, 0, kTextureCreate_RenderTarget, 6);
        ASSERT_NE(target_, nullptr);
        ASSERT_TRUE(GR_SetRenderTarget(0, target_, nullptr));
        GR_D3D_SetViewport(0, 0, kSize, kSize);
        // No blending, depth, culling, alpha test or fog.
        for (int32_t id : {12, 1, 8, 5, 13}) g_RenderStateManager.SetRenderState(id, 0);
        Draw_ResetStateForTests();
        Draw_SetTextureLookup(nullptr);
        Draw_Clear(kBlack);
        // Room pixels onto the target's pixels.
        float identity[16];
        Matrix_Identity(identity);
        Graphics_SetMatrix(kMatrixWorld, identity);
        Graphics_SetViewArea(0, 0, kSize, kSize, 0);
    }
    void TearDown() override {
        Draw_ResetStateForTests();
        GR_ResetRenderTargets();
        if (target_) GR_Texture_Free(target_);
        GR_Texture_FreeBuiltins();
        GfxTest_CloseGL();
    }
    std::vector<uint32_t> Pixels() {
        Graphics_Flush();
        std::vector<uint32_t> pixels(kSize * kSize);
        EXPECT_EQ(GR_D3D_Device->ReadTexture(GR_Texture_ShaderObject(target_), 0, 0, kSize, kSize, pixels.data(),
                                             kSize * 4),
                  kGpu_Ok);
        return pixels;
    }
    struct Probe {
        int x, y;
        uint32_t colour;
    };
    void Expect(std::initializer_list<Probe> probes) {
        const std::vector<uint32_t> p = Pixels();
        for (const Probe& q : probes) EXPECT_EQ(p[size_t(q.y) * kSize + size_t(q.x)], q.colour) << q.x << "," << q.y;
    }
    GR_Texture* target_ = nullptr;
};

TEST_F(PrimitivesGL, FilledAndOutlineRectangles) {
    Draw_SetColour(0x0000FF);
    Draw_Rectangle(4, 4, 12, 12, false);
    Draw_SetColour(0x00FF00);
    Draw_Rectangle(18, 4, 28, 14, true);
    Expect({{4, 4, kRed}, {8, 8, kRed}, {12, 12, kRed},  // the far corner's pixel is covered
            {3, 8, kBlack}, {8, 14, kBlack}, {14, 8, kBlack},
            // The outline: its corners lit, its inside empty.
            {18, 4, kGreen}, {23, 4, kGreen}, {23, 9, kBlack}, {29, 15, kGreen}});
}

TEST_F(PrimitivesGL, FilledCircleCoversItsDiscOnly) {
    Draw_SetColour(0x00FF00);
    Draw_Circle(15, 15, 8, false);
    // The centre moves by the pixel offset to (16, 16).
    Expect({{16, 16, kGreen}, {22, 16, kGreen}, {16, 10, kGreen}, {11, 20, kGreen},
            {16, 26, kBlack}, {26, 16, kBlack}, {9, 9, kBlack}, {23, 23, kBlack}});
}

TEST_F(PrimitivesGL, LinesThinAndThick) {
    Draw_SetColour(0xFF0000);
    Draw_Line(1.5f, 2.5f, 29.5f, 2.5f);  // through the centres of row 3
    Draw_LineWidth(2, 20, 28, 20, 4);
    Expect({{5, 3, kBlue}, {16, 3, kBlue}, {16, 5, kBlack},
            {6, 21, kBlue}, {16, 19, kBlue}, {16, 22, kBlue}, {16, 25, kBlack}, {16, 16, kBlack}});
}

}  // namespace
