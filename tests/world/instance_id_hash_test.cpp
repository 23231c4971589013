// The instance-id hash past its first 512 buckets: every id is still found,
// two instances of one id keep their order through each doubling, and
// removal takes exactly the instance given.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runner/world/instance.h"

namespace {

TEST(InstanceIdHash, GrowsWithTheInstancesAndKeepsChainOrder) {
    const int32_t startCount = Instance_IdHashCount();
    constexpr int32_t kMany = 5000;
    std::vector<std::unique_ptr<CInstance>> made;
    // Ids 512 apart share a bucket at every size up to 512 x 2^k.
    auto older = std::make_unique<CInstance>(100000);
    auto newer = std::make_unique<CInstance>(100000);
    Instance_AddToIdHash(older.get());
    Instance_AddToIdHash(newer.get());
    for (int32_t i = 1; i <= kMany; ++i) {
        made.push_back(std::make_unique<CInstance>(100000 + 512 * (i % 7) + i));
        Instance_AddToIdHash(made.back().get());
    }
    EXPECT_EQ(Instance_IdHashCount(), startCount + kMany + 2);
    EXPECT_GE(Instance_IdHashBuckets(), kMany);
    EXPECT_EQ(Instance_FindById(100000), older.get());
    for (const auto& i : made) ASSERT_EQ(Instance_FindById(i->id), i.get()) << i->id;
    EXPECT_EQ(Instance_FindById(99999), nullptr);

    Instance_RemoveFromIdHash(older.get());
    EXPECT_EQ(Instance_FindById(100000), newer.get());
    Instance_RemoveFromIdHash(older.get());  // not there: nothing changes
    EXPECT_EQ(Instance_FindById(100000), newer.get());
    Instance_RemoveFromIdHash(newer.get());
    EXPECT_EQ(Instance_FindById(100000), nullptr);
    for (const auto& i : made) Instance_RemoveFromIdHash(i.get());
    EXPECT_EQ(Instance_IdHashCount(), startCount);
    EXPECT_EQ(Instance_FindById(made.front()->id), nullptr);
}

}  // namespace
