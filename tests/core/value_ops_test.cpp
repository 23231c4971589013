#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "runner/base/console.h"
#include "runner/core/value_helpers.h"
#include "runner/core/value_ops.h"
#include "test_values.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr uint32_t kArray = KIND_ARRAY;

// A value in a table: kind and payload; a string with a null text is a string
// value without a record, an array is a fresh one-element array.
struct V {
    uint32_t kind;
    double x = 0;
    int64_t n = 0;
    const char* s = nullptr;
};
V R(double x) { return {KIND_REAL, x}; }
V I(int32_t n) { return {KIND_INT32, 0, n}; }
V L(int64_t n) { return {KIND_INT64, 0, n}; }
V B(bool b) { return {KIND_BOOL, b ? 1.0 : 0.0}; }
V S(const char* s) { return {KIND_STRING, 0, 0, s}; }
V K(uint32_t kind, int64_t payload = 0) { return {kind, 0, payload}; }

// Makes values and frees what they hold when the test ends.
class Made {
public:
    ~Made() {
        for (RValue* v : values_) {
            RValue_Release(v);
            delete v;
        }
        for (ArrayRecord* a : arrays_) ArrayRecord_Release(a);
    }
    RValue* operator()(const V& d) {
        RValue* v = new RValue{};
        v->kind = d.kind;
        switch (d.kind) {
        case KIND_REAL:
        case KIND_BOOL: v->real = d.x; break;
        case KIND_INT32: v->i32 = static_cast<int32_t>(d.n); break;
        case KIND_STRING:
            if (d.s) RValue_NewStringRef(v, d.s);
            break;
        case kArray: {
            *v = ArrayOf({Real(1)});
            arrays_.push_back(v->arr);
            break;
        }
        default: v->i64 = d.n; break;
        }
        values_.push_back(v);
        return v;
    }
    RValue* Empty() {
        RValue* v = new RValue{};
        RValue_InitUnset(v);
        values_.push_back(v);
        return v;
    }

private:
    std::vector<RValue*> values_;
    std::vector<ArrayRecord*> arrays_;
};

void ExpectValue(const RValue* got, const V& want, const std::string& where) {
    SCOPED_TRACE(where);
    ASSERT_EQ(RValue_GetKind(got), want.kind);
    switch (want.kind) {
    case KIND_REAL:
        if (std::isnan(want.x)) {
            EXPECT_TRUE(std::isnan(got->real));
        } else {
            EXPECT_EQ(got->real, want.x);
        }
        break;
    case KIND_INT32: EXPECT_EQ(got->i32, static_cast<int32_t>(want.n)); break;
    case KIND_INT64: EXPECT_EQ(got->i64, want.n); break;
    case KIND_STRING: EXPECT_STREQ(RValue_StringText(got), want.s ? want.s : ""); break;
    default: break;
    }
}

enum Op { ADD, SUB, MUL, DIV, MOD, IDIV, INC, DEC };
const char* const kOpNames[] = {"+", "-", "*", "/", "%", "div", "++", "--"};

struct Case {
    Op op;
    V a, b, want;
    const char* error;  // the last error raised, "" for none
};

const std::string kNoString = "";
std::string TypeError(const char* op, const char* lhs, int lk, const char* rhs, int rk) {
    return "invalid type for " + std::string(op) + " lhs=" + lhs + " (type=" + std::to_string(lk) + "), rhs=" + rhs +
           " (type=" + std::to_string(rk) + ")";
}

std::string Describe(const Case& c) {
    auto text = [](const V& v) {
        std::string s = "kind " + std::to_string(v.kind);
        if (v.kind == KIND_STRING) s += " \"" + std::string(v.s ? v.s : "<null>") + "\"";
        else if (v.kind == KIND_REAL || v.kind == KIND_BOOL) s += " " + std::to_string(v.x);
        else s += " " + std::to_string(v.n);
        return s;
    };
    return "(" + text(c.a) + ") " + kOpNames[c.op] + " (" + text(c.b) + ")";
}

