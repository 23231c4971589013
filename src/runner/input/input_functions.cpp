#include "runner/input/input_functions.h"

#include <cstring>

#include "platform/window/window.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/value.h"
#include "runner/base/error_raise.h"
#include "runner/input/dialog_functions.h"
#include "runner/input/highscore_functions.h"
#include "runner/input/input_state.h"
#include "runner/input/virtual_keys.h"
#include "runner/window/view_mapping.h"
#include "runner/window/window.h"

namespace {

// Keys a script pressed with keyboard_key_press; they reach the game's own
// input only, never other programs.
uint8_t g_ScriptKeys[kInputKeys];
bool g_VirtualKeyboardShown = true;
bool g_InputContextSaved = false;
bool g_DoubleClickEnabled = false;

void SetReal(RValue& result, double x) {
    result.real = x;
    result.flags = 0;
    result.kind = KIND_REAL;
}

void SetTruth(RValue& result, bool on) { SetReal(result, on ? 1.0 : 0.0); }

// key 0: no key has the flag; 1: some key has it; 2..255: that key's flag.
bool KeyRule(const uint8_t* flags, int32_t key) {
    if (key == 0 || key == 1) {
        bool any = false;
        for (int32_t k = 0; k < kInputKeys && !any; ++k) any = flags[k] != 0;
        return key == 0 ? !any : any;
    }
    return key >= 2 && key < kInputKeys && flags[key] != 0;
}

// button 0: none of 1..5 has the flag; -1: some has it; 1..5: that button's.
bool ButtonRule(const uint8_t* flags, int32_t button, int32_t device) {
    if (device < 0 || device >= kInputDevices) return button == 0;
    const uint8_t* own = flags + IO_ButtonIndex(device, 1);
    if (button == 0 || button == -1) {
        bool any = false;
        for (int32_t b = 0; b < kInputButtons; ++b) any = any || own[b] != 0;
        return button == 0 ? !any : any;
    }
    return button >= 1 && button <= kInputButtons && own[button - 1] != 0;
}

void F_KeyboardCheck(RValue& r, CInstance*, CInstance*, int, RValue* a) { SetTruth(r, KeyRule(g_IOFrame.keyHeld, ZZGI32(a, 0))); }
void F_KeyboardCheckPressed(RValue& r, CInstance*, CInstance*, int, RValue* a) { SetTruth(r, KeyRule(g_IOFrame.keyPressed, ZZGI32(a, 0))); }
void F_KeyboardCheckReleased(RValue& r, CInstance*, CInstance*, int, RValue* a) { SetTruth(r, KeyRule(g_IOFrame.keyReleased, ZZGI32(a, 0))); }

// The system's state of keys outside the window cannot be read here: the
// game's own latest key state stands in for it.
void F_KeyboardCheckDirect(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    const int32_t key = ZZGI32(a, 0);
    bool down = false;
    if (key == 1) {
        for (int32_t k = 8; k <= 254 && !down; ++k) down = g_IOPending.keyHeld[k] != 0;
    } else if (key >= 0 && key < kInputKeys) {
        down = g_IOPending.keyHeld[key] != 0;
    }
    SetTruth(r, down);
}

void F_KeyboardGetMap(RValue& r, CInstance*, CInstance*, int, RValue* a) { SetReal(r, IO_GetKeyMap(ZZGI32(a, 0))); }
void F_KeyboardSetMap(RValue&, CInstance*, CInstance*, int, RValue* a) { IO_SetKeyMap(ZZGI32(a, 0), ZZGI32(a, 1)); }
void F_KeyboardUnsetMap(RValue&, CInstance*, CInstance*, int, RValue*) { IO_ResetKeyMap(); }

void F_KeyboardClear(RValue&, CInstance*, CInstance*, int, RValue* a) {
    const int32_t key = ZZGI32(a, 0);
    Window_ProcessMessages();
    IO_ClearKey(key);
}

void F_IoClear(RValue&, CInstance*, CInstance*, int, RValue*) {
    Window_ProcessMessages();
    IO_Clear();
}

void F_MouseClear(RValue&, CInstance*, CInstance*, int, RValue* a) {
    const int32_t button = ZZGI32(a, 0);
    Window_ProcessMessages();
    if (button == -1) {
        for (int32_t b = 1; b <= kInputButtons; ++b) IO_MouseClearButton(b, 0);
    } else {
        IO_MouseClearButton(button, 0);
    }
}

void F_MouseCheckButton(RValue& r, CInstance*, CInstance*, int, RValue* a) { SetTruth(r, ButtonRule(g_IOFrame.buttonHeld, ZZGI32(a, 0), 0)); }
void F_MouseCheckButtonPressed(RValue& r, CInstance*, CInstance*, int, RValue* a) { SetTruth(r, ButtonRule(g_IOFrame.buttonPressed, ZZGI32(a, 0), 0)); }
void F_MouseCheckButtonReleased(RValue& r, CInstance*, CInstance*, int, RValue* a) { SetTruth(r, ButtonRule(g_IOFrame.buttonReleased, ZZGI32(a, 0), 0)); }

void F_DeviceMouseCheckButton(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    const int32_t device = ZZGI32(a, 0);
    SetTruth(r, ButtonRule(g_IOFrame.buttonHeld, ZZGI32(a, 1), device));
}
void F_DeviceMouseCheckButtonPressed(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    const int32_t device = ZZGI32(a, 0);
    SetTruth(r, ButtonRule(g_IOFrame.buttonPressed, ZZGI32(a, 1), device));
}
void F_DeviceMouseCheckButtonReleased(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    const int32_t device = ZZGI32(a, 0);
    SetTruth(r, ButtonRule(g_IOFrame.buttonReleased, ZZGI32(a, 1), device));
}
void F_DeviceMouseX(RValue& r, CInstance*, CInstance*, int, RValue* a) { SetReal(r, Input_GetDeviceMouseRoomX(ZZGI32(a, 0))); }
void F_DeviceMouseY(RValue& r, CInstance*, CInstance*, int, RValue* a) { SetReal(r, Input_GetDeviceMouseRoomY(ZZGI32(a, 0))); }

void F_MouseWheelUp(RValue& r, CInstance*, CInstance*, int, RValue*) { SetTruth(r, IO_WheelUp(0)); }
void F_MouseWheelDown(RValue& r, CInstance*, CInstance*, int, RValue*) { SetTruth(r, IO_WheelDown(0)); }

void F_KeyboardGetNumlock(RValue& r, CInstance*, CInstance*, int, RValue*) { SetTruth(r, PlatformKeyboard_NumLockOn()); }

void F_KeyboardSetNumlock(RValue&, CInstance*, CInstance*, int, RValue* a) {
    const bool on = ZZGB(a, 0);
    if (PlatformKeyboard_NumLockOn() == on) return;
    // A press and release of the key, seen by the game as the window's own.
    IO_OnKeyDown(0x90, false);
    IO_OnKeyUp(0x90);
    PlatformKeyboard_SetNumLock(on);
}

void F_KeyboardKeyPress(RValue&, CInstance*, CInstance*, int, RValue* a) {
    const int32_t key = ZZGI32(a, 0);
    if (key < 1 || key > 254) return;
    IO_OnKeyDown(key, false);
    g_ScriptKeys[key] = 1;
}

void F_KeyboardKeyRelease(RValue&, CInstance*, CInstance*, int, RValue* a) {
    const int32_t key = ZZGI32(a, 0);
    if (key < 1 || key > 254) return;
    IO_OnKeyUp(key);
    g_ScriptKeys[key] = 0;
}

void F_KeyboardVirtualShow(RValue&, CInstance*, CInstance*, int, RValue*) {
    if (g_InputContextSaved) PlatformTextInput_Enable(true);
    g_VirtualKeyboardShown = true;
}

void F_KeyboardVirtualHide(RValue&, CInstance*, CInstance*, int, RValue*) {
    PlatformTextInput_Enable(false);
    g_InputContextSaved = true;
    g_VirtualKeyboardShown = false;
}

void F_KeyboardVirtualStatus(RValue& r, CInstance*, CInstance*, int, RValue*) {
    r.real = g_VirtualKeyboardShown ? 1.0 : 0.0;
    r.flags = 0;
    r.kind = KIND_BOOL;
}

void F_KeyboardVirtualHeight(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, 0.0); }

