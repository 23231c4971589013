#include "runner/draw/surface_draw.h"

#include <cmath>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/draw/colour.h"
#include "runner/draw/draw_state.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"

namespace {

constexpr float kDegToRad = 0.017453292f;
// Tiles beyond this many in one call are not drawn: a tiny scale over a large
// area would otherwise fill the batch for nothing anyone can see.
constexpr int64_t kMaxTiles = 1 << 20;

GR_Texture* SurfaceTexture(int32_t id, const Surface** surface) {
    const Surface* s = Surface_Get(id);
    *surface = s;
    return s && s->texture >= 0 ? Texture_GetGPUTexture(s->texture) : nullptr;
}

uint32_t Vertex(uint32_t colour, uint32_t alphaByte) { return (colour & 0xFFFFFFu) | (alphaByte << 24); }

// The rectangle (left, top, width, height) of the texture, cut to it, at
// (x, y) scaled and turned about (x, y).
void Quad(GR_Texture* t, float left, float top, float width, float height, float x, float y, float xscale, float yscale,
          float angle, const uint32_t colours[4], float alpha) {
    const float tw = float(t->width), th = float(t->height);
    if (left < 0) {
        x -= left * xscale;
        width += left;
        left = 0;
    }
    if (top < 0) {
        y -= top * yscale;
        height += top;
        top = 0;
    }
    if (left + width > tw) width = tw - left;
    if (top + height > th) height = th - top;
    if (width <= 0 || height <= 0 || tw <= 0 || th <= 0) return;

    auto* v = static_cast<VertexPCT*>(Graphics_AllocVerts(kPrim_TriangleList, t, sizeof(VertexPCT), 6));
    if (!v) return;
    const float u0 = left / tw, v0 = top / th, u1 = (left + width) / tw, v1 = (top + height) / th;
    const float w = width * xscale, h = height * yscale;
    const float a = angle * kDegToRad;
    const float c = std::cos(a), s = std::sin(a);
    // Corner (dx, dy) from the drawing position, turned anticlockwise on screen.
    auto at = [&](float dx, float dy, float& ox, float& oy) {
        ox = x + dx * c + dy * s;
        oy = y - dx * s + dy * c;
    };
    const uint32_t ab = Colour_AlphaToByte(alpha);
    float x0, y0, x1, y1, x2, y2, x3, y3;
    at(0, 0, x0, y0);
    at(w, 0, x1, y1);
    at(w, h, x2, y2);
    at(0, h, x3, y3);
    const float z = Draw_Depth();
    v[0] = VertexPCT{u0, v0, Vertex(colours[0], ab), x0, y0, z};
    v[1] = VertexPCT{u1, v0, Vertex(colours[1], ab), x1, y1, z};
    v[2] = VertexPCT{u1, v1, Vertex(colours[2], ab), x2, y2, z};
    v[3] = v[2];
    v[4] = VertexPCT{u0, v1, Vertex(colours[3], ab), x3, y3, z};
    v[5] = v[0];
}

void Plain(int32_t id, float left, float top, float width, float height, float x, float y, float xscale, float yscale,
           float angle, uint32_t colour, float alpha) {
    const Surface* s;
    GR_Texture* t = SurfaceTexture(id, &s);
    if (!t) return;
    const uint32_t colours[4] = {colour, colour, colour, colour};
    Quad(t, left, top, width, height, x, y, xscale, yscale, angle, colours, alpha);
}

}  // namespace

void Surface_Draw(int32_t id, float x, float y) {
    KV_ASSERT(Thread_IsMain());
    const Surface* s = Surface_Get(id);
    if (s) Plain(id, 0, 0, float(s->width), float(s->height), x, y, 1, 1, 0, 0xFFFFFFu, Draw_GetAlpha());
}

void Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                     float alpha) {
    KV_ASSERT(Thread_IsMain());
    const Surface* s = Surface_Get(id);
    if (s) Plain(id, 0, 0, float(s->width), float(s->height), x, y, xscale, yscale, angle, colour, alpha);
}

void Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha) {
    KV_ASSERT(Thread_IsMain());
    const Surface* s = Surface_Get(id);
    if (!s || width <= 0 || height <= 0 || s->width <= 0 || s->height <= 0) return;
    Plain(id, 0, 0, float(s->width), float(s->height), x, y, width / float(s->width), height / float(s->height), 0,
          colour, alpha);
}

void Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
    KV_ASSERT(Thread_IsMain());
    const Surface* s;
    GR_Texture* t = SurfaceTexture(id, &s);
    if (!t) return;
    const uint32_t colours[4] = {c1, c2, c3, c4};
    Quad(t, left, top, width, height, x, y, xscale, yscale, angle, colours, alpha);
}

bool Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, uint32_t colour, float alpha) {
    KV_ASSERT(Thread_IsMain());
    if (!Surface_Exists(id)) {
        Error_Raise("Trying to use non-existing surface.");
        return false;
    }
    Plain(id, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
    return true;
}

void Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool tileX, bool tileY, float areaLeft,
                       float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha) {
    KV_ASSERT(Thread_IsMain());
    const Surface* s;
    GR_Texture* t = SurfaceTexture(id, &s);
    if (!t) return;
    const float w = std::fabs(float(s->width) * xscale), h = std::fabs(float(s->height) * yscale);
    if (!(w > 0) || !(h > 0)) return;
    // The first copy at or before the area's edge, in steps of one copy from (x, y).
    float x0 = x, y0 = y;
    int64_t columns = 1, rows = 1;
    if (tileX) {
        x0 = x - std::ceil((x - areaLeft) / w) * w;
        columns = int64_t(std::ceil((areaLeft + areaWidth - x0) / w));
    }
    if (tileY) {
        y0 = y - std::ceil((y - areaTop) / h) * h;
        rows = int64_t(std::ceil((areaTop + areaHeight - y0) / h));
    }
    if (columns <= 0 || rows <= 0 || columns * rows > kMaxTiles) return;
    const uint32_t colours[4] = {colour, colour, colour, colour};
    // A negative scale mirrors each copy in place.
    const float ox = xscale < 0 ? w : 0, oy = yscale < 0 ? h : 0;
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t c = 0; c < columns; ++c)
            Quad(t, 0, 0, float(s->width), float(s->height), x0 + float(c) * w + ox, y0 + float(r) * h + oy, xscale,
                 yscale, 0, colours, alpha);
}
