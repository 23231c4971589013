// The gesture settings builtins through the builtin table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/code/builtins.h"
#include "runner/code/error.h"
#include "runner/input/gesture.h"
#include "runner/input/gesture_functions.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace {

class GestureBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        Gesture_Reset();
        Gesture_Register();
    }
    void TearDown() override {
        Gesture_Reset();
        RuntimeState_Reset();
    }
    static double Get(const std::string& name) {
        std::vector<RValue> none;
        HeldValue r = CallBuiltin(("gesture_get_" + name).c_str(), none);
        EXPECT_EQ(r.kind, uint32_t(KIND_REAL)) << name;
        return r.real;
    }
    static void Set(const std::string& name, RValue value) {
        std::vector<RValue> args{value};
        CallBuiltin(("gesture_" + name).c_str(), args);
    }
};

TEST_F(GestureBuiltins, RegisteredSettersThenGettersInOrder) {
    const char* settings[] = {
        "drag_time",      "drag_distance",       "flick_speed",      "double_tap_time", "double_tap_distance",
        "pinch_distance", "pinch_angle_towards", "pinch_angle_away", "rotate_time",     "rotate_angle",
        "tap_count"};
    int32_t first = -1;
    ASSERT_TRUE(Function_Find("gesture_drag_time", &first));
    for (int32_t i = 0; i < 11; ++i) {
        const BuiltinFunctionEntry& setter = g_BuiltinFunctions[first + i];
        const BuiltinFunctionEntry& getter = g_BuiltinFunctions[first + 11 + i];
        EXPECT_EQ(std::string(setter.name), std::string("gesture_") + settings[i]);
        EXPECT_EQ(setter.argCount, 1);
        EXPECT_EQ(std::string(getter.name), std::string("gesture_get_") + settings[i]);
        EXPECT_EQ(getter.argCount, 0);
    }
}

TEST_F(GestureBuiltins, DefaultsAndChangesReadBack) {
    struct Case {
        const char* name;
        double start;
        double given;
        double read;  // what the getter gives after the setter
    };
    const Case cases[] = {
        {"drag_time", 0.16, 0.0000015, 0.000001},                                    // whole microseconds, truncated
        {"drag_distance", 0.1, 0.25, 0.25},       {"flick_speed", 2.0, -3.0, -3.0},  // nothing is checked
        {"double_tap_time", 0.1, 0.5, 0.5},       {"double_tap_distance", 0.1, 0.0, 0.0},
        {"pinch_distance", 0.1, 0.2, 0.2},        {"pinch_angle_towards", 45.0, 30.0, 30.0},
        {"pinch_angle_away", 45.0, 60.0, 60.0},   {"rotate_time", 0.16, 1.0, 1.0},
        {"rotate_angle", 5.0, 0.0, 0.0},          {"tap_count", 1.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(Get(c.name), c.start, 1e-7);
        Set(c.name, Real(c.given));
        EXPECT_NEAR(Get(c.name), c.read, 1e-7);
    }
    EXPECT_EQ(g_GestureSettings.dragTime, 1);
    EXPECT_FALSE(g_GestureSettings.tapCount);
    Set("tap_count", Bool(true));
    EXPECT_EQ(Get("tap_count"), 1.0);
}

// As in a running game the error throws, so the setting keeps its value.
TEST_F(GestureBuiltins, AWrongArgumentRaisesTheReadersError) {
    Error_SetThrowing(true);
    struct Case {
        const char* name;
        RValue arg;
        const char* message;
    };
    const Case cases[] = {
        {"gesture_drag_time", Str("fast"),
         "gesture_drag_time argument 1 incorrect type (string) expecting a Number (ZZGR)"},
        {"gesture_flick_speed", Str("x"),
         "gesture_flick_speed argument 1 incorrect type (string) expecting a Number (ZZGF)"},
        {"gesture_tap_count", Str("yes"),
         "gesture_tap_count argument 1 incorrect type (string) expecting a Boolean (ZZGB)"},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args{c.arg};
        std::string error;
        CallBuiltinCatching(c.name, args, &error);
        EXPECT_EQ(error, c.message) << c.name;
        RValue_Release(&args[0]);
        Error_ClearPending();
    }
    EXPECT_EQ(g_GestureSettings.dragTime, 160000);
    EXPECT_EQ(g_GestureSettings.flickSpeed, 2.0f);
    EXPECT_TRUE(g_GestureSettings.tapCount);
}

}  // namespace
