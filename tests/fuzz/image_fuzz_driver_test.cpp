// Runs the image decoders' fuzz target (image_fuzz.cpp) on mutated copies of
// small well-formed images of every kind, from a fixed seed, so that it runs
// everywhere as an ordinary test; then on the files of corpus/images: the
// seeds of the libFuzzer runs (these images, written out) and what they found.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz/image_fuzz.h"
#include "fuzz/quiet_stdout.h"
#include "gfx/image_fixtures.h"
#include "runner/gfx/image_decode.h"

namespace {

Bytes Repeat(const Bytes& unit, size_t times) {
    Bytes out;
    for (size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

Bytes Dds(const char* code, uint32_t dxgi, size_t payload) {
    Bytes out(128 + (std::string(code) == "DX10" ? 20 : 0) + payload, 0);
    auto put = [&out](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    std::memcpy(out.data(), "DDS ", 4);
    put(4, 124);
    put(12, 4);  // height
    put(16, 4);  // width
    put(28, 1);  // levels
    put(76, 32);
    put(80, 4);
    std::memcpy(out.data() + 84, code, 4);
    if (out.size() >= 148 && std::string(code) == "DX10") put(128, dxgi);
    return out;
}

Bytes Raw(uint32_t w, uint32_t h, uint32_t kind) {
    Bytes out(16 + size_t(w) * h * (kind == 1 ? 2 : 4), 0x5A);
    auto put = [&out](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    std::memcpy(out.data(), "RAW ", 4);
    put(4, w);
    put(8, h);
    put(12, kind);
    return out;
}

std::vector<Bytes> Seeds() {
    Bytes rgba;
    for (int i = 0; i < 6 * 5; ++i) rgba.insert(rgba.end(), {uint8_t(i * 8), uint8_t(255 - i), 40, uint8_t(i * 7)});
    Bytes grey16;
    for (int i = 0; i < 4 * 3; ++i) grey16.insert(grey16.end(), {uint8_t(i * 20), uint8_t(i)});
    Bytes samples;
    for (int i = 0; i < 8 * 8 * 3; ++i) samples.push_back(uint8_t(i * 5));
    GifDesc gif{6, 5, 1, 1, 4, 3, Bytes(12), Repeat({255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9}, 1), false, 2};
    for (size_t i = 0; i < gif.indices.size(); ++i) gif.indices[i] = uint8_t(i % 4);
    GifDesc global{3, 3, 0, 0, 3, 3, Bytes(9, 1), {0, 0, 0, 255, 255, 255}, true, -1};
    // Each compact opcode: an index, a short and a long run, the three
    // differences and a set of every component.
    const Bytes stream = {0xFF, 10, 20, 30, 40, 0x00, 0x41, 0x60, 0x05, 0x95, 0xC3, 0x21, 0xE1, 0x12, 0x34, 0xF8, 99, 0x51};
    const Bytes fioq = Fixture_Compact(8, 8, stream);
    return {
        Fixture_PngRgba(6, 5, rgba),
        Fixture_Png(4, 3, 0, 16, grey16),
        Fixture_Png(4, 2, 3, 2, {0x1B, 0xE4, 0x1B, 0xE4}, {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}, {0, 128}),
        Fixture_Jpeg(8, 8, 3, samples),
        Fixture_Jpeg(8, 8, 1, Bytes(samples.begin(), samples.begin() + 64)),
        Fixture_Gif(gif),
        Fixture_Gif(global),
        fioq,
        Fixture_Packed(fioq),
        Dds("DXT5", 0, 16),
        Dds("DX10", 98, 16),
        Raw(3, 2, 0),
        Raw(2, 2, 1),
    };
}

class CMutator {
public:
    explicit CMutator(uint32_t seed) : m_rng(seed) {}

    Bytes Mutate(const Bytes& seed) {
        Bytes b = seed;
        const int rounds = 1 + int(Pick(3));
        for (int r = 0; r < rounds && !b.empty(); ++r) {
            switch (Pick(5)) {
                case 0:  // a byte
                    b[Pick(b.size())] ^= uint8_t(1 + Pick(255));
                    break;
                case 1: {  // a 16- or 32-bit field, little or big endian, near the start where headers are
                    const size_t at = Pick(std::min<size_t>(b.size(), 160));
                    const uint32_t v = Value();
                    const size_t n = Pick(2) ? 2 : 4;
                    const bool big = Pick(2);
                    for (size_t i = 0; i < n && at + i < b.size(); ++i)
                        b[at + i] = uint8_t(v >> (8 * (big ? n - 1 - i : i)));
                    break;
                }
                case 2:  // cut short
                    b.resize(Pick(b.size()));
                    break;
                case 3:  // bytes inserted
                    b.insert(b.begin() + long(Pick(b.size())), 1 + Pick(16), uint8_t(Pick(256)));
                    break;
                case 4: {  // a stretch copied over another
                    const size_t from = Pick(b.size()), to = Pick(b.size());
                    const size_t n = std::min(b.size() - std::max(from, to), 1 + Pick(32));
                    std::memmove(b.data() + to, b.data() + from, n);
                    break;
                }
            }
        }
        return b;
    }

private:
    size_t Pick(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(m_rng) : 0; }
    uint32_t Value() {
        static const uint32_t kValues[] = {0, 1, 2, 3, 4, 7, 8, 15, 16, 63, 64, 127, 128, 255, 256, 0x7FFF, 0x8000,
                                           0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
        return Pick(4) ? kValues[Pick(std::size(kValues))] : uint32_t(m_rng());
    }
    std::mt19937 m_rng;
};

TEST(ImageFuzz, MutatedImagesAreRefusedOrDecodeWhole) {
    constexpr int kIterations = 12000;
    const std::vector<Bytes> seeds = Seeds();
    ImageFuzz_Counts counts;
    for (const Bytes& s : seeds) {
        const int32_t before = counts.decoded;
        ImageFuzz_OneInput(s.data(), s.size(), &counts);
        EXPECT_EQ(counts.decoded, before + 1) << "seed of kind " << Image_Kind(s.data(), uint32_t(s.size()));
    }
    CMutator mutator(20261214);
    counts.decoded = 0;
    CQuietStdout quiet;
    for (int i = 0; i < kIterations; ++i) {
        const Bytes b = mutator.Mutate(seeds[size_t(i) % seeds.size()]);
        ImageFuzz_OneInput(b.data(), b.size(), &counts);
    }
    // Both outcomes occur, or the mutations lost their reach.
    EXPECT_GT(counts.decoded, kIterations / 10);
    EXPECT_LT(counts.decoded, kIterations);
}

TEST(ImageFuzz, SeedsAndFoundInputsAreRefusedOrDecodeWhole) {
    CQuietStdout quiet;
    for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS_DIR "/images")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ImageFuzz_OneInput(bytes.data(), bytes.size(), nullptr);
    }
}

}  // namespace
