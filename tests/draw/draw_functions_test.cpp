// The drawing builtins through the builtin table on the recording device: the
// draw state and switches they set and answer, the primitives they draw with
// their arguments in place, draw_path, and the argument errors that draw
// nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "draw/draw_test_support.h"
#include "runner/base/error_raise.h"
#include "runner/code/builtins.h"
#include "runner/code/error.h"
#include "runner/draw/colour.h"
#include "runner/draw/draw_functions.h"
#include "runner/draw/draw_switches.h"
#include "runner/draw/primitive_builder.h"
#include "runner/draw/primitives.h"
#include "runner/world/path.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace {

class DrawBuiltins : public DrawRecordTest {
protected:
    void SetUp() override {
        DrawRecordTest::SetUp();
        RuntimeState_Reset();
        Path_Init();
        DrawFunctions_Register();
        DrawFunctions_RegisterCornerId();
        DrawFunctions_RegisterSkeletonSwitches();
        DrawFunctions_RegisterVectorSwitches();
        // Registration starts drawing in opaque white; the tests start from
        // white too, at their own alpha where they need one.
        Draw_ResetStateForTests();
        Draw_SetColour(0xFFFFFF);
        Error_ClearPending();
    }
    void TearDown() override {
        Path_Init();
        DrawSwitches_Reset();
        RuntimeState_Reset();
        DrawRecordTest::TearDown();
    }
    static HeldValue Call(const char* name, std::vector<RValue> args) { return CallBuiltin(name, args); }
    static std::vector<RValue> Reals(const std::vector<double>& values) {
        std::vector<RValue> out;
        for (double v : values) out.push_back(Real(v));
        return out;
    }
};

void ExpectSameDrawing(const std::vector<DrawnBatch>& got, const std::vector<DrawnBatch>& want, const char* label) {
    ASSERT_EQ(got.size(), want.size()) << label;
    ASSERT_FALSE(want.empty()) << label;
    for (size_t b = 0; b < want.size(); ++b) {
        EXPECT_EQ(got[b].topology, want[b].topology) << label;
        ASSERT_EQ(got[b].vertices.size(), want[b].vertices.size()) << label;
        for (size_t i = 0; i < want[b].vertices.size(); ++i) {
            const DrawnVertex &g = got[b].vertices[i], &w = want[b].vertices[i];
            EXPECT_TRUE(g.x == w.x && g.y == w.y && g.u == w.u && g.v == w.v && g.colour == w.colour)
                << label << ": batch " << b << " vertex " << i;
        }
    }
}

TEST_F(DrawBuiltins, SettersAndGetters) {
    struct Case {
        const char* label;
        const char* setter;  // null: the value at start
        double value;
        const char* getter;
        double answer;
        uint32_t kind = KIND_REAL;
    };
    const Case cases[] = {
        {"colour", "draw_set_colour", 0x123456, "draw_get_colour", 0x123456},
        {"the colour's top byte is not its alpha", "draw_set_color", 4279383126.0 /* 0xFF123456 */, "draw_get_color",
         0x123456},
        {"alpha as its byte", "draw_set_alpha", 0.5, "draw_get_alpha", double(127.0f / 255.0f)},
        {"alpha held to 1", "draw_set_alpha", 3, "draw_get_alpha", 1.0},
        {"precision down to a multiple of 4", "draw_set_circle_precision", 30, "draw_get_circle_precision", 28},
        {"precision at least 4", "draw_set_circle_precision", -7, "draw_get_circle_precision", 4},
        {"svg level at start", nullptr, 0, "draw_get_svg_aa_level", 1.0},
        {"svg level held to 1", "draw_set_svg_aa_level", 2, "draw_get_svg_aa_level", 1.0},
        {"svg level held to 0", "draw_set_svg_aa_level", -1, "draw_get_svg_aa_level", 0.0},
        {"swf level", "draw_set_swf_aa_level", 0.25, "draw_get_swf_aa_level", 0.25},
        {"blend override at start", nullptr, 0, "draw_get_enable_skeleton_blend_override", 1.0, KIND_BOOL},
        {"blend override off", "draw_enable_skeleton_blend_override", 0, "draw_get_enable_skeleton_blend_override", 0.0,
         KIND_BOOL},
        {"blend modes at start", nullptr, 0, "draw_get_enable_skeleton_blendmodes", 0.0, KIND_BOOL},
        {"blend modes on", "draw_enable_skeleton_blendmodes", 1, "draw_get_enable_skeleton_blendmodes", 1.0, KIND_BOOL},
    };
    for (const Case& c : cases) {
        DrawSwitches_Reset();
        if (c.setter) Call(c.setter, {Real(c.value)});
        const HeldValue got = Call(c.getter, {});
        EXPECT_EQ(RValue_GetKind(&got), c.kind) << c.label;
        EXPECT_EQ(got.real, c.answer) << c.label;
    }
    EXPECT_STREQ(Error_LastText(), "");
}

