// Variable access instructions of the interpreter: push (constants and
// variables), the fast pushes, pop, popz, dup and the two fast handlers that
// buffer preparation substitutes.
//
// A variable reference operand names the id (bits 0-26) and whether the index
// and the scope come from the stack (vm.h's VM_VARREF_*). The index is popped
// first, then the scope, then a stack-value target (and an array-style key).
// Push and pop resolve the scope through one switch (AccessVariable), so a
// scope names the same place for both.
//
// Pointers: a ptr value on the stack may have been made by a script from a
// number; it is followed only when it names an object the collector knows.
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "runner/code/error.h"
#include "runner/code/global_vars.h"
#include "runner/code/js_object.h"
#include "runner/core/array.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/gc_context_stack.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/object_kinds.h"
#include "runner/core/refstring.h"
#include "runner/core/targets.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_objects.h"
#include "runner/core/variables.h"
#include "runner/data/wad.h"
#include "runner/room/room.h"
#include "runner/vm/vm_fast.h"
#include "runner/vm/vm_internal.h"
#include "runner/vm/vm_ops.h"
#include "runner/vm/vm_ops_shared.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"
#include "runner/world/variable_access.h"

using namespace VMOps;

namespace {

VMStringLookup g_stringLookup = nullptr;
VMStringLookup g_requestStringLookup = nullptr;

// Stands for a stack-value scope taken from the stack: refused as malformed.
constexpr int32_t kScopeFromStackRefused = -100;

struct VarRef {
    int32_t id;
    int32_t index;  // ARRAY_WHOLE_VALUE_INDEX: none
    int32_t scope;
    bool byReference;
    bool create;
};

// Decodes the operand and pops the index and the scope it takes from the stack.
VarRef TakeVarRef(uint32_t word, uint32_t operand, uint8_t*& sp, bool forRead) {
    VarRef r;
    r.id = static_cast<int32_t>(operand & VM_VARREF_ID_MASK);
    r.byReference = (operand & VM_VARREF_BYREF) != 0;
    const bool noIndex = (operand & VM_VARREF_NO_INDEX) != 0;
    r.create = forRead && noIndex && r.byReference;
    r.index = ARRAY_WHOLE_VALUE_INDEX;
    if (!noIndex || r.create) {
        r.index = Load<int32_t>(sp);
        sp += 4;
    }
    if (operand & VM_VARREF_SCOPE_IN_WORD) {
        r.scope = VM_Field16(word);
    } else {
        r.scope = Load<int32_t>(sp);
        sp += 4;
    }
    if (operand & VM_VARREF_INSTANCE_SCOPE) r.scope += TARGET_FIRST_INSTANCE_ID;
    // The stack shape was checked for the scope in the word: one from the
    // stack must not ask for more values.
    if (!(operand & VM_VARREF_SCOPE_IN_WORD) && (r.scope == TARGET_STACKTOP || r.scope == TARGET_ARRAY_STYLE))
        r.scope = kScopeFromStackRefused;
    return r;
}

// A ptr value is followed only when it names a live object of the collector.
ZZObjectBase* KnownObject(const RValue* p) { return GC_ObjectOfPtrValue(p); }

bool LocalsUsable(const VMFrame* f) { return f->locals && f->locals->varCountHint != 0; }

// The first live instance a target number selects (an instance id, or an
// object index with its descendants), or null.
CInstance* FirstOfTarget(int32_t n) {
    if (Target_IsInstanceId(n)) {
        CInstance* i = Instance_FindById(n);
        return i && !(i->flags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DESTROY_DEFERRED)) ? i : nullptr;
    }
    if (!Target_IsObjectIndex(n)) return nullptr;
    CObject* o = Object_FindByIndex(n);
    if (!o) return nullptr;
    for (CObjectInstanceNode* node = o->inheritedInstances.head; node; node = node->next)
        if (Instance_IsLive(node->instance)) return node->instance;
    return nullptr;
}

int32_t TargetNumber(const RValue* v) {
    switch (RValue_GetKind(v)) {
        case KIND_INT32:
        case KIND_REF: return v->i32;
        case KIND_INT64: return static_cast<int32_t>(v->i64);
        case KIND_REAL:
        case KIND_BOOL: return Double_TruncToInt32(v->real);  // out of range: no such target
        default: return RValue_ToInt32(v);
    }
}

bool SelectsByNumber(uint32_t kind) {
    return kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL || kind == KIND_REF;
}

// The place of an argument-scope variable: the slot of the running
// function's arguments, or of an enclosing function's through the parent
// links of the locals structs; null when a level has no struct.
RValue* ArgumentScopePlace(VMFrame* f, int32_t id) {
    const int32_t slot = id & 0xFF, levels = (id >> 8) & 0xFF;
    if (levels == 0) return slot < f->argumentCount ? &f->arguments[slot] : nullptr;
    ZZObjectBase* s = f->locals;
    for (int32_t i = 0; i < levels && s; ++i) s = s->prototype;
    for (int32_t v = 0; v < 2 && s; ++v) {
        const RValue* next = s->FindSlot(v);
        s = next && RValue_GetKind(next) == KIND_OBJECT ? next->obj : nullptr;
    }
    return s ? s->FindOrAddVar(slot) : nullptr;
}

// A struct value's property named by the key's text; false when the key has
// no text.
bool KeyText(const RValue* key, RValue* text) {
    RValue_InitUnset(text);
    JS_ToString(text, key);
    if (RValue_GetKind(text) == KIND_STRING) return true;
    RValue_Release(text);
    Error_Raise("could not convert array-style access key to a string");
    return false;
}

const char* Owner(VMFrame* f, int32_t scope, int32_t id) { return Variable_DescribeOwner(f->self, f->other, scope, id); }

