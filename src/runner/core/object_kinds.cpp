// Methods, weak references, the object container, the struct pools and the
// release of dead objects.
#include "runner/core/object_kinds.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory_pool.h"
#include "runner/core/gc.h"
#include "runner/core/reftype.h"
#include "runner/core/value_convert.h"
#include "runner/core/variables.h"

ZZObjectBase* g_pMethodPrototype = nullptr;
ZZObjectBase* g_pInstancePrototype = nullptr;

namespace {

int32_t g_instanceVariableCount = 0;

// Per-kind pools, linked through poolNext (main thread), and the lists the
// collector thread fills until the main thread splices them in.
ZZObjectBase* g_pools[OBJECT_KIND_COUNT];
int32_t g_poolCounts[OBJECT_KIND_COUNT];
ZZObjectBase* g_threadHeads[OBJECT_KIND_COUNT];
ZZObjectBase* g_threadTails[OBJECT_KIND_COUNT];
int32_t g_threadCounts[OBJECT_KIND_COUNT];

// Plain structs the collector thread frees are kept by address (see
// memory_pool.h, PoolFreeBitsSet): in a record per memory chunk holding
// structs, named by the chunk's own record in the memory manager (its `user`)
// once a struct is made there. The pool hands them out lowest first once its
// list (what the main thread freed itself, last in, first out) is empty.
// Main thread; the batch's thread only marks (StructPool_PushDeferred).
PoolFreeBitsSet g_structsByAddress;
// The record the batch's thread marked in last.
PoolFreeBits* g_lastStructRecord = nullptr;
// The lowest free structs, taken from the set a run at a time (or a frame's
// worth at a time in the wait before a frame, StructPool_TakeAhead) and
// handed out in rising order (pooled: counted in the pool).
constexpr uint32_t kStructRun = 64;
void* g_structRun[kStructTakeAhead];
uint32_t g_structRunNext = 0, g_structRunCount = 0;
// Plain structs made since the last take-ahead (a frame's need).
uint32_t g_structsTakenSince = 0;

// Gives the chunk holding a new struct a record of the struct set, when it
// has none yet.
void NoteStructChunk(const ZZObjectBase* object) {
    PoolFreeBits* chunk = PoolChunk_RecordOf(object);
    if (!chunk || chunk->user.load(std::memory_order_relaxed)) return;
    if (PoolFreeBits* r = g_structsByAddress.Add(chunk->first, chunk->blockShift, chunk->blocks))
        chunk->user.store(r, std::memory_order_release);
}

// The struct set's record for a struct freed on the batch's thread, or null.
PoolFreeBits* StructRecordOf(const ZZObjectBase* object) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(object);
    if (g_lastStructRecord && g_lastStructRecord->Holds(a)) return g_lastStructRecord;
    PoolFreeBits* chunk = PoolChunk_RecordOf(object);
    PoolFreeBits* r = chunk ? chunk->user.load(std::memory_order_acquire) : nullptr;
    if (r) g_lastStructRecord = r;
    return r;
}

bool IsPooledKind(int32_t kind) {
    return kind == OBJECT_KIND_STRUCT || kind == OBJECT_KIND_PROPERTY_PAIR || kind == OBJECT_KIND_ACCESSOR;
}

// A plain object of a kind that has no pool (the shared prototypes, kind 29)
// has no Free of its own that deletes it: the release does.
bool IsPlainObject(const ZZObjectBase* object) { return typeid(*object) == typeid(ZZObjectBase); }

}  // namespace

void Object_SetInstanceVariableCount(int32_t count) { g_instanceVariableCount = count > 0 ? count : 0; }
int32_t Object_GetInstanceVariableCount() { return g_instanceVariableCount; }

// ---- methods ------------------------------------------------------------------------------

CScriptRef::CScriptRef(int32_t hint, int32_t newVarKindIn) : ZZObjectBase(hint, newVarKindIn) {
    RValue_InitUnset(&localsReceiver);
    RValue_InitUnset(&boundSelf);
    objectKind = OBJECT_KIND_METHOD;
    prototype = g_pMethodPrototype;
    GC_RegisterObject(this);
}

