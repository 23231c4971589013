// The gamepad builtins through the builtin table: what each answers with no
// pad attached and for a slot out of range, the two checked setters, options,
// and the mapping builtins on the database and on a device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/gamepad_fixture.h"
#include "runner/code/builtins.h"
#include "runner/data/command_line.h"
#include "runner/input/gamepad_device.h"
#include "runner/input/gamepad_functions.h"
#include "support/builtin_call.h"
#include "support/capture.h"
#include "support/value_text.h"

namespace {

class GamepadBuiltins : public GamepadTest {
protected:
    void SetUp() override {
        GamepadTest::SetUp();
        Function_FreeTable();
        Gamepad_RegisterBuiltins();
        g_RunSettings.noDirectInput = true;
        Gamepad_Start();
    }
    void TearDown() override {
        g_RunSettings.noDirectInput = false;
        Function_FreeTable();
        GamepadTest::TearDown();
    }
    static std::string Call(const char* name, std::vector<RValue> args = {}) {
        HeldValue r = CallBuiltin(name, args);
        for (RValue& a : args) RValue_Release(&a);
        return RValue_GetKind(&r) == KIND_UNDEFINED ? "undefined" : TextOf(r);
    }
};

TEST_F(GamepadBuiltins, ThirtyAreRegisteredInOrder) {
    int32_t first = -1, last = -1;
    ASSERT_TRUE(Function_Find("gamepad_is_supported", &first));
    ASSERT_TRUE(Function_Find("gamepad_get_option", &last));
    EXPECT_EQ(last - first, 29);
    EXPECT_EQ(g_BuiltinFunctions[first + 26].function, g_BuiltinFunctions[first + 27].function);
}

TEST_F(GamepadBuiltins, WithoutAPadEveryReadGivesItsDefault) {
    struct Row {
        const char* name;
        std::vector<double> args;
        const char* slot0;
        const char* slot99;
    } rows[] = {
        {"gamepad_is_connected", {}, "0", "0"},
        {"gamepad_get_description", {}, "", ""},
        {"gamepad_get_button_threshold", {}, "0.50", "0"},
        {"gamepad_get_axis_deadzone", {}, "0", "0"},
        {"gamepad_button_count", {}, "0", "0"},
        {"gamepad_axis_count", {}, "0", "0"},
        {"gamepad_hat_count", {}, "0", "0"},
        {"gamepad_button_check", {32769}, "0", "0"},
        {"gamepad_button_check_pressed", {12}, "0", "0"},
        {"gamepad_button_check_released", {12}, "0", "0"},
        {"gamepad_button_value", {32775}, "0", "0"},
        {"gamepad_axis_value", {32786}, "0", "0"},
        {"gamepad_hat_value", {0}, "0", "0"},
        {"gamepad_get_mapping", {}, "no mapping", "device index out of range"},
        {"gamepad_get_guid", {}, "none", "device index out of range"},
        {"gamepad_set_vibration", {1, 1}, "0", "0"},
        {"gamepad_set_colour", {0xFF}, "0", "0"},
        {"gamepad_remove_mapping", {}, "undefined", "undefined"},
    };
    for (const Row& r : rows) {
        for (double slot : {0.0, 99.0}) {
            std::vector<RValue> args{Real(slot)};
            for (double a : r.args) args.push_back(Real(a));
            EXPECT_EQ(Call(r.name, args), slot == 0 ? r.slot0 : r.slot99) << r.name << " " << slot;
        }
    }
    EXPECT_EQ(Call("gamepad_get_device_count"), "4");
    EXPECT_EQ(Call("gamepad_enumerate"), "undefined");
}

TEST_F(GamepadBuiltins, TheSettersRefuseValuesOutsideZeroToOne) {
    EXPECT_EQ(Call("gamepad_set_button_threshold", {Real(0), Real(0.25)}), "0");
    EXPECT_EQ(Gamepad_Device(0)->buttonThreshold, 0.25f);
    Call("gamepad_set_button_threshold", {Real(0), Real(1.5)});
    Call("gamepad_set_axis_deadzone", {Real(1), Real(-0.5)});
    EXPECT_EQ(raised(), (std::vector<std::string>{"Button threshold is outside the accepted range",
                                                  "Axis dead zone is outside the accepted range"}));
    EXPECT_EQ(Gamepad_Device(0)->buttonThreshold, 0.25f);
    raised().clear();
    Call("gamepad_set_button_threshold", {Real(99), Real(1.5)});
    EXPECT_TRUE(raised().empty());
}

TEST_F(GamepadBuiltins, OptionsDoNotExistHere) {
    ConsoleCapture out;
    EXPECT_EQ(Call("gamepad_get_option", {Real(0), Str("x")}), "undefined");
    std::vector<RValue> args{Real(0), Str("x"), Real(1)};
    HeldValue r = CallBuiltin("gamepad_set_option", args);
    RValue_Release(&args[1]);
    EXPECT_EQ(RValue_GetKind(&r), uint32_t(KIND_BOOL));
    EXPECT_EQ(r.real, 0.0);
    EXPECT_TRUE(out.contains("Could not get option 'x' for gamepad 0."));
    EXPECT_TRUE(out.contains("Failed to set option 'x' for gamepad 0."));
}

TEST_F(GamepadBuiltins, MappingsAddedAtRunTimeComeFirstAndADeviceCanTestOne) {
    const std::string line = "030000004c050000c405000000000000,Test pad,a:b1,leftx:a0,platform:Linux";
    Call("gamepad_add_hardware_mapping_from_string", {Str(line.c_str())});
    const std::string all = Call("gamepad_get_hardware_mappings");
    EXPECT_EQ(all.rfind("030000004c050000c405000000000000,Test pad,platform:linux,a:b1,leftx:a0,\n", 0), 0u) << all;
    ConsoleCapture out;
    Call("gamepad_add_hardware_mapping_from_string", {Str("nonsense")});
    EXPECT_TRUE(out.contains("Unable to parse mapping string - nonsense"));
    EXPECT_EQ(Call("gamepad_add_hardware_mapping_from_file", {Str("no_such_mappings.txt")}), "0");

    Call("gamepad_test_mapping", {Real(5), Str(line.c_str())});
    Call("gamepad_test_mapping", {Real(2), Str(line.c_str())});
    EXPECT_EQ(Call("gamepad_get_mapping", {Real(2)}), "030000004c050000c405000000000000,Test pad,platform:linux,a:b1,leftx:a0,");
    Call("gamepad_remove_mapping", {Real(2)});
    EXPECT_EQ(Call("gamepad_get_mapping", {Real(2)}), "no mapping");
}

}  // namespace
