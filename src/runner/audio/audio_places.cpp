// Emitters, the listener, buses and effects, sync groups, engine settings and
// the retired music calls: their guarded entry points and their builtins.
#include "runner/audio/audio_places.h"

#include <cmath>
#include <limits>

#include "runner/audio/audio_entry.h"
#include "runner/audio/audio_interface.h"
#include "runner/audio/audio_structs.h"
#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/core/array.h"
#include "runner/core/reftype.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"
#include "runner/data/command_line.h"
#include "runner/io/ds_map.h"
#include "zzal/zzal_routing.h"

using audio_entry::Call;
using audio_entry::Do;

// ---- entry points -------------------------------------------------------------------------------

int32_t Audio_EmitterCreate() { return Call<int32_t>("Audio_EmitterCreate", -1, [](int32_t* o) { return ZZAL_EmitterCreate(o); }); }
void Audio_EmitterFree(int32_t e) { Do("Audio_EmitterFree", [&] { return ZZAL_EmitterFree(e); }); }
bool Audio_EmitterExists(int32_t e) {
    return Call<int32_t>("Audio_EmitterExists", 0, [&](int32_t* o) { return ZZAL_EmitterExists(e, o); }) != 0;
}
void Audio_EmitterSetPosition(int32_t e, double x, double y, double z) {
    Do("Audio_EmitterSetPosition", [&] { return ZZAL_EmitterSetPosition(e, x, y, z); });
}
void Audio_EmitterGetPosition(int32_t e, float out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    float v[3] = {};
    if (Audio_Guard("Audio_EmitterGetPosition") && Audio_CheckResult(ZZAL_EmitterGetPosition(e, &v[0], &v[1], &v[2])) == 0)
        out[0] = v[0], out[1] = v[1], out[2] = v[2];
}
void Audio_EmitterSetVelocity(int32_t e, double x, double y, double z) {
    Do("Audio_EmitterSetVelocity", [&] { return ZZAL_EmitterSetVelocity(e, x, y, z); });
}
void Audio_EmitterGetVelocity(int32_t e, float out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    float v[3] = {};
    if (Audio_Guard("Audio_EmitterGetVelocity") && Audio_CheckResult(ZZAL_EmitterGetVelocity(e, &v[0], &v[1], &v[2])) == 0)
        out[0] = v[0], out[1] = v[1], out[2] = v[2];
}
void Audio_EmitterSetFalloff(int32_t e, double r, double m, double f) {
    Do("Audio_EmitterSetFalloff", [&] { return ZZAL_EmitterSetFalloff(e, r, m, f); });
}
void Audio_EmitterSetGain(int32_t e, double g, int32_t ms) { Do("Audio_EmitterSetGain", [&] { return ZZAL_EmitterSetGain(e, g, ms); }); }
float Audio_EmitterGetGain(int32_t e) {
    return Call<float>("Audio_EmitterGetGain", 0.0f, [&](float* o) { return ZZAL_EmitterGetGain(e, o); });
}
void Audio_EmitterSetPitch(int32_t e, double p) { Do("Audio_EmitterSetPitch", [&] { return ZZAL_EmitterSetPitch(e, p); }); }
float Audio_EmitterGetPitch(int32_t e) {
    return Call<float>("Audio_EmitterGetPitch", 1.0f, [&](float* o) { return ZZAL_EmitterGetPitch(e, o); });
}
void Audio_EmitterSetListenerMask(int32_t e, uint32_t m) {
    Do("Audio_EmitterSetListenerMask", [&] { return ZZAL_EmitterSetListenerMask(e, m); });
}
uint32_t Audio_EmitterGetListenerMask(int32_t e) {
    return Call<uint32_t>("Audio_EmitterGetListenerMask", 0, [&](uint32_t* o) { return ZZAL_EmitterGetListenerMask(e, o); });
}
void Audio_EmitterSetBus(int32_t e, int32_t b) { Do("Audio_EmitterSetBus", [&] { return ZZAL_EmitterSetBus(e, b); }); }
int32_t Audio_EmitterGetBus(int32_t e) {
    return Call<int32_t>("Audio_EmitterGetBus", -1, [&](int32_t* o) { return ZZAL_EmitterGetBus(e, o); });
}

