// Variable maps and the value-cell pool.
#include "runner/core/varmap.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/base/memory_pool.h"

namespace {

constexpr int32_t kInitialCapacity = 8;

int32_t GrowThreshold(int32_t capacity) { return static_cast<int32_t>(static_cast<float>(capacity) * 0.6f); }

VarMapEntry* NewEntries(int32_t capacity) {
    auto* e = static_cast<VarMapEntry*>(KV_ALLOC(sizeof(VarMapEntry) * static_cast<uint64_t>(capacity), true));
    if (!e) {
        std::fprintf(stderr, "out of memory for a variable map of %d entries\n", capacity);
        std::abort();
    }
    return e;
}

// Places an entry known to be absent, probing from slot i where it would lie
// at distance d.
void Place(VarMap* map, VarMapEntry carried, uint32_t i, uint32_t d) {
    const uint32_t m = static_cast<uint32_t>(map->mask);
    for (;; ++d, i = (i + 1) & m) {
        VarMapEntry& r = map->entries[i];
        if (r.hash == 0) {
            r = carried;
            return;
        }
        const uint32_t rd = (i - r.hash) & m;
        if (rd < d) {
            std::swap(carried, r);
            d = rd;
        }
    }
}

[[gnu::noinline]] void Grow(VarMap* map) {
    VarMapEntry* const old = map->entries;
    const int32_t oldCapacity = map->capacity;
    map->capacity = oldCapacity * 2;
    map->mask = map->capacity - 1;
    map->growThreshold = GrowThreshold(map->capacity);
    map->entries = NewEntries(map->capacity);
    for (int32_t k = 0; k < oldCapacity; ++k)
        if (old[k].hash) Place(map, old[k], old[k].hash & static_cast<uint32_t>(map->mask), 0);
    KV_FREE(old);
}

// The free list's chains and the chain the next taking uses: main thread
// only, like the count of free cells on them (g_ValueCellCounts.returned, which
// other threads only read). A cell returned on the main thread goes back on
// the chain of the last taking, so the next taking finds it (last in, first
// out). Cells in batches are counted apart (g_ValueCellCounts.inBatches), so the
// collector thread returning cells does not share a counter with takings.
RValue* g_freeHead[kRValueLanes] = {};
uint32_t g_takeLane = 0;
// Cells on the chains (main thread): when none is, takings go straight on.
int64_t g_onChains = 0;

inline void AddReturned(int64_t n) {
    g_ValueCellCounts.returned.store(g_ValueCellCounts.returned.load(std::memory_order_relaxed) + n,
                                     std::memory_order_relaxed);
}

inline RValue*& NextOf(RValue* cell) { return reinterpret_cast<RValue*&>(cell->ptr); }

// Cells taken from the bucket at a time once the free list is empty: the
// lowest free ones, handed out in rising order from here (main thread). The
// wait before a frame takes a frame's worth at once (RValuePool_TakeAhead).
[[maybe_unused]] constexpr uint32_t kCellRun = 64;
void* g_run[kCellTakeAhead];
uint32_t g_runNext = 0, g_runCount = 0;
// Cells taken since the last take-ahead (a frame's need).
uint32_t g_cellsTakenSince = 0;

}  // namespace

void VarMap::Insert(int32_t id, RValue* cell) {
    if (count > growThreshold) Grow(this);
    ++count;
    VarMapEntry carried{cell, id, VarMap_StoredHash(id)};
    const uint32_t m = static_cast<uint32_t>(mask);
    uint32_t i = carried.hash & m;
    for (uint32_t d = 0;; ++d, i = (i + 1) & m) {
        VarMapEntry& r = entries[i];
        if (r.hash == 0) {
            r = carried;
            return;
        }
        const uint32_t rd = (i - r.hash) & m;
        if (rd == d && r.hash == carried.hash && r.id == id) {
            if (r.cell != cell) stamp = 0;
            r.cell = cell;
            --count;
            return;
        }
        if (rd < d) {
            // The key is absent (a lookup would stop here); the rest is displacement.
            std::swap(carried, r);
            Place(this, carried, (i + 1) & m, rd + 1);
            return;
        }
    }
}

void VarMap::InsertAbsent(int32_t id, RValue* cell) {
    KV_ASSERT(!Find(id));
    if (count > growThreshold) Grow(this);
    ++count;
    const uint32_t h = VarMap_StoredHash(id);
    Place(this, VarMapEntry{cell, id, h}, h & static_cast<uint32_t>(mask), 0);
}

RValue* VarMap::Remove(int32_t id) {
    const uint32_t h = VarMap_StoredHash(id);
    const uint32_t m = static_cast<uint32_t>(mask);
    uint32_t i = h & m;
    for (uint32_t d = 0;; ++d, i = (i + 1) & m) {
        const VarMapEntry& e = entries[i];
        if (e.hash == 0 || ((i - e.hash) & m) < d) return nullptr;
        if (e.hash == h && e.id == id) break;
    }
    RValue* cell = entries[i].cell;
    // Backward shift: each following entry of the run moves back one slot,
    // until a free slot or an entry already at its home.
    for (uint32_t next = (i + 1) & m;; i = next, next = (next + 1) & m) {
        const VarMapEntry& n = entries[next];
        if (n.hash == 0 || ((next - n.hash) & m) == 0) break;
        entries[i] = n;
    }
    entries[i] = VarMapEntry{};
    --count;
    stamp = 0;
    return cell;
}

