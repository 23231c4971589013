#include "runner/world/instance.h"

#include <algorithm>
#include <cstddef>
#include <cmath>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/error.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"
#include "runner/core/targets.h"
#include "runner/core/varmap.h"
#include "runner/room/room.h"
#include "runner/sprite/skeleton_instance.h"
#include "runner/sprite/sprite.h"
#include "runner/world/collision_tree.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"
#include "runner/world/path.h"
#include "runner/world/perform_event.h"
#include "runner/world/physics_hooks.h"
#include "runner/world/with_iterator.h"

namespace {

constexpr float kPi = 3.1415927f;

float Radians(float degrees) { return degrees * kPi / 180.0f; }

void EraseFrom(std::vector<CInstance*>& list, const CInstance* instance) {
    list.erase(std::remove(list.begin(), list.end(), instance), list.end());
}

}  // namespace

int32_t g_InstanceIdCounter = TARGET_FIRST_INSTANCE_ID;
uint64_t Run_EventPassCounter = 0;
std::vector<CInstance*> Instance_ChangedObjectList;
std::vector<CInstance*> Instance_PendingCreationList;
std::vector<CInstance*> Instance_DepthChangedList;
CInstanceSet Instance_ActivationChangedSet;
bool g_InstanceActiveListChanged = false;
bool g_InstanceDeactiveListChanged = false;
CInstanceLinkList Instance_DirtyBBoxList;
CInstanceLinkList Instance_WithList;

// ---- intrusive lists ---------------------------------------------------------------

void CInstanceLinkList::Append(CInstanceLink* node) {
    if (node->list) node->list->Remove(node);
    node->prev = sentinel.prev;
    node->next = &sentinel;
    sentinel.prev->next = node;
    sentinel.prev = node;
    node->list = this;
    ++count;
}

void CInstanceLinkList::Prepend(CInstanceLink* node) {
    if (node->list) node->list->Remove(node);
    node->next = sentinel.next;
    node->prev = &sentinel;
    sentinel.next->prev = node;
    sentinel.next = node;
    node->list = this;
    ++count;
}

void CInstanceLinkList::Remove(CInstanceLink* node) {
    if (node->list != this) return;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = node->prev = node;
    node->list = nullptr;
    --count;
}

void CInstanceLinkList::Clear() {
    while (sentinel.next != &sentinel) Remove(sentinel.next);
}

// ---- the activation-changed set ------------------------------------------------------

bool CInstanceSet::Add(CInstance* instance) {
    if (Contains(instance)) return false;
    items.push_back(instance);
    return true;
}

void CInstanceSet::Remove(CInstance* instance) { EraseFrom(items, instance); }

bool CInstanceSet::Contains(const CInstance* instance) const {
    return std::find(items.begin(), items.end(), instance) != items.end();
}

// The draw walk's tests read the object, the flags and the object index: one
// aligned 16 bytes, so one cache line (instances are 16-byte aligned).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(CInstance, object) % 16 == 0 && offsetof(CInstance, flags) == offsetof(CInstance, object) + 8 &&
              offsetof(CInstance, object_index) == offsetof(CInstance, object) + 12);
#pragma GCC diagnostic pop

// ---- construction and teardown ---------------------------------------------------------

ZZObjectBase* Instance_SharedPrototype() {
    if (!g_pInstancePrototype && g_ObjectServices.newFunctionObject) {
        g_pInstancePrototype = g_ObjectServices.newFunctionObject();
        if (g_pInstancePrototype) g_pInstancePrototype->className = "[[Instance]]";
    }
    return g_pInstancePrototype;
}

CInstance::CInstance(int32_t instanceId)
    : ZZObjectBase(Object_GetInstanceVariableCount(), KIND_UNSET), id(instanceId) {
    objectKind = OBJECT_KIND_INSTANCE;
    prototype = Instance_SharedPrototype();
    GC_RegisterObject(this);
}

