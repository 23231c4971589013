#include "runner/run/display_functions.h"

#include <vector>

#include "platform/time/timing.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/array.h"
#include "runner/core/refstring.h"
#include "runner/core/value_helpers.h"
#include "runner/gfx/device.h"
#include "runner/input/virtual_desktop.h"
#include "runner/run/frame_loop.h"
#include "runner/run/process.h"
#include "runner/window/display_state.h"
#include "runner/window/view_mapping.h"
#include "runner/window/window.h"
#include "runner/window/window_functions.h"

namespace {

#define KV_BUILTIN(name) \
    void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, [[maybe_unused]] int argc, \
              [[maybe_unused]] RValue* args)

void SetUndefined(RValue& result) {
    RValue_Release(&result);
    result.i64 = 0;
    result.flags = 0;
    result.kind = KIND_UNDEFINED;
}

// ---- display ------------------------------------------------------------------------

KV_BUILTIN(F_DisplayGetWidth) { Builtin_SetReal(result, Display_GetActualWidth()); }
KV_BUILTIN(F_DisplayGetHeight) { Builtin_SetReal(result, Display_GetActualHeight()); }
KV_BUILTIN(F_DisplayGetFrequency) { Builtin_SetReal(result, Display_GetFrequency()); }
// Every display here is landscape.
KV_BUILTIN(F_DisplayGetOrientation) { Builtin_SetReal(result, 0); }
// Played-back input and runs without a display have a desktop of their own.
int32_t DesktopMouse(bool y) {
    if (!VirtualDesktop_Active()) return y ? Display_GetMouseY() : Display_GetMouseX();
    int32_t mx = 0, my = 0;
    VirtualDesktop_GetMouse(&mx, &my);
    return y ? my : mx;
}
KV_BUILTIN(F_DisplayMouseGetX) { Builtin_SetReal(result, DesktopMouse(false)); }
KV_BUILTIN(F_DisplayMouseGetY) { Builtin_SetReal(result, DesktopMouse(true)); }
KV_BUILTIN(F_DisplayMouseSet) {
    if (argc < 2) return;
    if (VirtualDesktop_Active()) VirtualDesktop_SetMouse(ZZGI32(args, 0), ZZGI32(args, 1));
    else Display_SetMouse(ZZGI32(args, 0), ZZGI32(args, 1));
}

// window_get_visible_rects(x1, y1, x2, y2): 8 reals per monitor, the part of
// the rectangle on it (zeros when none) then the monitor's own rectangle.
KV_BUILTIN(F_WindowGetVisibleRects) {
    if (argc < 4) return;
    std::vector<double> list;
    const int32_t count = Display_ListWithOverlap(ZZGR(args, 0), ZZGR(args, 1), ZZGR(args, 2), ZZGR(args, 3), &list);
    ArrayRecord* array = RValue_NewOwnedArray(&result);
    if (!array || !Array_Resize(array, count * 8)) return;
    for (int32_t i = 0; i < count * 8; ++i) RValue_InitReal(Array_ElementPtr(array, i), list[size_t(i)]);
}

KV_BUILTIN(F_DisplayGetSleepMargin) { Builtin_SetReal(result, Timing_GetSleepMargin()); }
KV_BUILTIN(F_DisplaySetSleepMargin) {
    if (argc < 1) return;
    Timing_SetSleepMargin(ZZGI32(args, 0));
}
KV_BUILTIN(F_DisplayGetTimingMethod) { Builtin_SetReal(result, g_FramePacing.timingMethod); }
KV_BUILTIN(F_DisplaySetTimingMethod) {
    if (argc < 1) return;
    Display_SetTimingMethodChecked(ZZGI32(args, 0));
}

// display_reset(aa [, vsync]): the multisample level and vertical sync the
// next display reset uses; the reset comes before the next frame. Scripts
// often pass only the level: vsync is then off.
KV_BUILTIN(F_DisplayReset) {
    if (argc < 1) return;
    Display_SetMultisample(ZZGI32(args, 0) & 0xFF);
    Display_SetVSync(argc >= 2 && ZZGB(args, 1));
    g_DisplayState.windowResizeCountdown = 1;
}

