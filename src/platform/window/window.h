// The windowing layer: one top-level game window, its messages, the mouse
// cursor, the displays, the clipboard and message boxes.
//
// Events of the windowing system come out as window messages (code, wParam,
// lParam) with the meanings the runner's window procedure is written for:
// virtual-key codes with the repeat (bit 30) and extended (bit 24) flags of
// lParam, characters as UTF-16 code units, wheel deltas in units of 120,
// touch contacts as pointer messages with screen coordinates. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Message codes. Values are those of the messages the runner's procedure was
// designed around, so logs and recorded input stay comparable.
enum : uint32_t {
    kMsg_Destroy = 0x0002,
    kMsg_Size = 0x0005,
    kMsg_Activate = 0x0006,
    kMsg_SetFocus = 0x0007,
    kMsg_KillFocus = 0x0008,
    kMsg_Close = 0x0010,
    kMsg_Quit = 0x0012,
    kMsg_EraseBackground = 0x0014,
    kMsg_ActivateApp = 0x001C,
    kMsg_SetCursor = 0x0020,
    kMsg_GetMinMaxInfo = 0x0024,
    kMsg_NcActivate = 0x0086,
    kMsg_NcLButtonUp = 0x00A2,
    kMsg_NcRButtonUp = 0x00A5,
    kMsg_NcMButtonUp = 0x00A8,
    kMsg_NcXButtonUp = 0x00AC,
    kMsg_KeyDown = 0x0100,
    kMsg_KeyUp = 0x0101,
    kMsg_Char = 0x0102,
    kMsg_SysKeyDown = 0x0104,
    kMsg_SysKeyUp = 0x0105,
    kMsg_SysCommand = 0x0112,
    kMsg_MenuChar = 0x0120,
    kMsg_MouseMove = 0x0200,
    kMsg_LButtonDown = 0x0201,
    kMsg_LButtonUp = 0x0202,
    kMsg_RButtonDown = 0x0204,
    kMsg_RButtonUp = 0x0205,
    kMsg_MButtonDown = 0x0207,
    kMsg_MButtonUp = 0x0208,
    kMsg_MouseWheel = 0x020A,
    kMsg_XButtonDown = 0x020B,
    kMsg_XButtonUp = 0x020C,
    kMsg_Sizing = 0x0214,
    kMsg_CaptureChanged = 0x0215,
    kMsg_DeviceChange = 0x0219,
    kMsg_ExitSizeMove = 0x0232,
    kMsg_PointerUpdate = 0x0245,
    kMsg_PointerDown = 0x0246,
    kMsg_PointerUp = 0x0247,
    kMsg_ImeNotify = 0x0282,
};

// System command of Alt+key (lParam: the character; 13 for Alt+Enter).
constexpr uint64_t kSysCommand_KeyMenu = 0xF100;
// Key-message lParam bits.
constexpr int64_t kKeyFlag_Extended = 1ll << 24;
constexpr int64_t kKeyFlag_AltHeld = 1ll << 29;
constexpr int64_t kKeyFlag_WasDown = 1ll << 30;
constexpr int64_t kKeyFlag_Release = 1ll << 31;
// Size-message wParam.
constexpr uint64_t kSize_Restored = 0, kSize_Minimised = 1, kSize_Maximised = 2;

struct PlatformMessage {
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    bool toWindow = true;  // false: a message posted to the thread
};

// Packs two signed 16-bit coordinates the way point messages carry them.
inline int64_t PlatformMessage_Point(int32_t x, int32_t y) {
    return int64_t((uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16)));
}

// ---- the video system ---------------------------------------------------------

// Starts the windowing system. Without DISPLAY and WAYLAND_DISPLAY (and no
// driver named in SDL_VIDEODRIVER) the offscreen driver is used. False when no
// driver starts; every other call then fails quietly.
bool PlatformWindow_Init();
void PlatformWindow_Shutdown();
bool PlatformWindow_IsInit();
// The driver in use ("x11", "wayland", "offscreen", ...), "" before Init.
const char* PlatformWindow_DriverName();
// True when a person can see the windows: not an offscreen or dummy driver.
bool PlatformWindow_HasDisplay();