// Outside every index, negative ones included (they read undefined).
constexpr int32_t kNotAnArgument = INT32_MIN;

// The argument slot of an argument variable id, or kNotAnArgument.
int32_t ArgumentSlot(int32_t id, int32_t index, int32_t* effectiveIndex) {
    const int32_t base = BuiltinVar_InstanceCount + 1;  // `argument`
    *effectiveIndex = index;
    if (id == base) {
        *effectiveIndex = ARRAY_WHOLE_VALUE_INDEX;
        return index == ARRAY_WHOLE_VALUE_INDEX ? 0 : index;
    }
    if (id > base && id <= base + 16) return id - base - 1;
    return kNotAnArgument;
}

void ReportPushFailure(VMFrame* f, const VarRef& r, bool notSet) {
    char text[1024];
    if (notSet) {
        std::snprintf(text, sizeof text, "Variable %s.%s(%d, %d) not set before reading it.", Owner(f, r.scope, r.id),
                      Variable_GetName(r.id), r.id, r.index);
    } else if (PendingIndexError.pending) {
        PendingIndexError.pending = 0;
        std::snprintf(text, sizeof text, "Push :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
                      PendingIndexError.index, PendingIndexError.length, r.scope, Variable_GetName(r.id), r.id, r.index);
    } else if (g_NoInstanceFlag || r.scope == TARGET_NOONE) {
        const char* name = Object_GetName(r.scope);
        std::snprintf(text, sizeof text, "Unable to find any instance for object index '%d' name '%s'", r.scope,
                      name ? name : "(null)");
    } else {
        int32_t scope = r.scope;
        if (scope == TARGET_SELF && f->self && f->self->objectKind == OBJECT_KIND_INSTANCE)
            scope = reinterpret_cast<CInstance*>(f->self)->id;
        std::snprintf(text, sizeof text, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", scope,
                      Variable_GetName(r.id), r.id, r.index);
    }
    VM_Error(f, text);
}

// ---- the access of a variable reference ---------------------------------------------------

enum class Access : uint8_t { Read, Write };

// Where a read puts its result (unset on entry), or what a write stores.
template <Access A>
using AccessValue = std::conditional_t<A == Access::Read, RValue*, const RValue*>;

// The running self when it is an instance; builtin variables take null otherwise.
CInstance* SelfInstance(const VMFrame* f) {
    return f->self && f->self->objectKind == OBJECT_KIND_INSTANCE ? reinterpret_cast<CInstance*>(f->self) : nullptr;
}

// "cannot be resolved" for a stack-value or array-style target; a read whose
// target is unset throws it as a reference error.
template <Access A>
void RaiseUnresolved(VMFrame* f, const VarRef& r, uint32_t targetKind) {
    char text[2048];
    std::snprintf(text, sizeof text,
                  r.scope == TARGET_ARRAY_STYLE ? "Variable %s[%s](%d, %d) cannot be resolved."
                                                : "Variable %s.%s(%d, %d) cannot be resolved.",
                  Owner(f, r.scope, r.id), Variable_GetName(r.id), r.id, r.index);
    if (A == Access::Read && targetKind == KIND_UNSET) JS_ThrowReferenceError(text);
    else Error_RaiseText(text);
}

// A write to a scope that names no place.
bool RaiseInvalidScope(VMFrame* f, const VarRef& r) {
    char text[1024];
    std::snprintf(text, sizeof text, "Pop :: Execution Error - Variable references invalid object (%d).%s", r.scope,
                  Variable_GetName(r.id));
    VM_Error(f, text);
    return true;
}

// Array-style access to a struct or instance: the property named by the
// key's text. An instance's variable, a plain property or an accessor's getter.
bool ReadProperty(VMFrame* f, const VarRef& r, RValue* result, RValue* target, RValue* key) {
    const uint32_t k = RValue_GetKind(target);
    ZZObjectBase* holder = nullptr;
    if (k == KIND_OBJECT) holder = target->obj;
    else if (k == KIND_PTR) holder = KnownObject(target);
    else if (k != KIND_UNDEFINED && k != KIND_UNSET) {
        holder = FirstOfTarget(TargetNumber(target));
        if (!holder) {
            Error_Raise("Unable to get object for index %d\n", TargetNumber(target));
            return true;
        }
    }
    if (!holder) {
        RaiseUnresolved<Access::Read>(f, r, k);
        return true;
    }
    RValue name;
    if (!KeyText(key, &name)) return true;
    if (holder->objectKind == OBJECT_KIND_INSTANCE) {
        const int32_t id = Variable_FindId(RValue_StringText(&name));
        RValue_Release(&name);
        if (id < 0) return true;  // never named: not set
        return Variable_GetFromObject(holder, id, ARRAY_WHOLE_VALUE_INDEX, result, false, false) ||
               RValue_GetKind(result) == KIND_UNSET;
    }
    RValue raw;
    JS_GetPropertyDeep(holder, &raw, RValue_StringText(&name));
    if (RValue_GetKind(&raw) != KIND_UNSET) {
        if (JS_IsAccessorValue(&raw)) JS_GetPropertyValue(holder, result, RValue_StringText(&name));
        else RValue_Copy(result, &raw);
    }
    RValue_Release(&name);
    return true;
}

// Array-style store into a struct: the property named by the key's text (an
// accessor's setter runs). Anything else cannot be resolved.
bool WriteProperty(VMFrame* f, const VarRef& r, const RValue* value, RValue* target, RValue* key) {
    if (RValue_GetKind(target) == KIND_OBJECT && target->obj) {
        RValue name;
        if (!KeyText(key, &name)) return true;
        GC_PushRoot(target->obj);
        try {
            JS_Put(target->obj, value, RValue_StringText(&name), false);
        } catch (...) {
            GC_PopRoots(1);
            RValue_Release(&name);
            throw;
        }
        GC_PopRoots(1);
        RValue_Release(&name);
        return true;
    }
    RaiseUnresolved<Access::Write>(f, r, RValue_GetKind(target));
    return true;
}

