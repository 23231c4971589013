// Vector shapes drawn on the recording device: the colours and fringe the
// direct drawing emits, the meshes it skips, and the render cache's reuse,
// budget, eviction and pruning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/draw_test_support.h"
#include "runner/draw/texture_functions.h"
#include "runner/draw/vector_cache.h"
#include "runner/draw/vector_draw.h"
#include "runner/gfx/matrix.h"
#include "runner/sprite/sprite.h"
#include "runner/sprite/vector_data.h"
#include "support/capture.h"
#include "wadkit.h"

namespace {

// A square of side 10 at (x, y) in one solid mesh with a fringe of its four edges.
WadVectorShape Square(float x, float y, uint32_t colour, uint32_t fillType = 1) {
    WadVectorShape shape;
    shape.bounds[0] = x, shape.bounds[1] = x + 10, shape.bounds[2] = y, shape.bounds[3] = y + 10;
    WadVectorSubshape sub;
    WadVectorFill fill;
    fill.type = fillType;
    fill.colour = colour;
    fill.stops = {{0, colour}, {255, colour}};
    sub.fills.push_back(fill);
    WadVectorMesh m;
    m.fill = 0;
    m.vertices = {x, y, x + 10, y, x + 10, y + 10, x, y + 10};
    m.triangles = {0, 1, 2, 0, 2, 3};
    m.fringeEdges = {0, 1, 1, 2, 2, 3, 3, 0};
    m.fringeOffsets = {-1, -1, 1, -1, 1, 1, -1, 1};
    sub.meshes.push_back(m);
    shape.subshapes.push_back(sub);
    return shape;
}

class VectorDrawRecord : public DrawRecordTest {
protected:
    void SetUp() override {
        DrawRecordTest::SetUp();
        VectorSpriteCache_Clear();
        VectorSpriteCache_Settings() = VectorSpriteCacheSettings{};
        VectorSpriteCache_Update(0);
        Matrix_Identity(identity_);
        Matrix_Identity(G_);
    }
    void TearDown() override {
        sprite_.Clear();
        VectorSpriteCache_Clear();
        VectorSpriteCache_Settings() = VectorSpriteCacheSettings{};
        DrawRecordTest::TearDown();
    }
    // Loads shapes as the second layout's frames 0, 1, ...
    void Load(const std::vector<WadVectorShape>& shapes) {
        WadVectorArt art;
        art.svg = true, art.version = 4;
        art.shapes = shapes;
        for (uint32_t i = 0; i < shapes.size(); ++i) art.frameTable.push_back(i);
        const std::vector<uint8_t> blob = WadVectorBlob(art);
        sprite_.Clear();
        ASSERT_TRUE(VectorData_LoadSVG(&sprite_, blob.data(), blob.size(), 0, 0, 4)) << VectorData_LastError();
    }
    VectorShape* Shape(size_t i) { return sprite_.vectorData->shapes[i]; }
    VectorDrawArgs Args(size_t shape, float s, bool aa) {
        VectorDrawArgs a;
        a.sprite = &sprite_;
        a.shape = Shape(shape);
        a.M = identity_;
        a.G = G_;
        a.s = s;
        a.antialias = aa;
        return a;
    }
    int64_t Used() const { return VectorSpriteCache_Settings().used; }

    CSprite sprite_;
    float identity_[16], G_[16];
};

TEST_F(VectorDrawRecord, DirectDrawingColoursTheFillAndFadesTheFringe) {
    VectorSpriteCache_Settings().limit = 0;  // every shape drawn directly
    Load({Square(0, 0, 0x80402010u)});
    VectorDrawArgs a = Args(0, 2, true);
    a.colour = 0xFFFFFFFFu;
    a.mult[0] = 512, a.add[1] = -0x30, a.add[2] = 300;
    EXPECT_EQ(VectorShape_Draw(a), 4 * 2 + 2);
    const std::vector<DrawnBatch> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(drawn[0].vertices.size(), 4u * 6 + 6);
    // Byte 0 doubled, byte 1 lowered to 0 by the clamp, byte 2 raised to 255.
    const uint32_t inner = 0x80FF0020u;
    const DrawnVertex* v = drawn[0].vertices.data();
    // The first fringe quad: edge (0, 1) inner, then vertex 0's fringe point, outer.
    EXPECT_EQ(v[0].colour, inner);
    EXPECT_EQ(v[2].colour, inner & 0xFFFFFFu);
    EXPECT_FLOAT_EQ(v[2].x, -2.0f) << "the offset (-1, -1) at fringe scale 2";
    EXPECT_FLOAT_EQ(v[2].y, -2.0f);
    for (size_t i = 24; i < 30; ++i) EXPECT_EQ(v[i].colour, inner) << "triangles are inner";

    // Without anti-aliasing only the triangles.
    EXPECT_EQ(VectorShape_Draw(Args(0, 2, false)), 2);
    EXPECT_EQ(Drawn()[0].vertices.size(), 6u);
}

TEST_F(VectorDrawRecord, FullBytesStayFullAndTheShaderFlagDrawsTexturedAtTheFirstTexel) {
    VectorSpriteCache_Settings().limit = 0;
    Load({Square(0, 0, 0xFFFFFFFFu)});
    VectorDrawArgs a = Args(0, 1, false);
    a.shaderFlag = true;
    a.T0 = Draw_WhiteTexture();
    a.tu = 0.25f, a.tv = 0.5f;
    VectorShape_Draw(a);
    const std::vector<DrawnBatch> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].stride, 24);
    for (const DrawnVertex& v : drawn[0].vertices) {
        EXPECT_EQ(v.colour, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(v.u, 0.25f);
        EXPECT_FLOAT_EQ(v.v, 0.5f);
    }
}