void Audio_ListenerSetPosition(int32_t l, float x, float y, float z) {
    Do("Audio_ListenerSetPosition", [&] { return ZZAL_ListenerSetPosition(l, x, y, z); });
}
void Audio_ListenerSetVelocity(int32_t l, float x, float y, float z) {
    Do("Audio_ListenerSetVelocity", [&] { return ZZAL_ListenerSetVelocity(l, x, y, z); });
}
void Audio_ListenerSetOrientation(int32_t l, float ax, float ay, float az, float ux, float uy, float uz) {
    Do("Audio_ListenerSetOrientation", [&] { return ZZAL_ListenerSetOrientation(l, ax, ay, az, ux, uy, uz); });
}
void Audio_ListenerSetGain(int32_t l, float g) { Do("Audio_ListenerSetGain", [&] { return ZZAL_ListenerSetGain(l, g); }); }
float Audio_ListenerGetGain(int32_t l) {
    return Call<float>("Audio_ListenerGetGain", 0.0f, [&](float* o) { return ZZAL_ListenerGetGain(l, o); });
}
void Audio_ListenerSetGlobalMask(uint32_t m) { Do("Audio_ListenerSetGlobalMask", [&] { return ZZAL_ListenerSetGlobalMask(m); }); }
uint32_t Audio_ListenerGetGlobalMask() {
    return Call<uint32_t>("Audio_ListenerGetGlobalMask", 0, [](uint32_t* o) { return ZZAL_ListenerGetGlobalMask(o); });
}
int32_t Audio_ListenerGetCount() {
    return Call<int32_t>("Audio_ListenerGetCount", 0, [](int32_t* o) { return ZZAL_ListenerGetCount(o); });
}
int32_t Audio_ListenerGetData(int32_t l) {
    ZZAL_ListenerData d{};
    if (!Audio_Guard("Audio_ListenerGetData") || Audio_CheckResult(ZZAL_ListenerGetData(l, &d)) != 0) return -1;
    const DsMapPair pairs[] = {{"x", d.x, nullptr},           {"y", d.y, nullptr},           {"z", d.z, nullptr},
                               {"vx", d.vx, nullptr},         {"vy", d.vy, nullptr},         {"vz", d.vz, nullptr},
                               {"lookat_x", d.atX, nullptr},  {"lookat_y", d.atY, nullptr},  {"lookat_z", d.atZ, nullptr},
                               {"up_x", d.upX, nullptr},      {"up_y", d.upY, nullptr},      {"up_z", d.upZ, nullptr}};
    return CreateDsMap(12, pairs);
}
int32_t Audio_ListenerGetInfo(int32_t l) {
    ZZAL_ListenerInfo info{};
    if (!Audio_Guard("Audio_ListenerGetInfo") || Audio_CheckResult(ZZAL_ListenerGetInfo(l, &info)) != 0) return -1;
    const DsMapPair pairs[] = {{"name", 0, info.name}, {"mask", double(info.mask), nullptr}, {"index", double(info.index), nullptr}};
    return CreateDsMap(3, pairs);
}
void Audio_EngineSetFalloffModel(int32_t m) { Do("Audio_EngineSetFalloffModel", [&] { return ZZAL_EngineSetFalloffModel(m); }); }

