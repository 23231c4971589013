// Runs the input recordings' fuzz target (input_fuzz.cpp) on mutated copies of
// a debug recording and a raw frame file made here by the recorders
// themselves, from a fixed seed, so that it runs everywhere as an ordinary
// test; then on the files of corpus/input: the seeds of the libFuzzer runs
// (these recordings, written out) and what they found.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz/input_fuzz.h"
#include "fuzz/quiet_stdout.h"
#include "runner/base/random.h"
#include "runner/input/input_record.h"
#include "runner/input/input_state.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string SavePath() { return "/tmp/kv_input_fuzz_seed_" + std::to_string(::getpid()) + ".bin"; }

// The recorder writes its recording here, as the save area would.
bool SeedWrite(const char*, const void* data, size_t size) {
    std::ofstream out(SavePath(), std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}

// Three frames of every block (touch devices, keyboard with typed text), as
// the recorder writes them, uncompressed; the first byte is the target's mode.
Bytes DebugSeed() {
    InputRecorder::Reset();
    std::memset(&g_IOFrame, 0, sizeof g_IOFrame);
    g_IOTypedLength = 0;
    InputRecorder_SetPaths({nullptr, nullptr, SeedWrite});
    InputRecorder::StartRecording(INPUT_RECORD_MOUSE | INPUT_RECORD_TOUCH | INPUT_RECORD_KEYBOARD);
    for (int32_t i = 0; i < 3; ++i) {
        g_IOFrame.lastKey = 65 + i;
        g_IOFrame.keyHeld[65 + i] = 1;
        g_IOFrame.buttonPressed[IO_ButtonIndex(i, 1)] = 1;
        g_IOFrame.typedText[g_IOTypedLength++] = 'a' + i;
        InputRecorder::RecordFrame();
    }
    InputRecorder::Save("seed");
    std::ifstream in(SavePath(), std::ios::binary);
    const Bytes packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(SavePath());
    Bytes plain(1 << 20);
    uLongf size = plain.size();
    EXPECT_EQ(uncompress(plain.data(), &size, packed.data(), packed.size()), Z_OK);
    plain.resize(size);
    plain.insert(plain.begin(), 0);
    InputRecorder::Reset();
    std::memset(&g_IOFrame, 0, sizeof g_IOFrame);
    g_IOTypedLength = 0;
    return plain;
}

Bytes RawSeed() {
    Bytes b = {kInputFuzz_RawFrames};
    IOFrameState f{};
    for (int32_t i = 0; i < 2; ++i) {
        f.lastKey = 40 + i;
        f.keyPressed[40 + i] = 1;
        f.typedText[0] = 'x';
        f.mouseButton[1] = 1;
        f.mouseX = 10 * i;
        uint8_t record[kRawFrameSize];
        RawFrame_Encode(f, record);
        b.insert(b.end(), record, record + kRawFrameSize);
    }
    return b;
}

class CMutator {
public:
    explicit CMutator(uint32_t seed) : m_rng(seed) {}

    Bytes Mutate(const Bytes& seed) {
        Bytes b = seed;
        const int rounds = 1 + int(Pick(3));
        for (int r = 0; r < rounds && b.size() > 5; ++r) {
            switch (Pick(4)) {
                case 0: {  // a word: the recordings are made of little-endian words
                    const size_t at = 1 + 4 * Pick((b.size() - 1) / 4);
                    const uint32_t v = Value();
                    for (size_t i = 0; i < 4 && at + i < b.size(); ++i) b[at + i] = uint8_t(v >> (8 * i));
                    break;
                }
                case 1: b[1 + Pick(b.size() - 1)] ^= uint8_t(1 + Pick(255)); break;
                case 2: b.resize(1 + Pick(b.size() - 1)); break;
                case 3: b.insert(b.begin() + long(1 + Pick(b.size() - 1)), 1 + Pick(8), uint8_t(Pick(256))); break;
            }
        }
        // Now and then the compressed bytes as they are, damaged or not.
        if (!(b[0] & kInputFuzz_RawFrames) && !Pick(8)) b[0] |= kInputFuzz_AsStored;
        return b;
    }

private:
    size_t Pick(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(m_rng) : 0; }
    uint32_t Value() {
        static const uint32_t kValues[] = {0,     1,      2,          7,           254,        255,        256,
                                           1023,  1024,   0xFFFF,     0x10000,     0x7FFFFFFF, 0x80000000u,
                                           0xFFFFFFFFu, 0xFFFFFF01u, 0xFFFFFC00u, 0xD800,     0xDC00};
        return Pick(4) ? kValues[Pick(std::size(kValues))] : uint32_t(m_rng());
    }
    std::mt19937 m_rng;
};

TEST(InputFuzz, MutatedRecordingsAreRefusedOrPlayed) {
    constexpr int kIterations = 3000;
    const Bytes seeds[] = {DebugSeed(), RawSeed()};
    InputFuzz_Counts counts;
    CQuietStdout quiet;
    for (const Bytes& s : seeds) InputFuzz_OneInput(s.data(), s.size(), &counts);
    EXPECT_EQ(counts.loaded, 2) << "the seeds load";
    EXPECT_GE(counts.frames, 3 + 2);
    CMutator mutator(20261214);
    counts = {};
    for (int i = 0; i < kIterations; ++i) {
        const Bytes b = mutator.Mutate(seeds[i & 1]);
        InputFuzz_OneInput(b.data(), b.size(), &counts);
    }
    // Both outcomes occur, or the mutations lost their reach.
    EXPECT_GT(counts.loaded, kIterations / 4);
    EXPECT_LT(counts.loaded, kIterations);
    Random_Reset();
}

TEST(InputFuzz, SeedsAndFoundInputsAreRefusedOrPlayed) {
    CQuietStdout quiet;
    for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS_DIR "/input")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        InputFuzz_OneInput(bytes.data(), bytes.size(), nullptr);
    }
    Random_Reset();
}

}  // namespace
