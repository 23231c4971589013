// Ogg Vorbis and WAV streams: decoded PCM against a plain vorbisfile read of
// the same data, the loop region, seeking, the WAV header's refusals, and
// broken data that must end in the failed state, never in a crash.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "support/ogg_maker.h"
#include "wadkit.h"
#include "zzal/zzal_stream.h"
#include "zzal_fixture.h"

namespace {

using namespace zzal;

std::string WriteTemp(const char* name, const std::vector<uint8_t>& bytes);

// What a plain ov_read loop over the data decodes.
std::vector<uint8_t> PlainDecode(const std::vector<uint8_t>& ogg) {
    std::vector<uint8_t> pcm;
    OggVorbis_File f;
    const std::string path = WriteTemp("stream_test_plain.ogg", ogg);
    if (ov_fopen(path.c_str(), &f) != 0) return pcm;
    char chunk[4096];
    int section = 0;
    for (long r; (r = ov_read(&f, chunk, sizeof chunk, 0, 2, 1, &section)) > 0;) pcm.insert(pcm.end(), chunk, chunk + r);
    ov_clear(&f);
    return pcm;
}

std::string WriteTemp(const char* name, const std::vector<uint8_t>& bytes) {
    // Tests run side by side as processes: each writes its own files.
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

// Fills 16 KB buffers until the stream stops decoding; the bytes in order.
std::vector<uint8_t> Drain(CompressedAudioStream* s, int limit = 1000) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> block(16384);
    while (s->State() == kStreamDecoding && limit-- > 0) {
        StreamBuffer b(block.data(), block.size(), -1);
        s->Fill(&b);
        out.insert(out.end(), block.begin(), block.begin() + std::ptrdiff_t(b.Filled()));
    }
    return out;
}

class StreamTest : public ZzalTest {};

TEST_F(StreamTest, VorbisDecodesToWhatAPlainReadGivesWholeStreamedAndFromAFile) {
    const std::vector<uint8_t> ogg = MakeOggSine(44100, 2, 44100, 440.0);
    const std::vector<uint8_t> plain = PlainDecode(ogg);
    ASSERT_GT(plain.size(), 4u * 16384u);  // several refills

    StreamBuffer* whole = nullptr;
    ASSERT_TRUE(Stream_DecodeWhole(ogg.data(), uint32_t(ogg.size()), &whole));
    EXPECT_EQ(whole->Filled(), 44100u * 2 * 2);  // exactly length x channels x 2
    EXPECT_EQ(whole->Capacity(), whole->Filled());
    EXPECT_EQ(whole->Format(), 0x1103);
    EXPECT_EQ(whole->SampleRate(), 44100);
    EXPECT_EQ(std::vector<uint8_t>(whole->Data(), whole->Data() + whole->Filled()), plain);
    Free(whole->Data());
    delete whole;
    EXPECT_TRUE(Logs().empty());

    CompressedAudioStream* memory = NewVorbisMemoryStream(ogg.data(), int64_t(ogg.size()));
    memory->Open();
    ASSERT_EQ(memory->State(), kStreamDecoding);
    EXPECT_EQ(memory->length, 44100);
    EXPECT_EQ(memory->loopEnd, 44100);
    EXPECT_DOUBLE_EQ(memory->duration, 1.0);
    EXPECT_EQ(Drain(memory), plain);
    EXPECT_EQ(memory->State(), kStreamEnded);
    delete memory;

    const std::string path = WriteTemp("stream_test.ogg", ogg);
    CompressedAudioStream* file = NewVorbisFileStream(path.c_str());
    file->Open();
    ASSERT_EQ(file->State(), kStreamDecoding);
    EXPECT_EQ(Drain(file), plain);
    file->Close();
    EXPECT_EQ(file->State(), kStreamClosed);
    delete file;

    StreamInfo info;
    std::string error;
    ASSERT_TRUE(Stream_InfoFromFile(path.c_str(), true, &info, &error));
    EXPECT_EQ(info.rate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_DOUBLE_EQ(info.duration, 1.0);
}

TEST_F(StreamTest, ALoopRegionWrapsWithAChunkMarkAndNeverReadsPastTheLoopEnd) {
    const std::vector<uint8_t> ogg = MakeOggSine(48000, 1, 48000, 300.0);
    const std::vector<uint8_t> plain = PlainDecode(ogg);
    CompressedAudioStream* s = NewVorbisMemoryStream(ogg.data(), int64_t(ogg.size()));
    s->Open();
    s->SetLoop(true);
    s->SetLoopStart(0.1);  // frame 4800
    s->SetLoopEnd(0.2);    // frame 9600
    ASSERT_EQ(s->loopStart, 4800);
    ASSERT_EQ(s->loopEnd, 9600);
    std::vector<uint8_t> block(16384);
    std::vector<uint8_t> got;
    for (int i = 0; i < 4; ++i) {
        StreamBuffer b(block.data(), block.size(), -1);
        s->Fill(&b);
        ASSERT_EQ(s->State(), kStreamDecoding);  // looping never ends
        ASSERT_LE(s->position, 9600);
        // Every mark after the first records where the loop restarted.
        for (size_t k = 1; k < b.Marks().size(); ++k) EXPECT_EQ(b.Marks()[k].streamPosition, 4800u);
        got.insert(got.end(), block.begin(), block.begin() + std::ptrdiff_t(b.Filled()));
    }
    // Frames 0..9600, then the region 4800..9600 over and over.
    ASSERT_GE(got.size(), 9600u * 2 + 4800u * 2);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 9600 * 2, plain.begin()));
    EXPECT_TRUE(std::equal(got.begin() + 9600 * 2, got.begin() + 9600 * 2 + 4800 * 2, plain.begin() + 4800 * 2));
    delete s;
}

