#include "runner/draw/gpu_functions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/code/compiled_runtime.h"
#include "runner/core/array.h"
#include "runner/core/refstring.h"
#include "runner/core/value_convert.h"
#include "runner/draw/colour.h"
#include "runner/draw/draw_state.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/lights.h"
#include "runner/gfx/matrix_functions.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture_page.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_map.h"

namespace {

// Render-state ids.
enum : int32_t {
    kRS_ZTest = 1, kRS_ZWrite = 4, kRS_AlphaTest = 5, kRS_SrcBlend = 6, kRS_DestBlend = 7, kRS_CullMode = 8,
    kRS_ZFunc = 9, kRS_AlphaRef = 10, kRS_BlendEnable = 12, kRS_FogEnable = 13, kRS_FogColour = 15,
    kRS_FogStart = 17, kRS_FogEnd = 18, kRS_ColourWrite = 24, kRS_StencilEnable = 25, kRS_StencilFail = 26,
    kRS_StencilDepthFail = 27, kRS_StencilPass = 28, kRS_StencilFunc = 29, kRS_StencilRef = 30,
    kRS_StencilReadMask = 31, kRS_StencilWriteMask = 32, kRS_SepAlpha = 33, kRS_SrcBlendAlpha = 34,
    kRS_DestBlendAlpha = 35, kRS_BlendOp = 36, kRS_BlendOpAlpha = 37,
};
// Sampler-state ids.
enum : int32_t {
    kSS_MagFilter = 0, kSS_MinFilter = 1, kSS_AddressU = 2, kSS_AddressV = 3, kSS_MipFilter = 4,
    kSS_MinMip = 5, kSS_MaxMip = 6, kSS_MipBias = 7, kSS_MaxAniso = 8, kSS_MipEnable = 9,
};

RenderStateManager& States() { return g_RenderStateManager; }
uint32_t Render(int32_t id) { return States().GetRenderState(id); }
void SetRender(int32_t id, uint32_t value) { States().SetRenderState(id, value); }

uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// Blend equations as scripts number them (1 add, 2 max, 3 reverse subtract,
// 4 min, 5 subtract) and as the states hold them (0 add, 1 reverse subtract,
// 2 subtract, 3 min, 4 max).
uint32_t EquationToState(int32_t script) {
    switch (script) {
        case 2: return 4;
        case 3: return 1;
        case 4: return 3;
        case 5: return 2;
        default: return 0;
    }
}
int32_t EquationFromState(uint32_t state) {
    switch (state) {
        case 1: return 3;
        case 2: return 5;
        case 3: return 4;
        case 4: return 2;
        default: return 1;
    }
}

void NewRealArray(RValue& result, const double* values, int32_t count) {
    RValue_Release(&result);
    ArrayRecord* record = RValue_NewOwnedArray(&result);
    for (int32_t i = 0; i < count; ++i) {
        RValue e;
        e.real = values[i];
        e.flags = 0;
        e.kind = KIND_REAL;
        ArrayRecord_Append(record, &e);
    }
}

// An array argument whose elements stand in for the builtin's arguments.
bool IsArray(const RValue* v) { return RValue_GetKind(v) == KIND_ARRAY && v->arr; }

// ---- render-state setters of one argument -----------------------------------------------

enum Reader : int32_t {
    kRead_Bool,
    kRead_Int,
    kRead_StencilOp,  // 1..8, else the stencil_op message
    kRead_CmpFunc,    // 1..8, else the cmp_func message
};

struct RenderSetter {
    int32_t id;
    Reader reader;
    const char* countMessage;
};

constexpr RenderSetter kRenderSetters[] = {
    {kRS_StencilEnable, kRead_Bool, "gpu_set_stencil_enable() - should be passed a single parameter"},
    {kRS_StencilFunc, kRead_CmpFunc, "gpu_set_stencil_func() - should be given a single parameter"},
    {kRS_StencilRef, kRead_Int, "gpu_set_stencil_ref() - should be given a single parameter"},
    {kRS_StencilReadMask, kRead_Int, "gpu_set_stencil_read_mask() - should be given a single parameter"},
    {kRS_StencilWriteMask, kRead_Int, "gpu_set_stencil_write_mask() - should be given a single parameter"},
    {kRS_StencilFail, kRead_StencilOp, "gpu_set_stencil_fail() - should be passed a single parameter"},
    {kRS_StencilDepthFail, kRead_StencilOp, "gpu_set_stencil_depth_fail() - should be passed a single parameter"},
    {kRS_StencilPass, kRead_StencilOp, "gpu_set_stencil_pass() - should be passed a single parameter"},
    {kRS_BlendEnable, kRead_Int,
     "gpu_set_blendenable() - wrong number of parameters (takes a single true/false parameter)"},
    {kRS_ZTest, kRead_Int, "gpu_set_ztestenable() - wrong number of parameters (takes a single true/false parameter)"},
    {kRS_ZFunc, kRead_Int, "gpu_set_zfunc() - should be passed a single parameter"},
    {kRS_ZWrite, kRead_Bool,
     "gpu_set_zwriteenable() - wrong number of parameters (takes a single true/false parameter)"},
    {kRS_CullMode, kRead_Int, "gpu_set_cullmode() - should be passed a single parameter"},
    {kRS_AlphaTest, kRead_Bool,
     "gpu_set_alphatestenable() - wrong number of parameters (takes a single true/false parameter)"},
    {kRS_AlphaRef, kRead_Int,
     "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)"},
};
enum : int32_t {
    kSet_StencilEnable, kSet_StencilFunc, kSet_StencilRef, kSet_StencilReadMask, kSet_StencilWriteMask,
    kSet_StencilFail, kSet_StencilDepthFail, kSet_StencilPass, kSet_BlendEnable, kSet_ZTest, kSet_ZFunc,
    kSet_ZWrite, kSet_CullMode, kSet_AlphaTest, kSet_AlphaRef,
};

template <int32_t I>
void F_SetRender(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const RenderSetter& s = kRenderSetters[I];
    Builtin_SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("%s", s.countMessage);
        return;
    }
    uint32_t value;
    switch (s.reader) {
        case kRead_Bool: value = ZZGB(args, 0) ? 1 : 0; break;
        case kRead_StencilOp:
        case kRead_CmpFunc: {
            const int32_t v = ZZGI32(args, 0);
            if (v < 1 || v > 8) {
                Error_Raise(s.reader == kRead_CmpFunc ? "Invalid argument cmp_func - should be one of the cmpfunc_* constants"
                                                      : "Invalid argument stencil_op - should be one of the stencilop_* constants");
                return;
            }
            value = uint32_t(v);
            break;
        }
        default: value = uint32_t(ZZGI32(args, 0)); break;
    }
    SetRender(s.id, value);
}