CInstance::CInstance(float xIn, float yIn, int32_t instanceId, int32_t objectIndexIn, bool addToLists)
    : CInstance(instanceId) {
    event_stamp = Run_EventPassCounter;
    // Stale from the start: the box follows the position even when the index
    // names no object (whose settings would otherwise mark it).
    flags = INSTANCE_FLAG_DRAWN_BY_SEQUENCE | INSTANCE_FLAG_BBOX_DIRTY;
    x = xstart = xprevious = xIn;
    y = ystart = yprevious = yIn;
    // The object's sprite change sees the image fields still at their defaults.
    SetObjectIndex(objectIndexIn, addToLists);
    image_index = 0;
    image_speed = 1;
}

CInstance::~CInstance() {
    // Only an instance still linked somewhere touches shared state here; the
    // room unlinks what it lets go on the main thread.
    if (inObjectLists || inIdHash || with_link.IsListed() || dirty_link.IsListed() || collision_link.IsListed() ||
        (flags & INSTANCE_FLAG_IN_COLLISION_TREE))
        Instance_Unlink(this);
    if (objectNodes) Object_ReleaseMemberships(this);
    if (physics_body && g_PhysicsHooks.destroyBody) g_PhysicsHooks.destroyBody(this);
    delete path_state;
    path_state = nullptr;
    sequence_instance = nullptr;
    Instance_FreeSkeleton(this);
}

bool CInstance::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!ZZObjectBase::Mark(bitmap, bitmapBits)) return false;
    GC_GrayPush(initialVars, false);
    GC_GrayPush(sequence_instance, false);
    return true;
}

void CInstance::Free(bool keepSmallMap) {
    ZZObjectBase::Free(keepSmallMap);
    delete this;
}

void CInstance::FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) {
    ZZObjectBase::FreeVars(keepSmallMap, deferral);
    delete this;
}

// ---- setters -------------------------------------------------------------------------

float Instance_Snap(float v) {
    const float r = std::nearbyint(v);
    return std::fabs(v - r) < 1e-4f ? r : v;
}

void Instance_MarkBBoxDirty(CInstance* instance) {
    instance->flags |= INSTANCE_FLAG_BBOX_DIRTY;
    // Only an instance that can be in a spatial tree has an entry to refresh.
    const CObject* o = instance->object;
    if (!o) return;
    if (!(o->flags & (COBJECT_FLAG_COLLISION_EVENT | COBJECT_FLAG_COLLISION_QUERY)) &&
        !(instance->flags & INSTANCE_FLAG_SOLID))
        return;
    Instance_DirtyBBoxList.Prepend(&instance->dirty_link);
    Instance_LinkCollisionCandidate(instance);
}

void CInstance::MarkBBoxDirty() { Instance_MarkBBoxDirty(this); }

bool CInstance::SetPosition(float newX, float newY) {
    // A skeleton's pose moves the mask even where the position stays.
    if (newX == x && newY == y && !skeleton) return false;
    x = newX;
    y = newY;
    MarkBBoxDirty();
    return true;
}

void CInstance::ComputeSpeedComponents() {
    const float rad = Radians(direction);
    hspeed = Instance_Snap(std::cos(rad) * speed);
    vspeed = Instance_Snap(-std::sin(rad) * speed);
    MarkBBoxDirty();
}

void CInstance::SetDirection(float degrees) {
    float d = std::fmod(degrees, 360.0f);
    if (d < 0) d += 360.0f;
    direction = d;
    ComputeSpeedComponents();
}

void CInstance::SetSpeed(float value) {
    if (value == speed && !std::isnan(value)) return;
    speed = value;
    ComputeSpeedComponents();
}

