#include "runner/base/hashmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// Integer keys whose hashes agree in the low `bits` bits share a home slot in
// any map of up to 2^bits entries; k + j * 2^bits does that for every j.
int32_t CollidingIntKey(int32_t base, int bits, int j) {
    return static_cast<int32_t>(static_cast<uint32_t>(base) + (static_cast<uint32_t>(j) << bits));
}

int HomeSlot(int32_t key, int32_t mask) { return static_cast<int>(IntIntMap::Hash(key) & static_cast<uint32_t>(mask)); }

// Keys with distinct home slots inside [lo, hi] of a map with the given mask.
std::vector<int32_t> KeysWithHomesIn(int lo, int hi, int32_t mask, int n) {
    std::vector<int32_t> keys;
    std::vector<bool> used(static_cast<size_t>(mask) + 1);
    for (int32_t k = 1000; static_cast<int>(keys.size()) < n; ++k) {
        const int home = HomeSlot(k, mask);
        if (home < lo || home > hi || used[home]) continue;
        used[home] = true;
        keys.push_back(k);
    }
    return keys;
}

struct Replaced {
    static inline std::vector<std::pair<int32_t, int32_t>> seen;
    static void Record(int32_t* key, int32_t* value) { seen.emplace_back(*key, *value); }
};

TEST(HashMap, NewMapIsEmptyWithDocumentedThresholds) {
    struct Case {
        int32_t capacity, grow, probe;
    } cases[] = {{8, 4, 3}, {16, 9, 6}, {1024, 614, 409}};
    for (const Case& c : cases) {
        IntIntMap map(c.capacity);
        EXPECT_EQ(map.capacity, c.capacity);
        EXPECT_EQ(map.mask, c.capacity - 1);
        EXPECT_EQ(map.growThreshold, c.grow);
        EXPECT_EQ(map.probeThreshold, c.probe);
        EXPECT_EQ(map.count, 0);
        EXPECT_EQ(map.Find(0), nullptr);
    }
}

TEST(HashMap, CapacityEightDoublesBeforeTheSixthInsertionEvenOfAPresentKey) {
    for (const int32_t sixth : {2, 77}) {  // present, absent
        IntIntMap map(8);
        for (int32_t k = 0; k < 5; ++k) map.Insert(k, k * 10);
        EXPECT_EQ(map.capacity, 8);
        map.Insert(sixth, -1);
        EXPECT_EQ(map.capacity, 16) << "sixth key " << sixth;
        for (int32_t k = 0; k < 5; ++k) ASSERT_NE(map.Find(k), nullptr);
        EXPECT_EQ(*map.Find(sixth), -1);
        EXPECT_EQ(map.count, sixth == 2 ? 5 : 6);
    }
}

TEST(HashMap, LongProbeDoublesOnceAboveFortyPercent) {
    // Capacity 64: grows at 39 entries normally, at 26 once an insertion has
    // probed more than 16 slots.
    for (const bool longProbe : {true, false}) {
        IntIntMap map(64);
        const int clusterSize = longProbe ? 18 : 16;  // the 18th probes 17 slots
        for (int j = 0; j < clusterSize; ++j) map.Insert(CollidingIntKey(0, 6, j), j);
        EXPECT_EQ(map.maxProbe, clusterSize - 1);
        const int home = HomeSlot(0, 63);
        // Fillers well clear of the cluster, so they probe nothing.
        const std::vector<int32_t> fillers = KeysWithHomesIn(home + 20, 63, 63, 26 - clusterSize);
        for (int32_t k : fillers) map.Insert(k, 0);
        ASSERT_EQ(map.count, 26);
        EXPECT_EQ(map.capacity, 64);
        map.Insert(-5, 0);
        EXPECT_EQ(map.capacity, longProbe ? 128 : 64) << "long probe " << longProbe;
        for (int j = 0; j < clusterSize; ++j) EXPECT_EQ(*map.Find(CollidingIntKey(0, 6, j)), j);
        for (int32_t k : fillers) EXPECT_NE(map.Find(k), nullptr);
    }
}

TEST(HashMap, OnReplaceSeesOverwrittenRemovedAndClearedEntries) {
    Replaced::seen.clear();
    IntIntMap map(8, Replaced::Record);
    map.Insert(1, 100);
    map.Insert(2, 200);
    map.Insert(3, 300);
    EXPECT_TRUE(Replaced::seen.empty());

    map.Insert(2, 201);
    ASSERT_EQ(Replaced::seen.size(), 1u);
    EXPECT_EQ(Replaced::seen[0], std::make_pair(2, 200));
    EXPECT_EQ(map.count, 3);
    EXPECT_EQ(*map.Find(2), 201);

    map.Remove(42);  // absent: nothing
    map.Remove(1);
    ASSERT_EQ(Replaced::seen.size(), 2u);
    EXPECT_EQ(Replaced::seen[1], std::make_pair(1, 100));
    EXPECT_EQ(map.count, 2);

    Replaced::seen.clear();
    map.Clear();
    EXPECT_EQ(Replaced::seen.size(), 2u);
    EXPECT_EQ(map.count, 0);
    EXPECT_EQ(map.capacity, 8);
    EXPECT_EQ(map.Find(2), nullptr);
    map.Insert(2, 5);  // still usable
    EXPECT_EQ(*map.Find(2), 5);
}

