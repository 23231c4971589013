#include "runner/sprite/skeleton_instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/core/gc.h"
#include "runner/core/refstring.h"
#include "runner/core/value_helpers.h"
#include "runner/io/ds_functions.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_map.h"
#include "runner/sprite/skeleton_skin.h"
#include "runner/sprite/skeleton_sprite.h"
#include "runner/sprite/sprite.h"
#include "runner/world/instance.h"
#include "runner/world/perform_event.h"
#include "runner/world/event.h"

namespace {

double (*g_gameSpeed)() = nullptr;
void (*g_writeEventData)(int32_t) = nullptr;
CInstance* g_eventTarget = nullptr;
bool g_suppressEvents = false;

constexpr double kPi = 3.1415927f;  // single precision, as the rotations take it

const char* OrEmpty(const char* s) { return s ? s : ""; }

void EventCallback(skel::AnimationState* state, int32_t type, skel::TrackEntry* entry, skel::Event* event) {
    (void)state;
    if (type != skel::EVENT_EVENT || !event || !event->data) return;
    if (!g_eventTarget || g_suppressEvents) return;
    const std::string& text = !event->stringValue.empty() ? event->stringValue : event->data->stringValue;
    const DsMapPair pairs[5] = {{"name", 0, event->data->name.c_str()},
                                {"track", double(entry ? entry->trackIndex : 0), nullptr},
                                {"integer", double(event->intValue), nullptr},
                                {"float", double(event->floatValue), nullptr},
                                {"string", 0, text.c_str()}};
    const int32_t map = CreateDsMap(5, pairs);
    if (g_writeEventData) g_writeEventData(map);
    PerformEventProtected(g_eventTarget, g_eventTarget, EVENT_OTHER, EVENT_OTHER_ANIMATION_EVENT);
    {
        DsMutexScope lock;
        DestroyDsMap(map, true);
    }
    if (g_writeEventData) g_writeEventData(-1);
}

// Rotates (x, y) by the angle in degrees the room's way (y down, clockwise on screen).
void Turn(double angleDegrees, double x, double y, double* ox, double* oy) {
    const double t = -angleDegrees * kPi / 180.0;
    const double c = std::cos(t), s = std::sin(t);
    *ox = c * x - s * y;
    *oy = s * x + c * y;
}

skel::TrackEntry* Track(const skel::AnimationState* state, int32_t track) {
    return state ? skel::AnimationState_GetCurrent(state, track) : nullptr;
}

void RewindFrom(skel::TrackEntry* e, float dt) {
    if (!e) return;
    RewindFrom(e->mixingFrom, dt);
    if (e->mixingFrom) {
        e->mixingFrom->trackTime = std::max(0.0f, e->mixingFrom->trackTime + dt * e->mixingFrom->timeScale);
        e->mixTime += std::fabs(dt);
    }
}

}  // namespace

void Skeleton_SetGameSpeedSource(double (*gameSpeed)()) {
    KV_ASSERT(Thread_IsMain());
    g_gameSpeed = gameSpeed;
}
void Skeleton_SetEventDataWriter(void (*write)(int32_t map)) {
    KV_ASSERT(Thread_IsMain());
    g_writeEventData = write;
}
double Skeleton_GameSpeed() {
    KV_ASSERT(Thread_IsMain());
    return g_gameSpeed ? g_gameSpeed() : 60.0;
}
CInstance* Skeleton_EventTarget() {
    KV_ASSERT(Thread_IsMain());
    return g_eventTarget;
}
void Skeleton_SetEventTarget(CInstance* instance) {
    KV_ASSERT(Thread_IsMain());
    g_eventTarget = instance;
}

double Skeleton_SecondsPerFrame(const CSprite* sprite) {
    KV_ASSERT(Thread_IsMain());
    if (sprite && sprite->playbackSpeedType != 1 && sprite->playbackSpeed != 0) return 1.0 / sprite->playbackSpeed;
    const double g = Skeleton_GameSpeed();
    return g != 0 ? 1.0 / g : 0;
}

void Skeleton_SetSlotsToSetupPose(skel::Skeleton* skeleton) {
    KV_ASSERT(Thread_IsMain());
    if (skeleton) skel::Skeleton_SetSlotsToSetupPose(skeleton);
}

// ---- life ------------------------------------------------------------------------------

void CSkeletonInstance::Init(const CSkeletonSprite* sprite) {
    Free();
    if (sprite && sprite->data) InitFromData(sprite->data);
}

void CSkeletonInstance::InitFromData(skel::SkeletonData* d) {
    data = d;
    skeleton = skel::Skeleton_Create(d);
    if (!skeleton) return;
    stateData = skel::AnimationStateData_Create(d);
    state = skel::AnimationState_Create(stateData);
    state->rendererObject = this;
    state->listener = EventCallback;
    if (!d->animations.empty()) SetAnimation(nullptr, true, nullptr);
    SetSkin(nullptr);
    bounds = skel::SkeletonBounds_Create();
    rotatedBounds = skel::SkeletonBounds_Create();
}

void CSkeletonInstance::Free() {
    ReleaseSkinObject();
    skel::AnimationState_Dispose(state);
    skel::AnimationStateData_Dispose(stateData);
    state = nullptr, stateData = nullptr;
    if (skeleton) {
        skel::SkeletonBounds_Dispose(bounds);
        skel::SkeletonBounds_Dispose(rotatedBounds);
        skel::Skeleton_Dispose(skeleton);
    }
    bounds = rotatedBounds = nullptr;
    skeleton = nullptr;
    for (size_t i = 0; i < customAttachments.size(); ++i) {
        // The page record is ours; the texture it names is borrowed.
        delete static_cast<SkeletonPageTexture*>(customAtlases[i]->pages[0]->rendererObject);
        customAtlases[i]->pages[0]->rendererObject = nullptr;
        skel::Atlas_Dispose(customAtlases[i]);
        skel::Attachment_Dispose(customAttachments[i]);
    }
    customAttachments.clear();
    customAtlases.clear();
    currentAnimation = nullptr;
    data = nullptr;
    lastFrame = 0, lastDirection = 0, lastEventFrame = 0, lastAngle = 0;
    dirty = false, drawCollision = false;
}

