#include "runner/draw/page_draw.h"

#include <algorithm>
#include <cmath>

#include "runner/draw/draw_state.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/page_quad.h"
#include "runner/gfx/texture_page.h"
#include "runner/gfx/view_area.h"

namespace {

constexpr float kTurnThreshold = 0.001f;
constexpr float kTurnThresholdGeneral = 0.0001f;
constexpr float kMinTileScale = 0.0001f;

bool (*g_cameraNot2D)() = nullptr;

struct UVs {
    float uL, vT, uR, vB;
};

// The page behind an id, only when it holds its own texture.
TexturePage* ResidentPage(int32_t texture) {
    if (!Texture_EnsureLoaded(texture, false, false, false, true)) return nullptr;
    TexturePage* page = Texture_GetRecord(texture);
    return page && page->texture ? page : nullptr;
}

// The page of an entry with whatever texture it can draw with now.
TexturePage* EntryPage(const TexturePageEntry* entry) {
    if (!entry) return nullptr;
    TexturePage* page = Texture_GetForDraw(TPE_TextureId(*entry));
    return page && page->texture ? page : nullptr;
}

UVs PixelRect(const TexturePage& p, float left, float top, float width, float height) {
    return {left * p.texelWidth, top * p.texelHeight, (left + width) * p.texelWidth, (top + height) * p.texelHeight};
}

UVs SourceRect(const TexturePage& p, const TexturePageEntry& e) {
    return PixelRect(p, e.sourceX, e.sourceY, e.sourceWidth, e.sourceHeight);
}

// Corners of the offsets (left, top) to (right, bottom) around the pivot,
// turned by `angle` unless it is below `threshold`.
QuadCorners Corners(float px, float py, float left, float top, float right, float bottom, float angle,
                    float threshold) {
    const float dx[4] = {left, right, right, left}, dy[4] = {top, top, bottom, bottom};
    QuadCorners q;
    if (std::fabs(angle) < threshold) {
        for (int i = 0; i < 4; ++i) q.x[i] = px + dx[i], q.y[i] = py + dy[i];
        return q;
    }
    const float s = std::sin(angle), c = std::cos(angle);
    for (int i = 0; i < 4; ++i) {
        q.x[i] = px + dx[i] * c + dy[i] * s;
        q.y[i] = py - dx[i] * s + dy[i] * c;
    }
    return q;
}

QuadCorners Box(float x0, float y0, float x1, float y1) { return {{x0, x1, x1, x0}, {y0, y0, y1, y1}}; }

bool Quad(const TexturePage& p, const QuadCorners& q, const UVs& uv, const uint32_t colours[4]) {
    return TPE_WriteQuad(p.texture, q, uv.uL, uv.vT, uv.uR, uv.vB, colours);
}

void RepairTargetSize(TexturePageEntry* e) {
    if (e->targetWidth == 0) e->targetWidth = 1;
    if (e->targetHeight == 0) e->targetHeight = 1;
}

// Four colours of a general draw: 24 bits each under one alpha byte, with the
// corner marks forced when corner ids are on.
const uint32_t* GeneralColours(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, uint32_t alphaByte,
                               uint32_t out[4]) {
    const uint32_t a = alphaByte << 24;
    out[0] = (c1 & 0xFFFFFFu) | a, out[1] = (c2 & 0xFFFFFFu) | a;
    out[2] = (c3 & 0xFFFFFFu) | a, out[3] = (c4 & 0xFFFFFFu) | a;
    if (Draw_CornerIds()) {
        constexpr uint32_t kMarks[4] = {0u, 1u, 0x10000u, 0x10001u};
        for (int i = 0; i < 4; ++i) out[i] = (out[i] & 0xFFFEFFFEu) | kMarks[i];
    }
    return out;
}

// alpha x 255 clamped to 0..255, truncated (pages) or rounded (entries).
uint32_t AlphaTruncated(float alpha) {
    const float s = alpha * 255.0f;
    return s >= 255.0f ? 255u : s > 0.0f ? uint32_t(s) : 0u;
}
uint32_t AlphaRounded(float alpha) {
    const float s = alpha * 255.0f;
    return s >= 255.0f ? 255u : s > 0.0f ? uint32_t(std::lround(s)) : 0u;
}

// The clipping of a part of the untrimmed image at the trimmed image's
// top-left: the part's origin moves with the pixels cut off, along the
// turned axes.
struct Part {
    float left, top, width, height, x, y;
};
void ClipTopLeft(const TexturePageEntry& e, Part& p, float xscale, float yscale, float angle) {
    const float s = std::sin(angle), c = std::cos(angle);
    if (float(e.targetX) > p.left) {
        const float d = float(e.targetX) - p.left;
        p.width -= d;
        p.x += d * c * xscale;
        p.y -= d * s * yscale;
        p.left = 0.0f;
    } else {
        p.left -= float(e.targetX);
    }
    if (float(e.targetY) > p.top) {
        const float d = float(e.targetY) - p.top;
        p.height -= d;
        p.x += d * s * xscale;
        p.y += d * c * yscale;
        p.top = 0.0f;
    } else {
        p.top -= float(e.targetY);
    }
}

// The integer part of a tile step or count; 0 for none or NaN, and capped so
// that a count of vertices stays a 64-bit number.
int64_t WholeCount(double v) { return v >= 1.0 ? int64_t(std::min(v, double(1 << 30))) : 0; }

// Column or row start of a page tiling: `at` rounded; when tiled, brought by
// whole steps to within one step at or left of 0, then forward to the first
// tile that reaches `from`.
int64_t TileStart(float at, int64_t step, bool tiled, float from) {
    int64_t start = std::llround(double(at));
    if (!tiled) return start;
    const int64_t m = start % step;
    start = m < 1 ? m : m - step;
    // Whole steps at once, then the last few one by one.
    const double behind = (double(from) - double(start + step)) / double(step);
    if (behind > 1.0) start += (int64_t(std::min(behind, 4e15)) - 1) * step;
    while (double(start + step) < double(from)) start += step;
    return start;
}

}  // namespace

