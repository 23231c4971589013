// Runs the side file's fuzz target (side_file_fuzz.cpp) on mutated copies of
// a small ".zzdebug" image, from a fixed seed, so that it runs everywhere as
// an ordinary test.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fuzz/quiet_stdout.h"
#include "fuzz/side_file_fuzz.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes* b, uint32_t v) {
    const size_t at = b->size();
    b->resize(at + 4);
    std::memcpy(b->data() + at, &v, 4);
}
void Patch(Bytes* b, size_t at, uint32_t v) { std::memcpy(b->data() + at, &v, 4); }
uint32_t Tag(const char* t) { return uint32_t(t[0]) | t[1] << 8 | t[2] << 16 | uint32_t(t[3]) << 24; }

// Two code entries with line tables and "#line" sources, and one INST name.
Bytes SeedImage() {
    Bytes b;
    Put(&b, Tag("KDBG"));
    Put(&b, 0);
    Put(&b, Tag("DBGI"));
    const size_t dbgi = b.size();
    Put(&b, 0);
    Put(&b, 2);
    Put(&b, 0);
    Put(&b, 1);
    Put(&b, 2);
    const size_t offsets = b.size();
    Put(&b, 0);
    Put(&b, 0);
    for (int t = 0; t < 2; ++t) {
        Patch(&b, offsets + 4 * size_t(t), uint32_t(b.size()));
        Put(&b, 6);
        for (uint32_t e = 0; e < 3; ++e) {
            Put(&b, 8 * e);
            Put(&b, 9 * e + uint32_t(t));
        }
    }
    Patch(&b, dbgi, uint32_t(b.size() - dbgi - 4));
    Put(&b, Tag("SCPT"));
    const size_t scpt = b.size();
    Put(&b, 0);
    Put(&b, 2);
    const size_t entries = b.size();
    Put(&b, 0);
    Put(&b, 0);
    const char* const texts[] = {"a = 1;\n#line f.kvl 40\nb = \"\xc3\xa9\";\n", "x\ny\nz"};
    for (int s = 0; s < 2; ++s) {
        Patch(&b, entries + 4 * size_t(s), uint32_t(b.size()));
        Put(&b, uint32_t(b.size() + 4));
        b.insert(b.end(), texts[s], texts[s] + std::strlen(texts[s]) + 1);
        while (b.size() % 4) b.push_back(0);
    }
    Patch(&b, scpt, uint32_t(b.size() - scpt - 4));
    Put(&b, Tag("INST"));
    Put(&b, 12);
    Put(&b, 1);
    Put(&b, uint32_t(b.size() + 4));
    Put(&b, 0);
    Patch(&b, b.size() - 4, 0);
    Patch(&b, 4, uint32_t(b.size() - 8));
    return b;
}

TEST(SideFileFuzz, TheSeedMaps) {
    const Bytes seed = SeedImage();
    SideFileFuzz_Counts counts;
    CQuietStdout quiet;
    SideFileFuzz_OneInput(seed.data(), seed.size(), &counts);
    EXPECT_EQ(counts.read, 1);
    EXPECT_EQ(counts.mapped, 2);
}

TEST(SideFileFuzz, MutatedImagesAreRefusedOrRead) {
    constexpr int kIterations = 3000;
    const Bytes seed = SeedImage();
    std::mt19937 rng(135);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    SideFileFuzz_Counts counts;
    CQuietStdout quiet;
    for (int i = 0; i < kIterations; ++i) {
        Bytes b = seed;
        const int changes = 1 + int(pick(4));
        for (int c = 0; c < changes; ++c) {
            const size_t at = size_t(pick(uint32_t(b.size() / 4))) * 4;
            uint32_t v = rng();
            // Small counts, offsets into the image and just past it.
            if (pick(3) == 0) v = pick(16);
            if (pick(3) == 0) v = pick(uint32_t(b.size()) + 8);
            Patch(&b, at, v);
        }
        if (pick(10) == 0) b.resize(pick(uint32_t(b.size())));
        SideFileFuzz_OneInput(b.data(), b.size(), &counts);
    }
    EXPECT_GT(counts.read, 0);
    EXPECT_LT(counts.read, kIterations);
    EXPECT_GT(counts.mapped, 0);
}

}  // namespace