CSkeletonInstance* CSkeletonInstance::CopyFrom(const CSkeletonInstance& src) {
    Free();
    if (!src.data) return this;
    InitFromData(src.data);
    if (!skeleton) return this;
    // Every track's animation, each on its own track (track 0 alone was a loss).
    if (src.state)
        for (size_t t = 0; t < src.state->tracks.size(); ++t) {
            const skel::TrackEntry* e = src.state->tracks[t];
            if (!e || !e->animation || e->animation == skel::AnimationState_EmptyAnimation()) continue;
            if (t == 0) SetAnimation(e->animation->name.c_str(), true, nullptr);
            else SetTrackAnimation(e->animation->name.c_str(), int32_t(t), e->loop, nullptr);
        }
    if (src.skinObject) {
        SetSkinObject(src.skinObject);
    } else {
        const char* want = src.skeleton && src.skeleton->skin ? src.skeleton->skin->name.c_str()
                           : data->defaultSkin                ? data->defaultSkin->name.c_str()
                                                              : nullptr;
        if (want && GetSkinName() != want) {
            skel::Skeleton_SetSkinByName(skeleton, want);
            ::Skeleton_SetSlotsToSetupPose(skeleton);
        }
    }
    for (size_t i = 0; i < src.customAttachments.size(); ++i) {
        const skel::RegionAttachment* a = src.customAttachments[i];
        const skel::AtlasRegion* r = a->region;
        const skel::AtlasPage* page = r ? r->page : nullptr;
        const float uv[4] = {r ? r->u : 0, r ? r->v : 0, r ? r->u2 : 1, r ? r->v2 : 1};
        CreateCustomAttachment(a->name.c_str(), page ? page->name.c_str() : "", SkeletonPage_TextureIndex(page),
                               page ? page->width : 1, page ? page->height : 1, a->width, a->height, uv, a->x, a->y,
                               a->scaleX, a->scaleY, a->rotation, a->color, false);
    }
    if (src.skeleton)
        for (auto* sd : data->slots) {
            const skel::Slot* from = skel::Skeleton_FindSlot(src.skeleton, sd->name.c_str());
            if (from && from->attachment) SetSlotAttachment(sd->name.c_str(), from->attachment->name.c_str(), false);
        }
    if (src.stateData)
        for (const auto& m : src.stateData->mixes)
            skel::AnimationStateData_SetMixByName(stateData, m.from->name.c_str(), m.to->name.c_str(), m.duration);
    drawCollision = src.drawCollision;
    const skel::Bone* root = src.skeleton ? src.skeleton->Root() : nullptr;
    ComputePose(src.lastFrame, root ? src.skeleton->scaleX : 1, root ? src.skeleton->scaleY : 1, src.lastAngle,
                nullptr, nullptr);
    lastDirection = 0;
    dirty = false;
    return this;
}

// ---- tracks ----------------------------------------------------------------------------

bool CSkeletonInstance::SetTrackAnimation(const char* name, int32_t track, bool loop, CInstance* instance) {
    if (!data || !state || track < 0) return false;
    skel::Animation* anim = nullptr;
    if (!name) {
        if (track != 0 || data->animations.empty()) return false;
        anim = data->animations[0];
    } else {
        anim = skel::SkeletonData_FindAnimation(data, name);
        if (!anim) return false;
    }
    const skel::TrackEntry* current = Track(state, track);
    if (current && current->animation &&
        skel::AnimationStateData_GetMix(stateData, current->animation, anim) == 0) {
        skel::AnimationState_SetEmptyAnimation(state, track, 0);
        if (instance && instance->image_speed == 0) skel::AnimationState_Update(state, 0.001f);
    }
    skel::TrackEntry* e = skel::AnimationState_SetAnimation(state, track, anim, loop);
    if (track != 0) return false;
    currentAnimation = anim;
    if (e->mixDuration == 0) {
        lastFrame = 0;
        dirty = true;
        return false;
    }
    return true;
}

bool CSkeletonInstance::SetAnimation(const char* name, bool loop, CInstance* instance) {
    return SetTrackAnimation(name, 0, loop, instance);
}

void CSkeletonInstance::ClearTrack(int32_t track, bool reset, float mixSeconds) {
    if (!state || track < 0 || size_t(track) >= state->tracks.size()) return;
    if (reset) skel::AnimationState_SetEmptyAnimation(state, track, mixSeconds);
    else skel::AnimationState_ClearTrack(state, track);
}

void CSkeletonInstance::SetMix(const char* from, const char* to, float seconds) {
    if (stateData) skel::AnimationStateData_SetMixByName(stateData, from, to, seconds);
}

std::string CSkeletonInstance::GetTrackAnimationName(int32_t track) const {
    const skel::TrackEntry* e = Track(state, track);
    return e && e->animation ? e->animation->name : std::string();
}

bool CSkeletonInstance::IsTrackFinished(int32_t track) const {
    const skel::TrackEntry* e = Track(state, track);
    return e && !e->loop && e->animation && e->trackTime >= e->animation->duration;
}

bool CSkeletonInstance::IsTrackLooping(int32_t track) const {
    const skel::TrackEntry* e = Track(state, track);
    return e && e->loop;
}

float CSkeletonInstance::GetTrackFrame(int32_t track) const {
    const skel::TrackEntry* e = Track(state, track);
    const double g = std::trunc(Skeleton_GameSpeed());
    if (!e || !e->animation || g <= 0) return 0;
    const double span = g * e->animation->duration;
    return span > 0 ? float(std::fmod(g * e->trackTime, span)) : 0;
}

