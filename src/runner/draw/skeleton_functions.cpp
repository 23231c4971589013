#include "runner/draw/skeleton_functions.h"

#include <cmath>
#include <string>
#include <vector>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/array.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/core/value.h"
#include "runner/draw/draw_values.h"
#include "runner/draw/skeleton_draw.h"
#include "runner/gfx/texture_page.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_list.h"
#include "runner/sprite/skeleton_instance.h"
#include "runner/sprite/skeleton_skin.h"
#include "runner/sprite/skeleton_sprite.h"
#include "runner/sprite/sprite.h"
#include "runner/world/instance.h"

namespace {

bool IsInstanceValue(const CInstance* self) { return self && self->objectKind == OBJECT_KIND_INSTANCE; }
const char* OrEmptyName(const CSprite* s) { return s && s->name ? s->name : ""; }

void SetReal(RValue& r, double v) {
    RValue_Release(&r);
    r.kind = KIND_REAL;
    r.real = v;
}
void SetBool(RValue& r, bool v) {
    RValue_Release(&r);
    r.kind = KIND_BOOL;
    r.real = v ? 1 : 0;
}
void SetText(RValue& r, const std::string& s) { RValue_SetStringCopy(&r, s.c_str()); }
void SetUndefined(RValue& r) {
    RValue_Release(&r);
    r.kind = KIND_UNDEFINED;
    r.ptr = nullptr;
}

// The calling instance's skeleton after the context check; null (result -1) when none.
CSkeletonInstance* Own(RValue& result, CInstance* self, bool* context = nullptr) {
    SetReal(result, -1);
    if (context) *context = false;
    if (!Instance_RequireContext(self)) return nullptr;
    if (context) *context = true;
    return Instance_GetSkeleton(self);
}

CSprite* SkeletalSprite(const RValue* args, int32_t i) {
    const int64_t ref = ZZGRefIndex(args, i, REFTYPE_SPRITE, true);
    CSprite* s = Sprite_Get(int32_t(ref));
    return s && s->kind == SPRITE_KIND_SKELETAL && s->skeleton ? s : nullptr;
}

int32_t ListArg(const RValue* args, int32_t i) {
    const int32_t id = int32_t(ZZGRefIndex(args, i, REFTYPE_DS_LIST, true));
    return DsList_Get(id) ? id : -1;  // the look-up raises for a missing list
}

// ---- tracks ----

// An animation set without a mix starts the instance's frames again.
void RestartFrame(CInstance* self, CSkeletonInstance* k) {
    self->image_index = 0;
    self->skeleton_frame_carry = 0;
    k->SetTrackFrame(0, 0);
}

void F_AnimationSet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    if (!k) {
        if (IsInstanceValue(self)) SetReal(result, 0);
        return;
    }
    const char* name = argc > 0 ? ZZGS(args, 0) : nullptr;
    const bool loop = argc > 1 ? ZZGB(args, 1) : true;
    if (!k->SetAnimation(name, loop, self)) RestartFrame(self, k);
    SetReal(result, 1);
}

void F_AnimationSetExt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    if (!k) return;
    const int32_t track = ZZGI32(args, 1);
    const bool loop = argc > 2 ? ZZGB(args, 2) : true;
    if (!k->SetTrackAnimation(ZZGS(args, 0), track, loop, self) && track == 0) RestartFrame(self, k);
    SetReal(result, 1);
}

void F_AnimationGet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    const int32_t track = argc == 1 ? ZZGI32(args, 0) : 0;
    SetText(result, k ? k->GetTrackAnimationName(track) : std::string());
}

void F_AnimationMix(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    if (!k) return;
    k->SetMix(ZZGS(args, 0), ZZGS(args, 1), ZZGF(args, 2));
    SetReal(result, 1);
}

void F_AnimationClear(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    if (!k) return;
    k->ClearTrack(ZZGI32(args, 0), argc > 1 && ZZGB(args, 1), argc > 2 ? ZZGF(args, 2) : 0);
    SetReal(result, 0);
}

void F_AnimationGetFrame(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    if (!k) return;
    k->SyncToInstance(self);
    SetReal(result, k->GetTrackFrame(ZZGI32(args, 0)));
}

