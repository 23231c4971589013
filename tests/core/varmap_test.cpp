#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "runner/core/varmap.h"

namespace {

// Cells here are only addresses: the map never reads them.
RValue* CellFor(int32_t id) { return reinterpret_cast<RValue*>(uintptr_t(0x10000) + uintptr_t(uint32_t(id)) * 16); }

TEST(VarMap, GrowsAboveSixtyPercent) {
    struct Step {
        int32_t inserts;
        int32_t capacity;
        int32_t threshold;
    };
    // Five variables fit in 8 slots; the sixth doubles, the thirteenth again.
    const Step steps[] = {{0, 8, 4}, {5, 8, 4}, {6, 16, 9}, {10, 16, 9}, {11, 32, 19}};
    for (const Step& s : steps) {
        VarMap* map = VarMap_Create();
        for (int32_t i = 0; i < s.inserts; ++i) map->Insert(100000 + i, CellFor(i));
        EXPECT_EQ(map->capacity, s.capacity) << s.inserts;
        EXPECT_EQ(map->growThreshold, s.threshold) << s.inserts;
        EXPECT_EQ(map->count, s.inserts);
        for (int32_t i = 0; i < s.inserts; ++i) EXPECT_EQ(map->Find(100000 + i), CellFor(i));
        VarMap_Free(map);
    }
}

TEST(VarMap, InsertingAPresentIdReplacesItsCell) {
    VarMap* map = VarMap_Create();
    map->Insert(7, CellFor(1));
    map->Insert(8, CellFor(2));
    map->Insert(7, CellFor(3));
    EXPECT_EQ(map->count, 2);
    EXPECT_EQ(map->Find(7), CellFor(3));
    EXPECT_EQ(map->Find(8), CellFor(2));
    VarMap_Free(map);
}

// (id + 1) & 0x7FFFFFFF is 0 for -1 and 0x7FFFFFFF: stored as such they would
// read as free slots. They must be found, counted once and kept apart from id
// 0, which shares their stored hash, across growth too.
TEST(VarMap, IdsThatHashToTheFreeMarkerAreKept) {
    const int32_t awkward[] = {-1, INT32_MAX, 0};
    for (int32_t order = 0; order < 3; ++order) {
        VarMap* map = VarMap_Create();
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t id = awkward[(k + order) % 3];
            map->Insert(id, CellFor(id));
            map->Insert(id, CellFor(id));  // again: replaced, not added
        }
        EXPECT_EQ(map->count, 3);
        for (int32_t i = 0; i < 40; ++i) map->Insert(100000 + i, CellFor(i));
        EXPECT_EQ(map->count, 43);
        for (int32_t id : awkward) EXPECT_EQ(map->Find(id), CellFor(id)) << id;
        EXPECT_EQ(map->Find(-2), nullptr);
        for (int32_t i = 0; i < map->capacity; ++i)
            if (map->entries[i].cell) {
                EXPECT_NE(map->entries[i].hash, 0u);
            }
        VarMap_Free(map);
    }
}

// Against a standard map: every present id is found with its cell, every
// absent one is not, whatever the displacement.
TEST(VarMap, AgreesWithAStandardMapOnRandomIds) {
    std::mt19937 rng(1234);
    for (int32_t round = 0; round < 20; ++round) {
        VarMap* map = VarMap_Create();
        std::unordered_map<int32_t, RValue*> reference;
        const int32_t n = 1 + int32_t(rng() % 600);
        for (int32_t i = 0; i < n; ++i) {
            // Ids cluster so that homes collide and chains form.
            const int32_t id = int32_t(rng() % 3 == 0 ? rng() : 100000 + rng() % 900);
            RValue* cell = CellFor(i);
            map->Insert(id, cell);
            reference[id] = cell;
        }
        ASSERT_EQ(map->count, int32_t(reference.size()));
        for (const auto& [id, cell] : reference) ASSERT_EQ(map->Find(id), cell) << id;
        for (int32_t probe = 0; probe < 2000; ++probe) {
            const int32_t id = int32_t(rng());
            if (!reference.count(id)) {
                ASSERT_EQ(map->Find(id), nullptr) << id;
            }
        }
        VarMap_Free(map);
    }
}

