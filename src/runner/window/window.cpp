// Creation of the game window, its state and the window routines.
#include "runner/window/window.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/window/window.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/data/command_line.h"
#include "runner/data/game_header.h"
#include "runner/window/display_state.h"
#include "runner/window/window_input.h"
#include "runner/window/window_internal.h"

namespace {
WindowState g_LocalWindowState;
}  // namespace

WindowState* g_pWindowState = &g_LocalWindowState;
uint8_t g_WindowOwnState = 1;
WindowModule g_Window;

namespace {

WindowState& Rec() { return *g_pWindowState; }

bool Wallpaper() { return g_RunSettings.wallpaper; }

// The caption text's memory-manager copy.
void StoreCaption(const char* text) {
    if (g_Window.caption) KV_FREE(g_Window.caption);
    const size_t n = text ? strlen(text) : 0;
    g_Window.caption = static_cast<char*>(KV_ALLOC(n + 1, false));
    if (n) memcpy(g_Window.caption, text, n);
    g_Window.caption[n] = '\0';
}

// The cursor a kind shows: -1 none, -2 leave the cursor as it is.
int32_t CursorForKind(int32_t kind) {
    if (g_Window.mouseLocked) return kCursor_None;
    switch (kind) {
    case 0: case -2: return kCursor_Arrow;
    case -1: case -5: return kCursor_None;
    case -3: return kCursor_Cross;
    case -4: return kCursor_IBeam;
    case -6: return kCursor_SizeNESW;
    case -7: return kCursor_SizeNS;
    case -8: return kCursor_SizeNWSE;
    case -9: return kCursor_SizeWE;
    case -10: return kCursor_UpArrow;
    case -11: return kCursor_Wait;
    case -12: case -21: return kCursor_Hand;
    case -13: case -14: case -15: case -16: case -17: case -18: return kCursor_No;
    case -19: return kCursor_AppStarting;
    case -22: return kCursor_SizeAll;
    default: return -2;
    }
}

void ApplyCursor(int32_t entry) {
    if (entry == -2) return;
    if (g_GameOptions.showCursor) {
        g_Window.currentCursor = entry;
        PlatformCursor_Set(entry);
    }
}

void PrimaryScreen(int32_t* width, int32_t* height) {
    PlatformRect r;
    if (PlatformDisplay_GetBounds(PlatformDisplay_Primary(), &r)) {
        *width = r.right - r.left;
        *height = r.bottom - r.top;
    }
}

}  // namespace

// ---- creation ----------------------------------------------------------------------

void Window_FitToScreen(int32_t* width, int32_t* height, int32_t screenWidth, int32_t screenHeight,
                        int32_t frameHeight, bool keepAspect) {
    KV_ASSERT(Thread_IsMain());
    int32_t w = *width, h = *height;
    if (w > screenWidth) {
        if (keepAspect) h = int32_t(float(h) * (float(screenWidth) / float(w)));
        w = screenWidth;
    }
    const int32_t available = screenHeight - frameHeight;
    if (h > available) {
        if (keepAspect) w = int32_t(float(w) * (float(available) / float(h)));
        h = available;
    }
    *width = w;
    *height = h;
}

MonitorRect Window_WallpaperArea(const MonitorRect* monitors, int32_t count, int32_t primary, int32_t mode,
                                 int32_t index) {
    KV_ASSERT(Thread_IsMain());
    if (count <= 0) return MonitorRect{0, 0, 0, 0};
    if (primary < 0 || primary >= count) primary = 0;
    if (mode == kMonitorSpan) {
        MonitorRect box = monitors[0];
        for (int32_t i = 1; i < count; ++i) {
            box.left = std::min(box.left, monitors[i].left);
            box.top = std::min(box.top, monitors[i].top);
            box.right = std::max(box.right, monitors[i].right);
            box.bottom = std::max(box.bottom, monitors[i].bottom);
        }
        return box;
    }
    if (mode == kMonitorIndex && index >= 0 && index < count) return monitors[index];
    return monitors[primary];
}