void F_AnimationSetFrame(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    if (!k) return;
    k->SetTrackFrame(ZZGI32(args, 0), ZZGF(args, 1));
    SetReal(result, 0);
}

int32_t TrackFrames(CSkeletonInstance* k, int32_t track) {
    const skel::TrackEntry* e = k->state ? skel::AnimationState_GetCurrent(k->state, track) : nullptr;
    if (!e || !e->animation) return 0;
    return int32_t(e->animation->duration * Skeleton_GameSpeed());
}

void F_AnimationGetPosition(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    if (!k) return;
    k->SyncToInstance(self);
    const int32_t track = ZZGI32(args, 0);
    const int32_t n = TrackFrames(k, track);
    if (n == 0) return;
    const int32_t f = int32_t(k->GetTrackFrame(track));
    SetReal(result, std::fmin(1.0, std::fmax(0.0, double(f) / n)));
}

void F_AnimationSetPosition(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    bool context;
    CSkeletonInstance* k = Own(result, self, &context);
    if (!context) return;
    SetReal(result, 0);
    double p = ZZGR(args, 1);
    p -= std::trunc(p);
    if (p < 0) p += 1;
    if (!k) return;
    const int32_t track = ZZGI32(args, 0);
    const int32_t n = TrackFrames(k, track);
    if (n == 0) return;
    int32_t frame = int32_t(n * p);
    frame = std::max(0, std::min(frame, n - 1));
    k->SetTrackFrame(track, float(frame));
}

void F_AnimationIsFinished(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    bool finished = false;
    if (k) {
        k->SyncToInstance(self);
        finished = k->IsTrackFinished(ZZGI32(args, 0));
    }
    SetBool(result, finished);
}

void F_AnimationIsLooping(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    SetBool(result, k && k->IsTrackLooping(ZZGI32(args, 0)));
}

void F_AnimationGetDuration(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    SetReal(result, k ? k->GetAnimationDuration(ZZGS(args, 0)) : 0);
}

void F_AnimationGetFrames(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    SetReal(result, k ? k->GetAnimationFrames(ZZGS(args, 0)) : 0);
}

void F_AnimationGetEventFrames(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    const std::vector<float> frames = k ? k->GetEventFrames(ZZGS(args, 0), ZZGS(args, 1)) : std::vector<float>{};
    RValue_Release(&result);
    if (frames.empty()) {
        RValue_CreateRealArray(&result, 1, -1.0);
        return;
    }
    RValue_NewOwnedArray(&result);
    for (float f : frames) {
        RValue v{};
        v.kind = KIND_REAL;
        v.real = f;
        RValue_ArrayPush(&result, &v);
    }
}

// ---- skins ----

void F_SkinGet(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    CSkeletonInstance* k = Own(result, self);
    SetText(result, k ? k->GetSkinName() : std::string());
}

void F_SkinSet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    if (!k) return;
    if (RValue_GetKind(&args[0]) == KIND_OBJECT && args[0].obj &&
        args[0].obj->objectKind == OBJECT_KIND_SKELETON_SKIN) {
        k->SetSkinObject(static_cast<CSkeletonSkin*>(args[0].obj));
        return;  // the result stays -1
    }
    k->SetSkin(ZZGS(args, 0));
    SetReal(result, 1);
}

void F_SkinCreate(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    if (!Instance_RequireContext(self)) return;
    SetUndefined(result);
    if (RValue_GetKind(&args[1]) != KIND_ARRAY) {
        Error_Raise("skeleton_skin_create argument 2 incorrect type (%s) expecting an Array",
                    RValue_KindName(&args[1]));
        return;
    }
    std::vector<std::string> names;
    const int32_t n = RValue_ArrayLength(&args[1]);
    for (int32_t i = 0; i < n; ++i) {
        const RValue* e = RValue_ArrayElementPtr(&args[1], i);
        if (!e || RValue_GetKind(e) != KIND_STRING) {
            Error_Raise("skeleton_skin_create argument 2 [array element %d] incorrect type (%s) expecting a String",
                        i, e ? RValue_KindName(e) : "undefined");
            continue;
        }
        names.push_back(ZZGS(e, 0));
    }
    CSkeletonInstance* k = Instance_GetSkeleton(self);
    if (!k) return;
    auto* skin = new CSkeletonSkin(k->CreateSkin(ZZGS(args, 0), names), true);
    RValue_Release(&result);
    result.obj = skin;
    result.flags = 0;
    result.kind = KIND_OBJECT;
}

