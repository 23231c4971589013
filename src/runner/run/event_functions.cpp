#include "runner/run/event_functions.h"

#include <vector>

#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/code/error.h"
#include "runner/core/object.h"
#include "runner/core/value_helpers.h"
#include "runner/io/async_requests.h"
#include "runner/run/frame_loop.h"
#include "runner/room/room.h"
#include "runner/run/run_state.h"
#include "runner/sequence/sequence_instance.h"
#include "runner/world/event.h"
#include "runner/world/event_lists.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"
#include "runner/world/perform_event.h"

namespace {

bool IsInstance(const CInstance* self) { return self && self->objectKind == OBJECT_KIND_INSTANCE; }

void F_EventInherited(RValue&, CInstance* self, CInstance* other, int, RValue*) { Event_Inherited(self, other); }

// event_perform(type, number): self's own handler, script errors caught.
void F_EventPerform(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    Builtin_SetBool(result, PerformEventProtected(self, other, ZZGI32(args, 0), ZZGI32(args, 1)));
}

// event_perform_object(object, type, number): the named object's handler on
// self; script errors reach the caller.
void F_EventPerformObject(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    Builtin_SetBool(result, PerformEvent(self, other, ZZGI32(args, 0), ZZGI32(args, 1), ZZGI32(args, 2)));
}

void F_EventUser(RValue&, CInstance* self, CInstance* other, int, RValue* args) {
    Event_User(self, other, ZZGI32(args, 0));
}

// event_perform_async(event number, ds_map): the map passes to the request
// list and is destroyed after the event.
void F_EventPerformAsync(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t event = ZZGI32(args, 0);
    AsyncEvent_Post(ZZGI32(args, 1), event);
}

void F_AlarmGet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    if (!IsInstance(self)) {
        Error_Raise("alarm_get() can only be called from an instance\n");
        return;
    }
    Builtin_SetReal(result, self->GetAlarm(ZZGI32(args, 0)));
}

void F_AlarmSet(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    if (!IsInstance(self)) {
        Error_Raise("alarm_set() can only be called from an instance\n");
        return;
    }
    self->SetAlarm(ZZGI32(args, 0), ZZGI32(args, 1));
}

// game_get_speed(kind): frames per second for kind 0, else microseconds per frame.
void F_GameGetSpeed(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const double fps = GameSpeed_GetFPS();
    Builtin_SetReal(result, ZZGI32(args, 0) == 0 ? fps : 1000000.0 / fps);
}

// game_set_speed(value, kind): kind 0 frames per second, 1 microseconds per frame.
void F_GameSetSpeed(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const double value = ZZGR(args, 0);
    if (value < 0) {
        Error_Raise("game_set_speed() - game time can't run backwards");
        return;
    }
    if (value == 0) {
        GameSpeed_SetFPS(0);
        return;
    }
    switch (ZZGI32(args, 1)) {
        case 0: GameSpeed_SetFPS(value); break;
        case 1: GameSpeed_SetFPS(1000000.0 / value); break;
        default: break;
    }
}

// Pairs {object index, instance id} of an asynchronous event's targets;
// kept between events so a delivery allocates nothing once it has grown.
std::vector<int32_t> g_asyncTargets;

}  // namespace

void Event_Inherited(CInstance* self, CInstance* other) {
    const int32_t objectIndex = g_ErrorContext.objectIndex;
    if (!Object_Exists(objectIndex)) {
        Error_Raise("Attempt to dispatch event on non-instance object");
        return;
    }
    const CObject* object = Object_FindByIndex(objectIndex);
    PerformEvent(self, other, object->parentIndex, g_ErrorContext.eventType, g_ErrorContext.eventSubtype);
}

bool Event_User(CInstance* self, CInstance* other, int32_t n) {
    return PerformEventProtected(self, other, EVENT_OTHER, n + EVENT_OTHER_USER0);
}

void HandleAsyncEvent(int32_t n) {
    if (!AsyncEvent_IsDelivered(n)) return;
    // Running sequences hear the system event first.
    if (n == ASYNC_EVENT_SYSTEM) SequenceManager_PerformEvent(Room_Current(), EVENT_OTHER, ASYNC_EVENT_SYSTEM);
    const ObjectEventList* list = Object_EventList(EVENT_OTHER, n);
    if (!list) return;
    // The targets are fixed before the first handler runs, by id: instances
    // created meanwhile are left out, and a handler may destroy or move any
    // instance of the list.
    const size_t start = g_asyncTargets.size();
    for (int32_t i = 0; i < list->count; ++i) {
        const CObject* object = Object_FindByIndex(list->objects[i]);
        if (!object) continue;
        for (const CObjectInstanceNode* node = object->ownInstances.head; node; node = node->next) {
            g_asyncTargets.push_back(object->index);
            g_asyncTargets.push_back(node->instance->id);
        }
    }
    for (size_t k = start; k + 1 < g_asyncTargets.size(); k += 2) {
        const int32_t objectIndex = g_asyncTargets[k];
        CInstance* instance = Instance_FindById(g_asyncTargets[k + 1]);
        if (!instance || (instance->flags & INSTANCE_FLAGS_NOT_LIVE) || instance->object_index != objectIndex) continue;
        PerformEventObject(instance, instance, objectIndex, EVENT_OTHER, n);
    }
    g_asyncTargets.resize(start);
}

void EventFunctions_Install() { AsyncEvent_SetDispatcher(HandleAsyncEvent); }

void EventFunctions_Uninstall() { AsyncEvent_SetDispatcher(nullptr); }

void EventFunctions_Register() {
    Function_Add("event_inherited", F_EventInherited, 0, 0);
    Function_Add("event_perform", F_EventPerform, 2, 0);
    Function_Add("event_perform_object", F_EventPerformObject, 3, 0);
    Function_Add("event_user", F_EventUser, 1, 0);
    Function_Add("event_perform_async", F_EventPerformAsync, 2, 0);
    Function_Add("alarm_get", F_AlarmGet, 1, 0);
    Function_Add("alarm_set", F_AlarmSet, 2, 0);
    Function_Add("game_get_speed", F_GameGetSpeed, 2, 0);
    Function_Add("game_set_speed", F_GameSetSpeed, 2, 0);
}
