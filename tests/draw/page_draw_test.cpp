// Pages and page entries drawn as quads on the recording device: corners and
// texture coordinates of each kind of draw (trimmed entries, origins, scales,
// turns, clipped parts), their colours, what a page that is still loading
// draws, and both tilings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "draw/draw_test_support.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/page_draw.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/page_quad.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_load_manager.h"
#include "runner/gfx/texture_page.h"
#include "runner/gfx/view_area.h"

namespace {

constexpr float kDepth = 7.5f;
constexpr float kHalfPi = 1.5707964f;

struct Point {
    float x, y;
};
struct Rect {
    float uL, vT, uR, vB;
};

TexturePageEntry MakeEntry(int32_t page, int16_t sx, int16_t sy, int16_t sw, int16_t sh, int16_t tx, int16_t ty,
                           int16_t tw, int16_t th, int16_t uw, int16_t uh) {
    return TexturePageEntry{sx, sy, sw, sh, tx, ty, tw, th, uw, uh, int16_t(page)};
}

class PageDraw : public DrawRecordTest {
protected:
    void SetUp() override {
        DrawRecordTest::SetUp();
        Texture_FreeAll();
        Texture_SetPlaceholderSprite(-1);
        Texture_SetSpriteFrameLookup(nullptr);
        Graphics_SetDrawDepth(kDepth);
        page_ = Texture_CreateEmpty(16, 8, false, false, 6);
        ASSERT_GE(page_, 0);
        // Stored at (4, 2), 6 x 4, one pixel in and three down in a 10 x 10 image.
        entry_ = MakeEntry(page_, 4, 2, 6, 4, 1, 3, 6, 4, 10, 10);
        Graphics_Flush();
        Rec().ClearLog();
    }
    void TearDown() override {
        Graphics_Flush();
        // A draw of a page that is not resident queued a load request.
        TextureLoadManager::Reset();
        Texture_FreeAll();
        Texture_SetPlaceholderSprite(-1);
        Texture_SetSpriteFrameLookup(nullptr);
        TPE_SetCameraCheck(nullptr);
        Graphics_SetDrawDepth(0);
        DrawRecordTest::TearDown();
    }

    // The one list quad drawn since the last call, as its corners (top-left,
    // top-right, bottom-right, bottom-left); empty when nothing was drawn.
    std::vector<DrawnVertex> OneQuad() {
        const std::vector<DrawnBatch> drawn = Drawn();
        if (drawn.empty()) return {};
        EXPECT_EQ(drawn.size(), 1u);
        const std::vector<DrawnVertex>& v = drawn[0].vertices;
        EXPECT_EQ(drawn[0].topology, kPrim_TriangleList);
        if (v.size() != 6) {
            ADD_FAILURE() << v.size() << " vertices";
            return {};
        }
        // Written top-left, top-right, bottom-right, bottom-right, bottom-left, top-left.
        EXPECT_EQ(std::memcmp(&v[2], &v[3], sizeof(DrawnVertex)), 0);
        EXPECT_EQ(std::memcmp(&v[0], &v[5], sizeof(DrawnVertex)), 0);
        return {v[0], v[1], v[2], v[4]};
    }

