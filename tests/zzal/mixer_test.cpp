// The software mixer on the manual device: resampling, start offsets, gain
// ramps, channel weights, formats without a mixing function, the 16-bit clamp.
#include <cmath>

#include "support/fake_clock.h"
#include "zzal/zzal_mix.h"
#include "zzal_fixture.h"

namespace {

using namespace zzal;

class MixerTest : public ZzalTest {
protected:
    void SetUp() override {
        ZzalTest::SetUp();
        m_clock.Advance(1000000);
        Start();
        ASSERT_EQ(ZZAL_EngineSetNumVoices(0), ZZAL_OK);  // the test's own sources only
    }
    // A playing source over `bytes` of data in `format` at `rate`, its gains
    // the same on every channel (a direct source) unless `direct` is false.
    uint32_t Source(int32_t format, const void* data, size_t bytes, int32_t rate = 48000, bool direct = true) {
        uint32_t buf = 0, src = 0;
        Al_GenBuffers(1, &buf);
        Al_BufferData(buf, format, data, int64_t(bytes), rate);
        Al_GenSources(1, &src);
        Al_Sourcei(src, 0x1009, int32_t(buf));
        Al_Sourcei(src, 0xE000, direct ? 1 : 0);
        Al_Sourcei(src, 0x1027, int32_t(kTypeStatic));
        Al_SourcePlay(src);
        EXPECT_EQ(TakeError(), 0u);
        return src;
    }
    uint32_t Offset(uint32_t src) {
        int32_t v = -1;
        Al_GetSourcei(src, 0x1025, &v);
        return uint32_t(v);
    }
    // A device record the test mixes into by hand.
    static OutputDevice Device(int32_t format) {
        OutputDevice d;
        d.format = format;
        ComputeSpeakerLayout(&d);
        return d;
    }
    CFakeClock m_clock{0};
};

TEST_F(MixerTest, StepOfA441MonoSoundOnA48kDevice) {
    ALsource s;
    s.pitchShift = 1.0f;
    ALbuffer b;
    b.frequency = 44100;
    EXPECT_EQ(MixStep(s, b, 48000), 15052u);
    s.pitch = 2.0f;
    EXPECT_EQ(MixStep(s, b, 48000), 30105u);
}

TEST_F(MixerTest, LoopEndOnTheLastFrameInterpolatesTowardsTheLoopStart) {
    const float data[4] = {0.0f, 0.25f, 0.5f, 0.75f};
    const uint32_t src = Source(0x10010, data, sizeof data);
    Al_Sourcei(src, 0x1007, 1);
    Al_Sourcef(src, 0x1003, 0.5f);  // half a frame per output frame
    const float* out = m_device->Pull(10);
    const float want[10] = {0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.375f, 0.0f, 0.125f};
    for (int i = 0; i < 10; ++i) {
        EXPECT_FLOAT_EQ(out[2 * i], want[i]) << "frame " << i;
        EXPECT_FLOAT_EQ(out[2 * i + 1], want[i]) << "frame " << i;
    }
    EXPECT_EQ(Offset(src), 1u);  // five frames on, wrapped once
}

TEST_F(MixerTest, ASoundThatEndsMidPeriodLeavesSilenceAndStops) {
    const float data[3] = {0.5f, 0.5f, 0.5f};
    const uint32_t src = Source(0x10010, data, sizeof data);
    const float* out = m_device->Pull(8);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[2 * 1], 0.5f);
    for (int i = 3; i < 8; ++i) EXPECT_EQ(out[2 * i], 0.0f) << i;
    int32_t state = 0;
    Al_GetSourcei(src, 0x1010, &state);
    EXPECT_EQ(uint32_t(state), kStateStopped);
}

TEST_F(MixerTest, ASourceStartedMidPeriodStartsThatFarIn) {
    std::vector<float> ones(4800, 1.0f);
    m_device->Pull(480);  // the last mix time is now
    m_clock.Advance(5000);
    ASSERT_EQ(ZZAL_Tick(), ZZAL_OK);  // the play request's time
    const uint32_t src = Source(0x10010, ones.data(), ones.size() * sizeof(float));
    const float* out = m_device->Pull(480);
    EXPECT_EQ(out[2 * 239], 0.0f);
    EXPECT_FLOAT_EQ(out[2 * 240], 1.0f);
    EXPECT_FLOAT_EQ(out[2 * 479], 1.0f);
    EXPECT_EQ(Offset(src), 240u);  // advanced by the frames it played
}