// ---- plain ------------------------------------------------------------------------------------

bool Texture_Draw(int32_t texture, float x, float y) {
    const TexturePage* p = ResidentPage(texture);
    if (!p) return false;
    const float w = p->width, h = p->height;
    return Quad(*p, Box(x, y, x + w, y + h), PixelRect(*p, 0.0f, 0.0f, w, h),
                Draw_QuadColours(0xFFFFFFu, Draw_GetAlpha()));
}

bool TPE_Draw(TexturePageEntry* entry, float x, float y) {
    const TexturePage* p = EntryPage(entry);
    if (!p) return false;
    RepairTargetSize(entry);
    const float left = x + float(entry->targetX), top = y + float(entry->targetY);
    const QuadCorners q = Box(left, top, left + float(entry->targetWidth), top + float(entry->targetHeight));
    return Quad(*p, q, SourceRect(*p, *entry), Draw_QuadColours(0xFFFFFFu, Draw_GetAlpha()));
}

// ---- extended ---------------------------------------------------------------------------------

bool Texture_DrawExt(int32_t texture, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                     float angle, uint32_t colour, float alpha) {
    TexturePage* p = ResidentPage(texture);
    if (!p) return false;
    if (p->width == 0 || p->height == 0) {
        p->width = p->height = p->deviceWidth = p->deviceHeight = 8;
        p->texelWidth = p->texelHeight = 0.125f;
    }
    const float w = p->width, h = p->height;
    const float left = -xorigin * xscale, top = -yorigin * yscale;
    const QuadCorners q = Corners(x, y, left, top, w * xscale + left, h * yscale + top, angle, kTurnThreshold);
    return Quad(*p, q, PixelRect(*p, 0.0f, 0.0f, w, h), Draw_QuadColours(colour, alpha));
}

