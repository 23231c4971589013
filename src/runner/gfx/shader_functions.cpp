#include "runner/gfx/shader_functions.h"

#include <vector>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/array.h"
#include "runner/core/buffer.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/core/value_convert.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/shader.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/io/buffer_table.h"

namespace {

// A shader argument, range-checked against the table (raises otherwise).
int32_t ShaderArg(const RValue* args, int32_t index) {
    return ZZGRef(args, index, REFTYPE_SHADER, Shader_Count(), nullptr, false, false);
}

// Every uniform setter: the batch drawn first, and a pending change applied,
// so the values land in the shader the next draw uses.
void BeforeUniform() {
    Graphics_Flush();
    if (Shader_ChangePending()) Shader_ApplyPending();
}

// The texture a script value names, resident; null when none (-1, a page that
// is not resident, an unknown handle).
GR_Texture* ResolveTexture(intptr_t value, const TexturePage** page) {
    *page = nullptr;
    int32_t id = -1;
    if (value >= 0 && value < Texture_Count()) {
        id = int32_t(value);
    } else if (value != -1) {
        id = Texture_IdFromValue(double(value));
    }
    if (id < 0 || !Texture_EnsureLoaded(id, false, false, false, true)) return nullptr;
    *page = Texture_Get(id);
    return *page ? (*page)->texture : nullptr;
}

void F_ShaderSet(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Shader_Set(int32_t(uint32_t(ZZGRefIndex(args, 0, REFTYPE_SHADER, true))));
}

void F_ShaderReset(RValue&, CInstance*, CInstance*, int, RValue*) { Shader_Reset(); }

void F_ShaderCurrent(RValue& result, CInstance*, CInstance*, int, RValue*) {
    const CShader* pending = Shader_Pending();
    if (!pending) {
        Builtin_SetReal(result, -1);
        return;
    }
    RValue_Release(&result);
    RValue_InitRef(&result, REFTYPE_SHADER, pending->index);
}

void F_ShaderGetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = ShaderArg(args, 0);
    if (!Shader_Exists(index)) return;
    RValue_Release(&result);
    RValue_NewStringRef(&result, Shader_GetName(index));
}

void F_ShaderIsCompiled(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CShader* s = Shader_Get(ShaderArg(args, 0));
    Builtin_SetReal(result, s && !s->hasError ? 1 : 0);
}

void F_ShadersAreSupported(RValue& result, CInstance*, CInstance*, int, RValue*) { Builtin_SetReal(result, 1); }

void F_GetUniform(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CShader* s = Shader_Get(ShaderArg(args, 0));
    Builtin_SetReal(result, s ? Shader_FindUniform(s, ZZGS(args, 1)) : -1);
}

void F_GetSamplerIndex(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CShader* s = Shader_Get(ShaderArg(args, 0));
    Builtin_SetReal(result, s ? Shader_FindSampler(s, ZZGS(args, 1)) : -1);
}

// At most four values are read; more are refused rather than read past.
template <bool Integer>
void SetUniformValues(int argc, const RValue* args) {
    const int32_t handle = ZZGI32(args, 0);
    const int32_t count = argc - 1;
    if (count > 4) {
        Error_Raise(Integer ? "shader_set_uniform_i: too many values (at most 4)"
                            : "shader_set_uniform_f: too many values (at most 4)");
        return;
    }
    BeforeUniform();
    if constexpr (Integer) {
        int32_t v[4] = {};
        for (int32_t i = 0; i < count; ++i) v[i] = ZZGI32(args, i + 1);
        Shader_SetUniformI(handle, count < 0 ? 0 : count, v);
    } else {
        float v[4] = {};
        for (int32_t i = 0; i < count; ++i) v[i] = float(ZZGR(args, i + 1));
        Shader_SetUniformF(handle, count < 0 ? 0 : count, v);
    }
}
void F_SetUniformF(RValue&, CInstance*, CInstance*, int argc, RValue* args) { SetUniformValues<false>(argc, args); }
void F_SetUniformI(RValue&, CInstance*, CInstance*, int argc, RValue* args) { SetUniformValues<true>(argc, args); }

template <bool Integer>
void SetUniformArray(const RValue* args) {
    if (RValue_GetKind(&args[1]) != KIND_ARRAY) {
        Error_Raise("Illegal argument type");
        return;
    }
    const int32_t handle = ZZGI32(args, 0);
    BeforeUniform();
    const int32_t n = RValue_ArrayLength(&args[1]);
    if (n <= 0) {
        Error_Raise("Illegal array count");
        return;
    }
    if constexpr (Integer) {
        std::vector<int32_t> v(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) v[size_t(i)] = RValue_ToInt32(RValue_ArrayElementPtr(&args[1], i));
        Shader_SetUniformIArray(handle, n, v.data());
    } else {
        std::vector<float> v(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) v[size_t(i)] = float(RValue_ToReal(RValue_ArrayElementPtr(&args[1], i)));
        Shader_SetUniformFArray(handle, n, v.data());
    }
}
void F_SetUniformFArray(RValue&, CInstance*, CInstance*, int, RValue* args) { SetUniformArray<false>(args); }
void F_SetUniformIArray(RValue&, CInstance*, CInstance*, int, RValue* args) { SetUniformArray<true>(args); }

