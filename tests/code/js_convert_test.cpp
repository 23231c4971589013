#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "runner/code/js_convert.h"
#include "support/runtime_state.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/world/instance.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int64_t kFailed = std::numeric_limits<int64_t>::max();

TEST(JSToNumber, Text) {
    const struct {
        const char* text;
        bool forceInt64;
        int32_t status;
        uint32_t kind;
        double real;  // for number results
        int64_t i64;  // for int64 results
    } cases[] = {
        {"", false, JS_CONVERT_OK, KIND_REAL, 0, 0},
        {" \t\n", false, JS_CONVERT_OK, KIND_REAL, 0, 0},
        {"  0x1F  ", false, JS_CONVERT_OK, KIND_REAL, 31, 0},
        {"0Xff", true, JS_CONVERT_OK, KIND_INT64, 0, 255},
        {"0x80000000", false, JS_CONVERT_OK, KIND_INT64, 0, 0x80000000LL},
        {"0x", false, JS_CONVERT_FAILED, KIND_INT64, 0, kFailed},
        {"0xG1", false, JS_CONVERT_FAILED, KIND_INT64, 0, kFailed},
        {"0x1Fz", false, JS_CONVERT_FAILED, KIND_INT64, 0, kFailed},
        {"-2.5", false, JS_CONVERT_OK, KIND_REAL, -2.5, 0},
        {".5", false, JS_CONVERT_OK, KIND_REAL, 0.5, 0},
        {"+1e3 ", false, JS_CONVERT_OK, KIND_REAL, 1000, 0},
        {"12", true, JS_CONVERT_OK, KIND_REAL, 12, 0},  // only hexadecimal text is read as an integer
        {"Infinity", false, JS_CONVERT_OK, KIND_REAL, kInf, 0},
        {"-Infinity", false, JS_CONVERT_OK, KIND_REAL, -kInf, 0},
        {"+Infinity  ", false, JS_CONVERT_OK, KIND_REAL, kInf, 0},
        {"12abc", false, JS_CONVERT_FAILED, KIND_INT64, 0, kFailed},
        {"abc", false, JS_CONVERT_FAILED, KIND_INT64, 0, kFailed},
        {"-", false, JS_CONVERT_FAILED, KIND_INT64, 0, kFailed},
        // No-break space and the ideographic space count as white space.
        {"\xC2\xA0" "5\xE3\x80\x80", false, JS_CONVERT_OK, KIND_REAL, 5, 0},
        // A broken sequence is no white space.
        {"\xC2" "5", false, JS_CONVERT_FAILED, KIND_INT64, 0, kFailed},
        {"5\xE3\x80", false, JS_CONVERT_FAILED, KIND_INT64, 0, kFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RValue text{};
        RValue_NewStringRef(&text, c.text);
        RValue out{};
        EXPECT_EQ(JS_ToNumber(&out, &text, c.forceInt64), c.status);
        EXPECT_EQ(out.kind, c.kind);
        if (c.kind == KIND_REAL) EXPECT_EQ(out.real, c.real);
        else EXPECT_EQ(out.i64, c.i64);
        RValue_Release(&text);
    }
}

TEST(JSToNumber, OtherKinds) {
    RuntimeState_Reset();
    auto* instance = new CInstance(100009);
    ZZObjectBase* plain = Struct_AllocPooled(0, KIND_UNDEFINED, OBJECT_KIND_STRUCT);
    auto make = [](uint32_t kind, int64_t payload) {
        RValue v{};
        v.i64 = payload;
        v.kind = kind;
        return v;
    };
    RValue real{};
    real.real = 2.5;
    real.kind = KIND_REAL;
    RValue instanceValue = make(KIND_OBJECT, 0);
    instanceValue.obj = instance;
    RValue plainValue = make(KIND_OBJECT, 0);
    plainValue.obj = plain;
    const struct {
        RValue value;
        int32_t status;
        double result;
    } cases[] = {
        {real, JS_CONVERT_OK, 2.5},
        {make(KIND_INT32, int64_t(0x7FFFFFFF00000000) | 0xFFFFFFFD), JS_CONVERT_OK, -3},  // the low 32 bits
        {make(KIND_REF, RefValue_Make(REFTYPE_SPRITE, 6)), JS_CONVERT_OK, 6},
        {make(KIND_INT64, 1LL << 40), JS_CONVERT_OK, double(1LL << 40)},
        {make(KIND_UNDEFINED, 0), JS_CONVERT_OK, 0},
        {make(KIND_NULL, 0), JS_CONVERT_OK, 0},
        {instanceValue, JS_CONVERT_OK, 100009},
        {plainValue, JS_CONVERT_FAILED, 0},  // needs the struct runtime's primitive value
        {make(KIND_ARRAY, 0), JS_CONVERT_FAILED, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.kind);
        RValue out{};
        EXPECT_EQ(JS_ToNumber(&out, &c.value, false), c.status);
        EXPECT_EQ(out.kind, uint32_t(KIND_REAL));
        EXPECT_EQ(out.real, c.result);
    }
    RuntimeState_Reset();
}

}  // namespace