TEST_F(MixerTest, ARestartedSourcePlaysItsFirstPeriodAtTheTargetGainThenRamps) {
    std::vector<float> ones(48000, 1.0f);
    const uint32_t src = Source(0x10010, ones.data(), ones.size() * sizeof(float));
    Al_Sourcef(src, 0x100A, 0.5f);
    const float* out = m_device->Pull(100);
    for (int i = 0; i < 100; ++i) ASSERT_FLOAT_EQ(out[2 * i], 0.5f) << i;
    Al_Sourcef(src, 0x100A, 1.0f);
    out = m_device->Pull(100);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_NEAR(out[2 * 50], 0.75f, 1e-5);
    EXPECT_NEAR(out[2 * 99], 0.995f, 1e-5);
    out = m_device->Pull(100);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
}

TEST_F(MixerTest, StopWithFadeRampsToSilenceAndThenStops) {
    std::vector<float> ones(48000, 1.0f);
    const uint32_t src = Source(0x10010, ones.data(), ones.size() * sizeof(float));
    m_device->Pull(100);
    int32_t atOnce = -1;
    Al_SourceStopWithFade(src, &atOnce);
    EXPECT_EQ(atOnce, 0);
    const float* out = m_device->Pull(100);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_NEAR(out[2 * 99], 0.01f, 1e-5);
    int32_t state = 0;
    Al_GetSourcei(src, 0x1010, &state);
    EXPECT_EQ(uint32_t(state), kStateStopped);
}

TEST_F(MixerTest, StereoWeightsByOutputLayout) {
    struct Case {
        int32_t format;
        float left[8], right[8];
    };
    const float h = 0.707f;
    const Case cases[] = {
        {0x10010, {h}, {h}},
        {0x10011, {1, 0}, {0, 1}},
        {0x1206, {1, 0, 1, 0}, {0, 1, 0, 1}},
        {0x120C, {1, 0, h, 0, 1, 0}, {0, 1, h, 0, 0, 1}},
        {0x120F, {1, 0, h, 0, h, 0, 0}, {0, 1, h, 0, h, 0, 0}},
        {0x1212, {1, 0, h, 0, 1, 0, 0.5f, 0}, {0, 1, h, 0, 0, 1, 0, 0.5f}},
    };
    for (const Case& c : cases) {
        const OutputDevice d = Device(c.format);
        for (int32_t k = 0; k < d.channels; ++k) {
            EXPECT_EQ(StereoSpeakerCoefficient(d, 2, d.channels, 0, k), c.left[k]) << std::hex << c.format << " " << k;
            EXPECT_EQ(StereoSpeakerCoefficient(d, 2, d.channels, 1, k), c.right[k]) << std::hex << c.format << " " << k;
            EXPECT_EQ(StereoSpeakerCoefficient(d, 1, d.channels, 0, k), 1.0f);
            EXPECT_EQ(StereoSpeakerCoefficient(d, 3, d.channels, 0, k), 0.0f);
        }
    }
}

TEST_F(MixerTest, AStereoSourceOnAFivePointOneDeviceFeedsTheCentreAndNotTheLfe) {
    // One frame more than the period: a source's last frame ends it and is not counted.
    const float frames[10] = {0.5f, 0.25f, 0.5f, 0.25f, 0.5f, 0.25f, 0.5f, 0.25f, 0.5f, 0.25f};
    Source(0x10011, frames, sizeof frames);
    OutputDevice d = Device(0x120C);
    float out[4 * 6] = {};
    MixPeriod(&d, out, 4, true);
    const float want[6] = {0.5f, 0.25f, 0.707f * 0.5f + 0.707f * 0.25f, 0.0f, 0.5f, 0.25f};
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(out[t * 6 + k], want[k]) << t << " " << k;
}

