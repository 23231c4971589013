#include "runner/audio/audio_structs.h"

#include <cfloat>
#include <cmath>
#include <map>
#include <mutex>

#include "runner/audio/audio_entry.h"
#include "runner/audio/audio_interface.h"
#include "runner/audio/audio_places.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/js_object.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"
#include "zzal/zzal_routing.h"

namespace {

constexpr double kLargest = DBL_MAX;

// ---- parameter tables ---------------------------------------------------------------------------

#define BYPASS {"bypass", 0, 1, 0, true}
const AudioParamInfo kBus[] = {BYPASS, {"gain", 0, kLargest, 1, false}};
const AudioParamInfo kBitcrusher[] = {BYPASS, {"gain", 0, kLargest, 1, false}, {"factor", 1, 100, 20, true},
                                      {"resolution", 2, 16, 8, true}, {"mix", 0, 1, 0.8, false}};
const AudioParamInfo kDelay[] = {BYPASS, {"time", 0, 5, 0.2, false}, {"feedback", 0, 1, 0.5, false},
                                 {"mix", 0, 1, 0.35, false}};
const AudioParamInfo kGain[] = {BYPASS, {"gain", 0, kLargest, 0.5, false}};
const AudioParamInfo kHPF2[] = {BYPASS, {"cutoff", 10, 21600, 1500, false}, {"q", 1, 100, 1.5, false}};
const AudioParamInfo kLPF2[] = {BYPASS, {"cutoff", 10, 21600, 500, false}, {"q", 1, 100, 1.5, false}};
const AudioParamInfo kReverb[] = {BYPASS, {"size", 0, 1, 0.7, false}, {"damp", 0, 1, 0.1, false},
                                  {"mix", 0, 1, 0.35, false}};
const AudioParamInfo kTremolo[] = {BYPASS, {"rate", 0, 20, 5, false}, {"intensity", 0, 1, 1, false},
                                   {"offset", 0, 1, 0, false}, {"shape", 0, 4, 0, true}};
const AudioParamInfo kPeak[] = {BYPASS, {"freq", 10, 21600, 1500, false}, {"q", 1, 100, 1, false},
                                {"gain", 0.000001, kLargest, 0.01, false}};
const AudioParamInfo kHiShelf[] = {BYPASS, {"freq", 10, 21600, 5000, false}, {"q", 1, 100, 1, false},
                                   {"gain", 0.000001, kLargest, 0.01, false}};
const AudioParamInfo kLoShelf[] = {BYPASS, {"freq", 10, 21600, 500, false}, {"q", 1, 100, 1, false},
                                   {"gain", 0.000001, kLargest, 0.01, false}};
const AudioParamInfo kEQ[] = {BYPASS};
const AudioParamInfo kCompressor[] = {BYPASS,
                                      {"ingain", 0, kLargest, 1, false},
                                      {"threshold", 0.001, 1, 0.125, false},
                                      {"ratio", 1, kLargest, 4, false},
                                      {"attack", 0.001, 0.1, 0.05, false},
                                      {"release", 0.01, 1, 0.25, false},
                                      {"outgain", 0, kLargest, 1, false}};
#undef BYPASS

struct EffectClass {
    const char* className;
    const char* prototypeName;
    const AudioParamInfo* table;
    int32_t count;
};
#define CLASS(name, table) {name, name "Prototype", table, int32_t(sizeof table / sizeof table[0])}
const EffectClass kClasses[12] = {
    CLASS("BitcrusherEffect", kBitcrusher), CLASS("DelayEffect", kDelay),       CLASS("GainEffect", kGain),
    CLASS("HPF2Effect", kHPF2),             CLASS("LPF2Effect", kLPF2),         CLASS("Reverb1Effect", kReverb),
    CLASS("TremoloEffect", kTremolo),       CLASS("PeakEQEffect", kPeak),       CLASS("HiShelfEffect", kHiShelf),
    CLASS("LoShelfEffect", kLoShelf),       CLASS("EQEffect", kEQ),             CLASS("CompressorEffect", kCompressor),
};
#undef CLASS

double Clamp(double v, double lo, double hi) {
    v = !(v > hi) ? v : hi;
    return v > lo ? v : lo;
}

// ---- releases carried out on the main thread ------------------------------------------------------

struct PendingRelease {
    bool bus;
    int32_t handle;
};
std::mutex g_releaseLock;
std::vector<PendingRelease> g_releases;
std::map<int32_t, AudioBusStruct*> g_busMap;  // under g_releaseLock: the collector thread erases
AudioBusStruct* g_mainBus = nullptr;
bool g_mainBusDue = false;  // the library's main bus exists: its struct is made when first asked for
ZZObjectBase* g_busPrototype = nullptr;
ZZObjectBase* g_effectPrototypes[12] = {};

void CarryOut(const PendingRelease& r) {
    if (r.bus) {
        Audio_BusDestroy(r.handle);
    } else if (AudioLibraryState == 1 && !Audio_IsOff()) {
        ZZAL_EffectDestroy(r.handle);
    }
}

void Release(bool bus, int32_t handle) {
    if (Thread_IsMain()) return CarryOut({bus, handle});
    std::lock_guard<std::mutex> hold(g_releaseLock);
    g_releases.push_back({bus, handle});
}

// ---- accessors ----------------------------------------------------------------------------------

int32_t GetterIndex(int32_t argc, RValue** args) {
    return argc > 0 && args && args[0] ? int32_t(RValue_ToInt64(args[0])) : ARRAY_WHOLE_VALUE_INDEX;
}
// A setter receives the value first and the index after it (the runtime always passes both).
int32_t SetterIndex(RValue** args) {
    return args && args[1] ? int32_t(RValue_ToInt64(args[1])) : ARRAY_WHOLE_VALUE_INDEX;
}
void SetReal(RValue* r, double v) {
    RValue_Release(r);
    r->real = v;
    r->flags = 0;
    r->kind = KIND_REAL;
}
void SetBool(RValue* r, bool b) {
    RValue_Release(r);
    r->real = b ? 1.0 : 0.0;
    r->flags = 0;
    r->kind = KIND_BOOL;
}
void SetStruct(RValue* r, ZZObjectBase* o) {
    RValue_Release(r);
    if (o) RValue_InitObject(r, o);
    else r->kind = KIND_UNDEFINED;
}
AudioBusStruct* BusOf(ZZObjectBase* self) {
    return self && self->objectKind == OBJECT_KIND_AUDIO_BUS ? static_cast<AudioBusStruct*>(self) : nullptr;
}
AudioEffectStruct* EffectOf(ZZObjectBase* self) {
    return self && self->objectKind == OBJECT_KIND_AUDIO_EFFECT ? static_cast<AudioEffectStruct*>(self) : nullptr;
}

RValue* BusBypassGet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    if (AudioBusStruct* b = BusOf(self)) SetBool(result, Audio_BusGetParameter(b->handle, 0) != 0.0);
    return result;
}
RValue* BusBypassSet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (AudioBusStruct* b = BusOf(self); b && argc > 0 && args[0]) b->SetParameter(0, RValue_ToBool(args[0]) ? 1 : 0);
    return result;
}
RValue* BusGainGet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    if (AudioBusStruct* b = BusOf(self)) SetReal(result, Audio_BusGetParameter(b->handle, 1));
    return result;
}
RValue* BusGainSet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (AudioBusStruct* b = BusOf(self); b && argc > 0 && args[0]) b->SetParameter(1, RValue_ToReal(args[0]));
    return result;
}
RValue* BusEffectsGet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    AudioBusStruct* b = BusOf(self);
    if (!b) return result;
    const int32_t i = GetterIndex(argc, args);
    if (i == ARRAY_WHOLE_VALUE_INDEX) {
        RValue_Release(result);
        ArrayRecord* a = RValue_NewOwnedArray(result);
        for (AudioEffectStruct* e : b->slots) {
            RValue v;
            v.kind = KIND_UNDEFINED;
            v.flags = 0;
            if (e) RValue_InitObject(&v, e);
            ArrayRecord_Append(a, &v);
        }
        return result;
    }
    if (i > 7) {
        Error_Raise("Invalid index %d for array of size %d.", i, 8);
        return result;
    }
    SetStruct(result, i < 0 ? nullptr : b->slots[i]);
    return result;
}
RValue* BusEffectsSet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    AudioBusStruct* b = BusOf(self);
    if (!b || argc < 1 || !args[0]) return result;
    const int32_t i = SetterIndex(args);
    if (i == ARRAY_WHOLE_VALUE_INDEX) {
        Error_Raise("Cannot overwrite Struct.AudioBus.effects - access elements by index.");
        return result;
    }
    if (i > 7) {
        Error_Raise("Invalid index %d for array of size %d.", i, 8);
        return result;
    }
    const RValue* v = args[0];
    AudioEffectStruct* e = RValue_GetKind(v) == KIND_OBJECT ? EffectOf(v->obj) : nullptr;
    if (!e && RValue_GetKind(v) != KIND_UNDEFINED) {
        Error_Raise("Elements in AudioBus.effects must be either of type Struct.AudioEffect or undefined.");
        return result;
    }
    if (i >= 0) b->SetEffect(i, e);
    return result;
}
const AccessorTableRow kBusProperties[] = {
    {"bypass", BusBypassGet, BusBypassSet}, {"gain", BusGainGet, BusGainSet}, {"effects", BusEffectsGet, BusEffectsSet}};

