// The device and the frame.
//
// Every frame is drawn into the screen texture; the back buffer is written
// only by the copy at present time (Display_BlitScreenTexture). A device loss
// found at present makes every device object again: textures carry the device
// generation they were made in and rebuild on their next use, the render
// states and matrices are plain memory and survive, only surfaces are lost.
#include "runner/gfx/device.h"

#include <cstdio>
#include <cstring>

#include "platform/gpu/gpu.h"
#include "platform/time/timing.h"
#include "platform/window/window.h"
#include "runner/base/console.h"
#include "runner/base/debug_hooks.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/profiler.h"
#include "runner/data/command_line.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device_internal.h"
#include "runner/gfx/frame_pacing.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/shader.h"
#include "runner/gfx/vertex_buffer.h"
#include "runner/gfx/state_block.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/swap_chain.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/view_area.h"
#include "runner/gfx/whole_target.h"
#include "runner/window/display_state.h"
#include "runner/window/window.h"

GpuDevice* GR_D3D_Device = nullptr;
DeviceModule g_Device;

namespace {

// The backend chosen for the next GR_D3D_Init; kept across Graphics_Shutdown.
GfxBackend g_backend = kGfxBackend_GL;

// The level the device is treated as: every GL 3.3 device offers what 11_0
// needs of it (format support, depth writes, texture sizes).
constexpr uint32_t kFeatureLevel = 0xB000;

// Makes the device of the chosen backend with a back buffer of width x height.
// Reports a failure (its result) and leaves no device.
void Display_CreateDevice(int32_t width, int32_t height) {
    g_Device.lostLatch = false;
    int32_t result = kGpu_ErrorUnsupported;
    GpuDevice* device = nullptr;
    switch (g_backend) {
        case kGfxBackend_GL: device = GpuDevice_CreateGL(width, height, &result); break;
        case kGfxBackend_Record:
            device = GpuDevice_CreateRecord(width, height);
            result = device ? kGpu_Ok : kGpu_ErrorFailed;
            break;
        case kGfxBackend_Unavailable: break;
    }
    if (!device) {
        GR_D3D_CheckHResult(result < 0 ? result : kGpu_ErrorFailed, "", __FILE__, __LINE__);
        return;
    }
    GR_D3D_Device = device;
    g_Device.featureLevel = kFeatureLevel;
    const GpuDeviceInfo& info = device->Info();
    StartupConsole->Output(info.software ? "DirectX11: Using warp device\n" : "DirectX11: Using hardware device\n");
    StartupConsole->Output("Renderer: %s (%s), %s\n", info.renderer.c_str(), info.vendor.c_str(), info.version.c_str());
    g_DisplayState.device = device;
}

// The counts 2, 4, 8 and 16 usable for both colour and depth targets, each
// count its own bit.
uint32_t MultisampleMask(const GpuDevice& device) {
    uint32_t mask = 0;
    for (int32_t count = 2; count <= 16; count *= 2)
        if (device.SupportsSamples(kGpuFormat_RGBA8, count)) mask |= uint32_t(count);
    for (int32_t count = 2; count <= 16; count *= 2)
        if (!device.SupportsSamples(kGpuFormat_Depth24Stencil8, count)) mask &= ~uint32_t(count);
    return mask;
}

void (*g_deviceReleaseHook)() = nullptr;

// The device objects other modules keep, released before the device goes.
void ReleaseDeviceObjects() {
    if (g_deviceReleaseHook) g_deviceReleaseHook();
    // Surfaces are lost with the device: scripts make them again.
    Surface_FreeAll();
    GR_Texture_FreeBuiltins();
    Graphics_ReleaseBatchResources();
    ShaderPrograms_ReleaseDevice();
    GR_D3D_ReleaseStates();
    GR_Texture_ReleaseAllDevice();
}

void DestroyDevice() {
    if (!GR_D3D_Device) return;
    GR_D3D_Device->SetRenderTargets(nullptr, 0, nullptr);
    GR_D3D_Device->Finish();
    delete GR_D3D_Device;
    GR_D3D_Device = nullptr;
    g_DisplayState.device = nullptr;
    // Whatever a texture made before this belongs to the device just gone.
    GR_BumpDeviceGeneration();
}

// The device objects every frame needs, made on the current device.
void CreateDeviceObjects() {
    GR_UpdateMaxTextureSize();
    GR_Texture_RecreateBuiltins();
    Graphics_CreateBuiltinShaders();
    // The data file's shaders come back from their kept code, uniforms and all.
    ShaderPrograms_RecreateDevice();
}

bool Display_Init(int32_t width, int32_t height, uint32_t flags) {
    WindowState& window = *g_pWindowState;
    // A runner started by game_change keeps the fullscreen state it was handed.
    const bool startFullscreen = g_WindowOwnState ? (flags & kDisplayFlag_Fullscreen) != 0 : window.fullscreen != 0;
    if (startFullscreen && !g_RunSettings.wallpaper) {
        window.fullscreen = 1;
        window.displayFullscreen = window.borderlessFullscreen ? 0 : 1;
        if (g_WindowOwnState) {
            window.savedWidth = width;
            window.savedHeight = height;
        }
        const uint64_t size = Display_GetMonitorSize();
        const int32_t w = int32_t(uint32_t(size)), h = int32_t(uint32_t(size >> 32));
        if (w > 0 && h > 0) {
            width = w;
            height = h;
            window.clientWidth = w;
            window.clientHeight = h;
        }
    } else {
        window.fullscreen = 0;
        window.displayFullscreen = 0;
    }
    g_Device.multisampleCount = 0;
    g_Device.vsync = (flags & kDisplayFlag_VSync) != 0;
    g_Device.flags = flags;

    Display_CreateDevice(width, height);
    // Everything after this needs a device: without one start-up stops.
    if (!GR_D3D_Device) return false;
    Display_CreateSwapChain(width, height, flags);
    CreateDeviceObjects();
    GR_D3D_SetDirty(kStateDirty_All);
    g_Device.ready = true;
    g_Device.multisampleMask = MultisampleMask(*GR_D3D_Device);
    g_Device.lastDisplay = PlatformDisplay_OfWindow();
    return true;
}

// The screen texture onto the back buffer: one quad over the whole target with
// every matrix identity and blending, depth and culling off.
void Display_BlitScreenTexture() {
    GR_PushRenderTargets();
    for (int32_t slot = 0; slot < 4; ++slot) GR_SetRenderTarget(slot, nullptr, nullptr);
    float saved[3][16];
    float identity[16];
    Matrix_Identity(identity);
    for (int32_t m = 0; m < 3; ++m) {
        Graphics_GetMatrix(m, saved[m]);
        Graphics_SetMatrix(m, identity);
    }
    GR_D3D_StateValues& v = g_D3DState.values;
    v.blendEnable = 0;
    GR_D3D_SetDirty(kStateDirty_Blend);
    GR_D3D_SaveStateBlock();
    v.colourWriteMask = 15;
    v.alphaTestEnable = 0;
    v.cullMode = 0;
    v.depthEnable = 0;
    GR_D3D_SetDirty(kStateDirty_Blend | kStateDirty_DepthStencil | kStateDirty_Rasterizer | kStateDirty_PixelParams);
    // Through the drawing viewport, so that a target pushed before any frame
    // sets one gives back the whole screen when it is popped.
    Graphics_SetViewport(0, 0, g_Device.backBufferWidth, g_Device.backBufferHeight);

    // Clip y = +1 is the top row: v = 0 there. A screen texture of the back
    // buffer's size is copied, as the quad would leave it.
    if (!Graphics_CopyOverTarget(GR_ScreenTexture(), -1.0f, 1.0f, 1.0f, -1.0f, 0.0f)) {
        auto* q = static_cast<VertexPCT*>(
            Graphics_AllocVerts(kPrim_TriangleStrip, GR_ScreenTexture(), sizeof(VertexPCT), 4));
        if (q) {
            q[0] = VertexPCT{0.0f, 1.0f, 0xFFFFFFFFu, -1.0f, -1.0f, 0.0f};
            q[1] = VertexPCT{0.0f, 0.0f, 0xFFFFFFFFu, -1.0f, 1.0f, 0.0f};
            q[2] = VertexPCT{1.0f, 1.0f, 0xFFFFFFFFu, 1.0f, -1.0f, 0.0f};
            q[3] = VertexPCT{1.0f, 0.0f, 0xFFFFFFFFu, 1.0f, 1.0f, 0.0f};
        }
        Graphics_Flush();
    }

    for (int32_t m = 0; m < 3; ++m) Graphics_SetMatrix(m, saved[m]);
    GR_D3D_RestoreStateBlock();
    v.blendEnable = 1;
    GR_D3D_SetDirty(kStateDirty_Blend);
    GR_D3D_SetViewport(0, 0, g_Device.drawableWidth, g_Device.drawableHeight);
    GR_PopRenderTargets();
}

// The refresh rate of the window's display, when it tells one.
void RefreshDisplayRate() {
    int32_t display = PlatformDisplay_OfWindow();
    if (display < 0) display = PlatformDisplay_Primary();
    const int32_t hz = display >= 0 ? PlatformDisplay_GetRefreshRate(display) : 0;
    if (hz > 0) DisplayPacing_SetRefreshRate(float(hz));
}

void Display_Present() {
    // Paced first when the display is the frame's waiter; nothing is shown
    // while a display reset is due.
    const PresentPlan plan = Display_PlanPresent(g_Device.vsync);
    if (!plan.present) return;
    Display_BlitScreenTexture();
    const int32_t result = GR_D3D_Device->Present(plan.deviceInterval);
    ++g_Device.presentCount;
    DisplayPacing_NotePresent(g_Device.presentCount, Timing_GetMicros());
    RefreshDisplayRate();
    if (g_Device.firstShowPending) {
        // The window was made hidden: the first frame shows it.
        g_Device.firstShowPending = false;
        Window_Uncloak();
    }
    // A move to another display resets the display a few frames later.
    const int32_t display = PlatformDisplay_OfWindow();
    if (display != g_Device.lastDisplay) {
        if (g_Device.lastDisplay != -1) DisplayPacing_MonitorChanged();
        g_Device.lastDisplay = display;
        g_DisplayState.windowResizeCountdown = 10;
    }
    Display_HandlePresentResult(result);
}

}  // namespace

