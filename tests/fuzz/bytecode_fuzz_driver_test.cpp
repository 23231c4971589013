// Runs the interpreter's fuzz target (bytecode_fuzz.cpp) on inputs from a
// fixed seed, so that it runs everywhere as an ordinary test (the libFuzzer
// build needs a compiler that has libFuzzer). Each input is a set of random
// scripts with try blocks run against the target's game; the target itself
// checks for leaks in the sanitizer build.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "fuzz/bytecode_gen.h"
#include "runner/code/code.h"
#include "runner/vm/vm.h"

namespace {

// Each test starts and ends with no fuzz game loaded: the other fuzz drivers
// of this program reset the runtime their own way.
class BytecodeFuzz : public ::testing::Test {
protected:
    void SetUp() override { BytecodeFuzz_Unload(); }
    void TearDown() override { BytecodeFuzz_Unload(); }

    static BytecodeFuzz_Counts Run(const std::vector<uint32_t>& words) {
        BytecodeFuzz_Counts counts;
        BytecodeFuzz_Source source{reinterpret_cast<const uint8_t*>(words.data()), words.size() * 4};
        BytecodeFuzz_OneInput(source, &counts);
        return counts;
    }
};

TEST_F(BytecodeFuzz, RandomCodeIsRefusedOrRunsSafely) {
    constexpr int32_t kRounds = 160;
    std::mt19937 rng(20261214);
    BytecodeFuzz_Counts counts;
    std::vector<uint32_t> words(1024);
    for (int32_t round = 0; round < kRounds; ++round) {
        for (uint32_t& w : words) w = rng();
        const BytecodeFuzz_Counts one = Run(words);
        counts.refused += one.refused;
        counts.ran += one.ran;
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
// frames native entries had nested; two the address sanitizer saw: a
// script whose preparation read past its code, and a call into code refused
// at entry that left the frame in the callee's code with the caller's
// instruction index (the inline loop read its table past the end).
TEST_F(BytecodeFuzz, FoundInputsRunToTheirEnd) {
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

// The game is loaded once for many inputs: whatever one input's code changed
// (globals, a script's statics, builtin globals, a pending exception, an
// error that ended the game) is put back, so each input answers as it does
// first thing after a load, and a fault reproduces from its input alone.
TEST_F(BytecodeFuzz, EachInputRunsAsAfterAFreshLoad) {
    constexpr int32_t kInputs = 240;
    std::mt19937 rng(20261216);
    std::vector<std::vector<uint32_t>> inputs(kInputs, std::vector<uint32_t>(512));
    for (auto& input : inputs)
        for (uint32_t& w : input) w = rng();
    std::vector<BytecodeFuzz_Counts> alone;
    for (const auto& input : inputs) {
        BytecodeFuzz_Unload();
        alone.push_back(Run(input));
    }
    BytecodeFuzz_Unload();
    for (int32_t i = 0; i < kInputs; ++i) {
        const BytecodeFuzz_Counts after = Run(inputs[size_t(i)]);
        EXPECT_EQ(after.refused, alone[size_t(i)].refused) << "input " << i;
        EXPECT_EQ(after.ran, alone[size_t(i)].ran) << "input " << i;
        EXPECT_EQ(after.results, alone[size_t(i)].results) << "input " << i;
    }
}

// Code that ends where readable memory ends, as an entry at the end of a data
// file can: preparing it reads nothing past its last instruction. (The pass
// that gives locals their slots read an operand word after every
// instruction, past the code after the last; found by the libFuzzer build
// once each input's scripts lay in their own allocations.)
TEST_F(BytecodeFuzz, PreparingCodeReadsNothingPastItsEnd) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* memory = static_cast<uint8_t*>(mapped);
    ASSERT_EQ(mprotect(memory + page, page, PROT_NONE), 0);
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
    };
    const Case cases[] = {
        {"exit alone", {0x9D000000u}},
        {"a value dropped", {0x84000001u, 0x07520000u, 0x9E050000u}},
        {"a value returned", {0x84000001u, 0x07520000u, 0x9C050000u}},
    };
    for (const Case& c : cases) {
        const size_t bytes = c.words.size() * 4;
        uint8_t* code = memory + page - bytes;
        std::memcpy(code, c.words.data(), bytes);
        VMBuffer buffer;
        buffer.code = code;
        buffer.size = int32_t(bytes);
        const char* why = nullptr;
        EXPECT_TRUE(VM_PrepareBuffer(&buffer, &why)) << c.what << ": " << (why ? why : "");
    }
    munmap(mapped, 2 * page);
}

}  // namespace
