// Sprites drawn by GL on llvmpipe and read back: which frame is drawn, where,
// at what scale and turn, what culling leaves out, and nine-slice frames.
// Only pixels well inside or outside a shape are checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/draw_gl_fixture.h"
#include "platform/gpu/gpu.h"
#include "runner/base/memory.h"
#include "runner/draw/draw.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/sprite_draw.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/gfx/view_area.h"
#include "runner/sprite/sprite.h"
#include "support/capture.h"

namespace {

constexpr uint32_t kRed = kGLRed, kGreen = kGLGreen, kBlue = kGLBlue, kWhite = kGLWhite, kBlack = kGLBlack;

class SpriteDrawGL : public DrawTargetGL {
protected:
    static constexpr int32_t kSize = 128;
    SpriteDrawGL() : DrawTargetGL(kSize) {}
    void SetUp() override {
        DrawTargetGL::SetUp();
        Sprite_Init();
        RenderState_SetTexFilterAll(false);  // texels as they are: no blending across frame edges
    }
    void TearDown() override {
        Graphics_Flush();
        Graphics_SetSpriteCull(true);
        Sprite_Init();
        DrawTargetGL::TearDown();
    }
    // What is drawn so far; the target is cleared for the next case.
    std::vector<uint32_t> Pixels() {
        std::vector<uint32_t> pixels = DrawTargetGL::Pixels();
        Draw_Clear(kBlack);
        return pixels;
    }

    // A sprite whose frames are the page's pieces (entries kept by the test).
    CSprite* Sprite(std::vector<TexturePageEntry> frames, int32_t w, int32_t h) {
        entries_.push_back(std::move(frames));
        std::vector<TexturePageEntry>& e = entries_.back();
        CSprite* s = Sprite_Get(Sprite_CreateNew("spr_test"));
        s->width = w, s->height = h;
        s->numFrames = int32_t(e.size());
        s->pageEntries = static_cast<TexturePageEntry**>(KV_ALLOC(sizeof(void*) * e.size(), false));
        s->pageEntryCount = s->numFrames;
        for (size_t i = 0; i < e.size(); ++i) s->pageEntries[i] = &e[i];
        s->ComputeCullRadius();
        return s;
    }
    // Four 4 x 4 frames side by side: red, green, blue, white.
    CSprite* FourFrames() {
        std::vector<uint32_t> px(16 * 4);
        const uint32_t colours[4] = {kRed, kGreen, kBlue, kWhite};
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 16; ++x) px[size_t(y * 16 + x)] = colours[x / 4];
        const int32_t page = Texture_CreateFromPixels(16, 4, px.data(), uint32_t(px.size() * 4), 6, 0);
        std::vector<TexturePageEntry> frames;
        for (int16_t f = 0; f < 4; ++f) frames.push_back({int16_t(4 * f), 0, 4, 4, 0, 0, 4, 4, 4, 4, int16_t(page)});
        return Sprite(frames, 4, 4);
    }

    std::vector<std::vector<TexturePageEntry>> entries_;
};

TEST_F(SpriteDrawGL, SubImagesWrapIntoTheFrames) {
    CSprite* s = FourFrames();
    struct Case {
        float subImage;
        uint32_t colour;
    } cases[] = {{-1, kWhite}, {5.7f, kGreen}, {2, kBlue}, {-4.5f, kWhite}};
    for (const Case& c : cases) {
        Sprite_DrawExt(s, c.subImage, 10, 10, 4, 4, 0, 0xFFFFFF, 1);
        EXPECT_EQ(At(Pixels(), 18, 18), c.colour) << c.subImage;
    }
    // A sprite with its own sequence draws nothing for a negative sub-image.
    const uint8_t block[4] = {};
    s->sequence = block;
    Sprite_DrawExt(s, -1, 10, 10, 4, 4, 0, 0xFFFFFF, 1);
    EXPECT_EQ(At(Pixels(), 18, 18), kBlack);
    s->sequence = nullptr;
}

TEST_F(SpriteDrawGL, PlacementScaleAndTurn) {
    CSprite* s = FourFrames();
    s->originX = 2, s->originY = 2;
    // Scale 4 about the origin: 16 x 16 from (32, 32) to (48, 48).
    Sprite_DrawExt(s, 0, 40, 40, 4, 4, 0, 0xFFFFFF, 1);
    std::vector<uint32_t> p = Pixels();
    EXPECT_EQ(At(p, 33, 33), kRed);
    EXPECT_EQ(At(p, 46, 46), kRed);
    EXPECT_EQ(At(p, 30, 40), kBlack);
    EXPECT_EQ(At(p, 50, 40), kBlack);
    // Stretched: the top-left corner at (x, y) whatever the origin.
    Sprite_DrawStretched(s, 1, 60, 10, 40, 8, 0xFFFFFF, 1);
    p = Pixels();
    EXPECT_EQ(At(p, 61, 11), kGreen);
    EXPECT_EQ(At(p, 98, 16), kGreen);
    EXPECT_EQ(At(p, 58, 12), kBlack);
    // A wide frame turned a quarter (counter-clockwise on screen) stands upright above its origin.
    s->originX = 0, s->originY = 0;
    Sprite_DrawExt(s, 2, 64, 64, 8, 1, 90, 0xFFFFFF, 1);
    p = Pixels();
    EXPECT_EQ(At(p, 65, 40), kBlue);
    EXPECT_EQ(At(p, 80, 62), kBlack);
    // Plain draw: white at the draw alpha, the origin at (x, y).
    Sprite_Draw(s, 3, 20, 100);
    p = Pixels();
    EXPECT_EQ(At(p, 21, 101), kWhite);
}

