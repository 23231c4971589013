#include "runner/draw/sprite_draw.h"

#include <algorithm>
#include <cmath>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/array.h"
#include "runner/core/reftype.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/page_draw.h"
#include "runner/draw/skeleton_draw.h"
#include "runner/draw/vector_draw.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/page_quad.h"
#include "runner/gfx/sprite_frames.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/gfx/view_area.h"
#include "runner/room/room.h"
#include "runner/sprite/skeleton_instance.h"
#include "runner/sprite/sprite.h"
#include "runner/world/instance.h"

namespace {

CInstance* g_drawingInstance = nullptr;

constexpr float kDegToRad = 3.14159265358979f / 180.0f;

bool IsVector(const CSprite* s) { return s->kind == SPRITE_KIND_VECTOR || s->kind == SPRITE_KIND_VECTOR_SVG; }

void NineSliceRefused() { Error_Raise("This function can't be used to draw sprites that have nine-slice drawing enabled"); }

// The frame's entry, or null with the not-loaded message.
TexturePageEntry* FrameEntry(const CSprite* s, int32_t frame) {
    TexturePageEntry* e = frame < s->pageEntryCount ? s->pageEntries[frame] : nullptr;
    if (!e) GameConsole.Output("Error: Texture page for %s is not loaded\n", s->name ? s->name : "");
    return e;
}

// The frame of a sub-image; most are an index inside the frames already, tested here without a call.
inline int32_t FrameOf(const CSprite* s, double subImage) {
    return subImage >= 0 && subImage < double(s->numFrames) ? int32_t(subImage) : s->WrapFrame(subImage);
}

int32_t FrameTexture(const CSprite* s, int32_t frame) {
    return s->textures && frame < s->textureCount ? s->textures[frame] : -1;
}

void DrawFailed(const CSprite* s, int32_t number) {
    GameConsole.Output("Error attempting to draw sprite (%d) %s\n", number, s->name ? s->name : "");
}

bool Culled(float x, float y, float radius) {
    return Graphics_GetSpriteCull() && !Sprite_IsSphereVisible(x, y, Draw_Depth(), radius);
}

// The vector drawer of the sprite's kind.
void DrawVector(CSprite* s, int32_t frame, float ox, float oy, float x, float y, float xs, float ys, float angle,
                uint32_t colour, float alpha) {
    if (s->kind == SPRITE_KIND_VECTOR) VectorSprite_DrawSWF(s, frame, ox, oy, x, y, xs, ys, angle, colour, alpha);
    else VectorSprite_DrawSVG(s, frame, ox, oy, x, y, xs, ys, angle, colour, alpha);
}

// Vector sprites tile by drawing whole copies over the area.
void DrawVectorTiled(CSprite* s, int32_t frame, float x, float y, float xscale, float yscale, bool htiled,
                     bool vtiled, float areaX, float areaY, float areaW, float areaH, uint32_t colour, float alpha) {
    if (xscale == 0 || yscale == 0) return;
    const float tw = std::fabs(xscale) * float(s->width), th = std::fabs(yscale) * float(s->height);
    const float ox = float(s->originX) * xscale + (xscale < 0 ? tw : 0);
    const float oy = float(s->originY) * yscale + (yscale < 0 ? th : 0);
    const auto axis = [](bool tiled, float pos, float area, float size, float t, float o, float* start) {
        if (!tiled) {
            *start = pos;
            return 1;
        }
        float c = pos - area - o;
        if (t > 0 && (c < 0 || c >= t)) c = std::fmod(std::fmod(c, t) + t, t);
        if (c > 0) c -= t;
        *start = c + o + area;
        return t > 0 ? int32_t(std::ceil(size / t)) + 1 : 1;
    };
    float sx, sy;
    const int32_t columns = axis(htiled, x, areaX, areaW, tw, ox, &sx);
    const int32_t rows = axis(vtiled, y, areaY, areaH, th, oy, &sy);
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < columns; ++j)
            DrawVector(s, frame, float(s->originX), float(s->originY), sx + float(j) * tw, sy + float(i) * th, xscale,
                       yscale, 0, colour, alpha);
}

}  // namespace

CInstance* Sprite_DrawingInstance() {
    KV_ASSERT(Thread_IsMain());
    return g_drawingInstance;
}