void RunCompound(const Case& c) {
    Made make;
    RValue* a = make(c.a);
    const RValue* b = make(c.b);
    ClearError();
    RValue* r = nullptr;
    switch (c.op) {
    case ADD: r = RValue_AddAssign(a, b); break;
    case SUB: r = RValue_SubAssign(a, b); break;
    case MUL: r = RValue_MulAssign(a, b); break;
    case DIV: r = RValue_DivAssign(a, b); break;
    case MOD: r = RValue_ModAssign(a, b); break;
    case INC: r = RValue_Increment(a); break;
    case DEC: r = RValue_Decrement(a); break;
    case IDIV: return;
    }
    EXPECT_EQ(r, a);
    ExpectValue(a, c.want, "compound " + Describe(c));
    EXPECT_EQ(LastError(), c.error) << "compound " << Describe(c);
}

void RunTwoOperand(const Case& c) {
    Made make;
    const RValue* a = make(c.a);
    const RValue* b = make(c.b);
    RValue* result = make.Empty();
    ClearError();
    RValue* r = nullptr;
    switch (c.op) {
    case ADD: r = RValue_Add(result, a, b); break;
    case SUB: r = RValue_Sub(result, a, b); break;
    case MUL: r = RValue_Mul(result, a, b); break;
    case DIV: r = RValue_Div(result, a, b); break;
    case IDIV: r = RValue_IntDiv(result, a, b); break;
    default: return;
    }
    EXPECT_EQ(r, result);
    ExpectValue(result, c.want, "two-operand " + Describe(c));
    ExpectValue(a, c.a, "left operand unchanged " + Describe(c));
    EXPECT_EQ(LastError(), c.error) << "two-operand " << Describe(c);
}

const int32_t kMax32 = std::numeric_limits<int32_t>::max();
const int32_t kMin32 = std::numeric_limits<int32_t>::min();
const int64_t kMax64 = std::numeric_limits<int64_t>::max();
const int64_t kMin64 = std::numeric_limits<int64_t>::min();
const V kUndef = K(KIND_UNDEFINED);
const V kUnset = K(KIND_UNSET);
const V kPtr = K(KIND_PTR, 0x1000);
const V kArr = K(kArray);

const char* const kAddString = "unable to add a number to string";
const char* const kDivZero = "divide by zero";
const char* const kModZero = "unable to mod by 0";

