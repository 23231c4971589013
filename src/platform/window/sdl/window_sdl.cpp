// The window layer over SDL2: one window, its events turned into messages,
// cursors, displays, clipboard and message boxes.
#include "platform/window/sdl/window_sdl.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "platform/gamepad/gamepad.h"
#include "platform/window/window.h"

namespace {

struct SdlWindowState {
    bool init = false;
    bool glLoaded = false;
    SDL_Window* window = nullptr;
    std::deque<PlatformMessage> queue;
    // A size change the program asked for (not the user's drag): -1 none.
    int32_t expectedWidth = -1, expectedHeight = -1;
    bool userSizing = false;
    bool userSizedThisPump = false;
    int32_t mouseX = 0, mouseY = 0;
    SDL_Cursor* cursors[kCursor_Count] = {};
    int32_t cursor = -1;
    bool captured = false;
    int32_t minWidth = 0, minHeight = 0;
    // The window has been shown, uncovered or resized since its picture was
    // last drawn into it.
    bool repaint = true;
};
SdlWindowState g_Sdl;

// While the window is open, Ctrl+C or a termination request from the system
// asks the game to end as closing its window does, so that the run shuts down
// (and saves what it was asked to save). The handler is taken off by its first
// signal: a second one ends the process at once, as for a game stuck in a
// loop. A signal the process ignores (a background job's interrupt) stays
// ignored.
constexpr int kStopSignals[] = {SIGINT, SIGTERM};
// Lock-free, so the handler may set it and the box's watcher read it.
std::atomic<int> g_stopRequested{0};
static_assert(std::atomic<int>::is_always_lock_free);
bool g_stopCaught[2] = {};
void RequestStop(int) { g_stopRequested = 1; }
void CatchStopSignals() {
    g_stopRequested = 0;
    for (int k = 0; k < 2; ++k) {
        struct sigaction old = {};
        if (sigaction(kStopSignals[k], nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction action = {};
        action.sa_handler = RequestStop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        g_stopCaught[k] = sigaction(kStopSignals[k], &action, nullptr) == 0;
    }
}
void ReleaseStopSignals() {
    for (int k = 0; k < 2; ++k) {
        if (!g_stopCaught[k]) continue;
        struct sigaction now = {};
        if (sigaction(kStopSignals[k], nullptr, &now) == 0 && now.sa_handler == RequestStop) signal(kStopSignals[k], SIG_DFL);
        g_stopCaught[k] = false;
    }
}

// ---- message boxes ----

PlatformBoxPresenter g_presenter = nullptr;

// Roughly the character cell and the frame of SDL's boxes: a box grows with
// its text and is placed partly off a display it does not fit.
constexpr int32_t kBoxCharWidth = 9, kBoxLineHeight = 18, kBoxFrameWidth = 60, kBoxFrameHeight = 120;

int32_t SdlPresent(const char* title, const char* text, const char* const* buttons, int32_t count) {
    SDL_MessageBoxButtonData data[8];
    for (int32_t i = 0; i < count; ++i) {
        data[i].flags = i == 0 ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
        data[i].buttonid = i;
        data[i].text = buttons[i];
    }
    // SDL centres a box with no parent on the first display. One with a
    // parent it places by the parent's position counted twice when no window
    // manager frames the window: off the screen but for a window near its
    // top left corner.
    SDL_Rect bounds{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &bounds);
    const std::string fitted = PlatformMessageBox_FitText(text, bounds.w, bounds.h);
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION;
    box.window = nullptr;
    box.title = title;
    box.message = fitted.c_str();
    box.numbuttons = count;
    box.buttons = data;
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) return -1;
    return pressed;
}

// The processes the thread `thread` started that are still there.
std::vector<long> ChildrenOf(pid_t thread) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/children", int(thread));
    std::vector<long> children;
    if (FILE* f = std::fopen(path, "r")) {
        long child = 0;
        while (std::fscanf(f, "%ld", &child) == 1) children.push_back(child);
        std::fclose(f);
    }
    return children;
}

// While a box waits for its answer, a stop signal would wait with it: SDL
// shows the box from a child process and waits for that child through
// every signal. This watches, beside the waiting thread, and once a stop is
// asked for ends the processes that thread started for the box (not those
// it had started before, a browser say): the box goes, it is answered as
// closed, and the stop stays asked for to end the game.
void WatchForStop(pid_t waiting, std::vector<long> before, const std::atomic<bool>* answered) {
    while (!answered->load()) {
        if (g_stopRequested) {
            for (long child : ChildrenOf(waiting))
                if (std::find(before.begin(), before.end(), child) == before.end()) kill(pid_t(child), SIGKILL);
        }
        usleep(10000);
    }
}

bool OurWindow(uint32_t windowId) {
    // Events pushed without a window id still belong to the only window.
    return g_Sdl.window && (windowId == 0 || windowId == SDL_GetWindowID(g_Sdl.window));
}

void Post(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0) {
    g_Sdl.queue.push_back(PlatformMessage{message, wParam, lParam, true});
}

void ClientToScreen(int32_t* x, int32_t* y) {
    int32_t wx = 0, wy = 0;
    if (g_Sdl.window) SDL_GetWindowPosition(g_Sdl.window, &wx, &wy);
    *x += wx;
    *y += wy;
}

void TranslateKey(const SDL_KeyboardEvent& key) {
    const bool down = key.type == SDL_KEYDOWN;
    const uint16_t mod = key.keysym.mod;
    bool extended = false;
    const uint32_t vk = SdlKey_ToVirtualKey(key.keysym.scancode, (mod & KMOD_NUM) != 0, &extended);
    if (vk == 0) return;
    const bool alt = (mod & KMOD_ALT) != 0;
    const bool ctrl = (mod & KMOD_CTRL) != 0;
    // System keys: Alt itself, F10, and keys pressed with Alt but not with
    // Ctrl (Ctrl+Alt is AltGr typing characters).
    const bool sys = vk == 0x12 || vk == 0x79 || (alt && !ctrl);
    int64_t lParam = 1;
    if (extended) lParam |= kKeyFlag_Extended;
    if (alt) lParam |= kKeyFlag_AltHeld;
    if (!down) lParam |= kKeyFlag_WasDown | kKeyFlag_Release;
    else if (key.repeat) lParam |= kKeyFlag_WasDown;
    const uint32_t message = down ? (sys ? kMsg_SysKeyDown : kMsg_KeyDown) : (sys ? kMsg_SysKeyUp : kMsg_KeyUp);
    Post(message, vk, lParam);
    if (!down) return;
    if (sys) {
        if (alt && vk == 0x0D && !key.repeat) Post(kMsg_SysCommand, kSysCommand_KeyMenu, 13);
        return;
    }
    // Characters of keys that type no text: the text event never carries
    // control characters, so they are made here.
    uint32_t ch = 0;
    switch (vk) {
    case 0x08: ch = ctrl ? 0x7F : 0x08; break;
    case 0x09: ch = ctrl ? 0 : 0x09; break;
    case 0x0D: ch = ctrl ? 0x0A : 0x0D; break;
    case 0x1B: ch = 0x1B; break;
    default:
        if (ctrl && !alt && vk >= 'A' && vk <= 'Z') ch = vk - 'A' + 1;
        break;
    }
    if (ch) Post(kMsg_Char, ch, lParam);
}

void TranslateText(const char* text) {
    const std::u16string units = PlatformText_Utf8ToUtf16(text, strnlen(text, SDL_TEXTINPUTEVENT_TEXT_SIZE));
    for (char16_t u : units) Post(kMsg_Char, u, 1);
}

void TranslateButton(const SDL_MouseButtonEvent& b) {
    const bool down = b.type == SDL_MOUSEBUTTONDOWN;
    uint32_t message;
    uint64_t wParam = 0;
    switch (b.button) {
    case SDL_BUTTON_LEFT: message = down ? kMsg_LButtonDown : kMsg_LButtonUp; break;
    case SDL_BUTTON_RIGHT: message = down ? kMsg_RButtonDown : kMsg_RButtonUp; break;
    case SDL_BUTTON_MIDDLE: message = down ? kMsg_MButtonDown : kMsg_MButtonUp; break;
    case SDL_BUTTON_X1: message = down ? kMsg_XButtonDown : kMsg_XButtonUp; wParam = 1u << 16; break;
    case SDL_BUTTON_X2: message = down ? kMsg_XButtonDown : kMsg_XButtonUp; wParam = 2u << 16; break;
    default: return;
    }
    g_Sdl.mouseX = b.x;
    g_Sdl.mouseY = b.y;
    Post(message, wParam, PlatformMessage_Point(b.x, b.y));
}

void TranslateWheel(const SDL_MouseWheelEvent& w) {
    float notches = w.preciseY;
    if (notches == 0.0f && w.y != 0) notches = float(w.y);
    if (w.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
    long delta = lroundf(notches * 120.0f);
    if (delta > 32767) delta = 32767;
    if (delta < -32768) delta = -32768;
    int32_t x = g_Sdl.mouseX, y = g_Sdl.mouseY;
    ClientToScreen(&x, &y);
    Post(kMsg_MouseWheel, uint64_t(uint16_t(int16_t(delta))) << 16, PlatformMessage_Point(x, y));
}

void TranslateFinger(const SDL_TouchFingerEvent& f) {
    if (!OurWindow(f.windowID)) return;
    int32_t w = 0, h = 0;
    SDL_GetWindowSize(g_Sdl.window, &w, &h);
    int32_t x = int32_t(lroundf(f.x * float(w)));
    int32_t y = int32_t(lroundf(f.y * float(h)));
    ClientToScreen(&x, &y);
    const uint32_t message = f.type == SDL_FINGERDOWN ? kMsg_PointerDown : f.type == SDL_FINGERUP ? kMsg_PointerUp : kMsg_PointerUpdate;
    Post(message, uint64_t(uint16_t(f.fingerId)), PlatformMessage_Point(x, y));
}

void TranslateWindowEvent(const SDL_WindowEvent& w) {
    if (!OurWindow(w.windowID)) return;
    switch (w.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED: g_Sdl.repaint = true; break;
    default: break;
    }
    switch (w.event) {
    case SDL_WINDOWEVENT_CLOSE: Post(kMsg_Close); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        Post(kMsg_ActivateApp, 1, 0);
        Post(kMsg_NcActivate, 1, 0);
        Post(kMsg_Activate, 1, 0);
        Post(kMsg_SetFocus);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (g_Sdl.captured) {
            PlatformMouse_Capture(false);
            Post(kMsg_CaptureChanged, 0, 0);
        }
        Post(kMsg_NcActivate, 0, 0);
        Post(kMsg_Activate, 0, 0);
        Post(kMsg_ActivateApp, 0, 0);
        Post(kMsg_KillFocus);
        break;
    case SDL_WINDOWEVENT_MINIMIZED: Post(kMsg_Size, kSize_Minimised, 0); break;
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED: {
        g_Sdl.repaint = true;
        int32_t cw = 0, ch = 0;
        SDL_GetWindowSize(g_Sdl.window, &cw, &ch);
        Post(kMsg_Size, w.event == SDL_WINDOWEVENT_MAXIMIZED ? kSize_Maximised : kSize_Restored, PlatformMessage_Point(cw, ch));
        break;
    }
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        g_Sdl.repaint = true;
        if (w.data1 == g_Sdl.expectedWidth && w.data2 == g_Sdl.expectedHeight) {
            g_Sdl.expectedWidth = g_Sdl.expectedHeight = -1;
        } else {
            // Not asked for by the program: the user is dragging the frame.
            if (!g_Sdl.userSizing) Post(kMsg_Sizing);
            g_Sdl.userSizing = true;
            g_Sdl.userSizedThisPump = true;
        }
        Post(kMsg_Size, kSize_Restored, PlatformMessage_Point(w.data1, w.data2));
        break;
    case SDL_WINDOWEVENT_ENTER: Post(kMsg_SetCursor, PlatformWindow_Handle(), 1 | (int64_t(kMsg_MouseMove) << 16)); break;
    default: break;
    }
}

void Translate(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (OurWindow(e.key.windowID)) TranslateKey(e.key);
        break;
    case SDL_TEXTINPUT:
        if (OurWindow(e.text.windowID)) TranslateText(e.text.text);
        break;
    case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID || !OurWindow(e.motion.windowID)) break;
        g_Sdl.mouseX = e.motion.x;
        g_Sdl.mouseY = e.motion.y;
        Post(kMsg_MouseMove, 0, PlatformMessage_Point(e.motion.x, e.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.which != SDL_TOUCH_MOUSEID && OurWindow(e.button.windowID)) TranslateButton(e.button);
        break;
    case SDL_MOUSEWHEEL:
        if (e.wheel.which != SDL_TOUCH_MOUSEID && OurWindow(e.wheel.windowID)) TranslateWheel(e.wheel);
        break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: TranslateFinger(e.tfinger); break;
    case SDL_WINDOWEVENT: TranslateWindowEvent(e.window); break;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        // 7: the device set changed.
        if (g_Sdl.window) Post(kMsg_DeviceChange, 7, 0);
        break;
    default: break;
    }
}

constexpr SDL_SystemCursor kSdlCursor[kCursor_Count] = {
    SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_IBEAM,
    SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENS, SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZEWE,
    // No up arrow or help cursor here: the arrow stands in.
    SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_WAIT, SDL_SYSTEM_CURSOR_HAND, SDL_SYSTEM_CURSOR_NO,
    SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_SIZEALL, SDL_SYSTEM_CURSOR_ARROW,
};

}  // namespace