// The argument-scope store: the old value goes, the new one is copied in.
void AssignArgumentScope(RValue* place, const RValue* value, int32_t id) {
    RValue copy;
    RValue_CopyRefCounted(&copy, value);
    copy.flags = value->flags;
    copy.kind = value->kind;
    // An argument of the entry frame is borrowed: a string there gains the
    // reference the release drops.
    const bool argument = ((id >> 8) & 0xFF) == 0;
    if (argument && RValue_GetKind(place) == KIND_STRING && place->str) RefString_AddRef(place->str);
    RValue_Release(place);
    *place = copy;
}

// A user variable the flag bytes mark as global: scopes -6 and -8 name the
// global object for it, in both directions, so what one stores the other reads.
inline bool FlaggedGlobal(int32_t id) { return id >= VARIABLE_USER_BASE && Variable_GetUserFlags(id) == 1; }

// The accessor a shared prototype holds for an engine object's property, as
// the write below finds it; null for anything else.
RValue* AccessorCell(const ZZObjectBase* prototype, int32_t id) {
    RValue* inherited = prototype->FindSlot(id);
    return inherited && RValue_IsAccessorObject(inherited) ? inherited : nullptr;
}

// Reads or writes the variable a reference names. Both directions resolve the
// scope through this one switch, so a scope names the same place for push and
// pop; where the two differ the direction decides, at compile time. False
// when the access failed.
template <Access A>
bool AccessVariable(VMFrame* f, const VarRef& r, AccessValue<A> value, RValue* target, RValue* key) {
    constexpr bool read = A == Access::Read;
    ZZObjectBase* object = nullptr;
    switch (r.scope) {
        case TARGET_SELF: object = f->self; break;
        case TARGET_OTHER: object = f->other; break;
        case TARGET_GLOBAL: object = GC_GetGlobalObject(); break;
        case TARGET_BUILTIN:
            if (FlaggedGlobal(r.id)) {
                object = GC_GetGlobalObject();
                break;
            }
            if (r.id >= BuiltinVar_InstanceCount && r.id < BUILTIN_VAR_ID_LIMIT) {
                if (r.id >= g_BuiltinVariableCount) return false;
                if constexpr (read) {
                    return BuiltinVar_Get(SelfInstance(f), r.id, r.index, *value);
                } else {
                    if (!g_BuiltinVariables[r.id].setter) {
                        Error_Raise("unable to set built in variable %s\n", BuiltinVar_GetName(r.id));
                        return true;
                    }
                    return BuiltinVar_Set(SelfInstance(f), r.id, r.index, const_cast<RValue*>(value));
                }
            }
            object = f->self;
            break;
        case TARGET_LOCAL: {
            if (!LocalsUsable(f)) return !read;  // a store is discarded
            if constexpr (read) {
                RValue* cell = f->locals->FindOrAddVar(r.id);
                if (r.byReference && RValue_GetKind(cell) != KIND_ARRAY) {
                    // Chained indexing starts from an array: the local becomes one.
                    RValue_Release(cell);
                    cell->arr = Array_New();
                    cell->arr->owner = g_CurrentArrayOwner;
                    cell->flags = 0;
                    cell->kind = KIND_ARRAY;
                    GC_WriteBarrier(f->locals, cell->arr->holder);
                }
                return Array_GetElement(value, cell, f->locals, r.index, r.byReference, r.create);
            } else {
                GC_PushRoot(f->locals);
                Array_SetElement(f->locals->FindOrAddVar(r.id), value, f->locals, r.index);
                GC_PopRoots(1);
                return true;
            }
        }
        case TARGET_LOCAL_OR_SELF:
            if (FlaggedGlobal(r.id)) {
                object = GC_GetGlobalObject();
                break;
            }
            if constexpr (read) {
                if (r.id >= VARIABLE_USER_BASE && f->locals) {
                    RValue* cell = f->locals->FindOrAddVar(r.id);
                    if (Array_GetElement(value, cell, f->locals, r.index, r.byReference, r.create)) return true;
                }
            }
            object = f->self;
            break;
        case TARGET_STACKTOP: {
            const uint32_t k = RValue_GetKind(target);
            if (k == KIND_PTR) {
                if (!target->ptr) return true;  // null: a read stays unset, a store is discarded
                object = KnownObject(target);
                if (!object) return false;  // never follow a pointer no object stands behind
            } else if (k == KIND_OBJECT) {
                if (!read && !target->obj) return true;  // the store is discarded
                object = target->obj;
            } else if (SelectsByNumber(k)) {
                // Numbers select instances: a read takes the first, a store goes to all.
                const int32_t t = TargetNumber(target);
                if constexpr (!read) return Variable_SetOnTargetId(t, r.id, r.index, value);
                object = FirstOfTarget(t);
                if (!object) {
                    Error_Raise("Unable to find instance for object index %d", t);
                    return true;
                }
            } else if (read && k == KIND_STRING) {
                Error_Raise("Unable to use string \"%s\" as struct", RValue_StringText(target));
                return true;
            } else {
                RaiseUnresolved<A>(f, r, k);
                return true;
            }
            break;
        }
        case TARGET_ARRAY_STYLE:
            if (RValue_GetKind(target) == KIND_ARRAY) {
                const int32_t i = static_cast<int32_t>(RValue_ToReal(key));
                if constexpr (read) return Array_GetElement(value, target, f->self, i, r.byReference, r.create);
                Array_SetElement(target, value, f->self, i);
                return true;
            }
            if constexpr (read) return ReadProperty(f, r, value, target, key);
            else return WriteProperty(f, r, value, target, key);
        case TARGET_ARGUMENT_SCOPE: {
            RValue* place = ArgumentScopePlace(f, r.id);
            if constexpr (read) {
                return place && Array_GetElement(value, place, f->self, r.index, r.byReference, r.create);
            } else {
                if (!place) {
                    char text[256];
                    std::snprintf(text, sizeof text, "Unable to find any instance for argument scope '%d / %d'",
                                  r.id & 0xFF, (r.id >> 8) & 0xFF);
                    VM_Error(f, text);
                    return true;
                }
                AssignArgumentScope(place, value, r.id);
                return true;
            }
        }
        case TARGET_ARGUMENTS: {
            int32_t index = 0;
            const int32_t slot = ArgumentSlot(r.id, r.index, &index);
            if constexpr (read) {
                if (slot == kNotAnArgument) return false;
                if (slot < 0 || slot >= f->argumentCount) {
                    value->kind = KIND_UNDEFINED;
                    return true;
                }
                return Array_GetElement(value, &f->arguments[slot], f->self, index, r.byReference, r.create);
            } else {
                if (slot < 0 || slot >= f->argumentCount) return false;
                Array_SetElement(&f->arguments[slot], value, f->self, index);
                return true;
            }
        }
        case TARGET_STATIC:
            if (!f->code) return false;
            if (!read && !f->code->statics) f->code->statics = Struct_AllocPooled(0, 0, OBJECT_KIND_STRUCT);
            object = f->code->statics;
            if (read && !object) return true;  // no statics yet: not set
            break;
        case TARGET_NOTHING:
            if constexpr (read) return true;  // nothing: reported as not set
            return RaiseInvalidScope(f, r);
        case TARGET_NOONE:
            if constexpr (read) return false;
            return RaiseInvalidScope(f, r);
        default:
            if constexpr (read) return Variable_GetFromTargetId(r.scope, r.id, r.index, value, r.byReference, r.create);
            if (!Target_IsSpecial(r.scope)) return Variable_SetOnTargetId(r.scope, r.id, r.index, value);
            return RaiseInvalidScope(f, r);
    }
    if (!object) return false;
    // An instance keeps its builtin variables in its fields, not in its map.
    if (r.id >= 0 && r.id < BuiltinVar_InstanceCount && object->objectKind == OBJECT_KIND_INSTANCE) {
        if constexpr (read) return Variable_GetFromObject(object, r.id, r.index, value, r.byReference, r.create);
        else return object->SetVar(r.id, r.index, value);
    }
    if constexpr (read) {
        // An engine object's accessor property: its getter writes the result
        // directly and takes the index, where GetVarRef would hand back the
        // getter's whole value in a cell of its own. A struct's own plain
        // variable is read where it lies, as GetVarRef would find it.
        if (const ZZObjectBase* p = object->prototype;
            !r.byReference && p && p->objectKind == OBJECT_KIND_SHARED_PROTOTYPE) {
            RValue* own = object->FindSlot(r.id);
            RValue* found = own ? (RValue_IsAccessorObject(own) ? nullptr : own) : AccessorCell(p, r.id);
            if (found) return Array_GetElement(value, found, object, r.index, false, false);
        }
        RValue* cell = object->GetVarRef(r.id);
        return cell && Array_GetElement(value, cell, object, r.index, r.byReference, r.create);
    } else {
        GC_PushRoot(object);
        // An engine object's property (a shared prototype of accessors) is written
        // through its setter, with the element index, not into an own variable.
        RValue* cell = nullptr;
        if (const ZZObjectBase* p = object->prototype; p && p->objectKind == OBJECT_KIND_SHARED_PROTOTYPE &&
                                                      !object->FindSlot(r.id)) {
            RValue* inherited = p->FindSlot(r.id);
            if (inherited && RValue_GetKind(inherited) == KIND_OBJECT && inherited->obj &&
                inherited->obj->objectKind == OBJECT_KIND_ACCESSOR)
                cell = inherited;
        }
        if (!cell) cell = object->GetVarRefForWrite(r.id);
        if (cell) Array_SetElement(cell, value, object, r.index);
        GC_PopRoots(1);
        return cell != nullptr;
    }
}