TEST(ValueOps, KindPairTable) {
    const std::string addUndef = TypeError("+=", "undefined", 5, "1", 0);
    const std::string addUnset = TypeError("+=", "", 0xFFFFFF, "1", 0);
    const std::string addArr = TypeError("+=", "[ 1 ]", 2, "1", 0);
    const std::string subUndef = TypeError("-=", "undefined", 5, "1", 0);
    const std::string mulString = TypeError("*=", "ab", 1, "3", 0);
    const std::string mulPtr = TypeError("*=", "0x1000", 3, "3", 0);
    const std::string divPtrReal = TypeError("/=", "1", 0, "0x1000", 3);
    const std::string divPtrI64 = TypeError("/=", "1", 10, "0x1000", 3);
    const std::string divUndef = TypeError("/=", "undefined", 5, "1", 0);
    const std::string modPtrReal = TypeError("%=", "1", 0, "0x1000", 3);
    const std::string modPtrI32 = TypeError("%=", "1", 7, "0x1000", 3);
    const std::string modPtrI64 = TypeError("%=", "1", 10, "0x1000", 3);
    const std::string modUndef = TypeError("%=", "undefined", 5, "1", 0);
    const std::string incUndef = TypeError("++", "undefined", 5, "undefined", 5);
    const std::string decArr = TypeError("--", "[ 1 ]", 2, "[ 1 ]", 2);
    const std::string incUnset = TypeError("++", "", 0xFFFFFF, "", 0xFFFFFF);

    const Case cases[] = {
        // addition: reals, bools, promotions, wrapping
        {ADD, R(1), R(2), R(3), ""},
        {ADD, R(1), S("2"), R(3), ""},
        {ADD, R(1), I(2), R(3), ""},
        {ADD, R(1), L(2), R(3), ""},
        {ADD, R(1), B(true), R(2), ""},
        {ADD, B(true), B(true), R(2), ""},
        {ADD, I(kMax32), I(1), I(kMin32), ""},
        {ADD, I(kMax32), L(1), L(2147483648LL), ""},
        {ADD, I(-1), L(0), L(-1), ""},
        {ADD, I(2), R(0.5), R(2.5), ""},
        {ADD, I(2), B(true), I(3), ""},
        {ADD, I(2), S("3"), I(5), ""},
        {ADD, L(kMax64), L(1), L(kMin64), ""},
        {ADD, L(5), I(-7), L(-2), ""},
        {ADD, L(5), R(0.5), R(5.5), ""},
        {ADD, L(5), S("0x10"), L(21), ""},
        // addition: strings and refused kinds
        {ADD, S("a"), S("b"), S("ab"), ""},
        {ADD, S("a"), S(nullptr), S("a"), ""},
        {ADD, S(nullptr), S("b"), S("b"), ""},
        {ADD, S("2"), R(1), S("2"), kAddString},
        {ADD, S("2"), I(1), S("2"), kAddString},
        {ADD, S("2"), kArr, S("2"), kAddString},
        {ADD, kUndef, R(1), kUndef, addUndef.c_str()},
        {ADD, kUnset, R(1), kUnset, addUnset.c_str()},
        {ADD, kArr, R(1), kArr, addArr.c_str()},
        // a right operand that does not convert: its error, then the value it gave
        {ADD, R(1), kUndef, R(1), "REAL argument incorrect type undefined"},
        {ADD, R(1), kUnset, R(1), "REAL argument is unset"},
        {ADD, R(1), S("x"), R(1), "unable to convert string \"x\" to number"},
        {ADD, I(1), kUndef, I(1), "I32 argument is undefined"},
        {ADD, L(1), kUndef, L(1), "I64 argument is undefined"},
        // subtraction
        {SUB, S("2"), R(1), R(1), ""},
        {SUB, S("x"), R(1), R(-1), "unable to convert string \"x\" to number"},
        {SUB, R(5), S("2"), R(3), ""},
        {SUB, I(5), L(7), L(-2), ""},
        {SUB, I(kMin32), I(1), I(kMax32), ""},
        {SUB, I(2), S("3"), I(-1), ""},  // stays an int32
        {SUB, L(kMin64), I(1), L(kMax64), ""},
        {SUB, B(false), B(true), R(-1), ""},
        {SUB, kUndef, R(1), kUndef, subUndef.c_str()},
        // multiplication and repetition
        {MUL, R(3), S("ab"), S("ababab"), ""},
        {MUL, R(2.9), S("ab"), S("abab"), ""},
        {MUL, I(3), S("ab"), S("ababab"), ""},
        {MUL, L(2), S("ab"), S("abab"), ""},
        {MUL, B(true), S("ab"), S("ab"), ""},
        {MUL, R(0), S("ab"), S(""), ""},
        {MUL, R(-2), S("ab"), S(""), ""},
        {MUL, R(3), S(nullptr), S(""), ""},
        {MUL, S("ab"), R(3), S("ab"), mulString.c_str()},
        {MUL, kPtr, R(3), kPtr, mulPtr.c_str()},
        {MUL, I(65536), I(65536), I(0), ""},
        {MUL, I(3), L(4), L(12), ""},
        {MUL, L(3), I(-4), L(-12), ""},
        {MUL, L(kMax64), L(2), L(-2), ""},
        {MUL, I(3), R(0.5), R(1.5), ""},
        {MUL, I(3), B(true), R(3), ""},
        {MUL, L(3), R(0.5), R(1.5), ""},
        {MUL, B(true), R(4), R(4), ""},
        // division
        {DIV, I(7), I(2), I(3), ""},
        {DIV, I(-7), I(2), I(-3), ""},
        {DIV, I(kMin32), I(-1), I(kMin32), ""},
        {DIV, I(7), L(2), L(3), ""},
        {DIV, L(-7), I(2), L(-3), ""},
        {DIV, L(kMin64), L(-1), L(kMin64), ""},
        {DIV, I(7), R(2), R(3.5), ""},
        {DIV, I(7), B(false), R(kInf), ""},
        {DIV, L(7), R(2), R(3.5), ""},
        {DIV, R(5), R(0), R(kInf), ""},
        {DIV, R(-5), R(0), R(-kInf), ""},
        {DIV, R(0), R(0), R(kNaN), ""},
        {DIV, S("9"), R(2), R(4.5), ""},
        {DIV, S("9"), kPtr, R(kInf), "REAL argument incorrect type ptr"},
        {DIV, I(5), I(0), I(5), kDivZero},
        {DIV, I(5), L(0), I(5), kDivZero},
        {DIV, L(5), I(0), L(5), kDivZero},
        {DIV, L(5), L(0), L(5), kDivZero},
        {DIV, R(1), kPtr, R(1), divPtrReal.c_str()},
        {DIV, L(1), kPtr, L(1), divPtrI64.c_str()},
        {DIV, kUndef, R(1), kUndef, divUndef.c_str()},
        // remainder
        {MOD, I(-7), I(2), I(-1), ""},
        {MOD, R(-7), R(2), R(-1), ""},
        {MOD, R(7.5), R(2), R(1.5), ""},
        {MOD, I(-7), L(2), L(-1), ""},
        {MOD, L(kMin64), I(-1), L(0), ""},
        {MOD, I(kMin32), I(-1), I(0), ""},
        {MOD, I(7), R(2.5), R(2), ""},
        {MOD, L(7), R(2.5), R(2), ""},
        {MOD, S("7"), R(4), R(3), ""},
        {MOD, R(5), R(0), R(5), kModZero},
        {MOD, R(5), R(kNaN), R(5), kModZero},
        {MOD, S("5"), R(0), S("5"), kModZero},
        {MOD, I(5), I(0), I(5), kModZero},
        {MOD, I(5), L(0), I(5), kModZero},
        {MOD, L(5), I(0), L(5), kModZero},
        {MOD, I(5), R(0), I(5), kModZero},
        {MOD, R(1), kPtr, R(1), modPtrReal.c_str()},
        {MOD, I(1), kPtr, I(1), modPtrI32.c_str()},
        {MOD, L(1), kPtr, L(1), modPtrI64.c_str()},
        {MOD, kUndef, R(1), kUndef, modUndef.c_str()},
        // integer division: the left operand's kind decides
        {IDIV, R(10), I(4), R(2), ""},
        {IDIV, I(10), I(4), I(2), ""},
        {IDIV, I(-7), I(2), I(-3), ""},
        {IDIV, I(-7), L(2), I(-3), ""},
        {IDIV, L(-9), I(2), L(-4), ""},
        {IDIV, R(7.9), R(2), R(3), ""},
        {IDIV, R(10), R(4.9), R(2), ""},
        {IDIV, S("9"), I(2), R(4), ""},
        {IDIV, B(true), I(1), R(1), ""},
        {IDIV, I(kMin32), I(-1), I(kMin32), ""},
        {IDIV, L(kMin64), I(-1), L(kMin64), ""},
        {IDIV, I(5), I(0), kUndef, kDivZero},
        {IDIV, R(5), R(0.5), kUndef, kDivZero},
        // increment and decrement
        {INC, R(1.5), kUndef, R(2.5), ""},
        {INC, B(true), kUndef, R(2), ""},
        {INC, S("5"), kUndef, R(6), ""},
        {INC, S(nullptr), kUndef, R(1), ""},
        {INC, I(kMax32), kUndef, I(kMin32), ""},
        {INC, L(kMax64), kUndef, L(kMin64), ""},
        {DEC, R(1.5), kUndef, R(0.5), ""},
        {DEC, I(kMin32), kUndef, I(kMax32), ""},
        {DEC, S("x"), kUndef, R(-1), "unable to convert string \"x\" to number"},
        {INC, kUndef, kUndef, kUndef, incUndef.c_str()},
        {INC, kUnset, kUndef, kUnset, incUnset.c_str()},
        {DEC, kArr, kUndef, kArr, decArr.c_str()},
    };
    for (const Case& c : cases) {
        RunCompound(c);
        RunTwoOperand(c);
    }
    ClearError();
}

