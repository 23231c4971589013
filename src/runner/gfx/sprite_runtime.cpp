#include "runner/gfx/sprite_runtime.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/base/support.h"
#include "runner/gfx/bitmap32.h"
#include "runner/gfx/image_decode.h"
#include "runner/gfx/image_decoders.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/sprite_frames.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/io/async_requests.h"
#include "runner/io/ds_map.h"
#include "runner/io/file_sandbox.h"
#include "runner/io/http_functions.h"
#include "runner/io/http_transport.h"
#include "runner/room/room.h"
#include "runner/sprite/skeleton_instance.h"
#include "runner/sprite/skeleton_sprite.h"
#include "runner/sprite/sprite.h"
#include "runner/sprite/vector_data.h"
#include "runner/world/instance.h"

namespace {

bool IsUrl(const char* name) { return !std::strncmp(name, "http://", 7) || !std::strncmp(name, "https://", 8); }
bool IsDataUri(const char* name) { return !std::strncmp(name, "data:", 5); }

// Whether a name (not a URL) can be loaded: a "data:" URI, or a file of the
// save area or of the game's folder.
bool NameFound(const char* name) {
    return IsDataUri(name) || LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name);
}

// The bytes of a "data:" URI (after its first ','), or of the file, the save
// area first; null when there are none. Freed with KV_FREE.
uint8_t* ReadImageBytes(const char* name, uint32_t* size) {
    *size = 0;
    if (IsDataUri(name)) {
        const char* comma = std::strchr(name, ',');
        if (!comma) return nullptr;
        const size_t n = Base64_DecodedLength(comma + 1);
        if (n == 0 || n > 0x7FFFFFFFu) return nullptr;
        auto* out = static_cast<uint8_t*>(KV_ALLOC(n, true));
        Base64_Decode(comma + 1, n, out, false);
        *size = uint32_t(n);
        return out;
    }
    char* bytes = LoadSave_SaveFileExists(name) ? LoadSave_ReadFile(name, kSandboxMaxFileSize, size)
                                                : LoadSave_ReadBundleFile(name, size);
    return reinterpret_cast<uint8_t*>(bytes);
}

// A copy of a frame bitmap made as the edits make them: a plain copy, or with
// the background removed (and smoothed).
CBitmap32* CopyFrame(const CBitmap32* b, bool removeBack, bool smoothEdges, bool plainCopy) {
    auto* copy = new CBitmap32(*b);
    if (!plainCopy && removeBack) copy->RemoveBackground(smoothEdges);
    return copy;
}

bool OwnsFrames(const CSprite* s) { return s->bitmaps || !s->pageEntries || s->ownsPageEntries; }

// A new texture holding a copy of another's pixels; -1 when it cannot be read.
int32_t CopyTexture(int32_t id) {
    TexturePage* page = Texture_GetRecord(id);
    if (!page || !page->texture || !GR_Texture_EnsureDevice(page->texture)) return -1;
    const int32_t w = page->texture->width, h = page->texture->height;
    uint8_t* pixels = GR_Texture_ReadPixels(page->texture, 0, 0, w, h);
    if (!pixels) return -1;
    const int32_t copy = Texture_CreateFromPixels(w, h, pixels, uint32_t(w) * uint32_t(h) * 4u, 6, 0);
    KV_FREE(pixels);
    return copy;
}

void FinishLoadedRecord(CSprite* s, int32_t index, const char* name) {
    s->index = index;
    s->name = name;
}

bool IsAstc(const uint8_t* b, uint32_t size) {
    return size >= 4 && b[0] == 0x13 && b[1] == 0xAB && b[2] == 0xA1 && b[3] == 0x5C;
}

