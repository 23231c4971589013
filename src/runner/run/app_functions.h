// The application-surface switches, GUI size and mapping, raw and GUI-mapped
// device positions, window focus and the one-frame pause event, device tilt,
// the on-screen keypad, the microsecond timer, kvl_release_mode and
// code_is_compiled. Main thread only.
#pragma once
#include <cstdint>
#include <span>

#include "runner/code/builtins.h"

// The family's builtins (virtual keys and the device buttons are the input
// floor's), in no particular order: the system family's order places them.
std::span<const BuiltinFunctionEntry> AppFunctions_Builtins();

// Once a frame before its events: a pause the window raised since the last
// frame is seen by os_is_paused for exactly this frame.
void OS_UpdatePauseEvent();
bool OS_IsPaused();
// Back to the state at start (no pause pending or seen).
void AppFunctions_Reset();

// A window point in GUI coordinates (the window-to-GUI mapping, unfloored).
void Gui_FromWindow(float x, float y, float* guiX, float* guiY);
// Device 0-9's window position; 0 for any other device.
int32_t Input_GetDeviceWindowX(int32_t device);
int32_t Input_GetDeviceWindowY(int32_t device);
// Logical pixels per inch of the screen; 96 when it cannot be told.
double Display_GetDpiX();
double Display_GetDpiY();