void Audio_BusSetParameter(int32_t b, int32_t i, double v) { Do("Audio_BusSetParameter", [&] { return ZZAL_BusSetParameter(b, i, v); }); }
double Audio_BusGetParameter(int32_t b, int32_t i) {
    return Call<double>("Audio_BusGetParameter", 0.0, [&](double* o) { return ZZAL_BusGetParameter(b, i, o); });
}
void Audio_BusDestroy(int32_t b) {
    if (AudioLibraryState == 2 || Audio_IsOff()) return;
    if (!Audio_Guard("Audio_BusDestroy")) return;
    if (b != 0) Audio_CheckResult(ZZAL_BusDestroy(b));
}
std::vector<int32_t> Audio_BusGetEmitterIds(int32_t b) {
    std::vector<int32_t> ids;
    if (!Audio_Guard("Audio_BusGetEmitterIds")) return ids;
    int32_t count = 0;
    if (Audio_CheckResult(ZZAL_BusGetNumEmitters(b, &count)) != 0 || count <= 0) return ids;
    ids.assign(size_t(count), -1);
    if (Audio_CheckResult(ZZAL_BusGetEmitterIds(b, ids.data())) != 0) ids.clear();
    while (!ids.empty() && ids.back() == -1) ids.pop_back();
    return ids;
}
void Audio_BusClearEmitters(int32_t b) { Do("Audio_BusClearEmitters", [&] { return ZZAL_BusClearEmitters(b); }); }

int32_t Audio_SyncGroupCreate(bool loop) {
    return Call<int32_t>("Audio_SyncGroupCreate", -1, [&](int32_t* o) { return ZZAL_SyncGroupCreate(loop, o); });
}
void Audio_SyncGroupFree(int32_t g) { Do("Audio_SyncGroupFree", [&] { return ZZAL_SyncGroupFree(g); }); }
int32_t Audio_SyncGroupAddSound(int32_t g, int32_t s) {
    return Call<int32_t>("Audio_SyncGroupAddSound", -1, [&](int32_t* o) { return ZZAL_SyncGroupAddSound(g, s, o); });
}
void Audio_SyncGroupPlay(int32_t g) { Do("Audio_SyncGroupPlay", [&] { return ZZAL_SyncGroupPlay(g); }); }
void Audio_SyncGroupPause(int32_t g) { Do("Audio_SyncGroupPause", [&] { return ZZAL_SyncGroupPause(g); }); }
void Audio_SyncGroupResume(int32_t g) { Do("Audio_SyncGroupResume", [&] { return ZZAL_SyncGroupResume(g); }); }
void Audio_SyncGroupStop(int32_t g) { Do("Audio_SyncGroupStop", [&] { return ZZAL_SyncGroupStop(g); }); }
float Audio_SyncGroupGetPlaybackPosition(int32_t g) {
    return Call<float>("Audio_SyncGroupGetPlaybackPosition", 0.0f,
                       [&](float* o) { return ZZAL_SyncGroupGetPlaybackPosition(g, o); });
}
bool Audio_SyncGroupIsPlaying(int32_t g) {
    return Call<int32_t>("Audio_SyncGroupIsPlaying", 0, [&](int32_t* o) { return ZZAL_SyncGroupIsPlaying(g, o); }) != 0;
}
bool Audio_SyncGroupIsPaused(int32_t g) {
    return Call<int32_t>("Audio_SyncGroupIsPaused", 0, [&](int32_t* o) { return ZZAL_SyncGroupIsPaused(g, o); }) != 0;
}

// ---- builtins -----------------------------------------------------------------------------------