void CSkeletonInstance::SetTrackFrame(int32_t track, float frame) {
    skel::TrackEntry* e = Track(state, track);
    const double g = std::trunc(Skeleton_GameSpeed());
    if (!e || !e->animation || g <= 0) return;
    const double span = g * e->animation->duration;
    e->trackTime = span > 0 ? float(std::fmod(double(frame), span) / g) : 0;
    dirty = true;
}

float CSkeletonInstance::GetFrameCount(const CSprite* sprite, int32_t track) const {
    const skel::TrackEntry* e = Track(state, track);
    if (!e || !e->animation) return 0;
    const double spf = Skeleton_SecondsPerFrame(sprite);
    return spf > 0 ? float(e->animation->duration / spf) : 0;
}

float CSkeletonInstance::GetAnimationDuration(const char* name) const {
    const skel::Animation* a = skel::SkeletonData_FindAnimation(data, name);
    if (!a) {
        SystemConsole.Output("WARNING: Could not find animation \"%s\"\n", OrEmpty(name));
        return 0;
    }
    return a->duration;
}

int32_t CSkeletonInstance::GetAnimationFrames(const char* name) const {
    const skel::Animation* a = skel::SkeletonData_FindAnimation(data, name);
    if (!a) {
        SystemConsole.Output("WARNING: Could not find animation \"%s\"\n", OrEmpty(name));
        return 0;
    }
    return int32_t(std::trunc(Skeleton_GameSpeed()) * a->duration + 0.5);
}

std::vector<float> CSkeletonInstance::GetEventFrames(const char* animation, const char* event) const {
    std::vector<float> out;
    const skel::Animation* a = skel::SkeletonData_FindAnimation(data, animation);
    if (!a) {
        SystemConsole.Output("WARNING: Could not find animation \"%s\"\n", OrEmpty(animation));
        return out;
    }
    if (a->timelines.empty()) {
        SystemConsole.Output("WARNING: Animation \"%s\" has no timelines\n", OrEmpty(animation));
        return out;
    }
    const skel::Timeline* events = nullptr;
    for (const auto* t : a->timelines)
        if (t->type == skel::TimelineType::Event) {
            events = t;
            break;
        }
    if (!events) {
        SystemConsole.Output("WARNING: Could not find any events in animation \"%s\"\n", OrEmpty(animation));
        return out;
    }
    for (const auto* e : events->events)
        if (e->data && e->data->name == OrEmpty(event)) out.push_back(float(Skeleton_GameSpeed() * e->time));
    if (out.empty())
        SystemConsole.Output("WARNING: Could not find event with name \"%s\" in animation \"%s\"\n", OrEmpty(event),
                             OrEmpty(animation));
    return out;
}

// ---- posing ----------------------------------------------------------------------------

bool CSkeletonInstance::ComputePose(float frame, float xscale, float yscale, float angle, CInstance* instance,
                                    const CSprite* sprite) {
    if (!skeleton) return false;
    const bool changed = std::fabs(double(lastFrame) - double(frame)) > 0.00001;
    bool answer = false;
    if (!dirty && !changed && skeleton->scaleX == xscale && skeleton->scaleY == yscale && lastAngle == angle) {
        if (!instance) return false;
    } else {
        if (!sprite && instance) sprite = Sprite_Get(instance->sprite_index);
        const skel::TrackEntry* t0 = Track(state, 0);
        const double spf = Skeleton_SecondsPerFrame(sprite);
        const double L = t0 && t0->animation && spf > 0 ? t0->animation->duration / spf : 0;
        const bool savedSuppress = g_suppressEvents;
        if (g_eventTarget) {
            if (dirty || lastEventFrame != frame) {
                lastEventFrame = frame;
                g_suppressEvents = false;
            } else {
                g_suppressEvents = true;
            }
        }
        if (dirty && L == 0) {
            skel::AnimationState_Update(state, 1.0f);
        } else if (changed && frame != lastFrame) {
            const double delta = double(frame) - double(lastFrame);
            const int32_t dir = L / 2 > std::fabs(delta) ? (delta > 0 ? 1 : -1) : 0;
            double start = lastFrame, target = frame;
            if (lastDirection > 0 && frame < lastFrame) target = frame + L;
            else if (lastDirection < 0 && frame > lastFrame) start = lastFrame + L;
            double dt = (target - start) * spf;
            if (!(dt >= 0)) {
                // Backwards: every track moves back; looping tracks wrap to their end.
                for (skel::TrackEntry* e : state->tracks) {
                    if (!e) continue;
                    e->trackTime += float(dt);
                    RewindFrom(e, float(dt));
                    const float dur = e->animation ? e->animation->duration : 0;
                    if (e->trackTime < 0)
                        e->trackTime = e->loop && dur > 0 ? dur - std::fmod(-e->trackTime, dur) : 0;
                    // Events up to the new time have fired already.
                    e->trackLast = e->trackTime;
                }
                dt = 0;
            }
            skel::AnimationState_Update(state, float(dt));
            lastFrame = L > 0 ? float(std::fmod(double(frame), L)) : frame;
            lastDirection = dir;
        } else if (dirty) {
            skel::AnimationState_Update(state, 0);
        }
        skel::AnimationState_Apply(state, skeleton);
        g_suppressEvents = savedSuppress;
        skeleton->x = 0, skeleton->y = 0;
        skeleton->scaleX = xscale, skeleton->scaleY = yscale;
        dirty = false;
        lastAngle = angle;
        answer = true;
    }
    if (instance && instance->objectKind == OBJECT_KIND_INSTANCE)
        PerformEventProtected(instance, instance, EVENT_OTHER, EVENT_OTHER_ANIMATION_UPDATE);
    UpdateWorld();
    return answer;
}

