// The shader builtins: choosing the shader of the following draws, finding
// uniform handles and sampler stages, setting uniform values, binding textures
// to sampler stages and reading texel sizes. Registered in the "Shaders.."
// family. Main thread only.
#pragma once
#include <cstdint>

#include "runner/core/value.h"

// shader_set: -1 is shader_reset without its flush; any other index outside
// the table raises "Illegal shader handle"; the shader is applied at once.
void Shader_Set(int32_t index);
// shader_reset: the batch drawn, then no shader.
void Shader_Reset();

void ShaderFunctions_Register();

// Typed entries for compiled scripts.
int32_t shader_current_direct();
void shader_reset_direct();
void shader_set_direct(int32_t index);
void shader_set_uniform_f_direct(int argc, const RValue* args);
void shader_set_uniform_i_direct(int argc, const RValue* args);
