// Runs the interpreter's fuzz target (bytecode_fuzz.cpp) on inputs from a
// fixed seed, so that it runs everywhere as an ordinary test (the libFuzzer
// build needs a compiler that has libFuzzer). Each input is a game of random
// scripts with try blocks; the target itself checks for leaks in the sanitizer
// build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

// Inputs the libFuzzer build once found: each must now run to its end. Two
// were loops made of a throw and a catch that never branched (the message
// pump never stopped them), one a step limit that stopped only one of the
// frames native entries had nested.
TEST(BytecodeFuzz, FoundInputsRunToTheirEnd) {
    int32_t inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS_DIR "/bytecode")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        BytecodeFuzz_Source source{bytes.data(), bytes.size()};
        BytecodeFuzz_OneInput(source, nullptr);
        EXPECT_EQ(g_VMCurrentFrame, nullptr) << entry.path();
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
}

}  // namespace
