#include "runner/run/instance_functions.h"

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/object.h"
#include "runner/core/reftype.h"
#include "runner/core/targets.h"
#include "runner/core/value.h"
#include "runner/data/game_header.h"
#include "runner/room/room.h"
#include "runner/run/collision_functions.h"
#include "runner/run/frame_loop.h"
#include "runner/world/activation.h"
#include "runner/world/event.h"
#include "runner/world/instance.h"
#include "runner/world/instance_commands.h"
#include "runner/world/instance_iterator.h"
#include "runner/world/object.h"
#include "runner/world/perform_event.h"
#include "runner/world/variable_access.h"

namespace {

constexpr int32_t kNoInstance = TARGET_NOONE;

ZZObjectBase* Obj(CInstance* i) { return Object_FromInstance(i); }
bool IsInstance(const ZZObjectBase* o) { return o && o->objectKind == OBJECT_KIND_INSTANCE; }
CInstance* AsInstance(ZZObjectBase* o) { return static_cast<CInstance*>(o); }
bool IsLiveInstance(ZZObjectBase* o) { return IsInstance(o) && Instance_IsLive(AsInstance(o)); }

void SetInstanceRef(RValue& result, const CInstance* i, int32_t none = kNoInstance) {
    RValue_Release(&result);
    RValue_InitRef(&result, REFTYPE_INSTANCE, i ? i->id : none);
}

bool ManagedLocked(const CInstance* i) {
    return (i->flags & INSTANCE_FLAG_MANAGED) && g_ManagedObjectGuard.rollbackInUse &&
           g_ManagedObjectGuard.readOnlyDepth > 0;
}

bool DeprecatedAllowed() { return g_GameOptions.flags & OPTION_INSTANCE_CHANGE; }

// The fifth argument of the create builtins: a struct of initial variables,
// undefined for none; anything else is refused and the creation goes on.
ZZObjectBase* CreateVariables(int argc, RValue* args) {
    if (argc < 5) return nullptr;
    const RValue* v = &args[4];
    if (RValue_GetKind(v) == KIND_OBJECT && v->obj) return v->obj;
    if (RValue_GetKind(v) != KIND_UNDEFINED) Error_Raise("argument 5 needs to be a struct");
    return nullptr;
}

// -1 and -2 count the calling or the other instance when it is a live one;
// any other target goes to the room's count.
int32_t CountTarget(CInstance* self, CInstance* other, int32_t target) {
    if (target == TARGET_SELF) return IsLiveInstance(Obj(self)) ? 1 : 0;
    if (target == TARGET_OTHER) return IsLiveInstance(Obj(other)) ? 1 : 0;
    return Command_InstanceNumber(target);
}

// Defers the destroy of a managed instance to the rollback frame logic; a
// second request leaves the first stamp.
void DeferDestroy(CInstance* i, bool runDestroyEvent) {
    if (i->flags & INSTANCE_FLAG_DESTROY_DEFERRED) return;
    i->flags |= INSTANCE_FLAG_DESTROY_DEFERRED;
    i->destroy_frame = Run_GetRollbackFrame();
    if (runDestroyEvent) i->flags |= INSTANCE_FLAG_DEFERRED_DESTROY_EVENT;
    else i->flags &= ~uint32_t(INSTANCE_FLAG_DEFERRED_DESTROY_EVENT);
}

void F_InstanceFind(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    const int32_t target = ZZGI32(args, 0);
    const int32_t n = ZZGI32(args, 1);
    InstanceIterator it;
    InstanceIterator_Begin(&it, target, Obj(self), Obj(other));
    int32_t counter = -1;
    for (ZZObjectBase* o; (o = InstanceIterator_Current(&it)); InstanceIterator_Next(&it)) {
        if (!IsLiveInstance(o)) continue;
        if (++counter == n) return SetInstanceRef(result, AsInstance(o));
    }
    SetInstanceRef(result, nullptr);
}

void F_InstanceExists(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    const RValue* v = &args[0];
    bool exists = false;
    switch (RValue_GetKind(v)) {
        case KIND_OBJECT:
            exists = IsInstance(v->obj) && Instance_ExistsTarget(Obj(self), Obj(other), AsInstance(v->obj)->id);
            break;
        case KIND_REF: {
            const int32_t type = RefValue_Type(v->i64);
            exists = (type == REFTYPE_INSTANCE || type == REFTYPE_OBJECT) &&
                     Instance_ExistsTarget(Obj(self), Obj(other), RefValue_Index(v->i64));
            break;
        }
        case KIND_UNDEFINED:
        case KIND_ARRAY: break;
        default: exists = Instance_ExistsTarget(Obj(self), Obj(other), ZZGI32(args, 0)); break;
    }
    Builtin_SetReal(result, exists ? 1 : 0);
}

void F_InstanceNumber(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    Builtin_SetReal(result, CountTarget(self, other, ZZGI32(args, 0)));
}

void F_InstanceNearest(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetInstanceRef(result, Command_InstanceNearest(ZZGF(args, 0), ZZGF(args, 1), ZZGI32(args, 2)));
}

void F_InstanceFurthest(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetInstanceRef(result, Command_InstanceFurthest(ZZGF(args, 0), ZZGF(args, 1), ZZGI32(args, 2)));
}

// instance_create_depth(x, y, depth, object [, struct])
void F_InstanceCreateDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const float x = ZZGF(args, 0);
    const float y = ZZGF(args, 1);
    const float depth = ZZGF(args, 2);
    const int32_t object = ZZGI32(args, 3);
    ZZObjectBase* variables = CreateVariables(argc, args);
    SetInstanceRef(result, Command_InstanceCreateDepth(object, x, y, depth, nullptr, variables), -1);
}