TEST_F(StreamTest, LoopPointsClampToTheData) {
    CompressedAudioStream* s = NewWavFileStream("unused");
    s->rate = 1000;
    s->length = s->loopEnd = 500;
    struct Case {
        double start, end;
        int64_t wantStart, wantEnd;
    } cases[] = {
        {0.0, 0.0, 0, 500},     // loop end 0: the length
        {0.1, 0.3, 100, 300},
        {9.0, 0.0, 499, 500},   // start past the length: length - 1
        {-1.0, 9.0, 0, 500},    // negative start 0, end past the length: the length
        {0.2, 0.1, 200, 201},   // an end at or before the start: start + 1
    };
    for (const Case& c : cases) {
        s->loopStart = 0;
        s->loopEnd = 500;
        s->SetLoopStart(c.start);
        s->SetLoopEnd(c.end);
        EXPECT_EQ(s->loopStart, c.wantStart) << c.start << " " << c.end;
        EXPECT_EQ(s->loopEnd, c.wantEnd) << c.start << " " << c.end;
    }
    // An ended stream decodes again once its loop flag puts it in the region.
    s->state = kStreamEnded;
    s->loopStart = 0;
    s->loopEnd = 500;
    s->position = 500;
    s->SetLoop(true);
    EXPECT_EQ(s->State(), kStreamEnded);  // at the end: nothing ahead
    s->SetLoop(false);
    s->position = 100;
    s->SetLoop(true);
    EXPECT_EQ(s->State(), kStreamDecoding);
    delete s;
}

TEST_F(StreamTest, SeekingToThePositionDoesNothingAndAnotherSeekDecodesFromThere) {
    const std::vector<uint8_t> ogg = MakeOggSine(48000, 1, 24000, 500.0);
    const std::vector<uint8_t> plain = PlainDecode(ogg);
    CompressedAudioStream* s = NewVorbisMemoryStream(ogg.data(), int64_t(ogg.size()));
    s->Open();
    Drain(s);
    ASSERT_EQ(s->State(), kStreamEnded);
    ASSERT_EQ(s->position, 24000);
    s->Seek(0.5);  // the position already: no decoder call, still ended
    EXPECT_EQ(s->State(), kStreamEnded);
    s->Seek(0.25);
    ASSERT_EQ(s->State(), kStreamDecoding);
    EXPECT_EQ(s->position, 12000);
    const std::vector<uint8_t> rest = Drain(s);
    EXPECT_TRUE(rest.size() == 12000u * 2 && std::equal(rest.begin(), rest.end(), plain.begin() + 12000 * 2));
    delete s;
}