void Window_Create(int32_t width, int32_t height) {
    KV_ASSERT(Thread_IsMain());
    WindowState& rec = Rec();
    const uint32_t flags = g_GameHeader.windowFlags;
    const bool wallpaper = Wallpaper();
    if (!PlatformWindow_Init()) {
        GameConsole.Output("Failed to create mainwindow\n");
        return;
    }

    std::vector<MonitorRect> monitors;
    if (wallpaper) {
        for (int32_t i = 0; i < PlatformDisplay_Count(); ++i) {
            PlatformRect r;
            if (PlatformDisplay_GetBounds(i, &r)) monitors.push_back(MonitorRect{r.left, r.top, r.right, r.bottom});
        }
    }
    // Without a display to ask, the window is not fitted at all.
    int32_t screenWidth = std::max(width, 1), screenHeight = std::max(height, 1);
    PrimaryScreen(&screenWidth, &screenHeight);

    int32_t topFrame = 0, leftFrame = 0, bottomFrame = 0, rightFrame = 0;
    PlatformWindowParams params;
    if (g_WindowOwnState) {
        g_Window.headerWidth = width;
        g_Window.headerHeight = height;
        if (wallpaper && !monitors.empty()) {
            const MonitorRect area = Window_WallpaperArea(monitors.data(), int32_t(monitors.size()), PlatformDisplay_Primary(),
                                                          g_RunSettings.monitorMode, g_RunSettings.monitorIndex);
            g_Window.wallpaperOriginX = area.left;
            g_Window.wallpaperOriginY = area.top;
            width = area.right - area.left;
            height = area.bottom - area.top;
            g_Window.headerWidth = width;
            g_Window.headerHeight = height;
            screenWidth = width;
            screenHeight = height;
        } else {
            // The frame's height is not known before the window exists here;
            // the window manager keeps decorations on screen.
            Window_FitToScreen(&width, &height, screenWidth, screenHeight, 0, (flags & kWindowFlag_KeepAspect) != 0);
        }
        // A side of 0 cannot be a window: the smallest one is made instead.
        width = std::max(width, 1);
        height = std::max(height, 1);
        rec.clientWidth = rec.outerWidth = width;
        rec.clientHeight = rec.outerHeight = height;
        g_Window.borderedStyle = (flags & kWindowFlag_Sizeable) ? kStyle_OverlappedWindow : (kStyle_Caption | kStyle_SysMenu | kStyle_MinimiseBox);
        g_Window.borderlessStyle = kStyle_Popup | kStyle_SysMenu;
        g_Window.fullscreenStyle = kStyle_Popup;
        uint32_t create = ((flags & kWindowFlag_Borderless) || wallpaper) ? g_Window.borderlessStyle : g_Window.borderedStyle;
        g_Window.currentStyle = create;
        if ((flags & kWindowFlag_StartFullscreen) || wallpaper) {
            rec.savedWidth = g_Window.headerWidth;
            rec.savedHeight = g_Window.headerHeight;
            create = kStyle_Popup;
        }
        rec.createStyle = create;
        rec.currentStyle = g_Window.currentStyle;
        rec.borderedStyle = g_Window.borderedStyle;
        rec.borderlessStyle = g_Window.borderlessStyle;
        g_Window.baseWidth = g_Window.headerWidth;
        g_Window.baseHeight = g_Window.headerHeight;

        StartupConsole->Output("AdjustWindowRectEx\n");
        params.x = g_Window.wallpaperOriginX + (screenWidth - width) / 2;
        params.y = g_Window.wallpaperOriginY + (screenHeight - height) / 2;
        params.width = width;
        params.height = height;
        params.bordered = (create & kStyle_Caption) == kStyle_Caption;
        params.resizable = (create & kStyle_ThickFrame) != 0;
        params.fullscreen = (flags & kWindowFlag_StartFullscreen) && !wallpaper;
        StartupConsole->Output("RegisterClassEx\n");
    } else {
        // Handed over by the runner that started this one: its size, position
        // and styles are kept.
        g_Window.baseWidth = g_Window.headerWidth = rec.clientWidth;
        g_Window.baseHeight = g_Window.headerHeight = rec.clientHeight;
        g_Window.currentStyle = rec.currentStyle;
        g_Window.borderlessStyle = rec.borderlessStyle;
        g_Window.borderedStyle = rec.borderedStyle;
        params.x = rec.x;
        params.y = rec.y;
        params.width = std::max(rec.clientWidth, 1);
        params.height = std::max(rec.clientHeight, 1);
        params.bordered = (rec.createStyle & kStyle_Caption) == kStyle_Caption;
        params.resizable = (rec.createStyle & kStyle_ThickFrame) != 0;
    }
    // Hidden until the first present, so nothing unpainted is ever seen.
    params.hidden = true;
    StartupConsole->Output("CreateWindowEx\n");
    if (!PlatformWindow_Create(params)) {
        GameConsole.Output("Failed to create mainwindow\n");
        return;
    }
    g_Window.cloaked = true;
    if (params.fullscreen) rec.fullscreen = 1;
    PlatformWindow_GetFrame(&topFrame, &leftFrame, &bottomFrame, &rightFrame);
    rec.outerWidth = params.width + leftFrame + rightFrame;
    rec.outerHeight = params.height + topFrame + bottomFrame;
    rec.x = params.x - leftFrame;
    rec.y = params.y - topFrame;
    rec.handle = PlatformWindow_Handle();

    if (!g_Window.caption) StoreCaption(g_GameHeader.displayName);
    Window_SetCaption(g_Window.caption);
    if (wallpaper) PlatformWindow_SetOpacity(1.0f);
    Window_SetMinWidth(rec.minWidth);
    Window_SetMaxWidth(rec.maxWidth);

    if ((flags & kWindowFlag_ShowCursor) && g_GameOptions.showCursor) {
        g_Window.currentCursor = kCursor_Arrow;
        g_Window.cursorKind = 0;
    } else {
        g_Window.currentCursor = kCursor_None;
        g_Window.cursorKind = -1;
    }
    PlatformCursor_Set(g_Window.currentCursor);
}