// instance_create_layer(x, y, layer id or name, object [, struct])
void F_InstanceCreateLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const float x = ZZGF(args, 0);
    const float y = ZZGF(args, 1);
    const int32_t object = ZZGI32(args, 3);
    ZZObjectBase* variables = CreateVariables(argc, args);
    CInstance* made = RValue_GetKind(&args[2]) == KIND_STRING
                          ? Command_InstanceCreateLayerByName(object, x, y, ZZGS(args, 2), nullptr, variables)
                          : Command_InstanceCreateLayer(object, x, y, ZZGI32(args, 2), nullptr, variables);
    SetInstanceRef(result, made);
}

// instance_copy(perform events): the number -1 without a room.
void F_InstanceCopy(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const bool performEvents = ZZGB(args, 0);
    if (!Room_Current()) return Builtin_SetReal(result, -1);
    SetInstanceRef(result, Command_InstanceCopy(Obj(self), performEvents));
}

// instance_change(object, perform events)
void F_InstanceChange(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    if (!DeprecatedAllowed()) {
        Error_Raise("Calling instance_change when it is marked as deprecated");
        return;
    }
    if (!IsInstance(Obj(self))) {
        Error_Raise("instance_change() can only be called from an instance\n");
        return;
    }
    if (ManagedLocked(self)) Error_Raise("Unable to change managed object: %s", g_ManagedObjectGuard.reason);
    Command_InstanceChange(Obj(self), ZZGI32(args, 0), ZZGB(args, 1));
}

void F_InstanceDestroy(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    instance_destroy_direct(self, other, argc, args);
}

void F_PositionDestroy(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Command_PositionDestroy(ZZGF(args, 0), ZZGF(args, 1));
}

// position_change(x, y, object, perform events)
void F_PositionChange(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (!DeprecatedAllowed()) {
        Error_Raise("Calling position_change when it is marked as deprecated");
        return;
    }
    Command_PositionChange(ZZGF(args, 0), ZZGF(args, 1), ZZGI32(args, 2), ZZGB(args, 3));
}

// instance_id_get(n): the n-th instance of the room's active list, as the
// builtin variable instance_id[n] answers.
void F_InstanceIdGet(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t n = ZZGI32(args, 0);
    const CRoom* room = Room_Current();
    const CInstance* found = nullptr;
    if (room && n >= 0 && n < room->activeInstances.count) {
        found = room->activeInstances.first;
        for (int32_t k = 0; k < n && found; ++k) found = found->next_active;
    }
    SetInstanceRef(result, found);
}

// ---- activation ----

// The space an activation builtin acts in: its optional last argument when
// exactly one more than the registered count is given, else the caller's.
int32_t SpaceArgument(CInstance* self, int argc, RValue* args, int registered) {
    return argc == registered + 1 ? ZZGI32(args, registered) : Builtin_CallerSpace(self);
}

ActivationRegion RegionArguments(RValue* args) {
    const float left = ZZGF(args, 0), top = ZZGF(args, 1), width = ZZGF(args, 2), height = ZZGF(args, 3);
    return {left, top, left + width, top + height, ZZGB(args, 4)};
}

// instance_deactivate_all(not me [, space])
void F_InstanceDeactivateAll(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    Instance_DeactivateAll(Obj(self), ZZGB(args, 0), SpaceArgument(self, argc, args, 1));
}

// instance_deactivate_object(obj [, space])
void F_InstanceDeactivateObject(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    Instance_DeactivateObject(Obj(self), Obj(other), ZZGI32(args, 0), SpaceArgument(self, argc, args, 1));
}

// instance_deactivate_region(left, top, width, height, inside, not me [, space])
void F_InstanceDeactivateRegion(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    const ActivationRegion region = RegionArguments(args);
    Instance_DeactivateRegion(Obj(self), region, ZZGB(args, 5), SpaceArgument(self, argc, args, 6));
}

