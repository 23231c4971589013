// The game window: its creation, the window state record, the window
// procedure and the routines behind the window_* and clipboard builtins.
//
// The window is made hidden and shown by the first present (Window_Uncloak),
// so it never appears before the game draws into it. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The window state record. A runner started by game_change reads it, so its
// layout is fixed: little-endian, 136 bytes.
struct WindowState {
    int32_t clientWidth;   // the canvas size the game asked for
    int32_t clientHeight;
    int32_t outerWidth;    // client plus frame
    int32_t outerHeight;
    int32_t x;
    int32_t y;
    int32_t savedWidth;    // windowed client size kept while fullscreen
    int32_t savedHeight;
    uint32_t createStyle;
    uint32_t currentStyle;
    uint32_t borderlessStyle;
    uint32_t borderedStyle;
    int32_t minWidth;      // 0 or less: no limit
    int32_t maxWidth;
    int32_t minHeight;
    int32_t maxHeight;
    uint8_t hasFocus;
    uint8_t fullscreen;
    uint8_t displayFullscreen;     // kept by the display code: exclusive fullscreen in force
    uint8_t borderlessFullscreen;  // fullscreen by a borderless window
    uint8_t unused68[4];
    uint64_t handle;
    uint32_t childThreadId;  // a runner started by game_change
    uint8_t unused84[4];
    int32_t uncloakCount;    // raised each time the display uncloaks the window
    uint8_t placement[44];   // the window placement handed to a started runner
};
static_assert(sizeof(WindowState) == 136, "the window state record is shared between processes");

// The record in use: the shared runner block's when one exists, else a
// process-local block of the same layout.
extern WindowState* g_pWindowState;
// 1 when this runner made its own window state, 0 when it inherited it.
extern uint8_t g_WindowOwnState;

// Styles, as the record stores them.
constexpr uint32_t kStyle_Popup = 0x80000000u;
constexpr uint32_t kStyle_Visible = 0x10000000u;
constexpr uint32_t kStyle_Caption = 0x00C00000u;
constexpr uint32_t kStyle_SysMenu = 0x00080000u;
constexpr uint32_t kStyle_ThickFrame = 0x00040000u;
constexpr uint32_t kStyle_MinimiseBox = 0x00020000u;
constexpr uint32_t kStyle_MaximiseBox = 0x00010000u;
constexpr uint32_t kStyle_OverlappedWindow = 0x00CF0000u;

// Header window flags read here.
constexpr uint32_t kWindowFlag_StartFullscreen = 0x1;
constexpr uint32_t kWindowFlag_KeepAspect = 0x10;
constexpr uint32_t kWindowFlag_ShowCursor = 0x20;
constexpr uint32_t kWindowFlag_Sizeable = 0x40;
constexpr uint32_t kWindowFlag_Borderless = 0x4000;

// ---- creation and life --------------------------------------------------------

// Creates the window for a client area of width x height, fitted to the
// screen. A failure logs "Failed to create mainwindow\n" and leaves no window.
void Window_Create(int32_t width, int32_t height);
// Shutdown: destroys the window, the mouse hook and the frame timer.
void Window_Destroy();
bool Window_Exists();
// Back to the state before the first creation (a new pass, tests).
void Window_Reset();
// The first present shows the window (and every uncloak is counted).
void Window_Uncloak();
// Frames may be skipped while occluded; the live wallpaper never is.
bool Window_IsOccluded();
// The game window is the active window (it has the focus).
bool Window_HasFocus();
void Window_BringToFront();
// Live-wallpaper input: the window's own events already reach the procedure,
// so the hook is a switch and a log line.
void Window_SetMouseHook(bool on);
bool Window_MouseHooked();

// The window's size fitted to the screen: a side beyond the screen (the
// height beyond the screen less the frame) is cut, the other side scaled with
// it when keepAspect is set.
void Window_FitToScreen(int32_t* width, int32_t* height, int32_t screenWidth, int32_t screenHeight,
                        int32_t frameHeight, bool keepAspect);
// The area a live wallpaper covers: monitor mode 2 the bounding box of all
// monitors, mode 1 the monitor at index (the primary when out of range), else
// the primary.
struct MonitorRect { int32_t left, top, right, bottom; };
MonitorRect Window_WallpaperArea(const MonitorRect* monitors, int32_t count, int32_t primary, int32_t mode,
                                 int32_t index);

// ---- messages ----------------------------------------------------------------

