// Value comparison by kind pair.
//
// Integer pairs answer the sign of the true difference, not of a difference
// wrapped to 32 or 64 bits: a wrapped difference says INT32_MIN > 1, and a
// comparison that is not transitive can break every sort built on it.
#include "runner/core/value_compare.h"

#include <array>
#include <cmath>
#include <cstring>

#include "runner/base/error_raise.h"
#include "runner/core/refstring.h"
#include "runner/core/value_convert.h"

double g_MathEpsilon = MATH_EPSILON_DEFAULT;

// ---- string conversions ------------------------------------------------------------

namespace {

// A null text parses as an empty one; a failure gives the zero of T and,
// when reporting, the worded error.
template <class T>
T ParseOrReport(const char* text, bool report, bool* failed, bool (*parse)(const char*, T*), const char* typeName) {
    if (!text) text = "";
    T value;
    *failed = !parse(text, &value);
    if (!*failed) return value;
    if (report) Error_Raise("unable to convert string \"%s\" to %s", text, typeName);
    return T();
}

}  // namespace

double String_ToReal(const char* text, bool report, bool* failed) {
    return ParseOrReport(text, report, failed, String_ParseReal, "float");
}

int64_t String_ToInt64(const char* text, bool report, bool* failed) {
    return ParseOrReport(text, report, failed, String_ParseInt64, "int64");
}

bool String_ToBoolForCompare(const char* text, bool report, bool* failed) {
    return ParseOrReport(text, report, failed, String_ParseBool, "bool");
}