void F_KeyboardVirtualSetPosition(RValue&, CInstance*, CInstance*, int, RValue* a) {
    const int32_t x = ZZGI32(a, 0), y = ZZGI32(a, 1);
    if (g_InputContextSaved) PlatformTextInput_SetPosition(x, y);
}

void F_DeviceMouseDbclickEnable(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (argc > 0) g_DoubleClickEnabled = ZZGB(a, 0);
}

void F_BrowserInputCapture(RValue&, CInstance*, CInstance*, int, RValue*) {}

void F_VirtualKeyAdd(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    SetReal(r, -1.0);
    const int32_t slot = VirtualKey_FindFree();
    if (slot < 0) return;
    VirtualKey& k = *VirtualKey_Get(slot);
    k.x1 = ZZGI32(a, 0);
    k.y1 = ZZGI32(a, 1);
    k.width = ZZGI32(a, 2);
    k.height = ZZGI32(a, 3);
    k.key = ZZGI32(a, 4);
    k.x2 = k.x1 + k.width;
    k.y2 = k.y1 + k.height;
    k.flags = kVirtualKeyInUse;
    k.button = 0;
    k.reserved[0] = k.reserved[1] = 0;
    SetReal(r, double(slot + 1));
}

// The slot of a script's handle; raises for a handle outside 1..count.
VirtualKey* HandleKey(RValue* a) {
    VirtualKey* k = VirtualKey_Get(ZZGI32(a, 0) - 1);
    if (!k) Error_Raise("Illegal virtual key handle");
    return k;
}

