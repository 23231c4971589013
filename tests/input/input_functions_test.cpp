// The keyboard and mouse builtins through the builtin table, on the frame
// state a frame's update made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/code/builtins.h"
#include "runner/input/input_functions.h"
#include "runner/input/input_state.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace {

class InputBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        Interaction_Register();
        DeviceMouseFunctions_Register();
        IO_Init();
        IO_SetSystemKeyReader([](int32_t) { return false; });
        IO_Update();
    }
    void TearDown() override {
        IO_SetSystemKeyReader(nullptr);
        IO_Shutdown();
        RuntimeState_Reset();
    }
    static double Call(const char* name, std::vector<double> args = {}) {
        std::vector<RValue> values;
        for (double a : args) values.push_back(Real(a));
        HeldValue r = CallBuiltin(name, values);
        return RValue_ToReal(&r);
    }
};

TEST_F(InputBuiltins, KeyChecksWithNoKeyAnyKeyAndKeysOutOfRange) {
    struct Case {
        const char* builtin;
        int32_t key;
        double idle, busy;  // no key touched; A held and pressed, B released
    } cases[] = {
        {"keyboard_check", 0, 1, 0},          {"keyboard_check", 1, 0, 1},
        {"keyboard_check", 'A', 0, 1},        {"keyboard_check", 'B', 0, 0},
        {"keyboard_check", 256, 0, 0},        {"keyboard_check", -1, 0, 0},
        {"keyboard_check_pressed", 0, 1, 0},  {"keyboard_check_pressed", 'A', 0, 1},
        {"keyboard_check_released", 0, 1, 0}, {"keyboard_check_released", 'B', 0, 1},
        {"keyboard_check_released", 1, 0, 1}, {"keyboard_check_direct", 1, 0, 1},
        {"keyboard_check_direct", 'A', 0, 1}, {"keyboard_check_direct", 300, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Call(c.builtin, {double(c.key)}), c.idle) << c.builtin << " " << c.key;
    EXPECT_EQ(Keyboard_Check(0), true);
    IO_OnKeyDown('B', false);
    IO_Update();
    IO_OnKeyUp('B');
    IO_OnKeyDown('A', false);
    IO_Update();
    for (const Case& c : cases) EXPECT_EQ(Call(c.builtin, {double(c.key)}), c.busy) << c.builtin << " " << c.key << " busy";
    EXPECT_EQ(Keyboard_Check('A'), true);
}

TEST_F(InputBuiltins, ButtonChecksWithAnyNoneAndBadButtonsOrDevices) {
    IO_OnMouseButtonDown(2, 0, 0);
    IO_Update();
    struct Case {
        const char* builtin;
        std::vector<double> args;
        double expected;
    } cases[] = {
        {"mouse_check_button", {-1}, 1},
        {"mouse_check_button", {0}, 0},
        {"mouse_check_button", {2}, 1},
        {"mouse_check_button", {7}, 0},
        {"mouse_check_button_pressed", {2}, 1},
        {"mouse_check_button_released", {0}, 1},
        {"device_mouse_check_button", {0, 2}, 1},
        {"device_mouse_check_button", {1, -1}, 0},
        {"device_mouse_check_button", {12, 2}, 0},
        {"device_mouse_check_button", {12, 0}, 1},
        {"device_mouse_check_button_pressed", {12, -1}, 0},
        {"device_mouse_check_button_released", {-3, 0}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Call(c.builtin, c.args), c.expected) << c.builtin << " " << c.args[0];
}

TEST_F(InputBuiltins, MouseClearOfAllButtonsHidesAHeldLeftButtonAndItsRelease) {
    IO_OnMouseButtonDown(1, 0, 0);
    IO_OnMouseButtonDown(3, 0, 0);
    IO_Update();
    ASSERT_EQ(Call("mouse_check_button", {-1}), 1);
    Call("mouse_clear", {-1});
    EXPECT_EQ(Call("mouse_check_button", {-1}), 0);
    Call("mouse_clear", {9});  // not a button: nothing
    IO_OnMouseButtonUp(1, 0, 0);
    IO_OnMouseButtonUp(3, 0, 0);
    IO_Update();
    EXPECT_EQ(Call("mouse_check_button_released", {-1}), 0);
}

TEST_F(InputBuiltins, KeysPressedByAScriptReachTheGameOnlyAndAreReleasedAtShutdown) {
    Call("keyboard_key_press", {0});
    Call("keyboard_key_press", {255});
    IO_Update();
    EXPECT_EQ(Call("keyboard_check", {1}), 0);
    Call("keyboard_key_press", {'K'});
    IO_Update();
    EXPECT_EQ(Call("keyboard_check_pressed", {'K'}), 1);
    Call("keyboard_key_release", {'K'});
    IO_Update();
    EXPECT_EQ(Call("keyboard_check_released", {'K'}), 1);
    Call("keyboard_key_press", {'J'});
    IO_ReleaseScriptKeys();
    IO_Update();
    EXPECT_EQ(Call("keyboard_check", {'J'}), 0);
    EXPECT_EQ(Call("keyboard_check_released", {'J'}), 1);
}

TEST_F(InputBuiltins, KeyMapAndClears) {
    EXPECT_EQ(Call("keyboard_get_map", {300}), 300);
    Call("keyboard_set_map", {'A', 'B'});
    EXPECT_EQ(Call("keyboard_get_map", {'A'}), 'B');
    Call("keyboard_unset_map");
    EXPECT_EQ(Call("keyboard_get_map", {'A'}), 'A');

    IO_OnKeyDown('Q', false);
    IO_OnKeyDown('W', false);
    IO_OnChar('q');
    IO_Update();
    Call("keyboard_clear", {'Q'});
    EXPECT_EQ(Call("keyboard_check", {'Q'}), 0);
    EXPECT_EQ(Call("keyboard_check", {'W'}), 1);
    Call("io_clear");
    EXPECT_EQ(Call("keyboard_check", {'W'}), 0);
    EXPECT_STREQ(IO_GetKeyboardString(), "");
}

TEST_F(InputBuiltins, NumLockAndTheVirtualKeyboardSwitches) {
    // Setting the state it already has presses nothing.
    const double on = Call("keyboard_get_numlock");
    Call("keyboard_set_numlock", {on});
    IO_Update();
    EXPECT_EQ(Call("keyboard_check_pressed", {0x90}), 0);

    std::vector<RValue> none;
    HeldValue status = CallBuiltin("keyboard_virtual_status", none);
    EXPECT_EQ(status.kind, uint32_t(KIND_BOOL));
    EXPECT_EQ(status.real, 1);
    Call("keyboard_virtual_hide");
    EXPECT_EQ(Call("keyboard_virtual_status"), 0);
    Call("keyboard_virtual_set_position", {10, 20});
    Call("keyboard_virtual_show", {0, 0, 0, 0});
    EXPECT_EQ(Call("keyboard_virtual_status"), 1);
    EXPECT_EQ(Call("keyboard_virtual_height"), 0);
}

TEST_F(InputBuiltins, WheelAndDevicePositions) {
    IO_OnWheel(1.0f);
    IO_OnMouseMove(12, 34);
    ASSERT_TRUE(IO_OnPointerDown(3, 0, 0));  // slot 0
    ASSERT_TRUE(IO_OnPointerDown(4, 56, 78));
    IO_Update();
    EXPECT_EQ(Call("mouse_wheel_up"), 1);
    EXPECT_EQ(Call("mouse_wheel_down"), 0);
    // No room: the window position itself.
    EXPECT_EQ(Call("device_mouse_x", {0}), 12);
    EXPECT_EQ(Call("device_mouse_y", {1}), 78);
    EXPECT_EQ(Call("device_mouse_x", {10}), 0);
}

}  // namespace
