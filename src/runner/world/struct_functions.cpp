#include "runner/world/struct_functions.h"

#include <cstring>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/global_vars.h"
#include "runner/code/js_object.h"
#include "runner/code/methods.h"
#include "runner/core/array.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"
#include "runner/core/refstring.h"
#include "runner/core/value_helpers.h"
#include "runner/core/value_objects.h"
#include "runner/core/variables.h"
#include "runner/core/varmap.h"
#include "runner/world/instance.h"
#include "runner/world/instance_iterator.h"
#include "runner/world/variable_access.h"

namespace {

constexpr int32_t kWhole = ARRAY_WHOLE_VALUE_INDEX;

ZZObjectBase* Obj(CInstance* i) { return Object_FromInstance(i); }

bool IsStructValue(const RValue* v) { return RValue_GetKind(v) == KIND_OBJECT && v->obj; }

// The id a name is read, tested or removed by (-1 when the name was never used).
int32_t ReadId(const char* name) { return Variable_FindMemberId(name); }

// The id a name is stored under: a new name gets the next user id.
int32_t StoreId(const char* name) { return Variable_FindCompiledId(name); }

// The one target of argument 0: a struct's object, else the first instance
// the target number selects.
ZZObjectBase* FirstTarget(const RValue* args, CInstance* self, CInstance* other) {
    if (IsStructValue(&args[0])) return args[0].obj;
    InstanceIterator it;
    InstanceIterator_Begin(&it, ZZGI32(args, 0), Obj(self), Obj(other));
    return InstanceIterator_Current(&it);
}

// Whether the object has the variable (not unset): an instance reads it as
// code does; any other object looks up its own map, then its prototypes', and
// the first map that holds the id decides.
bool HasVariable(ZZObjectBase* o, int32_t id) {
    if (o->objectKind == OBJECT_KIND_INSTANCE) {
        RValue v;
        v.kind = KIND_UNSET;
        const bool read = Variable_GetFromObject(o, id, kWhole, &v, false, false);
        const bool has = read && RValue_GetKind(&v) != KIND_UNSET;
        RValue_Release(&v);
        return has;
    }
    for (ZZObjectBase* p = o; p; p = p->prototype)
        if (const RValue* cell = p->FindSlot(id)) return RValue_GetKind(cell) != KIND_UNSET;
    return false;
}

// Reads a variable into result: undefined when missing or unset.
void ReadVariable(RValue& result, ZZObjectBase* o, int32_t id) {
    if (!o || id < 0) {
        Builtin_SetUndefined(result);
        return;
    }
    RValue v;
    v.kind = KIND_UNSET;
    const bool read = Variable_GetFromObject(o, id, kWhole, &v, false, false);
    if (!read || RValue_GetKind(&v) == KIND_UNSET) {
        RValue_Release(&v);
        Builtin_SetUndefined(result);
        return;
    }
    RValue_Release(&result);
    result = v;
}

// The name tests of every store: false after raising.
bool StorableName(const char* name, const char* emptyMessage) {
    if (name[0] == '@' && name[1] == '@') {
        Error_Raise("illegal to use internal names (names that start with @@)");
        return false;
    }
    if (!name[0]) {
        Error_Raise("%s", emptyMessage);
        return false;
    }
    return true;
}

constexpr const char* kEmptyNames = "variable_struct_set: illegal to use empty names";

// ---- existence ---------------------------------------------------------------------------------

template <bool ByHash>
void F_Exists(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    Builtin_SetBool(result, false);
    const char* name = ByHash ? nullptr : ZZGS(args, 1);
    const int32_t hash = ByHash ? ZZGI32(args, 1) : 0;
    const auto idOf = [&]() { return ByHash ? hash : ReadId(name); };
    if (ByHash && hash < 0) return;
    if (IsStructValue(&args[0])) {
        const int32_t id = idOf();
        Builtin_SetBool(result, id >= 0 && HasVariable(args[0].obj, id));
        return;
    }
    InstanceIterator it;
    InstanceIterator_Begin(&it, ZZGI32(args, 0), Obj(self), Obj(other));
    for (ZZObjectBase* o; (o = InstanceIterator_Current(&it)); InstanceIterator_Next(&it)) {
        if (o->objectKind == OBJECT_KIND_INSTANCE && (static_cast<CInstance*>(o)->flags & INSTANCE_FLAGS_NOT_LIVE))
            continue;
        const int32_t id = idOf();
        if (id < 0) continue;
        if (HasVariable(o, id)) {
            Builtin_SetBool(result, true);
            return;
        }
    }
}

// ---- reading and storing -----------------------------------------------------------------------

void F_Get(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    const char* name = ZZGS(args, 1);
    ZZObjectBase* target = FirstTarget(args, self, other);
    ReadVariable(result, target, target ? ReadId(name) : -2);
}

void F_GetFromHash(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    ZZObjectBase* target = FirstTarget(args, self, other);
    const int32_t hash = ZZGI32(args, 1);
    ReadVariable(result, target, hash < 0 ? -2 : hash);
}

void Store(ZZObjectBase* target, const char* name, const RValue* value) {
    if (!target) return;
    target->SetVar(StoreId(name), kWhole, value);
}

void F_Set(RValue&, CInstance* self, CInstance* other, int, RValue* args) {
    const char* name = ZZGS(args, 1);
    if (!StorableName(name, kEmptyNames)) return;
    Store(FirstTarget(args, self, other), name, &args[2]);
}

void F_SetFromHash(RValue&, CInstance* self, CInstance* other, int, RValue* args) {
    ZZObjectBase* target = FirstTarget(args, self, other);
    const int32_t hash = ZZGI32(args, 1);
    // A negative number is no variable id: nothing is stored.
    if (target && hash >= 0) target->SetVar(hash, kWhole, &args[2]);
}

template <bool Post>
void F_SetPrePost(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    const char* name = ZZGS(args, 1);
    if (!StorableName(name, Post ? kEmptyNames : "illegal to use empty names")) return;
    ZZObjectBase* target = FirstTarget(args, self, other);
    if (!target) return;
    const int32_t id = StoreId(name);
    if (target != GC_GetGlobalObject() && id > BuiltinVar_InstanceCount) {
        // Straight into the target's own cell (a setter when it holds an accessor).
        GC_PushRoot(target);
        RValue* cell = target->FindOrAllocSlot(id);
        if (Post) RValue_Assign(&result, cell);
        Array_SetElement(cell, &args[2], target, kWhole);
        GC_PopRoots(1);
    } else {
        if (Post) ReadVariable(result, target, id);
        target->SetVar(id, kWhole, &args[2]);
    }
    if (!Post) RValue_Assign(&result, &args[2]);
    if (RValue_GetKind(&result) == KIND_UNSET) Builtin_SetUndefined(result);
}

// ---- names ---------------------------------------------------------------------------------------

// Whether the names count counts the entry (the hidden variable included).
bool Listed(const VarMapEntry& e) {
    return e.hash != 0 && RValue_GetKind(e.cell) != KIND_UNSET && Struct_VariableName(e.id) != nullptr;
}

void F_GetNames(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    ZZObjectBase* target = FirstTarget(args, self, other);
    ArrayRecord* a = RValue_NewOwnedArray(&result);
    if (!target || !target->varMap) return;
    const VarMap* map = target->varMap;
    Array_Resize(a, map->count + 1);
    int32_t n = 0;
    for (int32_t i = 0; i < map->capacity; ++i) {
        const VarMapEntry& e = map->entries[i];
        const char* name = Struct_EntryListed(e) ? Struct_VariableName(e.id) : nullptr;
        if (!name) continue;
        RValue_SetStringCopy(Array_ElementPtr(a, n++), name);
    }
    Array_Resize(a, n);
}

void F_NamesCount(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    ZZObjectBase* target = FirstTarget(args, self, other);
    if (!target) {
        Builtin_SetReal(result, -1);
        return;
    }
    int32_t n = 0;
    if (const VarMap* map = target->varMap)
        for (int32_t i = 0; i < map->capacity; ++i) n += Listed(map->entries[i]);
    Builtin_SetReal(result, n);
}

// ---- removal -------------------------------------------------------------------------------------

void Remove(ZZObjectBase* target, int32_t id, const char* name) {
    if (!target || !target->varMap || id < 0) return;
    RValue* cell = target->varMap->Find(id);
    // A builtin variable's name may also have been stored under a user id.
    if (!cell && name && BuiltinVar_Find(name) == id) {
        id = Variable_FindUserId(name);
        cell = id < 0 ? nullptr : target->varMap->Find(id);
    }
    if (!cell) return;
    target->varMap->Remove(id);
    RValue_Release(cell);
    cell->i64 = 0;
    cell->flags = 0;
    cell->kind = KIND_UNDEFINED;
    RValuePool_Free(cell, nullptr);
}

void F_Remove(RValue&, CInstance* self, CInstance* other, int, RValue* args) {
    const char* name = ZZGS(args, 1);
    ZZObjectBase* target = FirstTarget(args, self, other);
    if (target) Remove(target, ReadId(name), name);
}

void F_RemoveFromHash(RValue&, CInstance* self, CInstance* other, int, RValue* args) {
    ZZObjectBase* target = FirstTarget(args, self, other);
    const int32_t hash = ZZGI32(args, 1);
    if (hash >= 0) Remove(target, hash, nullptr);
}

// ---- struct_foreach ----------------------------------------------------------------------------

// The two values a callback gets, released however the call leaves.
struct CallbackArgs {
    RValue values[2];
    CallbackArgs(int32_t id, const RValue* value) {
        RValue_NewStringRef(&values[0], Variable_GetName(id));
        RValue_Copy(&values[1], value);
    }
    ~CallbackArgs() {
        RValue_Release(&values[0]);
        RValue_Release(&values[1]);
    }
};

void F_Foreach(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    Builtin_SetUndefined(result);
    if (args[0].kind != KIND_OBJECT || !args[0].obj) {
        Error_Raise("struct_foreach :: argument 0 should be of type struct");
        return;
    }
    ZZObjectBase* s = args[0].obj;
    const RValue* method = ZZGMethod(args, 1, self, other);
    if (!method) return;
    GC_PushRoot(s);
    struct Pop {
        ~Pop() { GC_PopRoots(1); }
    } pop;
    // The map is read afresh for every entry: the callback may change it.
    for (int32_t i = 0; s->varMap && i < s->varMap->capacity; ++i) {
        const VarMapEntry e = s->varMap->entries[i];
        if (e.hash == 0) continue;
        CallbackArgs call(e.id, e.cell);
        RValue answer;
        answer.kind = KIND_UNDEFINED;
        Method_CallBound(Obj(self), Obj(other), &answer, method, 2, call.values);
        RValue_Release(&answer);
    }
}

// ---- global variables ----------------------------------------------------------------------------

void F_GlobalExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* name = ZZGS(args, 0);
    const int32_t builtin = BuiltinVar_Find(name);
    bool exists = false;
    if (builtin >= 0) {
        exists = builtin >= BuiltinVar_InstanceCount;
    } else if (const int32_t id = Variable_FindUserId(name); id >= 0) {
        if (ZZObjectBase* global = GC_GetGlobalObject()) exists = HasVariable(global, id);
    }
    Builtin_SetBool(result, exists);
}