// No system bars and no alternate sync here.
KV_BUILTIN(F_ReturnsZero) { Builtin_SetReal(result, 0); }

// ---- window -------------------------------------------------------------------------

KV_BUILTIN(F_DoesNothing) {}
KV_BUILTIN(F_AlwaysZero) { Builtin_SetReal(result, 0); }
KV_BUILTIN(F_AlwaysOne) { Builtin_SetReal(result, 1); }

KV_BUILTIN(F_WindowGetFullscreen) { Builtin_SetReal(result, Window_GetFullscreen() ? 1 : 0); }
KV_BUILTIN(F_WindowSetFullscreen) {
    if (argc >= 1) Window_SetFullscreen(ZZGB(args, 0));
}
KV_BUILTIN(F_WindowEnableBorderless) {
    if (argc >= 1) Window_SetBorderlessFullscreen(ZZGB(args, 0));
}
KV_BUILTIN(F_WindowGetBorderless) { Builtin_SetReal(result, Window_GetBorderlessFullscreen() ? 1 : 0); }
KV_BUILTIN(F_WindowGetShowBorder) { Builtin_SetReal(result, Window_GetShowBorder() ? 1 : 0); }
KV_BUILTIN(F_WindowSetShowBorder) {
    if (argc >= 1) Window_SetShowBorder(ZZGB(args, 0));
}
KV_BUILTIN(F_WindowGetCaption) { RValue_SetStringCopy(&result, Window_GetCaption()); }
KV_BUILTIN(F_WindowSetCaption) {
    if (argc < 1) return;
    const char* text = ZZGS(args, 0);
    Window_SetCaption(text ? text : "");
}
KV_BUILTIN(F_WindowGetCursor) { Builtin_SetReal(result, Window_GetCursor()); }
KV_BUILTIN(F_WindowSetCursor) {
    if (argc >= 1) Window_SetCursor(ZZGI32(args, 0));
}
KV_BUILTIN(F_WindowGetColour) { Builtin_SetReal(result, Window_GetColour()); }
KV_BUILTIN(F_WindowSetColour) {
    if (argc >= 1) Window_SetColour(uint32_t(ZZGI32(args, 0)));
}
KV_BUILTIN(F_WindowSetPosition) {
    if (argc >= 2) Window_SetPosition(ZZGI32(args, 0), ZZGI32(args, 1));
}
KV_BUILTIN(F_WindowSetSize) {
    if (argc >= 2) Window_SetSize(ZZGI32(args, 0), ZZGI32(args, 1));
}
KV_BUILTIN(F_WindowSetRectangle) {
    if (argc >= 4) Window_SetRectangle(ZZGI32(args, 0), ZZGI32(args, 1), ZZGI32(args, 2), ZZGI32(args, 3));
}
KV_BUILTIN(F_WindowCenter) { Window_Center(); }
KV_BUILTIN(F_WindowGetX) { Builtin_SetReal(result, Window_GetX()); }
KV_BUILTIN(F_WindowGetY) { Builtin_SetReal(result, Window_GetY()); }
KV_BUILTIN(F_WindowGetWidth) { Builtin_SetReal(result, Window_GetClientWidth()); }
KV_BUILTIN(F_WindowGetHeight) { Builtin_SetReal(result, Window_GetClientHeight()); }
KV_BUILTIN(F_WindowSetMinWidth) {
    if (argc >= 1) Window_SetMinWidth(ZZGI32(args, 0));
}
KV_BUILTIN(F_WindowSetMaxWidth) {
    if (argc >= 1) Window_SetMaxWidth(ZZGI32(args, 0));
}
KV_BUILTIN(F_WindowSetMinHeight) {
    if (argc >= 1) Window_SetMinHeight(ZZGI32(args, 0));
}
KV_BUILTIN(F_WindowSetMaxHeight) {
    if (argc >= 1) Window_SetMaxHeight(ZZGI32(args, 0));
}
KV_BUILTIN(F_WindowMinimise) {
    Window_Minimise();
    SetUndefined(result);
}
KV_BUILTIN(F_WindowRestore) {
    Window_Restore();
    SetUndefined(result);
}
KV_BUILTIN(F_WindowMouseGetX) { Builtin_SetReal(result, Window_GetMouseX()); }
KV_BUILTIN(F_WindowMouseGetY) { Builtin_SetReal(result, Window_GetMouseY()); }
KV_BUILTIN(F_WindowMouseSet) {
    if (argc >= 2) Window_SetMousePosition(ZZGI32(args, 0), ZZGI32(args, 1));
}
KV_BUILTIN(F_WindowMouseGetDeltaX) { Builtin_SetReal(result, Window_GetMouseDeltaX()); }
KV_BUILTIN(F_WindowMouseGetDeltaY) { Builtin_SetReal(result, Window_GetMouseDeltaY()); }
KV_BUILTIN(F_WindowMouseGetLocked) { Builtin_SetBool(result, Window_GetMouseLocked()); }
KV_BUILTIN(F_WindowMouseSetLocked) {
    if (argc >= 1) Window_SetMouseLocked(ZZGB(args, 0));
}