namespace {

void SetReal(RValue& r, double x) {
    r.real = x;
    r.flags = 0;
    r.kind = KIND_REAL;
}
void SetBool(RValue& r, bool b) {
    r.real = b ? 1.0 : 0.0;
    r.flags = 0;
    r.kind = KIND_BOOL;
}
void SetInt32(RValue& r, int32_t v) {
    r.i32 = v;
    r.flags = 0;
    r.kind = KIND_INT32;
}
void SetStruct(RValue& r, ZZObjectBase* o) {
    if (o) RValue_InitObject(&r, o);
    else Builtin_SetUndefined(r);
}
bool Given(const RValue* args, int argc, int i) { return i < argc && args[i].kind != KIND_UNDEFINED; }

// A bus argument: anything but a bus struct is the argument error, not a crash.
AudioBusStruct* BusArg(const RValue* args, int32_t i) {
    const RValue* v = &args[i];
    if (RValue_GetKind(v) == KIND_OBJECT && v->obj && v->obj->objectKind == OBJECT_KIND_AUDIO_BUS)
        return static_cast<AudioBusStruct*>(v->obj);
    Error_Raise("%s argument %d incorrect type (%s) expecting a %s", Function_GetRecordName(g_CurrentBuiltin), i + 1,
                RValue_KindName(v), "Struct.AudioBus");
    return nullptr;
}

#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
#define UNUSED_ARGS (void)argc, (void)args, (void)result

BUILTIN(F_EmitterCreate) { UNUSED_ARGS; SetInt32(result, Audio_EmitterCreate()); }
BUILTIN(F_EmitterFree) { UNUSED_ARGS; Audio_EmitterFree(ZZGI32(args, 0)); }
BUILTIN(F_EmitterExists) { UNUSED_ARGS; SetBool(result, Audio_EmitterExists(ZZGI32(args, 0))); }
BUILTIN(F_EmitterPosition) {
    UNUSED_ARGS;
    Audio_EmitterSetPosition(ZZGI32(args, 0), ZZGR(args, 1), ZZGR(args, 2), ZZGR(args, 3));
}
BUILTIN(F_EmitterVelocity) {
    UNUSED_ARGS;
    Audio_EmitterSetVelocity(ZZGI32(args, 0), ZZGR(args, 1), ZZGR(args, 2), ZZGR(args, 3));
}
template <int C, bool Velocity>
BUILTIN(F_EmitterGetComponent) {
    UNUSED_ARGS;
    float v[3];
    if (Velocity) Audio_EmitterGetVelocity(ZZGI32(args, 0), v);
    else Audio_EmitterGetPosition(ZZGI32(args, 0), v);
    SetReal(result, v[C]);
}
BUILTIN(F_EmitterFalloff) {
    UNUSED_ARGS;
    Audio_EmitterSetFalloff(ZZGI32(args, 0), ZZGR(args, 1), ZZGR(args, 2), ZZGR(args, 3));
}
BUILTIN(F_EmitterGain) {
    UNUSED_ARGS;
    Audio_EmitterSetGain(ZZGI32(args, 0), ZZGR(args, 1), Given(args, argc, 2) ? ZZGI32(args, 2) : 0);
}
BUILTIN(F_EmitterGetGain) { UNUSED_ARGS; SetReal(result, Audio_EmitterGetGain(ZZGI32(args, 0))); }
BUILTIN(F_EmitterPitch) { UNUSED_ARGS; Audio_EmitterSetPitch(ZZGI32(args, 0), ZZGR(args, 1)); }
BUILTIN(F_EmitterGetPitch) { UNUSED_ARGS; SetReal(result, Audio_EmitterGetPitch(ZZGI32(args, 0))); }
BUILTIN(F_EmitterSetListenerMask) { UNUSED_ARGS; Audio_EmitterSetListenerMask(ZZGI32(args, 0), ZZGU32(args, 1)); }
BUILTIN(F_EmitterGetListenerMask) { UNUSED_ARGS; SetInt32(result, int32_t(Audio_EmitterGetListenerMask(ZZGI32(args, 0)))); }
BUILTIN(F_EmitterBus) {
    UNUSED_ARGS;
    const int32_t emitter = ZZGI32(args, 0);
    if (AudioBusStruct* b = BusArg(args, 1)) Audio_EmitterSetBus(emitter, b->handle);
    Builtin_SetUndefined(result);
}
BUILTIN(F_EmitterGetBus) {
    UNUSED_ARGS;
    const int32_t h = Audio_EmitterGetBus(ZZGI32(args, 0));
    SetStruct(result, h < 0 ? nullptr : AudioBus_FromHandle(h));
}

BUILTIN(F_ListenerPosition) { UNUSED_ARGS; Audio_ListenerSetPosition(0, ZZGF(args, 0), ZZGF(args, 1), ZZGF(args, 2)); }
BUILTIN(F_ListenerVelocity) { UNUSED_ARGS; Audio_ListenerSetVelocity(0, ZZGF(args, 0), ZZGF(args, 1), ZZGF(args, 2)); }
BUILTIN(F_ListenerOrientation) {
    UNUSED_ARGS;
    Audio_ListenerSetOrientation(0, ZZGF(args, 0), ZZGF(args, 1), ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5));
}
BUILTIN(F_ListenerSetPosition) {
    UNUSED_ARGS;
    Audio_ListenerSetPosition(ZZGI32(args, 0), ZZGF(args, 1), ZZGF(args, 2), ZZGF(args, 3));
}
BUILTIN(F_ListenerSetVelocity) {
    UNUSED_ARGS;
    Audio_ListenerSetVelocity(ZZGI32(args, 0), ZZGF(args, 1), ZZGF(args, 2), ZZGF(args, 3));
}
BUILTIN(F_ListenerSetOrientation) {
    UNUSED_ARGS;
    Audio_ListenerSetOrientation(ZZGI32(args, 0), ZZGF(args, 1), ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5),
                                 ZZGF(args, 6));
}
BUILTIN(F_ListenerGetData) { UNUSED_ARGS; SetInt32(result, Audio_ListenerGetData(ZZGI32(args, 0))); }
BUILTIN(F_MasterGain) { UNUSED_ARGS; Audio_ListenerSetGain(0, ZZGF(args, 0)); }
BUILTIN(F_SetMasterGain) { UNUSED_ARGS; Audio_ListenerSetGain(ZZGI32(args, 0), ZZGF(args, 1)); }
BUILTIN(F_GetMasterGain) { UNUSED_ARGS; SetReal(result, Audio_ListenerGetGain(ZZGI32(args, 0))); }
BUILTIN(F_SetListenerMask) { UNUSED_ARGS; Audio_ListenerSetGlobalMask(ZZGU32(args, 0)); }
BUILTIN(F_GetListenerMask) { UNUSED_ARGS; SetInt32(result, int32_t(Audio_ListenerGetGlobalMask())); }
BUILTIN(F_GetListenerCount) { UNUSED_ARGS; SetReal(result, Audio_ListenerGetCount()); }
BUILTIN(F_GetListenerInfo) { UNUSED_ARGS; SetReal(result, Audio_ListenerGetInfo(ZZGI32(args, 0))); }
BUILTIN(F_FalloffSetModel) { UNUSED_ARGS; Audio_EngineSetFalloffModel(ZZGI32(args, 0)); }

