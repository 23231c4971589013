// KVL arrays: holder, element access by index, copy-on-write and appending.
#include "runner/core/array.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/core/gc.h"
#include "runner/core/value_objects.h"

PendingIndexErrorRecord PendingIndexError = {};
bool g_CopyOnWrite = true;
ZZObjectBase* g_CurrentArrayOwner = nullptr;
GCArrayThing* g_ArrayReferencedHolder = nullptr;
ZZObjectBase* g_VariableOwner = nullptr;

namespace {

constexpr int32_t kWholeSource = 0x7FFFFFFF;

// Container of an array made or copied by a write: the object being written to,
// else the global variables object.
ZZObjectBase* ContextContainer() {
    ZZObjectBase* top = GCContextStack_Top();
    return top ? top : GC_GetGlobalObject();
}

// Container of an array made by a by-reference read: the object whose variable
// is being read, else the global variables object.
ZZObjectBase* AccessedContainer() { return g_VariableOwner ? g_VariableOwner : GC_GetGlobalObject(); }

void ReportTooLong(int64_t length) {
    MemoryManager_ReportUsage(nullptr, nullptr, false);
    Error_Raise("Memory allocation failed: Attempting to allocate %llu bytes\n",
                static_cast<unsigned long long>(length) * sizeof(RValue));
}

// Grows the length inside the capacity: the slots past the old length hold
// uncounted values already (zero, or what a shortening left), and become
// elements as they are.
inline void ExposeElements(ArrayRecord* a, int32_t length) {
    if (length > a->length) a->length = length;
}

// Moves the storage to hold exactly capacity elements, the added part
// zero-filled. False, and the record unchanged, when the memory manager fails.
bool Reallocate(ArrayRecord* a, int64_t capacity) {
    void* storage = KV_REALLOC(a->elements, uint64_t(capacity) * sizeof(RValue), false);
    if (!storage) return false;
    a->elements = static_cast<RValue*>(storage);
    std::memset(static_cast<void*>(a->elements + a->capacity), 0, size_t(capacity - a->capacity) * sizeof(RValue));
    a->capacity = int32_t(capacity);
    return true;
}

// Grows the length, and the storage when the capacity is smaller: to the
// length, but at least to double the capacity, so that growing one element at
// a time moves the elements a logarithmic number of times. False, and the
// record unchanged, when the length passes the limit or the memory manager
// fails.
bool SetLength(ArrayRecord* a, int64_t length) {
    if (length > kArrayMaxLength) {
        ReportTooLong(length);
        return false;
    }
    if (length > a->capacity) {
        int64_t capacity = int64_t(a->capacity) * 2;
        // Growing by one from almost nothing: room for a few more at once.
        if (capacity < 4 && length == int64_t(a->length) + 1) capacity = 4;
        if (capacity > kArrayMaxLength) capacity = kArrayMaxLength;
        if (capacity < length) capacity = length;
        if (!Reallocate(a, capacity)) return false;
    }
    ExposeElements(a, int32_t(length));
    return true;
}

// Offset of p inside the record's storage, -1 when it lies elsewhere.
int64_t OffsetInStorage(const ArrayRecord* a, const RValue* p) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(a->elements);
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    if (!a->elements || at < first || at >= first + uint64_t(a->capacity) * sizeof(RValue)) return -1;
    return int64_t((at - first) / sizeof(RValue));
}

// Releases what the value held and makes it a new empty array.
ArrayRecord* MakeNewArray(RValue* value, ZZObjectBase* container) {
    RValue_Release(value);
    ArrayRecord* a = Array_New();
    value->arr = a;
    value->kind = KIND_ARRAY;
    GC_WriteBarrier(container, a->holder);
    return a;
}

// Gives the value a copy of its array owned by the current array owner; the
// value's reference moves from the old record to the copy.
ArrayRecord* CopyForCurrentOwner(RValue* value, ZZObjectBase* container) {
    ArrayRecord* copy = Array_CopyRange(value->arr, g_CurrentArrayOwner, 0, kWholeSource);
    value->arr = copy;
    GC_WriteBarrier(container, copy->holder);
    return copy;
}

bool MustCopyForWrite(const ArrayRecord* a) {
    return g_CopyOnWrite && a->owner != g_CurrentArrayOwner && a->refCount != 1;
}

void SetPendingIndexError(int32_t index, int32_t length) {
    PendingIndexError.pending = 1;
    PendingIndexError.index = index;
    PendingIndexError.zero = 0;
    PendingIndexError.length = length;
    PendingIndexError.minusOne = -1;
}

