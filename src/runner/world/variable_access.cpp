#include "runner/world/variable_access.h"

#include <cstring>

#include "runner/code/code.h"
#include "runner/code/code_runner.h"
#include "runner/code/error.h"
#include "runner/code/global_vars.h"
#include "runner/core/array.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/reftype.h"
#include "runner/core/targets.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_objects.h"
#include "runner/core/variables.h"
#include "runner/room/room.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"

bool g_NoInstanceFlag = false;
ManagedObjectGuard g_ManagedObjectGuard;

namespace {

bool IsInstance(const ZZObjectBase* o) { return o && o->objectKind == OBJECT_KIND_INSTANCE; }
CInstance* AsInstance(ZZObjectBase* o) { return static_cast<CInstance*>(o); }

bool IsBuiltinInstanceVar(int32_t id) { return id >= 0 && id < BUILTIN_VAR_ID_LIMIT && id < BuiltinVar_InstanceCount; }

const char* ObjectNameOrNull(int32_t n) { return Object_Exists(n) ? Object_GetName(n) : "(null)"; }

// Calls fn on every live instance an object index selects, in search order:
// the object's list, then matching instances waiting to change object, then
// (with activation) matching instances whose activation changed. Returns
// whether any of the two side lists held a matching instance, live or not.
template <class Fn>
bool ForEachOfObject(int32_t n, bool withActivation, bool* anyInList, Fn&& fn) {
    *anyInList = false;
    bool anyMatch = false;
    if (CObject* o = Object_FindByIndex(n)) {
        for (CObjectInstanceNode* node = o->inheritedInstances.head; node;) {
            CObjectInstanceNode* next = node->next;  // a write may not unlink, but stay safe
            if (Instance_IsLive(node->instance)) {
                *anyInList = true;
                if (!fn(node->instance)) return anyMatch;
            }
            node = next;
        }
    }
    // Copies: a write may change the sets it walks.
    const std::vector<CInstance*> changed = Instance_ChangedObjectList;
    for (CInstance* i : changed) {
        if (!Instance_IsOfObject(i, n)) continue;
        anyMatch = true;
        if (Instance_IsLive(i) && !fn(i)) return anyMatch;
    }
    if (withActivation) {
        const std::vector<CInstance*> activated = Instance_ActivationChangedSet.items;
        for (CInstance* i : activated) {
            if (!Instance_IsOfObject(i, n)) continue;
            anyMatch = true;
            if (Instance_IsLive(i) && !fn(i)) return anyMatch;
        }
    }
    return anyMatch;
}

CInstance* FirstOfObject(int32_t n) {
    CInstance* found = nullptr;
    bool inList;
    ForEachOfObject(n, true, &inList, [&](CInstance* i) {
        found = i;
        return false;
    });
    return found;
}

// An instance by id that reads and writes may use (not destroyed or deferred).
CInstance* UsableById(int32_t id) {
    CInstance* i = Instance_FindById(id);
    return i && !(i->flags & INSTANCE_FLAGS_GONE) ? i : nullptr;
}

}  // namespace

void Variable_RaiseGetFailure(int32_t target, int32_t id, int32_t index) {
    if (PendingIndexError.pending) {
        const int32_t requested = PendingIndexError.index;
        const int32_t length = PendingIndexError.length;
        PendingIndexError.pending = 0;
        Error_Raise("Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", requested, length, target, id, id, index);
    } else if (g_NoInstanceFlag) {
        Error_Raise("Unable to find any instance for object index '%d' name '%s'", target, Object_GetName(target));
    } else {
        // Self is named by its id, which says more than -1.
        if (target == TARGET_SELF && IsInstance(Code_RunningSelf())) target = AsInstance(Code_RunningSelf())->id;
        Error_Raise("Variable Get %d (%d, %d)", target, id, index);
    }
}

namespace {

// One store straight into the map, the instance rooted meanwhile.
void StoreInMap(ZZObjectBase* object, int32_t id, int32_t index, const RValue* value) {
    GC_PushRoot(object);
    Array_SetElement(object->FindOrAllocSlot(id), value, object, index);
    GC_PopRoots(1);
}

}  // namespace

// ---- reading -------------------------------------------------------------------------------