void F_SetUniformFBuffer(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t handle = ZZGI32(args, 0);
    const int32_t id = int32_t(uint32_t(ZZGRefIndex(args, 1, REFTYPE_BUFFER, true)));
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer) {
        Error_Raise("Illegal Buffer Index %d", id);
        return;
    }
    const int32_t offset = ZZGI32(args, 2);
    if (offset < 0) {
        Error_Raise("Illegal Buffer Offset %d", offset);
        return;
    }
    const int32_t count = ZZGI32(args, 3);
    // offset + count x 4 in 64 bits: a large count must not wrap round.
    if (count <= 0 || int64_t(offset) + int64_t(count) * 4 > int64_t(buffer->size)) {
        Error_Raise("Illegal Buffer Count %d. Trying to read outside of the buffer.", count);
        return;
    }
    BeforeUniform();
    std::vector<float> v(static_cast<size_t>(count));
    RValue value;
    RValue_InitUnset(&value);
    for (int32_t i = 0; i < count; ++i) {
        buffer->Peek(int64_t(offset) + 4 * int64_t(i), BUFFER_F32, &value);
        v[size_t(i)] = float(RValue_ToReal(&value));
    }
    RValue_Release(&value);
    Shader_SetUniformFArray(handle, count, v.data());
}

void F_SetUniformMatrix(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t handle = ZZGI32(args, 0);
    BeforeUniform();
    float world[16];
    Graphics_GetMatrix(kMatrixWorld, world);
    Shader_SetUniformMatrix(handle, 1, world);
}

void F_SetUniformMatrixArray(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (RValue_GetKind(&args[1]) != KIND_ARRAY) {
        Error_Raise("Illegal argument type");
        return;
    }
    const int32_t handle = ZZGI32(args, 0);
    BeforeUniform();
    const int32_t n = RValue_ArrayLength(&args[1]);
    if (n < 16) {
        Error_Raise("Illegal array count");
        return;
    }
    const int32_t matrices = n / 16;
    std::vector<float> v(static_cast<size_t>(matrices) * 16);
    for (int32_t i = 0; i < matrices * 16; ++i) v[size_t(i)] = float(RValue_ToReal(RValue_ArrayElementPtr(&args[1], i)));
    Shader_SetUniformMatrix(handle, matrices, v.data());
}

void F_TextureSetStage(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (RValue_GetKind(&args[1]) == KIND_REF) {
        Error_Raise("texture_set_stage argument 2 incorrect type (ref) expecting a Number or Pointer");
        return;
    }
    const int32_t stage = ZZGI32(args, 0);
    const intptr_t value = ZZGPtrOrReal(args, 1);
    Graphics_Flush();
    const TexturePage* page;
    GR_Texture* texture = ResolveTexture(value, &page);
    // -1, or a page that is not resident, unbinds the stage; an unknown
    // handle changes nothing.
    if (texture || value == -1 || (value >= 0 && value < Texture_Count())) Graphics_SetTexture(stage, texture);
}

template <bool Width>
void F_TexelSize(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, 1);
    const TexturePage* page;
    ResolveTexture(ZZGPtrOrReal(args, 0), &page);
    if (page) Builtin_SetReal(result, Width ? page->texelWidth : page->texelHeight);
}

}  // namespace

void Shader_Set(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    if (index == -1) {
        if (Shader_Pending()) Shader_SetPending(nullptr);
        if (Shader_ChangePending()) Shader_ApplyPending();
        return;
    }
    if (index < 0 || index >= Shader_Count()) {
        Error_Raise("Illegal shader handle");
        return;
    }
    CShader* s = Shader_Get(index);
    if (s && s != Shader_Pending()) Shader_SetPending(s);
    if (Shader_ChangePending()) Shader_ApplyPending();
}

void Shader_Reset() {
    KV_ASSERT(Thread_IsMain());
    Graphics_Flush();
    Shader_Set(-1);
}

void ShaderFunctions_Register() {
    KV_ASSERT(Thread_IsMain());
    Function_Add("shader_set", F_ShaderSet, 1, 1);
    Function_Add("shader_reset", F_ShaderReset, 1, 1);
    Function_Add("shader_current", F_ShaderCurrent, 0, 1);
    Function_Add("shader_get_name", F_ShaderGetName, 1, 1);
    Function_Add("shader_is_compiled", F_ShaderIsCompiled, 1, 1);
    Function_Add("shaders_are_supported", F_ShadersAreSupported, 0, 1);
    Function_Add("shader_get_uniform", F_GetUniform, 2, 1);
    Function_Add("shader_get_sampler_index", F_GetSamplerIndex, 2, 1);
    Function_Add("shader_set_uniform_f", F_SetUniformF, -1, 1);
    Function_Add("shader_set_uniform_i", F_SetUniformI, -1, 1);
    Function_Add("shader_set_uniform_f_array", F_SetUniformFArray, 2, 1);
    Function_Add("shader_set_uniform_i_array", F_SetUniformIArray, 2, 1);
    Function_Add("shader_set_uniform_f_buffer", F_SetUniformFBuffer, 4, 1);
    Function_Add("shader_set_uniform_matrix", F_SetUniformMatrix, 1, 1);
    Function_Add("shader_set_uniform_matrix_array", F_SetUniformMatrixArray, 2, 1);
    Function_Add("texture_set_stage", F_TextureSetStage, 2, 1);
    Function_Add("texture_get_texel_width", F_TexelSize<true>, 1, 1);
    Function_Add("texture_get_texel_height", F_TexelSize<false>, 1, 1);
}

int32_t shader_current_direct() {
    KV_ASSERT(Thread_IsMain());
    const CShader* s = Shader_Pending();
    return s ? s->index : -1;
}
void shader_reset_direct() {
    KV_ASSERT(Thread_IsMain());
    Shader_Reset();
}
void shader_set_direct(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    Shader_Set(index);
}
void shader_set_uniform_f_direct(int argc, const RValue* args) {
    KV_ASSERT(Thread_IsMain());
    SetUniformValues<false>(argc, args);
}
void shader_set_uniform_i_direct(int argc, const RValue* args) {
    KV_ASSERT(Thread_IsMain());
    SetUniformValues<true>(argc, args);
}