namespace {
// A skeletal sprite poses the instance it is drawn for (its own skeleton), or
// its first animation at the frame when drawn for none.
void DrawSkeletal(CSprite* s, CInstance* instance, double frame, float x, float y, float xscale, float yscale,
                  float angle, uint32_t colour, float alpha) {
    if (!s->skeleton) return;
    SkeletonEventTargetScope target(instance);
    SkeletonDraw_ForInstance(s->skeleton, float(frame), x, y, xscale, yscale, angle, colour, alpha, s);
}
}  // namespace

bool Sprite_IsSphereVisible(float x, float y, float z, float radius) {
    KV_ASSERT(Thread_IsMain());
    const float* m = Graphics_GetMatrixPtr(kMatrixWorld);
    float s = 0;
    for (int c = 0; c < 3; ++c)
        s = std::max(s, std::sqrt(m[c] * m[c] + m[4 + c] * m[4 + c] + m[8 + c] * m[8 + c]));
    const float px = x * m[0] + y * m[4] + z * m[8] + m[12];
    const float py = x * m[1] + y * m[5] + z * m[9] + m[13];
    const float pz = x * m[2] + y * m[6] + z * m[10] + m[14];
    return !Frustum_SphereOutside(Graphics_GetViewProjMatrix(), px, py, pz, radius * s);
}

// ---- the draw methods ------------------------------------------------------------------------

void Sprite_DrawExt(CSprite* sprite, double subImage, float x, float y, float xscale, float yscale, float angle,
                    uint32_t colour, float alpha) {
    KV_ASSERT(Thread_IsMain());
    if (sprite->numFrames < 1 || (sprite->sequence && subImage < 0)) return;
    const int32_t frame = FrameOf(sprite, subImage);
    if (sprite->kind != SPRITE_KIND_SKELETAL &&
        Culled(x, y, float(sprite->cullRadius) * std::max(std::fabs(xscale), std::fabs(yscale))))
        return;
    if (IsVector(sprite))
        return DrawVector(sprite, frame, float(sprite->originX), float(sprite->originY), x, y, xscale, yscale, angle,
                          colour, alpha);
    if (sprite->kind == SPRITE_KIND_SKELETAL)
        return DrawSkeletal(sprite, g_drawingInstance, subImage, x, y, xscale, yscale, angle, colour, alpha);
    if (sprite->kind != SPRITE_KIND_BITMAP) return;
    if (sprite->NineSliceEnabled()) {
        NineSlice_Draw(sprite->nineSlice, x, y, float(sprite->width) * xscale, float(sprite->height) * yscale, angle,
                       colour, alpha, frame, sprite, 0);
        return;
    }
    const float radians = angle * kDegToRad;
    bool drawn;
    if (sprite->pageEntries) {
        TexturePageEntry* e = FrameEntry(sprite, frame);
        if (!e) return;
        drawn = TPE_DrawExt(e, float(sprite->originX), float(sprite->originY), x, y, xscale, yscale, radians, colour,
                            alpha);
    } else {
        drawn = Texture_DrawExt(FrameTexture(sprite, frame), float(sprite->originX), float(sprite->originY), x, y,
                                xscale, yscale, radians, colour, alpha);
    }
    if (!drawn) GameConsole.Output("Error attempting to draw sprite %s\n", sprite->name ? sprite->name : "");
}

void Sprite_Draw(CSprite* sprite, double subImage, float x, float y) {
    KV_ASSERT(Thread_IsMain());
    if (sprite->numFrames < 1 || (sprite->sequence && subImage < 0)) return;
    if (sprite->kind != SPRITE_KIND_SKELETAL && Culled(x, y, float(sprite->cullRadius))) return;
    if (IsVector(sprite))
        return DrawVector(sprite, FrameOf(sprite, subImage), float(sprite->originX), float(sprite->originY), x, y, 1, 1,
                          0, 0xFFFFFFFFu, 1);
    if (sprite->kind == SPRITE_KIND_SKELETAL)
        return DrawSkeletal(sprite, nullptr, subImage, x, y, 1, 1, 0, 0xFFFFFF, 1);
    if (sprite->kind != SPRITE_KIND_BITMAP) return;
    const int32_t frame = FrameOf(sprite, subImage);
    if (sprite->NineSliceEnabled()) {
        NineSlice_Draw(sprite->nineSlice, x, y, float(sprite->width), float(sprite->height), 0, 0xFFFFFFFFu, 1, frame,
                       sprite, 0);
        return;
    }
    if (sprite->pageEntries) {
        TexturePageEntry* e = FrameEntry(sprite, frame);
        if (e && !TPE_Draw(e, x - float(sprite->originX), y - float(sprite->originY))) DrawFailed(sprite, 7);
    } else if (!Texture_Draw(FrameTexture(sprite, frame), x - float(sprite->originX), y - float(sprite->originY))) {
        DrawFailed(sprite, 6);
    }
}

