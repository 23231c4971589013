// Collision tests against a tilemap: one probe table run through the point,
// box, ellipse and segment tests (mirrored, flipped and rotated tiles, the
// map's edges, tiles that show nothing), the cell rules of the imprecise
// tests, the index masks, instance placement putting the instance back, and
// the missing pieces.
#include <gtest/gtest.h>

#include <cstring>

#include "runner/base/error_raise.h"
#include "runner/code/error.h"
#include "runner/core/reftype.h"
#include "runner/io/ds_list.h"
#include "runner/room/background.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/world/tilemap_collision.h"
#include "world_fixture.h"

namespace {

// Tiles of 4 x 4 on a mask sprite 16 x 4 (four images in a row). Image 1 has
// only its top-left pixel solid, image 2 is solid throughout; tile 3 shows
// image 0 (nothing).
const uint32_t kFrames[4] = {0, 1, 2, 0};
const uint8_t kMask[8] = {0x08, 0xF0, 0x00, 0xF0, 0x00, 0xF0, 0x00, 0xF0};

// The map: 4 x 2 cells at (0, 0) of a layer at (100, 50), so cell (c, r)
// covers x 100 + 4c .. and y 50 + 4r ..
//   row 0: 1, 2, empty, 3
//   row 1: 1 mirrored, 1 flipped, 1 rotated, 5 (beyond the tileset)
class TilemapCollision : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        LayerManager_Reset();
        Background_Clear();
        auto* s = new CSprite();
        s->width = 16, s->height = 4;
        s->bboxRight = 15, s->bboxBottom = 3;
        s->numFrames = 1;
        s->chunkMasks = kMask;
        s->chunkMaskCount = 1;
        mask_ = Sprite_Add(s);
        auto* ts = new CBackground();
        ts->tileWidth = ts->tileHeight = 4;
        ts->tileColumns = 4;
        ts->frameCount = 1;
        ts->tileCount = 4;
        ts->frames = reinterpret_cast<const uint8_t*>(kFrames);
        ts->collisionMask = mask_;
        ts->recordVersion = 2;
        tileset_ = Background_Add(ts, "ts");
        CLayer* layer = LayerManager_AddLayer(room_, 0, "tiles", LAYER_SPACE_ROOM);
        layer->x = 100, layer->y = 50;
        map_ = static_cast<CLayerTilemapElement*>(CLayerElementPool_Take(LAYER_ELEMENT_TILEMAP));
        map_->tileset = tileset_;
        ASSERT_TRUE(map_->Resize(4, 2));
        const uint32_t cells[8] = {1, 2, 0, 3, 1 | TILE_MIRROR, 1 | TILE_FLIP, 1 | TILE_ROTATE, 5};
        std::memcpy(map_->cells, cells, sizeof cells);
        id_ = LayerManager_AddElement(room_, layer, map_, false);
    }
    void TearDown() override {
        globalTileMask = int32_t(TILE_DEFAULT_MASK);
        LayerManager_ClearLayers(room_);
        LayerManager_Reset();
        Background_Clear();
        Error_ClearPending();
        WorldTest::TearDown();
    }
    CSprite* MaskSprite() const { return Sprite_Get(mask_); }

    int32_t mask_ = -1, tileset_ = -1, id_ = -1;
    CLayerTilemapElement* map_ = nullptr;
};

// A point, and a small box, circle and segment around it, meet the map in
// the same places; precise unless the mask sprite is a box sprite.
TEST_F(TilemapCollision, EveryShapeFindsTheSolidPixelsOfTransformedTiles) {
    struct Probe {
        float x, y;
        bool precise, cell;  // the answers with pixels and with whole cells
        const char* what;
    } probes[] = {
        {100.5f, 50.5f, true, true, "tile 1: its solid top-left pixel"},
        {101.5f, 50.5f, false, true, "tile 1: the pixel beside it"},
        {105.5f, 53.5f, true, true, "tile 2: solid throughout"},
        {108.5f, 50.5f, false, false, "an empty cell"},
        {112.5f, 50.5f, false, false, "tile 3 shows nothing"},
        {103.5f, 54.5f, true, true, "mirrored: the solid pixel at the top right"},
        {100.5f, 54.5f, false, true, "mirrored: nothing at the top left"},
        {104.5f, 57.5f, true, true, "flipped: the solid pixel at the bottom left"},
        {104.5f, 54.5f, false, true, "flipped: nothing at the top left"},
        {111.5f, 54.5f, true, true, "rotated a quarter: the solid pixel at the top right"},
        {108.5f, 54.5f, false, true, "rotated: nothing at the top left"},
        {108.5f, 57.5f, false, true, "rotated: nothing at the bottom left"},
        {112.5f, 54.5f, false, false, "an index beyond the tileset"},
        {99.5f, 50.5f, false, false, "left of the map"},
        {100.5f, 58.5f, false, false, "below the map"},
    };
    for (bool preciseSprite : {true, false}) {
        MaskSprite()->collisionKind = preciseSprite ? SPRITE_COLLISION_PRECISE : SPRITE_COLLISION_BOX;
        for (const Probe& p : probes) {
            SCOPED_TRACE(std::string(p.what) + (preciseSprite ? " (precise sprite)" : " (box sprite)"));
            const bool pixels = preciseSprite ? p.precise : p.cell;
            const float d = 0.3f;
            EXPECT_EQ(Tilemap_PointPlace(p.x, p.y, id_, nullptr), pixels);
            EXPECT_EQ(Tilemap_CollisionRect(p.x - d, p.y - d, p.x + d, p.y + d, id_, nullptr, true), pixels);
            EXPECT_EQ(Tilemap_CollisionEllipse(p.x - d, p.y - d, p.x + d, p.y + d, id_, nullptr, true), pixels);
            EXPECT_EQ(Tilemap_CollisionLine(p.x + d, p.y + d, p.x - d, p.y - d, id_, nullptr, true), pixels);
            // Without the precise flag the cell counts whole.
            EXPECT_EQ(Tilemap_CollisionRect(p.x - d, p.y - d, p.x + d, p.y + d, id_, nullptr, false), p.cell);
            EXPECT_EQ(Tilemap_CollisionEllipse(p.x - d, p.y - d, p.x + d, p.y + d, id_, nullptr, false), p.cell);
            EXPECT_EQ(Tilemap_CollisionLine(p.x - d, p.y, p.x + d, p.y, id_, nullptr, false), p.cell);
        }
    }
}

