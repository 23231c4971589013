// Emitters, the listener, the bus and effect operations and the falloff model.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "zzal/zzal_effects.h"
#include "zzal/zzal_routing.h"
#include "zzal/zzal_voices.h"

namespace zzal {

std::vector<AudioEmitter*> g_emitters;
uint32_t g_globalListenerMask = 1;

namespace {

struct ListenerRecord {
    float position[3] = {}, velocity[3] = {};
    float at[3] = {0, 0, 1}, up[3] = {0, 1, 0};
    float gain = 1.0f;
};
ListenerRecord* g_listener = nullptr;
int32_t g_falloffModel = 0;

constexpr uint32_t kFalloffCodes[9] = {0, 0xD001, 0xD002, 0xD003, 0xD004, 0xD005, 0xD006, 0xD007, 0xD008};

uint32_t NullPointer() { return Fail(ZZAL_NULL_POINTER, "A given parameter was nullptr\n"); }
uint32_t NoEmitter() { return Fail(ZZAL_NO_OBJECT, "Index did not map to an existing audio emitter\n"); }
uint32_t NoBus() { return Fail(ZZAL_NO_OBJECT, "Handle did not map to an existing audio bus\n"); }
uint32_t NoEffect() { return Fail(ZZAL_NO_OBJECT, "Handle did not map to an existing audio effect\n"); }
uint32_t NoMixer() { return Fail(ZZAL_NOT_INITIALISED, "Audio mixer has not been initialised\n"); }

// The listener for an index, or the failure to answer.
uint32_t FindListener(int32_t index) {
    if (!g_listener) return Fail(ZZAL_NOT_INITIALISED, "Audio listener has not been initialised\n");
    if (index != 0) return Fail(ZZAL_NO_OBJECT, "Index did not map to an existing audio listener\n");
    return ZZAL_OK;
}

// The voices of an emitter that still play for it and hold a source.
template <typename F>
void ForLiveVoices(AudioEmitter* e, F&& f) {
    for (AudioNoise* n : e->noises)
        if (n && n->emitter == e && n->active && !n->fading && Noise_Source(n) != 0) f(n);
}

}  // namespace

AudioEmitter* Emitter_At(int32_t index) {
    return index >= 0 && size_t(index) < g_emitters.size() ? g_emitters[size_t(index)] : nullptr;
}

AudioEmitter* Emitter_Find(int32_t index) {
    AudioEmitter* e = Emitter_At(index);
    return e && e->active ? e : nullptr;
}

int32_t Falloff_Code() {
    if (g_falloffModel < 0 || g_falloffModel > 8) {
        Log(2, "Audio falloff is an unknown model\n");
        return -1;
    }
    return int32_t(kFalloffCodes[g_falloffModel]);
}

void Listener_Create() {
    delete g_listener;
    g_listener = new ListenerRecord;
    g_globalListenerMask = 1;
    g_falloffModel = 0;
}

void Listener_Update() {
    if (!g_listener) return;
    SetListenerVector(0x1004, g_listener->position[0], g_listener->position[1], g_listener->position[2]);
    ZZAL_CHECK("Setting listener position");
    SetListenerVector(0x1006, g_listener->velocity[0], g_listener->velocity[1], g_listener->velocity[2]);
    ZZAL_CHECK("Setting listener velocity");
    const float orientation[6] = {g_listener->at[0], g_listener->at[1], g_listener->at[2],
                                  g_listener->up[0], g_listener->up[1], g_listener->up[2]};
    SetListenerValues(0x100F, orientation);
    ZZAL_CHECK("Setting listener orientation");
}

void Emitters_Tick() {
    for (AudioEmitter* e : g_emitters) {
        if (!e || !e->active) continue;
        for (AudioNoise* n : e->noises) {
            // A slot whose voice has since gone to another sound is left alone.
            if (!n || n->emitter != e) continue;
            const uint32_t s = Noise_Source(n);
            Al_Source3f(s, 0x1004, e->position[0], e->position[1], e->position[2]);
            ZZAL_CHECK("Setting source position");
            Al_Source3f(s, 0x1006, e->velocity[0], e->velocity[1], e->velocity[2]);
            ZZAL_CHECK("Setting source velocity");
        }
    }
}

void Emitters_ForgetVoices() {
    for (AudioEmitter* e : g_emitters)
        if (e) e->noises.assign(e->noises.size(), nullptr);
}

void Routing_Destroy() {
    for (AudioEmitter* e : g_emitters) delete e;
    g_emitters.clear();
    delete g_listener;
    g_listener = nullptr;
    g_globalListenerMask = 1;
    g_falloffModel = 0;
}

}  // namespace zzal

