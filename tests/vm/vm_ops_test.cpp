// The operand instructions driven directly on a small stack: arithmetic by
// type pair, comparison, conversion, and the exact error texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/code/error.h"
#include "runner/core/refstring.h"
#include "runner/core/value_compare.h"
#include "runner/vm/vm_ops.h"

namespace {

void Reset() {
    Error_ClearPending();
    Error_SetLastErrorText("");
}

// A typed cell: what the tests push and read back.
struct Cell {
    uint32_t type;
    double r = 0;
    int64_t i = 0;
    const char* s = nullptr;
    uint32_t kind = KIND_REAL;  // of a variable cell
};
Cell D(double x) { return {VM_TYPE_DOUBLE, x}; }
Cell I(int32_t x) { return {VM_TYPE_INT, 0, x}; }
Cell L(int64_t x) { return {VM_TYPE_LONG, 0, x}; }
Cell B(bool x) { return {VM_TYPE_BOOL, 0, x}; }
Cell S(const char* x) { return {VM_TYPE_STRING, 0, 0, x}; }
Cell V(double x, uint32_t kind = KIND_REAL) { return {VM_TYPE_VARIABLE, x, 0, nullptr, kind}; }
Cell VI(int64_t x, uint32_t kind) { return {VM_TYPE_VARIABLE, 0, x, nullptr, kind}; }
Cell VS(const char* x) { return {VM_TYPE_VARIABLE, 0, 0, x, KIND_STRING}; }

class VMStack {
public:
    VMStack() {
        std::memset(&frame, 0, sizeof frame);
        frame.codeSize = 100;
        sp = bytes + sizeof bytes;
    }
    ~VMStack() { Drop(); }
    void Push(const Cell& c) {
        switch (c.type) {
            case VM_TYPE_DOUBLE: sp -= 8; std::memcpy(sp, &c.r, 8); break;
            case VM_TYPE_INT:
            case VM_TYPE_BOOL: { const int32_t v = int32_t(c.i); sp -= 4; std::memcpy(sp, &v, 4); break; }
            case VM_TYPE_LONG: sp -= 8; std::memcpy(sp, &c.i, 8); break;
            case VM_TYPE_STRING: {
                RValue v;
                RValue_NewStringRef(&v, c.s);
                sp -= 8;
                std::memcpy(sp, &v.str, 8);
                break;
            }
            case VM_TYPE_VARIABLE: {
                RValue v;
                v.i64 = c.i;
                if (c.kind == KIND_REAL || c.kind == KIND_BOOL) v.real = c.r;
                v.flags = 0;
                v.kind = c.kind;
                if (c.kind == KIND_STRING) RValue_NewStringRef(&v, c.s);
                sp -= 16;
                std::memcpy(sp, &v, 16);
                break;
            }
        }
    }
    uint8_t* Run(VMHandler h, uint32_t word) {
        sp = h(word, sp, nullptr, &frame);
        return sp;
    }
    RValue Var() const {
        RValue v;
        std::memcpy(&v, sp, 16);
        return v;
    }
    template <class T>
    T Raw() const {
        T v;
        std::memcpy(&v, sp, sizeof v);
        return v;
    }
    size_t Depth() const { return size_t(bytes + sizeof bytes - sp); }
    // Releases what a test left: one variable or string cell on top.
    void Drop() {
        if (dropVar) {
            RValue v = Var();
            RValue_Release(&v);
        }
        if (dropString) {
            RefString* s = Raw<RefString*>();
            if (s) RefString_Release(s);
        }
        dropVar = dropString = false;
    }
    VMFrame frame;
    uint8_t* sp;
    bool dropVar = false, dropString = false;

private:
    alignas(16) uint8_t bytes[256];
};

uint32_t Word(uint32_t op, uint32_t top, uint32_t below, uint32_t low16 = 0) {
    return (op << 24) | (below << 20) | (top << 16) | low16;
}

class VMOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Errors are reported, not thrown: the first one's text stays readable.
        Reset();
        Error_SetThrowing(false);
        ValueCompare_Init();
    }
    void TearDown() override {
        Reset();
    }
};

