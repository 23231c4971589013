#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "runner/core/reftype.h"
#include "runner/core/value_convert.h"
#include "test_values.h"

namespace {

constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();

// One conversion's expected result and error text ("" for none).
struct Out {
    double value;
    const char* error;
};

// Runs fn and checks its result and the error it raised.
template <class Fn>
void Check(const char* row, const char* conv, Fn fn, const Out& want) {
    ClearError();
    const double got = double(fn());
    if (std::isnan(want.value)) EXPECT_TRUE(std::isnan(got)) << row << " " << conv;
    else EXPECT_EQ(got, want.value) << row << " " << conv;
    EXPECT_EQ(LastError(), want.error) << row << " " << conv;
}

TEST(Conversions, KindByConversionMatrix) {
    TestObject plain;
    TestObject method(OBJECT_KIND_METHOD);
    TestInstance inst(100005);
    int local = 0;
    RefString noText{nullptr, 1, 0};
    RValue s12 = Str("12.5");
    RValue sHex = Str("0x1F");
    RValue sYes = Str("yes");
    RValue sTrue = Str("TRUE");
    RValue arr = ArrayOf({});
    const double p = double(int64_t(&local));

    struct Row {
        const char* name;
        RValue v;
        Out real, i32, i64, boolean, ptr;
    };
    const Row rows[] = {
        {"number", Real(-3.99), {-3.99, ""}, {-3, ""}, {-3, ""}, {0, ""}, {-3, ""}},
        {"number big", Real(3e10), {3e10, ""}, {-2147483648.0, ""}, {3e10, ""}, {1, ""}, {3e10, ""}},
        {"string", s12, {12.5, ""}, {12, "unable to convert string \"12.5\" to integer"},
         {12, "unable to convert string \"12.5\" to int64"}, {1, ""}, {0x12, ""}},
        {"string hex", sHex, {31, ""}, {31, ""}, {31, ""}, {1, ""}, {31, ""}},
        {"string yes", sYes, {0, "unable to convert string \"yes\" to number"},
         {0, "unable to convert string \"yes\" to integer"}, {0, "unable to convert string \"yes\" to int64"},
         {0, "unable to convert string \"yes\" to bool"}, {0, ""}},
        {"string TRUE", sTrue, {0, "unable to convert string \"TRUE\" to number"},
         {0, "unable to convert string \"TRUE\" to integer"}, {0, "unable to convert string \"TRUE\" to int64"},
         {1, ""}, {0, ""}},
        {"string no record", Kind(KIND_STRING), {0, ""}, {0, ""}, {0, ""}, {0, ""}, {0, ""}},
        {"string no text", Kind(KIND_STRING, int64_t(&noText)), {0, ""}, {0, ""}, {0, ""}, {0, ""}, {0, ""}},
        {"array", arr, {0, "REAL argument incorrect type array"}, {0, "I32 argument is array"},
         {0, "INT64 argument is array"}, {0, "bool argument is array"}, {double(int64_t(arr.arr)), ""}},
        {"ptr", Kind(KIND_PTR, int64_t(&local)), {0, "REAL argument incorrect type ptr"},
         {double(int32_t(uint32_t(uintptr_t(&local)))), ""}, {p, ""}, {1, ""}, {p, ""}},
        {"null ptr", Kind(KIND_PTR), {0, "REAL argument incorrect type ptr"}, {0, ""}, {0, ""}, {0, ""}, {0, ""}},
        {"undefined", Kind(KIND_UNDEFINED), {0, "REAL argument incorrect type undefined"},
         {0, "I32 argument is undefined"}, {0, "I64 argument is undefined"}, {0, ""},
         {0, "PTR argument is undefined"}},
        {"struct", Kind(KIND_OBJECT, int64_t(&plain)), {0, "REAL argument incorrect type struct"},
         {0, "I32 argument incorrect type 6"}, {0, "I64 argument incorrect type 6"}, {1, ""},
         {double(int64_t(&plain)), ""}},
        {"method", Kind(KIND_OBJECT, int64_t(&method)), {0, "REAL argument incorrect type method"},
         {0, "I32 argument incorrect type 6"}, {0, "I64 argument incorrect type 6"}, {1, ""},
         {double(int64_t(&method)), ""}},
        {"instance", Kind(KIND_OBJECT, int64_t(static_cast<ZZObjectBase*>(&inst))), {100005, ""}, {100005, ""},
         {100005, ""}, {1, ""}, {double(int64_t(static_cast<ZZObjectBase*>(&inst))), ""}},
        {"int32", Kind(KIND_INT32, 0x7777777700000000 | uint32_t(-7)), {-7, ""}, {-7, ""}, {-7, ""}, {0, ""},
         {-7, ""}},
        {"int64", Kind(KIND_INT64, 0x100000005ll), {4294967301.0, ""}, {5, ""}, {4294967301.0, ""}, {1, ""},
         {4294967301.0, ""}},
        {"bool", Kind(KIND_BOOL, int64_t(0x3FF0000000000000)), {1, ""}, {1, ""}, {1, ""}, {1, ""}, {1, ""}},
        {"ref", Kind(KIND_REF, RefValue_Make(REFTYPE_SPRITE, -4)), {-4, ""}, {-4, ""}, {-4, ""}, {0, ""},
         {-4, ""}},
        {"vec3", Kind(KIND_VEC3), {0, "REAL argument incorrect type vec3"}, {0, "I32 argument incorrect type 4"},
         {0, "I64 argument incorrect type 4"}, {0, "bool argument incorrect type 4"},
         {0, "PTR argument incorrect type 4"}},
        {"accessor", Kind(KIND_ACCESSOR), {0, "REAL argument incorrect type accessor"},
         {0, "I32 argument incorrect type 11"}, {0, "I64 argument incorrect type 11"},
         {0, "bool argument incorrect type 11"}, {0, "PTR argument incorrect type 11"}},
        {"null", Kind(KIND_NULL), {0, "REAL argument incorrect type null"}, {0, "I32 argument incorrect type 12"},
         {0, "I64 argument incorrect type 12"}, {0, "bool argument incorrect type 12"},
         {0, "PTR argument incorrect type 12"}},
        {"iterator", Kind(KIND_ITERATOR), {0, "REAL argument incorrect type iterator"},
         {0, "I32 argument incorrect type 14"}, {0, "I64 argument incorrect type 14"},
         {0, "bool argument incorrect type 14"}, {0, "PTR argument incorrect type 14"}},
        {"unknown", Kind(20), {0, "REAL argument incorrect type unknown"}, {0, "I32 argument incorrect type 20"},
         {0, "I64 argument incorrect type 20"}, {0, "bool argument incorrect type 20"},
         {0, "PTR argument incorrect type 20"}},
        {"unset", Kind(KIND_UNSET), {0, "REAL argument is unset"}, {0, "I32 argument is unset"},
         {0, "I64 argument is unset"}, {0, "bool argument is unset"}, {0, "PTR argument is unset"}},
    };
    for (const Row& r : rows) {
        Check(r.name, "real", [&] { return RValue_ToReal(&r.v); }, r.real);
        Check(r.name, "int32", [&] { return RValue_ToInt32(&r.v); }, r.i32);
        Check(r.name, "int64", [&] { return RValue_ToInt64(&r.v); }, r.i64);
        Check(r.name, "bool", [&] { return RValue_ToBool(&r.v); }, r.boolean);
        Check(r.name, "ptr", [&] { return RValue_ToPtr(&r.v); }, r.ptr);
    }
    ClearError();
    for (RValue* v : {&s12, &sHex, &sYes, &sTrue}) RValue_Release(v);
    ArrayRecord_Release(arr.arr);
}

TEST(Conversions, NumberEdges) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x;
        int32_t i32;
        int64_t i64;
        bool b;
    };
    const Case cases[] = {
        {3.99, 3, 3, true},
        {-3.99, -3, -3, false},
        {3e10, INT32_MIN, 30000000000, true},
        {-2147483648.5, INT32_MIN, -2147483648, false},
        {2147483647.9, INT32_MAX, 2147483647, true},
        {inf, INT32_MIN, kI64Max, true},
        {-inf, INT32_MIN, kI64Min, false},
        {nan, INT32_MIN, 0, false},
        {1e19, INT32_MIN, kI64Min, true},
        {0.5, 0, 0, false},
        {0.51, 0, 0, true},
    };
    for (const Case& c : cases) {
        RValue v = Real(c.x);
        EXPECT_EQ(RValue_ToInt32(&v), c.i32) << c.x;
        EXPECT_EQ(RValue_ToInt64(&v), c.i64) << c.x;
        EXPECT_EQ(RValue_ToBool(&v), c.b) << c.x;
    }
}