using namespace zzal;

// ---- emitters ---------------------------------------------------------------------------------

uint32_t ZZAL_EmitterCreate(int32_t* index) {
    if (!index) return NullPointer();
    size_t i = 0;
    while (i < g_emitters.size() && g_emitters[i]->active) ++i;
    if (i == g_emitters.size()) g_emitters.push_back(new AudioEmitter);
    AudioEmitter* e = g_emitters[i];
    e->Reset();
    e->listenerMask = g_globalListenerMask;
    e->active = true;
    *index = int32_t(i);
    return ZZAL_OK;
}

uint32_t ZZAL_EmitterExists(int32_t index, int32_t* flag) {
    if (!flag) return NullPointer();
    *flag = Emitter_Find(index) ? 1 : 0;
    return ZZAL_OK;
}

uint32_t ZZAL_EmitterFree(int32_t index) {
    AudioEmitter* e = Emitter_Find(index);
    if (!e) return NoEmitter();
    ForLiveVoices(e, [](AudioNoise* n) { Voice_Stop(n, false); });
    if (g_busGraph) g_busGraph->RouteToMain(e);
    e->active = false;
    return ZZAL_OK;
}

uint32_t ZZAL_EmitterGetBus(int32_t index, int32_t* bus) {
    if (!bus) return NullPointer();
    AudioEmitter* e = Emitter_Find(index);
    if (!e) return NoEmitter();
    if (!e->bus) return NoBus();
    *bus = int32_t(e->bus->id);
    return ZZAL_OK;
}

uint32_t ZZAL_EmitterSetBus(int32_t index, int32_t handle) {
    if (!g_busGraph) return NoMixer();
    MixBus* bus = g_busGraph->FindBus(uint32_t(handle));
    if (!bus || handle < 0) return NoBus();
    AudioEmitter* e = Emitter_Find(index);
    if (!e) return NoEmitter();
    g_busGraph->Route(e, bus);
    return ZZAL_OK;
}

uint32_t ZZAL_EmitterGetGain(int32_t index, float* gain) {
    if (!gain) return NullPointer();
    AudioEmitter* e = Emitter_Find(index);
    if (!e) return NoEmitter();
    *gain = e->gain.Value();
    return ZZAL_OK;
}

uint32_t ZZAL_EmitterGetPitch(int32_t index, float* pitch) {
    if (!pitch) return NullPointer();
    AudioEmitter* e = Emitter_Find(index);
    if (!e) return NoEmitter();
    *pitch = e->pitch;
    return ZZAL_OK;
}

uint32_t ZZAL_EmitterGetListenerMask(int32_t index, uint32_t* mask) {
    if (!mask) return NullPointer();
    AudioEmitter* e = Emitter_Find(index);
    if (!e) return NoEmitter();
    *mask = e->listenerMask;
    return ZZAL_OK;
}

uint32_t ZZAL_EmitterGetPosition(int32_t index, float* x, float* y, float* z) {
    if (!x || !y || !z) return NullPointer();
    AudioEmitter* e = Emitter_Find(index);
    if (!e) return NoEmitter();
    *x = e->position[0], *y = e->position[1], *z = e->position[2];
    return ZZAL_OK;
}

uint32_t ZZAL_EmitterGetVelocity(int32_t index, float* x, float* y, float* z) {
    if (!x || !y || !z) return NullPointer();
    AudioEmitter* e = Emitter_Find(index);
    if (!e) return NoEmitter();
    *x = e->velocity[0], *y = e->velocity[1], *z = e->velocity[2];
    return ZZAL_OK;
}

uint32_t ZZAL_EmitterSetPosition(int32_t index, double x, double y, double z) {
    AudioEmitter* e = Emitter_Find(index);
    if (!e) return NoEmitter();
    e->position[0] = float(x), e->position[1] = float(y), e->position[2] = float(z);
    return ZZAL_OK;
}

uint32_t ZZAL_EmitterSetVelocity(int32_t index, double x, double y, double z) {
    AudioEmitter* e = Emitter_Find(index);
    if (!e) return NoEmitter();
    e->velocity[0] = float(x), e->velocity[1] = float(y), e->velocity[2] = float(z);
    return ZZAL_OK;
}

