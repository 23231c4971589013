#include "runner/draw/primitives.h"

#include <algorithm>
#include <cmath>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/draw/colour.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/draw_textures.h"
#include "runner/gfx/batch.h"

namespace {
// The centre and the boundary of a rounded rectangle at the highest precision.
constexpr int32_t kMaxRoundRectPoints = 64 + 6;

VertexPC* AllocPC(int32_t kind, int32_t count) {
    return static_cast<VertexPC*>(Graphics_AllocVerts(kind, Draw_WhiteTexture(), sizeof(VertexPC), count));
}
VertexPCT* AllocPCT(int32_t kind, int32_t count) {
    return static_cast<VertexPCT*>(Graphics_AllocVerts(kind, Draw_WhiteTexture(), sizeof(VertexPCT), count));
}
inline void Put(VertexPC& v, float x, float y, float z, uint32_t colour) { v = {x, y, z, colour}; }
// Untextured: u and v are 0.
inline void Put(VertexPCT& v, float x, float y, float z, uint32_t colour) { v = {0.0f, 0.0f, colour, x, y, z}; }

uint32_t WithDrawAlpha(uint32_t colour) { return Colour_WithAlpha(colour, uint32_t(Draw_GetAlphaByte())); }

// x equals floor(x) taken to a 32-bit integer and back; values beyond that
// integer range never do.
bool IsWhole(float x) {
    if (!(x >= -2147483648.0f && x < 2147483648.0f)) return false;
    return float(int32_t(std::floor(x))) == x;
}

void LineWidth(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2) {
    const float ex = x2 - x1, ey = y2 - y1;
    const float len = std::sqrt(ex * ex + ey * ey);
    if (len == 0.0f) return;
    const float ox = Draw_PixelOffsetX(), oy = Draw_PixelOffsetY();
    x1 += ox, y1 += oy, x2 += ox, y2 += oy;
    const float h = width * 0.5f;
    const float dx = ex * h / len, dy = ey * h / len;
    VertexPC* v = AllocPC(kPrim_TriangleList, 6);
    if (!v) return;
    const float z = Draw_Depth();
    Put(v[0], x1 - dy, y1 + dx, z, c1);
    Put(v[1], x2 - dy, y2 + dx, z, c2);
    Put(v[2], x2 + dy, y2 - dx, z, c2);
    Put(v[3], x2 + dy, y2 - dx, z, c2);
    Put(v[4], x1 + dy, y1 - dx, z, c1);
    Put(v[5], x1 - dy, y1 + dx, z, c1);
}

void Triangle(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2, uint32_t c3,
              bool outline) {
    const float ox = Draw_PixelOffsetX(), oy = Draw_PixelOffsetY(), z = Draw_Depth();
    VertexPCT* v = AllocPCT(outline ? kPrim_LineStrip : kPrim_TriangleList, outline ? 4 : 3);
    if (!v) return;
    Put(v[0], x1 + ox, y1 + oy, z, c1);
    Put(v[1], x2 + ox, y2 + oy, z, c2);
    Put(v[2], x3 + ox, y3 + oy, z, c3);
    if (outline) v[3] = v[0];
}
}  // namespace

void Draw_Point(float x, float y) {
    KV_ASSERT(Thread_IsMain());
    VertexPC* v = AllocPC(kPrim_PointList, 1);
    if (v) Put(v[0], x + Draw_PixelOffsetX(), y + Draw_PixelOffsetY(), Draw_Depth(), Draw_GetColour());
}

void Draw_PointColour(float x, float y, uint32_t colour) {
    KV_ASSERT(Thread_IsMain());
    VertexPC* v = AllocPC(kPrim_PointList, 1);
    if (v) Put(v[0], x + Draw_PixelOffsetX(), y + Draw_PixelOffsetY(), Draw_Depth(), WithDrawAlpha(colour));
}

