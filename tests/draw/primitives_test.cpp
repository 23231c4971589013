// The 2D primitives on the recording device: how many vertices of which kind
// and layout each one makes, where the pixel offsets and the precision put
// them, and the colours they carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "draw/draw_test_support.h"
#include "runner/draw/colour.h"
#include "runner/draw/primitives.h"
#include "runner/gfx/page_quad.h"

namespace {

using Primitives = DrawRecordTest;

struct Part {
    int32_t topology, stride, count;
    bool operator==(const Part&) const = default;
};
std::string Describe(const std::vector<Part>& parts) {
    std::string s;
    for (const Part& p : parts) {
        s += '(';
        s += std::to_string(p.topology);
        s += ',';
        s += std::to_string(p.stride);
        s += ',';
        s += std::to_string(p.count);
        s += ')';
    }
    return s;
}

TEST_F(Primitives, VertexCountsKindsAndLayouts) {
    constexpr int32_t P = kGpuTopology_Points, L = kGpuTopology_Lines, S = kGpuTopology_LineStrip,
                      T = kGpuTopology_Triangles;
    struct Case {
        const char* label;
        std::function<void()> draw;
        std::vector<Part> parts;
    } cases[] = {
        {"point", [] { Draw_Point(1, 1); }, {{P, 16, 1}}},
        {"line", [] { Draw_Line(1, 1, 5, 5); }, {{L, 16, 2}}},
        {"thick line", [] { Draw_LineWidth(1, 1, 5, 5, 3); }, {{T, 16, 6}}},
        {"thick line of length 0", [] { Draw_LineWidth(4, 4, 4, 4, 3); }, {}},
        {"arrow", [] { Draw_Arrow(1, 1, 20, 1, 5); }, {{L, 16, 2}, {T, 24, 3}}},
        {"arrow of length 0", [] { Draw_Arrow(3, 3, 3, 3, 5); }, {}},
        {"filled rectangle", [] { Draw_Rectangle(0, 0, 10, 10, false); }, {{T, 24, 6}}},
        {"outline rectangle", [] { Draw_Rectangle(0, 0, 10, 10, true); }, {{S, 24, 5}, {P, 24, 4}}},
        {"filled round rectangle", [] { Draw_RoundRect(0, 0, 20, 10, 6, 6, false); }, {{T, 24, 84}}},
        {"outline round rectangle", [] { Draw_RoundRect(0, 0, 20, 10, 6, 6, true); }, {{S, 24, 29}}},
        {"filled triangle", [] { Draw_Triangle(0, 0, 5, 0, 0, 5, false); }, {{T, 24, 3}}},
        {"outline triangle", [] { Draw_Triangle(0, 0, 5, 0, 0, 5, true); }, {{S, 24, 4}}},
        {"filled circle", [] { Draw_Circle(10, 10, 5, false); }, {{T, 16, 72}}},
        {"outline circle", [] { Draw_Circle(10, 10, 5, true); }, {{S, 16, 25}}},
        {"outline ellipse", [] { Draw_Ellipse(0, 0, 20, 10, true); }, {{S, 16, 25}}},
        // Two triangles and the face join one batch.
        {"button", [] { Draw_Button(0, 0, 20, 20, 1); }, {{T, 24, 12}}},
        {"health bar, empty", [] { Draw_Healthbar(0, 0, 20, 4, 0, 0x202020, 0xFF, 0xFFFF, 0xFF00, 0, true, true); },
         {{T, 24, 6}, {S, 24, 5}, {P, 24, 4}}},
        {"health bar, no back", [] { Draw_Healthbar(0, 0, 20, 4, 40, 0, 0xFF, 0xFFFF, 0xFF00, 0, false, false); },
         {{T, 24, 6}}},
    };
    for (const Case& c : cases) {
        c.draw();
        std::vector<Part> parts;
        for (const DrawnBatch& b : Drawn()) parts.push_back({b.topology, b.stride, int32_t(b.vertices.size())});
        EXPECT_EQ(parts, c.parts) << c.label << ": " << Describe(parts);
    }
}

TEST_F(Primitives, PrecisionIsClampedAndRoundedDownToAMultipleOfFour) {
    const std::pair<int32_t, int32_t> cases[] = {{2, 4}, {4, 4}, {7, 4}, {30, 28}, {64, 64}, {65, 64}, {-9, 4}};
    for (auto [asked, kept] : cases) {
        Draw_SetCirclePrecision(asked);
        EXPECT_EQ(Draw_GetCirclePrecision(), kept) << asked;
        // The table has kept + 1 entries; the last closes the circle.
        EXPECT_NEAR(Draw_CircleCos()[kept], 1.0f, 1e-5) << asked;
        EXPECT_NEAR(Draw_CircleSin()[kept / 4], 1.0f, 1e-5) << asked;
        Draw_Circle(0, 0, 4, false);
        const std::vector<DrawnBatch> drawn = Drawn();
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].vertices.size(), size_t(3 * kept)) << asked;
        Draw_RoundRect(0, 0, 20, 10, 6, 6, true);
        EXPECT_EQ(Drawn()[0].vertices.size(), size_t(kept + 5)) << asked;
    }
}

