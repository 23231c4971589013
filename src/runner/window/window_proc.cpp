// The window procedure, the handling of thread messages, the message pump,
// the clipboard and message boxes.
#include <cstring>

#include "platform/window/window.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/data/command_line.h"
#include "runner/data/game_header.h"
#include "runner/window/display_state.h"
#include "runner/window/window.h"
#include "runner/window/window_input.h"
#include "runner/window/window_internal.h"

void (*g_WindowDeviceChangeHandler)() = nullptr;
WindowInputHandlers g_WindowInput{};

namespace {

WindowState& Rec() { return *g_pWindowState; }

uint32_t LowWord(uint64_t v) { return uint32_t(v & 0xFFFF); }
uint32_t HighWord(uint64_t v) { return uint32_t((v >> 16) & 0xFFFF); }
int32_t SignedLow(int64_t v) { return int16_t(uint16_t(v & 0xFFFF)); }
int32_t SignedHigh(int64_t v) { return int16_t(uint16_t((v >> 16) & 0xFFFF)); }

void ActivationLog(const char* line) {
    if (g_Window.activationLogging) SystemConsole.Output("%s", line);
}

void PostQuit() { PlatformWindow_PostMessage(kMsg_Quit, 0, 0, false); }

void SplitKey(uint64_t key, int64_t lParam, void (*handler)(int32_t, bool), bool repeat) {
    const int32_t extended = (lParam & kKeyFlag_Extended) ? 1 : 0;
    if (key == 0x12) {
        handler(0x12, repeat);
        handler(0xA4 + extended, repeat);
    } else if (key == 0x11) {
        handler(0x11, repeat);
        handler(0xA2 + extended, repeat);
    } else {
        handler(int32_t(key), repeat);
    }
}

int32_t ButtonOf(uint32_t message, uint64_t wParam) {
    switch (message) {
    case kMsg_LButtonDown: case kMsg_LButtonUp: case kMsg_NcLButtonUp: return 1;
    case kMsg_RButtonDown: case kMsg_RButtonUp: case kMsg_NcRButtonUp: return 2;
    case kMsg_MButtonDown: case kMsg_MButtonUp: case kMsg_NcMButtonUp: return 3;
    default: return HighWord(wParam) == 1 ? 4 : 5;
    }
}

// A pointer message's screen point in client coordinates.
void PointerToClient(int64_t lParam, int32_t* x, int32_t* y) {
    int32_t cx = 0, cy = 0;
    PlatformWindow_GetClientPosition(&cx, &cy);
    *x = SignedLow(lParam) - cx;
    *y = SignedHigh(lParam) - cy;
}

int64_t HandlePointer(uint64_t window, uint32_t message, uint64_t wParam, int64_t lParam) {
    const int32_t id = int32_t(LowWord(wParam));
    int32_t x, y;
    PointerToClient(lParam, &x, &y);
    bool (*handler)(int32_t, int32_t, int32_t) = message == kMsg_PointerDown ? g_WindowInput.pointerDown
                                                 : message == kMsg_PointerUp ? g_WindowInput.pointerUp
                                                                             : g_WindowInput.pointerUpdate;
    if (!handler || !handler(id, x, y)) return Window_DefaultProc(window, message, wParam, lParam);
    return 0;
}

void KeyDown(int32_t key, bool repeat) {
    if (g_WindowInput.keyDown) g_WindowInput.keyDown(key, repeat);
}

void KeyUp(int32_t key, bool) {
    if (g_WindowInput.keyUp) g_WindowInput.keyUp(key);
}

}  // namespace

bool Window_TakePauseEvent() {
    KV_ASSERT(Thread_IsMain());
    const bool raised = g_Window.pauseEvent;
    g_Window.pauseEvent = false;
    return raised;
}

void Window_SetActivationLogging(bool on) {
    KV_ASSERT(Thread_IsMain());
    g_Window.activationLogging = on;
}
int32_t Window_CaptureCount() {
    KV_ASSERT(Thread_IsMain());
    return g_Window.captureCount;
}
bool Window_UserSizing() {
    KV_ASSERT(Thread_IsMain());
    return g_Window.userSizing;
}
bool Window_QuitReceived() {
    KV_ASSERT(Thread_IsMain());
    return g_Window.quitReceived;
}

