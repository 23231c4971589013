#include "runner/gfx/sprite_frames.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/gfx/bitmap32.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/sprite/skeleton_instance.h"
#include "runner/sprite/sprite.h"
#include "runner/sprite/vector_data.h"

namespace {

constexpr uint32_t kRGBA8 = 6;

void WithdrawOwnedHandles(CSprite* s) {
    if (!s->ownsPageEntries || !s->pageEntries) return;
    // A handle a script holds must never reach a freed entry.
    for (int32_t i = 0; i < s->pageEntryCount; ++i)
        if (s->pageEntries[i]) TPE_WithdrawHandle(TPE_Handle(s->pageEntries[i]));
}

void DeleteBitmaps(CSprite* s) {
    for (int32_t i = 0; i < s->bitmapCount; ++i) delete s->bitmaps[i];
    if (s->bitmaps) std::memset(s->bitmaps, 0, sizeof(CBitmap32*) * size_t(s->bitmapCount));
    s->bitmapCount = 0;
}

void ReleaseFrames(CSprite* s) {
    DeleteBitmaps(s);
    Sprite_FreeTextures(s);
    WithdrawOwnedHandles(s);
}

void FreeOwnedEntries(CSprite* s) {
    WithdrawOwnedHandles(s);
    if (s->ownedEntries) KV_FREE(s->ownedEntries);
    if (s->pageEntries) KV_FREE(s->pageEntries);
    s->ownedEntries = nullptr;
    s->pageEntries = nullptr;
    s->pageEntryCount = 0;
    s->ownedEntryCount = 0;
    s->ownsPageEntries = false;
}

bool UsesDataFileEntries(const CSprite* s) { return s->pageEntries && !s->ownsPageEntries; }

// Temporary bitmaps read back from the pages, stopping at the first frame
// that fails; the caller deletes them.
int32_t ReadBackFrames(const CSprite* s, CBitmap32** out) {
    int32_t n = 0;
    for (; n < s->numFrames; ++n) {
        out[n] = GenerateBitmapDataForFrame(s, n);
        if (!out[n]) break;
    }
    return n;
}

struct Bitmaps {
    CBitmap32** items = nullptr;
    int32_t count = 0;
    bool temporary = false;
    ~Bitmaps() {
        if (!temporary) return;
        for (int32_t i = 0; i < count; ++i) delete items[i];
        if (items) KV_FREE(items);
    }
    const CBitmap32* At(int32_t i) const { return i < count ? items[i] : nullptr; }
};

void MakeTemporary(const CSprite* s, Bitmaps* b) {
    b->temporary = true;
    if (s->numFrames <= 0) return;
    b->items = static_cast<CBitmap32**>(KV_ALLOC(sizeof(CBitmap32*) * size_t(s->numFrames), true));
    b->count = ReadBackFrames(s, b->items);
}

void SizeMasks(CSprite* s) {
    s->FreeMasks();
    const int64_t rows = s->MaskRows(), rowBytes = s->MaskRowBytes();
    const int64_t size = rows > 0 && rowBytes > 0 ? rows * rowBytes : 0;
    s->maskCount = s->numFrames;
    s->masks = static_cast<SpriteMask*>(KV_ALLOC(sizeof(SpriteMask) * size_t(s->numFrames), true));
    for (int32_t i = 0; i < s->numFrames; ++i) {
        s->masks[i].size = int32_t(size);
        s->masks[i].bytes = size ? static_cast<uint8_t*>(KV_ALLOC(size_t(size), true)) : nullptr;
    }
    s->masksBuilt = true;
}

// Bits of pixels whose alpha is above `tolerance`, read from the bitmap as
// one linear array of the sprite's width.
void FillPrecise(const CSprite* s, const CBitmap32* bitmap, uint32_t tolerance, SpriteMask* mask) {
    if (!mask->bytes || !bitmap || !bitmap->IsValid()) return;
    const int32_t rows = s->MaskRows(), rowBytes = s->MaskRowBytes();
    const int64_t left = int64_t(s->bboxLeft), top = int64_t(s->bboxTop);
    const int64_t count = int64_t(bitmap->GetWidth()) * bitmap->GetHeight();
    const uint32_t* px = bitmap->GetData();
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* row = mask->bytes + size_t(r) * size_t(rowBytes);
        for (int32_t b = 0; b < rowBytes; ++b) {
            uint8_t bits = 0;
            for (int32_t k = 0; k < 8; ++k) {
                const int64_t n = left + 8 * b + k + (r + top) * int64_t(s->width);
                if (n >= 0 && n < count && (px[n] >> 24) > tolerance) bits |= uint8_t(0x80 >> k);
            }
            row[b] = bits;
        }
    }
}

