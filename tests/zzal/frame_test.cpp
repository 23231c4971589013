// The library's frame: host tables, the last message, the voice count and the
// engine queries.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/thread/thread.h"
#include "support/fake_clock.h"
#include "zzal/zzal_mix.h"

#include "zzal_fixture.h"

namespace {

int g_customLogs = 0;
void CountingLog(int, const char*) { ++g_customLogs; }

TEST_F(ZzalTest, HostTableWithAMissingEntryIsRefusedAndTheOldFunctionsStay) {
    g_customLogs = 0;
    const ZZAL_LoggingFunctions counting{CountingLog};
    ASSERT_EQ(ZZAL_SetLoggingFunction(&counting), ZZAL_OK);
    const ZZAL_LoggingFunctions missing{nullptr};
    EXPECT_EQ(ZZAL_SetLoggingFunction(&missing), ZZAL_NULL_POINTER);
    EXPECT_STREQ(ZZAL_GetLastMessage(), "Required logging function was not supplied\n");
    zzal::Log(3, "still the counting one\n");
    EXPECT_EQ(g_customLogs, 1);

    const ZZAL_MutexFunctions partial{zzal::g_mutexes.create, nullptr, zzal::g_mutexes.lock, zzal::g_mutexes.unlock};
    EXPECT_EQ(ZZAL_SetMutexFunctions(&partial), ZZAL_NULL_POINTER);
    EXPECT_STREQ(ZZAL_GetLastMessage(), "Required mutex function was not supplied\n");
    EXPECT_NE(zzal::g_mutexes.destroy, nullptr);
    // A null table installs the defaults.
    EXPECT_EQ(ZZAL_SetLoggingFunction(nullptr), ZZAL_OK);
    zzal::Log(3, "%s", "to the default log\n");
    EXPECT_EQ(g_customLogs, 1);
}

TEST_F(ZzalTest, DefaultMutexIsRecursive) {
    zzal::HostMutex m;
    m.Lock();
    m.Lock();  // would deadlock on a plain mutex
    m.Unlock();
    m.Unlock();
    SUCCEED();
}

TEST_F(ZzalTest, LastMessageSurvivesLaterSuccesses) {
    CreateDefaultGroup();
    Start();
    float gain = 0;
    EXPECT_EQ(ZZAL_AudioGetGain(77, &gain), ZZAL_NO_OBJECT);
    int32_t flag = 0;
    EXPECT_EQ(ZZAL_EngineIsAvailable(&flag), ZZAL_OK);
    EXPECT_EQ(flag, 1);  // even on a device nobody hears
    EXPECT_STREQ(ZZAL_GetLastMessage(), "Index did not map to an existing audio asset\n");
    EXPECT_EQ(ZZAL_EngineIsAvailable(nullptr), ZZAL_NULL_POINTER);
    EXPECT_STREQ(ZZAL_GetLastMessage(), "A given parameter was nullptr\n");
}

TEST_F(ZzalTest, DeviceLayerErrorsAreLoggedWithTheirNames) {
    struct Case {
        uint32_t error;
        const char* name;
    };
    for (const Case& c : {Case{0xA002, "Invalid enum"}, Case{0xA005, "Out of memory"}, Case{0xB000, "Unknown error"}}) {
        ClearLogs();
        zzal::SetError(c.error);
        EXPECT_EQ(ZZAL_CHECK("Doing a thing"), c.error);
        ASSERT_EQ(Logs().size(), 1u);
        EXPECT_NE(Logs()[0].find(std::string("OpenAL Error: ") + std::to_string(c.error) + " (" + c.name + ")\n"
                                 "    After: Doing a thing\n"),
                  std::string::npos)
            << Logs()[0];
        EXPECT_EQ(ZZAL_CHECK("Again"), 0u);  // reading it cleared it
    }
}

TEST_F(ZzalTest, SetNumVoicesNegativeActsAsZeroAndLargeCountsAreCapped) {
    CreateDefaultGroup();
    const int32_t beep = AddSound("beep", 0.1f);
    Start();
    int32_t sources = 0;
    ASSERT_EQ(ZZAL_EngineGetNumSources(&sources), ZZAL_OK);
    EXPECT_EQ(sources, 128);
    const int32_t voice = Play(beep);
    ASSERT_EQ(voice, 400001);

    ClearLogs();
    ASSERT_EQ(ZZAL_EngineSetNumVoices(-5), ZZAL_OK);
    ASSERT_EQ(ZZAL_EngineGetNumSources(&sources), ZZAL_OK);
    EXPECT_EQ(sources, 0);
    EXPECT_EQ(Play(beep), -1);
    // The stopped voice's end record was flushed as stopped.
    ZZAL_EndRecord r{};
    ASSERT_EQ(ZZAL_PopEndOfPlaybackEvent(&r), ZZAL_OK);
    EXPECT_EQ(r.voice, 400001);
    EXPECT_EQ(r.wasStopped, 1);
    ASSERT_EQ(Logs().size(), 1u);
    EXPECT_EQ(Logs()[0], "Setting audio channel count to 0\n");

    ClearLogs();
    ASSERT_EQ(ZZAL_EngineSetNumVoices(0), ZZAL_OK);  // the same count: nothing
    EXPECT_TRUE(Logs().empty());

    ASSERT_EQ(ZZAL_EngineSetNumVoices(1000000000), ZZAL_OK);
    int32_t count = 0;
    ASSERT_EQ(ZZAL_EngineGetNumVoices(&count), ZZAL_OK);
    EXPECT_EQ(count, 4096);
    EXPECT_EQ(Play(beep), 400002);  // ids go on, never reused
}

// After a quit the library is as it was at process start: no voice slots, so
// a play before the next start configures no voice and takes no id.
TEST_F(ZzalTest, AfterQuitNoVoiceIsMadeBeforeTheNextStart) {
    CreateDefaultGroup();
    ASSERT_EQ(Play(AddSound("beep", 0.1f)), -1);
    Start();
    ASSERT_EQ(Play(0), 400001);
    ASSERT_EQ(ZZAL_Quit(), ZZAL_OK);
    int32_t voices = -1;
    ASSERT_EQ(ZZAL_EngineGetNumVoices(&voices), ZZAL_OK);
    EXPECT_EQ(voices, 0);
    CreateDefaultGroup();  // the quit let the sounds and groups go too
    const int32_t again = AddSound("beep", 0.1f);
    EXPECT_EQ(Play(again), -1);
    Start();
    EXPECT_EQ(Play(again), 400001);
}

TEST_F(ZzalTest, DebugInfoHasOneRecordPerSource) {
    CreateDefaultGroup();
    const int32_t beep = AddSound("beep", 0.1f);
    Start();
    ASSERT_EQ(ZZAL_EngineSetNumVoices(3), ZZAL_OK);
    Play(beep);
    Period();
    int32_t n = 0;
    ASSERT_EQ(ZZAL_EngineGetNumSources(&n), ZZAL_OK);
    std::vector<ZZAL_SourceDebugInfo> info(size_t(n) + 1);
    info[size_t(n)].source = 0xDEAD;
    ASSERT_EQ(ZZAL_EngineGetDebugInfo(info.data()), ZZAL_OK);
    EXPECT_EQ(info[size_t(n)].source, 0xDEADu);  // nothing past the count
    EXPECT_EQ(info[0].state, 2u);                 // playing
    EXPECT_STREQ(info[0].bufferName, "beep");
    EXPECT_EQ(info[0].gain, 65535);
    EXPECT_STREQ(info[1].bufferName, "none");
    EXPECT_EQ(info[1].bufferId, -1);
}

TEST_F(ZzalTest, DecibelConversions) {
    double v = 0;
    ASSERT_EQ(ZZAL_DbToLin(-20.0, &v), ZZAL_OK);
    EXPECT_DOUBLE_EQ(v, 0.1);
    ASSERT_EQ(ZZAL_LinToDb(0.0, &v), ZZAL_OK);
    EXPECT_TRUE(std::isinf(v) && v < 0);
    EXPECT_EQ(ZZAL_DbToLin(1, nullptr), ZZAL_NULL_POINTER);
}

TEST_F(ZzalTest, NullDeviceRendersOnItsOwnThreadPacedByTheClock) {
    AudioDevice* d = AudioDevice_CreateNull(AudioDeviceFormat{48000, 2, 480});
    std::atomic<int> periods{0};
    ASSERT_TRUE(d->Start([](void* user, float*, int32_t frames) {
        EXPECT_EQ(frames, 480);
        static_cast<std::atomic<int>*>(user)->fetch_add(1);
    }, &periods));
    while (periods.load() < 3) Thread_SleepMs(1);
    d->Stop();
    const int seen = periods.load();
    Thread_SleepMs(20);
    EXPECT_EQ(periods.load(), seen);  // nothing after Stop
    EXPECT_TRUE(d->silent);
    delete d;
}

// The debug overlay reads the mix through the tap every frame while the null
// device's thread writes it (the thread sanitizer build runs this for races).
TEST_F(ZzalTest, TheTapIsReadWhileTheNullDeviceMixes) {
    AudioDevice_SetFactory([](const AudioDeviceFormat&, void*) -> AudioDevice* { return nullptr; }, nullptr);
    const char* was = std::getenv("SDL_AUDIODRIVER");
    const std::string driver = was ? was : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    CreateDefaultGroup();
    const int32_t beep = AddSound("beep", 0.1f);
    Start();
    if (was) setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(zzal::g_context->device->null);
    ASSERT_EQ(ZZAL_EngineSetDebugMode(1), ZZAL_OK);
    ASSERT_GE(Play(beep, 1.0f, true), 400001);
    float peak = 0;
    for (int i = 0; i < 400 && peak == 0; ++i) {
        ZZAL_DebugSignal signal{};
        ASSERT_EQ(ZZAL_EngineAcquireDebugSignal(&signal), ZZAL_OK);
        for (int32_t k = 0; k < signal.frames * signal.channels; ++k) peak = std::max(peak, std::fabs(signal.samples[k]));
        ASSERT_EQ(ZZAL_EngineReleaseDebugSignal(), ZZAL_OK);
        ZZAL_Tick();
        Thread_SleepMs(5);
    }
    EXPECT_GT(peak, 0.0f);
}

// An injected clock says when each period is due; the device's own waits
// run on the system's time and never move the simulated clock (they once
// moved it 5 ms at a time, so the device ran ahead on its own).
TEST_F(ZzalTest, NullDeviceFollowsAnInjectedClockWithoutMovingIt) {
    CFakeClock clock(0);
    AudioDevice* d = AudioDevice_CreateNull(AudioDeviceFormat{48000, 2, 480});  // 10 ms periods
    std::atomic<int> periods{0};
    ASSERT_TRUE(d->Start([](void* user, float*, int32_t) { static_cast<std::atomic<int>*>(user)->fetch_add(1); },
                         &periods));
    for (int i = 0; i < 2000 && periods.load() < 1; ++i) Thread_SleepMs(1);
    Thread_SleepMs(40);
    EXPECT_EQ(periods.load(), 1);  // the clock stands still: the next period is not due
    EXPECT_TRUE(clock.Waits().empty());
    EXPECT_EQ(clock.Now(), 0);
    clock.Advance(10000);
    for (int i = 0; i < 2000 && periods.load() < 2; ++i) Thread_SleepMs(1);
    Thread_SleepMs(20);
    EXPECT_EQ(periods.load(), 2);
    d->Stop();
    delete d;
}

}  // namespace
