#include "runner/window/input_block.h"

#include <cstring>
#include <string>

#include "platform/window/window.h"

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
    b.lastPressedKey = k;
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
    } else if (unit >= 0x20 && g_TypedLength < kTypedTextMax) {
        // Control characters (Enter, Tab, Escape) are the last character but not text.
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
    b.lastPressedKey = 0;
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

void IO_Clear() {
    g_TypedLength = 0;
    IO_ClearKeyboard();
    IO_ClearMouseDevice(0);
    // The frame's copy forgets them as well: a script reading them after an
    // error or at the start of a game sees nothing held.
    InputBlock& f = InputSnapshot;
    memset(f.keyHeld, 0, sizeof f.keyHeld);
    memset(f.keyPressed, 0, sizeof f.keyPressed);
    memset(f.keyReleased, 0, sizeof f.keyReleased);
    f.lastKey = f.priorKey = f.lastPressedKey = f.lastChar = 0;
    memset(f.buttonHeld[0], 0, kMouseButtons);
    memset(f.buttonPressed[0], 0, kMouseButtons);
    memset(f.buttonReleased[0], 0, kMouseButtons);
    f.currentButton[0] = f.lastButton[0] = 0;
    g_InputBlock.lastButton[0] = 0;
}

// ---- what the keyboard and mouse variables read ----------------------------------

int32_t IO_GetKeyboardKey() { return InputSnapshot.lastKey; }

void IO_SetKeyboardKey(int32_t key) {
    if (key >= 0 && key <= 255) InputSnapshot.lastKey = key;
}

int32_t IO_GetLastKey() { return InputSnapshot.lastPressedKey; }

void IO_SetLastKey(int32_t key) {
    InputSnapshot.lastPressedKey = g_InputBlock.lastPressedKey = key;
    g_InputBlock.lastKey = 0;
}

int32_t IO_GetLastChar() { return InputSnapshot.lastChar; }

void IO_SetLastChar(uint8_t c) { InputSnapshot.lastChar = g_InputBlock.lastChar = static_cast<int8_t>(c); }

const char* IO_GetKeyboardString() {
    // Read every frame by answer boxes: encoded in place, no allocation. At
    // most 3 bytes per code unit (a surrogate pair makes 4 from 2).
    static char text[3 * kTypedTextMax + 1];
    size_t n = 0;
    for (int32_t i = 0; i < g_TypedLength; ++i) {
        uint32_t u = g_Typed[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < g_TypedLength && g_Typed[i + 1] >= 0xDC00 &&
            g_Typed[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (g_Typed[i + 1] - 0xDC00u);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;  // half a pair
        }
        if (u < 0x80) {
            text[n++] = char(u);
        } else if (u < 0x800) {
            text[n++] = char(0xC0 | (u >> 6));
            text[n++] = char(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            text[n++] = char(0xE0 | (u >> 12));
            text[n++] = char(0x80 | ((u >> 6) & 0x3F));
            text[n++] = char(0x80 | (u & 0x3F));
        } else {
            text[n++] = char(0xF0 | (u >> 18));
            text[n++] = char(0x80 | ((u >> 12) & 0x3F));
            text[n++] = char(0x80 | ((u >> 6) & 0x3F));
            text[n++] = char(0x80 | (u & 0x3F));
        }
    }
    text[n] = '\0';
    return text;
}

void IO_SetKeyboardString(const char* text) {
    const std::u16string units = PlatformText_Utf8ToUtf16(text ? text : "", text ? strlen(text) : 0);
    size_t n = units.size() < size_t(kTypedTextMax) ? units.size() : size_t(kTypedTextMax);
    // A pair cut in half would leave half a character.
    if (n < units.size() && n > 0 && units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) --n;
    for (size_t i = 0; i < n; ++i) g_Typed[i] = units[i];
    g_TypedLength = static_cast<int32_t>(n);
}

int32_t IO_GetMouseButton(int32_t device) {
    return device >= 0 && device < kMouseDevices ? InputSnapshot.currentButton[device] : 0;
}

int32_t IO_GetMouseLastButton(int32_t device) {
    return device >= 0 && device < kMouseDevices ? InputSnapshot.lastButton[device] : 0;
}

void IO_SetMouseButton(int32_t button, int32_t device) {
    if (ValidButton(button) && device >= 0 && device < kMouseDevices) InputSnapshot.currentButton[device] = button;
}

void IO_SetMouseLastButton(int32_t button, int32_t device) {
    if (ValidButton(button) && device >= 0 && device < kMouseDevices) InputSnapshot.lastButton[device] = button;
}
