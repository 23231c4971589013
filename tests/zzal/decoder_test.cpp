// Voices decoded while they play: their decoding tasks and messages, the
// end of a stream, failed tasks in the tick, the queue pool, and the four
// workers running beside the mixer.
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "support/ogg_maker.h"
#include "zzal/zzal_decoder.h"
#include "zzal/zzal_routing.h"
#include "zzal/zzal_voices.h"
#include "zzal_fixture.h"

namespace {

using namespace zzal;

// Passes are run by the test unless it asks for the worker threads.
class DecoderTest : public ZzalTest {
protected:
    void SetUp() override {
        ZzalTest::SetUp();
        g_decoderThreads = Threads();
        CreateDefaultGroup();
    }
    void TearDown() override {
        ZzalTest::TearDown();
        g_decoderThreads = true;
    }
    virtual bool Threads() const { return false; }
    // A kind-102 sound (Ogg Vorbis in memory, decoded while playing).
    int32_t AddOgg(const char* name, double seconds, int32_t rate = 48000, int32_t channels = 1, double hz = 440.0) {
        const std::vector<uint8_t> ogg = MakeOggSine(rate, channels, int32_t(seconds * rate), hz);
        return AddSound(name, float(seconds), 102, 0, &ogg);
    }
    bool HasLog(const std::string& line) {
        for (const std::string& l : Logs())
            if (l == line) return true;
        return false;
    }
    // Frames with sound in the next `periods` periods of 480 frames.
    int32_t LastHeardFrame(int32_t periods) {
        int32_t last = -1;
        for (int32_t p = 0; p < periods; ++p) {
            const float* out = m_device->Pull(480);
            for (int32_t f = 0; f < 480; ++f)
                if (std::fabs(out[f * 2]) > 1e-6f) last = p * 480 + f;
        }
        return last;
    }
};

TEST_F(DecoderTest, ASeekPostedBeforeTheStreamOpensIsAppliedOnceItIs) {
    const int32_t snd = AddOgg("snd_long", 1.0);
    Start();
    const int32_t v = Play(snd);
    ASSERT_GE(v, 400001);
    ASSERT_EQ(ZZAL_AudioSetPlaybackPosition(v, 0.5f), ZZAL_OK);  // the task has not run yet
    Core_DecodePass();
    Period(480);
    float seconds = 0;
    ASSERT_EQ(ZZAL_AudioGetPlaybackPosition(v, &seconds), ZZAL_OK);
    EXPECT_NEAR(seconds, 0.51f, 1e-4f);
    EXPECT_FALSE(HasLog("Error: Could not find decoding task for sound with id 400001\n"));
}

TEST_F(DecoderTest, MessagesForAFinishedTaskAreRejectedAndForNoTaskNotFound) {
    const int32_t snd = AddOgg("snd", 0.5);
    Start();
    const int32_t v = Play(snd);
    Core_DecodePass();
    ASSERT_EQ(ZZAL_AudioStop(v), ZZAL_OK);  // posts the close message
    Core_DecodePass();                      // the task finishes and waits for the tick
    ClearLogs();
    Decoding_Post(uint32_t(v), kMessageSeek, 0.1);
    const std::string id = std::to_string(v);
    EXPECT_TRUE(HasLog("Warning: Message for sound with id " + id +
                       " was rejected as it has finished and is waiting to deinitialise\n"));
    ZZAL_Tick();  // the finished task goes
    ClearLogs();
    Decoding_Post(uint32_t(v), kMessageSeek, 0.1);
    Decoding_Post(123456, kMessageLoop, 1.0);
    EXPECT_TRUE(HasLog("Error: Could not find decoding task for sound with id " + id + "\n"));
    EXPECT_TRUE(HasLog("Error: Could not find decoding task for sound with id 123456\n"));
}

TEST_F(DecoderTest, AStreamThatEndsPlaysItsLastPartialBufferThenStops) {
    const int32_t snd = AddOgg("snd_short", 0.05);  // 2400 frames: less than one buffer
    Start();
    const int32_t v = Play(snd);
    Core_DecodePass();
    const int32_t last = LastHeardFrame(8);
    EXPECT_GE(last, 2390);
    EXPECT_LT(last, 2400);
    int32_t playing = -1;
    ZZAL_AudioIsPlaying(v, &playing);
    EXPECT_EQ(playing, 0);
    ZZAL_Tick();
    ZZAL_EndRecord r{};
    ASSERT_EQ(ZZAL_PopEndOfPlaybackEvent(&r), ZZAL_OK);
    EXPECT_EQ(r.voice, v);
    EXPECT_EQ(r.wasStopped, 0);
    // The source let the queue go; the task closes and the queue is back.
    Core_DecodePass();
    EXPECT_EQ(g_core->queues.Available(), g_core->queues.Size());
}

TEST_F(DecoderTest, AFailedTaskStopsItsVoiceWithItsErrorLine) {
    std::vector<uint8_t> garbage(3000);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 13 + 5);
    const int32_t bad = AddSound("snd_bad", 1.0f, 102, 0, &garbage);
    Start();
    int32_t stream = -1;
    // A stream's file that is gone by the time its voice plays.
    const std::string missing = ::testing::TempDir() + "decoder_test_missing.ogg";
    ASSERT_TRUE(WriteOggSine(missing.c_str(), 22050, 1, 2205, 440.0));
    ASSERT_EQ(ZZAL_StreamCreate(missing.c_str(), 1, &stream), ZZAL_OK);
    std::remove(missing.c_str());
    const int32_t v = Play(bad);
    const int32_t w = Play(stream);
    ASSERT_GE(v, 400001);
    ASSERT_GE(w, 400001);
    Core_DecodePass();
    ClearLogs();
    ZZAL_Tick();
    EXPECT_TRUE(HasLog("Error: Bitstream/page/packet is not Vorbis data.\n"));
    EXPECT_TRUE(HasLog("Error: Failed to open file stream\n"));
    for (int32_t voice : {v, w}) {
        int32_t playing = -1;
        ZZAL_AudioIsPlaying(voice, &playing);
        EXPECT_EQ(playing, 0);
    }
    ZZAL_Tick();
    ZZAL_EndRecord r{};
    int32_t stopped = 0;
    while (ZZAL_PopEndOfPlaybackEvent(&r) == ZZAL_OK) stopped += r.wasStopped;
    EXPECT_EQ(stopped, 2);
}