void Graphics_SetDeviceReleaseHook(void (*release)()) {
    KV_ASSERT(Thread_IsMain());
    g_deviceReleaseHook = release;
}

void Display_SetBackend(GfxBackend backend) {
    KV_ASSERT(Thread_IsMain());
    g_backend = backend;
}
GfxBackend Display_GetBackend() {
    KV_ASSERT(Thread_IsMain());
    return g_backend;
}

bool GR_D3D_Init(int32_t width, int32_t height, uint32_t flags) {
    KV_ASSERT(Thread_IsMain());
    const WindowState& window = *g_pWindowState;
    if (window.clientWidth > 0 && width >= window.clientWidth) width = window.clientWidth;
    if (window.clientHeight > 0 && height >= window.clientHeight) height = window.clientHeight;
    g_Device.graphicsWidth = width;
    g_Device.graphicsHeight = height;
    if (!Display_Init(width, height, flags)) return false;

    float identity[16];
    Matrix_Identity(identity);
    Graphics_SetMatrix(kMatrixWorld, identity);
    g_RenderStateManager.Reset();
    GR_D3D_SetDefaultStates();
    Graphics_SetTexture(0, nullptr);
    RenderState_SetTexFilterAll((flags & kDisplayFlag_TextureFilter) != 0);
    Graphics_Flush();
    g_RenderStateManager.Flush();

    // Through the drawing viewport, so that a target pushed before any frame
    // sets one gives back the whole screen when it is popped.
    Graphics_SetViewport(0, 0, g_Device.backBufferWidth, g_Device.backBufferHeight);
    // Frames are drawn into the screen texture, whose contents are undefined
    // until written: it starts cleared, as the back buffer does.
    GR_SetRenderTarget(0, GR_ScreenTexture(), GR_ScreenTexture());
    Graphics_Clear(0, 1.0f, 0, 7);
    Graphics_Flush();
    GR_SetRenderTarget(0, nullptr, nullptr);
    Graphics_SetViewArea(0.0f, 0.0f, float(g_Device.backBufferWidth), float(g_Device.backBufferHeight), 0.0f);
    Graphics_BatchInit();
    return true;
}