void CScriptRef::Free(bool keepSmallMap) {
    ZZObjectBase::Free(keepSmallMap);
    delete this;
}

void CScriptRef::FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) {
    ZZObjectBase::FreeVars(keepSmallMap, deferral);
    delete this;
}

// ---- weak references -------------------------------------------------------------------

CWeakRef::CWeakRef() : ZZObjectBase(0, KIND_UNSET) {
    objectKind = OBJECT_KIND_WEAKREF;
    GC_RegisterObject(this);
    if (!g_ObjectServices.createAccessor) return;
    const int32_t refId = Variable_FindOrAddId("ref");
    if (refId < 0) return;
    ZZObjectBase* accessor = g_ObjectServices.createAccessor(this, &CWeakRef::RefGetter, nullptr);
    if (accessor && (flags & OBJECT_FLAG_LIVE)) AddObject(refId, accessor, 0);
}

CWeakRef::~CWeakRef() {
    if (target) target->RemoveWeakRef(this);
    target = nullptr;
}

void CWeakRef::Free(bool keepSmallMap) {
    ZZObjectBase::Free(keepSmallMap);
    delete this;
}

void CWeakRef::FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) {
    ZZObjectBase::FreeVars(keepSmallMap, deferral);
    delete this;
}

void CWeakRef::PreFree() {
    if (target) target->RemoveWeakRef(this);
    target = nullptr;
    ZZObjectBase::PreFree();
}

void CWeakRef::SetTarget(ZZObjectBase* object) {
    if (target != object && target) target->RemoveWeakRef(this);
    target = object;
}

void CWeakRef::Bind(ZZObjectBase* object) {
    if (target == object) return;
    SetTarget(object);
    if (object) object->AddWeakRef(this);
}

bool CWeakRef::Alive() const { return target && !GC_IsAwaitingFree(target); }

void CWeakRef::Read(RValue* result) const {
    // A target in a dead set is gone already, though not freed yet.
    if (Alive()) {
        result->obj = target;
        result->flags = 0;
        result->kind = KIND_OBJECT;
    } else {
        result->i64 = 0;
        result->flags = 0;
        result->kind = KIND_UNDEFINED;
    }
}

RValue* CWeakRef::RefGetter(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (argc > 0 && args && args[0] && static_cast<int32_t>(RValue_ToInt64(args[0])) != ARRAY_WHOLE_VALUE_INDEX) {
        Error_Raise("trying to index a property which is not an array");
        return result;
    }
    RValue_Release(result);
    if (self && self->objectKind == OBJECT_KIND_WEAKREF) {
        static_cast<CWeakRef*>(self)->Read(result);
    } else {
        result->i64 = 0;
        result->flags = 0;
        result->kind = KIND_UNDEFINED;
    }
    return result;
}

// ---- the object container ------------------------------------------------------------------

GCObjectContainer::GCObjectContainer() : ZZObjectBase(Object_GetInstanceVariableCount(), KIND_UNSET) {
    objectKind = OBJECT_KIND_CONTAINER;
    GC_RegisterObject(this);
}

GCObjectContainer::~GCObjectContainer() = default;

bool GCObjectContainer::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!ZZObjectBase::Mark(bitmap, bitmapBits)) return false;
    members.ForEach([](PtrSet::Entry& e) { GC_GrayPush(static_cast<ZZObjectBase*>(e.key), false); });
    return true;
}

// Weak references to a container are cleared like any other object's.
void GCObjectContainer::Free(bool keepSmallMap) {
    ZZObjectBase::PreFree();
    ReleaseVariables(keepSmallMap, nullptr);
    delete this;
}

void GCObjectContainer::FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) {
    ZZObjectBase::FreeVars(keepSmallMap, deferral);
    delete this;
}

void GCObjectContainer::Add(ZZObjectBase* object) {
    if (!object) return;
    members.Insert(object, object);
    GC_WriteBarrier(this, object);
}

void GCObjectContainer::Remove(ZZObjectBase* object) {
    if (!object) return;
    members.Remove(object);
    if (members.count * 4 >= members.capacity) return;
    int32_t n = static_cast<int32_t>(static_cast<float>(members.count) * 1.6666666f);
    n = n < 9 ? 7 : n - 1;
    int32_t p = 8;
    while (p < n) p <<= 1;  // n rounded up to a power of two: at least 8
    if (p < members.capacity) members.Rebuild(p);
}

