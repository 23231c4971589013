// kvl's operators and comparisons compute reals and int32 pairs inline (the
// sum of two int32s at the top of its out-of-line half) and hand every other
// pair to out-of-line halves. Whatever the pair, each must
// answer what the runtime's own routines answer: the same kind, flags and
// payload, the same error, the same truth under the comparison epsilon.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kvl/kvl.h"
#include "kvl/raw.h"
#include "runner/core/array.h"
#include "runner/core/value_text.h"
#include "runner/core/variables.h"
#include "support/runtime_state.h"
#include "support/value_bits.h"

namespace {

class KvlFastPaths : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        Error_SetThrowing(true);
        ValueCompare_Init();
    }
    void TearDown() override {
        ValueCompare_Init();
        RuntimeState_Reset();
    }
};

RValue WithFlags(kvl::Value v, uint32_t flags) {
    RValue raw = kvl::raw::Get(v);
    raw.flags = flags;
    return raw;
}

// The operand cases: reals around the epsilon, NaN and infinities, int32 and
// int64 (wrapping ones too), bools, strings, undefined, and a real and an
// int32 carrying a variable's flags.
std::vector<kvl::Value> Cases() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<kvl::Value> v;
    for (double x : {0.0, -0.0, 1.0, 1.0 + 0.5e-5, 1.0 + 1e-5, 1.0 + 2e-5, -2.5, 7.0, 1e300, nan, inf, -inf}) v.emplace_back(x);
    for (int32_t n : {0, 3, -7, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()})
        v.push_back(kvl::Int32(n));
    for (int64_t n : {int64_t{5}, int64_t{1} << 40}) v.push_back(kvl::Int64(n));
    v.emplace_back(true);
    v.emplace_back(false);
    v.push_back(kvl::String("2"));
    v.push_back(kvl::String("ab"));
    v.push_back(kvl::Undefined());
    v.emplace_back(WithFlags(2.0, 0x13));
    v.emplace_back(WithFlags(kvl::Int32(5), 0x13));
    return v;
}

// The message of a runtime error's exception struct.
std::string MessageOf(const RValue& e) {
    const int32_t id = Variable_FindId("message");
    const RValue* m = RValue_GetKind(&e) == KIND_OBJECT && e.obj && id >= 0 ? e.obj->FindSlot(id) : nullptr;
    return m && RValue_GetKind(m) == KIND_STRING ? RValue_StringText(m) : Describe(e);
}

// Runs one computation, as a description of its result or of the error it
// raised ("error: " and its message: the operators raise the routine's own).
template <class F>
std::string Outcome(F&& f) {
    try {
        return f();
    } catch (const kvl::Exception& e) {
        return "error: " + MessageOf(e.value);
    }
}

std::string Generic(RValue* (*routine)(RValue*, const RValue*, const RValue*), const RValue& a, const RValue& b) {
    return Outcome([&] {
        kvl::Value r;
        routine(kvl::raw::Slot(r), &a, &b);
        return Describe(kvl::raw::Get(r));
    });
}

std::string GenericCompound(RValue* (*routine)(RValue*, const RValue*), const RValue& a, const RValue& b) {
    return Outcome([&] {
        kvl::Value r(a);
        routine(kvl::raw::Slot(r), &b);
        return Describe(kvl::raw::Get(r));
    });
}

template <class Op>
std::string Kvl(const kvl::Value& a, const kvl::Value& b, Op op) {
    return Outcome([&] { return Describe(kvl::raw::Get(op(a, b))); });
}

template <class Op>
std::string KvlCompound(const kvl::Value& a, const kvl::Value& b, Op op) {
    return Outcome([&] {
        kvl::Value r(a);
        op(r, b);
        return Describe(kvl::raw::Get(r));
    });
}

// The generic comparison: RValue_Compare's answer, read as each operator reads it.
std::string GenericCompare(const RValue& a, const RValue& b) {
    return Outcome([&] {
        const int32_t o = RValue_Compare(&a, &b, g_MathEpsilon, true);
        const int32_t e = RValue_Compare(&a, &b, g_MathEpsilon, false);
        std::string s;
        s += o == COMPARE_LESS ? '1' : '0';
        s += o == COMPARE_LESS || o == COMPARE_EQUAL ? '1' : '0';
        s += o > 0 ? '1' : '0';
        s += o >= 0 ? '1' : '0';
        s += e == COMPARE_EQUAL ? '1' : '0';
        s += e != COMPARE_EQUAL ? '1' : '0';
        return s;
    });
}

