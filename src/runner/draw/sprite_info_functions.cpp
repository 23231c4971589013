#include "runner/draw/sprite_info_functions.h"

#include <cmath>
#include <string>
#include <vector>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/code/compiled_runtime.h"
#include "runner/core/array.h"
#include "runner/core/object.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/core/value.h"
#include "runner/core/value_helpers.h"
#include "runner/draw/texture_functions.h"
#include "runner/gfx/sprite_frames.h"
#include "runner/gfx/texture_page.h"
#include "runner/sprite/skeleton_sprite.h"
#include "runner/sprite/sprite.h"
#include "runner/world/instance.h"

namespace {

constexpr const char* kNoSprite = "Trying to get texture from non-existing sprite.";

bool IsInstance(const CInstance* self) { return self && self->objectKind == OBJECT_KIND_INSTANCE; }
bool IsVector(const CSprite* s) { return s->kind == SPRITE_KIND_VECTOR || s->kind == SPRITE_KIND_VECTOR_SVG; }

int32_t SpriteIndex(const RValue* args) {
    return ZZGRef(args, 0, REFTYPE_SPRITE, Sprite_TableSize(), Sprite_Slots(), false, false);
}

int32_t Wrap(int32_t frame, int32_t count) {
    int32_t f = frame % count;
    return f < 0 ? f + count : f;
}

// The entry of a frame already wrapped; null when the sprite has none.
const TexturePageEntry* FrameEntry(const CSprite* s, int32_t frame) {
    if (!s->pageEntries || frame < 0 || frame >= s->pageEntryCount) return nullptr;
    return s->pageEntries[frame];
}

void PushReal(ArrayRecord* array, double x) {
    RValue v{};
    v.real = x;
    v.kind = KIND_REAL;
    ArrayRecord_Append(array, &v);
}

void F_SpriteGetUVs(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const int32_t index = SpriteIndex(args);
    if (index < 0) return;
    int32_t frame = int32_t(std::trunc(ZZGF(args, 1)));
    if (frame < 0) {
        if (!IsInstance(self)) {
            Error_RaiseText("sprite_get_uvs() can only be called with a negative index from an instance\n");
            return;
        }
        frame = int32_t(std::floor(self->GetImageIndex()));
    }
    const CSprite* s = Sprite_Get(index);
    if (!s) {
        Error_RaiseText(kNoSprite);
        return;
    }
    if (s->kind != SPRITE_KIND_BITMAP) {
        Error_RaiseText("sprite_get_uvs: not supported for non-bitmap sprites");
        return;
    }
    TPE_UVArray(&result, s->numFrames > 0 ? FrameEntry(s, Wrap(frame, s->numFrames)) : nullptr);
}

// The refusals of sprite_get_texture; true when the sprite may give one.
bool TextureAllowed(const CSprite* s) {
    if (!s) {
        Error_RaiseText(kNoSprite);
        return false;
    }
    if (IsVector(s)) {
        Error_RaiseText("sprite_get_texture: not supported for vector sprites");
        return false;
    }
    if (s->kind == SPRITE_KIND_SKELETAL) {
        Error_RaiseText("sprite_get_texture: not supported for skeleton based sprites");
        return false;
    }
    return true;
}

void F_SpriteGetTexture(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = SpriteIndex(args);
    if (index < 0) return;
    const int32_t frame = ZZGI32(args, 1);
    if (!TextureAllowed(Sprite_Get(index))) {
        RValue_AssignReal(&result, -1);
        return;
    }
    // Scripts hold handles, never addresses.
    RValue_AssignReal(&result, Sprite_FrameTextureValue(index, frame));
}

void F_SpriteGetConvexHull(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1 || argc > 3) Error_Raise("sprite_get_convex_hull takes 1,2 or 3 parameters, called with %d\n", argc);
    if (argc < 1) return;
    const int32_t index = ZZGRefChecked(args, 0, REFTYPE_SPRITE, Sprite_Exists, false, false);
    if (index < 0) return;
    const auto given = [&](int32_t i) { return argc > i && RValue_GetKind(&args[i]) != KIND_UNDEFINED; };
    const int32_t maxPoints = given(1) ? ZZGI32(args, 1) : -1;
    const int32_t frame = given(2) ? ZZGI32(args, 2) : 0;
    const std::vector<HullPoint> hull = Sprite_GetConvexHull(index, maxPoints, frame);
    ArrayRecord* array = RValue_NewOwnedArray(&result);
    for (const HullPoint& p : hull) {
        PushReal(array, p.x);
        PushReal(array, p.y);
    }
}

SpriteSequenceInfoReader g_sequenceReader;

void AddUndefined(ZZObjectBase* o, const char* name) {
    RValue u;
    RValue_InitUnset(&u);
    u.kind = KIND_UNDEFINED;
    o->AddRValueByName(name, &u);
}

