// Voices: ids, the choice of a slot, stop, pitch, position, loop points,
// the configuration of a plain play and the end records.
#include "zzal/zzal_voices.h"
#include "zzal_fixture.h"

namespace {

using namespace zzal;

class VoiceTest : public ZzalTest {
protected:
    void SetUp() override {
        ZzalTest::SetUp();
        CreateDefaultGroup();
        beep = AddSound("beep", 1.0f);
        three = AddSound("three", 3.0f);
        ZZAL_AudioAssetDesc d{"music", nullptr, 102, 1.0f, 0, 99, 10.0f};  // compressed: decoded while playing
        ZZAL_AudioCreate(&d, &music);
        Start();
    }
    uint32_t SourceOf(int32_t voice) {
        for (AudioNoise* n : g_voices)
            if (n->noiseId == uint32_t(voice)) return Noise_Source(n);
        return 0;
    }
    int32_t beep = -1, three = -1, music = -1;
};

TEST_F(VoiceTest, IdsGrowAndAreNeverReused) {
    const int32_t a = Play(beep);
    EXPECT_EQ(a, 400001);
    ZZAL_AudioStop(a);
    Period();
    ZZAL_Tick();
    EXPECT_EQ(Play(beep), 400002);
    int32_t exists = 1;
    ZZAL_AudioExists(a, &exists);
    EXPECT_EQ(exists, 0);
}

TEST_F(VoiceTest, Stealing) {
    ASSERT_EQ(ZZAL_EngineSetNumVoices(2), ZZAL_OK);
    struct Step {
        const char* what;
        int32_t sound;
        float priority;
        bool stolen;  // the play takes a busy slot
        bool plays;
    };
    // Two busy slots of priority 5 each before every row.
    const Step steps[] = {
        {"equal priority", beep, 5.0f, false, false},
        {"higher priority steals", beep, 6.0f, true, true},
        {"lower priority", beep, 1.0f, false, false},
    };
    for (const Step& s : steps) {
        ZZAL_AudioStopAll(1);
        ZZAL_Tick();
        const int32_t first = Play(beep, 5.0f), second = Play(beep, 5.0f);
        ASSERT_GT(first, 0);
        ASSERT_GT(second, 0);
        const int32_t v = Play(s.sound, s.priority);
        EXPECT_EQ(v > 0, s.plays) << s.what;
        int32_t alive = 0;
        ZZAL_AudioExists(first, &alive);
        EXPECT_EQ(alive == 0, s.stolen) << s.what;  // the first of equal lowest goes
    }

    // A voice decoded while playing is never stolen by an in-memory sound.
    ZZAL_AudioStopAll(1);
    const int32_t streamed = Play(music, 0.0f);
    Play(beep, 200.0f);
    EXPECT_EQ(Play(beep, 100.0f), -1);
    int32_t alive = 0;
    ZZAL_AudioExists(streamed, &alive);
    EXPECT_EQ(alive, 1);
    // But a decoded sound may take it.
    EXPECT_GT(Play(music, 1.0f), 0);

    // A fading voice goes first, whatever its priority was.
    ZZAL_AudioStopAll(1);
    const int32_t fading = Play(beep, 50.0f);
    const int32_t low = Play(beep, 1.0f);
    Period();
    ZZAL_AudioStop(fading);
    EXPECT_GT(Play(beep, 2.0f), 0);
    ZZAL_AudioExists(low, &alive);
    EXPECT_EQ(alive, 1);
}

TEST_F(VoiceTest, AStoppingVoiceIsNotAddressable) {
    const int32_t v = Play(beep);
    Period();
    ASSERT_EQ(ZZAL_AudioStop(v), ZZAL_OK);
    float gain = 0;
    EXPECT_EQ(ZZAL_AudioGetGain(v, &gain), ZZAL_NO_VOICE);
    EXPECT_EQ(ZZAL_AudioStop(v), ZZAL_OK);  // a second stop finds nothing
    EXPECT_EQ(ZZAL_AudioPause(v), ZZAL_NO_VOICE);
}

TEST_F(VoiceTest, PlaybackPosition) {
    struct Case {
        float seconds;
        uint32_t code;
    };
    for (const Case& c : {Case{1.0f, ZZAL_OUT_OF_RANGE}, Case{0.999f, ZZAL_OK}, Case{-4.0f, ZZAL_OK}}) {
        EXPECT_EQ(ZZAL_AudioSetPlaybackPosition(beep, c.seconds), c.code) << c.seconds;
    }
    float s = -1;
    ASSERT_EQ(ZZAL_AudioGetPlaybackPosition(beep, &s), ZZAL_OK);
    EXPECT_EQ(s, 0.0f);  // the negative one became 0
    ASSERT_EQ(ZZAL_AudioSetPlaybackPosition(beep, 0.5f), ZZAL_OK);
    const int32_t v = Play(beep);
    ASSERT_EQ(ZZAL_AudioGetPlaybackPosition(v, &s), ZZAL_OK);
    EXPECT_EQ(s, 0.5f);  // pending: the asset's start position
    Period(4800);
    ASSERT_EQ(ZZAL_AudioGetPlaybackPosition(v, &s), ZZAL_OK);
    EXPECT_FLOAT_EQ(s, 0.6f);
    EXPECT_EQ(ZZAL_AudioGetPlaybackPosition(-3, &s), ZZAL_NO_VOICE);
    EXPECT_EQ(ZZAL_AudioSetPlaybackPosition(200001, 0.0f), ZZAL_NO_OBJECT);
    EXPECT_STREQ(ZZAL_GetLastMessage(), "Audio queues do not support seek operations\n");
}

TEST_F(VoiceTest, PitchLimits) {
    struct Case {
        bool streamed;
        float pitch;
        float effective;
        std::vector<std::string> logs;
    };
    const Case cases[] = {
        {false, 300.0f, 256.0f, {"Warning: Source pitch was clipped to 256.000000\n"}},
        {true, 5.0f, 4.0f,
         {"Warning: Source pitch was clipped to 4.000000\n",
          "Note: Compressed sounds have a lower pitch limit than uncompressed sounds\n"}},
        {false, 0.0f, 0.00390625f, {"Warning: Source pitch was clipped to 0.003906\n"}},
        {false, 2.0f, 2.0f, {}},
    };
    for (const Case& c : cases) {
        const int32_t v = Play(c.streamed ? music : beep);
        ClearLogs();
        ASSERT_EQ(ZZAL_AudioSetPitch(v, c.pitch), ZZAL_OK);
        float applied = 0;
        Al_GetSourcef(SourceOf(v), 0x1003, &applied);
        EXPECT_EQ(applied, c.effective) << c.pitch;
        EXPECT_EQ(Logs(), c.logs) << c.pitch;
        ZZAL_AudioStop(v);
    }
}

TEST_F(VoiceTest, LoopSetters) {
    struct Case {
        const char* what;
        bool start;
        double value;
        double stored;
        const char* log;
    };
    const Case cases[] = {
        {"end 0: the end of the sound", false, 0.0, 0.0, nullptr},
        {"end -1", false, -1.0, 0.0, "Warning: Loop end (-1.000000) was clipped to 0.000000 as it cannot be less than the loop start (0.000000)\n"},
        {"start -2", true, -2.0, 0.0, "Warning: Loop start was clipped to 0.000000 as it cannot be negative (-2.000000)\n"},
        {"start 5 on 3 s", true, 5.0, 3.0, "Warning: Loop start (5.000000) was clipped to 3.000000 as it cannot be greater than the loop end (3.000000)\n"},
        {"end past the duration", false, 7.0, 3.0, "Warning: Loop end (7.000000) was clipped to 3.000000 as it cannot be greater than the duration\n"},
    };
    for (const Case& c : cases) {
        const int32_t v = Play(three);
        ClearLogs();
        ASSERT_EQ(c.start ? ZZAL_LoopSetStart(v, c.value) : ZZAL_LoopSetEnd(v, c.value), ZZAL_OK) << c.what;
        double got = -1;
        ASSERT_EQ(c.start ? ZZAL_LoopGetStart(v, &got) : ZZAL_LoopGetEnd(v, &got), ZZAL_OK);
        EXPECT_EQ(got, c.stored) << c.what;
        if (c.log) {
            EXPECT_EQ(Logs(), std::vector<std::string>{c.log}) << c.what;
        } else {
            EXPECT_TRUE(Logs().empty()) << c.what;
        }
        ZZAL_AudioStopAll(1);
    }
    // A fading voice is left alone.
    const int32_t v = Play(three);
    Period();
    AudioNoise* n = nullptr;
    for (AudioNoise* x : g_voices)
        if (x->noiseId == uint32_t(v)) n = x;
    ZZAL_AudioStop(v);
    Noise_SetLoopStart(n, 1.0);
    EXPECT_EQ(n->loopStart, 0.0);
    EXPECT_EQ(ZZAL_LoopSetState(three, 1), ZZAL_NO_VOICE);  // an asset id
    ZZAL_AudioAssetDesc d{"open", nullptr, 101, 1.0f, 0, 50, -1.0f};
    int32_t unknown = -1;
    ZZAL_AudioCreate(&d, &unknown);
    EXPECT_EQ(ZZAL_LoopSetEnd(unknown, 1.0), ZZAL_FAILED);
    EXPECT_STREQ(ZZAL_GetLastMessage(), "Audio asset did not have a valid duration\n");
}

TEST_F(VoiceTest, APlainPlayIsHeadRelativeAtTheOrigin) {
    const int32_t v = Play(beep);
    const ALsource* s = Al_FindSource(SourceOf(v));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->headRelative);
    EXPECT_EQ(s->maxDistance, 100000.0f);
    EXPECT_EQ(s->position[0], 0.0f);
    EXPECT_EQ(s->type, kTypeStatic);
    EXPECT_EQ(s->state, kStatePending);
}