// The mouse through one view port (0 for a port that maps nothing).
KV_BUILTIN(F_WindowViewMouseGetX) {
    if (argc < 1) return;
    int32_t x = 0, y = 0;
    View_WindowToRoomForView(ZZGI32(args, 0), Window_GetMouseX(), Window_GetMouseY(), &x, &y, true);
    Builtin_SetReal(result, x);
}
KV_BUILTIN(F_WindowViewMouseGetY) {
    if (argc < 1) return;
    int32_t x = 0, y = 0;
    View_WindowToRoomForView(ZZGI32(args, 0), Window_GetMouseX(), Window_GetMouseY(), &x, &y, true);
    Builtin_SetReal(result, y);
}
KV_BUILTIN(F_WindowViewsMouseGetX) { Builtin_SetReal(result, Input_GetDeviceMouseRoomX(0)); }
KV_BUILTIN(F_WindowViewsMouseGetY) { Builtin_SetReal(result, Input_GetDeviceMouseRoomY(0)); }

#undef KV_BUILTIN

}  // namespace

bool Display_SetTimingMethodChecked(int32_t method) {
    if (method < TIMING_METHOD_SLEEP || method > TIMING_METHOD_PACED_VBLANK) return false;
    Run_SetTimingMethod(method);
    return true;
}

void DisplayFunctions_Register() {
    Function_Add("display_get_width", F_DisplayGetWidth, 0, 1);
    Function_Add("display_get_height", F_DisplayGetHeight, 0, 1);
    Function_Add("display_get_frequency", F_DisplayGetFrequency, 0, 1);
    Function_Add("display_get_orientation", F_DisplayGetOrientation, 0, 1);
    Function_Add("window_get_visible_rects", F_WindowGetVisibleRects, 4, 1);
    Function_Add("display_mouse_get_x", F_DisplayMouseGetX, 0, 1);
    Function_Add("display_mouse_get_y", F_DisplayMouseGetY, 0, 1);
    Function_Add("display_mouse_set", F_DisplayMouseSet, 2, 1);
}