bool Variable_GetFromObject(ZZObjectBase* object, int32_t id, int32_t index, RValue* result, bool byReference,
                            bool create) {
    if (!object) return false;
    if (IsBuiltinInstanceVar(id)) {
        if (IsInstance(object)) return BuiltinVar_Get(AsInstance(object), id, index, *result);
        if (g_BuiltinVariables[id].anyScope) return BuiltinVar_Get(nullptr, id, index, *result);
    }
    ZZObjectBase* savedOwner = g_VariableOwner;
    g_VariableOwner = object;
    RValue* cell = object->FindSlot(id);
    if (!cell) {
        // Without a prototype of its own, the running entry's statics stand in.
        ZZObjectBase* start = object->prototype;
        if (!start) {
            const CCode* running = Code_RunningEntry();
            start = running ? running->statics : nullptr;
        }
        for (ZZObjectBase* p = start; p; p = p->prototype) {
            if ((cell = p->FindSlot(id))) {
                g_VariableOwner = p;
                break;
            }
        }
    }
    if (!cell) {
        if (!byReference) {
            result->kind = KIND_UNSET;
            g_VariableOwner = savedOwner;
            return false;
        }
        cell = object->FindOrAllocSlot(id);
        ArrayRecord* record = Array_New();
        cell->arr = record;
        cell->flags = VARIABLE_FLAGS_DEFAULT;
        cell->kind = KIND_ARRAY;
        GC_WriteBarrier(object, record->holder);
    }
    const bool ok = Array_GetElement(result, cell, object, index, byReference, create);
    g_VariableOwner = savedOwner;
    return ok;
}

bool Variable_GetFromObjectIndex(int32_t objectIndex, int32_t id, int32_t index, RValue* result, bool byReference,
                                 bool create) {
    CInstance* i = FirstOfObject(objectIndex);
    if (!i) {
        g_NoInstanceFlag = true;
        return false;
    }
    return Variable_GetFromObject(i, id, index, result, byReference, create);
}

bool Variable_GetFromTargetId(int32_t target, int32_t id, int32_t index, RValue* result, bool byReference,
                              bool create) {
    g_NoInstanceFlag = false;
    ZZObjectBase* found = nullptr;
    if (target == TARGET_ALL) {
        found = Room_FirstLiveInstance();
    } else if (Target_IsObjectIndex(target)) {
        return Variable_GetFromObjectIndex(target, id, index, result, byReference, create);
    } else if (Target_IsInstanceId(target)) {
        found = UsableById(target);
    }
    if (!found) {
        g_NoInstanceFlag = true;
        return false;
    }
    return Variable_GetFromObject(found, id, index, result, byReference, create);
}

bool Variable_GetFromNumber(int32_t target, int32_t id, int32_t index, RValue* result, bool byReference,
                            bool create) {
    g_NoInstanceFlag = false;
    bool ok = false;
    if (Target_IsInstanceId(target)) {
        CInstance* i = UsableById(target);
        if (!i) return true;  // a gone instance reads as nothing, without a report
        ok = Variable_GetFromObject(i, id, index, result, byReference, create);
    } else if (Target_IsObjectIndex(target)) {
        ok = Variable_GetFromObjectIndex(target, id, index, result, byReference, create);
    } else if (target == TARGET_GLOBAL) {
        ok = Variable_GetFromObject(GC_GetGlobalObject(), id, index, result, byReference, create);
    } else if (target == TARGET_NOONE) {
        RValue_Release(result);
        result->kind = KIND_UNDEFINED;
        return true;
    } else if (target == TARGET_ALL) {
        if (!Room_Current()) return false;
        if (CInstance* i = Room_FirstLiveInstance())
            ok = Variable_GetFromObject(i, id, index, result, byReference, create);
    }
    if (!ok) Variable_RaiseGetFailure(target, id, index);
    return ok;
}