namespace {

// Every draw the inline path below leaves: a page to load or lend, corner
// colours that differ, a turned quad, a target size to repair, a new batch.
[[gnu::noinline]] bool DrawExtGeneral(TexturePageEntry* entry, float xorigin, float yorigin, float x, float y,
                                      float xscale, float yscale, float angle, uint32_t colour, float alpha) {
    const TexturePage* p = EntryPage(entry);
    if (!p) return false;
    const uint32_t* colours = Draw_QuadColours(colour, alpha);
    const float z = Graphics_DrawDepthNow();
    RepairTargetSize(entry);
    const float left = -(xorigin - float(entry->targetX)) * xscale;
    const float top = -(yorigin - float(entry->targetY)) * yscale;
    const float right = float(entry->targetWidth) * xscale + left;
    const float bottom = float(entry->targetHeight) * yscale + top;
    const UVs uv = SourceRect(*p, *entry);
    const QuadCorners q = std::fabs(angle) < kTurnThreshold
                              ? Box(x + left, y + top, x + right, y + bottom)
                              : Corners(x, y, left, top, right, bottom, angle, kTurnThreshold);
    return TPE_WriteQuadAt(p->texture, q, uv.uL, uv.vT, uv.uR, uv.vB, colours, z);
}

}  // namespace

bool TPE_DrawExt(TexturePageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                 float angle, uint32_t colour, float alpha) {
    // Most sprite draws: an unturned quad of one colour word on a resident page,
    // joining the open batch. Nothing here calls out, so nothing is spilled.
    if (entry && std::fabs(angle) < kTurnThreshold && entry->targetWidth != 0 && entry->targetHeight != 0) [[likely]] {
        const TexturePage* p = Texture_ResidentNow(TPE_TextureId(*entry));
        uint32_t word;
        if (p && Draw_QuadColourWord(colour, alpha, &word)) [[likely]] {
            auto* v = static_cast<VertexPCT*>(Graphics_JoinVerts(kPrim_TriangleList, p->texture, sizeof(VertexPCT), 6));
            if (v) [[likely]] {
                const float left = -(xorigin - float(entry->targetX)) * xscale;
                const float top = -(yorigin - float(entry->targetY)) * yscale;
                const float right = float(entry->targetWidth) * xscale + left;
                const float bottom = float(entry->targetHeight) * yscale + top;
                const UVs uv = SourceRect(*p, *entry);
                const uint32_t colours[4] = {word, word, word, word};
                TPE_StoreQuad(v, Box(x + left, y + top, x + right, y + bottom), uv.uL, uv.vT, uv.uR, uv.vB, colours,
                              Graphics_DrawDepthNow());
                return true;
            }
        }
    }
    return DrawExtGeneral(entry, xorigin, yorigin, x, y, xscale, yscale, angle, colour, alpha);
}

// ---- parts ------------------------------------------------------------------------------------

bool Texture_DrawPart(int32_t texture, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, float angle, uint32_t colour, float alpha) {
    const TexturePage* p = ResidentPage(texture);
    if (!p) return false;
    const QuadCorners q = Corners(x, y, 0.0f, 0.0f, width * xscale, height * yscale, angle, kTurnThreshold);
    return Quad(*p, q, PixelRect(*p, left, top, width, height), Draw_QuadColours(colour, alpha));
}

bool TPE_DrawPart(TexturePageEntry* entry, float left, float top, float width, float height, float x, float y,
                  float xscale, float yscale, float angle, uint32_t colour, float alpha) {
    const TexturePage* p = EntryPage(entry);
    if (!p) return false;
    const TexturePageEntry& e = *entry;
    Part part{left, top, width, height, x, y};
    ClipTopLeft(e, part, xscale, yscale, angle);
    if (part.left + part.width > float(e.targetWidth)) part.width = float(e.targetWidth) - part.left;
    if (part.top + part.height > float(e.targetHeight)) part.height = float(e.targetHeight) - part.top;
    if (!(part.width > 0.0f) || !(part.height > 0.0f)) return false;

    const QuadCorners q =
        Corners(part.x, part.y, 0.0f, 0.0f, part.width * xscale, part.height * yscale, angle, kTurnThreshold);
    // Target pixels to stored pixels: a trimmed image may be stored scaled.
    const float rx = float(e.sourceWidth) / float(e.targetWidth), ry = float(e.sourceHeight) / float(e.targetHeight);
    const float sx = float(e.sourceX) + part.left * rx, sy = float(e.sourceY) + part.top * ry;
    const UVs uv{sx * p->texelWidth, sy * p->texelHeight, (sx + part.width * rx) * p->texelWidth,
                 (sy + part.height * ry) * p->texelHeight};
    return Quad(*p, q, uv, Draw_QuadColours(colour, alpha));
}