void Window_Destroy() {
    KV_ASSERT(Thread_IsMain());
    if (PlatformWindow_Exists()) {
        Window_Proc(PlatformWindow_Handle(), kMsg_Destroy, 0, 0);
        PlatformWindow_Destroy();
    }
    Window_SetMouseHook(false);
    Rec().handle = 0;
    // Nothing queued for this window outlives it.
    PlatformWindow_FlushMessages();
}

bool Window_Exists() {
    KV_ASSERT(Thread_IsMain());
    return PlatformWindow_Exists();
}

void Window_Reset() {
    KV_ASSERT(Thread_IsMain());
    // The video system stays up: its drivers are loaded once per process.
    PlatformWindow_Destroy();
    PlatformWindow_FlushMessages();
    PlatformCursor_Set(kCursor_Arrow);
    if (g_Window.caption) KV_FREE(g_Window.caption);
    g_Window = WindowModule{};
    g_LocalWindowState = WindowState{};
    g_pWindowState = &g_LocalWindowState;
    g_WindowOwnState = 1;
}

void Window_Uncloak() {
    KV_ASSERT(Thread_IsMain());
    if (!PlatformWindow_Exists()) return;
    if (g_Window.cloaked) {
        g_Window.cloaked = false;
        PlatformWindow_Show();
    }
    // Another runner may be waiting on this count (game_change).
    std::atomic_ref<int32_t>(Rec().uncloakCount).fetch_add(1);
}

bool Window_HasFocus() {
    KV_ASSERT(Thread_IsMain());
    return g_pWindowState && g_pWindowState->hasFocus;
}

bool Window_IsOccluded() {
    KV_ASSERT(Thread_IsMain());
    if (Wallpaper()) return false;
    return PlatformWindow_IsMinimised();
}