void Draw_Line(float x1, float y1, float x2, float y2) {
    KV_ASSERT(Thread_IsMain());
    const uint32_t c = Draw_GetColour();
    VertexPC* v = AllocPC(kPrim_LineList, 2);
    if (!v) return;
    const float ox = Draw_PixelOffsetX(), oy = Draw_PixelOffsetY(), z = Draw_Depth();
    Put(v[0], x1 + ox, y1 + oy, z, c);
    Put(v[1], x2 + ox, y2 + oy, z, c);
}

void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2) {
    KV_ASSERT(Thread_IsMain());
    VertexPC* v = AllocPC(kPrim_LineList, 2);
    if (!v) return;
    const float ox = Draw_PixelOffsetX(), oy = Draw_PixelOffsetY(), z = Draw_Depth();
    Put(v[0], x1 + ox, y1 + oy, z, WithDrawAlpha(colour1));
    Put(v[1], x2 + ox, y2 + oy, z, WithDrawAlpha(colour2));
}

void Draw_LineWidth(float x1, float y1, float x2, float y2, float width) {
    KV_ASSERT(Thread_IsMain());
    const uint32_t c = Draw_GetColour();
    LineWidth(x1, y1, x2, y2, width, c, c);
}

void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t colour1, uint32_t colour2) {
    KV_ASSERT(Thread_IsMain());
    LineWidth(x1, y1, x2, y2, width, WithDrawAlpha(colour1), WithDrawAlpha(colour2));
}

void Draw_Arrow(float x1, float y1, float x2, float y2, float size) {
    KV_ASSERT(Thread_IsMain());
    const float dx = x2 - x1, dy = y2 - y1;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len == 0.0f) return;
    const float s = std::min(len, size);
    const float hx = dx * s / len, hy = dy * s / len;
    Draw_Line(x1, y1, x2, y2);
    VertexPCT* v = AllocPCT(kPrim_TriangleList, 3);
    if (!v) return;
    const float ox = Draw_PixelOffsetX(), oy = Draw_PixelOffsetY(), z = Draw_Depth();
    const uint32_t c = Draw_GetColour();
    Put(v[0], x2 - hx - hy / 3.0f + ox, y2 - hy + hx / 3.0f + oy, z, c);
    Put(v[1], x2 + ox, y2 + oy, z, c);
    Put(v[2], x2 - hx + hy / 3.0f + ox, y2 - hy - hx / 3.0f + oy, z, c);
}

void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline) {
    KV_ASSERT(Thread_IsMain());
    const uint32_t c = Draw_GetColour();
    Draw_RectangleColour(x1, y1, x2, y2, c, c, c, c, outline);
}

void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          bool outline) {
    KV_ASSERT(Thread_IsMain());
    const float ox = Draw_PixelOffsetX(), oy = Draw_PixelOffsetY();
    // Only the far corner moves: the rectangle covers its last pixel row and column.
    x2 += ox;
    y2 += oy;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (IsWhole(x2)) x2 += ox * 0.01f;
    if (IsWhole(y2)) y2 += oy * 0.01f;
    c1 = WithDrawAlpha(c1), c2 = WithDrawAlpha(c2), c3 = WithDrawAlpha(c3), c4 = WithDrawAlpha(c4);
    const float z = Draw_Depth();
    if (!outline) {
        VertexPCT* v = AllocPCT(kPrim_TriangleList, 6);
        if (!v) return;
        Put(v[0], x1, y1, z, c1);
        Put(v[1], x2, y1, z, c2);
        Put(v[2], x2, y2, z, c3);
        v[3] = v[2];
        Put(v[4], x1, y2, z, c4);
        v[5] = v[0];
        return;
    }
    VertexPCT* v = AllocPCT(kPrim_LineStrip, 5);
    if (!v) return;
    Put(v[0], x1, y1, z, c1);
    Put(v[1], x2, y1, z, c2);
    Put(v[2], x2, y2, z, c3);
    Put(v[3], x1, y2, z, c4);
    v[4] = v[0];
    // The strip leaves corner pixels out on some rasterisers: light them.
    VertexPCT* p = AllocPCT(kPrim_PointList, 4);
    if (!p) return;
    for (int i = 0; i < 4; ++i) p[i] = v[i];
}