void CSkeletonInstance::SyncToInstance(CInstance* instance) {
    if (!instance) return;
    const float frame = instance->GetImageIndex() + instance->skeleton_frame_carry;
    instance->skeleton_frame_carry = 0;
    SkeletonEventTargetScope scope(instance);
    ComputePose(frame, instance->image_xscale, instance->image_yscale, instance->image_angle, nullptr,
                Sprite_Get(instance->sprite_index));
}

void CSkeletonInstance::UpdateWorld() {
    if (!skeleton) return;
    skel::SetYDown(true);
    skel::Skeleton_UpdateWorldTransform(skeleton);
    if (!bounds || !rotatedBounds) return;
    skel::SkeletonBounds_Update(bounds, skeleton, true);
    skel::SkeletonBounds_Update(rotatedBounds, skeleton, true);
    if (rotatedBounds->polygons.empty()) return;
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (auto& p : rotatedBounds->polygons)
        for (size_t i = 0; i + 1 < p.size(); i += 2) {
            double x, y;
            Turn(lastAngle, p[i], p[i + 1], &x, &y);
            p[i] = float(x), p[i + 1] = float(y);
            minX = std::min(minX, p[i]), maxX = std::max(maxX, p[i]);
            minY = std::min(minY, p[i + 1]), maxY = std::max(maxY, p[i + 1]);
        }
    rotatedBounds->minX = minX, rotatedBounds->minY = minY;
    rotatedBounds->maxX = maxX, rotatedBounds->maxY = maxY;
}

// ---- skins -----------------------------------------------------------------------------

void CSkeletonInstance::ReleaseSkinObject() {
    if (!skinObject) return;
    if (skeleton) skel::Skeleton_SetSkin(skeleton, nullptr);
    skinObject->ReleaseUser();
    skinObject = nullptr;
}

void CSkeletonInstance::SetSkinObject(CSkeletonSkin* skin) {
    if (!skeleton || !skin || skeleton->skin == skin->skin) return;
    ReleaseSkinObject();
    skin->AddUser();
    skinObject = skin;
    skel::Skeleton_SetSkin(skeleton, skin->skin);
    ::Skeleton_SetSlotsToSetupPose(skeleton);
}

void CSkeletonInstance::SetSkin(const char* name) {
    ReleaseSkinObject();
    if (!skeleton) return;
    if (!name) {
        if (!data->defaultSkin) return;
        name = data->defaultSkin->name.c_str();
    }
    if (skeleton->skin && skeleton->skin->name == name) return;
    if (skel::Skeleton_SetSkinByName(skeleton, name)) ::Skeleton_SetSlotsToSetupPose(skeleton);
}

std::string CSkeletonInstance::GetSkinName() const {
    return skeleton && skeleton->skin ? skeleton->skin->name : std::string();
}

skel::Skin* CSkeletonInstance::CreateSkin(const char* name, const std::vector<std::string>& skins) const {
    skel::Skin* skin = skel::Skin_Create(name);
    for (const auto& n : skins) {
        const skel::Skin* s = skel::SkeletonData_FindSkin(data, n.c_str());
        if (!s) {
            SystemConsole.Output("Skin %s not found in skeleton\n", n.c_str());
            continue;
        }
        skel::Skin_AddSkin(skin, s);
    }
    return skin;
}

// ---- attachments -----------------------------------------------------------------------

void CSkeletonInstance::CreateCustomAttachment(const char* name, const char* spriteName, int32_t texturePage,
                                               int32_t pageWidth, int32_t pageHeight, float width, float height,
                                               const float uv[4], float x, float y, float xscale, float yscale,
                                               float rotation, const skel::Color& colour, bool replace) {
    int32_t existing = -1;
    for (size_t i = 0; i < customAttachments.size(); ++i)
        if (customAttachments[i]->name == OrEmpty(name)) {
            existing = int32_t(i);
            break;
        }
    if (existing >= 0 && !replace) {
        Error_Raise("Custom attachment with name '%s' already exists", OrEmpty(name));
        return;
    }
    auto* atlas = new skel::Atlas();
    skel::AtlasPage* page = skel::AtlasPage_Create(atlas, spriteName);
    page->rendererObject = new SkeletonPageTexture{nullptr, texturePage, true};
    page->width = pageWidth, page->height = pageHeight;
    skel::AtlasRegion* region = skel::AtlasRegion_Create(atlas, page, name);
    region->u = uv[0], region->v = uv[1], region->u2 = uv[2], region->v2 = uv[3];
    region->width = region->originalWidth = int32_t(width);
    region->height = region->originalHeight = int32_t(height);
    skel::AtlasAttachmentLoader* loader = skel::AtlasAttachmentLoader_Create(atlas);
    auto* a = static_cast<skel::RegionAttachment*>(skel::AttachmentLoader_CreateAttachment(
        loader, data && !data->skins.empty() ? data->skins[0] : nullptr, skel::AttachmentType::Region, name, name));
    skel::AttachmentLoader_Dispose(loader);
    a->x = x, a->y = y, a->scaleX = xscale, a->scaleY = yscale, a->rotation = rotation;
    a->width = width, a->height = height;
    a->color = colour;
    skel::RegionAttachment_UpdateOffset(a);
    if (existing >= 0) {
        ReplaceAttachmentInSlots(customAttachments[existing], a);
        // Borrowed page: disposing the atlas releases no texture.
        delete static_cast<SkeletonPageTexture*>(customAtlases[existing]->pages[0]->rendererObject);
        customAtlases[existing]->pages[0]->rendererObject = nullptr;
        skel::Atlas_Dispose(customAtlases[existing]);
        skel::Attachment_Dispose(customAttachments[existing]);
        customAttachments[existing] = a;
        customAtlases[existing] = atlas;
        return;
    }
    customAttachments.push_back(a);
    customAtlases.push_back(atlas);
}

