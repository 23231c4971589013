#include "runner/particle/effect_instance.h"

#include <cstring>
#include <string>

#include "platform/time/timing.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/js_object.h"
#include "runner/code/methods.h"
#include "runner/code/scripts.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/refstring.h"
#include "runner/core/value_helpers.h"
#include "runner/gfx/shader.h"
#include "runner/gfx/surface.h"
#include "runner/particle/effect_kinds.h"
#include "runner/particle/effect_layers.h"
#include "runner/sprite/sprite.h"

namespace {

int32_t g_serial = 0;
int64_t (*g_clock)() = nullptr;
ZZObjectBase* g_filterHostPrototype = nullptr;

FilterHost* AsFilterHost(CInstance* self) {
    ZZObjectBase* o = Object_FromInstance(self);
    return o && o->objectKind == OBJECT_KIND_FILTER_HOST ? static_cast<FilterHost*>(o) : nullptr;
}

int32_t LayerArgument(int argc, RValue* args) { return argc > 0 ? ZZGI32(args, 0) : -1; }

// "cleanup" and "@@Dispose@@": the host gives back the pooled surface it may
// still hold (a surface held past its layer would stay in use for ever).
void F_HostCleanup(RValue&, CInstance* self, CInstance*, int, RValue*) {
    if (FilterHost* h = AsFilterHost(self)) {
        if (h->singleLayerSurface >= 0) TempSurfacePool_Release(h->singleLayerSurface);
        h->singleLayerSurface = -1;
    }
}
void F_HostStep(RValue&, CInstance* self, CInstance*, int, RValue*) {
    if (FilterHost* h = AsFilterHost(self)) FilterHost_Step(h);
}
void F_HostLayerBegin(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    FilterHost_LayerBegin(AsFilterHost(self), LayerArgument(argc, args));
}
void F_HostLayerEnd(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    FilterHost_LayerEnd(AsFilterHost(self), LayerArgument(argc, args));
}
void F_HostRoomStart(RValue&, CInstance*, CInstance*, int, RValue*) {}
void F_HostRoomEnd(RValue&, CInstance* self, CInstance*, int, RValue*) {
    if (FilterHost* h = AsFilterHost(self)) {
        if (h->singleLayerSurface >= 0) {
            TempSurfacePool_Release(h->singleLayerSurface);
            Surface_Free(h->singleLayerSurface, false);
        }
        h->singleLayerSurface = -1;
    }
}

// The dispose method of effect hosts: the host's own "cleanup", when it has one.
void F_EffectDispose(RValue&, CInstance* self, CInstance*, int, RValue*) {
    ZZObjectBase* host = Object_FromInstance(self);
    if (!host || !host->HasVar("cleanup")) return;
    RValue* method = host->FindVarByName("cleanup");
    if (RValue_GetKind(method) != KIND_OBJECT || !ZZObjectBase::IsMethod(method->obj)) return;
    RValue result;
    RValue_InitUnset(&result);
    Method_CallBoundSelf(host, &result, method, 0, nullptr);
    RValue_Release(&result);
}

void AddMethod(ZZObjectBase* o, const char* name, KVLBuiltinFn f, int32_t argc) {
    o->AddObjectByName(name, JS_NewFunction(f, argc, false));
}

// Stores count raw values of a type into the host's variable `name`.
void StoreValues(ZZObjectBase* host, const char* name, int32_t type, int32_t count, const void* values) {
    auto one = [&](RValue* out, int32_t i) {
        switch (type) {
        case EFFECT_PARAM_FLOAT: RValue_InitReal(out, static_cast<const float*>(values)[i]); break;
        case EFFECT_PARAM_INT: RValue_InitInt32(out, static_cast<const int32_t*>(values)[i]); break;
        case EFFECT_PARAM_BOOL: RValue_InitInt32(out, static_cast<const uint8_t*>(values)[i] ? 1 : 0); break;
        case EFFECT_PARAM_SAMPLER: {
            const char* sprite = static_cast<const char* const*>(values)[i];
            RValue_InitInt32(out, sprite ? Sprite_Find(sprite) : -1);
            break;
        }
        default: RValue_InitUnset(out); break;
        }
    };
    RValue v;
    if (count < 2) {
        one(&v, 0);
        if (type < EFFECT_PARAM_FLOAT || type > EFFECT_PARAM_SAMPLER) {
            v.kind = KIND_UNDEFINED;
            v.i64 = 0;
        }
        host->AddRValueByName(name, &v);
        return;
    }
    RValue_InitUnset(&v);
    ArrayRecord* record = RValue_NewOwnedArray(&v);
    for (int32_t i = 0; i < count; ++i) {
        RValue e;
        if (type >= EFFECT_PARAM_FLOAT && type <= EFFECT_PARAM_SAMPLER) one(&e, i);
        else RValue_InitReal(&e, 0);
        ArrayRecord_Append(record, &e);
    }
    host->AddRValueByName(name, &v);
    RValue_Release(&v);
}

const EffectParamInfo* FindParam(const EffectInstance* fx, const char* name) {
    if (!fx || !fx->kind || !name) return nullptr;
    for (const EffectParamInfo& p : fx->kind->params)
        if (p.hasName && p.name == name) return &p;
    return nullptr;
}

}  // namespace

