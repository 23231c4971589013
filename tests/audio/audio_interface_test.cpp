// The runner's side of the audio library: the result check, the guard every
// entry point shares, start and quit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/audio_device/audio_device.h"
#include "runner/audio/audio_interface.h"
#include "runner/code/error.h"
#include "runner/code/stacktrace.h"
#include "runner/data/command_line.h"
#include "support/capture.h"
#include "zzal/zzal.h"
#include "zzal/zzal_internal.h"

namespace {

class AudioInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        AudioDevice_SetFactory([](const AudioDeviceFormat& s, void*) -> AudioDevice* { return new ManualAudioDevice(s); },
                               nullptr);
        g_RunSettings.audioOn = true;
        Error_SetThrowing(false);
        Error_ClearPending();
    }
    void TearDown() override {
        Audio_Reset();
        g_RunSettings.audioOn = true;
        AudioDevice_SetFactory(nullptr, nullptr);
        Error_ClearPending();
    }
};

TEST_F(AudioInterfaceTest, CheckResultByCode) {
    enum How { Silent, Warned, Reported };
    struct Case {
        uint32_t code;
        How how;
    };
    const Case cases[] = {{0, Silent}, {1, Warned}, {2, Warned}, {3, Warned}, {4, Reported}, {5, Reported},
                          {6, Warned}, {7, Reported}, {8, Silent}, {9, Reported}};
    for (bool throwing : {false, true}) {
        Audio_SetThrowOnError(throwing);
        for (const Case& c : cases) {
            zzal::Fail(c.code, "the %s\n", "message");
            Error_ClearPending();
            ConsoleCapture capture;
            bool raised = false;
            Error_SetThrowing(true);
            try {
                EXPECT_EQ(Audio_CheckResult(c.code), c.code);
            } catch (const ZZKVLException&) {
                raised = true;
            }
            Error_SetThrowing(false);
            const bool warned = capture.contains("Error: ");
            const std::string expected = c.code == 9 ? "Unknown zzal error - please report this as a bug!" : "the message";
            switch (c.how) {
                case Silent:
                    EXPECT_FALSE(raised || warned) << c.code;
                    break;
                case Warned:  // a warning even with throw-on-error (6 included)
                    EXPECT_FALSE(raised) << c.code;
                    EXPECT_TRUE(capture.contains("Error: the message")) << c.code << capture.all();
                    break;
                case Reported:
                    EXPECT_EQ(raised, throwing) << c.code;
                    EXPECT_EQ(warned, !throwing) << c.code;
                    if (!throwing) {
                        EXPECT_TRUE(capture.contains("Error: " + expected)) << c.code << capture.all();
                    }
                    break;
            }
        }
    }
    Audio_SetThrowOnError(true);
}

TEST_F(AudioInterfaceTest, NoAudioAnswersEveryDefaultSilently) {
    g_RunSettings.audioOn = false;
    ConsoleCapture capture;
    Audio_Init();
    EXPECT_EQ(AudioLibraryState, 0);
    SoundPlayParams p;
    p.sound = 0;
    EXPECT_EQ(Audio_SoundPlay(p), -1);
    EXPECT_EQ(Audio_SoundGetName(0), "<undefined>");
    EXPECT_TRUE(std::isinf(Audio_LinToDb(1.0)) && Audio_LinToDb(1.0) < 0);
    EXPECT_EQ(Audio_SoundGetPitch(0), 1.0f);
    EXPECT_EQ(Audio_SoundGetDuration(0), -1.0f);
    EXPECT_FALSE(Audio_GroupLoad(1));
    EXPECT_EQ(Audio_StreamCreate("x.ogg"), -1);
    EXPECT_FALSE(Audio_EngineIsAvailable());
    Audio_Tick();
    Audio_Quit();
    EXPECT_EQ(capture.all(), "");
}

TEST_F(AudioInterfaceTest, CallsAfterQuitWarnAndASecondQuitIsSilent) {
    {
        ConsoleCapture capture;
        EXPECT_EQ(Audio_SoundGetGain(0), 0.0f);  // before Init
        EXPECT_EQ(capture.all(),
                  "Warning! - <unknown>(0) : Warning: Prevented call into an uninitialised zzal from "
                  "Audio_SoundGetGain\n");  // one line
    }
    Audio_Init();
    ASSERT_EQ(AudioLibraryState, 1);
    EXPECT_TRUE(Audio_EngineIsAvailable());
    Audio_Quit();
    EXPECT_EQ(AudioLibraryState, 2);
    ConsoleCapture capture;
    SoundPlayParams p;
    EXPECT_EQ(Audio_SoundPlay(p), -1);
    EXPECT_TRUE(capture.contains("Prevented call into an uninitialised zzal from Audio_SoundPlay"));
    const size_t before = capture.all().size();
    Audio_Quit();
    EXPECT_EQ(capture.all().size(), before);
}