bool Texture_DrawGeneral(int32_t texture, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                         uint32_t colour4, float alpha) {
    const TexturePage* p = ResidentPage(texture);
    if (!p) return false;
    const QuadCorners q = Corners(x, y, 0.0f, 0.0f, width * xscale, height * yscale, angle, kTurnThresholdGeneral);
    uint32_t colours[4];
    return Quad(*p, q, PixelRect(*p, left, top, width, height),
                GeneralColours(colour1, colour2, colour3, colour4, AlphaTruncated(alpha), colours));
}

bool TPE_DrawGeneral(TexturePageEntry* entry, float left, float top, float width, float height, float x, float y,
                     float xscale, float yscale, float angle, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                     uint32_t colour4, float alpha) {
    const TexturePage* p = EntryPage(entry);
    if (!p) return false;
    const TexturePageEntry& e = *entry;
    Part part{left, top, width, height, x, y};
    ClipTopLeft(e, part, xscale, yscale, angle);
    part.width = std::min(float(e.targetWidth), part.width);
    part.height = std::min(float(e.targetHeight), part.height);
    // A part wholly above or left of the stored pixels would come out mirrored,
    // sampling the page's neighbouring images: nothing is drawn.
    if (!(part.width > 0.0f) || !(part.height > 0.0f)) return false;

    const QuadCorners q =
        Corners(part.x, part.y, 0.0f, 0.0f, part.width * xscale, part.height * yscale, angle, kTurnThresholdGeneral);
    const UVs uv = PixelRect(*p, float(e.sourceX) + part.left, float(e.sourceY) + part.top, part.width, part.height);
    uint32_t colours[4];
    return Quad(*p, q, uv, GeneralColours(colour1, colour2, colour3, colour4, AlphaRounded(alpha), colours));
}

// ---- four points ------------------------------------------------------------------------------