BUILTIN(F_BusCreate) { UNUSED_ARGS; SetStruct(result, Audio_BusCreate()); }
BUILTIN(F_EffectCreate) {
    if (argc < 1) return Error_Raise("audio_effect_create requires at least 1 argument");
    const int32_t type = ZZGI32(args, 0);
    const RValue* initial = nullptr;
    if (Given(args, argc, 1)) {
        if (RValue_GetKind(&args[1]) != KIND_OBJECT || !args[1].obj)
            return Error_Raise("%s argument %d incorrect type (%s) expecting a %s", "audio_effect_create", 2,
                               RValue_KindName(&args[1]), "Struct");
        initial = &args[1];
    }
    SetStruct(result, Audio_EffectStructCreate(type, initial));
}
BUILTIN(F_BusGetEmitters) {
    UNUSED_ARGS;
    AudioBusStruct* b = BusArg(args, 0);
    if (!b) return;
    const std::vector<int32_t> ids = Audio_BusGetEmitterIds(b->handle);
    ArrayRecord* record = RValue_NewOwnedArray(&result);
    for (int32_t id : ids) {
        RValue v;
        SetReal(v, id);
        ArrayRecord_Append(record, &v);
    }
}
BUILTIN(F_BusClearEmitters) {
    UNUSED_ARGS;
    if (AudioBusStruct* b = BusArg(args, 0)) Audio_BusClearEmitters(b->handle);
    Builtin_SetUndefined(result);
}