// ---- render-state getters ---------------------------------------------------------------

enum Answer : int32_t {
    kAnswer_Flag,      // 1 when not 0
    kAnswer_Value,     // as stored, unsigned
};

struct RenderGetter {
    int32_t id;
    Answer answer;
    const char* countMessage;
};

constexpr RenderGetter kRenderGetters[] = {
    {kRS_StencilEnable, kAnswer_Flag, "gpu_get_stencil_enable() - shouldn't take any arguments"},
    {kRS_StencilFunc, kAnswer_Value, "gpu_get_stencil_func() - shouldn't take any arguments"},
    {kRS_StencilRef, kAnswer_Value, "gpu_get_stencil_ref() - shouldn't take any arguments"},
    {kRS_StencilReadMask, kAnswer_Value, "gpu_get_stencil_read_mask() - shouldn't take any arguments"},
    {kRS_StencilWriteMask, kAnswer_Value, "gpu_get_stencil_write_mask() - shouldn't take any arguments"},
    {kRS_StencilFail, kAnswer_Value, "gpu_get_stencil_fail() - shouldn't take any arguments"},
    {kRS_StencilDepthFail, kAnswer_Value, "gpu_get_stencil_depth_fail() - shouldn't take any arguments"},
    {kRS_StencilPass, kAnswer_Value, "gpu_get_stencil_pass() - shouldn't take any arguments"},
    {kRS_BlendEnable, kAnswer_Flag, "gpu_get_blendenable() - shouldn't take any arguments"},
    {kRS_ZTest, kAnswer_Flag, "gpu_get_ztestenable() - shouldn't take any arguments"},
    {kRS_ZFunc, kAnswer_Value, "gpu_get_zfunc() - shouldn't take any arguments"},
    {kRS_ZWrite, kAnswer_Flag, "gpu_get_zwriteenable() - shouldn't take any arguments"},
    {kRS_CullMode, kAnswer_Value, "gpu_get_cullmode() - shouldn't take any arguments"},
    {kRS_SrcBlend, kAnswer_Value, "gpu_get_blendmode_src() - shouldn't take any arguments"},
    {kRS_DestBlend, kAnswer_Value, "gpu_get_blendmode_dest() - shouldn't take any arguments"},
    {kRS_SrcBlendAlpha, kAnswer_Value, "gpu_get_blendmode_srcalpha() - shouldn't take any arguments"},
    {kRS_DestBlendAlpha, kAnswer_Value, "gpu_get_blendmode_destalpha() - shouldn't take any arguments"},
    {kRS_AlphaTest, kAnswer_Flag, "gpu_get_alphatestenable() - shouldn't take any arguments"},
    {kRS_AlphaRef, kAnswer_Value, "gpu_get_alphatestref() - shouldn't take any arguments"},
};
enum : int32_t {
    kGet_StencilEnable, kGet_StencilFunc, kGet_StencilRef, kGet_StencilReadMask, kGet_StencilWriteMask,
    kGet_StencilFail, kGet_StencilDepthFail, kGet_StencilPass, kGet_BlendEnable, kGet_ZTest, kGet_ZFunc,
    kGet_ZWrite, kGet_CullMode, kGet_BlendSrc, kGet_BlendDest, kGet_BlendSrcAlpha, kGet_BlendDestAlpha,
    kGet_AlphaTest, kGet_AlphaRef,
};

// What every getter does first: no arguments.
bool NoArguments(int argc, const char* message) {
    if (argc == 0) return true;
    Error_Raise("%s", message);
    return false;
}

template <int32_t I>
void F_GetRender(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    const RenderGetter& g = kRenderGetters[I];
    if (!NoArguments(argc, g.countMessage)) return;
    const uint32_t v = Render(g.id);
    Builtin_SetReal(result, g.answer == kAnswer_Flag ? (v != 0 ? 1.0 : 0.0) : double(v));
}