TEST_F(MixerTest, ABufferWithoutAMixingFunctionIsLoggedEveryPeriodAndAddsNothing) {
    const int16_t frames[6 * 4] = {1000, 1000, 1000, 1000, 1000, 1000};
    const uint32_t src = Source(0x1101, frames, sizeof frames);
    // Sample buffers of more than two channels come only from streams.
    ALbuffer* b = Al_FindSource(src)->current;
    b->format = 0x120B;
    b->length = 4;
    ClearLogs();
    for (int period = 0; period < 2; ++period) {
        const float* out = m_device->Pull(4);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], 0.0f);
    }
    int seen = 0;
    for (const std::string& line : Logs())
        if (line == "no mixing function for 6 source channels 2 source bytes\n") ++seen;
    EXPECT_EQ(seen, 2);
}

TEST_F(MixerTest, ASixteenBitDeviceClampsAndTruncates) {
    const float frames[10] = {1.0f, 32767.0f / 32768.0f, -1.0f, -1.5f, 0.5f, -0.25f, 0.99999f, 2.0f, 0.0f, 0.0f};
    Source(0x10011, frames, sizeof frames);
    OutputDevice d = Device(0x1103);
    int16_t out[8] = {};
    MixPeriod(&d, out, 4, true);
    const int16_t want[8] = {32767, 32767, -32768, -32768, 16384, -8192, 32767, 32767};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], want[i]) << i;
}

TEST_F(MixerTest, SixteenBitFramesInterpolateBetweenNeighbours) {
    struct Case {
        int32_t format;
        float pitch;
    };
    const Case cases[] = {{0x1101, 0.75f}, {0x1101, 1.37f}, {0x1101, 2.5f},
                          {0x1103, 0.75f}, {0x1103, 1.37f}, {0x1103, 2.5f}};
    std::vector<int16_t> pcm(8000);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(int32_t(i * 7919 % 65536) - 32768);
    for (const Case& c : cases) {
        const int32_t channels = c.format == 0x1103 ? 2 : 1;
        const uint32_t src = Source(c.format, pcm.data(), pcm.size() * 2);
        Al_Sourcef(src, 0x1003, c.pitch);
        const float* out = m_device->Pull(480);
        const uint64_t step = uint64_t(c.pitch * 16384.0f);
        for (int32_t t = 0; t < 480; ++t) {
            const uint64_t pos = uint64_t(t) * step, i = pos >> 14;
            const double w = double(pos & 16383) / 16384.0;
            for (int32_t k = 0; k < 2; ++k) {
                const int32_t ch = channels == 2 ? k : 0;
                const double want = (pcm[i * channels + ch] * (1 - w) + pcm[(i + 1) * channels + ch] * w) / 32768.0;
                ASSERT_NEAR(out[2 * t + k], want, 1e-6) << (channels == 2 ? "stereo" : "mono") << " at pitch "
                                                        << c.pitch << ", frame " << t << ", channel " << k;
            }
        }
        Al_SourceStop(src);
    }
}

