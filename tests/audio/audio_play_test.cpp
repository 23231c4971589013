// The play builtins as scripts call them: argument counts, the clamps, the
// struct form, and the defaults under "-noaudio".
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/audio_device/audio_device.h"
#include "runner/audio/audio_interface.h"
#include "runner/code/error.h"
#include "runner/code/js_object.h"
#include "runner/data/command_line.h"
#include "support/builtin_call.h"
#include "support/capture.h"
#include "support/values.h"
#include "wadkit.h"
#include "zzal/zzal.h"
#include "zzal/zzal_voices.h"

namespace {

class AudioPlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        AudioDevice_SetFactory([](const AudioDeviceFormat& s, void*) -> AudioDevice* { return new ManualAudioDevice(s); },
                               nullptr);
        g_RunSettings.audioOn = true;
        Error_SetThrowing(false);
        Error_ClearPending();
        int32_t id = -1;
        if (!Function_Find("audio_play_sound", &id)) AudioFunctions_Register();
        int32_t group = -1;
        ASSERT_EQ(ZZAL_GroupCreate("audiogroup_default", "", &group), ZZAL_OK);
        ZZAL_AudioAssetDesc d{"snd", nullptr, 101, 1.0f, 0, 0, 1.0f};
        ASSERT_EQ(ZZAL_AudioCreate(&d, &sound), ZZAL_OK);
        const std::vector<uint8_t> wav = Wad_MakeWav(48000, 1, 16, 48000);
        block.resize(4 + wav.size());
        const uint32_t n = uint32_t(wav.size());
        std::memcpy(block.data(), &n, 4);
        std::memcpy(block.data() + 4, wav.data(), wav.size());
        ASSERT_EQ(ZZAL_GroupSetAssetData(0, 0, block.data()), ZZAL_OK);
        Audio_Init();
        Audio_SetThrowOnError(false);
    }
    void TearDown() override {
        Audio_Reset();
        g_RunSettings.audioOn = true;
        AudioDevice_SetFactory(nullptr, nullptr);
        Error_ClearPending();
    }
    double Call(const char* name, std::vector<RValue> args) {
        HeldValue r = CallBuiltin(name, args);
        return RealOf(r);
    }
    zzal::ALsource* SourceOf(int32_t voice) {
        zzal::AudioNoise* n = zzal::Voice_Find(voice);
        return n ? zzal::Al_FindSource(zzal::Noise_Source(n)) : nullptr;
    }
    int32_t sound = -1;
    std::vector<uint8_t> block;
};

TEST(SoundPlayClamps, GainOffsetPitch) {
    const double nan = std::nan("");
    struct Case {
        double in, gain, offset, pitch;
    };
    const Case cases[] = {
        {-1.0, 0.0, -1.0, DBL_MIN}, {-0.5, 0.0, 0.0, DBL_MIN}, {0.0, 0.0, 0.0, DBL_MIN},
        {0.25, 0.25, 0.25, 0.25},   {2.0, 2.0, 2.0, 2.0},      {nan, 0.0, 0.0, DBL_MIN},
        {1e-310, 1e-310, 1e-310, DBL_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SoundPlay_ClampGain(c.in), c.gain) << c.in;
        EXPECT_EQ(SoundPlay_ClampOffset(c.in), c.offset) << c.in;
        EXPECT_EQ(SoundPlay_ClampPitch(c.in), c.pitch) << c.in;
    }
    SoundPlayParams p;
    p.gain = 3;
    SoundPlayParams_Init(&p);
    EXPECT_EQ(p.kind, 0);
    EXPECT_EQ(p.sound, -1);
    EXPECT_EQ(p.gain, 1.0);
    EXPECT_EQ(p.offset, -1.0);
    EXPECT_EQ(p.pitch, 1.0);
    EXPECT_EQ(p.listenerMask, 1u);
    EXPECT_EQ(p.falloffFactor, 1.0f);
    EXPECT_EQ(p.emitter, -1);
}

