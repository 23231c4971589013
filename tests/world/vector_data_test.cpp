// Vector sprite art read from blobs the writer made: the records, the vertex
// counts, gradients and masks, what the sprite takes from the art, and the
// refusal of blobs that do not fit their layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/sprite/sprite.h"
#include "runner/sprite/vector_data.h"
#include "wadkit.h"

namespace {

// A shape with one subshape: a fill mesh of two triangles with a fringe of
// four edges, and a stroke of one triangle with a fringe of one edge.
WadVectorShape FringedShape(uint32_t fillType, bool vertexColours) {
    WadVectorShape shape;
    shape.bounds[0] = 0, shape.bounds[1] = 200, shape.bounds[2] = 0, shape.bounds[3] = 100;
    WadVectorSubshape sub;
    WadVectorFill fill;
    fill.type = fillType;
    fill.colour = 0xFF00FF00u;
    fill.stops = {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}};
    sub.fills.push_back(fill);
    sub.lineColours = {0xFF0000FFu};
    WadVectorMesh m;
    m.fill = 0, m.line = 0;
    m.vertices = {0, 0, 200, 0, 200, 100, 0, 100};
    if (vertexColours) m.colours = {1, 2, 3, 4};
    m.edges = {0, 1};
    m.triangles = {0, 1, 2, 0, 2, 3};
    m.fringeEdges = {0, 1, 1, 2, 2, 3, 3, 0};
    m.fringeOffsets = {-1, -1, 1, -1, 1, 1, -1, 1};
    m.strokeVertices = {0, 0, 10, 0, 0, 10};
    m.strokeTriangles = {0, 1, 2};
    m.strokeFringeEdges = {0, 1};
    m.strokeFringeOffsets = {0, -1, 0, -1, 0, 1};
    sub.meshes.push_back(m);
    shape.subshapes.push_back(sub);
    return shape;
}

WadVectorArt OneShape(int32_t version, const WadVectorShape& shape) {
    WadVectorArt art;
    art.version = version;
    WadVectorItem item;
    item.id = 7;
    item.shape = shape;
    art.items.push_back(item);
    art.bounds[0] = 0, art.bounds[1] = 410, art.bounds[2] = 0, art.bounds[3] = 210;  // twentieths
    art.width = 99, art.height = 98;
    WadVectorFrame frame;
    frame.objects.push_back(WadVectorObject{});
    art.frames.push_back(frame);
    return art;
}

class VectorDataTest : public ::testing::Test {
protected:
    bool LoadSWF(const WadVectorArt& art, int32_t ox = 0, int32_t oy = 0) {
        blob_ = WadVectorBlob(art);
        return VectorData_LoadSWF(&sprite_, blob_.data(), blob_.size(), ox, oy);
    }
    bool LoadSVG(const WadVectorArt& art) {
        blob_ = WadVectorBlob(art);
        return VectorData_LoadSVG(&sprite_, blob_.data(), blob_.size(), 0, 0, art.version);
    }
    const VectorShape& FirstShape() const {
        const VectorSpriteData* d = sprite_.vectorData;
        return d->shapes.empty() ? *d->items[0].shape : *d->shapes[0];
    }

    CSprite sprite_;
    std::vector<uint8_t> blob_;
};

// Each version writes what its mesh headers hold: before 5 no fringe counts,
// 5 the fill's, from 6 the stroke's too.
TEST_F(VectorDataTest, VertexCountsFollowTheLayoutVersion) {
    const struct {
        int32_t version;
        uint32_t full;
    } cases[] = {
        {4, 9},                  // 3 triangles, no fringe in the file
        {5, 9 + 6 * 4},          // the fill's four fringe edges
        {6, 9 + 6 * 5},          // and the stroke's one
        {8, 9 + 6 * 5},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(LoadSWF(OneShape(c.version, FringedShape(1, false)))) << c.version << VectorData_LastError();
        EXPECT_EQ(sprite_.vectorData->version, c.version);
        EXPECT_EQ(FirstShape().baseVertexCount, 9u) << c.version;
        EXPECT_EQ(FirstShape().fullVertexCount, c.full) << c.version;
    }
}