void F_VirtualKeyDelete(RValue&, CInstance*, CInstance*, int, RValue* a) {
    if (VirtualKey* k = HandleKey(a)) k->flags = 0;
}
void F_VirtualKeyShow(RValue&, CInstance*, CInstance*, int, RValue* a) {
    if (VirtualKey* k = HandleKey(a)) k->flags |= kVirtualKeyVisible;
}
void F_VirtualKeyHide(RValue&, CInstance*, CInstance*, int, RValue* a) {
    if (VirtualKey* k = HandleKey(a)) k->flags &= int16_t(~kVirtualKeyVisible);
}

}  // namespace

bool Keyboard_Check(int32_t key) { return KeyRule(g_IOFrame.keyHeld, key); }

void IO_ReleaseScriptKeys() {
    for (int32_t k = 1; k <= 254; ++k) {
        if (!g_ScriptKeys[k]) continue;
        IO_OnKeyUp(k);
        g_ScriptKeys[k] = 0;
    }
    g_VirtualKeyboardShown = true;
    g_InputContextSaved = false;
    g_DoubleClickEnabled = false;
}

void Interaction_Register() {
    struct Entry {
        const char* name;
        BuiltinFunction function;
        int32_t args;
    };
    static const Entry kEntries[] = {
        {"show_message", F_ShowMessage, 1},
        {"show_question", F_ShowQuestion, 1},
        {"show_message_async", F_ShowMessageAsync, 1},
        {"show_question_async", F_ShowQuestionAsync, 1},
        {"show_error", F_ShowError, 2},
        {"show_info", F_ShowInfo, 0},
        {"load_info", F_LoadInfo, 1},
        {"highscore_clear", F_HighscoreClear, 0},
        {"highscore_add", F_HighscoreAdd, 2},
        {"highscore_value", F_HighscoreValue, 1},
        {"highscore_name", F_HighscoreName, 1},
        {"draw_highscore", F_DrawHighscore, 4},
        {"get_integer", F_GetInteger, 2},
        {"get_integer_async", F_GetIntegerAsync, 2},
        {"get_string", F_GetString, 2},
        {"get_string_async", F_GetStringAsync, 2},
        {"get_login_async", F_GetLoginAsync, 2},
        {"get_open_filename", F_GetOpenFilename, 2},
        {"get_save_filename", F_GetSaveFilename, 2},
        {"get_open_filename_ext", F_GetOpenFilenameExt, 4},
        {"get_save_filename_ext", F_GetSaveFilenameExt, 4},
        {"keyboard_get_numlock", F_KeyboardGetNumlock, 0},
        {"keyboard_set_numlock", F_KeyboardSetNumlock, 1},
        {"keyboard_key_press", F_KeyboardKeyPress, 1},
        {"keyboard_key_release", F_KeyboardKeyRelease, 1},
        {"keyboard_set_map", F_KeyboardSetMap, 2},
        {"keyboard_get_map", F_KeyboardGetMap, 1},
        {"keyboard_unset_map", F_KeyboardUnsetMap, 0},
        {"keyboard_check", F_KeyboardCheck, 1},
        {"keyboard_check_pressed", F_KeyboardCheckPressed, 1},
        {"keyboard_check_released", F_KeyboardCheckReleased, 1},
        {"keyboard_check_direct", F_KeyboardCheckDirect, 1},
        {"mouse_check_button", F_MouseCheckButton, 1},
        {"mouse_check_button_pressed", F_MouseCheckButtonPressed, 1},
        {"mouse_check_button_released", F_MouseCheckButtonReleased, 1},
        {"mouse_wheel_up", F_MouseWheelUp, 0},
        {"mouse_wheel_down", F_MouseWheelDown, 0},
        {"keyboard_virtual_show", F_KeyboardVirtualShow, 4},
        {"keyboard_virtual_hide", F_KeyboardVirtualHide, 0},
        {"keyboard_virtual_status", F_KeyboardVirtualStatus, 0},
        {"keyboard_virtual_height", F_KeyboardVirtualHeight, 0},
        {"keyboard_virtual_set_position", F_KeyboardVirtualSetPosition, 2},
        {"keyboard_clear", F_KeyboardClear, 1},
        {"mouse_clear", F_MouseClear, 1},
        {"io_clear", F_IoClear, 0},
        {"device_mouse_dbclick_enable", F_DeviceMouseDbclickEnable, 0},
        {"browser_input_capture", F_BrowserInputCapture, 1},
    };
    for (const Entry& e : kEntries) Function_Add(e.name, e.function, e.args, 1);
}

namespace {
constexpr BuiltinFunctionEntry kDeviceMouseBuiltins[] = {
    {"virtual_key_add", F_VirtualKeyAdd, 5},
    {"virtual_key_delete", F_VirtualKeyDelete, 1},
    {"virtual_key_show", F_VirtualKeyShow, 1},
    {"virtual_key_hide", F_VirtualKeyHide, 1},
    {"device_mouse_check_button", F_DeviceMouseCheckButton, 2},
    {"device_mouse_check_button_pressed", F_DeviceMouseCheckButtonPressed, 2},
    {"device_mouse_check_button_released", F_DeviceMouseCheckButtonReleased, 2},
    {"device_mouse_x", F_DeviceMouseX, 1},
    {"device_mouse_y", F_DeviceMouseY, 1},
};
}  // namespace

std::span<const BuiltinFunctionEntry> DeviceMouseFunctions_Builtins() { return kDeviceMouseBuiltins; }

void DeviceMouseFunctions_Register() {
    for (const BuiltinFunctionEntry& b : kDeviceMouseBuiltins) Function_Add(b.name, b.function, b.argCount, 1);
}