void Window_BringToFront() {
    KV_ASSERT(Thread_IsMain());
    if (!PlatformWindow_Exists()) return;
    g_Window.cloaked = false;
    PlatformWindow_Raise();
}

void Window_SetMouseHook(bool on) {
    KV_ASSERT(Thread_IsMain());
    if (on && !g_Window.hooked) {
        GameConsole.Output("#######!!!!!####### Hooking Mouse Input\n");
        g_Window.hooked = true;
    } else if (!on && g_Window.hooked) {
        g_Window.hooked = false;
    }
}

bool Window_MouseHooked() {
    KV_ASSERT(Thread_IsMain());
    return g_Window.hooked;
}
bool Window_ActivationLogging() {
    KV_ASSERT(Thread_IsMain());
    return g_Window.activationLogging;
}

// ---- window routines -----------------------------------------------------------------

int32_t Window_GetClientWidth() {
    KV_ASSERT(Thread_IsMain());
    int32_t w, h;
    if (!PlatformWindow_GetClientSize(&w, &h)) {
        // 1400: the window handle is not valid.
        GameConsole.Output("GetClientRect failed (%d)\n", 1400);
        return 0;
    }
    return w;
}

int32_t Window_GetClientHeight() {
    KV_ASSERT(Thread_IsMain());
    int32_t w, h;
    return PlatformWindow_GetClientSize(&w, &h) ? h : 0;
}

int32_t Window_GetX() {
    KV_ASSERT(Thread_IsMain());
    int32_t x, y;
    PlatformWindow_GetClientPosition(&x, &y);
    return x;
}

int32_t Window_GetY() {
    KV_ASSERT(Thread_IsMain());
    int32_t x, y;
    PlatformWindow_GetClientPosition(&x, &y);
    return y;
}

bool Window_GetFullscreen() {
    KV_ASSERT(Thread_IsMain());
    return Rec().fullscreen != 0;
}

void Window_SetFullscreen(bool on) {
    KV_ASSERT(Thread_IsMain());
    WindowState& rec = Rec();
    if (on == (rec.fullscreen != 0)) return;
    if (!rec.fullscreen) {
        // The windowed size comes back when fullscreen ends.
        rec.savedWidth = g_DisplayState.drawableWidth > 0 ? g_DisplayState.drawableWidth : g_DisplayState.portWidth;
        rec.savedHeight = g_DisplayState.drawableHeight > 0 ? g_DisplayState.drawableHeight : g_DisplayState.portHeight;
    }
    rec.fullscreen = on;
    if (!rec.borderlessFullscreen) {
        // Exclusive mode: the display reset makes the switch.
        g_DisplayState.windowResized = true;
        g_DisplayState.windowResizeCountdown = 10;
        // Entering keeps the window's place; leaving centres the windowed size.
        if (on) g_DisplayState.keepPosition = true;
        return;
    }
    // Borderless: the desktop-sized window without a frame; the client area
    // comes back where it was when fullscreen ends.
    g_DisplayState.windowResizeCountdown = 10;
    PlatformWindow_SetFullscreen(on ? 2 : 0);
    PlatformWindow_SetBordered(!on && g_Window.currentStyle == g_Window.borderedStyle);
}

void Window_SetBorderlessFullscreen(bool on) {
    KV_ASSERT(Thread_IsMain());
    Rec().borderlessFullscreen = on;
}
bool Window_GetBorderlessFullscreen() {
    KV_ASSERT(Thread_IsMain());
    return Rec().borderlessFullscreen != 0;
}
bool Window_GetShowBorder() {
    KV_ASSERT(Thread_IsMain());
    return g_Window.currentStyle == g_Window.borderedStyle;
}