// A DDS or ASTC file as a one-frame sprite drawn from a texture of its
// compressed blocks: no bitmap, so its box stays (0, 0, 0, 0) and it has no
// masks. An ASTC texture takes the whole file, header included.
bool LoadCompressed(CSprite* s, const uint8_t* bytes, uint32_t size, int32_t collision, int32_t xorigin,
                    int32_t yorigin, bool dds) {
    int32_t w = 0, h = 0, mips = 0;
    uint32_t format = 17;
    const uint8_t* data = bytes;
    uint64_t dataSize = size;
    uint8_t* copy = nullptr;
    if (dds) {
        if (!DDS_ReadHeader(bytes, size, &w, &h, &mips, &format)) return false;
        copy = DDS_CopyPayload(bytes, size, &dataSize);
        if (!copy || dataSize > 0x7FFFFFFFu) {
            if (copy) Image_FreePixels(copy);
            return false;
        }
        data = copy;
    } else {
        if (size < 16) return false;
        w = int32_t(bytes[7] | bytes[8] << 8 | bytes[9] << 16);
        h = int32_t(bytes[10] | bytes[11] << 8 | bytes[12] << 16);
    }
    // Sizes the page entries' 16-bit fields hold.
    if (w < 1 || h < 1 || w > 16384 || h > 16384) {
        if (copy) Image_FreePixels(copy);
        return false;
    }
    const int32_t keepIndex = s->index;
    const char* keepName = s->name;
    s->Clear();
    FinishLoadedRecord(s, keepIndex, keepName);
    s->numFrames = 1;
    s->width = w, s->height = h;
    s->collisionKind = collision;
    s->originX = xorigin, s->originY = yorigin;
    s->bboxMode = SPRITE_BBOX_AUTOMATIC;
    s->preload = true;
    s->textureFormat = int32_t(format);
    const int32_t page =
        Texture_CreateFromPixels(w, h, data, uint32_t(dataSize), format, 0x80u | (dds ? 0x100u : 0u));
    if (copy) Image_FreePixels(copy);
    s->textures = static_cast<int32_t*>(KV_ALLOC(sizeof(int32_t), false));
    s->textures[0] = page;
    s->textureCount = 1;
    if (page < 0 || page > 0xFFFF) return false;
    s->ownedEntries = static_cast<TexturePageEntry*>(KV_ALLOC(sizeof(TexturePageEntry), true));
    const auto tw = int16_t(w), th = int16_t(h);
    s->ownedEntries[0] = {0, 0, tw, th, 0, 0, tw, th, tw, th, int16_t(uint16_t(page))};
    s->pageEntries = static_cast<TexturePageEntry**>(KV_ALLOC(sizeof(TexturePageEntry*), false));
    s->pageEntries[0] = &s->ownedEntries[0];
    s->pageEntryCount = s->ownedEntryCount = 1;
    s->ownsPageEntries = true;
    s->ComputeCullRadius();
    s->bboxLeft = s->bboxTop = s->bboxRight = s->bboxBottom = 0;
    return true;
}

}  // namespace

// ---- loading -----------------------------------------------------------------------------

namespace {

// Cuts the whole image (the sprite's from here on) into the frames, which
// share its pixels; a plain copy unless the background goes.
bool LoadStrip(CSprite* s, CBitmap32* whole, int32_t frames, int32_t collision, bool removeBack, bool smoothEdges,
               int32_t xorigin, int32_t yorigin, bool plainCopy) {
    const int32_t keepIndex = s->index;
    const char* keepName = s->name;
    s->Clear();
    FinishLoadedRecord(s, keepIndex, keepName);
    s->transparent = removeBack;
    s->smooth = smoothEdges;
    const int32_t n = frames <= 0 ? 1 : frames;
    // A strip narrower than its frame count would give frames of no width.
    if (!whole->IsValid() || whole->GetWidth() / n < 1) {
        GameConsole.Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        delete whole;
        return false;
    }
    if (!plainCopy) whole->RemoveBackground(smoothEdges);
    s->numFrames = n;
    s->width = whole->GetWidth() / n;
    s->height = whole->GetHeight();
    s->bitmaps = static_cast<CBitmap32**>(KV_ALLOC(sizeof(CBitmap32*) * size_t(n), true));
    s->bitmapCount = n;
    CBitmap32::SplitStrip(whole, n, s->bitmaps);
    s->bboxMode = SPRITE_BBOX_AUTOMATIC;
    s->preload = true;
    s->collisionKind = collision;
    s->originX = xorigin, s->originY = yorigin;
    Sprite_CreateTextures(s, false, false);
    Sprite_CreateOwnPageEntries(s);
    Sprite_ComputeBoundingBox(s);
    Sprite_BuildDefaultMasks(s);
    return true;
}

}  // namespace

bool Sprite_LoadFromPixels(CSprite* sprite, const uint8_t* rgba, int32_t w, int32_t h, int32_t frames,
                           int32_t collision, bool removeBack, bool smoothEdges, int32_t xorigin, int32_t yorigin,
                           bool plainCopy) {
    KV_ASSERT(Thread_IsMain());
    return LoadStrip(sprite, CBitmap32::FromRGBA(rgba, w, h, w * 4), frames, collision, removeBack, smoothEdges,
                     xorigin, yorigin, plainCopy);
}

