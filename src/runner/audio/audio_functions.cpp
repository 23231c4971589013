// The sound builtins scripts call: voices, sound assets, audio groups,
// streams and the engine switches.
#include <cfloat>
#include <cmath>

#include "runner/audio/audio_interface.h"
#include "runner/audio/audio_places.h"
#include "runner/audio/audio_sound_buffers.h"
#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/code/js_object.h"
#include "runner/core/array.h"
#include "runner/core/value_convert.h"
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

double PlayGain(double g) { return SoundPlay_ClampGain(g); }
double PlayOffset(double o) { return SoundPlay_ClampOffset(o); }
double PlayPitch(double p) { return SoundPlay_ClampPitch(p); }

int32_t SoundArg(const RValue* args, int32_t index) {
    return ZZGRefChecked(args, index, REFTYPE_SOUND, nullptr, true, false);
}

// The optional gain, offset, pitch and listener mask from `first` on, read
// only when the call has between one and all four of them.
void ReadOptionals(SoundPlayParams& p, const RValue* args, int argc, int first) {
    if (argc <= first || argc > first + 4) return;
    if (Given(args, argc, first)) p.gain = PlayGain(ZZGR(args, first));
    if (Given(args, argc, first + 1)) p.offset = PlayOffset(ZZGR(args, first + 1));
    if (Given(args, argc, first + 2)) p.pitch = PlayPitch(ZZGR(args, first + 2));
    if (Given(args, argc, first + 3)) p.listenerMask = ZZGU32(args, first + 3);
}

void F_AudioPlaySound(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 3) return Error_Raise("audio_play_sound requires at least 3 arguments");
    SoundPlayParams p;
    SoundPlayParams_Init(&p);
    p.sound = SoundArg(args, 0);
    p.priority = ZZGR(args, 1);
    p.loop = ZZGB(args, 2);
    ReadOptionals(p, args, argc, 3);
    SetReal(result, Audio_SoundPlay(p));
}

void F_AudioPlaySoundAt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 9) return Error_Raise("audio_play_sound_at requires at least 9 arguments");
    SoundPlayParams p;
    SoundPlayParams_Init(&p);
    p.kind = 1;
    p.sound = SoundArg(args, 0);
    p.x = float(ZZGR(args, 1));
    p.y = float(ZZGR(args, 2));
    p.z = float(ZZGR(args, 3));
    p.falloffReference = float(ZZGR(args, 4));
    p.falloffMaximum = float(ZZGR(args, 5));
    p.falloffFactor = float(ZZGR(args, 6));
    p.loop = ZZGB(args, 7);
    p.priority = ZZGR(args, 8);
    ReadOptionals(p, args, argc, 9);
    SetReal(result, Audio_SoundPlay(p));
}

void F_AudioPlaySoundOn(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 4) return Error_Raise("audio_play_sound_on requires at least 4 arguments");
    SoundPlayParams p;
    SoundPlayParams_Init(&p);
    p.kind = 2;
    p.emitter = ZZGI32(args, 0);
    p.sound = SoundArg(args, 1);
    p.loop = ZZGB(args, 2);
    p.priority = ZZGR(args, 3);
    // An explicit mask among the optionals wins over the emitter's.
    if (Audio_EmitterExists(p.emitter)) p.listenerMask = Audio_EmitterGetListenerMask(p.emitter);
    ReadOptionals(p, args, argc, 4);
    SetReal(result, Audio_SoundPlay(p));
}

// A member of a struct value; false when the struct has none.
bool Member(const RValue* object, const char* name, RValue* out) { return JS_GetByName(object, name, out); }