void CInstance::ComputeDirectionSpeed() {
    float d = direction;
    if (hspeed == 0) {
        if (vspeed > 0)
            d = 270;
        else if (vspeed < 0)
            d = 90;
    } else {
        const float a = std::atan2(vspeed, hspeed) * 180.0f / kPi;
        d = a <= 0 ? -a : 360.0f - a;
    }
    direction = std::fmod(Instance_Snap(d), 360.0f);
    speed = Instance_Snap(std::sqrt(hspeed * hspeed + vspeed * vspeed));
    MarkBBoxDirty();
}

void CInstance::SetHSpeed(float value) {
    if (value == hspeed && !std::isnan(value)) return;
    hspeed = value;
    ComputeDirectionSpeed();
}

void CInstance::SetVSpeed(float value) {
    if (value == vspeed && !std::isnan(value)) return;
    vspeed = value;
    ComputeDirectionSpeed();
}

void CInstance::UpdateDefaultDrawFlag() {
    if (image_xscale == 1 && image_yscale == 1 && image_angle == 0 && image_blend == 0xFFFFFF && image_alpha == 1)
        flags |= INSTANCE_FLAG_DEFAULT_DRAW;
    else
        flags &= ~uint32_t(INSTANCE_FLAG_DEFAULT_DRAW);
}

void CInstance::SetImageXScale(float value) {
    if (value == image_xscale) return;
    image_xscale = value;
    UpdateDefaultDrawFlag();
    MarkBBoxDirty();
}

void CInstance::SetImageYScale(float value) {
    if (value == image_yscale) return;
    image_yscale = value;
    UpdateDefaultDrawFlag();
    MarkBBoxDirty();
}

void CInstance::SetImageAngle(float value) {
    if (value == image_angle) return;
    if (std::isnan(value)) Error_Raise("Attempting to set image angle to NaN");
    // Reached only when the report returned (errors suppressed).
    image_angle = value;
    UpdateDefaultDrawFlag();
    MarkBBoxDirty();
}

void CInstance::SetSpriteIndex(int32_t index) {
    if (index == sprite_index) return;
    skeleton_frame_count = -1;
    sprite_index = index;
    const CSprite* sprite = Sprite_Get(index);
    const int32_t frames = sprite ? sprite->numFrames : 0;
    // Compared as floats: an index past any integer (or NaN) has no frame either.
    if (!(std::trunc(image_index) < float(frames))) image_index = 0;
    MarkBBoxDirty();
    skeleton_frame_carry = 0;
    Instance_FreeSkeleton(this);
}

float CInstance::GetImageIndex() { return image_index; }

int32_t CInstance::GetImageNumber() const {
    const CSprite* sprite = Sprite_Get(sprite_index);
    if (sprite && sprite->kind == SPRITE_KIND_SKELETAL && sprite->skeleton)
        return int32_t(std::max(0.0f, Instance_SkeletonFrameCount(const_cast<CInstance*>(this))));
    return sprite ? sprite->numFrames : 0;
}

void CInstance::SetMaskIndex(int32_t index) {
    if (index == mask_index) return;
    mask_index = index;
    MarkBBoxDirty();
}

void CInstance::SetObjectIndex(int32_t index, bool addToLists) {
    object_index = index;
    if (object) {
        if (inObjectLists) object->RemoveInstance(this);
        inObjectLists = false;
        object = nullptr;
    }
    if (index == -1) object_index = index = 0;
    CObject* o = Object_FindByIndex(index);
    if (!o) return;
    object = o;
    if (addToLists) {
        o->AddInstance(this);
        inObjectLists = true;
    }
    mask_index = o->maskIndex;
    depth = float(o->depth);
    if (o->flags & COBJECT_FLAG_SOLID)
        flags |= INSTANCE_FLAG_SOLID;
    else
        flags &= ~uint32_t(INSTANCE_FLAG_SOLID);
    flags = (flags & ~uint32_t(INSTANCE_FLAG_VISIBLE | INSTANCE_FLAG_PERSISTENT | INSTANCE_FLAG_MANAGED)) |
            ((o->flags & COBJECT_FLAG_VISIBLE) ? uint32_t(INSTANCE_FLAG_VISIBLE) : 0u) |
            ((o->flags & COBJECT_FLAG_PERSISTENT) ? uint32_t(INSTANCE_FLAG_PERSISTENT) : 0u) |
            ((o->flags & COBJECT_FLAG_MANAGED) ? uint32_t(INSTANCE_FLAG_MANAGED) : 0u);
    SetSpriteIndex(o->spriteIndex);
    MarkBBoxDirty();
}

