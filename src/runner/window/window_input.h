// The handlers the window procedure hands input messages to, and the reader
// of the positions the input layer keeps. The input layer (a floor above)
// installs them once the window exists; while they are null, input messages
// are dropped and positions read 0.
#pragma once
#include <cstdint>

constexpr int32_t kWindowInputDevices = 10;  // device 0 is the mouse

struct WindowInputHandlers {
    void (*keyDown)(int32_t vk, bool repeat);
    void (*keyUp)(int32_t vk);
    void (*character)(uint16_t unit);  // one UTF-16 code unit
    void (*buttonDown)(int32_t button, int32_t x, int32_t y);
    void (*buttonUp)(int32_t button, int32_t x, int32_t y);
    void (*mouseMove)(int32_t x, int32_t y);
    void (*wheel)(float notches);  // non-zero; positive turns away from the user
    // False: no slot for the pointer, the message goes to the system.
    bool (*pointerDown)(int32_t id, int32_t x, int32_t y);
    bool (*pointerUpdate)(int32_t id, int32_t x, int32_t y);
    bool (*pointerUp)(int32_t id, int32_t x, int32_t y);
    void (*releaseAllPointers)();  // the window lost the focus
    void (*appSwitched)();         // another application became active
    // The frame's window position of a device (0: the mouse).
    void (*devicePosition)(int32_t device, int32_t* x, int32_t* y);
};
extern WindowInputHandlers g_WindowInput;

// Device 0 to 9's window position for this frame; 0, 0 when no input layer.
void Window_DevicePosition(int32_t device, int32_t* x, int32_t* y);