void F_AudioPlaySoundExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const RValue& s = args[0];
    if (RValue_GetKind(&s) != KIND_OBJECT || !s.obj)
        return Error_Raise("Error: audio_play_sound_ext -> argument must be a struct");
    SoundPlayParams p;
    SoundPlayParams_Init(&p);
    RValue v;
    auto read = [&](const char* name, auto&& use) {
        v.kind = KIND_UNDEFINED;
        if (!Member(&s, name, &v)) return;
        use(v);
        RValue_Free(&v);
    };
    read("sound", [&](const RValue& x) { p.sound = RValue_ToInt32(&x); });
    read("priority", [&](const RValue& x) { p.priority = RValue_ToReal(&x); });
    read("loop", [&](const RValue& x) { p.loop = RValue_ToBool(&x); });
    read("gain", [&](const RValue& x) { p.gain = PlayGain(RValue_ToReal(&x)); });
    read("offset", [&](const RValue& x) { p.offset = PlayOffset(RValue_ToReal(&x)); });
    read("pitch", [&](const RValue& x) { p.pitch = PlayPitch(RValue_ToReal(&x)); });
    bool onEmitter = false, badPosition = false;
    read("emitter", [&](const RValue& x) {
        onEmitter = true;
        p.kind = 2;
        p.emitter = RValue_ToInt32(&x);
        if (Audio_EmitterExists(p.emitter)) p.listenerMask = Audio_EmitterGetListenerMask(p.emitter);
    });
    if (!onEmitter) {
        read("position", [&](const RValue& pos) {
            // A position that is not a struct is refused like the argument.
            if (RValue_GetKind(&pos) != KIND_OBJECT || !pos.obj) {
                badPosition = true;
                return;
            }
            p.kind = 1;
            RValue m;
            auto coordinate = [&](const char* name, float& into) {
                m.kind = KIND_UNDEFINED;
                if (!Member(&pos, name, &m)) return;
                into = float(RValue_ToReal(&m));
                RValue_Free(&m);
            };
            coordinate("x", p.x);
            coordinate("y", p.y);
            coordinate("z", p.z);
            coordinate("falloff_ref", p.falloffReference);
            coordinate("falloff_max", p.falloffMaximum);
            coordinate("falloff_fac", p.falloffFactor);
        });
        if (badPosition) return Error_Raise("Error: audio_play_sound_ext -> position must be a struct");
    }
    read("listener_mask", [&](const RValue& x) { p.listenerMask = uint32_t(RValue_ToInt32(&x)); });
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
    Audio_SoundSetGain(ZZGI32(args, 0), ZZGF(args, 1), Given(args, argc, 2) ? ZZGI32(args, 2) : 0);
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

void F_AudioPauseAll(RValue&, CInstance*, CInstance*, int, RValue*) { Audio_SoundPauseAll(); }
void F_AudioResumeAll(RValue&, CInstance*, CInstance*, int, RValue*) { Audio_SoundResumeAll(); }
void F_AudioSoundIsPlayable(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetBool(result, Audio_SoundExists(ZZGI32(args, 0)));
}
void F_AudioGetType(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, Audio_SoundGetType(ZZGI32(args, 0)));
}
void F_AudioSoundGetAsset(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t asset = Audio_SoundGetIdFromVoice(ZZGI32(args, 0));
    if (asset == -1) return Builtin_SetUndefined(result);
    RValue_InitRef(&result, REFTYPE_SOUND, asset);
}
void SetInt32(RValue& result, int32_t v) {
    result.i32 = v;
    result.flags = 0;
    result.kind = KIND_INT32;
}
void F_AudioSoundGetAudioGroup(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetInt32(result, Audio_SoundGetGroupId(ZZGI32(args, 0)));
}
void F_AudioSoundSetTrackPosition(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Audio_SoundSetPlaybackPosition(ZZGI32(args, 0), ZZGF(args, 1));
}
void F_AudioSoundGetTrackPosition(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, Audio_SoundGetPlaybackPosition(ZZGI32(args, 0)));
}
void F_AudioSoundLoop(RValue&, CInstance*, CInstance*, int, RValue* args) { Audio_LoopSetState(ZZGI32(args, 0), ZZGB(args, 1)); }
void F_AudioSoundGetLoop(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetBool(result, Audio_LoopGetState(ZZGI32(args, 0)));
}
void F_AudioSoundLoopStart(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Audio_LoopSetStart(ZZGI32(args, 0), ZZGR(args, 1));
}
void F_AudioSoundGetLoopStart(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, Audio_LoopGetStart(ZZGI32(args, 0)));
}
void F_AudioSoundLoopEnd(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Audio_LoopSetEnd(ZZGI32(args, 0), ZZGR(args, 1));
}
void F_AudioSoundGetLoopEnd(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, Audio_LoopGetEnd(ZZGI32(args, 0)));
}
void F_AudioSoundSetListenerMask(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Audio_SoundSetListenerMask(ZZGI32(args, 0), ZZGU32(args, 1));
}
void F_AudioSoundGetListenerMask(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetInt32(result, int32_t(Audio_SoundGetListenerMask(ZZGI32(args, 0))));
}
void F_AudioGroupSetGain(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    Audio_GroupSetGain(ZZGI32(args, 0), ZZGF(args, 1), Given(args, argc, 2) ? ZZGI32(args, 2) : 0);
}
void F_AudioGroupGetGain(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, Audio_GroupGetGain(ZZGI32(args, 0)));
}
void F_AudioGroupGetAssets(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::vector<int64_t> ids = Audio_GroupGetAssetIds(ZZGI32(args, 0));
    ArrayRecord* record = RValue_NewOwnedArray(&result);
    for (int64_t id : ids) {
        RValue v;
        v.i32 = int32_t(id);
        v.flags = 0;
        v.kind = KIND_INT32;
        ArrayRecord_Append(record, &v);
    }
}

}  // namespace