BUILTIN(F_CreateSyncGroup) { UNUSED_ARGS; SetInt32(result, Audio_SyncGroupCreate(ZZGI32(args, 0) > 0)); }
BUILTIN(F_DestroySyncGroup) { UNUSED_ARGS; Audio_SyncGroupFree(ZZGI32(args, 0)); }
BUILTIN(F_PlayInSyncGroup) {
    UNUSED_ARGS;
    const int32_t group = ZZGI32(args, 0);
    const int32_t sound = ZZGRefChecked(args, 1, REFTYPE_SOUND, nullptr, true, false);
    SetInt32(result, Audio_SyncGroupAddSound(group, sound));
}
BUILTIN(F_StartSyncGroup) { UNUSED_ARGS; Audio_SyncGroupPlay(ZZGI32(args, 0)); }
BUILTIN(F_PauseSyncGroup) { UNUSED_ARGS; Audio_SyncGroupPause(ZZGI32(args, 0)); }
BUILTIN(F_ResumeSyncGroup) { UNUSED_ARGS; Audio_SyncGroupResume(ZZGI32(args, 0)); }
BUILTIN(F_StopSyncGroup) { UNUSED_ARGS; Audio_SyncGroupStop(ZZGI32(args, 0)); }
BUILTIN(F_SyncGroupGetTrackPos) { UNUSED_ARGS; SetReal(result, Audio_SyncGroupGetPlaybackPosition(ZZGI32(args, 0))); }
BUILTIN(F_SyncGroupIsPlaying) { UNUSED_ARGS; SetBool(result, Audio_SyncGroupIsPlaying(ZZGI32(args, 0))); }
BUILTIN(F_SyncGroupIsPaused) { UNUSED_ARGS; SetBool(result, Audio_SyncGroupIsPaused(ZZGI32(args, 0))); }
BUILTIN(F_SyncGroupDebug) { UNUSED_ARGS; Builtin_SetUndefined(result); }

BUILTIN(F_AudioSystem) { UNUSED_ARGS; SetInt32(result, 1); }
BUILTIN(F_AudioSystemIsInitialised) { UNUSED_ARGS; SetBool(result, true); }
BUILTIN(F_AudioDebug) { UNUSED_ARGS; Audio_EngineSetDebugMode(ZZGB(args, 0)); }

template <const char* Line, bool AnswersFalse>
BUILTIN(F_Retired) {
    UNUSED_ARGS;
    GameConsole.Output("%s", Line);
    if (AnswersFalse) SetBool(result, false);
}
constexpr char kPlayMusic[] = "audio_play_music :: deprecated function\n";
constexpr char kStopMusic[] = "audio_stop_music :: deprecated function\n";
constexpr char kPauseMusic[] = "audio_pause_music :: deprecated function\n";
constexpr char kResumeMusic[] = "audio_resume_music :: deprecated function\n";
constexpr char kMusicGain[] = "audio_music_gain :: deprecated function\n";
constexpr char kMusicIsPlaying[] = "audio_music_is_playing :: deprecated function\n";

#undef BUILTIN
#undef UNUSED_ARGS

