// Buffer sounds and play queues over host memory, and audio input on SDL's
// disk driver.
#include <cstdlib>
#include <string>

#include "zzal/zzal_mix.h"
#include "zzal/zzal_routing.h"
#include "zzal/zzal_voices.h"
#include "zzal_fixture.h"

namespace {

using namespace zzal;

class QueueTest : public ZzalTest {
protected:
    void SetUp() override {
        ZzalTest::SetUp();
        CreateDefaultGroup();
        Start();
        for (size_t i = 0; i < m_pcm.size(); ++i) m_pcm[i] = uint8_t(i % 200 + 20);
    }
    std::vector<ZZAL_QueueEvent> PopEvents() {
        int32_t n = 0;
        EXPECT_EQ(ZZAL_QueueGetNumEvents(&n), ZZAL_OK);
        std::vector<ZZAL_QueueEvent> out(static_cast<size_t>(n));
        if (n > 0) {
            EXPECT_EQ(ZZAL_QueuePopEvents(out.data()), ZZAL_OK);
        }
        return out;
    }
    int32_t Queue(int32_t events = 1) {
        int32_t q = -1;
        EXPECT_EQ(ZZAL_QueueCreate(2, 48000, 0, events, &q), ZZAL_OK);
        return q;
    }
    int32_t Add(int32_t q, int32_t host, int32_t length = 960) {
        int32_t voice = -1;
        EXPECT_EQ(ZZAL_QueueBuffer(q, m_pcm.data(), host, 0, length, &voice), ZZAL_OK);
        return voice;
    }
    std::vector<uint8_t> m_pcm = std::vector<uint8_t>(4000);
};

TEST_F(QueueTest, ABufferSoundLastsItsFramesAndAnswersItsHostBufferWhenFreed) {
    int32_t id = -1;
    ASSERT_EQ(ZZAL_BufferSoundCreate(m_pcm.data(), 7, 2, 44100, 0, 1000, 1, &id), ZZAL_OK);
    EXPECT_EQ(id, 100000);
    float seconds = 0;
    ASSERT_EQ(ZZAL_AudioGetDuration(id, &seconds), ZZAL_OK);
    EXPECT_FLOAT_EQ(seconds, float(250.0 / 44100.0));
    const int32_t v = Play(id);
    EXPECT_GE(v, 400001);
    int32_t host = -1;
    ASSERT_EQ(ZZAL_BufferSoundFree(id, &host), ZZAL_OK);
    EXPECT_EQ(host, 7);
    int32_t playing = -1;
    ZZAL_AudioIsPlaying(v, &playing);
    EXPECT_EQ(playing, 0);  // its voices stop at once
    EXPECT_EQ(ZZAL_BufferSoundFree(id, &host), ZZAL_NO_OBJECT);
    EXPECT_STREQ(ZZAL_GetLastMessage(), "Index did not map to an existing buffer sound\n");
    // An odd span of 16-bit stereo cannot be buffered; the slot is free again.
    EXPECT_EQ(ZZAL_BufferSoundCreate(m_pcm.data(), 7, 2, 44100, 0, 1001, 1, &id), ZZAL_FAILED);
    EXPECT_STREQ(ZZAL_GetLastMessage(), "Failed to buffer the given data\n");
    ASSERT_EQ(ZZAL_BufferSoundCreate(m_pcm.data(), 8, 1, 22050, 10, 100, 0, &id), ZZAL_OK);
    EXPECT_EQ(id, 100000);
}

TEST_F(QueueTest, PlayedBuffersComeBackInOrderAndAQueuePlaysOnceAtATime) {
    const int32_t q = Queue();
    int32_t voice = -1;
    ClearLogs();
    ASSERT_EQ(ZZAL_AudioPlay(nullptr, &voice), ZZAL_NULL_POINTER);
    EXPECT_EQ(Play(q), -1);  // nothing queued yet
    EXPECT_EQ(Logs(), std::vector<std::string>{"Error: Audio queue has no queued buffers\n"});
    for (int32_t host : {11, 12, 13}) Add(q, host);  // 480 frames each
    int32_t count = 0;
    ASSERT_EQ(ZZAL_QueueGetNumBuffers(q, &count), ZZAL_OK);
    EXPECT_EQ(count, 3);
    const int32_t v = Play(q);
    ASSERT_GE(v, 400001);
    ClearLogs();
    EXPECT_EQ(Play(q), -1);
    EXPECT_EQ(Logs(), std::vector<std::string>{"Error: Can only play one instance of each audio queue\n"});
    for (int i = 0; i < 4; ++i) Period(480);
    ZZAL_Tick();
    const std::vector<ZZAL_QueueEvent> events = PopEvents();
    ASSERT_EQ(events.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i].queue, q);
        EXPECT_EQ(events[i].hostBufferId, int32_t(11 + i));
        EXPECT_EQ(events[i].shutdown, 0);
        EXPECT_EQ(events[i].notify, 1);
    }
    EXPECT_TRUE(PopEvents().empty());
}