// Ellipse (shape 2) or diamond (3) over the box.
void FillShape(const CSprite* s, int32_t shape, SpriteMask* mask) {
    if (!mask->bytes) return;
    std::memset(mask->bytes, 0, size_t(mask->size));
    const float L = s->bboxLeft, T = s->bboxTop, R = s->bboxRight, B = s->bboxBottom;
    const float cx = (L + R) / 2, rx = cx - L + 0.5f, cy = (T + B) / 2, ry = cy - T + 0.5f;
    if (!(rx > 0 && ry > 0)) return;
    const int32_t rowBytes = s->MaskRowBytes();
    for (int32_t y = int32_t(T); y <= int32_t(B); ++y) {
        for (int32_t x = int32_t(L); x <= int32_t(R); ++x) {
            const float u = (float(x) - cx) / rx, v = (float(y) - cy) / ry;
            const bool inside = shape == 2 ? u * u + v * v < 1 : std::fabs(u) + std::fabs(v) < 1;
            if (!inside) continue;
            const int32_t col = int32_t(float(x) - L), row = int32_t(float(y) - T);
            const int64_t at = int64_t(row) * rowBytes + (col >> 3);
            if (col < 0 || row < 0 || at >= mask->size) continue;
            mask->bytes[at] |= uint8_t(0x80 >> (col & 7));
        }
    }
}

}  // namespace

void SpriteFrames_Install() {
    KV_ASSERT(Thread_IsMain());
    Sprite_SetFrameReleaser(ReleaseFrames);
}

// ---- frames from pages ----------------------------------------------------------------

CBitmap32* GenerateBitmapDataForFrame(const CSprite* s, int32_t frame) {
    KV_ASSERT(Thread_IsMain());
    if (!s || s->kind != SPRITE_KIND_BITMAP || frame < 0 || frame >= s->numFrames) return nullptr;
    if (!s->pageEntries || frame >= s->pageEntryCount || !s->pageEntries[frame]) return nullptr;
    const TexturePageEntry e = *s->pageEntries[frame];
    TexturePage* page = Texture_GetRecord(TPE_TextureId(e));
    if (!page || !page->valid || !page->texture) return nullptr;
    if (page->texture->format != kRGBA8) {
        Error_Raise("GenerateBitmapDataForFrame() - can't use texture with format %s, must be %s",
                    Surface_FormatName(int32_t(page->texture->format)), Surface_FormatName(int32_t(kRGBA8)));
        return nullptr;
    }
    if (e.sourceWidth <= 0 || e.sourceHeight <= 0 || e.targetWidth <= 0 || e.targetHeight <= 0) return nullptr;
    // Device objects are made on first use; a page not drawn yet has none.
    if (!GR_Texture_EnsureDevice(page->texture)) return nullptr;
    uint8_t* pixels = GR_Texture_ReadPixels(page->texture, e.sourceX, e.sourceY, e.sourceWidth, e.sourceHeight);
    if (!pixels) return nullptr;
    const float hx = float(e.targetWidth) / float(e.sourceWidth), hy = float(e.targetHeight) / float(e.sourceHeight);
    const int32_t W = std::max(int32_t(e.targetWidth), int32_t(float(e.untrimmedWidth) * hx));
    const int32_t H = std::max(int32_t(e.targetHeight), int32_t(float(e.untrimmedHeight) * hy));
    auto* bitmap = new CBitmap32(W, H, 0);
    uint32_t* out = bitmap->GetData();
    std::memset(out, 0, size_t(bitmap->GetByteSize()));
    int32_t x0 = int32_t(float(e.targetX) * hx), y0 = int32_t(float(e.targetY) * hy);
    const float fx0 = float(e.targetX) * hx - float(x0), fy0 = float(e.targetY) * hy - float(y0);
    if (x0 + e.targetWidth > W) x0 = W - e.targetWidth;
    if (y0 + e.targetHeight > H) y0 = H - e.targetHeight;
    const uint32_t* in = reinterpret_cast<const uint32_t*>(pixels);
    const float stepX = hx > 0 ? 1 / hx : 1, stepY = hy > 0 ? 1 / hy : 1;
    float fy = fy0;
    for (int32_t r = 0; r < e.targetHeight; ++r, fy += stepY) {
        const int32_t sr = std::min(int32_t(fy), e.sourceHeight - 1);
        float fx = fx0;
        for (int32_t c = 0; c < e.targetWidth; ++c, fx += stepX) {
            const int32_t sc = std::min(int32_t(fx), e.sourceWidth - 1);
            // The page's RGBA bytes become the bitmap's word order.
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&in[size_t(sr) * e.sourceWidth + sc]);
            out[size_t(y0 + r) * size_t(W) + size_t(x0 + c)] =
                uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    }
    KV_FREE(pixels);
    return bitmap;
}