void SetUndefined(RValue* v) {
    v->i64 = 0;
    v->flags = 0;
    v->kind = KIND_UNDEFINED;
}

// The element references made last, with the array each points into and that
// array's slot in the collector's table: the slot still holding the holder
// proves the holder alive before anything of it is read. Chained stores use
// the newest; a few more let a reference survive the element reads and stores
// of the expression that computes the value stored through it.
struct ElementRefEntry {
    const RValue* slot;
    GCArrayThing* holder;
    int32_t tableIndex;
};
constexpr int32_t kRememberedRefs = 8;
ElementRefEntry g_elementRefs[kRememberedRefs] = {};
int32_t g_elementRefNext = 0;

void RememberElementRef(const RValue* slot, GCArrayThing* holder) {
    g_elementRefs[g_elementRefNext] = {slot, holder, holder->tableIndex};
    g_elementRefNext = (g_elementRefNext + 1) % kRememberedRefs;
}

}  // namespace

// ---- holder ----------------------------------------------------------------------

GCArrayThing::GCArrayThing() : ZZObjectBase(0, KIND_UNSET), record(new ArrayRecord{}) {
    objectKind = OBJECT_KIND_ARRAY_HOLDER;
    record->holder = this;
    GC_RegisterObject(this);
}

GCArrayThing::~GCArrayThing() {
    if (!record) return;
    for (int32_t i = 0; i < record->length; ++i) RValue_Release(&record->elements[i]);
    if (record->elements) KV_FREE(record->elements);
    delete record;
    record = nullptr;
}

bool GCArrayThing::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!ZZObjectBase::Mark(bitmap, bitmapBits)) return false;
    GC_MarkArrayElements(this);
    return true;
}

void Array_NoteRawMoves(ArrayRecord* record) {
    if (record && record->holder && (record->holder->flags & (OBJECT_FLAG_SCANNING | OBJECT_FLAG_YOUNG_SCANNING)))
        GC_ArrayElementsMoving(record->holder);
}

void GCArrayThing::Free(bool keepSmallMap) {
    ReleaseVariables(keepSmallMap, nullptr);
    delete this;
}

void GCArrayThing::FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) {
    ZZObjectBase::FreeVars(keepSmallMap, deferral);
    if (!deferral) {
        delete this;
        return;
    }
    // Array elements are dropped on the main thread, and the holder (with the
    // storage those cells live in) is deleted only after that: an array dying
    // inside another dead array keeps its record until its count is dropped.
    // Strings (atomic counts, serialised last release) go here.
    for (int32_t i = 0; i < record->length; ++i) {
        RValue* e = &record->elements[i];
        if (!RValue_IsCounted(e)) continue;  // nothing to drop
        const uint32_t kind = RValue_GetKind(e);
        if (kind == KIND_ARRAY) {
            GCDeferral_AddRelease(deferral, e, false);
        } else {
            RValue_Release(e);
            SetUndefined(e);
        }
    }
    record->length = 0;
    GCDeferral_AddArrayHolder(deferral, this);
}

// ---- creation and copies -----------------------------------------------------------

ArrayRecord* Array_New() {
    ArrayRecord* a = (new GCArrayThing())->record;
    if (g_CopyOnWrite) a->refCount = 1;
    return a;
}

ArrayRecord* RValue_NewOwnedArray(RValue* value) {
    RValue_Release(value);
    ArrayRecord* a = Array_New();
    a->owner = g_CurrentArrayOwner;
    value->arr = a;
    value->flags = 0;
    value->kind = KIND_ARRAY;
    return a;
}

ArrayRecord* Array_CopyRange(ArrayRecord* source, ZZObjectBase* owner, int32_t start, int32_t count) {
    ArrayRecord* a = Array_New();
    a->owner = owner;
    if (!source) return a;
    const int32_t length = source->length;
    if (start < 0) start = 0;
    if (start > length) start = length;
    if (count == kWholeSource || count > length - start) count = length - start;
    if (count > 0) {
        a->elements = static_cast<RValue*>(KV_ALLOC(uint64_t(count) * sizeof(RValue), true));
        if (a->elements) {
            a->length = a->capacity = count;
            // Rooted, so that the element copies see the new holder as their container.
            GC_PushRoot(a->holder);
            for (int32_t i = 0; i < count; ++i) RValue_Assign(&a->elements[i], &source->elements[start + i]);
            GC_PopRoots(1);
        }
    }
    if (g_CopyOnWrite) --source->refCount;
    return a;
}