TEST_F(QueueTest, FreeingAQueueReportsItsUnplayedBuffersAsShutDown) {
    const int32_t q = Queue();
    Add(q, 21);
    Add(q, 22);
    ASSERT_EQ(ZZAL_QueueFree(q), ZZAL_OK);
    const std::vector<ZZAL_QueueEvent> events = PopEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].hostBufferId, 21);
    EXPECT_EQ(events[1].hostBufferId, 22);
    EXPECT_EQ(events[0].shutdown, 1);
    EXPECT_EQ(events[1].shutdown, 1);
    EXPECT_EQ(ZZAL_QueueFree(q), ZZAL_NO_OBJECT);
    EXPECT_STREQ(ZZAL_GetLastMessage(), "Index did not map to an existing audio queue\n");
    int32_t voice = -1;
    EXPECT_EQ(ZZAL_QueueBuffer(q, m_pcm.data(), 1, 0, 10, &voice), ZZAL_NO_OBJECT);
    // A queue made without events still reports, marked for no event.
    const int32_t quiet = Queue(0);
    Add(quiet, 31);
    ASSERT_EQ(ZZAL_QueueFree(quiet), ZZAL_OK);
    const std::vector<ZZAL_QueueEvent> released = PopEvents();
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].hostBufferId, 31);
    EXPECT_EQ(released[0].notify, 0);
}

TEST_F(QueueTest, AQueueWhoseVoiceWasStolenReservesANewOne) {
    ASSERT_EQ(ZZAL_EngineSetNumVoices(2), ZZAL_OK);
    int32_t sound = -1;
    ASSERT_EQ(ZZAL_BufferSoundCreate(m_pcm.data(), 1, 2, 48000, 0, 4000, 0, &sound), ZZAL_OK);
    const int32_t q = Queue();
    Add(q, 41);                                           // the queue's voice, priority 10
    const int32_t a = Play(sound, 50.0f);                 // the other slot
    const int32_t b = Play(sound, 50.0f);                 // steals the queue's (lowest) voice
    ASSERT_GE(a, 400001);
    ASSERT_GE(b, 400001);
    AudioNoise* stolen = Voice_Find(b);
    ASSERT_NE(stolen, nullptr);
    EXPECT_NE(Asset_Find(q)->queueVoice, stolen);
    ZZAL_AudioStop(a);
    ZZAL_Tick();
    const int32_t v = Add(q, 42);
    ASSERT_GE(v, 400001);
    AudioNoise* fresh = Asset_Find(q)->queueVoice;
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, stolen);
    EXPECT_FLOAT_EQ(fresh->priority, 10.0f);
    EXPECT_EQ(stolen->soundId, uint32_t(sound));
    int32_t count = 0;
    ZZAL_QueueGetNumBuffers(q, &count);
    EXPECT_EQ(count, 1);
}