// ---- attachments ----

void F_AttachmentGet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    SetText(result, k ? k->GetSlotAttachmentName(ZZGS(args, 0)) : std::string());
}

bool SpriteAttachment(CSkeletonInstance* k, const char* name, const CSprite* sprite, int32_t frame, float ox,
                      float oy, float xs, float ys, float rot, uint32_t colour, float alpha, bool replace) {
    if (!sprite->pageEntries || sprite->numFrames < 1) {
        SystemConsole.Output("ERROR: Sprite '%s' is not valid for use as an attachment\n", OrEmptyName(sprite));
        return false;
    }
    const TexturePageEntry* e = sprite->pageEntries[frame % sprite->numFrames];
    if (!e) {
        SystemConsole.Output("ERROR: Sprite '%s' is not valid for use as an attachment\n", OrEmptyName(sprite));
        return false;
    }
    const int32_t page = TPE_TextureId(*e);
    const TexturePage* tp = Texture_GetRecord(page);
    const float pw = tp && tp->width > 0 ? float(tp->width) : 1, ph = tp && tp->height > 0 ? float(tp->height) : 1;
    const float uv[4] = {e->sourceX / pw, e->sourceY / ph, (e->sourceX + e->sourceWidth) / pw,
                         (e->sourceY + e->sourceHeight) / ph};
    if (e->sourceWidth != e->untrimmedWidth || e->sourceHeight != e->untrimmedHeight)
        SystemConsole.Output("WARNING: Sprite '%s' is cropped, sprites used by Spine must be uncropped\n",
                             OrEmptyName(sprite));
    const auto clamp = [](float v) { return std::fmin(1.0f, std::fmax(0.0f, v)); };
    const skel::Color c{clamp(float(colour & 0xFF) / 255), clamp(float(colour >> 8 & 0xFF) / 255),
                        clamp(float(colour >> 16 & 0xFF) / 255), clamp(alpha)};
    k->CreateCustomAttachment(name, OrEmptyName(sprite), page, int32_t(pw), int32_t(ph), e->sourceWidth,
                              e->sourceHeight, uv, ox - e->targetX, oy - e->targetY, xs, ys, rot, c, replace);
    return true;
}

void F_AttachmentSet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    if (!k) return;
    const std::string slot = ZZGS(args, 0);
    const RValue* a = &args[1];
    const int32_t kind = RValue_GetKind(a);
    if (kind == KIND_STRING) {
        k->SetSlotAttachment(slot.c_str(), ZZGS(args, 1), false);
    } else if ((kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64) && ZZGR(args, 1) == -1) {
        k->SetSlotAttachment(slot.c_str(), nullptr, false);
    } else {
        const CSprite* sprite = Sprite_Get(int32_t(ZZGRefIndex(args, 1, REFTYPE_SPRITE, true)));
        if (!sprite) return;
        const std::string name = OrEmptyName(sprite);
        if (!k->FindAttachment(slot.c_str(), name.c_str(), false))
            SpriteAttachment(k, name.c_str(), sprite, 0, float(sprite->originX), float(sprite->originY), 1, 1, 0,
                             0xFFFFFF, 1, false);
        k->SetSlotAttachment(slot.c_str(), name.c_str(), false);
    }
    SetReal(result, 1);
}

void F_AttachmentExists(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    if (!k) {
        SetUndefined(result);
        return;
    }
    SetBool(result, k->FindAttachment(nullptr, ZZGS(args, 0), true) != nullptr);
}

void CreateAttachment(RValue& result, CInstance* self, RValue* args, bool colour, bool replace) {
    CSkeletonInstance* k = Own(result, self);
    if (!k) return;
    const std::string name = ZZGS(args, 0);
    const CSprite* sprite = Sprite_Get(int32_t(ZZGRefIndex(args, 1, REFTYPE_SPRITE, true)));
    const int32_t frame = ZZGI32(args, 2);
    if (!sprite || frame < 0) return;
    if (sprite->kind != SPRITE_KIND_BITMAP) {
        SystemConsole.Output("ERROR: Sprite '%s' is not valid for use as an attachment (must be a bitmap)\n",
                             OrEmptyName(sprite));
        return;
    }
    const uint32_t c = colour ? uint32_t(ZZGI32(args, 8)) : 0xFFFFFFFFu;
    const float alpha = colour ? ZZGF(args, 9) : 1.0f;
    if (SpriteAttachment(k, name.c_str(), sprite, frame, ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5), ZZGF(args, 6),
                         ZZGF(args, 7), c, alpha, replace))
        SetReal(result, 1);
}