// ---- sampler states ---------------------------------------------------------------------

enum SamplerValue : int32_t {
    kSampler_Float,  // float bits, read and answered as a float
    kSampler_Int,
    kSampler_Aniso,  // 1..16, else a log line and nothing changes
};

struct SamplerAccess {
    int32_t id;
    SamplerValue value;
    const char* setMessage;
    const char* setExtMessage;
    const char* getMessage;
    const char* getExtMessage;
};

constexpr SamplerAccess kSamplerAccess[] = {
    {kSS_MipFilter, kSampler_Int, "gpu_set_texmipfilter() - should be passed a single parameter",
     "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)",
     "gpu_get_texmipfilter() - shouldn't take any arguments",
     "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index"},
    {kSS_MipBias, kSampler_Float, "gpu_set_texmipbias() - should be passed a single parameter",
     "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)",
     "gpu_get_texmipbias() - shouldn't take any parameters",
     "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index"},
    {kSS_MinMip, kSampler_Float, "gpu_set_texminmip() - should be passed a single parameter",
     "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)",
     "gpu_get_texminmip() - shouldn't take any parameters",
     "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index"},
    {kSS_MaxMip, kSampler_Float, "gpu_set_texmaxmip() - should be passed a single parameter",
     "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)",
     "gpu_get_texmaxmip() - shouldn't take any parameters", "gpu_get_texmaxmip_ext() - should take stage index"},
    {kSS_MaxAniso, kSampler_Aniso, "gpu_set_texmaxaniso() - should be passed a single parameter",
     "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)",
     "gpu_get_texmaxaniso() - shouldn't take any parameters", "gpu_get_texmaxaniso_ext() - should take stage index"},
    {kSS_MipEnable, kSampler_Int, "gpu_set_texmipenable() - should be passed a single parameter",
     "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)",
     "gpu_get_texmipenable() - shouldn't take any parameters", "gpu_get_texmipenable_ext() - should take stage index"},
};
enum : int32_t { kSampler_MipFilter, kSampler_MipBias, kSampler_MinMip, kSampler_MaxMip, kSampler_MaxAniso, kSampler_MipEnable };

// The value of argument `index` as the state holds it; false when it is refused.
bool SamplerArgument(const SamplerAccess& a, const RValue* args, int32_t index, uint32_t* out) {
    switch (a.value) {
        case kSampler_Float: *out = FloatBits(ZZGF(args, index)); return true;
        case kSampler_Aniso: {
            const int32_t v = ZZGI32(args, index);
            if (v < 1 || v > 16) {
                StartupConsole->Output("gpu_set_tex_max_aniso() - value must be between 1 and 16\n");
                return false;
            }
            *out = uint32_t(v);
            return true;
        }
        default: *out = uint32_t(ZZGI32(args, index)); return true;
    }
}

template <int32_t I>
void F_SetSampler(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const SamplerAccess& a = kSamplerAccess[I];
    Builtin_SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("%s", a.setMessage);
        return;
    }
    uint32_t v;
    if (!SamplerArgument(a, args, 0, &v)) return;
    for (int32_t stage = 0; stage < kSamplerStageCount; ++stage) States().SetSamplerState(stage, a.id, v);
}

template <int32_t I>
void F_SetSamplerExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const SamplerAccess& a = kSamplerAccess[I];
    Builtin_SetReal(result, -1);
    if (argc != 2) {
        Error_Raise("%s", a.setExtMessage);
        return;
    }
    const int32_t stage = ZZGI32(args, 0);
    uint32_t v;
    if (!SamplerArgument(a, args, 1, &v)) return;
    if (uint32_t(stage) < uint32_t(kSamplerStageCount)) States().SetSamplerState(stage, a.id, v);
}

void AnswerSampler(RValue& result, const SamplerAccess& a, int32_t stage) {
    const uint32_t v = States().GetSamplerState(stage, a.id);
    Builtin_SetReal(result, a.value == kSampler_Float ? double(BitsFloat(v)) : double(v));
}

template <int32_t I>
void F_GetSampler(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    const SamplerAccess& a = kSamplerAccess[I];
    if (!NoArguments(argc, a.getMessage)) return;
    AnswerSampler(result, a, 0);
}

template <int32_t I>
void F_GetSamplerExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const SamplerAccess& a = kSamplerAccess[I];
    Builtin_SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("%s", a.getExtMessage);
        return;
    }
    const int32_t stage = ZZGI32(args, 0);
    if (uint32_t(stage) < uint32_t(kSamplerStageCount)) AnswerSampler(result, a, stage);
}

// Filtering sets the magnification and minification filters together;
// repeating both address modes (0 repeats, 1 clamps).
void SetFilter(int32_t stage, bool linear) {
    States().SetSamplerState(stage, kSS_MagFilter, linear ? 1 : 0);
    States().SetSamplerState(stage, kSS_MinFilter, linear ? 1 : 0);
}
void SetRepeat(int32_t stage, bool repeat) {
    States().SetSamplerState(stage, kSS_AddressU, repeat ? 0 : 1);
    States().SetSamplerState(stage, kSS_AddressV, repeat ? 0 : 1);
}

void F_SetTexFilter(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("gpu_set_texfilter() - should be passed a single parameter");
        return;
    }
    const bool linear = ZZGB(args, 0);
    for (int32_t stage = 0; stage < kSamplerStageCount; ++stage) SetFilter(stage, linear);
}