TEST_F(TilemapCollision, TheMapsEdgesAndTheCellRange) {
    MaskSprite()->collisionKind = SPRITE_COLLISION_BOX;
    // The left edge is in the first column, the right edge (u = width) outside.
    EXPECT_TRUE(Tilemap_PointPlace(100, 50, id_, nullptr));
    EXPECT_FALSE(Tilemap_PointPlace(116, 50, id_, nullptr));
    EXPECT_FALSE(Tilemap_PointPlace(100, 58, id_, nullptr));
    struct Box {
        float x1, y1, x2, y2;
        bool hit;
        const char* what;
    } boxes[] = {
        {96, 50, 100, 51, true, "right side on the first cell's left edge reaches it"},
        {96, 46, 99.9f, 49.9f, false, "short of the map"},
        {108, 50, 115.9f, 53.9f, false, "the empty cell and the one showing nothing"},
        {116, 50, 120, 51, false, "right of the map"},
        {120, 60, 90, 40, true, "given in reverse, covering everything"},
    };
    for (const Box& b : boxes)
        EXPECT_EQ(Tilemap_CollisionRect(b.x1, b.y1, b.x2, b.y2, id_, nullptr, false), b.hit) << b.what;
    // A segment crossing only empty cells, and one crossing the map.
    EXPECT_FALSE(Tilemap_CollisionLine(108.5f, 51, 115.5f, 52, id_, nullptr, false));
    EXPECT_TRUE(Tilemap_CollisionLine(120, 40, 90, 70, id_, nullptr, false));
    // A vertical segment through the rotated tile's solid pixel, used whole.
    MaskSprite()->collisionKind = SPRITE_COLLISION_PRECISE;
    EXPECT_TRUE(Tilemap_CollisionLine(111.5f, 40, 111.5f, 70, id_, nullptr, true));
    EXPECT_FALSE(Tilemap_CollisionLine(110.5f, 53.9f, 110.5f, 70, id_, nullptr, true));
    // A circle reaching a cell's corner region without touching the cell.
    EXPECT_FALSE(Tilemap_CollisionEllipse(96, 46, 100, 50.5f, id_, nullptr, false));
    EXPECT_TRUE(Tilemap_CollisionEllipse(97, 48, 101, 52, id_, nullptr, false));
}

TEST_F(TilemapCollision, TheIndexMasksDecideWhatIsSolid) {
    MaskSprite()->collisionKind = SPRITE_COLLISION_BOX;
    // Clearing bit 0: tile 1 becomes empty, tile 3 behaves as tile 2.
    map_->tileMask = int32_t(TILE_DEFAULT_MASK & ~1u);
    EXPECT_FALSE(Tilemap_PointPlace(100.5f, 50.5f, id_, nullptr));
    EXPECT_TRUE(Tilemap_PointPlace(112.5f, 50.5f, id_, nullptr));
    EXPECT_TRUE(Tilemap_PointPlace(105.5f, 50.5f, id_, nullptr));
    map_->tileMask = int32_t(TILE_DEFAULT_MASK);
    // A global mask without index bits leaves nothing solid.
    globalTileMask = int32_t(TILE_DEFAULT_MASK & ~TILE_INDEX_MASK);
    EXPECT_FALSE(Tilemap_CollisionRect(90, 40, 120, 70, id_, nullptr, false));
}