// ---- EffectInstance ------------------------------------------------------------------

EffectInstance::EffectInstance(ZZObjectBase* host, EffectKindInfo* k) : ZZObjectBase(0, KIND_UNSET), kind(k) {
    objectKind = OBJECT_KIND_EFFECT_INSTANCE;
    className = "EffectInstance";
    RValue_InitUnset(&hostValue);
    GC_RegisterObject(this);
    if (host) {
        RValue_InitObject(&hostValue, host);
        GC_WriteBarrier(this, host);
    }
    g_serial = g_serial == INT32_MAX ? 0 : g_serial + 1;
    serial = g_serial;
}

EffectInstance::~EffectInstance() = default;

bool EffectInstance::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!ZZObjectBase::Mark(bitmap, bitmapBits)) return false;
    GC_MarkValue(&hostValue, this);
    return true;
}

void EffectInstance::PreFree() {
    RValue_InitUnset(&hostValue);
    ZZObjectBase::PreFree();
}

void EffectInstance::Free(bool keepSmallMap) {
    PreFree();
    ZZObjectBase::FreeVars(keepSmallMap, nullptr);
    delete this;
}

void EffectInstance::FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) {
    ZZObjectBase::FreeVars(keepSmallMap, deferral);
    delete this;
}

// ---- FilterHost ----------------------------------------------------------------------

FilterHost::FilterHost(CShader* s, EffectKindInfo* k) : ZZObjectBase(0, KIND_UNSET), shader(s), kind(k) {
    objectKind = OBJECT_KIND_FILTER_HOST;
    GC_RegisterObject(this);
    GC_PushRoot(this);
    GC_ClearOnTearDown(&g_filterHostPrototype);
    SetupAccessorPrototype(this, &g_filterHostPrototype, "FilterHost", "FilterHostPrototype", nullptr, 0);
    AddMethod(this, "cleanup", F_HostCleanup, 0);
    AddMethod(this, "step", F_HostStep, 0);
    AddMethod(this, "layer_begin", F_HostLayerBegin, 1);
    AddMethod(this, "layer_end", F_HostLayerEnd, 1);
    AddMethod(this, "room_start", F_HostRoomStart, 0);
    AddMethod(this, "room_end", F_HostRoomEnd, 0);
    AddMethod(this, "@@Dispose@@", F_HostCleanup, 0);
    GC_PopRoots(1);
    for (int32_t& u : uniforms) u = -1;
    if (shader) {
        static const char* const kNames[FILTER_UNIFORM_COUNT] = {
            "kv_vTime", "kv_pTime", "kv_pSurfaceDimensions", "kv_pSurfaceTexelSize", "kv_pCamOffset",
            "kv_pPreMultiplyAlpha"};
        for (int32_t i = 0; i < FILTER_UNIFORM_COUNT; ++i) uniforms[i] = Shader_FindUniform(shader, kNames[i]);
        FindParamUniforms();
    }
}

FilterHost::~FilterHost() {
    delete[] paramHandles;
    delete[] dimensionHandles;
    delete[] texelHandles;
}

void FilterHost::Free(bool keepSmallMap) {
    ZZObjectBase::Free(keepSmallMap);
    delete this;
}

void FilterHost::FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) {
    ZZObjectBase::FreeVars(keepSmallMap, deferral);
    delete this;
}

