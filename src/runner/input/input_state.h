// The keyboard, mouse and pointer state. The window's messages write the
// pending copy as they arrive; IO_Update turns it into the frame copy once at
// the start of each frame, and everything that reads input during the frame
// (builtins, builtin variables, the event passes, gestures, virtual keys,
// recording) reads the frame copy only. Main thread only; no locks.
#pragma once
#include <cstdint>

constexpr int32_t kInputKeys = 256;
constexpr int32_t kInputDevices = 10;  // device 0 is the system mouse; 0 to 9 carry touch pointers
constexpr int32_t kInputButtons = 5;   // 1 left, 2 right, 3 middle, 4 and 5 the side buttons
constexpr int32_t kTypedTextSlots = 1025;  // the typed text and its terminating 0
constexpr int32_t kTypedTextRestart = 1023;
constexpr int32_t kPointerSlots = 128;

// A pointer slot's states: 0 free; any state with the sign bit set is in use.
constexpr int32_t kPointerDown = int32_t(0x80000003u);   // went down
constexpr int32_t kPointerMoved = int32_t(0x80000002u);  // down, moved or seen again
// Touch words: bit 0 pointer down; the cleared bit marks a button that
// mouse_clear forgot, which then reports no release.
constexpr uint32_t kTouchWordDown = 1u;
constexpr uint32_t kTouchWordCleared = 0x20000000u;

// Index of (device, button) in the button arrays; button 1..5.
constexpr int32_t IO_ButtonIndex(int32_t device, int32_t button) { return device * kInputButtons + (button - 1); }

struct PointerSlot {
    int32_t state;
    int32_t x;
    int32_t y;
    int32_t id;  // the system's pointer id; 0 for the mouse's left button, -1 after release
};

// What the frame reads.
struct IOFrameState {
    uint8_t keyHeld[kInputKeys];
    uint8_t keyPressed[kInputKeys];
    uint8_t keyReleased[kInputKeys];
    int32_t currentKey;  // keyboard_key
    int32_t lastKey;     // keyboard_lastkey
    int32_t lastChar;    // keyboard_lastchar
    int32_t typedText[kTypedTextSlots];  // keyboard_string as UTF-16 code units, ended by a 0
    // Extra any-key flags for the keyboard pass; only input playback sets them.
    uint8_t anyKeyPressed;
    uint8_t anyKeyReleased;
    uint8_t anyKeyHeld;
    int32_t keyMap[kInputKeys];  // virtual-key code to stored code
    int32_t mouseX;  // window client position of the mouse
    int32_t mouseY;
    int32_t deviceX[kInputDevices];
    int32_t deviceY[kInputDevices];
    int32_t mouseButton[kInputDevices];      // mouse_button
    int32_t mouseLastButton[kInputDevices];  // mouse_lastbutton
    uint8_t buttonHeld[kInputDevices * kInputButtons];
    uint8_t buttonPressed[kInputDevices * kInputButtons];
    uint8_t buttonReleased[kInputDevices * kInputButtons];
    uint8_t wheelUp[kInputDevices];
    uint8_t wheelDown[kInputDevices];
    float wheelDeltaX[kInputDevices];  // notches; no horizontal wheel is reported, so 0
    float wheelDeltaY[kInputDevices];
    int32_t mouseDeltaX;  // since the previous frame, or from the window centre while locked
    int32_t mouseDeltaY;
    int32_t previousMouseX;
    int32_t previousMouseY;
    int32_t lockCountdown;  // frames during which a locked mouse reports no movement
};

// What the window's messages write between frames. Buttons and wheel are
// device 0's.
struct IOPendingState {
    uint8_t keyHeld[kInputKeys];
    uint8_t keyPressed[kInputKeys];
    uint8_t keyReleased[kInputKeys];
    int32_t currentKey;
    int32_t lastKey;
    int32_t keyBeforeCurrent;
    int32_t lastChar;
    int32_t typedText[kTypedTextSlots];
    int32_t mouseX;
    int32_t mouseY;
    int32_t mouseButton;
    int32_t mouseLastButton;
    uint8_t buttonHeld[kInputButtons];
    uint8_t buttonPressed[kInputButtons];
    uint8_t buttonReleased[kInputButtons];
    uint8_t wheelUp;
    uint8_t wheelDown;
    float wheelDeltaX;
    float wheelDeltaY;
};

extern IOFrameState g_IOFrame;
extern IOPendingState g_IOPending;
extern int32_t g_IOTypedLength;  // shared by both copies
extern uint32_t g_IOTouchWord[kInputDevices];
extern uint32_t g_IOTouchWordPrevious[kInputDevices];
// Slot n of slots 0 to 9 feeds device n.
extern PointerSlot g_PointerTable[kPointerSlots];
// The table as it was at the top of this turn of the main loop (IO_TakePointerSnapshot).
extern PointerSlot g_PointerSnapshot[kPointerSlots];

