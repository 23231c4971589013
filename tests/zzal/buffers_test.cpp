// Sample matrices, sample buffers and their loop points, stream buffers and
// WAV images.
#include "zzal/zzal_wav.h"
#include "zzal_fixture.h"

namespace {

using namespace zzal;

TEST_F(ZzalTest, AudioBufferResizeKeepsItsBlockWhileRequestsFit) {
    struct Step {
        int32_t channels, frames;
        int32_t capChannels, capFrames, wantChannels, wantFrames;
        bool reallocates;
    };
    const Step steps[] = {
        {0, 0, 1, 1, 1, 1, true},          // below 1 counts as 1
        {8, 100, 8, 100, 8, 100, true},
        {2, 512, 2, 512, 2, 512, true},    // 512 > 100 frames: a new block of exactly the request
        {8, 100, 8, 100, 8, 100, true},    // 8 > 2 channels
        {2, 50, 8, 100, 2, 50, false},
    };
    AudioBuffer b;
    for (const Step& s : steps) {
        if (b.Data()) b.Data()[0] = 7.0f;
        const float* before = b.Data();
        b.Resize(s.channels, s.frames);
        EXPECT_EQ(b.CapacityChannels(), s.capChannels);
        EXPECT_EQ(b.CapacityFrames(), s.capFrames);
        EXPECT_EQ(b.Channels(), s.wantChannels);
        EXPECT_EQ(b.Frames(), s.wantFrames);
        if (!s.reallocates) {
            EXPECT_EQ(b.Data(), before);
        }
        EXPECT_EQ(b.Sample(0, 0), 0.0f);  // cleared either way
    }
    b.SetSample(1, 49, 0.5f);
    EXPECT_EQ(b.Sample(1, 49), 0.5f);
    EXPECT_EQ(b.Data()[1 + 49 * 2], 0.5f);  // interleaved by frame
    b.SetSample(2, 0, 1.0f);                // outside: ignored
    EXPECT_EQ(b.Sample(2, 0), 0.0f);
    EXPECT_EQ(b.Sample(0, 50), 0.0f);
}

class BufferTest : public ZzalTest {
protected:
    void SetUp() override {
        ZzalTest::SetUp();
        Start();
        Al_GenBuffers(1, &id);
        TakeError();
    }
    uint32_t id = 0;
    uint8_t bytes[64] = {};
};

TEST_F(BufferTest, DataChecksFormatAndSize) {
    struct Case {
        int32_t format;
        int64_t size;
        uint32_t error;
    };
    const Case cases[] = {
        {0x1103, 7, kInvalidValue},  // not a whole stereo 16-bit frame
        {0x1205, 8, kInvalidEnum},   // a known layout, but not buffer data
        {0x1101, 0, kInvalidValue},
        {0x1101, 8, 0},
    };
    for (const Case& c : cases) {
        Al_BufferData(id, c.format, bytes, c.size, 22050);
        EXPECT_EQ(TakeError(), c.error) << std::hex << c.format << " " << c.size;
    }
    const ALbuffer* b = Al_FindBuffer(id);
    EXPECT_EQ(b->length, 4u);
    EXPECT_EQ(b->data, bytes);  // referenced, not copied
    EXPECT_EQ(b->loopEnd, 4u);
    Al_BufferData(id + 100, 0x1101, bytes, 8, 22050);
    EXPECT_EQ(TakeError(), kInvalidValue);
}

TEST_F(BufferTest, LoopPointsFromSeconds) {
    Al_BufferData(id, 0x1100, bytes, 64, 16);  // 64 frames at 16 Hz: 4 s
    ALbuffer* b = Al_FindBuffer(id);
    struct Case {
        bool start;
        double seconds;
        uint32_t wantStart, wantEnd;
    };
    const Case cases[] = {
        {false, 2.0, 0, 32},
        {true, 1.0, 16, 32},
        {true, 3.0, 31, 32},    // beyond the loop end: end - 1
        {false, 0.0, 31, 64},   // 0: the length
        {false, 1.0, 31, 32},   // below start + 1 ... 16 < 32: kept above the start
        {false, 9.0, 31, 64},   // past the length
    };
    for (const Case& c : cases) {
        if (c.start) Buffer_LoopStartFromSeconds(b, c.seconds);
        else Buffer_LoopEndFromSeconds(b, c.seconds);
        EXPECT_EQ(b->loopStart, c.wantStart) << c.seconds;
        EXPECT_EQ(b->loopEnd, c.wantEnd) << c.seconds;
    }
    EXPECT_EQ(b->LoopLength(), 33u);
}

TEST_F(ZzalTest, StreamBufferFormats) {
    uint8_t storage[16];
    StreamBuffer sb(storage, sizeof storage, 3);
    EXPECT_EQ(sb.Format(), -1);
    sb.SetFormat(44100, 2, 2);
    EXPECT_EQ(sb.Format(), 0x1103);
    sb.SetFormat(48000, 6, 4);
    EXPECT_EQ(sb.Format(), 0x120C);
    ClearLogs();
    sb.SetFormat(22050, 4, 8);
    EXPECT_EQ(sb.Format(), -1);
    EXPECT_EQ(sb.SampleRate(), 22050);
    ASSERT_EQ(Logs().size(), 1u);
    EXPECT_EQ(Logs()[0], "Error: Failed to set buffer format\n");
    sb.AddMark(0, 100);
    sb.Commit(40);  // never past the storage
    EXPECT_EQ(sb.Filled(), 16u);
    sb.Reset();
    EXPECT_EQ(sb.Filled(), 0u);
    EXPECT_TRUE(sb.Marks().empty());
    EXPECT_EQ(sb.Format(), -1);
}

// WAV images assembled chunk by chunk.
std::vector<uint8_t> Riff(const std::vector<std::vector<uint8_t>>& chunks) {
    std::vector<uint8_t> w = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const auto& c : chunks) w.insert(w.end(), c.begin(), c.end());
    const uint32_t n = uint32_t(w.size() - 8);
    std::memcpy(w.data() + 4, &n, 4);
    return w;
}
std::vector<uint8_t> Chunk(const char* tag, std::vector<uint8_t> body) {
    std::vector<uint8_t> c(tag, tag + 4);
    const uint32_t n = uint32_t(body.size());
    c.insert(c.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
    c.insert(c.end(), body.begin(), body.end());
    if (n & 1) c.push_back(0);
    return c;
}
std::vector<uint8_t> Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t extra = 0) {
    std::vector<uint8_t> b(16 + extra, 0);
    std::memcpy(&b[0], &tag, 2);
    std::memcpy(&b[2], &channels, 2);
    std::memcpy(&b[4], &rate, 4);
    std::memcpy(&b[14], &bits, 2);
    return Chunk("fmt ", b);
}

