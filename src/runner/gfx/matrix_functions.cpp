#include "runner/gfx/matrix_functions.h"

#include <cmath>
#include <cstring>

#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/array.h"
#include "runner/core/value_convert.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/view_area.h"

namespace {

constexpr float kDegToRad = 0.017453292f;

float g_stack[kMatrixStackSize][16];
int32_t g_depth = 0;

bool IsArray(const RValue* v) { return RValue_GetKind(v) == KIND_ARRAY && v->arr; }
int32_t Length(const RValue* v) { return IsArray(v) ? v->arr->length : -1; }

// The first `count` elements of an array value as floats (elements past its
// end read 0): reals as they are, anything else converted.
void ReadFloats(const RValue* v, float* out, int32_t count) {
    const int32_t n = Length(v);
    for (int32_t i = 0; i < count; ++i)
        out[i] = i < n ? float(RValue_ToReal(Array_ElementPtr(v->arr, i))) : 0.0f;
}

// Overwrites the elements of an array the caller passed, in place.
void WriteInto(RValue* v, const float* values, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        RValue* e = Array_ElementPtr(v->arr, i);
        RValue_Release(e);
        e->real = values[i];
        e->flags = 0;
        e->kind = KIND_REAL;
    }
}

void NewArray(RValue& result, const float* values, int32_t count) {
    ArrayRecord* record = RValue_NewOwnedArray(&result);
    for (int32_t i = 0; i < count; ++i) {
        RValue e;
        e.real = values[i];
        e.flags = 0;
        e.kind = KIND_REAL;
        ArrayRecord_Append(record, &e);
    }
}

// The builtin's matrix: into the caller's output array when `out` is given
// (exactly 16 elements, else `name`'s message), else a new array.
void Answer(RValue& result, const float m[16], RValue* out, const char* name) {
    if (!out) {
        NewArray(result, m, 16);
        return;
    }
    if (Length(out) != 16) {
        Error_Raise("%s::Illegal result matrix, expecting an array with 16 elements", name);
        return;
    }
    WriteInto(out, m, 16);
}

// A matrix argument: an array of exactly 16 elements.
bool IsMatrix(const RValue* v) { return Length(v) == 16; }

// ---- building -----------------------------------------------------------------------------

void F_Build(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 9 && argc != 10) {
        Error_Raise("matrix_build::Illegal argument count expected 9 or 10 got %d", argc);
        return;
    }
    float v[9];
    for (int32_t i = 0; i < 9; ++i) v[i] = ZZGF(args, i);
    const float a = -v[3] * kDegToRad, b = -v[4] * kDegToRad, c = -v[5] * kDegToRad;
    const float sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b);
    const float sc = std::sin(c), cc = std::cos(c);
    const float xs = v[6], ys = v[7], zs = v[8];
    const float m[16] = {(cc * cb - sa * sc * sb) * xs, (sc * cb + sa * cc * sb) * ys, -sb * ca * zs, 0,
                         -sc * ca * xs,                 cc * ca * ys,                  sa * zs,       0,
                         (sa * sc * cb + cc * sb) * xs, (-sa * cc * cb + sc * sb) * ys, cb * ca * zs, 0,
                         v[0],                          v[1],                          v[2],          1};
    Answer(result, m, argc == 10 ? &args[9] : nullptr, "matrix_build");
}

void F_BuildIdentity(RValue& result, CInstance*, CInstance*, int, RValue*) {
    float m[16];
    Matrix_Identity(m);
    NewArray(result, m, 16);
}

void F_BuildLookAt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 9 && argc != 10) {
        Error_Raise("matrix_build_lookat::Illegal argument count expected 9 or 10 got %d", argc);
        return;
    }
    float v[9];
    for (int32_t i = 0; i < 9; ++i) v[i] = ZZGF(args, i);
    float m[16];
    Matrix_BuildLookAt(m, v, v + 3, v + 6);
    Answer(result, m, argc == 10 ? &args[9] : nullptr, "matrix_build_lookat");
}

// The three projection builders: (a, b, near, far [, out]); a zero in the
// first two raises `zeroMessage` when there is one.
void BuildProjection(RValue& result, int argc, RValue* args, const char* name, const char* zeroMessage,
                     void (*build)(float*, float, float, float, float), float firstScale) {
    if (argc != 4 && argc != 5) {
        Error_Raise("%s::Illegal argument count expected 4 or 5 got %d", name, argc);
        return;
    }
    const float a = ZZGF(args, 0), b = ZZGF(args, 1), zNear = ZZGF(args, 2), zFar = ZZGF(args, 3);
    if (zeroMessage && (a == 0.0f || b == 0.0f)) {
        Error_Raise("%s", zeroMessage);
        return;
    }
    float m[16];
    build(m, a * firstScale, b, zNear, zFar);
    Answer(result, m, argc == 5 ? &args[4] : nullptr, name);
}