namespace {

// One rule per pair of kinds 0 to 15; see the table in RValue_Compare.
enum Rule : uint8_t {
    R_OTHER,       // -1 when a is a real, else 1
    R_REAL_REAL,   // real or bool with real or bool
    R_REAL_I32,    // real with int32 or ref, single precision
    R_I32_REAL,
    R_REAL_I64,
    R_I64_REAL,
    R_REAL_STR,
    R_STR_REAL,
    R_STR_STR,
    R_I32_I32,     // int32 or ref with int32, int32 with ref
    R_REF_REF,     // whole 64-bit payloads
    R_I64_I64,
    R_I32_I64,
    R_I64_I32,
    R_I32_BOOL,
    R_BOOL_I32,
    R_I64_BOOL,
    R_BOOL_I64,
    R_STR_I32,
    R_I32_STR,
    R_STR_I64,
    R_I64_STR,
    R_STR_BOOL,
    R_BOOL_STR,
    R_IDENTITY,    // ptr with ptr, struct with struct
    R_ARR_ARR,
    R_ARR_NUMBER,  // array with a number-like kind or a struct, either order
    R_ARR_UNDEF,
    R_UNDEF_ARR,
    R_UNDEF_UNDEF,
    R_UNORDERED,   // undefined with a number-like kind or a struct, either order
};

constexpr bool IsReal(uint32_t k) { return k == KIND_REAL || k == KIND_BOOL; }
constexpr bool IsI32(uint32_t k) { return k == KIND_INT32 || k == KIND_REF; }
// The kinds that an array refuses to be ordered against and that undefined
// cannot be ordered against.
constexpr bool IsNumberOrStruct(uint32_t k) {
    return k == KIND_REAL || k == KIND_OBJECT || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL || k == KIND_REF;
}

constexpr Rule RuleOf(uint32_t a, uint32_t b) {
    if (IsReal(a) && IsReal(b)) return R_REAL_REAL;
    if (a == KIND_REAL && IsI32(b)) return R_REAL_I32;
    if (IsI32(a) && b == KIND_REAL) return R_I32_REAL;
    if (a == KIND_REAL && b == KIND_INT64) return R_REAL_I64;
    if (a == KIND_INT64 && b == KIND_REAL) return R_I64_REAL;
    if (a == KIND_REAL && b == KIND_STRING) return R_REAL_STR;
    if (a == KIND_STRING && b == KIND_REAL) return R_STR_REAL;
    if (a == KIND_STRING && b == KIND_STRING) return R_STR_STR;
    if (a == KIND_REF && b == KIND_REF) return R_REF_REF;
    if (IsI32(a) && IsI32(b)) return R_I32_I32;
    if (a == KIND_INT64 && b == KIND_INT64) return R_I64_I64;
    if (IsI32(a) && b == KIND_INT64) return R_I32_I64;
    if (a == KIND_INT64 && IsI32(b)) return R_I64_I32;
    if (IsI32(a) && b == KIND_BOOL) return R_I32_BOOL;
    if (a == KIND_BOOL && IsI32(b)) return R_BOOL_I32;
    if (a == KIND_INT64 && b == KIND_BOOL) return R_I64_BOOL;
    if (a == KIND_BOOL && b == KIND_INT64) return R_BOOL_I64;
    if (a == KIND_STRING && IsI32(b)) return R_STR_I32;
    if (IsI32(a) && b == KIND_STRING) return R_I32_STR;
    if (a == KIND_STRING && b == KIND_INT64) return R_STR_I64;
    if (a == KIND_INT64 && b == KIND_STRING) return R_I64_STR;
    if (a == KIND_STRING && b == KIND_BOOL) return R_STR_BOOL;
    if (a == KIND_BOOL && b == KIND_STRING) return R_BOOL_STR;
    if ((a == KIND_PTR && b == KIND_PTR) || (a == KIND_OBJECT && b == KIND_OBJECT)) return R_IDENTITY;
    if (a == KIND_ARRAY && b == KIND_ARRAY) return R_ARR_ARR;
    if ((a == KIND_ARRAY && IsNumberOrStruct(b)) || (IsNumberOrStruct(a) && b == KIND_ARRAY)) return R_ARR_NUMBER;
    if (a == KIND_ARRAY && b == KIND_UNDEFINED) return R_ARR_UNDEF;
    if (a == KIND_UNDEFINED && b == KIND_ARRAY) return R_UNDEF_ARR;
    if (a == KIND_UNDEFINED && b == KIND_UNDEFINED) return R_UNDEF_UNDEF;
    if ((a == KIND_UNDEFINED && IsNumberOrStruct(b)) || (IsNumberOrStruct(a) && b == KIND_UNDEFINED)) return R_UNORDERED;
    return R_OTHER;
}

constexpr std::array<Rule, 256> MakeRules() {
    std::array<Rule, 256> rules{};
    for (uint32_t a = 0; a < 16; ++a)
        for (uint32_t b = 0; b < 16; ++b) rules[a * 16 + b] = RuleOf(a, b);
    return rules;
}
constexpr std::array<Rule, 256> kRules = MakeRules();

// The unset kind is outside the table; these are the kinds it refuses to meet.
bool RefusesUnset(uint32_t k) { return IsNumberOrStruct(k) || k == KIND_ARRAY || k == KIND_UNSET; }

int32_t DifferenceTest(double d, double epsilon) {
    if (std::fabs(d) <= epsilon) return COMPARE_EQUAL;
    return d < 0 ? COMPARE_LESS : COMPARE_GREATER;
}

// Both operands rounded to floats, the difference taken in single precision.
int32_t SingleDifference(float x, float y, double epsilon) {
    const float d = x - y;
    if (static_cast<double>(std::fabs(d)) <= epsilon) return COMPARE_EQUAL;
    return d < 0 ? COMPARE_LESS : COMPARE_GREATER;
}

// A NaN difference of two infinities (necessarily of one sign) counts as equal.
bool BothInfinite(double x, double y) { return std::isinf(x) && std::isinf(y); }

template <class T>
int32_t Sign(T x, T y) {
    return (x > y) - (x < y);
}

int32_t I32(const RValue* v) { return v->i32; }
int32_t Trunc32(const RValue* v) { return Double_TruncToInt32(v->real); }
int64_t Trunc64(const RValue* v) { return Double_TruncToInt64(v->real); }

// Text of a string value; null when it has no record or no text.
const char* TextOrNull(const RValue* v) { return v->str ? v->str->text : nullptr; }

int32_t CompareTexts(const RValue* a, const RValue* b) {
    const char* x = TextOrNull(a);
    const char* y = TextOrNull(b);
    if (!x || !y) {
        // A missing text equals an empty one and is unequal to anything else.
        return (x ? *x : 0) == 0 && (y ? *y : 0) == 0 ? COMPARE_EQUAL : COMPARE_GREATER;
    }
    const int c = std::strcmp(x, y);  // unsigned bytes, no locale
    return (c > 0) - (c < 0);
}

// A real against a string read as a real; a text that does not convert is unequal.
int32_t RealWithText(double x, const RValue* s, bool textFirst, double epsilon, bool ordering) {
    bool failed;
    const double y = String_ToReal(TextOrNull(s), ordering, &failed);
    if (failed) return COMPARE_GREATER;
    const double d = textFirst ? y - x : x - y;
    if (std::isnan(d) && BothInfinite(x, y)) return COMPARE_EQUAL;
    return DifferenceTest(d, epsilon);
}

}  // namespace