void Sprite_DrawInstance(CSprite* sprite, CInstance* instance) {
    KV_ASSERT(Thread_IsMain());
    if (sprite->kind != SPRITE_KIND_SKELETAL && Culled(instance->x, instance->y, float(sprite->cullRadius))) return;
    if (sprite->numFrames >= 1 && IsVector(sprite))
        return DrawVector(sprite, sprite->WrapFrameTruncated(instance->image_index), float(sprite->originX),
                          float(sprite->originY), instance->x, instance->y, 1, 1, 0, 0xFFFFFFFFu, 1);
    if (sprite->kind == SPRITE_KIND_SKELETAL) {
        const double f = double(instance->GetImageIndex() + instance->skeleton_frame_carry);
        instance->skeleton_frame_carry = 0;
        return DrawSkeletal(sprite, instance, f, instance->x, instance->y, 1, 1, 0, 0xFFFFFF, 1);
    }
    if (sprite->numFrames < 1 || sprite->kind != SPRITE_KIND_BITMAP) return;
    const int32_t frame = sprite->WrapFrameTruncated(instance->image_index);
    if (sprite->NineSliceEnabled()) {
        // A real modulo first, then the truncation.
        const double n = sprite->numFrames, i = instance->image_index;
        const int32_t wrapped = sprite->WrapFrameTruncated(std::fmod(std::fmod(i, n) + n, n));
        NineSlice_Draw(sprite->nineSlice, instance->x, instance->y, float(sprite->width), float(sprite->height), 0,
                       0xFFFFFFFFu, 1, wrapped, sprite, 0);
        return;
    }
    const float x = instance->x - float(sprite->originX), y = instance->y - float(sprite->originY);
    if (sprite->pageEntries) {
        TexturePageEntry* e = FrameEntry(sprite, frame);
        if (e && !TPE_Draw(e, x, y)) DrawFailed(sprite, 9);
    } else if (!Texture_Draw(FrameTexture(sprite, frame), x, y)) {
        DrawFailed(sprite, 8);
    }
}

void Sprite_DrawInstanceExt(CSprite* sprite, CInstance* instance) {
    KV_ASSERT(Thread_IsMain());
    if (sprite->numFrames < 1) return;
    const int32_t frame = sprite->WrapFrame(instance->image_index);
    const float x = instance->x, y = instance->y, xs = instance->image_xscale, ys = instance->image_yscale;
    if (sprite->kind != SPRITE_KIND_SKELETAL &&
        Culled(x, y, float(sprite->cullRadius) * std::max(std::fabs(xs), std::fabs(ys))))
        return;
    if (sprite->kind == SPRITE_KIND_SKELETAL) {
        const double f = double(instance->GetImageIndex() + instance->skeleton_frame_carry);
        instance->skeleton_frame_carry = 0;
        return DrawSkeletal(sprite, instance, f, x, y, xs, ys, instance->image_angle, instance->image_blend,
                            instance->image_alpha);
    }
    const uint32_t colour = instance->image_blend;
    const float alpha = instance->image_alpha, angle = instance->image_angle;
    if (IsVector(sprite))
        return DrawVector(sprite, frame, float(sprite->originX), float(sprite->originY), x, y, xs, ys, angle, colour,
                          alpha);
    if (sprite->kind != SPRITE_KIND_BITMAP) return;
    if (sprite->NineSliceEnabled()) {
        NineSlice_Draw(sprite->nineSlice, x, y, float(sprite->width) * xs, float(sprite->height) * ys, angle, colour,
                       alpha, frame, sprite, 0);
        return;
    }
    const float radians = angle * kDegToRad;
    if (sprite->pageEntries) {
        TexturePageEntry* e = FrameEntry(sprite, frame);
        if (e && !TPE_DrawExt(e, float(sprite->originX), float(sprite->originY), x, y, xs, ys, radians, colour, alpha))
            DrawFailed(sprite, 3);
    } else if (!Texture_DrawExt(FrameTexture(sprite, frame), float(sprite->originX), float(sprite->originY), x, y, xs,
                                ys, radians, colour, alpha)) {
        DrawFailed(sprite, 4);
    }
}