void F_AttachmentCreate(RValue& r, CInstance* s, CInstance*, int, RValue* a) { CreateAttachment(r, s, a, false, false); }
void F_AttachmentCreateColour(RValue& r, CInstance* s, CInstance*, int, RValue* a) { CreateAttachment(r, s, a, true, false); }
void F_AttachmentReplace(RValue& r, CInstance* s, CInstance*, int, RValue* a) { CreateAttachment(r, s, a, false, true); }
void F_AttachmentReplaceColour(RValue& r, CInstance* s, CInstance*, int, RValue* a) { CreateAttachment(r, s, a, true, true); }

void F_AttachmentDestroy(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    SetUndefined(result);
    if (!k) return;
    const std::string name = ZZGS(args, 0);
    if (!k->DestroyCustomAttachment(name.c_str()))
        SystemConsole.Output("skeleton_attachment_destroy: Attempted to destroy non-existant attachment '%s'\n",
                             name.c_str());
}

// ---- slots and bones ----

void F_SlotColourSet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    if (!k) return;
    const std::string slot = ZZGS(args, 0);
    k->SetSlotColour(slot.c_str(), uint32_t(ZZGI32(args, 1)));
    k->SetSlotAlpha(slot.c_str(), ZZGF(args, 2));
    SetReal(result, 1);
}

void F_SlotColourGet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    if (k) SetReal(result, double(k->GetSlotColour(ZZGS(args, 0))));
}

void F_SlotAlphaGet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    if (k) SetReal(result, k->GetSlotAlpha(ZZGS(args, 0)));
}

template <int Which>
void F_Bone(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    if (!k) return;
    const std::string bone = ZZGS(args, 0);
    const int32_t map = ZZGI32(args, 1);
    bool ok = false;
    if constexpr (Which == 0) ok = k->GetBoneData(bone.c_str(), map);
    else if constexpr (Which == 1) ok = k->SetBoneData(bone.c_str(), map);
    else if constexpr (Which == 2) ok = k->GetBoneState(self, bone.c_str(), map);
    else ok = k->SetBoneState(self, bone.c_str(), map);
    SetReal(result, ok ? 1 : 0);
}

void F_CollisionDrawSet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    if (!k) return;
    k->drawCollision = ZZGB(args, 0);
    SetReal(result, 1);
}

// ---- drawing ----

void F_DrawSkeleton(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    CSprite* s = SkeletalSprite(args, 0);
    if (!s) return;
    const int32_t index = int32_t(ZZGRefIndex(args, 0, REFTYPE_SPRITE, true));
    CInstance* own = IsInstanceValue(self) && self->sprite_index == index ? self : nullptr;
    const std::string anim = ZZGS(args, 1), skin = ZZGS(args, 2);
    SkeletonEventTargetScope target(own);
    SkeletonDraw_Draw(s->skeleton, anim.empty() ? nullptr : anim.c_str(), skin.empty() ? nullptr : skin.c_str(),
                      ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5), ZZGF(args, 6), ZZGF(args, 7), ZZGF(args, 8),
                      uint32_t(ZZGI32(args, 9)), ZZGF(args, 10), own, s);
}

void F_DrawSkeletonTime(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    CSprite* s = SkeletalSprite(args, 0);
    if (!s) return;
    const std::string anim = ZZGS(args, 1), skin = ZZGS(args, 2);
    SkeletonDraw_AtTime(s->skeleton, anim.empty() ? nullptr : anim.c_str(), skin.empty() ? nullptr : skin.c_str(),
                        ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5), ZZGF(args, 6), ZZGF(args, 7), ZZGF(args, 8),
                        uint32_t(ZZGI32(args, 9)), ZZGF(args, 10));
}