void AddFrames(ZZObjectBase* info, const CSprite* s) {
    if (s->numFrames <= 0) {
        info->AddRealByName("frames", 0);
        return;
    }
    RValue frames{};
    ArrayRecord* array = RValue_NewOwnedArray(&frames);
    for (int32_t f = 0; f < s->numFrames; ++f) {
        RValue item;
        ZZObjectBase* o = RValue_NewStruct(&item);
        const TexturePageEntry* e = FrameEntry(s, f);
        const TexturePageEntry none{};
        const TexturePageEntry& t = e ? *e : none;
        o->AddRealByName("x", t.sourceX);
        o->AddRealByName("y", t.sourceY);
        o->AddRealByName("w", t.sourceWidth);
        o->AddRealByName("h", t.sourceHeight);
        o->AddRealByName("x_offset", t.targetX);
        o->AddRealByName("y_offset", t.targetY);
        o->AddRealByName("crop_width", t.targetWidth);
        o->AddRealByName("crop_height", t.targetHeight);
        o->AddRealByName("original_width", t.untrimmedWidth);
        o->AddRealByName("original_height", t.untrimmedHeight);
        o->AddRealByName("texture", e ? TPE_TextureId(t) : (s->textures && f < s->textureCount ? s->textures[f] : -1));
        ArrayRecord_Append(array, &item);
        RValue_Release(&item);
    }
    info->AddRValueByName("frames", &frames);
    RValue_Release(&frames);
}

void PushString(ArrayRecord* array, const std::string& text) {
    RValue v;
    RValue_InitUnset(&v);
    RValue_SetStringCopy(&v, text.c_str());
    ArrayRecord_Append(array, &v);
    RValue_Release(&v);
}

void AddStrings(ZZObjectBase* info, const char* name, const std::vector<std::string>& items) {
    RValue list{};
    ArrayRecord* array = RValue_NewOwnedArray(&list);
    for (const auto& t : items) PushString(array, t);
    info->AddRValueByName(name, &list);
    RValue_Release(&list);
}

// The atlas pages and, with skeleton data, its animations, skins, bones and slots.
void AddSkeleton(ZZObjectBase* info, const CSkeletonSprite* k) {
    const int32_t pages = k->GetPageCount();
    info->AddRealByName("num_atlas", pages);
    RValue textures{};
    ArrayRecord* array = RValue_NewOwnedArray(&textures);
    for (int32_t p = 0; p < pages; ++p) PushReal(array, SkeletonPage_TextureIndex(k->atlas->pages[p]));
    info->AddRValueByName("atlas_textures", &textures);
    RValue_Release(&textures);
    info->AddBoolByName("premultiplied", k->IsPremultiplied());
    const skel::SkeletonData* d = k->data;
    if (!d) return;
    std::vector<std::string> names;
    for (const auto* a : d->animations) names.push_back(a->name);
    AddStrings(info, "animation_names", names);
    names.clear();
    for (const auto* sk : d->skins) names.push_back(sk->name);
    AddStrings(info, "skin_names", names);
    RValue bones{};
    array = RValue_NewOwnedArray(&bones);
    for (const auto* b : d->bones) {
        RValue item;
        ZZObjectBase* o = RValue_NewStruct(&item);
        if (b->parent) o->AddStringByName("parent", b->parent->name.c_str());
        else AddUndefined(o, "parent");
        o->AddStringByName("name", b->name.c_str());
        o->AddRealByName("index", b->index);
        o->AddRealByName("length", b->length);
        o->AddRealByName("x", b->x);
        o->AddRealByName("y", b->y);
        o->AddRealByName("rotation", b->rotation);
        o->AddRealByName("scale_x", b->scaleX);
        o->AddRealByName("scale_y", b->scaleY);
        o->AddRealByName("shear_x", b->shearX);
        o->AddRealByName("shear_y", b->shearY);
        o->AddRealByName("transform_mode", b->transformMode);
        ArrayRecord_Append(array, &item);
        RValue_Release(&item);
    }
    info->AddRValueByName("bones", &bones);
    RValue_Release(&bones);
    RValue slots{};
    array = RValue_NewOwnedArray(&slots);
    for (const auto* sd : d->slots) {
        RValue item;
        ZZObjectBase* o = RValue_NewStruct(&item);
        o->AddStringByName("name", sd->name.c_str());
        o->AddRealByName("index", sd->index);
        o->AddStringByName("bone", sd->boneData ? sd->boneData->name.c_str() : "(none)");
        o->AddStringByName("attachment", sd->attachmentName.c_str());
        o->AddRealByName("red", sd->color.r);
        o->AddRealByName("green", sd->color.g);
        o->AddRealByName("blue", sd->color.b);
        o->AddRealByName("alpha", sd->color.a);
        o->AddRealByName("blend_mode", sd->blendMode);
        if (sd->hasDarkColor) {
            o->AddRealByName("dark_red", sd->darkColor.r);
            o->AddRealByName("dark_green", sd->darkColor.g);
            o->AddRealByName("dark_blue", sd->darkColor.b);
            o->AddRealByName("dark_alpha", sd->darkColor.a);
        }
        AddStrings(o, "attachments", k->ListAttachmentsForSlot(sd->name.c_str()));
        ArrayRecord_Append(array, &item);
        RValue_Release(&item);
    }
    info->AddRValueByName("slots", &slots);
    RValue_Release(&slots);
}