void F_BuildOrtho(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    BuildProjection(result, argc, args, "matrix_build_projection_ortho", nullptr, Matrix_BuildOrtho, 1.0f);
}
void F_BuildPerspective(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    BuildProjection(result, argc, args, "matrix_build_projection_perspective",
                    "matrix_build_projection_perspective() - can't have width or height of zero",
                    Matrix_BuildPerspective, 1.0f);
}
void F_BuildPerspectiveFov(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    BuildProjection(result, argc, args, "matrix_build_projection_perspective_fov",
                    "matrix_build_projection_perspective_fov() - can't have fov or aspect of zero",
                    Matrix_BuildPerspectiveFov, kDegToRad);
}

// ---- the graphics matrices ----------------------------------------------------------------

bool ReadType(const RValue* args, int32_t* type) {
    *type = ZZGI32(args, 0);
    if (uint32_t(*type) <= uint32_t(kMatrixWorld)) return true;
    Error_Raise("Illegal matrix type");
    return false;
}

void F_Get(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 1 && argc != 2) {
        Error_Raise("matrix_get::Illegal argument count expected 1 or 2 got %d", argc);
        return;
    }
    int32_t type;
    if (!ReadType(args, &type)) return;
    float m[16];
    Graphics_GetMatrix(type, m);
    Answer(result, m, argc == 2 ? &args[1] : nullptr, "matrix_get");
}

// The view area follows what was set: a projection is read with the current
// view, a view with the current projection turned back upright (the
// projection the room drawer makes flips y).
void F_Set(RValue&, CInstance*, CInstance*, int, RValue* args) {
    int32_t type;
    if (!ReadType(args, &type)) return;
    if (!IsArray(&args[1])) {
        Error_Raise("Illegal argument type, expecting matrix");
        return;
    }
    if (!IsMatrix(&args[1])) {
        Error_Raise("Illegal matrix");
        return;
    }
    float m[16];
    ReadFloats(&args[1], m, 16);
    Graphics_SetMatrix(type, m);
    if (type == kMatrixProjection) {
        Graphics_SetViewFromMatrices(Graphics_GetMatrixPtr(kMatrixView), m, nullptr, nullptr);
    } else if (type == kMatrixView) {
        float upright[16];
        Graphics_GetMatrix(kMatrixProjection, upright);
        for (int32_t row = 0; row < 4; ++row) upright[4 * row + 1] = -upright[4 * row + 1];
        Graphics_SetViewFromMatrices(m, upright, nullptr, nullptr);
    }
}

// ---- arithmetic ---------------------------------------------------------------------------

void F_Multiply(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 2 && argc != 3) {
        Error_Raise("Illegal argument count expected 2 or 3 got %d", argc);
        return;
    }
    if (!IsArray(&args[0]) || !IsArray(&args[1])) {
        Error_Raise("Illegal argument type expected array");
        return;
    }
    if (!IsMatrix(&args[0]) || !IsMatrix(&args[1])) {
        Error_Raise("Illegal matrix expected array with 16 elements");
        return;
    }
    float a[16], b[16], m[16];
    ReadFloats(&args[0], a, 16);
    ReadFloats(&args[1], b, 16);
    Matrix_Multiply(m, a, b);
    Answer(result, m, argc == 3 ? &args[2] : nullptr, "matrix_multiply");
}

void F_Inverse(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 1 && argc != 2) {
        Error_Raise("matrix_inverse: Illegal argument count expected 1 got %d", argc);
        return;
    }
    if (!IsArray(&args[0])) {
        Error_Raise("matrix_inverse: Illegal argument type expected array");
        return;
    }
    if (!IsMatrix(&args[0])) {
        Error_Raise("matrix_inverse: Illegal matrix expected array with 16 elements");
        return;
    }
    float m[16];
    ReadFloats(&args[0], m, 16);
    if (!Matrix_Inverse(m)) return;  // singular: undefined
    Answer(result, m, argc == 2 ? &args[1] : nullptr, "matrix_inverse");
}