// Drains the message queue between frames: a quit message sets the
// quit-received flag and stops the draining. True when this call received the
// quit message (the run then stops its main loop). Main thread only.
bool Window_ProcessMessages();
bool Window_QuitReceived();
int64_t Window_Proc(uint64_t window, uint32_t message, uint64_t wParam, int64_t lParam);
// What the system does with a message the procedure passes on.
int64_t Window_DefaultProc(uint64_t window, uint32_t message, uint64_t wParam, int64_t lParam);
void Window_HandleThreadMessage(uint32_t message, uint64_t wParam, int64_t lParam);
void Window_KeyDown(int32_t key, bool repeat);
void Window_KeyUp(int32_t key);

constexpr uint32_t kMsg_ClientSizeChanged = 0x404;
constexpr uint32_t kMsg_UserResizeFinished = 0x405;

// The pause event raised when another application takes the window's place
// (os_is_paused reports it for the next frame); taking it clears it.
bool Window_TakePauseEvent();
// debug_event("DebugActivation").
void Window_SetActivationLogging(bool on);
bool Window_ActivationLogging();
// Called on device changes (the gamepad layer re-tests its devices).
extern void (*g_WindowDeviceChangeHandler)();
int32_t Window_CaptureCount();
bool Window_UserSizing();

// ---- window routines -----------------------------------------------------------

int32_t Window_GetClientWidth();
int32_t Window_GetClientHeight();
int32_t Window_GetX();
int32_t Window_GetY();
bool Window_GetFullscreen();
void Window_SetFullscreen(bool on);
void Window_SetBorderlessFullscreen(bool on);
bool Window_GetBorderlessFullscreen();
bool Window_GetShowBorder();
void Window_SetShowBorder(bool show);
void Window_SetPosition(int32_t x, int32_t y);
void Window_SetSize(int32_t width, int32_t height);
void Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height);
void Window_Center();
void Window_Minimise();
void Window_Restore();
void Window_SetMinWidth(int32_t v);
void Window_SetMaxWidth(int32_t v);
void Window_SetMinHeight(int32_t v);
void Window_SetMaxHeight(int32_t v);
void Window_SetCaption(const char* text);
const char* Window_GetCaption();
// What the window's title shows: the caption, else the game's project name,
// else the runner's name. The dialogs take it as their title.
const char* Window_GetTitle();
void Window_SetColour(uint32_t colour);
uint32_t Window_GetColour();
void Window_SetCursor(int32_t kind);
int32_t Window_GetCursor();
// The cursor table entry in force (the platform's cursor kinds), -1 none.
int32_t Window_CurrentCursorEntry();
void Window_SetMouseLocked(bool locked);
bool Window_GetMouseLocked();
int32_t Window_MouseLockCountdown();
// The input layer counts the locked mouse's quiet frames down and measures the delta.
void Window_SetMouseLockCountdown(int32_t frames);
void Window_SetMouseDelta(int32_t dx, int32_t dy);
int32_t Window_GetMouseDeltaX();
int32_t Window_GetMouseDeltaY();
int32_t Window_GetMouseX();
int32_t Window_GetMouseY();
void Window_SetMousePosition(int32_t x, int32_t y);
int32_t Window_GetBaseWidth();
int32_t Window_GetBaseHeight();
void Window_SetBaseSize(int32_t width, int32_t height);
void Window_GetAppSurfaceRect(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2);
bool Window_HasForeground();

// The display list: 8 doubles per monitor (overlap left, top, right, bottom,
// all 0 without overlap; then the monitor's left, top, right, bottom).
int32_t Display_ListWithOverlap(double left, double top, double right, double bottom, std::vector<double>* list);
int32_t Display_FindBest(double x, double y, double w, double h, int32_t count, const double* list, bool nearestAllowed);
void Window_KeepOnDisplay();

// ---- clipboard and dialogs ------------------------------------------------------

bool Clipboard_HasText();
// The clipboard's text as well-formed UTF-8; "" when there is none.
std::string Clipboard_GetText();
// Empty text empties the clipboard.
void Clipboard_SetText(const char* text, size_t length);
// Clipboard text as it comes from outside, made well-formed UTF-8.
std::string Clipboard_Sanitize(const char* bytes, size_t length);

// A message box captioned with the window caption. Where no one can answer
// (no display, "-headless", "-noerrors") the text is logged and nothing waits.
void ShowMessageBox(const char* text);
// The open-file dialog: there is none on this platform, so it is cancelled.
bool Window_OpenFileDialog(const char* filter, std::string* path);