// The scratch holds 65536 points: a mesh with more is skipped, stroke and
// all, with a message; a cached buffer leaves no unwritten vertices for it.
TEST_F(VectorDrawRecord, MeshesPastTheScratchAreSkipped) {
    for (const uint32_t count : {65536u, 65537u}) {
        WadVectorShape big = Square(0, 0, 0xFF0000FFu);
        WadVectorMesh& m = big.subshapes[0].meshes[0];
        m.vertices.resize(size_t(count) * 2, 1.0f);
        m.fringeEdges.clear(), m.fringeOffsets.clear();
        m.line = 0;
        big.subshapes[0].lineColours = {0xFFFFFFFFu};
        m.strokeVertices = {0, 0, 1, 0, 0, 1};
        m.strokeTriangles = {0, 1, 2};
        big.subshapes[0].meshes.push_back(Square(0, 0, 0xFF00FF00u).subshapes[0].meshes[0]);
        Load({big});
        VectorSpriteCache_Settings().limit = 0;
        ConsoleCapture out;
        const int32_t drawn = VectorShape_Draw(Args(0, 1, false));
        Drawn();
        if (count == 65536) {
            EXPECT_EQ(drawn, 2 + 1 + 2);
            EXPECT_EQ(out.all(), "");
            continue;
        }
        EXPECT_EQ(drawn, 2) << "only the second mesh";
        EXPECT_EQ(out.all(), "SWF/Vector subshape has too many verts!!");

        DeviceVertexBuffer* buffer = nullptr;
        int32_t written = 0;
        const int32_t mult[4] = {256, 256, 256, 256}, add[4] = {};
        ASSERT_TRUE(VectorShape_BuildVertexBuffer(Shape(0), 1, false, false, mult, add, 0, 0, &buffer, &written));
        EXPECT_EQ(Shape(0)->baseVertexCount, 15u) << "counted, though not drawable";
        EXPECT_EQ(written, 6) << "the buffer holds only what was written";
        buffer->Release();
        delete buffer;
    }
}

TEST_F(VectorDrawRecord, TheCacheReusesABufferWithinItsFringeBand) {
    Load({Square(0, 0, 0xFF0000FFu), Square(0, 0, 0xFF00FF00u, 2)});
    const struct {
        float s;
        bool aa;
        int32_t entries;
    } steps[] = {
        {1.0f, true, 1},  {1.2f, true, 1},  // within 1.25 of the first
        {1.3f, true, 2},                     // past it: a second buffer
        {1.0f, false, 3}, {5.0f, false, 3},  // without anti-aliasing one entry at scale 0
    };
    for (const auto& st : steps) {
        EXPECT_EQ(VectorShape_Draw(Args(0, st.s, st.aa)), st.aa ? 10 : 2) << st.s;
        EXPECT_EQ(VectorSpriteCache_EntryCount(), st.entries) << st.s;
    }
    // A second draw colour is a second group, so a second entry.
    VectorDrawArgs red = Args(0, 1, false);
    red.colour = 0xFF0000FFu;
    VectorShape_Draw(red);
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 4);
    // Cached draws reach the device as one draw each, from the buffer in shape space.
    const std::vector<DrawnBatch> drawn = Drawn();
    EXPECT_EQ(drawn.size(), 6u);
    // A shape with a textured fill (a gradient without vertex colours) is never cached.
    EXPECT_TRUE(Shape(1)->textured);
    VectorShape_Draw(Args(1, 1, false));
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 4);
    EXPECT_EQ(Used(), (10 * 3 * 16 + 72) * 2 + (6 * 16 + 72) * 2);
}