void Sprite_DrawGeneral(CSprite* sprite, double subImage, float left, float top, float w, float h, float x, float y,
                        float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                        float alpha) {
    KV_ASSERT(Thread_IsMain());
    if (sprite->numFrames < 1 || (sprite->sequence && subImage < 0)) return;
    const int32_t frame = FrameOf(sprite, subImage);
    if (sprite->kind != SPRITE_KIND_BITMAP) return;
    if (Graphics_GetSpriteCull()) {
        const double W = double(w) * xscale, H = double(h) * yscale, t = double(angle) * 3.141592653589793 / 180.0;
        const double cx = x + (W * std::cos(t) + H * std::sin(t)) / 2, cy = y + (-W * std::sin(t) + H * std::cos(t)) / 2;
        if (Culled(float(cx), float(cy), float(std::sqrt(W * W + H * H) / 2))) return;
    }
    if (sprite->NineSliceEnabled()) return NineSliceRefused();
    const float radians = angle * kDegToRad;
    if (sprite->pageEntries) {
        TexturePageEntry* e = FrameEntry(sprite, frame);
        if (e && !TPE_DrawGeneral(e, left, top, w, h, x, y, xscale, yscale, radians, c1, c2, c3, c4, alpha))
            DrawFailed(sprite, 14);
    } else if (!Texture_DrawGeneral(FrameTexture(sprite, frame), left, top, w, h, x, y, xscale, yscale, radians, c1, c2,
                                    c3, c4, alpha)) {
        DrawFailed(sprite, 15);
    }
}

void Sprite_DrawPart(CSprite* sprite, double subImage, float left, float top, float w, float h, float x, float y,
                     float xscale, float yscale, uint32_t colour, float alpha) {
    KV_ASSERT(Thread_IsMain());
    if (sprite->numFrames < 1 || (sprite->sequence && subImage < 0)) return;
    const int32_t frame = FrameOf(sprite, subImage);
    if (sprite->kind != SPRITE_KIND_BITMAP) return;
    if (sprite->NineSliceEnabled()) return NineSliceRefused();
    if (sprite->pageEntries) {
        TexturePageEntry* e = FrameEntry(sprite, frame);
        if (e && !TPE_DrawPart(e, left, top, w, h, x, y, xscale, yscale, 0, colour, alpha)) DrawFailed(sprite, 12);
    } else if (!Texture_DrawPart(FrameTexture(sprite, frame), left, top, w, h, x, y, xscale, yscale, 0, colour,
                                 alpha)) {
        DrawFailed(sprite, 13);
    }
}

void Sprite_DrawPos(CSprite* sprite, double subImage, float x1, float y1, float x2, float y2, float x3, float y3,
                    float x4, float y4, uint32_t colour, float alpha) {
    KV_ASSERT(Thread_IsMain());
    if (sprite->numFrames < 1 || (sprite->sequence && subImage < 0)) return;
    const int32_t frame = FrameOf(sprite, subImage);
    if (sprite->NineSliceEnabled()) return NineSliceRefused();
    if (!sprite->pageEntries) return;
    TexturePageEntry* e = FrameEntry(sprite, frame);
    if (e && !TPE_DrawPos(e, x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha)) DrawFailed(sprite, 5);
}

