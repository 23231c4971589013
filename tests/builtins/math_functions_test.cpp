#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "runner/base/random.h"
#include "runner/builtins/math_functions.h"
#include "runner/builtins/value_functions.h"
#include "runner/code/builtins.h"
#include "runner/core/value_compare.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"
#include "support/value_text.h"
#include "support/values.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class MathBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        ValueFunctions_Register();
    }
    void TearDown() override { Reset(); }
    static void Reset() {
        RuntimeState_Reset();
        ValueCompare_Init();
        Random_Reset();
        Random_SetSeedLocked(false);
        Error_ClearPending();
    }

    // Calls a builtin by name through the table, as running code does; the
    // arguments stay the caller's.
    static HeldValue Call(const char* name, const std::vector<RValue>& args = {}) {
        std::vector<RValue> copies(args);
        return CallBuiltin(name, copies);
    }
    static double CallReal(const char* name, const std::vector<RValue>& args = {}) {
        HeldValue r = Call(name, args);
        EXPECT_EQ(RValue_GetKind(&r), uint32_t(KIND_REAL)) << name;
        return r.real;
    }
    static std::vector<RValue> Reals(const std::vector<double>& xs) {
        std::vector<RValue> out;
        for (double x : xs) out.push_back(Real(x));
        return out;
    }
};