// The read, kept out of line: inlined into the push handler, its frame would
// weigh on every push of a constant.
[[gnu::noinline]] bool ReadVariable(VMFrame* f, const VarRef& r, RValue* result, RValue* target, RValue* key) {
    return AccessVariable<Access::Read>(f, r, result, target, key);
}

uint8_t* PushVariable(uint32_t word, uint8_t* sp, uint32_t operand, VMFrame* f) {
    VarRef r = TakeVarRef(word, operand, sp, true);
    if (r.scope == kScopeFromStackRefused) {
        VM_Error(f, "Malformed bytecode: a stack-value scope taken from the stack");
        return sp;
    }
    RValue target, key;
    target.kind = key.kind = KIND_UNSET;
    COperandGuard guard;
    uint8_t* slot;
    if (r.scope == TARGET_STACKTOP) {
        target = Load<RValue>(sp);
        guard.Take(VM_TYPE_VARIABLE, sp);
        slot = sp;
    } else if (r.scope == TARGET_ARRAY_STYLE) {
        target = Load<RValue>(sp);
        key = Load<RValue>(sp + 16);
        guard.Take(VM_TYPE_VARIABLE, sp);
        guard.Take(VM_TYPE_VARIABLE, sp + 16);
        slot = sp + 16;
    } else {
        slot = sp - 16;
    }
    RValue result;
    RValue_InitUnset(&result);
    result.flags = 0;
    g_NoInstanceFlag = false;
    GC_PushRoot(nullptr);
    const bool ok = ReadVariable(f, r, &result, &target, &key);
    GC_PopRoots(1);
    if (ok && RValue_GetKind(&result) == KIND_UNSET) ReportPushFailure(f, r, true);
    else if (!ok) ReportPushFailure(f, r, false);
    Store<RValue>(slot, result);
    return slot;
}

}  // namespace

