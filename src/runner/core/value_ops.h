// Operators on values, as compiled KVL code evaluates them: arithmetic,
// concatenation, repetition, integer division, comparison and array reads.
//
// - Compound routines (`a += b`) update their left operand in place and return
//   it; two-operand routines construct their result (which holds nothing on
//   entry) as a copy of the left operand, apply the compound routine to it and
//   return it.
// - The result kind follows the pair of kinds: int32 and int64 wrap in two's
//   complement, an int32 meeting an int64 is sign-extended and gives an int64,
//   a real operand gives a real, a bool counts as the real of its payload and
//   becomes a real when it is the left operand.
// - Integer division or remainder by zero is an error and computes nothing; a
//   real divided by zero gives the IEEE result.
// - Errors go through Error_Raise, which may return or throw. Either way every
//   value is left valid: an operand being updated is unchanged by a type error,
//   and a two-operand result is released (and left undefined) when an error
//   leaves the routine.
// - Comparisons go through RValue_Compare with the comparison epsilon.
//
// Reals with reals and int32 with int32 are computed inline; every other pair
// goes to the out-of-line routine.
#pragma once
#include <cstdint>

#include "runner/core/array.h"
#include "runner/core/value.h"
#include "runner/core/value_compare.h"

// ---- out-of-line routines -----------------------------------------------------------

RValue* RValue_IncrementSlow(RValue* v);
RValue* RValue_DecrementSlow(RValue* v);
RValue* RValue_AddAssignSlow(RValue* a, const RValue* b);
RValue* RValue_SubAssignSlow(RValue* a, const RValue* b);
RValue* RValue_MulAssignSlow(RValue* a, const RValue* b);
RValue* RValue_DivAssign(RValue* a, const RValue* b);
RValue* RValue_ModAssign(RValue* a, const RValue* b);
RValue* RValue_AddSlow(RValue* result, const RValue* a, const RValue* b);
RValue* RValue_SubSlow(RValue* result, const RValue* a, const RValue* b);
RValue* RValue_MulSlow(RValue* result, const RValue* a, const RValue* b);
RValue* RValue_DivSlow(RValue* result, const RValue* a, const RValue* b);
RValue* RValue_ArrayReadSlow(RValue* v, int32_t index);

// Raises "invalid type for <op> ..." with the display text and kind of both operands.
void RValue_TypeError(const char* op, const RValue* lhs, const RValue* rhs);

// ---- increment and decrement ----------------------------------------------------------

inline RValue* RValue_Increment(RValue* v) {
    if (v->kind == KIND_REAL) {
        v->real += 1.0;
        return v;
    }
    if (v->kind == KIND_INT32) {
        v->i32 = static_cast<int32_t>(static_cast<uint32_t>(v->i32) + 1u);
        return v;
    }
    return RValue_IncrementSlow(v);
}
inline RValue* RValue_Decrement(RValue* v) {
    if (v->kind == KIND_REAL) {
        v->real -= 1.0;
        return v;
    }
    if (v->kind == KIND_INT32) {
        v->i32 = static_cast<int32_t>(static_cast<uint32_t>(v->i32) - 1u);
        return v;
    }
    return RValue_DecrementSlow(v);
}
// x++: result is a copy of v from before the increment.
RValue* RValue_PostIncrement(RValue* result, RValue* v);

// ---- compound arithmetic ----------------------------------------------------------------

inline bool ValueOps_BothReal(const RValue* a, const RValue* b) { return (a->kind | b->kind) == KIND_REAL; }
inline bool ValueOps_BothInt32(const RValue* a, const RValue* b) { return ((a->kind ^ KIND_INT32) | (b->kind ^ KIND_INT32)) == 0; }
inline int32_t ValueOps_Add32(int32_t x, int32_t y) { return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y)); }
inline int32_t ValueOps_Sub32(int32_t x, int32_t y) { return static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y)); }
inline int32_t ValueOps_Mul32(int32_t x, int32_t y) { return static_cast<int32_t>(static_cast<uint32_t>(x) * static_cast<uint32_t>(y)); }
// The two-operand fast paths: result is a copy of a, flags word included.
inline RValue* ValueOps_SetReal(RValue* result, const RValue* a, double x) {
    result->real = x;
    result->flags = a->flags;
    result->kind = KIND_REAL;
    return result;
}
inline RValue* ValueOps_SetInt32(RValue* result, const RValue* a, int32_t n) {
    result->i64 = 0;
    result->i32 = n;
    result->flags = a->flags;
    result->kind = KIND_INT32;
    return result;
}