void Window_SetShowBorder(bool show) {
    KV_ASSERT(Thread_IsMain());
    const uint32_t style = show ? g_Window.borderedStyle : g_Window.borderlessStyle;
    if (style == g_Window.currentStyle) return;
    g_Window.currentStyle = style;
    Rec().currentStyle = style;
    if (Rec().fullscreen) return;
    g_DisplayState.windowResizeCountdown = 10;
    // The client area stays where it is; the frame grows around it.
    PlatformWindow_SetBordered(show);
}

void Window_SetPosition(int32_t x, int32_t y) {
    KV_ASSERT(Thread_IsMain());
    if (Rec().fullscreen || Wallpaper()) return;
    PlatformWindow_SetClientPosition(x, y);
}

void Window_SetSize(int32_t width, int32_t height) {
    KV_ASSERT(Thread_IsMain());
    if (width <= 0 || height <= 0) return;
    int32_t cw = 0, ch = 0;
    const bool ok = PlatformWindow_GetClientSize(&cw, &ch);
    g_DisplayState.requestedCanvasWidth = width;
    g_DisplayState.requestedCanvasHeight = height;
    if (ok && cw == width && ch == height) return;
    if (!ok) GameConsole.Output("GetClientRect failed (%d)\n", 1400);
    if (Rec().fullscreen) return;
    int32_t& countdown = g_DisplayState.windowResizeCountdown;
    if (countdown <= 10 && countdown != 1) countdown = 10;
    g_DisplayState.windowResized = true;
    g_DisplayState.keepPosition = true;
    // The display code's size check: the window takes the requested size.
    PlatformWindow_SetClientSize(width, height);
}

void Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height) {
    KV_ASSERT(Thread_IsMain());
    Window_SetPosition(x, y);
    Window_SetSize(width, height);
    g_DisplayState.windowResized = true;
}

void Window_Center() {
    KV_ASSERT(Thread_IsMain());
    if (Rec().fullscreen || Wallpaper()) return;
    int32_t dw = g_DisplayState.displayWidth, dh = g_DisplayState.displayHeight;
    if (dw <= 0 || dh <= 0) PrimaryScreen(&dw, &dh);
    int32_t cw = 0, ch = 0, top, left, bottom, right;
    PlatformWindow_GetClientSize(&cw, &ch);
    PlatformWindow_GetFrame(&top, &left, &bottom, &right);
    const int32_t ow = cw + left + right, oh = ch + top + bottom;
    PlatformWindow_SetClientPosition((dw - ow) / 2 + left, (dh - oh) / 2 + top);
}

void Window_Minimise() {
    KV_ASSERT(Thread_IsMain());
    PlatformWindow_Minimise();
}
void Window_Restore() {
    KV_ASSERT(Thread_IsMain());
    PlatformWindow_Restore();
}

void Window_SetMinWidth(int32_t v) {
    KV_ASSERT(Thread_IsMain());
    Rec().minWidth = v;
    PlatformWindow_SetMinClientSize(Rec().minWidth, Rec().minHeight);
}
void Window_SetMinHeight(int32_t v) {
    KV_ASSERT(Thread_IsMain());
    Rec().minHeight = v;
    PlatformWindow_SetMinClientSize(Rec().minWidth, Rec().minHeight);
}
void Window_SetMaxWidth(int32_t v) {
    KV_ASSERT(Thread_IsMain());
    Rec().maxWidth = v;
    PlatformWindow_SetMaxClientSize(Rec().maxWidth, Rec().maxHeight);
}
void Window_SetMaxHeight(int32_t v) {
    KV_ASSERT(Thread_IsMain());
    Rec().maxHeight = v;
    PlatformWindow_SetMaxClientSize(Rec().maxWidth, Rec().maxHeight);
}

void Window_SetCaption(const char* text) {
    KV_ASSERT(Thread_IsMain());
    if (text != g_Window.caption) StoreCaption(text);
    PlatformWindow_SetTitle(Window_GetTitle());
}

const char* Window_GetCaption() {
    KV_ASSERT(Thread_IsMain());
    return g_Window.caption ? g_Window.caption : "";
}

