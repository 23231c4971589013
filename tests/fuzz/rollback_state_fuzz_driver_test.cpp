// Runs the saved rollback frame reader's fuzz target (rollback_state_fuzz.cpp)
// on frames the writer gives for a room of managed instances (shared and
// cyclic structs, methods, a curve, arrays, references), cut at every length
// and spoiled word by word with the values that break counts, kinds and ids,
// from a fixed seed, so that it runs everywhere as an ordinary test.
#include <gtest/gtest.h>

#include <random>

#include "fuzz/rollback_state_fuzz.h"
#include "runner/base/memory.h"
#include "runner/code/builtins.h"
#include "runner/code/methods.h"
#include "runner/rollback/state_serializer.h"
#include "rollback/rollback_fixture.h"

std::string RollbackRoomTest::Section() {
    Buffer_Standard buffer(128, BUFFER_GROW, 1);
    int32_t* ids = nullptr;
    int32_t idsLength = 0, count = 0;
    EXPECT_TRUE(Rollback::SerializeInstances(&buffer, &ids, &idsLength, &count));
    KV_FREE(ids);
    return std::string(reinterpret_cast<const char*>(buffer.data), buffer.position);
}

namespace {

class RollbackStateFuzz : public RollbackRoomTest {
protected:
    std::string Seed() {
        CInstance* a = Managed(0, 1, 2);
        CInstance* b = Managed(1, 3, 4);
        ZZObjectBase* s = NewStruct();
        RValue sv = Object(s);
        s->AddRValueByName("me", &sv);
        RValue av = Object(a);
        s->AddRValueByName("who", &av);
        a->AddRValueByName("pack", &sv);
        b->AddRValueByName("pack", &sv);
        RValue args[2] = {sv, Real(Function_FindBuiltin("method_get_self"))};
        RValue m{};
        F_Method(m, nullptr, nullptr, 2, args);
        b->AddRValueByName("call", &m);
        CAnimCurve* curve = AnimCurveManager::NewCurve();
        auto* channel = new CAnimCurveChannel();
        channel->AddPoint(new CCurvePoint());
        curve->AddChannel(channel);
        RValue cv = Object(curve);
        a->AddRValueByName("curve", &cv);
        SetArray(b, "list", {Real(1), Ref(REFTYPE_INSTANCE, a->id), Ref(REFTYPE_DS_MAP, 3), sv});
        b->AddStringByName("name", "Ada");
        b->PathState()->path_speed = 2;
        return Section();
    }
};

TEST_F(RollbackStateFuzz, CutAndSpoiledFramesAreReadSafely) {
    const std::string seed = Seed();
    RollbackStateFuzz_Counts counts;
    auto run = [&](const std::string& bytes) {
        RollbackStateFuzz_OneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &counts);
    };
    run(seed);
    ASSERT_EQ(counts.loaded, 1);
    ASSERT_EQ(counts.instances, 2);
    for (size_t cut = 0; cut < seed.size(); ++cut) run(seed.substr(0, cut));
    EXPECT_EQ(counts.loaded, 1);  // no cut frame reads as whole

    std::mt19937 rng(137);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    static const uint32_t kValues[] = {0, 1, 2, 3, 5, 6, 11, 12, 13, 15, 0x7F, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF,
                                       0x40000000, 0xFFFFFF, 0x4000001};
    for (int round = 0; round < 1500; ++round) {
        std::string b = seed;
        for (int k = 0, n = 1 + int(pick(3)); k < n; ++k) {
            const size_t at = pick(b.size() - 3);
            const uint32_t v = pick(4) ? kValues[pick(std::size(kValues))] : uint32_t(rng());
            if (pick(3) == 0) b[at] = char(v);
            else std::memcpy(&b[at], &v, 4);
        }
        if (pick(10) == 0) b.resize(pick(b.size()));
        run(b);
    }
    EXPECT_GE(counts.loaded, 2);
}

}  // namespace
