// The graphics device of the game window and the frame: the device and its
// back buffer, the screen texture every frame is drawn into, the begin and end
// of a frame, the copy of the finished frame onto the back buffer and its
// present, the re-creation of every device object after a device loss, and the
// report of failed device calls. Main thread only.
#pragma once
#include <cstdint>

class GpuDevice;
struct GR_Texture;

// The device, null before GR_D3D_Init and after release.
extern GpuDevice* GR_D3D_Device;

// Which backend GR_D3D_Init opens: the GL device on the game window, the
// recording device (no GPU; tests of drawing logic), or none at all (what a
// machine without a usable GPU gives: tests of that failure).
enum GfxBackend : int32_t { kGfxBackend_GL = 0, kGfxBackend_Record = 1, kGfxBackend_Unavailable = 2 };
void Display_SetBackend(GfxBackend backend);
GfxBackend Display_GetBackend();

// DisplayFlags: the game header's window flags as the display reads them.
constexpr uint32_t kDisplayFlag_Fullscreen = 0x1;
constexpr uint32_t kDisplayFlag_VSync = 0x2;
constexpr uint32_t kDisplayFlag_TextureFilter = 0x8;
constexpr uint32_t kDisplayFlag_KeepAspect = 0x10;
constexpr uint32_t kDisplayFlag_ShowOnce = 0x4000;
constexpr uint32_t kDisplayFlag_SingleBuffer = 0x40000;

// The whole graphics start-up: device, swap chain, built-in textures and
// programs, default states, the screen texture and the white page. False (after
// reporting why) when no device can be made: start-up cannot go on.
// Main thread only.
bool GR_D3D_Init(int32_t width, int32_t height, uint32_t flags);
// A step of a higher floor that releases the device objects it keeps; run
// before the device goes (a re-creation, shut-down). Null: none.
void Graphics_SetDeviceReleaseHook(void (*release)());

// Frame begin and end. Both answer false and do nothing without a device.
// Main thread only.
bool Start_Frame();
// Main thread only.
bool End_Frame(bool present);
// Shut-down: the white page, every surface, then every device object.
void Graphics_Shutdown();
void GR_D3D_Release();
// After a device loss: every device object made again; only surfaces are lost.
void Display_RecreateDevice();
// What a present's result makes the display do (device lost: re-create).
void Display_HandlePresentResult(int32_t result);

// Reports a failed device call (a negative result) with the call's text and
// where it was made, once the device is lost only to the log.
void GR_D3D_CheckHResult(int32_t result, const char* call, const char* file, int line);
// A message box on top of the window; logged, and never waits, when nobody can answer it.
void ShowMessageBox(const char* utf8);
void Graphics_Sleep(int64_t micros, bool precise);

// Device state other parts read.
bool Display_DeviceReady();
// The synthetic feature level (0xB100 = 11_1 ... 0x9100 = 9_1) the device is treated as.
uint32_t Display_FeatureLevel();
int32_t Display_GetWidth();  // the window's client size
int32_t Display_GetHeight();
int32_t Display_GetActualWidth();  // the display the window is on
int32_t Display_GetActualHeight();
int32_t Display_DrawableWidth();  // the window's drawable size
int32_t Display_DrawableHeight();
int32_t Display_BackBufferWidth();
int32_t Display_BackBufferHeight();
void Graphics_GetSize(int32_t* width, int32_t* height);
void Display_SetVSync(bool on);
bool Display_GetVSync();
// The cursor in desktop coordinates (0 without a video system); the move
// happens only while the window has the focus.
int32_t Display_GetMouseX();
int32_t Display_GetMouseY();
void Display_SetMouse(int32_t x, int32_t y);
// When the last End_Frame ended the frame, and how long its present took (µs).
int64_t Display_FrameEndTime();
int64_t Display_PresentDuration();
int32_t Display_SetMultisample(int32_t count);
int32_t Display_GetMultisample();
uint32_t Display_MultisampleMask();
bool Display_ShadersSupported();
uint32_t Display_Flags();
int32_t Display_PresentCount();