const char* Window_GetTitle() {
    KV_ASSERT(Thread_IsMain());
    // A game without a caption still names its window: by its project, else
    // the runner's name. The caption scripts read stays the game's own.
    const char* title = g_Window.caption && *g_Window.caption ? g_Window.caption : g_GameHeader.projectName;
    return title && *title ? title : "Korvane";
}

void Window_SetColour(uint32_t colour) {
    KV_ASSERT(Thread_IsMain());
    g_Window.colour = colour | 0xFF000000u;
}
uint32_t Window_GetColour() {
    KV_ASSERT(Thread_IsMain());
    return g_Window.colour & 0xFFFFFFu;
}

void Window_SetCursor(int32_t kind) {
    KV_ASSERT(Thread_IsMain());
    g_Window.cursorKind = kind;
    ApplyCursor(CursorForKind(kind));
}

int32_t Window_GetCursor() {
    KV_ASSERT(Thread_IsMain());
    return g_Window.cursorKind;
}
int32_t Window_CurrentCursorEntry() {
    KV_ASSERT(Thread_IsMain());
    return g_Window.currentCursor;
}

void Window_SetMouseLocked(bool locked) {
    KV_ASSERT(Thread_IsMain());
    if (locked == g_Window.mouseLocked) return;
    g_Window.lockCountdown = 10;
    g_Window.mouseLocked = locked;
    ApplyCursor(CursorForKind(g_Window.cursorKind));
}

bool Window_GetMouseLocked() {
    KV_ASSERT(Thread_IsMain());
    return g_Window.mouseLocked;
}
int32_t Window_MouseLockCountdown() {
    KV_ASSERT(Thread_IsMain());
    return g_Window.lockCountdown;
}
int32_t Window_GetMouseDeltaX() {
    KV_ASSERT(Thread_IsMain());
    return g_Window.mouseDeltaX;
}
int32_t Window_GetMouseDeltaY() {
    KV_ASSERT(Thread_IsMain());
    return g_Window.mouseDeltaY;
}
int32_t Window_GetMouseX() {
    KV_ASSERT(Thread_IsMain());
    int32_t x, y;
    Window_DevicePosition(0, &x, &y);
    return x;
}

int32_t Window_GetMouseY() {
    KV_ASSERT(Thread_IsMain());
    int32_t x, y;
    Window_DevicePosition(0, &x, &y);
    return y;
}

void Window_SetMouseLockCountdown(int32_t frames) {
    KV_ASSERT(Thread_IsMain());
    g_Window.lockCountdown = frames;
}

void Window_SetMouseDelta(int32_t dx, int32_t dy) {
    KV_ASSERT(Thread_IsMain());
    g_Window.mouseDeltaX = dx;
    g_Window.mouseDeltaY = dy;
}

void Window_SetMousePosition(int32_t x, int32_t y) {
    KV_ASSERT(Thread_IsMain());
    if (!Rec().hasFocus) return;
    PlatformMouse_Warp(x, y);
}

int32_t Window_GetBaseWidth() {
    KV_ASSERT(Thread_IsMain());
    return g_Window.baseWidth;
}
int32_t Window_GetBaseHeight() {
    KV_ASSERT(Thread_IsMain());
    return g_Window.baseHeight;
}

void Window_SetBaseSize(int32_t width, int32_t height) {
    KV_ASSERT(Thread_IsMain());
    g_Window.baseWidth = width;
    g_Window.baseHeight = height;
}