TEST_F(AudioPlayTest, OptionalArgumentsByCount) {
    const RValue undef = Kind(KIND_UNDEFINED);
    const double v = Call("audio_play_sound", {Real(sound), Real(0), Bool(false), Real(0.5), undef, Real(2)});
    ASSERT_GE(v, 400001);
    EXPECT_EQ(Audio_SoundGetGain(int32_t(v)), 0.5f);
    EXPECT_EQ(Audio_SoundGetPitch(int32_t(v)), 2.0f);
    EXPECT_EQ(Audio_SoundGetPlaybackPosition(int32_t(v)), 0.0f);  // no offset
    const double all = Call("audio_play_sound",
                            {Real(sound), Real(0), Bool(false), Real(0.5), Real(0.25), Real(2), Real(1), Real(9)});
    EXPECT_EQ(Audio_SoundGetGain(int32_t(all)), 1.0f);  // eight arguments: none of the four read
    EXPECT_EQ(Audio_SoundGetPitch(int32_t(all)), 1.0f);
    const double offset = Call("audio_play_sound", {Real(sound), Real(0), Bool(false), Real(-1), Real(-0.5)});
    EXPECT_EQ(Audio_SoundGetGain(int32_t(offset)), 0.0f);
    EXPECT_EQ(Audio_SoundGetPlaybackPosition(int32_t(offset)), 0.0f);
    const double later = Call("audio_play_sound", {Real(sound), Real(0), Bool(false), Real(1), Real(0.25)});
    EXPECT_EQ(Audio_SoundGetPlaybackPosition(int32_t(later)), 0.25f);
}

TEST_F(AudioPlayTest, TooFewArgumentsRaise) {
    struct Case {
        const char* name;
        int count;
        const char* message;
    };
    const Case cases[] = {
        {"audio_play_sound", 2, "audio_play_sound requires at least 3 arguments"},
        {"audio_play_sound_at", 8, "audio_play_sound_at requires at least 9 arguments"},
        {"audio_play_sound_on", 3, "audio_play_sound_on requires at least 4 arguments"},
    };
    Error_SetThrowing(true);
    for (const Case& c : cases) {
        std::vector<RValue> args(size_t(c.count), Real(0));
        std::string error;
        CallBuiltinCatching(c.name, args, &error);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
    std::vector<RValue> args{Real(3)};
    std::string error;
    CallBuiltinCatching("audio_play_sound_ext", args, &error);
    EXPECT_NE(error.find("Error: audio_play_sound_ext -> argument must be a struct"), std::string::npos) << error;
    // A position that is no struct is refused like the argument, and nothing plays.
    HeldValue request = NewStructValue();
    RValue snd = Real(sound), five = Real(5);
    JS_Put(request.obj, &snd, "sound", false);
    JS_Put(request.obj, &five, "position", false);
    std::vector<RValue> ext{request};
    CallBuiltinCatching("audio_play_sound_ext", ext, &error);
    EXPECT_NE(error.find("position must be a struct"), std::string::npos) << error;
    EXPECT_FALSE(Audio_SoundIsPlaying(sound));
    // A sound argument that is a struct is the wrong type.
    HeldValue notASound = NewStructValue();
    std::vector<RValue> wrong{notASound, Real(0), Bool(false)};
    CallBuiltinCatching("audio_play_sound", wrong, &error);
    EXPECT_NE(error.find("incorrect type"), std::string::npos) << error;
    Error_SetThrowing(false);
}

TEST_F(AudioPlayTest, AtAPositionAndTheStructForm) {
    const double at = Call("audio_play_sound_at", {Real(sound), Real(1), Real(2), Real(3), Real(4), Real(50), Real(0.5),
                                                   Bool(false), Real(0), Real(0.75)});
    zzal::ALsource* s = SourceOf(int32_t(at));
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->headRelative);
    EXPECT_EQ(s->position[2], 3.0f);
    EXPECT_EQ(s->referenceDistance, 4.0f);
    EXPECT_EQ(s->maxDistance, 50.0f);
    EXPECT_EQ(s->rolloff, 0.5f);
    EXPECT_EQ(Audio_SoundGetGain(int32_t(at)), 0.75f);

    HeldValue position = NewStructValue();
    RValue x = Real(10), y = Real(20);
    JS_Put(position.obj, &x, "x", false);
    JS_Put(position.obj, &y, "y", false);
    HeldValue request = NewStructValue();
    RValue snd = Real(sound);
    JS_Put(request.obj, &snd, "sound", false);
    JS_Put(request.obj, &position, "position", false);
    const double ext = Call("audio_play_sound_ext", {request});
    s = SourceOf(int32_t(ext));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->position[0], 10.0f);
    EXPECT_EQ(s->position[1], 20.0f);
    EXPECT_EQ(s->position[2], 0.0f);
    EXPECT_EQ(s->referenceDistance, 0.0f);
    EXPECT_EQ(s->maxDistance, 0.0f);
    EXPECT_EQ(s->rolloff, 1.0f);

    // With an emitter the position is not read: the request is the emitter's.
    RValue emitter = Real(3);
    JS_Put(request.obj, &emitter, "emitter", false);
    ConsoleCapture capture;
    EXPECT_EQ(Call("audio_play_sound_ext", {request}), -1.0);
    EXPECT_TRUE(capture.contains("No emitter found for index 3")) << capture.all();
}

