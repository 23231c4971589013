// Runs the value builtins' fuzz target (builtins_fuzz.cpp) on inputs from a
// fixed seed, so that it runs everywhere as an ordinary test.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fuzz/builtins_fuzz.h"

namespace {

TEST(BuiltinsFuzz, HostileArgumentListsRaiseOrReturn) {
    std::mt19937 rng(20261214);
    BuiltinsFuzz_Counts counts;
    std::vector<uint8_t> bytes(2048);
    for (int32_t round = 0; round < 200; ++round) {
        for (uint8_t& b : bytes) b = uint8_t(rng());
        BuiltinsFuzz_OneInput(bytes.data(), bytes.size(), &counts);
    }
    // Both outcomes occur, or the pool lost its reach.
    EXPECT_GT(counts.calls, 50000);
    EXPECT_GT(counts.raised, 0);
    EXPECT_LT(counts.raised, counts.calls);
}

}  // namespace
