#include "runner/gfx/sprite_frames.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "runner/base/error_raise.h"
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
    s->FreeTextures();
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

void SpriteFrames_Install() { Sprite_SetFrameReleaser(ReleaseFrames); }

// ---- frames from pages ----------------------------------------------------------------

CBitmap32* GenerateBitmapDataForFrame(const CSprite* s, int32_t frame) {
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

bool CSprite::GenerateBitmapDataAllFrames() {
    if (kind != SPRITE_KIND_BITMAP) return false;
    DeleteBitmaps(this);
    bitmaps = static_cast<CBitmap32**>(KV_REALLOC(bitmaps, sizeof(CBitmap32*) * size_t(std::max(numFrames, 1)), true));
    bitmapCount = ReadBackFrames(this, bitmaps);
    return bitmapCount == numFrames;
}

void CSprite::FreeTextures() {
    for (int32_t i = 0; i < textureCount; ++i) {
        if (textures[i] != -1) Texture_Free(textures[i]);
        textures[i] = -1;
    }
}

void CSprite::CreateTextures(bool compressed, bool dds) {
    FreeTextures();
    if (UsesDataFileEntries(this)) return;
    textures = static_cast<int32_t*>(KV_REALLOC(textures, sizeof(int32_t) * size_t(std::max(numFrames, 1)), false));
    textureCount = numFrames;
    for (int32_t i = 0; i < numFrames; ++i) {
        const CBitmap32* b = i < bitmapCount ? bitmaps[i] : nullptr;
        if (compressed && b) {
            textures[i] = Texture_CreateFromPixels(b->GetWidth(), b->GetHeight(), b->GetData(),
                                                   uint32_t(b->GetByteSize()), uint32_t(textureFormat),
                                                   0x80u | (dds ? 0x100u : 0));
        } else {
            textures[i] = Texture_CreateFromBitmap32(b);
        }
    }
}

void CSprite::CreateOwnPageEntries() {
    if (UsesDataFileEntries(this)) return;
    FreeOwnedEntries(this);
    if (bitmapCount <= 0) return;
    ownedEntries = static_cast<TexturePageEntry*>(KV_ALLOC(sizeof(TexturePageEntry) * size_t(bitmapCount), true));
    pageEntries = static_cast<TexturePageEntry**>(KV_ALLOC(sizeof(TexturePageEntry*) * size_t(bitmapCount), true));
    pageEntryCount = bitmapCount;
    for (int32_t i = 0; i < bitmapCount; ++i) {
        const int32_t t = i < textureCount ? textures[i] : -1;
        const CBitmap32* b = bitmaps[i];
        // The entry's page field holds 16 bits: a larger id would name another texture.
        if (!b || t < 0 || t > 0xFFFF) continue;
        const auto w = int16_t(b->GetWidth()), h = int16_t(b->GetHeight());
        ownedEntries[i] = {0, 0, w, h, 0, 0, w, h, w, h, int16_t(uint16_t(t))};
        pageEntries[i] = &ownedEntries[i];
    }
    ownsPageEntries = true;
    ownedEntryCount = bitmapCount;
}

void CSprite::GetFrameBounds(int32_t frame, float out[4]) const {
    out[0] = out[1] = out[2] = out[3] = 0;
    if (frame < 0 || frame >= numFrames) return;
    if (kind == SPRITE_KIND_VECTOR || kind == SPRITE_KIND_VECTOR_SVG) {
        // The art's own bounds, stored as xmin, xmax, ymin, ymax.
        const float* b = nullptr;
        if (const VectorSpriteData* d = vectorData) {
            if (kind == SPRITE_KIND_VECTOR) {
                if (d->hasTimeline && size_t(frame) < d->timeline.frames.size()) b = d->timeline.frames[size_t(frame)].bounds;
            } else if (size_t(frame) < d->frameTable.size()) {
                const uint32_t shape = d->frameTable[size_t(frame)];
                if (shape < d->shapes.size() && d->shapes[shape]) b = d->shapes[shape]->bounds;
            }
        }
        if (b) out[0] = b[0], out[1] = b[2], out[2] = b[1], out[3] = b[3];
        return;
    }
    if (pageEntries) {
        if (frame >= pageEntryCount || !pageEntries[frame]) return;
        const TexturePageEntry& e = *pageEntries[frame];
        out[0] = e.targetX, out[1] = e.targetY;
        out[2] = float(e.targetX + e.sourceWidth), out[3] = float(e.targetY + e.sourceHeight);
        return;
    }
    if (frame < bitmapCount) {
        Bitmap32Bounds b;
        CBitmap32::GetAlphaBounds(bitmaps[frame], &b);
        out[0] = b.left, out[1] = b.top, out[2] = b.right, out[3] = b.bottom;
    }
}

// ---- boxes and masks -------------------------------------------------------------------

void CSprite::ComputeBoundingBox() {
    ComputeCullRadius();
    if (bboxMode == SPRITE_BBOX_MANUAL) return;
    if (!transparent || bboxMode == SPRITE_BBOX_FULL_IMAGE) {
        if (kind == SPRITE_KIND_SKELETAL) {
            // The posed skeleton's extent; without attachments the box stays.
            float box[4];
            if (SkeletonSprite_ComputeBounds(skeleton, box))
                bboxLeft = box[0], bboxTop = box[1], bboxRight = box[2], bboxBottom = box[3];
        } else {
            bboxLeft = 0, bboxTop = 0;
            bboxRight = float(width - 1), bboxBottom = float(height - 1);
        }
    }
    if (numFrames == 0) bboxLeft = bboxTop = bboxRight = bboxBottom = 0;
    if (kind == SPRITE_KIND_VECTOR || kind == SPRITE_KIND_VECTOR_SVG) return;
    if (bboxMode != SPRITE_BBOX_AUTOMATIC) return;
    Bitmaps b{bitmaps, bitmapCount, false};
    if (!bitmaps && kind == SPRITE_KIND_BITMAP) MakeTemporary(this, &b);
    if (b.count <= 0) return;
    float L = float(width - 1), T = float(height - 1), R = 0, B = 0;
    for (int32_t i = 0; i < b.count; ++i) {
        if (!b.items[i]) continue;
        Bitmap32Bounds o;
        CBitmap32::GetAlphaBounds(b.items[i], &o);
        L = std::min(L, o.left), T = std::min(T, o.top);
        R = std::max(R, o.right), B = std::max(B, o.bottom);
    }
    bboxLeft = L, bboxTop = T, bboxRight = R, bboxBottom = B;
}

void CSprite::SetBBoxMode(int32_t mode) {
    if (mode < 0 || mode > 2 || mode == bboxMode) return;
    bboxMode = mode;
    ComputeBoundingBox();
}

void CSprite::SetBBox(float left, float top, float right, float bottom) {
    if (bboxMode != SPRITE_BBOX_MANUAL) return;
    const bool changed = left != bboxLeft || top != bboxTop || right != bboxRight || bottom != bboxBottom;
    bboxLeft = left, bboxTop = top, bboxRight = right, bboxBottom = bottom;
    if (changed) BuildDefaultMasks();
}

void CSprite::BuildDefaultMasks() {
    FreeMasks();
    if (collisionKind != SPRITE_COLLISION_PRECISE || !transparent || numFrames <= 0 || kind != SPRITE_KIND_BITMAP ||
        !bitmaps || UsesDataFileEntries(this))
        return;
    SizeMasks(this);
    for (int32_t j = 0; j < numFrames; ++j) FillPrecise(this, j < bitmapCount ? bitmaps[j] : nullptr, 0, &masks[j]);
}

void CSprite::SetCollisionMask(bool separate, int32_t mode, float left, float top, float right, float bottom,
                               int32_t shape, int32_t tolerance) {
    if (kind != SPRITE_KIND_BITMAP) return;
    FreeMasks();
    if (UsesDataFileEntries(this)) return;
    const uint32_t t = uint32_t(tolerance) & 0xFFu;
    Bitmaps b{bitmaps, bitmapCount, false};
    if (!bitmaps && !(mode != SPRITE_BBOX_AUTOMATIC && shape == 1)) MakeTemporary(this, &b);
    bboxMode = mode;
    if (mode == SPRITE_BBOX_FULL_IMAGE) {
        bboxLeft = 0, bboxTop = 0, bboxRight = float(width - 1), bboxBottom = float(height - 1);
    } else if (mode == SPRITE_BBOX_MANUAL) {
        if (shape == 2 || shape == 3) {
            bboxLeft = left, bboxTop = top, bboxRight = right, bboxBottom = bottom;
        } else {
            const float w1 = float(width - 1), h1 = float(height - 1);
            bboxLeft = std::min(std::max(left, 0.0f), w1), bboxRight = std::min(std::max(right, 0.0f), w1);
            bboxTop = std::min(std::max(top, 0.0f), h1), bboxBottom = std::min(std::max(bottom, 0.0f), h1);
        }
    } else if (mode == SPRITE_BBOX_AUTOMATIC) {
        float L = FLT_MAX, T = FLT_MAX, R = -FLT_MAX, B = -FLT_MAX;
        const bool trim = ownsPageEntries && !b.temporary;
        for (int32_t f = 0; f < b.count; ++f) {
            const CBitmap32* bm = b.items[f];
            if (!bm || !bm->IsValid()) continue;
            const uint32_t* px = bm->GetData();
            const int32_t bw = bm->GetWidth(), bh = bm->GetHeight();
            int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
            for (int32_t y = 0; y < std::min(height, bh); ++y) {
                for (int32_t x = 0; x < std::min(width, bw); ++x) {
                    const uint32_t a = px[size_t(y) * size_t(bw) + size_t(x)] >> 24;
                    if (a > t) {
                        L = std::min(L, float(x)), T = std::min(T, float(y));
                        R = std::max(R, float(x)), B = std::max(B, float(y));
                    }
                    if (a) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
            }
            if (trim && f < pageEntryCount && pageEntries[f]) {
                TexturePageEntry& e = *pageEntries[f];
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
        bboxLeft = L, bboxTop = T, bboxRight = R, bboxBottom = B;
    }
    if (shape != 1 && numFrames > 0) {
        SizeMasks(this);
        for (int32_t j = 0; j < numFrames; ++j) {
            if (shape == 0) FillPrecise(this, b.At(j), t, &masks[j]);
            else FillShape(this, shape, &masks[j]);
        }
        if (!separate)
            for (int32_t j = 1; j < numFrames; ++j)
                for (int32_t k = 0; k < masks[j].size; ++k) masks[j].bytes[k] |= masks[0].bytes[k];
    }
}

// ---- start-up ----------------------------------------------------------------------------

void Sprite_InitTextures() {
    for (int32_t i = 0; i < Sprite_TableSize(); ++i) {
        CSprite* s = Sprite_Get(i);
        if (!s || UsesDataFileEntries(s) || !s->bitmaps) continue;
        s->CreateTextures(false, false);
        s->CreateOwnPageEntries();
    }
}

std::vector<HullPoint> Sprite_GetConvexHull(int32_t index, int32_t maxPoints, int32_t frame) {
    CSprite* s = Sprite_Get(index);
    if (!s) return {};
    if (!s->bitmaps || s->bitmapCount < s->numFrames) s->GenerateBitmapDataAllFrames();
    if (frame < 0 || frame >= s->bitmapCount || !s->bitmaps[frame]) return {};
    const CBitmap32* b = s->bitmaps[frame];
    return ConvexHull_FromPixels(b->GetData(), b->GetWidth(), b->GetHeight(), s->bboxLeft, s->bboxTop, s->bboxRight,
                                 s->bboxBottom, maxPoints);
}