// ---- pools ------------------------------------------------------------------------------------

ZZObjectBase* Struct_AllocPooled(int32_t hint, int32_t newVarKindIn, int32_t kind) {
    ZZObjectBase* object = nullptr;
    if (kind == OBJECT_KIND_STRUCT) ++g_structsTakenSince;
    if (kind >= 0 && kind < OBJECT_KIND_COUNT && g_poolCounts[kind] > 0) {
        if (g_pools[kind]) {
            object = g_pools[kind];
            g_pools[kind] = object->poolNext;
            // What the main thread freed lies wherever it lay: a pop would
            // wait for memory twice in a row (the object, then its map). The
            // next object's lines are fetched now, while the caller fills
            // this object.
            if (ZZObjectBase* next = g_pools[kind]) {
                __builtin_prefetch(next, 1);
                __builtin_prefetch(reinterpret_cast<const char*>(next) + 64, 1);
                __builtin_prefetch(reinterpret_cast<const char*>(next) + sizeof(ZZObjectBase) - 1, 1);
            }
        } else {
            if (g_structRunNext == g_structRunCount) {
                g_structRunCount = g_structsByAddress.TakeRun(kStructRun, g_structRun);
                g_structRunNext = 0;
                if (g_structRunCount == 0) MemoryManager_Corrupted();  // the count said one was pooled
            }
            object = static_cast<ZZObjectBase*>(g_structRun[g_structRunNext++]);
            // The run names the next structs: their memory is fetched in
            // stages, a struct's lines four takings ahead, its map two ahead
            // (the struct's line has arrived), the map's entries one ahead
            // (the map has), so that filling a struct waits for none of them.
            const uint32_t next = g_structRunNext;
            if (next + 3 < g_structRunCount) {
                const char* far = static_cast<const char*>(g_structRun[next + 3]);
                __builtin_prefetch(far, 1);
                __builtin_prefetch(far + 64, 1);
                __builtin_prefetch(far + sizeof(ZZObjectBase) - 1, 1);
            }
            if (next + 1 < g_structRunCount)
                if (const VarMap* map = static_cast<ZZObjectBase*>(g_structRun[next + 1])->varMap)
                    __builtin_prefetch(map, 1);
            if (next < g_structRunCount)
                if (const VarMap* map = static_cast<ZZObjectBase*>(g_structRun[next])->varMap) {
                    __builtin_prefetch(map->entries, 1);
                    __builtin_prefetch(reinterpret_cast<const char*>(map->entries) + 64, 1);
                }
        }
        if (const VarMap* map = object->varMap) __builtin_prefetch(map, 1);
        --g_poolCounts[kind];
        object->poolNext = nullptr;
        object->poolPrev = nullptr;
        object->prototype = nullptr;
        if (hint > object->varCountHintMax) object->varCountHintMax = hint;
        object->varCountHint = hint;
        object->newVarKind = newVarKindIn;
    } else {
        object = new ZZObjectBase(hint, newVarKindIn);
        // Before the collector can free it: its chunk's record must be there.
        if (kind == OBJECT_KIND_STRUCT) NoteStructChunk(object);
    }
    object->objectKind = kind;
    object->flags = OBJECT_FLAG_LIVE;
    GC_RegisterObject(object);
    return object;
}

void StructPool_Push(ZZObjectBase* object) {
    KV_ASSERT(Thread_IsMain());
    const int32_t kind = object->objectKind;
    object->poolPrev = nullptr;
    object->poolNext = g_pools[kind];
    g_pools[kind] = object;
    ++g_poolCounts[kind];
}

void StructPool_PushDeferred(ZZObjectBase* object) {
    const int32_t kind = object->objectKind;
    if (kind == OBJECT_KIND_STRUCT) {
        if (PoolFreeBits* r = StructRecordOf(object)) {
            g_structsByAddress.Mark(r, reinterpret_cast<uintptr_t>(object));
            ++g_threadCounts[kind];
            return;
        }
    }
    object->poolPrev = nullptr;
    object->poolNext = g_threadHeads[kind];
    if (!g_threadHeads[kind]) g_threadTails[kind] = object;
    g_threadHeads[kind] = object;
    ++g_threadCounts[kind];
}