// Only the far corner takes the offset, and a whole far edge a hundredth more,
// whichever way round the corners are given.
TEST_F(Primitives, RectangleOffsetsMoveTheFarCorner) {
    struct Case {
        float offset, x1, y1, x2, y2;
        float left, top, right, bottom;
    } cases[] = {
        {1.0f, 0, 0, 10, 10, 0, 0, 11.01f, 11.01f},
        {1.0f, 10, 10, 0, 0, 1, 1, 10.01f, 10.01f},
        {1.0f, 0, 0, 9.5f, 4.25f, 0, 0, 10.5f, 5.25f},  // not whole: no hundredth
        {0.0f, 0, 0, 10, 10, 0, 0, 10, 10},
    };
    for (const Case& c : cases) {
        Draw_SetPixelOffsets(c.offset, c.offset);
        Draw_Rectangle(c.x1, c.y1, c.x2, c.y2, false);
        const std::vector<DrawnBatch> drawn = Drawn();
        ASSERT_EQ(drawn.size(), 1u);
        const std::vector<DrawnVertex>& v = drawn[0].vertices;
        ASSERT_EQ(v.size(), 6u);
        // Top-left, top-right, bottom-right, bottom-right, bottom-left, top-left.
        EXPECT_FLOAT_EQ(v[0].x, c.left);
        EXPECT_FLOAT_EQ(v[0].y, c.top);
        EXPECT_FLOAT_EQ(v[2].x, c.right);
        EXPECT_FLOAT_EQ(v[2].y, c.bottom);
        EXPECT_FLOAT_EQ(v[4].x, c.left);
        EXPECT_FLOAT_EQ(v[4].y, c.bottom);
        EXPECT_FLOAT_EQ(v[5].x, v[0].x);
    }
}

TEST_F(Primitives, OffsetsReachEveryPointAndLineAndTheDepthIsTheDrawDepth) {
    Graphics_SetDrawDepth(-7.5f);
    Draw_SetPixelOffsets(0.5f, 2.0f);
    Draw_Line(1, 1, 5, 9);
    std::vector<DrawnBatch> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FLOAT_EQ(drawn[0].vertices[0].x, 1.5f);
    EXPECT_FLOAT_EQ(drawn[0].vertices[0].y, 3.0f);
    EXPECT_FLOAT_EQ(drawn[0].vertices[1].x, 5.5f);
    EXPECT_FLOAT_EQ(drawn[0].vertices[1].y, 11.0f);
    EXPECT_FLOAT_EQ(drawn[0].vertices[1].z, -7.5f);

    // A circle's rim lies on the radius around the moved centre.
    Draw_Circle(10, 20, 4, true);
    drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    for (const DrawnVertex& v : drawn[0].vertices) {
        EXPECT_NEAR(std::hypot(v.x - 10.5f, v.y - 22.0f), 4.0f, 1e-4);
        EXPECT_FLOAT_EQ(v.z, -7.5f);
    }
    Graphics_SetDrawDepth(0);
}

TEST_F(Primitives, ThickLineIsAQuadAlongTheLine) {
    Draw_SetPixelOffsets(0, 0);
    Draw_LineWidthColour(0, 10, 8, 10, 4, 0x0000FF, 0x00FF00);
    const std::vector<DrawnBatch> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    const std::vector<DrawnVertex>& v = drawn[0].vertices;
    const float expect[6][2] = {{0, 12}, {8, 12}, {8, 8}, {8, 8}, {0, 8}, {0, 12}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, expect[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, expect[i][1]) << i;
        // Start colour at the start end, both with the draw alpha.
        EXPECT_EQ(v[i].colour, (i == 1 || i == 2 || i == 3) ? 0xFF00FF00u : 0xFF0000FFu) << i;
    }
}