    int32_t page_ = -1;
    TexturePageEntry entry_{};
};

TEST_F(PageDraw, EachDrawPlacesItsQuadAndTextureCoordinates) {
    // Stored at half width: 2 x 4 stored pixels stand for 4 x 4.
    TexturePageEntry squeezed = MakeEntry(page_, 0, 0, 2, 4, 0, 0, 4, 4, 4, 4);
    TexturePageEntry& e = entry_;
    const int32_t p = page_;
    constexpr uint32_t W = 0xFFFFFF;
    const Rect whole{0, 0, 1, 1}, stored{4 / 16.f, 2 / 8.f, 10 / 16.f, 6 / 8.f};
    struct Case {
        const char* what;
        std::function<bool()> draw;
        Point tl, tr, br, bl;
        Rect uv;
    };
    const Case cases[] = {
        {"page", [&] { return Texture_Draw(p, 3, 4); }, {3, 4}, {19, 4}, {19, 12}, {3, 12}, whole},
        {"entry at its target offset", [&] { return TPE_Draw(&e, 10, 20); },
         {11, 23}, {17, 23}, {17, 27}, {11, 27}, stored},
        {"page around its origin, below the turning angle",
         [&] { return Texture_DrawExt(p, 2, 1, 50, 60, 2, 3, 0.0005f, W, 1); },
         {46, 57}, {78, 57}, {78, 81}, {46, 81}, whole},
        {"entry around its origin: the trim moves the corners",
         [&] { return TPE_DrawExt(&e, 5, 5, 100, 100, 2, 2, 0, W, 1); },
         {92, 96}, {104, 96}, {104, 104}, {92, 104}, stored},
        {"entry mirrored", [&] { return TPE_DrawExt(&e, 0, 0, 0, 0, -1, 1, 0, W, 1); },
         {-1, 3}, {-7, 3}, {-7, 7}, {-1, 7}, stored},
        {"page turned a quarter: its top edge points up the screen",
         [&] { return Texture_DrawExt(p, 0, 0, 10, 10, 1, 1, kHalfPi, W, 1); },
         {10, 10}, {10, -6}, {18, -6}, {18, 10}, whole},
        {"part of a page", [&] { return Texture_DrawPart(p, 2, 1, 4, 3, 10, 10, 2, 2, 0, W, 1); },
         {10, 10}, {18, 10}, {18, 16}, {10, 16}, {2 / 16.f, 1 / 8.f, 6 / 16.f, 4 / 8.f}},
        {"part covering the untrimmed image: cut to the stored pixels",
         [&] { return TPE_DrawPart(&e, 0, 0, 10, 10, 10, 10, 2, 2, 0, W, 1); },
         {12, 16}, {24, 16}, {24, 24}, {12, 24}, stored},
        {"part inside the stored pixels",
         [&] { return TPE_DrawPart(&e, 3, 5, 2, 1, 0, 0, 1, 1, 0, W, 1); },
         {0, 0}, {2, 0}, {2, 1}, {0, 1}, {6 / 16.f, 4 / 8.f, 8 / 16.f, 5 / 8.f}},
        {"part past the right edge", [&] { return TPE_DrawPart(&e, 2, 3, 10, 10, 0, 0, 1, 1, 0, W, 1); },
         {0, 0}, {5, 0}, {5, 4}, {0, 4}, {5 / 16.f, 2 / 8.f, 10 / 16.f, 6 / 8.f}},
        {"part of an image stored squeezed",
         [&] { return TPE_DrawPart(&squeezed, 2, 0, 2, 4, 0, 0, 1, 1, 0, W, 1); },
         {0, 0}, {2, 0}, {2, 4}, {0, 4}, {1 / 16.f, 0, 2 / 16.f, 4 / 8.f}},
        {"general part: right edge not moved by the left cut",
         [&] { return TPE_DrawGeneral(&e, 2, 3, 10, 10, 0, 0, 1, 1, 0, W, W, W, W, 1); },
         {0, 0}, {6, 0}, {6, 4}, {0, 4}, {5 / 16.f, 2 / 8.f, 11 / 16.f, 6 / 8.f}},
        {"general part of a page turned a quarter",
         [&] { return Texture_DrawGeneral(p, 2, 1, 4, 3, 10, 10, 2, 2, kHalfPi, W, W, W, W, 1); },
         {10, 10}, {10, 2}, {16, 2}, {16, 10}, {2 / 16.f, 1 / 8.f, 6 / 16.f, 4 / 8.f}},
        {"entry on four points", [&] { return TPE_DrawPos(&e, 1, 2, 30, 3, 28, 40, 0, 35, W, 1); },
         {1, 2}, {30, 3}, {28, 40}, {0, 35}, stored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.draw());
        const std::vector<DrawnVertex> q = OneQuad();
        ASSERT_EQ(q.size(), 4u);
        const Point want[4] = {c.tl, c.tr, c.br, c.bl};
        const float u[4] = {c.uv.uL, c.uv.uR, c.uv.uR, c.uv.uL}, v[4] = {c.uv.vT, c.uv.vT, c.uv.vB, c.uv.vB};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(q[i].x, want[i].x, 1e-4);
            EXPECT_NEAR(q[i].y, want[i].y, 1e-4);
            EXPECT_FLOAT_EQ(q[i].u, u[i]);
            EXPECT_FLOAT_EQ(q[i].v, v[i]);
            EXPECT_FLOAT_EQ(q[i].z, kDepth);
            EXPECT_EQ(q[i].colour, 0xFFFFFFFFu);
        }
    }
}