bool Sprite_LoadFromMemory(CSprite* sprite, const uint8_t* bytes, uint32_t size, int32_t frames, int32_t collision,
                           bool removeBack, bool smoothEdges, int32_t xorigin, int32_t yorigin, bool plainCopy) {
    KV_ASSERT(Thread_IsMain());
    int32_t w = -1, h = -1;
    uint8_t* pixels = nullptr;
    switch (Image_Kind(bytes, size)) {
        case kImage_Png: pixels = PNG_Decode(bytes, size, &w, &h, false); break;
        case kImage_Gif: pixels = ReadGIF(bytes, size, &w, &h, false); break;
        case kImage_Jpeg: pixels = ReadJPEG(bytes, size, &w, &h); break;
        case kImage_Dds: return LoadCompressed(sprite, bytes, size, collision, xorigin, yorigin, true);
        default:
            if (IsAstc(bytes, size)) return LoadCompressed(sprite, bytes, size, collision, xorigin, yorigin, false);
            return false;  // any other format, a GNF texture among them, is refused
    }
    if (!pixels) return false;
    // The decoder's block becomes the image (its pixels turned into words where they lie).
    return LoadStrip(sprite, CBitmap32::AdoptRGBA(pixels, w, h), frames, collision, removeBack, smoothEdges, xorigin,
                     yorigin, plainCopy);
}

bool Sprite_LoadFromFile(CSprite* sprite, const char* file, int32_t frames, int32_t collision, bool removeBack,
                         bool smoothEdges, int32_t xorigin, int32_t yorigin, bool plainCopy) {
    KV_ASSERT(Thread_IsMain());
    if (Sprite_IsSkeletalFileName(file)) {
        auto* data = new CSkeletonSprite();
        if (data->LoadFromFile(file) && data->IsValid()) {
            Sprite_AttachSkeleton(sprite, data);
            return true;
        }
        // Not a skeleton after all: read as an image, which then does not decode.
        delete data;
    }
    uint32_t size = 0;
    uint8_t* bytes = ReadImageBytes(file, &size);
    if (!bytes) return false;
    const bool ok = Sprite_LoadFromMemory(sprite, bytes, size, frames, collision, removeBack, smoothEdges, xorigin,
                                          yorigin, plainCopy);
    KV_FREE(bytes);
    return ok;
}

bool Sprite_IsSkeletalFileName(const char* name) {
    KV_ASSERT(Thread_IsMain());
    const size_t n = name ? std::strlen(name) : 0;
    return n >= 5 && !IsDataUri(name) && !IsUrl(name) && strcasecmp(name + n - 5, ".json") == 0;
}

void Sprite_AttachSkeleton(CSprite* s, CSkeletonSprite* data) {
    KV_ASSERT(Thread_IsMain());
    // Skeletons posed over the data going away go first.
    if (s->skeleton)
        for (CInstance* i = Room_ActiveInstanceList(); i; i = i->next_active)
            if (i->skeleton && static_cast<CSkeletonInstance*>(i->skeleton)->data == s->skeleton->data)
                Instance_FreeSkeleton(i);
    const int32_t keepIndex = s->index;
    const char* keepName = s->name;
    s->Clear();
    FinishLoadedRecord(s, keepIndex, keepName);
    s->numFrames = 0x7FFFFFFF;
    s->kind = SPRITE_KIND_SKELETAL;
    s->skeleton = data;
    int32_t w = 0, h = 0;
    if (SkeletonSprite_ComputeSize(data, &w, &h)) s->width = w, s->height = h;
    s->bboxMode = SPRITE_BBOX_FULL_IMAGE;
    s->collisionKind = SPRITE_COLLISION_BOX;
    Sprite_ComputeBoundingBox(s);
}