void F_SpriteGetInfo(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = SpriteIndex(args);
    if (index < 0) return;
    const CSprite* s = Sprite_Get(index);
    if (!s) return;
    ZZObjectBase* info = RValue_NewStruct(&result);
    info->AddRealByName("width", s->width);
    info->AddRealByName("height", s->height);
    info->AddRealByName("xoffset", s->originX);
    info->AddRealByName("yoffset", s->originY);
    info->AddBoolByName("transparent", s->transparent);
    info->AddBoolByName("smooth", s->smooth);
    info->AddBoolByName("preload", s->preload);
    info->AddRealByName("type", s->kind);
    info->AddRealByName("bbox_left", s->bboxLeft);
    info->AddRealByName("bbox_top", s->bboxTop);
    info->AddRealByName("bbox_right", s->bboxRight);
    info->AddRealByName("bbox_bottom", s->bboxBottom);
    info->AddStringByName("name", s->name ? s->name : "");
    const bool bitmap = s->kind == SPRITE_KIND_BITMAP;
    const bool noFrames = bitmap && (!s->pageEntries || s->pageEntryCount <= 0 || !s->pageEntries[0]) &&
                          !(s->textures && s->textureCount > 0);
    info->AddRealByName("num_subimages", noFrames ? 0 : s->numFrames);
    float speed = s->playbackSpeed;
    int32_t speedType = s->playbackSpeedType;
    const bool sequence = g_sequenceReader.speed && g_sequenceReader.speed(s, &speed, &speedType);
    info->AddRealByName("frame_speed", speed);
    info->AddRealByName("frame_type", speedType);
    info->AddBoolByName("use_mask", s->collisionKind == SPRITE_COLLISION_PRECISE);
    info->AddBoolByName("rotated_bounds", s->collisionKind == SPRITE_COLLISION_ROTATED);
    info->AddRealByName("num_masks", s->masksBuilt ? s->maskCount : s->chunkMaskCount);
    if (bitmap) AddFrames(info, s);
    if (s->kind == SPRITE_KIND_SKELETAL && s->skeleton) AddSkeleton(info, s->skeleton);
    if (s->nineSlice)
        info->AddObjectByName("nineslice", s->nineSlice);
    else
        AddUndefined(info, "nineslice");
    if (sequence && g_sequenceReader.addArrays) {
        g_sequenceReader.addArrays(s, info);
    } else {
        AddUndefined(info, "frame_info");
        AddUndefined(info, "messages");
    }
}

}  // namespace

void SpriteInfo_SetSequenceReader(const SpriteSequenceInfoReader& reader) {
    KV_ASSERT(Thread_IsMain());
    g_sequenceReader = reader;
}

double Sprite_FrameTextureValue(int32_t sprite, int32_t frame) {
    KV_ASSERT(Thread_IsMain());
    const CSprite* s = Sprite_Get(sprite);
    if (!s || IsVector(s) || s->kind == SPRITE_KIND_SKELETAL || s->numFrames <= 0) return -1;
    const int32_t f = Wrap(frame, s->numFrames);
    if (s->pageEntries) {
        const TexturePageEntry* e = FrameEntry(s, f);
        return e ? TPE_Handle(const_cast<TexturePageEntry*>(e)) : -1;
    }
    return s->textures && f < s->textureCount ? s->textures[f] : -1;
}

double sprite_get_texture_direct(int32_t sprite, int32_t frame) {
    KV_ASSERT(Thread_IsMain());
    TextureAllowed(Sprite_Get(sprite));
    return Sprite_FrameTextureValue(sprite, frame);
}

void SpriteInfoFunctions_RegisterUVs() {
    KV_ASSERT(Thread_IsMain());
    Function_Add("sprite_get_uvs", F_SpriteGetUVs, 2, 1);
}

void SpriteInfoFunctions_Register() {
    KV_ASSERT(Thread_IsMain());
    Function_Add("sprite_get_texture", F_SpriteGetTexture, 2, 1);
    Function_Add("sprite_get_info", F_SpriteGetInfo, 1, 1);
    Function_Add("sprite_get_convex_hull", F_SpriteGetConvexHull, -1, 1);
}
