// Variable maps of objects and the pool of value cells behind them.
//
// VarMap invariants:
// - open addressing with Robin-Hood placement; `capacity` is a power of two
//   (8 when made), `mask` = capacity - 1, `growThreshold` = capacity x 0.6
//   truncated in single precision, so 5 variables fit in 8 slots and the sixth
//   insertion doubles the map;
// - an entry's stored hash is (id + 1) & 0x7FFFFFFF, except that 0 is the
//   free-slot marker: the two ids whose hash clears to 0 (-1 and 0x7FFFFFFF)
//   store 1 instead, and every lookup compares ids as well as hashes, so they
//   are neither lost nor confused with id 0;
// - a variable's value lives in its own 16-byte cell from the cell pool, so its
//   address stays valid while the map grows;
// - `stamp` names the map's set of cells for caches of cell addresses: 0 until
//   a cache asks for one (VarMap::CacheStamp, main thread), then a number no
//   other map ever had; back to 0 whenever a cell leaves the map (Remove, a
//   cell replaced by Insert, the variables released). A cell remembered with a
//   map's nonzero stamp is that map's cell while the stamp reads the same.
//
// Cell pool: a free list of cells in front of the memory manager's value-cell
// bucket. The free list belongs to the main thread (last in, first out); the
// collector thread returns cells in batches, by address, that the main thread
// merges into the bucket in one step. Once the free list is empty, cells come
// from the bucket a run at a time, the lowest free ones first.
#pragma once
#include <cstdint>

#include "runner/core/value.h"

inline uint32_t VarMap_StoredHash(int32_t id) {
    const uint32_t h = (static_cast<uint32_t>(id) + 1u) & 0x7FFFFFFFu;
    return h + (h == 0);
}

struct VarMapEntry {
    RValue* cell;
    int32_t id;
    uint32_t hash;  // 0: free
};
static_assert(sizeof(VarMapEntry) == 16);

struct VarMap {
    int32_t capacity;
    int32_t count;
    int32_t mask;
    int32_t growThreshold;
    VarMapEntry* entries;
    uint64_t stamp;

    // The cell of variable id, or null.
    RValue* Find(int32_t id) const {
        const uint32_t h = VarMap_StoredHash(id);
        const uint32_t m = static_cast<uint32_t>(mask);
        uint32_t i = h & m;
        for (uint32_t d = 0;; ++d, i = (i + 1) & m) {
            const VarMapEntry& e = entries[i];
            if (e.hash == h && e.id == id) return e.cell;
            if (e.hash == 0 || ((i - e.hash) & m) < d) return nullptr;
        }
    }
    // Adds the variable, or replaces the cell of one already present.
    void Insert(int32_t id, RValue* cell);
    // Adds a variable the caller has just failed to Find, without searching
    // for it again: the entries end as Insert would leave them.
    void InsertAbsent(int32_t id, RValue* cell);
    // Takes the variable out (backward-shift deletion) and returns its cell,
    // which is the caller's; null when absent.
    RValue* Remove(int32_t id);
    // The map's stamp, given one first (NextStamp) when it has none.
    uint64_t CacheStamp() {
        if (!stamp) stamp = NextStamp();
        return stamp;
    }
    // A cell leaves the map: every cache of its cells is stale.
    void CellsChanged() { stamp = 0; }

private:
    // A new stamp, never 0, never repeated. Main thread only.
    static uint64_t NextStamp();
};
static_assert(sizeof(VarMap) == 32);

// An empty map of capacity 8.
VarMap* VarMap_Create();
// Frees the entries and the map; the cells are the caller's.
void VarMap_Free(VarMap* map);

// The free list of cells is kept as a few independent chains, taken from in
// turn: returned cells lie scattered, and one chain would make every taking
// wait for the memory of the cell taken before it.
constexpr int32_t kRValueLanes = 4;

struct PoolFreeBits;

// Cells returned together, in chains (head first, tail last) spliced onto the
// free list's chains in one step, and their count. Zero-initialised when empty.
// A batch byAddress (the collector thread's) marks its cells in the records
// of the cell bucket's chunks instead, without writing into them (`marked`
// of them; `record` the last record used); the splice merges them into the
// bucket, which hands them out lowest address first.
struct RValueBatch {
    RValue* head[kRValueLanes];
    RValue* tail[kRValueLanes];
    int64_t count;
    uint32_t lane;
    bool byAddress;
    int64_t marked;
    PoolFreeBits* record;
};

// A cell with unspecified contents, on the main thread (breaches are reported).
RValue* RValuePool_Alloc();
// Returns a cell: onto the batch when one is given (any thread that owns the
// batch), else onto the free list (main thread).
void RValuePool_Free(RValue* cell, RValueBatch* batch);
// Merges the cells batches marked by address into the bucket, up to
// `maxRecords` chunks; true once all are. Main thread, the marking thread's
// batch acknowledged.
bool RValuePool_MergeMarked(uint32_t maxRecords);
// Puts every cell of the batch on the free list and empties it. Main thread
// only.
void RValuePool_SpliceBatch(RValueBatch* batch);
// Takes ahead from the bucket as many cells as were taken since the last
// call (at most kCellTakeAhead), lowest first, without making a chunk:
// the next frame's cells then come off a list made in the wait before it.
// They count as free until taken. Main thread.
constexpr uint32_t kCellTakeAhead = 32768;
void RValuePool_TakeAhead();
// Cells taken ahead and not handed out yet (tests and statistics).
uint32_t RValuePool_TakenAhead();
// 16 x (cells still free inside the chunks + cells returned to the pool).
uint64_t RValuePool_BytesFree();
// Cells returned to the pool and not yet taken again.
int64_t RValuePool_FreeCount();