int32_t SpriteAdd_OnHttpComplete(HTTP_REQ_CONTEXT* r, void* userData, int32_t* mapIndex) {
    KV_ASSERT(Thread_IsMain());
    const auto* q = static_cast<const SpriteAddRequest*>(userData);
    const int32_t httpStatus = r->httpStatus.load();
    const int32_t size = r->dataSize.load();
    bool loaded = false;
    if (httpStatus == 200 && size > 0 && r->data) {
        if (CSprite* s = Sprite_Get(q->sprite)) {
            const bool removeBack = q->flags & 2;
            loaded = Sprite_LoadFromMemory(s, r->data, uint32_t(size), q->frames, q->flags & 1, removeBack,
                                           q->flags & 4, q->xorigin, q->yorigin, !removeBack);
            if (!loaded) GameConsole.Output("Failed to decode data in Sprite_Add %s\n", r->name ? r->name : "");
            Sprite_InvalidateInstanceBBoxes(q->sprite);
        }
    }
    // An error page or an undecodable body is a failure, not a load.
    const DsMapPair pairs[] = {{"filename", 0, r->name ? r->name : ""},
                               {"id", double(q->sprite), nullptr},
                               {"http_status", double(httpStatus), nullptr},
                               {"status", loaded ? 0.0 : -1.0, nullptr}};
    *mapIndex = CreateDsMap(4, pairs);
    return ASYNC_EVENT_IMAGE_LOADED;
}

namespace {

void FreeAddRequest(HTTP_REQ_CONTEXT* r) {
    KV_FREE(r->userData);
    r->userData = nullptr;
}

bool StartUrlLoad(const char* url, int32_t index, int32_t frames, int32_t collision, bool removeBack,
                  bool smoothEdges, bool furtherFlag, int32_t xorigin, int32_t yorigin) {
    auto* q = static_cast<SpriteAddRequest*>(KV_ALLOC(sizeof(SpriteAddRequest), true));
    *q = {index, frames, xorigin, yorigin,
          (collision ? 1 : 0) | (removeBack ? 2 : 0) | (smoothEdges ? 4 : 0) | (furtherFlag ? 8 : 0)};
    g_HttpErrorLog = true;
    if (LoadSave_HttpGet(url, SpriteAdd_OnHttpComplete, FreeAddRequest, q, Http_GetConnectTimeout()) < 0) {
        KV_FREE(q);
        return false;
    }
    return true;
}

}  // namespace

bool Sprite_IsVectorFileName(const char* name) {
    KV_ASSERT(Thread_IsMain());
    const size_t n = name ? std::strlen(name) : 0;
    return n >= 4 && !IsDataUri(name) && strcasecmp(name + n - 4, ".zzs") == 0;
}

bool Sprite_LoadVectorFile(CSprite* s, const char* name, int32_t xorigin, int32_t yorigin) {
    KV_ASSERT(Thread_IsMain());
    uint32_t size = 0;
    uint8_t* bytes = ReadImageBytes(name, &size);
    if (!bytes) return false;
    const bool ok = VectorData_LoadSWF(s, bytes, size, xorigin, yorigin);
    KV_FREE(bytes);
    if (!ok) return false;
    s->kind = SPRITE_KIND_VECTOR;
    return true;
}

int32_t Sprite_Add(const char* name, int32_t frames, int32_t collision, bool removeBack, bool smoothEdges,
                   bool furtherFlag, int32_t xorigin, int32_t yorigin) {
    KV_ASSERT(Thread_IsMain());
    if (!name) return -1;
    const int32_t index = Sprite_CreateNew(nullptr);
    CSprite* s = Sprite_Get(index);
    if (IsUrl(name)) {
        if (!StartUrlLoad(name, index, frames, collision, removeBack, smoothEdges, furtherFlag, xorigin, yorigin)) {
            Sprite_TakeBackLast(index);
            return -1;
        }
        return index;
    }
    const bool vector = Sprite_IsVectorFileName(name);
    if (!NameFound(name) || (vector && !Sprite_LoadVectorFile(s, name, xorigin, yorigin)) ||
        (!vector &&
         !Sprite_LoadFromFile(s, name, frames, collision, removeBack, smoothEdges, xorigin, yorigin, !removeBack))) {
        Sprite_TakeBackLast(index);
        return -1;
    }
    return index;
}

bool Sprite_Replace(int32_t index, const char* name, int32_t frames, int32_t collision, bool removeBack,
                    bool smoothEdges, bool furtherFlag, int32_t xorigin, int32_t yorigin) {
    KV_ASSERT(Thread_IsMain());
    if (!name || index < 0 || index >= Sprite_TableSize()) return false;
    if (IsUrl(name)) {
        if (!Sprite_Get(index)) return false;
        StartUrlLoad(name, index, frames, collision, removeBack, smoothEdges, furtherFlag, xorigin, yorigin);
        return false;
    }
    CSprite* s = Sprite_Get(index);
    if (!s || !NameFound(name)) return false;
    const bool ok =
        Sprite_LoadFromFile(s, name, frames, collision, removeBack, smoothEdges, xorigin, yorigin, !removeBack);
    Sprite_InvalidateInstanceBBoxes(index);
    return ok;
}