TEST_F(DecoderTest, ASoundDecodedWholeWhenPreparedPlaysFromMemory) {
    const std::vector<uint8_t> ogg = MakeOggSine(22050, 2, 11025, 440.0);
    const int32_t whole = AddSound("snd_whole", 0.5f, 103, 0, &ogg);
    Start();
    const AudioAsset* a = Asset_Find(whole);
    ASSERT_GT(a->bufferName, 0);
    const ALbuffer* b = Al_FindBuffer(uint32_t(a->bufferName));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->length, 11025u);
    EXPECT_EQ(b->format, 0x1103);
    EXPECT_TRUE(b->ownsData);
    EXPECT_GE(Play(whole), 400001);
    EXPECT_TRUE(Logs().empty() || Logs().back().find("Decoding snd_whole") != std::string::npos);
}

TEST_F(DecoderTest, TheQueuePoolFollowsTheVoiceCountAndGrowsByOnePerExtraTask) {
    Start();
    EXPECT_EQ(g_core->queues.Size(), 64u);
    std::vector<BufferQueue*> taken;
    for (int i = 0; i < 66; ++i) taken.push_back(g_core->queues.Acquire());
    EXPECT_EQ(g_core->queues.Size(), 66u);
    struct Case {
        int32_t voices;
        size_t queues;
    } cases[] = {{40, 32}, {100, 50}, {20, 20}, {64, 32}, {0, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(ZZAL_EngineSetNumVoices(c.voices), ZZAL_OK);
        EXPECT_EQ(g_core->queues.Size(), c.queues) << c.voices;
        EXPECT_EQ(g_core->queues.Available(), c.queues) << c.voices;
    }
}

TEST_F(DecoderTest, TheOutputTapHandsTheLastPeriodToAReader) {
    const int32_t snd = AddOgg("snd", 0.5);
    Start();
    ZZAL_DebugSignal signal{};
    EXPECT_EQ(ZZAL_EngineAcquireDebugSignal(&signal), ZZAL_NOT_ALLOWED);
    ASSERT_EQ(ZZAL_EngineSetDebugMode(1), ZZAL_OK);
    Play(snd);
    Core_DecodePass();
    Period(480);
    Period(480);
    ASSERT_EQ(ZZAL_EngineAcquireDebugSignal(&signal), ZZAL_OK);
    EXPECT_EQ(signal.frames, 480);
    EXPECT_EQ(signal.channels, 2);
    float peak = 0;
    for (int32_t i = 0; i < signal.frames * signal.channels; ++i) peak = std::max(peak, std::fabs(signal.samples[i]));
    EXPECT_GT(peak, 0.1f);
    EXPECT_EQ(ZZAL_EngineReleaseDebugSignal(), ZZAL_OK);
}

// A sync group's decoded track gets its decoding task like any decoded
// voice: the group starts on the same sample once every track has data, and
// a play that fails part-way lets the task of a track already set up go.
TEST_F(DecoderTest, ADecodedSyncGroupTrackStartsWithTheOthers) {
    const int32_t ogg = AddOgg("snd_ogg", 0.5);
    const int32_t wav = AddSound("snd_wav", 0.5f);
    Start();
    int32_t g = -1, track = -1;
    ASSERT_EQ(ZZAL_SyncGroupCreate(0, &g), ZZAL_OK);
    ASSERT_EQ(ZZAL_SyncGroupAddSound(g, ogg, &track), ZZAL_OK);
    ASSERT_EQ(ZZAL_SyncGroupAddSound(g, wav, &track), ZZAL_OK);
    ASSERT_EQ(ZZAL_SyncGroupPlay(g), ZZAL_OK);
    Core_DecodePass();
    Period(480);
    std::vector<ALsource*> sources;
    for (AudioNoise* v : g_voices)
        if (v->active) sources.push_back(Al_FindSource(Noise_Source(v)));
    ASSERT_EQ(sources.size(), 2u);
    for (ALsource* s : sources) EXPECT_EQ(s->state, kStatePlaying);
    EXPECT_EQ(sources[0]->playOffset, sources[1]->playOffset);
    EXPECT_GT(LastHeardFrame(1), 400);
    ASSERT_EQ(ZZAL_SyncGroupFree(g), ZZAL_OK);
    Core_DecodePass();
    ZZAL_Tick();
    EXPECT_EQ(g_core->queues.Available(), g_core->queues.Size());

    // One voice: the second track finds none, and the first is undone.
    ASSERT_EQ(ZZAL_EngineSetNumVoices(1), ZZAL_OK);
    ASSERT_EQ(ZZAL_SyncGroupCreate(0, &g), ZZAL_OK);
    ASSERT_EQ(ZZAL_SyncGroupAddSound(g, ogg, &track), ZZAL_OK);
    ASSERT_EQ(ZZAL_SyncGroupAddSound(g, wav, &track), ZZAL_OK);
    ClearLogs();
    ASSERT_EQ(ZZAL_SyncGroupPlay(g), ZZAL_OK);
    EXPECT_TRUE(HasLog("Error: Failed to play sync group - could not acquire voice for channel\n"));
    Core_DecodePass();
    ZZAL_Tick();
    EXPECT_EQ(g_core->queues.Available(), g_core->queues.Size());
    EXPECT_LT(LastHeardFrame(2), 0);
}

// The four workers on their threads while the test pulls periods as the
// mixer would (the ThreadSanitizer build runs this one for races).
class DecoderThreadsTest : public DecoderTest {
protected:
    bool Threads() const override { return true; }
};

TEST_F(DecoderThreadsTest, EightStreamedVoicesDecodeBesideTheMixer) {
    int32_t sounds[8];
    for (int i = 0; i < 8; ++i) sounds[i] = AddOgg(("snd" + std::to_string(i)).c_str(), 0.3, 48000, 1 + i % 2, 300.0 + 50 * i);
    Start();
    // Idle workers sleep until a task comes: the plays below wake them.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    int32_t voices[8];
    for (int i = 0; i < 8; ++i) voices[i] = Play(sounds[i], 1.0f, i % 3 == 0);
    float peak = 0;
    for (int p = 0; p < 60; ++p) {
        if (p == 10) ZZAL_AudioSetPlaybackPosition(voices[1], 0.1f);
        if (p == 20) ZZAL_LoopSetState(voices[0], 0);
        if (p == 30) ZZAL_AudioStop(voices[2]);
        const float* out = m_device->Pull(480);
        for (int f = 0; f < 960; ++f) peak = std::max(peak, std::fabs(out[f]));
        ZZAL_Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GT(peak, 0.1f);
    ZZAL_AudioStopAll(1);
    ZZAL_Tick();
}

}  // namespace