// What a binary instruction leaves: kind (or raw type) and value.
struct BinCase {
    const char* what;
    VMHandler handler;
    uint32_t op;
    Cell left, right;
    uint32_t kind;  // result kind: the raw type follows from it when neither is a variable
    double real = 0;  // reals and bools
    int64_t integer = 0;
    const char* text = nullptr;
    const char* error = nullptr;  // the first error reported, or null
};

TEST_F(VMOpsTest, BinaryInstructionsComputeByTypePair) {
    const double inf = HUGE_VAL;
    const std::vector<BinCase> cases = {
        {"real + raw string", DoAdd, 0x0C, D(1), S("2.5"), KIND_REAL, 3.5},
        {"string + real", DoAdd, 0x0C, S("2"), D(1), KIND_REAL, 0, 0, nullptr, "DoAdd :: Execution Error"},
        {"concat", DoAdd, 0x0C, S("ab"), S("cd"), KIND_STRING, 0, 0, "abcd"},
        {"int32 wraps", DoAdd, 0x0C, I(2147483647), I(1), KIND_INT32, 0, -2147483648LL},
        {"int32 + int64", DoAdd, 0x0C, I(-1), L(5), KIND_INT64, 0, 4},
        {"int32 + numeric string", DoAdd, 0x0C, I(1), S("0x10"), KIND_INT32, 0, 17},
        {"bool refused", DoAdd, 0x0C, B(true), D(1), KIND_REAL, 0, 0, nullptr, "DoAdd :: Execution Error"},
        {"string - real", DoSub, 0x0D, S("10"), D(4), KIND_REAL, 6},
        {"bad string", DoSub, 0x0D, S("x"), D(1), KIND_REAL, 0, 0, nullptr, "unable to convert string \"x\" to float"},
        {"repeat", DoMul, 0x08, D(3), S("ab"), KIND_STRING, 0, 0, "ababab"},
        {"repeat zero", DoMul, 0x08, I(0), S("ab"), KIND_STRING, 0, 0, ""},
        {"repeat negative", DoMul, 0x08, D(-1), S("ab"), KIND_STRING, 0, 0, ""},
        {"string times", DoMul, 0x08, S("ab"), D(3), KIND_REAL, 0, 0, nullptr, "DoMul :: Execution Error"},
        {"int div", DoDiv, 0x09, I(7), I(2), KIND_INT32, 0, 3},
        {"real div zero", DoDiv, 0x09, D(7), D(0), KIND_REAL, inf},
        {"int div zero", DoDiv, 0x09, I(7), I(0), KIND_INT32, 0, 0, nullptr, "DoDiv :: Divide by zero"},
        {"int32 min / -1", DoDiv, 0x09, I(INT32_MIN), I(-1), KIND_INT32, 0, INT32_MIN},
        {"rem reals", DoRem, 0x0A, D(7.9), D(2), KIND_REAL, 3},
        {"rem below one", DoRem, 0x0A, I(5), D(0.5), KIND_REAL, 0, 0, nullptr, "DoRem :: Divide by zero"},
        {"real rem int64", DoRem, 0x0A, D(9), L(2), KIND_INT64, 0, 4},
        {"mod negative", DoMod, 0x0B, I(-7), I(3), KIND_INT32, 0, -1},
        {"mod reals", DoMod, 0x0B, D(7.5), D(2), KIND_REAL, 1.5},
        {"mod tiny", DoMod, 0x0B, D(1), D(1e-11), KIND_REAL, 0, 0, nullptr, "DoMod :: Divide by zero"},
        {"mod int zero", DoMod, 0x0B, L(1), L(0), KIND_INT64, 0, 0, nullptr, "DoMod :: Divide by zero"},
        {"bools and", DoAnd, 0x0E, B(true), B(true), KIND_BOOL, 0, 1},
        {"bools or", DoOr, 0x0F, B(false), B(false), KIND_BOOL, 0, 0},
        {"real and int32", DoAnd, 0x0E, D(6.9), I(3), KIND_REAL, 2},
        {"bool or real", DoOr, 0x0F, B(true), D(4.7), KIND_REAL, 5},
        {"bool xor real", DoXor, 0x10, B(true), D(1), KIND_REAL, 0, 0, nullptr, "DoXor :: Execution Error"},
        {"int64 xor int32", DoXor, 0x10, L(6), I(3), KIND_INT64, 0, 5},
        {"shl masks the count", DoShl, 0x13, I(1), I(33), KIND_INT32, 0, 2},
        {"shl 64-bit", DoShl, 0x13, L(1), I(65), KIND_INT64, 0, 2},
        {"shr arithmetic", DoShr, 0x14, I(-8), I(1), KIND_INT32, 0, -4},
        {"shr real reads unsigned", DoShr, 0x14, D(-8), D(1), KIND_REAL, 18446744073709551612.0},
        {"shr bool", DoShr, 0x14, B(true), I(1), KIND_REAL, 0, 0, nullptr, "DoShr :: Execution Error"},
        {"variable pointer", DoSub, 0x0D, D(1), VI(0, KIND_PTR), KIND_REAL, 0, 0, nullptr, "DoSub :1: illegal pointer use"},
        {"variable undefined below", DoSub, 0x0D, VI(0, KIND_UNDEFINED), D(1), KIND_REAL, 0, 0, nullptr, "DoSub :2: undefined value"},
        {"mul accessor below", DoMul, 0x08, VI(0, KIND_ACCESSOR), D(1), KIND_REAL, 0, 0, nullptr, "Variable is malformed"},
        {"shl top undefined", DoShl, 0x13, D(1), VI(0, KIND_UNDEFINED), KIND_REAL, 0, 0, nullptr, "DoShl :: undefined value"},
        {"div top variable string", DoDiv, 0x09, D(1), VS("q"), KIND_REAL, 0, 0, nullptr, "unable to convert string \"q\" to float"},
        {"variables: bool is real", DoAdd, 0x0C, V(1, KIND_BOOL), V(2), KIND_REAL, 3},
        {"variable string concat", DoAdd, 0x0C, VS("a"), S("b"), KIND_STRING, 0, 0, "ab"},
    };
    for (const BinCase& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        VMStack st;
        st.Push(c.left);
        st.Push(c.right);
        const size_t before = st.Depth();
        st.Run(c.handler, Word(c.op, c.right.type, c.left.type));
        if (c.error) {
            EXPECT_NE(std::string(Error_GetLastErrorText()).find(c.error), std::string::npos) << Error_GetLastErrorText();
            EXPECT_EQ(st.frame.pc, st.frame.codeSize) << "the frame stops";
            continue;
        }
        EXPECT_STREQ(Error_GetLastErrorText(), "");
        const bool variable = c.left.type == VM_TYPE_VARIABLE || c.right.type == VM_TYPE_VARIABLE;
        if (variable) {
            ASSERT_EQ(st.Depth(), before - VM_STACK_CELL[c.left.type] - VM_STACK_CELL[c.right.type] + 16);
            const RValue v = st.Var();
            ASSERT_EQ(v.kind, c.kind);
            if (c.kind == KIND_STRING) {
                EXPECT_STREQ(RValue_StringText(&v), c.text);
                st.dropVar = true;
            } else if (c.kind == KIND_REAL || c.kind == KIND_BOOL) {
                EXPECT_EQ(v.real, c.real);
            } else {
                EXPECT_EQ(c.kind == KIND_INT32 ? v.i32 : v.i64, c.integer);
            }
            continue;
        }
        switch (c.kind) {
            case KIND_REAL: EXPECT_EQ(st.Raw<double>(), c.real); break;
            case KIND_INT32:
            case KIND_BOOL: EXPECT_EQ(st.Raw<int32_t>(), c.integer); break;
            case KIND_INT64: EXPECT_EQ(st.Raw<int64_t>(), c.integer); break;
            case KIND_STRING:
                EXPECT_STREQ(RefString_Text(st.Raw<RefString*>()), c.text);
                st.dropString = true;
                break;
        }
        const int32_t size = c.kind == KIND_INT32 || c.kind == KIND_BOOL ? 4 : 8;
        EXPECT_EQ(st.Depth(), before - VM_STACK_CELL[c.left.type] - VM_STACK_CELL[c.right.type] + size);
    }
}

