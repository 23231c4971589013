// The game-controller layer: the attached joysticks and pads with their raw
// axes, buttons and hats, the pads the system knows as Xbox-style pads read in
// that pad's own layout, rumble, and the system's own list of controller
// mapping lines. Devices are named by an id that stays the same while the
// device stays attached. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PlatformPadInfo {
    int32_t id = -1;
    char name[128] = {};
    uint8_t guid[16] = {};  // the hardware GUID, bus first
    uint16_t vendor = 0, product = 0;
    bool xboxStyle = false;  // the system reads it as an Xbox 360 or Xbox One pad
    int32_t axes = 0, buttons = 0, hats = 0;
};

// An Xbox-style pad in its own layout: the button word (bit 0 d-pad up, 1
// down, 2 left, 3 right, 4 start, 5 back, 6 left stick, 7 right stick, 8 left
// shoulder, 9 right shoulder, 12 A, 13 B, 14 X, 15 Y), the triggers
// 0..255 and the sticks with y positive upwards.
struct PlatformXPadState {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0, rightTrigger = 0;
    int16_t leftX = 0, leftY = 0, rightX = 0, rightY = 0;
};

// Starts the joystick subsystem (once; later calls answer the first result).
bool PlatformPad_Init();
// Starts it as PlatformPad_Init does, on a thread of its own, and reads the
// system's mapping list there: SDL's device scan and its list take
// milliseconds, which pass while the data file loads. Nothing when it has
// started already. Every call of this layer waits for that thread first, and
// so do the window's start, a message box and the audio device's start: SDL
// starts one subsystem at a time, and nothing else of it may run meanwhile.
void PlatformPad_StartInBackground();
// Waits for a background start (at once when none is under way).
void PlatformPad_WaitForStart();
bool PlatformPad_Started();
// Closes every device and stops the subsystem.
void PlatformPad_Quit();
// Takes the devices' latest values in (without a window's event loop too).
void PlatformPad_Update();

// The attached devices in system order: at most `max` written, the count of
// attached devices returned.
int32_t PlatformPad_Enumerate(PlatformPadInfo* out, int32_t max);
// Raw values of an attached device: axes -32768..32767, buttons 0/1, hats
// (bit 0 up, 1 right, 2 down, 3 left). Counts above the device's own read 0.
// False when the device is gone.
bool PlatformPad_ReadRaw(int32_t id, int16_t* axes, int32_t axisCount, uint8_t* buttons, int32_t buttonCount,
                         uint8_t* hats, int32_t hatCount);
// An Xbox-style pad's state; false when the device is gone or is no such pad.
bool PlatformPad_ReadXPad(int32_t id, PlatformXPadState* state);
// Motor speeds 0..65535; false when the device cannot rumble or is gone.
bool PlatformPad_Rumble(int32_t id, uint16_t low, uint16_t high);
// Forgets the device's open handles (it may have been unplugged).
void PlatformPad_Close(int32_t id);

// The system's controller mapping lines ("guid,name,bindings"): its own
// list, without SDL_GAMECONTROLLERCONFIG, which the runner enters itself. The
// list a background start read, the first time after it; else the list now.
std::vector<std::string> PlatformPad_TakeMappings();

// Virtual devices for tests: made attached; their values are set by hand.
struct PlatformVirtualPad {
    bool gamepad = false;  // a game controller (Xbox-style with the right vendor and product)
    int32_t axes = 0, buttons = 0, hats = 0;
    uint16_t vendor = 0, product = 0;
    const char* name = "Virtual pad";
};
// The new device's id, or -1.
int32_t PlatformPad_AttachVirtual(const PlatformVirtualPad& pad);
void PlatformPad_DetachVirtual(int32_t id);
void PlatformPad_SetVirtualAxis(int32_t id, int32_t axis, int16_t value);
void PlatformPad_SetVirtualButton(int32_t id, int32_t button, bool down);
void PlatformPad_SetVirtualHat(int32_t id, int32_t hat, uint8_t value);
// The last motor speeds a virtual device was asked for (0, 0 before any).
void PlatformPad_VirtualRumble(int32_t id, uint16_t* low, uint16_t* high);