// Whatever the queue's voice was doing when a louder sound took it, the
// buffers on it come back at once (as played, not as a shutdown): no later
// tick looks at a voice serving another asset, so they were held until quit.
TEST_F(QueueTest, BuffersOnAStolenQueueVoiceAreReleasedAndReported) {
    enum class Was { Unplayed, Playing, Fading };
    for (const Was was : {Was::Unplayed, Was::Playing, Was::Fading}) {
        SCOPED_TRACE(int(was));
        ASSERT_EQ(ZZAL_EngineSetNumVoices(2), ZZAL_OK);
        int32_t sound = -1;
        ASSERT_EQ(ZZAL_BufferSoundCreate(m_pcm.data(), 1, 2, 48000, 0, 4000, 0, &sound), ZZAL_OK);
        const int32_t q = Queue();
        for (int32_t host : {51, 52, 53}) Add(q, host);  // 480 frames each
        if (was != Was::Unplayed) {
            ASSERT_GE(Play(q), 400001);
            Period(480);  // the first buffer has played; the tick has not seen it
        }
        if (was == Was::Fading) ZZAL_AudioStop(q);
        ASSERT_GE(Play(sound, 50.0f), 400001);
        const int32_t b = Play(sound, 50.0f);  // takes the queue's voice
        ASSERT_GE(b, 400001);
        EXPECT_EQ(Asset_Find(q)->queueVoice, nullptr);
        std::vector<ZZAL_QueueEvent> events = PopEvents();
        ZZAL_Tick();
        for (const ZZAL_QueueEvent& e : PopEvents()) events.push_back(e);
        ASSERT_EQ(events.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(events[i].queue, q);
            EXPECT_EQ(events[i].hostBufferId, int32_t(51 + i));
            EXPECT_EQ(events[i].shutdown, 0);
        }
        // Their buffer sounds are gone; the stealing sound plays alone.
        int32_t assets = 0;
        ASSERT_EQ(ZZAL_AudioGetCount(&assets), ZZAL_OK);
        EXPECT_EQ(assets, 2);  // the sound and the queue
        int32_t queued = -1;
        Al_GetSourcei(Noise_Source(Voice_Find(b)), 0x1015, &queued);
        EXPECT_EQ(queued, 0);
        ZZAL_AudioStopAll(1);
        ZZAL_Tick();
        ASSERT_EQ(ZZAL_QueueFree(q), ZZAL_OK);
        EXPECT_TRUE(PopEvents().empty());
        ASSERT_EQ(ZZAL_BufferSoundFree(sound, nullptr), ZZAL_OK);
    }
}

// A new voice count destroys every voice record: a queue's buffers come back
// the same way, and nothing keeps pointing at a destroyed voice (the queue,
// an emitter, a sync group, which reads as stopped at once).
TEST_F(QueueTest, ChangingTheVoiceCountLetsEveryVoiceGo) {
    int32_t sound = -1, emitter = -1, group = -1, track = -1;
    ASSERT_EQ(ZZAL_BufferSoundCreate(m_pcm.data(), 1, 2, 48000, 0, 4000, 0, &sound), ZZAL_OK);
    const int32_t q = Queue();
    Add(q, 61);
    Add(q, 62);
    ASSERT_EQ(ZZAL_EmitterCreate(&emitter), ZZAL_OK);
    ZZAL_PlayParams p;
    ZZAL_PlayParamsInit(&p);
    p.kind = 2;
    p.sound = sound;
    p.emitter = emitter;
    int32_t voice = -1;
    ASSERT_EQ(ZZAL_AudioPlay(&p, &voice), ZZAL_OK);
    ASSERT_GE(voice, 400001);
    ASSERT_EQ(ZZAL_SyncGroupCreate(0, &group), ZZAL_OK);
    ASSERT_EQ(ZZAL_SyncGroupAddSound(group, sound, &track), ZZAL_OK);
    ASSERT_EQ(ZZAL_SyncGroupPlay(group), ZZAL_OK);
    Period(480);

    ASSERT_EQ(ZZAL_EngineSetNumVoices(16), ZZAL_OK);
    EXPECT_EQ(Asset_Find(q)->queueVoice, nullptr);
    for (AudioNoise* n : Emitter_At(emitter)->noises) EXPECT_EQ(n, nullptr);
    int32_t playing = -1;
    ASSERT_EQ(ZZAL_SyncGroupIsPlaying(group, &playing), ZZAL_OK);
    EXPECT_EQ(playing, 0);
    const std::vector<ZZAL_QueueEvent> events = PopEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].hostBufferId, 61);
    EXPECT_EQ(events[1].hostBufferId, 62);
    EXPECT_EQ(events[1].shutdown, 0);
    ZZAL_Tick();
    // The queue reserves a new voice and plays.
    ASSERT_GE(Add(q, 63), 400001);
    ASSERT_GE(Play(q), 400001);
    ASSERT_EQ(ZZAL_SyncGroupPlay(group), ZZAL_OK);
    ASSERT_EQ(ZZAL_SyncGroupIsPlaying(group, &playing), ZZAL_OK);
    EXPECT_EQ(playing, 1);
    ASSERT_EQ(ZZAL_SyncGroupFree(group), ZZAL_OK);
}

