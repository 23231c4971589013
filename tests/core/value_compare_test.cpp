#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "runner/core/value_compare.h"
#include "runner/core/value_ops.h"
#include "test_values.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

RValue I32(int32_t n) {
    RValue v = Kind(KIND_INT32, 0);
    v.i32 = n;
    return v;
}
RValue I64(int64_t n) { return Kind(KIND_INT64, n); }
RValue Ref(uint32_t type, int32_t index) {
    return Kind(KIND_REF, static_cast<int64_t>((uint64_t(type) << 32) | uint32_t(index)));
}
RValue Undef() { return Kind(KIND_UNDEFINED); }
RValue Unset() { return Kind(KIND_UNSET); }
RValue NoRecord() { return Kind(KIND_STRING, 0); }

struct Case {
    const char* name;
    RValue a, b;
    int32_t equality;       // answer in equality mode
    int32_t ordering;       // answer in ordering mode
    const char* orderError; // raised in ordering mode ("" none)
    const char* eqError;    // raised in equality mode ("" none)
};

void Check(const Case& c, double epsilon) {
    SCOPED_TRACE(c.name);
    ClearError();
    EXPECT_EQ(RValue_Compare(&c.a, &c.b, epsilon, false), c.equality);
    EXPECT_EQ(LastError(), c.eqError);
    ClearError();
    EXPECT_EQ(RValue_Compare(&c.a, &c.b, epsilon, true), c.ordering);
    EXPECT_EQ(LastError(), c.orderError);
    ClearError();
}

