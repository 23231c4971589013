#include "runner/run/app_functions.h"

#include <cmath>

#include "platform/window/window.h"
#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/game_clock.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/core/array.h"
#include "runner/data/command_line.h"
#include "runner/gfx/device.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/vertex_buffer.h"
#include "runner/input/input_state.h"
#include "runner/run/process.h"
#include "runner/run/room_views.h"
#include "runner/window/display_state.h"
#include "runner/window/window.h"

namespace {

constexpr float kNoOffset = 2147483648.0f;

bool g_pauseRequested = false;
bool g_paused = false;

void SetReal(RValue& r, double x) { Builtin_SetReal(r, x); }

// ---- application surface ----

void F_AppSurfaceEnable(RValue&, CInstance*, CInstance*, int, RValue* args) {
    DisplayState& d = g_DisplayState;
    if (d.appSurfaceEnable) {
        d.appSurfaceSavedWidth = d.appSurfaceWidth;
        d.appSurfaceSavedHeight = d.appSurfaceHeight;
    }
    d.appSurfaceEnable = ZZGR(args, 0) > 0.5;
}
void F_AppSurfaceIsEnabled(RValue& r, CInstance*, CInstance*, int, RValue*) {
    SetReal(r, g_DisplayState.appSurfaceEnable ? 1 : 0);
}
void F_AppSurfaceDrawEnable(RValue&, CInstance*, CInstance*, int, RValue* args) {
    g_DisplayState.appSurfaceDrawEnable = ZZGR(args, 0) > 0.5;
}
void F_AppSurfaceIsDrawEnabled(RValue& r, CInstance*, CInstance*, int, RValue*) {
    SetReal(r, g_DisplayState.appSurfaceDrawEnable ? 1 : 0);
}
void F_ApplicationGetPosition(RValue& r, CInstance*, CInstance*, int, RValue*) {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Window_GetAppSurfaceRect(&x1, &y1, &x2, &y2);
    RValue_Release(&r);
    RValue_CreateRealArray(&r, 4, double(x1), double(y1), double(x2), double(y2));
}

// ---- GUI ----

// The GUI matrices follow the settings once graphics have started.
void UpdateGuiTransform() {
    if (Display_Device()) Display_UpdateGuiTransform();
}

void F_DisplaySetGuiSize(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    g_Gui.width = ZZGI32(args, 0);
    g_Gui.height = ZZGI32(args, 1);
    g_Gui.maximise = false;
    g_Gui.scaleX = g_Gui.scaleY = 1.0f;
    g_Gui.offsetX = g_Gui.offsetY = kNoOffset;
    UpdateGuiTransform();
    SetReal(r, 0);
}

void F_DisplaySetGuiMaximise(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    g_Gui.maximise = true;
    g_Gui.offsetX = g_Gui.offsetY = kNoOffset;
    g_Gui.scaleX = g_Gui.scaleY = 1.0f;
    g_Gui.width = g_Gui.height = -1;
    // (-1, -1) means maximised at scale 1.
    if (!(argc == 2 && ZZGF(args, 0) == -1.0f && ZZGF(args, 1) == -1.0f)) {
        if (argc >= 1) g_Gui.scaleX = ZZGF(args, 0);
        if (argc >= 2) g_Gui.scaleY = ZZGF(args, 1);
        if (argc >= 3) g_Gui.offsetX = ZZGF(args, 2);
        if (argc >= 4) g_Gui.offsetY = ZZGF(args, 3);
    }
    UpdateGuiTransform();
}

int32_t GuiBase(bool horizontal) {
    const int32_t set = horizontal ? g_Gui.width : g_Gui.height;
    if (set >= 0) return set;
    const int32_t app = Surface_ApplicationSurface();
    if (g_Gui.maximise || !Surface_Exists(app))
        return horizontal ? Display_BackBufferWidth() : Display_BackBufferHeight();
    return horizontal ? Surface_GetWidth(app) : Surface_GetHeight(app);
}
template <bool Horizontal>
void F_DisplayGetGuiSize(RValue& r, CInstance*, CInstance*, int, RValue*) {
    float scale = Horizontal ? g_Gui.scaleX : g_Gui.scaleY;
    if (scale == 0) scale = 1;
    SetReal(r, std::trunc(double(GuiBase(Horizontal)) / scale));
}

template <bool Horizontal>
void F_DisplayGetDpi(RValue& r, CInstance*, CInstance*, int, RValue*) {
    SetReal(r, Horizontal ? Display_GetDpiX() : Display_GetDpiY());
}

// ---- devices ----

bool ValidDevice(int32_t device) { return device >= 0 && device < kInputDevices; }

template <bool Horizontal>
void F_DeviceMouseRaw(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    const int32_t device = ZZGI32(args, 0);
    SetReal(r, Horizontal ? Input_GetDeviceWindowX(device) : Input_GetDeviceWindowY(device));
}

template <bool Horizontal>
void F_DeviceMouseToGui(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    const int32_t device = ZZGI32(args, 0);
    if (!ValidDevice(device)) return;
    float m[16], inverse[16];
    Gui_ComputeMatrices(m, inverse, nullptr);
    const float wx = float(g_IOFrame.deviceX[device]), wy = float(g_IOFrame.deviceY[device]);
    const float v = Horizontal ? wx * inverse[0] + wy * inverse[4] + inverse[12]
                               : wx * inverse[1] + wy * inverse[5] + inverse[13];
    SetReal(r, std::floor(v));
}

// Nothing on this platform reports tilt or an on-screen keypad.
void F_Zero(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, 0); }