struct ParseCase {
    const char* text;
    bool strict;
    bool realOk;
    double real;
    bool i64Ok;
    int64_t i64;
    bool i32Ok;
    int32_t i32;
};

TEST(Parsers, NumbersInStrictAndLenientMode) {
    const ParseCase cases[] = {
        {"0x1F", true, true, 31, true, 31, true, 31},
        {"0b101", true, true, 5, true, 5, true, 5},
        {"0xFF_FF", true, true, 65535, true, 65535, true, 65535},
        {"0xff_ff", true, false, 255, false, 255, false, 255},
        {"0xff_ff", false, true, 255, true, 255, false, 255},
        {"1_000", true, false, 1, true, 1000, true, 1000},
        {"1_000", false, true, 1, true, 1000, true, 1000},
        {"1__000_0", true, false, 1, true, 10000, true, 10000},
        {"0b1_01", true, true, 5, true, 5, true, 5},
        {"0b1_2", true, false, 1, false, 1, false, 1},
        {"1_", true, false, 1, true, 1, true, 1},
        {"12abc", true, false, 12, false, 12, false, 12},
        {"12abc", false, true, 12, true, 12, false, 12},
        {"0x", true, false, 0, false, 0, false, 0},
        {"0b", false, false, 0, false, 0, false, 0},
        {"", false, false, 0, false, 0, false, 0},
        {"ref 12", true, true, 12, false, 0, false, 0},
        {"ref x", true, false, 0, false, 0, false, 0},
        {"-5", true, true, -5, true, -5, true, -5},
        {"-5_000", true, false, -5, true, -5000, true, -5000},
        {"  42", true, true, 42, true, 42, true, 42},
        {"2.5e3", true, true, 2500, false, 2, false, 2},
        {"0xFFFFFFFFFFFFFFFF", true, true, -1, true, -1, true, INT32_MAX},
        {"99999999999", true, true, 99999999999, true, 99999999999, true, INT32_MAX},
        {"-99999999999", true, true, -99999999999, true, -99999999999, true, INT32_MIN},
        {"2147483647_9", true, false, 2147483647, true, 21474836479, true, INT32_MIN},
        {"inf", true, true, std::numeric_limits<double>::infinity(), false, 0, false, 0},
    };
    const bool saved = g_StrictParsing;
    for (const ParseCase& c : cases) {
        g_StrictParsing = c.strict;
        const std::string name = std::string(c.text) + (c.strict ? " strict" : " lenient");
        double d;
        int64_t i64;
        int32_t i32;
        EXPECT_EQ(String_ParseReal(c.text, &d), c.realOk) << name;
        EXPECT_EQ(d, c.real) << name;
        EXPECT_EQ(String_ParseInt64(c.text, &i64), c.i64Ok) << name;
        EXPECT_EQ(i64, c.i64) << name;
        EXPECT_EQ(String_ParseInt32(c.text, &i32), c.i32Ok) << name;
        EXPECT_EQ(i32, c.i32) << name;
    }
    g_StrictParsing = saved;
}