TEST_F(DrawBuiltins, AlphaAndColourShareTheColourWord) {
    Call("draw_set_alpha", {Real(0.5)});
    Call("draw_set_colour", {Real(0x0000FF)});
    EXPECT_EQ(Call("draw_get_colour", {}).real, 0x0000FF);
    EXPECT_EQ(Draw_GetColour(), 0x7F0000FFu);
}

TEST_F(DrawBuiltins, SwitchesReachWhatDrawingReads) {
    Call("shader_enable_corner_id", {Real(1)});
    EXPECT_TRUE(Draw_CornerIds());
    Call("shader_enable_corner_id", {Bool(false)});
    EXPECT_FALSE(Draw_CornerIds());
    Call("draw_enable_svg_aa", {Real(1)});
    Call("draw_enable_swf_aa", {Real(0.4)});  // a truth value: not above 0.5
    EXPECT_TRUE(g_DrawSwitches.svgAntialias);
    EXPECT_FALSE(g_DrawSwitches.swfAntialias);
}

// Each builtin draws what its routine draws with the arguments in the order
// the builtin takes them. The values are all different, so that two arguments
// swapped show; the draw alpha is not 1, so that colour variants show it.
TEST_F(DrawBuiltins, PrimitivesDrawAsTheirRoutines) {
    struct Case {
        const char* name;
        std::vector<double> args;
        std::function<void()> routine;
    };
    const uint32_t c1 = 0x112233, c2 = 0x445566, c3 = 0x778899, c4 = 0xAABBCC;
    const Case cases[] = {
        {"draw_point", {3, 4}, [] { Draw_Point(3, 4); }},
        {"draw_point_color", {3, 4, c1}, [&] { Draw_PointColour(3, 4, c1); }},
        {"draw_line", {1, 2, 30, 4}, [] { Draw_Line(1, 2, 30, 4); }},
        {"draw_line_colour", {1, 2, 30, 4, c1, c2}, [&] { Draw_LineColour(1, 2, 30, 4, c1, c2); }},
        {"draw_line_width", {1, 2, 30, 4, 3}, [] { Draw_LineWidth(1, 2, 30, 4, 3); }},
        {"draw_line_width_color", {1, 2, 30, 4, 3, c1, c2}, [&] { Draw_LineWidthColour(1, 2, 30, 4, 3, c1, c2); }},
        {"draw_arrow", {1, 2, 30, 4, 6}, [] { Draw_Arrow(1, 2, 30, 4, 6); }},
        {"draw_rectangle", {1, 2, 30, 40, 1}, [] { Draw_Rectangle(1, 2, 30, 40, true); }},
        {"draw_rectangle_colour",
         {1, 2, 30, 40, c1, c2, c3, c4, 0},
         [&] { Draw_RectangleColour(1, 2, 30, 40, c1, c2, c3, c4, false); }},
        {"draw_roundrect", {1, 2, 30, 40, 0}, [] { Draw_RoundRect(1, 2, 30, 40, 10, 10, false); }},
        // Outlines read as numbers: 0.5 counts.
        {"draw_roundrect_ext", {1, 2, 30, 40, 6, 8, 0.5}, [] { Draw_RoundRect(1, 2, 30, 40, 6, 8, true); }},
        {"draw_roundrect_color",
         {1, 2, 30, 40, c1, c2, 1},
         [&] { Draw_RoundRectColour(1, 2, 30, 40, 10, 10, c1, c2, true); }},
        {"draw_roundrect_colour_ext",
         {1, 2, 30, 40, 6, 8, c1, c2, 0},
         [&] { Draw_RoundRectColour(1, 2, 30, 40, 6, 8, c1, c2, false); }},
        {"draw_triangle", {1, 2, 30, 4, 5, 40, 0.5}, [] { Draw_Triangle(1, 2, 30, 4, 5, 40, true); }},
        {"draw_triangle_color",
         {1, 2, 30, 4, 5, 40, c1, c2, c3, 0},
         [&] { Draw_TriangleColour(1, 2, 30, 4, 5, 40, c1, c2, c3, false); }},
        {"draw_circle", {10, 12, 5, 1}, [] { Draw_Circle(10, 12, 5, true); }},
        {"draw_circle_colour", {10, 12, 5, c1, c2, 0}, [&] { Draw_CircleColour(10, 12, 5, c1, c2, false); }},
        {"draw_ellipse", {1, 2, 30, 40, 0}, [] { Draw_Ellipse(1, 2, 30, 40, false); }},
        {"draw_ellipse_color", {1, 2, 30, 40, c1, c2, 1}, [&] { Draw_EllipseColourAlpha(1, 2, 30, 40, c1, c2, true); }},
        {"draw_button", {1, 2, 30, 40, 1}, [] { Draw_Button(1, 2, 30, 40, 1.0f); }},
        {"draw_button", {1, 2, 30, 40, 0}, [] { Draw_Button(1, 2, 30, 40, 0.0f); }},
        // The middle colour is merged halfway from the low to the high one.
        {"draw_healthbar",
         {1, 2, 30, 40, 60, c1, c2, c3, 2, 1, 0},
         [&] { Draw_Healthbar(1, 2, 30, 40, 60, c1, c2, Colour_Merge(c2, c3, 0.5f), c3, 2, true, false); }},
    };
    Draw_SetAlpha(0.5f);
    for (const Case& c : cases) {
        Call(c.name, Reals(c.args));
        const std::vector<DrawnBatch> got = Drawn();
        c.routine();
        ExpectSameDrawing(got, Drawn(), c.name);
    }
    EXPECT_STREQ(Error_LastText(), "");
}

