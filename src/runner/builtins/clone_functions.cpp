#include "runner/builtins/clone_functions.h"

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/code/js_object.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"
#include "runner/core/varmap.h"

namespace {

constexpr int32_t kWhole = ARRAY_WHOLE_VALUE_INDEX;

// Source array record or object -> the value of its copy (a bitwise copy: the
// copy itself is held by the value being built).
HashMap<void*, RValue>* g_memo = nullptr;

HashMap<void*, RValue>& Memo() {
    if (!g_memo) g_memo = new HashMap<void*, RValue>(8);
    return *g_memo;
}

// Arrays and structs open on the path to the value in hand: of the copy pass,
// and of the fix-up pass.
int32_t g_copyNesting = 0;
int32_t g_fixNesting = 0;

// One level of a pass for the scope.
class NestingLevel {
public:
    explicit NestingLevel(int32_t* count) : count_(count) { ++*count_; }
    ~NestingLevel() { --*count_; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;
    // False, with the error raised, when the level lies deeper than a pass
    // follows: the container is then left as it is.
    bool Admitted() const {
        if (*count_ <= kValueMaxNesting) return true;
        Error_Raise("variable_clone :: arrays and structs nested deeper than %d", kValueMaxNesting);
        return false;
    }

private:
    int32_t* count_;
};

void SetObject(RValue* result, ZZObjectBase* o) {
    RValue_Release(result);
    result->obj = o;
    result->flags = 0;
    result->kind = KIND_OBJECT;
}

void CopyArray(RValue* result, ZZObjectBase* self, ZZObjectBase* other, const RValue* source, int32_t depth,
               PtrPtrMap* clones) {
    const NestingLevel level(&g_copyNesting);
    if (!level.Admitted()) return;
    ArrayRecord* from = source->arr;
    ArrayRecord* to = Array_New();
    to->owner = g_CurrentArrayOwner;
    RValue_Release(result);
    result->arr = to;
    result->flags = 0;
    result->kind = KIND_ARRAY;
    Memo().Insert(from, *result);
    clones->Insert(from->holder, to->holder);
    // From the last element, so that the storage is allocated once.
    for (int32_t i = from->length - 1; i >= 0; --i) {
        RValue e{};  // unset, so that a kind the copy leaves alone stays unset
        e.kind = KIND_UNSET;
        const RValueReleaser releaseElement{&e};
        VariableClone_Copy(&e, self, other, &from->elements[i], depth - 1, clones);
        Array_StoreElement(result, &e, self, i);
    }
}

// The store of a variable into a struct or method (never an instance): its own
// cell, or an accessor its prototype defines, through the array store.
void StoreVariable(ZZObjectBase* o, int32_t id, const RValue* value) {
    RValue* cell = o->FindSlot(id);
    if (!cell && o->prototype) {
        RValue* inherited = o->prototype->FindSlot(id);
        if (inherited && RValue_GetKind(inherited) == KIND_OBJECT && inherited->obj &&
            inherited->obj->objectKind == OBJECT_KIND_ACCESSOR)
            cell = inherited;
    }
    if (!cell) cell = o->FindOrAllocSlot(id);
    Array_SetElement(cell, value, o, kWhole);
}

void CopyVariables(ZZObjectBase* copy, ZZObjectBase* self, ZZObjectBase* other, const ZZObjectBase* source,
                   int32_t depth, PtrPtrMap* clones) {
    const VarMap* map = source->varMap;
    if (!map) return;
    for (int32_t i = 0; i < map->capacity; ++i) {
        const VarMapEntry e = map->entries[i];
        if (e.hash == 0 || RValue_GetKind(e.cell) == KIND_UNSET) continue;
        RValue v{};  // unset, as for an element
        v.kind = KIND_UNSET;
        const RValueReleaser releaseValue{&v};
        VariableClone_Copy(&v, self, other, e.cell, depth - 1, clones);
        StoreVariable(copy, e.id, &v);
    }
}

ZZObjectBase* NewMethodLike(const CScriptRef* m) {
    auto* c = new CScriptRef(0, KIND_UNSET);
    c->script = m->script;
    c->builtin = m->builtin;
    c->function = m->function;
    RValue_Copy(&c->localsReceiver, &m->localsReceiver);
    c->boundSelf = m->boundSelf;
    if (RValue_GetKind(&c->boundSelf) == KIND_OBJECT && c->boundSelf.obj) GC_WriteBarrier(c, c->boundSelf.obj);
    c->statics = m->statics;
    if (c->statics) GC_WriteBarrier(c, c->statics);
    for (int i = 0; i < 3; ++i) c->extra[i] = m->extra[i];
    c->extensionIndex = m->extensionIndex;
    c->flags = m->flags;
    return c;
}

void CopyObject(RValue* result, ZZObjectBase* self, ZZObjectBase* other, const RValue* source, int32_t depth,
                PtrPtrMap* clones) {
    ZZObjectBase* from = source->obj;
    if (!from) {
        Error_Raise("variable_clone(): Trying to clone variable of object type but object pointer is null");
        return;
    }
    const NestingLevel level(&g_copyNesting);
    const bool walked = from->objectKind == OBJECT_KIND_STRUCT || from->objectKind == OBJECT_KIND_METHOD;
    if (walked && !level.Admitted()) return;
    ZZObjectBase* copy;
    switch (from->objectKind) {
        case OBJECT_KIND_STRUCT:
            copy = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
            Struct_InitObjectPrototype(copy);
            break;
        case OBJECT_KIND_METHOD: copy = NewMethodLike(static_cast<const CScriptRef*>(from)); break;
        case OBJECT_KIND_SHARED_PROTOTYPE: Error_Raise("variable_clone(): Unable to clone a static structure"); return;
        default:
            GameConsole.Output(
                "variable_clone(): Trying to clone unsupported object type - object will only be shallow copied\n");
            RValue_Assign(result, source);
            return;
    }
    copy->className = from->className;
    copy->prototype = from->prototype;
    if (copy->prototype) GC_WriteBarrier(copy, copy->prototype);
    SetObject(result, copy);
    Memo().Insert(from, *result);
    clones->Insert(from, copy);
    // The copy is filled while only the memo knows it: the context stack
    // keeps the collector's write barrier on it.
    GC_PushRoot(copy);
    struct Pop {
        ~Pop() { GC_PopRoots(1); }
    } pop;
    CopyVariables(copy, self, other, from, depth, clones);
}

bool IsMethodValue(const RValue* v) {
    return RValue_GetKind(v) == KIND_OBJECT && v->obj && v->obj->objectKind == OBJECT_KIND_METHOD;
}

// One element of a walked container.
void FixElement(RValue* e, int32_t depth, PtrPtrMap* clones, PtrSet* visited) {
    if (!IsMethodValue(e)) {
        Fixup_Scriptrefs(e, depth - 1, clones, visited);
        return;
    }
    auto* m = static_cast<CScriptRef*>(e->obj);
    visited->Insert(m, m);
    if (RValue_GetKind(&m->boundSelf) != KIND_OBJECT || !m->boundSelf.obj) return;
    if (void** copy = clones->Find(m->boundSelf.obj)) {
        m->boundSelf.obj = static_cast<ZZObjectBase*>(*copy);
        GC_WriteBarrier(m, m->boundSelf.obj);
    }
}

void F_VariableClone(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    // Nothing to copy: undefined.
    if (argc < 1) return;
    int32_t depth = argc >= 2 ? ZZGI32(args, 1) : VARIABLE_CLONE_DEFAULT_DEPTH;
    if (depth < 0) depth = 0;
    PtrPtrMap clones(8);
    PtrSet visited(8);
    struct ClearMemo {
        ~ClearMemo() { VariableClone_ClearMemo(); }
    } clear;
    VariableClone_Copy(&result, Object_FromInstance(self), Object_FromInstance(other), &args[0], depth, &clones);
    VariableClone_ClearMemo();
    Fixup_Scriptrefs(&result, depth, &clones, &visited);
}

constexpr BuiltinFunctionEntry kCloneBuiltins[] = {
    {"variable_clone", F_VariableClone, -1},
};

}  // namespace

void VariableClone_Copy(RValue* result, ZZObjectBase* self, ZZObjectBase* other, const RValue* source, int32_t depth,
                        PtrPtrMap* clones) {
    KV_ASSERT(Thread_IsMain());
    const uint32_t kind = RValue_GetKind(source);
    void* key = kind == KIND_ARRAY ? static_cast<void*>(source->arr) : kind == KIND_OBJECT ? source->obj : nullptr;
    if (key) {
        if (const RValue* seen = Memo().Find(key)) {
            RValue_Assign(result, seen);
            return;
        }
    }
    if (depth < 0) {
        RValue_Assign(result, source);
        return;
    }
    switch (kind) {
        case KIND_UNSET: Error_Raise("variable_clone :: argument is unset"); return;
        case KIND_ARRAY:
            if (source->arr) CopyArray(result, self, other, source, depth, clones);
            else RValue_Assign(result, source);
            return;
        case KIND_OBJECT: CopyObject(result, self, other, source, depth, clones); return;
        case KIND_VEC3:
        case KIND_VEC4:
        case KIND_VEC44:
        case KIND_ACCESSOR:
        case KIND_NULL:
        case KIND_ITERATOR: return;
        default: RValue_Assign(result, source); return;
    }
}

void VariableClone_ClearMemo() {
    KV_ASSERT(Thread_IsMain());
    if (g_memo) g_memo->Clear();
}

void Fixup_Scriptrefs(const RValue* value, int32_t depth, PtrPtrMap* clones, PtrSet* visited) {
    KV_ASSERT(Thread_IsMain());
    if (depth <= 0) return;
    switch (RValue_GetKind(value)) {
        case KIND_ARRAY: {
            ArrayRecord* a = value->arr;
            if (!a) {
                Error_Raise("Fixup_Scriptrefs: NULL array pointer");
                return;
            }
            if (visited->Find(a->holder)) return;
            const NestingLevel level(&g_fixNesting);
            if (!level.Admitted()) return;
            visited->Insert(a->holder, a->holder);
            for (int32_t i = a->length - 1; i >= 0; --i) FixElement(&a->elements[i], depth, clones, visited);
            return;
        }
        case KIND_OBJECT: {
            ZZObjectBase* o = value->obj;
            if (!o) {
                Error_Raise("Fixup_Scriptrefs: NULL object pointer");
                return;
            }
            if (visited->Find(o)) return;
            const NestingLevel level(&g_fixNesting);
            if (!level.Admitted()) return;
            visited->Insert(o, o);
            for (int32_t i = 0; o->varMap && i < o->varMap->capacity; ++i) {
                const VarMapEntry& e = o->varMap->entries[i];
                if (e.hash) FixElement(e.cell, depth, clones, visited);
            }
            return;
        }
        default: return;
    }
}

std::span<const BuiltinFunctionEntry> CloneFunctions_Builtins() { return kCloneBuiltins; }
