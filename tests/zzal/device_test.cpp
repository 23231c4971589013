// Output and capture devices on SDL's dummy and disk drivers, the capture ring
// buffer and conversion, and the mixer thread beside a main thread that plays
// and stops sounds.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zzal/zzal_capture.h"
#include "zzal/zzal_mix.h"
#include "zzal/zzal_voices.h"
#include "zzal_fixture.h"

namespace {

using namespace zzal;

// SDL's audio driver for one test, the old one back after it.
class DriverScope {
public:
    explicit DriverScope(const char* driver) {
        const char* was = std::getenv("SDL_AUDIODRIVER");
        m_had = was != nullptr;
        if (was) m_was = was;
        setenv("SDL_AUDIODRIVER", driver, 1);
    }
    ~DriverScope() {
        if (m_had) setenv("SDL_AUDIODRIVER", m_was.c_str(), 1);
        else unsetenv("SDL_AUDIODRIVER");
    }

private:
    bool m_had = false;
    std::string m_was;
};

TEST(SdlOutput, FloatAt48kWithTheChannelCountsTheMixerHasLayoutsFor) {
    DriverScope scope("dummy");
    struct Case {
        int32_t asked, channels, format;
    };
    const Case cases[] = {{1, 1, 0x10010}, {2, 2, 0x10011}, {3, 2, 0x10011}, {4, 4, 0x1206},
                          {5, 2, 0x10011}, {6, 6, 0x120C}, {7, 7, 0x120F}, {8, 8, 0x1212}};
    for (const Case& c : cases) {
        AudioDevice* d = AudioDevice_CreateSdl(AudioDeviceFormat{48000, c.asked, 1600});
        ASSERT_NE(d, nullptr) << c.asked;
        EXPECT_EQ(d->frequency, 48000);
        EXPECT_EQ(d->channels, c.channels) << c.asked;
        EXPECT_EQ(FormatFor(d->channels, 4), c.format) << c.asked;
        delete d;
    }
}

TEST_F(ZzalTest, TheLibraryOpensTheSystemsDeviceWhenThereIsOne) {
    DriverScope scope("dummy");
    AudioDevice_SetFactory(nullptr, nullptr);
    Start();
    EXPECT_FALSE(g_context->device->null);
    EXPECT_EQ(g_context->device->format, 0x10011);
    EXPECT_EQ(g_context->device->channels, 2);
    int32_t rate = 0;
    EXPECT_EQ(ZZAL_EngineGetSampleRate(&rate), ZZAL_OK);
    EXPECT_EQ(rate, 48000);
    for (const std::string& line : Logs()) EXPECT_EQ(line.find("Falling back"), std::string::npos);
}

// The mixer runs on SDL's thread while the main thread plays, stops, fades
// and ticks: the thread sanitizer's case.
TEST_F(ZzalTest, PlayingAndStoppingWhileTheDeviceThreadMixes) {
    DriverScope scope("dummy");
    AudioDevice_SetFactory(nullptr, nullptr);
    CreateDefaultGroup();
    const int32_t beep = AddSound("beep", 0.05f);
    Start();
    for (int i = 0; i < 60; ++i) {
        const int32_t v = Play(beep, 1.0f, i % 3 == 0);
        if (i % 2) ZZAL_AudioStop(v);
        if (i % 5 == 0) ZZAL_AudioSetGain(v, 0.5f, 20);
        ZZAL_Tick();
        g_threads.sleep(1);
    }
    ZZAL_AudioStopAll(0);
    for (int i = 0; i < 10; ++i) {
        ZZAL_Tick();
        g_threads.sleep(2);
    }
    SUCCEED();
}

TEST(CaptureRing, KeepsOneByteEmptyAndDropsWhatDoesNotFit) {
    CaptureRingBuffer ring(8);
    const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(ring.Write(bytes, 3), 3);
    EXPECT_EQ(ring.Write(bytes, 10), 4);
    EXPECT_EQ(ring.Available(), 7);
    uint8_t out[10] = {};
    EXPECT_EQ(ring.Read(out, 5), 5);
    EXPECT_EQ(out[3], 1);  // the second write's first byte
    EXPECT_EQ(ring.Write(bytes, 10), 5);  // across the end of the block
    EXPECT_EQ(ring.Read(out, 10), 7);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[6], 5);
}

TEST(CaptureConversion, StereoAt48kBecomesMonoAveragesAt16k) {
    std::vector<float> frames;
    for (int i = 0; i < 30; ++i) {
        frames.push_back(0.5f);
        frames.push_back(float(i) / 100.0f);
    }
    int16_t out[64] = {};
    ASSERT_EQ(ConvertCapture(frames.data(), 30, 2, 48000, out, 64), 10);
    for (int k = 0; k < 10; ++k) {
        const float r = float(3 * k) / 100.0f;
        EXPECT_EQ(out[k], int16_t((r * 32767.0f + 0.5f * 32767.0f) * 0.5f)) << k;
    }
    const float mono[4] = {0.25f, -0.5f, 1.0f, 0.0f};
    ASSERT_EQ(ConvertCapture(mono, 4, 1, 16000, out, 64), 4);
    EXPECT_EQ(out[1], -16383);
    EXPECT_EQ(out[2], 32767);
    EXPECT_EQ(ConvertCapture(frames.data(), 30, 2, 48000, out, 9), 0);  // would not fit: nothing
    EXPECT_EQ(ConvertCapture(mono, 1, 3, 16000, out, 64), 0);
}

TEST_F(ZzalTest, CaptureOnTheDiskDriver) {
    DriverScope scope("disk");
    const std::string in = ::testing::TempDir() + std::to_string(getpid()) + "zzal_capture_in.raw";
    std::vector<float> samples(16000, 0.5f);
    if (FILE* f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(samples.data(), sizeof(float), samples.size(), f);
        std::fclose(f);
    }
    setenv("SDL_DISKAUDIOFILEIN", in.c_str(), 1);
    const char* list = DeviceGetString(nullptr, 0x310);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list[0], '\0');  // at least one name
    const std::string first = list;
    ClearLogs();
    EXPECT_EQ(OpenCaptureDevice("no such device"), nullptr);
    ASSERT_EQ(Logs().size(), 1u);
    EXPECT_EQ(Logs()[0], "could not find device no such device\n");
    CaptureDevice* d = OpenCaptureDevice(first.c_str());
    ASSERT_NE(d, nullptr);
    d->Start();
    // The file's samples arrive paced as a real device's would.
    int16_t got[256] = {};
    bool heard = false;
    for (int i = 0; i < 500 && !heard; ++i) {
        g_threads.sleep(2);
        const int32_t bytes = d->Samples(got, 256);
        EXPECT_EQ(bytes % 2, 0);
        for (int32_t k = 0; k < bytes / 2; ++k) heard = heard || got[k] == int16_t(0.5f * 32767.0f);
    }
    EXPECT_TRUE(heard);
    int32_t available = -1;
    DeviceGetInteger(d, 0x312, 1, &available);
    EXPECT_GE(available, 0);
    DeviceGetInteger(d, 0x312, 0, &available);  // no room: nothing written
    available = -7;
    DeviceGetInteger(d, 0x999, 1, &available);
    EXPECT_EQ(available, -7);
    delete d;
    unsetenv("SDL_DISKAUDIOFILEIN");
}

}  // namespace
