// Emitters, the listener, bus and effect operations, falloff models and sync groups.
#include <cmath>

#include "zzal/zzal_effects.h"
#include "zzal/zzal_routing.h"
#include "zzal/zzal_voices.h"
#include "zzal_fixture.h"

namespace {

using namespace zzal;

class RoutingTest : public ZzalTest {
protected:
    void SetUp() override {
        ZzalTest::SetUp();
        CreateDefaultGroup();
        beep = AddSound("beep", 0.5f);
        longer = AddSound("longer", 1.0f);
        Start();
    }
    int32_t NewEmitter() {
        int32_t e = -1;
        EXPECT_EQ(ZZAL_EmitterCreate(&e), ZZAL_OK);
        return e;
    }
    int32_t PlayOn(int32_t emitter, int32_t sound) {
        ZZAL_PlayParams p;
        ZZAL_PlayParamsInit(&p);
        p.kind = 2;
        p.sound = sound;
        p.emitter = emitter;
        int32_t voice = -2;
        EXPECT_EQ(ZZAL_AudioPlay(&p, &voice), ZZAL_OK);
        return voice;
    }
    ALsource* SourceOf(int32_t voice) {
        for (AudioNoise* n : g_voices)
            if (n->noiseId == uint32_t(voice)) return Al_FindSource(Noise_Source(n));
        return nullptr;
    }
    int32_t beep = -1, longer = -1;
};

TEST_F(RoutingTest, AFreedEmitterSlotIsReusedWithItsDefaultsAndRefusesOperations) {
    int32_t ids[5];
    for (int32_t& id : ids) id = NewEmitter();
    EXPECT_EQ(ids[4], 4);
    ZZAL_EmitterSetPosition(3, 1, 2, 3);
    ZZAL_EmitterSetGain(3, 0.25, 0);
    ZZAL_ListenerSetGlobalMask(6);
    const int32_t voice = PlayOn(3, longer);
    ASSERT_GT(voice, 0);
    Period();
    EXPECT_EQ(ZZAL_EmitterFree(3), ZZAL_OK);
    // Freed: every operation answers 5, the voice fades out rather than stopping dead.
    float x, y, z;
    EXPECT_EQ(ZZAL_EmitterGetPosition(3, &x, &y, &z), ZZAL_NO_OBJECT);
    EXPECT_EQ(ZZAL_EmitterSetGain(3, 1, 0), ZZAL_NO_OBJECT);
    EXPECT_EQ(ZZAL_EmitterFree(3), ZZAL_NO_OBJECT);
    EXPECT_STREQ(ZZAL_GetLastMessage(), "Index did not map to an existing audio emitter\n");
    EXPECT_EQ(SourceOf(voice)->state, kStateStopping);
    EXPECT_EQ(ZZAL_EmitterCreate(nullptr), ZZAL_NULL_POINTER);
    EXPECT_EQ(NewEmitter(), 3);
    ZZAL_EmitterGetPosition(3, &x, &y, &z);
    float gain = 0, pitch = 0;
    uint32_t mask = 0;
    int32_t bus = -1;
    ZZAL_EmitterGetGain(3, &gain);
    ZZAL_EmitterGetPitch(3, &pitch);
    ZZAL_EmitterGetListenerMask(3, &mask);
    ZZAL_EmitterGetBus(3, &bus);
    EXPECT_EQ(x + y + z, 0.0f);
    EXPECT_EQ(gain, 1.0f);
    EXPECT_EQ(pitch, 1.0f);
    EXPECT_EQ(mask, 6u);  // the global listener mask
    EXPECT_EQ(bus, 0);
    EXPECT_EQ(Emitter_At(3)->referenceDistance, 100.0f);
    EXPECT_EQ(Emitter_At(3)->maxDistance, 100000.0f);
    // Index -1 never matches; pitch 0 becomes the smallest double, 0 as a float.
    EXPECT_EQ(ZZAL_EmitterSetPitch(-1, 1), ZZAL_NO_OBJECT);
    ZZAL_EmitterSetPitch(3, 0);
    ZZAL_EmitterGetPitch(3, &pitch);
    EXPECT_EQ(pitch, 0.0f);
}

TEST_F(RoutingTest, EmitterVoicesFollowItsGainAndMoveAtTheNextTick) {
    const int32_t e = NewEmitter();
    ZZAL_EmitterSetGain(e, 0.5, 0);
    const int32_t voice = PlayOn(e, longer);
    ASSERT_GT(voice, 0);
    ALsource* s = SourceOf(voice);
    EXPECT_FLOAT_EQ(s->targetGain, 0.5f);
    EXPECT_EQ(s->headRelative, false);
    ZZAL_EmitterSetPosition(e, 10, 0, 0);
    EXPECT_EQ(s->position[0], 0.0f);  // not at the call
    ZZAL_Tick();
    EXPECT_EQ(s->position[0], 10.0f);
    ZZAL_EmitterSetGain(e, -3, -5);  // below 0: silent at once
    EXPECT_EQ(s->targetGain, 0.0f);
    // A play on an emitter that does not exist, or no longer does, fails.
    EXPECT_EQ(PlayOn(17, beep), -1);
    ZZAL_EmitterFree(e);
    EXPECT_EQ(PlayOn(e, beep), -1);
}

TEST_F(RoutingTest, BusOperationsAndTheirRefusals) {
    EXPECT_EQ(ZZAL_BusDestroy(0), ZZAL_NOT_ALLOWED);
    EXPECT_EQ(ZZAL_BusClearEffect(12345, 9), ZZAL_OUT_OF_RANGE);
    int32_t bus = -1, effect = -1, got = 0;
    ASSERT_EQ(ZZAL_BusCreate(&bus), ZZAL_OK);
    EXPECT_EQ(ZZAL_BusClearEffect(bus, 0), ZZAL_NOT_ALLOWED);
    EXPECT_EQ(ZZAL_BusClearEffect(bus, -1), ZZAL_NOT_ALLOWED);
    ASSERT_EQ(ZZAL_EffectCreate(4, nullptr, &effect), ZZAL_OK);
    EXPECT_EQ(ZZAL_EffectCreate(12, nullptr, &got), ZZAL_OUT_OF_RANGE);
    EXPECT_EQ(ZZAL_BusSetEffect(bus, 8, effect), ZZAL_OK);  // outside the slots: nothing
    EXPECT_EQ(ZZAL_BusSetEffect(bus, 2, effect), ZZAL_OK);
    ZZAL_BusGetEffect(bus, 2, &got);
    EXPECT_EQ(got, effect);
    ZZAL_BusGetEffect(bus, 8, &got);
    EXPECT_EQ(got, -1);
    EXPECT_EQ(ZZAL_BusClearEffect(bus, 2), ZZAL_OK);
    double v = 0;
    EXPECT_EQ(ZZAL_BusSetParameter(bus, 0, NAN), ZZAL_OK);
    ZZAL_BusGetParameter(bus, 0, &v);
    EXPECT_EQ(v, 1.0);
    EXPECT_EQ(ZZAL_BusSetParameter(bus, 2, 1), ZZAL_NOT_ALLOWED);
    EXPECT_EQ(ZZAL_BusGetParameter(bus, 2, &v), ZZAL_NOT_ALLOWED);
    // Emitters on a bus, listed ascending; clearing sends them back to main.
    const int32_t a = NewEmitter(), b = NewEmitter();
    EXPECT_EQ(ZZAL_EmitterSetBus(b, bus), ZZAL_OK);
    EXPECT_EQ(ZZAL_EmitterSetBus(a, bus), ZZAL_OK);
    EXPECT_EQ(ZZAL_EmitterSetBus(a, 999), ZZAL_NO_OBJECT);
    EXPECT_STREQ(ZZAL_GetLastMessage(), "Handle did not map to an existing audio bus\n");
    int32_t count = 0, ids[2] = {-1, -1};
    ZZAL_BusGetNumEmitters(bus, &count);
    ASSERT_EQ(count, 2);
    ZZAL_BusGetEmitterIds(bus, ids);
    EXPECT_EQ(ids[0], a);
    EXPECT_EQ(ids[1], b);
    EXPECT_EQ(ZZAL_BusClearEmitters(0), ZZAL_NOT_ALLOWED);
    EXPECT_EQ(ZZAL_BusClearEmitters(bus), ZZAL_OK);
    ZZAL_BusGetNumEmitters(bus, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ZZAL_BusDestroy(bus), ZZAL_OK);
    EXPECT_EQ(ZZAL_BusDestroy(bus), ZZAL_NO_OBJECT);
    // Effect parameters reach the processor; a destroyed effect answers 5.
    ASSERT_EQ(ZZAL_EffectSetParameter(effect, 1, 30000), ZZAL_OK);
    EXPECT_DOUBLE_EQ(static_cast<BiquadEffect&>(*g_busGraph->FindEffect(effect)).frequency, 21600.0);
    EXPECT_EQ(ZZAL_EffectDestroy(effect), ZZAL_OK);
    EXPECT_EQ(ZZAL_EffectSetParameter(effect, 1, 1), ZZAL_NO_OBJECT);
}

TEST(FalloffTest, ModelsByDistance) {
    struct Case {
        uint32_t code;
        float distance;
        float expected;  // NAN: above 1
    };
    // Reference 100, maximum 1000, factor 1.
    const Case cases[] = {
        {0, 5000, 1.0f},      {0xD003, 50, NAN},    {0xD004, 50, 1.0f},  {0xD007, 1000, 0.0f},
        {0xD007, 100, 1.0f},  {0xD008, 1000, 0.0f}, {0xD002, 200, 0.5f}, {0xD006, 10, 1.0f},
    };
    for (const Case& c : cases) {
        const float g = DistanceAttenuation(c.code, c.distance, 100, 1000, 1);
        if (std::isnan(c.expected)) EXPECT_GT(g, 1.0f) << std::hex << c.code;
        else EXPECT_FLOAT_EQ(g, c.expected) << std::hex << c.code << " at " << c.distance;
    }
}

TEST_F(RoutingTest, FalloffModelIdsAndTheListener) {
    EXPECT_EQ(ZZAL_EngineSetFalloffModel(9), ZZAL_OUT_OF_RANGE);
    EXPECT_EQ(ZZAL_EngineSetFalloffModel(-1), ZZAL_OUT_OF_RANGE);
    EXPECT_EQ(Falloff_Code(), 0);  // no falloff until a model is set
    EXPECT_EQ(ZZAL_EngineSetFalloffModel(7), ZZAL_OK);
    EXPECT_EQ(Falloff_Code(), 0xD007);
    const int32_t e = NewEmitter();
    const int32_t voice = PlayOn(e, longer);
    EXPECT_EQ(SourceOf(voice)->distanceModel, 0xD007u);

    EXPECT_EQ(ZZAL_ListenerSetGain(0, -1), ZZAL_OK);
    EXPECT_EQ(g_context->listenerGain, 0.0f);
    EXPECT_EQ(ZZAL_ListenerSetPosition(1, 0, 0, 0), ZZAL_NO_OBJECT);
    EXPECT_STREQ(ZZAL_GetLastMessage(), "Index did not map to an existing audio listener\n");
    ZZAL_ListenerSetOrientation(0, 1, 0, 0, 0, 1, 0);
    ZZAL_ListenerSetPosition(0, 5, 6, 7);
    EXPECT_EQ(g_context->listenerPosition[0], 0.0f);
    ZZAL_Tick();
    EXPECT_EQ(g_context->listenerPosition[0], 5.0f);
    EXPECT_EQ(g_context->listenerAt[0], 1.0f);
    ZZAL_ListenerData d{};
    ZZAL_ListenerGetData(0, &d);
    EXPECT_EQ(d.z, 7.0f);
    ZZAL_ListenerInfo info{};
    ZZAL_ListenerGetInfo(0, &info);
    EXPECT_STREQ(info.name, "default");
    EXPECT_EQ(info.mask, 1u);
}

// ---- sync groups ------------------------------------------------------------------------------

class SyncTest : public RoutingTest {
protected:
    int32_t Group(std::initializer_list<int32_t> sounds, bool loop = false) {
        int32_t g = -1, track = -1;
        EXPECT_EQ(ZZAL_SyncGroupCreate(loop, &g), ZZAL_OK);
        for (int32_t s : sounds) EXPECT_EQ(ZZAL_SyncGroupAddSound(g, s, &track), ZZAL_OK);
        return g;
    }
    int32_t Playing(int32_t g) {
        int32_t f = -1;
        ZZAL_SyncGroupIsPlaying(g, &f);
        return f;
    }
    int32_t Paused(int32_t g) {
        int32_t f = -1;
        ZZAL_SyncGroupIsPaused(g, &f);
        return f;
    }
    int32_t ActiveVoices() {
        int32_t n = 0;
        for (AudioNoise* v : g_voices) n += v->active;
        return n;
    }
};

TEST_F(SyncTest, States) {
    const int32_t g = Group({beep, longer});
    EXPECT_EQ(Playing(g), 0);
    ZZAL_SyncGroupPlay(g);
    EXPECT_EQ(Playing(g), 1);
    Period();
    ZZAL_SyncGroupPause(g);
    EXPECT_EQ(Playing(g), 1);  // paused counts as playing
    EXPECT_EQ(Paused(g), 1);
    ZZAL_SyncGroupResume(g);
    Period();
    EXPECT_EQ(Paused(g), 0);
    // A stop with fades is neither playing nor paused until the tick settles it.
    ZZAL_SyncGroupStop(g);
    EXPECT_EQ(Playing(g), 0);
    int32_t track = -1;
    EXPECT_EQ(ZZAL_SyncGroupAddSound(g, beep, &track), ZZAL_OK);  // allowed while stopping
    EXPECT_EQ(track, 2);
    // Play force-stops the fading tracks first.
    ZZAL_SyncGroupPlay(g);
    EXPECT_EQ(Playing(g), 1);
    EXPECT_EQ(ActiveVoices(), 3);
    ZZAL_SyncGroupPlay(g);
    EXPECT_EQ(Logs().back(), "Error: Cannot play a sync group that isn't stopped\n");
    EXPECT_EQ(ZZAL_SyncGroupAddSound(g, beep, &track), ZZAL_OK);
    EXPECT_EQ(Logs().back(), "Error: Cannot add assets to a sync group that isn't stopped\n");
    EXPECT_EQ(ZZAL_SyncGroupFree(g), ZZAL_OK);
    EXPECT_EQ(ActiveVoices(), 0);
    EXPECT_EQ(ZZAL_SyncGroupPlay(g), ZZAL_NO_OBJECT);
    EXPECT_EQ(ZZAL_SyncGroupAddSound(g, 999, &track), ZZAL_NO_OBJECT);
    EXPECT_STREQ(ZZAL_GetLastMessage(), "Index did not map to an existing audio asset\n");
}

TEST_F(SyncTest, TracksStartTogetherAndTheLongerKeepsTheGroupPlaying) {
    const int32_t g = Group({beep, longer});
    ZZAL_SyncGroupPlay(g);
    std::vector<ALsource*> sources;
    for (AudioNoise* v : g_voices)
        if (v->active) sources.push_back(Al_FindSource(Noise_Source(v)));
    ASSERT_EQ(sources.size(), 2u);
    Period();
    EXPECT_EQ(sources[0]->state, kStatePlaying);
    EXPECT_EQ(sources[1]->state, kStatePlaying);
    EXPECT_EQ(sources[0]->playOffset, sources[1]->playOffset);
    // 0.5 s in, the shorter has ended; the group plays on until the longer ends.
    for (int i = 0; i < 60; ++i) Period();
    ZZAL_Tick();
    EXPECT_EQ(Playing(g), 1);
    for (int i = 0; i < 50; ++i) Period();
    ZZAL_Tick();
    EXPECT_EQ(Playing(g), 0);
}

TEST_F(SyncTest, StoppingOneTracksVoiceLeavesTheGroupPlaying) {
    const int32_t g = Group({longer, longer});
    ZZAL_SyncGroupPlay(g);
    Period();
    int32_t first = -1;
    for (AudioNoise* v : g_voices)
        if (v->active) {
            first = int32_t(v->noiseId);
            break;
        }
    ZZAL_AudioStop(first);
    for (int i = 0; i < 3; ++i) Period();
    ZZAL_Tick();
    EXPECT_EQ(ActiveVoices(), 1);
    EXPECT_EQ(Playing(g), 1);
    float seconds = 0;
    ZZAL_SyncGroupGetPlaybackPosition(g, &seconds);
    EXPECT_EQ(seconds, 0.0f);  // the first track's source no longer plays
}

TEST_F(SyncTest, AFailedPlayStaysStoppedAndReleasesTheVoicesItSetUp) {
    int32_t other = -1;
    ASSERT_EQ(ZZAL_GroupCreate("later", "", &other), ZZAL_OK);
    const int32_t late = AddSound("late", 0.5f, 101, other);
    Group_Find(other)->state = 2;  // loaded while the track is added
    const int32_t g = Group({beep, longer, late, beep});
    Group_Find(other)->state = 0;
    ZZAL_SyncGroupPlay(g);
    EXPECT_EQ(Playing(g), 0);
    bool logged = false;
    for (const std::string& l : Logs())
        logged = logged || l == "Error: Failed to play sync group - playback configuration was invalid\n";
    EXPECT_TRUE(logged);
    EXPECT_EQ(ActiveVoices(), 0);
    // Adding the unloaded sound now is refused with the group's message.
    int32_t track = -1;
    EXPECT_EQ(ZZAL_SyncGroupAddSound(g, late, &track), ZZAL_NOT_ALLOWED);
}

}  // namespace