void F_GlobalGet(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* name = ZZGS(args, 0);
    const int32_t builtin = BuiltinVar_Find(name);
    if (builtin < 0) {
        ReadVariable(result, GC_GetGlobalObject(), Variable_FindUserId(name));
        return;
    }
    Builtin_SetUndefined(result);
    if (builtin < BuiltinVar_InstanceCount) return;
    // Global builtin variables answer through their getters.
    RValue v;
    v.kind = KIND_UNSET;
    if (BuiltinVar_Get(nullptr, builtin, kWhole, v) && RValue_GetKind(&v) != KIND_UNSET) {
        RValue_Release(&result);
        result = v;
    } else {
        RValue_Release(&v);
    }
}

void F_GlobalSet(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const char* name = ZZGS(args, 0);
    const int32_t builtin = BuiltinVar_Find(name);
    if (builtin < 0) Variable_SetGlobal(Variable_FindOrAddId(name), kWhole, &args[1]);
    else if (builtin >= BuiltinVar_InstanceCount) BuiltinVar_Set(nullptr, builtin, kWhole, &args[1]);
}

// ---- hashes and statics --------------------------------------------------------------------------

void F_GetHash(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* name = ZZGS(args, 0);
    if (std::strcmp(name, "@@Dispose@@") == 0) {
        Builtin_SetReal(result, -1);
        return;
    }
    // A builtin variable's name answers its own id: the one struct_set stores
    // it under, so that hash and name reach the same variable.
    Builtin_SetReal(result, StoreId(name));
}

