// Sources: parameters, the state machine and the streaming feed.
#include "zzal/zzal_mix.h"
#include "zzal_fixture.h"

namespace {

using namespace zzal;

// One period of the library's device, as its thread would run it.
void RunPeriod(int32_t frames) { static_cast<ManualAudioDevice*>(g_context->device->sink)->Pull(frames); }

// A feed the test fills by hand.
class HandFeed : public SourceFeed {
public:
    StreamBuffer* TakeFilled() override {
        if (ready.empty()) return nullptr;
        StreamBuffer* b = ready.front();
        ready.erase(ready.begin());
        return b;
    }
    void ReturnBuffer(uint32_t id) override { returned.push_back(id); }
    uint32_t Flags() override { return flags; }
    void Release() override { released = true; }
    std::vector<StreamBuffer*> ready;
    std::vector<uint32_t> returned;
    uint32_t flags = 0;
    bool released = false;
};

class SourceTest : public ZzalTest {
protected:
    void SetUp() override {
        ZzalTest::SetUp();
        Start();
        ASSERT_EQ(ZZAL_EngineSetNumVoices(0), ZZAL_OK);  // the test's own sources only
        Al_GenSources(2, src);
        Al_GenBuffers(1, &buf);
        Al_BufferData(buf, 0x1101, pcm, sizeof pcm, 48000);  // 48000 frames: 1 s
        ASSERT_EQ(TakeError(), 0u);
    }
    uint32_t State(uint32_t id) {
        int32_t s = 0;
        Al_GetSourcei(id, 0x1010, &s);
        return uint32_t(s);
    }
    uint32_t src[2] = {};
    uint32_t buf = 0;
    int16_t pcm[48000] = {};
};

TEST_F(SourceTest, PendingPlayStartsInTheFirstPeriodWithABuffer) {
    Al_SourcePlay(src[0]);
    EXPECT_EQ(State(src[0]), kStatePending);
    Period();
    EXPECT_EQ(State(src[0]), kStatePending);  // no buffer yet: waits
    Al_Sourcei(src[0], 0x1009, int32_t(buf));
    EXPECT_EQ(TakeError(), kInvalidValue);    // not in initial or stopped
    Al_SourceQueueBuffers(src[0], 1, &buf);
    Period();
    EXPECT_EQ(State(src[0]), kStatePlaying);
}

TEST_F(SourceTest, Transitions) {
    struct Case {
        const char* what;
        void (*before)(uint32_t id, uint32_t buf);
        void (*act)(uint32_t id);
        uint32_t state;
        uint32_t pending;
    };
    auto playing = [](uint32_t id, uint32_t b) {
        Al_Sourcei(id, 0x1009, int32_t(b));
        Al_SourcePlay(id);
        RunPeriod(1);
    };
    auto withBuffer = [](uint32_t id, uint32_t b) { Al_Sourcei(id, 0x1009, int32_t(b)); };
    auto nothing = [](uint32_t, uint32_t) {};
    const Case cases[] = {
        {"play from initial", nothing, [](uint32_t id) { Al_SourcePlay(id); }, kStatePending, kStatePlaying},
        {"pause while pending", nothing, [](uint32_t id) { Al_SourcePlay(id); Al_SourcePause(id); }, kStatePending, kStatePaused},
        {"pause while playing", playing, [](uint32_t id) { Al_SourcePause(id); }, kStatePaused, 0},
        {"play while paused", playing, [](uint32_t id) { Al_SourcePause(id); Al_SourcePlay(id); }, kStatePlaying, 0},
        {"stop while pending", nothing, [](uint32_t id) { Al_SourcePlay(id); Al_SourceStop(id); }, kStateStopped, 0},
        {"fade while playing", playing, [](uint32_t id) { int32_t f = 7; Al_SourceStopWithFade(id, &f); EXPECT_EQ(f, 0); }, kStateStopping, 0},
        {"fade at gain 0 stops at once", playing,
         [](uint32_t id) { Al_Sourcef(id, 0x100A, 0.0f); RunPeriod(1); int32_t f = 7; Al_SourceStopWithFade(id, &f); EXPECT_EQ(f, 1); },
         kStateStopped, 0},
        {"fade while paused stops at once", playing,
         [](uint32_t id) { Al_SourcePause(id); int32_t f = 7; Al_SourceStopWithFade(id, &f); EXPECT_EQ(f, 1); }, kStateStopped, 0},
        // Generate hands back the last deleted record as it was: stopped.
        {"fade while stopped leaves the flag", nothing, [](uint32_t id) { int32_t f = 7; Al_SourceStopWithFade(id, &f); EXPECT_EQ(f, 7); }, kStateStopped, 0},
        {"rewind for seek", playing, [](uint32_t id) { Al_SourceRewindForSeek(id); }, kStatePending, kStatePlaying},
        {"runs out", playing, [](uint32_t) { RunPeriod(48000); }, kStateStopped, 0},
        {"loops", playing, [](uint32_t id) { Al_Sourcei(id, 0x1007, 1); RunPeriod(48000); }, kStatePlaying, 0},
    };
    (void)withBuffer;
    for (const Case& c : cases) {
        uint32_t id = 0;
        Al_GenSources(1, &id);
        c.before(id, buf);
        c.act(id);
        EXPECT_EQ(State(id), c.state) << c.what;
        int32_t pending = -1;
        Al_GetSourcei(id, 0x101C, &pending);
        EXPECT_EQ(uint32_t(pending), c.pending) << c.what;
        Al_DeleteSources(1, &id);
    }
}

TEST_F(SourceTest, GainWhileStoppingIsIgnored) {
    Al_Sourcei(src[0], 0x1009, int32_t(buf));
    Al_SourcePlay(src[0]);
    Period();
    int32_t f = 0;
    Al_SourceStopWithFade(src[0], &f);
    Al_Sourcef(src[0], 0x100A, 0.8f);
    EXPECT_EQ(TakeError(), 0u);
    EXPECT_EQ(Al_FindSource(src[0])->targetGain, 0.0f);
}

TEST_F(SourceTest, SyncMasteredSourcesStartTogether) {
    int32_t master = 0;
    Al_GetSourcei(src[1], 0x102C, &master);
    EXPECT_EQ(master, -1);
    Al_Sourcei(src[1], 0x102C, int32_t(src[0]));
    Al_GetSourcei(src[1], 0x102C, &master);
    EXPECT_EQ(uint32_t(master), src[0]);
    Al_Sourcei(src[0], 0x1009, int32_t(buf));
    Al_SourcePlay(src[0]);
    Al_SourcePlay(src[1]);
    Period();
    // The member has no buffer: both wait.
    EXPECT_EQ(State(src[0]), kStatePending);
    EXPECT_EQ(State(src[1]), kStatePending);
    Al_SourceQueueBuffers(src[1], 1, &buf);
    Period();
    EXPECT_EQ(State(src[0]), kStatePlaying);
    EXPECT_EQ(State(src[1]), kStatePlaying);
    Al_Sourcei(src[1], 0x102C, 12345);
    EXPECT_EQ(TakeError(), kInvalidValue);
    Al_Sourcei(src[1], 0x102C, int32_t(src[1]));  // its own id clears the master
    Al_GetSourcei(src[1], 0x102C, &master);
    EXPECT_EQ(master, -1);
}

TEST_F(SourceTest, ParameterChecks) {
    struct Case {
        uint32_t code;
        float value;
        uint32_t error;
    };
    const Case floats[] = {
        {0x1001, 361.0f, kInvalidValue}, {0x1003, -1.0f, kInvalidValue}, {0x100D, 1.5f, kInvalidValue},
        {0x1023, 5.0f, 0}, {0x1026, 3.0f, 0}, {0x9999, 0.0f, kInvalidEnum},
    };
    for (const Case& c : floats) {
        Al_Sourcef(src[0], c.code, c.value);
        EXPECT_EQ(TakeError(), c.error) << std::hex << c.code;
    }
    Al_Sourcei(src[0], 0x202, 2);
    EXPECT_EQ(TakeError(), kInvalidValue);
    Al_Sourcei(src[0], 0x1027, 0x1234);
    EXPECT_EQ(TakeError(), kInvalidValue);
    Al_Sourcef(99, 0x1003, 1.0f);
    EXPECT_EQ(TakeError(), kInvalidName);
    Al_GetSourcef(src[0], 0x1003, nullptr);
    EXPECT_EQ(TakeError(), kInvalidValue);
    // A buffer id naming nothing clears the current buffer without an error.
    Al_Sourcei(src[0], 0x1009, int32_t(buf));
    Al_Sourcei(src[0], 0x1009, 4242);
    EXPECT_EQ(TakeError(), 0u);
    int32_t has = 1;
    Al_GetSourcei(src[0], 0x1009, &has);
    EXPECT_EQ(has, 0);
    Al_SourceListenerMask(777, 3);  // names nothing: ignored silently
    EXPECT_EQ(TakeError(), 0u);
}

TEST_F(SourceTest, OffsetsInSecondsAndFrames) {
    Al_Sourcei(src[0], 0x1009, int32_t(buf));
    Al_Sourcef(src[0], 0x1024, 0.5f);
    EXPECT_EQ(Al_FindSource(src[0])->playOffset, 24000u);
    Al_Sourcef(src[0], 0x1025, 1e9f);
    EXPECT_EQ(Al_FindSource(src[0])->playOffset, 48000u);  // clamped to the length
    float s = -1;
    Al_GetSourcef(src[0], 0x1024, &s);
    EXPECT_EQ(s, 0.0f);  // not playing: 0
    Al_Sourcef(src[0], 0x1024, 0.25f);
    Al_SourcePlay(src[0]);
    Period(4800);
    Al_GetSourcef(src[0], 0x1024, &s);
    EXPECT_FLOAT_EQ(s, 0.35f);
}

TEST_F(SourceTest, StreamingFeedQueuesBuffersAndStopsAtTheEndOfData) {
    HandFeed feed;
    Al_Sourcei(src[0], 0x1027, int32_t(kTypeStreaming));
    Al_SourcePointer(src[0], 0x102B, &feed);
    Al_SourcePlay(src[0]);
    Period();
    EXPECT_EQ(State(src[0]), kStatePending);
    // The decoder reports the end before any buffer arrived: stopped.
    feed.flags = 1;
    Period();
    EXPECT_EQ(State(src[0]), kStateStopped);
    EXPECT_TRUE(feed.released);

    HandFeed feed2;
    uint8_t storage[96] = {};
    StreamBuffer sb(storage, sizeof storage, int32_t(buf));
    sb.SetFormat(48000, 1, 2);
    sb.AddMark(0, 1000);
    sb.Commit(96);
    feed2.ready.push_back(&sb);
    Al_Sourcei(src[1], 0x1027, int32_t(kTypeStreaming));
    Al_SourcePointer(src[1], 0x102B, &feed2);
    Al_SourcePlay(src[1]);
    Period(10);
    EXPECT_EQ(State(src[1]), kStatePlaying);
    float s = 0;
    Al_GetSourcef(src[1], 0x1024, &s);
    EXPECT_FLOAT_EQ(s, (1000.0f + 10.0f) / 48000.0f);  // the stream position by the chunk mark
    // It runs dry while data is still coming: held pending, the buffer handed back.
    Period(48);
    EXPECT_EQ(State(src[1]), kStatePending);
    ASSERT_EQ(feed2.returned.size(), 1u);
    EXPECT_EQ(feed2.returned[0], buf);
}

TEST_F(SourceTest, DeleteStopsAndGenerateReusesTheRecord) {
    Al_Sourcei(src[0], 0x1009, int32_t(buf));
    Al_Sourcef(src[0], 0x1003, 2.0f);
    Al_SourcePlay(src[0]);
    Period();
    ASSERT_EQ(State(src[0]), kStatePlaying);
    Al_DeleteSources(1, &src[0]);
    EXPECT_TRUE(g_context->playing.empty());  // the mixer never walks a deleted source
    uint32_t again = 0;
    Al_GenSources(1, &again);
    EXPECT_EQ(again, src[0]);
    float pitch = 0;
    Al_GetSourcef(again, 0x1003, &pitch);
    EXPECT_EQ(pitch, 2.0f);  // its settings kept
    EXPECT_EQ(State(again), kStateStopped);
}

}  // namespace