void VM_SetStringLookup(VMStringLookup lookup) { g_stringLookup = lookup; }
void VM_SetRequestStringLookup(VMStringLookup lookup) { g_requestStringLookup = lookup; }

void RValue_CopyRefCounted(RValue* destination, const RValue* source) {
    switch (RValue_GetKind(source)) {
        case KIND_STRING:
            destination->str = source->str;
            if (source->str) RefString_AddRef(source->str);
            break;
        case KIND_ARRAY:
            RValue_AddRef(destination, source);
            if (g_CopyOnWrite && source->arr && !source->arr->owner) source->arr->owner = g_CurrentArrayOwner;
            if (source->arr && source->arr->holder) GC_WriteBarrier(GCContextStack_Top(), source->arr->holder);
            break;
        case KIND_OBJECT:
            destination->obj = source->obj;
            GC_WriteBarrier(GCContextStack_Top(), source->obj);
            break;
        default: destination->i64 = source->i64; break;
    }
}

uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    switch (VM_FirstType(word)) {
        case VM_TYPE_DOUBLE:
        case VM_TYPE_FLOAT:
        case VM_TYPE_LONG:
            sp -= 8;
            std::memcpy(sp, operand, 8);
            return sp;
        case VM_TYPE_INT:
        case VM_TYPE_BOOL:
            sp -= 4;
            std::memcpy(sp, operand, 4);
            return sp;
        case VM_TYPE_VARIABLE: return PushVariable(word, sp, Load<uint32_t>(operand), f);
        case VM_TYPE_STRING: {
            // A new record per push: the string list's text is copied.
            const uint32_t n = Load<uint32_t>(operand);
            const char* text = g_stringLookup ? g_stringLookup(n) : nullptr;
            if (!text) {
                uint32_t length = 0;
                if (!Wad_GetStringEntry(n, &text, &length)) text = nullptr;
            }
            RValue v;
            RValue_NewStringRef(&v, text ? text : "");
            sp -= 8;
            Store<RefString*>(sp, v.str);
            return sp;
        }
        case VM_TYPE_ERROR:
            sp -= 4;
            Store<int32_t>(sp, VM_Field16(word));
            return sp;
        case VM_TYPE_DS: {
            // The remote debugger's string table: only while its code runs.
            const char* text = g_requestStringLookup ? g_requestStringLookup(Load<uint32_t>(operand)) : nullptr;
            RefString* record = nullptr;
            if (text) {
                RValue v;
                RValue_NewStringRef(&v, text);
                record = v.str;
            }
            sp -= 8;
            Store<RefString*>(sp, record);
            return sp;
        }
        default: return sp;
    }
}

uint8_t* DoPushI(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame*) {
    sp -= 4;
    Store<int32_t>(sp, VM_Field16(word));
    return sp;
}

namespace {

// The fast pushes of a local or global: a counted copy of the variable's cell
// with its flags, or undefined after the error for a variable not set yet.
uint8_t* PushCellOf(ZZObjectBase* owner, int32_t id, uint8_t* sp, VMFrame* f, const char* unsetFormat) {
    RValue v;
    v.i64 = 0;
    v.flags = 0;
    v.kind = KIND_UNDEFINED;
    const RValue* cell = owner ? owner->FindSlot(id) : nullptr;
    if (cell) {
        RValue_CopyRefCounted(&v, cell);
        v.flags = cell->flags;
        v.kind = cell->kind;
    } else {
        char text[1024];
        std::snprintf(text, sizeof text, unsetFormat, Variable_GetName(id), id);
        VM_Error(f, text);
    }
    sp -= 16;
    Store<RValue>(sp, v);
    return sp;
}

}  // namespace

uint8_t* DoPushLocal(uint32_t, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const int32_t id = static_cast<int32_t>(Load<uint32_t>(operand) & VM_VARREF_ID_MASK);
    return PushCellOf(f->locals, id, sp, f, "local variable %s(%d) not set before reading it.");
}

uint8_t* DoPushGlobal(uint32_t, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const int32_t id = static_cast<int32_t>(Load<uint32_t>(operand) & VM_VARREF_ID_MASK);
    return PushCellOf(GC_GetGlobalObject(), id, sp, f, "global variable name '%s' index (%d) not set before reading it.");
}

uint8_t* DoPushBuiltin(uint32_t, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const int32_t id = static_cast<int32_t>(Load<uint32_t>(operand) & VM_VARREF_ID_MASK);
    RValue v;
    v.i64 = 0;
    v.flags = 0;
    v.kind = KIND_UNDEFINED;
    if (id < g_BuiltinVariableCount) {
        BuiltinVar_Get(SelfInstance(f), id, ARRAY_WHOLE_VALUE_INDEX, v);
    } else {
        char text[1024];
        std::snprintf(text, sizeof text, "DoPushBuiltin :: variable index is out of range %d max is %d", id,
                      g_BuiltinVariableCount);
        VM_Error(f, text);
    }
    sp -= 16;
    Store<RValue>(sp, v);
    return sp;
}

// ---- pop --------------------------------------------------------------------------------------