TEST_F(DrawBuiltins, PrimitiveBuiltVertexByVertex) {
    Draw_SetAlpha(0.5f);
    Call("draw_primitive_begin", {Real(kPrim_TriangleStrip)});
    Call("draw_vertex", {Real(1), Real(2)});
    Call("draw_vertex_color", {Real(3), Real(4), Real(0x112233), Real(0.25)});
    Call("draw_vertex_texture", {Real(5), Real(6), Real(0.5), Real(0.75)});
    Call("draw_vertex_texture_colour", {Real(7), Real(8), Real(1), Real(0), Real(0x445566), Real(1)});
    Call("draw_primitive_end", {});
    const std::vector<DrawnBatch> got = Drawn();
    Draw_PrimitiveBegin(kPrim_TriangleStrip, -1);
    Draw_Vertex(1, 2);
    Draw_VertexColour(3, 4, 0x112233, 0.25f);
    Draw_VertexTexture(5, 6, 0.5f, 0.75f);
    Draw_VertexTextureColour(7, 8, 1, 0, 0x445566, 1);
    Draw_PrimitiveEnd();
    ExpectSameDrawing(got, Drawn(), "vertex by vertex");
}

TEST_F(DrawBuiltins, DrawPathAbsoluteOrMovedToItsStart) {
    const int32_t index = Path_Add();
    CPath* path = Path_Find(index);
    path->SetClosed(false);
    const PathPoint points[] = {{10, 20, 100}, {50, 20, 100}};
    path->SetPoints(points, 2);
    Draw_SetColour(0x00FF00);
    struct Case {
        bool absolute;
        double x, y;
        float firstX, firstY;
    } cases[] = {
        {true, 99, 99, 10, 20},  // x and y are not used
        {false, 0, 5, 0, 5},
    };
    for (const Case& c : cases) {
        Call("draw_path", {Real(index), Real(c.x), Real(c.y), Bool(c.absolute)});
        const std::vector<DrawnBatch> got = Drawn();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].topology, kGpuTopology_LineStrip);
        // A length of 40 gives 10 points, the last at 9/10 of the way.
        ASSERT_EQ(got[0].vertices.size(), 10u);
        const DrawnVertex& first = got[0].vertices.front();
        EXPECT_EQ(first.x, c.firstX) << "no pixel offsets";
        EXPECT_EQ(first.y, c.firstY);
        EXPECT_FLOAT_EQ(got[0].vertices.back().x, c.firstX + 36);
        EXPECT_EQ(first.colour, 0xFF00FF00u);
    }
}