void Sprite_DrawStretched(CSprite* sprite, double subImage, float x, float y, float w, float h, uint32_t colour,
                          float alpha) {
    KV_ASSERT(Thread_IsMain());
    if (sprite->numFrames < 1 || w <= 0 || h <= 0 || sprite->width <= 0 || sprite->height <= 0 ||
        (sprite->sequence && subImage < 0))
        return;
    const int32_t frame = FrameOf(sprite, subImage);
    // The first layout wraps the truncated sub-image itself.
    const int32_t vectorFrame = sprite->kind == SPRITE_KIND_VECTOR ? int32_t(subImage) : frame;
    if (IsVector(sprite))
        return DrawVector(sprite, vectorFrame, 0, 0, x, y, w / float(sprite->width), h / float(sprite->height), 0,
                          colour, alpha);
    if (sprite->kind != SPRITE_KIND_BITMAP) return;
    if (sprite->NineSliceEnabled()) {
        NineSlice_Draw(sprite->nineSlice, x, y, w, h, 0, colour, alpha, frame, sprite, 1);
        return;
    }
    const float xs = w / float(sprite->width), ys = h / float(sprite->height);
    if (sprite->pageEntries) {
        TexturePageEntry* e = FrameEntry(sprite, frame);
        if (e && !TPE_DrawExt(e, 0, 0, x, y, xs, ys, 0, colour, alpha)) DrawFailed(sprite, 10);
    } else if (!Texture_DrawExt(FrameTexture(sprite, frame), 0, 0, x, y, xs, ys, 0, colour, alpha)) {
        DrawFailed(sprite, 11);
    }
}

void Sprite_DrawTiled(CSprite* sprite, double subImage, float x, float y, float xscale, float yscale, bool htiled,
                      bool vtiled, float areaX, float areaY, float areaW, float areaH, uint32_t colour, float alpha) {
    KV_ASSERT(Thread_IsMain());
    if (sprite->numFrames < 1 || (sprite->sequence && subImage < 0)) return;
    const int32_t frame = FrameOf(sprite, subImage);
    if (IsVector(sprite))
        return DrawVectorTiled(sprite, sprite->kind == SPRITE_KIND_VECTOR ? int32_t(subImage) : frame, x, y, xscale,
                               yscale, htiled, vtiled, areaX, areaY, areaW, areaH, colour, alpha);
    if (sprite->kind != SPRITE_KIND_BITMAP) return;
    if (sprite->NineSliceEnabled()) return NineSliceRefused();
    if (sprite->pageEntries) {
        TexturePageEntry* e = FrameEntry(sprite, frame);
        if (e && !TPE_DrawTiled(e, float(sprite->originX), float(sprite->originY), x, y, xscale, yscale, htiled, vtiled,
                                colour, alpha))
            DrawFailed(sprite, 16);
    } else if (!Texture_DrawTiled(FrameTexture(sprite, frame), float(sprite->originX), float(sprite->originY), x, y,
                                  xscale, yscale, htiled, vtiled, areaX, areaY, areaW, areaH, colour, alpha)) {
        DrawFailed(sprite, 17);
    }
}

// ---- nine-slice ----------------------------------------------------------------------------