bool CSkeletonInstance::DestroyCustomAttachment(const char* name) {
    for (size_t i = 0; i < customAttachments.size(); ++i) {
        if (customAttachments[i]->name != OrEmpty(name)) continue;
        ReplaceAttachmentInSlots(customAttachments[i], nullptr);
        delete static_cast<SkeletonPageTexture*>(customAtlases[i]->pages[0]->rendererObject);
        customAtlases[i]->pages[0]->rendererObject = nullptr;
        skel::Atlas_Dispose(customAtlases[i]);
        skel::Attachment_Dispose(customAttachments[i]);
        customAttachments.erase(customAttachments.begin() + long(i));
        customAtlases.erase(customAtlases.begin() + long(i));
        return true;
    }
    return false;
}

const char* CSkeletonInstance::FindAttachment(const char* slot, const char* name, bool customOnly) const {
    if (!name) return nullptr;
    if (!customOnly && data) {
        const int32_t index = skel::SkeletonData_FindSlotIndex(data, slot);
        for (const auto* skin : data->skins)
            if (const skel::Attachment* a = skin->GetAttachment(index, name)) return a->name.c_str();
    }
    for (const auto* a : customAttachments)
        if (a->name == name) return a->name.c_str();
    return nullptr;
}

void CSkeletonInstance::SetSlotAttachment(const char* slot, const char* name, bool customOnly) {
    if (!skeleton) {
        SystemConsole.Output("Skeleton instance invalid - attempting to set attachment \"%s\" on slot \"%s\"\n",
                             OrEmpty(name), OrEmpty(slot));
        return;
    }
    if (!skeleton->skin) {
        SystemConsole.Output(
            "Skeleton instance has no skin set so cannot set attachment \"%s\" on slot \"%s\"\n", OrEmpty(name),
            OrEmpty(slot));
        return;
    }
    const int32_t index = skel::SkeletonData_FindSlotIndex(data, slot);
    if (index < 0) return;
    skel::Slot* s = skeleton->slots[index];
    if (!name) {
        skel::Slot_SetAttachment(s, nullptr);
        return;
    }
    if (!customOnly) {
        if (skel::Attachment* a = skeleton->skin->GetAttachment(index, name)) {
            skel::Slot_SetAttachment(s, a);
            return;
        }
        for (const auto* skin : data->skins) {
            if (skin == skeleton->skin) continue;
            if (skel::Attachment* a = skin->GetAttachment(index, name)) {
                skel::Slot_SetAttachment(s, a);
                return;
            }
        }
    }
    for (auto* a : customAttachments)
        if (a->name == name) {
            skel::Slot_SetAttachment(s, a);
            return;
        }
}

std::string CSkeletonInstance::GetSlotAttachmentName(const char* slot) const {
    const skel::Slot* s = skel::Skeleton_FindSlot(skeleton, slot);
    return s && s->attachment ? s->attachment->name : std::string();
}

void CSkeletonInstance::ReplaceAttachmentInSlots(skel::Attachment* old, skel::Attachment* replacement) {
    if (!skeleton) return;
    for (auto* s : skeleton->slots)
        if (s->attachment == old) skel::Slot_SetAttachment(s, replacement);
}

// ---- bones -----------------------------------------------------------------------------

namespace {

bool MapReal(int32_t map, const char* key, float* out) {
    CDS_Map* m = DsMap_Get(map);
    if (!m) return false;
    RValue k{};
    RValue_SetStringCopy(&k, key);
    const DsMapEntry* e = m->Find(&k);
    RValue_Release(&k);
    if (!e) return false;
    *out = float(RValue_AsReal(&e->value));
    return true;
}

}  // namespace

bool CSkeletonInstance::GetBoneData(const char* bone, int32_t map) const {
    const skel::BoneData* b = skel::SkeletonData_FindBone(data, bone);
    DsMutexScope lock;
    if (!b || !DsMap_Get(map)) return false;
    DsMap_ClearByIndex(map);
    DsMap_AddReal(map, "length", b->length);
    DsMap_AddReal(map, "x", b->x);
    DsMap_AddReal(map, "y", b->y);
    DsMap_AddReal(map, "angle", b->rotation);
    DsMap_AddReal(map, "xscale", b->scaleX);
    DsMap_AddReal(map, "yscale", b->scaleY);
    DsMap_AddStringByIndex(map, "parent", b->parent ? b->parent->name.c_str() : "");
    return true;
}

bool CSkeletonInstance::SetBoneData(const char* bone, int32_t map) {
    skel::BoneData* b = skel::SkeletonData_FindBone(data, bone);
    DsMutexScope lock;
    if (!b || !DsMap_Get(map)) return false;
    MapReal(map, "length", &b->length);
    MapReal(map, "x", &b->x);
    MapReal(map, "y", &b->y);
    MapReal(map, "angle", &b->rotation);
    MapReal(map, "xscale", &b->scaleX);
    MapReal(map, "yscale", &b->scaleY);
    return true;
}

bool CSkeletonInstance::GetBoneState(const CInstance* instance, const char* bone, int32_t map) const {
    const skel::Bone* b = skel::Skeleton_FindBone(skeleton, bone);
    DsMutexScope lock;
    if (!b || !DsMap_Get(map)) return false;
    DsMap_ClearByIndex(map);
    const double angle = instance ? instance->image_angle : 0;
    double wx, wy;
    Turn(angle, b->worldX, b->worldY, &wx, &wy);
    DsMap_AddReal(map, "x", b->x);
    DsMap_AddReal(map, "y", b->y);
    DsMap_AddReal(map, "angle", b->rotation);
    DsMap_AddReal(map, "xscale", b->scaleX);
    DsMap_AddReal(map, "yscale", b->scaleY);
    DsMap_AddReal(map, "worldX", wx + (instance ? instance->x : 0));
    DsMap_AddReal(map, "worldY", wy + (instance ? instance->y : 0));
    DsMap_AddReal(map, "worldAngleX", skel::Bone_GetWorldRotationX(b) - angle);
    DsMap_AddReal(map, "worldAngleY", skel::Bone_GetWorldRotationY(b) - angle);
    DsMap_AddReal(map, "worldScaleX", skel::Bone_GetWorldScaleX(b));
    DsMap_AddReal(map, "worldScaleY", skel::Bone_GetWorldScaleY(b));
    DsMap_AddReal(map, "appliedAngle", b->arotation);
    if (b->parent) DsMap_AddStringByIndex(map, "parent", b->parent->data->name.c_str());
    return true;
}