void F_OsIsPaused(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, g_paused ? 1 : 0); }
void F_WindowHasFocus(RValue& r, CInstance*, CInstance*, int, RValue*) {
    SetReal(r, g_pWindowState && g_pWindowState->hasFocus ? 1 : 0);
}
void F_GetTimer(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, double(GameClock_Micros())); }
void F_CodeIsCompiled(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, 1); }

// kvl_release_mode(on): debug checks stay on for an argument below 0.5.
void F_ReleaseMode(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const bool checked = ZZGR(args, 0) < 0.5;
    // A live wallpaper keeps its checks whatever the game asks.
    if (g_RunSettings.wallpaper) return;
    Runner_SetReleaseMode(checked);
    VertexFunctions_SelectFast(checked);
}

constexpr BuiltinFunctionEntry kAppBuiltins[] = {
    {"get_timer", F_GetTimer, 0},
    {"code_is_compiled", F_CodeIsCompiled, 0},
    {"display_get_dpi_x", F_DisplayGetDpi<true>, 0},
    {"display_get_dpi_y", F_DisplayGetDpi<false>, 0},
    {"display_set_gui_size", F_DisplaySetGuiSize, 2},
    {"display_get_gui_width", F_DisplayGetGuiSize<true>, 0},
    {"display_get_gui_height", F_DisplayGetGuiSize<false>, 0},
    {"display_set_gui_maximise", F_DisplaySetGuiMaximise, 2},
    {"display_set_gui_maximize", F_DisplaySetGuiMaximise, 2},
    {"Zuzo_IsKeypadOpen", F_Zero, 0},
    {"device_mouse_raw_x", F_DeviceMouseRaw<true>, 1},
    {"device_mouse_raw_y", F_DeviceMouseRaw<false>, 1},
    {"device_mouse_x_to_gui", F_DeviceMouseToGui<true>, 1},
    {"device_mouse_y_to_gui", F_DeviceMouseToGui<false>, 1},
    {"device_get_tilt_x", F_Zero, 0},
    {"device_get_tilt_y", F_Zero, 0},
    {"device_get_tilt_z", F_Zero, 0},
    {"device_is_keypad_open", F_Zero, 0},
    {"os_is_paused", F_OsIsPaused, 0},
    {"window_has_focus", F_WindowHasFocus, 0},
    {"kvl_release_mode", F_ReleaseMode, 1},
    {"application_surface_draw_enable", F_AppSurfaceDrawEnable, 1},
    {"application_surface_is_draw_enabled", F_AppSurfaceIsDrawEnabled, 0},
    {"application_get_position", F_ApplicationGetPosition, 0},
    {"application_surface_enable", F_AppSurfaceEnable, 1},
    {"application_surface_is_enabled", F_AppSurfaceIsEnabled, 0},
};

}  // namespace

std::span<const BuiltinFunctionEntry> AppFunctions_Builtins() { return kAppBuiltins; }

void OS_UpdatePauseEvent() {
    KV_ASSERT(Thread_IsMain());
    if (Window_TakePauseEvent()) g_pauseRequested = true;
    if (g_pauseRequested) {
        SystemConsole.Output("Pause event has been registered for this frame\n");
        g_paused = true;
        g_pauseRequested = false;
    } else if (g_paused) {
        SystemConsole.Output("Pause event has been unregistered\n");
        g_paused = false;
    }
}

bool OS_IsPaused() {
    KV_ASSERT(Thread_IsMain());
    return g_paused;
}

void AppFunctions_Reset() {
    KV_ASSERT(Thread_IsMain());
    g_pauseRequested = g_paused = false;
}

void Gui_FromWindow(float x, float y, float* guiX, float* guiY) {
    KV_ASSERT(Thread_IsMain());
    float m[16], inverse[16];
    Gui_ComputeMatrices(m, inverse, nullptr);
    *guiX = x * inverse[0] + y * inverse[4] + inverse[12];
    *guiY = x * inverse[1] + y * inverse[5] + inverse[13];
}

int32_t Input_GetDeviceWindowX(int32_t device) {
    KV_ASSERT(Thread_IsMain());
    return ValidDevice(device) ? g_IOFrame.deviceX[device] : 0;
}
int32_t Input_GetDeviceWindowY(int32_t device) {
    KV_ASSERT(Thread_IsMain());
    return ValidDevice(device) ? g_IOFrame.deviceY[device] : 0;
}

double Display_GetDpiX() {
    KV_ASSERT(Thread_IsMain());
    float x = 0, y = 0;
    return PlatformDisplay_GetDpi(0, &x, &y) && x > 0 ? double(x) : 96.0;
}
double Display_GetDpiY() {
    KV_ASSERT(Thread_IsMain());
    float x = 0, y = 0;
    return PlatformDisplay_GetDpi(0, &x, &y) && y > 0 ? double(y) : 96.0;
}
