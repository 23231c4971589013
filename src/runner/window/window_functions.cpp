#include "runner/window/window_functions.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/refstring.h"
#include "runner/core/value_helpers.h"
#include "runner/window/display_state.h"
#include "runner/window/window.h"

namespace {

void SetPointer(RValue& result, uint64_t pointer) {
    RValue_Release(&result);
    result.i64 = static_cast<int64_t>(pointer);
    result.flags = 0;
    result.kind = KIND_PTR;
}

// The window as the windowing layer names it (0 without a window).
void F_WindowHandle(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetPointer(result, g_pWindowState->handle);
}

// The graphics device; null while the display code has made none.
void F_WindowDevice(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetPointer(result, reinterpret_cast<uintptr_t>(Display_Device()));
}

void F_ClipboardHasText(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetReal(result, Clipboard_HasText() ? 1 : 0);
}

void F_ClipboardGetText(RValue& result, CInstance*, CInstance*, int, RValue*) {
    const std::string text = Clipboard_GetText();
    RValue_SetStringCopy(&result, text.c_str());
}

void F_ClipboardSetText(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return Builtin_SetReal(result, 0);
    const char* text = ZZGS(args, 0);
    Clipboard_SetText(text, text ? std::strlen(text) : 0);
}

}  // namespace

void WindowFunctions_Register() {
    Function_Add("window_handle", F_WindowHandle, 0, 1);
    Function_Add("window_device", F_WindowDevice, 0, 1);
}

void ClipboardFunctions_Register() {
    Function_Add("clipboard_has_text", F_ClipboardHasText, 0, 1);
    Function_Add("clipboard_get_text", F_ClipboardGetText, 0, 1);
    Function_Add("clipboard_set_text", F_ClipboardSetText, 1, 1);
}