TEST(ValueOps, LiteralForms) {
    using Fn = std::function<const RValue*(RValue* result, RValue* a)>;
    struct Literal {
        const char* name;
        V a;
        Fn fn;
        V want;
        std::string error;
    };
    const Literal cases[] = {
        {"AddInt real", R(1.5), [](RValue* r, RValue* a) { return RValue_AddInt(r, a, 1); }, R(2.5), ""},
        {"AddInt int32", I(kMax32), [](RValue* r, RValue* a) { return RValue_AddInt(r, a, 1); }, I(kMin32), ""},
        {"AddInt int64", L(1), [](RValue* r, RValue* a) { return RValue_AddInt(r, a, 1); }, L(2), ""},
        {"AddInt string", S("a"), [](RValue* r, RValue* a) { return RValue_AddInt(r, a, 1); }, S("a"), kAddString},
        {"SubInt", I(kMin32), [](RValue* r, RValue* a) { return RValue_SubInt(r, a, 1); }, I(kMax32), ""},
        {"MulInt string", S("ab"), [](RValue* r, RValue* a) { return RValue_MulInt(r, a, 2); }, S("ab"),
         TypeError("*=", "ab", 1, "2", 7)},
        {"AddReal", I(2), [](RValue* r, RValue* a) { return RValue_AddReal(r, a, 0.5); }, R(2.5), ""},
        {"MulReal", I(3), [](RValue* r, RValue* a) { return RValue_MulReal(r, a, 0.5); }, R(1.5), ""},
        {"DivReal", I(1), [](RValue* r, RValue* a) { return RValue_DivReal(r, a, 0); }, R(kInf), ""},
        {"AddIntLeft", I(3), [](RValue* r, RValue* b) { return RValue_AddIntLeft(r, 2, b); }, R(5), ""},
        {"MulIntLeft", S("ab"), [](RValue* r, RValue* b) { return RValue_MulIntLeft(r, 3, b); }, S("ababab"), ""},
        {"AddInt32Left", I(3), [](RValue* r, RValue* b) { return RValue_AddInt32Left(r, 2, b); }, I(5), ""},
        {"AddInt64Left", I(3), [](RValue* r, RValue* b) { return RValue_AddInt64Left(r, 2, b); }, L(5), ""},
        {"AddRealLeft", S("x"), [](RValue* r, RValue* b) { return RValue_AddRealLeft(r, 1.5, b); }, R(1.5),
         "unable to convert string \"x\" to number"},
        {"MulRealLeft", I(4), [](RValue* r, RValue* b) { return RValue_MulRealLeft(r, 0.5, b); }, R(2), ""},
        {"DivRealLeft", I(4), [](RValue* r, RValue* b) { return RValue_DivRealLeft(r, 1, b); }, R(0.25), ""},
        {"DivRealLeft ptr", kPtr, [](RValue* r, RValue* b) { return RValue_DivRealLeft(r, 1, b); }, R(1),
         TypeError("/=", "1", 0, "0x1000", 3)},
        {"AddRealAssign int32", I(2), [](RValue*, RValue* a) { return RValue_AddRealAssign(a, 0.5); }, R(2.5), ""},
        {"AddRealAssign int64", L(2), [](RValue*, RValue* a) { return RValue_AddRealAssign(a, 0.5); }, R(2.5), ""},
        {"AddRealAssign string", S("a"), [](RValue*, RValue* a) { return RValue_AddRealAssign(a, 0.5); }, S("a"),
         kAddString},
        {"AddRealAssign undefined", kUndef, [](RValue*, RValue* a) { return RValue_AddRealAssign(a, 1.5); }, kUndef,
         TypeError("+=", "undefined", 5, "1.50", 0)},
        {"AddIntAssign bool", B(true), [](RValue*, RValue* a) { return RValue_AddIntAssign(a, 2); }, R(3), ""},
        {"AddIntAssign int32", I(kMax32), [](RValue*, RValue* a) { return RValue_AddIntAssign(a, 1); }, I(kMin32), ""},
        {"AddIntAssign int64", L(kMax64), [](RValue*, RValue* a) { return RValue_AddIntAssign(a, 1); }, L(kMin64), ""},
        {"AddIntAssign undefined", kUndef, [](RValue*, RValue* a) { return RValue_AddIntAssign(a, 2); }, kUndef,
         TypeError("+=", "undefined", 5, "2", 0)},
        {"AddInt64 int32", I(1), [](RValue* r, RValue* a) { return RValue_AddInt64(r, a, 0x100000002LL); }, I(3), ""},
        {"AddInt64 real", R(1), [](RValue* r, RValue* a) { return RValue_AddInt64(r, a, 2); }, R(3), ""},
        {"AddInt64 int64", L(kMax64), [](RValue* r, RValue* a) { return RValue_AddInt64(r, a, 1); }, L(kMin64), ""},
        {"AddInt64 string", S("a"), [](RValue* r, RValue* a) { return RValue_AddInt64(r, a, 1); }, S("a"), kAddString},
        {"AddInt64 undefined", kUndef, [](RValue* r, RValue* a) { return RValue_AddInt64(r, a, 5); }, kUndef,
         TypeError("+=", "undefined", 5, "5", 10)},
        {"OrAssign1 real", R(5.7), [](RValue*, RValue* a) { return RValue_OrAssign1(a); }, R(5), ""},
        {"OrAssign1 bool", B(false), [](RValue*, RValue* a) { return RValue_OrAssign1(a); }, R(1), ""},
        {"OrAssign1 int32", I(4), [](RValue*, RValue* a) { return RValue_OrAssign1(a); }, I(5), ""},
        {"OrAssign1 int64", L(4), [](RValue*, RValue* a) { return RValue_OrAssign1(a); }, L(5), ""},
        {"OrAssign1 string", S("x"), [](RValue*, RValue* a) { return RValue_OrAssign1(a); }, S("x"),
         TypeError("|=", "x", 1, "1", 7)},
        {"OrAssignInt64 real", R(5.7), [](RValue*, RValue* a) { return RValue_OrAssignInt64(a, 8); }, L(13), ""},
        {"OrAssignInt64 int32", I(1), [](RValue*, RValue* a) { return RValue_OrAssignInt64(a, 0x100000002LL); }, I(3),
         ""},
        {"OrAssignInt64 int64", L(1), [](RValue*, RValue* a) { return RValue_OrAssignInt64(a, 1LL << 40); },
         L((1LL << 40) | 1), ""},
        {"OrAssignInt64 undefined", kUndef, [](RValue*, RValue* a) { return RValue_OrAssignInt64(a, 8); }, kUndef,
         TypeError("|=", "undefined", 5, "8", 10)},
        {"IntDivInt64", I(-7), [](RValue* r, RValue* a) { return RValue_IntDivInt64(r, a, 2); }, I(-3), ""},
        {"IntDivInt64 zero", R(7), [](RValue* r, RValue* a) { return RValue_IntDivInt64(r, a, 0); }, kUndef, kDivZero},
    };
    for (const Literal& c : cases) {
        SCOPED_TRACE(c.name);
        Made make;
        RValue* a = make(c.a);
        RValue* result = make.Empty();
        ClearError();
        const RValue* r = c.fn(result, a);
        ExpectValue(r, c.want, c.name);
        EXPECT_EQ(LastError(), c.error);
    }
    ClearError();
}

