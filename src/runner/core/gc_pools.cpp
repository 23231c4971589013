// The collector's own storage: released and prepared arrays (kept arrays,
// the order slots the collector thread fills), emptied remembered sets kept
// for reuse, the room kept in the lists, and the deferral records.
//
// Invariants:
// - The kept arrays' byte count is the sum of their sizes; there are at
//   most kKeptArrays of them, each of a size within the kept bounds.
// - A clean set is empty, every entry zeroed.
// - An order slot goes free -> ordered (main thread) -> made (thread) ->
//   free (main thread); each side writes only the states it owns.
// - A deferral record's counts stay within its capacities.
// CheckPools reads them at the end of each collection where the checks are
// on (kv_invariant.h).

#include "runner/core/gc_internal.h"

namespace collector {

namespace {

// ---- kept arrays ------------------------------------------------------------------------

// Released entry arrays of the remembered sets, oldest first, and arrays the
// collector thread prepared ahead of need (clean: zeroed, their pages
// touched). Arrays below the lower bound come from the memory manager's
// pools, which reuse them anyway.
struct KeptArray {
    void* entries;
    uint64_t bytes;
    bool clean;
};

constexpr int32_t kKeptArrays = 16;

constexpr uint64_t kKeptMinBytes = 16384;

constexpr uint64_t kKeptMaxBytes = uint64_t(64) << 20;

KeptArray g_kept[kKeptArrays];

int32_t g_keptCount = 0;

uint64_t g_keptBytes = 0;

}  // namespace

int32_t g_preparedUsed = 0;  // clean arrays handed out since GC_Init

namespace {

void DropKeptArray(int32_t i) {
    g_keptBytes -= g_kept[i].bytes;
    std::memmove(&g_kept[i], &g_kept[i + 1], sizeof(KeptArray) * size_t(g_keptCount - i - 1));
    --g_keptCount;
}

}  // namespace

void FreeKeptArrays() {
    for (int32_t i = 0; i < g_keptCount; ++i) KV_FREE(g_kept[i].entries);
    g_keptCount = 0;
    g_keptBytes = 0;
}

// Keeps an array (the oldest go when the count or the bytes would pass their
// bounds); false when it is out of the bounds and was not kept.
bool KeepArray(void* entries, uint64_t bytes, bool clean) {
    if (bytes < kKeptMinBytes || bytes > kKeptMaxBytes) return false;
    while (g_keptCount > 0 && (g_keptCount == kKeptArrays || g_keptBytes + bytes > kKeptMaxBytes)) {
        KV_FREE(g_kept[0].entries);
        DropKeptArray(0);
    }
    g_kept[g_keptCount++] = {entries, bytes, clean};
    g_keptBytes += bytes;
    return true;
}

// ---- storage prepared by the collector thread -------------------------------------------

StorageOrder g_orders[kStorageOrders];

bool OrdersWaiting() {
    for (const StorageOrder& o : g_orders)
        if (o.state.load(std::memory_order_acquire) == 1) return true;
    return false;
}

namespace {

// The thread's part: the arrays ordered, zeroed page by page.
void PrepareOrders() {
    for (StorageOrder& o : g_orders) {
        if (o.state.load(std::memory_order_acquire) != 1) continue;
        if (!o.entries) o.entries = KV_ALLOC(o.bytes, false);
        if (o.entries) std::memset(o.entries, 0, o.bytes);
        o.state.store(2, std::memory_order_release);
    }
}

}  // namespace

// Everything the thread makes ahead of need: the arrays ordered, and the
// spare chunks of the memory pools (the allocations of a frame whose heap
// reached a new height took their fresh pages' faults on the main thread,
// hundreds in one frame).
void PrepareAhead() {
    PrepareOrders();
    MemoryManager_PrepareSpareChunks();
}

// The main thread's part: what the thread made joins the kept arrays.
void TakePreparedOrders() {
    for (StorageOrder& o : g_orders) {
        if (o.state.load(std::memory_order_acquire) != 2) continue;
        if (o.entries && !KeepArray(o.entries, o.bytes, true)) KV_FREE(o.entries);
        o.entries = nullptr;
        o.state.store(0, std::memory_order_relaxed);
    }
}

namespace {

// Whether an array of this size is kept or on order.
bool StorageAtHand(uint64_t bytes) {
    for (int32_t i = 0; i < g_keptCount; ++i)
        if (g_kept[i].bytes == bytes) return true;
    for (const StorageOrder& o : g_orders)
        if (o.state.load(std::memory_order_relaxed) != 0 && o.bytes == bytes) return true;
    return false;
}

}  // namespace

// Orders an array of this size unless one is at hand; true when an order
// went out (the thread is to be woken).
bool OrderStorage(uint64_t bytes) {
    if (bytes < kKeptMinBytes || bytes > kKeptMaxBytes || StorageAtHand(bytes)) return false;
    for (StorageOrder& o : g_orders) {
        if (o.state.load(std::memory_order_relaxed) != 0) continue;
        o.bytes = bytes;
        o.entries = nullptr;
        o.state.store(1, std::memory_order_release);
        return true;
    }
    return false;
}

namespace {

// Released arrays from this size on are zeroed by the thread (a memset of
// megabytes would hold a slice up) before they are kept.
constexpr uint64_t kZeroOnThreadBytes = 65536;

}  // namespace

// Keeps a released array: a large one goes to the thread to be zeroed first
// while it runs and an order is free.
void KeepReleased(void* entries, uint64_t bytes) {
    if (bytes >= kZeroOnThreadBytes && bytes <= kKeptMaxBytes && g_threadRunning.load(std::memory_order_relaxed)) {
        for (StorageOrder& o : g_orders) {
            if (o.state.load(std::memory_order_relaxed) != 0) continue;
            o.bytes = bytes;
            o.entries = entries;
            o.state.store(1, std::memory_order_release);
            WakeThreadIfAsleep();
            return;
        }
    }
    if (!KeepArray(entries, bytes, false)) KV_FREE(entries);
}

// An array of this size from the kept ones (a clean one first), or null.
// Dirty ones are zeroed when asked (touched before: no page faults).
void* TakeKeptArray(uint64_t bytes, bool zeroed) {
    int32_t found = -1;
    for (int32_t i = g_keptCount - 1; i >= 0; --i) {
        if (g_kept[i].bytes != bytes) continue;
        if (found < 0 || g_kept[i].clean) found = i;
        if (g_kept[i].clean) break;
    }
    if (found < 0) return nullptr;
    void* entries = g_kept[found].entries;
    const bool clean = g_kept[found].clean;
    DropKeptArray(found);
    if (clean) ++g_preparedUsed;
    if (zeroed && !clean) std::memset(entries, 0, bytes);
    return entries;
}

namespace {

// ---- clean sets -------------------------------------------------------------------------

// Emptied sets kept for reuse, so that taking a large set aside neither
// faults in fresh pages nor clears an array in one go. The smallest go first
// when there are too many: sets a game outgrew in its first frames would
// otherwise crowd out those of the sizes it uses.
constexpr int32_t kCleanSets = 6;

GCRememberedSet* g_clean[kCleanSets];

int32_t g_cleanCount = 0;

}  // namespace

// An empty set of this capacity.
GCRememberedSet* CleanSet(int32_t capacity) {
    for (int32_t i = g_cleanCount - 1; i >= 0; --i) {
        GCRememberedSet* s = g_clean[i];
        if (s->capacity != capacity) continue;
        g_clean[i] = g_clean[--g_cleanCount];
        return s;
    }
    return new GCRememberedSet(capacity);
}

// A set whose every entry the cursor zeroed.
void KeepCleanSet(GCRememberedSet* set) {
    set->count = 0;
    set->maxProbe = 0;
    if (g_cleanCount == kCleanSets) {
        int32_t smallest = 0;
        for (int32_t i = 1; i < g_cleanCount; ++i)
            if (g_clean[i]->capacity < g_clean[smallest]->capacity) smallest = i;
        if (set->capacity <= g_clean[smallest]->capacity) {
            delete set;
            return;
        }
        delete g_clean[smallest];
        g_clean[smallest] = g_clean[--g_cleanCount];
    }
    g_clean[g_cleanCount++] = set;
}

void FreeCleanSets() {
    for (int32_t i = 0; i < g_cleanCount; ++i) delete g_clean[i];
    g_cleanCount = 0;
}

// The pools' invariants (above). The entries of the clean sets are not read
// (megabytes at the end of every collection): their counts are.
void CheckPools() {
    KV_INVARIANT(g_keptCount >= 0 && g_keptCount <= kKeptArrays);
    uint64_t bytes = 0;
    for (int32_t i = 0; i < g_keptCount; ++i) {
        KV_INVARIANT(g_kept[i].entries && g_kept[i].bytes >= kKeptMinBytes && g_kept[i].bytes <= kKeptMaxBytes);
        bytes += g_kept[i].bytes;
    }
    KV_INVARIANT(bytes == g_keptBytes && bytes <= kKeptMaxBytes);
    KV_INVARIANT(g_cleanCount >= 0 && g_cleanCount <= kCleanSets);
    for (int32_t i = 0; i < g_cleanCount; ++i) KV_INVARIANT(g_clean[i]->count == 0 && g_clean[i]->maxProbe == 0);
    for (const StorageOrder& o : g_orders) {
        const int32_t state = o.state.load(std::memory_order_acquire);
        KV_INVARIANT(state >= 0 && state <= 2);
    }
    // The thread's record is its own until it acknowledges.
    for (const GCDeferralRecord* d : {&g_mainDeferral, ThreadHasWork() ? nullptr : &g_threadDeferral}) {
        if (!d) continue;
        KV_INVARIANT(d->releaseCount >= 0 && d->releaseCount <= d->releaseCapacity);
        KV_INVARIANT(d->holderCount >= 0 && d->holderCount <= d->holderCapacity);
    }
}

// ---- deferral records -------------------------------------------------------------------

// Drops the counts of up to `limit` values of the record (from the last),
// and stops early once the clock passes `until` (read every 32 values);
// true once none is left, the cells returned to their pool.
bool ReleaseDeferredValues(GCDeferralRecord& d, int32_t limit, int64_t until) {
    int32_t stop = limit >= d.releaseCount ? 0 : d.releaseCount - limit;
    for (int32_t i = d.releaseCount - 1; i >= stop; --i) {
        if (until != INT64_MAX && ((d.releaseCount - i) & 31) == 0 && Timing_GetMicros() > until) {
            stop = i + 1;
            break;
        }
        RValue* cell = d.releaseValues[i];
        switch (RValue_GetKind(cell)) {
        case KIND_ARRAY:
            if (g_CopyOnWrite && cell->arr) --cell->arr->refCount;
            break;
        case KIND_STRING:
            RefString_Release(cell->str);
            break;
        default:
            SystemConsole.Output("Invalid rval found in decref list\n");
            break;
        }
        cell->i64 = 0;
        cell->flags = 0;
        cell->kind = KIND_UNSET;
        if (d.releaseMarks[i] == 1) RValuePool_Free(cell, &d.batch);
    }
    d.releaseCount = stop;
    if (stop > 0) return false;
    RValuePool_SpliceBatch(&d.batch);
    return true;
}

void DeleteDeferredHolders(GCDeferralRecord& d) {
    for (int32_t i = d.holderCount - 1; i >= 0; --i) {
        GCArrayThing* holder = d.holders[i];
        if (!holder) {
            SystemConsole.Output("NULL array found in free list\n");
            continue;
        }
        if (!holder->record) SystemConsole.Output("Array in free list is malformed\n");
        delete holder;
    }
    d.holderCount = 0;
}

// Gives the holders of one record to the other.
void MoveDeferredHolders(GCDeferralRecord& from, GCDeferralRecord& to) {
    for (int32_t i = 0; i < from.holderCount; ++i) GCDeferral_AddArrayHolder(&to, from.holders[i]);
    from.holderCount = 0;
}

void FreeDeferralStorage(GCDeferralRecord& d) {
    KV_FREE(d.releaseValues);
    KV_FREE(d.releaseMarks);
    KV_FREE(d.holders);
    d = GCDeferralRecord{};
}

namespace {

// ---- storage ordered ahead, room in the lists -------------------------------------------

constexpr int32_t kListRoom = 16384;

bool HaveCleanSet(int32_t capacity) {
    for (int32_t i = 0; i < g_cleanCount; ++i)
        if (g_clean[i]->capacity == capacity) return true;
    return false;
}

// Sets below this capacity get two doublings ordered ahead (larger ones do
// not fill up within a frame, and a large order would hold up the others).
constexpr int32_t kSecondOrderBelow = 8192;

}  // namespace

// The entry arrays the remembered sets will ask for next, ordered from the
// collector thread (see OrderStorage): twice the size of a set filling up
// (it grows at 60 %; one taken aside past 40 % is replaced by one twice its
// size), the set that replaces one taken aside, and the larger set that
// takes generation 1's place when the split of generation 0's would
// overflow it (see BeginSplit).
void OrderStorageAhead() {
    if (!g_threadRunning.load(std::memory_order_relaxed)) return;
    TakePreparedOrders();
    bool ordered = false;
    for (int32_t k = 0; k < GC_GENERATIONS; ++k) {
        const GCRememberedSet* s = g.gens[k].rememberedSet;
        if (int64_t(s->count) * 10 >= int64_t(s->capacity) * 3) {
            ordered |= OrderStorage(SetBytes(int64_t(s->capacity) * 2));
            // Small sets fill up within a frame or two: a second doubling too.
            if (s->capacity < kSecondOrderBelow) ordered |= OrderStorage(SetBytes(int64_t(s->capacity) * 4));
        }
        if (k == GC_GENERATIONS - 1) continue;  // taken aside by full collections alone
        // The set that takes its place when it is taken aside: of its size,
        // or twice it if it fills up meanwhile.
        if (!HaveCleanSet(s->capacity)) ordered |= OrderStorage(SetBytes(s->capacity));
        const int32_t replacement = ReplacementCapacity(s);
        if (s->capacity >= kGrowAsideCapacity && replacement <= s->capacity && int64_t(s->count) * 4 > s->capacity &&
            !HaveCleanSet(s->capacity * 2))
            ordered |= OrderStorage(SetBytes(int64_t(s->capacity) * 2));
        if (!HaveCleanSet(replacement)) ordered |= OrderStorage(SetBytes(replacement));
    }
    const GCRememberedSet* zero = g.gens[0].rememberedSet;
    const GCRememberedSet* one = g.gens[1].rememberedSet;
    const int64_t coming = int64_t(one->count) + zero->count;
    if (coming > one->growThreshold) {
        int64_t capacity = one->capacity;
        while (capacity * 5 < coming * 10 && capacity < (int64_t(1) << 30)) capacity *= 2;
        // ... and once more, for what generation 0's set takes in until the split.
        for (const int64_t c : {capacity, capacity * 2})
            if (!HaveCleanSet(static_cast<int32_t>(c))) ordered |= OrderStorage(SetBytes(c));
    }
    // The gray lists: a marking that fans out (a wide tree) doubles its list
    // in the middle of a slice, into fresh pages (a megabyte is hundreds of
    // page faults): twice the size is ordered once one is half full.
    for (const MarkState* m : {&g.young.m, &g.old.m})
        if (m->grayCapacity > 0 && int64_t(m->grayCount) * 2 >= m->grayCapacity)
            ordered |= OrderStorage(sizeof(GrayEntry) * uint64_t(m->grayCapacity) * 2);
    // The free ranges: the slices keep room for the pieces (see KeepListRoom).
    const ObjectTable& t = g.table;
    if (t.rangeCount + 2 * kListRoom > t.rangeCapacity)
        ordered |= OrderStorage(sizeof(FreeRange) * uint64_t(std::max(t.rangeCapacity, 1)) * 2);
    if (ordered) WakeThreadIfAsleep();
}

// The slice's part: room in the lists for the pieces to come. The list the
// thread reads is grown too (once it has acknowledged it), as the two trade
// places at each hand-over.
void KeepListRoom() {
    Reserve(g.pending, g.pendingCapacity, kHandOverCapacity, "hand-over list");
    if (!ThreadHasWork()) Reserve(g.handOver, g.handOverCapacity, kHandOverCapacity, "hand-over list");
    ObjectTable& t = g.table;
    Reserve(t.ranges, t.rangeCapacity, t.rangeCount + kListRoom, "free ranges");
    for (MarkState* m : {&g.young.m, &g.old.m})
        if ((m->young ? g.young.phase : g.old.phase) == kMarking)
            Reserve(m->gray, m->grayCapacity, m->grayCount + kGrayRoom, "gray list");
}

// The lists sized for a running game, once, when the collector thread starts
// (at the end of loading), and the parts of them not in use yet noted for the
// thread to map as it starts (MapListsAhead): their first use in a game's
// first frames would otherwise take a page fault per 4 KiB inside the slices
// and the pieces, and mapped here they cost the load a millisecond.
namespace {
struct ListPages {
    void* at;
    uint64_t bytes;
};
ListPages g_listsAhead[6];
int32_t g_listsAheadCount = 0;
}  // namespace

void ReserveListsAhead() {
    g_listsAheadCount = 0;
    const auto note = [](auto* data, int32_t from, int32_t capacity) {
        if (capacity > from) g_listsAhead[g_listsAheadCount++] = {data + from, sizeof(*data) * uint64_t(capacity - from)};
    };
    Reserve(g.pending, g.pendingCapacity, kHandOverCapacity, "hand-over list");
    Reserve(g.handOver, g.handOverCapacity, kHandOverCapacity, "hand-over list");
    note(g.pending, g.pendingCount, g.pendingCapacity);
    note(g.handOver, g.handOverCount, g.handOverCapacity);
    ObjectTable& t = g.table;
    Reserve(t.ranges, t.rangeCapacity, t.rangeCount + 2 * kListRoom, "free ranges");
    note(t.ranges, t.rangeCount, t.rangeCapacity);
    for (MarkState* m : {&g.young.m, &g.old.m}) {
        Reserve(m->gray, m->grayCapacity, m->grayCount + 4 * kGrayRoom, "gray list");
        note(m->gray, m->grayCount, m->grayCapacity);
    }
    Reserve(g.deferredGray, g.deferredCapacity, kGrayRoom, "gray list");
    note(g.deferredGray, g.deferredCount, g.deferredCapacity);
}

// Mapping changes no byte, so the main thread may write into the lists
// meanwhile (and a list it has grown since leaves an unmapped or reused
// range, which mapping leaves as it is).
void MapListsAhead() {
    for (int32_t i = 0; i < g_listsAheadCount; ++i) MemoryManager_MapForWrite(g_listsAhead[i].at, g_listsAhead[i].bytes);
}

// Whether an empty set of this capacity is at hand without touching fresh
// memory: a clean set, a zeroed array the thread prepared, or a small one
// (from the memory manager's pools).
bool CleanSetAtHand(int32_t capacity) {
    const uint64_t bytes = SetBytes(capacity);
    if (bytes < kKeptMinBytes || HaveCleanSet(capacity)) return true;
    for (int32_t i = 0; i < g_keptCount; ++i)
        if (g_kept[i].bytes == bytes && g_kept[i].clean) return true;
    return false;
}

}  // namespace collector

