// The matrix builtins: matrices as script arrays of 16 reals (row by row,
// points as row vectors), the view, projection and world matrices read and
// set, and a private stack of 51 matrices for hierarchical transforms that
// nothing applies on its own. Registered within the "3D.." family
// (draw/gpu_functions.h), in two groups around the flush builtins.
#pragma once
#include <cstdint>

constexpr int32_t kMatrixStackSize = 51;

// matrix_get ... matrix_inverse, in their fixed order.
void MatrixFunctions_RegisterBuilders();
// matrix_stack_push ... matrix_stack_is_empty, in their fixed order.
void MatrixFunctions_RegisterStack();
// Depth 0 with the identity at entry 0 (registration, matrix_stack_clear).
void MatrixStack_Reset();
int32_t MatrixStack_Depth();
const float* MatrixStack_Top();