void Sprite_InvalidateInstanceBBoxes(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    for (CInstance* i = Room_ActiveInstanceList(); i; i = i->next_active)
        if (i->sprite_index == index || i->mask_index == index) Instance_MarkBBoxDirty(i);
}

// ---- editing -----------------------------------------------------------------------------

void Sprite_CopyFrom(CSprite* sprite, const CSprite* src) {
    KV_ASSERT(Thread_IsMain());
    if (!src || src == sprite || src->kind != SPRITE_KIND_BITMAP) return;
    const int32_t keepIndex = sprite->index;
    const char* keepName = sprite->name;
    sprite->Clear();
    FinishLoadedRecord(sprite, keepIndex, keepName);
    sprite->width = src->width, sprite->height = src->height;
    sprite->bboxLeft = src->bboxLeft, sprite->bboxTop = src->bboxTop, sprite->bboxRight = src->bboxRight,
    sprite->bboxBottom = src->bboxBottom;
    sprite->transparent = src->transparent, sprite->smooth = src->smooth, sprite->preload = src->preload;
    sprite->bboxMode = src->bboxMode, sprite->collisionKind = src->collisionKind;
    sprite->originX = src->originX, sprite->originY = src->originY;
    sprite->numFrames = src->numFrames;
    sprite->cullRadius = src->cullRadius;
    if (src->pageEntries && !src->ownsPageEntries) {
        // Shares the data file's entries: the copy draws from the same pages.
        sprite->pageEntries = static_cast<TexturePageEntry**>(
            KV_ALLOC(sizeof(TexturePageEntry*) * size_t(std::max(src->pageEntryCount, 1)), false));
        std::memcpy(sprite->pageEntries, src->pageEntries, sizeof(TexturePageEntry*) * size_t(src->pageEntryCount));
        sprite->pageEntryCount = src->pageEntryCount;
    } else if (src->pageEntries && !src->bitmaps) {
        // Owned entries without bitmaps (a sprite made from pages): copy the pages.
        sprite->textures =
            static_cast<int32_t*>(KV_ALLOC(sizeof(int32_t) * size_t(std::max(src->textureCount, 1)), false));
        sprite->textureCount = src->textureCount;
        for (int32_t i = 0; i < sprite->textureCount; ++i)
            sprite->textures[i] = src->textures[i] < 0 ? -1 : CopyTexture(src->textures[i]);
        const int32_t n = src->ownedEntryCount;
        sprite->ownedEntries =
            static_cast<TexturePageEntry*>(KV_ALLOC(sizeof(TexturePageEntry) * size_t(std::max(n, 1)), true));
        sprite->pageEntries =
            static_cast<TexturePageEntry**>(KV_ALLOC(sizeof(TexturePageEntry*) * size_t(std::max(n, 1)), true));
        for (int32_t i = 0; i < n; ++i) {
            sprite->ownedEntries[i] = src->ownedEntries[i];
            int32_t at = -1;
            for (int32_t t = 0; t < src->textureCount && at < 0; ++t)
                if (src->textures[t] == TPE_TextureId(src->ownedEntries[i])) at = t;
            if (at < 0 || sprite->textures[at] < 0) {
                GameConsole.Output("CSprite::Assign() Error duplicating TPE data for sprite %d\n", src->index);
                sprite->ownedEntries[i].page = -1;
            } else {
                sprite->ownedEntries[i].page = int16_t(uint16_t(sprite->textures[at]));
            }
            sprite->pageEntries[i] = &sprite->ownedEntries[i];
        }
        sprite->pageEntryCount = sprite->ownedEntryCount = n;
        sprite->ownsPageEntries = true;
    }
    if (src->bitmaps) {
        sprite->bitmaps =
            static_cast<CBitmap32**>(KV_ALLOC(sizeof(CBitmap32*) * size_t(std::max(src->bitmapCount, 1)), true));
        sprite->bitmapCount = src->bitmapCount;
        for (int32_t i = 0; i < sprite->bitmapCount; ++i)
            sprite->bitmaps[i] = src->bitmaps[i] ? new CBitmap32(*src->bitmaps[i]) : nullptr;
        if (!sprite->pageEntries || sprite->ownsPageEntries) {
            Sprite_CreateTextures(sprite, false, false);
            Sprite_CreateOwnPageEntries(sprite);
        }
    }
    Sprite_BuildDefaultMasks(sprite);
    if (src->nineSlice) {
        auto* copy = new CNineSliceData();
        copy->left = src->nineSlice->left, copy->top = src->nineSlice->top;
        copy->right = src->nineSlice->right, copy->bottom = src->nineSlice->bottom;
        copy->enabled = src->nineSlice->enabled;
        std::memcpy(copy->tileModes, src->nineSlice->tileModes, sizeof copy->tileModes);
        copy->dirty = true;
        sprite->SetNineSlice(copy);
    }
}