bool Sprite_GenerateBitmapDataAllFrames(CSprite* sprite) {
    KV_ASSERT(Thread_IsMain());
    if (sprite->kind != SPRITE_KIND_BITMAP) return false;
    DeleteBitmaps(sprite);
    sprite->bitmaps = static_cast<CBitmap32**>(
        KV_REALLOC(sprite->bitmaps, sizeof(CBitmap32*) * size_t(std::max(sprite->numFrames, 1)), true));
    sprite->bitmapCount = ReadBackFrames(sprite, sprite->bitmaps);
    return sprite->bitmapCount == sprite->numFrames;
}

void Sprite_FreeTextures(CSprite* sprite) {
    KV_ASSERT(Thread_IsMain());
    for (int32_t i = 0; i < sprite->textureCount; ++i) {
        if (sprite->textures[i] != -1) Texture_Free(sprite->textures[i]);
        sprite->textures[i] = -1;
    }
}

void Sprite_CreateTextures(CSprite* sprite, bool compressed, bool dds) {
    KV_ASSERT(Thread_IsMain());
    Sprite_FreeTextures(sprite);
    if (UsesDataFileEntries(sprite)) return;
    sprite->textures = static_cast<int32_t*>(
        KV_REALLOC(sprite->textures, sizeof(int32_t) * size_t(std::max(sprite->numFrames, 1)), false));
    sprite->textureCount = sprite->numFrames;
    for (int32_t i = 0; i < sprite->numFrames; ++i) {
        const CBitmap32* b = i < sprite->bitmapCount ? sprite->bitmaps[i] : nullptr;
        if (compressed && b) {
            sprite->textures[i] =
                Texture_CreateFromPixels(b->GetWidth(), b->GetHeight(), b->GetData(), uint32_t(b->GetByteSize()),
                                         uint32_t(sprite->textureFormat), 0x80u | (dds ? 0x100u : 0));
        } else {
            sprite->textures[i] = Texture_CreateFromBitmap32(b);
        }
    }
}