// Same value, zeros by their sign, NaN equal to NaN.
bool SameReal(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

struct RealCase {
    const char* name;
    std::vector<double> args;
    double expected;
    double tolerance;  // 0: exactly, the sign of a zero included
};

TEST_F(MathBuiltins, RealResults) {
    const float halfPiF = 1.5707963267948966f;
    const RealCase cases[] = {
        // ties to even, through an integer (so -0.5 gives +0); what is whole already stays
        {"round", {2.5}, 2, 0},
        {"round", {3.5}, 4, 0},
        {"round", {-2.5}, -2, 0},
        {"round", {-0.5}, 0, 0},
        {"round", {0.5}, 0, 0},
        {"round", {1.4999999}, 1, 0},
        {"round", {kInf}, kInf, 0},
        {"round", {-kInf}, -kInf, 0},
        {"round", {kNaN}, kNaN, 0},
        {"round", {1e300}, 1e300, 0},
        {"abs", {-0.0}, 0, 0},
        {"abs", {-3.5}, 3.5, 0},
        {"abs", {kNaN}, kNaN, 0},
        {"sign", {kNaN}, -1, 0},
        {"sign", {-0.0}, 0, 0},
        {"sign", {-7}, -1, 0},
        {"sign", {0.001}, 1, 0},
        {"frac", {-1.25}, -0.25, 0},
        {"frac", {3.75}, 0.75, 0},
        {"floor", {-1.5}, -2, 0},
        {"ceil", {-1.5}, -1, 0},
        {"sqrt", {6.25}, 2.5, 0},
        {"sqrt", {-0.000001}, 0, 0},  // within the epsilon
        {"sqr", {-3}, 9, 0},
        {"exp", {0}, 1, 0},
        {"ln", {1}, 0, 0},
        {"ln", {0}, -kInf, 0},
        {"log10", {1000}, 3, 1e-15},
        {"log2", {8}, 3, 1e-15},
        {"logn", {2, 8}, 3, 1e-15},  // logn(n, x)
        {"power", {2, 10}, 1024, 0},  // power(x, n)
        {"sin", {kPi / 2}, 1, 0},
        {"cos", {0}, 1, 0},
        {"tan", {0}, 0, 0},
        // arcsin reads a float and answers in single precision
        {"arcsin", {1.000001}, double(halfPiF), 0},
        {"arcsin", {-1}, -double(halfPiF), 0},
        {"arccos", {-1.000001}, kPi, 0},
        {"arccos", {1}, 0, 0},
        {"arctan", {1}, kPi / 4, 0},
        {"arctan2", {1, 0}, kPi / 2, 0},  // arctan2(y, x)
        {"dsin", {90}, 1, 0},
        {"dcos", {180}, -1, 0},
        {"dtan", {45}, 1, 1e-15},
        {"darcsin", {1.000001}, 90, 0},
        {"darccos", {0}, 90, 0},
        {"darctan", {1}, 45, 0},
        {"darctan2", {0, -1}, 180, 0},
        {"darctan2", {-1, 0}, -90, 0},
        {"degtorad", {180}, kPi, 0},
        {"radtodeg", {kPi}, 180, 0},
        {"mean", {1, 2, 3, 4}, 2.5, 0},
        {"mean", {}, 0, 0},
        {"median", {1, 2, 3, 4}, 3, 0},  // the upper middle for an even count
        {"median", {5}, 5, 0},
        {"median", {9, -1, 4}, 4, 0},
        {"median", {}, 0, 0},
        {"clamp", {5, 10, 0}, 0, 0},  // a low above high gives high
        {"clamp", {5, 0, 10}, 5, 0},
        {"clamp", {-1, 0, 10}, 0, 0},
        {"clamp", {kNaN, 0, 1}, kNaN, 0},
        {"lerp", {10, 20, 0.25}, 12.5, 0},
        {"lerp", {10, 20, 2}, 30, 0},
        {"point_distance", {1, 1, 4, 5}, 5, 0},
        {"point_distance_3d", {0, 0, 0, 1, 2, 2}, 3, 0},
        // y points down the screen
        {"point_direction", {0, 0, 0, -1}, 90, 0},
        {"point_direction", {0, 0, -1, 0}, 180, 0},
        {"point_direction", {0, 0, 0, 1}, 270, 0},
        {"point_direction", {0, 0, 0, 0}, 0, 0},
        {"point_direction", {0, 0, 1, -1}, 45, 1e-5},
        {"point_direction", {0, 0, 1, 1}, 315, 1e-4},
        // single precision, and residues within 1e-4 beyond a whole number snap
        {"lengthdir_x", {1, 90}, -0.0, 0},
        {"lengthdir_y", {3, 180}, 0, 0},
        {"lengthdir_y", {1, 90}, -1, 0},
        {"lengthdir_x", {10, 180}, -10, 0},
        {"lengthdir_y", {2, 270}, 2, 0},
        {"lengthdir_x", {5.00001, 0}, 5, 0},
        {"lengthdir_x", {-5.00001, 0}, -5, 0},
        {"lengthdir_x", {2, 60}, 1, 1e-6},
        {"dot_product", {1, 2, 3, 4}, 11, 0},
        {"dot_product_3d", {1, 2, 3, 4, 5, 6}, 32, 0},
        {"dot_product_normalised", {2, 0, 3, 0}, 1, 0},
        {"dot_product_normalized", {1, 0, 0, 1}, 0, 0},
        {"dot_product_normalised", {0, 0, 1, 0}, kNaN, 0},  // 0 / 0
        {"dot_product_3d_normalised", {0, 0, 2, 0, 0, -5}, -1, 0},
        {"dot_product_3d_normalized", {1, 0, 0, 0, 1, 0}, 0, 0},
        // in [-180, 180)
        {"angle_difference", {10, 350}, 20, 0},
        {"angle_difference", {350, 10}, -20, 0},
        {"angle_difference", {180, 0}, -180, 0},
        {"angle_difference", {0, 180}, -180, 0},
        {"angle_difference", {725, 0}, 5, 0},
        {"angle_difference", {-90, 90}, -180, 0},
        {"math_get_epsilon", {}, 1e-05, 0},
    };
    for (const RealCase& c : cases) {
        std::string label = c.name;
        for (double a : c.args) {
            label += ' ';
            label += std::to_string(a);
        }
        const double got = CallReal(c.name, Reals(c.args));
        if (c.tolerance > 0)
            EXPECT_NEAR(got, c.expected, c.tolerance) << label;
        else
            EXPECT_TRUE(SameReal(got, c.expected)) << label << ": " << got << ", expected " << c.expected;
        EXPECT_EQ(LastError(), "") << label;
    }
}

// A product just below a whole number is left as it is: only values beyond
// one, away from zero, snap.
TEST_F(MathBuiltins, LengthdirLeavesValuesJustBelowAWholeNumber) {
    const double x = CallReal("lengthdir_x", Reals({5, 0.02}));
    EXPECT_LT(x, 5.0);
    EXPECT_GT(x, 4.9999);
    const double y = CallReal("lengthdir_y", Reals({-5, 90.02}));
    EXPECT_LT(y, 5.0);
    EXPECT_GT(y, 4.9999);
}

struct ErrorCase {
    const char* name;
    std::vector<double> args;
    const char* message;
};

TEST_F(MathBuiltins, DomainErrors) {
    const ErrorCase cases[] = {
        {"sqrt", {-1}, "Cannot apply sqrt to negative number."},
        {"sqrt", {-0.0001}, "Cannot apply sqrt to negative number."},
        {"sqrt", {kNaN}, "Cannot apply sqrt to NaN"},
        {"arcsin", {1.1}, "Error in function arcsin()."},
        {"darcsin", {-2}, "Error in function arcsin()."},
        {"arccos", {kNaN}, "Error in function arccos()."},
        {"darccos", {1.001}, "Error in function arccos()."},
    };
    for (const ErrorCase& c : cases) {
        Error_ClearPending();
        HeldValue r = Call(c.name, Reals(c.args));
        EXPECT_EQ(LastError(), c.message) << c.name << " " << c.args[0];
    }
    // The inverse sine and cosine answer 0 when the error returns.
    Error_ClearPending();
    EXPECT_TRUE(SameReal(CallReal("arccos", Reals({3})), 0));
}

TEST_F(MathBuiltins, MinMaxAndChooseAnswerAnArgumentUnconverted) {
    HeldValue seven = Str("7");
    HeldValue two = Str("2");
    {
        HeldValue r = Call("max", {Real(1), seven, Real(3)});
        EXPECT_EQ(StringText(&r), "7");
    }
    {
        HeldValue r = Call("max", {two, Real(2)});  // ties keep the first
        EXPECT_EQ(StringText(&r), "2");
        HeldValue s = Call("min", {Real(2), two});
        EXPECT_EQ(RValue_GetKind(&s), uint32_t(KIND_REAL));
    }
    {
        HeldValue r = Call("min", {Real(5), seven, two, Real(3)});
        EXPECT_EQ(StringText(&r), "2");
    }
    EXPECT_TRUE(SameReal(CallReal("min"), 0));
    EXPECT_TRUE(SameReal(CallReal("max"), 0));
    EXPECT_TRUE(SameReal(CallReal("choose"), 0));
    // A NaN never replaces the result, and a NaN first stays.
    EXPECT_EQ(CallReal("min", Reals({3, kNaN, 1})), 1);
    EXPECT_TRUE(std::isnan(CallReal("max", Reals({kNaN, 5}))));
    {
        HeldValue r = Call("choose", {seven});
        EXPECT_EQ(StringText(&r), "7");
    }
    // The results hold their own references: the arguments are still whole.
    EXPECT_EQ(StringText(&seven), "7");
    EXPECT_EQ(StringText(&two), "2");

    Error_ClearPending();
    HeldValue bad = Str("a");
    HeldValue r = Call("max", {Real(1), bad});
    EXPECT_EQ(LastError(), "max argument 2 incorrect type (string) expecting a Number (ZZGR)");
}

TEST_F(MathBuiltins, Epsilon) {
    struct {
        double set;
        double expected;
    } const cases[] = {
        {0.5, 0.5}, {0, 1e-11}, {1, 1e-11}, {-1, 1e-11}, {kNaN, 1e-11}, {2e-7, 2e-7},
    };
    for (const auto& c : cases) {
        HeldValue r = Call("math_set_epsilon", Reals({c.set}));
        EXPECT_EQ(RValue_GetKind(&r), uint32_t(KIND_UNDEFINED));
        EXPECT_EQ(CallReal("math_get_epsilon"), c.expected) << c.set;
        EXPECT_EQ(Math_GetEpsilon(), c.expected);
    }
    // The domain checks follow the epsilon.
    Error_ClearPending();
    HeldValue r = Call("sqrt", Reals({-0.000001}));
    EXPECT_EQ(LastError(), "Cannot apply sqrt to negative number.");
}

// Every random builtin in one run; the values it drew.
std::vector<double> DrawSequence(const std::vector<RValue>& choices) {
    std::vector<double> out;
    const auto draw = [&](const char* name, const std::vector<RValue>& args) {
        std::vector<RValue> copies(args);
        HeldValue r = CallBuiltin(name, copies);
        out.push_back(RValue_GetKind(&r) == KIND_REAL ? r.real : double(RValue_GetKind(&r)));
    };
    for (int i = 0; i < 20; ++i) {
        draw("random", {Real(10)});
        draw("random_range", {Real(5), Real(2)});
        draw("irandom", {Real(6)});
        draw("irandom_range", {Real(-4), Real(9)});
        draw("choose", choices);
    }
    return out;
}

TEST_F(MathBuiltins, ASeededSequenceReproduces) {
    const std::vector<RValue> choices = Reals({11, 22, 33});
    EXPECT_TRUE(SameReal(CallReal("random_set_seed", Reals({12345})), 0));
    const std::vector<double> first = DrawSequence(choices);
    EXPECT_EQ(CallReal("random_get_seed"), 12345);
    CallReal("random_set_seed", Reals({99}));
    const std::vector<double> other = DrawSequence(choices);
    CallReal("random_set_seed", Reals({12345}));
    EXPECT_EQ(DrawSequence(choices), first);
    EXPECT_NE(other, first);
    EXPECT_EQ(CallReal("random_get_seed"), 12345);
    // The seed is read as unsigned 32 bits.
    CallReal("random_set_seed", Reals({-1}));
    EXPECT_EQ(CallReal("random_get_seed"), 4294967295.0);

    // randomize answers the seed it chose, and random_get_seed agrees.
    const double chosen = CallReal("randomize");
    EXPECT_EQ(CallReal("random_get_seed"), chosen);
    const double again = CallReal("randomise");
    EXPECT_EQ(CallReal("random_get_seed"), again);
    EXPECT_GE(chosen, 0);
    EXPECT_LE(chosen, 4294967295.0);
}

// Each range, and that every value of a small one turns up.
TEST_F(MathBuiltins, RandomRanges) {
    struct {
        const char* name;
        std::vector<double> args;
        double low, high;
        bool whole;
    } const cases[] = {
        {"irandom", {0}, 0, 0, true},          {"irandom", {-3}, -3, 0, true},
        {"irandom", {4}, 0, 4, true},          {"irandom_range", {5, 2}, 2, 5, true},
        {"irandom_range", {-2, 1}, -2, 1, true}, {"random", {10}, 0, 10, false},
        {"random", {-2}, -2, 0, false},        {"random_range", {5, 2}, 2, 5, false},
        {"choose", {7, 8, 9}, 7, 9, true},
    };
    Random_SetSeed(7);
    for (const auto& c : cases) {
        std::set<double> seen;
        for (int i = 0; i < 400; ++i) {
            const double x = CallReal(c.name, Reals(c.args));
            EXPECT_GE(x, c.low) << c.name;
            EXPECT_LE(x, c.high) << c.name;
            if (!c.whole) {
                EXPECT_NE(x, c.low < 0 ? c.low : c.high) << c.name;  // the open end
                continue;
            }
            EXPECT_EQ(x, std::trunc(x)) << c.name;
            seen.insert(x);
        }
        if (c.whole) {
            EXPECT_EQ(seen.size(), size_t(c.high - c.low + 1)) << c.name;
        }
    }
}

// The 64-bit draw takes two outputs, the first as the low word, and clears
// the top bit.
TEST_F(MathBuiltins, IrandomDrawsTwoOutputsLowWordFirst) {
    Random_SetSeed(4242);
    const uint64_t r1 = Random_Next();
    const uint64_t r2 = Random_Next();
    const uint64_t draw = ((r2 << 32) | r1) & 0x7FFFFFFFFFFFFFFFull;
    const int64_t n = int64_t(1) << 40;
    Random_SetSeed(4242);
    EXPECT_EQ(CallReal("irandom", Reals({double(n)})), double(draw % uint64_t(n + 1)));
    Random_SetSeed(4242);
    EXPECT_EQ(Random_Int64Below(-n), -int64_t(draw % uint64_t(n)));
    EXPECT_EQ(Random_Int64Below(0), 0);
}

// The extreme integers give the whole span without overflowing.
TEST_F(MathBuiltins, IrandomAtTheIntegerLimits) {
    const RValue top = Kind(KIND_INT64, INT64_MAX);
    const RValue bottom = Kind(KIND_INT64, INT64_MIN);
    for (int i = 0; i < 50; ++i) {
        EXPECT_GE(CallReal("irandom", {top}), 0);
        EXPECT_LE(CallReal("irandom", {bottom}), 0);
        const double x = CallReal("irandom_range", {top, bottom});
        EXPECT_GE(x, -9223372036854775808.0);
        EXPECT_LE(x, 9223372036854775808.0);
        EXPECT_LE(Math_IRandom(INT64_MIN), 0);
        EXPECT_GE(Math_IRandom(INT64_MAX), 0);
        EXPECT_LE(std::fabs(Random_Int64Below(INT64_MIN)), 9223372036854775808.0);
    }
    EXPECT_EQ(LastError(), "");
}

TEST_F(MathBuiltins, TheSeedLockRefusesSeeding) {
    Random_SetSeed(31);
    Random_SetSeedLocked(true);
    for (const char* name : {"random_set_seed", "randomize", "randomise"}) {
        Error_ClearPending();
        HeldValue r = Call(name, Reals(std::strcmp(name, "random_set_seed") == 0 ? std::vector<double>{5}
                                                                                : std::vector<double>{}));
        EXPECT_EQ(LastError(), "The random number seed is set to be read-only") << name;
        EXPECT_EQ(RValue_GetKind(&r), uint32_t(KIND_UNDEFINED)) << name;
        EXPECT_EQ(Random_GetSeed(), 31u) << name;
    }
    // Drawing goes on as before.
    Error_ClearPending();
    CallReal("random", Reals({1}));
    EXPECT_EQ(LastError(), "");
    Random_SetSeedLocked(false);
    CallReal("random_set_seed", Reals({5}));
    EXPECT_EQ(Random_GetSeed(), 5u);
}

// The compiled entries give what the builtins give, draws included.
TEST_F(MathBuiltins, CompiledEntriesBehaveAsTheBuiltins) {
    for (double x : {-2.5, -0.0, 0.0, 0.3, 1.0, 90.0, 400.0, kNaN}) {
        EXPECT_TRUE(SameReal(Math_Abs(x), CallReal("abs", Reals({x})))) << x;
        EXPECT_TRUE(SameReal(Math_Sign(x), CallReal("sign", Reals({x})))) << x;
        EXPECT_TRUE(SameReal(Math_Sin(x), CallReal("sin", Reals({x})))) << x;
        EXPECT_TRUE(SameReal(Math_Cos(x), CallReal("cos", Reals({x})))) << x;
        EXPECT_TRUE(SameReal(Math_DegToRad(x), CallReal("degtorad", Reals({x})))) << x;
        EXPECT_TRUE(SameReal(Math_Clamp(x, 0, 50), CallReal("clamp", Reals({x, 0, 50})))) << x;
        EXPECT_TRUE(SameReal(Math_LengthDirX(3, float(x)), CallReal("lengthdir_x", Reals({3, x})))) << x;
        EXPECT_TRUE(SameReal(Math_LengthDirY(3, float(x)), CallReal("lengthdir_y", Reals({3, x})))) << x;
        EXPECT_TRUE(SameReal(Math_PointDirection(1, 2, float(x), 7), CallReal("point_direction", Reals({1, 2, x, 7}))))
            << x;
    }
    const auto drawn = [](auto draw) {
        Random_SetSeed(77);
        std::vector<double> out;
        for (int i = 0; i < 30; ++i) out.push_back(draw());
        return out;
    };
    EXPECT_EQ(drawn([] { return Math_Random(10); }), drawn([] { return CallReal("random", Reals({10})); }));
    EXPECT_EQ(drawn([] { return Math_RandomRange(5, 2); }),
              drawn([] { return CallReal("random_range", Reals({5, 2})); }));
    EXPECT_EQ(drawn([] { return Math_IRandom(-9); }), drawn([] { return CallReal("irandom", Reals({-9})); }));
    EXPECT_EQ(drawn([] { return Math_IRandomRange(3, -3); }),
              drawn([] { return CallReal("irandom_range", Reals({3, -3})); }));

    HeldValue seven = Str("7");
    RValue one = Real(1), three = Real(3);
    RValue* args[] = {&one, &seven, &three};
    HeldValue result = Str("held before");  // released by the entry
    Math_Max(&result, 3, args);
    EXPECT_EQ(StringText(&result), "7");
    Math_Min(&result, 3, args);
    EXPECT_TRUE(SameReal(result.real, 1));
    Math_Choose(&result, 1, args + 1);
    EXPECT_EQ(StringText(&result), "7");
    Math_Max(&result, 0, args);
    EXPECT_TRUE(SameReal(result.real, 0));

    // Argument errors name the current builtin and the argument's position.
    HeldValue bad = Str("x");
    RValue* badArgs[] = {&one, &three, &bad};
    Error_ClearPending();
    Math_Min(&result, 3, badArgs);
    EXPECT_EQ(LastError(), "Unknown Function argument 3 incorrect type (string) expecting a Number (ZZGR)");
}

}  // namespace