TEST_F(VMOpsTest, NegAndNot) {
    {
        VMStack st;
        st.Push(V(1, KIND_BOOL));
        st.Run(DoNeg, Word(0x11, VM_TYPE_VARIABLE, 0));
        EXPECT_EQ(st.Var().kind, uint32_t(KIND_BOOL));
        EXPECT_EQ(st.Var().real, -1.0);
    }
    {
        VMStack st;
        st.Push(B(false));
        st.Run(DoNot, Word(0x12, VM_TYPE_BOOL, 0));
        EXPECT_EQ(st.Raw<int32_t>(), 1);
    }
    {
        VMStack st;
        st.Push(S("3"));
        const size_t before = st.Depth();
        st.Run(DoNeg, Word(0x11, VM_TYPE_STRING, 0));
        EXPECT_EQ(st.Depth(), before + 8);
        EXPECT_EQ(st.Var().kind, uint32_t(KIND_REAL));
        EXPECT_EQ(st.Var().real, -3.0);
    }
    {
        Reset();
        VMStack st;
        st.Push(VI(5, KIND_REF));
        st.Run(DoNeg, Word(0x11, VM_TYPE_VARIABLE, 0));
        EXPECT_NE(std::string(Error_GetLastErrorText()).find("DoNeg :1: illegal reference use"), std::string::npos) << Error_GetLastErrorText();
    }
    {
        Reset();
        VMStack st;
        st.Push(VI(0, KIND_UNDEFINED));
        st.Run(DoNot, Word(0x12, VM_TYPE_VARIABLE, 0));
        EXPECT_NE(std::string(Error_GetLastErrorText()).find("DoNot :: Malformed variable"), std::string::npos) << Error_GetLastErrorText();
    }
}