TEST_F(VectorDataTest, TexturedFlagComesFromGradientsWithoutColoursAndBitmaps) {
    const struct {
        const char* what;
        uint32_t fillType;
        bool vertexColours;
        bool textured;
    } cases[] = {
        {"solid", 1, false, false},
        {"gradient with vertex colours", 2, true, false},
        {"gradient without", 2, false, true},
        {"bitmap", 3, false, true},
        {"absent style", 9, false, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(LoadSWF(OneShape(8, FringedShape(c.fillType, c.vertexColours)))) << c.what;
        EXPECT_EQ(FirstShape().textured, c.textured) << c.what;
    }
    // An absent style draws no fill: only the stroke counts.
    EXPECT_EQ(FirstShape().baseVertexCount, 3u);
}

TEST_F(VectorDataTest, GradientColoursAndRamps) {
    VectorFillStyle g;
    g.type = VECTOR_FILL_GRADIENT;
    EXPECT_EQ(VectorGradient_ColourAt(g, 10), 0u) << "no stops";
    g.stops = {{100, 0x11223344u}};
    for (int32_t p : {-5, 0, 100, 200, 300}) EXPECT_EQ(VectorGradient_ColourAt(g, p), 0x11223344u) << p;
    g.stops = {{0, 0x000000FFu}, {128, 0x0000FF00u}, {255, 0xFFFF0000u}};
    const struct {
        int32_t position;
        uint32_t colour;
    } table[] = {
        {-1, 0x000000FFu}, {0, 0x000000FFu}, {64, 0x00007F7Fu},   // half way: (128*255)/256 each side
        {128, 0x0000FF00u}, {255, 0xFFFF0000u}, {400, 0xFFFF0000u},
    };
    for (const auto& t : table) EXPECT_EQ(VectorGradient_ColourAt(g, t.position), t.colour) << t.position;

    const struct {
        uint32_t kind;
        int32_t w, h;
    } ramps[] = {{0, 256, 1}, {1, 64, 64}, {2, 0, 0}};
    for (const auto& r : ramps) {
        g.gradientKind = int32_t(r.kind);
        VectorGradient_BuildRamp(&g);
        EXPECT_EQ(g.rampWidth, r.w) << r.kind;
        EXPECT_EQ(g.rampHeight, r.h) << r.kind;
        EXPECT_EQ(g.rampPixels.size(), size_t(r.w * r.h)) << r.kind;
    }
    g.gradientKind = 1;
    VectorGradient_BuildRamp(&g);
    EXPECT_EQ(g.rampPixels[31 * 64 + 31], 0x000000FFu) << "the centre is position 0";
    EXPECT_EQ(g.rampPixels[0], 0xFFFF0000u) << "a corner is past the last stop";
}

TEST_F(VectorDataTest, PlacedObjectsAreScaledAndTheirColourTransformReordered) {
    WadVectorArt art = OneShape(8, FringedShape(1, false));
    WadVectorObject& o = art.frames[0].objects[0];
    o.mult[0] = 10, o.mult[1] = 11, o.mult[2] = 12, o.mult[3] = 13;
    o.add[0] = -1, o.add[1] = -2, o.add[2] = -3, o.add[3] = -4;
    o.bounds[1] = 40;
    o.matrix = {1, 0, 60, 0, 1, 80, 0, 0, 1};
    ASSERT_TRUE(LoadSWF(art));
    const VectorPlacedObject& p = sprite_.vectorData->timeline.frames[0].objects[0];
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(p.mult[k], 10 + k);
        EXPECT_EQ(p.add[k], -1 - k);
    }
    EXPECT_FLOAT_EQ(p.bounds[1], 2.0f);
    EXPECT_FLOAT_EQ(p.matrix[12], 60.0f) << "translations stay in twentieths";
    EXPECT_FLOAT_EQ(p.matrix[13], 80.0f);
}

TEST_F(VectorDataTest, BitmapFillsFindEarlierBitmapsByIdAndRawBitmapsDecode) {
    WadVectorArt art = OneShape(7, FringedShape(3, false));
    WadVectorItem bitmap;
    bitmap.type = 2, bitmap.id = 42;
    bitmap.bitmap.format = 6, bitmap.bitmap.width = 1, bitmap.bitmap.height = 1;
    bitmap.bitmap.image = {0x11, 0x22, 0x33, 0x44};
    art.items.insert(art.items.begin(), bitmap);
    art.items[1].shape.subshapes[0].fills[0].bitmapId = 42;
    art.frames[0].objects[0].item = 1;
    WadVectorItem palette;
    palette.type = 2, palette.id = 43;
    palette.bitmap.format = 5, palette.bitmap.width = 2, palette.bitmap.height = 1;
    palette.bitmap.image = {1, 0, 0, 0};
    palette.bitmap.palette = {1, 2, 3, 4, 5, 6, 7, 8};
    art.items.push_back(palette);
    art.items.push_back(WadVectorItem{9, 3, {}, {}});  // an empty place keeps the indices
    ASSERT_TRUE(LoadSWF(art)) << VectorData_LastError();
    const std::vector<VectorItem>& items = sprite_.vectorData->items;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1].shape->subshapes[0].fills[0].bitmapItem, 0);
    EXPECT_EQ(items[0].bitmap->pixels, std::vector<uint32_t>{0x44112233u});
    EXPECT_EQ(items[2].bitmap->pixels, (std::vector<uint32_t>{0x08050607u, 0x04010203u}));
    EXPECT_EQ(items[3].type, VECTOR_ITEM_EMPTY);

    // A fill whose bitmap comes later (or never) finds none.
    art.items[1].shape.subshapes[0].fills[0].bitmapId = 43;
    ASSERT_TRUE(LoadSWF(art));
    EXPECT_EQ(sprite_.vectorData->items[1].shape->subshapes[0].fills[0].bitmapItem, -1);
}

