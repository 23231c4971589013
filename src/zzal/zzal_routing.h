// The library's operations that place and route sound: emitters, the one
// listener, buses with their eight effect slots, effects and their
// parameters, the falloff model, and sync groups. Result codes and the last
// message as in zzal.h; main thread only.
#pragma once
#include <cstdint>

#include "zzal/zzal.h"

// ---- emitters ---------------------------------------------------------------------------------

uint32_t ZZAL_EmitterCreate(int32_t* index);
uint32_t ZZAL_EmitterExists(int32_t index, int32_t* flag);
uint32_t ZZAL_EmitterFree(int32_t index);
uint32_t ZZAL_EmitterGetBus(int32_t index, int32_t* bus);
uint32_t ZZAL_EmitterSetBus(int32_t index, int32_t bus);
uint32_t ZZAL_EmitterGetGain(int32_t index, float* gain);
uint32_t ZZAL_EmitterGetPitch(int32_t index, float* pitch);
uint32_t ZZAL_EmitterGetListenerMask(int32_t index, uint32_t* mask);
uint32_t ZZAL_EmitterGetPosition(int32_t index, float* x, float* y, float* z);
uint32_t ZZAL_EmitterGetVelocity(int32_t index, float* x, float* y, float* z);
uint32_t ZZAL_EmitterSetPosition(int32_t index, double x, double y, double z);
uint32_t ZZAL_EmitterSetVelocity(int32_t index, double x, double y, double z);
uint32_t ZZAL_EmitterSetFalloff(int32_t index, double reference, double maximum, double factor);
uint32_t ZZAL_EmitterSetGain(int32_t index, double gain, int32_t milliseconds);
uint32_t ZZAL_EmitterSetPitch(int32_t index, double pitch);
uint32_t ZZAL_EmitterSetListenerMask(int32_t index, uint32_t mask);

// ---- the listener -----------------------------------------------------------------------------

struct ZZAL_ListenerData {
    float x, y, z;
    float vx, vy, vz;
    float atX, atY, atZ;
    float upX, upY, upZ;
};
struct ZZAL_ListenerInfo {
    const char* name;
    uint32_t mask;
    int32_t index;
};
uint32_t ZZAL_ListenerGetCount(int32_t* count);
uint32_t ZZAL_ListenerGetInfo(int32_t index, ZZAL_ListenerInfo* info);
uint32_t ZZAL_ListenerGetData(int32_t index, ZZAL_ListenerData* data);
uint32_t ZZAL_ListenerGetGain(int32_t index, float* gain);
uint32_t ZZAL_ListenerSetGain(int32_t index, float gain);
uint32_t ZZAL_ListenerSetPosition(int32_t index, float x, float y, float z);
uint32_t ZZAL_ListenerSetVelocity(int32_t index, float x, float y, float z);
uint32_t ZZAL_ListenerSetOrientation(int32_t index, float atX, float atY, float atZ, float upX, float upY, float upZ);
uint32_t ZZAL_ListenerGetGlobalMask(uint32_t* mask);
uint32_t ZZAL_ListenerSetGlobalMask(uint32_t mask);

// ---- buses and effects ------------------------------------------------------------------------

uint32_t ZZAL_BusCreate(int32_t* handle);
uint32_t ZZAL_BusDestroy(int32_t handle);
uint32_t ZZAL_BusClearEmitters(int32_t handle);
uint32_t ZZAL_BusGetNumEmitters(int32_t handle, int32_t* count);
uint32_t ZZAL_BusGetEmitterIds(int32_t handle, int32_t* ids);
uint32_t ZZAL_BusGetEffect(int32_t handle, int32_t slot, int32_t* effect);
uint32_t ZZAL_BusSetEffect(int32_t handle, int32_t slot, int32_t effect);
uint32_t ZZAL_BusClearEffect(int32_t handle, int32_t slot);
uint32_t ZZAL_BusGetParameter(int32_t handle, int32_t parameter, double* value);
uint32_t ZZAL_BusSetParameter(int32_t handle, int32_t parameter, double value);
// `parameters`: bypass, then the kind's parameters in order (null: the defaults).
uint32_t ZZAL_EffectCreate(int32_t kind, const double* parameters, int32_t* handle);
uint32_t ZZAL_EffectDestroy(int32_t handle);
uint32_t ZZAL_EffectSetParameter(int32_t handle, int32_t index, double value);
uint32_t ZZAL_EffectSetSubEffect(int32_t handle, int32_t place, int32_t effect);

// Ids 0 to 8: none, the six distance models, and the two that fade to silence at the maximum distance.
uint32_t ZZAL_EngineSetFalloffModel(int32_t model);

// ---- sync groups -------------------------------------------------------------------------------

uint32_t ZZAL_SyncGroupCreate(int32_t loop, int32_t* index);
uint32_t ZZAL_SyncGroupFree(int32_t index);
uint32_t ZZAL_SyncGroupAddSound(int32_t index, int32_t asset, int32_t* track);
uint32_t ZZAL_SyncGroupPlay(int32_t index);
uint32_t ZZAL_SyncGroupPause(int32_t index);
uint32_t ZZAL_SyncGroupResume(int32_t index);
uint32_t ZZAL_SyncGroupStop(int32_t index);
uint32_t ZZAL_SyncGroupIsPlaying(int32_t index, int32_t* flag);
uint32_t ZZAL_SyncGroupIsPaused(int32_t index, int32_t* flag);
uint32_t ZZAL_SyncGroupGetPlaybackPosition(int32_t index, float* seconds);