bool Variable_GetFromValue(const RValue* value, int32_t id, int32_t index, RValue* result, bool byReference,
                           bool create) {
    const uint32_t kind = RValue_GetKind(value);
    if (kind == KIND_OBJECT) {
        ZZObjectBase* object = value->obj;
        g_NoInstanceFlag = false;
        if (Variable_GetFromObject(object, id, index, result, byReference, create)) return true;
        const int32_t shownId = IsInstance(object) ? AsInstance(object)->id : -1;
        if (PendingIndexError.pending) {
            const int32_t requested = PendingIndexError.index;
            const int32_t length = PendingIndexError.length;
            PendingIndexError.pending = 0;
            Error_Raise("Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", requested, length, shownId, id, id,
                        index);
        } else if (g_NoInstanceFlag) {
            Error_Raise("Unable to find any instance for object index '%d' name '%s'", shownId,
                        Object_GetName(shownId));
        } else {
            Error_Raise("Unable to get variable %s from object %p\n", Variable_GetName(id),
                        static_cast<void*>(object));
        }
        return false;
    }
    int32_t target;
    if (kind == KIND_INT32 || kind == KIND_REF)
        target = value->i32;
    else if (kind == KIND_REAL)
        // Truncated; NaN and reals outside 32 bits select nothing.
        target = value->real > -2147483649.0 && value->real < 2147483648.0 ? int32_t(value->real) : INT32_MIN;
    else
        target = RValue_ToInt32(value);
    return Variable_GetFromNumber(target, id, index, result, byReference, create);
}

void Variable_GetFromValueSelfOther(const RValue* value, int32_t id, int32_t index, RValue* result,
                                    ZZObjectBase* self, ZZObjectBase* other) {
    const uint32_t kind = RValue_GetKind(value);
    if (kind == KIND_OBJECT) {
        Variable_GetFromObject(value->obj, id, index, result, false, false);
        return;
    }
    if (kind != KIND_REAL && kind != KIND_INT32 && kind != KIND_INT64 && kind != KIND_BOOL && kind != KIND_REF) return;
    int32_t target = RValue_ToInt32(value);
    if (target == TARGET_OTHER && IsInstance(other)) target = AsInstance(other)->id;
    if (target == TARGET_SELF && IsInstance(self)) target = AsInstance(self)->id;
    if (Variable_GetFromTargetId(target, id, index, result, false, false)) return;
    Variable_RaiseGetFailure(target, id, index);
}

void Variable_ReportGetFailure(int32_t target, int32_t var, int32_t index, RValue* result) {
    if (Variable_GetFromTargetId(target, var, index, result, false, false)) return;
    Variable_RaiseGetFailure(target, var, index);
}

const char* Variable_DescribeOwner(ZZObjectBase* self, ZZObjectBase* other, int32_t target, int32_t id) {
    if (target == TARGET_BUILTIN || target == TARGET_LOCAL_OR_SELF) {
        const bool global = (id >= BuiltinVar_InstanceCount && id < BUILTIN_VAR_ID_LIMIT) ||
                            (id >= VARIABLE_USER_BASE && Variable_GetUserFlags(id) == 1);
        target = global ? TARGET_GLOBAL : TARGET_SELF;
    }
    ZZObjectBase* first = nullptr;
    if (target == TARGET_SELF)
        first = self;
    else if (target == TARGET_OTHER)
        first = other;
    else if (target == TARGET_ALL) first = Room_FirstLiveInstance();
    else if (target == TARGET_GLOBAL)
        first = GC_GetGlobalObject();
    else if (Target_IsObjectIndex(target))
        first = FirstOfObject(target);
    else if (Target_IsInstanceId(target))
        first = UsableById(target);
    if (first && IsInstance(first)) {
        const CObject* o = AsInstance(first)->object;
        if (o && o->name) return o->name;
    } else if (first) {
        if (first->objectKind == OBJECT_KIND_PROPERTY_PAIR) return "accessor";
        if (first->objectKind == OBJECT_KIND_METHOD) return "function";
        if (const char* name = first->className) {
            if (std::strncmp(name, "kvl_Script_", 11) == 0) return name + 11;
            if (std::strncmp(name, "___struct___", 12) == 0) return "struct";
            return name;
        }
    }
    g_NoInstanceFlag = true;
    return "<unknown_object>";
}

// ---- writing -------------------------------------------------------------------------------