// ---- the game window ------------------------------------------------------------

struct PlatformWindowParams {
    int32_t x = 0, y = 0;  // outer top-left corner on the desktop
    int32_t width = 1, height = 1;  // client size, at least 1 each
    bool bordered = true;
    bool resizable = false;
    bool hidden = false;  // created unmapped: shown by PlatformWindow_Show
    bool fullscreen = false;
};

// Creates the one game window (an OpenGL-capable window, so the graphics layer
// can make its context on it later). False when it cannot be made.
bool PlatformWindow_Create(const PlatformWindowParams& params);
void PlatformWindow_Destroy();
bool PlatformWindow_Exists();
// An opaque number naming the window (0: none).
uint64_t PlatformWindow_Handle();
// The underlying window object of the backend, for the graphics layer.
void* PlatformWindow_NativeHandle();

void PlatformWindow_Show();
void PlatformWindow_Hide();
bool PlatformWindow_IsShown();
bool PlatformWindow_IsMinimised();
// Whether the window was shown, uncovered, resized or restored since the last
// call (true the first time): its picture must be drawn again even when it
// has not changed.
bool PlatformWindow_TakeRepaint();
void PlatformWindow_Minimise();
void PlatformWindow_Restore();
void PlatformWindow_Raise();  // bring to the top and ask for the input focus
bool PlatformWindow_HasInputFocus();
void PlatformWindow_SetTitle(const char* utf8);
// Client size; 0 x 0 while minimised (as the system reports an empty client).
bool PlatformWindow_GetClientSize(int32_t* width, int32_t* height);
// Position of the client area's top-left corner on the desktop.
bool PlatformWindow_GetClientPosition(int32_t* x, int32_t* y);
// Sizes of the frame around the client area (0 where the system does not tell).
void PlatformWindow_GetFrame(int32_t* top, int32_t* left, int32_t* bottom, int32_t* right);
void PlatformWindow_SetClientPosition(int32_t x, int32_t y);
void PlatformWindow_SetClientSize(int32_t width, int32_t height);
void PlatformWindow_SetBordered(bool bordered);
void PlatformWindow_SetResizable(bool resizable);
// 0 windowed, 1 exclusive fullscreen (display mode change), 2 borderless
// fullscreen on the desktop.
bool PlatformWindow_SetFullscreen(int32_t mode);
// 0 or less: no limit.
void PlatformWindow_SetMinClientSize(int32_t width, int32_t height);
void PlatformWindow_SetMaxClientSize(int32_t width, int32_t height);
void PlatformWindow_SetOpacity(float opacity);

// ---- messages ---------------------------------------------------------------------

// Fetches the system's pending events into the message queue without
// blocking. A resize by the user ends (kMsg_ExitSizeMove) at the first pump
// that brings no further size change, so call it once per drain.
void PlatformWindow_PumpEvents();
// Takes the next queued message. False when the queue is empty.
bool PlatformWindow_PeekMessage(PlatformMessage* out);
// Appends a message to the queue (posted messages come out before events that
// arrive later).
void PlatformWindow_PostMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool toWindow);
// Drops every queued message and event (tests, shutdown).
void PlatformWindow_FlushMessages();

// ---- mouse ------------------------------------------------------------------------

