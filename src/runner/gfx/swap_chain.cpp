// The swap chain of the game window. Here it is the device's back buffer at
// the window's size, the window's exclusive fullscreen state and the swap
// interval: resized in place while nothing else changed, released and made
// again when Display_SwapChainNeedsRecreate says so. The display it is made
// for gives the actual display size (the virtual display of the offscreen
// driver when there is no screen).
#include "runner/gfx/swap_chain.h"

#include "platform/gpu/gpu.h"
#include "platform/window/window.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/gfx/device.h"
#include "runner/gfx/device_internal.h"
#include "runner/gfx/frame_pacing.h"
#include "runner/window/display_state.h"
#include "runner/window/window.h"

namespace {

// Exclusive fullscreen is wanted: fullscreen without the borderless kind.
bool ExclusiveWanted() {
    const WindowState& w = *g_pWindowState;
    return w.fullscreen && !w.borderlessFullscreen;
}

// The display holding most of the window, the primary one without a window.
int32_t CurrentDisplay() {
    const int32_t display = PlatformDisplay_OfWindow();
    return display >= 0 ? display : PlatformDisplay_Primary();
}

// The actual display size: the right and bottom edges of the display the
// swap chain is made for; the back buffer's size when no display answers.
void ChooseOutput(int32_t display) {
    PlatformRect r{};
    if (display >= 0 && PlatformDisplay_GetBounds(display, &r)) {
        g_Device.actualWidth = r.right;
        g_Device.actualHeight = r.bottom;
        return;
    }
    g_Device.actualWidth = g_Device.backBufferWidth;
    g_Device.actualHeight = g_Device.backBufferHeight;
}

// Enters or leaves exclusive fullscreen as wanted; the state the swap chain is in.
bool ApplyFullscreen(bool resizing) {
    WindowState& w = *g_pWindowState;
    if (ExclusiveWanted()) {
        if (PlatformWindow_SetFullscreen(1)) {
            if (resizing) StartupConsole->Output("Successfully set fullscreen state during resize\n");
            w.displayFullscreen = 1;
            return true;
        }
        StartupConsole->Output("Couldn't set app to fullscreen (HRESULT: 0x%08X). Will try again later...\n",
                           unsigned(kGpu_ErrorFailed));
        w.displayFullscreen = 0;
        return false;
    }
    if (g_Device.swapChain.fullscreen) PlatformWindow_SetFullscreen(0);
    w.displayFullscreen = 0;
    return false;
}

// The back buffer as the only target, the viewport over it, cleared to opaque black.
void BindBackBuffer() {
    GpuDevice* device = GR_D3D_Device;
    int32_t w = 0, h = 0;
    device->BackBufferSize(&w, &h);
    device->SetRenderTargets(nullptr, 0, nullptr);
    device->SetViewport(0, 0, w, h, 0.0f, 1.0f);
    StartupConsole->Output("Setting viewport to %d by %d\n\n", w, h);
    static const float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    device->ClearColour(nullptr, kBlack);
}

SwapChainWanted Wanted(uint32_t flags) {
    SwapChainWanted want;
    want.vsync = g_Device.vsync;
    want.flags = flags;
    want.fullscreenWanted = g_pWindowState->fullscreen != 0;
    want.borderless = g_pWindowState->borderlessFullscreen != 0;
    want.output = CurrentDisplay();
    return want;
}

}  // namespace

void Display_CreateSwapChain(int32_t width, int32_t height, uint32_t flags) {
    KV_ASSERT(Thread_IsMain());
    g_Device.flags = flags;
    g_Device.backBufferWidth = width;
    g_Device.backBufferHeight = height;
    g_Device.drawableWidth = width;
    g_Device.drawableHeight = height;
    g_DisplayState.drawableWidth = width;
    g_DisplayState.drawableHeight = height;
    if (PlatformWindow_Exists() && PlatformWindow_IsMinimised()) {
        StartupConsole->Output("Not recreating swapchain as current window is minimised\n");
        return;
    }
    if (width < 1 || height < 1) {
        StartupConsole->Output("Not recreating swapchain as requested dimensions (%d) by (%d) are invalid\n", width,
                           height);
        return;
    }
    GpuDevice* device = GR_D3D_Device;
    if (!device) return;
    SwapChainState& chain = g_Device.swapChain;
    const SwapChainWanted want = Wanted(flags);

    if (chain.exists && !Display_SwapChainNeedsRecreate(chain, want)) {
        device->SetRenderTargets(nullptr, 0, nullptr);
        StartupConsole->Output("Resizing swap chain to %d by %d...\n", width, height);
        chain.fullscreen = ApplyFullscreen(true);
        const int32_t result = device->ResizeBackBuffer(width, height);
        if (result == kGpu_ErrorDeviceLost) {
            Display_RecreateDevice();
            return;
        }
        GR_D3D_CheckHResult(result, "", __FILE__, __LINE__);
        BindBackBuffer();
        return;
    }
    if (chain.exists) {
        StartupConsole->Output("Destroying swap chain for recreation\n");
        if (chain.fullscreen) StartupConsole->Output("Exiting fullscreen before destroying swap chain\n");
        Display_ReleaseSwapChain();
    }
    device->SetRenderTargets(nullptr, 0, nullptr);
    ChooseOutput(want.output);
    StartupConsole->Output("Creating swap chain at %d by %d\n", width, height);
    const int32_t result = device->ResizeBackBuffer(width, height);
    if (result == kGpu_ErrorDeviceLost) {
        Display_RecreateDevice();
        return;
    }
    GR_D3D_CheckHResult(result, "", __FILE__, __LINE__);
    chain.exists = true;
    chain.vsync = want.vsync;
    chain.flags = flags;
    chain.legacy = (want.fullscreenWanted && !want.borderless) || (flags & kDisplayFlag_SingleBuffer) != 0;
    chain.output = want.output;
    chain.fullscreen = ApplyFullscreen(false);
    g_DisplayState.swapChainExists = true;
    DisplayPacing_SwapChainCreated();
    BindBackBuffer();
}

const SwapChainState& Display_SwapChain() {
    KV_ASSERT(Thread_IsMain());
    return g_Device.swapChain;
}

void Display_ReleaseSwapChain() {
    KV_ASSERT(Thread_IsMain());
    if (g_Device.swapChain.fullscreen) PlatformWindow_SetFullscreen(0);
    g_Device.swapChain = SwapChainState{};
    g_DisplayState.swapChainExists = false;
}

MonitorRect Display_GetMonitorRect() {
    KV_ASSERT(Thread_IsMain());
    PlatformRect r{};
    int32_t display = CurrentDisplay();
    if (display >= 0 && PlatformDisplay_GetBounds(display, &r)) return MonitorRect{r.left, r.top, r.right, r.bottom};
    display = PlatformDisplay_Primary();
    if (display >= 0 && PlatformDisplay_GetBounds(display, &r))
        return MonitorRect{0, 0, r.right - r.left, r.bottom - r.top};
    return MonitorRect{0, 0, g_pWindowState->clientWidth, g_pWindowState->clientHeight};
}

uint64_t Display_GetMonitorSize() {
    KV_ASSERT(Thread_IsMain());
    const MonitorRect r = Display_GetMonitorRect();
    return uint64_t(uint32_t(r.right - r.left)) | (uint64_t(uint32_t(r.bottom - r.top)) << 32);
}