RValue* EffectTypeGet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    if (AudioEffectStruct* e = EffectOf(self)) {
        RValue_Release(result);
        result->i32 = e->type;
        result->flags = 0;
        result->kind = KIND_INT32;
    }
    return result;
}
RValue* EffectBypassGet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    if (AudioEffectStruct* e = EffectOf(self)) SetBool(result, e->values[0] != 0.0);
    return result;
}
RValue* EffectBypassSet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (AudioEffectStruct* e = EffectOf(self); e && argc > 0 && args[0]) e->SetParameter(0, RValue_ToBool(args[0]) ? 1 : 0);
    return result;
}
template <int32_t I>
RValue* ParamGet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    if (AudioEffectStruct* e = EffectOf(self); e && size_t(I) < e->values.size()) SetReal(result, e->values[I]);
    return result;
}
template <int32_t I>
RValue* ParamSet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    AudioEffectStruct* e = EffectOf(self);
    if (!e || argc < 1 || !args[0] || size_t(I) >= e->values.size()) return result;
    const double v = double(float(RValue_ToReal(args[0])));
    if (I == 1 && e->IsFilter()) e->SetFrequency(v);
    else e->SetParameter(I, v);
    return result;
}
template <int32_t I>
RValue* BandGet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    if (AudioEffectStruct* e = EffectOf(self); e && e->type == 10) SetStruct(result, static_cast<EQEffectStruct*>(e)->bands[I]);
    return result;
}
constexpr KVLScriptFunction kParamGets[7] = {nullptr, ParamGet<1>, ParamGet<2>, ParamGet<3>, ParamGet<4>, ParamGet<5>, ParamGet<6>};
constexpr KVLScriptFunction kParamSets[7] = {nullptr, ParamSet<1>, ParamSet<2>, ParamSet<3>, ParamSet<4>, ParamSet<5>, ParamSet<6>};
const char* const kBandNames[8] = {"locut", "loshelf", "eq1", "eq2", "eq3", "eq4", "hishelf", "hicut"};
constexpr KVLScriptFunction kBandGets[8] = {BandGet<0>, BandGet<1>, BandGet<2>, BandGet<3>,
                                            BandGet<4>, BandGet<5>, BandGet<6>, BandGet<7>};

