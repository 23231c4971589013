// FX structs and their hosts.
//
// An FX struct (`EffectInstance`, object kind 22) names an effect kind and
// owns a host that carries the behaviour and the parameter values: for a
// filter a `FilterHost` (object kind 21) with seven native methods, for an
// effect the struct its constructor script returned. Parameters live as
// variables of the host named like the parameter: one value, or an array when
// the parameter has two or more (floats as reals, ints and bools as int32,
// samplers as int32 sprite indices). Scripts see the FX struct as an opaque
// struct; marking it marks the host.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "runner/core/object.h"
#include "runner/core/value.h"

struct EffectKindInfo;
class CShader;

enum : int32_t { OBJECT_KIND_FILTER_HOST = 21, OBJECT_KIND_EFFECT_INSTANCE = 22 };

constexpr const char* kSingleLayerVar = "kvAffectsSingleLayerOnly";

class EffectInstance final : public ZZObjectBase {
public:
    EffectInstance(ZZObjectBase* host, EffectKindInfo* kind);
    ~EffectInstance() override;
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    void Free(bool keepSmallMap) override;
    void FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) override;
    void PreFree() override;

    ZZObjectBase* Host() const { return RValue_GetKind(&hostValue) == KIND_OBJECT ? hostValue.obj : nullptr; }

    RValue hostValue;  // the host as a struct value, unset once cleared
    EffectKindInfo* kind;
    int32_t serial;
    int32_t lastStepFrame = -1;
};

// The uniforms every filter shader may declare, in handle order.
enum : int32_t {
    FILTER_UNIFORM_VTIME,
    FILTER_UNIFORM_PTIME,
    FILTER_UNIFORM_SURFACE_DIMENSIONS,
    FILTER_UNIFORM_SURFACE_TEXEL_SIZE,
    FILTER_UNIFORM_CAM_OFFSET,
    FILTER_UNIFORM_PREMULTIPLY_ALPHA,
    FILTER_UNIFORM_COUNT
};

class FilterHost final : public ZZObjectBase {
public:
    FilterHost(CShader* shader, EffectKindInfo* kind);
    ~FilterHost() override;
    void Free(bool keepSmallMap) override;
    void FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) override;
    // Handles of the kind's parameters in the shader.
    void FindParamUniforms();

    CShader* shader;
    EffectKindInfo* kind;
    int32_t singleLayerSurface = -1;
    int64_t clockStart = -1;
    int64_t elapsed = 0;
    int32_t uniforms[FILTER_UNIFORM_COUNT];
    int32_t* paramHandles = nullptr;  // uniform, or sampler stage for samplers
    int32_t* dimensionHandles = nullptr;
    int32_t* texelHandles = nullptr;
    float savedWorld[16] = {};
    float savedView[16] = {};
    float savedProjection[16] = {};
};

// Where filter hosts read the time (µs); null reads the platform clock.
void FilterHost_SetClock(int64_t (*clock)());
int64_t FilterHost_Now();
// The host's "step": starts its clock, or measures the time since.
void FilterHost_Step(FilterHost* host);

// A new FX struct of the kind, its defaults applied and not single-layer;
// null for a null name, a filter without its shader, an effect without its
// constructor script, or an unrecognised kind.
EffectInstance* EffectsManager_CreateInstance(const char* name);
void EffectInstance_ApplyDefaults(EffectInstance* fx);
// type: 1 float (values: float[count]), 2 int (int32_t[count]), 3 bool
// (uint8_t[count]), 4 sampler (const char*[count], sprite names).
void EffectInstance_SetParamRaw(EffectInstance* fx, const char* name, int32_t type, int32_t count, const void* values);
// The host's variable of a parameter of the kind (made when missing); null
// when the name is none of the kind's.
RValue* EffectInstance_GetParam(EffectInstance* fx, const char* name);
bool EffectInstance_SetParam(EffectInstance* fx, const char* name, const RValue* value);
bool EffectInstance_SetParams(EffectInstance* fx, ZZObjectBase* values);
// A new "EffectParameterObject" struct of copies into result; false (result
// untouched) when the kind has no parameters.
bool EffectInstance_GetParams(EffectInstance* fx, RValue* result);
// An array of the parameter names into result; false (untouched) when none.
bool EffectInstance_GetParamNames(EffectInstance* fx, RValue* result);
RValue* EffectInstance_GetHostVar(EffectInstance* fx, const char* name);

bool EffectsManager_IsFxObject(const RValue* value);
// The FX struct of a value, or null.
EffectInstance* EffectsManager_AsFx(const RValue* value);
// The host of an FX struct value, else null.
ZZObjectBase* EffectsManager_GetEffectHost(const RValue* value);
// The serial counter (tests set it near its end).
void EffectInstance_SetSerialCounter(int32_t value);
// The member's cell when the struct holds it (found set), else null.
RValue* Struct_GetMemberIfPresent(ZZObjectBase* object, const char* name, bool* found);
