// The object table: one slot per registered object, with per-slot bit words
// and a stack of free slot ranges.
//
// Invariants:
// - A slot holds an object exactly when its occupied bit is set, and that
//   object's tableIndex is the slot; the count is the number of occupied
//   slots.
// - The young, plain and born bits are clear on a free slot (a removal clears
//   them, and the walks clear what they free).
// - A free range names slots below the capacity; a slot it names may have
//   been taken since (taking checks the occupied bit).
// CheckTable reads them all at the end of each collection where the checks
// are on (kv_invariant.h).

#include "runner/core/gc_internal.h"

namespace collector {

namespace {

const char* const kAllocReason =
    "You are allocating a struct/array on a thread - this can also be caused by putting an object\\array into a data "
    "structure (i.e. a ds_map) on a thread";

}  // namespace

// ---- table storage ----------------------------------------------------------------------

// The per-slot words grown to the table's capacity (new words zero).
void GrowSlotWords(int32_t oldCapacity, int32_t capacity) {
    ObjectTable& t = g.table;
    const int32_t oldWords = oldCapacity > 0 ? Words(oldCapacity) : 0, words = Words(capacity);
    for (uint32_t** bits : {&t.occupied, &t.young, &t.plain, &t.oldMarks, &t.youngMarks, &t.born}) {
        auto* grown = static_cast<uint32_t*>(KV_REALLOC(*bits, sizeof(uint32_t) * uint64_t(words), false));
        if (!grown) OutOfMemory("object table");
        std::memset(grown + oldWords, 0, sizeof(uint32_t) * uint64_t(words - oldWords));
        *bits = grown;
    }
}

void FreeSlotWords() {
    ObjectTable& t = g.table;
    for (uint32_t** bits : {&t.occupied, &t.young, &t.plain, &t.oldMarks, &t.youngMarks, &t.born}) {
        KV_FREE(*bits);
        *bits = nullptr;
    }
}

// The table's invariants (above), over every slot.
void CheckTable() {
    const ObjectTable& t = g.table;
    int32_t count = 0;
    for (int32_t slot = 0; slot < t.capacity; ++slot) {
        const ZZObjectBase* o = t.slots[slot];
        KV_INVARIANT(TestBit(t.occupied, slot) == (o != nullptr));
        if (o) {
            KV_INVARIANT(o->tableIndex == slot);
            ++count;
        } else {
            KV_INVARIANT(!TestBit(t.young, slot) && !TestBit(t.plain, slot) && !TestBit(t.born, slot));
        }
    }
    KV_INVARIANT(count == t.count);
    for (int32_t i = 0; i < t.rangeCount; ++i)
        KV_INVARIANT(t.ranges[i].first >= 0 && t.ranges[i].first <= t.ranges[i].last && t.ranges[i].last < t.capacity);
}

namespace {

// ---- object table -----------------------------------------------------------------------

// Grows the table by half, the new slots on top of the free ranges.
void GrowTable() {
    ObjectTable& t = g.table;
    const int32_t old = t.capacity;
    if (old > INT32_MAX / 3 * 2 - 2) OutOfMemory("object table");
    const int32_t grown = (old + 1) * 3 / 2;
    auto* slots = static_cast<ZZObjectBase**>(KV_REALLOC(t.slots, sizeof(ZZObjectBase*) * uint64_t(grown), false));
    if (!slots) OutOfMemory("object table");
    std::memset(slots + old, 0, sizeof(ZZObjectBase*) * uint64_t(grown - old));
    t.slots = slots;
    GrowSlotWords(old, grown);
    t.capacity = grown;
    PushRange(old, grown - 1);
}

int32_t TakeRangeSlot() {
    ObjectTable& t = g.table;
    int32_t slot = -1;
    while (t.rangeCount > 0 && slot < 0) {
        FreeRange& r = t.ranges[t.rangeCount - 1];
        const int32_t f = r.first;
        if (f < t.capacity && !Occupied(f)) slot = f;
        if (f + 1 > r.last) --t.rangeCount;
        else r.first = f + 1;
    }
    return slot;
}

// While the table is compacted its free ranges are only those above the walk:
// a free slot of the walked range (behind the walk, or ahead of it, where the
// walk will move it), or -1.
int32_t TakeWalkSlot() {
    ObjectTable& t = g.table;
    const int32_t end = std::min(g.walk.hi, t.capacity - 1);
    for (int32_t i = std::max(0, g.old.compactLast + 1); i <= end;) {
        const uint32_t free = ~t.occupied[i >> 5] & (~0u << (i & 31));
        if (free) {
            const int32_t slot = ((i >> 5) << 5) + std::countr_zero(free);
            return slot <= end ? slot : -1;
        }
        i = ((i >> 5) + 1) << 5;
    }
    return -1;
}

}  // namespace

}  // namespace collector