bool Start_Frame() {
    KV_ASSERT(Thread_IsMain());
    const ProfilerScope marker(PROFILE_START_FRAME);
    if (!GR_D3D_Device) return false;
    if (g_Device.frameBegun) return true;
    GR_ResetStageTextures();
    GR_Texture* screen = GR_ScreenTexture();
    GR_SetRenderTarget(0, screen, screen);
    g_Device.frameBegun = true;
    DebugOverlay_BeginFrame();
    return true;
}

bool End_Frame(bool present) {
    KV_ASSERT(Thread_IsMain());
    const ProfilerScope marker(PROFILE_END_FRAME);
    if (!GR_D3D_Device) return false;
    if (g_Device.frameBegun) {
        DebugOverlay_EndFrame();
        Graphics_Flush();
        Graphics_EndFrameBatch();
        g_Device.frameBegun = false;
    }
    const int64_t before = Timing_GetMicros();
    g_Device.frameEndTime = before;
    if (present) {
        Display_Present();
        // Time spent pacing is waiting, not presenting.
        g_Device.presentDuration = Timing_GetMicros() - before - Display_PresentWait();
    } else {
        if (DisplayPacing_Inputs().waiter == kFrameWaiter_Display) Display_PaceFrame();
        g_Device.presentDuration = 0;
    }
    return true;
}

