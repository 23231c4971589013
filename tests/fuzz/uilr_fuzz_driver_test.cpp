// Runs the UILR reader's fuzz target (uilr_fuzz.cpp) on mutated copies of a
// small data file written with wadkit, from a fixed seed, so that it runs
// everywhere as an ordinary test.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fuzz/quiet_stdout.h"
#include "fuzz/uilr_fuzz.h"
#include "support/runtime_state.h"
#include "wadkit.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Two layers: nested panels, each element kind, an empty child offset.
WadImage SeedFile() {
    auto element = [](uint32_t type) {
        WadUINode n;
        n.type = type;
        n.text = "t";
        n.name = "e";
        return n;
    };
    WadUINode inner;
    inner.name = "inner";
    inner.lengths[0] = {50, 2};
    inner.children = {element(3), element(6)};
    WadUINode panel;
    panel.clip = true;
    panel.children = {element(5), inner, element(4)};
    WadUINode none;
    none.empty = true;
    WadUILayer hud;
    hud.name = "hud";
    hud.children = {panel, none, element(5)};
    WadUILayer world;
    world.name = "world";
    world.space = 2;
    world.children = {element(6)};
    CWadWriter w;
    w.AddHeader(WadHeader{});
    w.AddStrings();
    w.AddUILayers({hud, world});
    return w.Build();
}

class UilrFuzz : public ::testing::Test {
protected:
    void SetUp() override { RuntimeState_Reset(); }
    void TearDown() override { RuntimeState_Reset(); }
};

TEST_F(UilrFuzz, TheSeedLoads) {
    const WadImage seed = SeedFile();
    UilrFuzz_Counts counts;
    UilrFuzz_OneInput(seed.bytes.data(), seed.bytes.size(), &counts);
    EXPECT_EQ(counts.loaded, 1);
    EXPECT_EQ(counts.elements, 6);
}

TEST_F(UilrFuzz, MutatedChunksAreRefusedOrRead) {
    constexpr int kIterations = 3000;
    const WadImage seed = SeedFile();
    const WadChunkInfo* c = seed.Find("UILR");
    const size_t from = c->payload, to = c->payload + c->length;
    std::mt19937 rng(20261219);
    auto pick = [&](size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0; };
    UilrFuzz_Counts counts;
    CQuietStdout quiet;
    for (int i = 0; i < kIterations; ++i) {
        Bytes b = seed.bytes;
        const int rounds = 1 + int(pick(3));
        for (int r = 0; r < rounds; ++r) {
            const size_t at = from + pick((to - from) / 4) * 4;
            static const uint32_t kValues[] = {0, 1, 2, 3, 4, 5, 6, 7, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x40000000};
            uint32_t v = pick(4) ? kValues[pick(std::size(kValues))] : uint32_t(rng());
            // Offsets to anywhere in the chunk make loops and overlaps.
            if (pick(3) == 0) v = uint32_t(from + pick(to - from));
            if (pick(8) == 0) v = uint32_t(b.size() - pick(16));
            for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k));
        }
        UilrFuzz_OneInput(b.data(), b.size(), &counts);
    }
    // Both answers occur: the mutations do not all break the chunk.
    EXPECT_GT(counts.loaded, 0);
    EXPECT_LT(counts.loaded, kIterations);
}

}  // namespace
