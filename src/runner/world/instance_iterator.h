// Walking the instances a target value selects, for the builtins that act on
// "an instance, an object or everything".
//
// Targets: -1 self, -2 other, -3 every instance of the current room's active
// list, -5 the global-variables object (not an instance), 0 .. 99999 an object
// with its descendants, 100000 and above an instance id; -4 and every other
// negative number select nothing.
//
// An object target yields, in this order: the object's inherited-instance list
// (its own and its descendants' instances in order of addition, including
// those that changed away from it during this stage), the instances of the
// changed-object list whose new object descends from the target, the instances
// of the activation-changed set still held on the deactivated list, and, with
// the deactivated option, the room's deactivated list. One instance can come
// out twice in a walk.
//
// The iterator reads no flags: callers skip what their own rules exclude. It
// lives on the caller's stack and allocates nothing.
//
//   InstanceIterator it;
//   InstanceIterator_Begin(&it, target, self, other, false);
//   for (ZZObjectBase* o; (o = InstanceIterator_Current(&it)); InstanceIterator_Next(&it)) { ... }
//
// Main thread only. Unasserted: the walks step per instance.
#pragma once
#include <cstdint>

class CInstance;
class CObject;
class ZZObjectBase;
struct CObjectInstanceNode;

enum : int32_t {
    INSTANCE_ITER_SINGLE = -1,       // self, other, the global object or one id
    INSTANCE_ITER_ROOM = -2,         // the room's active list
    INSTANCE_ITER_OBJECT_LIST = 0,   // the object's inherited-instance list
    INSTANCE_ITER_CHANGED = 1,       // the changed-object list
    INSTANCE_ITER_ACTIVATED = 2,     // the activation-changed set, held ones only
    INSTANCE_ITER_DEACTIVATED = 3,   // the room's deactivated list (option only)
};

struct InstanceIterator {
    CObjectInstanceNode* node;   // position in the object's inherited list
    CInstance* roomCursor;       // position in the active list (-3)
    CInstance* extraCursor;      // position in the deactivated list
    CObject* object;             // the target object, null when none
    ZZObjectBase* single;        // the one selected object of the single mode
    int32_t target;
    int32_t mode;                // INSTANCE_ITER_*
    int32_t index;               // position in the changed list or activation set
    bool deactivated;            // an object target ends with the deactivated list
};

// Sets the walk up; nothing is touched. `deactivated` is for the rollback
// session, which also needs the instances it has set aside.
void InstanceIterator_Begin(InstanceIterator* it, int32_t target, ZZObjectBase* self, ZZObjectBase* other,
                            bool deactivated = false);
// The current object (an instance except for self, other or -5 naming a
// struct or the global object), or null once the walk is over. Asking again
// without Next gives the same answer.
ZZObjectBase* InstanceIterator_Current(InstanceIterator* it);
// Moves on to the next candidate.
void InstanceIterator_Next(InstanceIterator* it);