TEST_F(PageDraw, TurningStartsAboveEachFamilysThreshold) {
    // 0.0005 is below the threshold of the plain families and above that of the general ones.
    EXPECT_TRUE(Texture_DrawPart(page_, 0, 0, 16, 8, 0, 0, 1, 1, 0.0005f, 0xFFFFFF, 1));
    std::vector<DrawnVertex> q = OneQuad();
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[1].y, 0.0f);
    EXPECT_TRUE(Texture_DrawGeneral(page_, 0, 0, 16, 8, 0, 0, 1, 1, 0.0005f, 0, 0, 0, 0, 1));
    q = OneQuad();
    ASSERT_EQ(q.size(), 4u);
    EXPECT_NEAR(q[1].y, -16 * 0.0005f, 1e-6);
    EXPECT_TRUE(TPE_DrawGeneral(&entry_, 1, 3, 6, 4, 0, 0, 1, 1, 0.0005f, 0, 0, 0, 0, 1));
    q = OneQuad();
    ASSERT_EQ(q.size(), 4u);
    EXPECT_NEAR(q[1].y, -6 * 0.0005f, 1e-6);
}

TEST_F(PageDraw, ColoursAndAlphaOfEachFamily) {
    struct Case {
        const char* what;
        std::function<bool()> draw;
        uint32_t tl, tr, br, bl;
    };
    const uint32_t a = 0x11223344, b = 0x55667788, c = 0x99AABBCC, d = 0xDDEEFF00;
    const Case cases[] = {
        {"extended: colour under the alpha", [&] { return TPE_DrawExt(&entry_, 0, 0, 0, 0, 1, 1, 0, a, 0.5f); },
         0x7F223344, 0x7F223344, 0x7F223344, 0x7F223344},
        {"alpha above 1 is opaque", [&] { return Texture_DrawExt(page_, 0, 0, 0, 0, 1, 1, 0, b, 3.0f); },
         0xFF667788, 0xFF667788, 0xFF667788, 0xFF667788},
        // A page's general alpha is truncated, an entry's rounded.
        {"page general", [&] { return Texture_DrawGeneral(page_, 0, 0, 4, 4, 0, 0, 1, 1, 0, a, b, c, d, 0.5f); },
         0x7F223344, 0x7F667788, 0x7FAABBCC, 0x7FEEFF00},
        {"entry general", [&] { return TPE_DrawGeneral(&entry_, 1, 3, 4, 4, 0, 0, 1, 1, 0, a, b, c, d, 0.5f); },
         0x80223344, 0x80667788, 0x80AABBCC, 0x80EEFF00},
        {"general below 0 is clear", [&] { return TPE_DrawGeneral(&entry_, 1, 3, 4, 4, 0, 0, 1, 1, 0, a, b, c, d, -1); },
         0x00223344, 0x00667788, 0x00AABBCC, 0x00EEFF00},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_TRUE(k.draw());
        const std::vector<DrawnVertex> q = OneQuad();
        ASSERT_EQ(q.size(), 4u);
        EXPECT_EQ(q[0].colour, k.tl);
        EXPECT_EQ(q[1].colour, k.tr);
        EXPECT_EQ(q[2].colour, k.br);
        EXPECT_EQ(q[3].colour, k.bl);
    }

    // The plain draws are white at the draw alpha.
    Draw_SetAlpha(0.0f);
    EXPECT_TRUE(Texture_Draw(page_, 0, 0));
    std::vector<DrawnVertex> q = OneQuad();
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[0].colour, 0x00FFFFFFu);
    Draw_SetAlpha(1.0f);
    EXPECT_TRUE(TPE_Draw(&entry_, 0, 0));
    q = OneQuad();
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[2].colour, 0xFFFFFFFFu);

    // Corner ids: equal colours come out differing only in bits 0 and 16.
    Draw_SetCornerIds(true);
    for (const auto& draw : std::vector<std::function<bool()>>{
             [&] { return Texture_DrawGeneral(page_, 0, 0, 4, 4, 0, 0, 1, 1, 0, c, c, c, c, 1); },
             [&] { return TPE_DrawGeneral(&entry_, 1, 3, 4, 4, 0, 0, 1, 1, 0, c, c, c, c, 1); },
             [&] { return TPE_DrawExt(&entry_, 0, 0, 0, 0, 1, 1, 0, c, 1); }}) {
        EXPECT_TRUE(draw());
        q = OneQuad();
        ASSERT_EQ(q.size(), 4u);
        const uint32_t marks[4] = {0x0u, 0x1u, 0x10000u, 0x10001u};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(q[i].colour, (0xFFAABBCCu & 0xFFFEFFFEu) | marks[i]) << i;
    }
}

