#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runner/base/name_map.h"
#include "runner/base/support.h"

namespace {

// Two names whose 31-bit hashes are equal, and one whose 31-bit hash is 0.
constexpr const char* kCollideA = "v26295";
constexpr const char* kCollideB = "v101645";
constexpr const char* kZeroHash = "z148387338";

struct MapGuard {
    NameMap map;
    MapGuard() { NameMap_Init(&map); }
    ~MapGuard() { NameMap_Free(&map); }
};

std::vector<std::pair<std::string, int32_t>> g_deleted;
void RecordDeleted(const char* key, int32_t value) { g_deleted.emplace_back(key, value); }

TEST(NameMap, FixtureKeysHaveTheHashesTheyStandFor) {
    EXPECT_EQ(String_Hash(kCollideA) & 0x7FFFFFFF, String_Hash(kCollideB) & 0x7FFFFFFF);
    EXPECT_EQ(String_Hash(kZeroHash) & 0x7FFFFFFF, 0u);
}

TEST(NameMap, SameKeyTwiceKeepsOneSlotWithTheLaterValue) {
    MapGuard g;
    g_deleted.clear();
    g.map.deleter = RecordDeleted;
    const std::string first = "alarm", second = "alarm";  // equal text, different pointers
    NameMap_Insert(&g.map, first.c_str(), 1);
    NameMap_Insert(&g.map, second.c_str(), 2);
    EXPECT_EQ(g.map.used, 1);
    NameMapSlot* slot = NameMap_Find(&g.map, "alarm");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->value, 2);
    EXPECT_EQ(slot->key, second.c_str());
    ASSERT_EQ(g_deleted.size(), 1u);
    EXPECT_EQ(g_deleted[0], std::make_pair(std::string("alarm"), 1));

    // Re-inserting the very same pointer must not hand it to the deleter.
    NameMap_Insert(&g.map, second.c_str(), 3);
    EXPECT_EQ(g_deleted.size(), 1u);
    g.map.deleter = nullptr;
}

TEST(NameMap, DoublesWhenTheSixthKeyArrives) {
    MapGuard g;
    EXPECT_EQ(g.map.capacity, 8);
    EXPECT_EQ(g.map.growThreshold, 4);
    EXPECT_EQ(g.map.secondGrowThreshold, 3);
    const char* keys[] = {"a", "b", "c", "d", "e", "f"};
    for (int i = 0; i < 5; ++i) NameMap_Insert(&g.map, keys[i], i);
    EXPECT_EQ(g.map.capacity, 8);
    NameMap_Insert(&g.map, keys[5], 5);
    EXPECT_EQ(g.map.capacity, 16);
    EXPECT_EQ(g.map.used, 6);
    for (int i = 0; i < 6; ++i) {
        NameMapSlot* slot = NameMap_Find(&g.map, keys[i]);
        ASSERT_NE(slot, nullptr) << keys[i];
        EXPECT_EQ(slot->value, i);
    }
}

// A reserved map takes its keys without growing; reserving in a map that
// holds keys grows it, its keys kept.
TEST(NameMap, ReservedRoomTakesItsKeysWithoutGrowing) {
    std::vector<std::string> keys;
    for (int i = 0; i < 300; ++i) keys.push_back("k" + std::to_string(i));
    NameMap empty;
    NameMap_Reserve(&empty, 5);
    EXPECT_EQ(empty.capacity, 8);
    NameMap_Reserve(&empty, 6);
    EXPECT_EQ(empty.capacity, 16);
    NameMap_Free(&empty);

    MapGuard g;
    for (int i = 0; i < 10; ++i) NameMap_Insert(&g.map, keys[size_t(i)].c_str(), i);
    NameMap_Reserve(&g.map, 300);
    const int32_t capacity = g.map.capacity;
    EXPECT_EQ(capacity, 512);
    for (int i = 10; i < 300; ++i) NameMap_Insert(&g.map, keys[size_t(i)].c_str(), i);
    EXPECT_EQ(g.map.capacity, capacity);
    for (int i = 0; i < 300; ++i) {
        const NameMapSlot* slot = NameMap_Find(&g.map, keys[size_t(i)].c_str());
        ASSERT_NE(slot, nullptr) << keys[size_t(i)];
        EXPECT_EQ(slot->value, i);
    }
}