std::span<const BuiltinFunctionEntry> AudioSoundFunctions_Builtins() {
    static const BuiltinFunctionEntry kBuiltins[] = {
        {"audio_play_sound", F_AudioPlaySound, -1},
        {"audio_play_sound_at", F_AudioPlaySoundAt, -1},
        {"audio_play_sound_on", F_AudioPlaySoundOn, -1},
        {"audio_play_sound_ext", F_AudioPlaySoundExt, 1},
        {"audio_stop_sound", F_AudioStopSound, 1},
        {"audio_pause_all", F_AudioPauseAll, 0},
        {"audio_resume_all", F_AudioResumeAll, 0},
        {"audio_sound_is_playable", F_AudioSoundIsPlayable, 1},
        {"audio_get_type", F_AudioGetType, 1},
        {"audio_sound_get_asset", F_AudioSoundGetAsset, 1},
        {"audio_sound_get_audio_group", F_AudioSoundGetAudioGroup, 1},
        {"audio_sound_set_track_position", F_AudioSoundSetTrackPosition, 2},
        {"audio_sound_get_track_position", F_AudioSoundGetTrackPosition, 1},
        {"audio_sound_loop", F_AudioSoundLoop, 2},
        {"audio_sound_get_loop", F_AudioSoundGetLoop, 1},
        {"audio_sound_loop_start", F_AudioSoundLoopStart, 2},
        {"audio_sound_get_loop_start", F_AudioSoundGetLoopStart, 1},
        {"audio_sound_loop_end", F_AudioSoundLoopEnd, 2},
        {"audio_sound_get_loop_end", F_AudioSoundGetLoopEnd, 1},
        {"audio_sound_set_listener_mask", F_AudioSoundSetListenerMask, 2},
        {"audio_sound_get_listener_mask", F_AudioSoundGetListenerMask, 1},
        {"audio_group_set_gain", F_AudioGroupSetGain, 2},
        {"audio_group_get_gain", F_AudioGroupGetGain, 1},
        {"audio_group_get_assets", F_AudioGroupGetAssets, 1},
        {"audio_stop_all", F_AudioStopAll, 0},
        {"audio_pause_sound", F_AudioPauseSound, 1},
        {"audio_resume_sound", F_AudioResumeSound, 1},
        {"audio_is_playing", F_AudioIsPlaying, 1},
        {"audio_is_paused", F_AudioIsPaused, 1},
        {"audio_exists", F_AudioExists, 1},
        {"audio_get_name", F_AudioGetName, 1},
        {"audio_sound_gain", F_AudioSoundGain, 2},
        {"audio_sound_get_gain", F_AudioSoundGetGain, 1},
        {"audio_sound_pitch", F_AudioSoundPitch, 2},
        {"audio_sound_get_pitch", F_AudioSoundGetPitch, 1},
        {"audio_sound_length", F_AudioSoundLength, 1},
        {"audio_group_load", F_AudioGroupLoad, 1},
        {"audio_group_unload", F_AudioGroupUnload, 1},
        {"audio_group_is_loaded", F_AudioGroupIsLoaded, 1},
        {"audio_group_load_progress", F_AudioGroupLoadProgress, 1},
        {"audio_group_name", F_AudioGroupName, 1},
        {"audio_group_stop_all", F_AudioGroupStopAll, 1},
        {"audio_create_stream", F_AudioCreateStream, 1},
        // Buffer sounds, play queues and recorders.
        {"audio_create_buffer_sound", F_AudioCreateBufferSound, 6},
        {"audio_free_buffer_sound", F_AudioFreeBufferSound, 1},
        {"audio_create_play_queue", F_AudioCreatePlayQueue, 3},
        {"audio_free_play_queue", F_AudioFreePlayQueue, 1},
        {"audio_queue_sound", F_AudioQueueSound, 4},
        {"audio_get_recorder_count", F_AudioGetRecorderCount, 0},
        {"audio_get_recorder_info", F_AudioGetRecorderInfo, 1},
        {"audio_start_recording", F_AudioStartRecording, 1},
        {"audio_stop_recording", F_AudioStopRecording, 1},
        {"audio_destroy_stream", F_AudioDestroyStream, 1},
        {"audio_channel_num", F_AudioChannelNum, 1},
        {"audio_system_is_available", F_AudioSystemIsAvailable, 0},
        {"audio_throw_on_error", F_AudioThrowOnError, 1},
        {"lin_to_db", F_LinToDb, 1},
        {"db_to_lin", F_DbToLin, 1},
    };
    return kBuiltins;
}