void Window_KeyDown(int32_t key, bool repeat) {
    KV_ASSERT(Thread_IsMain());
    KeyDown(key, repeat);
}
void Window_KeyUp(int32_t key) {
    KV_ASSERT(Thread_IsMain());
    KeyUp(key, false);
}

void Window_DevicePosition(int32_t device, int32_t* x, int32_t* y) {
    *x = *y = 0;
    if (g_WindowInput.devicePosition) g_WindowInput.devicePosition(device, x, y);
}

int64_t Window_DefaultProc(uint64_t window, uint32_t message, uint64_t wParam, int64_t lParam) {
    KV_ASSERT(Thread_IsMain());
    (void)lParam;
    // Alt+F4 and the system menu's close become a close request.
    if ((message == kMsg_SysKeyDown && wParam == 0x73) || (message == kMsg_SysCommand && (wParam & 0xFFF0) == 0xF060))
        return Window_Proc(window, kMsg_Close, 0, 0);
    return 0;
}

int64_t Window_Proc(uint64_t window, uint32_t message, uint64_t wParam, int64_t lParam) {
    KV_ASSERT(Thread_IsMain());
    WindowState& rec = Rec();
    switch (message) {
    case kMsg_Destroy:
        PostQuit();
        break;
    case kMsg_Size:
        Window_HandleThreadMessage(kMsg_ClientSizeChanged, wParam, 0);
        break;
    case kMsg_Activate:
        Window_HandleThreadMessage(message, wParam, lParam);
        if (PlatformWindow_Exists() && rec.fullscreen && !rec.borderlessFullscreen) {
            if (LowWord(wParam)) PlatformWindow_Restore();
            else PlatformWindow_Minimise();
        }
        break;
    case kMsg_SetFocus:
        ActivationLog("WM_SETFOCUS setting focus to true\n");
        rec.hasFocus = 1;
        break;
    case kMsg_KillFocus:
        ActivationLog("WM_KILLFOCUS setting focus to false\n");
        rec.hasFocus = 0;
        // Contacts still down would never see their release.
        if (g_WindowInput.releaseAllPointers) g_WindowInput.releaseAllPointers();
        break;
    case kMsg_Close:
        GameConsole.Output("###game_end###254\n");
        PostQuit();
        return 0;
    case kMsg_EraseBackground:
        return 1;
    case kMsg_ActivateApp:
        if (g_Window.activationLogging) {
            SystemConsole.Output(rec.hasFocus ? "WM_ACTIVATEAPP when we do already have focus, setting it to %d\n"
                                              : "WM_ACTIVATEAPP when we don't have focus, setting it to %d\n",
                                 wParam ? 1 : 0);
        }
        Window_HandleThreadMessage(message, wParam, lParam);
        rec.hasFocus = wParam != 0;
        break;
    case kMsg_SetCursor:
        if (LowWord(uint64_t(lParam)) == 1) {
            PlatformCursor_Set(g_GameOptions.showCursor && g_Window.currentCursor >= 0 ? g_Window.currentCursor : kCursor_None);
            return 1;
        }
        break;
    case kMsg_NcActivate:
        if (!rec.hasFocus && wParam == 1) {
            ActivationLog("WM_NCACTIVATE when we don't have focus, forcing focus\n");
            rec.hasFocus = 1;
            PlatformWindow_Raise();
        } else {
            ActivationLog("WM_NCACTIVATE when we do already have focus\n");
        }
        if (rec.fullscreen && !rec.borderlessFullscreen && !rec.displayFullscreen) {
            GameConsole.Output("Trying to reset display as we're not in fullscreen\n");
            g_DisplayState.windowResizeCountdown = 10;
        }
        break;
    case kMsg_KeyDown:
    case kMsg_SysKeyDown:
        if (message == kMsg_SysKeyDown && wParam == 0x73) return Window_DefaultProc(window, message, wParam, lParam);
        if (wParam == 0xE5 || wParam == 0xF2) return 0;
        SplitKey(wParam, lParam, KeyDown, (lParam & kKeyFlag_WasDown) != 0);
        return 0;
    case kMsg_KeyUp:
    case kMsg_SysKeyUp:
        SplitKey(wParam, lParam, KeyUp, false);
        return 0;
    case kMsg_Char:
        Window_HandleThreadMessage(message, wParam, lParam);
        return 0;
    case kMsg_SysCommand:
        if ((wParam & 0xFFF0) == kSysCommand_KeyMenu && lParam == 13) {
            if (g_GameOptions.flags & OPTION_ALT_ENTER_FULLSCREEN) Window_SetFullscreen(!rec.fullscreen);
            return 0;
        }
        return Window_DefaultProc(window, message, wParam, lParam);
    case kMsg_MenuChar:
        return 0x10000;
    case kMsg_MouseMove:
    case kMsg_DeviceChange:
        Window_HandleThreadMessage(message, wParam, lParam);
        break;
    case kMsg_LButtonDown:
    case kMsg_RButtonDown:
    case kMsg_MButtonDown:
    case kMsg_XButtonDown:
        if (!g_RunSettings.wallpaper && ++g_Window.captureCount == 1) PlatformMouse_Capture(true);
        if (g_WindowInput.buttonDown) g_WindowInput.buttonDown(ButtonOf(message, wParam), SignedLow(lParam), SignedHigh(lParam));
        break;
    case kMsg_LButtonUp:
    case kMsg_RButtonUp:
    case kMsg_MButtonUp:
    case kMsg_XButtonUp:
    case kMsg_NcLButtonUp:
    case kMsg_NcRButtonUp:
    case kMsg_NcMButtonUp:
    case kMsg_NcXButtonUp:
        if (!g_RunSettings.wallpaper && g_Window.captureCount > 0 && --g_Window.captureCount == 0) PlatformMouse_Capture(false);
        if (g_WindowInput.buttonUp) g_WindowInput.buttonUp(ButtonOf(message, wParam), SignedLow(lParam), SignedHigh(lParam));
        break;
    case kMsg_MouseWheel:
        if (HighWord(wParam) == 0) return 1;
        Window_HandleThreadMessage(message, wParam, lParam);
        return 0;
    case kMsg_Sizing:
        g_Window.userSizing = true;
        return 0;
    case kMsg_CaptureChanged:
        if (uint64_t(lParam) != window) g_Window.captureCount = 0;
        break;
    case kMsg_ExitSizeMove:
        if (g_Window.userSizing) {
            g_Window.userSizing = false;
            Window_HandleThreadMessage(kMsg_UserResizeFinished, 0, 0);
        }
        return 0;
    case kMsg_PointerDown:
    case kMsg_PointerUpdate:
    case kMsg_PointerUp:
        return HandlePointer(window, message, wParam, lParam);
    case kMsg_ImeNotify:
        // 5: the input method's candidate window opens over the game.
        if (wParam == 5) Window_SetFullscreen(false);
        break;
    default:
        break;
    }
    return Window_DefaultProc(window, message, wParam, lParam);
}