void F_StaticGet(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetUndefined(result);
    ZZObjectBase* statics;
    if (args[0].kind == KIND_OBJECT && args[0].obj && args[0].obj->objectKind != OBJECT_KIND_INSTANCE) {
        ZZObjectBase* o = args[0].obj;
        const bool method = o->className && std::strcmp(o->className, "method") == 0;
        statics = method && ZZObjectBase::IsMethod(o) ? static_cast<CScriptRef*>(o)->statics : o->prototype;
    } else {
        statics = Script_GetStaticObject(ZZGI32(args, 0));
    }
    if (statics) RValue_InitObject(&result, statics);
}

void F_StaticSet(RValue&, CInstance*, CInstance*, int, RValue* args) {
    ZZObjectBase* s = ZZGStruct(args, 0);
    if (!s) return;
    ZZObjectBase* statics = ZZGStruct(args, 1);
    if (!statics) return;
    for (ZZObjectBase* p = statics; p; p = p->prototype) {
        if (p == s) {
            Error_Raise("static_set :: infinite loop detected, unable to set");
            return;
        }
    }
    s->prototype = statics;
    GC_WriteBarrier(s, statics);
}

constexpr BuiltinFunctionEntry kStructBuiltins[] = {
    {"variable_global_exists", F_GlobalExists, 1},
    {"variable_global_get", F_GlobalGet, 1},
    {"variable_global_set", F_GlobalSet, 2},
    {"variable_instance_exists", F_Exists<false>, 2},
    {"variable_struct_exists", F_Exists<false>, 2},
    {"struct_exists", F_Exists<false>, 2},
    {"struct_exists_from_hash", F_Exists<true>, 2},
    {"variable_instance_get", F_Get, 2},
    {"variable_struct_get", F_Get, 2},
    {"struct_get", F_Get, 2},
    {"struct_get_from_hash", F_GetFromHash, 2},
    {"variable_instance_set", F_Set, 3},
    {"variable_struct_set", F_Set, 3},
    {"struct_set", F_Set, 3},
    {"struct_set_from_hash", F_SetFromHash, 3},
    {"variable_struct_set_pre", F_SetPrePost<false>, 3},
    {"variable_struct_set_post", F_SetPrePost<true>, 3},
    {"variable_instance_get_names", F_GetNames, 1},
    {"variable_struct_get_names", F_GetNames, 1},
    {"struct_get_names", F_GetNames, 1},
    {"variable_instance_names_count", F_NamesCount, 1},
    {"variable_struct_names_count", F_NamesCount, 1},
    {"struct_names_count", F_NamesCount, 1},
    {"variable_struct_remove", F_Remove, 2},
    {"struct_remove", F_Remove, 2},
    {"struct_remove_from_hash", F_RemoveFromHash, 2},
    {"struct_foreach", F_Foreach, 2},
    {"variable_get_hash", F_GetHash, 1},
    {"static_get", F_StaticGet, 1},
    {"static_set", F_StaticSet, 2},
};

}  // namespace