TEST(HashMap, RemovalShiftsBackAcrossTheEndOfTheArray) {
    // Four keys whose home is the last slot of a capacity-8 map: they sit in
    // slots 7, 0, 1, 2; a fifth key lives at home in slot 3.
    int32_t base = 0;
    while (HomeSlot(base, 7) != 7) ++base;
    std::vector<int32_t> cluster;
    for (int j = 0; j < 4; ++j) cluster.push_back(CollidingIntKey(base, 3, j));
    const int32_t other = KeysWithHomesIn(3, 3, 7, 1)[0];
    for (size_t victim = 0; victim < cluster.size(); ++victim) {
        IntIntMap map(8);
        for (int32_t k : cluster) map.Insert(k, k);
        map.Insert(other, other);
        ASSERT_EQ(map.capacity, 8);
        map.Remove(cluster[victim]);
        EXPECT_EQ(map.Find(cluster[victim]), nullptr);
        for (int32_t k : cluster)
            if (k != cluster[victim]) {
                EXPECT_NE(map.Find(k), nullptr) << "victim " << victim << " key " << k;
            }
        EXPECT_NE(map.Find(other), nullptr);
        EXPECT_EQ(map.count, 4);
    }
}

// A map read and emptied front to back: keys in slots not read yet are found
// even when their probe starts among the emptied slots (also across the end of
// the array), and so are keys whose entry was cleared but not zeroed (not
// found: the key differs); keys read already are not.
TEST(HashMap, FindUnreadSkipsTheEmptiedFrontOfTheArray) {
    struct Case {
        int home;    // of the four colliding keys, which fill home .. home + 3
        int cursor;  // slots below it are zeroed
    };
    for (const Case c : {Case{1, 3}, Case{1, 4}, Case{7, 1}, Case{6, 1}, Case{0, 0}}) {
        int32_t base = 0;
        while (HomeSlot(base, 7) != c.home) ++base;
        IntIntMap map(8);
        std::vector<int32_t> cluster;
        for (int j = 0; j < 4; ++j) {
            cluster.push_back(CollidingIntKey(base, 3, j));
            map.Insert(cluster.back(), j);
        }
        ASSERT_EQ(map.capacity, 8);
        std::vector<bool> read(4, false);
        for (int slot = 0; slot < c.cursor; ++slot) {
            for (int j = 0; j < 4; ++j)
                if (map.entries[slot].hash && map.entries[slot].key == cluster[size_t(j)]) read[size_t(j)] = true;
            map.entries[slot] = IntIntMap::Entry{};
        }
        for (int j = 0; j < 4; ++j) {
            IntIntMap::Entry* e = map.FindUnread(cluster[size_t(j)], c.cursor);
            if (read[size_t(j)]) {
                EXPECT_EQ(e, nullptr) << "home " << c.home << " cursor " << c.cursor << " key " << j;
            } else {
                ASSERT_NE(e, nullptr) << "home " << c.home << " cursor " << c.cursor << " key " << j;
                EXPECT_EQ(e->value, j);
            }
        }
        EXPECT_EQ(map.FindUnread(CollidingIntKey(base, 3, 9), c.cursor), nullptr);
    }
}

TEST(HashMap, KeysWhoseHashClearsToZeroAreKept) {
    // 1 - k * 1640531535 is 0 or 0x80000000 for these two keys.
    const int32_t zeroHashKeys[] = {1903481007, -244002641};
    IntIntMap map(8);
    map.Insert(zeroHashKeys[0], 1);
    map.Insert(zeroHashKeys[1], 2);
    map.Insert(7, 3);
    EXPECT_EQ(map.count, 3);
    ASSERT_NE(map.Find(zeroHashKeys[0]), nullptr);
    EXPECT_EQ(*map.Find(zeroHashKeys[0]), 1);
    EXPECT_EQ(*map.Find(zeroHashKeys[1]), 2);
    map.Rebuild(64);
    map.Remove(zeroHashKeys[0]);
    EXPECT_EQ(map.Find(zeroHashKeys[0]), nullptr);
    EXPECT_EQ(*map.Find(zeroHashKeys[1]), 2);
}

