// The live input block: key and button state that the window's message
// handling keeps current between frames. The entry copies it into
// InputSnapshot at the top of every turn; the input layer reads the copy and
// runs its own frame passes on it. Main thread only.
#pragma once
#include <cstdint>

constexpr int32_t kMouseDevices = 10;
constexpr int32_t kMouseButtons = 8;  // 1 left, 2 right, 3 middle, 4 and 5 the X buttons

struct InputBlock {
    uint8_t keyHeld[256];
    uint8_t keyPressed[256];
    uint8_t keyReleased[256];
    uint8_t buttonHeld[kMouseDevices][kMouseButtons];
    uint8_t buttonPressed[kMouseDevices][kMouseButtons];
    uint8_t buttonReleased[kMouseDevices][kMouseButtons];
    // Window positions and pressed flags of devices 0 to 9 (touch slots 0 to
    // 9 and the mouse write them).
    int32_t deviceX[kMouseDevices];
    int32_t deviceY[kMouseDevices];
    int32_t devicePressed[kMouseDevices];
    int32_t windowMouseX;  // the last window mouse position
    int32_t windowMouseY;
    int32_t lastKey;   // the key held now (keyboard_key): on release it falls back to priorKey
    int32_t priorKey;  // the key pressed before lastKey, for its release
    int32_t lastChar;
    int32_t currentButton[kMouseDevices];
    int32_t lastButton[kMouseDevices];
    int32_t lastPressedKey;  // keyboard_lastkey: the key most recently pressed, kept after its release
    float wheelDeltaVertical;
    float wheelDeltaHorizontal;
    uint8_t wheelUp;
    uint8_t wheelDown;
    uint8_t reserved[2560 - 1242];
};
static_assert(sizeof(InputBlock) == 2560, "the input block keeps its size");

extern InputBlock g_InputBlock;
extern InputBlock InputSnapshot;

// Touch pointer slots: state 0 free, negative in use (just pressed or moved);
// client coordinates; pointer id -1 when none.
constexpr int32_t kTouchSlots = 128;
constexpr int32_t kTouchPressed = int32_t(0x80000003u);
constexpr int32_t kTouchMoved = int32_t(0x80000002u);
struct TouchSlot {
    int32_t state;
    int32_t x;
    int32_t y;
    int32_t id;
};
extern TouchSlot g_TouchSlots[kTouchSlots];

// Text typed since it was last cleared (keyboard_string), as character codes.
constexpr int32_t kTypedTextMax = 1024;
int32_t IO_TypedLength();
const uint16_t* IO_TypedText();

// Clears the block, the snapshot, the touch slots and the typed text.
void IO_ResetBlock();
// The copy at the top of each turn.
void IO_TakeSnapshot();

void IO_KeyDown(int32_t key, bool repeat);
void IO_KeyUp(int32_t key);
void IO_CharInput(uint16_t unit);
void IO_MouseButtonDown(int32_t button, int32_t x, int32_t y);
void IO_MouseButtonUp(int32_t button, int32_t x, int32_t y);
void IO_WheelUp();
void IO_WheelDown();
void IO_ClearKeyboard();
void IO_ClearMouseDevice(int32_t device);
// Forgets the typed text, the keyboard and mouse device 0 (a reported error,
// the start of a game).
void IO_Clear();

// ---- what the keyboard and mouse variables read ----------------------------------
// Reads come from the frame's copy (InputSnapshot). A setter changes the
// frame's copy; the values the window's messages keep across frames (the last
// key and character, the typed text) change in the live block too, so the next
// snapshot keeps them.
int32_t IO_GetKeyboardKey();
void IO_SetKeyboardKey(int32_t key);  // 256 and above keep the current key
int32_t IO_GetLastKey();
void IO_SetLastKey(int32_t key);  // also forgets the key held now
int32_t IO_GetLastChar();
void IO_SetLastChar(uint8_t c);  // taken as a signed byte
// The typed text as UTF-8; the text stays valid until the next call.
const char* IO_GetKeyboardString();
// Null or "" empties it; at most kTypedTextMax code units are kept.
void IO_SetKeyboardString(const char* text);
// Devices 0 to 9; another device reads 0 and writes nothing, as does a button
// outside 1 to 5.
int32_t IO_GetMouseButton(int32_t device);
int32_t IO_GetMouseLastButton(int32_t device);
void IO_SetMouseButton(int32_t button, int32_t device);
void IO_SetMouseLastButton(int32_t button, int32_t device);