TEST_F(DrawBuiltins, LongPathIsDrawnInJoinedPieces) {
    const int32_t index = Path_Add();
    CPath* path = Path_Find(index);
    path->SetClosed(false);
    const PathPoint points[] = {{0, 0, 100}, {80000, 0, 100}};  // 20000 points
    path->SetPoints(points, 2);
    Call("draw_path", {Real(index), Real(0), Real(0), Real(1)});
    const std::vector<DrawnBatch> got = Drawn();
    size_t total = 0;
    for (size_t b = 0; b < got.size(); ++b) {
        ASSERT_LE(got[b].vertices.size(), size_t(kMaxBatchVertices));
        total += got[b].vertices.size();
        if (b > 0) {
            EXPECT_EQ(got[b].vertices.front().x, got[b - 1].vertices.back().x) << "piece " << b;
        }
    }
    EXPECT_GE(got.size(), 2u);
    EXPECT_EQ(total, 20000u + got.size() - 1);
}

// As in a running game an error throws and ends the builtin there: nothing
// is drawn, and of several wrong arguments the first is named.
TEST_F(DrawBuiltins, ArgumentErrors) {
    Error_SetThrowing(true);
    const RValue undefined = Kind(KIND_UNDEFINED);
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    };
    const Case cases[] = {
        {"draw_path", {Real(3), Real(0), Real(0), Real(1)}, "Trying to drawn non-existing path."},
        {"draw_primitive_begin_texture", {Real(4), Real(100)}, "Illegal texture supplied."},
        {"draw_line",
         {Real(0), Str("x"), Real(1), undefined},
         "draw_line argument 2 incorrect type (string) expecting a Number (ZZGF)"},
        {"draw_set_colour",
         {Str("red")},
         "draw_set_colour argument 1 incorrect type (string) expecting a Number (ZZGI32)"},
        {"draw_rectangle_colour",
         {Real(0), Real(0), Real(9), Real(9), Real(1), undefined, Real(3), Str("x"), Real(0)},
         "draw_rectangle_colour argument 6 incorrect type (undefined) expecting a Number (ZZGI32)"},
        {"draw_circle",
         {Real(5), Real(5), Real(3), Str("yes")},
         "draw_circle argument 4 incorrect type (string) expecting a Boolean (ZZGB)"},
        {"draw_healthbar",
         {Real(0), Real(0), Real(9), Real(9), Real(50), Real(0), Real(0), Real(0), Str("up"), Real(1), Real(1)},
         "draw_healthbar argument 9 incorrect type (string) expecting a Number (ZZGI32)"},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args = c.args;
        std::string error;
        CallBuiltinCatching(c.name, args, &error);
        EXPECT_EQ(error, c.message) << c.name;
        EXPECT_TRUE(Drawn().empty()) << c.name;
        for (RValue& a : args) RValue_Release(&a);
        Error_ClearPending();
    }
    // The builder keeps nothing of a refused texture: an end draws nothing.
    Call("draw_primitive_end", {});
    EXPECT_TRUE(Drawn().empty());
}

}  // namespace
