// ds_map: key identity, set/add/replace, order within buckets, bucket
// counts, illegal keys, deletes, copies and the helpers by id.
#include "runner/io/ds_map.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "io/ds_fixture.h"
#include "support/capture.h"

namespace {

class DsMapTest : public DsTest {};

// The keys in iteration order, as numbers.
std::vector<double> Keys(const CDS_Map& map) {
    std::vector<double> keys;
    map.ForEach([&](const DsMapEntry& e) { keys.push_back(RValue_ToReal(&e.key)); });
    return keys;
}

TEST_F(DsMapTest, KeyIdentityFollowsHashAndComparison) {
    CDS_Map map;
    const RValue int1 = Int32(1), zero = Real(0.0), point3 = Real(0.3), tag = Real(7);
    map.Add(&int1, &tag);
    map.Add(&zero, &tag);
    map.Add(&point3, &tag);
    HeldValue text1(Str("1"));
    struct Case {
        const char* name;
        RValue key;
        bool found;
    };
    const Case cases[] = {
        {"real 1", Real(1), true},
        {"int64 1", Int64(1), true},
        {"true", Bool(true), true},
        {"string \"1\"", text1, false},
        {"0", Real(0.0), true},
        {"int32 0", Int32(0), true},
        {"-0", Real(-0.0), false},
        {"0.1 + 0.2", Real(0.1 + 0.2), false},
        {"0.3", Real(0.3), true},
    };
    for (const Case& c : cases) EXPECT_EQ(map.Exists(&c.key), c.found) << c.name;
}

TEST_F(DsMapTest, SetAddAndReplace) {
    CDS_Map map;
    const RValue int1 = Int32(1), real1 = Real(1), a = Real(10), b = Real(20), c = Real(30);

    EXPECT_TRUE(map.Add(&int1, &a));
    EXPECT_FALSE(map.Add(&real1, &b));  // present: kept as it was
    EXPECT_EQ(map.Find(&int1)->value.real, 10);

    // Set on a present key takes the given key's kind too, and gives the old value.
    HeldValue previous(Real(0));
    map.Set(&real1, &b, &previous);
    EXPECT_EQ(previous.real, 10);
    ASSERT_EQ(map.Size(), 1);
    EXPECT_EQ(RValue_GetKind(&map.FindFirst()->key), KIND_REAL);
    EXPECT_EQ(map.FindFirst()->value.real, 20);
    // An absent key hands back the new value.
    const RValue two = Real(2);
    map.Set(&two, &c, &previous);
    EXPECT_EQ(previous.real, 30);

    const RValue three = Real(3);
    EXPECT_FALSE(map.Replace(&three, &a));  // absent: added
    EXPECT_TRUE(map.Exists(&three));
    EXPECT_TRUE(map.Replace(&three, &b));
    EXPECT_EQ(map.Find(&three)->value.real, 20);
    EXPECT_EQ(map.Size(), 3);
}

TEST_F(DsMapTest, OneBucketKeepsInsertionOrderThroughDeletes) {
    CDS_Map map(1);
    const double order[] = {5, 1, 9, 3, 7};
    const RValue v = Real(0);
    for (double k : order) {
        const RValue key = Real(k);
        map.Add(&key, &v);
    }
    EXPECT_EQ(Keys(map), (std::vector<double>{5, 1, 9, 3, 7}));
    EXPECT_EQ(map.FindLast()->key.real, 7);

    const RValue k9 = Real(9), k7 = Real(7), k5 = Real(5), absent = Real(42);
    EXPECT_EQ(map.FindNext(&k9)->key.real, 3);
    EXPECT_EQ(map.FindNext(&k7), nullptr);
    EXPECT_EQ(map.FindNext(&absent), nullptr);
    EXPECT_EQ(map.FindPrevious(&k9)->key.real, 1);
    EXPECT_EQ(map.FindPrevious(&k5), nullptr);

    // Unlinking the middle, the first and the last keeps the chain whole; a
    // key added again goes to the end.
    map.Delete(&k9);
    map.Delete(&k5);
    map.Delete(&k7);
    map.Delete(&absent);
    EXPECT_EQ(Keys(map), (std::vector<double>{1, 3}));
    map.Add(&k9, &v);
    EXPECT_EQ(Keys(map), (std::vector<double>{1, 3, 9}));
    EXPECT_EQ(map.FindLast()->key.real, 9);
    EXPECT_EQ(map.Size(), 3);
}

TEST_F(DsMapTest, IterationIsByBucketThenInsertion) {
    // Three keys that share bucket b, and three others, added interleaved.
    const auto bucketOf = [](double k) {
        const RValue key = Real(k);
        return DsMap_HashKey(&key) & 255;
    };
    std::vector<double> shared = {0};
    for (double k = 1; shared.size() < 3; ++k)
        if (bucketOf(k) == bucketOf(0)) shared.push_back(k);
    std::vector<double> others;
    for (double k = 1; others.size() < 3; ++k)
        if (bucketOf(k) != bucketOf(0)) others.push_back(k);
    CDS_Map map;
    const RValue v = Real(0);
    for (double k : {shared[2], others[0], shared[0], others[1], others[2], shared[1]}) {
        const RValue key = Real(k);
        map.Add(&key, &v);
    }
    std::vector<double> inShared;
    uint32_t lastBucket = 0;
    map.ForEach([&](const DsMapEntry& e) {
        EXPECT_GE(bucketOf(e.key.real), lastBucket);
        lastBucket = bucketOf(e.key.real);
        if (lastBucket == bucketOf(0)) inShared.push_back(e.key.real);
    });
    EXPECT_EQ(inShared, (std::vector<double>{shared[2], shared[0], shared[1]}));
}

// A map of a few nodes keeps them in one chain until the node after its
// limit moves them into the buckets: in both forms, and across the move,
// every walk and lookup answers as a model of the buckets does (order by
// bucket, then by arrival), through random adds, sets, deletes and clears,
// with few buckets so that keys share them.
TEST_F(DsMapTest, SmallAndTableMapsAnswerAsTheBucketsDo) {
    for (int32_t buckets : {4, 256}) {
        std::mt19937 rng{uint32_t(buckets)};
        CDS_Map map(buckets);
        struct Held {
            double key;
            double value;
            uint64_t arrived;
        };
        std::vector<Held> model;
        uint64_t arrivals = 0;
        const auto bucketOf = [&](double k) {
            const RValue key = Real(k);
            return DsMap_HashKey(&key) & uint32_t(buckets - 1);
        };
        const auto ordered = [&] {
            std::vector<Held> o = model;
            std::stable_sort(o.begin(), o.end(), [&](const Held& a, const Held& b) {
                return bucketOf(a.key) != bucketOf(b.key) ? bucketOf(a.key) < bucketOf(b.key) : a.arrived < b.arrived;
            });
            return o;
        };
        for (int step = 0; step < 3000; ++step) {
            const double k = double(rng() % 24);
            const RValue key = Real(k), value = Real(step);
            auto at = std::find_if(model.begin(), model.end(), [&](const Held& h) { return h.key == k; });
            switch (rng() % 8) {
                case 0:
                case 1:
                case 2:
                    EXPECT_EQ(map.Add(&key, &value), at == model.end());
                    if (at == model.end()) model.push_back({k, double(step), arrivals++});
                    break;
                case 3:
                    map.Set(&key, &value);
                    if (at == model.end()) model.push_back({k, double(step), arrivals++});
                    else at->value = step;
                    break;
                case 4:
                case 5:
                    map.Delete(&key);
                    if (at != model.end()) model.erase(at);
                    break;
                case 6:
                    if (rng() % 40 == 0) {
                        map.Clear();
                        model.clear();
                    }
                    break;
                default: break;
            }
            const std::vector<Held> want = ordered();
            ASSERT_EQ(map.Size(), int32_t(want.size())) << step;
            std::vector<double> keys, values;
            map.ForEach([&](const DsMapEntry& e) {
                keys.push_back(e.key.real);
                values.push_back(e.value.real);
            });
            for (size_t i = 0; i < want.size(); ++i) {
                ASSERT_EQ(keys[i], want[i].key) << step;
                ASSERT_EQ(values[i], want[i].value) << step;
            }
            ASSERT_EQ(map.FindFirst() ? map.FindFirst()->key.real : -1, want.empty() ? -1 : want.front().key) << step;
            ASSERT_EQ(map.FindLast() ? map.FindLast()->key.real : -1, want.empty() ? -1 : want.back().key) << step;
            for (size_t i = 0; i < want.size(); ++i) {
                const RValue wanted = Real(want[i].key);
                const DsMapEntry* next = map.FindNext(&wanted);
                const DsMapEntry* previous = map.FindPrevious(&wanted);
                ASSERT_EQ(next ? next->key.real : -1, i + 1 < want.size() ? want[i + 1].key : -1) << step;
                ASSERT_EQ(previous ? previous->key.real : -1, i > 0 ? want[i - 1].key : -1) << step;
                ASSERT_NE(map.Find(&wanted), nullptr) << step;
            }
            const RValue absent = Real(99);
            ASSERT_EQ(map.Find(&absent), nullptr);
        }
    }
}

TEST_F(DsMapTest, EveryBucketCountStaysInBounds) {
    for (int32_t buckets : {0, -5, 1, 3, 100, 256}) {
        CDS_Map map(buckets);
        EXPECT_EQ(map.mask, buckets < 1 ? 255 : buckets - 1);
        for (int i = 0; i < 500; ++i) {
            const RValue key = Real(i * 1.5), value = Real(i);
            ASSERT_TRUE(map.Add(&key, &value));
        }
        for (int i = 0; i < 500; ++i) {
            const RValue key = Real(i * 1.5);
            const DsMapEntry* e = map.Find(&key);
            ASSERT_NE(e, nullptr) << buckets;
            EXPECT_EQ(e->value.real, i);
        }
        EXPECT_EQ(Keys(map).size(), 500u);
    }
}

TEST_F(DsMapTest, IllegalKeyKindsRaiseAndTheStoreGoesAhead) {
    struct Case {
        const char* name;
        RValue key;
        bool legal;
    };
    HeldValue text(Str("k"));
    const Case cases[] = {
        {"real", Real(1), true},
        {"string", text, true},
        {"int32", Int32(2), true},
        {"int64", Int64(3), true},
        {"bool", Bool(true), true},
        {"reference", Ref(REFTYPE_DS_LIST, 4), true},
        {"undefined", Kind(KIND_UNDEFINED), true},
        {"vec3", Kind(KIND_VEC3), false},
        {"vec4", Kind(KIND_VEC4), false},
        {"vec44", Kind(KIND_VEC44), false},
        {"null", Kind(KIND_NULL), false},
        {"accessor", Kind(KIND_ACCESSOR), false},
        {"iterator", Kind(KIND_ITERATOR), false},
        {"unset", Kind(KIND_UNSET), false},
        {"kind 16", Kind(16), false},
    };
    for (const Case& c : cases) {
        CDS_Map map;
        raised().clear();
        const RValue value = Real(9);
        map.Set(&c.key, &value);
        if (c.legal) {
            EXPECT_TRUE(raised().empty()) << c.name;
        } else {
            ASSERT_EQ(raised().size(), 1u) << c.name << " / " << raised()[0] << " / " << raised().back();
            EXPECT_EQ(raised()[0], "Illegal key type for ds_map");
        }
        EXPECT_EQ(map.Size(), 1) << c.name;
    }
}

TEST_F(DsMapTest, CopyFromMakesAnIndependentCopy) {
    CDS_Map source(4), dest;
    HeldValue name(Str("name"));
    const RValue one = Real(1), two = Real(2);
    source.Add(&name, &one);
    source.Add(&two, &name);
    dest.Add(&one, &one);
    dest.CopyFrom(&source);
    ASSERT_EQ(dest.Size(), 2);
    EXPECT_FALSE(dest.Exists(&one));
    EXPECT_EQ(dest.Find(&name)->value.real, 1);
    EXPECT_EQ(RefString_GetRefCount(name.str), 5);  // ours, two in each map

    source.Clear();
    EXPECT_EQ(dest.Size(), 2);
    dest.CopyFrom(&dest);
    EXPECT_EQ(dest.Size(), 2);
    EXPECT_EQ(RefString_GetRefCount(name.str), 3);
}

TEST_F(DsMapTest, HelpersById) {
    const DsMapPair pairs[] = {{"id", 1, nullptr}, {"status", 0, "ok"}, {"id", 2, nullptr}};
    const int32_t id = CreateDsMap(3, pairs);
    CDS_Map* map = Map(id);
    ASSERT_NE(map, nullptr);
    HeldValue idKey(Str("id")), statusKey(Str("status"));
    EXPECT_EQ(map->Size(), 2);
    EXPECT_EQ(map->Find(&idKey)->value.real, 1);  // the first of two equal keys wins
    EXPECT_STREQ(RValue_StringText(&map->Find(&statusKey)->value), "ok");

    EXPECT_TRUE(DsMap_AddReal(id, "x", 5));
    EXPECT_TRUE(DsMap_AddBool(id, "x", true));  // present: kept, still true
    EXPECT_TRUE(DsMap_AddBool(id, "flag", true));
    HeldValue flag(Str("flag"));
    EXPECT_EQ(RValue_GetKind(&map->Find(&flag)->value), KIND_BOOL);
    EXPECT_FALSE(DsMap_AddReal(id, nullptr, 5));
    EXPECT_FALSE(DsMap_AddReal(id + 1, "x", 5));
    EXPECT_FALSE(DsMap_AddReal(-1, "x", 5));

    ConsoleCapture capture;
    DestroyDsMap(id, false);
    EXPECT_EQ(DsMap_Get(id), nullptr);
    EXPECT_TRUE(capture.lines().empty());
    DestroyDsMap(id, true);
    EXPECT_TRUE(capture.lines().empty());
    DestroyDsMap(id, false);
    EXPECT_TRUE(capture.contains("DestroyDsMap Attempting to destroy map that has already been destroyed 0\n"));
}

}  // namespace