void Window_HandleThreadMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
    KV_ASSERT(Thread_IsMain());
    WindowState& rec = Rec();
    switch (message) {
    case kMsg_Activate:
        if (LowWord(wParam) == 0 && lParam == 0) {
            if (g_Window.activationLogging) SystemConsole.Output("WM_ACTIVATE called with wParam %d raising pause event\n", int32_t(wParam));
            g_Window.pauseEvent = true;
        } else if (g_Window.activationLogging) {
            SystemConsole.Output("WM_ACTIVATE called with wParam %d being ignored\n", int32_t(wParam));
        }
        break;
    case kMsg_Close:
        GameConsole.Output("###game_end###254\n");
        PostQuit();
        break;
    case kMsg_ActivateApp:
        if (g_WindowInput.appSwitched) g_WindowInput.appSwitched();
        break;
    case kMsg_Char:
        if (g_WindowInput.character) g_WindowInput.character(uint16_t(wParam));
        break;
    case kMsg_MouseMove:
        if (g_WindowInput.mouseMove) g_WindowInput.mouseMove(SignedLow(lParam), SignedHigh(lParam));
        break;
    case kMsg_MouseWheel: {
        const float delta = float(int16_t(HighWord(wParam))) / 120.0f;
        if (delta != 0.0f && g_WindowInput.wheel) g_WindowInput.wheel(delta);
        break;
    }
    case kMsg_DeviceChange:
        if (g_WindowDeviceChangeHandler) g_WindowDeviceChangeHandler();
        break;
    case kMsg_ClientSizeChanged: {
        if (!g_DisplayState.swapChainExists) break;
        int32_t cw = 0, ch = 0;
        PlatformWindow_GetClientSize(&cw, &ch);
        if (rec.fullscreen) {
            SystemConsole.Output("KV_Size missed setting canvas width height to %d by %d wParam %d \n", cw, ch, int32_t(wParam));
        } else if (cw == 0 || ch == 0) {
            g_DisplayState.requestedCanvasWidth = g_DisplayState.requestedCanvasHeight = -1;
            g_DisplayState.windowResizeCountdown = 10;
        } else {
            g_DisplayState.requestedCanvasWidth = cw;
            g_DisplayState.requestedCanvasHeight = ch;
            SystemConsole.Output("KV_Size setting canvas width height to %d by %d\n", cw, ch);
            g_DisplayState.windowResizeCountdown = 1;
        }
        break;
    }
    case kMsg_UserResizeFinished: {
        int32_t cw = 0, ch = 0;
        PlatformWindow_GetClientSize(&cw, &ch);
        g_DisplayState.windowResized = true;
        g_DisplayState.requestedCanvasWidth = cw < 1 ? 1 : cw;
        g_DisplayState.requestedCanvasHeight = ch < 1 ? 1 : ch;
        g_DisplayState.windowResizeCountdown = 10;
        break;
    }
    default:
        break;
    }
}