// A WAV file with chunks in the given order.
std::vector<uint8_t> Riff(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks) {
    std::vector<uint8_t> w = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const auto& [id, body] : chunks) {
        w.insert(w.end(), id.begin(), id.end());
        const uint32_t n = uint32_t(body.size());
        for (int i = 0; i < 4; ++i) w.push_back(uint8_t(n >> (8 * i)));
        w.insert(w.end(), body.begin(), body.end());
        if (n & 1) w.push_back(0);
    }
    const uint32_t n = uint32_t(w.size() - 8);
    for (int i = 0; i < 4; ++i) w[4 + size_t(i)] = uint8_t(n >> (8 * i));
    return w;
}
std::vector<uint8_t> Fmt(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, int extra = 0,
                         int byteRateDelta = 0, int alignDelta = 0) {
    std::vector<uint8_t> f;
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) f.push_back(uint8_t(v >> (8 * i)));
    };
    put(format, 2);
    put(channels, 2);
    put(rate, 4);
    put(uint32_t(int64_t(rate) * channels * bits / 8 + byteRateDelta), 4);
    put(uint32_t(channels * bits / 8 + alignDelta), 2);
    put(bits, 2);
    f.insert(f.end(), size_t(extra), 0);
    return f;
}
std::vector<uint8_t> Samples(size_t n) {
    std::vector<uint8_t> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = uint8_t(i * 7 + 1);
    return s;
}

TEST_F(StreamTest, WavHeadersAreRefusedWithTheirReason) {
    const auto data = Samples(400);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* error;
    } cases[] = {
        {"24 kHz", Riff({{"fmt ", Fmt(1, 1, 24000, 16)}, {"data", data}}),
         "Invalid 'fmt' subchunk: Sample rate is not supported\n"},
        {"24-bit", Riff({{"fmt ", Fmt(1, 1, 48000, 24)}, {"data", data}}),
         "Invalid 'fmt' subchunk: Bit depth is not supported\n"},
        {"float", Riff({{"fmt ", Fmt(3, 1, 48000, 32)}, {"data", data}}),
         "Invalid 'fmt' subchunk: Format is not uncompressed PCM\n"},
        {"3 channels", Riff({{"fmt ", Fmt(1, 3, 48000, 16)}, {"data", data}}),
         "Invalid 'fmt' subchunk: Number of channels is not supported\n"},
        {"byte rate", Riff({{"fmt ", Fmt(1, 2, 44100, 16, 0, 2)}, {"data", data}}),
         "Invalid 'fmt' subchunk: Byte rate is invalid\n"},
        {"block align", Riff({{"fmt ", Fmt(1, 2, 44100, 16, 0, 0, 1)}, {"data", data}}),
         "Invalid 'fmt' subchunk: Block align is invalid\n"},
        {"no fmt", Riff({{"data", data}}), "Failed to find 'fmt' subchunk\n"},
        {"no data", Riff({{"fmt ", Fmt(1, 1, 48000, 16)}}), "Failed to find 'data' subchunk\n"},
        {"short fmt", Riff({{"fmt ", std::vector<uint8_t>(8)}}), "Failed to read 'fmt' subchunk\n"},
        {"not RIFF", {'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, "File is not of RIFF format\n"},
        {"RIFF size", {'R', 'I', 'F', 'F', 3, 0, 0, 0, 'W', 'A', 'V', 'E'}, "RIFF chunk size is invalid\n"},
        {"not WAVE", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, "File is not of WAV format\n"},
        {"empty", {}, "Failed to read RIFF header\n"},
    };
    for (const Case& c : cases) {
        const std::string path = WriteTemp("stream_test_bad.wav", c.file);
        CompressedAudioStream* s = NewWavFileStream(path.c_str());
        s->Open();
        EXPECT_EQ(s->State(), kStreamFailed) << c.what;
        EXPECT_EQ(s->ErrorText(), c.error) << c.what;
        delete s;
    }
    CompressedAudioStream* missing = NewWavFileStream((::testing::TempDir() + "no_such.wav").c_str());
    missing->Open();
    EXPECT_EQ(missing->ErrorText(), "Failed to open file stream\n");
    delete missing;
}

TEST_F(StreamTest, WavChunksAroundTheDataAndNothingAfterItIsPlayed) {
    const auto data = Samples(1000);  // 250 stereo 16-bit frames
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"18-byte fmt", Riff({{"fmt ", Fmt(1, 2, 22050, 16, 2)}, {"data", data}})},
        {"LIST before data", Riff({{"fmt ", Fmt(1, 2, 22050, 16)}, {"LIST", Samples(13)}, {"data", data}})},
        {"chunk after data", Riff({{"fmt ", Fmt(1, 2, 22050, 16)}, {"data", data}, {"junk", Samples(64)}})},
        {"data before fmt", Riff({{"data", data}, {"fmt ", Fmt(1, 2, 22050, 16)}})},
    };
    for (const Case& c : cases) {
        const std::string path = WriteTemp("stream_test_ok.wav", c.file);
        CompressedAudioStream* s = NewWavFileStream(path.c_str());
        s->Open();
        ASSERT_EQ(s->State(), kStreamDecoding) << c.what << ": " << s->ErrorText();
        EXPECT_EQ(s->length, 250) << c.what;
        EXPECT_EQ(Drain(s), data) << c.what;
        EXPECT_EQ(s->State(), kStreamEnded) << c.what;
        delete s;
    }
}

