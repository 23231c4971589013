// The bus graph (effect slots, bypass, gain, routing), gain fades and the
// library tick's device reopen with its catch-up.
#include "support/fake_clock.h"
#include "zzal/zzal_mix.h"
#include "zzal/zzal_voices.h"
#include "zzal_fixture.h"

namespace {

using namespace zzal;

// Doubles what it processes and counts its calls.
class Doubler : public AudioEffect {
public:
    void Reset(int32_t rate, int32_t channels) override {
        resetRate = rate;
        resetChannels = channels;
    }
    void Process(float* samples, int32_t channels, int32_t frames) override {
        ++calls;
        for (int32_t i = 0; i < channels * frames; ++i) samples[i] *= 2.0f;
    }
    void Update(int32_t, double) override {}
    int calls = 0;
    int32_t resetRate = 0, resetChannels = 0;
};

class BusTest : public ::testing::Test {
protected:
    // Each bus's buffer holds `value` everywhere; the main bus holds 0.
    void Fill(float value) {
        graph.Resize(1, 2, 4);
        for (MixBus* b : graph.buses)
            for (int i = 0; i < 8; ++i) b->buffer.Data()[i] = value;
    }
    float MixOne() {
        float out[8] = {};
        graph.Mix(out, 2, 4);
        return out[0];
    }
    BusGraph graph;
};

TEST_F(BusTest, EffectsRunOnlyOnBusesWithEmittersButEveryBusIsAdded) {
    MixBus* bus = graph.FindBus(graph.CreateBus());
    auto effect = std::make_shared<Doubler>();
    graph.SetSlot(bus, 0, effect);
    Fill(0.25f);
    EXPECT_FLOAT_EQ(MixOne(), 0.25f);  // no emitters: unprocessed, still added
    EXPECT_EQ(effect->calls, 0);
    AudioEmitter e;
    graph.Route(&e, bus);
    Fill(0.25f);
    EXPECT_FLOAT_EQ(MixOne(), 0.5f);
    graph.SetBypass(bus, true);
    Fill(0.25f);
    EXPECT_FLOAT_EQ(MixOne(), 0.25f);  // bypassed: passed through
    graph.SetBypass(bus, false);
    graph.SetGain(bus, -1.0f);
    EXPECT_EQ(graph.GetGain(bus), 0.0f);
    Fill(0.25f);
    EXPECT_FLOAT_EQ(MixOne(), 0.0f);
}

TEST_F(BusTest, MainBusRunsItsChainUnlessBypassed) {
    auto effect = std::make_shared<Doubler>();
    graph.SetSlot(&graph.main, 7, effect);
    graph.SetGain(&graph.main, 0.5f);
    graph.Resize(1, 2, 4);
    graph.main.buffer.Data()[0] = 0.25f;
    EXPECT_FLOAT_EQ(MixOne(), 0.25f);  // doubled, then halved
    graph.SetBypass(&graph.main, true);
    graph.Resize(1, 2, 4);
    graph.main.buffer.Data()[0] = 0.25f;
    EXPECT_FLOAT_EQ(MixOne(), 0.25f);
    EXPECT_EQ(effect->calls, 1);
}

TEST_F(BusTest, SlotsOutsideTheEightChangeNothing) {
    MixBus* bus = graph.FindBus(graph.CreateBus());
    auto effect = std::make_shared<Doubler>();
    graph.SetSlot(bus, 8, effect);
    graph.SetSlot(bus, -1, effect);
    EXPECT_EQ(effect.use_count(), 1);
    for (int s = 0; s < 8; ++s) EXPECT_EQ(graph.GetSlot(bus, s), nullptr);
    EXPECT_EQ(graph.GetSlot(bus, 8), nullptr);
}

TEST_F(BusTest, RegistryAndDeviceChange) {
    const double gain[2] = {0.0, 3.0};
    const int32_t id = graph.RegisterEffect(2, gain, 48000, 2);
    ASSERT_GE(id, 0);
    auto e = graph.FindEffect(id);
    ASSERT_NE(e, nullptr);
    EXPECT_DOUBLE_EQ(static_cast<GainEffect&>(*e).target, 3.0);
    graph.SetSlot(&graph.main, 0, e);
    graph.UnregisterEffect(id);
    EXPECT_EQ(graph.FindEffect(id), nullptr);
    EXPECT_EQ(graph.GetSlot(&graph.main, 0), e);  // the slot keeps it
    EXPECT_EQ(graph.RegisterEffect(99, nullptr, 48000, 2), -1);
    EXPECT_EQ(graph.FindBus(12345), nullptr);
    EXPECT_EQ(graph.FindBus(0), &graph.main);
}

TEST_F(ZzalTest, DestroyingABusMovesItsEmittersAndTheirVoicesToTheMainBus) {
    CreateDefaultGroup();
    const int32_t beep = AddSound("beep", 1.0f);
    Start();
    MixBus* bus = g_busGraph->FindBus(g_busGraph->CreateBus());
    AudioEmitter e;
    e.Reset();
    EXPECT_EQ(e.bus, &g_busGraph->main);
    g_busGraph->Route(&e, bus);
    g_busGraph->Route(&e, bus);  // already there: nothing changes
    EXPECT_EQ(bus->emitters.size(), 1u);
    const int32_t voice = Play(beep);
    AudioNoise* n = Voice_Find(voice);
    ASSERT_NE(n, nullptr);
    e.AddNoise(n);
    e.SetBus(bus);
    EXPECT_EQ(Al_FindSource(Noise_Source(n))->bus, bus);
    g_busGraph->DestroyBus(bus);
    EXPECT_EQ(e.bus, &g_busGraph->main);
    EXPECT_EQ(Al_FindSource(Noise_Source(n))->bus, &g_busGraph->main);
    EXPECT_EQ(g_busGraph->main.emitters.size(), 1u);
    e.RemoveNoise(n);
    EXPECT_EQ(e.noises[0], nullptr);
}

TEST(GainFadeTest, SetFadesLinearlyAndLeavesTheListAtItsEnd) {
    CFakeClock clock(0);
    clock.Advance(1000);
    GainFade f;
    f.Init(1.0f);
    f.Set(0.0f, 1000);
    EXPECT_TRUE(f.Fading());
    clock.Advance(500000);
    Fades_Tick(NowNanos());
    EXPECT_FLOAT_EQ(f.Value(), 0.5f);
    clock.Advance(500000);
    Fades_Tick(NowNanos());
    EXPECT_EQ(f.Value(), 0.0f);
    EXPECT_FALSE(f.Fading());
    f.Set(0.25f, 1000);
    f.Set(0.5f, 0);  // at once, and out of the list
    EXPECT_EQ(f.Value(), 0.5f);
    EXPECT_FALSE(f.Fading());
    {
        GainFade gone;
        gone.Set(2.0f, 100);
    }
    Fades_Tick(NowNanos());  // a destroyed fade left the list with its owner
}

class TickTest : public ZzalTest {
protected:
    void SetUp() override {
        ZzalTest::SetUp();
        clock.Advance(1000000);
        CreateDefaultGroup();
        beep = AddSound("beep", 1.0f);
    }
    uint32_t Offset(int32_t voice) {
        int32_t v = -1;
        Al_GetSourcei(Noise_Source(Voice_Find(voice)), 0x1025, &v);
        return uint32_t(v);
    }
    CFakeClock clock{0};
    int32_t beep = -1;
};

TEST_F(TickTest, ALostDeviceIsReopenedAndCatchesUpOnTheTimeItWasAway) {
    Start();
    const int32_t v = Play(beep);
    Period(480);
    ManualAudioDevice* first = m_device;
    EXPECT_EQ(Offset(v), 480u);
    first->lost = true;
    clock.Advance(100000);  // 100 ms away
    ZZAL_Tick();
    ASSERT_EQ(m_device->periodsPulled, 0);  // a new device
    (void)first;
    EXPECT_TRUE(g_context->device->resync);
    Period(480);
    EXPECT_EQ(Offset(v), 480u + 4320u + 480u);  // 4800 frames passed; one period was due anyway
    EXPECT_FALSE(g_context->device->resync);
}

TEST_F(TickTest, ADeviceChangeBeforeTheFirstMixSkipsNothing) {
    Start();
    const int32_t v = Play(beep);
    RaiseDeviceChange();
    clock.Advance(100000);
    ZZAL_Tick();
    Period(480);
    EXPECT_EQ(Offset(v), 480u);
}

TEST_F(TickTest, AnEndedVoiceKeepsItsSlotUntilTheNextTick) {
    const std::vector<uint8_t> shortWav = Wav(100);
    const int32_t blip = AddSound("blip", 100.0f / 48000, 101, 0, &shortWav);
    Start();
    const int32_t v = Play(blip);
    Period(480);
    int32_t playing = 1;
    ZZAL_AudioIsPlaying(v, &playing);
    EXPECT_EQ(playing, 0);
    EXPECT_NE(Voice_Find(v), nullptr);  // still holds its slot
    ZZAL_Tick();
    EXPECT_EQ(Voice_Find(v), nullptr);
    ZZAL_Tick();
    ZZAL_EndRecord r{};
    ASSERT_EQ(ZZAL_PopEndOfPlaybackEvent(&r), ZZAL_OK);
    EXPECT_EQ(r.voice, v);
    EXPECT_EQ(r.wasStopped, 0);
}

TEST_F(TickTest, AFadeStoppedVoiceIsReleasedByTheFirstTickAfterItsSourceStops) {
    Start();
    const int32_t v = Play(beep);
    Period(480);
    AudioNoise* n = Voice_Find(v);
    ASSERT_EQ(ZZAL_AudioStop(v), ZZAL_OK);
    ZZAL_Tick();
    EXPECT_TRUE(n->active);  // its source is still fading
    Period(480);
    ZZAL_Tick();
    EXPECT_FALSE(n->active);
    ZZAL_Tick();
    ZZAL_EndRecord r{};
    ASSERT_EQ(ZZAL_PopEndOfPlaybackEvent(&r), ZZAL_OK);
    EXPECT_EQ(r.voice, v);
    EXPECT_EQ(r.wasStopped, 1);
}

TEST_F(TickTest, GainsReachTheSourcesWithinAFrame) {
    Start();
    const int32_t v = Play(beep);
    ASSERT_EQ(ZZAL_AudioSetGain(beep, 0.5f, 0), ZZAL_OK);
    ASSERT_EQ(ZZAL_GroupSetGain(0, 0.0f, 1000), ZZAL_OK);
    clock.Advance(500000);
    ZZAL_Tick();
    float gain = 0;
    Al_GetSourcef(Noise_Source(Voice_Find(v)), 0x100A, &gain);
    EXPECT_FLOAT_EQ(Voice_Find(v) ? Noise_Gain(Voice_Find(v)) : -1.0f, 0.25f);
    Period(10);
    Al_GetSourcef(Noise_Source(Voice_Find(v)), 0x100A, &gain);
    EXPECT_FLOAT_EQ(gain, 0.25f);
}

TEST_F(ZzalTest, WithoutAnOutputDeviceTheNullDeviceTakesOverAndSourcesStillAdvance) {
    AudioDevice_SetFactory([](const AudioDeviceFormat&, void*) -> AudioDevice* { return nullptr; }, nullptr);
    const char* was = std::getenv("SDL_AUDIODRIVER");
    const std::string driver = was ? was : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    CreateDefaultGroup();
    const int32_t beep = AddSound("beep", 1.0f);
    Start();
    if (was) setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
    const auto logs = Logs();
    ASSERT_GE(logs.size(), 2u);
    EXPECT_EQ(logs[0], "Warning: Could not initialize audio output device. Falling back to dummy device.\n");
    EXPECT_EQ(logs[1], "Note: No audio will be heard.\n");
    EXPECT_TRUE(g_context->device->null);
    const int32_t v = Play(beep);
    int32_t offset = 0;
    for (int i = 0; i < 200 && offset == 0; ++i) {
        Al_GetSourcei(Noise_Source(Voice_Find(v)), 0x1025, &offset);
        g_threads.sleep(5);
    }
    EXPECT_GT(offset, 0);
}

}  // namespace