void Sprite_CreateOwnPageEntries(CSprite* sprite) {
    KV_ASSERT(Thread_IsMain());
    if (UsesDataFileEntries(sprite)) return;
    FreeOwnedEntries(sprite);
    if (sprite->bitmapCount <= 0) return;
    sprite->ownedEntries =
        static_cast<TexturePageEntry*>(KV_ALLOC(sizeof(TexturePageEntry) * size_t(sprite->bitmapCount), true));
    sprite->pageEntries =
        static_cast<TexturePageEntry**>(KV_ALLOC(sizeof(TexturePageEntry*) * size_t(sprite->bitmapCount), true));
    sprite->pageEntryCount = sprite->bitmapCount;
    for (int32_t i = 0; i < sprite->bitmapCount; ++i) {
        const int32_t t = i < sprite->textureCount ? sprite->textures[i] : -1;
        const CBitmap32* b = sprite->bitmaps[i];
        // The entry's page field holds 16 bits: a larger id would name another texture.
        if (!b || t < 0 || t > 0xFFFF) continue;
        const auto w = int16_t(b->GetWidth()), h = int16_t(b->GetHeight());
        sprite->ownedEntries[i] = {0, 0, w, h, 0, 0, w, h, w, h, int16_t(uint16_t(t))};
        sprite->pageEntries[i] = &sprite->ownedEntries[i];
    }
    sprite->ownsPageEntries = true;
    sprite->ownedEntryCount = sprite->bitmapCount;
}

void Sprite_GetFrameBounds(const CSprite* sprite, int32_t frame, float out[4]) {
    KV_ASSERT(Thread_IsMain());
    out[0] = out[1] = out[2] = out[3] = 0;
    if (frame < 0 || frame >= sprite->numFrames) return;
    if (sprite->kind == SPRITE_KIND_VECTOR || sprite->kind == SPRITE_KIND_VECTOR_SVG) {
        // The art's own bounds, stored as xmin, xmax, ymin, ymax.
        const float* b = nullptr;
        if (const VectorSpriteData* d = sprite->vectorData) {
            if (sprite->kind == SPRITE_KIND_VECTOR) {
                if (d->hasTimeline && size_t(frame) < d->timeline.frames.size()) b = d->timeline.frames[size_t(frame)].bounds;
            } else if (size_t(frame) < d->frameTable.size()) {
                const uint32_t shape = d->frameTable[size_t(frame)];
                if (shape < d->shapes.size() && d->shapes[shape]) b = d->shapes[shape]->bounds;
            }
        }
        if (b) out[0] = b[0], out[1] = b[2], out[2] = b[1], out[3] = b[3];
        return;
    }
    if (sprite->pageEntries) {
        if (frame >= sprite->pageEntryCount || !sprite->pageEntries[frame]) return;
        const TexturePageEntry& e = *sprite->pageEntries[frame];
        out[0] = e.targetX, out[1] = e.targetY;
        out[2] = float(e.targetX + e.sourceWidth), out[3] = float(e.targetY + e.sourceHeight);
        return;
    }
    if (frame < sprite->bitmapCount) {
        Bitmap32Bounds b;
        CBitmap32::GetAlphaBounds(sprite->bitmaps[frame], &b);
        out[0] = b.left, out[1] = b.top, out[2] = b.right, out[3] = b.bottom;
    }
}

// ---- boxes and masks -------------------------------------------------------------------

void Sprite_ComputeBoundingBox(CSprite* sprite) {
    KV_ASSERT(Thread_IsMain());
    sprite->ComputeCullRadius();
    if (sprite->bboxMode == SPRITE_BBOX_MANUAL) return;
    if (!sprite->transparent || sprite->bboxMode == SPRITE_BBOX_FULL_IMAGE) {
        if (sprite->kind == SPRITE_KIND_SKELETAL) {
            // The posed skeleton's extent; without attachments the box stays.
            float box[4];
            if (SkeletonSprite_ComputeBounds(sprite->skeleton, box))
                sprite->bboxLeft = box[0], sprite->bboxTop = box[1], sprite->bboxRight = box[2],
                sprite->bboxBottom = box[3];
        } else {
            sprite->bboxLeft = 0, sprite->bboxTop = 0;
            sprite->bboxRight = float(sprite->width - 1), sprite->bboxBottom = float(sprite->height - 1);
        }
    }
    if (sprite->numFrames == 0) sprite->bboxLeft = sprite->bboxTop = sprite->bboxRight = sprite->bboxBottom = 0;
    if (sprite->kind == SPRITE_KIND_VECTOR || sprite->kind == SPRITE_KIND_VECTOR_SVG) return;
    if (sprite->bboxMode != SPRITE_BBOX_AUTOMATIC) return;
    Bitmaps b{sprite->bitmaps, sprite->bitmapCount, false};
    if (!sprite->bitmaps && sprite->kind == SPRITE_KIND_BITMAP) MakeTemporary(sprite, &b);
    if (b.count <= 0) return;
    float L = float(sprite->width - 1), T = float(sprite->height - 1), R = 0, B = 0;
    for (int32_t i = 0; i < b.count; ++i) {
        if (!b.items[i]) continue;
        Bitmap32Bounds o;
        CBitmap32::GetAlphaBounds(b.items[i], &o);
        L = std::min(L, o.left), T = std::min(T, o.top);
        R = std::max(R, o.right), B = std::max(B, o.bottom);
    }
    sprite->bboxLeft = L, sprite->bboxTop = T, sprite->bboxRight = R, sprite->bboxBottom = B;
}