void F_SetTexFilterExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (argc != 2) {
        Error_Raise("gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)");
        return;
    }
    const int32_t stage = ZZGI32(args, 0);
    const bool linear = ZZGB(args, 1);
    if (uint32_t(stage) < uint32_t(kSamplerStageCount)) SetFilter(stage, linear);
}

void F_SetTexRepeat(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("gpu_set_texrepeat() - should be passed a single parameter");
        return;
    }
    const bool repeat = ZZGB(args, 0);
    for (int32_t stage = 0; stage < kSamplerStageCount; ++stage) SetRepeat(stage, repeat);
}

void F_SetTexRepeatExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (argc != 2) {
        Error_Raise("gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)");
        return;
    }
    const int32_t stage = ZZGI32(args, 0);
    const bool repeat = ZZGB(args, 1);
    if (uint32_t(stage) < uint32_t(kSamplerStageCount)) SetRepeat(stage, repeat);
}

void F_GetTexFilter(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    if (!NoArguments(argc, "gpu_get_texfilter() - shouldn't take any arguments")) return;
    Builtin_SetReal(result, States().GetSamplerState(0, kSS_MagFilter) == 1 ? 1 : 0);
}

void F_GetTexFilterExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, 0);
    if (argc != 1) {
        Error_Raise("gpu_get_texfilter_ext() - wrong number of arguments - should take stage index");
        return;
    }
    const int32_t stage = ZZGI32(args, 0);
    if (uint32_t(stage) < uint32_t(kSamplerStageCount))
        Builtin_SetReal(result, States().GetSamplerState(stage, kSS_MagFilter) == 1 ? 1 : 0);
}

void F_GetTexRepeat(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    if (!NoArguments(argc, "gpu_get_texrepeat() - shouldn't take any arguments")) return;
    Builtin_SetReal(result, States().GetSamplerState(0, kSS_AddressU) == 0 ? 1 : 0);
}

void F_GetTexRepeatExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, 0);
    if (argc != 1) {
        Error_Raise("gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index");
        return;
    }
    const int32_t stage = ZZGI32(args, 0);
    if (uint32_t(stage) < uint32_t(kSamplerStageCount))
        Builtin_SetReal(result, States().GetSamplerState(stage, kSS_AddressU) == 0 ? 1 : 0);
}

// ---- blending ---------------------------------------------------------------------------

void F_SetBlendMode(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("gpu_set_blendmode() - should be passed a single parameter");
        return;
    }
    uint32_t src = 5, dest = 6, op = 0;
    switch (ZZGI32(args, 0)) {
        case 1: src = 5, dest = 2; break;
        case 2: src = 5, dest = 4; break;
        case 3: src = 1, dest = 4; break;
        case 4: src = 2, dest = 2, op = 3; break;
        case 5: src = 5, dest = 2, op = 2; break;
        default: break;
    }
    SetRender(kRS_SrcBlend, src);
    SetRender(kRS_DestBlend, dest);
    SetRender(kRS_BlendOp, op);
    SetRender(kRS_SrcBlendAlpha, src);
    SetRender(kRS_DestBlendAlpha, dest);
    SetRender(kRS_BlendOpAlpha, op);
    SetRender(kRS_SepAlpha, 0);
}

// Arguments 0..n-1, or the elements of one array argument (which must hold
// at least `least` and at most `most` elements), read by `read` into values.
// False after raising the builtin's message.
template <class T>
bool ListArguments(int argc, RValue* args, int32_t n, int32_t least, int32_t most, T* values,
                   T (*read)(const RValue*, int32_t), const char* arrayMessage, const char* countMessage) {
    if (argc == n) {
        for (int32_t i = 0; i < n; ++i) values[i] = read(args, i);
        return true;
    }
    if (argc == 1) {
        const int32_t length = IsArray(&args[0]) ? args[0].arr->length : -1;
        if (length < least || length > most) {
            Error_Raise("%s", arrayMessage);
            return false;
        }
        for (int32_t i = 0; i < n; ++i) values[i] = read(Array_ElementPtr(args[0].arr, i), 0);
        return true;
    }
    Error_Raise("%s", countMessage);
    return false;
}

void F_SetBlendModeExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    int32_t v[2];
    if (!ListArguments<int32_t>(argc, args, 2, 2, INT32_MAX, v, ZZGI32,
                                "gpu_set_blendmode_ext() - invalid array (must be 2 values)",
                                "gpu_set_blendmode_ext() - should be passed two parameters"))
        return;
    SetRender(kRS_SrcBlend, uint32_t(v[0]));
    SetRender(kRS_SrcBlendAlpha, uint32_t(v[0]));
    SetRender(kRS_DestBlend, uint32_t(v[1]));
    SetRender(kRS_DestBlendAlpha, uint32_t(v[1]));
    SetRender(kRS_SepAlpha, 0);
}

void F_SetBlendModeExtSepAlpha(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    int32_t v[4];
    if (!ListArguments<int32_t>(argc, args, 4, 4, 4, v, ZZGI32,
                                "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)",
                                "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters"))
        return;
    SetRender(kRS_SrcBlend, uint32_t(v[0]));
    SetRender(kRS_DestBlend, uint32_t(v[1]));
    SetRender(kRS_SrcBlendAlpha, uint32_t(v[2]));
    SetRender(kRS_DestBlendAlpha, uint32_t(v[3]));
    SetRender(kRS_SepAlpha, 1);
}