TEST_F(VectorDrawRecord, LimitZeroDrawsDirectlyAndAnEntryInUseOutlivesIt) {
    Load({Square(0, 0, 0xFF0000FFu)});
    EXPECT_EQ(VectorSpriteCache_OldestEntryAge(), -1) << "empty";
    VectorSpriteCache_Update(5);
    VectorShape_Draw(Args(0, 1, false));
    ASSERT_EQ(VectorSpriteCache_EntryCount(), 1);
    VectorSpriteCache_Update(9);
    EXPECT_EQ(VectorSpriteCache_OldestEntryAge(), 4);
    VectorShape_Draw(Args(0, 1, false));  // used in frame 9
    const int64_t peak = VectorSpriteCache_Settings().maxUsed;
    VectorSpriteCache_SetLimit(VectorSpriteCache_Settings().limit);
    EXPECT_EQ(VectorSpriteCache_Settings().maxUsed, peak) << "the same limit keeps the peak";
    VectorSpriteCache_SetLimit(0);
    EXPECT_EQ(VectorSpriteCache_Settings().maxUsed, 0) << "a lower limit resets it";
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 1) << "in use this frame: detached, not freed";
    EXPECT_EQ(VectorSpriteCache_GroupCount(Shape(0)), 0);
    VectorShape_Draw(Args(0, 1, false));
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 1) << "limit 0: drawn directly";
    VectorSpriteCache_Update(11);
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 1) << "last used 2 frames ago";
    VectorSpriteCache_Update(12);
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 0) << "3 frames ago: the trim frees it";
    EXPECT_EQ(Used(), 0);
    EXPECT_EQ(VectorSpriteCache_Settings().maxUsed, 0) << "the trimmed frame's usage";
}

// Under a small budget a miss evicts the least recently used entries that
// were not drawn in the last three frames; entries of this frame stay and
// the shape is drawn directly.
TEST_F(VectorDrawRecord, OverTheLimitOldEntriesGoAndNewOnesStay) {
    std::vector<WadVectorShape> shapes;
    for (int i = 0; i < 4; ++i) shapes.push_back(Square(0, 0, 0xFF000000u | uint32_t(i)));
    Load(shapes);
    const int32_t each = 6 * 16 + 72;
    VectorSpriteCache_Settings().limit = 2 * each;
    VectorSpriteCache_Update(1);
    VectorShape_Draw(Args(0, 1, false));
    VectorShape_Draw(Args(1, 1, false));
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 2);
    VectorShape_Draw(Args(2, 1, false));
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 2) << "no room, nothing old enough: drawn directly";
    VectorSpriteCache_Update(4);
    VectorShape_Draw(Args(1, 1, false));  // 1 is used again, 0 is now the oldest
    VectorShape_Draw(Args(2, 1, false));
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 2);
    EXPECT_EQ(VectorSpriteCache_GroupCount(Shape(0)), 0) << "shape 0's entry went, and its emptied group";
    EXPECT_EQ(VectorSpriteCache_GroupCount(Shape(2)), 1);
    EXPECT_EQ(Used(), 2 * each);
    EXPECT_EQ(VectorSpriteCache_Settings().maxUsed, 2 * each);
}

TEST_F(VectorDrawRecord, PruningFreesEntriesUnusedForThePruneAge) {
    Load({Square(0, 0, 0xFF0000FFu), Square(0, 0, 0xFF00FF00u)});
    VectorSpriteCacheSettings& set = VectorSpriteCache_Settings();
    set.pruneAge = 10;
    set.pruneFraction = 1.0f;
    VectorSpriteCache_Update(1);
    VectorShape_Draw(Args(0, 1, false));
    VectorSpriteCache_Update(8);
    VectorShape_Draw(Args(1, 1, false));
    for (int64_t f = 9; f <= 10; ++f) VectorSpriteCache_Update(f);
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 2) << "shape 0 is 9 frames unused: not yet the age";
    VectorSpriteCache_Update(11);
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 1) << "10 frames: pruned";
    EXPECT_EQ(VectorSpriteCache_OldestEntryAge(), 3);
}

TEST_F(VectorDrawRecord, NothingIsPrunedDuringTheFirstPruneAgeFrames) {
    Load({Square(0, 0, 0xFF0000FFu)});
    VectorSpriteCache_Settings().pruneAge = 50;
    VectorShape_Draw(Args(0, 1, false));
    for (int64_t f = 1; f < 50; ++f) VectorSpriteCache_Update(f);
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 1);
}

// A sprite going away takes its groups with it; its entries stay charged
// until evicted.
TEST_F(VectorDrawRecord, ReleasingASpriteDetachesItsEntries) {
    Load({Square(0, 0, 0xFF0000FFu)});
    VectorShape_Draw(Args(0, 1, false));
    sprite_.Clear();
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 1);
    VectorSpriteCache_SetLimit(0);
    VectorSpriteCache_Update(3);
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 0);
    EXPECT_EQ(Used(), 0);
}

}  // namespace
