// Results are reals unless a builtin hands back one of its own arguments
// (min, max, choose). The float builtins read their arguments as floats and
// compute in single precision on purpose: games rely on the snapping and the
// residues that precision gives (lengthdir_x(1, 90) is a zero, not 6e-17).
#include "runner/builtins/math_functions.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "runner/base/error_raise.h"
#include "runner/base/game_clock.h"
#include "runner/base/random.h"
#include "runner/code/args.h"
#include "runner/core/value_compare.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kPiF = 3.1415927f;

void SetReal(RValue& result, double x) {
    result.real = x;
    result.flags = 0;
    result.kind = KIND_REAL;
}

// ---- rounding, powers, logarithms ------------------------------------------------------

double Round(double x) {
    // Through a 64-bit integer in the default (ties-to-even) mode, so -0.5
    // gives 0, not -0; beyond the integer's range, and for infinities and
    // NaN, the value is already whole.
    if (!(std::fabs(x) < 9223372036854775808.0)) return x;
    return double(std::llrint(x));
}

double Sign(double x) { return x > 0 ? 1.0 : x == 0 ? 0.0 : -1.0; }  // NaN: -1
double Frac(double x) { return x - std::trunc(x); }
double Sqr(double x) { return x * x; }
double Log2(double x) { return std::log(x) / std::log(2.0); }
double DegToRad(double x) { return x * kPi / 180; }
double RadToDeg(double x) { return x * 180 / kPi; }
double DSin(double x) { return std::sin(DegToRad(x)); }
double DCos(double x) { return std::cos(DegToRad(x)); }
double DTan(double x) { return std::tan(DegToRad(x)); }
double DArcTan(double x) { return RadToDeg(std::atan(x)); }
double Abs(double x) { return std::fabs(x); }
double Floor(double x) { return std::floor(x); }
double Ceil(double x) { return std::ceil(x); }
double Exp(double x) { return std::exp(x); }
double Ln(double x) { return std::log(x); }
double Log10(double x) { return std::log10(x); }
double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }
double ArcTan(double x) { return std::atan(x); }

template <double (*Op)(double)>
void F_Unary(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, Op(ZZGR(args, 0)));
}

void F_Sqrt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const double x = ZZGR(args, 0);
    if (std::isnan(x)) {
        Error_Raise("Cannot apply sqrt to NaN");
        return;
    }
    if (x < -Math_GetEpsilon()) {
        Error_Raise("Cannot apply sqrt to negative number.");
        return;
    }
    SetReal(result, std::sqrt(std::max(x, 0.0)));
}

void F_Logn(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const double n = ZZGR(args, 0);
    const double x = ZZGR(args, 1);
    SetReal(result, std::log(x) / std::log(n));
}

void F_Power(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const double x = ZZGR(args, 0);
    const double n = ZZGR(args, 1);
    SetReal(result, std::pow(x, n));
}

// ---- inverse sine and cosine --------------------------------------------------------------

// Whether x is inside [-1, 1] give or take the epsilon; then x clamped into it.
bool InUnitRange(double* x) {
    const double e = Math_GetEpsilon();
    if (!(*x >= -1 - e && *x <= 1 + e)) return false;  // NaN too
    *x = std::clamp(*x, -1.0, 1.0);
    return true;
}

void F_ArcSin(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, 0);
    double x = ZZGF(args, 0);
    if (!InUnitRange(&x)) {
        Error_Raise("Error in function arcsin().");
        return;
    }
    SetReal(result, std::asin(float(x)));
}

void F_ArcCos(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, 0);
    double x = ZZGR(args, 0);
    if (!InUnitRange(&x)) {
        Error_Raise("Error in function arccos().");
        return;
    }
    SetReal(result, std::acos(x));
}

void F_DArcSin(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, 0);
    double x = ZZGR(args, 0);
    if (!InUnitRange(&x)) {
        Error_Raise("Error in function arcsin().");
        return;
    }
    SetReal(result, RadToDeg(std::asin(x)));
}

void F_DArcCos(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, 0);
    double x = ZZGR(args, 0);
    if (!InUnitRange(&x)) {
        Error_Raise("Error in function arccos().");
        return;
    }
    SetReal(result, RadToDeg(std::acos(x)));
}