void F_SetBlendEquation(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("gpu_set_blendequation() - should be passed a single parameter");
        return;
    }
    const uint32_t op = EquationToState(ZZGI32(args, 0));
    SetRender(kRS_BlendOp, op);
    SetRender(kRS_BlendOpAlpha, op);
    SetRender(kRS_SepAlpha, 0);
}

// Registered with one argument but takes two: the count is checked before
// the second is read.
void F_SetBlendEquationSepAlpha(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (argc != 2) {
        Error_Raise("gpu_set_blendequation() - should be passed two parameters");
        return;
    }
    const uint32_t op = EquationToState(ZZGI32(args, 0));
    const uint32_t opAlpha = EquationToState(ZZGI32(args, 1));
    SetRender(kRS_BlendOp, op);
    SetRender(kRS_BlendOpAlpha, opAlpha);
    SetRender(kRS_SepAlpha, 1);
}

void F_GetBlendMode(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    if (!NoArguments(argc, "gpu_get_blendmode() - shouldn't take any arguments")) return;
    const uint32_t src = Render(kRS_SrcBlend), dest = Render(kRS_DestBlend);
    int32_t mode = -1;
    if (src == Render(kRS_SrcBlendAlpha) && dest == Render(kRS_DestBlendAlpha)) {
        if (src == 1 && dest == 4) mode = 3;
        else if (src == 5 && dest == 2) mode = 1;
        else if (src == 5 && dest == 4) mode = 2;
        else if (src == 5 && dest == 6) mode = 0;
    }
    Builtin_SetReal(result, mode);
}

void F_GetBlendModeExt(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    if (!NoArguments(argc, "gpu_get_blendmode_ext() - shouldn't take any arguments")) return;
    const double v[2] = {double(Render(kRS_SrcBlend)), double(Render(kRS_DestBlend))};
    NewRealArray(result, v, 2);
}

void F_GetBlendModeExtSepAlpha(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    if (!NoArguments(argc, "gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments")) return;
    const double v[4] = {double(Render(kRS_SrcBlend)), double(Render(kRS_DestBlend)),
                         double(Render(kRS_SrcBlendAlpha)), double(Render(kRS_DestBlendAlpha))};
    NewRealArray(result, v, 4);
}

void F_GetBlendEquation(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    if (!NoArguments(argc, "gpu_get_blendequation() - shouldn't take any arguments")) return;
    Builtin_SetReal(result, EquationFromState(Render(kRS_BlendOp)));
}

void F_GetBlendEquationSepAlpha(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    if (!NoArguments(argc, "gpu_get_blendequation_sepalpha() - shouldn't take any arguments")) return;
    const double v[2] = {double(EquationFromState(Render(kRS_BlendOp))),
                         double(EquationFromState(Render(kRS_BlendOpAlpha)))};
    NewRealArray(result, v, 2);
}

// ---- colour writes, fog, depth, culling --------------------------------------------------

void F_SetColourWriteEnable(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    int32_t v[4];
    if (!ListArguments<int32_t>(argc, args, 4, 4, 4, v, ZZGI32,
                                "gpu_set_colourwriteenable() - invalid array (must be 4 values)",
                                "gpu_set_colourwriteenable() - should be passed four parameters"))
        return;
    uint32_t mask = 0;
    for (int32_t i = 0; i < 4; ++i)
        if (v[i] != 0) mask |= 1u << i;
    SetRender(kRS_ColourWrite, mask);
}

void F_GetColourWriteEnable(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    if (!NoArguments(argc, "gpu_get_colorwriteenable_r() - shouldn't take any arguments")) return;
    const uint32_t mask = Render(kRS_ColourWrite);
    const double v[4] = {double(mask & 1), double((mask >> 1) & 1), double((mask >> 2) & 1), double((mask >> 3) & 1)};
    NewRealArray(result, v, 4);
}

// (enable, colour, start, end) or one array of them. Switching fog off
// leaves colour, start and end as they were.
void F_SetFog(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    const RValue* values = args;
    if (argc == 1) {
        if (!IsArray(&args[0]) || args[0].arr->length != 4) {
            Error_Raise("gpu_set_fog() - invalid array (must be 4 values)");
            return;
        }
        values = Array_ElementPtr(args[0].arr, 0);
    } else if (argc != 4) {
        Error_Raise("gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))");
        return;
    }
    const int32_t enable = ZZGI32(values, 0);
    const uint32_t colour = uint32_t(ZZGI32(values, 1));
    const float start = ZZGF(values, 2), end = ZZGF(values, 3);
    SetRender(kRS_FogEnable, uint32_t(enable));
    if (enable == 0) return;
    SetRender(kRS_FogColour, Colour_WithAlpha(colour, 255));
    SetRender(kRS_FogStart, FloatBits(start));
    SetRender(kRS_FogEnd, FloatBits(end));
}

void F_GetFog(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    if (!NoArguments(argc, "gpu_get_fog() - shouldn't take any arguments")) return;
    const double v[4] = {Render(kRS_FogEnable) != 0 ? 1.0 : 0.0, double(Render(kRS_FogColour)),
                         double(BitsFloat(Render(kRS_FogStart))), double(BitsFloat(Render(kRS_FogEnd)))};
    NewRealArray(result, v, 4);
}