void WindowDisplayFunctions_Register() {
    Function_Add("display_set_windows_alternate_sync", F_ReturnsZero, 1, 1);
    Function_Add("display_set_ui_visibility", F_ReturnsZero, 1, 1);
    Function_Add("display_reset", F_DisplayReset, 1, 1);
    Function_Add("display_set_timing_method", F_DisplaySetTimingMethod, 1, 1);
    Function_Add("display_get_timing_method", F_DisplayGetTimingMethod, 0, 1);
    Function_Add("display_set_sleep_margin", F_DisplaySetSleepMargin, 1, 1);
    Function_Add("display_get_sleep_margin", F_DisplayGetSleepMargin, 0, 1);

    Function_Add("window_set_visible", F_DoesNothing, 1, 1);
    Function_Add("window_get_visible", F_AlwaysOne, 0, 1);
    Function_Add("window_set_fullscreen", F_WindowSetFullscreen, 1, 1);
    Function_Add("window_get_fullscreen", F_WindowGetFullscreen, 0, 1);
    Function_Add("window_enable_borderless_fullscreen", F_WindowEnableBorderless, 1, 1);
    Function_Add("window_get_borderless_fullscreen", F_WindowGetBorderless, 0, 1);
    Function_Add("window_set_showborder", F_WindowSetShowBorder, 1, 1);
    Function_Add("window_get_showborder", F_WindowGetShowBorder, 0, 1);
    Function_Add("window_set_showicons", F_DoesNothing, 1, 1);
    Function_Add("window_get_showicons", F_AlwaysZero, 0, 1);
    Function_Add("window_set_stayontop", F_DoesNothing, 1, 1);
    Function_Add("window_get_stayontop", F_AlwaysZero, 0, 1);
    Function_Add("window_set_sizeable", F_DoesNothing, 1, 1);
    Function_Add("window_get_sizeable", F_AlwaysZero, 0, 1);
    Function_Add("window_set_caption", F_WindowSetCaption, 1, 1);
    Function_Add("window_get_caption", F_WindowGetCaption, 0, 1);
    Function_Add("window_set_cursor", F_WindowSetCursor, 1, 1);
    Function_Add("window_get_cursor", F_WindowGetCursor, 0, 1);
    Function_Add("window_set_colour", F_WindowSetColour, 1, 1);
    Function_Add("window_set_color", F_WindowSetColour, 1, 1);
    Function_Add("window_get_colour", F_WindowGetColour, 0, 1);
    Function_Add("window_get_color", F_WindowGetColour, 0, 1);
    Function_Add("window_set_position", F_WindowSetPosition, 2, 1);
    Function_Add("window_set_size", F_WindowSetSize, 2, 1);
    Function_Add("window_set_rectangle", F_WindowSetRectangle, 4, 1);
    Function_Add("window_center", F_WindowCenter, 0, 1);
    Function_Add("window_default", F_DoesNothing, 0, 1);
    Function_Add("window_get_x", F_WindowGetX, 0, 1);
    Function_Add("window_get_y", F_WindowGetY, 0, 1);
    Function_Add("window_get_width", F_WindowGetWidth, 0, 1);
    Function_Add("window_get_height", F_WindowGetHeight, 0, 1);
    Function_Add("window_set_min_width", F_WindowSetMinWidth, 1, 1);
    Function_Add("window_set_max_width", F_WindowSetMaxWidth, 1, 1);
    Function_Add("window_set_min_height", F_WindowSetMinHeight, 1, 1);
    Function_Add("window_set_max_height", F_WindowSetMaxHeight, 1, 1);
    Function_Add("window_minimise", F_WindowMinimise, 0, 1);
    Function_Add("window_minimize", F_WindowMinimise, 0, 1);
    Function_Add("window_restore", F_WindowRestore, 0, 1);
    Function_Add("window_mouse_get_x", F_WindowMouseGetX, 0, 1);
    Function_Add("window_mouse_get_y", F_WindowMouseGetY, 0, 1);
    Function_Add("window_mouse_set", F_WindowMouseSet, 2, 1);
    Function_Add("window_mouse_get_delta_x", F_WindowMouseGetDeltaX, 0, 1);
    Function_Add("window_mouse_get_delta_y", F_WindowMouseGetDeltaY, 0, 1);
    Function_Add("window_mouse_get_locked", F_WindowMouseGetLocked, 0, 1);
    Function_Add("window_mouse_set_locked", F_WindowMouseSetLocked, 1, 1);
    Function_Add("window_view_mouse_get_x", F_WindowViewMouseGetX, 1, 1);
    Function_Add("window_view_mouse_get_y", F_WindowViewMouseGetY, 1, 1);
    Function_Add("window_view_mouse_set", F_DoesNothing, 3, 1);
    Function_Add("window_views_mouse_get_x", F_WindowViewsMouseGetX, 0, 1);
    Function_Add("window_views_mouse_get_y", F_WindowViewsMouseGetY, 0, 1);
    Function_Add("window_views_mouse_set", F_DoesNothing, 2, 1);

    WindowFunctions_Register();
}
