// The colour builtins through the builtin table, under both spellings.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "runner/code/builtins.h"
#include "runner/draw/colour_functions.h"
#include "runner/draw/draw_functions.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace {

class ColourBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        DrawFunctions_Register();
    }
    void TearDown() override { RuntimeState_Reset(); }
    static double Call(const std::string& name, std::vector<double> args) {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name.c_str(), &id)) << name;
        std::vector<RValue> values;
        for (double a : args) values.push_back(Real(a));
        std::vector<RValue*> pointers;
        for (RValue& v : values) pointers.push_back(&v);
        RValue result{};
        RValue_InitUnset(&result);
        Function_CallByIndex(nullptr, nullptr, result, int(pointers.size()), id, pointers.data());
        EXPECT_EQ(result.kind, uint32_t(KIND_REAL)) << name;
        return result.real;
    }
};

TEST_F(ColourBuiltins, ResultsUnderBothSpellings) {
    struct Case {
        const char* suffix;  // after "colour"/"color"
        const char* prefix;  // before it
        std::vector<double> args;
        double result;
        double tolerance;
    } cases[] = {
        {"_rgb", "make_", {255, 0, 0}, 255, 0},
        {"_rgb", "make_", {0, 0, 255}, 16711680, 0},
        {"_rgb", "make_", {256, 0, 0}, 256, 0},              // spills into green
        {"_rgb", "make_", {0, 0, 32768}, -2147483648.0, 0},  // into the sign bit: read as signed
        {"_hsv", "make_", {0, 0, 128}, 0x808080, 0},
        {"_hsv", "make_", {0, 255, 255}, 255, 0},
        {"_hsv", "make_", {255, 255, 255}, 255, 0},  // a full turn wraps
        {"_get_red", "", {0x123456}, 0x56, 0},
        {"_get_green", "", {0x123456}, 0x34, 0},
        {"_get_blue", "", {-1}, 0xFF, 0},
        {"_get_hue", "", {0x00FF00}, 85, 1e-4},
        {"_get_saturation", "", {0x808080}, 0, 0},
        {"_get_value", "", {0x808080}, 128, 1e-4},
        {"", "merge_", {0x000000, 0xFFFFFF, 0.5}, 0x808080, 0},
    };
    for (const Case& c : cases) {
        for (const char* spelling : {"colour", "color"}) {
            const std::string name = std::string(c.prefix) + spelling + c.suffix;
            EXPECT_NEAR(Call(name, c.args), c.result, c.tolerance) << name;
        }
    }
}

// The typed entries compiled code calls answer as the builtins do.
TEST_F(ColourBuiltins, TypedEntriesAnswerAsTheBuiltins) {
    for (int32_t colour : {0x123456, -1, INT32_MIN, 0x00FF00FF}) {
        EXPECT_EQ(colour_get_red_direct(colour), Call("colour_get_red", {double(colour)})) << colour;
        EXPECT_EQ(colour_get_green_direct(colour), Call("colour_get_green", {double(colour)})) << colour;
        EXPECT_EQ(colour_get_blue_direct(colour), Call("colour_get_blue", {double(colour)})) << colour;
    }
    struct Rgb {
        int32_t r, g, b;
    };
    for (const Rgb& c : {Rgb{255, 0, 0}, Rgb{256, 0, 0}, Rgb{0, 0, 32768}, Rgb{-1, 0, 0}})
        EXPECT_EQ(make_colour_rgb_direct(c.r, c.g, c.b),
                  Call("make_colour_rgb", {double(c.r), double(c.g), double(c.b)}))
            << c.r << "," << c.g << "," << c.b;
}

}  // namespace