// The inline orderings of two reals agree with the three-way comparison they
// shortcut, at the epsilon's edges, for NaN and for infinities.
TEST(ValueOps, RealOrderingsAgreeWithTheComparison) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double eps = Math_GetEpsilon();
    const double xs[] = {0, 1, -1, 1 + eps, 1 - eps, 1 + 2 * eps, 1e300, -1e300, inf, -inf, nan, eps, -eps, 0.1, 0.3};
    for (double x : xs) {
        for (double y : xs) {
            RValue a{}, b{};
            RValue_InitReal(&a, x);
            RValue_InitReal(&b, y);
            const int32_t c = RValue_Compare(&a, &b, eps, true);
            EXPECT_EQ(RValue_Less(&a, &b), c == COMPARE_LESS) << x << " < " << y;
            EXPECT_EQ(RValue_Greater(&a, &b), c == COMPARE_GREATER) << x << " > " << y;
        }
    }
}

TEST(ValueOps, PostIncrementKeepsTheOldValue) {
    RValue v = Kind(KIND_INT32, 0), result;
    v.i32 = 5;
    EXPECT_EQ(RValue_PostIncrement(&result, &v), &result);
    EXPECT_EQ(result.kind, KIND_INT32);
    EXPECT_EQ(result.i32, 5);
    EXPECT_EQ(v.i32, 6);

    RValue s = Str("5");
    RValue_PostIncrement(&result, &s);
    EXPECT_STREQ(RValue_StringText(&result), "5");
    EXPECT_EQ(s.kind, KIND_REAL);
    EXPECT_EQ(s.real, 6);
    RValue_Release(&result);
}