void Display_HandlePresentResult(int32_t result) {
    KV_ASSERT(Thread_IsMain());
    switch (result) {
        case kGpu_ErrorDeviceLost: Display_RecreateDevice(); break;
        case kGpu_Occluded:
            Display_CreateSwapChain(g_Device.backBufferWidth, g_Device.backBufferHeight, g_Device.flags);
            GR_RecreateScreenTexture();
            break;
        default: GR_D3D_CheckHResult(result, "", __FILE__, __LINE__); break;
    }
}

void Display_RecreateDevice() {
    KV_ASSERT(Thread_IsMain());
    Display_ReleaseSwapChain();
    ReleaseDeviceObjects();
    DestroyDevice();
    g_Device.ready = false;
    g_Device.frameBegun = false;

    Display_CreateDevice(g_Device.backBufferWidth, g_Device.backBufferHeight);
    if (!GR_D3D_Device) return;
    Display_CreateSwapChain(g_Device.backBufferWidth, g_Device.backBufferHeight, g_Device.flags);
    CreateDeviceObjects();
    // The new device knows none of the states, targets or viewport: all of it
    // goes to it again from what the modules hold.
    GR_D3D_SetDirty(kStateDirty_All);
    g_Device.ready = true;
}

void GR_D3D_Release() {
    KV_ASSERT(Thread_IsMain());
    Display_ReleaseSwapChain();
    if (GR_D3D_Device) ReleaseDeviceObjects();
    DestroyDevice();
    g_Device.ready = false;
    g_Device.frameBegun = false;
}

void Graphics_Shutdown() {
    KV_ASSERT(Thread_IsMain());
    // The white page goes with the built-in textures; frozen vertex buffers
    // lose their device buffers (their records stay).
    VertexBuffer_ReleaseDeviceBuffers();
    GR_D3D_Release();
    Surface_Shutdown();
    Graphics_BatchShutdown();
    const GfxBackend backend = g_backend;
    g_Device = DeviceModule{};
    g_backend = backend;
}

void GR_D3D_CheckHResult(int32_t result, const char* call, const char* file, int line) {
    KV_ASSERT(Thread_IsMain());
    if (result >= 0 || g_Device.lostLatch) return;
    const char* path = file ? file : "";
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    char text[1024];
    int n =
        std::snprintf(text, sizeof text, "Win32 function failed: HRESULT: 0x%x - %s\n\nCall: %s at line %d in file %s",
                      unsigned(result), GpuResult_Text(result), call ? call : "", line, name);
    if (result == kGpu_ErrorDeviceLost) {
        // Every report after this would be about the same loss.
        g_Device.lostLatch = true;
        if (n > 0 && size_t(n) < sizeof text)
            std::snprintf(text + n, sizeof text - size_t(n), "\nDevice lost - reason: 0x%x\n", unsigned(result));
        StartupConsole->Output("%s\n", text);
        return;
    }
    ShowMessageBox(text);
}