struct SetCase {
    const char* what;
    Cell left, right;
    uint32_t kind;
    int32_t expected;
    const char* error = nullptr;
};

TEST_F(VMOpsTest, SetComparesByEffectiveType) {
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    enum { LT = 1, LE, EQ, NE, GE, GT };
    const std::vector<SetCase> cases = {
        {"0.1+0.2 == 0.3", D(0.1 + 0.2), D(0.3), EQ, 1},
        {"1 != 1.00002", D(1), D(1.00002), NE, 1},
        {"1 < 1.000005 within epsilon", D(1), D(1.000005), LT, 0},
        {"NaN == NaN", D(nan), D(nan), EQ, 0},
        {"NaN != 1", D(nan), D(1), NE, 1},
        {"inf == inf", D(inf), D(inf), EQ, 1},
        {"inf > -inf", D(inf), D(-inf), GT, 1},
        {"\"10\" > 9.5", S("10"), D(9.5), GT, 1},
        {"\"abc\" == 0.5", S("abc"), D(0.5), EQ, 0},
        {"\"abc\" != 0.5", S("abc"), D(0.5), NE, 1},
        {"\"abc\" < 0.5", S("abc"), D(0.5), LT, 1, "unable to convert string \"abc\" to float"},
        {"\"abc\" < int 0", S("abc"), I(0), LT, 0, "unable to convert string \"abc\" to int64"},
        {"abc < abd", S("abc"), S("abd"), LT, 1},
        {"b > abc", S("b"), S("abc"), GT, 1},
        {"ab == ab", S("ab"), S("ab"), EQ, 1},
        {"undefined == undefined", VI(0, KIND_UNDEFINED), VI(0, KIND_UNDEFINED), EQ, 1},
        {"undefined == 0", VI(0, KIND_UNDEFINED), D(0), EQ, 0},
        {"undefined != x", VI(0, KIND_UNDEFINED), S("x"), NE, 1},
        {"refs by index", VI(3, KIND_REF), VI(3, KIND_REF), EQ, 1},
        {"int64 vs int32 exact", L(1LL << 40), I(0), GT, 1},
        {"bool vs string", B(true), S("true"), EQ, 1},
        {"malformed right", D(1), VI(0, KIND_ACCESSOR), EQ, 0, "DoSet :1: Malformed variable"},
        {"malformed left", VI(0, KIND_NULL), D(1), EQ, 0, "DoSet :2: Malformed variable"},
        {"unknown kind", D(1), D(1), 9, 0},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        VMStack st;
        st.Push(c.left);
        st.Push(c.right);
        const size_t before = st.Depth();
        st.Run(DoSet, Word(0x15, c.right.type, c.left.type, c.kind << 8));
        EXPECT_EQ(st.Depth(), before - VM_STACK_CELL[c.left.type] - VM_STACK_CELL[c.right.type] + 4);
        EXPECT_EQ(st.Raw<int32_t>(), c.expected);
        if (c.error) EXPECT_NE(std::string(Error_GetLastErrorText()).find(c.error), std::string::npos) << Error_GetLastErrorText();
        else EXPECT_STREQ(Error_GetLastErrorText(), "");
    }
}

