#include "runner/world/collision.h"

#include "runner/core/targets.h"
#include "runner/room/room.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"

bool Instance_MaskContainsPoint(CInstance* instance, float x, float y) { return instance->CollisionPoint(x, y, true); }

CInstance* Command_InstancePosition(float x, float y, int32_t target) {
    auto hit = [x, y](CInstance* i) { return Instance_IsLive(i) && Instance_MaskContainsPoint(i, x, y); };
    if (target == TARGET_ALL) {
        for (CInstance* i = Room_ActiveInstanceList(); i; i = i->next_active)
            if (hit(i)) return i;
        return nullptr;
    }
    if (Target_IsInstanceId(target)) {
        CInstance* i = Instance_FindById(target);
        return i && hit(i) ? i : nullptr;
    }
    if (target >= 0) {
        if (CObject* o = Object_FindByIndex(target))
            for (CObjectInstanceNode* node = o->inheritedInstances.head; node; node = node->next)
                if (hit(node->instance)) return node->instance;
    }
    return nullptr;
}

bool Command_PositionOccupied(float x, float y, int32_t target) { return Command_InstancePosition(x, y, target) != nullptr; }