const BuiltinFunctionEntry kPlaces[] = {
    {"audio_listener_position", F_ListenerPosition, 3},
    {"audio_listener_velocity", F_ListenerVelocity, 3},
    {"audio_listener_orientation", F_ListenerOrientation, 6},
    {"audio_listener_set_position", F_ListenerSetPosition, 4},
    {"audio_listener_set_velocity", F_ListenerSetVelocity, 4},
    {"audio_listener_set_orientation", F_ListenerSetOrientation, 7},
    {"audio_listener_get_data", F_ListenerGetData, 1},
    {"audio_master_gain", F_MasterGain, 1},
    {"audio_set_master_gain", F_SetMasterGain, 2},
    {"audio_get_master_gain", F_GetMasterGain, 1},
    {"audio_get_listener_count", F_GetListenerCount, 0},
    {"audio_get_listener_info", F_GetListenerInfo, 1},
    {"audio_falloff_set_model", F_FalloffSetModel, 1},
    {"audio_emitter_create", F_EmitterCreate, 0},
    {"audio_emitter_free", F_EmitterFree, 1},
    {"audio_emitter_exists", F_EmitterExists, 1},
    {"audio_emitter_position", F_EmitterPosition, 4},
    {"audio_emitter_get_x", F_EmitterGetComponent<0, false>, 1},
    {"audio_emitter_get_y", F_EmitterGetComponent<1, false>, 1},
    {"audio_emitter_get_z", F_EmitterGetComponent<2, false>, 1},
    {"audio_emitter_velocity", F_EmitterVelocity, 4},
    {"audio_emitter_get_vx", F_EmitterGetComponent<0, true>, 1},
    {"audio_emitter_get_vy", F_EmitterGetComponent<1, true>, 1},
    {"audio_emitter_get_vz", F_EmitterGetComponent<2, true>, 1},
    {"audio_emitter_falloff", F_EmitterFalloff, 4},
    // The optional fade time needs any count.
    {"audio_emitter_gain", F_EmitterGain, 2},
    {"audio_emitter_get_gain", F_EmitterGetGain, 1},
    {"audio_emitter_pitch", F_EmitterPitch, 2},
    {"audio_emitter_get_pitch", F_EmitterGetPitch, 1},
    {"audio_emitter_set_listener_mask", F_EmitterSetListenerMask, 2},
    {"audio_emitter_get_listener_mask", F_EmitterGetListenerMask, 1},
    {"audio_emitter_bus", F_EmitterBus, 2},
    {"audio_emitter_get_bus", F_EmitterGetBus, 1},
    {"audio_system", F_AudioSystem, 0},
    {"audio_system_is_initialised", F_AudioSystemIsInitialised, 0},
    {"audio_play_music", F_Retired<kPlayMusic, false>, 2},
    {"audio_stop_music", F_Retired<kStopMusic, false>, 0},
    {"audio_pause_music", F_Retired<kPauseMusic, false>, 0},
    {"audio_resume_music", F_Retired<kResumeMusic, false>, 0},
    {"audio_music_gain", F_Retired<kMusicGain, false>, 2},
    {"audio_music_is_playing", F_Retired<kMusicIsPlaying, true>, 0},
    {"audio_set_listener_mask", F_SetListenerMask, 1},
    {"audio_get_listener_mask", F_GetListenerMask, 0},
    {"audio_create_sync_group", F_CreateSyncGroup, 1},
    {"audio_destroy_sync_group", F_DestroySyncGroup, 1},
    {"audio_play_in_sync_group", F_PlayInSyncGroup, 4},
    {"audio_start_sync_group", F_StartSyncGroup, 1},
    {"audio_pause_sync_group", F_PauseSyncGroup, 1},
    {"audio_resume_sync_group", F_ResumeSyncGroup, 1},
    {"audio_stop_sync_group", F_StopSyncGroup, 1},
    {"audio_sync_group_get_track_pos", F_SyncGroupGetTrackPos, 1},
    {"audio_sync_group_is_playing", F_SyncGroupIsPlaying, 1},
    {"audio_sync_group_is_paused", F_SyncGroupIsPaused, 1},
    {"audio_sync_group_debug", F_SyncGroupDebug, 1},
    {"audio_bus_create", F_BusCreate, 0},
    {"audio_effect_create", F_EffectCreate, -1},
    {"audio_bus_get_emitters", F_BusGetEmitters, 1},
    {"audio_bus_clear_emitters", F_BusClearEmitters, 1},
    {"audio_debug", F_AudioDebug, 1},
};

}  // namespace

std::span<const BuiltinFunctionEntry> AudioPlaceFunctions_Builtins() { return kPlaces; }
