#include "runner/run/sprite_functions.h"

#include <cstring>
#include <vector>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/code/args.h"
#include "runner/core/array.h"
#include "runner/core/object.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/core/value.h"
#include "runner/core/value_helpers.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/bitmap32.h"
#include "runner/gfx/png_write.h"
#include "runner/gfx/sprite_async.h"
#include "runner/gfx/sprite_frames.h"
#include "runner/gfx/sprite_runtime.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/io/file_sandbox.h"
#include "runner/sequence/sequence.h"
#include "runner/sequence/sequence_assets.h"
#include "runner/sprite/sprite.h"

namespace {

using Fn = void(RValue&, CInstance*, CInstance*, int, RValue*);

int32_t SpriteArg(const RValue* args, int32_t i) {
    return ZZGRef(args, i, REFTYPE_SPRITE, Sprite_TableSize(), Sprite_Slots(), false, false);
}
int32_t QuietSpriteArg(const RValue* args, int32_t i) {
    return ZZGRef(args, i, REFTYPE_SPRITE, Sprite_TableSize(), Sprite_Slots(), true, false);
}

void SetSpriteRef(RValue& result, int32_t index) {
    RValue_Release(&result);
    RValue_InitRef(&result, REFTYPE_SPRITE, index);
}

// The sprite of argument 0, or null after "Sprite id %d not found".
CSprite* SpriteOrSay(const RValue* args) {
    const int32_t index = SpriteArg(args, 0);
    CSprite* s = Sprite_Get(index);
    if (!s) GameConsole.Output("Sprite id %d not found\n", index);
    return s;
}

bool IsVector(const CSprite* s) { return s->kind == SPRITE_KIND_VECTOR || s->kind == SPRITE_KIND_VECTOR_SVG; }
bool Flag(const RValue* args, int32_t i) { return ZZGI32(args, i) > 0; }

// ---- queries ------------------------------------------------------------------------------

void F_Exists(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = int32_t(uint32_t(ZZGRefIndex(args, 0, REFTYPE_SPRITE, true)));
    Builtin_SetReal(r, Sprite_Exists(index) ? 1 : 0);
}

void F_GetName(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    RValue_Release(&r);
    RValue_NewStringRef(&r, Sprite_GetName(QuietSpriteArg(args, 0)));
}

template <int32_t Field>
void F_Get(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    // The frame count and the width are read quietly; the others check the reference.
    const int32_t index = Field <= 1 ? QuietSpriteArg(args, 0) : SpriteArg(args, 0);
    const CSprite* s = Sprite_Get(index);
    Builtin_SetReal(r, -1);
    if (!s) return;
    double v = -1;
    switch (Field) {
        case 0: v = s->numFrames; break;
        case 1: v = s->width; break;
        case 2: v = s->height; break;
        case 3: v = s->originX; break;
        case 4: v = s->originY; break;
        case 5: v = s->bboxMode; break;
        case 6: v = s->bboxLeft; break;
        case 7: v = s->bboxRight; break;
        case 8: v = s->bboxTop; break;
        case 9: v = s->bboxBottom; break;
        // A sprite with a sequence of its own plays at that sequence's speed.
        case 10: v = Sprite_OwnSequence(s) ? Sprite_OwnSequence(s)->playbackSpeed : s->playbackSpeed; break;
        case 11: v = Sprite_OwnSequence(s) ? Sprite_OwnSequence(s)->playbackSpeedType : s->playbackSpeedType; break;
    }
    Builtin_SetReal(r, v);
}

template <int32_t Field>
void F_GetSpeed(RValue& r, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_SetReal(r, -1);
    if (SpriteOrSay(args)) F_Get<Field>(r, self, other, argc, args);
}

void F_SetSpeed(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const float speed = ZZGF(args, 1);
    const int32_t type = ZZGI32(args, 2);
    CSprite* s = SpriteOrSay(args);
    if (!s) return;
    s->playbackSpeed = speed;
    s->playbackSpeedType = type;
    if (CSequence* own = Sprite_OwnSequence(s)) {
        own->playbackSpeed = speed;
        own->playbackSpeedType = type;
        own->MarkChanged();
    }
}

void F_SetOffset(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = SpriteArg(args, 0);
    const int32_t x = ZZGI32(args, 1), y = ZZGI32(args, 2);
    CSprite* s = Sprite_Get(index);
    if (!s) return;
    s->originX = x, s->originY = y;
    s->ComputeCullRadius();
    Sprite_InvalidateInstanceBBoxes(index);
}

void F_SetBBoxMode(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = SpriteArg(args, 0);
    const int32_t mode = ZZGI32(args, 1);
    CSprite* s = Sprite_Get(index);
    if (!s) return;
    if (s->kind == SPRITE_KIND_SKELETAL && mode == SPRITE_BBOX_AUTOMATIC) {
        Error_RaiseText(
            "sprite_set_bbox_mode: bboxmode_automatic cannot be set on Spine sprites (except via the IDE)");
        return;
    }
    Sprite_SetBBoxMode(s, mode);
    Sprite_InvalidateInstanceBBoxes(index);
}

void F_SetBBox(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = SpriteArg(args, 0);
    const float l = ZZGF(args, 1), t = ZZGF(args, 2), rt = ZZGF(args, 3), b = ZZGF(args, 4);
    CSprite* s = Sprite_Get(index);
    if (!s) return;
    Sprite_SetBBox(s, l, t, rt, b);
    Sprite_InvalidateInstanceBBoxes(index);
}

void F_CollisionMask(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = SpriteArg(args, 0);
    const bool separate = Flag(args, 1);
    const int32_t mode = ZZGI32(args, 2);
    float left = ZZGF(args, 3), top = ZZGF(args, 4), right = ZZGF(args, 5), bottom = ZZGF(args, 6);
    const int32_t kind = ZZGI32(args, 7);
    const int32_t tolerance = ZZGI32(args, 8);
    if (top > bottom) std::swap(top, bottom);
    if (left > right) std::swap(left, right);
    CSprite* s = Sprite_Get(index);
    if (!s || s->numFrames <= 0) return;
    if (s->kind == SPRITE_KIND_BITMAP) {
        if (kind == 4) Error_RaiseText("sprite_collision_mask: kind cannot be bboxkind_spine for bitmap sprites");
        s->collisionKind = kind == 1 ? SPRITE_COLLISION_BOX : SPRITE_COLLISION_PRECISE;
        Sprite_SetCollisionMask(s, separate, mode, left, top, right, bottom, kind, tolerance);
    } else if (s->kind == SPRITE_KIND_SKELETAL) {
        if (mode != SPRITE_BBOX_FULL_IMAGE && mode != SPRITE_BBOX_MANUAL) {
            Error_RaiseText(
                "sprite_collision_mask: bboxmode must be bboxmode_fullimage or bboxmode_manual for Spine sprites");
            return;
        }
        if (kind != 1 && kind != 4) {
            Error_RaiseText(
                "sprite_collision_mask: kind must be bboxkind_rectangular or bboxkind_spine for Spine sprites");
            return;
        }
        Sprite_SetBBoxMode(s, mode);
        Sprite_SetBBox(s, left, top, right, bottom);
        Sprite_ComputeBoundingBox(s);
        s->collisionKind = kind == 1 ? SPRITE_COLLISION_BOX : SPRITE_COLLISION_SKELETAL;
    } else {
        Error_RaiseText("sprite_collision_mask: not supported for this sprite type");
        return;
    }
    Sprite_InvalidateInstanceBBoxes(index);
}

void F_GetTpe(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    SpriteArg(args, 0);
    const uint32_t k = RValue_GetKind(&args[1]);
    if (k != KIND_REAL && k != KIND_INT32 && k != KIND_INT64 && k != KIND_BOOL)
        Error_Raise("%s argument %d should be a Real!", "sprite_get_tpe", 1);
    Builtin_SetReal(r, 0);
}

void F_SetCacheSize(RValue& r, CInstance*, CInstance*, int, RValue*) { Builtin_SetReal(r, 0); }

// ---- nine-slice ---------------------------------------------------------------------------

void SetObject(RValue& r, ZZObjectBase* obj) {
    RValue_Release(&r);
    RValue_InitObject(&r, obj);
}

void F_GetNineSlice(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(r, -1);
    if (argc != 1) {
        Error_RaiseText("Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
        return;
    }
    CSprite* s = SpriteOrSay(args);
    if (!s) return;
    if (!s->nineSlice) s->SetNineSlice(new CNineSliceData());
    SetObject(r, s->nineSlice);
}

void F_SetNineSlice(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(r, -1);
    if (argc != 2) {
        Error_RaiseText("Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");
        return;
    }
    CSprite* s = SpriteOrSay(args);
    if (!s) return;
    if (RValue_GetKind(&args[1]) == KIND_OBJECT) {
        ZZObjectBase* obj = args[1].obj;
        if (obj && obj->objectKind == OBJECT_KIND_NINESLICE) {
            s->SetNineSlice(static_cast<CNineSliceData*>(obj));
            return;
        }
    } else if (ZZGI32(args, 1) == -1) {
        s->SetNineSlice(nullptr);
        return;
    }
    GameConsole.Output("Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n");
}

void F_NineSliceCreate(RValue& r, CInstance*, CInstance*, int, RValue*) { SetObject(r, new CNineSliceData()); }

// ---- loading ------------------------------------------------------------------------------

void F_Add(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    const char* name = ZZGS(args, 0);
    const int32_t frames = ZZGI32(args, 1);
    const bool removeBack = Flag(args, 2), smoothEdges = Flag(args, 3);
    const int32_t x = ZZGI32(args, 4), y = ZZGI32(args, 5);
    SetSpriteRef(r, Sprite_Add(name, frames, 0, removeBack, smoothEdges, false, x, y));
}

void F_AddExt(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    const char* name = ZZGS(args, 0);
    const int32_t frames = ZZGI32(args, 1);
    const int32_t x = ZZGI32(args, 2), y = ZZGI32(args, 3);
    const bool prefetch = ZZGB(args, 4);
    SetSpriteRef(r, Sprite_AddExt(name, frames, x, y, prefetch));
}

// The replaced sprite itself (a URL's replacement follows with event 60);
// -1 when nothing was replaced.
void F_Replace(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = SpriteArg(args, 0);
    const char* name = ZZGS(args, 1);
    const int32_t frames = ZZGI32(args, 2);
    const bool removeBack = Flag(args, 3), smoothEdges = Flag(args, 4);
    const int32_t x = ZZGI32(args, 5), y = ZZGI32(args, 6);
    SetSpriteRef(r, -1);
    if (!Sprite_Get(index)) return;
    const bool url = name && (!std::strncmp(name, "http://", 7) || !std::strncmp(name, "https://", 8));
    const bool replaced = Sprite_Replace(index, name, frames, 1, removeBack, smoothEdges, true, x, y);
    if (replaced || url) SetSpriteRef(r, index);
}

// The rectangle of a surface as a bitmap; null when it cannot be copied.
CBitmap32* SurfaceRect(const RValue* args, int32_t at) {
    const int32_t surface = ZZGRefChecked(args, at, REFTYPE_SURFACE, nullptr, false, false);
    const int32_t x = ZZGI32(args, at + 1), y = ZZGI32(args, at + 2), w = ZZGI32(args, at + 3),
                  h = ZZGI32(args, at + 4);
    return Surface_GrabBitmap(surface, x, y, w, h);
}

void F_CreateFromSurface(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    const int32_t w = ZZGI32(args, 3), h = ZZGI32(args, 4);
    const bool removeBack = Flag(args, 5), smoothEdges = Flag(args, 6);
    const int32_t xo = ZZGI32(args, 7), yo = ZZGI32(args, 8);
    SetSpriteRef(r, -1);
    if (w <= 0 || h <= 0) return;
    const int32_t index = Sprite_CreateNew(nullptr);
    SetSpriteRef(r, index);
    CBitmap32* b = SurfaceRect(args, 0);
    if (!b) return;
    Sprite_SetFromBitmap(Sprite_Get(index), b, SPRITE_COLLISION_PRECISE, removeBack, smoothEdges, false, xo, yo,
                         !removeBack);
    delete b;
}

void F_AddFromSurface(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = SpriteArg(args, 0);
    const bool removeBack = Flag(args, 6), smoothEdges = Flag(args, 7);
    CSprite* s = Sprite_Get(index);
    if (!s) return;
    if (s->kind != SPRITE_KIND_BITMAP) {
        Error_RaiseText("sprite_add_from_surface: not supported with vector sprites");
        return;
    }
    if (!s->bitmaps) {
        Error_RaiseText("sprite_add_from_surface() requires the destination sprite to have been duplicated");
        return;
    }
    CBitmap32* b = SurfaceRect(args, 1);
    if (!b) return;
    Sprite_AddFrameFromBitmap(s, b, removeBack, smoothEdges, !removeBack);
    delete b;
    Sprite_InvalidateInstanceBBoxes(index);
}

// ---- editing ------------------------------------------------------------------------------

void F_Duplicate(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = SpriteArg(args, 0);
    SetSpriteRef(r, -1);
    const CSprite* s = Sprite_Get(index);
    if (!s) return;
    if (IsVector(s)) {
        Error_RaiseText("sprite_duplicate: not supported for vector sprites");
        return;
    }
    if (s->kind == SPRITE_KIND_SKELETAL) {
        Error_RaiseText("sprite_duplicate: not supported for skeleton based sprites");
        return;
    }
    SetSpriteRef(r, Sprite_Duplicate(index));
}

// The refusals sprite_assign and sprite_merge share; true when they may go on.
bool CheckPair(const CSprite* d, const CSprite* s, const char* verb, const char* name) {
    if (!d || !s) {
        Error_Raise("Cannot %s to or from non-existing sprite", verb);
        return false;
    }
    const char* text = nullptr;
    if (IsVector(d)) text = "not supported for vector sprites - destination sprite is a vector sprite";
    else if (IsVector(s)) text = "not supported for vector sprites - source sprite is a vector sprite";
    else if (d->kind == SPRITE_KIND_SKELETAL)
        text = "not supported for skeleton based sprites - destination sprite is a skeleton sprite";
    else if (s->kind == SPRITE_KIND_SKELETAL)
        text = "not supported for skeleton based sprites - source sprite is a skeleton sprite";
    if (!text) return true;
    Error_Raise("%s: %s", name, text);
    return false;
}

void F_Assign(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t d = SpriteArg(args, 0), s = SpriteArg(args, 1);
    if (!CheckPair(Sprite_Get(d), Sprite_Get(s), "assign", "sprite_assign")) return;
    if (!Sprite_Assign(d, s)) {
        Error_RaiseText("Error assigning a sprite.");
        return;
    }
    Sprite_InvalidateInstanceBBoxes(d);
}

void F_Merge(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t d = SpriteArg(args, 0), s = SpriteArg(args, 1);
    if (!CheckPair(Sprite_Get(d), Sprite_Get(s), "merge", "sprite_merge")) return;
    Sprite_AddFromSprite(Sprite_Get(d), Sprite_Get(s));
    Sprite_InvalidateInstanceBBoxes(d);
}

void F_SetAlphaFromSprite(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t d = SpriteArg(args, 0), s = SpriteArg(args, 1);
    CSprite* dst = Sprite_Get(d);
    const CSprite* src = Sprite_Get(s);
    if (!dst || !src) return;
    if (dst->kind != SPRITE_KIND_BITMAP) {
        Error_RaiseText(
            "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite");
        return;
    }
    if (src->kind != SPRITE_KIND_BITMAP) {
        Error_RaiseText("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive "
                        "transparency from is a vector sprite");
        return;
    }
    Sprite_SetAlphaFromSprite(dst, src);
}

void F_Delete(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = SpriteArg(args, 0);
    Builtin_SetReal(r, -1);
    if (!Sprite_Get(index) || index < Sprite_DataFileCount()) return;
    Builtin_SetReal(r, Sprite_Delete(index) ? 1 : 0);
}

// ---- saving -------------------------------------------------------------------------------

// Writes the bitmap as a PNG file of the save area; each bitmap at its own size.
void SaveBitmap(const CBitmap32& b, const char* file) {
    std::vector<uint8_t> rgba(size_t(b.GetByteSize()));
    b.ToRGBA(rgba.data());
    std::vector<uint8_t> png;
    if (PNG_Encode(rgba.data(), b.GetWidth(), b.GetHeight(), &png)) LoadSave_WriteFile(file, png.data(), png.size());
}

void F_Save(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = SpriteArg(args, 0);
    const int32_t frame = ZZGI32(args, 1);
    const char* file = ZZGS(args, 2);
    const CSprite* s = Sprite_Get(index);
    if (!s || !file) return;
    if (s->kind != SPRITE_KIND_BITMAP) {
        Error_RaiseText("sprite_save: not supported for vector sprites");
        return;
    }
    CBitmap32* own = nullptr;
    const CBitmap32* b = nullptr;
    if (frame >= 0 && frame < s->numFrames) {
        if (s->bitmaps && frame < s->bitmapCount) b = s->bitmaps[frame];
        else b = own = GenerateBitmapDataForFrame(s, frame);
    }
    if (!b || !b->IsValid()) {
        GameConsole.Output("sprite_save() failed - no bitmap data available\n");
    } else {
        SaveBitmap(*b, file);
    }
    delete own;
}

void F_SaveStrip(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = SpriteArg(args, 0);
    const char* file = ZZGS(args, 1);
    const CSprite* s = Sprite_Get(index);
    if (!s || !file) return;
    if (s->kind != SPRITE_KIND_BITMAP) {
        Error_RaiseText("sprite_save_strip: not supported for vector sprites");
        return;
    }
    if (s->numFrames <= 0) return;
    const int32_t w = s->width, h = s->height;
    CBitmap32 strip(w * s->numFrames, h, 0);  // opaque black
    for (int32_t i = 0; i < s->numFrames; ++i) {
        const CBitmap32* b = s->bitmaps && i < s->bitmapCount ? s->bitmaps[i] : nullptr;
        if (!b || !b->IsValid()) {
            GameConsole.Output("sprite_save_strip() failed - Missing bitmap data\n");
            return;
        }
        // A frame bitmap of another size gives only what both cover.
        const int32_t cw = std::min(w, b->GetWidth()), ch = std::min(h, b->GetHeight());
        for (int32_t y = 0; y < ch; ++y)
            std::memcpy(strip.GetData() + size_t(y) * size_t(strip.GetWidth()) + size_t(i) * size_t(w),
                        b->GetData() + size_t(y) * size_t(b->GetWidth()), size_t(cw) * 4);
    }
    SaveBitmap(strip, file);
}

// ---- texture residency -------------------------------------------------------------------

// The texture id of every frame (or -1).
std::vector<int32_t> FramePages(const CSprite* s) {
    std::vector<int32_t> pages;
    for (int32_t i = 0; i < s->numFrames; ++i) {
        int32_t page = -1;
        if (s->pageEntries) {
            if (i < s->pageEntryCount && s->pageEntries[i]) page = TPE_TextureId(*s->pageEntries[i]);
        } else if (s->textures && i < s->textureCount) {
            page = s->textures[i];
        }
        pages.push_back(page);
    }
    return pages;
}

// 0 done, -1 refused (the multi forms stop), 1 skipped (a missing sprite).
int32_t Residency(int32_t index, bool prefetch, const char* prefix) {
    CSprite* s = Sprite_Get(index);
    if (!s) {
        GameConsole.Output("%s: Sprite id %d not found\n", prefix, index);
        return 1;
    }
    if (IsVector(s)) {
        GameConsole.Output("%s: not supported for vector sprites (sprite id %d)\n", prefix, index);
        return -1;
    }
    if (s->kind == SPRITE_KIND_SKELETAL) {
        GameConsole.Output("%s: spine sprite does not have skeleton (sprite id %d)\n", prefix, index);
        return -1;
    }
    for (const int32_t page : FramePages(s)) {
        if (page < 0) continue;
        if (prefetch) {
            TexturePage* p = Texture_Get(page);
            if (p && !p->lent && p->texture) GR_Texture_Prefetch(p->texture);
        } else {
            TexturePage* p = Texture_GetRecord(page);
            if (p && !p->lent && p->texture) GR_Texture_Unbind(p->texture);
        }
    }
    return 0;
}

template <bool Prefetch>
void F_Residency(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = SpriteArg(args, 0);
    if (!Prefetch && Sprite_Get(index)) Graphics_Flush();
    const int32_t done = Residency(index, Prefetch, Prefetch ? "sprite_prefetch" : "sprite_flush");
    Builtin_SetReal(r, done < 0 ? -1 : 0);
}

template <bool Prefetch>
void F_ResidencyMulti(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    const char* prefix = Prefetch ? "sprite_prefetch_multi" : "sprite_flush_multi";
    Builtin_SetReal(r, -1);
    if (RValue_GetKind(&args[0]) != KIND_ARRAY) {
        GameConsole.Output("%s: parameter should be array of sprite indices\n", prefix);
        return;
    }
    const ArrayRecord* array = args[0].arr;
    if (!array || (!array->elements && Array_GetLength(array) > 0)) {
        GameConsole.Output("%s: array parameter invalid\n", prefix);
        return;
    }
    if (!Prefetch) Graphics_Flush();
    for (int32_t i = 0; i < Array_GetLength(array); ++i) {
        const int32_t index = SpriteArg(array->elements, i);
        if (Residency(index, Prefetch, prefix) < 0) return;
    }
    Builtin_SetReal(r, 0);
}

constexpr BuiltinFunctionEntry kBuiltins[] = {
    {"sprite_exists", F_Exists, 1},
    {"sprite_get_name", F_GetName, 1},
    {"sprite_get_number", F_Get<0>, 1},
    {"sprite_get_width", F_Get<1>, 1},
    {"sprite_get_height", F_Get<2>, 1},
    {"sprite_get_xoffset", F_Get<3>, 1},
    {"sprite_get_yoffset", F_Get<4>, 1},
    {"sprite_get_bbox_mode", F_Get<5>, 1},
    {"sprite_get_bbox_left", F_Get<6>, 1},
    {"sprite_get_bbox_right", F_Get<7>, 1},
    {"sprite_get_bbox_top", F_Get<8>, 1},
    {"sprite_get_bbox_bottom", F_Get<9>, 1},
    {"sprite_collision_mask", F_CollisionMask, 9},
    {"sprite_set_cache_size", F_SetCacheSize, 2},
    {"sprite_set_cache_size_ext", F_SetCacheSize, 3},
    {"sprite_get_tpe", F_GetTpe, 2},
    {"sprite_set_offset", F_SetOffset, 3},
    {"sprite_set_bbox_mode", F_SetBBoxMode, 2},
    {"sprite_set_bbox", F_SetBBox, 5},
    {"sprite_set_alpha_from_sprite", F_SetAlphaFromSprite, 2},
    {"sprite_add", F_Add, 6},
    {"sprite_add_ext", F_AddExt, 5},
    {"sprite_create_from_surface", F_CreateFromSurface, 9},
    {"sprite_add_from_surface", F_AddFromSurface, 8},
    {"sprite_replace", F_Replace, 7},
    {"sprite_save_strip", F_SaveStrip, 2},
    {"sprite_delete", F_Delete, 1},
    {"sprite_duplicate", F_Duplicate, 1},
    {"sprite_assign", F_Assign, 2},
    {"sprite_merge", F_Merge, 2},
    {"sprite_save", F_Save, 3},
    {"sprite_prefetch", F_Residency<true>, 1},
    {"sprite_prefetch_multi", F_ResidencyMulti<true>, 1},
    {"sprite_flush", F_Residency<false>, 1},
    {"sprite_flush_multi", F_ResidencyMulti<false>, 1},
    {"sprite_set_speed", F_SetSpeed, 3},
    {"sprite_get_speed_type", F_GetSpeed<11>, 1},
    {"sprite_get_speed", F_GetSpeed<10>, 1},
    {"sprite_get_nineslice", F_GetNineSlice, 1},
    {"sprite_set_nineslice", F_SetNineSlice, 2},
    {"sprite_nineslice_create", F_NineSliceCreate, 0},
};
static_assert(std::size(kBuiltins) == 41);

}  // namespace

std::span<const BuiltinFunctionEntry> SpriteFunctions_Builtins() { return kBuiltins; }