TEST(ValueCompare, KindPairTable) {
    // Addresses of structs and pointers, in increasing order.
    static TestObject objects[2];
    const RValue low = Kind(KIND_OBJECT, int64_t(&objects[0]));
    const RValue high = Kind(KIND_OBJECT, int64_t(&objects[1]));
    RValue arr1 = ArrayOf({Real(1)});
    RValue arr2 = ArrayOf({Real(1)});
    const RValue noArr = Kind(KIND_ARRAY, 0);
    RValue flagged = Real(2);
    flagged.kind |= 0x80000000u;  // ds ownership mark

    const char* const arrayUse = "Illegal array use";
    const char* const unsetUse = "Cannot compare unset variables";
    const Case cases[] = {
        // reals and bools
        {"equal within epsilon", Real(0.1 + 0.2), Real(0.3), 0, 0, "", ""},
        {"1 and 1.000001", Real(1), Real(1.000001), 0, 0, "", ""},
        {"1 and 1.00002", Real(1), Real(1.00002), -1, -1, "", ""},
        {"greater", Real(3), Real(2), 1, 1, "", ""},
        {"NaN and a number", Real(kNaN), Real(1), -2, -2, "", ""},
        {"NaN and NaN", Real(kNaN), Real(kNaN), -2, -2, "", ""},
        {"inf and inf", Real(kInf), Real(kInf), 0, 0, "", ""},
        {"inf and -inf", Real(kInf), Real(-kInf), 1, 1, "", ""},
        {"-inf and inf", Real(-kInf), Real(kInf), -1, -1, "", ""},
        {"bool and real", Bool(true), Real(1), 0, 0, "", ""},
        {"flag bits ignored", flagged, Real(2), 0, 0, "", ""},
        // reals with integers
        {"int32 in single precision", I32(16777217), Real(16777216), 0, 0, "", ""},
        {"real against int32 in single precision", Real(16777216), I32(16777217), 0, 0, "", ""},
        {"int64 in double precision", I64(16777217), Real(16777216), 1, 1, "", ""},
        {"real and int64", Real(2), I64(3), -1, -1, "", ""},
        {"NaN and int32", Real(kNaN), I32(1), 1, 1, "", ""},
        {"NaN and int64", Real(kNaN), I64(1), 1, 1, "", ""},
        {"ref index and real", Ref(0x1000001, 4), Real(4), 0, 0, "", ""},
        // strings with numbers
        {"string and real", Str("10"), Real(9), 1, 1, "", ""},
        {"real and string", Real(9), Str("10"), -1, -1, "", ""},
        {"NaN and converting string", Real(kNaN), Str("1"), 1, 1, "", ""},
        {"inf and string inf", Real(kInf), Str("inf"), 0, 0, "", ""},
        {"bad string and real", Str("abc"), Real(1), 1, 1, "unable to convert string \"abc\" to float", ""},
        {"string without record and real", NoRecord(), Real(0), 1, 1, "unable to convert string \"\" to float", ""},
        {"hex string and int32", Str("0x10"), I32(16), 0, 0, "", ""},
        {"int32 and string", I32(11), Str("12"), -1, -1, "", ""},
        {"string low 32 bits and int32", Str("4294967297"), I32(1), 0, 0, "", ""},
        {"bad string and int32", Str("abc"), I32(0), 1, 1, "unable to convert string \"abc\" to int64", ""},
        {"real text and int32", Str("1.5"), I32(1), 1, 1, "unable to convert string \"1.5\" to int64", ""},
        {"string and int64", Str("5000000000"), I64(5000000000LL), 0, 0, "", ""},
        {"int64 and string", I64(1), Str("2"), -1, -1, "", ""},
        {"true text and bool", Str("TRUE"), Bool(true), 0, 0, "", ""},
        {"number text and bool", Str("0.7"), Bool(true), 0, 0, "", ""},
        {"bool and false text", Bool(false), Str("false"), 0, 0, "", ""},
        {"bad text and bool", Str("no"), Bool(true), 1, 1, "unable to convert string \"no\" to bool", ""},
        // strings with strings
        {"byte order", Str("B"), Str("a"), -1, -1, "", ""},
        {"high byte after ASCII", Str("\x80"), Str("zzz"), 1, 1, "", ""},
        {"prefix first", Str("ab"), Str("abc"), -1, -1, "", ""},
        {"same text", Str("ab"), Str("ab"), 0, 0, "", ""},
        {"empty and no record", Str(""), NoRecord(), 0, 0, "", ""},
        {"no record and text", NoRecord(), Str("a"), 1, 1, "", ""},
        {"text and no record", Str("a"), NoRecord(), 1, 1, "", ""},
        // integers
        {"int32 order", I32(3), I32(5), -1, -1, "", ""},
        {"int32 far apart", I32(std::numeric_limits<int32_t>::min()), I32(1), -1, -1, "", ""},
        {"int32 far apart reversed", I32(std::numeric_limits<int32_t>::max()), I32(-1), 1, 1, "", ""},
        {"int64 far apart", I64(std::numeric_limits<int64_t>::min()), I64(1), -1, -1, "", ""},
        {"int32 and int64", I32(-1), I64(0), -1, -1, "", ""},
        {"int64 and int32", I64(1LL << 40), I32(1), 1, 1, "", ""},
        {"int32 and bool", I32(1), Bool(true), 0, 0, "", ""},
        {"bool and int32", Bool(true), I32(2), -1, -1, "", ""},
        {"int64 and bool", I64(0), Bool(true), -1, -1, "", ""},
        {"bool and int64", Bool(true), I64(1), 0, 0, "", ""},
        {"ref and int32 index", Ref(0x1000001, 7), I32(7), 0, 0, "", ""},
        {"int32 index and ref", I32(7), Ref(0x1000001, 7), 0, 0, "", ""},
        {"refs of different types", Ref(0x1000001, 7), Ref(0x1000002, 7), -1, -1, "", ""},
        {"same ref", Ref(0x1000001, 7), Ref(0x1000001, 7), 0, 0, "", ""},
        // identity kinds
        {"same struct", low, low, 0, 0, "", ""},
        {"lower struct orders after", low, high, 1, 1, "", ""},
        {"higher struct orders before", high, low, -1, -1, "", ""},
        {"ptr identity", Kind(KIND_PTR, 0x2000), Kind(KIND_PTR, 0x1000), -1, -1, "", ""},
        {"struct and real", low, Real(1), 1, 1, "", ""},
        {"real and struct", Real(1), low, -1, -1, "", ""},
        {"real and ptr", Real(1), Kind(KIND_PTR, 1), -1, -1, "", ""},
        {"null and null", Kind(KIND_NULL), Kind(KIND_NULL), 1, 1, "", ""},
        {"accessor and itself", Kind(KIND_ACCESSOR, 8), Kind(KIND_ACCESSOR, 8), 1, 1, "", ""},
        // arrays
        {"same array", arr1, arr1, 0, 0, "", ""},
        {"equal elements, other array", arr1, arr2, 1, 1, "", ""},
        {"two missing arrays", noArr, noArr, 1, 1, "", ""},
        {"array and number", arr1, Real(1), 1, 1, arrayUse, ""},
        {"number and array", Real(1), arr1, 1, 1, arrayUse, ""},
        {"array and struct", arr1, low, 1, 1, arrayUse, ""},
        {"int64 and array", I64(1), arr1, 1, 1, arrayUse, ""},
        {"array and string", arr1, Str("a"), 1, 1, "", ""},
        {"array and undefined", arr1, Undef(), 1, 1, "", ""},
        {"missing array and undefined", noArr, Undef(), 0, 0, "", ""},
        {"undefined and array", Undef(), arr1, 1, 1, "", ""},
        // undefined
        {"undefined and undefined", Undef(), Undef(), 0, 0, "", ""},
        {"undefined and 0", Undef(), Real(0), -2, -2, "", ""},
        {"0 and undefined", Real(0), Undef(), -2, -2, "", ""},
        {"undefined and int32", Undef(), I32(0), -2, -2, "", ""},
        {"struct and undefined", low, Undef(), -2, -2, "", ""},
        {"undefined and string", Undef(), Str("x"), 1, 1, "", ""},
        {"string and undefined", Str("x"), Undef(), 1, 1, "", ""},
        // unset
        {"unset and real", Unset(), Real(1), 0, 0, unsetUse, unsetUse},
        {"real and unset", Real(1), Unset(), 0, 0, unsetUse, unsetUse},
        {"unset and array", Unset(), arr1, 0, 0, unsetUse, unsetUse},
        {"unset and unset", Unset(), Unset(), 0, 0, unsetUse, unsetUse},
        {"unset and string", Unset(), Str("x"), 1, 1, "", ""},
        {"string and unset", Str("x"), Unset(), 1, 1, "", ""},
        {"unset and undefined", Unset(), Undef(), 1, 1, "", ""},
    };
    for (const Case& c : cases) Check(c, MATH_EPSILON_DEFAULT);

    // The tolerance is the caller's.
    const Case exact[] = {
        {"exact: 0.1 + 0.2 and 0.3", Real(0.1 + 0.2), Real(0.3), 1, 1, "", ""},
        {"exact: single precision", Real(0.5), I32(0), 1, 1, "", ""},
        {"ds precision: 1 and 1.000001", Real(1), Real(1.000001), -1, -1, "", ""},
    };
    Check(exact[0], 0);
    Check(exact[1], 0);
    Check(exact[2], 1e-08);
    const Case loose = {"wide epsilon: single precision", Real(0.5), I32(0), 0, 0, "", ""};
    Check(loose, 0.5);

    for (const Case& c : cases) {
        RValue a = c.a, b = c.b;
        if (RValue_GetKind(&a) == KIND_STRING) RValue_Release(&a);
        if (RValue_GetKind(&b) == KIND_STRING) RValue_Release(&b);
    }
    ArrayRecord_Release(arr1.arr);
    ArrayRecord_Release(arr2.arr);
}