bool CSkeletonInstance::SetBoneState(const CInstance* instance, const char* bone, int32_t map) {
    skel::Bone* b = skel::Skeleton_FindBone(skeleton, bone);
    DsMutexScope lock;
    if (!b || !DsMap_Get(map)) return false;
    MapReal(map, "angle", &b->rotation);
    MapReal(map, "xscale", &b->scaleX);
    MapReal(map, "yscale", &b->scaleY);
    const double angle = instance ? instance->image_angle : 0;
    const double ix = instance ? instance->x : 0, iy = instance ? instance->y : 0;
    double rx, ry;
    Turn(angle, b->worldX, b->worldY, &rx, &ry);
    float wx = float(rx + ix), wy = float(ry + iy);
    MapReal(map, "worldX", &wx);
    MapReal(map, "worldY", &wy);
    // Back to skeleton space: position removed, angle undone.
    double sx, sy;
    Turn(-angle, wx - ix, wy - iy, &sx, &sy);
    if (std::fabs(sx - b->worldX) <= 0.01 && std::fabs(sy - b->worldY) <= 0.01) {
        MapReal(map, "x", &b->x);
        MapReal(map, "y", &b->y);
    } else {
        const skel::Bone* space = b->parent ? b->parent : b;
        float lx, ly;
        skel::Bone_WorldToLocal(space, float(sx), float(sy), &lx, &ly);
        if (!b->parent) {
            // The root's own space: its local position moves by the offset seen in it.
            lx += b->x, ly += b->y;
        }
        b->x = lx, b->y = ly;
    }
    return true;
}

// ---- slots -----------------------------------------------------------------------------

uint32_t CSkeletonInstance::GetSlotColour(const char* slot) const {
    const skel::Slot* s = skel::Skeleton_FindSlot(skeleton, slot);
    if (!s) return 0xFFFFFFFFu;
    const auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f) & 0xFF; };
    return byte(s->color.r) | byte(s->color.g) << 8 | byte(s->color.b) << 16 | 0xFF000000u;
}

float CSkeletonInstance::GetSlotAlpha(const char* slot) const {
    const skel::Slot* s = skel::Skeleton_FindSlot(skeleton, slot);
    return s ? s->color.a : 1.0f;
}

void CSkeletonInstance::SetSlotColour(const char* slot, uint32_t colour) {
    skel::Slot* s = skel::Skeleton_FindSlot(skeleton, slot);
    if (!s) return;
    s->color.r = std::clamp(float(colour & 0xFF) / 255.0f, 0.0f, 1.0f);
    s->color.g = std::clamp(float(colour >> 8 & 0xFF) / 255.0f, 0.0f, 1.0f);
    s->color.b = std::clamp(float(colour >> 16 & 0xFF) / 255.0f, 0.0f, 1.0f);
}

void CSkeletonInstance::SetSlotAlpha(const char* slot, float alpha) {
    skel::Slot* s = skel::Skeleton_FindSlot(skeleton, slot);
    if (s) s->color.a = std::clamp(alpha, 0.0f, 1.0f);
}

void CSkeletonInstance::ListSlotStates(int32_t list) const {
    if (!skeleton || !DsList_Get(list)) return;
    for (const auto* s : skeleton->slots) {
        const std::string att = s->attachment ? s->attachment->name : "(none)";
        const DsMapPair pairs[3] = {{"name", 0, s->data->name.c_str()},
                                    {"bone", 0, s->data->boneData->name.c_str()},
                                    {"attachment", 0, att.c_str()}};
        DsList_AddMap(list, CreateDsMap(3, pairs));
    }
}

// ---- bounds and collision --------------------------------------------------------------

bool CSkeletonInstance::ComputeBoundingBox(float out[4], float frame, float x, float y, float xs, float ys,
                                           float angle) {
    const CSprite* sprite = g_eventTarget ? Sprite_Get(g_eventTarget->sprite_index) : nullptr;
    ComputePose(frame, xs, ys, angle, nullptr, sprite);
    if (!rotatedBounds || rotatedBounds->polygons.empty()) return false;
    out[0] = x + rotatedBounds->minX, out[1] = y + rotatedBounds->minY;
    out[2] = x + rotatedBounds->maxX, out[3] = y + rotatedBounds->maxY;
    return true;
}

bool CSkeletonInstance::GetBoundsMinMax(float* minX, float* minY, float* maxX, float* maxY) {
    UpdateWorld();
    if (!rotatedBounds || rotatedBounds->polygons.empty()) return false;
    *minX = rotatedBounds->minX, *minY = rotatedBounds->minY;
    *maxX = rotatedBounds->maxX, *maxY = rotatedBounds->maxY;
    return true;
}

int32_t CSkeletonInstance::GetBoundsCount() {
    UpdateWorld();
    return rotatedBounds ? int32_t(rotatedBounds->polygons.size()) : 0;
}

bool CSkeletonInstance::GetBoundsPolygon(int32_t index, std::string* name, int32_t* points, const float** xy) {
    if (!rotatedBounds || index < 0) return false;
    UpdateWorld();
    if (size_t(index) >= rotatedBounds->polygons.size()) return false;
    *name = rotatedBounds->boundingBoxes[index]->name;
    *points = int32_t(rotatedBounds->polygons[index].size() / 2);
    if (xy) *xy = rotatedBounds->polygons[index].data();
    return true;
}