// Runs of up to 128 bits, value in the top bit, padding bits included.
TEST_F(VectorDataTest, MasksAreDecodedFromRunsOverTheBoundingBox) {
    WadVectorArt art = OneShape(8, FringedShape(1, false));
    art.bounds[1] = 9 * 20, art.bounds[3] = 1 * 20;  // box 0..9 x 0..1: 10 wide, 2 rows of 2 bytes
    art.masks = {{0x80 | 2, 0x04, 0x80 | 0x7F}};         // 3 set, 5 clear, then set to the end
    ASSERT_TRUE(LoadSWF(art)) << VectorData_LastError();
    EXPECT_EQ(sprite_.collisionKind, SPRITE_COLLISION_PRECISE);
    ASSERT_EQ(sprite_.maskCount, 1);
    ASSERT_EQ(sprite_.masks[0].size, 4);
    const uint8_t want[4] = {0xE0, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sprite_.masks[0].bytes[i], want[i]) << i;
    EXPECT_EQ(sprite_.width, 99) << "with masks the size words hold";
    EXPECT_EQ(sprite_.height, 98);
}

// A sprite not from the data file (a saved file) takes its box, origin and
// collision kind from the art; one from the data file keeps its own.
TEST_F(VectorDataTest, TheSpriteTakesSizeBoxAndFramesFromTheArt) {
    WadVectorArt art = OneShape(8, FringedShape(1, false));
    art.bounds[0] = 10, art.bounds[1] = 419, art.bounds[2] = -20, art.bounds[3] = 219;
    art.frames.resize(3);
    ASSERT_TRUE(LoadSWF(art, 3, 4));
    EXPECT_EQ(sprite_.width, 20) << "trunc(20.95), not the width word";
    EXPECT_EQ(sprite_.height, 10);
    EXPECT_EQ(sprite_.numFrames, 3);
    EXPECT_EQ(sprite_.bboxMode, SPRITE_BBOX_AUTOMATIC);
    EXPECT_FLOAT_EQ(sprite_.bboxLeft, 0.5f);
    EXPECT_FLOAT_EQ(sprite_.bboxTop, -1.0f);
    EXPECT_EQ(sprite_.collisionKind, SPRITE_COLLISION_BOX) << "no masks";
    EXPECT_EQ(sprite_.originX, 3);
    EXPECT_EQ(sprite_.cullRadius, int32_t(std::sqrt((20.95f - 3) * (20.95f - 3) + (10.95f - 4) * (10.95f - 4))));

    CSprite fromFile;
    fromFile.fromDataFile = true;
    fromFile.bboxLeft = 1, fromFile.bboxRight = 2, fromFile.originX = 5, fromFile.collisionKind = 2;
    blob_ = WadVectorBlob(art);
    ASSERT_TRUE(VectorData_LoadSWF(&fromFile, blob_.data(), blob_.size(), 0, 0));
    EXPECT_FLOAT_EQ(fromFile.bboxRight, 2.0f);
    EXPECT_EQ(fromFile.originX, 5);
    EXPECT_EQ(fromFile.collisionKind, 2);
}

