#include "runner/window/input_block.h"

#include <cstring>

InputBlock g_InputBlock;
InputBlock InputSnapshot;
TouchSlot g_TouchSlots[kTouchSlots];

namespace {
uint16_t g_Typed[kTypedTextMax];
int32_t g_TypedLength = 0;

// The input layer's key map; every code maps to itself until it has one.
int32_t MapKey(int32_t key) { return key; }

bool ValidButton(int32_t button) { return button >= 1 && button <= 5; }
}  // namespace

int32_t IO_TypedLength() { return g_TypedLength; }
const uint16_t* IO_TypedText() { return g_Typed; }

void IO_ResetBlock() {
    memset(&g_InputBlock, 0, sizeof g_InputBlock);
    memset(&InputSnapshot, 0, sizeof InputSnapshot);
    for (TouchSlot& s : g_TouchSlots) s = TouchSlot{0, 0, 0, -1};
    g_TypedLength = 0;
}

void IO_TakeSnapshot() { memcpy(&InputSnapshot, &g_InputBlock, sizeof InputSnapshot); }

void IO_KeyDown(int32_t key, bool repeat) {
    const int32_t k = MapKey(key);
    if (k < 0 || k > 255) return;
    InputBlock& b = g_InputBlock;
    if (b.lastKey != k) b.priorKey = b.lastKey;
    b.lastKey = k;
    if (!b.keyHeld[k] && !repeat) b.keyPressed[k] = 1;
    b.keyHeld[k] = 1;
}

void IO_KeyUp(int32_t key) {
    const int32_t k = MapKey(key);
    if (k < 0 || k > 255) return;
    InputBlock& b = g_InputBlock;
    if (b.keyHeld[k]) b.keyReleased[k] = 1;
    b.keyHeld[k] = 0;
    if (b.lastKey == k) {
        b.lastKey = (b.priorKey > 0 && b.priorKey < 256 && b.keyHeld[b.priorKey]) ? b.priorKey : 0;
        b.priorKey = 0;
    }
}

void IO_CharInput(uint16_t unit) {
    g_InputBlock.lastChar = unit;
    if (unit == 0x08) {
        if (g_TypedLength > 0) --g_TypedLength;
    } else if (g_TypedLength < kTypedTextMax) {
        g_Typed[g_TypedLength++] = unit;
    }
}

void IO_MouseButtonDown(int32_t button, int32_t x, int32_t y) {
    if (!ValidButton(button)) return;
    InputBlock& b = g_InputBlock;
    if (!b.buttonHeld[0][button]) b.buttonPressed[0][button] = 1;
    b.buttonHeld[0][button] = 1;
    b.currentButton[0] = button;
    b.lastButton[0] = button;
    b.windowMouseX = x;
    b.windowMouseY = y;
    // The left button drives device 0's touch point as well.
    if (button == 1) {
        b.deviceX[0] = x;
        b.deviceY[0] = y;
        b.devicePressed[0] = 1;
    }
}

void IO_MouseButtonUp(int32_t button, int32_t x, int32_t y) {
    if (!ValidButton(button)) return;
    InputBlock& b = g_InputBlock;
    if (b.buttonHeld[0][button]) b.buttonReleased[0][button] = 1;
    b.buttonHeld[0][button] = 0;
    if (b.currentButton[0] == button) b.currentButton[0] = 0;
    if (button == 1) {
        b.deviceX[0] = x;
        b.deviceY[0] = y;
        b.devicePressed[0] = 0;
    }
}

void IO_WheelUp() { g_InputBlock.wheelUp = 1; }
void IO_WheelDown() { g_InputBlock.wheelDown = 1; }

void IO_ClearKeyboard() {
    InputBlock& b = g_InputBlock;
    memset(b.keyHeld, 0, sizeof b.keyHeld);
    memset(b.keyPressed, 0, sizeof b.keyPressed);
    memset(b.keyReleased, 0, sizeof b.keyReleased);
    b.lastKey = b.priorKey = 0;
    b.lastChar = 0;
}

void IO_ClearMouseDevice(int32_t device) {
    if (device < 0 || device >= kMouseDevices) return;
    InputBlock& b = g_InputBlock;
    memset(b.buttonHeld[device], 0, kMouseButtons);
    memset(b.buttonPressed[device], 0, kMouseButtons);
    memset(b.buttonReleased[device], 0, kMouseButtons);
    b.currentButton[device] = 0;
}
