// The draw state (colour word and alpha kept together, the corner colours of
// a quad) and the primitive a script builds vertex by vertex: its 1001-vertex
// store, its texture argument and what it submits.
#include <gtest/gtest.h>

#include "draw/draw_test_support.h"
#include "runner/draw/primitive_builder.h"
#include "runner/gfx/texture_page.h"

namespace {

TEST(DrawState, AlphaAndColourWordStayTogether) {
    Draw_ResetStateForTests();
    EXPECT_EQ(Draw_GetColour(), 0xFF000000u);
    struct Case {
        float alpha;
        int32_t byte;
        float read;
    } cases[] = {{1.5f, 255, 1.0f}, {-1.0f, 0, 0.0f}, {0.5f, 127, 127 / 255.0f}};
    for (const Case& c : cases) {
        const uint32_t word = Draw_SetAlpha(c.alpha);
        EXPECT_EQ(Draw_GetAlphaByte(), c.byte) << c.alpha;
        EXPECT_FLOAT_EQ(Draw_GetAlpha(), c.read) << c.alpha;
        EXPECT_EQ(word >> 24, uint32_t(c.byte)) << c.alpha;
    }
    // A colour's own top byte gives way to the draw alpha.
    EXPECT_EQ(Draw_SetColour(0xAB123456), 0x7F123456u);
    EXPECT_EQ(Draw_GetColour(), 0x7F123456u);
    // Game preparation restores the default word whole; the alpha stays.
    Draw_SetDefaultColour(0x20FFEEDD);
    Draw_RestoreDefaultColour();
    EXPECT_EQ(Draw_GetColour(), 0x20FFEEDDu);
    EXPECT_EQ(Draw_GetAlphaByte(), 127);
    Draw_ResetColourState();
    EXPECT_EQ(Draw_GetAlphaByte(), 255);
    Draw_ResetStateForTests();
}

// The options' colour replaces both words whole, alpha byte included; the
// primitive-edge switch gives the offsets.
TEST(DrawState, GameOptionsSetTheColourWordsAndOffsets) {
    Draw_ResetStateForTests();
    Draw_ApplyGameOptions(false, 0x11223344, 0.0f);
    EXPECT_EQ(Draw_GetColour(), 0xFF000000u);
    EXPECT_EQ(Draw_GetDefaultColour(), 0xFFFFFFFFu);
    EXPECT_EQ(Draw_PixelOffsetX(), 0.0f);
    EXPECT_EQ(Draw_PixelOffsetY(), 0.0f);
    Draw_ApplyGameOptions(true, 0x11223344, 1.0f);
    EXPECT_EQ(Draw_GetColour(), 0x11223344u);
    EXPECT_EQ(Draw_GetDefaultColour(), 0x11223344u);
    EXPECT_EQ(Draw_PixelOffsetX(), 1.0f);
    Draw_ResetStateForTests();
}

TEST(DrawState, QuadColoursCarryCornerIdsInTheLowBitsOfRedAndBlue) {
    Draw_ResetStateForTests();
    struct Case {
        bool ids;
        uint32_t colour;
        float alpha;
        uint32_t corners[4];
    } cases[] = {
        {true, 0xFFFFFF, 1.0f, {0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE, 0xFFFFFFFF}},
        {false, 0xFFFFFF, 1.0f, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        // The white cache is rebuilt when the alpha moves.
        {true, 0xFFFFFF, 0.5f, {0x7FFEFFFE, 0x7FFEFFFF, 0x7FFFFFFE, 0x7FFFFFFF}},
        {false, 0xFFFFFF, 0.5f, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}},
        {true, 0x00112233, 2.0f, {0xFF102232, 0xFF102233, 0xFF112232, 0xFF112233}},
        {false, 0xEE112233, -1.0f, {0x00112233, 0x00112233, 0x00112233, 0x00112233}},
    };
    for (const Case& c : cases) {
        Draw_SetCornerIds(c.ids);
        const uint32_t* q = Draw_QuadColours(c.colour, c.alpha);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(q[i], c.corners[i]) << std::hex << c.colour << " " << c.alpha << " " << i;
    }
    Draw_ResetStateForTests();
}

// A pretend page table: page 3 is resident (32 × 16), handle 0x40000 is an
// issued entry on it.
struct FakePages {
    static bool Resident(int64_t v) { return v == 3; }
    static GR_Texture* Texture(int32_t page) { return page == 3 ? GR_WhiteTexture() : nullptr; }
    static bool Size(int32_t page, float* w, float* h) {
        if (page != 3) return false;
        *w = 32, *h = 16;
        return true;
    }
    static bool Entry(int64_t handle, DrawPageEntry* out) {
        if (handle != 0x40000) return false;
        out->page = 3;
        out->sourceX = 8, out->sourceY = 4;
        out->targetWidth = 16, out->targetHeight = 8;
        return true;
    }
};

class PrimitiveBuilder : public DrawRecordTest {
protected:
    void SetUp() override {
        DrawRecordTest::SetUp();
        static const DrawTextureLookup lookup{FakePages::Resident, FakePages::Texture, FakePages::Size,
                                              FakePages::Entry, nullptr};
        Draw_SetTextureLookup(&lookup);
    }
};

TEST_F(PrimitiveBuilder, KeepsAtMost1001VerticesAndSubmitsEveryOne) {
    Draw_PrimitiveBegin(kPrim_PointList, -1);
    for (int i = 0; i < 1002; ++i) Draw_Vertex(float(i), 0);
    EXPECT_EQ(Draw_PrimitiveVertexCount(), 1001);
    Draw_PrimitiveEnd();
    std::vector<DrawnBatch> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(drawn[0].vertices.size(), 1001u);
    EXPECT_FLOAT_EQ(drawn[0].vertices[1000].x, 1000.0f);  // no pixel offsets

    // Seven vertices of a triangle list: two triangles, all seven sent, and
    // the store stays for a second end.
    Draw_PrimitiveBegin(kPrim_TriangleList, -1);
    for (int i = 0; i < 7; ++i) Draw_VertexColour(float(i), 1, 0x0000FF, 0.5f);
    Draw_PrimitiveEnd();
    Draw_PrimitiveEnd();
    drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(drawn[0].vertices.size(), 14u);
    EXPECT_EQ(drawn[0].vertices[6].colour, 0x7F0000FFu);

    // Too few vertices for one primitive, or no kind at all: nothing.
    const std::pair<int32_t, int32_t> nothing[] = {{kPrim_LineList, 1}, {kPrim_LineStrip, 1}, {kPrim_TriangleList, 2},
                                                   {kPrim_TriangleStrip, 2}, {kPrim_TriangleFan, 2}, {7, 9}, {0, 9}};
    for (auto [kind, n] : nothing) {
        Draw_PrimitiveBegin(kind, -1);
        for (int i = 0; i < n; ++i) Draw_Vertex(0, 0);
        Draw_PrimitiveEnd();
        EXPECT_TRUE(Drawn().empty()) << kind << " " << n;
    }
}

// Without pages of a test's own, drawing reads the runner's texture table: a
// page made there is accepted and drawn with its texture; its id once freed
// is refused.
TEST_F(DrawRecordTest, PrimitivesReadTheTextureTable) {
    RaisedErrors errors;
    const uint32_t texels[4] = {0xFFFFFFFFu, 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
    const int32_t page = Texture_CreateFromPixels(2, 2, texels, sizeof texels, 6, 0x80);
    ASSERT_GE(page, 0);
    GR_Texture* texture = Texture_Get(page)->texture;
    ASSERT_NE(texture, nullptr);
    Draw_PrimitiveBegin(kPrim_TriangleList, page);
    for (int i = 0; i < 3; ++i) Draw_VertexTexture(float(i), 0, 0, 0);
    Draw_PrimitiveEnd();
    EXPECT_TRUE(errors.texts().empty());
    const std::vector<DrawnBatch> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(GR_Texture_StageTexture(0), texture);

    Texture_Free(page);
    Draw_PrimitiveBegin(kPrim_TriangleList, page);
    EXPECT_EQ(errors.texts(), std::vector<std::string>{"Illegal texture supplied."});
    Texture_FreeAll();
}

TEST_F(PrimitiveBuilder, TextureArgumentIsAPageAHandleOrIllegal) {
    RaisedErrors errors;
    // A resident page: its UVs as given.
    Draw_PrimitiveBegin(kPrim_TriangleList, 3);
    Draw_VertexTexture(0, 0, 0.25f, 0.5f);
    EXPECT_TRUE(errors.texts().empty());
    EXPECT_EQ(Draw_PrimitiveTexturePage(), 3);

    // An issued entry: UVs over the entry, mapped onto its page.
    Draw_PrimitiveBegin(kPrim_TriangleList, 0x40000);
    EXPECT_EQ(Draw_PrimitiveTexturePage(), 3);
    Draw_VertexTexture(0, 0, 0, 0);
    Draw_VertexTextureColour(1, 0, 1, 1, 0x00FF00, 1.0f);
    Draw_VertexTexture(0, 1, 0.5f, 0.5f);
    Draw_PrimitiveEnd();
    const std::vector<DrawnBatch> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    const std::vector<DrawnVertex>& v = drawn[0].vertices;
    EXPECT_FLOAT_EQ(v[0].u, 8 / 32.0f);
    EXPECT_FLOAT_EQ(v[0].v, 4 / 16.0f);
    EXPECT_FLOAT_EQ(v[1].u, 24 / 32.0f);
    EXPECT_FLOAT_EQ(v[1].v, 12 / 16.0f);
    EXPECT_FLOAT_EQ(v[2].u, 16 / 32.0f);
    EXPECT_EQ(v[1].colour, 0xFF00FF00u);
    EXPECT_TRUE(errors.texts().empty());

    // A small value that is no resident page, and a large one the registry
    // never issued: both refused, never followed.
    for (int64_t bad : {int64_t(100), int64_t(16384), int64_t(0x7FFF0000)}) {
        errors.texts().clear();
        Draw_PrimitiveBegin(kPrim_TriangleList, bad);
        ASSERT_EQ(errors.texts().size(), 1u) << bad;
        EXPECT_EQ(errors.texts()[0], "Illegal texture supplied.") << bad;
        EXPECT_EQ(Draw_PrimitiveVertexCount(), 0);
        // Vertices added afterwards keep their UVs as given.
        Draw_VertexTexture(0, 0, 0.5f, 0.5f);
        Draw_VertexTexture(0, 0, 0.5f, 0.5f);
        Draw_VertexTexture(0, 0, 0.5f, 0.5f);
        Draw_PrimitiveEnd();
        const std::vector<DrawnBatch> after = Drawn();
        ASSERT_EQ(after.size(), 1u) << bad;
        EXPECT_FLOAT_EQ(after[0].vertices[0].u, 0.5f) << bad;
    }
}

}  // namespace