bool CSkeletonInstance::CollisionPoint(float frame, float x, float y, float xs, float ys, float angle, float px,
                                       float py) {
    ComputePose(frame, xs, ys, angle, nullptr, nullptr);
    return rotatedBounds && skel::SkeletonBounds_ContainsPoint(rotatedBounds, px - x, py - y);
}

bool CSkeletonInstance::CollisionLine(float frame, float x, float y, float xs, float ys, float angle, float x1,
                                      float y1, float x2, float y2) {
    ComputePose(frame, xs, ys, angle, nullptr, nullptr);
    return rotatedBounds && skel::SkeletonBounds_IntersectsSegment(rotatedBounds, x1 - x, y1 - y, x2 - x, y2 - y);
}

bool CSkeletonInstance::CollisionRectangle(float frame, float x, float y, float xs, float ys, float angle, float x1,
                                           float y1, float x2, float y2) {
    ComputePose(frame, xs, ys, angle, nullptr, nullptr);
    if (!rotatedBounds) return false;
    const float seg[5][4] = {{x1, y1, x2, y2}, {x1, y1, x2, y1}, {x2, y1, x2, y2}, {x2, y2, x1, y2}, {x1, y2, x1, y1}};
    for (const auto& s : seg)
        if (skel::SkeletonBounds_IntersectsSegment(rotatedBounds, s[0] - x, s[1] - y, s[2] - x, s[3] - y)) return true;
    return false;
}

bool CSkeletonInstance::CollisionEllipse(float frame, float x, float y, float xs, float ys, float angle, float left,
                                         float top, float right, float bottom) {
    ComputePose(frame, xs, ys, angle, nullptr, nullptr);
    if (!rotatedBounds || !bounds) return false;
    const skel::SkeletonBounds& rb = *rotatedBounds;
    const int32_t i0 = int32_t(std::max(rb.minX, left - x)), i1 = int32_t(std::min(rb.maxX, right - x));
    const int32_t j0 = int32_t(std::max(rb.minY, top - y)), j1 = int32_t(std::min(rb.maxY, bottom - y));
    const float cx = (left + right) / 2 - x, cy = (top + bottom) / 2 - y;
    const float rx = (right - left) / 2, ry = (bottom - top) / 2;
    const double a = double(angle) * kPi / 180.0;
    for (int32_t i = i0; i <= i1; ++i)
        for (int32_t j = j0; j <= j1; ++j) {
            const float ex = (float(i) - cx) / rx, ey = (float(j) - cy) / ry;
            if (ex * ex + ey * ey > 1) continue;
            if (std::fabs(angle) >= 0.0001f) {
                const double sx = std::cos(a) * i - std::sin(a) * j, sy = std::sin(a) * i + std::cos(a) * j;
                if (sx < bounds->minX || sx > bounds->maxX || sy < bounds->minY || sy > bounds->maxY) continue;
            }
            if (skel::SkeletonBounds_ContainsPoint(rotatedBounds, float(i), float(j))) return true;
        }
    return false;
}

bool CSkeletonInstance::CollideSprite(float frame, float x, float y, float xs, float ys, float angle,
                                      const CSprite* other, const float otherBox[4], int32_t otherFrame, float ox,
                                      float oy, float oxs, float oys, float oangle) {
    ComputePose(frame, xs, ys, angle, nullptr, nullptr);
    if (!other || other->numFrames <= 0 || !rotatedBounds || rotatedBounds->polygons.empty()) return false;
    const uint8_t* mask = other->GetCollisionMask(otherFrame);
    const skel::SkeletonBounds& b = *rotatedBounds;
    // Whole points of the overlap; a box beyond what an int holds meets nothing there.
    const float l = std::max(x + b.minX, otherBox[0]), r = std::min(x + b.maxX, otherBox[2]);
    const float t = std::max(y + b.minY, otherBox[1]), d = std::min(y + b.maxY, otherBox[3]);
    if (!(l <= r && t <= d) || !(l > -2e9f && r < 2e9f && t > -2e9f && d < 2e9f)) return false;
    const float phi = -oangle * 0.017453292f;
    const float s = std::sin(phi), c = std::cos(phi);
    for (int32_t i = int32_t(l); i <= int32_t(r); ++i)
        for (int32_t j = int32_t(t); j <= int32_t(d); ++j) {
            const float dx = float(i) - ox, dy = float(j) - oy;
            const float sx = (dy * s + dx * c) / oxs + float(other->originX);
            const float sy = (dy * c - dx * s) / oys + float(other->originY);
            if (other->MaskTestPoint(sx, sy, mask, oxs, oys, false) &&
                skel::SkeletonBounds_ContainsPoint(rotatedBounds, float(i) - x, float(j) - y))
                return true;
        }
    return false;
}

bool CSkeletonInstance::CollideSkeleton(float frame, float x, float y, float xs, float ys, float angle,
                                        CSkeletonInstance* other, float otherFrame, float ox, float oy, float oxs,
                                        float oys, float oangle) {
    if (!other) return false;
    ComputePose(frame, xs, ys, angle, nullptr, nullptr);
    other->ComputePose(otherFrame, oxs, oys, oangle, nullptr, nullptr);
    if (!rotatedBounds || !other->rotatedBounds) return false;
    const float dx = ox - x, dy = oy - y;
    for (const auto& p : other->rotatedBounds->polygons) {
        const size_t n = p.size() / 2;
        for (size_t k = 0; k < n; ++k) {
            const size_t m = (k + 1) % n;
            if (skel::SkeletonBounds_IntersectsSegment(rotatedBounds, p[2 * k] + dx, p[2 * k + 1] + dy,
                                                       p[2 * m] + dx, p[2 * m + 1] + dy))
                return true;
        }
    }
    return false;
}

// ---- a sprite's extent -----------------------------------------------------------------

