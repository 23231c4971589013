// Deactivating and reactivating instances in bulk: every instance of a
// collision space, those of an object, or those inside or outside a
// rectangle. Deactivation only flips the instance's flag; the room moves the
// instance between its active and deactivated lists after the event stage
// (CRoom::UpdateActivation), and until then the walks below look into both
// lists.
//
// Two cached collections, one of the current room's active instances and one
// of its deactivated ones (deactivated and neither destroyed nor held back),
// serve repeated bulk calls: a collection is rebuilt when an instance's
// activated or destroyed state changed, when an instance joined or left a
// room list, when the current room changed (g_InstanceActiveListChanged and
// g_InstanceDeactiveListChanged), or when it is asked for another space.
// A walk with a visitor always rebuilds it. The visitor may change the
// instance's state (the lists are not changed during a walk).
//
// Spaces: 0, 1 or 2 (the instance's own collision space), 3 any.
// Main thread only.
#pragma once
#include <cstdint>
#include <vector>

class CInstance;
class ZZObjectBase;

using ActivationVisitor = void (*)(CInstance* instance, void* context);

// The active instances of the space: the active list, and the deactivated
// list too while activation changes of this stage are pending.
const std::vector<CInstance*>& Room_CollectActiveInstances(int32_t space, ActivationVisitor visitor, void* context);
// The deactivated instances of the space: the active list while changes are
// pending, then the deactivated list.
const std::vector<CInstance*>& Room_CollectDeactivatedInstances(int32_t space, ActivationVisitor visitor,
                                                                void* context);
// Empties both caches (a new game, tests).
void Activation_Reset();

// A rectangle of the room and which side of it counts; right = left + width,
// bottom = top + height. Edges touching count as inside.
struct ActivationRegion {
    float left, top, right, bottom;
    bool inside;
};

// The builtins' cores. notMe: afterwards self is reactivated when it is an
// instance that was deactivated (and is neither destroyed nor held back).
void Instance_DeactivateAll(ZZObjectBase* self, bool notMe, int32_t space);
void Instance_DeactivateObject(ZZObjectBase* self, ZZObjectBase* other, int32_t target, int32_t space);
// By bounding box: instances inside (or outside) the region are deactivated.
void Instance_DeactivateRegion(ZZObjectBase* self, const ActivationRegion& region, bool notMe, int32_t space);
void Instance_ActivateAll(int32_t space);
// -1 self, -2 other, -3 every deactivated instance of the space, an instance
// id, else an object with its descendants (in the space). The space does not
// restrict self, other and ids.
void Instance_ActivateTarget(ZZObjectBase* self, ZZObjectBase* other, int32_t target, int32_t space);
// By bounding box, or by position for an instance with neither a sprite nor
// a mask.
void Instance_ActivateRegion(const ActivationRegion& region, int32_t space);