// The cursor table's order.
enum PlatformCursor : int32_t {
    kCursor_Arrow, kCursor_None, kCursor_Cross, kCursor_IBeam, kCursor_SizeNESW, kCursor_SizeNS,
    kCursor_SizeNWSE, kCursor_SizeWE, kCursor_UpArrow, kCursor_Wait, kCursor_Hand, kCursor_No,
    kCursor_AppStarting, kCursor_Help, kCursor_SizeAll, kCursor_None2, kCursor_Count
};
// Shows the cursor of that kind over the window (a none kind hides it).
void PlatformCursor_Set(int32_t cursor);
// The kind last set, -1 before any.
int32_t PlatformCursor_Current();
void PlatformMouse_Capture(bool on);
bool PlatformMouse_IsCaptured();
// Moves the system cursor to a client point.
void PlatformMouse_Warp(int32_t x, int32_t y);
// The cursor on the desktop; false (outputs left alone) without a video system.
bool PlatformMouse_GetGlobal(int32_t* x, int32_t* y);
// Moves the system cursor to a desktop point.
void PlatformMouse_WarpGlobal(int32_t x, int32_t y);
// Keeps the pointer inside the window and reports relative motion.
void PlatformMouse_SetRelative(bool on);

// ---- keyboard ----------------------------------------------------------------------

// The system's own state of a key: left and right shift (160, 161) are down,
// num lock (144) is toggled on. Other keys read false.
bool PlatformKeyboard_IsKeyDown(int32_t vk);
bool PlatformKeyboard_NumLockOn();
void PlatformKeyboard_SetNumLock(bool on);
// Typed text and the input method's composition: on at window creation.
void PlatformTextInput_Enable(bool on);
// Where the input method's composition window goes, in client coordinates.
void PlatformTextInput_SetPosition(int32_t x, int32_t y);

// ---- displays ---------------------------------------------------------------------

struct PlatformRect { int32_t left, top, right, bottom; };
int32_t PlatformDisplay_Count();
bool PlatformDisplay_GetBounds(int32_t index, PlatformRect* out);
// Refresh rate in Hz of the display's current mode, 0 when unknown.
int32_t PlatformDisplay_GetRefreshRate(int32_t index);
int32_t PlatformDisplay_Primary();
// The display that holds most of the window, -1 without a window.
int32_t PlatformDisplay_OfWindow();
// Horizontal and vertical dots per inch of a display; false (outputs left
// alone) when the system does not know them.
bool PlatformDisplay_GetDpi(int32_t index, float* x, float* y);

// ---- clipboard ----------------------------------------------------------------------

// The clipboard trades text in UTF-8; these never fail loudly.
bool PlatformClipboard_HasText();
// Empty when there is no text or no clipboard.
std::string PlatformClipboard_GetText();
// Empty text empties the clipboard. False when the clipboard refused.
bool PlatformClipboard_SetText(const char* utf8);

// ---- text conversion -----------------------------------------------------------------

// UTF-8 to UTF-16; every malformed byte becomes U+FFFD.
std::u16string PlatformText_Utf8ToUtf16(const char* text, size_t length);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string PlatformText_Utf16ToUtf8(const char16_t* text, size_t length);

// ---- dialogs ---------------------------------------------------------------------

// Shows a modal message box with one button. False when none could be shown
// (no display): the caller logs the text instead.
bool PlatformMessageBox_Show(const char* title, const char* text);
// A modal message box with the given buttons (the first is the default):
// the index of the one pressed, or -1 when none could be shown or it was
// closed without one. Ctrl+C or SIGTERM while a window is open (or before
// the box) close it: -1, and the window's close follows as for any stop.
// The box is centred on the first display, its text fitted to it.
int32_t PlatformMessageBox_Choose(const char* title, const char* text, const char* const* buttons, int32_t count);
// What shows a box and waits for its answer (the index pressed, or -1); the
// system's unless a test puts its own, which is used with or without a
// display. Null gives the system's back.
using PlatformBoxPresenter = int32_t (*)(const char* title, const char* text, const char* const* buttons, int32_t count);
void PlatformMessageBox_SetPresenter(PlatformBoxPresenter presenter);
// The text a box shows on a display of width x height pixels: lines longer
// than fit are broken, and past the lines that fit, one says how many more
// there were.
std::string PlatformMessageBox_FitText(const char* text, int32_t width, int32_t height);
