// Runs the sound streams' fuzz target (sound_fuzz.cpp) on mutated copies of
// small well-formed WAV and Ogg Vorbis sounds, cut at many lengths, from a
// fixed seed, so that it runs everywhere as an ordinary test; then on the
// files of corpus/sounds: the seeds of the libFuzzer runs and what they found.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "fuzz/sound_fuzz.h"
#include "support/ogg_maker.h"
#include "wadkit.h"

namespace {

TEST(SoundFuzzDriver, MutatedAndCutSoundsFailOrDecode) {
    const std::vector<std::vector<uint8_t>> seeds = {
        Wad_MakeWav(22050, 2, 16, 300), Wad_MakeWav(48000, 1, 8, 200), MakeOggSine(22050, 1, 8000, 440.0),
        MakeOggSine(44100, 2, 30000, 300.0)};
    SoundFuzz_Counts counts;
    // Every cut of a WAV header, and cuts through the Ogg pages.
    for (const auto& seed : seeds)
        for (size_t n = 0; n <= seed.size(); n += n < 64 ? 1 : 257) SoundFuzz_OneInput(seed.data(), n, &counts);
    std::mt19937 random(20260611);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> input = seeds[size_t(round) % seeds.size()];
        const int flips = 1 + int(random() % 8);
        for (int i = 0; i < flips; ++i) {
            const size_t at = random() % input.size();
            // Headers are where the readers decide most: mutate them more.
            const size_t where = (random() % 2) ? at % std::min<size_t>(input.size(), 120) : at;
            input[where] = uint8_t(random());
        }
        SoundFuzz_OneInput(input.data(), input.size(), &counts);
    }
    EXPECT_GT(counts.opened, 0);
    EXPECT_GT(counts.failed, 0);
    EXPECT_GT(counts.decodedBytes, 0u);
}

TEST(SoundFuzzDriver, SeedsAndFoundInputsFailOrDecode) {
    SoundFuzz_Counts counts;
    for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS_DIR "/sounds")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SoundFuzz_OneInput(bytes.data(), bytes.size(), &counts);
    }
    // The seeds are whole sounds: each opens as one kind or the other.
    EXPECT_GT(counts.opened, 0);
    EXPECT_GT(counts.decodedBytes, 0u);
}

}  // namespace