std::span<const BuiltinFunctionEntry> StructFunctions_Builtins() { return kStructBuiltins; }

void Variable_StructSet(CInstance* self, CInstance* other, const RValue* target, const RValue* name,
                        const RValue* value) {
    KV_ASSERT(Thread_IsMain());
    RValue args[3] = {*target, *name, *value};
    RValue result;
    result.kind = KIND_UNDEFINED;
    F_Set(result, self, other, 3, args);
}

void Variable_StructGetNamed(ZZObjectBase* s, const char* name, RValue* result) {
    KV_ASSERT(Thread_IsMain());
    const int32_t id = s ? ReadId(name) : -2;
    // A struct's own variable holding a plain value is read as a copy of it,
    // which is what the whole read gives (no instance variable, accessor or
    // array that takes an owner when read; a missing one goes to the lookup).
    if (id >= 0 && s->objectKind != OBJECT_KIND_INSTANCE) {
        const RValue* cell = s->FindSlot(id);
        const uint32_t kind = cell ? RValue_GetKind(cell) : KIND_UNSET;
        if (kind != KIND_UNSET && kind != KIND_ARRAY && !RValue_IsAccessorObject(cell)) {
            RValue_Assign(result, cell);
            return;
        }
    }
    ReadVariable(*result, s, id);
}

void Variable_StructRemove(CInstance* self, CInstance* other, const RValue* target, const RValue* name) {
    KV_ASSERT(Thread_IsMain());
    RValue args[2] = {*target, *name};
    RValue result;
    result.kind = KIND_UNDEFINED;
    F_Remove(result, self, other, 2, args);
}

const char* Struct_VariableName(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    const char* name = Variable_GetName(id);
    return name[0] != '<' || std::strcmp(name, "<unknown variable>") != 0 ? name : nullptr;
}