TEST(ValueOps, ConcatenationOwnsItsText) {
    // The operands keep their references; the result is a new record.
    RValue a = Str("ab"), b = Str("cd"), result;
    RValue_Add(&result, &a, &b);
    EXPECT_STREQ(RValue_StringText(&result), "abcd");
    EXPECT_EQ(RefString_Length(result.str), 4u);
    EXPECT_EQ(RefString_GetRefCount(result.str), 1);
    EXPECT_EQ(RefString_GetRefCount(a.str), 1);
    EXPECT_EQ(RefString_GetRefCount(b.str), 1);
    RValue_Release(&result);

    // A shared left record is left to its other holder.
    RValue shared;
    RValue_Copy(&shared, &a);
    RValue_AddAssign(&a, &b);
    EXPECT_STREQ(RValue_StringText(&a), "abcd");
    EXPECT_STREQ(RValue_StringText(&shared), "ab");
    EXPECT_EQ(RefString_GetRefCount(shared.str), 1);

    // Appending a value to itself.
    RValue_AddAssign(&a, &a);
    EXPECT_STREQ(RValue_StringText(&a), "abcdabcd");

    // A literal's text outlives its record.
    static const char kLiteral[] = "lit";
    RValue lit{};
    String_FromLiteral(&lit, kLiteral);
    RValue_AddAssign(&lit, &b);
    EXPECT_STREQ(RValue_StringText(&lit), "litcd");
    EXPECT_STREQ(kLiteral, "lit");

    RValue_Release(&lit);
    RValue_Release(&shared);
    RValue_Release(&a);
    RValue_Release(&b);
}