std::vector<AccessorTableRow> PropertiesOf(int32_t type) {
    std::vector<AccessorTableRow> rows{{"type", EffectTypeGet, nullptr}, {"bypass", EffectBypassGet, EffectBypassSet}};
    if (type == 10) {
        for (int32_t i = 0; i < 8; ++i) rows.push_back({kBandNames[i], kBandGets[i], nullptr});
        return rows;
    }
    const EffectClass& c = kClasses[type];
    for (int32_t i = 1; i < c.count; ++i) rows.push_back({c.table[i].name, kParamGets[i], kParamSets[i]});
    return rows;
}

void DestroyBusHandle(int32_t handle) {
    {
        std::lock_guard<std::mutex> hold(g_releaseLock);
        auto it = g_busMap.find(handle);
        if (it != g_busMap.end()) g_busMap.erase(it);
    }
    if (handle != 0) Release(true, handle);
}

}  // namespace

const AudioParamInfo* AudioBus_GetParameterTable(int32_t* count) {
    if (count) *count = 2;
    return kBus;
}
const AudioParamInfo* AudioEffect_GetParameterTable(int32_t type, int32_t* count) {
    if (type < 0 || type > 11) {
        if (count) *count = 0;
        return nullptr;
    }
    if (count) *count = kClasses[type].count;
    return kClasses[type].table;
}