TEST(NameMap, KeysWithEqualHashesOrAZeroHashAreToldApart) {
    MapGuard g;
    NameMap_Insert(&g.map, kCollideA, 1);
    EXPECT_EQ(NameMap_Find(&g.map, kCollideB), nullptr);
    NameMap_Insert(&g.map, kCollideB, 2);
    NameMap_Insert(&g.map, kZeroHash, 3);
    for (int i = 0; i < 40; ++i) {
        static char names[40][8];
        std::snprintf(names[i], sizeof names[i], "k%d", i);
        NameMap_Insert(&g.map, names[i], 100 + i);
    }
    EXPECT_EQ(g.map.used, 43);
    ASSERT_NE(NameMap_Find(&g.map, kCollideA), nullptr);
    ASSERT_NE(NameMap_Find(&g.map, kCollideB), nullptr);
    ASSERT_NE(NameMap_Find(&g.map, kZeroHash), nullptr);
    EXPECT_EQ(NameMap_Find(&g.map, kCollideA)->value, 1);
    EXPECT_EQ(NameMap_Find(&g.map, kCollideB)->value, 2);
    EXPECT_EQ(NameMap_Find(&g.map, kZeroHash)->value, 3);
}

TEST(NameMap, RandomKeysAreAllFoundAndAbsentOnesAreNot) {
    const uint32_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    MapGuard g;
    std::map<std::string, int32_t> model;
    std::vector<std::string> keys;  // stable storage: the map keeps pointers
    keys.reserve(6000);
    for (int i = 0; i < 6000; ++i) {
        std::string key;
        const int length = 1 + static_cast<int>(rng() % 12);
        for (int c = 0; c < length; ++c) key.push_back(static_cast<char>('a' + rng() % 26));
        keys.push_back(key);
        // Short keys come again: the insertion says so (builtins raise on it).
        EXPECT_EQ(NameMap_Insert(&g.map, keys.back().c_str(), i), model.count(key) != 0) << key;
        model[key] = i;
    }
    EXPECT_EQ(g.map.used, static_cast<int32_t>(model.size()));
    for (const auto& [key, value] : model) {
        const NameMapSlot* slot = NameMap_Find(&g.map, key.c_str());
        ASSERT_NE(slot, nullptr) << key;
        EXPECT_EQ(slot->value, value) << key;
    }
    for (int i = 0; i < 2000; ++i) {
        std::string absent = std::to_string(rng());
        absent.push_back('#');
        EXPECT_EQ(NameMap_Find(&g.map, absent.c_str()), nullptr);
    }
}

TEST(NameMap, FreeReleasesEveryKeyAndTheMapCanStartAgain) {
    NameMap map;
    EXPECT_EQ(NameMap_Find(&map, "x"), nullptr);  // never initialised
    NameMap_Insert(&map, "x", 1);                 // starts itself
    NameMap_Insert(&map, "y", 2);
    g_deleted.clear();
    map.deleter = RecordDeleted;
    NameMap_Free(&map);
    EXPECT_EQ(g_deleted.size(), 2u);
    EXPECT_EQ(NameMap_Find(&map, "x"), nullptr);
    EXPECT_EQ(NameMap_Find(&map, nullptr), nullptr);
    NameMap_Insert(&map, nullptr, 5);
    EXPECT_EQ(map.used, 0);
    NameMap_Init(&map);
    NameMap_Insert(&map, "x", 3);
    EXPECT_EQ(NameMap_Find(&map, "x")->value, 3);
    NameMap_Free(&map);
}

}  // namespace