// A first store adds a variable a lookup has just missed without searching
// again. The entries must end exactly as Insert leaves them (the order of a
// struct's names is the order of its entries), through growth, displaced
// chains, the ids whose hash clears to the free marker, and slots freed by
// Remove's backward shift.
TEST(VarMap, InsertAbsentLeavesTheEntriesAsInsertDoes) {
    struct Case {
        const char* name;
        std::vector<int32_t> ids;
        std::vector<int32_t> removedAfter;  // removed once all ids are in, then added back absent
    };
    std::vector<int32_t> colliding, many;
    for (int32_t i = 0; i < 12; ++i) colliding.push_back(100000 + i * 8);  // one home in 8 slots
    for (int32_t i = 0; i < 300; ++i) many.push_back((i * 761) % 5000);  // distinct, scattered
    const Case cases[] = {
        {"one into an empty map", {42}, {}},
        {"five, no growth", {1, 2, 3, 4, 5}, {}},
        {"sixth doubles", {1, 2, 3, 4, 5, 6}, {3}},
        {"one home", colliding, {100000, 100040}},
        {"free-marker ids and 0", {-1, INT32_MAX, 0, 7, 15}, {INT32_MAX}},
        {"many, growing", many, {many[0], many[150], many[299]}},
    };
    for (const Case& c : cases) {
        VarMap* byInsert = VarMap_Create();
        VarMap* byAbsent = VarMap_Create();
        auto same = [&](const char* when) {
            ASSERT_EQ(byAbsent->count, byInsert->count) << c.name << when;
            ASSERT_EQ(byAbsent->capacity, byInsert->capacity) << c.name << when;
            for (int32_t i = 0; i < byInsert->capacity; ++i) {
                EXPECT_EQ(byAbsent->entries[i].hash, byInsert->entries[i].hash) << c.name << when << " slot " << i;
                EXPECT_EQ(byAbsent->entries[i].id, byInsert->entries[i].id) << c.name << when << " slot " << i;
                EXPECT_EQ(byAbsent->entries[i].cell, byInsert->entries[i].cell) << c.name << when << " slot " << i;
            }
        };
        for (int32_t id : c.ids) {
            byInsert->Insert(id, CellFor(id));
            ASSERT_EQ(byAbsent->Find(id), nullptr) << c.name << " " << id;
            byAbsent->InsertAbsent(id, CellFor(id));
        }
        same(" after adding");
        for (int32_t id : c.ids) EXPECT_EQ(byAbsent->Find(id), CellFor(id)) << c.name << " " << id;
        for (int32_t id : c.removedAfter) {
            EXPECT_EQ(byInsert->Remove(id), CellFor(id));
            EXPECT_EQ(byAbsent->Remove(id), CellFor(id));
        }
        for (int32_t id : c.removedAfter) {
            byInsert->Insert(id, CellFor(id));
            byAbsent->InsertAbsent(id, CellFor(id));
        }
        same(" after removing and adding back");
        VarMap_Free(byInsert);
        VarMap_Free(byAbsent);
    }
}

