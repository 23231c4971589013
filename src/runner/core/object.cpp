// The base behaviour of collector-owned objects: variables, typed stores, weak
// reference lists and release. Marking lives with the collector (gc_marking.cpp), the
// pools and the concrete classes in object_kinds.cpp.
#include "runner/core/object.h"

#include <cstdio>
#include <cstdlib>

#include "runner/base/memory.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"
#include "runner/core/refstring.h"
#include "runner/core/value_helpers.h"
#include "runner/core/variables.h"
#include "runner/core/varmap.h"

ObjectServices g_ObjectServices{};
InstanceServices g_InstanceServices{};

namespace {

inline void SetUndefined(RValue* cell) {
    cell->i64 = 0;
    cell->flags = 0;
    cell->kind = KIND_UNDEFINED;
}

bool IsCollectedKind(uint32_t kind) { return kind != KIND_UNSET && ((RVALUE_COLLECTED_MASK >> (kind & 31)) & 1); }

}  // namespace

ZZObjectBase::ZZObjectBase(int32_t hint, int32_t newVarKindIn)
    : varCountHint(hint), creationPass(GC_GetPassCounter()), newVarKind(newVarKindIn) {
    varCountHintMax = hint;
}

ZZObjectBase::~ZZObjectBase() {
    // An object deleted while the collector still knows it (a subsystem
    // deleting its own object) must not stay behind in the table, a set or
    // the gray list.
    if (tableIndex >= 0 || (flags & (OBJECT_FLAG_QUEUED | OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY)))
        GC_OnObjectDeleted(this);
    // Nor may a weak reference go on pointing here.
    for (uint32_t i = 0; i < weakRefCount; ++i)
        if (weakRefs[i]->target == this) weakRefs[i]->target = nullptr;
    if (varMap) {
        for (int32_t i = 0; i < varMap->capacity; ++i) {
            VarMapEntry& e = varMap->entries[i];
            if (!e.hash) continue;
            RValue_Release(e.cell);
            SetUndefined(e.cell);
            RValuePool_Free(e.cell, nullptr);
        }
        VarMap_Free(varMap);
        varMap = nullptr;
    }
    KV_FREE(weakRefs);
    weakRefs = nullptr;
    weakRefCount = 0;
    prototype = nullptr;
}

// ---- variables ---------------------------------------------------------------------

RValue* ZZObjectBase::NewCell() const {
    RValue* cell = RValuePool_Alloc();
    cell->i64 = 0;
    cell->flags = 0;
    cell->kind = static_cast<uint32_t>(newVarKind);
    return cell;
}

RValue* ZZObjectBase::NewVariable(int32_t id) {
    if (!varMap) varMap = VarMap_Create();
    RValue* cell = NewCell();
    varMap->Insert(id, cell);
    return cell;
}

RValue* ZZObjectBase::AddAbsentVar(int32_t id) {
    if (!varMap) varMap = VarMap_Create();
    RValue* cell = NewCell();
    varMap->InsertAbsent(id, cell);
    return cell;
}

RValue* ZZObjectBase::FindOrAddVar(int32_t id) {
    if (varMap)
        if (RValue* cell = varMap->Find(id)) return cell;
    return NewVariable(id);
}

RValue* ZZObjectBase::GetVarRefForWrite(int32_t id) { return FindOrAddVar(id); }

RValue* ZZObjectBase::GetVarRef(int32_t id) {
    if (!varMap) varMap = VarMap_Create();
    RValue* cell = varMap->Find(id);
    // Prototypes share their variables: the cell found there is the result.
    for (ZZObjectBase* p = prototype; !cell && p; p = p->prototype)
        if (p->varMap) cell = p->varMap->Find(id);
    if (!cell) return NewVariable(id);
    if (RValue_GetKind(cell) == KIND_OBJECT && cell->obj && cell->obj->objectKind == OBJECT_KIND_ACCESSOR) {
        auto* result = static_cast<RValue*>(Nursery_Alloc(sizeof(RValue)));
        if (!result) return cell;
        SetUndefined(result);
        Array_GetElement(result, cell, this, ARRAY_WHOLE_VALUE_INDEX, false, false);
        return result;
    }
    return cell;
}

RValue* ZZObjectBase::FindVarByName(const char* name) const {
    const int32_t id = name ? Variable_FindId(name) : -1;
    return id < 0 ? nullptr : FindSlot(id);
}

RValue* ZZObjectBase::FindOrAllocSlotByName(const char* name) {
    const int32_t id = Variable_FindOrAddId(name);
    return id < 0 ? nullptr : FindOrAddVar(id);
}