TEST(Parsers, Bools) {
    struct Case {
        const char* text;
        bool ok;
        bool value;
    };
    const Case cases[] = {
        {"true", true, true},   {"TRUE", true, true},   {"tRuE", true, true},  {"false", true, false},
        {"FaLsE", true, false}, {"1", true, true},      {"0.5", true, false},  {"0.51", true, true},
        {"yes", false, false},  {"", false, false},     {"true ", false, false}, {"truex", false, false},
    };
    for (const Case& c : cases) {
        bool b = !c.value;
        EXPECT_EQ(String_ParseBool(c.text, &b), c.ok) << c.text;
        EXPECT_EQ(b, c.value) << c.text;
    }
}

TEST(Parsers, CharacterTests) {
    struct DigitCase {
        int32_t c, base;
        bool digit;
    };
    const DigitCase digits[] = {{'0', 1, true}, {'1', 1, false}, {'9', 10, true}, {'a', 10, false},
                                {'f', 16, true}, {'F', 16, true}, {'g', 16, false}, {'z', 36, true},
                                {'Z', 36, true}, {'_', 36, false}, {'0', 0, false}};
    for (const DigitCase& c : digits) EXPECT_EQ(Char_IsDigitOfBase(c.c, c.base), c.digit) << char(c.c) << c.base;

    struct SpaceCase {
        uint32_t cp;
        bool space;
    };
    const SpaceCase spaces[] = {
        {9, true},       {13, true},      {32, true},      {160, true},     {8232, true},   {8, false},
        {14, false},     {'a', false},    {159, false},    {0xAD, true},    {0x0903, true}, {0x1680, true},
        {0x2003, true},  {0x200B, true},  {0x2029, true},  {0x3000, true},  {0xFEFF, true}, {0xD800, true},
        {0xE000, true},  {0x10FFFD, true}, {0x4E00, false}, {0x1F600, false}, {0x110000, false},
    };
    for (const SpaceCase& c : spaces) EXPECT_EQ(Char_IsNumberSpace(c.cp), c.space) << std::hex << c.cp;

    for (double x : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()})
        EXPECT_TRUE(Double_IsNonFinite(x));
    for (double x : {0.0, -1.5, 1.7976931348623157e308, 5e-324}) EXPECT_FALSE(Double_IsNonFinite(x));
}

}  // namespace