TEST(RValuePool, FreedCellsAreReusedFirstAndBatchesSpliceWhole) {
    RValue* a = RValuePool_Alloc();
    RValue* b = RValuePool_Alloc();
    const int64_t freeBefore = RValuePool_FreeCount();
    const uint64_t bytesBefore = RValuePool_BytesFree();
    RValuePool_Free(a, nullptr);
    RValuePool_Free(b, nullptr);
    EXPECT_EQ(RValuePool_FreeCount(), freeBefore + 2);
    EXPECT_EQ(RValuePool_BytesFree(), bytesBefore + 32);
    EXPECT_EQ(RValuePool_Alloc(), b);
    EXPECT_EQ(RValuePool_Alloc(), a);

    // A batch counts as free at once but reaches the free list only when
    // spliced; its cells go onto the free list's chains, which the takings
    // visit in turn, so one round of takings finds them all.
    RValueBatch batch{};
    RValuePool_Free(a, &batch);
    RValuePool_Free(b, &batch);
    EXPECT_EQ(batch.count, 2);
    EXPECT_EQ(RValuePool_FreeCount(), freeBefore + 2);
    EXPECT_EQ(RValuePool_BytesFree(), bytesBefore + 32);
    RValue* fresh = RValuePool_Alloc();
    EXPECT_NE(fresh, a);
    EXPECT_NE(fresh, b);
    const int64_t freeAfterFresh = RValuePool_FreeCount();
    RValuePool_SpliceBatch(&batch);
    EXPECT_EQ(batch.count, 0);
    EXPECT_EQ(RValuePool_FreeCount(), freeAfterFresh);
    std::vector<RValue*> taken;
    for (int32_t i = 0; i < kRValueLanes; ++i) taken.push_back(RValuePool_Alloc());
    EXPECT_NE(std::find(taken.begin(), taken.end(), a), taken.end());
    EXPECT_NE(std::find(taken.begin(), taken.end(), b), taken.end());
    RValuePool_Free(fresh, nullptr);
    for (RValue* cell : taken) RValuePool_Free(cell, nullptr);
}

// A batch by address (the collector thread's) marks its cells without
// touching them: counted free at once, merged into the bucket by the splice,
// then taken after what the main thread freed itself, lowest first, each once.
// Taking them ahead (the wait before a frame) changes neither the order nor
// the bytes free.
TEST(RValuePool, CellsReturnedByAddressComeBackLowestFirstAfterTheFreeList) {
#ifdef KORVANE_SYSTEM_ALLOC
    GTEST_SKIP() << "cells come straight from the C allocator in this build";
#endif
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "taken ahead" : "taken as needed");
        RValuePool_TakeAhead();  // (what earlier takings asked for)
        constexpr int64_t kCount = 5000;
        std::vector<RValue*> cells;
        for (int64_t i = 0; i < kCount; ++i) cells.push_back(RValuePool_Alloc());
        std::vector<RValue*> order = cells;
        std::shuffle(order.begin(), order.end(), std::mt19937(5));
        const int64_t freeBefore = RValuePool_FreeCount();
        const uint64_t bytesBefore = RValuePool_BytesFree();
        RValueBatch batch{};
        batch.byAddress = true;
        std::thread thread([&] {
            for (RValue* cell : order) RValuePool_Free(cell, &batch);
        });
        thread.join();
        EXPECT_EQ(batch.marked, kCount);
        EXPECT_EQ(batch.count, 0);
        EXPECT_EQ(RValuePool_FreeCount(), freeBefore + kCount);
        EXPECT_EQ(RValuePool_BytesFree(), bytesBefore + kCount * 16);
        RValuePool_SpliceBatch(&batch);
        EXPECT_EQ(batch.marked, 0);
        EXPECT_EQ(RValuePool_BytesFree(), bytesBefore + kCount * 16);
        if (ahead) {
            // (from the bucket's free cells to the run: free either way)
            RValuePool_TakeAhead();  // (at least the cells taken above)
            EXPECT_GE(RValuePool_TakenAhead(), uint32_t(kCount));
            EXPECT_EQ(RValuePool_BytesFree(), bytesBefore + kCount * 16);
        }

        RValue* mine = RValuePool_Alloc();
        RValuePool_Free(mine, nullptr);
        EXPECT_EQ(RValuePool_Alloc(), mine);
        const std::set<RValue*> members(cells.begin(), cells.end());
        std::vector<RValue*> taken, back;
        while (back.size() < cells.size() && taken.size() < 1000000) {
            taken.push_back(RValuePool_Alloc());
            if (members.count(taken.back())) back.push_back(taken.back());
        }
        EXPECT_EQ(back.size(), cells.size());
        EXPECT_TRUE(std::is_sorted(back.begin(), back.end()));
        EXPECT_EQ(std::set<RValue*>(back.begin(), back.end()).size(), back.size());
        for (RValue* cell : taken) RValuePool_Free(cell, nullptr);
        RValuePool_Free(mine, nullptr);
    }
}

}  // namespace