bool ZZObjectBase::SetVar(int32_t id, int32_t index, const RValue* value) {
    const bool instance = IsInstance(this);
    if (instance && g_ManagedObjectGuard.rollbackInUse) {
        const CObject* o = static_cast<CInstance*>(this)->object;
        if (o && (o->flags & COBJECT_FLAG_MANAGED)) {
            const char* objectName = o->name ? o->name : "<undefined>";
            if (g_ManagedObjectGuard.readOnlyDepth > 0) {
                Error_Raise("Writing to variable '%s' in managed object '%s' which is read-only. %s",
                            Variable_GetName(id), objectName, g_ManagedObjectGuard.reason);
                return true;
            }
            if (RValue_GetKind(value) == KIND_REF) {
                const CInstance* target = Instance_FindById(RefValue_Index(value->i64));
                if (target && !(target->flags & INSTANCE_FLAG_MANAGED)) {
                    const char* targetName =
                        target->object && target->object->name ? target->object->name : "<undefined>";
                    Error_Raise("Writing reference to unmanaged object '%s' to variable '%s' in managed object '%s'.",
                                targetName, Variable_GetName(id), objectName);
                    return true;
                }
            }
        }
    }
    if (instance && IsBuiltinInstanceVar(id)) {
        if (!g_BuiltinVariables[id].settable) {
            Error_Raise("unable to set built in variable %s\n", BuiltinVar_GetName(id));
            return false;
        }
        return BuiltinVar_Set(static_cast<CInstance*>(this), id, index, const_cast<RValue*>(value));
    }
    GC_PushRoot(this);
    RValue* cell = FindSlot(id);
    if (!cell && prototype) {
        RValue* inherited = prototype->FindSlot(id);
        if (inherited && RValue_GetKind(inherited) == KIND_OBJECT && inherited->obj &&
            inherited->obj->objectKind == OBJECT_KIND_ACCESSOR)
            cell = inherited;
    }
    if (!cell) cell = FindOrAllocSlot(id);
    Array_SetElement(cell, value, this, index);
    GC_PopRoots(1);
    return true;
}

bool Variable_SetOnTargetId(int32_t target, int32_t id, int32_t index, const RValue* value) {
    bool result = false;
    if (target == TARGET_ALL) {
        if (!Room_Current()) return false;
        bool any = false;
        for (CInstance* i = Room_ActiveInstanceList(); i;) {
            CInstance* next = i->next_active;
            if (Instance_IsLive(i)) {
                any = true;
                result = i->SetVar(id, index, value);
            }
            i = next;
        }
        if (!any) Error_Raise("Unable to find any instance for object index '%d'", TARGET_ALL);
        return result;
    }
    if (Target_IsSpecial(target)) return false;
    if (target < TARGET_FIRST_INSTANCE_ID) {
        bool inList;
        const bool anyMatch = ForEachOfObject(target, true, &inList, [&](CInstance* i) {
            result = i->SetVar(id, index, value);
            return true;
        });
        if (!inList && !anyMatch)
            Error_Raise("Unable to find any instance for object index '%d' name '%s'", target,
                        ObjectNameOrNull(target));
        return result;
    }
    CInstance* i = Instance_FindById(target);
    if (!i) {
        Error_Raise("Unable to find any instance for object index '%d'", target);
        return false;
    }
    if (i->flags & INSTANCE_FLAGS_GONE) return false;
    return i->SetVar(id, index, value);
}

bool Variable_TrySetOnValue(const RValue* target, int32_t id, int32_t index, const RValue* value) {
    switch (RValue_GetKind(target)) {
        case KIND_REAL:
        case KIND_INT32:
        case KIND_INT64:
        case KIND_BOOL:
        case KIND_REF: return Variable_SetOnTargetId(RValue_ToInt32(target), id, index, value);
        case KIND_OBJECT: return target->obj ? target->obj->SetVar(id, index, value) : false;
        default: return false;
    }
}

void Variable_SetOnValue(const RValue* target, int32_t id, int32_t index, const RValue* value) {
    if (RValue_GetKind(target) == KIND_OBJECT && target->obj) {
        target->obj->SetVar(id, index, value);
        return;
    }
    Variable_StoreOnTargetId(RValue_ToInt32(target), id, index, value);
}

bool Variable_StoreOnTargetId(int32_t target, int32_t id, int32_t index, const RValue* value) {
    if (target == TARGET_ALL) {
        for (CInstance* i = Room_ActiveInstanceList(); i; i = i->next_active)
            if (Instance_IsLive(i)) StoreInMap(i, id, index, value);
        return true;
    }
    if (Target_IsSpecial(target)) return false;
    if (Target_IsInstanceId(target)) {
        if (CInstance* i = UsableById(target)) StoreInMap(i, id, index, value);
        return true;
    }
    bool inList;
    ForEachOfObject(target, false, &inList, [&](CInstance* i) {
        StoreInMap(i, id, index, value);
        return true;
    });
    return true;
}