// (m, x, y, z [, w] [, out]): three values (x, y, z, 1) x m with 4 arguments;
// four with 5 or 6, into the last argument when it is an array of 4. An array
// shorter than 16 reads its missing elements as 0.
void F_TransformVertex(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 4 || argc > 6) return;
    if (!IsArray(&args[0])) {
        Error_Raise("Illegal argument type");
        return;
    }
    float m[16];
    ReadFloats(&args[0], m, 16);
    const float x = ZZGF(args, 1), y = ZZGF(args, 2), z = ZZGF(args, 3);
    float out[4] = {x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
                    x * m[2] + y * m[6] + z * m[10] + m[14], 0};
    if (argc == 4) {
        NewArray(result, out, 3);
        return;
    }
    const float w = RValue_GetKind(&args[4]) == KIND_UNDEFINED ? 1.0f : ZZGF(args, 4);
    out[0] = x * m[0] + y * m[4] + z * m[8] + w * m[12];
    out[1] = x * m[1] + y * m[5] + z * m[9] + w * m[13];
    out[2] = x * m[2] + y * m[6] + z * m[10] + w * m[14];
    out[3] = x * m[3] + y * m[7] + z * m[11] + w * m[15];
    RValue* last = &args[argc - 1];
    if (!IsArray(last)) {
        NewArray(result, out, 4);
        return;
    }
    if (Length(last) != 4) {
        Error_Raise("matrix_transform_vertex::Illegal result matrix, expecting an array with 4 elements");
        return;
    }
    WriteInto(last, out, 4);
}

// ---- the stack ----------------------------------------------------------------------------

// A push is checked whole before the depth moves, so a refused one leaves the
// stack as it was.
void F_StackPush(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (g_depth >= kMatrixStackSize - 1) {
        Error_Raise("matrix_stack_push() - stack is full");
        return;
    }
    if (argc == 0) {
        std::memcpy(g_stack[g_depth + 1], g_stack[g_depth], sizeof g_stack[0]);
        ++g_depth;
        return;
    }
    if (!IsArray(&args[0])) {
        Error_Raise("matrix_stack_push() - argument must be matrix");
        return;
    }
    if (!IsMatrix(&args[0])) {
        Error_Raise("matrix_stack_push() - matrix not valid");
        return;
    }
    float m[16];
    ReadFloats(&args[0], m, 16);
    Matrix_Multiply(g_stack[g_depth + 1], m, g_stack[g_depth]);
    ++g_depth;
}

void F_StackPop(RValue&, CInstance*, CInstance*, int, RValue*) {
    if (--g_depth < 0) MatrixStack_Reset();
}

void F_StackSet(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 1 || !IsArray(&args[0])) {
        Error_Raise("matrix_stack_set() - expects matrix");
        return;
    }
    if (!IsMatrix(&args[0])) {
        Error_Raise("matrix_stack_set() - Illegal matrix");
        return;
    }
    ReadFloats(&args[0], g_stack[g_depth], 16);
}

void F_StackClear(RValue&, CInstance*, CInstance*, int, RValue*) { MatrixStack_Reset(); }

void F_StackTop(RValue& result, CInstance*, CInstance*, int, RValue*) { NewArray(result, g_stack[g_depth], 16); }

void F_StackIsEmpty(RValue& result, CInstance*, CInstance*, int, RValue*) { Builtin_SetBool(result, g_depth == 0); }

}  // namespace

void MatrixStack_Reset() {
    g_depth = 0;
    Matrix_Identity(g_stack[0]);
}

int32_t MatrixStack_Depth() { return g_depth; }
const float* MatrixStack_Top() { return g_stack[g_depth]; }

void MatrixFunctions_RegisterBuilders() {
    Function_Add("matrix_get", F_Get, -1, 1);
    Function_Add("matrix_set", F_Set, 2, 1);
    Function_Add("matrix_build_identity", F_BuildIdentity, 0, 1);
    Function_Add("matrix_build", F_Build, -1, 1);
    Function_Add("matrix_build_lookat", F_BuildLookAt, -1, 1);
    Function_Add("matrix_build_projection_ortho", F_BuildOrtho, -1, 1);
    Function_Add("matrix_build_projection_perspective", F_BuildPerspective, -1, 1);
    Function_Add("matrix_build_projection_perspective_fov", F_BuildPerspectiveFov, -1, 1);
    Function_Add("matrix_multiply", F_Multiply, -1, 1);
    Function_Add("matrix_transform_vertex", F_TransformVertex, 4, 1);
    Function_Add("matrix_inverse", F_Inverse, -1, 1);
}

void MatrixFunctions_RegisterStack() {
    Function_Add("matrix_stack_push", F_StackPush, 0, 1);
    Function_Add("matrix_stack_pop", F_StackPop, 0, 1);
    Function_Add("matrix_stack_set", F_StackSet, 1, 1);
    Function_Add("matrix_stack_clear", F_StackClear, 0, 1);
    Function_Add("matrix_stack_top", F_StackTop, 0, 1);
    Function_Add("matrix_stack_is_empty", F_StackIsEmpty, 0, 1);
}