// ---- bus structs --------------------------------------------------------------------------------

AudioBusStruct::AudioBusStruct(int32_t h) : ZZObjectBase(0, KIND_UNSET), handle(h), values{0.0, 1.0} {
    objectKind = OBJECT_KIND_AUDIO_BUS;
    GC_RegisterObject(this);
    if (!g_ObjectServices.createAccessor) {
        className = "AudioBus";
        return;
    }
    GC_ClearOnTearDown(&g_busPrototype);
    SetupAccessorPrototype(this, &g_busPrototype, "AudioBus", "AudioBusPrototype", kBusProperties, 3);
}

AudioBusStruct::~AudioBusStruct() { DestroyBusHandle(handle); }

bool AudioBusStruct::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!ZZObjectBase::Mark(bitmap, bitmapBits)) return false;
    for (AudioEffectStruct* e : slots)
        if (e) GC_GrayPush(e, false);
    return true;
}

void AudioBusStruct::Free(bool keepSmallMap) {
    ZZObjectBase::FreeVars(keepSmallMap, nullptr);
    delete this;
}

void AudioBusStruct::FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) {
    ZZObjectBase::FreeVars(keepSmallMap, deferral);
    delete this;
}

void AudioBusStruct::SetParameter(int32_t index, double value) {
    if (index < 0 || index > 1) return;
    const AudioParamInfo& row = kBus[index];
    double v = Clamp(value, row.minimum, row.maximum);
    if (row.integer) v = std::floor(v);
    values[size_t(index)] = v;
    Audio_BusSetParameter(handle, index, v);
}

void AudioBusStruct::SetEffect(int32_t slot, AudioEffectStruct* effect) {
    if (uint32_t(slot) > 7) return;
    int32_t held = -1;
    Audio_CheckResult(ZZAL_BusGetEffect(handle, slot, &held));
    if (held != -1) {
        Audio_CheckResult(ZZAL_BusClearEffect(handle, slot));
        if (slots[slot]) slots[slot]->ReleaseInstance(held);
    }
    slots[slot] = effect;
    if (!effect) return;
    GC_WriteBarrier(this, effect);
    const int32_t h = effect->CreateInstance();
    ZZAL_BusSetEffect(handle, slot, h);
}

AudioBusStruct* Audio_BusCreate() {
    if (!Audio_Guard("Audio_BusCreate")) return nullptr;
    int32_t h = -1;
    if (Audio_CheckResult(ZZAL_BusCreate(&h)) != 0) return nullptr;
    auto* b = new AudioBusStruct(h);
    std::lock_guard<std::mutex> hold(g_releaseLock);
    g_busMap[h] = b;
    return b;
}

void AudioBus_MainDue() { g_mainBusDue = true; }

void AudioBus_CreateMain() {
    if (g_mainBus) return;
    g_mainBus = new AudioBusStruct(0);
    ObjectContainer_Add(g_mainBus);
    GC_ClearOnTearDown(reinterpret_cast<ZZObjectBase**>(&g_mainBus));
}

AudioBusStruct* AudioBus_GetMain() {
    // Made on first use: its prototype names variables, whose ids a game that
    // never touches buses must not see shift.
    if (!g_mainBus && g_mainBusDue) AudioBus_CreateMain();
    return g_mainBus;
}

AudioBusStruct* AudioBus_FromHandle(int32_t handle) {
    if (handle == 0) return AudioBus_GetMain();
    std::lock_guard<std::mutex> hold(g_releaseLock);
    auto it = g_busMap.find(handle);
    return it == g_busMap.end() ? nullptr : it->second;
}

// ---- effect structs -----------------------------------------------------------------------------