// SDL's disk driver captures from the file SDL_DISKAUDIOFILEIN names.
class InputTest : public ZzalTest {
protected:
    void Driver(const char* name) { setenv("SDL_AUDIODRIVER", name, 1); }
    void TearDown() override {
        ZzalTest::TearDown();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILEIN");
    }
};

TEST_F(InputTest, WithoutACaptureDeviceThereIsNothingToStart) {
    Driver("no_such_driver");
    Start();
    int32_t count = -1, handle = -1;
    ASSERT_EQ(ZZAL_InputGetCount(&count), ZZAL_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ZZAL_InputStart(0, &handle), ZZAL_NO_OBJECT);
    EXPECT_STREQ(ZZAL_GetLastMessage(), "Index does not map to an existing audio input device\n");
    const char* name = nullptr;
    EXPECT_EQ(ZZAL_InputGetName(0, &name), ZZAL_NO_OBJECT);
    EXPECT_EQ(ZZAL_InputStop(0), ZZAL_NO_OBJECT);
}

TEST_F(InputTest, ReadsHandlesAndStopsOnTheDiskDriver) {
    Driver("disk");
    const std::string in = ::testing::TempDir() + std::to_string(getpid()) + "queue_test_capture.raw";
    std::vector<float> samples(16000, 0.25f);
    if (FILE* f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(samples.data(), sizeof(float), samples.size(), f);
        std::fclose(f);
    }
    setenv("SDL_DISKAUDIOFILEIN", in.c_str(), 1);
    Start();
    int32_t count = 0, handle = -1;
    ASSERT_EQ(ZZAL_InputGetCount(&count), ZZAL_OK);
    ASSERT_GE(count, 1);
    ASSERT_EQ(ZZAL_InputStart(0, &handle), ZZAL_OK);
    EXPECT_EQ(handle, 0);
    int32_t other = -1;
    EXPECT_EQ(ZZAL_InputStart(0, &other), ZZAL_NOT_ALLOWED);
    EXPECT_STREQ(ZZAL_GetLastMessage(), "Audio input device is already active\n");
    int16_t data[64] = {};
    EXPECT_EQ(ZZAL_InputRead(handle, data, 0), ZZAL_OK);
    EXPECT_EQ(ZZAL_InputRead(handle, data, 3), ZZAL_OUT_OF_RANGE);
    EXPECT_STREQ(ZZAL_GetLastMessage(), "Requested audio input data size must be a multiple of 2\n");
    EXPECT_EQ(ZZAL_InputRead(handle, data, -2), ZZAL_OUT_OF_RANGE);
    EXPECT_EQ(ZZAL_InputRead(handle, nullptr, 2), ZZAL_NULL_POINTER);
    int32_t bytes = -1;
    for (int i = 0; i < 500 && bytes <= 0; ++i) {
        g_threads.sleep(2);
        ASSERT_EQ(ZZAL_InputGetAvailable(handle, &bytes), ZZAL_OK);
    }
    EXPECT_GT(bytes, 0);
    EXPECT_EQ(bytes % 2, 0);
    int32_t active = 0;
    ZZAL_InputGetNumActive(&active);
    EXPECT_EQ(active, 1);
    ASSERT_EQ(ZZAL_InputStop(handle), ZZAL_OK);
    EXPECT_EQ(ZZAL_InputStop(handle), ZZAL_NO_OBJECT);  // stopping twice
    EXPECT_EQ(ZZAL_InputGetAvailable(handle, &bytes), ZZAL_NO_OBJECT);
    ASSERT_EQ(ZZAL_InputStart(0, &handle), ZZAL_OK);
    EXPECT_EQ(handle, 0);  // the released handle is handed out again
    ZZAL_InputGetNumActive(&active);
    EXPECT_EQ(active, 1);
}

}  // namespace