void F_DrawSkeletonCollision(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    CSprite* s = SkeletalSprite(args, 0);
    if (!s) return;
    const std::string anim = ZZGS(args, 1);
    SkeletonDraw_Collision(s->skeleton, anim.empty() ? nullptr : anim.c_str(), ZZGF(args, 2), ZZGF(args, 3),
                           ZZGF(args, 4), ZZGF(args, 5), ZZGF(args, 6), ZZGF(args, 7), s);
}

void F_DrawSkeletonInstance(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, -1);
    // Registered with 4 arguments, it reads 11: the absent ones count as 0 and "".
    const auto f = [&](int i) { return i < argc ? ZZGF(args, i) : 0.0f; };
    const auto t = [&](int i) { return i < argc ? std::string(ZZGS(args, i)) : std::string(); };
    const int32_t id = argc > 0 ? int32_t(ZZGRefIndex(args, 0, REFTYPE_INSTANCE, true)) : -1;
    CInstance* inst = Instance_FindById(id);
    if (!inst) {
        SystemConsole.Output("skeleton_draw_instance: could not find specified instance %d\n", id);
        return;
    }
    CSprite* s = Sprite_Get(inst->sprite_index);
    if (!s || s->kind != SPRITE_KIND_SKELETAL) return;
    CSkeletonInstance* k = Instance_GetSkeleton(inst);
    if (!k) {
        SystemConsole.Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
        return;
    }
    const std::string anim = t(1), skin = t(2);
    SkeletonDraw_InstanceCopy(s->skeleton, *k, anim.empty() ? nullptr : anim.c_str(),
                              skin.empty() ? nullptr : skin.c_str(), f(3), f(4), f(5), f(6), f(7), f(8),
                              argc > 9 ? uint32_t(ZZGI32(args, 9)) : 0, f(10));
}

// ---- sprite lists ----

template <int Which>
void F_List(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    static const char* const kErrors[] = {"skeleton_animation_list: Sprite is not a Skeleton",
                                          "skeleton_skin_list: Sprite is not a Skeleton",
                                          "skeleton_bone_list: Sprite is not a Skeleton",
                                          "skeleton_slot_list: Sprite is not a Skeleton",
                                          "skeleton_slot_map: Sprite is not a Skeleton"};
    SetReal(result, -1);
    const CSprite* s = SkeletalSprite(args, 0);
    if (!s) {
        Error_Raise("%s", kErrors[Which]);
        return;
    }
    const int32_t list = ListArg(args, 1);
    if (list < 0) return;
    if constexpr (Which == 0) s->skeleton->ListAnimations(list);
    else if constexpr (Which == 1) s->skeleton->ListSkins(list);
    else if constexpr (Which == 2) s->skeleton->ListBones(list);
    else if constexpr (Which == 3) s->skeleton->ListSlots(list);
    else {
        s->skeleton->ListSlotData(list);
        SetReal(result, 1);
    }
}

void F_SlotDataInstance(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    if (!k) return;
    const int32_t list = ListArg(args, 0);
    if (list < 0) return;
    k->ListSlotStates(list);
    SetReal(result, 1);
}

// ---- bounds ----

void F_GetNumBounds(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    CSkeletonInstance* k = Own(result, self);
    SetReal(result, k ? k->GetBoundsCount() : 0);
}

void F_GetBounds(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* k = Own(result, self);
    std::string name;
    int32_t points = 0;
    const float* xy = nullptr;
    if (!k || !k->GetBoundsPolygon(ZZGI32(args, 0), &name, &points, &xy)) {
        RValue_Release(&result);
        RValue_CreateMixedArray(&result, 2, 0.0, static_cast<const char*>(nullptr), 0.0, "");
        return;
    }
    RValue_Release(&result);
    RValue_NewOwnedArray(&result);
    RValue v{};
    v.kind = KIND_REAL;
    v.real = points;
    RValue_ArrayPush(&result, &v);
    RValue n{};
    RValue_SetStringCopy(&n, name.c_str());
    RValue_ArrayPush(&result, &n);
    RValue_Release(&n);
    for (int32_t i = 0; i < points; ++i) {
        v.real = double(xy[2 * i]) + self->x;
        RValue_ArrayPush(&result, &v);
        v.real = double(xy[2 * i + 1]) + self->y;
        RValue_ArrayPush(&result, &v);
    }
}