bool Sprite_Assign(int32_t destination, int32_t source) {
    KV_ASSERT(Thread_IsMain());
    if (source < 0 || source >= Sprite_TableSize()) return false;
    const CSprite* src = Sprite_Get(source);
    if (!src && (destination < 0 || destination >= Sprite_TableSize())) return false;
    CSprite* dst = Sprite_Get(destination);
    if (!dst || !src) return false;  // the table's slots are filled only by the table
    Sprite_CopyFrom(dst, src);
    return true;
}

int32_t Sprite_Duplicate(int32_t source) {
    KV_ASSERT(Thread_IsMain());
    const CSprite* src = Sprite_Get(source);
    if (!src) return -1;
    const int32_t index = Sprite_CreateNew(nullptr);
    CSprite* copy = Sprite_Get(index);
    Sprite_CopyFrom(copy, src);
    if (!copy->bitmaps && copy->numFrames > 0) {
        // A sprite of the data file: its own frames read back from the pages.
        // Without readable pages the copy keeps drawing from the shared entries.
        if (Sprite_GenerateBitmapDataAllFrames(copy)) {
            if (copy->pageEntries && !copy->ownsPageEntries) {
                KV_FREE(copy->pageEntries);
                copy->pageEntries = nullptr;
                copy->pageEntryCount = 0;
            }
            Sprite_CreateTextures(copy, false, false);
            Sprite_CreateOwnPageEntries(copy);
        }
    }
    copy->FreeMasks();
    return index;
}

void Sprite_AddFromSprite(CSprite* sprite, const CSprite* src) {
    KV_ASSERT(Thread_IsMain());
    if (!src || src->kind != SPRITE_KIND_BITMAP) return;
    if (sprite->numFrames == 0) sprite->width = src->width, sprite->height = src->height;
    if (sprite->fromDataFile || (sprite->pageEntries && !sprite->ownsPageEntries)) {
        Error_RaiseText(
            "sprite_merge() requires the destination sprite to have been either duplicated or loaded dynamically");
        return;
    }
    if (!sprite->bitmaps && sprite->numFrames > 0) {
        // Frames held only as pages come back as bitmaps first, so every frame
        // keeps a bitmap and an entry of its own.
        if (!Sprite_GenerateBitmapDataAllFrames(sprite)) return;
    }
    const int32_t added = src->numFrames;
    if (added <= 0) return;
    sprite->bitmaps = static_cast<CBitmap32**>(
        KV_REALLOC(sprite->bitmaps, sizeof(CBitmap32*) * size_t(sprite->bitmapCount + added), true));
    for (int32_t j = 0; j < added; ++j) {
        CBitmap32* b = src->bitmaps && j < src->bitmapCount && src->bitmaps[j] ? new CBitmap32(*src->bitmaps[j])
                                                                              : GenerateBitmapDataForFrame(src, j);
        if (!b) b = new CBitmap32(sprite->width, sprite->height, 0);
        if (b->GetWidth() != sprite->width || b->GetHeight() != sprite->height)
            b->Resize(sprite->width, sprite->height);
        sprite->bitmaps[sprite->bitmapCount + j] = b;
    }
    sprite->bitmapCount += added;
    sprite->numFrames = sprite->bitmapCount;
    Sprite_CreateTextures(sprite, false, false);
    Sprite_CreateOwnPageEntries(sprite);
    Sprite_ComputeBoundingBox(sprite);
    Sprite_BuildDefaultMasks(sprite);
}