VarMap* VarMap_Create() {
    auto* map = static_cast<VarMap*>(KV_ALLOC(sizeof(VarMap), false));
    if (!map) {
        std::fprintf(stderr, "out of memory for a variable map\n");
        std::abort();
    }
    map->capacity = kInitialCapacity;
    map->count = 0;
    map->mask = kInitialCapacity - 1;
    map->growThreshold = GrowThreshold(kInitialCapacity);
    map->entries = NewEntries(kInitialCapacity);
    map->stamp = 0;
    return map;
}

uint64_t VarMap::NextStamp() {
    KV_ASSERT(Thread_IsMain());
    static uint64_t last = 0;
    return ++last;
}

void VarMap_Free(VarMap* map) {
    if (!map) return;
    KV_FREE(map->entries);
    KV_FREE(map);
}

RValue* RValuePool_Alloc() {
    ++g_cellsTakenSince;
    if (g_onChains > 0) {
        for (int32_t tries = 0; tries < kRValueLanes; ++tries) {
            const uint32_t lane = g_takeLane;
            g_takeLane = (lane + 1) % kRValueLanes;
            if (RValue* cell = g_freeHead[lane]) {
                g_freeHead[lane] = NextOf(cell);
                // Wanted again only after a taking from every other chain: by
                // then it has arrived.
                __builtin_prefetch(g_freeHead[lane], 1);
                --g_onChains;
                AddReturned(-1);
                return cell;
            }
        }
    }
    if (g_runNext < g_runCount) {
        AddReturned(-1);
        return static_cast<RValue*>(g_run[g_runNext++]);
    }
#ifdef KORVANE_SYSTEM_ALLOC
    auto* cell = static_cast<RValue*>(g_ValueCellBucket.Alloc(false));
#else
    // A run of the bucket's lowest free cells (in rising order).
    g_runCount = g_ValueCellBucket.TakeArray(kCellRun, g_run);
    g_runNext = g_runCount ? 1 : 0;
    auto* cell = g_runCount ? static_cast<RValue*>(g_run[0]) : nullptr;
    if (g_runCount) AddReturned(int64_t(g_runCount) - 1);
#endif
    if (!cell) {
        std::fprintf(stderr, "out of memory for value cells\n");
        std::abort();
    }
    return cell;
}

void RValuePool_Free(RValue* cell, RValueBatch* batch) {
    if (batch && batch->byAddress) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(cell);
        PoolFreeBits* r = batch->record;
        if (!r || !r->Holds(a)) r = batch->record = PoolChunk_RecordOf(cell);
        if (r) {
            // (counted free by the set until merged: no shared count to add to)
            r->set->Mark(r, a);
            ++batch->marked;
            return;
        }
    }
    if (batch) {
        const uint32_t lane = batch->lane;
        batch->lane = (lane + 1) % kRValueLanes;
        NextOf(cell) = batch->head[lane];
        if (!batch->head[lane]) batch->tail[lane] = cell;
        batch->head[lane] = cell;
        ++batch->count;
        g_ValueCellCounts.inBatches.fetch_add(1, std::memory_order_relaxed);
    } else {
        const uint32_t lane = (g_takeLane + kRValueLanes - 1) % kRValueLanes;
        g_takeLane = lane;
        NextOf(cell) = g_freeHead[lane];
        g_freeHead[lane] = cell;
        ++g_onChains;
        AddReturned(1);
    }
}

bool RValuePool_MergeMarked(uint32_t maxRecords) {
    g_ValueCellBucket.MergeMarked(maxRecords);
    return !g_ValueCellBucket.HasMarked();
}

void RValuePool_SpliceBatch(RValueBatch* batch) {
    KV_ASSERT(Thread_IsMain());
    if (batch->marked) g_ValueCellBucket.MergeMarked();
    for (int32_t lane = 0; lane < kRValueLanes; ++lane) {
        if (!batch->head[lane]) continue;
        NextOf(batch->tail[lane]) = g_freeHead[lane];
        g_freeHead[lane] = batch->head[lane];
    }
    g_onChains += batch->count;
    AddReturned(batch->count);
    g_ValueCellCounts.inBatches.fetch_sub(batch->count, std::memory_order_relaxed);
    *batch = RValueBatch{};
}

void RValuePool_TakeAhead() {
    KV_ASSERT(Thread_IsMain());
    const uint32_t want = std::min(g_cellsTakenSince, kCellTakeAhead);
    g_cellsTakenSince = 0;
#ifndef KORVANE_SYSTEM_ALLOC
    const uint32_t left = g_runCount - g_runNext;
    if (left >= want) return;
    // What is left of the run stays first: it is the lower part.
    std::memmove(g_run, g_run + g_runNext, left * sizeof(void*));
    g_runNext = 0;
    const uint32_t took = g_ValueCellBucket.TakeArray(want - left, g_run + left, false);
    g_runCount = left + took;
    AddReturned(int64_t(took));
#endif
}

uint32_t RValuePool_TakenAhead() { return g_runCount - g_runNext; }

uint64_t RValuePool_BytesFree() {
    const uint64_t cells = uint64_t(g_ValueCellBucket.FreeCount()) + uint64_t(RValuePool_FreeCount());
    return cells * sizeof(RValue);
}

int64_t RValuePool_FreeCount() {
    return g_ValueCellCounts.returned.load(std::memory_order_relaxed) +
           g_ValueCellCounts.inBatches.load(std::memory_order_relaxed) + int64_t(g_ValueCellBucket.MarkedCount());
}
