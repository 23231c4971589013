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
// The next node is read before the instance is handled. The instances are
// read from the object's kept copy of its list (Object_OwnListCopy) while
// the list keeps the stamp it had; once a handler changes the list, the walk
// goes on node by node from the node that followed. Unasserted: inline.
template <class Handle>
void EventPass_Walk(int32_t type, int32_t subtype, uint64_t stamp, Handle&& handle);

// EventPass_Walk that performs the event (as PerformEventProtected(instance,
// instance, type, subtype) would) on every instance the pass handles for
// which admit(instance) answers true. The handler is looked up once an
// object, and compiled handlers run on one instance after another under one
// record of the caller's event context (EventRun), given back when the walk
// ends or a handler's exception is reported. `admit` runs no script and
// reads nothing of the event context. Main thread only.
template <class Admit>
void EventPass_WalkPerform(int32_t type, int32_t subtype, uint64_t stamp, Admit&& admit);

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
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/world/event_lists.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/perform_event.h"

// Asks the cache for what a pass and the dispatcher's gates read of the
// instance: its kind, stamp, object, flags and object index (two lines at
// most). A walk of an array of instances calls it some entries ahead, since
// over thousands of instances those reads wait on memory. Unasserted.
inline void EventPass_Prefetch(const CInstance* instance) {
    if (!instance) return;
    const auto* base = static_cast<const ZZObjectBase*>(instance);
    __builtin_prefetch(&base->objectKind);
    __builtin_prefetch(&instance->object_index);
}
// How many entries ahead of the one handled a walk of an array prefetches.
constexpr int32_t kEventPassPrefetchAhead = 8;

// Runs step(at) over a copy of an object's list in order, asking the cache
// for the entry kEventPassPrefetchAhead on, until a step answers non-zero:
// that answer, 0 when every entry ran.
template <class Step>
int EventPass_StepCopy(const CObjectInstanceListCopy& copy, Step&& step) {
    CInstance* const* const first = copy.instances;
    CInstance* const* const end = first + copy.count;
    CInstance* const* const ahead = copy.count > kEventPassPrefetchAhead ? end - kEventPassPrefetchAhead : first;
    CInstance* const* at = first;
    for (; at != ahead; ++at) {
        EventPass_Prefetch(at[kEventPassPrefetchAhead]);
        if (const int stop = step(at)) return stop;
    }
    for (; at != end; ++at)
        if (const int stop = step(at)) return stop;
    return 0;
}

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
        const auto each = [&](CInstance* instance) {
            if constexpr (std::is_invocable_v<Handle, CInstance*, const CObject*>) handle(instance, object);
            else handle(instance);
        };
        const CObjectInstanceList& own = object->ownInstances;
        const CObjectInstanceNode* node = own.head;
        if (!node) continue;
        if (CObjectInstanceListCopy* copy = Object_OwnListCopy(object)) {
            const CObjectInstanceListHold hold{*copy};
            const uint64_t taken = copy->stamp;
            // Handles the entry `at`; 1 once the list changed, `node` then
            // being the node that followed this one when the copy was made,
            // as the walk by nodes reads it before handling.
            node = nullptr;
            EventPass_StepCopy(*copy, [&](CInstance* const* at) {
                CInstance* instance = *at;
                if (!instance || !EventPass_Handles(instance, stamp)) return 0;
                each(instance);
                if (own.stamp == taken) [[likely]]
                    return 0;
                node = copy->nodes[at - copy->instances + 1];
                return 1;
            });
        }
        while (node) {
            const CObjectInstanceNode* next = node->next;
            CInstance* instance = node->instance;
            if (instance && EventPass_Handles(instance, stamp)) each(instance);
            node = next;
        }
    }
}

template <class Admit>
void EventPass_WalkPerform(int32_t type, int32_t subtype, uint64_t stamp, Admit&& admit) {
    KV_ASSERT(Thread_IsMain());
    EventRun run(type, subtype);
    EventPass_Walk(type, subtype, stamp, [&](CInstance* instance, const CObject* object) {
        if (!admit(instance)) return;
        // An instance of its walked object runs under the run's record; any
        // other (and one whose object's map lacks the event, for the same
        // answer) the general way, with the caller's.
        if (instance->object == object && run.HasPerform(instance, object)) [[likely]]
            return;
        run.Close();
        PerformEventProtected(instance, instance, type, subtype);
    });
}