void Sprite_AddFrameFromBitmap(CSprite* sprite, const CBitmap32* b, bool removeBack, bool smoothEdges, bool plainCopy) {
    KV_ASSERT(Thread_IsMain());
    if (!b || !b->IsValid()) return;
    if (sprite->numFrames == 0) sprite->width = b->GetWidth(), sprite->height = b->GetHeight();
    CBitmap32* frame = CopyFrame(b, removeBack, smoothEdges, plainCopy);
    if (frame->GetWidth() != sprite->width || frame->GetHeight() != sprite->height)
        frame->Resize(sprite->width, sprite->height);
    sprite->bitmaps =
        static_cast<CBitmap32**>(KV_REALLOC(sprite->bitmaps, sizeof(CBitmap32*) * size_t(sprite->numFrames + 1), true));
    sprite->bitmaps[sprite->numFrames] = frame;
    ++sprite->numFrames;
    sprite->bitmapCount = sprite->numFrames;
    sprite->textures =
        static_cast<int32_t*>(KV_REALLOC(sprite->textures, sizeof(int32_t) * size_t(sprite->numFrames), false));
    for (int32_t i = sprite->textureCount; i < sprite->numFrames; ++i) sprite->textures[i] = -1;
    sprite->textureCount = sprite->numFrames;
    sprite->textures[sprite->numFrames - 1] = Texture_CreateFromBitmap32(frame);
    Sprite_CreateOwnPageEntries(sprite);
    if (sprite->bboxMode != SPRITE_BBOX_AUTOMATIC) {
        Sprite_ComputeBoundingBox(sprite);
    } else {
        Bitmap32Bounds o;
        CBitmap32::GetAlphaBounds(frame, &o);
        if (sprite->numFrames == 1) {
            sprite->bboxLeft = o.left, sprite->bboxTop = o.top, sprite->bboxRight = o.right,
            sprite->bboxBottom = o.bottom;
        } else {
            sprite->bboxLeft = std::min(sprite->bboxLeft, o.left), sprite->bboxTop = std::min(sprite->bboxTop, o.top);
            sprite->bboxRight = std::max(sprite->bboxRight, o.right),
            sprite->bboxBottom = std::max(sprite->bboxBottom, o.bottom);
        }
    }
    Sprite_BuildDefaultMasks(sprite);
}

void Sprite_SetFromBitmap(CSprite* sprite, const CBitmap32* b, int32_t collision, bool transparentBack,
                          bool smoothEdges, bool preloaded, int32_t xorigin, int32_t yorigin, bool plainCopy) {
    KV_ASSERT(Thread_IsMain());
    const int32_t keepIndex = sprite->index;
    const char* keepName = sprite->name;
    sprite->Clear();
    FinishLoadedRecord(sprite, keepIndex, keepName);
    if (!b || !b->IsValid()) return;
    sprite->numFrames = 1;
    sprite->width = b->GetWidth(), sprite->height = b->GetHeight();
    sprite->bboxMode = SPRITE_BBOX_AUTOMATIC;
    sprite->transparent = transparentBack, sprite->smooth = smoothEdges, sprite->preload = preloaded;
    sprite->collisionKind = collision;
    sprite->originX = xorigin, sprite->originY = yorigin;
    sprite->bitmaps = static_cast<CBitmap32**>(KV_ALLOC(sizeof(CBitmap32*), true));
    sprite->bitmaps[0] = CopyFrame(b, transparentBack, smoothEdges, plainCopy);
    sprite->bitmapCount = 1;
    Sprite_CreateTextures(sprite, false, false);
    Sprite_CreateOwnPageEntries(sprite);
    Sprite_ComputeBoundingBox(sprite);
    Sprite_BuildDefaultMasks(sprite);
}

void Sprite_SetAlphaFromSprite(CSprite* sprite, const CSprite* src) {
    KV_ASSERT(Thread_IsMain());
    if (!src || src->numFrames <= 0) return;
    if (!OwnsFrames(sprite)) {
        Error_RaiseText("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
        return;
    }
    if (!OwnsFrames(src)) {
        Error_RaiseText("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated");
        return;
    }
    for (int32_t i = 0; i < sprite->numFrames && i < sprite->bitmapCount; ++i) {
        const int32_t j = i % src->numFrames;
        if (!sprite->bitmaps[i] || !src->bitmaps || j >= src->bitmapCount || !src->bitmaps[j]) continue;
        sprite->bitmaps[i]->ApplyMask(src->bitmaps[j]);
    }
    Sprite_CreateTextures(sprite, false, false);
    Sprite_CreateOwnPageEntries(sprite);
}
