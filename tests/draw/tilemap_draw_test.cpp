// Tilemaps and single tiles on the recording device: which cells a view
// submits, where each tile's texture corners land for the mirror, flip and
// turn bits, and the cells that draw nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "draw/draw_test_support.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/tilemap_draw.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/texture_page.h"
#include "runner/room/background.h"
#include "runner/room/layer.h"

namespace {

constexpr float kDepth = 3;

class TilemapDraw : public DrawRecordTest {
protected:
    void SetUp() override {
        DrawRecordTest::SetUp();
        Texture_FreeAll();
        // A 64 x 16 texture of its own: four 16 x 16 tile images side by side.
        tileset_.textureId = Texture_CreateEmpty(64, 16, false, false, 6);
        ASSERT_GE(tileset_.textureId, 0);
        tileset_.width = 64;
        tileset_.height = 16;
        tileset_.tileWidth = tileset_.tileHeight = 16;
        tileset_.tileColumns = 4;
        tileset_.tileCount = 4;
        tileset_.frameCount = 1;
        tileset_.frames = reinterpret_cast<const uint8_t*>(frames_);
        Graphics_Flush();
        Rec().ClearLog();
    }
    void TearDown() override {
        Graphics_Flush();
        tileset_.frames = nullptr;
        Texture_FreeAll();
        DrawRecordTest::TearDown();
    }
    // An owned w x h map of one cell word.
    CLayerTilemapElement* Map(int32_t w, int32_t h, uint32_t cell) {
        cells_.assign(size_t(w) * size_t(h), cell);
        map_.width = w;
        map_.height = h;
        map_.cells = cells_.data();
        return &map_;
    }
    size_t VerticesDrawn() {
        size_t n = 0;
        for (const DrawnBatch& b : Drawn()) n += b.vertices.size();
        return n;
    }

    // Tile t shows image t (its frames table, one frame).
    const uint32_t frames_[4] = {0, 1, 2, 3};
    CBackground tileset_;
    CLayerTilemapElement map_;
    std::vector<uint32_t> cells_;
};

TEST_F(TilemapDraw, AViewSubmitsOnlyTheCellsItShows) {
    const float view[4] = {0, 0, 320, 240};
    TilemapElement_Draw(view, &tileset_, Map(100, 100, 1), 0, 0, kDepth, true);
    // 320 / 16 + 1 columns, 240 / 16 rows.
    EXPECT_EQ(VerticesDrawn(), size_t(21 * 16 * 6));
    // Unculled, every cell.
    TilemapElement_Draw(view, &tileset_, Map(30, 30, 1), 0, 0, kDepth, false);
    EXPECT_EQ(VerticesDrawn(), size_t(30 * 30 * 6));
    // A view beside the map shows none.
    const float away[4] = {-500, -500, -100, -100};
    TilemapElement_Draw(away, &tileset_, Map(10, 10, 1), 0, 0, kDepth, true);
    EXPECT_EQ(VerticesDrawn(), 0u);
}

TEST_F(TilemapDraw, EmptyMaskedAndUnknownCellsDrawNothing) {
    const float view[4] = {0, 0, 64, 64};
    struct Case {
        const char* what;
        uint32_t cell;
        int32_t tileMask;
        size_t vertices;
    };
    const Case cases[] = {
        {"index 0", 0, int32_t(TILE_DEFAULT_MASK), 0},
        {"a tile past the tileset's count", 9, int32_t(TILE_DEFAULT_MASK), 0},
        {"a tile masked away", 2, 1, 0},
        {"a tile through the mask", 3, 3, 6},
    };
    for (const Case& c : cases) {
        Map(1, 1, c.cell)->tileMask = c.tileMask;
        TilemapElement_Draw(view, &tileset_, &map_, 0, 0, kDepth, true);
        EXPECT_EQ(VerticesDrawn(), c.vertices) << c.what;
    }
    map_.tileMask = int32_t(TILE_DEFAULT_MASK);
    TilemapElement_Draw(view, nullptr, Map(1, 1, 1), 0, 0, kDepth, true);
    EXPECT_EQ(VerticesDrawn(), 0u) << "no tileset";
}

TEST_F(TilemapDraw, TransformBitsMoveTheTextureCorners) {
    const float view[4] = {0, 0, 64, 64};
    struct UV {
        float u, v;
    };
    // Image 1 spans u 0.25 to 0.5 over the whole height.
    struct Case {
        const char* what;
        uint32_t bits;
        UV tl, tr, br, bl;
    };
    const Case cases[] = {
        {"plain", 0, {0.25f, 0}, {0.5f, 0}, {0.5f, 1}, {0.25f, 1}},
        {"mirrored", TILE_MIRROR, {0.5f, 0}, {0.25f, 0}, {0.25f, 1}, {0.5f, 1}},
        {"flipped", TILE_FLIP, {0.25f, 1}, {0.5f, 1}, {0.5f, 0}, {0.25f, 0}},
        {"turned clockwise", TILE_ROTATE, {0.25f, 1}, {0.25f, 0}, {0.5f, 0}, {0.5f, 1}},
        {"mirrored then turned", TILE_MIRROR | TILE_ROTATE, {0.5f, 1}, {0.5f, 0}, {0.25f, 0}, {0.25f, 1}},
    };
    for (const Case& c : cases) {
        TilemapElement_Draw(view, &tileset_, Map(1, 1, 1 | c.bits), 5, 7, kDepth, true);
        const std::vector<DrawnBatch> drawn = Drawn();
        ASSERT_EQ(drawn.size(), 1u) << c.what;
        const std::vector<DrawnVertex>& v = drawn[0].vertices;
        ASSERT_EQ(v.size(), 6u) << c.what;
        // Two triangles: top-left, top-right, bottom-left; bottom-left, top-right, bottom-right.
        const DrawnVertex* corner[4] = {&v[0], &v[1], &v[5], &v[2]};
        const UV want[4] = {c.tl, c.tr, c.br, c.bl};
        const float px[4] = {5, 21, 21, 5}, py[4] = {7, 7, 23, 23};
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(corner[k]->u, want[k].u) << c.what << " corner " << k;
            EXPECT_FLOAT_EQ(corner[k]->v, want[k].v) << c.what << " corner " << k;
            EXPECT_FLOAT_EQ(corner[k]->x, px[k]) << c.what << " corner " << k;
            EXPECT_FLOAT_EQ(corner[k]->y, py[k]) << c.what << " corner " << k;
            EXPECT_FLOAT_EQ(corner[k]->z, kDepth) << c.what;
        }
        EXPECT_EQ(std::memcmp(&v[2], &v[3], sizeof(DrawnVertex)), 0) << c.what;
        EXPECT_EQ(std::memcmp(&v[1], &v[4], sizeof(DrawnVertex)), 0) << c.what;
    }
}

TEST_F(TilemapDraw, OneTileTakesTheDrawColour) {
    Draw_SetColour(0x00FF00);
    Draw_SetAlpha(0.5f);
    Tile_Draw(&tileset_, 2, 0, 10, 10, kDepth);
    const std::vector<DrawnBatch> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(drawn[0].vertices.size(), 6u);
    EXPECT_EQ(drawn[0].vertices[0].colour & 0xFFFFFFu, 0x00FF00u);
    EXPECT_EQ(drawn[0].vertices[0].colour >> 24, 127u);
    Tile_Draw(nullptr, 2, 0, 10, 10, kDepth);
    Tile_Draw(&tileset_, 0, 0, 10, 10, kDepth);
    EXPECT_TRUE(Drawn().empty());
}

}  // namespace