uint32_t ZZAL_EmitterSetFalloff(int32_t index, double reference, double maximum, double factor) {
    AudioEmitter* e = Emitter_Find(index);
    if (!e) return NoEmitter();
    e->referenceDistance = float(reference);
    e->maxDistance = float(maximum);
    e->falloffFactor = float(factor);
    ForLiveVoices(e, [e](AudioNoise* n) {
        const uint32_t s = Noise_Source(n);
        Al_Sourcef(s, 0x1020, e->referenceDistance);
        ZZAL_CHECK("Setting source reference distance");
        Al_Sourcef(s, 0x1023, e->maxDistance);
        ZZAL_CHECK("Setting source max distance");
        Al_Sourcef(s, 0x1021, e->falloffFactor);
        ZZAL_CHECK("Setting source rolloff factor");
    });
    return ZZAL_OK;
}

uint32_t ZZAL_EmitterSetGain(int32_t index, double gain, int32_t milliseconds) {
    AudioEmitter* e = Emitter_Find(index);
    if (!e) return NoEmitter();
    // Not-a-number counts as below 0.
    if (!(gain >= 0.0)) gain = 0.0;
    e->gain.Set(float(gain), std::max(milliseconds, 0));
    ForLiveVoices(e, [](AudioNoise* n) {
        Al_Sourcef(Noise_Source(n), 0x100A, Noise_Gain(n));
        ZZAL_CHECK("Setting source gain");
    });
    return ZZAL_OK;
}

uint32_t ZZAL_EmitterSetPitch(int32_t index, double pitch) {
    AudioEmitter* e = Emitter_Find(index);
    if (!e) return NoEmitter();
    if (!(pitch >= DBL_MIN)) pitch = DBL_MIN;
    e->pitch = float(pitch);
    ForLiveVoices(e, [](AudioNoise* n) {
        Al_Sourcef(Noise_Source(n), 0x1003, Noise_Pitch(n));
        ZZAL_CHECK("Setting source pitch");
    });
    return ZZAL_OK;
}

uint32_t ZZAL_EmitterSetListenerMask(int32_t index, uint32_t mask) {
    AudioEmitter* e = Emitter_Find(index);
    if (!e) return NoEmitter();
    e->listenerMask = mask;
    ForLiveVoices(e, [mask](AudioNoise* n) {
        n->listenerMask = mask;
        Al_SourceListenerMask(Noise_Source(n), mask);
        ZZAL_CHECK("Setting source listener mask");
    });
    return ZZAL_OK;
}

// ---- the listener -----------------------------------------------------------------------------

uint32_t ZZAL_ListenerGetCount(int32_t* count) {
    if (!count) return NullPointer();
    *count = 1;
    return ZZAL_OK;
}

uint32_t ZZAL_ListenerGetInfo(int32_t index, ZZAL_ListenerInfo* info) {
    if (!info) return NullPointer();
    if (uint32_t r = FindListener(index)) return r;
    *info = ZZAL_ListenerInfo{"default", 1u << index, index};
    return ZZAL_OK;
}

uint32_t ZZAL_ListenerGetData(int32_t index, ZZAL_ListenerData* d) {
    if (!d) return NullPointer();
    if (uint32_t r = FindListener(index)) return r;
    const ListenerRecord& l = *g_listener;
    *d = ZZAL_ListenerData{l.position[0], l.position[1], l.position[2], l.velocity[0], l.velocity[1], l.velocity[2],
                           l.at[0],       l.at[1],       l.at[2],       l.up[0],       l.up[1],       l.up[2]};
    return ZZAL_OK;
}

uint32_t ZZAL_ListenerGetGain(int32_t index, float* gain) {
    if (!gain) return NullPointer();
    if (uint32_t r = FindListener(index)) return r;
    *gain = g_listener->gain;
    return ZZAL_OK;
}

uint32_t ZZAL_ListenerSetGain(int32_t index, float gain) {
    if (uint32_t r = FindListener(index)) return r;
    if (!(gain >= 0.0f)) gain = 0.0f;
    g_listener->gain = gain;
    SetListenerFloat(0x100A, gain);
    ZZAL_CHECK("Setting listener gain");
    return ZZAL_OK;
}