TEST_F(VectorDataTest, SecondLayoutFrameTableAndSizes) {
    WadVectorArt art;
    art.svg = true;
    art.version = 4;
    WadVectorShape a = FringedShape(1, false), b = FringedShape(2, false);
    a.bounds[0] = 1, a.bounds[1] = 11.5f, a.bounds[2] = 0, a.bounds[3] = 3;
    b.bounds[0] = -2, b.bounds[1] = 4, b.bounds[2] = 0, b.bounds[3] = 7.9f;
    art.shapes = {a, b};
    art.frameTable = {1, 0, 1};
    ASSERT_TRUE(LoadSVG(art)) << VectorData_LastError();
    EXPECT_EQ(sprite_.numFrames, 3);
    EXPECT_EQ(sprite_.vectorData->frameTable, (std::vector<uint32_t>{1, 0, 1}));
    EXPECT_EQ(sprite_.width, 10);
    EXPECT_EQ(sprite_.height, 7);
    EXPECT_FLOAT_EQ(sprite_.bboxLeft, -2);
    EXPECT_FLOAT_EQ(sprite_.bboxRight, 11.5f);
    EXPECT_TRUE(sprite_.vectorData->shapes[1]->subshapes[0].fills[0].rampPixels.empty())
        << "the second layout makes no ramps";
    EXPECT_EQ(sprite_.cullRadius, int32_t(std::ceil(std::sqrt(11.5f * 11.5f + 9.0f))));

    // Below version 4: one frame showing shape 0, and exactly one shape.
    art.version = 3;
    art.shapes = {a};
    ASSERT_TRUE(LoadSVG(art));
    EXPECT_EQ(sprite_.numFrames, 1);
    EXPECT_EQ(sprite_.vectorData->shapes.size(), 1u);
}

// Every cut of a good blob is refused, and the sprite keeps what it had.
TEST_F(VectorDataTest, TruncatedBlobsAreRefused) {
    WadVectorArt art = OneShape(6, FringedShape(2, true));
    art.masks = {{0x81, 0x02}};
    const std::vector<uint8_t> good = WadVectorBlob(art);
    WadVectorArt svg;
    svg.svg = true, svg.version = 4;
    svg.shapes = {FringedShape(1, false)};
    svg.frameTable = {0};
    const std::vector<uint8_t> goodSvg = WadVectorBlob(svg);
    for (size_t cut = 0; cut < good.size(); ++cut) {
        CSprite s;
        EXPECT_FALSE(VectorData_LoadSWF(&s, good.data(), cut, 0, 0)) << cut;
        EXPECT_EQ(s.vectorData, nullptr);
        EXPECT_EQ(s.numFrames, 0);
    }
    for (size_t cut = 0; cut < goodSvg.size(); ++cut) {
        CSprite s;
        EXPECT_FALSE(VectorData_LoadSVG(&s, goodSvg.data(), cut, 0, 0, 4)) << cut;
    }
    CSprite s;
    EXPECT_TRUE(VectorData_LoadSWF(&s, good.data(), good.size(), 0, 0)) << VectorData_LastError();
    EXPECT_FALSE(VectorData_LoadSWF(&s, nullptr, 0, 0, 0));
}