struct ConvCase {
    const char* what;
    Cell from;
    uint32_t to;
    uint32_t kind;  // of a variable result, else the raw result's kind
    double real = 0;
    int64_t integer = 0;
    const char* text = nullptr;
    const char* error = nullptr;
};

TEST_F(VMOpsTest, ConvConvertsBySourceAndTarget) {
    const std::vector<ConvCase> cases = {
        {"2.7 to int", D(2.7), VM_TYPE_INT, KIND_INT32, 0, 2},
        {"-2.7 to int", D(-2.7), VM_TYPE_INT, KIND_INT32, 0, -2},
        {"0.5 to bool", D(0.5), VM_TYPE_BOOL, KIND_BOOL, 0, 0},
        {"0.51 to bool", D(0.51), VM_TYPE_BOOL, KIND_BOOL, 0, 1},
        {"int -1 to bool", I(-1), VM_TYPE_BOOL, KIND_BOOL, 0, 0},
        {"int64 -1 to bool", L(-1), VM_TYPE_BOOL, KIND_BOOL, 0, 0},
        {"int 5 to variable", I(5), VM_TYPE_VARIABLE, KIND_REAL, 5},
        {"0.1 to string", D(0.1), VM_TYPE_STRING, KIND_STRING, 0, 0, "0.1"},
        {"1234567 to string", D(1234567.0), VM_TYPE_STRING, KIND_STRING, 0, 0, "1.23457e+06"},
        {"2^40 to string", L(1LL << 40), VM_TYPE_STRING, KIND_STRING, 0, 0, "1099511627776"},
        {"true to string", B(true), VM_TYPE_STRING, KIND_STRING, 0, 0, "true"},
        {"12abc to real", S("12abc"), VM_TYPE_DOUBLE, KIND_REAL, 0, 0, nullptr, "unable to convert string \"12abc\" to float"},
        {"string to int64", S("0x10"), VM_TYPE_LONG, KIND_INT64, 0, 16},
        {"string to variable", S("hi"), VM_TYPE_VARIABLE, KIND_STRING, 0, 0, "hi"},
        {"undefined to bool", VI(0, KIND_UNDEFINED), VM_TYPE_BOOL, KIND_BOOL, 0, 0},
        {"undefined to real", VI(0, KIND_UNDEFINED), VM_TYPE_DOUBLE, KIND_REAL, 0, 0, nullptr, "DoConv :1: illegal undefined/null use"},
        {"ptr to variable", VI(0x1234, KIND_PTR), VM_TYPE_VARIABLE, KIND_INT64, 0, 0x1234},
        {"ptr to int64", VI(0x1234, KIND_PTR), VM_TYPE_LONG, KIND_INT64, 0, 0, nullptr, "DoConv :: Execution Error"},
        {"unset", VI(0x10, KIND_UNSET), VM_TYPE_DOUBLE, KIND_REAL, 0, 0, nullptr, "DoConv :1: Could not find variable"},
        {"bool variable stays bool", B(true), VM_TYPE_VARIABLE, KIND_BOOL, 1},
    };
    for (const ConvCase& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        VMStack st;
        st.Push(c.from);
        st.Run(DoConv, Word(0x07, c.from.type, c.to));
        if (c.error) {
            EXPECT_NE(std::string(Error_GetLastErrorText()).find(c.error), std::string::npos) << Error_GetLastErrorText();
            continue;
        }
        EXPECT_STREQ(Error_GetLastErrorText(), "");
        if (c.to == VM_TYPE_VARIABLE) {
            const RValue v = st.Var();
            ASSERT_EQ(v.kind, c.kind);
            if (c.kind == KIND_STRING) {
                EXPECT_STREQ(RValue_StringText(&v), c.text);
                st.dropVar = true;
            } else if (c.kind == KIND_INT64) {
                EXPECT_EQ(v.i64, c.integer);
            } else {
                EXPECT_EQ(v.real, c.real);
            }
            continue;
        }
        switch (c.kind) {
            case KIND_REAL: EXPECT_EQ(st.Raw<double>(), c.real); break;
            case KIND_INT32:
            case KIND_BOOL: EXPECT_EQ(st.Raw<int32_t>(), c.integer); break;
            case KIND_INT64: EXPECT_EQ(st.Raw<int64_t>(), c.integer); break;
            case KIND_STRING:
                EXPECT_STREQ(RefString_Text(st.Raw<RefString*>()), c.text);
                st.dropString = true;
                break;
        }
    }
}

}  // namespace

