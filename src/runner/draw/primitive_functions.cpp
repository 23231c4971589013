#include "runner/draw/primitive_functions.h"

#include <array>
#include <iterator>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/draw/colour.h"
#include "runner/draw/draw_path.h"
#include "runner/draw/primitive_builder.h"
#include "runner/draw/primitives.h"
#include "runner/world/path.h"

namespace {

// Arguments are read strictly in order (as locals or in a loop), so that the
// error of a call with several wrong arguments names the first of them.
template <int32_t N>
std::array<float, N> Floats(const RValue* args, int32_t first = 0) {
    std::array<float, N> out;
    for (int32_t i = 0; i < N; ++i) out[size_t(i)] = ZZGF(args, first + i);
    return out;
}
template <int32_t N>
std::array<uint32_t, N> Colours(const RValue* args, int32_t first) {
    std::array<uint32_t, N> out;
    for (int32_t i = 0; i < N; ++i) out[size_t(i)] = uint32_t(ZZGI32(args, first + i));
    return out;
}
inline float F(const RValue* args, int32_t i) { return ZZGF(args, i); }
inline uint32_t C(const RValue* args, int32_t i) { return uint32_t(ZZGI32(args, i)); }
inline bool B(const RValue* args, int32_t i) { return ZZGB(args, i); }
// A few outlines are numbers that count as set above 0.
inline bool Positive(const RValue* args, int32_t i) { return ZZGF(args, i) > 0.0f; }

#define KV_BUILTIN(name) void name(RValue&, CInstance*, CInstance*, int, RValue* a)

KV_BUILTIN(F_DrawPoint) {
    const auto p = Floats<2>(a);
    Draw_Point(p[0], p[1]);
}
KV_BUILTIN(F_DrawPointColour) {
    const auto p = Floats<2>(a);
    Draw_PointColour(p[0], p[1], C(a, 2));
}
KV_BUILTIN(F_DrawLine) {
    const auto p = Floats<4>(a);
    Draw_Line(p[0], p[1], p[2], p[3]);
}
KV_BUILTIN(F_DrawLineColour) {
    const auto p = Floats<4>(a);
    const auto c = Colours<2>(a, 4);
    Draw_LineColour(p[0], p[1], p[2], p[3], c[0], c[1]);
}
KV_BUILTIN(F_DrawLineWidth) {
    const auto p = Floats<5>(a);
    Draw_LineWidth(p[0], p[1], p[2], p[3], p[4]);
}
KV_BUILTIN(F_DrawLineWidthColour) {
    const auto p = Floats<5>(a);
    const auto c = Colours<2>(a, 5);
    Draw_LineWidthColour(p[0], p[1], p[2], p[3], p[4], c[0], c[1]);
}
KV_BUILTIN(F_DrawArrow) {
    const auto p = Floats<5>(a);
    Draw_Arrow(p[0], p[1], p[2], p[3], p[4]);
}
KV_BUILTIN(F_DrawRectangle) {
    const auto p = Floats<4>(a);
    Draw_Rectangle(p[0], p[1], p[2], p[3], B(a, 4));
}
KV_BUILTIN(F_DrawRectangleColour) {
    const auto p = Floats<4>(a);
    const auto c = Colours<4>(a, 4);
    Draw_RectangleColour(p[0], p[1], p[2], p[3], c[0], c[1], c[2], c[3], B(a, 8));
}
KV_BUILTIN(F_DrawRoundRect) {
    const auto p = Floats<4>(a);
    Draw_RoundRect(p[0], p[1], p[2], p[3], 10.0f, 10.0f, B(a, 4));
}
KV_BUILTIN(F_DrawRoundRectExt) {
    const auto p = Floats<6>(a);
    Draw_RoundRect(p[0], p[1], p[2], p[3], p[4], p[5], Positive(a, 6));
}
KV_BUILTIN(F_DrawRoundRectColour) {
    const auto p = Floats<4>(a);
    const auto c = Colours<2>(a, 4);
    Draw_RoundRectColour(p[0], p[1], p[2], p[3], 10.0f, 10.0f, c[0], c[1], B(a, 6));
}
KV_BUILTIN(F_DrawRoundRectColourExt) {
    const auto p = Floats<6>(a);
    const auto c = Colours<2>(a, 6);
    Draw_RoundRectColour(p[0], p[1], p[2], p[3], p[4], p[5], c[0], c[1], B(a, 8));
}
KV_BUILTIN(F_DrawTriangle) {
    const auto p = Floats<6>(a);
    Draw_Triangle(p[0], p[1], p[2], p[3], p[4], p[5], Positive(a, 6));
}
KV_BUILTIN(F_DrawTriangleColour) {
    const auto p = Floats<6>(a);
    const auto c = Colours<3>(a, 6);
    Draw_TriangleColour(p[0], p[1], p[2], p[3], p[4], p[5], c[0], c[1], c[2], B(a, 9));
}
KV_BUILTIN(F_DrawCircle) {
    const auto p = Floats<3>(a);
    Draw_Circle(p[0], p[1], p[2], B(a, 3));
}
KV_BUILTIN(F_DrawCircleColour) {
    const auto p = Floats<3>(a);
    const auto c = Colours<2>(a, 3);
    Draw_CircleColour(p[0], p[1], p[2], c[0], c[1], B(a, 5));
}
KV_BUILTIN(F_DrawEllipse) {
    const auto p = Floats<4>(a);
    Draw_Ellipse(p[0], p[1], p[2], p[3], B(a, 4));
}
KV_BUILTIN(F_DrawEllipseColour) {
    const auto p = Floats<4>(a);
    const auto c = Colours<2>(a, 4);
    Draw_EllipseColourAlpha(p[0], p[1], p[2], p[3], c[0], c[1], B(a, 6));
}
KV_BUILTIN(F_DrawButton) {
    const auto p = Floats<4>(a);
    Draw_Button(p[0], p[1], p[2], p[3], B(a, 4) ? 1.0f : 0.0f);
}
// draw_healthbar(x1, y1, x2, y2, amount, back, low, high, direction,
// showback, showborder): the bar's middle colour is halfway from low to high.
KV_BUILTIN(F_DrawHealthbar) {
    const auto p = Floats<5>(a);
    const auto c = Colours<3>(a, 5);
    const int32_t direction = ZZGI32(a, 8);
    const bool showBack = B(a, 9);
    const bool showBorder = B(a, 10);
    Draw_Healthbar(p[0], p[1], p[2], p[3], p[4], c[0], c[1], Colour_Merge(c[1], c[2], 0.5f), c[2], direction, showBack,
                   showBorder);
}

// draw_path(path, x, y, absolute): x and y are read only for a relative path.
KV_BUILTIN(F_DrawPath) {
    const CPath* path = Path_Find(ZZGI32(a, 0));
    if (!path) {
        Error_Raise("Trying to drawn non-existing path.");
        return;
    }
    if (B(a, 3)) {
        Draw_Path(*path, 0.0f, 0.0f, true);
        return;
    }
    const auto p = Floats<2>(a, 1);
    Draw_Path(*path, p[0], p[1], false);
}

KV_BUILTIN(F_DrawPrimitiveBegin) { Draw_PrimitiveBegin(ZZGI32(a, 0), -1); }
// The texture is a page index or a page-entry handle; the builder checks both.
KV_BUILTIN(F_DrawPrimitiveBeginTexture) {
    const int32_t kind = ZZGI32(a, 0);
    Draw_PrimitiveBegin(kind, int64_t(ZZGPtrOrReal(a, 1)));
}
KV_BUILTIN(F_DrawVertex) {
    const auto p = Floats<2>(a);
    Draw_Vertex(p[0], p[1]);
}
KV_BUILTIN(F_DrawVertexColour) {
    const auto p = Floats<2>(a);
    const uint32_t colour = C(a, 2);
    Draw_VertexColour(p[0], p[1], colour, F(a, 3));
}
KV_BUILTIN(F_DrawVertexTexture) {
    const auto p = Floats<4>(a);
    Draw_VertexTexture(p[0], p[1], p[2], p[3]);
}
KV_BUILTIN(F_DrawVertexTextureColour) {
    const auto p = Floats<4>(a);
    const uint32_t colour = C(a, 4);
    Draw_VertexTextureColour(p[0], p[1], p[2], p[3], colour, F(a, 5));
}
void F_DrawPrimitiveEnd(RValue&, CInstance*, CInstance*, int, RValue*) { Draw_PrimitiveEnd(); }

#undef KV_BUILTIN

// A builtin under its name and, for a colour variant, under its "color" twin.
struct Entry {
    const char* name;
    const char* twin;
    BuiltinFunction function;
    int32_t args;
};

void AddAll(const Entry* entries, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        Function_Add(entries[i].name, entries[i].function, entries[i].args, 1);
        if (entries[i].twin) Function_Add(entries[i].twin, entries[i].function, entries[i].args, 1);
    }
}

}  // namespace