TEST_F(SpriteDrawGL, CullingLeavesOutSpheresOutsideTheView) {
    CSprite* s = FourFrames();
    s->cullRadius = 1;  // smaller than the frame: the sphere decides alone
    for (bool culling : {false, true}) {
        Graphics_SetSpriteCull(culling);
        Sprite_DrawExt(s, 0, -10, 20, 8, 8, 0, 0xFFFFFF, 1);  // spans -10 .. 22; the sphere's radius is 8
        EXPECT_EQ(At(Pixels(), 10, 24), culling ? kBlack : kRed) << culling;
    }
    // Inside the view it is drawn either way.
    Sprite_DrawExt(s, 0, 40, 40, 2, 2, 0, 0xFFFFFF, 1);
    EXPECT_EQ(At(Pixels(), 42, 42), kRed);
}

TEST_F(SpriteDrawGL, FailuresArePrinted) {
    CSprite* s = FourFrames();
    s->pageEntries[1] = nullptr;
    ConsoleCapture capture;
    Sprite_DrawExt(s, 1, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    Sprite_Draw(s, 5, 10, 10);
    EXPECT_EQ(capture.all(),
              "Error: Texture page for spr_test is not loaded\nError: Texture page for spr_test is not loaded\n");
    // Without an entry array a frame's texture id is drawn; a missing one fails with its number.
    s->pageEntries[1] = &entries_.back()[1];
    KV_FREE(s->pageEntries);
    s->pageEntries = nullptr, s->pageEntryCount = 0;
    ConsoleCapture second;
    Sprite_Draw(s, 0, 10, 10);
    Sprite_DrawStretched(s, 0, 10, 10, 4, 4, 0xFFFFFF, 1);
    EXPECT_EQ(second.all(),
              "Error attempting to draw sprite (6) spr_test\nError attempting to draw sprite (11) spr_test\n");
}

TEST_F(SpriteDrawGL, NineSliceKeepsItsCorners) {
    // A 32 x 32 frame: blue 8 x 8 corners, red edges, a green centre.
    std::vector<uint32_t> px(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool ex = x < 8 || x >= 24, ey = y < 8 || y >= 24;
            px[size_t(y * 32 + x)] = ex && ey ? kBlue : ex || ey ? kRed : kGreen;
        }
    // Marks to tell tiles from stretching: the centre's left column white.
    for (int y = 8; y < 24; ++y) px[size_t(y * 32 + 8)] = kWhite;
    const int32_t page = Texture_CreateFromPixels(32, 32, px.data(), uint32_t(px.size() * 4), 6, 0);
    CSprite* s = Sprite({{0, 0, 32, 32, 0, 0, 32, 32, 32, 32, int16_t(page)}}, 32, 32);
    auto* n = new CNineSliceData();
    n->left = n->top = n->right = n->bottom = 8;
    n->enabled = true;
    s->SetNineSlice(n);

    struct Case {
        const char* what;
        int32_t centreMode;
        std::vector<std::tuple<int, int, uint32_t>> pixels;  // at (10, 10) + offset
    } cases[] = {
        {"stretch", NINESLICE_STRETCH, {{4, 4, kBlue}, {95, 95, kBlue}, {12, 4, kRed}, {96, 50, kRed}, {50, 50, kGreen},
                                         {9, 50, kWhite}, {30, 50, kGreen}}},
        // Tiles of 16 from the centre's left edge at 8: the marked column
        // starts each tile, or ends every second one when mirrored.
        {"repeat", NINESLICE_REPEAT, {{8, 50, kWhite}, {24, 50, kWhite}, {40, 50, kWhite}, {30, 50, kGreen}}},
        {"mirror", NINESLICE_MIRROR, {{8, 50, kWhite}, {39, 50, kWhite}, {40, 50, kWhite}, {24, 50, kGreen}}},
        {"blank", NINESLICE_BLANK, {{8, 12, kWhite}, {20, 20, kGreen}, {8, 50, kBlack}, {30, 50, kBlack}, {96, 50, kRed}}},
        {"hide", NINESLICE_HIDE, {{50, 50, kBlack}, {12, 4, kRed}, {4, 4, kBlue}}},
    };
    for (const Case& c : cases) {
        n->tileModes[NINESLICE_CENTRE] = c.centreMode;
        Sprite_DrawStretched(s, 0, 10, 10, 100, 100, 0xFFFFFF, 1);
        const std::vector<uint32_t> p = Pixels();
        for (auto [dx, dy, colour] : c.pixels) EXPECT_EQ(At(p, 10 + dx, 10 + dy), colour) << c.what << " " << dx << "," << dy;
    }
    // A negative width mirrors the box about the draw position.
    n->tileModes[NINESLICE_CENTRE] = NINESLICE_STRETCH;
    NineSlice_Draw(n, 110, 10, -100, 100, 0, 0xFFFFFF, 1, 0, s, 1);
    std::vector<uint32_t> p = Pixels();
    EXPECT_EQ(At(p, 106, 14), kBlue);
    EXPECT_EQ(At(p, 100, 60), kWhite);  // the marked column is now on the right of the centre's left edge
    EXPECT_EQ(At(p, 50, 60), kGreen);
    // The nine-slice refusal of the part draw.
    Error_SetThrowing(false);
    ConsoleCapture capture;
    Sprite_DrawPart(s, 0, 0, 0, 4, 4, 0, 0, 1, 1, 0xFFFFFF, 1);
    EXPECT_EQ(At(Pixels(), 1, 1), kBlack);
}

}  // namespace