// The handlers take pairs of numbers by typed fast paths; every pair must leave what
// the generic route leaves: the same bytes, the same depth, the same error.
TEST_F(VMOpsTest, TypedFastPathsMatchTheGenericRoute) {
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    const std::vector<std::pair<Cell, Cell>> pairs = {
        {D(7.5), D(2)},        {V(7.5), V(2)},          {D(-3), V(0.25)},   {V(1e300), D(1e300)},
        {D(1), D(0)},          {V(-1), V(0)},           {D(0), D(0)},       {D(5), D(1e-11)},
        {D(nan), D(1)},        {V(1), V(nan)},          {D(inf), D(inf)},   {V(-inf), D(inf)},
        {D(-0.0), V(0.0)},     {D(1), D(1.000005)},     {V(0.1 + 0.2), D(0.3)},
        {I(7), D(2)},          {D(7), I(2)},            {L(9), V(2)},       {V(1, KIND_BOOL), D(2)},
        {VI(3, KIND_INT32), D(2)}, {D(2), VI(3, KIND_INT64)}, {D(1), S("2.5")}, {S("4"), D(1)},
        {VS("x"), D(1)},       {D(1), VS("3")},         {VI(0, KIND_UNDEFINED), D(1)}, {D(1), VI(0, KIND_PTR)},
        // Integers, raw and in variables, at the int32 and int64 edges and
        // with zero divisors: the handlers take these by a fast path too.
        {I(7), I(3)},          {I(-7), I(3)},           {I(7), I(-3)},      {I(7), I(0)},
        {I(INT32_MAX), I(1)},  {I(INT32_MIN), I(-1)},   {I(INT32_MIN), I(1)}, {VI(INT32_MIN, KIND_INT32), I(-1)},
        {VI(7, KIND_INT32), I(0)}, {VI(10, KIND_INT32), I(10)}, {VI(3, KIND_INT32), V(2.5)}, {V(7.5), I(2)},
        {L(INT64_MIN), L(-1)}, {VI(INT64_MAX, KIND_INT64), I(1)}, {L(-7), I(3)}, {I(5), L(int64_t(1) << 40)},
        {VI(9, KIND_INT64), VI(0, KIND_INT64)}, {I(3), VI(0, KIND_UNDEFINED)}, {VI(4, KIND_INT32), VS("2")},
        {I(1), V(1e-11)},      {VI(-9, KIND_INT64), V(4)},
    };
    const uint32_t ops[] = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x13, 0x14};
    const VMHandler handlers[] = {DoMul, DoDiv, DoRem, DoMod, DoAdd, DoSub, DoAnd, DoOr, DoXor, DoShl, DoShr};
    auto run = [](VMHandler h, uint32_t word, const Cell& left, const Cell& right, std::string& bytes, std::string& error,
                  bool& stopped) {
        Reset();
        VMStack st;
        st.Push(left);
        st.Push(right);
        st.Run(h, word);
        const size_t depth = st.Depth();
        bytes.assign(reinterpret_cast<const char*>(st.sp), depth < 16 ? depth : 16);
        error = Error_GetLastErrorText();
        stopped = st.frame.pc == st.frame.codeSize;
        // A counted result is released by its holder: compare it by text.
        // set leaves a 4-byte cell whatever its operands were.
        const bool variable =
            VM_Slot(word) != VM_SLOT_SET && (left.type == VM_TYPE_VARIABLE || right.type == VM_TYPE_VARIABLE);
        if (variable && st.Var().kind == KIND_STRING && !stopped) {
            const RValue v = st.Var();
            bytes = std::string("string:") + RValue_StringText(&v);
            st.dropVar = true;
        } else if (!variable && VM_Slot(word) == VM_SLOT_MUL && right.type == VM_TYPE_STRING && !stopped) {
            bytes = std::string("string:") + RefString_Text(st.Raw<RefString*>());  // repeated text
            st.dropString = true;
        }
        bytes += "@" + std::to_string(depth);
    };
    for (const auto& [left, right] : pairs) {
        for (size_t k = 0; k < std::size(ops); ++k) {
            SCOPED_TRACE("op " + std::to_string(ops[k]) + " types " + std::to_string(left.type) + "/" +
                         std::to_string(right.type) + " left " + std::to_string(left.r) + " right " + std::to_string(right.r));
            const uint32_t word = Word(ops[k], right.type, left.type);
            std::string fastBytes, fastError, genericBytes, genericError;
            bool fastStopped, genericStopped;
            run(handlers[k], word, left, right, fastBytes, fastError, fastStopped);
            run(VM_DoBinaryGeneric, word, left, right, genericBytes, genericError, genericStopped);
            EXPECT_EQ(fastBytes, genericBytes);
            EXPECT_EQ(fastError, genericError);
            EXPECT_EQ(fastStopped, genericStopped);
        }
        for (uint32_t kind = 0; kind <= 7; ++kind) {
            SCOPED_TRACE("set kind " + std::to_string(kind) + " types " + std::to_string(left.type) + "/" +
                         std::to_string(right.type) + " left " + std::to_string(left.r) + " right " + std::to_string(right.r));
            const uint32_t word = Word(0x15, right.type, left.type, kind << 8);
            std::string fastBytes, fastError, genericBytes, genericError;
            bool fastStopped, genericStopped;
            run(DoSet, word, left, right, fastBytes, fastError, fastStopped);
            run(VM_DoSetGeneric, word, left, right, genericBytes, genericError, genericStopped);
            EXPECT_EQ(fastBytes, genericBytes);
            EXPECT_EQ(fastError, genericError);
            EXPECT_EQ(fastStopped, genericStopped);
        }
    }
}

