// What scripts see of the library's buses and effects: a bus struct owns one
// library bus; an effect struct owns no library object by itself but makes
// one library effect each time it is put into a bus slot and forwards every
// parameter change to all of them. The main bus (handle 0) lives from
// Audio_Init to the end of the run.
//
// Structs die on the collector's thread too: the library calls their
// destruction needs wait in a queue the main thread empties each audio tick.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runner/core/object.h"

// Object kinds of the two struct families (unused by every other kind).
enum : int32_t { OBJECT_KIND_AUDIO_BUS = 26, OBJECT_KIND_AUDIO_EFFECT = 27 };

struct AudioParamInfo {
    const char* name;
    double minimum, maximum, fallback;
    bool integer;
};

class AudioEffectStruct;

class AudioBusStruct : public ZZObjectBase {
public:
    explicit AudioBusStruct(int32_t handle);
    ~AudioBusStruct() override;
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    void Free(bool keepSmallMap) override;
    void FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) override;

    void SetParameter(int32_t index, double value);
    void SetEffect(int32_t slot, AudioEffectStruct* effect);
    AudioEffectStruct* GetEffect(int32_t slot) const { return slot >= 0 && slot < 8 ? slots[slot] : nullptr; }

    int32_t handle;
    std::vector<double> values;
    AudioEffectStruct* slots[8] = {};
};

class AudioEffectStruct : public ZZObjectBase {
public:
    explicit AudioEffectStruct(int32_t type);
    ~AudioEffectStruct() override;
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    void Free(bool keepSmallMap) override;
    void FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) override;

    // A new library instance with the current values; its handle, or -1.
    virtual int32_t CreateInstance();
    void SetParameter(int32_t index, double value);
    // The frequency rule of the five filters: 10 up to 0.45 times the output rate.
    void SetFrequency(double value);
    virtual void ReleaseInstance(int32_t handle);
    const AudioParamInfo* GetParameterTable(int32_t* count) const;
    bool IsFilter() const;

    int32_t type;
    std::vector<double> values;
    std::vector<int32_t> instances;
};

// The EQ: eight filter structs as bands (locut, loshelf, eq1-eq4, hishelf, hicut).
class EQEffectStruct : public AudioEffectStruct {
public:
    EQEffectStruct();
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    int32_t CreateInstance() override;
    void ReleaseInstance(int32_t handle) override;
    AudioEffectStruct* bands[8] = {};

private:
    // The band instances made for each EQ instance, released with it.
    std::vector<std::pair<int32_t, std::vector<int32_t>>> m_bandInstances;
};

const AudioParamInfo* AudioBus_GetParameterTable(int32_t* count);
const AudioParamInfo* AudioEffect_GetParameterTable(int32_t type, int32_t* count);

// A new bus struct with its library bus, or null (audio off, library refusal).
AudioBusStruct* Audio_BusCreate();
// From Audio_Init: the main bus exists from here on; its struct is made when
// first asked for (AudioBus_GetMain, AudioBus_FromHandle(0)).
void AudioBus_MainDue();
void AudioBus_CreateMain();
AudioBusStruct* AudioBus_GetMain();
AudioBusStruct* AudioBus_FromHandle(int32_t handle);
// A new effect struct of type 0-11 with the initial values of `initial` (a
// struct value, or null), or null.
AudioEffectStruct* Audio_EffectStructCreate(int32_t type, const RValue* initial);
AudioEffectStruct* AudioEffectStruct_Make(int32_t type, const RValue* initial);

// The library releases queued by collected structs, carried out here. Main
// thread only.
void AudioStructs_ProcessReleases();
// The run is over: the main bus and the queue are forgotten.
void AudioStructs_Reset();
size_t AudioStructs_PendingReleases();