inline RValue* RValue_AddAssign(RValue* a, const RValue* b) {
    if (ValueOps_BothReal(a, b)) {
        a->real += b->real;
        return a;
    }
    if (ValueOps_BothInt32(a, b)) {
        a->i32 = ValueOps_Add32(a->i32, b->i32);
        return a;
    }
    return RValue_AddAssignSlow(a, b);
}
inline RValue* RValue_SubAssign(RValue* a, const RValue* b) {
    if (ValueOps_BothReal(a, b)) {
        a->real -= b->real;
        return a;
    }
    if (ValueOps_BothInt32(a, b)) {
        a->i32 = ValueOps_Sub32(a->i32, b->i32);
        return a;
    }
    return RValue_SubAssignSlow(a, b);
}
inline RValue* RValue_MulAssign(RValue* a, const RValue* b) {
    if (ValueOps_BothReal(a, b)) {
        a->real *= b->real;
        return a;
    }
    if (ValueOps_BothInt32(a, b)) {
        a->i32 = ValueOps_Mul32(a->i32, b->i32);
        return a;
    }
    return RValue_MulAssignSlow(a, b);
}

// ---- two-operand arithmetic ---------------------------------------------------------------

inline RValue* RValue_Add(RValue* result, const RValue* a, const RValue* b) {
    if (ValueOps_BothReal(a, b)) return ValueOps_SetReal(result, a, a->real + b->real);
    if (ValueOps_BothInt32(a, b)) return ValueOps_SetInt32(result, a, ValueOps_Add32(a->i32, b->i32));
    return RValue_AddSlow(result, a, b);
}
inline RValue* RValue_Sub(RValue* result, const RValue* a, const RValue* b) {
    if (ValueOps_BothReal(a, b)) return ValueOps_SetReal(result, a, a->real - b->real);
    if (ValueOps_BothInt32(a, b)) return ValueOps_SetInt32(result, a, ValueOps_Sub32(a->i32, b->i32));
    return RValue_SubSlow(result, a, b);
}
inline RValue* RValue_Mul(RValue* result, const RValue* a, const RValue* b) {
    if (ValueOps_BothReal(a, b)) return ValueOps_SetReal(result, a, a->real * b->real);
    if (ValueOps_BothInt32(a, b)) return ValueOps_SetInt32(result, a, ValueOps_Mul32(a->i32, b->i32));
    return RValue_MulSlow(result, a, b);
}
inline RValue* RValue_Div(RValue* result, const RValue* a, const RValue* b) {
    if (ValueOps_BothReal(a, b)) return ValueOps_SetReal(result, a, a->real / b->real);
    return RValue_DivSlow(result, a, b);
}
// result = a div b: the divisor read as an int64; the kind of a alone decides
// the result kind (int32, int64, else a real holding the truncated quotient).
RValue* RValue_IntDiv(RValue* result, const RValue* a, const RValue* b);

// ---- literal forms ------------------------------------------------------------------------
// A literal operand behaves as a value of the kind the name gives it.

RValue* RValue_AddInt(RValue* result, const RValue* a, int32_t n);
RValue* RValue_SubInt(RValue* result, const RValue* a, int32_t n);
RValue* RValue_MulInt(RValue* result, const RValue* a, int32_t n);
RValue* RValue_AddReal(RValue* result, const RValue* a, double x);
RValue* RValue_MulReal(RValue* result, const RValue* a, double x);
RValue* RValue_DivReal(RValue* result, const RValue* a, double x);
// Left literals: IntLeft takes the integer as a real, Int32Left as an int32,
// Int64Left as an int64.
RValue* RValue_AddIntLeft(RValue* result, int32_t n, const RValue* b);
RValue* RValue_MulIntLeft(RValue* result, int32_t n, const RValue* b);
RValue* RValue_AddInt32Left(RValue* result, int32_t n, const RValue* b);
RValue* RValue_AddInt64Left(RValue* result, int64_t n, const RValue* b);
RValue* RValue_AddRealLeft(RValue* result, double x, const RValue* b);
RValue* RValue_MulRealLeft(RValue* result, double x, const RValue* b);
RValue* RValue_DivRealLeft(RValue* result, double x, const RValue* b);

// These have kind rules of their own: an int32 plus an int64 literal stays an
// int32 (its low 32 bits are added); a real ORed with an int64 literal becomes
// an int64, with 1 it stays a real.
RValue* RValue_AddRealAssign(RValue* a, double x);
RValue* RValue_AddIntAssign(RValue* a, int32_t n);
RValue* RValue_AddInt64(RValue* result, const RValue* a, int64_t n);
RValue* RValue_OrAssign1(RValue* a);
RValue* RValue_OrAssignInt64(RValue* a, int64_t n);
RValue* RValue_IntDivInt64(RValue* result, const RValue* a, int64_t n);

// ---- comparisons -----------------------------------------------------------------------
// The bool answers of RValue_Compare's three-way result c: ordering operators
// are false when c is -2 (cannot be ordered), != is true for it.

// c for reals and int32 pairs without the call, else RValue_Compare.
inline int32_t RValue_CompareWithEpsilon(const RValue* a, const RValue* b, bool ordering) {
    if (ValueOps_BothReal(a, b)) return Compare_Reals(a->real, b->real, g_MathEpsilon);
    if (ValueOps_BothInt32(a, b)) return (a->i32 > b->i32) - (a->i32 < b->i32);
    return RValue_Compare(a, b, g_MathEpsilon, ordering);
}

