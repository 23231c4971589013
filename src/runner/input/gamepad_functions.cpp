#include "runner/input/gamepad_functions.h"

#include <string>

#include "platform/gamepad/gamepad.h"
#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/refstring.h"
#include "runner/input/gamepad_backend.h"
#include "runner/input/gamepad_device.h"
#include "runner/input/gamepad_mapping.h"

namespace {

GamepadDevice* Pad(RValue* args) { return Gamepad_Device(ZZGI32(args, 0)); }

void F_IsSupported(RValue& r, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetReal(r, Gamepad_IsSupported() ? 1.0 : 0.0);
}

void F_GetDeviceCount(RValue& r, CInstance*, CInstance*, int, RValue*) { Builtin_SetReal(r, Gamepad_DeviceCount()); }

void F_IsConnected(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    GamepadDevice* d = Pad(a);
    Builtin_SetReal(r, d && d->connected ? 1.0 : 0.0);
}

void F_GetDescription(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    GamepadDevice* d = Pad(a);
    RValue_SetStringCopy(&r, d ? d->description : "");
}

void F_GetButtonThreshold(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    GamepadDevice* d = Pad(a);
    Builtin_SetReal(r, d ? d->buttonThreshold : 0.0);
}

// A device setting between 0 and 1; anything else raises the message.
template <float GamepadDevice::*Field, const char* Message>
void SetUnitSetting(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    Builtin_SetReal(r, 0.0);
    GamepadDevice* d = Pad(a);
    if (!d) return;
    const float v = ZZGF(a, 1);
    if (v < 0.0f || v > 1.0f) {
        Error_RaiseText(Message);
        return;
    }
    d->*Field = v;
}
constexpr char kThresholdRange[] = "Button threshold is outside the accepted range";
constexpr char kDeadZoneRange[] = "Axis dead zone is outside the accepted range";

void F_GetAxisDeadzone(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    GamepadDevice* d = Pad(a);
    Builtin_SetReal(r, d ? d->axisDeadZone : 0.0);
}

void F_ButtonCount(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    GamepadDevice* d = Pad(a);
    Builtin_SetReal(r, d ? d->GetButtonCount() : 0);
}

void F_AxisCount(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    GamepadDevice* d = Pad(a);
    Builtin_SetReal(r, d ? d->GetAxisCount() : 0);
}

void F_HatCount(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    GamepadDevice* d = Pad(a);
    Builtin_SetReal(r, d ? d->GetHatCount() : 0);
}

// The button builtins: device and button (an engine constant or raw code).
template <double (*Read)(const GamepadDevice&, int32_t)>
void ButtonRead(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    Gamepad_WarnMissing();
    Builtin_SetReal(r, 0.0);
    const int32_t slot = ZZGI32(a, 0);
    GamepadDevice* d = Gamepad_Device(slot);
    if (!d) return;
    Builtin_SetReal(r, Read(*d, Gamepad_MapButtonConstant(slot, ZZGI32(a, 1))));
}

double Down(const GamepadDevice& d, int32_t c) { return d.IsButtonDown(c) ? 1.0 : 0.0; }
double Pressed(const GamepadDevice& d, int32_t c) { return d.IsButtonPressed(c) ? 1.0 : 0.0; }
double Released(const GamepadDevice& d, int32_t c) { return d.IsButtonReleased(c) ? 1.0 : 0.0; }
double Value(const GamepadDevice& d, int32_t c) { return d.GetButtonValue(c); }

void F_AxisValue(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    Gamepad_WarnMissing();
    Builtin_SetReal(r, 0.0);
    const int32_t slot = ZZGI32(a, 0);
    GamepadDevice* d = Gamepad_Device(slot);
    if (!d) return;
    Builtin_SetReal(r, d->GetAxisValue(Gamepad_MapAxisConstant(slot, ZZGI32(a, 1))));
}

void F_HatValue(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    Gamepad_WarnMissing();
    Builtin_SetReal(r, 0.0);
    GamepadDevice* d = Pad(a);
    if (!d) return;
    Builtin_SetReal(r, d->GetHatValue(ZZGI32(a, 1)));
}

void F_RemoveMapping(RValue&, CInstance*, CInstance*, int, RValue* a) {
    if (GamepadDevice* d = Pad(a)) d->RemoveMapping();
}

void F_TestMapping(RValue&, CInstance*, CInstance*, int, RValue* a) {
    GamepadDevice* d = Pad(a);
    if (!d) return;
    d->SetTestMapping(ZZGS(a, 1));
}

void F_GetMapping(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    GamepadDevice* d = Pad(a);
    if (!d) {
        RValue_SetStringCopy(&r, "device index out of range");
        return;
    }
    const std::string s = d->GetMappingString();
    RValue_SetStringCopy(&r, d->mapping ? s.c_str() : "no mapping");
}

void F_GetGuid(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    GamepadDevice* d = Pad(a);
    if (!d) {
        RValue_SetStringCopy(&r, "device index out of range");
        return;
    }
    RValue_SetStringCopy(&r, d->GetGUID() ? d->GetGUID() : "none");
}

void F_SetVibration(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    Gamepad_WarnMissing();
    Builtin_SetReal(r, 0.0);
    if (GamepadDevice* d = Pad(a)) d->SetVibration(ZZGF(a, 1), ZZGF(a, 2));
}

void F_Enumerate(RValue&, CInstance*, CInstance*, int, RValue*) {}

void F_AddMappingFromString(RValue&, CInstance*, CInstance*, int, RValue* a) {
    const char* line = ZZGS(a, 0);
    if (GamepadMapping* m = GamepadMapping_ParseOne(line)) GamepadDB_Enter(m);
    else SystemConsole.Output("Unable to parse mapping string - %s\n", line ? line : "");
}

void F_AddMappingFromFile(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    Builtin_SetReal(r, GamepadDB_AddFromFile(ZZGS(a, 0)));
}

void F_GetHardwareMappings(RValue& r, CInstance*, CInstance*, int, RValue*) {
    std::string all;
    for (GamepadMapping* m = GamepadDB_Head(); m; m = m->next) {
        all += m->ToString();
        all += '\n';
    }
    RValue_SetStringCopy(&r, all.c_str());
}

void F_SetColour(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    Gamepad_WarnMissing();
    Builtin_SetReal(r, 0.0);
    if (GamepadDevice* d = Pad(a)) d->SetColour(ZZGI32(a, 0), (uint32_t(ZZGI32(a, 1)) & 0xFFFFFFu) | 0x1000000u);
}

const char* OptionName(RValue* a) { return RValue_GetKind(&a[1]) == KIND_STRING ? ZZGS(a, 1) : nullptr; }

void F_SetOption(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    Gamepad_WarnMissing();
    Builtin_SetBool(r, false);
    const int32_t slot = ZZGI32(a, 0);
    GamepadDevice* d = Gamepad_Device(slot);
    if (!d) return;
    const char* name = OptionName(a);
    if (d->SetOption(name, &a[2])) {
        Builtin_SetBool(r, true);
        return;
    }
    SystemConsole.Output("Failed to set option '%s' for gamepad %d.\n", name ? name : "", slot);
}

void F_GetOption(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    Gamepad_WarnMissing();
    Builtin_SetUndefined(r);
    const int32_t slot = ZZGI32(a, 0);
    GamepadDevice* d = Gamepad_Device(slot);
    if (!d) return;
    const char* name = OptionName(a);
    if (GamepadOption* o = d->FindOption(name)) {
        RValue_Copy(&r, &o->value);
        return;
    }
    SystemConsole.Output("Could not get option '%s' for gamepad %d.\n", name ? name : "", slot);
}

constexpr BuiltinFunctionEntry kGamepadBuiltins[] = {
    {"gamepad_is_supported", F_IsSupported, 0},
    {"gamepad_get_device_count", F_GetDeviceCount, 0},
    {"gamepad_is_connected", F_IsConnected, 1},
    {"gamepad_get_description", F_GetDescription, 1},
    {"gamepad_get_button_threshold", F_GetButtonThreshold, 1},
    {"gamepad_set_button_threshold", SetUnitSetting<&GamepadDevice::buttonThreshold, kThresholdRange>, 2},
    {"gamepad_get_axis_deadzone", F_GetAxisDeadzone, 1},
    {"gamepad_set_axis_deadzone", SetUnitSetting<&GamepadDevice::axisDeadZone, kDeadZoneRange>, 2},
    {"gamepad_button_count", F_ButtonCount, 1},
    {"gamepad_button_check", ButtonRead<Down>, 2},
    {"gamepad_button_check_pressed", ButtonRead<Pressed>, 2},
    {"gamepad_button_check_released", ButtonRead<Released>, 2},
    {"gamepad_button_value", ButtonRead<Value>, 2},
    {"gamepad_axis_count", F_AxisCount, 1},
    {"gamepad_axis_value", F_AxisValue, 2},
    {"gamepad_hat_count", F_HatCount, 1},
    {"gamepad_hat_value", F_HatValue, 2},
    {"gamepad_remove_mapping", F_RemoveMapping, 1},
    {"gamepad_test_mapping", F_TestMapping, 2},
    {"gamepad_get_mapping", F_GetMapping, 1},
    {"gamepad_get_guid", F_GetGuid, 1},
    {"gamepad_set_vibration", F_SetVibration, 3},
    {"gamepad_enumerate", F_Enumerate, 0},
    {"gamepad_add_hardware_mapping_from_string", F_AddMappingFromString, 1},
    {"gamepad_add_hardware_mapping_from_file", F_AddMappingFromFile, 1},
    {"gamepad_get_hardware_mappings", F_GetHardwareMappings, 0},
    {"gamepad_set_color", F_SetColour, 2},
    {"gamepad_set_colour", F_SetColour, 2},
    {"gamepad_set_option", F_SetOption, 3},
    {"gamepad_get_option", F_GetOption, 2},
};

}  // namespace

void Gamepad_RegisterBuiltins() {
    for (const BuiltinFunctionEntry& b : kGamepadBuiltins) Function_Add(b.name, b.function, b.argCount, 1);
    // A new pass loads the database afresh. SDL's start of the pads and its
    // mapping list take milliseconds: they run beside the rest of the load.
    GamepadDB_Clear();
    PlatformPad_StartInBackground();
    GamepadDB_BeginStartup();
}