void ZZObjectBase::SetClassName(ZZObjectBase* object, const char* name) {
    if (!object || (object->flags & OBJECT_FLAG_CLASS_NAMED)) return;
    object->className = name;
    object->flags |= OBJECT_FLAG_CLASS_NAMED;
}

bool ZZObjectBase::HasVar(const char* name) const {
    const RValue* cell = FindVarByName(name);
    return cell && RValue_GetKind(cell) != KIND_UNSET;
}

RValue* ZZObjectBase::GetDisposeVar() {
    if (!GC_IsGameRunning()) return nullptr;
    const int32_t id = GC_GetDisposeVarId();
    if (id < 0) return nullptr;
    RValue* cell = FindSlot(id);
    return cell && RValue_GetKind(cell) == KIND_OBJECT ? cell : nullptr;
}

// ---- typed stores --------------------------------------------------------------------

RValue* ZZObjectBase::StoreCell(int32_t id) {
    if (!(flags & OBJECT_FLAG_LIVE)) return nullptr;
    RValue* cell = FindOrAddVar(id);
    RValue_Release(cell);
    return cell;
}

RValue* ZZObjectBase::AddRValue(int32_t id, const RValue* source, uint32_t valueFlags) {
    if (!(flags & OBJECT_FLAG_LIVE)) return nullptr;
    RValue* cell = FindOrAddVar(id);
    // The copy's write barrier sees this object as the container. The new
    // reference is taken before the old one is dropped: the source may live
    // inside what the cell holds.
    RValue incoming;
    GC_PushRoot(this);
    RValue_Copy(&incoming, source);
    GC_PopRoots(1);
    RValue old = *cell;
    RValue_Release(&old);
    const uint32_t oldKind = RValue_GetKind(&old);
    if (RValue_GetKind(&incoming) == KIND_UNDEFINED && IsCollectedKind(oldKind))
        GC_TrackMaxGeneration(oldKind == KIND_ARRAY ? (old.arr ? old.arr->holder : nullptr) : old.obj);
    *cell = incoming;
    cell->flags = valueFlags;
    return cell;
}

namespace {
// The rest of every typed store once StoreCell has released the old value:
// init writes payload and kind, then the flags are set. Null stays null.
template <class Init>
RValue* FillCell(RValue* cell, uint32_t valueFlags, Init init) {
    if (!cell) return nullptr;
    init(cell);
    cell->flags = valueFlags;
    return cell;
}
}  // namespace

RValue* ZZObjectBase::AddInt(int32_t id, int32_t value, uint32_t valueFlags) { return AddReal(id, value, valueFlags); }

RValue* ZZObjectBase::AddReal(int32_t id, double value, uint32_t valueFlags) {
    return FillCell(StoreCell(id), valueFlags, [value](RValue* cell) { RValue_InitReal(cell, value); });
}

RValue* ZZObjectBase::AddObject(int32_t id, ZZObjectBase* object, uint32_t valueFlags) {
    RValue* cell = FillCell(StoreCell(id), valueFlags, [object](RValue* c) { RValue_InitObject(c, object); });
    if (cell) GC_WriteBarrier(this, object);
    return cell;
}

RValue* ZZObjectBase::AddString(int32_t id, const char* text, uint32_t valueFlags) {
    return FillCell(StoreCell(id), valueFlags, [text](RValue* cell) { RValue_NewStringRef(cell, text); });
}

RValue* ZZObjectBase::AddInt64(int32_t id, int64_t value, uint32_t valueFlags) {
    return FillCell(StoreCell(id), valueFlags, [value](RValue* cell) { RValue_InitInt64(cell, value); });
}

RValue* ZZObjectBase::AddBool(int32_t id, bool value, uint32_t valueFlags) {
    return FillCell(StoreCell(id), valueFlags, [value](RValue* cell) { RValue_InitBool(cell, value); });
}

RValue* ZZObjectBase::AddReference(int32_t id, int64_t reference, uint32_t valueFlags) {
    return FillCell(StoreCell(id), valueFlags, [reference](RValue* cell) {
        cell->i64 = reference;
        cell->kind = KIND_REF;
    });
}

namespace {
// The id a by-name store writes, or -1 when the store must do nothing.
int32_t StoreId(const ZZObjectBase* object, const char* name) {
    if (!(object->flags & OBJECT_FLAG_LIVE)) return -1;
    return Variable_FindOrAddId(name);
}
}  // namespace

