#include "runner/world/activation.h"

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/core/object.h"
#include "runner/core/targets.h"
#include "runner/room/room.h"
#include "runner/sprite/sprite.h"
#include "runner/world/collision_tree.h"
#include "runner/world/instance.h"
#include "runner/world/instance_iterator.h"

namespace {

struct Collection {
    std::vector<CInstance*> items;
    int32_t space = -1;
    const CRoom* room = nullptr;
};
Collection g_active;
Collection g_deactivated;

bool InSpace(const CInstance* i, int32_t space) {
    return space == COLLISION_SPACE_ANY || CollisionTree_IndexOf(i) == space;
}
bool IsActive(const CInstance* i) { return Instance_IsLive(i); }
// Deactivated, and neither destroyed nor held back.
bool IsDeactivatedOnly(const CInstance* i) { return (i->flags & INSTANCE_FLAGS_NOT_LIVE) == INSTANCE_FLAG_DEACTIVATED; }
// Neither destroyed nor held back.
bool IsPresent(const CInstance* i) { return !(i->flags & INSTANCE_FLAGS_GONE); }

bool IsInstance(const ZZObjectBase* o) { return o && o->objectKind == OBJECT_KIND_INSTANCE; }
CInstance* AsInstance(ZZObjectBase* o) { return IsInstance(o) ? static_cast<CInstance*>(o) : nullptr; }

template <class Take>
void Walk(CInstance* first, int32_t space, ActivationVisitor visitor, void* context, std::vector<CInstance*>* out,
          Take&& take) {
    for (CInstance* i = first; i; i = i->next_active) {
        if (!take(i) || !InSpace(i, space)) continue;
        if (visitor) visitor(i, context);
        out->push_back(i);
    }
}

bool Fresh(const Collection& c, int32_t space, ActivationVisitor visitor, bool changed) {
    return !visitor && !changed && c.space == space && c.room == Room_Current();
}

void StartOver(Collection* c, int32_t space) {
    c->items.clear();
    c->space = space;
    c->room = Room_Current();
}

// Outside the region by bounding box (refreshed first).
bool BoxOutside(CInstance* i, const ActivationRegion& r) {
    i->RefreshBoundingBox(true);
    return i->bbox_top > r.bottom || r.top > i->bbox_bottom || i->bbox_left > r.right || r.left > i->bbox_right;
}

void DeactivateIfRegionSays(CInstance* i, void* context) {
    const auto& r = *static_cast<const ActivationRegion*>(context);
    if (BoxOutside(i, r) != r.inside) i->Deactivate();
}

void ActivateIfRegionSays(CInstance* i, void* context) {
    const auto& r = *static_cast<const ActivationRegion*>(context);
    bool outside;
    if (Sprite_Exists(i->sprite_index) || Sprite_Exists(i->mask_index)) outside = BoxOutside(i, r);
    else outside = i->y > r.bottom || r.top > i->y || i->x > r.right || i->x < r.left;
    if (outside != r.inside && IsDeactivatedOnly(i)) i->Activate();
}

void NotMe(ZZObjectBase* self, bool notMe) {
    CInstance* i = AsInstance(self);
    if (notMe && i && IsDeactivatedOnly(i)) i->Activate();
}

}  // namespace

const std::vector<CInstance*>& Room_CollectActiveInstances(int32_t space, ActivationVisitor visitor, void* context) {
    KV_ASSERT(Thread_IsMain());
    if (Fresh(g_active, space, visitor, g_InstanceActiveListChanged)) return g_active.items;
    StartOver(&g_active, space);
    g_InstanceActiveListChanged = false;
    CRoom* room = Room_Current();
    if (!room) return g_active.items;
    Walk(room->activeInstances.first, space, visitor, context, &g_active.items, IsActive);
    // Reactivated this stage: still on the deactivated list.
    if (Instance_ActivationChangedSet.Count() > 0)
        Walk(room->deactivatedInstances.first, space, visitor, context, &g_active.items, IsActive);
    return g_active.items;
}