void F_SetDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("gpu_set_depth() - wrong number of parameters (takes a single numeric parameter)");
        return;
    }
    Draw_SetDepth(float(ZZGR(args, 0)));
}

void F_GetDepth(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    if (!NoArguments(argc, "gpu_get_depth() - shouldn't take any arguments")) return;
    Builtin_SetReal(result, Draw_Depth());
}

void F_SetSpriteCull(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("gpu_set_sprite_cull() - should be given a single parameter");
        return;
    }
    Graphics_SetSpriteCull(ZZGB(args, 0));
}

void F_GetSpriteCull(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    if (!NoArguments(argc, "gpu_get_sprite_cull() - shouldn't take any arguments")) return;
    Builtin_SetReal(result, Graphics_GetSpriteCull() ? 1 : 0);
}

// ---- the scissor ------------------------------------------------------------------------

// A struct with x, y, w and h (one missing: nothing changes), or four numbers.
// Fewer than four numbers are refused rather than read past.
void F_SetScissor(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    Graphics_Flush();
    if (argc >= 1 && RValue_GetKind(&args[0]) == KIND_OBJECT && args[0].obj) {
        const ZZObjectBase* s = args[0].obj;
        const RValue* x = s->FindVarByName("x");
        const RValue* y = s->FindVarByName("y");
        const RValue* w = s->FindVarByName("w");
        const RValue* h = s->FindVarByName("h");
        if (x && y && w && h) GR_D3D_SetScissor(RValue_ToInt32(x), RValue_ToInt32(y), RValue_ToInt32(w), RValue_ToInt32(h));
        return;
    }
    if (argc < 4) {
        Error_Raise("gpu_set_scissor() - should be passed a struct or four parameters");
        return;
    }
    GR_D3D_SetScissor(ZZGI32(args, 0), ZZGI32(args, 1), ZZGI32(args, 2), ZZGI32(args, 3));
}

void F_GetScissor(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    if (!NoArguments(argc, "gpu_get_scissor() - shouldn't take any arguments")) return;
    int32_t x, y, w, h;
    GR_D3D_GetScissor(&x, &y, &w, &h);
    RValue_Release(&result);
    ZZObjectBase* s = RValue_NewStruct(&result);
    s->AddIntByName("x", x);
    s->AddIntByName("y", y);
    s->AddIntByName("w", w);
    s->AddIntByName("h", h);
}

// ---- the saved states -------------------------------------------------------------------

void F_PushState(RValue&, CInstance*, CInstance*, int, RValue*) { States().SaveStates(); }
void F_PopState(RValue&, CInstance*, CInstance*, int, RValue*) { States().RestoreStates(false); }

// A new map of the 26 render keys and, for each sampler key, one entry per
// stage ("magfilter0" .. "magfilter7"): 106 entries.
void F_GetState(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    if (!NoArguments(argc, "gpu_get_state() - shouldn't take any arguments")) return;
    constexpr int32_t kCount = kRenderStateKeyCount + kSamplerStateCount * kSamplerStageCount;
    DsMapPair pairs[kCount];
    char names[kSamplerStateCount * kSamplerStageCount][16];
    int32_t n = 0;
    for (const RenderStateKey& k : kRenderStateKeys) {
        const uint32_t v = Render(k.id);
        pairs[n++] = {k.key, k.isFloat ? double(BitsFloat(v)) : double(v), nullptr};
    }
    int32_t named = 0;
    for (const RenderStateKey& k : kSamplerStateKeys) {
        for (int32_t stage = 0; stage < kSamplerStageCount; ++stage) {
            char* name = names[named++];
            std::snprintf(name, sizeof names[0], "%s%d", k.key, stage);
            const uint32_t v = States().GetSamplerState(stage, k.id);
            pairs[n++] = {name, k.isFloat ? double(BitsFloat(v)) : double(v), nullptr};
        }
    }
    DsMutexScope lock;
    Builtin_SetReal(result, CreateDsMap(n, pairs));
}

void F_SetState(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("gpu_set_state() - wrong number of arguments - should take ds_map");
        return;
    }
    const int32_t id = ZZGI32(args, 0);
    DsMutexScope lock;
    const CDS_Map* map = DsMap_Get(id);
    if (!map) {
        Error_Raise("gpu_set_state() - ds_map index is invalid");
        return;
    }
    map->ForEach([](const DsMapEntry& e) {
        if (RValue_GetKind(&e.key) != KIND_STRING) return;
        const char* key = RValue_StringText(&e.key);
        if (!key) return;
        for (const RenderStateKey& k : kRenderStateKeys) {
            if (std::strcmp(k.key, key) != 0) continue;
            SetRender(k.id, k.isFloat ? FloatBits(ZZGF(&e.value, 0)) : uint32_t(ZZGI32(&e.value, 0)));
            return;
        }
        for (const RenderStateKey& k : kSamplerStateKeys) {
            const size_t length = std::strlen(k.key);
            if (std::strncmp(k.key, key, length) != 0) continue;
            const int32_t stage = std::atoi(key + length);
            const uint32_t v = k.isFloat ? FloatBits(ZZGF(&e.value, 0)) : uint32_t(ZZGI32(&e.value, 0));
            States().SetSamplerState(stage, k.id, v);
            return;
        }
    });
}

