// The keyboard and mouse event passes of the frame's update: Keyboard,
// KeyPress and KeyRelease events from the frame's key state; Mouse events on
// the instances under the mouse, global button events, enter and leave, and
// the wheel. Only device 0 produces Mouse events. Main thread, inside the frame.
#pragma once
#include <cstdint>

// Mouse event subtypes.
enum : int32_t {
    MOUSE_EVENT_NO_BUTTON = 3,
    MOUSE_EVENT_ENTER = 10,
    MOUSE_EVENT_LEAVE = 11,
    MOUSE_EVENT_WHEEL_UP = 60,
    MOUSE_EVENT_WHEEL_DOWN = 61,
};

// Space flags of an instance that choose the point its mouse events test.
constexpr uint32_t kInstanceGuiSpace = 0x4000000;
constexpr uint32_t kInstanceViewSpace = 0x2000000;

// Main thread only.
void HandleKeyboard();
// Main thread only.
void HandleMouse();
// Performs the event on every instance of every object that handles it,
// skipping instances created during the pass.
void Input_PerformEvent(int32_t type, int32_t subtype);
void Mouse_InstanceEvent(int32_t subtype);
void Mouse_EnterLeave();

// Whether the window is visible (null: it is). The debug overlay's hold on
// the keyboard and the mouse is DebugOverlay_WantsKeyboard and
// DebugOverlay_WantsMouse (base debug_hooks.h).
struct InputFocusHooks {
    bool (*windowVisible)();
};
void Input_SetFocusHooks(const InputFocusHooks& hooks);
