// Runs the sequence, curve and tag readers' fuzz target (sequence_fuzz.cpp) on
// mutated copies of a small data file written with wadkit, from a fixed seed,
// so that it runs everywhere as an ordinary test; then on the files of
// corpus/sequences: what the libFuzzer runs found.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "fuzz/quiet_stdout.h"
#include "fuzz/sequence_fuzz.h"
#include "support/runtime_state.h"
#include "wadkit.h"

namespace {

using Bytes = std::vector<uint8_t>;

WadSeqWord Word(uint32_t v) {
    WadSeqWord w;
    w.bits = v;
    return w;
}

// Curves, a sequence of nested, tagged and linked tracks with keys of several
// kinds and embedded curves, events and moments, and tags.
WadImage SeedFile() {
    WadCurve curve;
    curve.name = "ease";
    WadCurveChannel smooth;
    smooth.name = "x";
    smooth.type = 1;
    smooth.iterations = 4;
    smooth.points = {{0, 0}, {0.5f, 2}, {1, 1}};
    WadCurveChannel bezier = smooth;
    bezier.type = 2;
    curve.channels = {smooth, bezier};

    WadSeqTrack frames;
    frames.model = "SpriteFramesTrack";
    frames.name = "frames";
    for (int i = 0; i < 4; ++i) {
        WadSeqKeyframe k;
        k.frame = float(i);
        k.stretch = i == 3;
        k.channels = {{0, {Word(uint32_t(i))}, std::nullopt}};
        frames.keyframes.push_back(k);
    }
    WadSeqTrack real;
    real.model = "RealTrack";
    real.name = "x";
    real.tags = {{0, 0}, {1, 0}};
    WadSeqKeyframe rk;
    WadSeqChannel rc{0, {Word(0x3F800000), Word(1), Word(0)}, curve};
    rk.channels = {rc};
    real.keyframes = {rk};
    WadSeqResource res;
    res.type = "KVAnimCurve";
    res.curve = curve;
    real.resources = {res};
    WadSeqTrack group;
    group.model = "GroupTrack";
    group.children = {real, frames};
    WadSequence s;
    s.name = "seq";
    s.length = 4;
    s.loopMode = 1;
    s.tracks = {group, frames};
    s.messages = {{1, 0, 0, 0, {{0, {std::string("m")}}}}};
    s.moments = {{2, 0, 0, 0, {{0, {std::string("method")}}, {1, {}}}}};
    s.events = {{3, std::string("method")}, {-1, std::string("x")}};
    WadTags tags;
    tags.tags = {"a", "red"};
    tags.records = {{1u << 24 | 2, {"a", "red"}}, {0, {"a"}}};

    CWadWriter w;
    w.AddHeader(WadHeader{});
    w.AddStrings();
    w.AddCurves({curve});
    w.AddSequences({s});
    w.AddTags(tags);
    return w.Build();
}

Bytes Input(uint8_t which, const Bytes& file) {
    Bytes b{which};
    b.insert(b.end(), file.begin(), file.end());
    return b;
}

class CMutator {
public:
    CMutator(uint32_t seed, const WadImage& img) : m_rng(seed) {
        for (const char* tag : {"ACRV", "SEQN", "TAGS"}) {
            const WadChunkInfo* c = img.Find(tag);
            m_chunks.emplace_back(c->payload, c->payload + c->length);
        }
    }
    // A few words of one reader's chunk spoiled with the values that break
    // counts, offsets and texts; now and then the file is cut.
    Bytes Mutate(const Bytes& file, uint8_t which) {
        Bytes b = file;
        const auto [from, to] = m_chunks[which];
        const int rounds = 1 + int(Pick(3));
        for (int r = 0; r < rounds; ++r) {
            const size_t at = from + Pick((to - from) / 4) * 4;
            if (at + 4 > b.size()) continue;
            static const uint32_t kValues[] = {0, 1, 2, 3, 4, 0x7F, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x40000000, 12, 0};
            uint32_t v = Pick(4) ? kValues[Pick(std::size(kValues))] : uint32_t(m_rng());
            if (Pick(5) == 0) v = uint32_t(b.size() - Pick(16));
            if (Pick(6) == 0) v = uint32_t(from + Pick(to - from));
            for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
        }
        if (Pick(20) == 0) b.resize(from + Pick(to - from));
        return b;
    }
    size_t Pick(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(m_rng) : 0; }

private:
    std::mt19937 m_rng;
    std::vector<std::pair<size_t, size_t>> m_chunks;
};

// The target runs as its libFuzzer program does: no game, so no object
// container, and the struct runtime not started. Other fuzz drivers of this
// program leave it started, and its function prototype, kept only by a game's
// container, would be freed by the first collection here and then used again.
class SequenceFuzz : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        StructRuntime_Shutdown();
    }
};

TEST_F(SequenceFuzz, TheSeedLoadsInEveryReader) {
    const WadImage seed = SeedFile();
    SequenceFuzz_Counts counts;
    for (uint8_t which = 0; which < 3; ++which) {
        const Bytes input = Input(which, seed.bytes);
        SequenceFuzz_OneInput(input.data(), input.size(), &counts);
    }
    EXPECT_EQ(counts.loaded, 3);
    EXPECT_EQ(counts.tracks, 4) << "a group, its two children and one track beside it";
}

TEST_F(SequenceFuzz, MutatedChunksAreRefusedOrRead) {
    constexpr int kIterations = 3000;
    const WadImage seed = SeedFile();
    CMutator mutator(20261216, seed);
    SequenceFuzz_Counts counts;
    CQuietStdout quiet;
    for (int i = 0; i < kIterations; ++i) {
        const uint8_t which = uint8_t(i % 3);
        const Bytes input = Input(which, mutator.Mutate(seed.bytes, which));
        SequenceFuzz_OneInput(input.data(), input.size(), &counts);
    }
    // Both outcomes occur, or the mutations lost their reach.
    EXPECT_GT(counts.loaded, kIterations / 20);
    EXPECT_LT(counts.loaded, kIterations);
}

TEST_F(SequenceFuzz, FoundInputsAreRefusedOrRead) {
    const std::filesystem::path dir = FUZZ_CORPUS_DIR "/sequences";
    if (!std::filesystem::exists(dir)) return;
    CQuietStdout quiet;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SequenceFuzz_OneInput(bytes.data(), bytes.size(), nullptr);
    }
}

}  // namespace