// ---- what the window's messages call, as they arrive ---------------------------------
void IO_OnKeyDown(int32_t vk, bool repeat);
void IO_OnKeyUp(int32_t vk);
void IO_OnChar(uint16_t unit);  // one UTF-16 code unit
void IO_OnMouseButtonDown(int32_t button, int32_t x, int32_t y);
void IO_OnMouseButtonUp(int32_t button, int32_t x, int32_t y);
void IO_OnMouseMove(int32_t x, int32_t y);
void IO_OnWheel(float notchesY);  // the delta and then the up or down flag
void IO_OnWheelUp();
void IO_OnWheelDown();
// False when no slot is free: the message then goes to the system.
bool IO_OnPointerDown(int32_t id, int32_t x, int32_t y);
bool IO_OnPointerUpdate(int32_t id, int32_t x, int32_t y);
bool IO_OnPointerUp(int32_t id, int32_t x, int32_t y);
void IO_ReleaseAllPointers();

// ---- frame and lifetime -----------------------------------------------------------------
// After the window exists: clears everything, key map to the identity, the
// virtual-key table; installs the window's message handlers.
// Main thread only.
void IO_Init();
// Once per frame before the update: the pending copy becomes the frame copy.
// Main thread only.
void IO_Update();
void IO_ApplyPending();
void IO_Shutdown();
// Once per turn of the main loop, before the frame: the pointer snapshot.
// Main thread only.
void IO_TakePointerSnapshot();

// ---- clearing --------------------------------------------------------------------------
void IO_ClearKey(int32_t key);
void IO_ClearKeyboard();
void IO_ClearMouseDevice(int32_t device);
void IO_MouseClearButton(int32_t button, int32_t device);
// The typed text, the keyboard and device 0 (io_clear, a reported error, a room start).
void IO_Clear();

// ---- accessors: a bad index reads as 0 or false and writes nothing -----------------------
bool IO_KeyIsDown(int32_t key);
bool IO_KeyPressed(int32_t key);
bool IO_KeyReleased(int32_t key);
bool IO_MouseButtonDown(int32_t button, int32_t device);
bool IO_MouseButtonPressed(int32_t button, int32_t device);
bool IO_MouseButtonReleased(int32_t button, int32_t device);
int32_t IO_GetMouseButton(int32_t device);
int32_t IO_GetMouseLastButton(int32_t device);
void IO_SetMouseButton(int32_t button, int32_t device);
void IO_SetMouseLastButton(int32_t button, int32_t device);
int32_t IO_GetKey();
void IO_SetKey(int32_t key);
int32_t IO_GetLastKey();
void IO_SetLastKey(int32_t key);
int32_t IO_GetLastChar();
void IO_SetLastChar(uint8_t c);
// UTF-8, valid until the next call.
const char* IO_GetKeyboardString();
void IO_SetKeyboardString(const char* text);
int32_t IO_GetKeyMap(int32_t key);
void IO_SetKeyMap(int32_t key, int32_t value);
void IO_ResetKeyMap();
bool IO_WheelUp(int32_t device);
bool IO_WheelDown(int32_t device);
float IO_GetWheelDeltaX(int32_t device);
float IO_GetWheelDeltaY(int32_t device);
// Window client position of a device (device 0: the mouse); 0 outside 0..9.
void IO_GetDevicePosition(int32_t device, int32_t* x, int32_t* y);

// ---- what the frame's update reaches of other owners -----------------------------------------
// The system's key state for left and right shift: true while the key is down.
// Injectable because pushed events do not move the system's own key state.
using IOSystemKeyDown = bool (*)(int32_t vk);
void IO_SetSystemKeyReader(IOSystemKeyDown reader);

// Recording and playback of input, and gestures. Null hooks are skipped.
struct IOReplayHooks {
    void (*openFiles)();                 // IO_Init: the record or playback file the command line asked for
    void (*closeFiles)();                // IO_Shutdown
    bool (*filePlaybackActive)();        // true: filePlaybackFrame fills the frame copy instead of the pending copy
    void (*filePlaybackFrame)();         // one recorded frame into the frame copy, when not at the file's end
    void (*debugControllerFrame)();      // records or plays back one frame of the debug input controller
    void (*fileRecordFrame)();           // writes and flushes this frame's record
    void (*gestureStep)();               // the gesture recognisers, from the mouse pass
};
void IO_SetReplayHooks(const IOReplayHooks& hooks);
const IOReplayHooks& IO_GetReplayHooks();