// instance_activate_all([space])
void F_InstanceActivateAll(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    Instance_ActivateAll(SpaceArgument(self, argc, args, 0));
}

// instance_activate_object(obj [, space])
void F_InstanceActivateObject(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    Instance_ActivateTarget(Obj(self), Obj(other), ZZGI32(args, 0), SpaceArgument(self, argc, args, 1));
}

// instance_activate_region(left, top, width, height, inside [, space])
void F_InstanceActivateRegion(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    const ActivationRegion region = RegionArguments(args);
    Instance_ActivateRegion(region, SpaceArgument(self, argc, args, 5));
}

}  // namespace

void Instance_DestroyTarget(ZZObjectBase* self, ZZObjectBase* other, int32_t target, bool runDestroyEvent,
                            bool forced) {
    KV_ASSERT(Thread_IsMain());
    InstanceIterator it;
    InstanceIterator_Begin(&it, target, self, other);
    for (ZZObjectBase* o; (o = InstanceIterator_Current(&it)); InstanceIterator_Next(&it)) {
        if (!IsInstance(o)) {
            // Nothing of an instance is read from a struct or the global object.
            if (target == TARGET_SELF) Error_Raise("instance_destroy() can only be called from an instance\n");
            else Error_Raise("not an instance");
            continue;
        }
        CInstance* i = AsInstance(o);
        if (ManagedLocked(i))
            Error_Raise(
                "Unable to destroy managed object during draw or destroy event and before the rollback start "
                "event.");
        if (i->flags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED)) continue;
        if (!forced && (i->flags & INSTANCE_FLAG_MANAGED) && g_ManagedObjectGuard.rollbackInUse) {
            DeferDestroy(i, runDestroyEvent);
        } else if (runDestroyEvent) {
            Command_InstanceDestroy(i);
        } else {
            PerformEvent(i, i, i->object_index, EVENT_CLEANUP, 0);
            i->flags |= INSTANCE_FLAG_DESTROYED;
            g_InstanceActiveListChanged = true;
        }
    }
}

bool Instance_ExistsTarget(ZZObjectBase* self, ZZObjectBase* other, int32_t target) {
    KV_ASSERT(Thread_IsMain());
    InstanceIterator it;
    InstanceIterator_Begin(&it, target, self, other);
    for (ZZObjectBase* o; (o = InstanceIterator_Current(&it)); InstanceIterator_Next(&it))
        if (IsLiveInstance(o)) return true;
    return false;
}

void instance_destroy_direct(CInstance* self, CInstance* other, int argc, RValue* args) {
    KV_ASSERT(Thread_IsMain());
    int32_t target = TARGET_SELF;
    bool runDestroyEvent = true;
    if (argc >= 1) {
        const RValue* v = &args[0];
        target = RValue_GetKind(v) == KIND_OBJECT && IsInstance(v->obj) ? AsInstance(v->obj)->id : ZZGI32(args, 0);
    }
    if (argc >= 2) runDestroyEvent = ZZGB(args, 1);
    Instance_DestroyTarget(Obj(self), Obj(other), target, runDestroyEvent, false);
}

int32_t instance_exists_direct(CInstance* self, CInstance* other, int32_t target) {
    KV_ASSERT(Thread_IsMain());
    return CountTarget(self, other, target);
}

std::span<const BuiltinFunctionEntry> InstanceFunctions_Builtins() {
    static constexpr BuiltinFunctionEntry kBuiltins[] = {
        {"instance_find", F_InstanceFind, 2},
        {"instance_exists", F_InstanceExists, 1},
        {"instance_number", F_InstanceNumber, 1},
        {"instance_nearest", F_InstanceNearest, 3},
        {"instance_furthest", F_InstanceFurthest, 3},
        {"instance_create_depth", F_InstanceCreateDepth, 4},
        {"instance_create_layer", F_InstanceCreateLayer, 4},
        {"instance_copy", F_InstanceCopy, 1},
        {"instance_change", F_InstanceChange, 2},
        {"instance_destroy", F_InstanceDestroy, -1},
        {"position_destroy", F_PositionDestroy, 2},
        {"position_change", F_PositionChange, 4},
        {"instance_id_get", F_InstanceIdGet, 1},
        {"instance_deactivate_all", F_InstanceDeactivateAll, 1},
        {"instance_deactivate_object", F_InstanceDeactivateObject, 1},
        {"instance_deactivate_region", F_InstanceDeactivateRegion, 6},
        {"instance_activate_all", F_InstanceActivateAll, 0},
        {"instance_activate_object", F_InstanceActivateObject, 1},
        {"instance_activate_region", F_InstanceActivateRegion, 5},
    };
    return kBuiltins;
}