using namespace collector;

// ---- object table -----------------------------------------------------------------------

int32_t GCObjectTable_Add(ZZObjectBase* object) {
    Thread_CheckMain(kAllocReason);
    ObjectTable& t = g.table;
    if (t.count == t.capacity) GrowTable();
    int32_t slot = TakeRangeSlot();
    if (slot < 0 && g.old.phase == kWalk) slot = TakeWalkSlot();
    if (slot < 0) {
        for (int32_t k = 0; k < t.capacity && slot < 0; ++k) {
            const int32_t i = (t.hint + k) % t.capacity;
            if (!t.slots[i]) slot = i;
        }
    }
    t.slots[slot] = object;
    t.hint = slot;
    SetBit(t.occupied, slot);
    if (PlainKind(object->objectKind)) SetBit(t.plain, slot);
    ++t.count;
    object->tableIndex = slot;
    if (object->objectKind == OBJECT_KIND_WEAKREF && g.weakPlaces) {
        Reserve(g.weakList, g.weakCapacity, g.weakCount + 1, "weak reference list");
        g.weakPlaces->Insert(object, reinterpret_cast<void*>(intptr_t(g.weakCount)));
        g.weakList[g.weakCount++] = static_cast<CWeakRef*>(object);
    }
    return slot;
}

void GCObjectTable_Remove(ZZObjectBase* object) {
    const int32_t i = object->tableIndex;
    ObjectTable& t = g.table;
    if (i < 0 || !g.initialised || i >= t.capacity || t.slots[i] != object) {
        object->tableIndex = -1;
        return;
    }
    t.slots[i] = nullptr;
    PushRange(i, i);
    if (i < t.hint) t.hint = i;
    ClearBit(t.occupied, i);
    ClearBit(t.young, i);
    ClearBit(t.plain, i);
    ClearBit(t.youngMarks, i);
    ClearBit(t.born, i);
    --t.count;
    object->tableIndex = -1;
    if (object->objectKind == OBJECT_KIND_WEAKREF && g.weakPlaces) {
        if (void** place = g.weakPlaces->Find(object)) {
            const auto at = static_cast<int32_t>(reinterpret_cast<intptr_t>(*place));
            g.weakPlaces->Remove(object);
            CWeakRef* last = g.weakList[--g.weakCount];
            if (at != g.weakCount) {
                g.weakList[at] = last;
                g.weakPlaces->Insert(last, reinterpret_cast<void*>(intptr_t(at)));
            }
        }
    }
}

int32_t GCObjectTable_Capacity() { return g.table.capacity; }

int32_t GCObjectTable_Count() { return g.table.count; }

ZZObjectBase* GCObjectTable_Get(int32_t slot) {
    return slot >= 0 && slot < g.table.capacity ? g.table.slots[slot] : nullptr;
}

ZZObjectBase* GCObjectTable_Find(const void* address) {
    if (!address || reinterpret_cast<uintptr_t>(address) % alignof(ZZObjectBase)) return nullptr;
    for (int32_t s = 0; s < g.table.capacity; ++s)
        if (g.table.slots[s] == address) return AwaitingFree(g.table.slots[s]) ? nullptr : g.table.slots[s];
    return nullptr;
}

ZZObjectBase* GC_ObjectOfPtrValue(const RValue* value) {
    if (RValue_GetKind(value) != KIND_PTR || (value->flags & RVALUE_STAMP_BIT)) return nullptr;
    return GCObjectTable_Find(value->ptr);
}

void GC_RegisterObject(ZZObjectBase* object) {
    const int32_t slot = GCObjectTable_Add(object);
    object->generation = g.allocationGeneration;
    object->rememberedBy = 0;  // a pooled object comes back with its last life's
    object->creationPass = g.pass;
    if (g.enabled) NoteIndex(object->generation, slot);
    if (object->generation != 0) return;
    SetBit(g.table.young, slot);
    ++g.young.made;
    ++g.young.madeTotal;
    // What is made while the young collection runs is the next one's: its walk
    // (which will meet it unless it is made behind the walk) leaves it alone.
    const YoungState& y = g.young;
    if (y.phase == kMarking || y.phase == kDisposeScan) {
        SetBit(g.table.born, slot);
        NoteIndex(0, slot);  // the walk's range takes it in even with the collector off
    } else if (y.phase == kWalk && slot >= g.walk.lo && slot <= g.walk.hi) {
        SetBit(g.table.born, slot);
    }
    if (--g.assistCountdown <= 0) Assist();
}
