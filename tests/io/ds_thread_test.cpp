// Maps built on other threads while the main thread works on maps and
// lists: every id handed out once, every map whole. Run it under the thread
// sanitizer as well.
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "io/ds_fixture.h"

namespace {

class DsThreadTest : public DsTest {};

TEST_F(DsThreadTest, MapsCreatedOnOtherThreads) {
    constexpr int kThreads = 4;
    constexpr int kMapsEach = 200;
    std::vector<std::vector<int32_t>> ids(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            const std::string thread = std::to_string(t);
            for (int i = 0; i < kMapsEach; ++i) {
                const DsMapPair pairs[] = {{"thread", 0, thread.c_str()}, {"i", double(i), nullptr}};
                const int32_t id = CreateDsMap(2, pairs);
                EXPECT_TRUE(DsMap_AddReal(id, "extra", 1));
                ids[t].push_back(id);
            }
        });
    }
    go.store(true);
    // Meanwhile the main thread makes, reads and destroys maps and lists of its own.
    std::vector<int32_t> own;
    for (int i = 0; i < 300; ++i) {
        const int32_t list = NewList();
        {
            DsMutexScope lock;
            const int32_t map = DsMap_ReserveId(new CDS_Map());
            const RValue key = Real(i);
            DsMap_Get(map)->Set(&key, &key);
            own.push_back(map);
        }
        const RValue args[2] = {Real(own.back()), Real(DS_KIND_MAP)};
        EXPECT_TRUE(Ds_Exists(args));
        if (i % 3 == 0) {
            DsMap_DestroyIndex(own.back());
            own.pop_back();
            DsList_DestroyIndex(list);
        }
    }
    for (std::thread& t : threads) t.join();

    std::set<int32_t> seen(own.begin(), own.end());
    HeldValue threadKey(Str("thread")), iKey(Str("i")), extraKey(Str("extra"));
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kMapsEach; ++i) {
            const int32_t id = ids[t][i];
            EXPECT_TRUE(seen.insert(id).second) << "id " << id << " handed out twice";
            CDS_Map* map = DsMap_Get(id);
            ASSERT_NE(map, nullptr);
            EXPECT_EQ(map->Size(), 3);
            EXPECT_EQ(std::string(RValue_StringText(&map->Find(&threadKey)->value)), std::to_string(t));
            EXPECT_EQ(map->Find(&iKey)->value.real, i);
        }
    }
}

}  // namespace