TEST_F(MixerTest, EachOutputChannelAddsItsOwnGainTimesItsSourceChannel) {
    struct Case {
        const char* what;
        int32_t sourceChannels;
        float current[2], target[2];
        int32_t rampFrames;
        float left[6], right[6];  // what each frame adds to 1 on each channel
    };
    // Source frames: mono 0.5, -0.25, 1, 0.75, -1, 0.125; stereo pairs of
    // those and their halves.
    const float mono[6] = {0.5f, -0.25f, 1.0f, 0.75f, -1.0f, 0.125f};
    float stereo[12];
    for (int t = 0; t < 6; ++t) stereo[2 * t] = mono[t], stereo[2 * t + 1] = mono[t] * 0.5f;
    const Case cases[] = {
        {"mono, steady, its own gain on each side", 1, {0.25f, 0.75f}, {0.25f, 0.75f}, 480,
         {0.125f, -0.0625f, 0.25f, 0.1875f, -0.25f, 0.03125f}, {0.375f, -0.1875f, 0.75f, 0.5625f, -0.75f, 0.09375f}},
        {"stereo, steady, each channel to its side", 2, {0.5f, 2.0f}, {0.5f, 2.0f}, 480,
         {0.25f, -0.125f, 0.5f, 0.375f, -0.5f, 0.0625f}, {0.5f, -0.25f, 1.0f, 0.75f, -1.0f, 0.125f}},
        {"mono, silent on the left", 1, {0.0f, 0.5f}, {0.0f, 0.5f}, 480, {0, 0, 0, 0, 0, 0},
         {0.25f, -0.125f, 0.5f, 0.375f, -0.5f, 0.0625f}},
        {"mono, a ramp over four frames on the right", 1, {0.5f, 0.0f}, {0.5f, 1.0f}, 4,
         {0.25f, -0.125f, 0.5f, 0.375f, -0.5f, 0.0625f}, {0.0f, -0.0625f, 0.5f, 0.5625f, -1.0f, 0.125f}},
        {"stereo, a restart mixes at the target at once", 2, {0.5f, 0.5f}, {0.5f, 0.5f}, 0,
         {0.25f, -0.125f, 0.5f, 0.375f, -0.5f, 0.0625f}, {0.125f, -0.0625f, 0.25f, 0.1875f, -0.25f, 0.03125f}},
    };
    const OutputDevice d = Device(0x10011);
    for (const Case& c : cases) {
        float out[12], current[9] = {c.current[0], c.current[1]}, target[9] = {c.target[0], c.target[1]};
        std::fill(out, out + 12, 1.0f);
        MixSourceGains(c.sourceChannels, c.sourceChannels == 1 ? mono : stereo, 2, out, current, target, c.rampFrames,
                       6, d);
        for (int t = 0; t < 6; ++t) {
            EXPECT_FLOAT_EQ(out[2 * t], 1.0f + c.left[t]) << c.what << ", frame " << t;
            EXPECT_FLOAT_EQ(out[2 * t + 1], 1.0f + c.right[t]) << c.what << ", frame " << t;
        }
    }
}