TEST_F(AudioPlayTest, TheAssetOfAnEndedVoiceIsUndefinedAfterTheWarning) {
    const double v = Call("audio_play_sound", {Real(sound), Real(0), Bool(false)});
    std::vector<RValue> args{Real(v)};
    HeldValue asset = CallBuiltin("audio_sound_get_asset", args);
    EXPECT_EQ(RValue_GetKind(&asset), uint32_t(KIND_REF));
    Audio_SoundStop(int32_t(v));
    ConsoleCapture capture;
    HeldValue gone = CallBuiltin("audio_sound_get_asset", args);
    EXPECT_EQ(RValue_GetKind(&gone), uint32_t(KIND_UNDEFINED));
    EXPECT_TRUE(capture.contains("Index did not map to an existing sound instance")) << capture.all();
}

// The fade time of the gain builtins is an optional trailing argument: absent
// or undefined, the gain is set at once.
TEST_F(AudioPlayTest, AGainsFadeTimeIsOptional) {
    const double voice = Call("audio_play_sound", {Real(sound), Real(0), Bool(false)});
    const double emitter = Call("audio_emitter_create", {});
    struct Target {
        const char* set;
        const char* get;
        double id;
    } targets[] = {
        {"audio_sound_gain", "audio_sound_get_gain", voice},
        {"audio_group_set_gain", "audio_group_get_gain", 0},
        {"audio_emitter_gain", "audio_emitter_get_gain", emitter},
    };
    for (const Target& t : targets) {
        std::string error;
        CallBuiltinReportingValues(t.set, {Real(t.id), Real(0.5)}, &error);
        EXPECT_EQ(error, "") << t.set;
        EXPECT_EQ(Call(t.get, {Real(t.id)}), 0.5) << t.set;
        CallBuiltinReportingValues(t.set, {Real(t.id), Real(0.25), Kind(KIND_UNDEFINED)}, &error);
        EXPECT_EQ(error, "") << t.set;
        EXPECT_EQ(Call(t.get, {Real(t.id)}), 0.25) << t.set;
        CallBuiltinReportingValues(t.set, {Real(t.id), Real(1), Real(1000)}, &error);
        EXPECT_EQ(Call(t.get, {Real(t.id)}), 0.25) << t.set;  // fading from there
    }
}

TEST_F(AudioPlayTest, DefaultsWithAudioOff) {
    Audio_Reset();
    g_RunSettings.audioOn = false;
    Audio_Init();
    ConsoleCapture capture;
    EXPECT_EQ(Call("audio_play_sound", {Real(0), Real(0), Bool(false)}), -1.0);
    std::vector<RValue> args{Real(0)};
    HeldValue name = CallBuiltin("audio_get_name", args);
    EXPECT_EQ(StringText(&name), "<undefined>");
    const double db = Call("lin_to_db", {Real(1)});
    EXPECT_TRUE(std::isinf(db) && db < 0);
    EXPECT_EQ(capture.all(), "");
}

}  // namespace