// Two reals are ordered when they differ by more than epsilon (which lies in
// (0, 1)): d < -epsilon is exactly Compare_Reals's "less" (a NaN difference,
// infinities of one sign included, is not less), and d > epsilon its "greater".
inline bool RValue_Less(const RValue* a, const RValue* b) {
    if (ValueOps_BothReal(a, b)) return a->real - b->real < -g_MathEpsilon;
    return RValue_CompareWithEpsilon(a, b, true) == COMPARE_LESS;
}
inline bool RValue_LessEqual(const RValue* a, const RValue* b) {
    const int32_t c = RValue_CompareWithEpsilon(a, b, true);
    return c == COMPARE_LESS || c == COMPARE_EQUAL;
}
inline bool RValue_Greater(const RValue* a, const RValue* b) {
    if (ValueOps_BothReal(a, b)) return a->real - b->real > g_MathEpsilon;
    return RValue_CompareWithEpsilon(a, b, true) > 0;
}
inline bool RValue_GreaterEqual(const RValue* a, const RValue* b) { return RValue_CompareWithEpsilon(a, b, true) >= 0; }
inline bool RValue_Equal(const RValue* a, const RValue* b) { return RValue_CompareWithEpsilon(a, b, false) == COMPARE_EQUAL; }
inline bool RValue_NotEqual(const RValue* a, const RValue* b) { return RValue_CompareWithEpsilon(a, b, false) != COMPARE_EQUAL; }

// Literal on the right: Num takes the integer as a real, Int32 as an int32,
// Int64 as an int64 (which decides how a string operand is parsed).
inline RValue ValueOps_Literal(double x) {
    RValue v;
    v.real = x;
    v.flags = 0;
    v.kind = KIND_REAL;
    return v;
}
inline RValue ValueOps_LiteralInt32(int32_t n) {
    RValue v;
    v.i64 = 0;
    v.i32 = n;
    v.flags = 0;
    v.kind = KIND_INT32;
    return v;
}
inline RValue ValueOps_LiteralInt64(int64_t n) {
    RValue v;
    v.i64 = n;
    v.flags = 0;
    v.kind = KIND_INT64;
    return v;
}

#define KV_COMPARE_LITERAL(name, op, type, make) \
    inline bool name(const RValue* v, type n) {  \
        const RValue literal = make(n);          \
        return op(v, &literal);                  \
    }
KV_COMPARE_LITERAL(RValue_LessNum, RValue_Less, int32_t, ValueOps_Literal)
KV_COMPARE_LITERAL(RValue_LessEqualNum, RValue_LessEqual, int32_t, ValueOps_Literal)
KV_COMPARE_LITERAL(RValue_GreaterNum, RValue_Greater, int32_t, ValueOps_Literal)
KV_COMPARE_LITERAL(RValue_GreaterEqualNum, RValue_GreaterEqual, int32_t, ValueOps_Literal)
KV_COMPARE_LITERAL(RValue_EqualNum, RValue_Equal, int32_t, ValueOps_Literal)
KV_COMPARE_LITERAL(RValue_NotEqualNum, RValue_NotEqual, int32_t, ValueOps_Literal)
KV_COMPARE_LITERAL(RValue_EqualInt32, RValue_Equal, int32_t, ValueOps_LiteralInt32)
KV_COMPARE_LITERAL(RValue_NotEqualInt32, RValue_NotEqual, int32_t, ValueOps_LiteralInt32)
KV_COMPARE_LITERAL(RValue_GreaterInt32, RValue_Greater, int32_t, ValueOps_LiteralInt32)
KV_COMPARE_LITERAL(RValue_LessEqualInt32, RValue_LessEqual, int32_t, ValueOps_LiteralInt32)
KV_COMPARE_LITERAL(RValue_GreaterEqualInt32, RValue_GreaterEqual, int32_t, ValueOps_LiteralInt32)
KV_COMPARE_LITERAL(RValue_EqualInt64, RValue_Equal, int64_t, ValueOps_LiteralInt64)
KV_COMPARE_LITERAL(RValue_NotEqualInt64, RValue_NotEqual, int64_t, ValueOps_LiteralInt64)
KV_COMPARE_LITERAL(RValue_LessEqualInt64, RValue_LessEqual, int64_t, ValueOps_LiteralInt64)
#undef KV_COMPARE_LITERAL

// ---- array element read --------------------------------------------------------------------

// Address of element index of the array v holds. A bad index raises
// "index out of bounds request ..." and gives null, which the caller must not
// read through; a value that is no array raises "trying to index variable that
// is not an array" and gives v itself.
inline RValue* RValue_ArrayRead(RValue* v, int32_t index) {
    ArrayRecord* a = v->kind == KIND_ARRAY ? v->arr : nullptr;
    if (a && a->owner && static_cast<uint32_t>(index) < static_cast<uint32_t>(a->length)) return a->elements + index;
    return RValue_ArrayReadSlow(v, index);
}