int32_t RValue_Compare(const RValue* a, const RValue* b, double epsilon, bool ordering) {
    const uint32_t ka = RValue_GetKind(a);
    const uint32_t kb = RValue_GetKind(b);
    if ((ka | kb) > 15) {
        if ((ka == KIND_UNSET && RefusesUnset(kb)) || (kb == KIND_UNSET && RefusesUnset(ka))) {
            Error_Raise("Cannot compare unset variables");
            return COMPARE_EQUAL;
        }
        return ka == KIND_REAL ? COMPARE_LESS : COMPARE_GREATER;
    }
    bool failed;
    switch (kRules[ka * 16 + kb]) {
    case R_REAL_REAL:
        return Compare_Reals(a->real, b->real, epsilon);
    case R_REAL_I32:
        return SingleDifference(static_cast<float>(a->real), static_cast<float>(I32(b)), epsilon);
    case R_I32_REAL:
        return SingleDifference(static_cast<float>(I32(a)), static_cast<float>(b->real), epsilon);
    case R_REAL_I64:
        return DifferenceTest(a->real - static_cast<double>(b->i64), epsilon);
    case R_I64_REAL:
        return DifferenceTest(static_cast<double>(a->i64) - b->real, epsilon);
    case R_REAL_STR:
        return RealWithText(a->real, b, false, epsilon, ordering);
    case R_STR_REAL:
        return RealWithText(b->real, a, true, epsilon, ordering);
    case R_STR_STR:
        return CompareTexts(a, b);
    case R_I32_I32:
        return Sign(I32(a), I32(b));
    case R_REF_REF:
        return Sign(a->i64, b->i64);
    case R_I64_I64:
        return Sign(a->i64, b->i64);
    case R_I32_I64:
        return Sign(static_cast<int64_t>(I32(a)), b->i64);
    case R_I64_I32:
        return Sign(a->i64, static_cast<int64_t>(I32(b)));
    case R_I32_BOOL:
        return Sign(I32(a), Trunc32(b));
    case R_BOOL_I32:
        return Sign(Trunc32(a), I32(b));
    case R_I64_BOOL:
        return Sign(a->i64, Trunc64(b));
    case R_BOOL_I64:
        return Sign(Trunc64(a), b->i64);
    case R_STR_I32: {
        const int32_t x = static_cast<int32_t>(String_ToInt64(TextOrNull(a), ordering, &failed));
        return failed ? COMPARE_GREATER : Sign(x, I32(b));
    }
    case R_I32_STR: {
        const int32_t y = static_cast<int32_t>(String_ToInt64(TextOrNull(b), ordering, &failed));
        return failed ? COMPARE_GREATER : Sign(I32(a), y);
    }
    case R_STR_I64: {
        const int64_t x = String_ToInt64(TextOrNull(a), ordering, &failed);
        return failed ? COMPARE_GREATER : Sign(x, b->i64);
    }
    case R_I64_STR: {
        const int64_t y = String_ToInt64(TextOrNull(b), ordering, &failed);
        return failed ? COMPARE_GREATER : Sign(a->i64, y);
    }
    case R_STR_BOOL: {
        const int32_t x = String_ToBoolForCompare(TextOrNull(a), ordering, &failed) ? 1 : 0;
        return failed ? COMPARE_GREATER : Sign(x, Trunc32(b));
    }
    case R_BOOL_STR: {
        const int32_t y = String_ToBoolForCompare(TextOrNull(b), ordering, &failed) ? 1 : 0;
        return failed ? COMPARE_GREATER : Sign(Trunc32(a), y);
    }
    case R_IDENTITY: {
        // Identity only; the lower address orders after.
        const uintptr_t x = reinterpret_cast<uintptr_t>(a->ptr), y = reinterpret_cast<uintptr_t>(b->ptr);
        return x == y ? COMPARE_EQUAL : x < y ? COMPARE_GREATER : COMPARE_LESS;
    }
    case R_ARR_ARR:
        return a->arr && a->arr == b->arr ? COMPARE_EQUAL : COMPARE_GREATER;
    case R_ARR_NUMBER:
        if (ordering) Error_Raise("Illegal array use");
        return COMPARE_GREATER;
    case R_ARR_UNDEF:
        return a->arr ? COMPARE_GREATER : COMPARE_EQUAL;
    case R_UNDEF_ARR:
        return b->arr ? COMPARE_GREATER : COMPARE_EQUAL;
    case R_UNDEF_UNDEF:
        return COMPARE_EQUAL;
    case R_UNORDERED:
        return COMPARE_UNORDERED;
    case R_OTHER:
        break;
    }
    return ka == KIND_REAL ? COMPARE_LESS : COMPARE_GREATER;
}