void Draw_RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline) {
    KV_ASSERT(Thread_IsMain());
    const uint32_t c = Draw_GetColour();
    Draw_RoundRectColour(x1, y1, x2, y2, rx, ry, c, c, outline);
}

void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre, uint32_t edge,
                          bool outline) {
    KV_ASSERT(Thread_IsMain());
    const float left = std::min(x1, x2), top = std::min(y1, y2);
    float right = std::max(x1, x2), bottom = std::max(y1, y2);
    if (IsWhole(right)) right += Draw_PixelOffsetX() * 0.01f;
    if (IsWhole(bottom)) bottom += Draw_PixelOffsetY() * 0.01f;
    Draw_RoundRectCore(left, top, right, bottom, rx, ry, WithDrawAlpha(centre), WithDrawAlpha(edge), outline);
}

void Draw_RoundRectCore(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre, uint32_t edge,
                        bool outline) {
    KV_ASSERT(Thread_IsMain());
    const float ox = Draw_PixelOffsetX(), oy = Draw_PixelOffsetY();
    x1 += ox, y1 += oy, x2 += ox, y2 += oy;
    const float w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);
    rx = std::min(w, rx);
    ry = std::min(h, ry);
    const float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
    const float hw = w / 2.0f - rx / 2.0f, hh = h / 2.0f - ry / 2.0f;
    const int32_t n = Draw_GetCirclePrecision();
    const float* cosines = Draw_CircleCos();
    const float* sines = Draw_CircleSin();
    // The boundary: four quarter ellipses, each starting on the table entry
    // where the previous one ended, and the first point again.
    const int32_t points = n + 5;
    float px[kMaxRoundRectPoints], py[kMaxRoundRectPoints];
    int32_t k = 0;
    const float centreX[4] = {cx + hw, cx - hw, cx - hw, cx + hw};
    const float centreY[4] = {cy + hh, cy + hh, cy - hh, cy - hh};
    for (int32_t q = 0; q < 4; ++q) {
        for (int32_t i = q * n / 4; i <= (q + 1) * n / 4; ++i, ++k) {
            px[k] = centreX[q] + rx * cosines[i] * 0.5f;
            py[k] = centreY[q] + ry * sines[i] * 0.5f;
        }
    }
    px[k] = px[0], py[k] = py[0];
    const float z = Draw_Depth();
    if (outline) {
        VertexPCT* v = AllocPCT(kPrim_LineStrip, points);
        if (!v) return;
        for (int32_t i = 0; i < points; ++i) Put(v[i], px[i], py[i], z, edge);
        return;
    }
    VertexPCT* v = AllocPCT(kPrim_TriangleList, 3 * (points - 1));
    if (!v) return;
    for (int32_t i = 0; i + 1 < points; ++i, v += 3) {
        Put(v[0], cx, cy, z, centre);
        Put(v[1], px[i], py[i], z, edge);
        Put(v[2], px[i + 1], py[i + 1], z, edge);
    }
}

void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline) {
    KV_ASSERT(Thread_IsMain());
    const uint32_t c = Draw_GetColour();
    Triangle(x1, y1, x2, y2, x3, y3, c, c, c, outline);
}

void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                         uint32_t c3, bool outline) {
    KV_ASSERT(Thread_IsMain());
    Triangle(x1, y1, x2, y2, x3, y3, WithDrawAlpha(c1), WithDrawAlpha(c2), WithDrawAlpha(c3), outline);
}

void Draw_Circle(float x, float y, float radius, bool outline) {
    KV_ASSERT(Thread_IsMain());
    const uint32_t c = Draw_GetColour();
    Draw_EllipseColour(x - radius, y - radius, x + radius, y + radius, c, c, outline);
}