std::string KvlCompare(const kvl::Value& a, const kvl::Value& b) {
    return Outcome([&] {
        std::string s;
        for (bool answer : {bool(a < b), bool(a <= b), bool(a > b), bool(a >= b), bool(a == b), bool(a != b)})
            s += answer ? '1' : '0';
        return s;
    });
}

TEST_F(KvlFastPaths, OperatorsAnswerAsTheRuntimeRoutinesForEveryPairOfKinds) {
    const std::vector<kvl::Value> cases = Cases();
    for (double epsilon : {MATH_EPSILON_DEFAULT, 0.25}) {
        Math_SetEpsilon(epsilon);
        for (const kvl::Value& a : cases) {
            for (const kvl::Value& b : cases) {
                const RValue& x = kvl::raw::Get(a);
                const RValue& y = kvl::raw::Get(b);
                SCOPED_TRACE(Describe(x) + " with " + Describe(y) + ", epsilon " + std::to_string(epsilon));
                EXPECT_EQ(Kvl(a, b, [](auto& p, auto& q) { return p + q; }), Generic(RValue_AddSlow, x, y));
                EXPECT_EQ(Kvl(a, b, [](auto& p, auto& q) { return p - q; }), Generic(RValue_SubSlow, x, y));
                EXPECT_EQ(Kvl(a, b, [](auto& p, auto& q) { return p * q; }), Generic(RValue_MulSlow, x, y));
                EXPECT_EQ(Kvl(a, b, [](auto& p, auto& q) { return p / q; }), Generic(RValue_DivSlow, x, y));
                EXPECT_EQ(Kvl(a, b, [](auto& p, auto& q) { return p % q; }), GenericCompound(RValue_ModAssign, x, y));
                EXPECT_EQ(KvlCompound(a, b, [](auto& p, auto& q) { p += q; }), GenericCompound(RValue_AddAssignSlow, x, y));
                EXPECT_EQ(KvlCompound(a, b, [](auto& p, auto& q) { p -= q; }), GenericCompound(RValue_SubAssignSlow, x, y));
                EXPECT_EQ(KvlCompound(a, b, [](auto& p, auto& q) { p *= q; }), GenericCompound(RValue_MulAssignSlow, x, y));
                EXPECT_EQ(KvlCompound(a, b, [](auto& p, auto& q) { p /= q; }), GenericCompound(RValue_DivAssign, x, y));
                EXPECT_EQ(KvlCompare(a, b), GenericCompare(x, y));
            }
        }
    }
}

TEST_F(KvlFastPaths, StepsAnswerAsTheRuntimeRoutines) {
    for (const kvl::Value& a : Cases()) {
        SCOPED_TRACE(Describe(kvl::raw::Get(a)));
        const auto generic = [&](RValue* (*routine)(RValue*)) {
            return Outcome([&] {
                kvl::Value r(a);
                routine(kvl::raw::Slot(r));
                return Describe(kvl::raw::Get(r));
            });
        };
        EXPECT_EQ(KvlCompound(a, a, [](auto& p, auto&) { ++p; }), generic(RValue_IncrementSlow));
        EXPECT_EQ(KvlCompound(a, a, [](auto& p, auto&) { --p; }), generic(RValue_DecrementSlow));
    }
}

// An error of a slow path inside a loop, caught in every turn: the loop's
// values keep what they held (the failed update changed nothing) and each
// turn's error is the routine's own.
TEST_F(KvlFastPaths, ErrorsCaughtInsideALoopLeaveItsValuesAsTheyWere) {
    const kvl::Value text = kvl::String("ab");
    const std::string expected = GenericCompound(RValue_SubAssignSlow, kvl::raw::Get(kvl::Value(1.5)), kvl::raw::Get(text));
    ASSERT_EQ(expected.rfind("error: ", 0), 0u) << expected;
    kvl::Value total = 1.5;
    int caught = 0;
    for (kvl::Value i = 0; i < 3; ++i) {
        try {
            kvl::TryBlock block;
            total -= text;
            ADD_FAILURE() << "no error";
        } catch (const kvl::Exception& e) {
            ++caught;
            EXPECT_EQ("error: " + MessageOf(e.value), expected);
        }
        total += i;
    }
    EXPECT_EQ(caught, 3);
    EXPECT_EQ(total.AsReal(), 1.5 + 0 + 1 + 2);
}