using namespace collector;

// ---- kept arrays ------------------------------------------------------------------------

void* GCRememberedStorage::Alloc(uint64_t bytes) {
    // A set that grows now grows again soon (in a game's first frames, often
    // within the frame): the next sizes are ordered at once. A spare of the
    // size taken is ordered too: the sizes a game uses are wanted several at
    // once (an old collection takes generation 1's set aside, and generation
    // 0's splits into a new one of its size), and a set made of fresh memory
    // costs its page faults at its first reading through, a page fault per
    // 4 KiB even where it holds one entry (47 in one slice, where an old
    // collection read a set that took generation 1's place at a split).
    const bool order = bytes >= kKeptMinBytes / 2 && g_threadRunning.load(std::memory_order_relaxed);
    bool ordered = false;
    if (order) {
        TakePreparedOrders();
        ordered = OrderStorage(bytes * 2);
        if (bytes < SetBytes(kSecondOrderBelow)) ordered |= OrderStorage(bytes * 4);
    }
    void* entries = TakeKeptArray(bytes, true);
    if (!entries) entries = KV_ALLOC(bytes, true);
    if (order) ordered |= OrderStorage(bytes);
    if (ordered) WakeThreadIfAsleep();
    return entries;
}

void GCRememberedStorage::Free(void* entries, uint64_t bytes) {
    if (entries) KeepReleased(entries, bytes);
}

