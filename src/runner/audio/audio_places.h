// The guarded entry points of emitters, the listener, buses, sync groups and
// the falloff model: each answers a fixed default when audio is off or the
// library is not running, and passes the library's result through the check.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "runner/code/builtins.h"

int32_t Audio_EmitterCreate();
void Audio_EmitterFree(int32_t emitter);
bool Audio_EmitterExists(int32_t emitter);
void Audio_EmitterSetPosition(int32_t emitter, double x, double y, double z);
void Audio_EmitterGetPosition(int32_t emitter, float out[3]);
void Audio_EmitterSetVelocity(int32_t emitter, double x, double y, double z);
void Audio_EmitterGetVelocity(int32_t emitter, float out[3]);
void Audio_EmitterSetFalloff(int32_t emitter, double reference, double maximum, double factor);
void Audio_EmitterSetGain(int32_t emitter, double gain, int32_t milliseconds);
float Audio_EmitterGetGain(int32_t emitter);
void Audio_EmitterSetPitch(int32_t emitter, double pitch);
float Audio_EmitterGetPitch(int32_t emitter);
void Audio_EmitterSetListenerMask(int32_t emitter, uint32_t mask);
uint32_t Audio_EmitterGetListenerMask(int32_t emitter);
void Audio_EmitterSetBus(int32_t emitter, int32_t bus);
// The bus handle, or -1.
int32_t Audio_EmitterGetBus(int32_t emitter);

void Audio_ListenerSetPosition(int32_t listener, float x, float y, float z);
void Audio_ListenerSetVelocity(int32_t listener, float x, float y, float z);
void Audio_ListenerSetOrientation(int32_t listener, float ax, float ay, float az, float ux, float uy, float uz);
void Audio_ListenerSetGain(int32_t listener, float gain);
float Audio_ListenerGetGain(int32_t listener);
void Audio_ListenerSetGlobalMask(uint32_t mask);
uint32_t Audio_ListenerGetGlobalMask();
int32_t Audio_ListenerGetCount();
// A new ds_map index, or -1.
int32_t Audio_ListenerGetData(int32_t listener);
int32_t Audio_ListenerGetInfo(int32_t listener);
void Audio_EngineSetFalloffModel(int32_t model);

void Audio_BusSetParameter(int32_t bus, int32_t index, double value);
double Audio_BusGetParameter(int32_t bus, int32_t index);
void Audio_BusDestroy(int32_t bus);
std::vector<int32_t> Audio_BusGetEmitterIds(int32_t bus);
void Audio_BusClearEmitters(int32_t bus);

int32_t Audio_SyncGroupCreate(bool loop);
void Audio_SyncGroupFree(int32_t group);
int32_t Audio_SyncGroupAddSound(int32_t group, int32_t sound);
void Audio_SyncGroupPlay(int32_t group);
void Audio_SyncGroupPause(int32_t group);
void Audio_SyncGroupResume(int32_t group);
void Audio_SyncGroupStop(int32_t group);
float Audio_SyncGroupGetPlaybackPosition(int32_t group);
bool Audio_SyncGroupIsPlaying(int32_t group);
bool Audio_SyncGroupIsPaused(int32_t group);

// The builtins of emitters, the listener, buses and effects, sync groups, the
// engine and the retired music calls, and the one ordered registration of
// every audio builtin.
std::span<const BuiltinFunctionEntry> AudioSoundFunctions_Builtins();
std::span<const BuiltinFunctionEntry> AudioPlaceFunctions_Builtins();
// The 117 names in their registration order (the names not built yet included).
std::span<const char* const> AudioFunctions_Order();