void F_GetMinMax(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    CSkeletonInstance* k = Own(result, self);
    float a = 0, b = 0, c = 0, d = 0;
    RValue_Release(&result);
    if (!k || !k->GetBoundsMinMax(&a, &b, &c, &d)) {
        RValue_CreateRealArray(&result, 4, 0.0, 0.0, 0.0, 0.0);
        return;
    }
    RValue_CreateRealArray(&result, 4, double(a) + self->x, double(b) + self->y, double(c) + self->x,
                           double(d) + self->y);
}

void F_FindSlot(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    if (!Instance_RequireContext(self)) return;
    SetUndefined(result);
    CSkeletonInstance* k = Instance_GetSkeleton(self);
    if (!k) return;
    const int32_t list = ListArg(args, 2);
    if (list < 0 || !Sprite_Get(self->sprite_index)) return;
    CDS_List* l = DsList_Get(list);
    l->Clear();
    const float px = ZZGF(args, 0) - self->x, py = ZZGF(args, 1) - self->y;
    k->SyncToInstance(self);
    // Hit slots, last drawn first.
    const auto e = [&](float ax, float ay, float bx, float by) { return (by - ay) * (px - ax) - (bx - ax) * (py - ay); };
    std::vector<float> w;
    for (auto it = k->skeleton->drawOrder.rbegin(); it != k->skeleton->drawOrder.rend(); ++it) {
        const skel::Slot* slot = *it;
        const skel::Attachment* a = slot->attachment;
        if (!a) continue;
        bool hit = false;
        if (a->type == skel::AttachmentType::Region) {
            float c[8];
            skel::RegionAttachment_ComputeWorldVertices(static_cast<const skel::RegionAttachment*>(a), slot->bone, c,
                                                        0, 2);
            hit = e(c[0], c[1], c[2], c[3]) < 0 && e(c[4], c[5], c[6], c[7]) < 0 && e(c[2], c[3], c[4], c[5]) < 0 &&
                  e(c[6], c[7], c[0], c[1]) < 0;
        } else if (a->type == skel::AttachmentType::BoundingBox || a->type == skel::AttachmentType::Mesh) {
            const auto* va = static_cast<const skel::VertexAttachment*>(a);
            w.assign(size_t(va->worldVerticesLength), 0);
            skel::VertexAttachment_ComputeWorldVertices(va, slot, 0, va->worldVerticesLength, w.data(), 0, 2);
            const size_t n = w.size() / 2;
            if (a->type == skel::AttachmentType::BoundingBox) {
                hit = n >= 2;
                for (size_t i = 0; hit && i < n; ++i) {
                    const size_t j = (i + 1) % n;
                    hit = e(w[2 * i], w[2 * i + 1], w[2 * j], w[2 * j + 1]) > 0;
                }
            } else {
                const auto& tris = static_cast<const skel::MeshAttachment*>(a)->triangles;
                for (size_t t = 0; !hit && t + 2 < tris.size(); t += 3) {
                    const float* p0 = &w[2 * tris[t]];
                    const float* p1 = &w[2 * tris[t + 1]];
                    const float* p2 = &w[2 * tris[t + 2]];
                    hit = e(p0[0], p0[1], p1[0], p1[1]) < 0 && e(p1[0], p1[1], p2[0], p2[1]) < 0 &&
                          e(p2[0], p2[1], p0[0], p0[1]) < 0;
                }
            }
        }
        if (!hit) continue;
        RValue v{};
        RValue_SetStringCopy(&v, slot->data->name.c_str());
        l->Add(&v);
        RValue_Release(&v);
    }
}

}  // namespace