void F_ArcTan2(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const double y = ZZGR(args, 0);
    const double x = ZZGR(args, 1);
    SetReal(result, std::atan2(y, x));
}

void F_DArcTan2(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const double y = ZZGR(args, 0);
    const double x = ZZGR(args, 1);
    SetReal(result, RadToDeg(std::atan2(y, x)));
}

// ---- argument lists ---------------------------------------------------------------------

// The builtins read their values from the argument array, the compiled
// entries from a vector of pointers; both read numbers with ZZGR, whose
// message names the argument by its position.
struct ArrayArgs {
    RValue* args;
    const RValue* at(int i) const { return &args[i]; }
    double real(int i) const { return ZZGR(args, i); }
};

struct PointerArgs {
    RValue** args;
    const RValue* at(int i) const { return args[i]; }
    double real(int i) const { return args[i]->kind == KIND_REAL ? args[i]->real : ZZGR_At(args[i], i); }
};

// The first value holding the smallest (or largest) number; a later value
// replaces it only when strictly beyond, so ties keep the first and a NaN
// never wins.
template <bool kLargest, class Args>
void PickExtreme(RValue* result, int count, const Args& a) {
    if (count <= 0) {
        RValue_Release(result);
        SetReal(*result, 0);
        return;
    }
    RValue_Assign(result, a.at(0));
    double best = a.real(0);
    for (int i = 1; i < count; ++i) {
        const double x = a.real(i);
        if (kLargest ? x > best : x < best) {
            best = x;
            RValue_Assign(result, a.at(i));
        }
    }
}

template <class Args>
void PickRandom(RValue* result, int count, const Args& a) {
    if (count <= 0) {
        RValue_Release(result);
        SetReal(*result, 0);
        return;
    }
    RValue_Assign(result, a.at(int(Random_IntBelow(count))));
}

void F_Min(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PickExtreme<false>(&result, argc, ArrayArgs{args});
}

void F_Max(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PickExtreme<true>(&result, argc, ArrayArgs{args});
}

void F_Choose(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PickRandom(&result, argc, ArrayArgs{args});
}

void F_Mean(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc <= 0) {
        SetReal(result, 0);
        return;
    }
    double sum = 0;
    for (int i = 0; i < argc; ++i) sum += ZZGR(args, i);
    SetReal(result, sum / argc);
}

void F_Median(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc <= 0) {
        SetReal(result, 0);
        return;
    }
    constexpr int kLocal = 32;
    double local[kLocal];
    std::vector<double> heap;
    double* values = local;
    if (argc > kLocal) {
        heap.resize(size_t(argc));
        values = heap.data();
    }
    for (int i = 0; i < argc; ++i) values[i] = ZZGR(args, i);
    // Ascending with NaNs after every number: a strict order even with NaNs,
    // which the selection needs to stay inside the values.
    const auto before = [](double a, double b) { return a < b || (b != b && a == a); };
    double* middle = values + argc / 2;  // the upper middle for an even count
    std::nth_element(values, middle, values + argc, before);
    SetReal(result, *middle);
}

// ---- clamping and interpolation ------------------------------------------------------------

double Clamp(double x, double low, double high) {
    const double m = low > x ? low : x;
    return high < m ? high : m;  // a low above high gives high; NaN x stays
}

void F_Clamp(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const double x = ZZGR(args, 0);
    const double low = ZZGR(args, 1);
    const double high = ZZGR(args, 2);
    SetReal(result, Clamp(x, low, high));
}

void F_Lerp(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const double a = ZZGR(args, 0);
    const double b = ZZGR(args, 1);
    const double t = ZZGR(args, 2);
    SetReal(result, t * (b - a) + a);
}

// ---- geometry ------------------------------------------------------------------------------

float PointDirection(float x1, float y1, float x2, float y2) {
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    if (dx == 0) return dy > 0 ? 270.0f : dy < 0 ? 90.0f : 0.0f;
    // y grows down the screen: turn the mathematical angle round.
    const float a = std::atan2(dy, dx) * 180.0f / kPiF;
    return a <= 0 ? -a : 360.0f - a;
}