TEST_F(ZzalTest, WavImages) {
    Start();
    const auto data = Chunk("data", std::vector<uint8_t>(8, 1));
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        int32_t format;  // 0: refused
    };
    const Case cases[] = {
        {"mono 16-bit", Wav(100), 0x1101},
        {"stereo 8-bit", Riff({Fmt(1, 2, 22050, 8), data}), 0x1102},
        {"fmt of 18 bytes", Riff({Fmt(1, 1, 22050, 16, 2), data}), 0x1101},
        {"LIST before fmt", Riff({Chunk("LIST", {1, 2, 3}), Fmt(1, 1, 22050, 16), data}), 0x1101},
        {"float", Riff({Fmt(3, 1, 22050, 32), data}), 0},
        {"24-bit", Riff({Fmt(1, 1, 22050, 24), Chunk("data", std::vector<uint8_t>(9, 1))}), 0},
        {"rate 0", Riff({Fmt(1, 1, 0, 16), data}), 0},
        {"three channels", Riff({Fmt(1, 3, 22050, 16), Chunk("data", std::vector<uint8_t>(6, 1))}), 0},
        {"data before fmt", Riff({data, Fmt(1, 1, 22050, 16)}), 0},
        {"no data", Riff({Fmt(1, 1, 22050, 16)}), 0},
        {"fmt too short", Riff({Chunk("fmt ", std::vector<uint8_t>(14, 0)), data}), 0},
        {"not WAVE", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, 0},
    };
    for (const Case& c : cases) {
        const uint32_t id = CreateBufferFromWavImage(c.image.data(), c.image.size());
        if (!c.format) {
            EXPECT_EQ(id, 0u) << c.what;
            continue;
        }
        ASSERT_NE(id, 0u) << c.what;
        const ALbuffer* b = Al_FindBuffer(id);
        EXPECT_EQ(b->format, c.format) << c.what;
        EXPECT_GE(b->data, c.image.data()) << c.what;  // points into the image
        EXPECT_LT(b->data, c.image.data() + c.image.size()) << c.what;
    }
}

TEST_F(ZzalTest, WavImageCutShortIsRefusedWithoutReadingPastIt) {
    Start();
    const std::vector<uint8_t> whole = Wav(4);
    ASSERT_EQ(whole.size(), 52u);
    for (size_t n = 0; n <= 44; ++n) {
        // A block of exactly n bytes: the sanitizer sees any read past it.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
        cut.shrink_to_fit();
        EXPECT_EQ(CreateBufferFromWavImage(cut.data(), cut.size()), 0u) << n;
    }
    // A chunk size larger than the bytes left (not the whole image) is refused.
    std::vector<uint8_t> lying = Riff({Chunk("LIST", std::vector<uint8_t>(20, 0)), Fmt(1, 1, 22050, 16)});
    const uint32_t big = 50;  // more than follows the LIST header (44), less than the whole image (64)
    std::memcpy(lying.data() + 16, &big, 4);
    EXPECT_EQ(CreateBufferFromWavImage(lying.data(), lying.size()), 0u);
}

}  // namespace
