// The game's music and the goal flags' tone, as the default data file holds
// them: each sound's data block is a 22050 Hz mono 16-bit WAV, loud enough to
// hear, of its length, and a loop's end meets its start without a jump (a
// click each time the loop turns).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/assets.h"

namespace {

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return at + 4 > b.size() ? 0 : uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The data file's chunks: tag -> payload offset.
size_t Chunk(const std::vector<uint8_t>& file, const char* tag) {
    for (size_t at = 8; at + 8 <= file.size(); at += 8 + U32(file, at + 4))
        if (std::memcmp(&file[at], tag, 4) == 0) return at + 8;
    return 0;
}

struct Wav {
    uint32_t rate = 0;
    uint16_t channels = 0, bits = 0;
    std::vector<int16_t> samples;
};

// A WAV image's format and samples (16-bit only).
Wav ReadWav(const std::vector<uint8_t>& b, size_t at, size_t size) {
    Wav w;
    const size_t end = std::min(b.size(), at + size);
    if (size < 12 || std::memcmp(&b[at], "RIFF", 4) != 0 || std::memcmp(&b[at + 8], "WAVE", 4) != 0) return w;
    for (size_t p = at + 12; p + 8 <= end; p += 8 + ((U32(b, p + 4) + 1) & ~1u)) {
        const uint32_t n = U32(b, p + 4);
        if (std::memcmp(&b[p], "fmt ", 4) == 0) {
            w.channels = uint16_t(b[p + 10] | b[p + 11] << 8);
            w.rate = U32(b, p + 12);
            w.bits = uint16_t(b[p + 22] | b[p + 23] << 8);
        } else if (std::memcmp(&b[p], "data", 4) == 0 && w.bits == 16) {
            for (size_t i = 0; i + 1 < n && p + 8 + i + 1 < end; i += 2)
                w.samples.push_back(int16_t(b[p + 8 + i] | b[p + 9 + i] << 8));
        }
    }
    return w;
}

TEST(ContentMusic, TheMusicAndTheGoalToneAreHeardAtTheirLengthsAndLoopWithoutAJump) {
    std::ifstream in(KORVANE_BUILD_CONTENT_DIR "/../data.win", std::ios::binary);
    ASSERT_TRUE(in) << "the default data file is not built";
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    const size_t sond = Chunk(file, "SOND"), audo = Chunk(file, "AUDO");
    ASSERT_NE(sond, 0u);
    ASSERT_NE(audo, 0u);
    struct Case {
        const char* name;
        int32_t sound;
        double least, most;  // seconds
        bool loop;
    };
    const Case cases[] = {
        {"calm loop", snd_music_0, 8, 16, true},     {"light loop", snd_music_1, 8, 16, true},
        {"tense loop", snd_music_2, 8, 16, true},    {"closing piece", snd_music_3, 10, 20, false},
        {"slow loop", snd_music_4, 8, 16, true},     {"warm loop", snd_music_6, 8, 16, true},
        {"goal tone", snd_goal, 0.1, 1, false},
    };
    std::vector<std::vector<int16_t>> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(uint32_t(c.sound), U32(file, sond));
        const uint32_t entry = U32(file, sond + 4 + 4 * size_t(c.sound));
        ASSERT_NE(entry, 0u);
        EXPECT_EQ(U32(file, entry + 28), 0u);  // the default audio group
        const uint32_t block = U32(file, entry + 32);
        ASSERT_LT(block, U32(file, audo));
        const uint32_t data = U32(file, audo + 4 + 4 * size_t(block));
        ASSERT_NE(data, 0u);
        const Wav w = ReadWav(file, data + 4, U32(file, data));
        EXPECT_EQ(w.rate, 22050u);
        EXPECT_EQ(w.channels, 1u);
        ASSERT_EQ(w.bits, 16u);
        ASSERT_FALSE(w.samples.empty());
        const double seconds = double(w.samples.size()) / 22050;
        EXPECT_GE(seconds, c.least);
        EXPECT_LE(seconds, c.most);
        float duration = 0;
        std::memcpy(&duration, &file[entry + 36], 4);
        EXPECT_NEAR(duration, seconds, 0.01);
        int peak = 0;
        for (int16_t s : w.samples) peak = std::max(peak, std::abs(int(s)));
        EXPECT_GT(peak, 8000);
        // Starts and ends on silence; for a loop, its last sample steps into
        // its first one by no more than a neighbour step of a quiet tone.
        EXPECT_LE(std::abs(int(w.samples.front())), 64);
        EXPECT_LE(std::abs(int(w.samples.back())), 64);
        if (c.loop) {
            EXPECT_LE(std::abs(int(w.samples.front()) - int(w.samples.back())), 64);
        }
        for (const std::vector<int16_t>& other : seen) EXPECT_NE(other, w.samples) << "two sounds share one tune";
        seen.push_back(w.samples);
    }
}

}  // namespace