AudioEffectStruct::AudioEffectStruct(int32_t t) : ZZObjectBase(0, KIND_UNSET), type(t) {
    objectKind = OBJECT_KIND_AUDIO_EFFECT;
    values.assign(size_t(kClasses[t].count), 0.0);
    GC_RegisterObject(this);
    if (!g_ObjectServices.createAccessor) {
        className = kClasses[t].className;
        return;
    }
    static std::vector<AccessorTableRow> rows[12];
    if (rows[t].empty()) rows[t] = PropertiesOf(t);
    GC_ClearOnTearDown(&g_effectPrototypes[t]);
    SetupAccessorPrototype(this, &g_effectPrototypes[t], kClasses[t].className, kClasses[t].prototypeName,
                           rows[t].data(), int32_t(rows[t].size()));
}

AudioEffectStruct::~AudioEffectStruct() {
    for (int32_t h : instances) Release(false, h);
}

bool AudioEffectStruct::Mark(uint32_t* bitmap, int32_t bitmapBits) { return ZZObjectBase::Mark(bitmap, bitmapBits); }

void AudioEffectStruct::Free(bool keepSmallMap) {
    ZZObjectBase::FreeVars(keepSmallMap, nullptr);
    delete this;
}

void AudioEffectStruct::FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) {
    ZZObjectBase::FreeVars(keepSmallMap, deferral);
    delete this;
}

bool AudioEffectStruct::IsFilter() const { return type == 3 || type == 4 || type == 7 || type == 8 || type == 9; }

const AudioParamInfo* AudioEffectStruct::GetParameterTable(int32_t* count) const {
    return AudioEffect_GetParameterTable(type, count);
}

int32_t AudioEffectStruct::CreateInstance() {
    int32_t h = -1;
    if (Audio_CheckResult(ZZAL_EffectCreate(type, values.data(), &h)) != 0) return -1;
    instances.push_back(h);
    return h;
}

void AudioEffectStruct::ReleaseInstance(int32_t handle) {
    for (size_t i = 0; i < instances.size(); ++i)
        if (instances[i] == handle) {
            ZZAL_EffectDestroy(handle);
            instances.erase(instances.begin() + long(i));
            return;
        }
}

void AudioEffectStruct::SetParameter(int32_t index, double value) {
    int32_t count = 0;
    const AudioParamInfo* table = GetParameterTable(&count);
    if (index < 0 || index >= count) return;
    const AudioParamInfo& row = table[index];
    double v = Clamp(value, row.minimum, row.maximum);
    if (row.integer) v = std::floor(v);
    values[size_t(index)] = v;
    for (int32_t h : instances) ZZAL_EffectSetParameter(h, index, v);
}

void AudioEffectStruct::SetFrequency(double value) {
    int32_t rate = 48000;
    Audio_CheckResult(ZZAL_EngineGetSampleRate(&rate));
    const double v = Clamp(value, 10.0, 0.45 * double(rate));
    values[1] = v;
    for (int32_t h : instances) ZZAL_EffectSetParameter(h, 1, v);
}

EQEffectStruct::EQEffectStruct() : AudioEffectStruct(10) {}

bool EQEffectStruct::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!ZZObjectBase::Mark(bitmap, bitmapBits)) return false;
    for (AudioEffectStruct* b : bands)
        if (b) GC_GrayPush(b, false);
    return true;
}

int32_t EQEffectStruct::CreateInstance() {
    const int32_t h = AudioEffectStruct::CreateInstance();
    if (h < 0) return h;
    std::vector<int32_t> made(8, -1);
    for (int32_t i = 0; i < 8; ++i) {
        if (!bands[i]) continue;
        made[size_t(i)] = bands[i]->CreateInstance();
        ZZAL_EffectSetSubEffect(h, i, made[size_t(i)]);
    }
    m_bandInstances.emplace_back(h, std::move(made));
    return h;
}

void EQEffectStruct::ReleaseInstance(int32_t handle) {
    AudioEffectStruct::ReleaseInstance(handle);
    for (size_t k = 0; k < m_bandInstances.size(); ++k) {
        if (m_bandInstances[k].first != handle) continue;
        for (int32_t i = 0; i < 8; ++i)
            if (bands[i]) bands[i]->ReleaseInstance(m_bandInstances[k].second[size_t(i)]);
        m_bandInstances.erase(m_bandInstances.begin() + long(k));
        return;
    }
}