uint8_t* Pop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const uint32_t first = VM_FirstType(word), second = VM_SecondType(word);
    if (first == VM_TYPE_ERROR) {
        // Rotation form: the top cell moves D bytes up, the cells between move down.
        const int32_t S = second == VM_TYPE_VARIABLE ? 16 : (second == 0 || second == 3 || second == 6) ? 8 : 4;
        const int32_t D = 4 * static_cast<int8_t>(word & 0xFF);
        const int32_t E = 4 * static_cast<int8_t>((word >> 8) & 0xFF);
        if (D >= S) {
            uint8_t saved[16];
            std::memcpy(saved, sp, static_cast<size_t>(S));
            std::memmove(sp + D - S, sp + D, static_cast<size_t>(S));
            std::memmove(sp, sp + S, static_cast<size_t>(D - S));
            std::memcpy(sp + D - S, saved, static_cast<size_t>(S));
        }
        return sp + E;
    }
    if (first != VM_TYPE_INT && first != VM_TYPE_VARIABLE) {
        VM_Error(f, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }
    RValue value;
    value.i64 = 0;
    value.flags = 0;
    value.kind = KIND_UNDEFINED;
    bool deleteMode = false;
    auto takeValue = [&]() -> bool {
        switch (second) {
            case 0: value.real = Load<double>(sp); value.kind = KIND_REAL; sp += 8; return true;
            case 2: value.real = Load<int32_t>(sp); value.kind = KIND_REAL; sp += 4; return true;
            case 3:
                if (first == VM_TYPE_INT) {
                    value.real = static_cast<double>(Load<int64_t>(sp));
                    value.kind = KIND_REAL;
                } else {
                    value.i64 = Load<int64_t>(sp);
                    value.kind = KIND_INT64;
                }
                sp += 8;
                return true;
            case 4: value.real = Load<int32_t>(sp) ? 1.0 : 0.0; value.kind = KIND_BOOL; sp += 4; return true;
            case 5: value = Load<RValue>(sp); sp += 16; return true;
            case 6: value.str = Load<RefString*>(sp); value.kind = KIND_STRING; sp += 8; return true;
            case 8:
            case 9:
                if (first == VM_TYPE_INT) break;
                deleteMode = second == 8;
                return true;
            default: break;
        }
        VM_Error(f, "Pop :: Execution Engine");
        return false;
    };
    if (first == VM_TYPE_INT && !takeValue()) return sp;
    const uint32_t op = Load<uint32_t>(operand);
    VarRef r = TakeVarRef(word, op & ~VM_VARREF_BYREF, sp, false);
    if (r.scope == kScopeFromStackRefused) {
        RValue_Release(&value);
        VM_Error(f, "Malformed bytecode: a stack-value scope taken from the stack");
        return sp;
    }
    RValue target, key;
    target.kind = key.kind = KIND_UNSET;
    COperandGuard targets;
    if (r.scope == TARGET_STACKTOP) {
        target = Load<RValue>(sp);
        targets.Take(VM_TYPE_VARIABLE, sp);
        sp += 16;
    } else if (r.scope == TARGET_ARRAY_STYLE) {
        target = Load<RValue>(sp);
        key = Load<RValue>(sp + 16);
        targets.Take(VM_TYPE_VARIABLE, sp + 16);
        sp += 32;
    }
    if (first == VM_TYPE_VARIABLE && !takeValue()) return sp;
    if (op & VM_VARREF_BYREF) value.flags &= ~2u;
    if (deleteMode) {
        // Only locals have a defined delete result here.
        bool deleted = false;
        if (r.scope == TARGET_STACKTOP || r.scope == TARGET_ARRAY_STYLE) {
            if (RValue_GetKind(&target) == KIND_UNSET) {
                JS_ThrowReferenceError("Cannot find variable to delete");
            }
        } else if (r.scope == TARGET_LOCAL && f->locals) {
            deleted = RValue_GetKind(f->locals->FindOrAddVar(r.id)) == KIND_UNDEFINED;
        }
        if (r.scope == TARGET_ARRAY_STYLE && RValue_GetKind(&target) == KIND_OBJECT && target.obj) {
            RValue name;
            if (KeyText(&key, &name)) {
                deleted = JS_DeleteProperty(target.obj, RValue_StringText(&name), false);
                RValue_Release(&name);
            }
        }
        RValue b;
        b.real = deleted ? 1.0 : 0.0;
        b.flags = 0;
        b.kind = KIND_BOOL;
        sp -= 16;
        Store<RValue>(sp, b);
        return sp;
    }
    if (second == 9) return sp;
    PendingIndexError.pending = 0;
    bool ok;
    try {
        ok = AccessVariable<Access::Write>(f, r, &value, &target, &key);
    } catch (...) {
        RValue_Release(&value);
        throw;
    }
    if (!ok || PendingIndexError.pending) {
        char text[1024];
        if (PendingIndexError.pending) {
            PendingIndexError.pending = 0;
            std::snprintf(text, sizeof text,
                          "Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
                          PendingIndexError.index, PendingIndexError.length, r.scope, Variable_GetName(r.id), r.id,
                          r.index);
        } else if (g_ManagedObjectGuard.readOnlyDepth > 0) {
            std::snprintf(text, sizeof text, "Pop :: Execution Error - Variable set failed %s. %s", Variable_GetName(r.id),
                          g_ManagedObjectGuard.reason ? g_ManagedObjectGuard.reason : "");
        } else {
            std::snprintf(text, sizeof text, "Pop :: Execution Error - Variable set failed %s - read only variable?",
                          Variable_GetName(r.id));
        }
        VM_Error(f, text);
    }
    // The store copied the value with its own reference.
    RValue_Release(&value);
    return sp;
}

uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    if (word >= 0xFF000000u) return VM_DoBreak(word, sp, operand, f, true);
    switch (VM_FirstType(word)) {
        case VM_TYPE_VARIABLE: {
            RValue v = Load<RValue>(sp);
            if (v.kind == KIND_UNSET) {
                JS_ThrowReferenceError("DoPopNull : Could not find variable");
                return sp + 16;
            }
            RValue_Release(&v);
            return sp + 16;
        }
        case VM_TYPE_STRING: {
            RefString* s = Load<RefString*>(sp);
            if (s) RefString_Release(s);
            return sp + 8;
        }
        default: return sp + VM_STACK_CELL[VM_FirstType(word)];
    }
}

uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame*) {
    const uint32_t type = (word >> 16) & 0xFF;
    if (type >= 7) return sp;
    const uint32_t field = word & 0xFFFF;
    if (field & 0x8000) {
        const int32_t cell = type == VM_TYPE_INT ? 4 : type == VM_TYPE_VARIABLE ? 16 : 0;
        if (!cell) {
            Error_Raise("Argument type %d currently unhandled by DoDup swap mode", static_cast<int32_t>(type));
            return sp;
        }
        const int32_t n = static_cast<int32_t>(field & 0x7FF), m = static_cast<int32_t>((field >> 11) & 0xF);
        // The top n cells go below the next m cells.
        uint8_t tmp[16 * 2048];
        const size_t top = static_cast<size_t>(n * cell), below = static_cast<size_t>(m * cell);
        if (top > sizeof tmp) return sp;
        std::memcpy(tmp, sp, top);
        std::memmove(sp, sp + top, below);
        std::memcpy(sp + below, tmp, top);
        return sp;
    }
    const int32_t count = static_cast<int32_t>(field & 0x7FFF) + 1;
    const int32_t cell = VM_STACK_CELL[type];
    const size_t bytes = static_cast<size_t>(count * cell);
    uint8_t* out = sp - bytes;
    std::memmove(out, sp, bytes);
    if (type == VM_TYPE_VARIABLE) {
        for (int32_t k = 0; k < count; ++k) {
            RValue v = Load<RValue>(out + 16 * k);
            if (RValue_IsCounted(&v)) {
                RValue copy;
                RValue_CopyRefCounted(&copy, &v);
            }
        }
    } else if (type == VM_TYPE_STRING) {
        for (int32_t k = 0; k < count; ++k) {
            RefString* s = Load<RefString*>(out + 8 * k);
            RValue v;
            RValue_NewStringRef(&v, s ? RefString_Text(s) : "");
            Store<RefString*>(out + 8 * k, v.str);
        }
    }
    return out;
}

uint8_t* DoPopLocalFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const uint32_t op = Load<uint32_t>(operand);
    const int32_t id = static_cast<int32_t>(op & VM_VARREF_ID_MASK);
    int32_t index = ARRAY_WHOLE_VALUE_INDEX;
    if (!(op & VM_VARREF_NO_INDEX)) {
        index = Load<int32_t>(sp);
        sp += 4;
    }
    (void)word;
    RValue value = Load<RValue>(sp);
    if (f->locals) {
        GC_PushRoot(f->locals);
        if (f->locals->varCountHint != 0) Array_SetElement(f->locals->FindOrAddVar(id), &value, f->locals, index);
        GC_PopRoots(1);
    }
    RValue_Release(&value);
    return sp + 16;
}

uint8_t* DoConvIntToVarFast(uint32_t, uint8_t* sp, const uint8_t*, VMFrame*) {
    RValue v;
    v.real = static_cast<double>(Load<int32_t>(sp));
    v.flags = 0;
    v.kind = KIND_REAL;
    sp -= 12;
    Store<RValue>(sp, v);
    return sp;
}

// ---- the typed fast pushes and pops --------------------------------------------------------
//
// Chosen at preparation for a whole-value access with the scope in the word.
// Each takes the one case that needs neither counting nor the collector (a
// plain value moved between a cell it finds and the stack) and hands every
// other to the generic handler, so what they do is what that one does.

namespace {

using namespace VMFast;

// A whole-value read of a cell that holds a plain value.
inline uint8_t* PushPlain(const RValue* cell, uint8_t* sp) {
    g_NoInstanceFlag = false;
    sp -= 16;
    std::memcpy(sp, static_cast<const void*>(cell), 16);
    return sp;
}

uint8_t* DoPushLocalVarFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const uint32_t op = VMFast::Operand(operand);
    if (const RValue* cell = LocalRead(f, op)) return PushPlain(cell, sp);
    return PushVariable(word, sp, op, f);
}

uint8_t* DoPushSelfFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const uint32_t op = VMFast::Operand(operand);
    if (const RValue* cell = SelfRead(f, op)) return PushPlain(cell, sp);
    return PushVariable(word, sp, op, f);
}

uint8_t* DoPushArgumentFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const uint32_t op = VMFast::Operand(operand);
    if (const RValue* cell = ArgumentRead(f, op, BuiltinVar_InstanceCount)) return PushPlain(cell, sp);
    return PushVariable(word, sp, op, f);
}

// argument0 to argument15 read in the builtin scope (BuiltinArgumentRead).
uint8_t* DoPushBuiltinFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const uint32_t op = VMFast::Operand(operand);
    if (const RValue* cell = BuiltinArgumentRead(op, BuiltinVar_InstanceCount)) return PushPlain(cell, sp);
    return PushVariable(word, sp, op, f);
}

uint8_t* DoPushLocalFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    if (const RValue* cell = PushlRead(f, VMFast::Operand(operand))) {
        sp -= 16;
        std::memcpy(sp, static_cast<const void*>(cell), 16);
        return sp;
    }
    return DoPushLocal(word, sp, operand, f);
}