// A game that failed to load never started the library: its shutdown's quit
// has nothing to warn about, and only lets go of what the chunk loaders made.
TEST_F(AudioInterfaceTest, AQuitOfALibraryThatNeverStartedIsSilent) {
    int32_t group = -1;
    ASSERT_EQ(ZZAL_GroupCreate("audiogroup_default", "", &group), ZZAL_OK);
    ZZAL_AudioAssetDesc d{"beep", nullptr, 101, 1.0f, 0, 0, 1.0f};
    int32_t slot = -1;
    ASSERT_EQ(ZZAL_AudioCreate(&d, &slot), ZZAL_OK);
    ConsoleCapture capture;
    Audio_Quit();
    EXPECT_EQ(capture.all(), "");
    EXPECT_EQ(AudioLibraryState, 2);
    int32_t count = -1;
    ASSERT_EQ(ZZAL_GroupGetCount(&count), ZZAL_OK);
    EXPECT_EQ(count, 0);
    Audio_Quit();
    EXPECT_EQ(capture.all(), "");
}

// The library's errors and warnings name the script line that made the call;
// outside any script (the start, the frame's tick) they are its own lines.
TEST_F(AudioInterfaceTest, LibraryWarningsOutsideScriptsAreItsOwnLines) {
    // No output device opens: the library falls back to its null device.
    AudioDevice_SetFactory([](const AudioDeviceFormat&, void*) -> AudioDevice* { return nullptr; }, nullptr);
    const char* was = std::getenv("SDL_AUDIODRIVER");
    const std::string driver = was ? was : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ConsoleCapture start;
    Audio_Init();
    if (was) setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
    ASSERT_EQ(AudioLibraryState, 1);
    const std::vector<std::string> expected{
        "Warning: Could not initialize audio output device. Falling back to dummy device.\n",
        "Note: No audio will be heard.\n"};
    EXPECT_EQ(start.lines(), expected);
    ScriptStackFrame frame;
    StackTrace_Push(&frame, "kvl_Script_caller", 4);
    ConsoleCapture inside;
    zzal::Log(3, "Warning: from a call\n");
    StackTrace_Pop(&frame);
    EXPECT_EQ(inside.all(), "Warning! - kvl_Script_caller(5) : Warning: from a call\n");
}

TEST_F(AudioInterfaceTest, FailedCallAnswersTheDefaultAfterItsReport) {
    Audio_Init();
    Audio_SetThrowOnError(false);
    ConsoleCapture capture;
    EXPECT_EQ(Audio_SoundGetDuration(12345), -1.0f);
    EXPECT_TRUE(capture.contains("Error: Index did not map to an existing audio asset"));
    EXPECT_EQ(Audio_SoundGetName(400777), "<undefined>");  // 6: a warning only
    Audio_SetThrowOnError(true);
    Error_SetThrowing(true);
    EXPECT_THROW(Audio_SoundGetDuration(12345), ZZKVLException);
    Error_SetThrowing(false);
}

TEST_F(AudioInterfaceTest, SetNumVoicesThroughTheEntryPoint) {
    Audio_Init();
    Audio_EngineSetNumVoices(-5);
    int32_t voices = -1;
    ZZAL_EngineGetNumVoices(&voices);
    EXPECT_EQ(voices, 0);
}

TEST_F(AudioInterfaceTest, LibraryLogNeverRaisesOffTheMainThread) {
    Audio_Init();
    Error_SetWarningsAreErrors(true);
    Error_SetThrowing(true);
    ConsoleCapture capture;
    bool threw = false;
    std::thread t([&] {
        try {
            zzal::Log(2, "Error: from the mixer\n");
        } catch (...) {
            threw = true;
        }
    });
    t.join();
    Error_SetWarningsAreErrors(false);
    Error_SetThrowing(false);
    EXPECT_FALSE(threw);
    EXPECT_TRUE(capture.contains("Error: from the mixer"));
}

}  // namespace