void NineSlice_Draw(CNineSliceData* n, float x, float y, float width, float height, float angle, uint32_t colour,
                    float alpha, int32_t frame, const CSprite* s, int32_t placement) {
    KV_ASSERT(Thread_IsMain());
    if (!n || !s || s->kind != SPRITE_KIND_BITMAP || s->numFrames < 1) return;
    frame %= s->numFrames;
    if (frame < 0) frame += s->numFrames;
    // The frame's page and where the frame lies on it.
    float srcX = 0, srcY = 0, kx = 1, ky = 1, tgtX = 0, tgtY = 0, tgtW = float(s->width), tgtH = float(s->height);
    int32_t texture = -1;
    if (s->pageEntries) {
        const TexturePageEntry* e = frame < s->pageEntryCount ? s->pageEntries[frame] : nullptr;
        if (!e || e->sourceWidth <= 0 || e->sourceHeight <= 0) return;
        texture = TPE_TextureId(*e);
        srcX = e->sourceX, srcY = e->sourceY;
        kx = float(e->targetWidth) / float(e->sourceWidth), ky = float(e->targetHeight) / float(e->sourceHeight);
        tgtX = e->targetX, tgtY = e->targetY, tgtW = e->targetWidth, tgtH = e->targetHeight;
    } else {
        texture = FrameTexture(s, frame);
    }
    const TexturePage* page = Texture_Get(texture);
    if (!page || !page->texture || page->width <= 0 || page->height <= 0) return;
    const float sw = float(s->width), sh = float(s->height);
    const float W = std::fabs(width), H = std::fabs(height);
    struct Axis {
        float e[4];  // source edges in frame pixels
        float t[4];  // target edges, before the drawn size's sign
    };
    const auto axis = [](float size, float drawn, float a, float b, float trimStart, float trimSize) {
        Axis r{};
        float A = a, B = b, centre;
        const float middle = size - a - b;
        if (a > drawn) {
            A = drawn, B = 0, centre = 0;
        } else if (drawn < a + b) {
            B = drawn - a, centre = 0;
        } else {
            // Borders that leave no middle in the frame have nothing to stretch.
            centre = middle > 0 ? (drawn - a - b) / middle : 0;
        }
        r.e[0] = 0, r.e[1] = A, r.e[2] = middle + A, r.e[3] = r.e[2] + B;
        for (float& v : r.e) {
            v = std::max(v, trimStart);
            if (trimStart + trimSize < size) v = std::min(v, trimStart + trimSize);
        }
        r.t[0] = r.e[0], r.t[1] = r.e[1], r.t[2] = r.t[1] + (r.e[2] - r.e[1]) * centre;
        r.t[3] = r.t[2] + (r.e[3] - r.e[2]);
        return r;
    };
    const Axis ax = axis(sw, W, float(n->left), float(n->right), tgtX, tgtW);
    const Axis ay = axis(sh, H, float(n->top), float(n->bottom), tgtY, tgtH);
    const float signX = width < 0 ? -1.0f : 1.0f, signY = height < 0 ? -1.0f : 1.0f;
    const float ox = placement == 1 ? 0 : W / sw * float(s->originX) * signX;
    const float oy = placement == 1 ? 0 : H / sh * float(s->originY) * signY;
    const float a = angle * kDegToRad, c = std::cos(a), sn = std::sin(a);
    const auto place = [&](float px, float py, float* outX, float* outY) {
        const float dx = px * signX - ox, dy = py * signY - oy;
        if (angle == 0) {
            *outX = x + dx, *outY = y + dy;
        } else {
            *outX = x + dx * c + dy * sn, *outY = y - dx * sn + dy * c;
        }
    };
    const float pw = float(page->width) * kx, ph = float(page->height) * ky;
    const auto u = [&](float p) { return (srcX * kx + (p - tgtX)) / pw; };
    const auto v = [&](float p) { return (srcY * ky + (p - tgtY)) / ph; };
    const int32_t byte = std::clamp(int32_t(alpha * 255), 0, 255);
    const uint32_t word = uint32_t(byte) << 24 | (colour & 0xFFFFFFu);
    const uint32_t colours[4] = {word, word, word, word};
    const auto quad = [&](float X0, float Y0, float X1, float Y1, float u0, float v0, float u1, float v1) {
        QuadCorners q;
        const float xs[4] = {X0, X1, X1, X0}, ys[4] = {Y0, Y0, Y1, Y1};
        for (int k = 0; k < 4; ++k) place(xs[k], ys[k], &q.x[k], &q.y[k]);
        TPE_WriteQuad(page->texture, q, u(u0), v(v0), u(u1), v(v1), colours);
    };
    // The region of each cell: corners always stretch.
    const int32_t region[3][3] = {{-1, NINESLICE_TOP, -1},
                                  {NINESLICE_LEFT, NINESLICE_CENTRE, NINESLICE_RIGHT},
                                  {-1, NINESLICE_BOTTOM, -1}};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const int32_t mode = region[row][col] < 0 ? NINESLICE_STRETCH : n->tileModes[region[row][col]];
            const float xa = ax.e[col], xb = ax.e[col + 1], ya = ay.e[row], yb = ay.e[row + 1];
            const float Xa = ax.t[col], Xb = ax.t[col + 1], Ya = ay.t[row], Yb = ay.t[row + 1];
            if (mode == NINESLICE_HIDE || xb <= xa || yb <= ya) continue;
            if (mode < NINESLICE_REPEAT || mode > NINESLICE_BLANK) {
                quad(Xa, Ya, Xb, Yb, xa, ya, xb, yb);
                continue;
            }
            // Tiles of the source's own size from the cell's top-left corner,
            // the last ones cut at the cell's far edge.
            const float tw = xb - xa, th = yb - ya;
            const int32_t cols = mode == NINESLICE_BLANK ? 1 : int32_t(std::ceil((Xb - Xa) / tw));
            const int32_t rows = mode == NINESLICE_BLANK ? 1 : int32_t(std::ceil((Yb - Ya) / th));
            for (int32_t i = 0; i < rows; ++i) {
                const float Y0 = Ya + float(i) * th, Y1 = std::min(Y0 + th, Yb);
                if (Y0 >= Yb) break;
                const float fy = (Y1 - Y0) / th;
                const bool flipY = mode == NINESLICE_MIRROR && (i & 1);
                const float v0 = flipY ? yb : ya, v1 = flipY ? yb - th * fy : ya + th * fy;
                for (int32_t j = 0; j < cols; ++j) {
                    const float X0 = Xa + float(j) * tw, X1 = std::min(X0 + tw, Xb);
                    if (X0 >= Xb) break;
                    const float fx = (X1 - X0) / tw;
                    const bool flipX = mode == NINESLICE_MIRROR && (j & 1);
                    const float u0 = flipX ? xb : xa, u1 = flipX ? xb - tw * fx : xa + tw * fx;
                    quad(X0, Y0, X1, Y1, u0, v0, u1, v1);
                }
            }
        }
    }
    n->dirty = false;
}

