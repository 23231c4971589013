// The sound builtins scripts call: voices, sound assets, audio groups,
// streams and the engine switches.
#include <cmath>

#include "runner/audio/audio_interface.h"
#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"

namespace {

void SetReal(RValue& result, double x) {
    result.real = x;
    result.flags = 0;
    result.kind = KIND_REAL;
}
void SetBool(RValue& result, bool b) { SetReal(result, b ? 1.0 : 0.0); }

bool Given(const RValue* args, int argc, int i) { return i < argc && args[i].kind != KIND_UNDEFINED; }

void F_AudioPlaySound(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, -1);
    if (argc < 3) return Error_Raise("audio_play_sound requires at least 3 arguments");
    SoundPlayParams p;
    p.sound = ZZGI32(args, 0);
    p.priority = ZZGF(args, 1);
    p.loop = ZZGB(args, 2);
    if (argc <= 7) {
        if (Given(args, argc, 3)) p.gain = std::fmax(ZZGF(args, 3), 0.0f);
        if (Given(args, argc, 4)) p.offset = std::fmax(ZZGF(args, 4), 0.0f);
        if (Given(args, argc, 5)) p.pitch = ZZGF(args, 5);
        if (Given(args, argc, 6)) p.listenerMask = ZZGU32(args, 6);
    }
    SetReal(result, Audio_SoundPlay(p));
}

void F_AudioStopSound(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Audio_SoundStop(ZZGI32(args, 0));
    SetReal(result, 0);
}
void F_AudioStopAll(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Audio_SoundStopAll(false);
    SetReal(result, 0);
}
void F_AudioPauseSound(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Audio_SoundPause(ZZGI32(args, 0));
    SetReal(result, 0);
}
void F_AudioResumeSound(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Audio_SoundResume(ZZGI32(args, 0));
    SetReal(result, 0);
}
void F_AudioIsPlaying(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetBool(result, Audio_SoundIsPlaying(ZZGI32(args, 0)));
}
void F_AudioIsPaused(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetBool(result, Audio_SoundIsPaused(ZZGI32(args, 0)));
}
void F_AudioExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const RValue& v = args[0];
    const bool number = v.kind == KIND_REAL || v.kind == KIND_INT32 || v.kind == KIND_INT64 ||
                        (v.kind == KIND_REF && RefValue_Type(v.i64) == REFTYPE_SOUND);
    SetBool(result, number && Audio_SoundExists(ZZGI32(args, 0)));
}
void F_AudioGetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetStringCopy(&result, Audio_SoundGetName(ZZGI32(args, 0)).c_str());
}
void F_AudioSoundGain(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Audio_SoundSetGain(ZZGI32(args, 0), ZZGF(args, 1), argc > 2 ? ZZGI32(args, 2) : 0);
    SetReal(result, 0);
}
void F_AudioSoundGetGain(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, Audio_SoundGetGain(ZZGI32(args, 0)));
}
void F_AudioSoundPitch(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Audio_SoundSetPitch(ZZGI32(args, 0), ZZGF(args, 1));
    SetReal(result, 0);
}
void F_AudioSoundGetPitch(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, Audio_SoundGetPitch(ZZGI32(args, 0)));
}
void F_AudioSoundLength(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, Audio_SoundGetDuration(ZZGI32(args, 0)));
}
void F_AudioChannelNum(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Audio_EngineSetNumVoices(ZZGI32(args, 0));
    SetReal(result, 0);
}
void F_AudioThrowOnError(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Audio_SetThrowOnError(ZZGB(args, 0));
    SetReal(result, 0);
}
void F_AudioSystemIsAvailable(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetBool(result, !Audio_IsOff() && Audio_EngineIsAvailable());
}
void F_LinToDb(RValue& result, CInstance*, CInstance*, int, RValue* args) { SetReal(result, Audio_LinToDb(ZZGR(args, 0))); }
void F_DbToLin(RValue& result, CInstance*, CInstance*, int, RValue* args) { SetReal(result, Audio_DbToLin(ZZGR(args, 0))); }

void F_AudioGroupLoad(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetBool(result, Audio_GroupLoad(ZZGI32(args, 0)));
}
void F_AudioGroupUnload(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetBool(result, Audio_GroupUnload(ZZGI32(args, 0)));
}
void F_AudioGroupIsLoaded(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetBool(result, Audio_GroupIsLoaded(ZZGI32(args, 0)));
}
void F_AudioGroupLoadProgress(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, Audio_GroupGetLoadProgress(ZZGI32(args, 0)));
}
void F_AudioGroupName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetStringCopy(&result, Audio_GroupGetName(ZZGI32(args, 0)).c_str());
}
void F_AudioGroupStopAll(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Audio_GroupStopAll(ZZGI32(args, 0));
    SetReal(result, 0);
}
void F_AudioCreateStream(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_InitRef(&result, REFTYPE_SOUND, Audio_StreamCreate(ZZGS(args, 0)));
}
void F_AudioDestroyStream(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, Audio_StreamFree(ZZGI32(args, 0)));
}

}  // namespace

void AudioFunctions_Register() {
    Function_Add("audio_play_sound", F_AudioPlaySound, -1, 0);
    Function_Add("audio_stop_sound", F_AudioStopSound, 1, 0);
    Function_Add("audio_stop_all", F_AudioStopAll, 0, 0);
    Function_Add("audio_pause_sound", F_AudioPauseSound, 1, 0);
    Function_Add("audio_resume_sound", F_AudioResumeSound, 1, 0);
    Function_Add("audio_is_playing", F_AudioIsPlaying, 1, 0);
    Function_Add("audio_is_paused", F_AudioIsPaused, 1, 0);
    Function_Add("audio_exists", F_AudioExists, 1, 0);
    Function_Add("audio_get_name", F_AudioGetName, 1, 0);
    Function_Add("audio_sound_gain", F_AudioSoundGain, -1, 0);
    Function_Add("audio_sound_get_gain", F_AudioSoundGetGain, 1, 0);
    Function_Add("audio_sound_pitch", F_AudioSoundPitch, 2, 0);
    Function_Add("audio_sound_get_pitch", F_AudioSoundGetPitch, 1, 0);
    Function_Add("audio_sound_length", F_AudioSoundLength, 1, 0);
    Function_Add("audio_group_load", F_AudioGroupLoad, 1, 0);
    Function_Add("audio_group_unload", F_AudioGroupUnload, 1, 0);
    Function_Add("audio_group_is_loaded", F_AudioGroupIsLoaded, 1, 0);
    Function_Add("audio_group_load_progress", F_AudioGroupLoadProgress, 1, 0);
    Function_Add("audio_group_name", F_AudioGroupName, 1, 0);
    Function_Add("audio_group_stop_all", F_AudioGroupStopAll, 1, 0);
    Function_Add("audio_create_stream", F_AudioCreateStream, 1, 0);
    Function_Add("audio_destroy_stream", F_AudioDestroyStream, 1, 0);
    Function_Add("audio_channel_num", F_AudioChannelNum, 1, 0);
    Function_Add("audio_system_is_available", F_AudioSystemIsAvailable, 0, 0);
    Function_Add("audio_throw_on_error", F_AudioThrowOnError, 1, 0);
    Function_Add("lin_to_db", F_LinToDb, 1, 0);
    Function_Add("db_to_lin", F_DbToLin, 1, 0);
}