void FilterHost::FindParamUniforms() {
    if (!shader || !kind) return;
    const size_t n = kind->params.size();
    delete[] paramHandles;
    delete[] dimensionHandles;
    delete[] texelHandles;
    paramHandles = new int32_t[n + 1];
    dimensionHandles = new int32_t[n + 1];
    texelHandles = new int32_t[n + 1];
    for (size_t j = 0; j < n; ++j) {
        const EffectParamInfo& p = kind->params[j];
        if (p.type == EFFECT_PARAM_SAMPLER) {
            paramHandles[j] = Shader_FindSampler(shader, p.name.c_str());
            dimensionHandles[j] = Shader_FindUniform(shader, (p.name + "Dimensions").c_str());
            texelHandles[j] = Shader_FindUniform(shader, (p.name + "TexelSize").c_str());
        } else {
            paramHandles[j] = Shader_FindUniform(shader, p.name.c_str());
            dimensionHandles[j] = texelHandles[j] = -1;
        }
    }
}

void FilterHost_SetClock(int64_t (*clock)()) {
    KV_ASSERT(Thread_IsMain());
    g_clock = clock;
}
int64_t FilterHost_Now() {
    KV_ASSERT(Thread_IsMain());
    return g_clock ? g_clock() : Timing_GetMicros();
}

void FilterHost_Step(FilterHost* h) {
    KV_ASSERT(Thread_IsMain());
    if (!h) return;
    const int64_t now = FilterHost_Now();
    if (h->clockStart < 0) h->clockStart = now;
    else h->elapsed = now - h->clockStart;
}

// ---- creation and parameters -----------------------------------------------------------

EffectInstance* EffectsManager_CreateInstance(const char* name) {
    KV_ASSERT(Thread_IsMain());
    if (!name) return nullptr;
    EffectKindInfo* kind = EffectsManager_FindOrAddKind(name);
    if (!kind) return nullptr;
    ZZObjectBase* host = nullptr;
    if (kind->type == EFFECT_KIND_EFFECT) {
        if (!kind->hasAssetName) return nullptr;
        const int32_t script = Script_FindByName(kind->assetName.c_str());
        if (script < 0) return nullptr;
        RValue result, arg;
        RValue_InitUnset(&result);
        RValue_InitInt32(&arg, script);
        Struct_NewFromConstructor(EffectsManager_InternalInstance(), result, 1, &arg);
        if (RValue_GetKind(&result) != KIND_OBJECT || !result.obj) {
            RValue_Release(&result);
            return nullptr;
        }
        host = result.obj;
        GC_PushRoot(host);
        host->AddObjectByName("@@Dispose@@", JS_NewFunction(F_EffectDispose, 0, false));
    } else if (kind->type == EFFECT_KIND_FILTER) {
        const int32_t index = kind->hasAssetName ? Shader_FindByName(kind->assetName.c_str()) : -1;
        if (index < 0) return nullptr;
        host = new FilterHost(Shader_Get(index), kind);
        GC_PushRoot(host);
    } else {
        return nullptr;
    }
    auto* fx = new EffectInstance(host, kind);
    GC_PopRoots(1);
    EffectInstance_ApplyDefaults(fx);
    host->AddIntByName(kSingleLayerVar, 0);
    return fx;
}

void EffectInstance_ApplyDefaults(EffectInstance* fx) {
    KV_ASSERT(Thread_IsMain());
    ZZObjectBase* host = fx ? fx->Host() : nullptr;
    if (!host || !fx->kind) return;
    for (const EffectParamInfo& p : fx->kind->params) {
        if (!p.hasName || !p.defaults.present) continue;
        const auto count = int32_t(p.ValueCount());  // bounded by the kind's reader
        std::vector<const char*> texts;
        const void* values = nullptr;
        switch (p.type) {
        case EFFECT_PARAM_FLOAT: values = p.defaults.floats.data(); break;
        case EFFECT_PARAM_INT: values = p.defaults.ints.data(); break;
        case EFFECT_PARAM_BOOL: {
            // Bools are kept as ints; stored as int32 0 or 1.
            static thread_local std::vector<uint8_t> bytes;
            bytes.assign(p.defaults.ints.begin(), p.defaults.ints.end());
            StoreValues(host, p.name.c_str(), p.type, count, bytes.data());
            continue;
        }
        case EFFECT_PARAM_SAMPLER:
            for (const std::string& s : p.defaults.texts) texts.push_back(s.c_str());
            values = texts.data();
            break;
        default: {
            static const float kZero = 0;
            values = &kZero;
            break;
        }
        }
        StoreValues(host, p.name.c_str(), p.type, count, values);
    }
}

void EffectInstance_SetParamRaw(EffectInstance* fx, const char* name, int32_t type, int32_t count, const void* values) {
    KV_ASSERT(Thread_IsMain());
    ZZObjectBase* host = fx ? fx->Host() : nullptr;
    if (!host || !name || !values) return;
    StoreValues(host, name, type, count, values);
}