// ---- access by index -----------------------------------------------------------------

RValue* Array_GetElementForWrite(RValue* value, int32_t index) {
    ArrayRecord* a = RValue_GetKind(value) == KIND_ARRAY ? value->arr : nullptr;
    // An array this owner may write, the index inside its storage: nothing
    // to make, copy, refuse or move.
    if (a && !(a->flags & ARRAY_FLAG_IMMUTABLE) && !MustCopyForWrite(a) &&
        static_cast<uint32_t>(index) < static_cast<uint32_t>(a->capacity)) {
        if (index >= a->length) ExposeElements(a, index + 1);
        return &a->elements[index];
    }
    if (!a) {
        a = MakeNewArray(value, ContextContainer());
        a->owner = g_CurrentArrayOwner;
    } else if (MustCopyForWrite(a)) {
        a = CopyForCurrentOwner(value, ContextContainer());
    }
    if (a->flags & ARRAY_FLAG_IMMUTABLE) {
        Error_Raise("Unable to write to immutable array");
        return nullptr;
    }
    if (index >= a->length && !SetLength(a, int64_t(index) + 1)) return nullptr;
    return index < 0 ? nullptr : &a->elements[index];
}

RValue* Array_GetElementForWriteRooted(RValue* value, int32_t index) {
    RValue* element = Array_GetElementForWrite(value, index);
    GC_PushRoot(RValue_GetKind(value) == KIND_ARRAY && value->arr ? value->arr->holder : nullptr);
    return element;
}

bool Array_GetElement(RValue* result, RValue* value, ZZObjectBase* self, int32_t index, bool byReference,
                      bool create) {
    if (index == ARRAY_WHOLE_VALUE_INDEX) {
        if (RValue_IsAccessorObject(value)) {
            RValue_LoadOrGet(result, value, self, index);
        } else {
            if (g_CopyOnWrite && RValue_GetKind(value) == KIND_ARRAY && value->arr && !value->arr->owner)
                value->arr->owner = g_CurrentArrayOwner;
            RValue_Assign(result, value);
        }
        return true;
    }
    if (RValue_GetKind(value) != KIND_ARRAY) {
        if (!byReference) {
            if (!RValue_IsAccessorObject(value)) Error_Raise("trying to index a variable which is not an array");
            RValue_LoadOrGet(result, value, self, index);
            return true;
        }
        MakeNewArray(value, AccessedContainer());
    }
    ArrayRecord* a = value->arr;
    if (a && !a->owner) a->owner = g_CurrentArrayOwner;
    bool inside = a && index >= 0 && index < a->length;
    if (a && index >= 0 && byReference && create) {
        // Copy first: growing first would lengthen the array other owners still share.
        if (g_CopyOnWrite && a->owner != g_CurrentArrayOwner) a = CopyForCurrentOwner(value, AccessedContainer());
        inside = index < a->length || SetLength(a, int64_t(index) + 1);
    }
    if (inside) {
        RValue* element = &a->elements[index];
        if (!byReference) {
            RValue_LoadOrGet(result, element, self, index);
            g_ArrayReferencedHolder = nullptr;
            return true;
        }
        if (RValue_GetKind(element) != KIND_ARRAY) MakeNewArray(element, a->holder);
        RValue_InitReferenceStamp();
        RValue_Release(result);
        result->ptr = element;
        result->flags = RValue_GetReferenceStamp();
        result->kind = KIND_PTR;
        g_ArrayReferencedHolder = a->holder;
        RememberElementRef(element, a->holder);
        return true;
    }
    SetPendingIndexError(index, a ? a->length : 0);
    RValue_Release(result);
    result->real = 0;
    result->kind = KIND_REAL;
    return false;
}

void Array_SetElement(RValue* target, const RValue* source, ZZObjectBase* self, int32_t index) {
    const bool isArray = RValue_GetKind(target) == KIND_ARRAY;
    if ((!isArray && index == ARRAY_WHOLE_VALUE_INDEX) || RValue_IsAccessorObject(target)) {
        RValue_StoreOrSet(target, source, self, index);
        return;
    }
    if (isArray && index == ARRAY_WHOLE_VALUE_INDEX) {
        RValue_Assign(target, source);
        return;
    }
    // Turning the target into an array releases what it held, which must not
    // be what we are about to store.
    RValue saved;
    const bool keep = !isArray && source == target;
    if (keep) {
        RValue_Copy(&saved, source);
        source = &saved;
    }
    if (!isArray || !target->arr) MakeNewArray(target, ContextContainer());
    else if (MustCopyForWrite(target->arr)) CopyForCurrentOwner(target, ContextContainer());
    if (!target->arr->owner) target->arr->owner = g_CurrentArrayOwner;
    Array_StoreElement(target, source, self, index);
    if (keep) RValue_Release(&saved);
}