// ---- the video system -------------------------------------------------------

bool PlatformWindow_Init() {
    if (g_Sdl.init) return true;
    // SDL starts one subsystem at a time: the pads' may be starting on its own thread.
    PlatformPad_WaitForStart();
    const char* driver = getenv("SDL_VIDEODRIVER");
    const bool display = (getenv("DISPLAY") && *getenv("DISPLAY")) || (getenv("WAYLAND_DISPLAY") && *getenv("WAYLAND_DISPLAY"));
    if (!(driver && *driver) && !display) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    // The runner ends the game itself: closing the window is a message, and
    // the process's signals stay the runner's.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Touch comes as pointer messages only, never also as a mouse.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    g_Sdl.init = true;
    // The GL library stays loaded for the video session, not per window: the
    // graphics layer's context comes later, and reloading the driver with
    // every window is slow (and leaks inside some drivers).
    g_Sdl.glLoaded = SDL_GL_LoadLibrary(nullptr) == 0;
    return true;
}

void PlatformWindow_Shutdown() {
    if (!g_Sdl.init) return;
    PlatformWindow_Destroy();
    if (g_Sdl.glLoaded) SDL_GL_UnloadLibrary();
    for (SDL_Cursor*& c : g_Sdl.cursors) {
        if (c) SDL_FreeCursor(c);
        c = nullptr;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_Sdl = SdlWindowState{};
}

bool PlatformWindow_IsInit() { return g_Sdl.init; }

const char* PlatformWindow_DriverName() {
    const char* name = g_Sdl.init ? SDL_GetCurrentVideoDriver() : nullptr;
    return name ? name : "";
}

bool PlatformWindow_HasDisplay() {
    const char* name = PlatformWindow_DriverName();
    return *name && strcmp(name, "offscreen") != 0 && strcmp(name, "dummy") != 0 && strcmp(name, "evdev") != 0;
}

// ---- the game window ----------------------------------------------------------

bool PlatformWindow_Create(const PlatformWindowParams& params) {
    if (!g_Sdl.init || g_Sdl.window) return false;
    uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (params.hidden) flags |= SDL_WINDOW_HIDDEN;
    if (!params.bordered) flags |= SDL_WINDOW_BORDERLESS;
    if (params.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (params.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    const int w = params.width < 1 ? 1 : params.width;
    const int h = params.height < 1 ? 1 : params.height;
    // With no display the window is a buffer in memory that nothing composes:
    // given an alpha channel it can hold a picture drawn straight into it
    // exactly as a texture would.
    if (!PlatformWindow_HasDisplay()) SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    g_Sdl.window = SDL_CreateWindow("", params.x, params.y, w, h, flags);
    g_Sdl.repaint = true;
    if (!g_Sdl.window) return false;
    SDL_StartTextInput();
    CatchStopSignals();
    return true;
}

void PlatformWindow_Destroy() {
    if (!g_Sdl.window) return;
    if (g_Sdl.captured) SDL_CaptureMouse(SDL_FALSE);
    SDL_StopTextInput();
    SDL_DestroyWindow(g_Sdl.window);
    g_Sdl.window = nullptr;
    ReleaseStopSignals();
    g_Sdl.captured = false;
    g_Sdl.userSizing = g_Sdl.userSizedThisPump = false;
    g_Sdl.expectedWidth = g_Sdl.expectedHeight = -1;
}

bool PlatformWindow_Exists() { return g_Sdl.window != nullptr; }
uint64_t PlatformWindow_Handle() { return g_Sdl.window ? uint64_t(reinterpret_cast<uintptr_t>(g_Sdl.window)) : 0; }
void* PlatformWindow_NativeHandle() { return g_Sdl.window; }

void PlatformWindow_Show() { if (g_Sdl.window) SDL_ShowWindow(g_Sdl.window); }
void PlatformWindow_Hide() { if (g_Sdl.window) SDL_HideWindow(g_Sdl.window); }
bool PlatformWindow_IsShown() { return g_Sdl.window && (SDL_GetWindowFlags(g_Sdl.window) & SDL_WINDOW_SHOWN); }
bool PlatformWindow_TakeRepaint() {
    const bool repaint = g_Sdl.repaint;
    g_Sdl.repaint = false;
    return repaint;
}

bool PlatformWindow_IsMinimised() { return g_Sdl.window && (SDL_GetWindowFlags(g_Sdl.window) & SDL_WINDOW_MINIMIZED); }
void PlatformWindow_Minimise() { if (g_Sdl.window) SDL_MinimizeWindow(g_Sdl.window); }
void PlatformWindow_Restore() { if (g_Sdl.window) SDL_RestoreWindow(g_Sdl.window); }

void PlatformWindow_Raise() {
    if (!g_Sdl.window) return;
    SDL_ShowWindow(g_Sdl.window);
    SDL_RaiseWindow(g_Sdl.window);
}

bool PlatformWindow_HasInputFocus() { return g_Sdl.window && SDL_GetKeyboardFocus() == g_Sdl.window; }
void PlatformWindow_SetTitle(const char* utf8) { if (g_Sdl.window) SDL_SetWindowTitle(g_Sdl.window, utf8 ? utf8 : ""); }

bool PlatformWindow_GetClientSize(int32_t* width, int32_t* height) {
    *width = *height = 0;
    if (!g_Sdl.window) return false;
    if (!PlatformWindow_IsMinimised()) SDL_GetWindowSize(g_Sdl.window, width, height);
    return true;
}

bool PlatformWindow_GetClientPosition(int32_t* x, int32_t* y) {
    *x = *y = 0;
    if (!g_Sdl.window) return false;
    SDL_GetWindowPosition(g_Sdl.window, x, y);
    return true;
}

void PlatformWindow_GetFrame(int32_t* top, int32_t* left, int32_t* bottom, int32_t* right) {
    *top = *left = *bottom = *right = 0;
    if (g_Sdl.window && SDL_GetWindowBordersSize(g_Sdl.window, top, left, bottom, right) != 0) *top = *left = *bottom = *right = 0;
}

void PlatformWindow_SetClientPosition(int32_t x, int32_t y) { if (g_Sdl.window) SDL_SetWindowPosition(g_Sdl.window, x, y); }

void PlatformWindow_SetClientSize(int32_t width, int32_t height) {
    if (!g_Sdl.window || width < 1 || height < 1) return;
    int32_t cw = 0, ch = 0;
    SDL_GetWindowSize(g_Sdl.window, &cw, &ch);
    if (cw == width && ch == height) return;
    g_Sdl.expectedWidth = width;
    g_Sdl.expectedHeight = height;
    SDL_SetWindowSize(g_Sdl.window, width, height);
}

void PlatformWindow_SetBordered(bool bordered) { if (g_Sdl.window) SDL_SetWindowBordered(g_Sdl.window, bordered ? SDL_TRUE : SDL_FALSE); }
void PlatformWindow_SetResizable(bool resizable) { if (g_Sdl.window) SDL_SetWindowResizable(g_Sdl.window, resizable ? SDL_TRUE : SDL_FALSE); }

bool PlatformWindow_SetFullscreen(int32_t mode) {
    if (!g_Sdl.window) return false;
    const uint32_t flags = mode == 1 ? SDL_WINDOW_FULLSCREEN : mode == 2 ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0;
    return SDL_SetWindowFullscreen(g_Sdl.window, flags) == 0;
}

void PlatformWindow_SetMinClientSize(int32_t width, int32_t height) {
    if (!g_Sdl.window) return;
    // The system takes positive limits only: 1 is no limit.
    SDL_SetWindowMinimumSize(g_Sdl.window, width > 0 ? width : 1, height > 0 ? height : 1);
}

void PlatformWindow_SetMaxClientSize(int32_t width, int32_t height) {
    if (!g_Sdl.window) return;
    constexpr int32_t kNoLimit = 16384;
    SDL_SetWindowMaximumSize(g_Sdl.window, width > 0 ? width : kNoLimit, height > 0 ? height : kNoLimit);
}

void PlatformWindow_SetOpacity(float opacity) { if (g_Sdl.window) SDL_SetWindowOpacity(g_Sdl.window, opacity); }

// ---- messages --------------------------------------------------------------------

void PlatformWindow_PumpEvents() {
    if (!g_Sdl.init) return;
    SDL_Event e;
    g_Sdl.userSizedThisPump = false;
    while (SDL_PollEvent(&e)) Translate(e);
    if (g_stopRequested && g_Sdl.window) {
        g_stopRequested = 0;
        Post(kMsg_Close);
    }
    if (g_Sdl.userSizing && !g_Sdl.userSizedThisPump) {
        g_Sdl.userSizing = false;
        Post(kMsg_ExitSizeMove);
    }
}

bool PlatformWindow_PeekMessage(PlatformMessage* out) {
    if (g_Sdl.queue.empty()) return false;
    *out = g_Sdl.queue.front();
    g_Sdl.queue.pop_front();
    return true;
}

void PlatformWindow_PostMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool toWindow) {
    g_Sdl.queue.push_back(PlatformMessage{message, wParam, lParam, toWindow});
}

void PlatformWindow_FlushMessages() {
    g_Sdl.queue.clear();
    if (g_Sdl.init) {
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    g_Sdl.userSizing = g_Sdl.userSizedThisPump = false;
}

// ---- mouse ---------------------------------------------------------------------

void PlatformCursor_Set(int32_t cursor) {
    if (cursor < 0 || cursor >= kCursor_Count) return;
    g_Sdl.cursor = cursor;
    if (!g_Sdl.init) return;
    if (cursor == kCursor_None || cursor == kCursor_None2) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    if (!g_Sdl.cursors[cursor]) g_Sdl.cursors[cursor] = SDL_CreateSystemCursor(kSdlCursor[cursor]);
    // Drivers without cursors (offscreen) give none: the kind is still kept.
    if (g_Sdl.cursors[cursor]) SDL_SetCursor(g_Sdl.cursors[cursor]);
    SDL_ShowCursor(SDL_ENABLE);
}

int32_t PlatformCursor_Current() { return g_Sdl.cursor; }

void PlatformMouse_Capture(bool on) {
    if (!g_Sdl.init || on == g_Sdl.captured) return;
    SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
    g_Sdl.captured = on;
}

bool PlatformMouse_IsCaptured() { return g_Sdl.captured; }
void PlatformMouse_Warp(int32_t x, int32_t y) { if (g_Sdl.window) SDL_WarpMouseInWindow(g_Sdl.window, x, y); }
bool PlatformMouse_GetGlobal(int32_t* x, int32_t* y) {
    if (!g_Sdl.init) return false;
    int gx = 0, gy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    *x = gx;
    *y = gy;
    return true;
}
void PlatformMouse_WarpGlobal(int32_t x, int32_t y) {
    if (g_Sdl.init) SDL_WarpMouseGlobal(x, y);
}
void PlatformMouse_SetRelative(bool on) { if (g_Sdl.init) SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE); }

// ---- keyboard ----------------------------------------------------------------------

bool PlatformKeyboard_IsKeyDown(int32_t vk) {
    if (!g_Sdl.init) return false;
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    if (vk == 0xA0) return keys[SDL_SCANCODE_LSHIFT] != 0;
    if (vk == 0xA1) return keys[SDL_SCANCODE_RSHIFT] != 0;
    return false;
}

bool PlatformKeyboard_NumLockOn() { return g_Sdl.init && (SDL_GetModState() & KMOD_NUM) != 0; }

void PlatformKeyboard_SetNumLock(bool on) {
    if (!g_Sdl.init) return;
    const SDL_Keymod mod = SDL_GetModState();
    SDL_SetModState(SDL_Keymod(on ? (mod | KMOD_NUM) : (mod & ~KMOD_NUM)));
}

void PlatformTextInput_Enable(bool on) {
    if (!g_Sdl.init) return;
    if (on) SDL_StartTextInput();
    else SDL_StopTextInput();
}

void PlatformTextInput_SetPosition(int32_t x, int32_t y) {
    if (!g_Sdl.init) return;
    SDL_Rect r{x, y, 1, 1};
    SDL_SetTextInputRect(&r);
}

// ---- displays ---------------------------------------------------------------------

int32_t PlatformDisplay_Count() {
    const int n = g_Sdl.init ? SDL_GetNumVideoDisplays() : 0;
    return n > 0 ? n : 0;
}

bool PlatformDisplay_GetBounds(int32_t index, PlatformRect* out) {
    SDL_Rect r;
    if (!g_Sdl.init || SDL_GetDisplayBounds(index, &r) != 0) return false;
    *out = PlatformRect{r.x, r.y, r.x + r.w, r.y + r.h};
    return true;
}

int32_t PlatformDisplay_GetRefreshRate(int32_t index) {
    SDL_DisplayMode mode;
    if (!g_Sdl.init || SDL_GetCurrentDisplayMode(index, &mode) != 0) return 0;
    return mode.refresh_rate;
}

int32_t PlatformDisplay_Primary() { return 0; }

int32_t PlatformDisplay_OfWindow() {
    if (!g_Sdl.window) return -1;
    const int i = SDL_GetWindowDisplayIndex(g_Sdl.window);
    return i < 0 ? -1 : i;
}

bool PlatformDisplay_GetDpi(int32_t index, float* x, float* y) {
    float h = 0.0f, v = 0.0f;
    if (!g_Sdl.init || SDL_GetDisplayDPI(index, nullptr, &h, &v) != 0 || !(h > 0.0f) || !(v > 0.0f)) return false;
    *x = h;
    *y = v;
    return true;
}

// ---- clipboard -----------------------------------------------------------------------

bool PlatformClipboard_HasText() { return g_Sdl.init && SDL_HasClipboardText() == SDL_TRUE; }

std::string PlatformClipboard_GetText() {
    if (!g_Sdl.init) return {};
    char* text = SDL_GetClipboardText();
    std::string out = text ? text : "";
    SDL_free(text);
    return out;
}

bool PlatformClipboard_SetText(const char* utf8) {
    if (!g_Sdl.init) return false;
    return SDL_SetClipboardText(utf8 ? utf8 : "") == 0;
}

// ---- dialogs ------------------------------------------------------------------------

void PlatformMessageBox_SetPresenter(PlatformBoxPresenter presenter) { g_presenter = presenter; }

std::string PlatformMessageBox_FitText(const char* text, int32_t width, int32_t height) {
    const size_t columns = size_t(std::max(20, (width - kBoxFrameWidth) / kBoxCharWidth));
    const size_t rows = size_t(std::max(3, (height - kBoxFrameHeight) / kBoxLineHeight));
    std::vector<std::string> lines;
    const char* p = text ? text : "";
    for (;;) {
        const char* end = std::strchr(p, '\n');
        std::string line(p, end ? size_t(end - p) : std::strlen(p));
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        // Cut into pieces of `columns` characters (UTF-8 sequences kept whole).
        do {
            size_t at = 0, count = 0;
            while (at < line.size() && count < columns) {
                ++at;
                while (at < line.size() && (uint8_t(line[at]) & 0xC0) == 0x80) ++at;
                ++count;
            }
            lines.push_back(line.substr(0, at));
            line.erase(0, at);
        } while (!line.empty());
        if (!end) break;
        p = end + 1;
    }
    if (lines.size() > rows) {
        const size_t hidden = lines.size() - (rows - 1);
        lines.resize(rows - 1);
        lines.push_back("[" + std::to_string(hidden) + " more lines]");
    }
    std::string fitted;
    for (size_t i = 0; i < lines.size(); ++i) fitted += (i ? "\n" : "") + lines[i];
    return fitted;
}

bool PlatformMessageBox_Show(const char* title, const char* text) {
    static const char* const kOk[] = {"OK"};
    return PlatformMessageBox_Choose(title, text, kOk, 1) >= 0;
}

int32_t PlatformMessageBox_Choose(const char* title, const char* text, const char* const* buttons, int32_t count) {
    PlatformPad_WaitForStart();  // the box is SDL's too
    if ((!g_presenter && !PlatformWindow_HasDisplay()) || count <= 0 || count > 8) return -1;
    // Nobody reads a box once the game has been asked to stop.
    if (g_stopRequested) return -1;
    std::atomic<bool> answered{false};
    const pid_t self = pid_t(syscall(SYS_gettid));
    std::thread watcher(WatchForStop, self, ChildrenOf(self), &answered);
    const int32_t pressed = (g_presenter ? g_presenter : SdlPresent)(title ? title : "", text ? text : "", buttons, count);
    answered = true;
    watcher.join();
    return g_stopRequested ? -1 : pressed;
}