void Graphics_Sleep(int64_t micros, bool precise) {
    KV_ASSERT(Thread_IsMain());
    Timing_Sleep(micros, precise);
}

bool Display_DeviceReady() {
    KV_ASSERT(Thread_IsMain());
    return g_Device.ready;
}
uint32_t Display_FeatureLevel() {
    KV_ASSERT(Thread_IsMain());
    return g_Device.featureLevel;
}
int32_t Display_GetWidth() {
    KV_ASSERT(Thread_IsMain());
    return g_pWindowState->clientWidth;
}
int32_t Display_GetHeight() {
    KV_ASSERT(Thread_IsMain());
    return g_pWindowState->clientHeight;
}
int32_t Display_GetActualWidth() {
    KV_ASSERT(Thread_IsMain());
    return g_Device.actualWidth;
}
int32_t Display_GetActualHeight() {
    KV_ASSERT(Thread_IsMain());
    return g_Device.actualHeight;
}
int32_t Display_DrawableWidth() {
    KV_ASSERT(Thread_IsMain());
    return g_Device.drawableWidth;
}
int32_t Display_DrawableHeight() {
    KV_ASSERT(Thread_IsMain());
    return g_Device.drawableHeight;
}
int32_t Display_BackBufferWidth() {
    KV_ASSERT(Thread_IsMain());
    return g_Device.backBufferWidth;
}
int32_t Display_BackBufferHeight() {
    KV_ASSERT(Thread_IsMain());
    return g_Device.backBufferHeight;
}
void Graphics_GetSize(int32_t* width, int32_t* height) {
    KV_ASSERT(Thread_IsMain());
    if (width) *width = g_Device.graphicsWidth;
    if (height) *height = g_Device.graphicsHeight;
}
void Display_SetVSync(bool on) {
    KV_ASSERT(Thread_IsMain());
    g_Device.vsync = on;
}
bool Display_GetVSync() {
    KV_ASSERT(Thread_IsMain());
    return g_Device.vsync;
}
int32_t Display_GetMouseX() {
    KV_ASSERT(Thread_IsMain());
    int32_t x = 0, y = 0;
    PlatformMouse_GetGlobal(&x, &y);
    return x;
}
int32_t Display_GetMouseY() {
    KV_ASSERT(Thread_IsMain());
    int32_t x = 0, y = 0;
    PlatformMouse_GetGlobal(&x, &y);
    return y;
}
void Display_SetMouse(int32_t x, int32_t y) {
    KV_ASSERT(Thread_IsMain());
    if (g_pWindowState->hasFocus) PlatformMouse_WarpGlobal(x, y);
}
int64_t Display_FrameEndTime() {
    KV_ASSERT(Thread_IsMain());
    return g_Device.frameEndTime;
}
int64_t Display_PresentDuration() {
    KV_ASSERT(Thread_IsMain());
    return g_Device.presentDuration;
}
int32_t Display_SetMultisample(int32_t count) {
    KV_ASSERT(Thread_IsMain());
    g_Device.multisampleCount = count != 0 && (uint32_t(count) & g_Device.multisampleMask) != 0 ? count : 0;
    return g_Device.multisampleCount;
}
int32_t Display_GetMultisample() {
    KV_ASSERT(Thread_IsMain());
    return g_Device.multisampleCount;
}
uint32_t Display_MultisampleMask() {
    KV_ASSERT(Thread_IsMain());
    return g_Device.multisampleMask;
}
bool Display_ShadersSupported() {
    KV_ASSERT(Thread_IsMain());
    return true;
}
uint32_t Display_Flags() {
    KV_ASSERT(Thread_IsMain());
    return g_Device.flags;
}
int32_t Display_PresentCount() {
    KV_ASSERT(Thread_IsMain());
    return g_Device.presentCount;
}