// ---- builtins ------------------------------------------------------------------------------

namespace {

bool IsInstance(const CInstance* self) { return self && self->objectKind == OBJECT_KIND_INSTANCE; }

// The sub-image (argument 1): an instance's own frame for a negative one.
// Kept in double, as the value came: 1e300 must not become an infinity.
double SubImage(CInstance* self, RValue* args) {
    const double sub = args[1].kind == KIND_REAL ? args[1].real : double(ZZGF_Slow(args, 1));
    return sub < 0 && IsInstance(self) ? double(self->GetImageIndex()) : sub;
}

// The sprite of argument 0; null after the error.
CSprite* SpriteArg(RValue* args, const char* missing = nullptr) {
    const int32_t index = ZZGRef(args, 0, REFTYPE_SPRITE, Sprite_TableSize(), Sprite_Slots(), false, false);
    if (index < 0) return nullptr;
    CSprite* s = Sprite_Get(index);
    if (!s) {
        if (missing) Error_RaiseText(missing);
        else Error_Raise("Unable to render sprite %d\n", index);
    }
    return s;
}

// The builtin's own refusal of vector or skeletal sprites.
bool Refused(const CSprite* s, const char* builtin, bool vector, bool skeletal) {
    if (vector && IsVector(s)) {
        Error_Raise("%s: not supported for vector sprites", builtin);
        return true;
    }
    if (skeletal && s->kind == SPRITE_KIND_SKELETAL) {
        Error_Raise("%s: not supported for skeleton based sprites", builtin);
        return true;
    }
    return false;
}

void F_DrawSprite(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const double sub = SubImage(self, args);
    if (CSprite* s = SpriteArg(args)) Sprite_Draw(s, sub, ZZGF(args, 2), ZZGF(args, 3));
}

void F_DrawSpriteExt(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const double sub = SubImage(self, args);
    CSprite* s = SpriteArg(args);
    if (!s) return;
    CInstance* previous = g_drawingInstance;
    g_drawingInstance = IsInstance(self) && self->sprite_index == s->index ? self : nullptr;
    Sprite_DrawExt(s, sub, ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5), ZZGF(args, 6),
                   uint32_t(ZZGI32(args, 7)), ZZGF(args, 8));
    g_drawingInstance = previous;
}

void F_DrawSpriteGeneral(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const double sub = SubImage(self, args);
    CSprite* s = SpriteArg(args);
    if (!s || Refused(s, "draw_sprite_general", true, true)) return;
    Sprite_DrawGeneral(s, sub, ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5), ZZGF(args, 6), ZZGF(args, 7),
                       ZZGF(args, 8), ZZGF(args, 9), ZZGF(args, 10), uint32_t(ZZGI32(args, 11)),
                       uint32_t(ZZGI32(args, 12)), uint32_t(ZZGI32(args, 13)), uint32_t(ZZGI32(args, 14)),
                       ZZGF(args, 15));
}

void F_DrawSpritePart(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const double sub = SubImage(self, args);
    CSprite* s = SpriteArg(args);
    if (!s || Refused(s, "draw_sprite_part", true, true)) return;
    Sprite_DrawPart(s, sub, ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5), ZZGF(args, 6), ZZGF(args, 7), 1,
                    1, 0xFFFFFF, Draw_GetAlpha());
}