TEST(ValueOps, ArrayRead) {
    RValue arr = ArrayOf({Real(10), Real(11), Real(12)});
    ZZObjectBase* const savedOwner = g_CurrentArrayOwner;
    TestObject owner;
    g_CurrentArrayOwner = &owner;

    ClearError();
    RValue* e = RValue_ArrayRead(&arr, 2);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->real, 12);
    EXPECT_EQ(arr.arr->owner, &owner);  // an unowned record takes the current owner
    EXPECT_EQ(LastError(), "");

    struct Bad {
        int32_t index;
        const char* error;
    };
    for (const Bad& b : {Bad{3, "index out of bounds request 3 maximum size is 3"},
                         Bad{-1, "index out of bounds request -1 maximum size is 3"}}) {
        ClearError();
        EXPECT_EQ(RValue_ArrayRead(&arr, b.index), nullptr);
        EXPECT_EQ(LastError(), b.error);
    }

    for (RValue notArray : {Real(1), Kind(KIND_ARRAY, 0), Kind(KIND_UNDEFINED)}) {
        ClearError();
        EXPECT_EQ(RValue_ArrayRead(&notArray, 0), &notArray);
        EXPECT_EQ(LastError(), "trying to index variable that is not an array");
    }
    ClearError();
    g_CurrentArrayOwner = savedOwner;
    ArrayRecord_Release(arr.arr);
}

// Every operator on every pair of odd values answers or raises; none reads
// through a missing record (the sanitizer build watches this).
TEST(ValueOps, EveryPairOfOddValuesIsSafe) {
    RValue arr = ArrayOf({Real(1)});
    const RValue values[] = {
        Real(1), Kind(KIND_INT32, 2), Kind(KIND_INT64, 3), Kind(KIND_BOOL, 0), Str("2"), Kind(KIND_STRING, 0),
        Kind(KIND_OBJECT, 0), Kind(KIND_ARRAY, 0), arr, Kind(KIND_UNDEFINED), Kind(KIND_UNSET), Kind(KIND_PTR, 0),
        Kind(KIND_NULL), Kind(KIND_VEC3), Kind(KIND_REF, 5), Kind(KIND_ITERATOR), Kind(0x1234),
    };
    using Two = RValue* (*)(RValue*, const RValue*, const RValue*);
    using Compound = RValue* (*)(RValue*, const RValue*);
    const Two twos[] = {RValue_Add, RValue_Sub, RValue_Mul, RValue_Div, RValue_IntDiv};
    const Compound compounds[] = {RValue_AddAssign, RValue_SubAssign, RValue_MulAssign, RValue_DivAssign,
                                  RValue_ModAssign};
    for (const RValue& a : values) {
        for (const RValue& b : values) {
            for (Two op : twos) {
                RValue result;
                op(&result, &a, &b);
                RValue_Release(&result);
            }
            for (Compound op : compounds) {
                RValue target;
                RValue_Copy(&target, &a);
                op(&target, &b);
                RValue_Release(&target);
            }
            for (bool ordering : {false, true}) {
                const int32_t c = RValue_Compare(&a, &b, MATH_EPSILON_DEFAULT, ordering);
                EXPECT_TRUE(c >= -2 && c <= 1);
            }
        }
        RValue target, result;
        RValue_Copy(&target, &a);
        RValue_Increment(&target);
        RValue_Decrement(&target);
        RValue_OrAssign1(&target);
        RValue_AddIntAssign(&target, 1);
        RValue_AddInt64(&result, &target, 1);
        RValue_Release(&result);
        RValue_Release(&target);
        RValue_Copy(&target, &a);
        RValue_ArrayRead(&target, 0);
        RValue_Release(&target);
    }
    ClearError();
    for (const RValue& v : values) {
        RValue copy = v;
        if (RValue_GetKind(&copy) == KIND_STRING) RValue_Release(&copy);
    }
    ArrayRecord_Release(arr.arr);
}