// Values just beyond a whole number (away from zero) are taken to be it: the
// float sine and cosine leave residues such as cos(90°) = -4.4e-8.
float SnapWhole(float v) {
    const float whole = std::trunc(v);
    return std::fabs(v - whole) < 1e-4f ? whole : v;
}

float LengthDirX(float length, float direction) {
    return SnapWhole(length * std::cos(direction * kPiF / 180.0f));
}

float LengthDirY(float length, float direction) {
    return SnapWhole(-(length * std::sin(direction * kPiF / 180.0f)));
}

// Arguments are read into locals first, in order, so that of two bad ones
// the first is reported.
void F_PointDistance(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float x1 = ZZGF(args, 0), y1 = ZZGF(args, 1);
    const float x2 = ZZGF(args, 2), y2 = ZZGF(args, 3);
    const float dx = x2 - x1, dy = y2 - y1;
    SetReal(result, std::sqrt(dx * dx + dy * dy));
}

void F_PointDistance3D(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float x1 = ZZGF(args, 0), y1 = ZZGF(args, 1), z1 = ZZGF(args, 2);
    const float x2 = ZZGF(args, 3), y2 = ZZGF(args, 4), z2 = ZZGF(args, 5);
    const float dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
    SetReal(result, std::sqrt(dx * dx + dy * dy + dz * dz));
}

void F_PointDirection(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float x1 = ZZGF(args, 0), y1 = ZZGF(args, 1);
    const float x2 = ZZGF(args, 2), y2 = ZZGF(args, 3);
    SetReal(result, PointDirection(x1, y1, x2, y2));
}

void F_LengthDirX(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float length = ZZGF(args, 0);
    const float direction = ZZGF(args, 1);
    SetReal(result, LengthDirX(length, direction));
}

void F_LengthDirY(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float length = ZZGF(args, 0);
    const float direction = ZZGF(args, 1);
    SetReal(result, LengthDirY(length, direction));
}

void F_DotProduct(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const double x1 = ZZGR(args, 0), y1 = ZZGR(args, 1);
    const double x2 = ZZGR(args, 2), y2 = ZZGR(args, 3);
    SetReal(result, x1 * x2 + y1 * y2);
}

void F_DotProduct3D(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const double x1 = ZZGR(args, 0), y1 = ZZGR(args, 1), z1 = ZZGR(args, 2);
    const double x2 = ZZGR(args, 3), y2 = ZZGR(args, 4), z2 = ZZGR(args, 5);
    SetReal(result, x1 * x2 + y1 * y2 + z1 * z2);
}

// A zero-length vector divides by zero: the IEEE answer (NaN or infinity).
void F_DotProductNormalised(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float x1 = ZZGF(args, 0), y1 = ZZGF(args, 1);
    const float x2 = ZZGF(args, 2), y2 = ZZGF(args, 3);
    const float lengths = std::sqrt(x1 * x1 + y1 * y1) * std::sqrt(x2 * x2 + y2 * y2);
    SetReal(result, (x1 * x2 + y1 * y2) / lengths);
}

void F_DotProduct3DNormalised(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float x1 = ZZGF(args, 0), y1 = ZZGF(args, 1), z1 = ZZGF(args, 2);
    const float x2 = ZZGF(args, 3), y2 = ZZGF(args, 4), z2 = ZZGF(args, 5);
    const float lengths = std::sqrt(x1 * x1 + y1 * y1 + z1 * z1) * std::sqrt(x2 * x2 + y2 * y2 + z2 * z2);
    SetReal(result, (x1 * x2 + y1 * y2 + z1 * z2) / lengths);
}

void F_AngleDifference(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float a = ZZGF(args, 0);
    const float b = ZZGF(args, 1);
    const float d = std::fmod(a - b, 360.0f);
    SetReal(result, std::fmod(d + 540.0f, 360.0f) - 180.0f);
}

// ---- epsilon -------------------------------------------------------------------------------

void F_MathSetEpsilon(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const double x = ZZGR(args, 0);
    if (!(x >= 0 && x < 1)) return;  // NaN, negative, 1 or more: kept as it is
    Math_SetEpsilon(x == 0 ? 1e-11 : x);
}