// Numbers written in the code are reals (bools are bools) on either side.
TEST_F(KvlFastPaths, LiteralsAreOperandsOfTheirOwnKinds) {
    const kvl::Value three = kvl::Int32(3);
    EXPECT_EQ(Describe(kvl::raw::Get(three + 1)), Generic(RValue_AddSlow, kvl::raw::Get(three), kvl::raw::Get(kvl::Value(1.0))));
    EXPECT_EQ(Describe(kvl::raw::Get(2 * three)), Generic(RValue_MulSlow, kvl::raw::Get(kvl::Value(2.0)), kvl::raw::Get(three)));
    EXPECT_EQ(Describe(kvl::raw::Get(three - true)), Generic(RValue_SubSlow, kvl::raw::Get(three), kvl::raw::Get(kvl::Value(true))));
    EXPECT_TRUE(kvl::Value(1.0 + 0.5e-5) == 1);
    EXPECT_FALSE(kvl::Value(1.0 + 2e-5) <= 1);
    EXPECT_TRUE(0 < kvl::Value(1.0));
}

// Self's cells are remembered by the frame: a with statement moves self to
// another object and back, and each access must reach the current self's cell.
TEST_F(KvlFastPaths, SelfVariablesFollowSelfThroughAWith) {
    const CodeLinkVarRef v_n{"n", Variable_FindOrAddId("n")};
    kvl::Value a = kvl::NewStruct();
    kvl::Value b = kvl::NewStruct();
    kvl::Field(a.AsObject(), v_n) = 1;
    kvl::Field(b.AsObject(), v_n) = 5;
    {
        kvl::Frame f(a.AsObject(), nullptr, "kvl_Script_test");
        f.Self(v_n) += 1;
        for (auto target : f.With(b)) {
            EXPECT_EQ(static_cast<ZZObjectBase*>(target), b.AsObject());
            f.Self(v_n) += 10;
            EXPECT_EQ(kvl::Value(f.Self(v_n)).AsReal(), 15.0);
        }
        f.Self(v_n) += 1;
        EXPECT_EQ(kvl::Value(f.Self(v_n)).AsReal(), 3.0);
    }
    EXPECT_EQ(kvl::Field(a.AsObject(), v_n).AsReal(), 3.0);
    EXPECT_EQ(kvl::Field(b.AsObject(), v_n).AsReal(), 15.0);
}

// arr[i][j] read at once answers what the two reads answer, values and
// errors alike (an index outside either array, an element that is no array).
TEST_F(KvlFastPaths, ANestedElementReadAnswersAsTwoReads) {
    kvl::Value a = kvl::NewStruct();
    kvl::Frame f(a.AsObject(), nullptr, "kvl_Script_test");
    kvl::Value row1 = f.Array(3, "x"_k), row0 = f.Array(1, 2);
    kvl::Value grid = f.Array(row0, row1, 7);
    const int32_t cases[][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {-1, 0}, {3, 0}, {2, 0}};
    for (const auto& c : cases) {
        const std::string once = Outcome([&] { return Describe(kvl::raw::Get(kvl::At(grid, c[0], c[1]))); });
        const std::string twice = Outcome([&] {
            kvl::Value inner = kvl::At(grid, c[0]);
            return Describe(kvl::raw::Get(kvl::At(inner, c[1])));
        });
        EXPECT_EQ(once, twice) << c[0] << ", " << c[1];
    }
    EXPECT_EQ(kvl::At(grid, 1, kvl::Value(0.0)).AsReal(), 3.0);
}

// The error of an operation refused shows its operands' text: an operand
// nested too deep to show raises the text's own error instead of running the
// stack out, and compiled code catches it as any other.
TEST_F(KvlFastPaths, AnOperandTooDeepToShowRaisesAnErrorCompiledCodeCatches) {
    RValue bits{};
    RValue_NewOwnedArray(&bits);
    kvl::Value deep = kvl::raw::Adopt(bits);
    for (int32_t i = 0; i < 200000; ++i) {
        RValue outer{};
        ArrayRecord_Append(RValue_NewOwnedArray(&outer), &kvl::raw::Get(deep));
        deep = kvl::raw::Adopt(outer);
    }
    std::string caught;
    try {
        kvl::TryBlock block;
        const kvl::Value sum = deep + 1;
        ADD_FAILURE() << "no error";
    } catch (const kvl::Exception& e) {
        caught = MessageOf(e.value);
    }
    EXPECT_EQ(caught, "string :: arrays and structs nested deeper than 512");
}

}  // namespace