void Array_StoreElement(RValue* arrayValue, const RValue* source, ZZObjectBase* self, int32_t index) {
    ArrayRecord* a = RValue_GetKind(arrayValue) == KIND_ARRAY ? arrayValue->arr : nullptr;
    if (!a) return;
    if (a->flags & ARRAY_FLAG_IMMUTABLE) {
        Error_Raise("Unable to write to immutable array");
        return;
    }
    if (index >= a->length) {
        const int64_t at = OffsetInStorage(a, source);
        if (!SetLength(a, int64_t(index) + 1)) return;
        if (at >= 0) source = &a->elements[at];
    }
    if (index < 0) {
        SetPendingIndexError(index, a->length);
        return;
    }
    GC_PushRoot(a->holder);
    RValue_StoreOrSet(&a->elements[index], source, self, index);
    GC_PopRoots(1);
}

// ---- helpers of builtins -------------------------------------------------------------

const RValue* RValue_ArrayElementPtr(const RValue* value, int32_t index) {
    const uint32_t kind = RValue_GetKind(value);
    if (kind == KIND_UNSET) {
        Error_Raise("ARRAY argument is unset");
        return nullptr;
    }
    if (kind != KIND_ARRAY || !value->arr || index < 0 || index >= value->arr->length) return nullptr;
    return &value->arr->elements[index];
}

void ArrayRecord_AppendSlow(ArrayRecord* a, const RValue* source) {
    // Appending an element of the array itself reads it after the storage moved.
    const int64_t at = OffsetInStorage(a, source);
    if (!SetLength(a, int64_t(a->length) + 1)) return;
    if (at >= 0) source = &a->elements[at];
    RValue* slot = &a->elements[a->length - 1];
    SetUndefined(slot);
    GC_PushRoot(a->holder);
    RValue_Assign(slot, source);
    GC_PopRoots(1);
}

int32_t RValue_ArrayLength(const RValue* v) {
    if (RValue_GetKind(v) != KIND_ARRAY || !v->arr) return -1;
    return v->arr->length;
}

void RValue_CreateRealArray(RValue* value, int32_t n, ...) {
    ArrayRecord* a = Array_New();
    value->arr = a;
    value->kind = KIND_ARRAY;
    if (n <= 0 || !SetLength(a, n)) return;
    va_list args;
    va_start(args, n);
    for (int32_t i = 0; i < n; ++i) {
        a->elements[i].real = va_arg(args, double);
        a->elements[i].kind = KIND_REAL;
    }
    va_end(args);
}

bool Array_Lengthen(ArrayRecord* a, int64_t length) {
    if (length <= a->length) return true;
    return SetLength(a, length);
}

bool Array_Resize(ArrayRecord* a, int32_t length) {
    if (length < 0) length = 0;
    if (length < a->length) {
        for (int32_t i = length; i < a->length; ++i) {
            RValue_Release(&a->elements[i]);
            SetUndefined(&a->elements[i]);
        }
        a->length = length;
        return true;
    }
    if (length > kArrayMaxLength) {
        ReportTooLong(length);
        return false;
    }
    if (length > a->capacity && !Reallocate(a, length)) return false;
    a->length = length;
    return true;
}

// ---- element references ----------------------------------------------------------------

RValue* ElementRef_Follow(const RValue* v) {
    if (RValue_GetKind(v) != KIND_PTR || !v->ptr || !(v->flags & RVALUE_STAMP_BIT) ||
        v->flags != RValue_GetReferenceStamp())
        return nullptr;
    for (const ElementRefEntry& e : g_elementRefs) {
        if (e.slot != v->ptr || !e.holder || GCObjectTable_Get(e.tableIndex) != e.holder || GC_IsAwaitingFree(e.holder))
            continue;
        if (e.holder->objectKind != OBJECT_KIND_ARRAY_HOLDER) continue;
        const ArrayRecord* a = static_cast<GCArrayThing*>(e.holder)->record;
        if (a && a->elements && e.slot >= a->elements && e.slot < a->elements + a->length)
            return const_cast<RValue*>(e.slot);
    }
    return nullptr;
}

// ---- references held without a value -------------------------------------------------

void ArrayRecord_Release(ArrayRecord* a) {
    if (a && g_CopyOnWrite) --a->refCount;
}