TEST_F(VectorDataTest, OutOfRangeIndicesAndShortDataAreRefused) {
    using Edit = void (*)(WadVectorArt&);
    const struct {
        const char* what;
        Edit edit;
        const char* reason;
    } cases[] = {
        {"triangle index", [](WadVectorArt& a) { a.items[0].shape.subshapes[0].meshes[0].triangles[4] = 4; },
         "a triangle names a vertex that does not exist"},
        {"stroke index", [](WadVectorArt& a) { a.items[0].shape.subshapes[0].meshes[0].strokeTriangles[0] = 3; },
         "a stroke triangle names a vertex that does not exist"},
        {"fringe edge past its offsets",
         [](WadVectorArt& a) { a.items[0].shape.subshapes[0].meshes[0].fringeOffsets.resize(4); },
         "a fringe edge names a vertex without an offset"},
        {"fill style", [](WadVectorArt& a) { a.items[0].shape.subshapes[0].meshes[0].fill = 1; },
         "a mesh names a fill style that does not exist"},
        {"line style", [](WadVectorArt& a) { a.items[0].shape.subshapes[0].meshes[0].line = 1; },
         "a mesh names a line style that does not exist"},
        {"short colours", [](WadVectorArt& a) { a.items[0].shape.subshapes[0].meshes[0].colours = {1, 2}; },
         "a mesh has fewer vertex colours than vertices"},
        {"placed item", [](WadVectorArt& a) { a.frames[0].objects[0].item = 1; },
         "a placed object names an item that does not exist"},
        {"negative item", [](WadVectorArt& a) { a.frames[0].objects[0].item = -1; },
         "a placed object names an item that does not exist"},
        {"stop ratio", [](WadVectorArt& a) { a.items[0].shape.subshapes[0].fills[0].stops[0].first = 256; },
         "a gradient stop's ratio is beyond 255"},
        {"short raw pixels",
         [](WadVectorArt& a) {
             a.version = 7;
             WadVectorItem b;
             b.type = 2, b.bitmap.format = 7, b.bitmap.width = 2, b.bitmap.height = 2;
             b.bitmap.image.resize(15);
             a.items.push_back(b);
         },
         "an embedded bitmap's pixel data is short"},
        {"short palette",
         [](WadVectorArt& a) {
             a.version = 7;
             WadVectorItem b;
             b.type = 2, b.bitmap.format = 5, b.bitmap.width = 1, b.bitmap.height = 1;
             b.bitmap.image = {2, 0, 0, 0};
             b.bitmap.palette.resize(8);
             a.items.push_back(b);
         },
         "a pixel names a palette entry that does not exist"},
        {"huge mask box",
         [](WadVectorArt& a) {
             a.bounds[1] = 2e9f, a.bounds[3] = 2e9f;
             a.masks = {{0x80}};
         },
         "the masks are larger than any sprite"},
    };
    for (const auto& c : cases) {
        WadVectorArt art = OneShape(8, FringedShape(2, false));
        c.edit(art);
        CSprite s;
        blob_ = WadVectorBlob(art);
        EXPECT_FALSE(VectorData_LoadSWF(&s, blob_.data(), blob_.size(), 0, 0)) << c.what;
        EXPECT_EQ(std::string(VectorData_LastError()), c.reason) << c.what;
        EXPECT_EQ(s.vectorData, nullptr) << c.what;
    }
    // A frame table naming a shape past the list.
    WadVectorArt svg;
    svg.svg = true, svg.version = 4;
    svg.shapes = {FringedShape(1, false)};
    svg.frameTable = {0, 1};
    EXPECT_FALSE(LoadSVG(svg));
    EXPECT_EQ(std::string(VectorData_LastError()), "a frame names a shape that does not exist");
}

// A sprite's size taken from the art's bounds (the timeline's far edges, each
// shape's extent) that no int holds is refused with the value read, before
// it is converted; the sprite keeps what it had.
TEST_F(VectorDataTest, SizesFromBoundsNoIntHoldsAreRefused) {
    const struct {
        bool svg;
        float bounds[4];  // the timeline's (in twentieths) or the one shape's
        const char* reason;
    } cases[] = {
        {false, {0, 410, 0, INFINITY}, "the timeline's bottom edge inf is no size a sprite can have"},
        {false, {0, NAN, 0, 210}, "the timeline's right edge nan is no size a sprite can have"},
        {true, {0, 3e9f, 0, 10}, "a shape's width 3e+09 is no size a sprite can have"},
        {true, {-INFINITY, 0, 0, 10}, "a shape's width inf is no size a sprite can have"},
        {true, {0, 10, -2.5e9f, 0}, "a shape's height 2.5e+09 is no size a sprite can have"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        WadVectorArt art = OneShape(8, FringedShape(1, false));
        if (c.svg) {
            art.svg = true, art.version = 4;
            art.shapes = {FringedShape(1, false)};
            std::copy(std::begin(c.bounds), std::end(c.bounds), art.shapes[0].bounds);
            art.frameTable = {0};
        } else {
            std::copy(std::begin(c.bounds), std::end(c.bounds), art.bounds);
        }
        CSprite s;
        s.width = 5;
        blob_ = WadVectorBlob(art);
        const bool loaded = c.svg ? VectorData_LoadSVG(&s, blob_.data(), blob_.size(), 0, 0, 4)
                                  : VectorData_LoadSWF(&s, blob_.data(), blob_.size(), 0, 0);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(std::string(VectorData_LastError()), c.reason);
        EXPECT_EQ(s.vectorData, nullptr);
        EXPECT_EQ(s.width, 5);
    }
}

// Counts that promise more than the blob holds are refused before anything
// is made for them.
TEST_F(VectorDataTest, HugeCountsAreRefusedWithoutAllocating) {
    std::vector<uint8_t> blob = WadVectorBlob(OneShape(8, FringedShape(1, false)));
    const uint32_t huge = 0x7FFFFFF0u;
    std::memcpy(blob.data() + 8, &huge, 4);  // the item count
    CSprite s;
    EXPECT_FALSE(VectorData_LoadSWF(&s, blob.data(), blob.size(), 0, 0));
    EXPECT_EQ(std::string(VectorData_LastError()), "the items run past the blob");
}

}  // namespace