void F_MathGetEpsilon(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, Math_GetEpsilon()); }

// ---- random numbers ------------------------------------------------------------------------

double RandomRange(double a, double b) {
    const double r = Random_Real(1);
    return b > a ? a + r * (b - a) : b + r * (a - b);
}

// A draw below m, where m = 0 stands for 2^64 (the whole span of
// irandom_range(INT64_MIN, INT64_MAX)); a 63-bit draw is below that already.
uint64_t DrawBelow(uint64_t m) {
    const uint64_t r = Random_Next63();
    return m ? r % m : r;
}

// irandom: 0 to n inclusive, either side of 0. The span n + 1 (or n - 1) is
// formed without overflow, so the extreme integers keep their full span.
double IRandom(int64_t n) {
    if (n >= 0) return double(int64_t(DrawBelow(uint64_t(n) + 1)));
    return -double(int64_t(DrawBelow((0u - uint64_t(n)) + 1)));
}

double IRandomRange(int64_t a, int64_t b) {
    const int64_t low = std::min(a, b);
    const uint64_t span = uint64_t(std::max(a, b)) - uint64_t(low);  // exact, modulo 2^64
    return double(int64_t(uint64_t(low) + DrawBelow(span + 1)));
}

// The seeding builtins refuse while a rollback game holds the seed; false
// when refused.
bool SeedingAllowed() {
    if (!Random_IsSeedLocked()) return true;
    Error_Raise("The random number seed is set to be read-only");
    return false;
}

void F_Random(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const double x = ZZGR(args, 0);  // before the draw: a refused argument draws nothing
    SetReal(result, x * Random_Real(1));
}

void F_RandomRange(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const double a = ZZGR(args, 0);
    const double b = ZZGR(args, 1);
    SetReal(result, RandomRange(a, b));
}

void F_IRandom(RValue& result, CInstance*, CInstance*, int, RValue* args) { SetReal(result, IRandom(ZZGI64(args, 0))); }

void F_IRandomRange(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int64_t a = ZZGI64(args, 0);
    const int64_t b = ZZGI64(args, 1);
    SetReal(result, IRandomRange(a, b));
}

void F_RandomSetSeed(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (!SeedingAllowed()) return;
    SetReal(result, 0);
    Random_SetSeed(ZZGU32(args, 0));
}

void F_RandomGetSeed(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, Random_GetSeed()); }

void F_Randomize(RValue& result, CInstance*, CInstance*, int, RValue*) {
    if (!SeedingAllowed()) return;
    // The clock's raw reading: time since start plus the reading at start.
    const uint64_t b = uint64_t(GameClock_Micros() + GameClock_StartStamp());
    const uint32_t low = uint32_t(b);
    const uint32_t seed = (uint32_t(b >> 32) + low) ^ uint32_t((b >> 16) & 0xFFFF) ^ (low << 16);
    SetReal(result, Random_SetSeed(seed));
}