RValue* EffectInstance_GetParam(EffectInstance* fx, const char* name) {
    KV_ASSERT(Thread_IsMain());
    if (!fx || !fx->Host() || !FindParam(fx, name)) return nullptr;
    return fx->Host()->FindOrAllocSlotByName(name);
}

bool EffectInstance_SetParam(EffectInstance* fx, const char* name, const RValue* value) {
    KV_ASSERT(Thread_IsMain());
    if (!fx || !fx->Host() || !value || !FindParam(fx, name)) return false;
    fx->Host()->AddRValueByName(name, value);
    return true;
}

bool EffectInstance_SetParams(EffectInstance* fx, ZZObjectBase* values) {
    KV_ASSERT(Thread_IsMain());
    if (!fx || !fx->Host() || !fx->kind || fx->kind->params.empty() || !values) return false;
    for (const EffectParamInfo& p : fx->kind->params) {
        if (!p.hasName || !values->HasVar(p.name.c_str())) continue;
        fx->Host()->AddRValueByName(p.name.c_str(), values->FindVarByName(p.name.c_str()));
    }
    return true;
}

bool EffectInstance_GetParams(EffectInstance* fx, RValue* result) {
    KV_ASSERT(Thread_IsMain());
    if (!fx || !fx->Host() || !fx->kind || fx->kind->params.empty()) return false;
    ZZObjectBase* s = RValue_NewStruct(result);
    ZZObjectBase* proto = nullptr;
    JS_NewStruct(&proto);
    proto->objectKind = OBJECT_KIND_SHARED_PROTOTYPE;
    proto->className = "[[EffectParameterObject]]";
    proto->prototype = nullptr;
    RValue text;
    RValue_InitUnset(&text);
    Struct_NewTextMethod(&text);
    proto->AddRValueByName("toString", &text);
    RValue_Release(&text);
    s->prototype = proto;
    GC_WriteBarrier(s, proto);
    s->className = "EffectParameterObject";
    for (const EffectParamInfo& p : fx->kind->params) {
        if (!p.hasName) continue;
        RValue* v = fx->Host()->FindOrAllocSlotByName(p.name.c_str());
        s->AddRValueByName(p.name.c_str(), v);
    }
    return true;
}

bool EffectInstance_GetParamNames(EffectInstance* fx, RValue* result) {
    KV_ASSERT(Thread_IsMain());
    if (!fx || !fx->Host() || !fx->kind || fx->kind->params.empty()) return false;
    ArrayRecord* record = RValue_NewOwnedArray(result);
    for (const EffectParamInfo& p : fx->kind->params) {
        RValue name;
        RValue_InitUnset(&name);
        RValue_SetStringCopy(&name, p.name.c_str());
        ArrayRecord_Append(record, &name);
        RValue_Release(&name);
    }
    return true;
}

RValue* EffectInstance_GetHostVar(EffectInstance* fx, const char* name) {
    KV_ASSERT(Thread_IsMain());
    ZZObjectBase* host = fx ? fx->Host() : nullptr;
    return host && host->HasVar(name) ? host->FindVarByName(name) : nullptr;
}

EffectInstance* EffectsManager_AsFx(const RValue* value) {
    KV_ASSERT(Thread_IsMain());
    if (!value || RValue_GetKind(value) != KIND_OBJECT || !value->obj) return nullptr;
    return value->obj->objectKind == OBJECT_KIND_EFFECT_INSTANCE ? static_cast<EffectInstance*>(value->obj) : nullptr;
}

bool EffectsManager_IsFxObject(const RValue* value) {
    KV_ASSERT(Thread_IsMain());
    return EffectsManager_AsFx(value) != nullptr;
}

ZZObjectBase* EffectsManager_GetEffectHost(const RValue* value) {
    KV_ASSERT(Thread_IsMain());
    EffectInstance* fx = EffectsManager_AsFx(value);
    return fx ? fx->Host() : nullptr;
}

void EffectInstance_SetSerialCounter(int32_t value) {
    KV_ASSERT(Thread_IsMain());
    g_serial = value;
}

RValue* Struct_GetMemberIfPresent(ZZObjectBase* object, const char* name, bool* found) {
    KV_ASSERT(Thread_IsMain());
    const bool has = object && object->HasVar(name);
    if (found) *found = has;
    return has ? object->FindVarByName(name) : nullptr;
}