uint32_t ZZAL_ListenerSetPosition(int32_t index, float x, float y, float z) {
    if (uint32_t r = FindListener(index)) return r;
    g_listener->position[0] = x, g_listener->position[1] = y, g_listener->position[2] = z;
    return ZZAL_OK;
}

uint32_t ZZAL_ListenerSetVelocity(int32_t index, float x, float y, float z) {
    if (uint32_t r = FindListener(index)) return r;
    g_listener->velocity[0] = x, g_listener->velocity[1] = y, g_listener->velocity[2] = z;
    return ZZAL_OK;
}

uint32_t ZZAL_ListenerSetOrientation(int32_t index, float ax, float ay, float az, float ux, float uy, float uz) {
    if (uint32_t r = FindListener(index)) return r;
    g_listener->at[0] = ax, g_listener->at[1] = ay, g_listener->at[2] = az;
    g_listener->up[0] = ux, g_listener->up[1] = uy, g_listener->up[2] = uz;
    return ZZAL_OK;
}

uint32_t ZZAL_ListenerGetGlobalMask(uint32_t* mask) {
    if (!mask) return NullPointer();
    *mask = g_globalListenerMask;
    return ZZAL_OK;
}

uint32_t ZZAL_ListenerSetGlobalMask(uint32_t mask) {
    g_globalListenerMask = mask;
    return ZZAL_OK;
}

// ---- buses and effects ------------------------------------------------------------------------

namespace {
MixBus* BusOf(int32_t handle) { return handle < 0 ? nullptr : g_busGraph->FindBus(uint32_t(handle)); }
}  // namespace

uint32_t ZZAL_BusCreate(int32_t* handle) {
    if (!g_busGraph) return NoMixer();
    if (!handle) return NullPointer();
    *handle = int32_t(g_busGraph->CreateBus());
    return ZZAL_OK;
}

uint32_t ZZAL_BusDestroy(int32_t handle) {
    if (handle == 0) return Fail(ZZAL_NOT_ALLOWED, "Cannot free main audio bus\n");
    if (!g_busGraph) return ZZAL_OK;
    MixBus* bus = BusOf(handle);
    if (!bus) return NoBus();
    g_busGraph->DestroyBus(bus);
    return ZZAL_OK;
}

uint32_t ZZAL_BusClearEmitters(int32_t handle) {
    if (!g_busGraph) return NoMixer();
    MixBus* bus = BusOf(handle);
    if (!bus) return NoBus();
    if (bus == &g_busGraph->main) return Fail(ZZAL_NOT_ALLOWED, "Cannot clear emitters on the main audio bus\n");
    for (AudioEmitter* e : g_emitters)
        if (e && e->bus == bus) g_busGraph->RouteToMain(e);
    return ZZAL_OK;
}

uint32_t ZZAL_BusGetNumEmitters(int32_t handle, int32_t* count) {
    if (!g_busGraph) return NoMixer();
    if (!count) return NullPointer();
    MixBus* bus = BusOf(handle);
    if (!bus) return NoBus();
    *count = int32_t(bus->emitters.size());
    return ZZAL_OK;
}

uint32_t ZZAL_BusGetEmitterIds(int32_t handle, int32_t* ids) {
    if (!g_busGraph) return NoMixer();
    if (!ids) return NullPointer();
    MixBus* bus = BusOf(handle);
    if (!bus) return NoBus();
    // Only as many as the bus lists: the caller sized the array from its count.
    size_t room = bus->emitters.size(), n = 0;
    for (size_t i = 0; i < g_emitters.size() && n < room; ++i)
        if (g_emitters[i]->active && g_emitters[i]->bus == bus) ids[n++] = int32_t(i);
    return ZZAL_OK;
}

uint32_t ZZAL_BusGetEffect(int32_t handle, int32_t slot, int32_t* effect) {
    if (!g_busGraph) return NoMixer();
    if (!effect) return NullPointer();
    MixBus* bus = BusOf(handle);
    if (!bus) return NoBus();
    std::shared_ptr<AudioEffect> e = g_busGraph->GetSlot(bus, slot);
    *effect = e ? e->id : -1;
    return ZZAL_OK;
}

