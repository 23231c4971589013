// The device layer's output side: the output device record and its speaker
// layout, the source gain step, the bus graph with its effects and emitter
// records, the running gain fades, and the software mixer the device's thread
// calls once a period.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "zzal/zzal_internal.h"

namespace zzal {

// ---- output devices ---------------------------------------------------------------------

constexpr int32_t kSpeakerLfe = 3;
constexpr int32_t kPanRows = 512;

struct OutputDevice {
    AudioDevice* sink = nullptr;  // what hands the blocks on; null for a record made by a test
    int32_t format = 0x1103;
    uint32_t frequency = 48000;
    uint32_t updateSize = 1600;
    uint32_t listenerMask = 1;
    int32_t channels = 2;
    int32_t speakers[9] = {};
    float pan[kPanRows][9] = {};
    bool resync = false;
    bool stereoDup = false;
    bool null = false;
};

// Fills channel count, speaker ids and the panning table from the format code.
void ComputeSpeakerLayout(OutputDevice* d);
// Applies the configuration string of `key` to the first `length` entries.
void ParseSpeakerLayout(const char* key, float* angles, int32_t* speakers, int32_t length);
// There is no configuration source: every lookup answers its default unless a
// test installs a lookup.
using ConfigLookup = const char* (*)(const char* key);
void Config_SetLookup(ConfigLookup lookup);
const char* GetConfigString(const char* section, const char* key, const char* fallback);
int32_t GetConfigBool(const char* section, const char* key, int32_t fallback);

// The output device: the platform's default, else the null device with the
// two warning lines. Never null.
OutputDevice* OpenOutputDevice();
// Stops the device's thread, then frees it. Never call under a library lock.
void CloseOutputDevice(OutputDevice* d);
// Starts asking the device for periods.
bool StartOutputDevice(OutputDevice* d);
// Raised by a lost or changed default device; the tick tests and clears it.
void RaiseDeviceChange();
bool IsDeviceChangePending();
// Back to the state of process start (the library quits).
void DeviceFlags_Reset();
// 0x310 without a device: the capture devices' names, each ending in a zero
// byte, the list ending in an empty name; 0x1005 with a device: its name.
const char* DeviceGetString(const OutputDevice* device, uint32_t code);

// ---- source gains -------------------------------------------------------------------------

struct MixerGains {
    float gains[9] = {};
    float pitchShift = 1.0f;
};
void ComputeSourceGains(const OutputDevice& d, const AudioContext& c, const ALsource& s, float gain, bool pan,
                        MixerGains* out);
// The pan row of a listener-space direction (x right, z behind).
int32_t PanIndex(float x, float z);
// Distance attenuation before the source gain and the cone.
float DistanceAttenuation(uint32_t model, float dist, float ref, float max, float rolloff);

// ---- effects and buses ----------------------------------------------------------------------

// An effect processes an interleaved block in place on the device thread.
class AudioEffect {
public:
    AudioEffect();
    virtual ~AudioEffect() = default;
    virtual void Reset(int32_t rate, int32_t channels) = 0;
    virtual void Process(float* samples, int32_t channels, int32_t frames) = 0;
    virtual void Update(int32_t index, double value) = 0;
    int32_t id;
    bool bypass = false;
};

// Effect kind 2, also every bus's own gain stage: the gain glides once per
// frame towards its target, which an update sets together with the current value.
class GainEffect : public AudioEffect {
public:
    explicit GainEffect(double gain = 1.0) : target(gain), current(gain) {}
    void Reset(int32_t, int32_t) override {}
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void Update(int32_t index, double value) override;
    double target, current;
};

// Makes an effect of a kind (0 to 11) from its parameter block (bypass first,
// then the kind's parameters in order; null gives the defaults); empty for
// any other kind.
std::shared_ptr<AudioEffect> CreateEffect(int32_t kind, const double* parameters, int32_t rate, int32_t channels);

struct AudioEmitter;

struct MixBus {
    uint32_t id = 0;
    uint8_t bypass = 0;
    GainEffect gain;
    std::shared_ptr<AudioEffect> slots[8];
    AudioBuffer buffer;
    std::vector<AudioEmitter*> emitters;
};

class BusGraph {
public:
    BusGraph();
    ~BusGraph();
    HostMutex lock;
    MixBus main;
    std::vector<MixBus*> buses;
    AudioBuffer scratch;
    AudioBuffer direct;
    std::map<int32_t, std::shared_ptr<AudioEffect>> effects;