// Sources whose step is a whole frame are copied rather than resampled; the
// copy must give what the resampler gives at ratio 1, at the ends of data and
// loops, across queued buffers, at a start inside a period, in gain ramps,
// and when a pitch change leaves a part frame (the resampler takes over).
TEST_F(MixerTest, TheSameRatePathMixesWhatTheResamplerMixesAtRatioOne) {
    struct Case {
        const char* what;
        int32_t format;  // mono or stereo, 8-bit, 16-bit or float
        int32_t frames;  // per buffer
        int32_t rate;
        float pitch;       // from the second period on
        float firstPitch;  // the first period's
        bool looping;
        double loopStart, loopEnd;  // seconds; 0, 0 for the whole buffer
        int32_t buffers;            // queued one after the other
        int64_t startMicros;        // the play's time after the last period
        float secondGain;           // from the second period on (the first is 1)
    };
    const Case cases[] = {
        {"16-bit mono, ends inside a period", 0x1101, 1000, 48000, 1, 1, false, 0, 0, 1, 0, 1},
        {"16-bit stereo, looping", 0x1103, 700, 48000, 1, 1, true, 0, 0, 1, 0, 1},
        {"8-bit mono, a loop shorter than a period", 0x1100, 300, 48000, 1, 1, true, 0.001, 0.003, 1, 0, 1},
        {"8-bit stereo, ends on the last frame of a period", 0x1102, 960, 48000, 1, 1, false, 0, 0, 1, 0, 1},
        {"float stereo, two queued buffers", 0x10011, 500, 48000, 1, 1, false, 0, 0, 2, 0, 1},
        {"float mono, looping inside the data", 0x10010, 2000, 48000, 1, 1, true, 0.004, 0.02, 1, 0, 1},
        {"16-bit mono started inside a period", 0x1101, 3000, 48000, 1, 1, false, 0, 0, 1, 5000, 1},
        {"16-bit stereo, a gain ramp", 0x1103, 3000, 48000, 1, 1, false, 0, 0, 1, 0, 0.25f},
        {"16-bit mono at 24 kHz, pitch 2", 0x1101, 2000, 24000, 2, 2, true, 0, 0, 1, 0, 1},
        {"16-bit stereo at 96 kHz, pitch 0.5", 0x1103, 2000, 96000, 0.5f, 0.5f, false, 0, 0, 1, 0, 1},
        {"16-bit mono, pitch 1 after 1.37 (a part frame)", 0x1101, 3000, 48000, 1, 1.37f, true, 0, 0, 1, 0, 1},
    };
    // The test's own data: values over the whole range of each width.
    std::vector<uint8_t> u8(4000);
    std::vector<int16_t> s16(4000);
    std::vector<float> f32(4000);
    for (size_t i = 0; i < 4000; ++i) {
        u8[i] = uint8_t(i * 37 + 11);
        s16[i] = int16_t(int32_t(i * 7919 % 65536) - 32768);
        f32[i] = float(std::sin(double(i) * 0.37)) * 0.9f;
    }
    constexpr int32_t kPeriods = 4, kFrames = 480;
    const auto mixed = [&](const Case& c, bool resampleAlways) {
        g_mixResampleAlways = resampleAlways;
        m_device->Pull(kFrames);  // the last mix time is now
        m_clock.Advance(c.startMicros);
        EXPECT_EQ(ZZAL_Tick(), ZZAL_OK);
        int32_t channels = 0, bytes = 0;
        FormatLayout(c.format, &channels, &bytes);
        const void* data = bytes == 1 ? static_cast<const void*>(u8.data())
                                      : bytes == 2 ? static_cast<const void*>(s16.data()) : f32.data();
        uint32_t buffers[2] = {}, src = 0;
        Al_GenBuffers(c.buffers, buffers);
        for (int32_t b = 0; b < c.buffers; ++b)
            Al_BufferData(buffers[b], c.format, static_cast<const uint8_t*>(data) + b * 64,
                          int64_t(c.frames) * channels * bytes, c.rate);
        Al_GenSources(1, &src);
        if (c.buffers > 1) {
            Al_Sourcei(src, 0x1027, int32_t(kTypeStreaming));
            Al_SourceQueueBuffers(src, c.buffers, buffers);
        } else {
            Al_Sourcei(src, 0x1009, int32_t(buffers[0]));
            Al_Sourcei(src, 0x1027, int32_t(kTypeStatic));
        }
        Al_Sourcei(src, 0xE000, 1);
        Al_Sourcei(src, 0x1007, c.looping ? 1 : 0);
        if (c.loopEnd > 0) {
            Al_SourceLoopPoint(src, 0x1018, c.loopStart);
            Al_SourceLoopPoint(src, 0x1019, c.loopEnd);
        }
        Al_Sourcef(src, 0x1003, c.firstPitch);
        Al_SourcePlay(src);
        EXPECT_EQ(TakeError(), 0u) << c.what;
        std::vector<float> out;
        for (int32_t p = 0; p < kPeriods; ++p) {
            const float* block = m_device->Pull(kFrames);
            out.insert(out.end(), block, block + 2 * kFrames);
            Al_Sourcef(src, 0x1003, c.pitch);
            Al_Sourcef(src, 0x100A, c.secondGain);
        }
        Al_SourceStop(src);  // new records each time (a deleted one may come back as it was)
        g_mixResampleAlways = false;
        return out;
    };
    for (const Case& c : cases) {
        const std::vector<float> copied = mixed(c, false), resampled = mixed(c, true);
        ASSERT_EQ(copied.size(), resampled.size());
        float loudest = 0;
        int32_t differ = 0;
        for (size_t i = 0; i < copied.size(); ++i) {
            loudest = std::max(loudest, std::fabs(resampled[i]));
            if (std::fabs(copied[i] - resampled[i]) > 1.0f / 32768.0f && differ++ == 0)
                ADD_FAILURE() << c.what << ": frame " << i / 2 << " channel " << i % 2 << " copied " << copied[i]
                              << ", resampled " << resampled[i];
        }
        EXPECT_EQ(differ, 0) << c.what;
        EXPECT_GT(loudest, 0.1f) << c.what << ": nothing was mixed";
    }
}

TEST_F(MixerTest, WithoutABusGraphTheDestinationIsLeftAlone) {
    OutputDevice d = Device(0x10011);
    BusGraph* graph = g_busGraph;
    g_busGraph = nullptr;
    float out[4] = {7, 7, 7, 7};
    MixPeriod(&d, out, 2, true);
    g_busGraph = graph;
    for (float v : out) EXPECT_EQ(v, 7.0f);
}

}  // namespace