uint32_t ZZAL_BusSetEffect(int32_t handle, int32_t slot, int32_t effect) {
    if (!g_busGraph) return NoMixer();
    MixBus* bus = BusOf(handle);
    if (!bus) return NoBus();
    if (slot < 0 || slot > 7) return ZZAL_OK;
    std::shared_ptr<AudioEffect> e = g_busGraph->FindEffect(effect);
    if (!e) return NoEffect();
    g_busGraph->SetSlot(bus, slot, std::move(e));
    return ZZAL_OK;
}

uint32_t ZZAL_BusClearEffect(int32_t handle, int32_t slot) {
    if (slot >= 8) return Fail(ZZAL_OUT_OF_RANGE, "Attempted to clear a non-existent effect slot\n");
    if (!g_busGraph) return NoMixer();
    MixBus* bus = BusOf(handle);
    if (!bus) return NoBus();
    if (slot < 0 || !g_busGraph->GetSlot(bus, slot)) return Fail(ZZAL_NOT_ALLOWED, "Attempted to clear an empty bus slot\n");
    g_busGraph->SetSlot(bus, slot, nullptr);
    return ZZAL_OK;
}

uint32_t ZZAL_BusGetParameter(int32_t handle, int32_t parameter, double* value) {
    if (!g_busGraph) return NoMixer();
    if (!value) return NullPointer();
    MixBus* bus = BusOf(handle);
    if (!bus) return NoBus();
    if (parameter == 0) *value = g_busGraph->GetBypass(bus) ? 1.0 : 0.0;
    else if (parameter == 1) *value = g_busGraph->GetGain(bus);
    else return Fail(ZZAL_NOT_ALLOWED, "Attempted to get unknown bus parameter\n");
    return ZZAL_OK;
}

uint32_t ZZAL_BusSetParameter(int32_t handle, int32_t parameter, double value) {
    if (!g_busGraph) return NoMixer();
    MixBus* bus = BusOf(handle);
    if (!bus) return NoBus();
    if (parameter == 0) g_busGraph->SetBypass(bus, value != 0.0);
    else if (parameter == 1) g_busGraph->SetGain(bus, float(value));
    else return Fail(ZZAL_NOT_ALLOWED, "Attempted to set unknown bus parameter\n");
    return ZZAL_OK;
}

uint32_t ZZAL_EffectCreate(int32_t kind, const double* parameters, int32_t* handle) {
    if (!g_busGraph) return NoMixer();
    if (!handle) return NullPointer();
    int32_t rate = 48000, channels = 2;
    if (g_context && g_context->device) {
        rate = int32_t(g_context->device->frequency);
        channels = g_context->device->channels;
    }
    const int32_t id = g_busGraph->RegisterEffect(kind, parameters, rate, channels);
    if (id < 0) return Fail(ZZAL_OUT_OF_RANGE, "Value does not map to an audio effect type\n");
    *handle = id;
    return ZZAL_OK;
}

uint32_t ZZAL_EffectDestroy(int32_t handle) {
    if (g_busGraph) g_busGraph->UnregisterEffect(handle);
    return ZZAL_OK;
}

uint32_t ZZAL_EffectSetParameter(int32_t handle, int32_t index, double value) {
    if (!g_busGraph) return NoMixer();
    std::shared_ptr<AudioEffect> e = g_busGraph->FindEffect(handle);
    if (!e) return NoEffect();
    // Under the graph's lock: the device thread never processes half an update.
    ScopedLock hold(g_busGraph->lock);
    e->Update(index, value);
    return ZZAL_OK;
}

uint32_t ZZAL_EffectSetSubEffect(int32_t handle, int32_t place, int32_t effect) {
    if (!g_busGraph) return NoMixer();
    std::shared_ptr<AudioEffect> parent = g_busGraph->FindEffect(handle);
    if (!parent) return NoEffect();
    std::shared_ptr<AudioEffect> band = g_busGraph->FindEffect(effect);
    if (auto* eq = dynamic_cast<EQEffect*>(parent.get())) {
        ScopedLock hold(g_busGraph->lock);
        eq->SetSubEffect(place, band);
    }
    return ZZAL_OK;
}

uint32_t ZZAL_EngineSetFalloffModel(int32_t model) {
    if (model < 0 || model > 8) return Fail(ZZAL_OUT_OF_RANGE, "Value does not map to an audio falloff model\n");
    Al_DistanceModel(kFalloffCodes[model]);
    ZZAL_CHECK("Setting distance model");
    g_falloffModel = model;
    return ZZAL_OK;
}