void Sprite_SetBBoxMode(CSprite* sprite, int32_t mode) {
    KV_ASSERT(Thread_IsMain());
    if (mode < 0 || mode > 2 || mode == sprite->bboxMode) return;
    sprite->bboxMode = mode;
    Sprite_ComputeBoundingBox(sprite);
}

void Sprite_SetBBox(CSprite* sprite, float left, float top, float right, float bottom) {
    KV_ASSERT(Thread_IsMain());
    if (sprite->bboxMode != SPRITE_BBOX_MANUAL) return;
    const bool changed = left != sprite->bboxLeft || top != sprite->bboxTop || right != sprite->bboxRight ||
                         bottom != sprite->bboxBottom;
    sprite->bboxLeft = left, sprite->bboxTop = top, sprite->bboxRight = right, sprite->bboxBottom = bottom;
    if (changed) Sprite_BuildDefaultMasks(sprite);
}

void Sprite_BuildDefaultMasks(CSprite* sprite) {
    KV_ASSERT(Thread_IsMain());
    sprite->FreeMasks();
    if (sprite->collisionKind != SPRITE_COLLISION_PRECISE || !sprite->transparent || sprite->numFrames <= 0 ||
        sprite->kind != SPRITE_KIND_BITMAP || !sprite->bitmaps || UsesDataFileEntries(sprite))
        return;
    SizeMasks(sprite);
    for (int32_t j = 0; j < sprite->numFrames; ++j)
        FillPrecise(sprite, j < sprite->bitmapCount ? sprite->bitmaps[j] : nullptr, 0, &sprite->masks[j]);
}