PathTimelineState* CInstance::PathState() {
    if (!path_state) path_state = new PathTimelineState();
    return path_state;
}

PathTimelineState* CInstance::SetPathIndex(int32_t index) {
    PathTimelineState* state = PathState();
    state->path_index = index;
    return state;
}

namespace {
// A NaN position has no place on the path: it counts as the start.
float ClampUnit(float v) { return v >= 0 ? (v > 1 ? 1.0f : v) : 0.0f; }
}  // namespace

void CInstance::SetPathPosition(float value) { PathState()->path_position = ClampUnit(value); }
void CInstance::SetPathPositionPrevious(float value) { PathState()->path_positionprevious = ClampUnit(value); }

// ---- activation ------------------------------------------------------------------------

void CInstance::Deactivate() {
    if (!(flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST)) Instance_ActivationChangedSet.Add(this);
    const uint32_t before = flags;
    flags |= INSTANCE_FLAG_DEACTIVATED;
    if (flags != before) g_InstanceActiveListChanged = g_InstanceDeactiveListChanged = true;
}

void CInstance::Activate() {
    if (flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST) Instance_ActivationChangedSet.Add(this);
    const uint32_t before = flags;
    if (flags & INSTANCE_FLAG_DEACTIVATED) MarkBBoxDirty();
    flags &= ~uint32_t(INSTANCE_FLAG_DEACTIVATED);
    if (flags != before) g_InstanceActiveListChanged = g_InstanceDeactiveListChanged = true;
}

void CInstance::SetDeactivated(bool deactivated) {
    const uint32_t before = flags;
    if (!deactivated && (flags & INSTANCE_FLAG_DEACTIVATED)) MarkBBoxDirty();
    if (deactivated)
        flags |= INSTANCE_FLAG_DEACTIVATED;
    else
        flags &= ~uint32_t(INSTANCE_FLAG_DEACTIVATED);
    if ((flags ^ before) & INSTANCE_FLAG_DEACTIVATED) g_InstanceActiveListChanged = g_InstanceDeactiveListChanged = true;
}

// ---- motion ------------------------------------------------------------------------------