void Window_GetAppSurfaceRect(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2) {
    KV_ASSERT(Thread_IsMain());
    const float W = float(g_DisplayState.portWidth), H = float(g_DisplayState.portHeight);
    if ((g_GameHeader.windowFlags & kWindowFlag_KeepAspect) && g_DisplayState.appSurfaceInUse &&
        g_DisplayState.appSurfaceWidth > 0 && g_DisplayState.appSurfaceHeight > 0) {
        const float r = float(g_DisplayState.appSurfaceWidth) / float(g_DisplayState.appSurfaceHeight);
        if (H > W / r) {
            *x1 = 0;
            *y1 = int32_t(lroundf((H - W / r) / 2.0f));
            *x2 = int32_t(lroundf(W));
            *y2 = int32_t(lroundf(W / r + float(*y1)));
        } else {
            *x1 = int32_t(lroundf((W - r * H) / 2.0f));
            *y1 = 0;
            *x2 = int32_t(lroundf(r * H + float(*x1)));
            *y2 = int32_t(lroundf(H));
        }
        return;
    }
    *x1 = 0;
    *y1 = 0;
    *x2 = int32_t(W);
    *y2 = int32_t(H);
}

bool Window_HasForeground() {
    KV_ASSERT(Thread_IsMain());
    return PlatformWindow_HasInputFocus();
}

// ---- displays ----------------------------------------------------------------------

int32_t Display_ListWithOverlap(double left, double top, double right, double bottom, std::vector<double>* list) {
    KV_ASSERT(Thread_IsMain());
    list->clear();
    const int32_t count = PlatformDisplay_Count();
    list->assign(size_t(count) * 8, 0.0);
    int32_t filled = 0;
    for (int32_t i = 0; i < count; ++i) {
        PlatformRect r;
        if (!PlatformDisplay_GetBounds(i, &r)) continue;
        double* e = list->data() + size_t(filled++) * 8;
        e[4] = r.left;
        e[5] = r.top;
        e[6] = r.right;
        e[7] = r.bottom;
        if (right > r.left && left < r.right && bottom > r.top && top < r.bottom) {
            e[0] = std::max(left, double(r.left));
            e[1] = std::max(top, double(r.top));
            e[2] = std::min(right, double(r.right));
            e[3] = std::min(bottom, double(r.bottom));
        }
    }
    list->resize(size_t(filled) * 8);
    return filled;
}

int32_t Display_FindBest(double x, double y, double w, double h, int32_t count, const double* list, bool nearestAllowed) {
    KV_ASSERT(Thread_IsMain());
    int32_t best = -1, nearest = -1;
    double bestArea = 0.0, nearestDistance = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const double* m = list + size_t(i) * 8;
        const double l = m[4], t = m[5], r = m[6], b = m[7];
        if (x + w > l && x < r && y + h > t && y < b) {
            const double area = (std::min(x + w, r) - std::max(x, l)) * (std::min(y + h, b) - std::max(y, t));
            if (best < 0 || area > bestArea) {
                best = i;
                bestArea = area;
            }
        } else {
            const double dx = x + w < l ? l - (x + w) : x > r ? x - r : 0.0;
            const double dy = y + h < t ? t - (y + h) : y > b ? y - b : 0.0;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (nearest < 0 || d < nearestDistance) {
                nearest = i;
                nearestDistance = d;
            }
        }
    }
    if (best >= 0) return best;
    return nearestAllowed ? nearest : -1;
}

void Window_KeepOnDisplay() {
    KV_ASSERT(Thread_IsMain());
    int32_t x = 0, y = 0;
    PlatformWindow_GetClientPosition(&x, &y);
    const int32_t w = Rec().clientWidth, h = Rec().clientHeight;
    std::vector<double> list;
    const int32_t count = Display_ListWithOverlap(x, y, x + w, y + h, &list);
    if (Display_FindBest(x, y, w, h, count, list.data(), false) >= 0) return;
    const int32_t nearest = Display_FindBest(x, y, w, h, count, list.data(), true);
    if (nearest < 0) return;
    const double* m = list.data() + size_t(nearest) * 8;
    const int32_t left = int32_t(m[4]), top = int32_t(m[5]), right = int32_t(m[6]), bottom = int32_t(m[7]);
    const int32_t nx = x + w < left ? left : x > right ? right - w : x;
    const int32_t ny = y + h < top ? top : y > bottom ? bottom - h : y;
    Window_SetPosition(nx, ny);
    Window_SetSize(w, h);
    g_DisplayState.windowResized = true;
}