TEST_F(VoiceTest, EndRecordsSayWhetherARequestStoppedTheVoice) {
    ASSERT_EQ(ZZAL_EngineSetNumVoices(4), ZZAL_OK);
    const int32_t ends = Play(beep);
    const int32_t stopped = Play(three);
    Period();
    ZZAL_AudioStop(stopped);
    Period(48000);  // the beep runs out, the fade ends
    ZZAL_Tick();
    std::vector<ZZAL_EndRecord> got;
    for (ZZAL_EndRecord r{}; ZZAL_PopEndOfPlaybackEvent(&r) == ZZAL_OK;) got.push_back(r);
    ASSERT_EQ(got.size(), 2u);
    std::sort(got.begin(), got.end(), [](auto& a, auto& b) { return a.voice < b.voice; });
    EXPECT_EQ(got[0].voice, ends);
    EXPECT_EQ(got[0].asset, beep);
    EXPECT_EQ(got[0].wasStopped, 0);
    EXPECT_EQ(got[1].voice, stopped);
    EXPECT_EQ(got[1].wasStopped, 1);
    ZZAL_EndRecord none{};
    EXPECT_EQ(ZZAL_PopEndOfPlaybackEvent(&none), ZZAL_NOTHING);
}

// One voice slot: a second play takes the first voice's slot in the same
// step. Each voice gets one record, when it really ends.
TEST_F(VoiceTest, EndRecordsNameTheVoiceThatEndedWhenItsSlotIsReusedAtOnce) {
    struct Case {
        const char* what;
        void (*leave)(int32_t first);  // how the first voice gives up its slot, if at all
        float priority;                // of the second play
    };
    const Case cases[] = {
        {"stolen by a higher priority", [](int32_t) {}, 2.0f},
        {"stopped at once", [](int32_t) { ZZAL_AudioStopAll(1); }, 1.0f},
        // Silent already: the stop needs no fade and frees the slot at once.
        {"stopped at gain 0", [](int32_t first) { ZZAL_AudioStop(first); }, 1.0f},
    };
    ASSERT_EQ(ZZAL_EngineSetNumVoices(1), ZZAL_OK);
    auto pop = [] {
        std::vector<ZZAL_EndRecord> got;
        for (ZZAL_EndRecord r{}; ZZAL_PopEndOfPlaybackEvent(&r) == ZZAL_OK;) got.push_back(r);
        return got;
    };
    for (const Case& c : cases) {
        const int32_t first = Play(beep, 1.0f);
        ASSERT_GT(first, 0) << c.what;
        const uint32_t slot = SourceOf(first);
        ZZAL_AudioSetGain(first, 0.0f, 0);
        Period();
        c.leave(first);
        const int32_t second = Play(beep, c.priority);
        ASSERT_GT(second, 0) << c.what;
        ASSERT_EQ(SourceOf(second), slot) << c.what;
        Period();
        ZZAL_Tick();
        std::vector<ZZAL_EndRecord> got = pop();
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_EQ(got[0].voice, first) << c.what;
        EXPECT_EQ(got[0].wasStopped, 1) << c.what;
        int32_t playing = 0;
        ZZAL_AudioIsPlaying(second, &playing);
        EXPECT_EQ(playing, 1) << c.what;
        Period(48000);  // the second runs out
        ZZAL_Tick();
        got = pop();
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_EQ(got[0].voice, second) << c.what;
        EXPECT_EQ(got[0].wasStopped, 0) << c.what;
    }
}

TEST_F(VoiceTest, GainAndPauses) {
    const int32_t v = Play(beep);
    ASSERT_EQ(ZZAL_AudioSetGain(v, -1.0f, 0), ZZAL_OK);
    float g = 1;
    ZZAL_AudioGetGain(v, &g);
    EXPECT_EQ(g, 0.0f);
    int32_t paused = 0;
    ZZAL_AudioPause(v);
    ZZAL_AudioIsPaused(v, &paused);
    EXPECT_EQ(paused, 1);  // pending, to start paused
    int32_t playing = 0;
    ZZAL_AudioIsPlaying(v, &playing);
    EXPECT_EQ(playing, 1);
    EXPECT_EQ(ZZAL_AudioIsPaused(400999, &paused), ZZAL_NO_VOICE);
    ZZAL_AudioIsPlaying(400999, &playing);
    EXPECT_EQ(playing, 0);
}

}  // namespace
