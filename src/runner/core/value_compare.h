// Three-way comparison of two values, the one that every comparison operator
// of compiled code, every array search and sort and every ds container uses,
// and the process-wide comparison epsilon.
//
// The rule is chosen by the pair of kinds, never by a common conversion: many
// pairs have no order and answer 1 only to mean "unequal". The answer -2 marks
// a pair that cannot be ordered (a NaN difference, undefined against a
// defined value), so every ordering operator and == are false for it.
//
// Comparison never changes either value. It allocates nothing; only the pairs
// of a string with a number or bool parse the text, and only ordering mode
// reports a text that does not parse.
#pragma once
#include <cmath>
#include <cstdint>

#include "runner/core/value.h"

// Answers of RValue_Compare.
enum : int32_t {
    COMPARE_LESS = -1,
    COMPARE_EQUAL = 0,
    COMPARE_GREATER = 1,  // also "unequal" for pairs that have no order
    COMPARE_UNORDERED = -2,
};

// ordering: set for <, <=, >, >= (meaningless pairs raise errors), clear for
// == and != and for the runner's own searches.
int32_t RValue_Compare(const RValue* a, const RValue* b, double epsilon, bool ordering);

// The rule of two reals (and bools): equal within epsilon; a NaN difference
// cannot be ordered, except that infinities of one sign are equal.
inline int32_t Compare_Reals(double x, double y, double epsilon) {
    const double d = x - y;
    if (d != d) return std::isinf(x) && std::isinf(y) ? COMPARE_EQUAL : COMPARE_UNORDERED;
    if (std::fabs(d) <= epsilon) return COMPARE_EQUAL;
    return d < 0 ? COMPARE_LESS : COMPARE_GREATER;
}

// ---- comparison epsilon ----------------------------------------------------------

constexpr double MATH_EPSILON_DEFAULT = 1e-05;
// The tolerance of real comparisons in compiled code, the interpreter and the
// array builtins. Only math_set_epsilon changes it (that builtin applies its
// own range rules before storing).
extern double g_MathEpsilon;
inline double Math_GetEpsilon() { return g_MathEpsilon; }
inline void Math_SetEpsilon(double epsilon) { g_MathEpsilon = epsilon; }
// Back to the start value, for a new game in the same process.
inline void ValueCompare_Init() { g_MathEpsilon = MATH_EPSILON_DEFAULT; }

// ---- string conversions of mixed comparisons --------------------------------------

// Each sets *failed when the text does not convert, answers 0 (false) then,
// and raises its "unable to convert string" error only when report is set.
// A null text reads as the empty text.
double String_ToReal(const char* text, bool report, bool* failed);
int64_t String_ToInt64(const char* text, bool report, bool* failed);
// A number is true above 0.5; otherwise "true" or "false" in any case.
bool String_ToBoolForCompare(const char* text, bool report, bool* failed);