// Most sprite draws join the open batch without a call; the quad they write
// must be the one the same draw writes when it opens a batch of its own.
TEST_F(PageDraw, AnExtendedDrawJoiningTheOpenBatchWritesWhatItWritesAlone) {
    struct Case {
        const char* what;
        float xorigin, yorigin, x, y, xscale, yscale, angle;
        uint32_t colour;
        float alpha;
        bool cornerIds;
    };
    const Case cases[] = {
        {"white, scaled around its origin", 5, 5, 100, 100, 2, 3, 0, 0xFFFFFF, 1, false},
        {"a colour at half alpha, mirrored", 0, 0, 7, -3, -1, 1, 0, 0x123456, 0.5f, false},
        {"alpha past both ends", 2, 1, 0, 0, 1, 1, 0, 0xABCDEF, 7, false},
        {"alpha below 0", 2, 1, 0, 0, 1, 1, 0, 0xABCDEF, -2, false},
        {"white at a new alpha", 0, 0, 1, 1, 1, 1, 0, 0xFFFFFF, 0.25f, false},
        {"turned", 3, 2, 50, 50, 1, 1, 0.7f, 0xFFFFFF, 1, false},
        {"corner ids", 0, 0, 4, 4, 1, 1, 0, 0x808080, 1, true},
    };
    auto draw = [&](const Case& c) {
        return TPE_DrawExt(&entry_, c.xorigin, c.yorigin, c.x, c.y, c.xscale, c.yscale, c.angle, c.colour, c.alpha);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Draw_SetCornerIds(c.cornerIds);
        ASSERT_TRUE(draw(c));
        const std::vector<DrawnBatch> alone = Drawn();
        ASSERT_EQ(alone.size(), 1u);
        ASSERT_EQ(alone[0].vertices.size(), 6u);
        ASSERT_TRUE(TPE_DrawExt(&entry_, 0, 0, 0, 0, 1, 1, 0, 0x010203, 1));
        ASSERT_TRUE(draw(c));
        const std::vector<DrawnBatch> joined = Drawn();
        ASSERT_EQ(joined.size(), 1u);
        ASSERT_EQ(joined[0].vertices.size(), 12u);
        EXPECT_EQ(std::memcmp(joined[0].vertices.data() + 6, alone[0].vertices.data(), 6 * sizeof(DrawnVertex)), 0);
    }
    Draw_SetCornerIds(false);

    // White keeps the words made for an alpha within 0.0001 of the one asked,
    // whichever way the draw goes.
    ASSERT_TRUE(TPE_DrawExt(&entry_, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    ASSERT_TRUE(TPE_DrawExt(&entry_, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0.99995f));
    const std::vector<DrawnBatch> white = Drawn();
    ASSERT_EQ(white.size(), 1u);
    ASSERT_EQ(white[0].vertices.size(), 12u);
    for (const DrawnVertex& v : white[0].vertices) EXPECT_EQ(v.colour, 0xFFFFFFFFu);
}

TEST_F(PageDraw, NothingToDrawAnswersFalse) {
    TexturePageEntry noPage = MakeEntry(999, 0, 0, 4, 4, 0, 0, 4, 4, 4, 4);
    const std::function<bool()> cases[] = {
        [&] { return Texture_Draw(999, 0, 0); },
        [&] { return Texture_DrawExt(-1, 0, 0, 0, 0, 1, 1, 0, 0, 1); },
        [&] { return Texture_DrawTiled(999, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 64, 64, 0, 1); },
        [&] { return TPE_Draw(nullptr, 0, 0); },
        [&] { return TPE_DrawExt(&noPage, 0, 0, 0, 0, 1, 1, 0, 0, 1); },
        [&] { return TPE_DrawPos(nullptr, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1); },
        [&] { return TPE_DrawGeneral(&noPage, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1); },
        [&] { return TPE_DrawTiled(nullptr, 0, 0, 0, 0, 1, 1, true, true, 0, 1); },
        // Parts that hold no stored pixel: left of, right of and above the trimmed image.
        [&] { return TPE_DrawPart(&entry_, 0, 3, 1, 4, 0, 0, 1, 1, 0, 0, 1); },
        [&] { return TPE_DrawPart(&entry_, 7, 3, 2, 4, 0, 0, 1, 1, 0, 0, 1); },
        [&] { return TPE_DrawPart(&entry_, 1, 0, 6, 3, 0, 0, 1, 1, 0, 0, 1); },
        [&] { return TPE_DrawGeneral(&entry_, 0, 0, 1, 4, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1); },
    };
    int i = 0;
    for (const auto& draw : cases) {
        SCOPED_TRACE(i++);
        EXPECT_FALSE(draw());
        EXPECT_TRUE(Drawn().empty());
    }
}

TEST_F(PageDraw, EmptySizesAreRepairedInPlace) {
    TexturePageEntry flat = MakeEntry(page_, 0, 0, 4, 4, 2, 2, 0, 0, 4, 4);
    EXPECT_TRUE(TPE_Draw(&flat, 0, 0));
    EXPECT_EQ(flat.targetWidth, 1);
    EXPECT_EQ(flat.targetHeight, 1);
    std::vector<DrawnVertex> q = OneQuad();
    ASSERT_EQ(q.size(), 4u);
    EXPECT_FLOAT_EQ(q[2].x, 3.0f);

    flat.targetWidth = 0;
    EXPECT_TRUE(TPE_DrawExt(&flat, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(flat.targetWidth, 1);
    EXPECT_EQ(OneQuad().size(), 4u);

    // A page of no size is drawn as 8 x 8 and stays so.
    TexturePage* page = Texture_GetRecord(page_);
    page->width = 0;
    EXPECT_TRUE(Texture_DrawExt(page_, 0, 0, 5, 5, 1, 1, 0, 0xFFFFFF, 1));
    q = OneQuad();
    ASSERT_EQ(q.size(), 4u);
    EXPECT_FLOAT_EQ(q[2].x, 13.0f);
    EXPECT_FLOAT_EQ(q[2].y, 13.0f);
    EXPECT_FLOAT_EQ(q[2].u, 1.0f);
    EXPECT_EQ(page->width, 8);
    EXPECT_EQ(page->deviceHeight, 8);
    EXPECT_FLOAT_EQ(page->texelWidth, 0.125f);
}

TEST_F(PageDraw, APageStillLoadingDrawsOnlyThroughItsEntriesWithThePlaceholder) {
    // A sprite whose first frame is on the placeholder page, and a page whose
    // texture is gone and whose file cannot be had.
    static int32_t placeholder;
    placeholder = page_;
    Texture_SetSpriteFrameLookup([](int32_t) { return placeholder; });
    Texture_SetPlaceholderSprite(0);
    const int32_t loading = Texture_CreateEmpty(4, 4, false, false, 6);
    TexturePage* record = Texture_GetRecord(loading);
    ASSERT_NE(record, nullptr);
    GR_Texture_Free(record->texture);
    record->texture = nullptr;
    record->dataFileIndex = -1;

    EXPECT_FALSE(Texture_DrawExt(loading, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_FALSE(Texture_DrawTiled(loading, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 8, 8, 0xFFFFFF, 1));
    EXPECT_TRUE(Drawn().empty());

    TexturePageEntry onLoading = MakeEntry(loading, 0, 0, 2, 2, 0, 0, 2, 2, 2, 2);
    EXPECT_TRUE(TPE_DrawExt(&onLoading, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    const std::vector<DrawnVertex> q = OneQuad();
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(Rec().State().textures[0], GR_Texture_ShaderObject(Texture_GetRecord(page_)->texture));
    // Placed by its own page's texel sizes.
    EXPECT_FLOAT_EQ(q[2].u, 0.5f);
}

// ---- the page tiling -------------------------------------------------------------------

TEST_F(PageDraw, PageTilingStepsByWholePixelsOverTheGivenRectangle) {
    const int32_t small = Texture_CreateEmpty(3, 2, false, false, 6);
    struct Case {
        const char* what;
        float x, y, xscale, yscale, xorigin, yorigin;
        bool htiled, vtiled;
        float left, top, width, height;
        std::vector<float> lefts, tops;
        float quadWidth, quadHeight;
    };
    const Case cases[] = {
        {"half scale: steps of 1, quads of 1.5", 0.4f, 0, 0.5f, 1, 0, 0, true, false, 0, 0, 4, 1,
         {0, 1, 2, 3}, {0}, 1.5f, 2},
        {"a start right of the rectangle comes back one step", 7, 0, 1, 1, 0, 0, true, false, 0, 0, 9, 2,
         {-2, 1, 4, 7}, {0}, 3, 2},
        {"a start left of it too", -7, 0, 1, 1, 0, 0, true, false, 0, 0, 9, 2, {-1, 2, 5, 8}, {0}, 3, 2},
        {"a rectangle far away", 0, 0, 1, 1, 0, 0, true, false, 100, 0, 5, 2, {99, 102}, {0}, 3, 2},
        {"rows, around the origin", 0.6f, 5, 1, 1, 1, 1, false, true, 0, 0, 10, 4, {0}, {-2, 0, 2}, 3, 2},
        {"once", 2.4f, 3.6f, 2, 2, 0, 0, false, false, 0, 0, 10, 10, {2}, {4}, 6, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(Texture_DrawTiled(small, c.xorigin, c.yorigin, c.x, c.y, c.xscale, c.yscale, c.htiled, c.vtiled,
                                      c.left, c.top, c.width, c.height, 0xFFFFFF, 1));
        const std::vector<DrawnBatch> drawn = Drawn();
        ASSERT_EQ(drawn.size(), c.lefts.size() * c.tops.size());
        size_t i = 0;
        // Column by column, each column's rows top-down; each tile one fan.
        for (float left : c.lefts) {
            for (float top : c.tops) {
                const std::vector<DrawnVertex>& v = drawn[i++].vertices;
                ASSERT_EQ(v.size(), 6u);  // the fan as two triangles
                EXPECT_FLOAT_EQ(v[0].x, left);
                EXPECT_FLOAT_EQ(v[0].y, top);
                EXPECT_FLOAT_EQ(v[2].x, left + c.quadWidth);
                EXPECT_FLOAT_EQ(v[2].y, top + c.quadHeight);
                EXPECT_FLOAT_EQ(v[2].u, 1.0f);
                EXPECT_FLOAT_EQ(v[2].v, 1.0f);
                EXPECT_FLOAT_EQ(v[0].z, kDepth);
            }
        }
    }
    // A scale that makes a tile narrower than a pixel draws nothing.
    EXPECT_FALSE(Texture_DrawTiled(small, 0, 0, 0, 0, 0.2f, 1, true, true, 0, 0, 10, 10, 0xFFFFFF, 1));
    EXPECT_TRUE(Drawn().empty());
}

// ---- the entry tiling ------------------------------------------------------------------

TEST_F(PageDraw, EntryTilingCoversTheViewBounds) {
    // Stored 6 x 2 one pixel in and down in an 8 x 4 image.
    TexturePageEntry e = MakeEntry(page_, 0, 0, 6, 2, 1, 1, 6, 2, 8, 4);
    // Bounds of a 20 x 10 view: (-0.999, -0.999) to (20.999, 10.999).
    Graphics_ComputeViewBounds(0, 0, 20, 10, 0);
    struct Case {
        const char* what;
        float xscale;
        bool htiled, vtiled;
        std::vector<float> lefts, tops;
    };
    const Case cases[] = {
        {"across", 1, true, false, {-4, 4, 12, 20, 28}, {6}},
        {"down", 1, false, true, {4}, {-2, 2, 6, 10, 14}},
        {"both", 1, true, true, {-4, 4, 12, 20, 28}, {-2, 2, 6, 10, 14}},
        {"mirrored: steps by the size, quads drawn leftwards", -1, true, false, {-4, 4, 12, 20, 28}, {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(TPE_DrawTiled(&e, 50, 50, 3, 5, c.xscale, 1, c.htiled, c.vtiled, 0xFFFFFF, 1));
        const std::vector<DrawnBatch> drawn = Drawn();
        ASSERT_EQ(drawn.size(), 1u);
        const std::vector<DrawnVertex>& v = drawn[0].vertices;
        ASSERT_EQ(v.size(), c.lefts.size() * c.tops.size() * 6);
        size_t at = 0;
        // Row by row; each quad top-left, top-right, bottom-right, top-left, bottom-right, bottom-left.
        for (float top : c.tops) {
            for (float left : c.lefts) {
                const DrawnVertex* q = &v[at];
                at += 6;
                EXPECT_NEAR(q[0].x, left, 1e-3);
                EXPECT_NEAR(q[0].y, top, 1e-3);
                EXPECT_NEAR(q[1].x, left + 6 * c.xscale, 1e-3);
                EXPECT_NEAR(q[2].y, top + 2, 1e-3);
                EXPECT_EQ(std::memcmp(&q[3], &q[0], sizeof(DrawnVertex)), 0);
                EXPECT_EQ(std::memcmp(&q[4], &q[2], sizeof(DrawnVertex)), 0);
                EXPECT_FLOAT_EQ(q[5].x, q[0].x);
                EXPECT_FLOAT_EQ(q[5].y, q[2].y);
                EXPECT_FLOAT_EQ(q[2].u, 6 / 16.f);
                EXPECT_FLOAT_EQ(q[2].v, 2 / 8.f);
            }
        }
    }
}

TEST_F(PageDraw, EntryTilingThatDoesNotTileIsTheExtendedDraw) {
    Graphics_ComputeViewBounds(0, 0, 20, 10, 0);
    EXPECT_TRUE(TPE_DrawExt(&entry_, 2, 3, 40, 50, 2, -1, 0, 0x123456, 0.5f));
    const std::vector<DrawnBatch> once = Drawn();
    EXPECT_TRUE(TPE_DrawTiled(&entry_, 2, 3, 40, 50, 2, -1, false, false, 0x123456, 0.5f));
    const std::vector<DrawnBatch> untiled = Drawn();
    // A camera that is not a 2D one draws once whatever the flags say.
    static bool perspective;
    perspective = true;
    TPE_SetCameraCheck([] { return perspective; });
    EXPECT_TRUE(TPE_DrawTiled(&entry_, 2, 3, 40, 50, 2, -1, true, true, 0x123456, 0.5f));
    const std::vector<DrawnBatch> perspectiveCamera = Drawn();
    for (const auto* drawn : {&untiled, &perspectiveCamera}) {
        ASSERT_EQ(drawn->size(), 1u);
        ASSERT_EQ(once.size(), 1u);
        ASSERT_EQ((*drawn)[0].vertices.size(), once[0].vertices.size());
        EXPECT_EQ(std::memcmp((*drawn)[0].vertices.data(), once[0].vertices.data(),
                              once[0].vertices.size() * sizeof(DrawnVertex)),
                  0);
    }
    // Scales too small to tile draw nothing.
    EXPECT_FALSE(TPE_DrawTiled(&entry_, 0, 0, 0, 0, 0.00005f, 1, true, true, 0xFFFFFF, 1));
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(PageDraw, EntryTilingOfMoreTilesThanABatchHoldsDrawsThemAll) {
    TexturePageEntry e = MakeEntry(page_, 0, 0, 8, 8, 0, 0, 8, 8, 8, 8);
    // 128 x 128 tiles of 8 over a 1000 x 1000 view.
    Graphics_ComputeViewBounds(0, 0, 1000, 1000, 0);
    EXPECT_TRUE(TPE_DrawTiled(&e, 0, 0, 0, 0, 1, 1, true, true, 0xFFFFFF, 1));
    int64_t total = 0;
    for (const DrawnBatch& b : Drawn()) {
        EXPECT_EQ(b.vertices.size() % 6, 0u);
        total += int64_t(b.vertices.size());
    }
    EXPECT_EQ(total, 128 * 128 * 6);
}

}  // namespace