TEST_F(Primitives, ColourVariantsTakeTheDrawAlphaAndTheOthersTheDrawColour) {
    Draw_SetAlpha(0.5f);
    Draw_SetColour(0x123456);
    Draw_TriangleColour(0, 0, 5, 0, 0, 5, 0xAA0000FF, 0x00FF00, 0xFF0000, false);
    std::vector<DrawnBatch> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].vertices[0].colour, 0x7F0000FFu);
    EXPECT_EQ(drawn[0].vertices[2].colour, 0x7FFF0000u);
    // The ellipse itself uses its colours as given; its wrappers add the alpha.
    Draw_EllipseColour(0, 0, 8, 8, 0x11223344, 0x55667788, false);
    Draw_EllipseColourAlpha(0, 0, 8, 8, 0x11223344, 0x55667788, false);
    drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);  // same kind, layout and texture: one batch
    ASSERT_EQ(drawn[0].vertices.size(), 144u);
    EXPECT_EQ(drawn[0].vertices[0].colour, 0x11223344u);
    EXPECT_EQ(drawn[0].vertices[1].colour, 0x55667788u);
    EXPECT_EQ(drawn[0].vertices[72].colour, 0x7F223344u);
    EXPECT_EQ(drawn[0].vertices[73].colour, 0x7F667788u);
    Draw_Line(0, 0, 1, 1);
    EXPECT_EQ(Drawn()[0].vertices[0].colour, 0x7F123456u);
}

TEST_F(Primitives, HealthBarLengthAndColourFollowTheAmount) {
    Draw_SetPixelOffsets(0, 0);
    struct Case {
        float amount;
        int32_t direction;
        float left, top, right, bottom;
        uint32_t colour;
    } cases[] = {
        {150, 0, 0, 0, 100, 10, 0xFF00FF00},  // full, the max colour
        {25, 0, 0, 0, 25, 10, 0xFF0080FF},    // halfway from min to mid
        {50, 1, 50, 0, 100, 10, 0xFF00FFFF},  // grows from the right; the mid colour
        {75, 2, 0, 0, 100, 7.5f, 0xFF00FF80}, // down, 3/4 of mid to max
        {20, 3, 0, 8, 100, 10, 0xFF0066FF},   // up
        {30, 9, 0, 0, 30, 10, 0xFF0099FF},    // any other direction grows right
    };
    for (const Case& c : cases) {
        // min red, mid yellow, max green.
        Draw_Healthbar(0, 0, 100, 10, c.amount, 0, 0x0000FF, 0x00FFFF, 0x00FF00, c.direction, false, false);
        const std::vector<DrawnBatch> drawn = Drawn();
        ASSERT_EQ(drawn.size(), 1u) << c.amount;
        const std::vector<DrawnVertex>& v = drawn[0].vertices;
        EXPECT_FLOAT_EQ(v[0].x, c.left) << c.amount;
        EXPECT_FLOAT_EQ(v[0].y, c.top) << c.amount;
        EXPECT_FLOAT_EQ(v[2].x, c.right) << c.amount;
        EXPECT_FLOAT_EQ(v[2].y, c.bottom) << c.amount;
        EXPECT_EQ(v[0].colour, c.colour) << c.amount;
    }
}

TEST_F(Primitives, ButtonDownIsGreyTopLeftAndWhiteBottomRight) {
    Draw_SetColour(0x404040);
    for (float up : {1.0f, 0.0f, 0.5f}) {
        Draw_Button(0, 0, 20, 20, up);
        const std::vector<DrawnBatch> drawn = Drawn();
        ASSERT_EQ(drawn.size(), 1u);
        const std::vector<DrawnVertex>& v = drawn[0].vertices;
        ASSERT_EQ(v.size(), 12u);
        const uint32_t light = up == 1.0f ? 0xFFFFFFFFu : 0xFF808080u;
        const uint32_t shade = up == 1.0f ? 0xFF808080u : 0xFFFFFFFFu;
        EXPECT_EQ(v[0].colour, light) << up;
        EXPECT_EQ(v[3].colour, shade) << up;
        EXPECT_EQ(v[6].colour, 0xFF404040u) << up;
        EXPECT_FLOAT_EQ(v[6].x, 2.0f) << up;  // the face, 2 in (the near corner takes no offset)
    }
}

}  // namespace