TEST_F(TilemapCollision, AHitAppendsTheTilemapReferenceOnce) {
    CDS_List list;
    EXPECT_TRUE(Tilemap_CollisionRect(90, 40, 120, 70, id_, &list, false));
    EXPECT_FALSE(Tilemap_PointPlace(108.5f, 50.5f, id_, &list));
    ASSERT_EQ(list.Size(), 1);
    EXPECT_EQ(RValue_GetKind(list.At(0)), KIND_REF);
    EXPECT_EQ(list.At(0)->i64, RefValue_Make(REFTYPE_TILEMAP, id_));
}

TEST_F(TilemapCollision, PlacingAnInstancePutsItBackExactly) {
    AddObject(0, -1, "probe");
    auto* dot = new CSprite();  // one solid pixel: box kind, box 0 .. 0
    dot->width = dot->height = 1;
    dot->numFrames = 1;
    dot->collisionKind = SPRITE_COLLISION_BOX;
    const int32_t dotIndex = Sprite_Add(dot);
    auto* square = new CSprite();  // 4 x 4
    square->width = square->height = 4;
    square->bboxRight = square->bboxBottom = 3;
    square->numFrames = 1;
    square->collisionKind = SPRITE_COLLISION_BOX;
    const int32_t squareIndex = Sprite_Add(square);
    CInstance* i = Make(0, 10, 10);
    struct Case {
        int32_t sprite;
        float x, y;
        bool precise, hit;
        const char* what;
    } cases[] = {
        {dotIndex, 100, 50, true, true, "on tile 1's solid pixel"},
        {dotIndex, 101, 50, true, false, "beside it, precise"},
        {dotIndex, 101, 50, false, true, "beside it, whole cells"},
        {dotIndex, 103, 54, true, true, "on the mirrored tile's solid pixel"},
        {dotIndex, 108, 50, true, false, "in the empty cell"},
        {squareIndex, 96, 50, false, false, "touching the map's left edge only"},
        {squareIndex, 96.6f, 50, false, true, "overlapping it by more than half a pixel"},
        {squareIndex, 103, 55, true, true, "over the flipped tile's solid pixel"},
        {squareIndex, 105, 54, true, false, "over the flipped and rotated tiles, no solid pixel"},
        {squareIndex, 105, 54, false, true, "the same with whole cells"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        i->SetSpriteIndex(c.sprite);
        Compute_BoundingBox(i);
        // A box that is not the one the instance's sprite gives: it stays.
        i->bbox_left = 1.25f, i->bbox_right = 7.5f;
        const float box[4] = {i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom};
        const uint32_t flags = i->flags;
        CDS_List list;
        EXPECT_EQ(Tilemap_InstancePlace(i, c.x, c.y, id_, &list, c.precise), c.hit);
        EXPECT_EQ(list.Size(), c.hit ? 1 : 0);
        EXPECT_EQ(i->x, 10);
        EXPECT_EQ(i->y, 10);
        EXPECT_EQ(i->flags, flags);
        const float after[4] = {i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom};
        EXPECT_EQ(std::memcmp(box, after, sizeof box), 0);
    }
}

TEST_F(TilemapCollision, MissingPiecesAnswerNoAndAMissingTilesetIsReported) {
    // Not a tilemap id, then no mask sprite: silent.
    EXPECT_FALSE(Tilemap_PointPlace(100.5f, 50.5f, id_ + 100, nullptr));
    Background_Get(tileset_)->collisionMask = -1;
    EXPECT_FALSE(Tilemap_CollisionRect(90, 40, 120, 70, id_, nullptr, false));
    // The element's own mask sprite stands in for the tileset's.
    map_->maskSprite = mask_;
    EXPECT_TRUE(Tilemap_CollisionRect(90, 40, 120, 70, id_, nullptr, false));
    EXPECT_FALSE(Error_Pending());
    // A mask sprite narrower than one tile holds no tile image.
    MaskSprite()->width = 3;
    EXPECT_FALSE(Tilemap_CollisionRect(90, 40, 120, 70, id_, nullptr, false));
    MaskSprite()->width = 16;

    map_->tileset = tileset_ + 7;
    struct Case {
        bool (*run)(int32_t id);
        const char* message;
    } cases[] = {
        {[](int32_t id) { return Tilemap_PointPlace(100, 50, id, nullptr); },
         "Tilemap_PointPlace() - could not find tileset for this map"},
        {[](int32_t id) { return Tilemap_CollisionRect(90, 40, 120, 70, id, nullptr, true); },
         "Tilemap_CollisionRect() - could not find tileset for this map"},
        {[](int32_t id) { return Tilemap_CollisionEllipse(90, 40, 120, 70, id, nullptr, true); },
         "Tilemap_CollisionRect() - could not find tileset for this map"},
        {[](int32_t id) { return Tilemap_CollisionLine(90, 40, 120, 70, id, nullptr, true); },
         "Tilemap_CollisionLine() - could not find tileset for this map"},
    };
    for (const Case& c : cases) {
        Error_ClearPending();
        EXPECT_FALSE(c.run(id_));
        EXPECT_TRUE(Error_Pending());
        EXPECT_NE(std::string(Error_LastText() ? Error_LastText() : "").find(c.message), std::string::npos)
            << c.message;
    }
}

}  // namespace