bool CInstance::AdvancePath() {
    if (!path_state) return false;
    PathTimelineState* ps = path_state;
    const CPath* path = Path_Find(ps->path_index);
    if (!path || path->GetLength() <= 0) return false;

    const float theta = Radians(ps->path_orientation);
    float px, py, pointSpeed;
    path->GetPosition(ps->path_position, &px, &py, &pointSpeed);
    const float step = pointSpeed / (ps->path_scale * 100.0f) * ps->path_speed;
    SetPathPosition(ps->path_position + step / path->GetLength());

    bool result = false;
    const float a = ps->path_position;
    if (a == 0 || a == 1) {
        result = ps->path_speed != 0;
        const bool ranIntoEnd = (a == 0 && ps->path_speed < 0) || (a == 1 && ps->path_speed > 0);
        if (ranIntoEnd) {
            switch (ps->path_endaction) {
                case 0: SetPathIndex(-1); break;
                case 1: ps->path_position = 1 - a; break;
                case 2: {
                    // The polyline's own ends: a closed path has no displacement.
                    const PathComputedPoint& first = path->Computed().front();
                    const PathComputedPoint& last = path->Computed().back();
                    const float dx = last.x - first.x, dy = last.y - first.y;
                    float mx = (std::cos(theta) * dx + std::sin(theta) * dy) * ps->path_scale;
                    float my = (std::cos(theta) * dy - std::sin(theta) * dx) * ps->path_scale;
                    if (a == 0) mx = -mx, my = -my;
                    ps->path_xstart += mx;
                    ps->path_ystart += my;
                    ps->path_position = 1 - a;
                    break;
                }
                case 3: ps->path_speed = a == 0 ? std::fabs(ps->path_speed) : -std::fabs(ps->path_speed); break;
                default:
                    ps->path_position = 1;
                    SetPathIndex(-1);
                    break;
            }
        }
    }

    path->GetPosition(ps->path_position, &px, &py, &pointSpeed);
    const float dx = px - path->Computed().front().x;
    const float dy = py - path->Computed().front().y;
    const float newX = ps->path_xstart + (std::cos(theta) * dx + std::sin(theta) * dy) * ps->path_scale;
    const float newY = ps->path_ystart + (std::cos(theta) * dy - std::sin(theta) * dx) * ps->path_scale;

    if (newX - x != hspeed) {
        hspeed = newX - x;
        ComputeDirectionSpeed();
    }
    if (newY - y != vspeed) {
        vspeed = newY - y;
        ComputeDirectionSpeed();
    }
    if (speed != 0) {
        speed = 0;
        ComputeSpeedComponents();
    }
    SetPosition(newX, newY);
    return result;
}

void CInstance::ApplyFriction() {
    if (friction != 0) {
        const float next = speed > 0 ? speed - friction : speed + friction;
        if ((speed > 0 && next < 0) || (speed < 0 && next > 0)) {
            speed = 0;
            ComputeSpeedComponents();
        } else if (speed != 0 && next != speed) {
            speed = next;
            ComputeSpeedComponents();
        }
    }
    if (gravity != 0) {
        const float rad = Radians(gravity_direction);
        hspeed += std::cos(rad) * gravity;
        vspeed -= std::sin(rad) * gravity;
        ComputeDirectionSpeed();
    }
}

void CInstance::AddMotion(float directionDegrees, float length) {
    const float rad = Radians(directionDegrees);
    hspeed += std::cos(rad) * length;
    vspeed -= std::sin(rad) * length;
    ComputeDirectionSpeed();
}

int32_t CInstance::GetCollisionSprite(bool* precise) const {
    // Skeletal masks come with skeletons; until then only an explicit mask counts.
    int32_t chosen = -1;
    if (mask_index >= 0 && Sprite_Exists(mask_index)) chosen = mask_index;
    const CSprite* sprite = Sprite_Get(chosen);
    if (precise) *precise = sprite && sprite->collisionKind == SPRITE_COLLISION_PRECISE;
    return chosen;
}

bool CInstance::GetOrientedMaskBox(float c[8]) const {
    const CSprite* s = Sprite_Get(mask_index >= 0 ? mask_index : sprite_index);
    if (!s) return false;
    float box[4];
    s->GetScaledBBox(box, image_xscale, image_yscale);
    const float L = box[0], T = box[1], R = box[2], B = box[3];
    const float theta = Radians(-image_angle);
    const float cs = std::cos(theta), sn = std::sin(theta);
    const float u[4] = {L, R, R, L}, v[4] = {T, T, B, B};
    for (int i = 0; i < 4; ++i) {
        c[2 * i] = x + u[i] * cs - v[i] * sn;
        c[2 * i + 1] = y + u[i] * sn + v[i] * cs;
    }
    return true;
}