namespace {

// The member of a struct value by name as a real; false when absent or undefined.
bool MemberReal(const RValue* s, const char* name, double* out) {
    if (!s) return false;
    RValue v;
    v.kind = KIND_UNDEFINED;
    v.flags = 0;
    if (!JS_GetByName(s, name, &v)) return false;
    const bool given = RValue_GetKind(&v) != KIND_UNDEFINED;
    if (given) *out = RValue_ToReal(&v);
    RValue_Free(&v);
    return given;
}

// The member when it holds a struct: its value, kept alive by the caller's struct.
bool MemberStruct(const RValue* s, const char* name, RValue* out) {
    if (!s) return false;
    out->kind = KIND_UNDEFINED;
    out->flags = 0;
    if (!JS_GetByName(s, name, out)) return false;
    if (RValue_GetKind(out) == KIND_OBJECT && out->obj) return true;
    RValue_Free(out);
    return false;
}

AudioEffectStruct* MakeEQ(const RValue* initial) {
    auto* eq = new EQEffectStruct;
    GC_PushRoot(eq);
    double bypass = 0;
    MemberReal(initial, "bypass", &bypass);
    eq->SetParameter(0, double(float(bypass)));
    const int32_t bandTypes[8] = {3, 9, 7, 7, 7, 7, 8, 4};
    const double db = initial ? 0.0 : 1.0;  // the defaults' shape without any struct
    for (int32_t i = 0; i < 8; ++i) {
        RValue member;
        const bool given = MemberStruct(initial, kBandNames[i], &member);
        AudioEffectStruct* band = AudioEffectStruct_Make(bandTypes[i], given ? &member : nullptr);
        if (given) RValue_Free(&member);
        eq->bands[i] = band;
        GC_WriteBarrier(eq, band);
        if (given || !band) continue;
        switch (i) {
            case 0: band->SetFrequency(10), band->SetParameter(2, 1); break;
            case 1: band->SetFrequency(200), band->SetParameter(3, Audio_DbToLin(12 * db)); break;
            case 2: band->SetFrequency(500), band->SetParameter(3, Audio_DbToLin(-24 * db)); break;
            case 3: band->SetFrequency(1000), band->SetParameter(3, Audio_DbToLin(0)); break;
            case 4: band->SetFrequency(2000), band->SetParameter(3, Audio_DbToLin(0)); break;
            case 5: band->SetFrequency(3000), band->SetParameter(3, Audio_DbToLin(0)); break;
            case 6: band->SetFrequency(5000), band->SetParameter(3, Audio_DbToLin(18 * db)); break;
            default: band->SetFrequency(21600), band->SetParameter(2, 1); break;
        }
    }
    GC_PopRoots(1);
    return eq;
}

}  // namespace

AudioEffectStruct* AudioEffectStruct_Make(int32_t type, const RValue* initial) {
    if (type < 0 || type > 11) return nullptr;
    if (type == 10) return MakeEQ(initial);
    auto* e = new AudioEffectStruct(type);
    const EffectClass& c = kClasses[type];
    for (int32_t i = 0; i < c.count; ++i) {
        double v = c.table[i].fallback;
        MemberReal(initial, c.table[i].name, &v);
        v = double(float(v));
        if (i == 1 && e->IsFilter()) e->SetFrequency(v);
        else e->SetParameter(i, v);
    }
    return e;
}

AudioEffectStruct* Audio_EffectStructCreate(int32_t type, const RValue* initial) {
    if (!Audio_Guard("Audio_EffectStructCreate")) return nullptr;
    return AudioEffectStruct_Make(type, initial);
}

void AudioStructs_ProcessReleases() {
    KV_ASSERT(Thread_IsMain());
    std::vector<PendingRelease> due;
    {
        std::lock_guard<std::mutex> hold(g_releaseLock);
        due.swap(g_releases);
    }
    for (const PendingRelease& r : due) CarryOut(r);
}

size_t AudioStructs_PendingReleases() {
    std::lock_guard<std::mutex> hold(g_releaseLock);
    return g_releases.size();
}

void AudioStructs_Reset() {
    std::lock_guard<std::mutex> hold(g_releaseLock);
    g_releases.clear();
    g_busMap.clear();
    g_mainBus = nullptr;
    g_mainBusDue = false;
}