// The first store of a plain value into a variable self does not have yet (a
// constructor filling its new struct): what the generic store does then, a
// new cell of the object's kind for new variables with the value copied in.
// Not for an instance's builtin variables (its fields), an engine object's
// accessor properties (its prototype's setters), nor a new cell of a kind
// the assignment would release or tell the collector of.
}  // namespace

bool VM_SelfStoreNew(ZZObjectBase* self, int32_t id, const uint8_t* sp) {
    if (self->objectKind == OBJECT_KIND_INSTANCE ? id < BuiltinVar_InstanceCount
                                                 : self->objectKind != OBJECT_KIND_STRUCT)
        return false;
    if (self->prototype && self->prototype->objectKind == OBJECT_KIND_SHARED_PROTOTYPE) return false;
    RValue v;
    std::memcpy(static_cast<void*>(&v), sp, 16);
    const uint32_t kind = static_cast<uint32_t>(self->newVarKind);
    if (RValue_IsCounted(&v) || ((kNotPlainKinds >> (kind & 31)) & 1)) return false;
    const int32_t roots = GCContextStack_CountInline();
    GCContextStack_PushInline(self);
    *self->AddAbsentVar(id) = v;
    GCContextStack_RestoreInline(roots);
    return true;
}

namespace {

uint8_t* DoPopSelfFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const uint32_t op = VMFast::Operand(operand);
    if ((op & kPlainRefMask) == kPlainRef && f->self) {
        RValue* cell = f->self->FindSlot(Id(op));
        if (cell ? StorePlain(cell, sp) : VM_SelfStoreNew(f->self, Id(op), sp)) {
            PendingIndexError.pending = 0;
            return sp + 16;
        }
    }
    return Pop(word, sp, operand, f);
}

uint8_t* DoPopLocalPlainFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    if (LocalStore(f, VMFast::Operand(operand), sp)) return sp + 16;
    return DoPopLocalFast(word, sp, operand, f);
}

// A variable of the struct value on top (o.x with o a struct).
uint8_t* DoPushFieldFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const uint32_t op = VMFast::Operand(operand);
    if ((op & kPlainRefMask) == kPlainRef) {
        const RValue target = Load<RValue>(sp);
        if (const RValue* cell = PlainCell(FieldCell(&target, Id(op), BuiltinVar_InstanceCount))) {
            // The struct on the stack holds no count: the cell takes its place.
            g_NoInstanceFlag = false;
            std::memcpy(sp, static_cast<const void*>(cell), 16);
            return sp;
        }
    }
    return PushVariable(word, sp, op, f);
}

// o.x = v with o a struct: the struct value on top, v below it.
uint8_t* DoPopFieldFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const uint32_t op = VMFast::Operand(operand);
    if ((op & kPlainRefMask) == kPlainRef) {
        const RValue target = Load<RValue>(sp);
        if (StorePlain(FieldCell(&target, Id(op), BuiltinVar_InstanceCount), sp + 16)) {
            PendingIndexError.pending = 0;
            return sp + 32;
        }
    }
    return Pop(word, sp, operand, f);
}

}  // namespace

bool VMFast::StoreStruct(ZZObjectBase* locals, RValue* cell, const uint8_t* sp) {
    if (!cell || !(PlainKind(cell->kind) || (cell->kind == KIND_OBJECT && !RValue_IsAccessorObject(cell)))) return false;
    RValue v;
    std::memcpy(static_cast<void*>(&v), sp, 16);
    if (v.obj) GC_WriteBarrier(locals, v.obj);
    *cell = v;
    return true;
}

// Chosen once when a buffer is prepared.
VMHandler VM_FastHandler(uint32_t word, uint8_t* form) {
    const uint32_t slot = VM_Slot(word);
    const bool variable = VM_FirstType(word) == VM_TYPE_VARIABLE && (word & VM_OPERAND_BIT);
    *form = VM_INLINE_NONE;
    if (variable && slot == VM_SLOT_PUSHL) {
        *form = VM_INLINE_PUSHL;
        return DoPushLocalFast;
    }
    if (variable && slot == VM_SLOT_PUSH) {
        switch (VM_Field16(word)) {
            case TARGET_LOCAL: *form = VM_INLINE_PUSH_LOCAL; return DoPushLocalVarFast;
            case TARGET_SELF: *form = VM_INLINE_PUSH_SELF; return DoPushSelfFast;
            case TARGET_ARGUMENTS: *form = VM_INLINE_PUSH_ARG; return DoPushArgumentFast;
            case TARGET_BUILTIN: *form = VM_INLINE_PUSH_BUILTIN; return DoPushBuiltinFast;
            case TARGET_STACKTOP: *form = VM_INLINE_PUSH_FIELD; return DoPushFieldFast;
            default: break;
        }
    }
    if (variable && slot == VM_SLOT_POP && VM_SecondType(word) == VM_TYPE_VARIABLE) {
        if (VM_Field16(word) == TARGET_SELF) {
            *form = VM_INLINE_POP_SELF;
            return DoPopSelfFast;
        }
        if (VM_Field16(word) == TARGET_LOCAL) {
            *form = VM_INLINE_POP_LOCAL;
            return DoPopLocalPlainFast;
        }
        if (VM_Field16(word) == TARGET_STACKTOP) {
            *form = VM_INLINE_POP_FIELD;
            return DoPopFieldFast;
        }
    }
    if (slot == VM_SLOT_CONV && (word & 0xF00u) == 0 && VM_FirstType(word) == VM_TYPE_INT &&
        VM_SecondType(word) == VM_TYPE_VARIABLE)
        return DoConvIntToVarFast;
    return nullptr;
}