// ---- deferral records -------------------------------------------------------------------

void GCDeferral_AddRelease(GCDeferralRecord* record, RValue* cell, bool returnCell) {
    if (!record || !cell) return;
    if (record->releaseCount == record->releaseCapacity) {
        const int32_t c = record->releaseCapacity ? record->releaseCapacity * 2 : 1;
        auto* values = static_cast<RValue**>(KV_REALLOC(record->releaseValues, sizeof(RValue*) * uint64_t(c), false));
        if (!values) OutOfMemory("release list");
        record->releaseValues = values;
        auto* marks = static_cast<uint8_t*>(KV_REALLOC(record->releaseMarks, uint64_t(c), false));
        if (!marks) OutOfMemory("release list");
        record->releaseMarks = marks;
        record->releaseCapacity = c;
    }
    record->releaseValues[record->releaseCount] = cell;
    record->releaseMarks[record->releaseCount] = returnCell ? 1 : 0;
    ++record->releaseCount;
}

void GCDeferral_AddArrayHolder(GCDeferralRecord* record, GCArrayThing* holder) {
    if (!record) return;
    // Called on the collector thread too: never from the kept arrays.
    ReservePlain(record->holders, record->holderCapacity, record->holderCount + 1, "array holder list");
    record->holders[record->holderCount++] = holder;
}

RValueBatch* GCDeferral_Batch(GCDeferralRecord* record) { return record ? &record->batch : nullptr; }
