#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runner/base/random.h"

namespace {

// Taken while the test program's globals are set up, before main: the state an
// unseeded game starts from.
const RandomState g_stateAtStart = [] {
    RandomState s;
    Random_SaveState(&s);
    return s;
}();

class RandomTest : public ::testing::Test {
protected:
    void TearDown() override { Random_Reset(); }
};

std::vector<uint32_t> Draw(int n) {
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(Random_Next());
    return out;
}

bool SameState(const RandomState& a, const RandomState& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(RandomTest, SeedFillsTheStateFromTheCongruence) {
    EXPECT_EQ(Random_SetSeed(0), 0u);
    RandomState s;
    Random_SaveState(&s);
    EXPECT_EQ(s.state[0], 38u);  // 2531011 >> 16
    EXPECT_EQ(s.state[1], 162u);  // (38 * 214013 + 2531011) >> 16
    for (uint32_t word : s.state) EXPECT_LT(word, 65536u);
    EXPECT_EQ(s.index, 0u);
    EXPECT_EQ(s.seed, 0u);

    EXPECT_EQ(Random_SetSeed(0xFFFFFFFFu), 0xFFFFFFFFu);
    Random_SaveState(&s);
    EXPECT_EQ(s.seed, 0xFFFFFFFFu);
}

TEST_F(RandomTest, ProcessStartsAsIfSeededWithZero) {
    Random_SetSeed(0);
    RandomState seeded;
    Random_SaveState(&seeded);
    EXPECT_TRUE(SameState(g_stateAtStart, seeded));

    Random_SetSeed(99);
    Random_Next();
    Random_Reset();
    RandomState reset;
    Random_SaveState(&reset);
    EXPECT_TRUE(SameState(reset, seeded));
}

// Pinned after checking the generator step by step against its definition.
TEST_F(RandomTest, FirstOutputsOfKnownSeeds) {
    Random_SetSeed(0);
    EXPECT_EQ(Draw(6), (std::vector<uint32_t>{0xCF0C5FEC, 0xE6E40FCE, 0x4D8D590E, 0xEE447205, 0x8CA676E8, 0x53EA9F82}));
    Random_SetSeed(12345);
    EXPECT_EQ(Draw(6), (std::vector<uint32_t>{0x9F2E1BC8, 0xEA6D9B00, 0x3610B680, 0x57740F7F, 0x855F164B, 0x7C933449}));
}

TEST_F(RandomTest, SameSeedReplaysAndSavedStateRepeats) {
    Random_SetSeed(777);
    const std::vector<uint32_t> first = Draw(40);  // past one turn of the 16 words
    Random_SetSeed(777);
    EXPECT_EQ(Draw(40), first);
    Random_SetSeed(778);
    EXPECT_NE(Draw(40), first);

    Random_SetSeed(777);
    Draw(5);
    RandomState saved;
    Random_SaveState(&saved);
    const std::vector<uint32_t> afterSave = Draw(30);
    Random_SetSeed(1);
    Random_RestoreState(&saved);
    EXPECT_EQ(Draw(30), afterSave);
    EXPECT_EQ(std::vector<uint32_t>(first.begin() + 5, first.begin() + 35), afterSave);
}

TEST_F(RandomTest, RestoreKeepsADamagedIndexInsideTheState) {
    Random_SetSeed(5);
    RandomState s;
    Random_SaveState(&s);
    s.index = 0x12345673u;
    Random_RestoreState(&s);
    Draw(20);
    RandomState after;
    Random_SaveState(&after);
    EXPECT_LT(after.index, 16u);
}

TEST_F(RandomTest, IntBelowUsesTheMagnitudeOfN) {
    const int32_t ns[] = {6, -6, 1, -1, INT32_MAX, INT32_MIN};
    for (int32_t n : ns) {
        SCOPED_TRACE(n);
        const uint64_t magnitude = n < 0 ? uint64_t(-int64_t(n)) : uint64_t(n);
        Random_SetSeed(42);
        for (int i = 0; i < 500; ++i) EXPECT_LT(uint64_t(Random_IntBelow(n)), magnitude);
    }
    // -6 draws exactly what 6 draws, and covers 0 to 5.
    Random_SetSeed(3);
    std::vector<uint32_t> positive, negative;
    for (int i = 0; i < 200; ++i) positive.push_back(Random_IntBelow(6));
    Random_SetSeed(3);
    bool seen[6] = {};
    for (int i = 0; i < 200; ++i) {
        negative.push_back(Random_IntBelow(-6));
        seen[negative.back()] = true;
    }
    EXPECT_EQ(negative, positive);
    for (bool s : seen) EXPECT_TRUE(s);
}

TEST_F(RandomTest, IntBelowZeroGivesZeroWithoutDrawing) {
    Random_SetSeed(8);
    const std::vector<uint32_t> expected = Draw(3);
    Random_SetSeed(8);
    EXPECT_EQ(Random_IntBelow(0), 0u);
    EXPECT_EQ(Draw(3), expected);
}

// A state whose next output is known: with every word 0 but the last, the
// first draw is w ^ (w << 2), which is all ones for w = 0x33333333.
void LoadStateGiving(uint32_t output) {
    RandomState s{};
    if (output == 0xFFFFFFFFu) s.state[15] = 0x33333333u;
    else ASSERT_EQ(output, 0u);
    Random_RestoreState(&s);
}

TEST_F(RandomTest, RealStaysBelowItsBound) {
    LoadStateGiving(0xFFFFFFFFu);
    EXPECT_EQ(Random_Next(), 0xFFFFFFFFu);

    const double xs[] = {1.0, 0.5, 3.0, 6.0, 1e9, 1e300, DBL_MAX, DBL_MIN};
    for (double x : xs) {
        SCOPED_TRACE(x);
        LoadStateGiving(0xFFFFFFFFu);  // the largest output
        const double high = Random_Real(x);
        EXPECT_LT(high, x);
        EXPECT_GT(high, 0.0);
        LoadStateGiving(0);  // the smallest
        EXPECT_EQ(Random_Real(x), 0.0);
    }
    LoadStateGiving(0xFFFFFFFFu);
    EXPECT_EQ(Random_Real(1.0), 1.0 - 1.0 / 4294967296.0);

    // Ordinary draws of Real(1) lie in [0, 1).
    Random_SetSeed(11);
    for (int i = 0; i < 1000; ++i) {
        const double r = Random_Real(1.0);
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 1.0);
    }
}

TEST_F(RandomTest, RealOfZeroOrNegativeBound) {
    LoadStateGiving(0xFFFFFFFFu);
    EXPECT_EQ(Random_Real(0.0), 0.0);
    LoadStateGiving(0xFFFFFFFFu);
    const double r = Random_Real(-6.0);
    EXPECT_GT(r, -6.0);
    EXPECT_LT(r, 0.0);
}

}  // namespace