void Sprite_SetCollisionMask(CSprite* sprite, bool separate, int32_t mode, float left, float top, float right,
                             float bottom, int32_t shape, int32_t tolerance) {
    KV_ASSERT(Thread_IsMain());
    if (sprite->kind != SPRITE_KIND_BITMAP) return;
    sprite->FreeMasks();
    if (UsesDataFileEntries(sprite)) return;
    const uint32_t t = uint32_t(tolerance) & 0xFFu;
    Bitmaps b{sprite->bitmaps, sprite->bitmapCount, false};
    if (!sprite->bitmaps && !(mode != SPRITE_BBOX_AUTOMATIC && shape == 1)) MakeTemporary(sprite, &b);
    sprite->bboxMode = mode;
    if (mode == SPRITE_BBOX_FULL_IMAGE) {
        sprite->bboxLeft = 0, sprite->bboxTop = 0, sprite->bboxRight = float(sprite->width - 1),
        sprite->bboxBottom = float(sprite->height - 1);
    } else if (mode == SPRITE_BBOX_MANUAL) {
        if (shape == 2 || shape == 3) {
            sprite->bboxLeft = left, sprite->bboxTop = top, sprite->bboxRight = right, sprite->bboxBottom = bottom;
        } else {
            const float w1 = float(sprite->width - 1), h1 = float(sprite->height - 1);
            sprite->bboxLeft = std::min(std::max(left, 0.0f), w1),
            sprite->bboxRight = std::min(std::max(right, 0.0f), w1);
            sprite->bboxTop = std::min(std::max(top, 0.0f), h1),
            sprite->bboxBottom = std::min(std::max(bottom, 0.0f), h1);
        }
    } else if (mode == SPRITE_BBOX_AUTOMATIC) {
        float L = FLT_MAX, T = FLT_MAX, R = -FLT_MAX, B = -FLT_MAX;
        const bool trim = sprite->ownsPageEntries && !b.temporary;
        for (int32_t f = 0; f < b.count; ++f) {
            const CBitmap32* bm = b.items[f];
            if (!bm || !bm->IsValid()) continue;
            const uint32_t* px = bm->GetData();
            const int32_t bw = bm->GetWidth(), bh = bm->GetHeight();
            int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
            for (int32_t y = 0; y < std::min(sprite->height, bh); ++y) {
                for (int32_t x = 0; x < std::min(sprite->width, bw); ++x) {
                    const uint32_t a = px[size_t(y) * size_t(bw) + size_t(x)] >> 24;
                    if (a > t) {
                        L = std::min(L, float(x)), T = std::min(T, float(y));
                        R = std::max(R, float(x)), B = std::max(B, float(y));
                    }
                    if (a) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
            }
            if (trim && f < sprite->pageEntryCount && sprite->pageEntries[f]) {
                TexturePageEntry& e = *sprite->pageEntries[f];
                if (x1 >= 0) {
                    e.sourceX = int16_t(x0), e.sourceY = int16_t(y0);
                    e.sourceWidth = e.targetWidth = int16_t(x1 - x0 + 1);
                    e.sourceHeight = e.targetHeight = int16_t(y1 - y0 + 1);
                    e.targetX = int16_t(x0), e.targetY = int16_t(y0);
                } else {
                    e.targetX = e.targetY = 0;
                    e.targetWidth = e.targetHeight = 1;
                }
            }
        }
        if (L == FLT_MAX) L = T = R = B = 0;
        sprite->bboxLeft = L, sprite->bboxTop = T, sprite->bboxRight = R, sprite->bboxBottom = B;
    }
    if (shape != 1 && sprite->numFrames > 0) {
        SizeMasks(sprite);
        for (int32_t j = 0; j < sprite->numFrames; ++j) {
            if (shape == 0) FillPrecise(sprite, b.At(j), t, &sprite->masks[j]);
            else FillShape(sprite, shape, &sprite->masks[j]);
        }
        if (!separate)
            for (int32_t j = 1; j < sprite->numFrames; ++j)
                for (int32_t k = 0; k < sprite->masks[j].size; ++k)
                    sprite->masks[j].bytes[k] |= sprite->masks[0].bytes[k];
    }
}

// ---- start-up ----------------------------------------------------------------------------

void Sprite_InitTextures() {
    KV_ASSERT(Thread_IsMain());
    for (int32_t i = 0; i < Sprite_TableSize(); ++i) {
        CSprite* s = Sprite_Get(i);
        if (!s || UsesDataFileEntries(s) || !s->bitmaps) continue;
        Sprite_CreateTextures(s, false, false);
        Sprite_CreateOwnPageEntries(s);
    }
}

std::vector<HullPoint> Sprite_GetConvexHull(int32_t index, int32_t maxPoints, int32_t frame) {
    CSprite* s = Sprite_Get(index);
    if (!s) return {};
    if (!s->bitmaps || s->bitmapCount < s->numFrames) Sprite_GenerateBitmapDataAllFrames(s);
    if (frame < 0 || frame >= s->bitmapCount || !s->bitmaps[frame]) return {};
    const CBitmap32* b = s->bitmaps[frame];
    return ConvexHull_FromPixels(b->GetData(), b->GetWidth(), b->GetHeight(), s->bboxLeft, s->bboxTop, s->bboxRight,
                                 s->bboxBottom, maxPoints);
}
