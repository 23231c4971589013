// A page entry drawn by GL on llvmpipe and read back: the quad lands where
// its corners say and samples the page the right way up. Only interior
// pixels are checked: edges fall differently between rasterisers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/draw_gl_fixture.h"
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

constexpr uint32_t kRed = kGLRed, kGreen = kGLGreen, kBlue = kGLBlue, kWhite = kGLWhite, kBlack = kGLBlack;

class PageDrawGL : public DrawTargetGL {
protected:
    static constexpr int32_t kSize = 32;
    PageDrawGL() : DrawTargetGL(kSize) {}
    uint32_t Pixel(const std::vector<uint32_t>& p, int x, int y) { return At(p, x, y); }
};

TEST_F(PageDrawGL, AnEntryIsDrawnScaledAndAPartOfItElsewhere) {
    // A 4 x 4 page of four 2 x 2 quarters: red, green above blue, white.
    std::vector<uint32_t> pixels(16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            pixels[size_t(y * 4 + x)] = y < 2 ? (x < 2 ? kRed : kGreen) : (x < 2 ? kBlue : kWhite);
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
    for (auto [x, y] : {std::pair{0, 0}, {20, 10}, {10, 20}, {20, 20}, {29, 29}})
        EXPECT_EQ(Pixel(p, x, y), kBlack) << x << "," << y;
}

}  // namespace