void SkeletonFunctions_Register() {
    Function_Add("skeleton_animation_set", F_AnimationSet, 1, 1);
    Function_Add("skeleton_animation_set_ext", F_AnimationSetExt, 2, 1);
    Function_Add("skeleton_animation_get", F_AnimationGet, 0, 1);
    Function_Add("skeleton_animation_get_ext", F_AnimationGet, 1, 1);
    Function_Add("skeleton_animation_mix", F_AnimationMix, 3, 1);
    Function_Add("skeleton_animation_clear", F_AnimationClear, 1, 1);
    Function_Add("skeleton_animation_get_frame", F_AnimationGetFrame, 1, 1);
    Function_Add("skeleton_animation_set_frame", F_AnimationSetFrame, 2, 1);
    Function_Add("skeleton_animation_get_position", F_AnimationGetPosition, 1, 1);
    Function_Add("skeleton_animation_set_position", F_AnimationSetPosition, 2, 1);
    Function_Add("skeleton_animation_is_finished", F_AnimationIsFinished, 1, 1);
    Function_Add("skeleton_animation_is_looping", F_AnimationIsLooping, 1, 1);
    Function_Add("skeleton_animation_get_duration", F_AnimationGetDuration, 1, 1);
    Function_Add("skeleton_animation_get_frames", F_AnimationGetFrames, 1, 1);
    Function_Add("skeleton_animation_get_event_frames", F_AnimationGetEventFrames, 2, 1);
    Function_Add("skeleton_skin_get", F_SkinGet, 2, 1);
    Function_Add("skeleton_skin_set", F_SkinSet, 2, 1);
    Function_Add("skeleton_skin_create", F_SkinCreate, 2, 1);
    Function_Add("skeleton_attachment_get", F_AttachmentGet, 2, 1);
    Function_Add("skeleton_attachment_set", F_AttachmentSet, 2, 1);
    Function_Add("skeleton_attachment_exists", F_AttachmentExists, 1, 1);
    Function_Add("skeleton_attachment_create", F_AttachmentCreate, 8, 1);
    Function_Add("skeleton_attachment_create_colour", F_AttachmentCreateColour, 10, 1);
    Function_Add("skeleton_attachment_create_color", F_AttachmentCreateColour, 10, 1);
    Function_Add("skeleton_attachment_replace", F_AttachmentReplace, 8, 1);
    Function_Add("skeleton_attachment_replace_colour", F_AttachmentReplaceColour, 10, 1);
    Function_Add("skeleton_attachment_replace_color", F_AttachmentReplaceColour, 10, 1);
    Function_Add("skeleton_attachment_destroy", F_AttachmentDestroy, 1, 1);
    Function_Add("skeleton_slot_colour_set", F_SlotColourSet, 3, 1);
    Function_Add("skeleton_slot_color_set", F_SlotColourSet, 3, 1);
    Function_Add("skeleton_slot_colour_get", F_SlotColourGet, 1, 1);
    Function_Add("skeleton_slot_color_get", F_SlotColourGet, 1, 1);
    Function_Add("skeleton_slot_alpha_get", F_SlotAlphaGet, 1, 1);
    Function_Add("skeleton_bone_data_get", F_Bone<0>, 2, 1);
    Function_Add("skeleton_bone_data_set", F_Bone<1>, 2, 1);
    Function_Add("skeleton_bone_state_get", F_Bone<2>, 2, 1);
    Function_Add("skeleton_bone_state_set", F_Bone<3>, 2, 1);
    Function_Add("skeleton_collision_draw_set", F_CollisionDrawSet, 1, 1);
    Function_Add("draw_skeleton", F_DrawSkeleton, 11, 1);
    Function_Add("draw_skeleton_time", F_DrawSkeletonTime, 11, 1);
    Function_Add("draw_skeleton_instance", F_DrawSkeletonInstance, 4, 1);
    Function_Add("draw_skeleton_collision", F_DrawSkeletonCollision, 9, 1);
}

void SkeletonFunctions_RegisterLists() {
    Function_Add("skeleton_animation_list", F_List<0>, 2, 1);
    Function_Add("skeleton_skin_list", F_List<1>, 2, 1);
    Function_Add("skeleton_bone_list", F_List<2>, 2, 1);
    Function_Add("skeleton_slot_list", F_List<3>, 2, 1);
    Function_Add("skeleton_slot_data", F_List<4>, 2, 1);
    Function_Add("skeleton_slot_data_instance", F_SlotDataInstance, 1, 1);
    Function_Add("skeleton_get_num_bounds", F_GetNumBounds, 0, 1);
    Function_Add("skeleton_get_bounds", F_GetBounds, 1, 1);
    Function_Add("skeleton_get_minmax", F_GetMinMax, 0, 1);
    Function_Add("skeleton_find_slot", F_FindSlot, 3, 1);
}
