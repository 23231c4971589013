#include "runner/world/instance_iterator.h"

#include "runner/core/gc.h"
#include "runner/core/targets.h"
#include "runner/room/room.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"

namespace {

void MakeEmpty(InstanceIterator* it) {
    it->mode = INSTANCE_ITER_SINGLE;
    it->single = nullptr;
}

bool HeldAsDeactivated(const CInstance* i) { return i->flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST; }

}  // namespace

void InstanceIterator_Begin(InstanceIterator* it, int32_t target, ZZObjectBase* self, ZZObjectBase* other,
                            bool deactivated) {
    *it = InstanceIterator{};
    it->target = target;
    it->deactivated = deactivated;
    it->mode = INSTANCE_ITER_SINGLE;
    switch (target) {
        case TARGET_SELF: it->single = self; return;
        case TARGET_OTHER: it->single = other; return;
        case TARGET_GLOBAL: it->single = GC_GetGlobalObject(); return;
        case TARGET_ALL:
            if (CRoom* room = Room_Current()) {
                it->mode = INSTANCE_ITER_ROOM;
                it->roomCursor = room->activeInstances.first;
            }
            return;
        default: break;
    }
    if (Target_IsInstanceId(target)) {
        it->single = Instance_FindById(target);
        return;
    }
    // Every other number, negative ones included, is an object index.
    it->object = Object_FindByIndex(target);
    if (!it->object) return MakeEmpty(it);
    it->node = it->object->inheritedInstances.head;
    it->mode = it->node ? INSTANCE_ITER_OBJECT_LIST : INSTANCE_ITER_CHANGED;
}

ZZObjectBase* InstanceIterator_Current(InstanceIterator* it) {
    for (;;) {
        switch (it->mode) {
            case INSTANCE_ITER_SINGLE: return it->single;
            case INSTANCE_ITER_ROOM: return it->roomCursor;
            case INSTANCE_ITER_OBJECT_LIST:
                if (it->node && it->node->instance) return it->node->instance;
                it->mode = INSTANCE_ITER_CHANGED;
                it->index = 0;
                continue;
            case INSTANCE_ITER_CHANGED: {
                const auto& list = Instance_ChangedObjectList;
                for (; size_t(it->index) < list.size(); ++it->index) {
                    CInstance* i = list[size_t(it->index)];
                    if (Instance_IsOfObject(i, it->target)) return i;
                }
                it->mode = INSTANCE_ITER_ACTIVATED;
                it->index = 0;
                continue;
            }
            case INSTANCE_ITER_ACTIVATED: {
                const auto& set = Instance_ActivationChangedSet.items;
                for (; size_t(it->index) < set.size(); ++it->index) {
                    CInstance* i = set[size_t(it->index)];
                    if (HeldAsDeactivated(i) && Instance_IsOfObject(i, it->target)) return i;
                }
                it->mode = INSTANCE_ITER_DEACTIVATED;
                it->index = 0;
                CRoom* room = Room_Current();
                it->extraCursor = it->deactivated && room ? room->deactivatedInstances.first : nullptr;
                continue;
            }
            case INSTANCE_ITER_DEACTIVATED:
                for (; it->extraCursor; it->extraCursor = it->extraCursor->next_active)
                    if (Instance_IsOfObject(it->extraCursor, it->target)) return it->extraCursor;
                return nullptr;
            default: return nullptr;
        }
    }
}

void InstanceIterator_Next(InstanceIterator* it) {
    switch (it->mode) {
        case INSTANCE_ITER_SINGLE: it->single = nullptr; return;
        case INSTANCE_ITER_ROOM:
            if (it->roomCursor) it->roomCursor = it->roomCursor->next_active;
            return;
        case INSTANCE_ITER_OBJECT_LIST:
            it->node = it->node ? it->node->next : nullptr;
            if (!it->node || !it->node->instance) {
                it->mode = INSTANCE_ITER_CHANGED;
                it->index = 0;
            }
            return;
        case INSTANCE_ITER_CHANGED:
        case INSTANCE_ITER_ACTIVATED:
            // Current has already moved to the next mode at the end of its list.
            ++it->index;
            return;
        case INSTANCE_ITER_DEACTIVATED:
            if (it->extraCursor) it->extraCursor = it->extraCursor->next_active;
            return;
        default: return;
    }
}