namespace {

// Widens the box by every region and mesh attachment of the posed skeleton,
// each side truncated to a whole number; false when there is none.
bool AttachmentExtent(skel::Skeleton* sk, float box[4]) {
    skel::SetYDown(true);
    skel::Skeleton_UpdateWorldTransform(sk);
    constexpr float kFar = 2147483648.0f;
    float l = kFar, t = kFar, r = -kFar, b = -kFar;
    bool found = false;
    std::vector<float> v;
    for (const skel::Slot* slot : sk->drawOrder) {
        const skel::Attachment* a = slot->attachment;
        if (!a) continue;
        if (a->type == skel::AttachmentType::Region) {
            v.resize(8);
            skel::RegionAttachment_ComputeWorldVertices(static_cast<const skel::RegionAttachment*>(a), slot->bone,
                                                        v.data(), 0, 2);
        } else if (a->type == skel::AttachmentType::Mesh) {
            const auto* m = static_cast<const skel::MeshAttachment*>(a);
            v.resize(size_t(std::max(m->worldVerticesLength, 0)));
            skel::VertexAttachment_ComputeWorldVertices(m, slot, 0, m->worldVerticesLength, v.data(), 0, 2);
        } else {
            continue;
        }
        found = true;
        for (size_t i = 0; i + 1 < v.size(); i += 2) {
            l = std::trunc(std::min(l, v[i])), r = std::trunc(std::max(r, v[i]));
            t = std::trunc(std::min(t, v[i + 1])), b = std::trunc(std::max(b, v[i + 1]));
        }
    }
    if (found) box[0] = l, box[1] = t, box[2] = r, box[3] = b;
    return found;
}

}  // namespace

bool SkeletonSprite_ComputeBounds(const CSkeletonSprite* sprite, float box[4]) {
    KV_ASSERT(Thread_IsMain());
    if (!sprite || !sprite->data) return false;
    CSkeletonInstance k(sprite);
    if (!k.skeleton) return false;
    if (AttachmentExtent(k.skeleton, box)) return true;
    // Nothing shown: the first skin that shows an attachment gives the extent.
    for (skel::Skin* skin : sprite->data->skins) {
        skel::Skeleton_SetSkin(k.skeleton, skin);
        if (AttachmentExtent(k.skeleton, box)) return true;
    }
    return false;
}

bool SkeletonSprite_ComputeSize(const CSkeletonSprite* sprite, int32_t* width, int32_t* height) {
    KV_ASSERT(Thread_IsMain());
    float box[4];
    if (!SkeletonSprite_ComputeBounds(sprite, box)) return false;
    *width = int32_t(box[2] - box[0] + 0.5f);
    *height = int32_t(box[3] - box[1] + 0.5f);
    return true;
}

// ---- the instance's own skeleton ------------------------------------------------------

CSkeletonInstance* Instance_GetSkeleton(CInstance* instance) {
    KV_ASSERT(Thread_IsMain());
    if (!instance) return nullptr;
    const CSprite* sprite = Sprite_Get(instance->sprite_index);
    const bool skeletal = sprite && sprite->kind == SPRITE_KIND_SKELETAL && sprite->skeleton;
    auto* own = static_cast<CSkeletonInstance*>(instance->skeleton);
    if (own && (!skeletal || own->data != sprite->skeleton->data)) {
        delete own;
        instance->skeleton = own = nullptr;
    }
    if (!own && skeletal) {
        own = new CSkeletonInstance(sprite->skeleton);
        instance->skeleton = own;
    }
    return own;
}

namespace {

bool CollidesThroughSkeleton(const CSprite* s) {
    return s && s->kind == SPRITE_KIND_SKELETAL && s->collisionKind == SPRITE_COLLISION_SKELETAL && s->skeleton;
}

}  // namespace

const CSprite* Instance_SkeletalMask(const CInstance* instance) {
    KV_ASSERT(Thread_IsMain());
    if (!instance) return nullptr;
    const CSprite* s = Sprite_Get(instance->mask_index >= 0 ? instance->mask_index : instance->sprite_index);
    return CollidesThroughSkeleton(s) ? s : nullptr;
}

CSkeletonInstance* Instance_GetCollisionSkeleton(CInstance* instance, bool* throughMask) {
    KV_ASSERT(Thread_IsMain());
    if (throughMask) *throughMask = false;
    if (!instance) return nullptr;
    const CSprite* mask = instance->mask_index >= 0 ? Sprite_Get(instance->mask_index) : nullptr;
    const bool viaMask = CollidesThroughSkeleton(mask);
    auto* own = static_cast<CSkeletonInstance*>(instance->mask_skeleton);
    if (own && (!viaMask || own->data != mask->skeleton->data)) {
        delete own;
        instance->mask_skeleton = own = nullptr;
        instance->MarkBBoxDirty();
    }
    if (!own && viaMask) {
        own = new CSkeletonInstance(mask->skeleton);
        instance->mask_skeleton = own;
        instance->MarkBBoxDirty();
    }
    if (viaMask) {
        if (throughMask) *throughMask = true;
        return own;
    }
    return Instance_SkeletalMask(instance) ? Instance_GetSkeleton(instance) : nullptr;
}

void Instance_FreeSkeleton(CInstance* instance) {
    KV_ASSERT(Thread_IsMain());
    if (!instance) return;
    delete static_cast<CSkeletonInstance*>(instance->skeleton);
    instance->skeleton = nullptr;
    delete static_cast<CSkeletonInstance*>(instance->mask_skeleton);
    instance->mask_skeleton = nullptr;
}

float Instance_SkeletonFrameCount(CInstance* instance) {
    KV_ASSERT(Thread_IsMain());
    CSkeletonInstance* s = Instance_GetSkeleton(instance);
    if (!s) return -1;
    return s->GetFrameCount(Sprite_Get(instance->sprite_index), 0);
}