void F_DrawSpritePartExt(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const double sub = SubImage(self, args);
    CSprite* s = SpriteArg(args);
    if (!s || Refused(s, "draw_sprite_part_ext", true, true)) return;
    Sprite_DrawPart(s, sub, ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5), ZZGF(args, 6), ZZGF(args, 7),
                    ZZGF(args, 8), ZZGF(args, 9), uint32_t(ZZGI32(args, 10)), ZZGF(args, 11));
}

void F_DrawSpritePos(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const double sub = SubImage(self, args);
    CSprite* s = SpriteArg(args, "Trying to draw non-existing sprite.");
    if (!s || Refused(s, "draw_sprite_pos", true, true)) return;
    Sprite_DrawPos(s, sub, ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5), ZZGF(args, 6), ZZGF(args, 7),
                   ZZGF(args, 8), ZZGF(args, 9), 0xFFFFFFFFu, ZZGF(args, 10));
}

void F_DrawSpriteStretched(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const double sub = SubImage(self, args);
    CSprite* s = SpriteArg(args);
    if (!s || Refused(s, "draw_sprite_stretched", false, true)) return;
    Sprite_DrawStretched(s, sub, ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5), 0xFFFFFF, Draw_GetAlpha());
}

void F_DrawSpriteStretchedExt(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const double sub = SubImage(self, args);
    CSprite* s = SpriteArg(args);
    if (!s || Refused(s, "draw_sprite_stretched_ext", false, true)) return;
    Sprite_DrawStretched(s, sub, ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5), uint32_t(ZZGI32(args, 6)),
                         ZZGF(args, 7));
}

void Tiled(CInstance* self, RValue* args, const char* builtin, bool ext) {
    const double sub = SubImage(self, args);
    CSprite* s = SpriteArg(args);
    if (!s || Refused(s, builtin, false, true)) return;
    const CRoom* room = Room_Current();
    if (!room) return;
    const float x = ZZGF(args, 2), y = ZZGF(args, 3);
    const float xs = ext ? ZZGF(args, 4) : 1, ys = ext ? ZZGF(args, 5) : 1;
    const uint32_t colour = ext ? uint32_t(ZZGI32(args, 6)) : 0xFFFFFFu;
    const float alpha = ext ? ZZGF(args, 7) : Draw_GetAlpha();
    Sprite_DrawTiled(s, sub, x, y, xs, ys, true, true, 0, 0, float(room->width), float(room->height), colour, alpha);
}

void F_DrawSpriteTiled(RValue&, CInstance* self, CInstance*, int, RValue* args) { Tiled(self, args, "draw_sprite_tiled", false); }

void F_DrawSpriteTiledExt(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    Tiled(self, args, "draw_sprite_tiled_ext", true);
}

void F_DrawSelf(RValue&, CInstance* self, CInstance*, int, RValue*) {
    if (!IsInstance(self)) {
        Error_Raise("draw_self() can only be called from an instance\n");
        return;
    }
    CSprite* s = Sprite_Get(self->sprite_index);
    if (!s) return;
    const double frame = double(self->GetImageIndex() + self->skeleton_frame_carry);
    self->skeleton_frame_carry = 0;
    g_drawingInstance = self;
    Sprite_DrawExt(s, frame, self->x, self->y, self->image_xscale, self->image_yscale, self->image_angle,
                   self->image_blend, self->image_alpha);
    g_drawingInstance = nullptr;
}

}  // namespace

void SpriteDrawFunctions_Register() {
    KV_ASSERT(Thread_IsMain());
    Function_Add("draw_self", F_DrawSelf, 0, 1);
    Function_Add("draw_sprite", F_DrawSprite, 4, 1);
    Function_Add("draw_sprite_ext", F_DrawSpriteExt, 9, 1);
    Function_Add("draw_sprite_general", F_DrawSpriteGeneral, 16, 1);
    Function_Add("draw_sprite_part", F_DrawSpritePart, 8, 1);
    Function_Add("draw_sprite_part_ext", F_DrawSpritePartExt, 12, 1);
    Function_Add("draw_sprite_pos", F_DrawSpritePos, 11, 1);
    Function_Add("draw_sprite_stretched", F_DrawSpriteStretched, 6, 1);
    Function_Add("draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8, 1);
    Function_Add("draw_sprite_tiled", F_DrawSpriteTiled, 4, 1);
    Function_Add("draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8, 1);
}