void Command_MoveSnap(ZZObjectBase* self, double hsnap, double vsnap) {
    if (!self || self->objectKind != OBJECT_KIND_INSTANCE) {
        Error_Raise("current self is not an instance");
        return;
    }
    auto* instance = static_cast<CInstance*>(self);
    // Halves go to the even multiple, as the rounding mode has it.
    double x = instance->x, y = instance->y;
    if (hsnap > 0) x = std::nearbyint(x / hsnap) * hsnap;
    if (vsnap > 0) y = std::nearbyint(y / vsnap) * vsnap;
    instance->SetPosition(static_cast<float>(x), static_cast<float>(y));
}

// ---- separating axes ---------------------------------------------------------------------

namespace {

// The unit normal of the edge p -> q; false for an edge of no length.
bool EdgeAxis(float px, float py, float qx, float qy, float* ax, float* ay) {
    const float dx = qx - px, dy = qy - py;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0)) return false;
    *ax = -dy / len;
    *ay = dx / len;
    return true;
}

void Project(const float* pts, int n, float ax, float ay, float* lo, float* hi) {
    *lo = *hi = pts[0] * ax + pts[1] * ay;
    for (int i = 1; i < n; ++i) {
        const float p = pts[2 * i] * ax + pts[2 * i + 1] * ay;
        *lo = std::min(*lo, p);
        *hi = std::max(*hi, p);
    }
}

bool Separates(const float* a, int na, const float* b, int nb, float ax, float ay) {
    float alo, ahi, blo, bhi;
    Project(a, na, ax, ay, &alo, &ahi);
    Project(b, nb, ax, ay, &blo, &bhi);
    return ahi < blo || bhi < alo;
}

// The box's two axes: edges 0 -> 1 and 1 -> 2.
bool BoxSeparates(const float box[8], const float* other, int n) {
    float ax, ay;
    if (EdgeAxis(box[0], box[1], box[2], box[3], &ax, &ay) && Separates(box, 4, other, n, ax, ay)) return true;
    if (EdgeAxis(box[2], box[3], box[4], box[5], &ax, &ay) && Separates(box, 4, other, n, ax, ay)) return true;
    return false;
}

}  // namespace

bool OrientedBox_IntersectsBox(const float a[8], const float b[8]) {
    return !BoxSeparates(a, b, 4) && !BoxSeparates(b, a, 4);
}

bool OrientedBox_IntersectsEllipse(const float box[8], float centreX, float centreY, float rx, float ry) {
    if (rx == 0 || ry == 0) return false;
    const float k = std::fabs(ry / rx);
    const float r = std::fabs(ry);
    float b[8];
    for (int i = 0; i < 4; ++i) {
        b[2 * i] = box[2 * i] * k;
        b[2 * i + 1] = box[2 * i + 1];
    }
    const float cx = centreX * k;
    const int edges[2][2] = {{0, 1}, {1, 2}};
    for (const auto& e : edges) {
        float ax, ay;
        if (!EdgeAxis(b[2 * e[0]], b[2 * e[0] + 1], b[2 * e[1]], b[2 * e[1] + 1], &ax, &ay)) continue;
        float lo, hi;
        Project(b, 4, ax, ay, &lo, &hi);
        const float c = cx * ax + centreY * ay;
        if (hi < c - r || c + r < lo) return false;
    }
    return true;
}

bool OrientedBox_IntersectsSegment(const float box[8], const float seg[4]) {
    if (BoxSeparates(box, seg, 2)) return false;
    float ax, ay;
    if (EdgeAxis(seg[0], seg[1], seg[2], seg[3], &ax, &ay) && Separates(box, 4, seg, 2, ax, ay)) return false;
    return true;
}

bool OrientedBox_IntersectsRect(const float box[8], const float rect[4]) {
    const float r[8] = {rect[0], rect[1], rect[2], rect[1], rect[2], rect[3], rect[0], rect[3]};
    return !BoxSeparates(box, r, 4);
}

// ---- the with-statement's collection list ------------------------------------------------

bool CInstance::AppendToWithListReport() {
    const bool wasListed = with_link.list == &Instance_WithList;
    if (wasListed && Instance_WithList.sentinel.prev == &with_link) return true;
    Instance_WithList.Append(&with_link);
    return wasListed;
}

