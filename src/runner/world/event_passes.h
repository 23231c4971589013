// The frame's plain event passes: begin step, step and end step, the alarms
// and the timelines.
//
// Every pass reads the event-pass counter and advances it; an instance whose
// stamp is newer than the value read was made while the pass ran and is left
// for the next one. Instances marked for removal, deactivated or held back by
// a deferred destruction are skipped. Destruction and other changes a handler
// asks for take effect after the stage (UpdateActiveLists), so the lists a
// pass walks keep their nodes while it runs. Main thread only.
#pragma once
#include <cstdint>
#include <type_traits>

class CInstance;

// Reads the event-pass counter and advances it: a pass handles only instances
// whose stamp is at most the value answered.
uint64_t EventPass_Begin();
// Whether a pass that began with `stamp` handles the instance (unasserted).
inline bool EventPass_Handles(const CInstance* instance, uint64_t stamp);

// Walks the objects listed for the event (ascending), each object's own
// instances in list order, and calls handle(instance) (or handle(instance,
// object) when it takes the object too) for every instance the pass handles.
// The next node is read before the instance is handled. Unasserted: inline.
template <class Handle>
void EventPass_Walk(int32_t type, int32_t subtype, uint64_t stamp, Handle&& handle);

// The step event of the given subtype (EVENT_STEP_NORMAL, _BEGIN, _END) on every instance that has one.
// Main thread only.
void HandleStep(int32_t subtype);
// Alarms 0 to 11 in turn: each running alarm of an instance whose object
// handles it counts down; one that reaches 0 fires (an alarm set to 0 only
// stops, at -1).
// Main thread only.
void HandleAlarm();
// Every instance of the current room that runs a timeline performs the
// moments its position passes this step and moves on by its speed.
// Main thread only.
void HandleTimelines();

// ---- inline part ---------------------------------------------------------------------------
#include "runner/world/event_lists.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"

inline bool EventPass_Handles(const CInstance* instance, uint64_t stamp) {
    return !(instance->flags & INSTANCE_FLAGS_NOT_LIVE) && instance->event_stamp <= stamp;
}

template <class Handle>
void EventPass_Walk(int32_t type, int32_t subtype, uint64_t stamp, Handle&& handle) {
    const ObjectEventList* list = Object_EventList(type, subtype);
    if (!list) return;
    for (int32_t k = 0; k < list->count; ++k) {
        const CObject* object = Object_FindByIndex(list->objects[k]);
        if (!object) continue;
        for (const CObjectInstanceNode* node = object->ownInstances.head; node;) {
            const CObjectInstanceNode* next = node->next;
            CInstance* instance = node->instance;
            if (instance && EventPass_Handles(instance, stamp)) {
                if constexpr (std::is_invocable_v<Handle, CInstance*, const CObject*>) handle(instance, object);
                else handle(instance);
            }
            node = next;
        }
    }
}