// The last page's granule position raised, its checksum made good again.
std::vector<uint8_t> ForgeLength(std::vector<uint8_t> ogg, int64_t frames) {
    size_t last = 0;
    for (size_t i = 0; i + 27 <= ogg.size(); ++i)
        if (std::memcmp(&ogg[i], "OggS", 4) == 0) last = i;
    uint8_t* h = &ogg[last];
    for (int i = 0; i < 8; ++i) h[6 + i] = uint8_t(uint64_t(frames) >> (8 * i));
    const int segments = h[26];
    long body = 0;
    for (int i = 0; i < segments; ++i) body += h[27 + i];
    ogg_page page{h, 27 + segments, h + 27 + segments, body};
    ogg_page_checksum_set(&page);
    return ogg;
}

TEST_F(StreamTest, BrokenOggFailsWithTheLibrarysTextAndAForgedLengthIsNotAllocated) {
    const std::vector<uint8_t> good = MakeOggSine(22050, 1, 11025, 440.0);
    std::vector<uint8_t> garbled = good;
    for (size_t i = 200; i < garbled.size(); i += 3) garbled[i] ^= 0x5A;
    const std::vector<uint8_t> truncated(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 3));
    const std::vector<uint8_t> noise = Samples(3000);
    for (const std::vector<uint8_t>* bad : std::vector<const std::vector<uint8_t>*>{&truncated, &garbled, &noise}) {
        ClearLogs();
        StreamBuffer* out = nullptr;
        if (Stream_DecodeWhole(bad->data(), uint32_t(bad->size()), &out)) {
            // What decodes of a damaged stream is short of its claim.
            ASSERT_NE(out, nullptr);
            Free(out->Data());
            delete out;
        }
        CompressedAudioStream* s = NewVorbisMemoryStream(bad->data(), int64_t(bad->size()));
        s->Open();
        Drain(s);
        EXPECT_NE(s->State(), kStreamDecoding);
        if (s->State() == kStreamFailed) {
            EXPECT_FALSE(s->ErrorText().empty());
        }
        delete s;
    }
    StreamBuffer* out = nullptr;
    EXPECT_FALSE(Stream_DecodeWhole(nullptr, 0, &out));
    ClearLogs();
    // Several audio pages: the first one's granule sets where the data starts.
    const std::vector<uint8_t> longer = MakeOggSine(22050, 1, 22050 * 4, 440.0);
    const std::vector<uint8_t> forged = ForgeLength(longer, int64_t(1) << 40);
    EXPECT_FALSE(Stream_DecodeWhole(forged.data(), uint32_t(forged.size()), &out));
    EXPECT_EQ(out, nullptr);
    ASSERT_FALSE(Logs().empty());
    EXPECT_EQ(Logs().back(), "Error: Decoded length of the stream is larger than its data can hold\n");
}

}  // namespace