TEST(ValueCompare, OperatorsReadTheAnswer) {
    struct Ops {
        const char* name;
        RValue a, b;
        bool lt, le, gt, ge, eq, ne;
    };
    const Ops cases[] = {
        {"0.1 + 0.2 and 0.3", Real(0.1 + 0.2), Real(0.3), false, true, false, true, true, false},
        {"1 and 1.000001", Real(1), Real(1.000001), false, true, false, true, true, false},
        {"1 and 2", Real(1), Real(2), true, true, false, false, false, true},
        {"int32 3 and 2", I32(3), I32(2), false, false, true, true, false, true},
        {"int32 and real", I32(2), Real(2), false, true, false, true, true, false},
        {"NaN and NaN", Real(kNaN), Real(kNaN), false, false, false, false, false, true},
        {"NaN and 1", Real(kNaN), Real(1), false, false, false, false, false, true},
        {"inf and inf", Real(kInf), Real(kInf), false, true, false, true, true, false},
        {"undefined and 0", Undef(), Real(0), false, false, false, false, false, true},
        {"undefined and undefined", Undef(), Undef(), false, true, false, true, true, false},
        {"string and real", Str("10"), Real(9), false, false, true, true, false, true},
    };
    for (const Ops& c : cases) {
        SCOPED_TRACE(c.name);
        ClearError();
        EXPECT_EQ(RValue_Less(&c.a, &c.b), c.lt);
        EXPECT_EQ(RValue_LessEqual(&c.a, &c.b), c.le);
        EXPECT_EQ(RValue_Greater(&c.a, &c.b), c.gt);
        EXPECT_EQ(RValue_GreaterEqual(&c.a, &c.b), c.ge);
        EXPECT_EQ(RValue_Equal(&c.a, &c.b), c.eq);
        EXPECT_EQ(RValue_NotEqual(&c.a, &c.b), c.ne);
        EXPECT_EQ(LastError(), "");
    }
    for (const Ops& c : cases) {
        RValue a = c.a;
        RValue_Release(&a);
    }

    // An array is only unequal under == and !=, but refused by an ordering.
    RValue arr = ArrayOf({});
    const RValue one = Real(1);
    ClearError();
    EXPECT_FALSE(RValue_Equal(&arr, &one));
    EXPECT_TRUE(RValue_NotEqual(&arr, &one));
    EXPECT_EQ(LastError(), "");
    EXPECT_TRUE(RValue_Greater(&arr, &one));
    EXPECT_EQ(LastError(), "Illegal array use");
    ClearError();
    ArrayRecord_Release(arr.arr);
}