RValue* ZZObjectBase::AddRValueByName(const char* name, const RValue* source, uint32_t valueFlags) {
    const int32_t id = StoreId(this, name);
    return id < 0 ? nullptr : AddRValue(id, source, valueFlags);
}
RValue* ZZObjectBase::AddIntByName(const char* name, int32_t value, uint32_t valueFlags) {
    const int32_t id = StoreId(this, name);
    return id < 0 ? nullptr : AddInt(id, value, valueFlags);
}
RValue* ZZObjectBase::AddRealByName(const char* name, double value, uint32_t valueFlags) {
    const int32_t id = StoreId(this, name);
    return id < 0 ? nullptr : AddReal(id, value, valueFlags);
}
RValue* ZZObjectBase::AddObjectByName(const char* name, ZZObjectBase* object, uint32_t valueFlags) {
    const int32_t id = StoreId(this, name);
    return id < 0 ? nullptr : AddObject(id, object, valueFlags);
}
RValue* ZZObjectBase::AddStringByName(const char* name, const char* text, uint32_t valueFlags) {
    const int32_t id = StoreId(this, name);
    return id < 0 ? nullptr : AddString(id, text, valueFlags);
}
RValue* ZZObjectBase::AddInt64ByName(const char* name, int64_t value, uint32_t valueFlags) {
    const int32_t id = StoreId(this, name);
    return id < 0 ? nullptr : AddInt64(id, value, valueFlags);
}
RValue* ZZObjectBase::AddBoolByName(const char* name, bool value, uint32_t valueFlags) {
    const int32_t id = StoreId(this, name);
    return id < 0 ? nullptr : AddBool(id, value, valueFlags);
}
RValue* ZZObjectBase::AddReferenceByName(const char* name, int64_t reference, uint32_t valueFlags) {
    const int32_t id = StoreId(this, name);
    return id < 0 ? nullptr : AddReference(id, reference, valueFlags);
}
RValue* ZZObjectBase::AddPtrByName(const char* name, void* pointer, uint32_t valueFlags) {
    const int32_t id = StoreId(this, name);
    if (id < 0) return nullptr;
    return FillCell(StoreCell(id), valueFlags, [pointer](RValue* cell) {
        cell->ptr = pointer;
        cell->kind = KIND_PTR;
    });
}

// ---- weak references -----------------------------------------------------------------

void ZZObjectBase::AddWeakRef(CWeakRef* weakRef) {
    // Grown to exactly the new count: objects rarely have more than one.
    auto* grown = static_cast<CWeakRef**>(KV_REALLOC(weakRefs, sizeof(CWeakRef*) * (uint64_t(weakRefCount) + 1), false));
    if (!grown) {
        std::fprintf(stderr, "out of memory for a weak reference list\n");
        std::abort();
    }
    weakRefs = grown;
    weakRefs[weakRefCount++] = weakRef;
    GC_WriteBarrier(this, weakRef);
}

void ZZObjectBase::RemoveWeakRef(CWeakRef* weakRef) {
    for (uint32_t i = 0; i < weakRefCount; ++i) {
        if (weakRefs[i] != weakRef) continue;
        weakRefs[i] = weakRefs[--weakRefCount];
        return;
    }
}

// ---- release ---------------------------------------------------------------------------

void ZZObjectBase::ReleaseVariables(bool keepSmallMap, GCDeferralRecord* deferral) {
    if (VarMap* map = varMap) {
        map->CellsChanged();
        RValueBatch* batch = deferral ? GCDeferral_Batch(deferral) : nullptr;
        for (int32_t i = 0; i < map->capacity; ++i) {
            VarMapEntry& e = map->entries[i];
            if (!e.hash) continue;
            RValue* cell = e.cell;
            const uint32_t kind = RValue_GetKind(cell);
            if (deferral && kind == KIND_ARRAY) {
                // Array counts are dropped on the main thread, which then
                // returns the cell. (A string's count is atomic and its last
                // release serialised: it goes here, on whichever thread frees.)
                GCDeferral_AddRelease(deferral, cell, true);
            } else {
                RValue_Release(cell);
                SetUndefined(cell);
                RValuePool_Free(cell, batch);
            }
            if (keepSmallMap) {
                e.hash = 0;
                e.cell = nullptr;
                --map->count;
            }
        }
        if (!keepSmallMap || map->capacity > 8) {
            VarMap_Free(map);
            varMap = nullptr;
        }
    }
    prototype = nullptr;
}

void ZZObjectBase::Free(bool keepSmallMap) {
    PreFree();
    ReleaseVariables(keepSmallMap, nullptr);
}

void ZZObjectBase::FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) { ReleaseVariables(keepSmallMap, deferral); }

void ZZObjectBase::PreFree() {
    for (uint32_t i = 0; i < weakRefCount; ++i) weakRefs[i]->target = nullptr;
    KV_FREE(weakRefs);
    weakRefs = nullptr;
    weakRefCount = 0;
}