bool Window_ProcessMessages() {
    KV_ASSERT(Thread_IsMain());
    if (!Thread_IsMain()) return false;
    PlatformWindow_PumpEvents();
    PlatformMessage m;
    while (PlatformWindow_PeekMessage(&m)) {
        if (m.message == kMsg_Quit) {
            g_Window.quitReceived = true;
            return true;
        }
        if (!m.toWindow) Window_HandleThreadMessage(m.message, m.wParam, m.lParam);
        else Window_Proc(PlatformWindow_Handle(), m.message, m.wParam, m.lParam);
    }
    return false;
}

// ---- clipboard -----------------------------------------------------------------------

std::string Clipboard_Sanitize(const char* bytes, size_t length) {
    KV_ASSERT(Thread_IsMain());
    const std::u16string units = PlatformText_Utf8ToUtf16(bytes, length);
    return PlatformText_Utf16ToUtf8(units.data(), units.size());
}

bool Clipboard_HasText() {
    KV_ASSERT(Thread_IsMain());
    return PlatformClipboard_HasText();
}

std::string Clipboard_GetText() {
    KV_ASSERT(Thread_IsMain());
    if (!PlatformClipboard_HasText()) return {};
    const std::string raw = PlatformClipboard_GetText();
    return Clipboard_Sanitize(raw.data(), raw.size());
}

void Clipboard_SetText(const char* text, size_t length) {
    KV_ASSERT(Thread_IsMain());
    const std::string clean = Clipboard_Sanitize(text, text ? length : 0);
    PlatformClipboard_SetText(clean.c_str());
}

// ---- dialogs ---------------------------------------------------------------------------

void ShowMessageBox(const char* text) {
    KV_ASSERT(Thread_IsMain());
    const char* t = text ? text : "";
    const bool canAsk = PlatformWindow_HasDisplay() && !g_RunSettings.headless && !g_RunSettings.noErrorForms;
    if (canAsk && PlatformMessageBox_Show(Window_GetTitle(), t)) return;
    GameConsole.Output("%s\n", t);
}

bool Window_OpenFileDialog(const char* filter, std::string* path) {
    KV_ASSERT(Thread_IsMain());
    (void)filter;
    path->clear();
    return false;
}