// ---- flushing ---------------------------------------------------------------------------

void F_DrawFlush(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Graphics_Flush();
    Builtin_SetReal(result, 0);
}

void F_DrawTextureFlush(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Graphics_Flush();
    Texture_UnbindAll(false);
    Builtin_SetReal(result, 0);
}

struct Entry {
    const char* name;
    BuiltinFunction function;
    int32_t argCount;
};

void AddAll(const Entry* entries, size_t count) {
    for (size_t i = 0; i < count; ++i) Function_Add(entries[i].name, entries[i].function, entries[i].argCount, 1);
}

}  // namespace

void Graphics3DFunctions_Register() {
    Draw_SetColourWord(0xFFFFFFFFu);
    MatrixStack_Reset();
    MatrixFunctions_RegisterBuilders();
    Function_Add("draw_texture_flush", F_DrawTextureFlush, 0, 1);
    Function_Add("draw_flush", F_DrawFlush, 0, 1);
    MatrixFunctions_RegisterStack();
    static const Entry kSetters[] = {
        {"gpu_set_sprite_cull", F_SetSpriteCull, 1},
        {"gpu_set_stencil_enable", F_SetRender<kSet_StencilEnable>, 1},
        {"gpu_set_stencil_func", F_SetRender<kSet_StencilFunc>, 1},
        {"gpu_set_stencil_ref", F_SetRender<kSet_StencilRef>, 1},
        {"gpu_set_stencil_read_mask", F_SetRender<kSet_StencilReadMask>, 1},
        {"gpu_set_stencil_write_mask", F_SetRender<kSet_StencilWriteMask>, 1},
        {"gpu_set_stencil_fail", F_SetRender<kSet_StencilFail>, 1},
        {"gpu_set_stencil_depth_fail", F_SetRender<kSet_StencilDepthFail>, 1},
        {"gpu_set_stencil_pass", F_SetRender<kSet_StencilPass>, 1},
        {"gpu_set_blendenable", F_SetRender<kSet_BlendEnable>, 1},
        {"gpu_set_depth", F_SetDepth, 1},
        {"gpu_set_ztestenable", F_SetRender<kSet_ZTest>, 1},
        {"gpu_set_zfunc", F_SetRender<kSet_ZFunc>, 1},
        {"gpu_set_zwriteenable", F_SetRender<kSet_ZWrite>, 1},
        {"gpu_set_fog", F_SetFog, -1},
        {"gpu_set_cullmode", F_SetRender<kSet_CullMode>, 1},
        {"gpu_set_blendmode", F_SetBlendMode, 1},
        {"gpu_set_blendmode_ext", F_SetBlendModeExt, -1},
        {"gpu_set_blendmode_ext_sepalpha", F_SetBlendModeExtSepAlpha, -1},
        {"gpu_set_blendequation", F_SetBlendEquation, 1},
        {"gpu_set_blendequation_sepalpha", F_SetBlendEquationSepAlpha, 1},
        {"gpu_set_colorwriteenable", F_SetColourWriteEnable, -1},
        {"gpu_set_colourwriteenable", F_SetColourWriteEnable, -1},
        {"gpu_set_alphatestenable", F_SetRender<kSet_AlphaTest>, 1},
        {"gpu_set_alphatestref", F_SetRender<kSet_AlphaRef>, 1},
        {"gpu_set_texfilter", F_SetTexFilter, 1},
        {"gpu_set_texfilter_ext", F_SetTexFilterExt, 2},
        {"gpu_set_texrepeat", F_SetTexRepeat, 1},
        {"gpu_set_texrepeat_ext", F_SetTexRepeatExt, 2},
        {"gpu_set_tex_filter", F_SetTexFilter, 1},
        {"gpu_set_tex_filter_ext", F_SetTexFilterExt, 2},
        {"gpu_set_tex_repeat", F_SetTexRepeat, 1},
        {"gpu_set_tex_repeat_ext", F_SetTexRepeatExt, 2},
        {"gpu_set_tex_mip_filter", F_SetSampler<kSampler_MipFilter>, 1},
        {"gpu_set_tex_mip_filter_ext", F_SetSamplerExt<kSampler_MipFilter>, 2},
        {"gpu_set_tex_mip_bias", F_SetSampler<kSampler_MipBias>, 1},
        {"gpu_set_tex_mip_bias_ext", F_SetSamplerExt<kSampler_MipBias>, 2},
        {"gpu_set_tex_min_mip", F_SetSampler<kSampler_MinMip>, 1},
        {"gpu_set_tex_min_mip_ext", F_SetSamplerExt<kSampler_MinMip>, 2},
        {"gpu_set_tex_max_mip", F_SetSampler<kSampler_MaxMip>, 1},
        {"gpu_set_tex_max_mip_ext", F_SetSamplerExt<kSampler_MaxMip>, 2},
        {"gpu_set_tex_max_aniso", F_SetSampler<kSampler_MaxAniso>, 1},
        {"gpu_set_tex_max_aniso_ext", F_SetSamplerExt<kSampler_MaxAniso>, 2},
        {"gpu_set_tex_mip_enable", F_SetSampler<kSampler_MipEnable>, 1},
        {"gpu_set_tex_mip_enable_ext", F_SetSamplerExt<kSampler_MipEnable>, 2},
    };
    AddAll(kSetters, std::size(kSetters));
    static const Entry kGetters[] = {
        {"gpu_get_sprite_cull", F_GetSpriteCull, 0},
        {"gpu_get_stencil_enable", F_GetRender<kGet_StencilEnable>, 0},
        {"gpu_get_stencil_func", F_GetRender<kGet_StencilFunc>, 0},
        {"gpu_get_stencil_ref", F_GetRender<kGet_StencilRef>, 0},
        {"gpu_get_stencil_read_mask", F_GetRender<kGet_StencilReadMask>, 0},
        {"gpu_get_stencil_write_mask", F_GetRender<kGet_StencilWriteMask>, 0},
        {"gpu_get_stencil_fail", F_GetRender<kGet_StencilFail>, 0},
        {"gpu_get_stencil_depth_fail", F_GetRender<kGet_StencilDepthFail>, 0},
        {"gpu_get_stencil_pass", F_GetRender<kGet_StencilPass>, 0},
        {"gpu_get_blendenable", F_GetRender<kGet_BlendEnable>, 0},
        {"gpu_get_depth", F_GetDepth, 0},
        {"gpu_get_ztestenable", F_GetRender<kGet_ZTest>, 0},
        {"gpu_get_zfunc", F_GetRender<kGet_ZFunc>, 0},
        {"gpu_get_zwriteenable", F_GetRender<kGet_ZWrite>, 0},
        {"gpu_get_fog", F_GetFog, 0},
        {"gpu_get_cullmode", F_GetRender<kGet_CullMode>, 0},
        {"gpu_get_blendmode", F_GetBlendMode, 0},
        {"gpu_get_blendmode_ext", F_GetBlendModeExt, 0},
        {"gpu_get_blendmode_ext_sepalpha", F_GetBlendModeExtSepAlpha, 0},
        {"gpu_get_blendmode_src", F_GetRender<kGet_BlendSrc>, 0},
        {"gpu_get_blendmode_dest", F_GetRender<kGet_BlendDest>, 0},
        {"gpu_get_blendmode_srcalpha", F_GetRender<kGet_BlendSrcAlpha>, 0},
        {"gpu_get_blendmode_destalpha", F_GetRender<kGet_BlendDestAlpha>, 0},
        {"gpu_get_blendequation", F_GetBlendEquation, 0},
        {"gpu_get_blendequation_sepalpha", F_GetBlendEquationSepAlpha, 0},
        {"gpu_get_colorwriteenable", F_GetColourWriteEnable, 0},
        {"gpu_get_colourwriteenable", F_GetColourWriteEnable, 0},
        {"gpu_get_alphatestenable", F_GetRender<kGet_AlphaTest>, 0},
        {"gpu_get_alphatestref", F_GetRender<kGet_AlphaRef>, 0},
        {"gpu_get_texfilter", F_GetTexFilter, 0},
        {"gpu_get_texfilter_ext", F_GetTexFilterExt, 1},
        {"gpu_get_texrepeat", F_GetTexRepeat, 0},
        {"gpu_get_texrepeat_ext", F_GetTexRepeatExt, 1},
        {"gpu_get_tex_filter", F_GetTexFilter, 0},
        {"gpu_get_tex_filter_ext", F_GetTexFilterExt, 1},
        {"gpu_get_tex_repeat", F_GetTexRepeat, 0},
        {"gpu_get_tex_repeat_ext", F_GetTexRepeatExt, 1},
        {"gpu_get_tex_mip_filter", F_GetSampler<kSampler_MipFilter>, 0},
        {"gpu_get_tex_mip_filter_ext", F_GetSamplerExt<kSampler_MipFilter>, 1},
        {"gpu_get_tex_mip_bias", F_GetSampler<kSampler_MipBias>, 0},
        {"gpu_get_tex_mip_bias_ext", F_GetSamplerExt<kSampler_MipBias>, 1},
        {"gpu_get_tex_min_mip", F_GetSampler<kSampler_MinMip>, 0},
        {"gpu_get_tex_min_mip_ext", F_GetSamplerExt<kSampler_MinMip>, 1},
        {"gpu_get_tex_max_mip", F_GetSampler<kSampler_MaxMip>, 0},
        {"gpu_get_tex_max_mip_ext", F_GetSamplerExt<kSampler_MaxMip>, 1},
        // Registered with one argument more than each takes.
        {"gpu_get_tex_max_aniso", F_GetSampler<kSampler_MaxAniso>, 1},
        {"gpu_get_tex_max_aniso_ext", F_GetSamplerExt<kSampler_MaxAniso>, 2},
        {"gpu_get_tex_mip_enable", F_GetSampler<kSampler_MipEnable>, 0},
        {"gpu_get_tex_mip_enable_ext", F_GetSamplerExt<kSampler_MipEnable>, 1},
    };
    AddAll(kGetters, std::size(kGetters));
    static const Entry kStates[] = {
        {"gpu_push_state", F_PushState, 0}, {"gpu_pop_state", F_PopState, 0},
        {"gpu_get_state", F_GetState, 0},   {"gpu_set_state", F_SetState, 1},
        {"gpu_set_scissor", F_SetScissor, -1}, {"gpu_get_scissor", F_GetScissor, 0},
    };
    AddAll(kStates, std::size(kStates));
    LightFunctions_Register();
}