TEST(ValueCompare, LiteralFormsTakeTheirKind) {
    RValue twoText = Str("2.0"), oneHalf = Str("1.5");
    const RValue big = I64(1LL << 40), minusOne = I32(-1);
    ClearError();
    // A real literal parses the string as a real, an int32 literal as an integer.
    EXPECT_TRUE(RValue_EqualNum(&twoText, 2));
    EXPECT_FALSE(RValue_EqualInt32(&twoText, 2));
    EXPECT_TRUE(RValue_NotEqualInt32(&twoText, 2));
    EXPECT_EQ(LastError(), "");  // equality never reports
    EXPECT_TRUE(RValue_GreaterNum(&oneHalf, 1));
    EXPECT_FALSE(RValue_LessEqualInt32(&oneHalf, 1));
    EXPECT_EQ(LastError(), "unable to convert string \"1.5\" to int64");
    ClearError();

    EXPECT_TRUE(RValue_LessNum(&minusOne, 0));
    EXPECT_TRUE(RValue_LessEqualNum(&minusOne, -1));
    EXPECT_FALSE(RValue_GreaterEqualNum(&minusOne, 0));
    EXPECT_TRUE(RValue_NotEqualNum(&minusOne, 0));
    EXPECT_TRUE(RValue_GreaterInt32(&minusOne, -2));
    EXPECT_TRUE(RValue_GreaterEqualInt32(&minusOne, -1));
    EXPECT_TRUE(RValue_EqualInt64(&big, 1LL << 40));
    EXPECT_TRUE(RValue_NotEqualInt64(&big, 1));
    EXPECT_TRUE(RValue_LessEqualInt64(&minusOne, 0));
    EXPECT_EQ(LastError(), "");
    RValue_Release(&twoText);
    RValue_Release(&oneHalf);
}

TEST(ValueCompare, EpsilonChangesComparisons) {
    const RValue a = Real(0.1 + 0.2), b = Real(0.3), one = Real(1), near = Real(1.4);
    EXPECT_EQ(Math_GetEpsilon(), MATH_EPSILON_DEFAULT);
    EXPECT_TRUE(RValue_Equal(&a, &b));
    EXPECT_FALSE(RValue_Less(&b, &a));

    Math_SetEpsilon(0);
    EXPECT_EQ(Math_GetEpsilon(), 0);
    EXPECT_FALSE(RValue_Equal(&a, &b));
    EXPECT_TRUE(RValue_Less(&b, &a));

    Math_SetEpsilon(0.5);
    EXPECT_TRUE(RValue_Equal(&one, &near));
    EXPECT_TRUE(RValue_GreaterEqual(&one, &near));
    EXPECT_TRUE(RValue_EqualNum(&near, 1));

    ValueCompare_Init();
    EXPECT_EQ(Math_GetEpsilon(), MATH_EPSILON_DEFAULT);
    EXPECT_FALSE(RValue_Equal(&one, &near));
}

TEST(ValueCompare, StringConversionsReportOnlyWhenAsked) {
    bool failed = false;
    ClearError();
    EXPECT_EQ(String_ToReal("2.5", true, &failed), 2.5);
    EXPECT_FALSE(failed);
    EXPECT_EQ(String_ToReal("x", false, &failed), 0);
    EXPECT_TRUE(failed);
    EXPECT_EQ(String_ToInt64("0b101", true, &failed), 5);
    EXPECT_FALSE(failed);
    EXPECT_EQ(String_ToInt64(nullptr, false, &failed), 0);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(String_ToBoolForCompare("fAlSe", true, &failed) == false && !failed);
    EXPECT_EQ(LastError(), "");
    EXPECT_FALSE(String_ToBoolForCompare("maybe", true, &failed));
    EXPECT_TRUE(failed);
    EXPECT_EQ(LastError(), "unable to convert string \"maybe\" to bool");
    ClearError();
}

}  // namespace