TEST(HashMap, RebuildNeverDropsEntries) {
    IntIntMap map(8);
    for (int32_t k = 0; k < 20; ++k) map.Insert(k * 3, k);
    for (const int32_t wanted : {4, 1, 100, 0}) {  // below the count, not a power of two, zero
        map.Rebuild(wanted);
        EXPECT_GT(map.capacity, map.count);
        EXPECT_EQ(map.capacity & map.mask, 0);
        EXPECT_GE(map.capacity, wanted);
        EXPECT_EQ(map.count, 20);
        for (int32_t k = 0; k < 20; ++k) ASSERT_NE(map.Find(k * 3), nullptr) << "capacity " << map.capacity;
        map.Insert(1000 + wanted, 0);
        map.Remove(1000 + wanted);
    }
}

TEST(HashMap, HeapMapWithPointerKeysDestroys) {
    auto* set = new PtrSet(16);
    int objects[3];
    for (int& o : objects) set->Insert(&o, &o);
    EXPECT_EQ(set->count, 3);
    EXPECT_EQ(*set->Find(&objects[1]), &objects[1]);
    delete set;
}

// Random mixes of insert, find, remove, clear and rebuild against
// std::unordered_map, checking every answer and, now and then, the whole
// content and the count of onReplace calls.
template <typename K>
struct Model {
    static inline int replaced = 0;
    static void OnReplace(K*, int64_t*) { ++replaced; }

    static void Run(const std::vector<K>& pool, uint32_t seed, int steps) {
        std::mt19937 rng(seed);
        HashMap<K, int64_t> map(8, OnReplace);
        std::unordered_map<K, int64_t> ref;
        replaced = 0;
        int expectReplaced = 0;
        std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
        for (int step = 0; step < steps; ++step) {
            const K key = pool[pick(rng)];
            const unsigned op = rng() % 100;
            if (op < 45) {
                const int64_t value = static_cast<int64_t>(rng());
                expectReplaced += ref.count(key) ? 1 : 0;
                map.Insert(key, value);
                ref[key] = value;
            } else if (op < 75) {
                const int64_t* found = map.Find(key);
                auto it = ref.find(key);
                ASSERT_EQ(found != nullptr, it != ref.end()) << "step " << step;
                if (found) {
                    ASSERT_EQ(*found, it->second);
                }
            } else if (op < 98) {
                expectReplaced += ref.erase(key) ? 1 : 0;
                map.Remove(key);
            } else if (op < 99) {
                map.Rebuild(static_cast<int32_t>(rng() % 64));
            } else {
                expectReplaced += static_cast<int>(ref.size());
                map.Clear();
                ref.clear();
            }
            ASSERT_EQ(map.count, static_cast<int32_t>(ref.size())) << "step " << step;
            if (step % 257 == 0) {
                ASSERT_EQ(replaced, expectReplaced);
                for (const auto& [k, v] : ref) {
                    const int64_t* found = map.Find(k);
                    ASSERT_NE(found, nullptr);
                    ASSERT_EQ(*found, v);
                }
                int inUse = 0;
                map.ForEach([&](auto& e) {
                    ++inUse;
                    EXPECT_EQ(e.hash, (HashMap<K, int64_t>::Hash(e.key)));
                    EXPECT_TRUE(ref.count(e.key));
                });
                ASSERT_EQ(inUse, map.count);
            }
        }
        EXPECT_EQ(replaced, expectReplaced);
    }
};

TEST(HashMapModel, IntegerKeys) {
    std::mt19937 rng(1);
    std::vector<int32_t> small, wide, colliding;
    for (int i = 0; i < 300; ++i) small.push_back(i - 20);
    for (int i = 0; i < 3000; ++i) wide.push_back(static_cast<int32_t>(rng()));
    // Same low 20 hash bits: one home slot at every capacity reached here.
    for (int j = 0; j < 400; ++j) colliding.push_back(CollidingIntKey(12345, 20, j));
    Model<int32_t>::Run(small, 11, 40000);
    Model<int32_t>::Run(wide, 12, 40000);
    Model<int32_t>::Run(colliding, 13, 20000);
}

TEST(HashMapModel, PointerKeys) {
    std::mt19937_64 rng(2);
    std::vector<void*> spread, sameBlock, sameHash;
    for (int i = 0; i < 2000; ++i) spread.push_back(reinterpret_cast<void*>((rng() & 0x7FFFFFFFFFF0ull) | 0x10));
    // Within one 64-byte block: equal hashes, told apart by address.
    for (uintptr_t i = 0; i < 8; ++i) sameBlock.push_back(reinterpret_cast<void*>(0x7F0000001000ull + i * 8));
    // Only bits above 38 differ, which the hash never sees.
    for (uintptr_t j = 1; j <= 300; ++j) sameHash.push_back(reinterpret_cast<void*>((j << 39) | 0x5540ull));
    Model<void*>::Run(spread, 21, 40000);
    Model<void*>::Run(sameBlock, 22, 5000);
    Model<void*>::Run(sameHash, 23, 20000);
}

}  // namespace