bool TPE_DrawPos(TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                 float y4, uint32_t colour, float alpha) {
    const TexturePage* p = EntryPage(entry);
    if (!p) return false;
    const QuadCorners q{{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    return Quad(*p, q, SourceRect(*p, *entry), Draw_QuadColours(colour, alpha));
}

// ---- tiled ------------------------------------------------------------------------------------

bool Texture_DrawTiled(int32_t texture, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                       bool htiled, bool vtiled, float left, float top, float width, float height, uint32_t colour,
                       float alpha) {
    const TexturePage* p = ResidentPage(texture);
    if (!p) return false;
    const float pw = p->width, ph = p->height;
    // The step is whole pixels of the scaled page; the quads keep its exact size.
    const int64_t tw = WholeCount(double(pw * xscale)), th = WholeCount(double(ph * yscale));
    if (tw <= 0 || th <= 0) return false;

    const uint32_t* c = Draw_QuadColours(colour, alpha);
    const float z = Draw_Depth();
    const float uR = pw * p->texelWidth, vB = ph * p->texelHeight;
    const float ox = xscale * xorigin, oy = yscale * yorigin;
    const float qw = pw * xscale, qh = ph * yscale;
    const double right = double(left) + double(width), bottom = double(top) + double(height);
    for (int64_t cx = TileStart(x, tw, htiled, left); double(cx) < right; cx += tw) {
        for (int64_t ry = TileStart(y, th, vtiled, top); double(ry) < bottom; ry += th) {
            auto* v = static_cast<VertexPCT*>(Graphics_AllocVerts(kPrim_TriangleFan, p->texture, sizeof(VertexPCT), 4));
            if (!v) return false;
            const float x0 = float(cx) - ox, y0 = float(ry) - oy;
            v[0] = {0.0f, 0.0f, c[0], x0, y0, z};
            v[1] = {uR, 0.0f, c[1], float(cx) + qw - ox, y0, z};
            v[2] = {uR, vB, c[2], float(cx) + qw - ox, float(ry) + qh - oy, z};
            v[3] = {0.0f, vB, c[3], x0, float(ry) + qh - oy, z};
            if (!vtiled) break;
        }
        if (!htiled) break;
    }
    return true;
}

bool TPE_DrawTiled(TexturePageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                   bool htiled, bool vtiled, uint32_t colour, float alpha) {
    if (std::fabs(xscale) < kMinTileScale || std::fabs(yscale) < kMinTileScale) return false;
    const TexturePage* p = EntryPage(entry);
    if (!p) return false;
    if ((g_cameraNot2D && g_cameraNot2D()) || (!htiled && !vtiled)) {
        TPE_DrawExt(entry, xorigin, yorigin, x, y, xscale, yscale, 0.0f, colour, alpha);
        return true;
    }

    const TexturePageEntry& e = *entry;
    const float W = float(e.untrimmedWidth) * std::fabs(xscale), H = float(e.untrimmedHeight) * std::fabs(yscale);
    if (!(W > 0.0f) || !(H > 0.0f)) return false;
    const float* bounds = Graphics_GetViewBounds();
    const float l = bounds[0], t = bounds[1], r = bounds[2], b = bounds[3];
    float spanX = W, spanY = H, startX = x, startY = y;
    if (htiled) {
        spanX = ((r - l + W - 1.0f) / W + 2.0f) * W;
        startX = std::fmod(x - l, W) + l - W;
    }
    if (vtiled) {
        spanY = ((b - t + H - 1.0f) / H + 2.0f) * H;
        startY = std::fmod(y - t, H) + t - H;
    }
    const int64_t columns = WholeCount(double(spanX) / double(W)), rows = WholeCount(double(spanY) / double(H));
    if (columns <= 0 || rows <= 0) return true;

    const uint32_t* c = Draw_QuadColours(colour, alpha);
    const float z = Draw_Depth();
    const UVs uv = SourceRect(*p, e);
    const float qw = float(e.targetWidth) * xscale, qh = float(e.targetHeight) * yscale;
    const float firstX = startX + float(e.targetX) * std::fabs(xscale);
    int64_t remaining = columns * rows * 6;
    int64_t column = 0;
    float ry = startY + float(e.targetY) * std::fabs(yscale);
    float cx = firstX;
    while (remaining > 0) {
        int32_t piece = int32_t(std::min<int64_t>(remaining, Graphics_MaxBatchVertices()));
        if (piece > 6) piece -= piece % 6;
        auto* v =
            static_cast<VertexPCT*>(Graphics_AllocVerts(kPrim_TriangleList, p->texture, sizeof(VertexPCT), piece));
        if (!v) return false;
        remaining -= piece;
        for (int32_t i = 0; i < piece; i += 6, v += 6) {
            const float x1 = cx + qw, y1 = ry + qh;
            const VertexPCT topLeft{uv.uL, uv.vT, c[0], cx, ry, z}, bottomRight{uv.uR, uv.vB, c[2], x1, y1, z};
            v[0] = topLeft;
            v[1] = {uv.uR, uv.vT, c[1], x1, ry, z};
            v[2] = bottomRight;
            v[3] = topLeft;
            v[4] = bottomRight;
            v[5] = {uv.uL, uv.vB, c[3], cx, y1, z};
            if (++column == columns) {
                column = 0;
                cx = firstX;
                ry += H;
            } else {
                cx += W;
            }
        }
    }
    return true;
}

void TPE_SetCameraCheck(bool (*activeCameraNot2D)()) { g_cameraNot2D = activeCameraNot2D; }