bool StructPool_MergeDeferred(uint32_t maxRecords) {
    KV_ASSERT(Thread_IsMain());
    if (g_structsByAddress.HasMarked()) g_structsByAddress.Merge(maxRecords);
    // The pools count the thread's structs once all of them are free.
    if (g_structsByAddress.HasMarked()) return false;
    for (int32_t k = 0; k < OBJECT_KIND_COUNT; ++k) {
        g_poolCounts[k] += g_threadCounts[k];
        g_threadCounts[k] = 0;
        if (!g_threadHeads[k]) continue;
        g_threadTails[k]->poolNext = g_pools[k];
        g_pools[k] = g_threadHeads[k];
        g_threadHeads[k] = g_threadTails[k] = nullptr;
    }
    return true;
}

void StructPool_TakeAhead() {
    KV_ASSERT(Thread_IsMain());
    const uint32_t want = std::min(g_structsTakenSince, kStructTakeAhead);
    g_structsTakenSince = 0;
    const uint32_t left = g_structRunCount - g_structRunNext;
    if (left >= want || g_structsByAddress.FreeCount() == 0) return;
    // What is left of the run stays first: it is the lower part.
    std::memmove(g_structRun, g_structRun + g_structRunNext, left * sizeof(void*));
    g_structRunNext = 0;
    g_structRunCount = left + g_structsByAddress.TakeRun(want - left, g_structRun + left);
}

uint32_t StructPool_TakenAhead() { return g_structRunCount - g_structRunNext; }

void StructPool_FreeAll() {
    StructPool_MergeDeferred(UINT32_MAX);
    g_structsTakenSince = 0;
    for (;;) {
        for (; g_structRunNext < g_structRunCount; ++g_structRunNext) {
            delete static_cast<ZZObjectBase*>(g_structRun[g_structRunNext]);
            --g_poolCounts[OBJECT_KIND_STRUCT];
        }
        g_structRunCount = g_structsByAddress.TakeRun(kStructRun, g_structRun);
        g_structRunNext = 0;
        if (g_structRunCount == 0) break;
    }
    for (int32_t k = 0; k < OBJECT_KIND_COUNT; ++k) {
        while (ZZObjectBase* object = g_pools[k]) {
            g_pools[k] = object->poolNext;
            delete object;
        }
        g_poolCounts[k] = 0;
    }
}

int32_t StructPool_Count(int32_t kind) { return kind >= 0 && kind < OBJECT_KIND_COUNT ? g_poolCounts[kind] : 0; }

void ZZObjectBase::FreeToPool(ZZObjectBase* object, bool keepSmallMap) {
    KV_ASSERT(Thread_IsMain());
    if (object->objectKind == OBJECT_KIND_METHOD) {
        if (object->tableIndex >= 0) GCObjectTable_Remove(object);
        object->PreFree();
        delete object;
        return;
    }
    if (object->tableIndex >= 0) {
        GCObjectTable_Remove(object);
        object->generation = 0;
    }
    object->className = nullptr;
    object->prototype = nullptr;
    object->flags = OBJECT_FLAG_LIVE;
    object->rememberedBy = 0;
    if (IsPooledKind(object->objectKind)) {
        object->Free(keepSmallMap);
        // Stores through a stale reference to a pooled object do nothing.
        object->flags = 0;
        StructPool_Push(object);
    } else if (IsPlainObject(object)) {
        object->Free(keepSmallMap);
        delete object;
    } else {
        object->Free(keepSmallMap);  // frees the object itself
    }
}

void ZZObjectBase::FreeDeferred(ZZObjectBase* object, bool keepSmallMap, GCDeferralRecord* deferral) {
    if (IsPooledKind(object->objectKind)) {
        object->FreeVars(keepSmallMap, deferral);
        object->flags = 0;
        StructPool_PushDeferred(object);
    } else if (IsPlainObject(object)) {
        object->FreeVars(keepSmallMap, deferral);
        delete object;
    } else {
        object->FreeVars(keepSmallMap, deferral);  // deletes the object, or defers an array holder
    }
}