// Pure arithmetic on numbers read from the arguments: leaves (true).
constexpr BuiltinFunctionEntry kBuiltins[] = {
    {"random", F_Random, 1},
    {"random_range", F_RandomRange, 2},
    {"irandom", F_IRandom, 1},
    {"irandom_range", F_IRandomRange, 2},
    {"random_set_seed", F_RandomSetSeed, 1},
    {"random_get_seed", F_RandomGetSeed, 0},
    {"randomize", F_Randomize, 0},
    {"randomise", F_Randomize, 0},
    {"abs", F_Unary<Abs>, 1, true},
    {"round", F_Unary<Round>, 1, true},
    {"floor", F_Unary<Floor>, 1, true},
    {"ceil", F_Unary<Ceil>, 1, true},
    {"sign", F_Unary<Sign>, 1, true},
    {"frac", F_Unary<Frac>, 1, true},
    {"sqrt", F_Sqrt, 1, true},
    {"sqr", F_Unary<Sqr>, 1, true},
    {"exp", F_Unary<Exp>, 1, true},
    {"ln", F_Unary<Ln>, 1, true},
    {"log2", F_Unary<Log2>, 1, true},
    {"log10", F_Unary<Log10>, 1, true},
    {"sin", F_Unary<Sin>, 1, true},
    {"cos", F_Unary<Cos>, 1, true},
    {"tan", F_Unary<Tan>, 1, true},
    {"arcsin", F_ArcSin, 1, true},
    {"arccos", F_ArcCos, 1, true},
    {"arctan", F_Unary<ArcTan>, 1, true},
    {"arctan2", F_ArcTan2, 2, true},
    {"dsin", F_Unary<DSin>, 1, true},
    {"dcos", F_Unary<DCos>, 1, true},
    {"dtan", F_Unary<DTan>, 1, true},
    {"darcsin", F_DArcSin, 1, true},
    {"darccos", F_DArcCos, 1, true},
    {"darctan", F_Unary<DArcTan>, 1, true},
    {"darctan2", F_DArcTan2, 2, true},
    {"degtorad", F_Unary<DegToRad>, 1, true},
    {"radtodeg", F_Unary<RadToDeg>, 1, true},
    {"power", F_Power, 2, true},
    {"logn", F_Logn, 2, true},
    {"min", F_Min, -1},
    {"max", F_Max, -1},
    {"mean", F_Mean, -1},
    {"median", F_Median, -1},
    {"choose", F_Choose, -1},
    {"clamp", F_Clamp, 3, true},
    {"lerp", F_Lerp, 3, true},
    {"point_distance", F_PointDistance, 4, true},
    {"point_direction", F_PointDirection, 4, true},
    {"lengthdir_x", F_LengthDirX, 2, true},
    {"lengthdir_y", F_LengthDirY, 2, true},
    {"point_distance_3d", F_PointDistance3D, 6, true},
    {"dot_product", F_DotProduct, 4, true},
    {"dot_product_normalised", F_DotProductNormalised, 4, true},
    {"dot_product_normalized", F_DotProductNormalised, 4, true},
    {"dot_product_3d", F_DotProduct3D, 6, true},
    {"dot_product_3d_normalised", F_DotProduct3DNormalised, 6, true},
    {"dot_product_3d_normalized", F_DotProduct3DNormalised, 6, true},
    {"math_set_epsilon", F_MathSetEpsilon, 1},
    {"math_get_epsilon", F_MathGetEpsilon, 0},
    {"angle_difference", F_AngleDifference, 2, true},
};

}  // namespace

std::span<const BuiltinFunctionEntry> MathFunctions_Builtins() { return kBuiltins; }

// ---- compiled-code entries -------------------------------------------------------------------

double Math_Abs(double x) { return Abs(x); }
double Math_Sign(double x) { return Sign(x); }
double Math_Sin(double x) { return std::sin(x); }
double Math_Cos(double x) { return std::cos(x); }
double Math_DegToRad(double x) { return DegToRad(x); }
double Math_Clamp(double x, double low, double high) { return Clamp(x, low, high); }
double Math_Random(double x) { return x * Random_Real(1); }
double Math_RandomRange(double a, double b) { return RandomRange(a, b); }

double Math_IRandom(int64_t n) {
    // The span is n plus its sign formed as a double, then truncated: beyond
    // 2^53 it rounds as the double does. Its magnitude is at most 2^63.
    const double span = std::fabs(double(n) + (n >= 0 ? 1.0 : -1.0));
    const double r = double(int64_t(DrawBelow(uint64_t(span))));
    return n >= 0 ? r : -r;
}

double Math_IRandomRange(int64_t a, int64_t b) { return IRandomRange(a, b); }
float Math_LengthDirX(float length, float direction) { return LengthDirX(length, direction); }
float Math_LengthDirY(float length, float direction) { return LengthDirY(length, direction); }
float Math_PointDirection(float x1, float y1, float x2, float y2) { return PointDirection(x1, y1, x2, y2); }

void Math_Max(RValue* result, int32_t count, RValue** args) { PickExtreme<true>(result, count, PointerArgs{args}); }
void Math_Min(RValue* result, int32_t count, RValue** args) { PickExtreme<false>(result, count, PointerArgs{args}); }
void Math_Choose(RValue* result, int32_t count, RValue** args) { PickRandom(result, count, PointerArgs{args}); }
