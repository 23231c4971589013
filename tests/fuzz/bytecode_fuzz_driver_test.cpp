// Runs the interpreter's fuzz target (bytecode_fuzz.cpp) on inputs from a
// fixed seed, so that it runs everywhere as an ordinary test (the libFuzzer
// build needs a compiler that has libFuzzer). Each input is a game of random
// scripts with try blocks; the target itself checks for leaks in the sanitizer
// build.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fuzz/bytecode_gen.h"
#include "runner/vm/vm.h"

namespace {

TEST(BytecodeFuzz, RandomCodeIsRefusedOrRunsSafely) {
    constexpr int32_t kRounds = 160;
    std::mt19937 rng(20261214);
    BytecodeFuzz_Counts counts;
    std::vector<uint32_t> words(1024);
    for (int32_t round = 0; round < kRounds; ++round) {
        for (uint32_t& w : words) w = rng();
        BytecodeFuzz_Source source{reinterpret_cast<const uint8_t*>(words.data()), words.size() * 4};
        BytecodeFuzz_OneInput(source, &counts);
        EXPECT_EQ(g_VMCurrentFrame, nullptr);
        EXPECT_EQ(g_VMFrameDepth, 0);
    }
    // Both kinds occur, or the generator lost its reach.
    EXPECT_GT(counts.refused, 0);
    EXPECT_GT(counts.ran, 0);
}

}  // namespace
