// Data records, skins, the skeleton's pose and the attachments' vertices.
#include <cmath>
#include <cstring>

#include "platform/skeleton/skeleton.h"

namespace skel {

namespace {
bool g_yDown = false;
constexpr float kDegRad = 3.14159265358979323846f / 180.0f;
constexpr float kRadDeg = 180.0f / 3.14159265358979323846f;
}  // namespace

void SetYDown(bool on) { g_yDown = on; }
bool YDown() { return g_yDown; }

// ---- records ----------------------------------------------------------------------------

void Attachment_Dispose(Attachment* attachment) {
    if (attachment && --attachment->refCount <= 0) delete attachment;
}

Skin::~Skin() {
    for (auto& e : entries) Attachment_Dispose(e.attachment);
}

void Skin::SetAttachment(int32_t slotIndex, const std::string& n, Attachment* attachment) {
    ++attachment->refCount;
    for (auto& e : entries)
        if (e.slotIndex == slotIndex && e.name == n) {
            Attachment_Dispose(e.attachment);
            e.attachment = attachment;
            return;
        }
    entries.push_back({slotIndex, n, attachment});
}

Attachment* Skin::GetAttachment(int32_t slotIndex, const std::string& n) const {
    for (const auto& e : entries)
        if (e.slotIndex == slotIndex && e.name == n) return e.attachment;
    return nullptr;
}

Skin* Skin_Create(const char* name) { return new Skin(name ? name : ""); }
void Skin_AddSkin(Skin* skin, const Skin* other) {
    if (!skin || !other) return;
    for (const auto& e : other->entries) skin->SetAttachment(e.slotIndex, e.name, e.attachment);
}
void Skin_Dispose(Skin* skin) { delete skin; }

Event* Event_Create(float time, const EventData* data) {
    auto* e = new Event();
    e->time = time;
    e->data = data;
    if (data) e->intValue = data->intValue, e->floatValue = data->floatValue, e->stringValue = data->stringValue;
    return e;
}
void Event_Dispose(Event* event) { delete event; }

Timeline::~Timeline() {
    for (auto* e : events) Event_Dispose(e);
}

Animation::~Animation() {
    for (auto* t : timelines) delete t;
}

bool Animation::HasProperty(int32_t id) const {
    for (auto* t : timelines)
        if (t->PropertyId() == id) return true;
    return false;
}

void SkeletonData_Dispose(SkeletonData* data) {
    if (!data) return;
    for (auto* a : data->animations) delete a;
    for (auto* s : data->skins) delete s;
    for (auto* s : data->slots) delete s;
    for (auto* b : data->bones) delete b;
    for (auto* e : data->events) delete e;
    delete data;
}

BoneData* SkeletonData_FindBone(const SkeletonData* data, const char* name) {
    if (!data || !name) return nullptr;
    for (auto* b : data->bones)
        if (b->name == name) return b;
    return nullptr;
}
SlotData* SkeletonData_FindSlot(const SkeletonData* data, const char* name) {
    const int32_t i = SkeletonData_FindSlotIndex(data, name);
    return i < 0 ? nullptr : data->slots[i];
}
int32_t SkeletonData_FindSlotIndex(const SkeletonData* data, const char* name) {
    if (!data || !name) return -1;
    for (size_t i = 0; i < data->slots.size(); ++i)
        if (data->slots[i]->name == name) return int32_t(i);
    return -1;
}
Skin* SkeletonData_FindSkin(const SkeletonData* data, const char* name) {
    if (!data || !name) return nullptr;
    for (auto* s : data->skins)
        if (s->name == name) return s;
    return nullptr;
}
Animation* SkeletonData_FindAnimation(const SkeletonData* data, const char* name) {
    if (!data || !name) return nullptr;
    for (auto* a : data->animations)
        if (a->name == name) return a;
    return nullptr;
}
EventData* SkeletonData_FindEvent(const SkeletonData* data, const char* name) {
    if (!data || !name) return nullptr;
    for (auto* e : data->events)
        if (e->name == name) return e;
    return nullptr;
}

// ---- bones ------------------------------------------------------------------------------

void Bone::SetToSetupPose() {
    x = data->x, y = data->y, rotation = data->rotation;
    scaleX = data->scaleX, scaleY = data->scaleY, shearX = data->shearX, shearY = data->shearY;
}

namespace {

// Exact at whole quarter turns, so that axis-aligned bones place vertices on whole numbers.
void CosSinDeg(float degrees, float* c, float* s) {
    const float q = degrees / 90.0f;
    if (q == std::floor(q) && std::fabs(q) < 1e6f) {
        static const float kC[4] = {1, 0, -1, 0}, kS[4] = {0, 1, 0, -1};
        const int i = ((int(q) % 4) + 4) % 4;
        *c = kC[i], *s = kS[i];
        return;
    }
    *c = std::cos(degrees * kDegRad), *s = std::sin(degrees * kDegRad);
}

void UpdateBone(Bone* bone) {
    bone->ax = bone->x, bone->ay = bone->y, bone->arotation = bone->rotation;
    bone->ascaleX = bone->scaleX, bone->ascaleY = bone->scaleY;
    bone->ashearX = bone->shearX, bone->ashearY = bone->shearY;
    float cx, sx, cy, sy;
    CosSinDeg(bone->rotation + bone->shearX, &cx, &sx);
    // The y axis is a quarter turn on from the x axis unless sheared apart.
    if (bone->shearY == bone->shearX) cy = -sx, sy = cx;
    else CosSinDeg(bone->rotation + 90 + bone->shearY, &cy, &sy);
    const float la = cx * bone->scaleX, lb = cy * bone->scaleY;
    const float lc = sx * bone->scaleX, ld = sy * bone->scaleY;
    const Skeleton* s = bone->skeleton;
    if (!bone->parent) {
        const float sx = s->scaleX, sy = g_yDown ? -s->scaleY : s->scaleY;
        bone->a = la * sx, bone->b = lb * sx;
        bone->c = lc * sy, bone->d = ld * sy;
        bone->worldX = bone->x * sx + s->x;
        bone->worldY = bone->y * sy + s->y;
        return;
    }
    const Bone* p = bone->parent;
    bone->worldX = p->a * bone->x + p->b * bone->y + p->worldX;
    bone->worldY = p->c * bone->x + p->d * bone->y + p->worldY;
    bone->a = p->a * la + p->b * lc, bone->b = p->a * lb + p->b * ld;
    bone->c = p->c * la + p->d * lc, bone->d = p->c * lb + p->d * ld;
}

}  // namespace

float Bone_GetWorldRotationX(const Bone* bone) { return std::atan2(bone->c, bone->a) * kRadDeg; }
float Bone_GetWorldRotationY(const Bone* bone) { return std::atan2(bone->d, bone->b) * kRadDeg; }
float Bone_GetWorldScaleX(const Bone* bone) { return std::sqrt(bone->a * bone->a + bone->c * bone->c); }
float Bone_GetWorldScaleY(const Bone* bone) { return std::sqrt(bone->b * bone->b + bone->d * bone->d); }

void Bone_WorldToLocal(const Bone* bone, float worldX, float worldY, float* localX, float* localY) {
    const float det = bone->a * bone->d - bone->b * bone->c;
    const float x = worldX - bone->worldX, y = worldY - bone->worldY;
    if (det == 0) {
        *localX = 0, *localY = 0;
        return;
    }
    *localX = (x * bone->d - y * bone->b) / det;
    *localY = (y * bone->a - x * bone->c) / det;
}

// ---- skeleton -------------------------------------------------------------------------

void Slot_SetAttachment(Slot* slot, Attachment* attachment) {
    if (slot) slot->attachment = attachment;
}

Skeleton* Skeleton_Create(SkeletonData* data) {
    if (!data) return nullptr;
    auto* s = new Skeleton();
    s->data = data;
    for (auto* bd : data->bones) {
        auto* b = new Bone();
        b->data = bd;
        b->skeleton = s;
        b->parent = bd->parent ? s->bones[bd->parent->index] : nullptr;
        b->SetToSetupPose();
        s->bones.push_back(b);
    }
    for (auto* sd : data->slots) {
        auto* slot = new Slot();
        slot->data = sd;
        slot->bone = s->bones[sd->boneData->index];
        s->slots.push_back(slot);
    }
    Skeleton_SetSlotsToSetupPose(s);
    return s;
}

void Skeleton_Dispose(Skeleton* skeleton) {
    if (!skeleton) return;
    for (auto* b : skeleton->bones) delete b;
    for (auto* s : skeleton->slots) delete s;
    delete skeleton;
}

void Skeleton_UpdateWorldTransform(Skeleton* skeleton) {
    // Bones come parent first in the data.
    for (auto* b : skeleton->bones) UpdateBone(b);
}

void Skeleton_SetBonesToSetupPose(Skeleton* skeleton) {
    for (auto* b : skeleton->bones) b->SetToSetupPose();
}

void Skeleton_SetSlotsToSetupPose(Skeleton* skeleton) {
    skeleton->drawOrder = skeleton->slots;
    for (size_t i = 0; i < skeleton->slots.size(); ++i) {
        Slot* slot = skeleton->slots[i];
        slot->color = slot->data->color;
        slot->hasDarkColor = slot->data->hasDarkColor;
        if (slot->hasDarkColor) slot->darkColor = slot->data->darkColor;
        slot->attachment = slot->data->attachmentName.empty()
                               ? nullptr
                               : Skeleton_GetAttachmentForSlotIndex(skeleton, int32_t(i),
                                                                    slot->data->attachmentName.c_str());
    }
}

void Skeleton_SetSkin(Skeleton* skeleton, Skin* skin) {
    if (skeleton->skin == skin) return;
    if (skin) {
        if (skeleton->skin) {
            // Each slot showing an attachment of the old skin shows the new
            // skin's attachment of the same name, when it has one.
            for (size_t i = 0; i < skeleton->slots.size(); ++i) {
                Slot* slot = skeleton->slots[i];
                if (!slot->attachment) continue;
                for (const auto& e : skeleton->skin->entries)
                    if (e.slotIndex == int32_t(i) && e.attachment == slot->attachment) {
                        if (Attachment* a = skin->GetAttachment(int32_t(i), e.name)) slot->attachment = a;
                        break;
                    }
            }
        } else {
            for (size_t i = 0; i < skeleton->slots.size(); ++i) {
                Slot* slot = skeleton->slots[i];
                const std::string& n = slot->data->attachmentName;
                if (n.empty()) continue;
                if (Attachment* a = skin->GetAttachment(int32_t(i), n)) slot->attachment = a;
            }
        }
    }
    skeleton->skin = skin;
}

bool Skeleton_SetSkinByName(Skeleton* skeleton, const char* name) {
    Skin* skin = SkeletonData_FindSkin(skeleton->data, name);
    if (!skin) return false;
    Skeleton_SetSkin(skeleton, skin);
    return true;
}

Bone* Skeleton_FindBone(const Skeleton* skeleton, const char* name) {
    if (!skeleton || !name) return nullptr;
    for (auto* b : skeleton->bones)
        if (b->data->name == name) return b;
    return nullptr;
}

Slot* Skeleton_FindSlot(const Skeleton* skeleton, const char* name) {
    if (!skeleton || !name) return nullptr;
    for (auto* s : skeleton->slots)
        if (s->data->name == name) return s;
    return nullptr;
}

Attachment* Skeleton_GetAttachmentForSlotIndex(const Skeleton* skeleton, int32_t slotIndex, const char* name) {
    if (!name || slotIndex < 0) return nullptr;
    if (skeleton->skin)
        if (Attachment* a = skeleton->skin->GetAttachment(slotIndex, name)) return a;
    if (skeleton->data->defaultSkin) return skeleton->data->defaultSkin->GetAttachment(slotIndex, name);
    return nullptr;
}

// ---- attachments ----------------------------------------------------------------------

void RegionAttachment_SetRegion(RegionAttachment* a, AtlasRegion* region) {
    a->region = region;
    if (!region) return;
    const float u = region->u, v = region->v, u2 = region->u2, v2 = region->v2;
    if (region->degrees == 90) {
        // Stored turned a quarter clockwise: the image's left edge is the page's top.
        const float uv[8] = {u, v, u2, v, u2, v2, u, v2};
        std::memcpy(a->uvs, uv, sizeof uv);
    } else {
        const float uv[8] = {u, v2, u, v, u2, v, u2, v2};
        std::memcpy(a->uvs, uv, sizeof uv);
    }
}

void RegionAttachment_UpdateOffset(RegionAttachment* a) {
    const AtlasRegion* r = a->region;
    const float ow = r && r->originalWidth ? float(r->originalWidth) : a->width;
    const float oh = r && r->originalHeight ? float(r->originalHeight) : a->height;
    const float pw = r ? float(r->width) : a->width, ph = r ? float(r->height) : a->height;
    const float rsx = a->width / ow * a->scaleX, rsy = a->height / oh * a->scaleY;
    float left = -a->width / 2 * a->scaleX + (r ? r->offsetX : 0) * rsx;
    float bottom = -a->height / 2 * a->scaleY + (r ? r->offsetY : 0) * rsy;
    float right = left + pw * rsx, top = bottom + ph * rsy;
    float c, s;
    CosSinDeg(a->rotation, &c, &s);
    const float lc = left * c + a->x, ls = left * s;
    const float rc = right * c + a->x, rs = right * s;
    const float bc = bottom * c + a->y, bs = bottom * s;
    const float tc = top * c + a->y, ts = top * s;
    const float o[8] = {lc - bs, bc + ls, lc - ts, tc + ls, rc - ts, tc + rs, rc - bs, bc + rs};
    std::memcpy(a->offset, o, sizeof o);
}

void RegionAttachment_ComputeWorldVertices(const RegionAttachment* a, const Bone* bone, float* out, int offset,
                                           int stride) {
    for (int k = 0; k < 4; ++k) {
        const float ox = a->offset[2 * k], oy = a->offset[2 * k + 1];
        out[offset] = ox * bone->a + oy * bone->b + bone->worldX;
        out[offset + 1] = ox * bone->c + oy * bone->d + bone->worldY;
        offset += stride;
    }
}

void VertexAttachment_ComputeWorldVertices(const VertexAttachment* a, const Slot* slot, int start, int count,
                                           float* out, int offset, int stride) {
    const int end = offset + (count >> 1) * stride;
    if (a->bones.empty()) {
        const Bone* bone = slot->bone;
        for (int v = start, w = offset; w < end; v += 2, w += stride) {
            const float vx = a->vertices[v], vy = a->vertices[v + 1];
            out[w] = vx * bone->a + vy * bone->b + bone->worldX;
            out[w + 1] = vx * bone->c + vy * bone->d + bone->worldY;
        }
        return;
    }
    const auto& bones = slot->bone->skeleton->bones;
    size_t v = 0, b = 0;
    for (int i = 0; i < start; i += 2) {
        const int32_t n = a->bones[v];
        v += size_t(n) + 1;
        b += size_t(n) * 3;
    }
    for (int w = offset; w < end; w += stride) {
        float wx = 0, wy = 0;
        int32_t n = a->bones[v++];
        for (; n > 0; --n, ++v, b += 3) {
            const Bone* bone = bones[a->bones[v]];
            const float vx = a->vertices[b], vy = a->vertices[b + 1], weight = a->vertices[b + 2];
            wx += (vx * bone->a + vy * bone->b + bone->worldX) * weight;
            wy += (vx * bone->c + vy * bone->d + bone->worldY) * weight;
        }
        out[w] = wx, out[w + 1] = wy;
    }
}

void MeshAttachment::UpdateUVs() {
    uvs.resize(regionUVs.size());
    if (!region) {
        uvs = regionUVs;
        return;
    }
    const float u = region->u, v = region->v;
    const float w = region->u2 - u, h = region->v2 - v;
    for (size_t i = 0; i + 1 < uvs.size(); i += 2) {
        if (region->degrees == 90) {
            uvs[i] = u + regionUVs[i + 1] * w;
            uvs[i + 1] = v + (1 - regionUVs[i]) * h;
        } else {
            uvs[i] = u + regionUVs[i] * w;
            uvs[i + 1] = v + regionUVs[i + 1] * h;
        }
    }
}

AtlasAttachmentLoader* AtlasAttachmentLoader_Create(Atlas* atlas) {
    auto* l = new AtlasAttachmentLoader();
    l->atlas = atlas;
    return l;
}
void AttachmentLoader_Dispose(AtlasAttachmentLoader* loader) { delete loader; }

Attachment* AttachmentLoader_CreateAttachment(AtlasAttachmentLoader* loader, Skin* skin, AttachmentType type,
                                              const char* name, const char* path) {
    (void)skin;
    if (!loader || type != AttachmentType::Region) return nullptr;
    AtlasRegion* region = Atlas_FindRegion(loader->atlas, path ? path : "");
    if (!region) return nullptr;
    auto* a = new RegionAttachment();
    a->name = name ? name : "";
    a->path = path ? path : "";
    RegionAttachment_SetRegion(a, region);
    return a;
}

}  // namespace skel