void PrimitiveFunctions_Register() {
    KV_ASSERT(Thread_IsMain());
    static const Entry kEntries[] = {
        {"draw_point", nullptr, F_DrawPoint, 2},
        {"draw_point_colour", "draw_point_color", F_DrawPointColour, 3},
        {"draw_line", nullptr, F_DrawLine, 4},
        {"draw_line_colour", "draw_line_color", F_DrawLineColour, 6},
        {"draw_line_width", nullptr, F_DrawLineWidth, 5},
        {"draw_line_width_colour", "draw_line_width_color", F_DrawLineWidthColour, 7},
        {"draw_arrow", nullptr, F_DrawArrow, 5},
        {"draw_rectangle", nullptr, F_DrawRectangle, 5},
        {"draw_rectangle_colour", "draw_rectangle_color", F_DrawRectangleColour, 9},
        {"draw_roundrect", nullptr, F_DrawRoundRect, 5},
        {"draw_roundrect_ext", nullptr, F_DrawRoundRectExt, 7},
        {"draw_roundrect_colour", "draw_roundrect_color", F_DrawRoundRectColour, 7},
        {"draw_roundrect_colour_ext", "draw_roundrect_color_ext", F_DrawRoundRectColourExt, 9},
        {"draw_triangle", nullptr, F_DrawTriangle, 7},
        {"draw_triangle_colour", "draw_triangle_color", F_DrawTriangleColour, 10},
        {"draw_circle", nullptr, F_DrawCircle, 4},
        {"draw_circle_colour", "draw_circle_color", F_DrawCircleColour, 6},
        {"draw_ellipse", nullptr, F_DrawEllipse, 5},
        {"draw_ellipse_colour", "draw_ellipse_color", F_DrawEllipseColour, 7},
        {"draw_button", nullptr, F_DrawButton, 5},
        {"draw_healthbar", nullptr, F_DrawHealthbar, 11},
        {"draw_path", nullptr, F_DrawPath, 4},
    };
    AddAll(kEntries, std::size(kEntries));
}

void PrimitiveBuilderFunctions_Register() {
    KV_ASSERT(Thread_IsMain());
    static const Entry kEntries[] = {
        {"draw_primitive_begin", nullptr, F_DrawPrimitiveBegin, 1},
        {"draw_primitive_begin_texture", nullptr, F_DrawPrimitiveBeginTexture, 2},
        {"draw_primitive_end", nullptr, F_DrawPrimitiveEnd, 0},
        {"draw_vertex", nullptr, F_DrawVertex, 2},
        {"draw_vertex_colour", "draw_vertex_color", F_DrawVertexColour, 4},
        {"draw_vertex_texture", nullptr, F_DrawVertexTexture, 4},
        {"draw_vertex_texture_colour", "draw_vertex_texture_color", F_DrawVertexTextureColour, 6},
    };
    AddAll(kEntries, std::size(kEntries));
}