void Draw_CircleColour(float x, float y, float radius, uint32_t centre, uint32_t edge, bool outline) {
    KV_ASSERT(Thread_IsMain());
    Draw_EllipseColour(x - radius, y - radius, x + radius, y + radius, WithDrawAlpha(centre), WithDrawAlpha(edge),
                       outline);
}

void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline) {
    KV_ASSERT(Thread_IsMain());
    const uint32_t c = Draw_GetColour();
    Draw_EllipseColour(x1, y1, x2, y2, c, c, outline);
}

void Draw_EllipseColourAlpha(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline) {
    KV_ASSERT(Thread_IsMain());
    Draw_EllipseColour(x1, y1, x2, y2, WithDrawAlpha(centre), WithDrawAlpha(edge), outline);
}

void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline) {
    KV_ASSERT(Thread_IsMain());
    const float ox = Draw_PixelOffsetX(), oy = Draw_PixelOffsetY();
    x1 += ox, y1 += oy, x2 += ox, y2 += oy;
    const float rx = std::fabs((x1 - x2) * 0.5f), ry = std::fabs((y1 - y2) * 0.5f);
    const float cx = (x1 + x2) * 0.5f, cy = (y1 + y2) * 0.5f;
    const int32_t n = Draw_GetCirclePrecision();
    const float* cosines = Draw_CircleCos();
    const float* sines = Draw_CircleSin();
    const float z = Draw_Depth();
    if (outline) {
        VertexPC* v = AllocPC(kPrim_LineStrip, n + 1);
        if (!v) return;
        for (int32_t i = 0; i <= n; ++i) Put(v[i], cx + rx * cosines[i], cy + ry * sines[i], z, edge);
        return;
    }
    VertexPC* v = AllocPC(kPrim_TriangleList, 3 * n);
    if (!v) return;
    for (int32_t i = 0; i < n; ++i, v += 3) {
        Put(v[0], cx, cy, z, centre);
        Put(v[1], cx + rx * cosines[i], cy + ry * sines[i], z, edge);
        Put(v[2], cx + rx * cosines[i + 1], cy + ry * sines[i + 1], z, edge);
    }
}

void Draw_Button(float x1, float y1, float x2, float y2, float up) {
    KV_ASSERT(Thread_IsMain());
    uint32_t light = 0xFFFFFF, shade = 0x808080;
    if (up != 1.0f) std::swap(light, shade);
    Draw_TriangleColour(x1, y1, x2, y1, x1, y2, light, light, light, false);
    Draw_TriangleColour(x1, y2, x2, y1, x2, y2, shade, shade, shade, false);
    const uint32_t c = Draw_GetColour();
    Draw_RectangleColour(x1 + 2, y1 + 2, x2 - 2, y2 - 2, c, c, c, c, false);
}

void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minColour,
                    uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack, bool showBorder) {
    KV_ASSERT(Thread_IsMain());
    if (showBack) {
        Draw_RectangleColour(x1, y1, x2, y2, back, back, back, back, false);
        if (showBorder) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
    }
    const float r = std::min(100.0f, std::max(0.0f, amount));
    if (r == 0.0f) return;
    const float f = r / 100.0f;
    switch (direction) {
        case 1: x1 = x2 - (x2 - x1) * f; break;
        case 2: y2 = y1 + (y2 - y1) * f; break;
        case 3: y1 = y2 - (y2 - y1) * f; break;
        default: x2 = x1 + (x2 - x1) * f; break;
    }
    const uint32_t c =
        r <= 50.0f ? Colour_Merge(minColour, midColour, r / 50.0f) : Colour_Merge(midColour, maxColour, (r - 50.0f) / 50.0f);
    Draw_RectangleColour(x1, y1, x2, y2, c, c, c, c, false);
    if (showBorder) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
}