void CInstance::AppendToWithList() { AppendToWithListReport(); }

// ---- membership --------------------------------------------------------------------------

bool Instance_IsOfObject(const CInstance* instance, int32_t n) {
    return instance->object && instance->object->IsOrDescendsFrom(n);
}

void Instance_Unlink(CInstance* instance) {
    // A body outlives no room membership: the world steps on the main thread.
    if (instance->physics_body && g_PhysicsHooks.destroyBody) g_PhysicsHooks.destroyBody(instance);
    if (instance->inIdHash) Instance_RemoveFromIdHash(instance);
    if (instance->inObjectLists) {
        if (instance->object) instance->object->RemoveInstance(instance);
        if (instance->previous_object) instance->previous_object->RemoveInstance(instance);
        instance->inObjectLists = false;
    }
    if (instance->with_link.list) instance->with_link.list->Remove(&instance->with_link);
    // Out of its spatial tree and off the dirty and candidate lists.
    Instance_RemoveFromTree(instance);
    EraseFrom(Instance_ChangedObjectList, instance);
    EraseFrom(Instance_PendingCreationList, instance);
    EraseFrom(Instance_DepthChangedList, instance);
    Instance_ActivationChangedSet.Remove(instance);
}

PhysicsHooks g_PhysicsHooks;

namespace {

int32_t IdOf(const ZZObjectBase* instance) { return static_cast<const CInstance*>(instance)->id; }
ZZObjectBase* FirstInRoom() { return Room_FirstLiveInstance(); }
const char* ObjectNameOf(const ZZObjectBase* instance) {
    const CObject* o = static_cast<const CInstance*>(instance)->object;
    return o ? o->name : nullptr;
}

}  // namespace

void Instance_InstallServices() { g_InstanceServices = {IdOf, Instance_FindByObjectOrId, FirstInRoom, ObjectNameOf}; }

ZZObjectBase* Instance_FindByObjectOrId(int64_t n) {
    if (n < TARGET_FIRST_INSTANCE_ID) {
        CObject* o = n >= 0 ? Object_FindByIndex(int32_t(n)) : nullptr;
        if (o) {
            CInstance* candidate = nullptr;
            for (CObjectInstanceNode* node = o->inheritedInstances.head; node; node = node->next)
                if (Instance_IsLive(node->instance)) {
                    candidate = node->instance;
                    break;
                }
            for (CInstance* i : Instance_ChangedObjectList)
                if (Instance_IsLive(i) && Instance_IsOfObject(i, int32_t(n))) {
                    candidate = i;
                    break;
                }
            for (CInstance* i : Instance_ActivationChangedSet.items)
                if (Instance_IsLive(i) && Instance_IsOfObject(i, int32_t(n))) return i;
            if (candidate) return candidate;
        }
    }
    if (n >= 0) return n <= INT32_MAX ? Instance_FindById(int32_t(n)) : nullptr;
    const int32_t shown = int32_t(n);
    Error_Raise("Unable to find any instance for object index '%d' name '%s'", shown,
                Object_Exists(shown) ? Object_GetName(shown) : "(null)");
    return nullptr;
}

void Instance_ResetAll() {
    Instance_IdHashClear();
    g_InstanceIdCounter = TARGET_FIRST_INSTANCE_ID;
    Run_EventPassCounter = 0;
    Instance_ChangedObjectList.clear();
    Instance_PendingCreationList.clear();
    Instance_DepthChangedList.clear();
    Instance_ActivationChangedSet.Clear();
    Instance_DirtyBBoxList.Clear();
    Instance_WithList.Clear();
    WithList_FreeKept();
    PerformEventEach_FreeKept();
    CollisionTree_Shutdown();
    g_InstanceActiveListChanged = g_InstanceDeactiveListChanged = false;
}
