#include "runner/input/input_state.h"

#include "runner/base/debug_hooks.h"

#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/window/window.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/input/dialog_overlay.h"
#include "runner/input/gamepad_backend.h"
#include "runner/input/input_functions.h"
#include "runner/input/virtual_keys.h"
#include "runner/window/window.h"
#include "runner/window/window_input.h"

IOFrameState g_IOFrame;
IOPendingState g_IOPending;
int32_t g_IOTypedLength = 0;
uint32_t g_IOTouchWord[kInputDevices];
uint32_t g_IOTouchWordPrevious[kInputDevices];
PointerSlot g_PointerTable[kPointerSlots];
PointerSlot g_PointerSnapshot[kPointerSlots];

namespace {

constexpr int32_t kVkShift = 0x10;
constexpr int32_t kVkLeftShift = 0xA0;
constexpr int32_t kVkRightShift = 0xA1;

IOReplayHooks g_ReplayHooks{};
IOSystemKeyDown g_SystemKeyDown = nullptr;

bool ValidKey(int32_t k) { return k >= 0 && k < kInputKeys; }
bool ValidDevice(int32_t d) { return d >= 0 && d < kInputDevices; }
bool ValidButton(int32_t b) { return b >= 1 && b <= kInputButtons; }
bool InUse(const PointerSlot& s) { return s.state < 0; }

int32_t MapKey(int32_t vk) { return ValidKey(vk) ? g_IOFrame.keyMap[vk] : vk; }

bool SystemKeyDown(int32_t vk) { return g_SystemKeyDown ? g_SystemKeyDown(vk) : PlatformKeyboard_IsKeyDown(vk); }

bool IsHighSurrogate(int32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(int32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void SetDevicePosition(int32_t device, int32_t x, int32_t y) {
    g_IOFrame.deviceX[device] = x;
    g_IOFrame.deviceY[device] = y;
}

// A pointer rose. The mark of a button mouse_clear forgot stays until the
// frame has seen it, so a release in the same frame as the clear is not reported.
void RaiseTouchWord(int32_t device) { g_IOTouchWord[device] &= kTouchWordCleared; }

// Left and right shift come from the system each frame: the window reports
// only the shared shift key.
void DeriveShiftSides() {
    IOPendingState& p = g_IOPending;
    for (const int32_t vk : {kVkLeftShift, kVkRightShift}) {
        const bool down = SystemKeyDown(vk);
        const bool wasHeld = g_IOFrame.keyHeld[vk] != 0;
        if (down && p.keyHeld[kVkShift]) {
            p.keyHeld[vk] = 1;
            p.keyReleased[vk] = 0;
            p.keyPressed[vk] = wasHeld ? 0 : 1;
        } else {
            p.keyHeld[vk] = 0;
            p.keyPressed[vk] = 0;
            // Only a side that was held can be released: the system's shift
            // held without the window's shift key is no release each frame.
            p.keyReleased[vk] = wasHeld ? 1 : 0;
        }
    }
}

void MeasureMouseDelta() {
    IOFrameState& f = g_IOFrame;
    if (Window_GetMouseLocked()) {
        int32_t width = 0, height = 0;
        PlatformWindow_GetClientSize(&width, &height);
        const int32_t cx = width / 2, cy = height / 2;
        const int32_t countdown = Window_MouseLockCountdown();
        if (countdown > 0) {
            Window_SetMouseLockCountdown(countdown - 1);
            f.mouseDeltaX = f.mouseDeltaY = 0;
        } else {
            f.mouseDeltaX = f.mouseX - cx;
            f.mouseDeltaY = f.mouseY - cy;
        }
        Window_SetMousePosition(cx, cy);
    } else {
        f.mouseDeltaX = f.mouseX - f.previousMouseX;
        f.mouseDeltaY = f.mouseY - f.previousMouseY;
    }
    f.lockCountdown = Window_MouseLockCountdown();
    f.previousMouseX = f.mouseX;
    f.previousMouseY = f.mouseY;
    Window_SetMouseDelta(f.mouseDeltaX, f.mouseDeltaY);
}

void AppSwitched() {
    IO_ClearKeyboard();
    IO_ClearMouseDevice(0);
}

// While the engine's own dialog is open, it takes the keys, the typed text
// and the clicks on it before the game does.
void KeyDown(int32_t vk, bool repeat) {
    if (!DialogOverlay_OnKey(vk)) IO_OnKeyDown(vk, repeat);
}
void Character(uint16_t unit) {
    // The debug overlay hears every typed character first.
    DebugOverlay_AddInputCharacter(unit);
    if (!DialogOverlay_OnCharacter(unit)) IO_OnChar(unit);
}
void ButtonDown(int32_t button, int32_t x, int32_t y) {
    if (!DialogOverlay_OnButtonDown(button, x, y)) IO_OnMouseButtonDown(button, x, y);
}

void InstallWindowHandlers() {
    WindowInputHandlers h{};
    h.keyDown = KeyDown;
    h.keyUp = IO_OnKeyUp;
    h.character = Character;
    h.buttonDown = ButtonDown;
    h.buttonUp = IO_OnMouseButtonUp;
    h.mouseMove = IO_OnMouseMove;
    h.wheel = IO_OnWheel;
    h.pointerDown = IO_OnPointerDown;
    h.pointerUpdate = IO_OnPointerUpdate;
    h.pointerUp = IO_OnPointerUp;
    h.releaseAllPointers = IO_ReleaseAllPointers;
    h.appSwitched = AppSwitched;
    h.devicePosition = IO_GetDevicePosition;
    g_WindowInput = h;
}

}  // namespace

void IO_SetReplayHooks(const IOReplayHooks& hooks) {
    KV_ASSERT(Thread_IsMain());
    g_ReplayHooks = hooks;
}
const IOReplayHooks& IO_GetReplayHooks() {
    KV_ASSERT(Thread_IsMain());
    return g_ReplayHooks;
}
void IO_SetSystemKeyReader(IOSystemKeyDown reader) {
    KV_ASSERT(Thread_IsMain());
    g_SystemKeyDown = reader;
}

// ---- messages ------------------------------------------------------------------------------

void IO_OnKeyDown(int32_t vk, bool repeat) {
    KV_ASSERT(Thread_IsMain());
    const int32_t k = MapKey(vk);
    if (!ValidKey(k)) return;
    IOPendingState& p = g_IOPending;
    p.keyBeforeCurrent = p.currentKey;
    p.currentKey = k;
    p.lastKey = k;
    if (p.keyHeld[k] != 1 && !repeat) p.keyPressed[k] = 1;
    p.keyHeld[k] = 1;
}

void IO_OnKeyUp(int32_t vk) {
    KV_ASSERT(Thread_IsMain());
    const int32_t k = MapKey(vk);
    if (!ValidKey(k)) return;
    IOPendingState& p = g_IOPending;
    if (k == p.currentKey) {
        const int32_t before = p.keyBeforeCurrent;
        if (ValidKey(before) && p.keyHeld[before]) p.currentKey = before == k ? 0 : before;
        else p.currentKey = 0;
    }
    if (p.keyHeld[k]) {
        p.keyHeld[k] = 0;
        p.keyReleased[k] = 1;
    }
}

void IO_OnChar(uint16_t unit) {
    KV_ASSERT(Thread_IsMain());
    IOPendingState& p = g_IOPending;
    int32_t& length = g_IOTypedLength;
    p.lastChar = unit;
    if (length >= kTypedTextRestart) {
        // The text starts again from its last character, so what is typed
        // next stays readable (a pair is kept whole).
        int32_t keep = 1;
        if (length >= 2 && IsLowSurrogate(p.typedText[length - 1]) && IsHighSurrogate(p.typedText[length - 2])) keep = 2;
        memmove(p.typedText, p.typedText + (length - keep), sizeof(int32_t) * size_t(keep));
        length = keep;
    }
    if (unit == 8) {
        if (length > 0) --length;
    } else if (unit >= 32) {
        p.typedText[length++] = unit;
    }
    p.typedText[length] = 0;
}

void IO_OnMouseButtonDown(int32_t button, int32_t x, int32_t y) {
    KV_ASSERT(Thread_IsMain());
    if (!ValidButton(button)) return;
    IOPendingState& p = g_IOPending;
    p.mouseLastButton = button;
    p.mouseButton = button;
    if (!p.buttonHeld[button - 1]) p.buttonPressed[button - 1] = 1;
    p.buttonHeld[button - 1] = 1;
    if (button != 1) return;
    for (int32_t i = 0; i < kInputDevices; ++i) {
        PointerSlot& s = g_PointerTable[i];
        if (InUse(s)) continue;
        s = PointerSlot{kPointerDown, x, y, 0};
        g_IOTouchWord[i] = kTouchWordDown;
        return;
    }
}

void IO_OnMouseButtonUp(int32_t button, int32_t x, int32_t y) {
    KV_ASSERT(Thread_IsMain());
    if (!ValidButton(button)) return;
    IOPendingState& p = g_IOPending;
    p.mouseButton = 0;
    // A button mouse_clear forgot while it was down rises without a release.
    if (p.buttonHeld[button - 1]) p.buttonReleased[button - 1] = 1;
    p.buttonHeld[button - 1] = 0;
    p.buttonPressed[button - 1] = 0;
    if (button != 1) return;
    for (int32_t i = 0; i < kInputDevices; ++i) {
        PointerSlot& s = g_PointerTable[i];
        if (!InUse(s) || s.id != 0) continue;
        s = PointerSlot{0, x, y, 0};
        RaiseTouchWord(i);
        return;
    }
}

void IO_OnMouseMove(int32_t x, int32_t y) {
    KV_ASSERT(Thread_IsMain());
    g_IOPending.mouseX = x;
    g_IOPending.mouseY = y;
}

void IO_OnWheel(float notchesY) {
    KV_ASSERT(Thread_IsMain());
    g_IOPending.wheelDeltaX = 0.0f;
    g_IOPending.wheelDeltaY = notchesY;
    if (notchesY > 0.0f) IO_OnWheelUp();
    else if (notchesY < 0.0f) IO_OnWheelDown();
}

void IO_OnWheelUp() {
    KV_ASSERT(Thread_IsMain());
    g_IOPending.wheelUp = 1;
}
void IO_OnWheelDown() {
    KV_ASSERT(Thread_IsMain());
    g_IOPending.wheelDown = 1;
}

bool IO_OnPointerDown(int32_t id, int32_t x, int32_t y) {
    KV_ASSERT(Thread_IsMain());
    for (int32_t i = 0; i < kPointerSlots; ++i) {
        PointerSlot& s = g_PointerTable[i];
        if (InUse(s)) continue;
        s = PointerSlot{kPointerDown, x, y, id};
        if (i < kInputDevices) {
            SetDevicePosition(i, x, y);
            g_IOTouchWord[i] = kTouchWordDown;
        }
        return true;
    }
    return false;
}

namespace {
int32_t FindPointer(int32_t id) {
    for (int32_t i = 0; i < kPointerSlots; ++i)
        if (InUse(g_PointerTable[i]) && g_PointerTable[i].id == id) return i;
    return -1;
}
}  // namespace

bool IO_OnPointerUpdate(int32_t id, int32_t x, int32_t y) {
    KV_ASSERT(Thread_IsMain());
    const int32_t i = FindPointer(id);
    if (i < 0) return false;
    g_PointerTable[i] = PointerSlot{kPointerMoved, x, y, id};
    if (i < kInputDevices) {
        SetDevicePosition(i, x, y);
        g_IOTouchWord[i] = kTouchWordDown;
    }
    return true;
}

bool IO_OnPointerUp(int32_t id, int32_t x, int32_t y) {
    KV_ASSERT(Thread_IsMain());
    const int32_t i = FindPointer(id);
    if (i < 0) return false;
    g_PointerTable[i] = PointerSlot{0, x, y, -1};
    if (i < kInputDevices) {
        SetDevicePosition(i, x, y);
        RaiseTouchWord(i);
    }
    return true;
}

void IO_ReleaseAllPointers() {
    KV_ASSERT(Thread_IsMain());
    for (PointerSlot& s : g_PointerTable) {
        if (s.state & 2) {
            s.state = 0;
            s.id = -1;
        }
    }
}

// ---- the frame -------------------------------------------------------------------------------

void IO_ApplyPending() {
    KV_ASSERT(Thread_IsMain());
    IOFrameState& f = g_IOFrame;
    IOPendingState& p = g_IOPending;
    DeriveShiftSides();

    f.lastChar = p.lastChar;
    memcpy(f.typedText, p.typedText, sizeof f.typedText);
    f.lastKey = p.lastKey;
    f.currentKey = p.currentKey;
    memcpy(f.keyHeld, p.keyHeld, sizeof f.keyHeld);
    for (int32_t k = 0; k < kInputKeys; ++k) {
        if (p.keyPressed[k]) f.keyPressed[k] = 1;
        if (p.keyReleased[k]) f.keyReleased[k] = 1;
    }

    f.mouseLastButton[0] = p.mouseLastButton;
    f.mouseButton[0] = p.mouseButton;
    memcpy(f.buttonHeld, p.buttonHeld, kInputButtons);
    f.wheelUp[0] = p.wheelUp;
    f.wheelDown[0] = p.wheelDown;
    f.wheelDeltaX[0] = p.wheelDeltaX;
    f.wheelDeltaY[0] = p.wheelDeltaY;
    f.mouseX = p.mouseX;
    f.mouseY = p.mouseY;

    // The mouse is the device whose slot its left button holds.
    int32_t mouseDevice = -1;
    for (int32_t i = 0; i < kInputDevices; ++i) {
        PointerSlot& s = g_PointerTable[i];
        if (InUse(s) && s.id == 0) {
            s.x = f.mouseX;
            s.y = f.mouseY;
            s.state = kPointerMoved;
            mouseDevice = i;
            break;
        }
    }
    if (mouseDevice < 0 && !InUse(g_PointerTable[0])) mouseDevice = 0;
    if (mouseDevice >= 0) {
        SetDevicePosition(mouseDevice, f.mouseX, f.mouseY);
        for (int32_t b = 1; b <= kInputButtons; ++b) {
            const int32_t at = IO_ButtonIndex(mouseDevice, b);
            if (p.buttonPressed[b - 1]) f.buttonPressed[at] = 1;
            if (p.buttonReleased[b - 1]) f.buttonReleased[at] = 1;
        }
    }

    for (int32_t d = 0; d < kInputDevices; ++d) {
        const uint32_t w = g_IOTouchWord[d];
        const uint32_t changed = w ^ g_IOTouchWordPrevious[d];
        const int32_t left = IO_ButtonIndex(d, 1);
        if (w & kTouchWordDown) {
            f.buttonHeld[left] = 1;
            if (changed & kTouchWordDown) f.buttonPressed[left] = 1;
        } else {
            f.buttonHeld[left] = 0;
            if ((changed & (kTouchWordCleared | kTouchWordDown)) == kTouchWordDown) f.buttonReleased[left] = 1;
        }
        g_IOTouchWord[d] = g_IOTouchWordPrevious[d] = w & ~kTouchWordCleared;
    }

    memset(p.keyPressed, 0, sizeof p.keyPressed);
    memset(p.keyReleased, 0, sizeof p.keyReleased);
    memset(p.buttonPressed, 0, sizeof p.buttonPressed);
    memset(p.buttonReleased, 0, sizeof p.buttonReleased);
    p.wheelUp = p.wheelDown = 0;
    p.wheelDeltaX = p.wheelDeltaY = 0.0f;
}

void IO_Update() {
    KV_ASSERT(Thread_IsMain());
    IOFrameState& f = g_IOFrame;
    memset(f.keyPressed, 0, sizeof f.keyPressed);
    memset(f.keyReleased, 0, sizeof f.keyReleased);
    memset(f.buttonPressed, 0, sizeof f.buttonPressed);
    memset(f.buttonReleased, 0, sizeof f.buttonReleased);
    memset(f.wheelUp, 0, sizeof f.wheelUp);
    memset(f.wheelDown, 0, sizeof f.wheelDown);
    const IOReplayHooks& r = g_ReplayHooks;
    if (r.filePlaybackActive && r.filePlaybackActive()) {
        if (r.filePlaybackFrame) r.filePlaybackFrame();
    } else {
        IO_ApplyPending();
        MeasureMouseDelta();
        VirtualKey_Update();
        Gamepad_Update();
        if (r.debugControllerFrame) r.debugControllerFrame();
    }
    if (r.fileRecordFrame) r.fileRecordFrame();
}

void IO_TakePointerSnapshot() {
    KV_ASSERT(Thread_IsMain());
    memcpy(g_PointerSnapshot, g_PointerTable, sizeof g_PointerSnapshot);
}

void IO_Init() {
    KV_ASSERT(Thread_IsMain());
    // Both copies start equal (empty), so what arrives before the first
    // frame, a key a room's creation code presses included, reaches it.
    memset(&g_IOFrame, 0, sizeof g_IOFrame);
    memset(&g_IOPending, 0, sizeof g_IOPending);
    memset(g_IOTouchWord, 0, sizeof g_IOTouchWord);
    memset(g_IOTouchWordPrevious, 0, sizeof g_IOTouchWordPrevious);
    for (PointerSlot& s : g_PointerTable) s = PointerSlot{0, 0, 0, -1};
    memset(g_PointerSnapshot, 0, sizeof g_PointerSnapshot);
    IO_Clear();
    IO_ResetKeyMap();
    if (g_ReplayHooks.openFiles) g_ReplayHooks.openFiles();
    VirtualKey_CreateTable();
    InstallWindowHandlers();
}

void IO_Shutdown() {
    KV_ASSERT(Thread_IsMain());
    if (g_ReplayHooks.closeFiles) g_ReplayHooks.closeFiles();
    VirtualKey_FreeTable();
    IO_ReleaseScriptKeys();
    Gamepad_Shutdown();
    g_WindowInput = WindowInputHandlers{};
}

// ---- clearing --------------------------------------------------------------------------------

void IO_ClearKey(int32_t key) {
    KV_ASSERT(Thread_IsMain());
    if (!ValidKey(key)) return;
    g_IOFrame.keyHeld[key] = g_IOFrame.keyPressed[key] = g_IOFrame.keyReleased[key] = 0;
    g_IOPending.keyHeld[key] = g_IOPending.keyPressed[key] = g_IOPending.keyReleased[key] = 0;
}

void IO_ClearKeyboard() {
    KV_ASSERT(Thread_IsMain());
    IOFrameState& f = g_IOFrame;
    IOPendingState& p = g_IOPending;
    f.lastKey = f.currentKey = f.lastChar = 0;
    p.lastKey = p.currentKey = p.lastChar = 0;
    p.keyBeforeCurrent = 0;
    f.anyKeyPressed = f.anyKeyReleased = f.anyKeyHeld = 0;
    memset(f.keyHeld, 0, sizeof f.keyHeld);
    memset(f.keyPressed, 0, sizeof f.keyPressed);
    memset(f.keyReleased, 0, sizeof f.keyReleased);
    memset(p.keyHeld, 0, sizeof p.keyHeld);
    memset(p.keyPressed, 0, sizeof p.keyPressed);
    memset(p.keyReleased, 0, sizeof p.keyReleased);
}

void IO_ClearMouseDevice(int32_t device) {
    KV_ASSERT(Thread_IsMain());
    if (!ValidDevice(device)) return;
    IOFrameState& f = g_IOFrame;
    f.mouseButton[device] = f.mouseLastButton[device] = 0;
    const int32_t first = IO_ButtonIndex(device, 1);
    memset(f.buttonHeld + first, 0, kInputButtons);
    memset(f.buttonPressed + first, 0, kInputButtons);
    memset(f.buttonReleased + first, 0, kInputButtons);
    f.wheelUp[device] = f.wheelDown[device] = 0;
    g_IOTouchWord[device] = 0;
    if (device != 0) return;
    IOPendingState& p = g_IOPending;
    p.mouseButton = p.mouseLastButton = 0;
    memset(p.buttonHeld, 0, sizeof p.buttonHeld);
    memset(p.buttonPressed, 0, sizeof p.buttonPressed);
    memset(p.buttonReleased, 0, sizeof p.buttonReleased);
    p.wheelUp = p.wheelDown = 0;
}

void IO_MouseClearButton(int32_t button, int32_t device) {
    KV_ASSERT(Thread_IsMain());
    if (!ValidButton(button) || !ValidDevice(device)) return;
    const int32_t at = IO_ButtonIndex(device, button);
    g_IOFrame.buttonHeld[at] = g_IOFrame.buttonPressed[at] = g_IOFrame.buttonReleased[at] = 0;
    if (device == 0) g_IOPending.buttonHeld[button - 1] = g_IOPending.buttonPressed[button - 1] = g_IOPending.buttonReleased[button - 1] = 0;
    g_IOTouchWord[device] = (g_IOTouchWord[device] & ~(1u << (button - 1))) | kTouchWordCleared;
}

void IO_Clear() {
    KV_ASSERT(Thread_IsMain());
    g_IOTypedLength = 0;
    g_IOFrame.typedText[0] = 0;
    memcpy(g_IOPending.typedText, g_IOFrame.typedText, sizeof g_IOPending.typedText);
    IO_ClearKeyboard();
    IO_ClearMouseDevice(0);
}

// ---- accessors -----------------------------------------------------------------------------

bool IO_KeyIsDown(int32_t key) {
    KV_ASSERT(Thread_IsMain());
    return ValidKey(key) && g_IOFrame.keyHeld[key];
}
bool IO_KeyPressed(int32_t key) {
    KV_ASSERT(Thread_IsMain());
    return ValidKey(key) && g_IOFrame.keyPressed[key];
}
bool IO_KeyReleased(int32_t key) {
    KV_ASSERT(Thread_IsMain());
    return ValidKey(key) && g_IOFrame.keyReleased[key];
}

bool IO_MouseButtonDown(int32_t button, int32_t device) {
    KV_ASSERT(Thread_IsMain());
    return ValidButton(button) && ValidDevice(device) && g_IOFrame.buttonHeld[IO_ButtonIndex(device, button)];
}
bool IO_MouseButtonPressed(int32_t button, int32_t device) {
    KV_ASSERT(Thread_IsMain());
    return ValidButton(button) && ValidDevice(device) && g_IOFrame.buttonPressed[IO_ButtonIndex(device, button)];
}
bool IO_MouseButtonReleased(int32_t button, int32_t device) {
    KV_ASSERT(Thread_IsMain());
    return ValidButton(button) && ValidDevice(device) && g_IOFrame.buttonReleased[IO_ButtonIndex(device, button)];
}

int32_t IO_GetMouseButton(int32_t device) {
    KV_ASSERT(Thread_IsMain());
    return ValidDevice(device) ? g_IOFrame.mouseButton[device] : 0;
}
int32_t IO_GetMouseLastButton(int32_t device) {
    KV_ASSERT(Thread_IsMain());
    return ValidDevice(device) ? g_IOFrame.mouseLastButton[device] : 0;
}

void IO_SetMouseButton(int32_t button, int32_t device) {
    KV_ASSERT(Thread_IsMain());
    if (ValidButton(button) && ValidDevice(device)) g_IOFrame.mouseButton[device] = button;
}

void IO_SetMouseLastButton(int32_t button, int32_t device) {
    KV_ASSERT(Thread_IsMain());
    if (ValidButton(button) && ValidDevice(device)) g_IOFrame.mouseLastButton[device] = button;
}

int32_t IO_GetKey() {
    KV_ASSERT(Thread_IsMain());
    return g_IOFrame.currentKey;
}

void IO_SetKey(int32_t key) {
    KV_ASSERT(Thread_IsMain());
    if (ValidKey(key)) g_IOFrame.currentKey = key;
}

int32_t IO_GetLastKey() {
    KV_ASSERT(Thread_IsMain());
    return g_IOFrame.lastKey;
}

void IO_SetLastKey(int32_t key) {
    KV_ASSERT(Thread_IsMain());
    g_IOFrame.lastKey = g_IOPending.lastKey = key;
    g_IOPending.currentKey = 0;
}

int32_t IO_GetLastChar() {
    KV_ASSERT(Thread_IsMain());
    return g_IOFrame.lastChar;
}

void IO_SetLastChar(uint8_t c) {
    KV_ASSERT(Thread_IsMain());
    g_IOFrame.lastChar = g_IOPending.lastChar = int8_t(c);
}

const char* IO_GetKeyboardString() {
    KV_ASSERT(Thread_IsMain());
    // Read every frame by answer boxes: encoded in place, no allocation. At
    // most 3 bytes per code unit (a pair makes 4 bytes from 2 units).
    static char text[3 * kTypedTextSlots + 1];
    const int32_t* t = g_IOFrame.typedText;
    size_t n = 0;
    for (int32_t i = 0; i < kTypedTextSlots && t[i] != 0; ++i) {
        uint32_t u = uint32_t(t[i]) & 0xFFFF;
        if (IsHighSurrogate(int32_t(u)) && i + 1 < kTypedTextSlots && IsLowSurrogate(t[i + 1])) {
            u = 0x10000 + ((u - 0xD800) << 10) + (uint32_t(t[i + 1]) - 0xDC00u);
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
    KV_ASSERT(Thread_IsMain());
    const std::u16string units = PlatformText_Utf8ToUtf16(text ? text : "", text ? strlen(text) : 0);
    constexpr size_t kMax = kTypedTextSlots - 1;
    size_t n = units.size() < kMax ? units.size() : kMax;
    // A pair cut in half would leave half a character.
    if (n < units.size() && n > 0 && IsHighSurrogate(units[n - 1])) --n;
    for (size_t i = 0; i < n; ++i) g_IOFrame.typedText[i] = units[i];
    g_IOFrame.typedText[n] = 0;
    g_IOTypedLength = int32_t(n);
    memcpy(g_IOPending.typedText, g_IOFrame.typedText, sizeof g_IOPending.typedText);
}

int32_t IO_GetKeyMap(int32_t key) {
    KV_ASSERT(Thread_IsMain());
    return ValidKey(key) ? g_IOFrame.keyMap[key] : key;
}

void IO_SetKeyMap(int32_t key, int32_t value) {
    KV_ASSERT(Thread_IsMain());
    if (ValidKey(key)) g_IOFrame.keyMap[key] = value;
}

void IO_ResetKeyMap() {
    KV_ASSERT(Thread_IsMain());
    for (int32_t k = 0; k < kInputKeys; ++k) g_IOFrame.keyMap[k] = k;
}

bool IO_WheelUp(int32_t device) {
    KV_ASSERT(Thread_IsMain());
    return ValidDevice(device) && g_IOFrame.wheelUp[device];
}
bool IO_WheelDown(int32_t device) {
    KV_ASSERT(Thread_IsMain());
    return ValidDevice(device) && g_IOFrame.wheelDown[device];
}
float IO_GetWheelDeltaX(int32_t device) {
    KV_ASSERT(Thread_IsMain());
    return ValidDevice(device) ? g_IOFrame.wheelDeltaX[device] : 0.0f;
}
float IO_GetWheelDeltaY(int32_t device) {
    KV_ASSERT(Thread_IsMain());
    return ValidDevice(device) ? g_IOFrame.wheelDeltaY[device] : 0.0f;
}

void IO_GetDevicePosition(int32_t device, int32_t* x, int32_t* y) {
    KV_ASSERT(Thread_IsMain());
    if (!ValidDevice(device)) {
        *x = *y = 0;
    } else if (device == 0) {
        *x = g_IOFrame.mouseX;
        *y = g_IOFrame.mouseY;
    } else {
        *x = g_IOFrame.deviceX[device];
        *y = g_IOFrame.deviceY[device];
    }
}