    uint32_t CreateBus();
    void DestroyBus(MixBus* bus);
    MixBus* FindBus(uint32_t id);
    int32_t RegisterEffect(int32_t kind, const double* parameters, int32_t rate, int32_t channels);
    void UnregisterEffect(int32_t id);
    std::shared_ptr<AudioEffect> FindEffect(int32_t id);
    void SetSlot(MixBus* bus, int32_t slot, std::shared_ptr<AudioEffect> effect);
    std::shared_ptr<AudioEffect> GetSlot(MixBus* bus, int32_t slot);
    void Route(AudioEmitter* e, MixBus* bus);
    void RouteToMain(AudioEmitter* e) { Route(e, &main); }
    void SetBypass(MixBus* bus, bool on);
    bool GetBypass(MixBus* bus);
    float GetGain(MixBus* bus);
    void SetGain(MixBus* bus, float gain);
    void DeviceChanged(int32_t rate, int32_t channels);
    void Resize(int32_t sourceChannels, int32_t outputChannels, int32_t frames);
    // Runs the buses into the main bus and adds the main bus into `out`.
    void Mix(float* out, int32_t channels, int32_t frames);

private:
    uint32_t m_nextBusId = 1;
};
extern BusGraph* g_busGraph;

struct AudioNoise;

struct AudioEmitter {
    float position[3] = {}, velocity[3] = {};
    bool active = false;
    float referenceDistance = 100.0f, maxDistance = 100000.0f, falloffFactor = 1.0f;
    GainFade gain;
    float pitch = 1.0f;
    uint32_t listenerMask = 1;
    std::vector<AudioNoise*> noises;
    MixBus* bus = nullptr;
    void Reset();
    size_t AddNoise(AudioNoise* n);
    void RemoveNoise(AudioNoise* n);
    void SetBus(MixBus* b);
};

// The emitter table (slots are never removed, only made inactive), the
// listener and the falloff model.
extern std::vector<AudioEmitter*> g_emitters;
extern uint32_t g_globalListenerMask;
// The emitter in a slot, active or not; null out of range.
AudioEmitter* Emitter_At(int32_t index);
// An active emitter; null otherwise.
AudioEmitter* Emitter_Find(int32_t index);
// The distance model code of the stored falloff model (-1 for an unknown one).
int32_t Falloff_Code();
void Listener_Create();
// The tick's steps: the listener pushed to the context; emitters' positions
// and velocities pushed to their voices' sources.
void Listener_Update();
void Emitters_Tick();
void Routing_Destroy();
// Sync groups: the tick's settling step, pause and resume of every group, and the table's end.
void SyncGroups_Tick();
void SyncGroups_PauseAll();
void SyncGroups_ResumeAll();
void SyncGroups_Destroy();
// Every voice record is about to be destroyed (the voice count changes):
// emitters and sync groups drop their pointers to them, a group becoming
// stopped. The voices were stopped at once before.
void Emitters_ForgetVoices();
void SyncGroups_ForgetVoices();

// ---- the mixer ------------------------------------------------------------------------------

// The position step of a source on its buffer, in 1/16384 frames per frame.
uint32_t MixStep(const ALsource& s, const ALbuffer& b, uint32_t deviceFrequency);
// Stereo-source weight of source channel j on output channel k.
float StereoSpeakerCoefficient(const OutputDevice& d, int32_t sourceChannels, int32_t outputChannels, int32_t j,
                               int32_t k);
void MixSourceGains(int32_t sourceChannels, const float* scratch, int32_t outputChannels, float* out,
                    float* current, const float* target, int32_t rampFrames, int32_t frames,
                    const OutputDevice& d);
// A source at the output's rate on a whole frame is copied, not resampled.
// Set, every source goes through the resampler (the tests compare the two).
extern bool g_mixResampleAlways;
void MixPeriod(OutputDevice* d, void* out, int32_t frames, bool pan);
void AdvanceSources(OutputDevice* d, int32_t frames);
void CatchUpAfterDeviceSwitch(OutputDevice* d, int32_t frames);
// The mixer's clocks (process-wide; back to 0 when the library quits).
extern int64_t g_lastMixTime;
extern int64_t g_mixClock;
extern double g_mixCarry;
// The listener setters of the context (codes as the device layer's).
void SetListenerVector(uint32_t code, float x, float y, float z);
void SetListenerFloat(uint32_t code, float value);
void SetListenerValues(uint32_t code, const float* values);

}  // namespace zzal
