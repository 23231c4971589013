// Runs the value builtins' fuzz target (builtins_fuzz.cpp) on inputs from a
// fixed seed, so that it runs everywhere as an ordinary test; then on the
// files of corpus/builtins: the seeds of the libFuzzer runs and what they found.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "fuzz/builtins_fuzz.h"
#include "runner/base/random.h"
#include "support/runtime_state.h"

namespace {

// The fuzz target keeps its builtins registered from one input to the next;
// the other targets of this program expect the runtime as a new process has it.
class BuiltinsFuzz : public ::testing::Test {
protected:
    void TearDown() override { RuntimeState_Reset(); }
};

TEST_F(BuiltinsFuzz, HostileArgumentListsRaiseOrReturn) {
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

// Inputs are independent: one input answers the same first and after many
// others that drew random numbers, changed the comparison epsilon, raised
// errors and left garbage behind. Seeding stays locked meanwhile, since
// randomize seeds from the clock.
TEST_F(BuiltinsFuzz, AnInputAnswersTheSameWhateverCameBefore) {
    struct SeedLock {
        SeedLock() { Random_SetSeedLocked(true); }
        ~SeedLock() { Random_SetSeedLocked(false); }
    } lock;
    std::mt19937 rng(20261216);
    auto input = [&rng] {
        std::vector<uint8_t> bytes(4096);
        for (uint8_t& b : bytes) b = uint8_t(rng());
        return bytes;
    };
    const std::vector<uint8_t> probe = input();
    BuiltinsFuzz_Counts first;
    BuiltinsFuzz_OneInput(probe.data(), probe.size(), &first);
    for (int32_t round = 0; round < 100; ++round) {
        const std::vector<uint8_t> other = input();
        BuiltinsFuzz_OneInput(other.data(), other.size(), nullptr);
    }
    BuiltinsFuzz_Counts again;
    BuiltinsFuzz_OneInput(probe.data(), probe.size(), &again);
    EXPECT_EQ(again.calls, first.calls);
    EXPECT_EQ(again.raised, first.raised);
    EXPECT_EQ(again.results, first.results);
}

// Each seed calls a family of builtins with arguments picked from the pool.
TEST_F(BuiltinsFuzz, SeedsAndFoundInputsRaiseOrReturn) {
    int32_t inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS_DIR "/builtins")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        BuiltinsFuzz_Counts counts;
        BuiltinsFuzz_OneInput(bytes.data(), bytes.size(), &counts);
        EXPECT_GT(counts.calls, 0) << entry.path();
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
}

}  // namespace