// mod of two reals is fmod's answer to the bit (the sign of a zero, NaN for
// an infinite dividend), whole numbers or not, on the handler's fast path and
// on the generic route alike.
TEST_F(VMOpsTest, ModOfRealsIsFmod) {
    const double inf = HUGE_VAL;
    const double big = 9007199254740992.0;  // 2^53
    const std::pair<double, double> cases[] = {
        {7, 3},          {-7, 3},     {7, -3},       {-7, -3},     {-10, 5},   {10, 5},     {-0.0, 3},
        {0.0, -3},       {7.5, 2},    {-7.5, 2},     {5, 0.5},     {big - 1, 10}, {big, 3}, {-big + 1, 7},
        {1e300, 7},      {3, 1e300},  {inf, 3},      {3, inf},     {-3, -inf}, {1e-5, 1e-9}, {4611686018427387904.0, 3},
    };
    for (const auto& [l, r] : cases) {
        for (VMHandler h : {static_cast<VMHandler>(DoMod), static_cast<VMHandler>(VM_DoBinaryGeneric)}) {
            SCOPED_TRACE(std::to_string(l) + " mod " + std::to_string(r));
            Reset();
            VMStack st;
            st.Push(D(l));
            st.Push(D(r));
            st.Run(h, Word(0x0B, VM_TYPE_DOUBLE, VM_TYPE_DOUBLE));
            const double want = std::fmod(l, r), got = st.Raw<double>();
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(got));
            } else {
                EXPECT_EQ(got, want);
                EXPECT_EQ(std::signbit(got), std::signbit(want));
            }
        }
    }
}