const std::vector<CInstance*>& Room_CollectDeactivatedInstances(int32_t space, ActivationVisitor visitor,
                                                                void* context) {
    KV_ASSERT(Thread_IsMain());
    if (Fresh(g_deactivated, space, visitor, g_InstanceDeactiveListChanged)) return g_deactivated.items;
    StartOver(&g_deactivated, space);
    g_InstanceDeactiveListChanged = false;
    CRoom* room = Room_Current();
    if (!room) return g_deactivated.items;
    // Deactivated this stage: still on the active list.
    if (Instance_ActivationChangedSet.Count() > 0)
        Walk(room->activeInstances.first, space, visitor, context, &g_deactivated.items, IsDeactivatedOnly);
    Walk(room->deactivatedInstances.first, space, visitor, context, &g_deactivated.items, IsDeactivatedOnly);
    return g_deactivated.items;
}

void Activation_Reset() {
    KV_ASSERT(Thread_IsMain());
    g_active = Collection{};
    g_deactivated = Collection{};
}

void Instance_DeactivateAll(ZZObjectBase* self, bool notMe, int32_t space) {
    KV_ASSERT(Thread_IsMain());
    const std::vector<CInstance*>& list = Room_CollectActiveInstances(space, nullptr, nullptr);
    for (size_t n = 0; n < list.size(); ++n)
        if (IsActive(list[n])) list[n]->Deactivate();
    NotMe(self, notMe);
}

void Instance_DeactivateObject(ZZObjectBase* self, ZZObjectBase* other, int32_t target, int32_t space) {
    KV_ASSERT(Thread_IsMain());
    InstanceIterator it;
    InstanceIterator_Begin(&it, target, self, other);
    for (ZZObjectBase* o; (o = InstanceIterator_Current(&it)); InstanceIterator_Next(&it)) {
        CInstance* i = AsInstance(o);
        if (i && IsActive(i) && InSpace(i, space)) i->Deactivate();
    }
}

void Instance_DeactivateRegion(ZZObjectBase* self, const ActivationRegion& region, bool notMe, int32_t space) {
    KV_ASSERT(Thread_IsMain());
    ActivationRegion r = region;
    Room_CollectActiveInstances(space, DeactivateIfRegionSays, &r);
    NotMe(self, notMe);
}

void Instance_ActivateAll(int32_t space) {
    KV_ASSERT(Thread_IsMain());
    const std::vector<CInstance*>& list = Room_CollectDeactivatedInstances(space, nullptr, nullptr);
    for (size_t n = 0; n < list.size(); ++n) {
        CInstance* i = list[n];
        if (!IsDeactivatedOnly(i)) continue;
        Instance_ActivationChangedSet.Add(i);
        i->SetDeactivated(false);
    }
}

void Instance_ActivateTarget(ZZObjectBase* self, ZZObjectBase* other, int32_t target, int32_t space) {
    KV_ASSERT(Thread_IsMain());
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        CInstance* i = AsInstance(target == TARGET_SELF ? self : other);
        if (i && IsPresent(i)) i->Activate();
        return;
    }
    if (Target_IsInstanceId(target)) {
        CInstance* i = Instance_FindById(target);
        if (i && IsDeactivatedOnly(i)) i->Activate();
        return;
    }
    const std::vector<CInstance*>& list = Room_CollectDeactivatedInstances(space, nullptr, nullptr);
    for (size_t n = 0; n < list.size(); ++n) {
        CInstance* i = list[n];
        if (IsDeactivatedOnly(i) && (target == TARGET_ALL || Instance_IsOfObject(i, target))) i->Activate();
    }
}

void Instance_ActivateRegion(const ActivationRegion& region, int32_t space) {
    KV_ASSERT(Thread_IsMain());
    ActivationRegion r = region;
    Room_CollectDeactivatedInstances(space, ActivateIfRegionSays, &r);
}