// Errors that throw, as they will once the script exception exists: no
// operator may leak or leave a value that would be released twice.
class ThrowingErrors : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = g_ConsoleSettings.outputHook;
        g_ConsoleSettings.outputHook = &Throw;
    }
    void TearDown() override {
        g_ConsoleSettings.outputHook = previous_;
        ClearError();
    }
    static void Throw(const char* line) {
        if (std::strncmp(line, "ERROR!!!", 8) == 0) throw std::runtime_error(line);
    }

private:
    void (*previous_)(const char*) = nullptr;
};

TEST_F(ThrowingErrors, ResultsAreReleasedAndOperandsKept) {
    struct Throwing {
        const char* name;
        std::function<void(RValue* result, RValue* a)> fn;
    };
    const Throwing cases[] = {
        {"Add", [](RValue* r, RValue* a) { const RValue b = Real(1); RValue_Add(r, a, &b); }},
        {"AddInt", [](RValue* r, RValue* a) { RValue_AddInt(r, a, 1); }},
        {"AddReal", [](RValue* r, RValue* a) { RValue_AddReal(r, a, 1); }},
        {"AddInt64", [](RValue* r, RValue* a) { RValue_AddInt64(r, a, 1); }},
        {"Mul", [](RValue* r, RValue* a) { const RValue b = Real(3); RValue_Mul(r, a, &b); }},
        {"Sub", [](RValue* r, RValue* a) { const RValue b = Real(3); RValue_Sub(r, a, &b); }},
        {"Div", [](RValue* r, RValue* a) { const RValue b = Real(3); RValue_Div(r, a, &b); }},
        {"IntDiv", [](RValue* r, RValue* a) { const RValue b = Real(3); RValue_IntDiv(r, a, &b); }},
        {"PostIncrement", [](RValue* r, RValue* a) { RValue_PostIncrement(r, a); }},
        {"AddIntLeft", [](RValue* r, RValue* a) { RValue_AddIntLeft(r, 1, a); }},
        {"SubAssign", [](RValue*, RValue* a) { const RValue b = Real(3); RValue_SubAssign(a, &b); }},
        {"ModAssign", [](RValue*, RValue* a) { const RValue b = Real(3); RValue_ModAssign(a, &b); }},
        {"OrAssign1", [](RValue*, RValue* a) { RValue_OrAssign1(a); }},
    };
    for (const Throwing& c : cases) {
        SCOPED_TRACE(c.name);
        RValue a = Str("not a number");
        RValue result;
        RValue_InitUnset(&result);
        EXPECT_THROW(c.fn(&result, &a), std::runtime_error);
        EXPECT_STREQ(RValue_StringText(&a), "not a number");
        EXPECT_EQ(RefString_GetRefCount(a.str), 1);
        EXPECT_FALSE(RValue_IsCounted(&result));
        RValue_Release(&result);
        RValue_Release(&a);
    }

    // Integer division by zero leaves its target as it was.
    RValue n = Kind(KIND_INT32, 0);
    n.i32 = 5;
    const RValue zero = Kind(KIND_INT32, 0);
    EXPECT_THROW(RValue_DivAssign(&n, &zero), std::runtime_error);
    EXPECT_EQ(n.kind, KIND_INT32);
    EXPECT_EQ(n.i32, 5);

    // The type error's texts are freed when it throws (the leak checker sees them).
    RValue arr = ArrayOf({Str("element")});
    EXPECT_THROW(RValue_Increment(&arr), std::runtime_error);
    ArrayRecord_Release(arr.arr);
}

}  // namespace
