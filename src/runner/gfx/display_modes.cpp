#include "runner/gfx/display_modes.h"

#include "platform/window/window.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/device_internal.h"
#include "runner/gfx/frame_pacing.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/swap_chain.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/view_area.h"
#include "runner/window/display_state.h"
#include "runner/window/window.h"

namespace {

int32_t g_rememberedWidth = 0;
int32_t g_rememberedHeight = 0;

bool HasRequest() { return g_DisplayState.requestedCanvasWidth > 0 && g_DisplayState.requestedCanvasHeight > 0; }
void ClearRequest() { g_DisplayState.requestedCanvasWidth = g_DisplayState.requestedCanvasHeight = -1; }

void SetDrawable(int32_t width, int32_t height) {
    g_Device.drawableWidth = width;
    g_Device.drawableHeight = height;
    g_DisplayState.drawableWidth = width;
    g_DisplayState.drawableHeight = height;
}

void ActivationLog(const char* format, int32_t width, int32_t height) {
    if (Window_ActivationLogging()) GameConsole.Output(format, width, height);
}

// Places the window so that its client area of width x height starts at
// (x, y); the frame lies around it, as the window manager draws it.
void PlaceClient(int32_t x, int32_t y, int32_t width, int32_t height) {
    PlatformWindow_SetClientSize(width, height);
    PlatformWindow_SetClientPosition(x, y);
}

// The top-left at which a client of width x height is centred on the monitor.
void CentreOnMonitor(int32_t width, int32_t height, int32_t* x, int32_t* y) {
    const MonitorRect m = Display_GetMonitorRect();
    *x = m.left + (m.right - m.left - width + 1) / 2;
    *y = m.top + (m.bottom - m.top - height + 1) / 2;
}

}  // namespace

void Display_GetRememberedWindowedSize(int32_t* width, int32_t* height) {
    KV_ASSERT(Thread_IsMain());
    *width = g_rememberedWidth;
    *height = g_rememberedHeight;
}

void Display_SetRememberedWindowedSize(int32_t width, int32_t height) {
    KV_ASSERT(Thread_IsMain());
    g_rememberedWidth = width;
    g_rememberedHeight = height;
}

void Graphics_FrameChangeStep() {
    KV_ASSERT(Thread_IsMain());
    int32_t& countdown = g_DisplayState.windowResizeCountdown;
    if (countdown > 1) {
        Graphics_CheckWindowResize();
        --countdown;
    } else if (countdown == 1) {
        countdown = 0;
        if (GR_D3D_Device) Graphics_Reset();
    }
}

bool Graphics_Reset() {
    KV_ASSERT(Thread_IsMain());
    Surface_FreeAll();
    GraphicsResetM();
    Graphics_Clear(0, 1.0f, 0, 7);
    g_RenderStateManager.Flush();
    return true;
}

void GraphicsResetM() {
    KV_ASSERT(Thread_IsMain());
    WindowState& rec = *g_pWindowState;
    DisplayState& ds = g_DisplayState;
    DisplayPacing_EnableVBlank();
    if (!Display_DeviceReady()) return;
    if (g_rememberedWidth <= 0 || g_rememberedHeight <= 0)
        Display_SetRememberedWindowedSize(g_Device.drawableWidth, g_Device.drawableHeight);

    const bool fullscreenWanted = rec.fullscreen != 0;
    bool hasRequest = HasRequest();
    bool restyle;
    if (!fullscreenWanted && rec.savedWidth > 0 && rec.savedHeight > 0) {
        // Fullscreen ends: the windowed size comes back unless another was asked for since.
        restyle = true;
        if (!hasRequest) {
            ds.requestedCanvasWidth = rec.savedWidth;
            ds.requestedCanvasHeight = rec.savedHeight;
            hasRequest = true;
        }
        rec.savedWidth = rec.savedHeight = -1;
    } else {
        restyle = rec.displayFullscreen != 0;
    }
    const bool stayFullscreen = fullscreenWanted && restyle;
    const int32_t targetWidth = hasRequest && !stayFullscreen ? ds.requestedCanvasWidth : g_Device.drawableWidth;
    const int32_t targetHeight = hasRequest && !stayFullscreen ? ds.requestedCanvasHeight : g_Device.drawableHeight;
    bool sameSize = false;
    if ((targetWidth == g_Device.drawableWidth && targetHeight == g_Device.drawableHeight) || stayFullscreen) {
        sameSize = true;
        ds.keepPosition = true;
    }

    if (!fullscreenWanted) {
        if (restyle) {
            PlatformWindow_SetFullscreen(0);
            PlatformWindow_SetBordered(Window_GetShowBorder());
        }
        if (!hasRequest && !sameSize) {
            rec.clientWidth = g_rememberedWidth;
            rec.clientHeight = g_rememberedHeight;
        }
    } else if (!stayFullscreen) {
        // A borderless fullscreen covers the desktop at once; the exclusive
        // kind is entered by the swap chain.
        if (rec.borderlessFullscreen) PlatformWindow_SetFullscreen(2);
        const uint64_t size = Display_GetMonitorSize();
        SetDrawable(int32_t(uint32_t(size)), int32_t(uint32_t(size >> 32)));
        rec.clientWidth = g_Device.drawableWidth;
        rec.clientHeight = g_Device.drawableHeight;
        ActivationLog("GraphicsResetM setting width to %d height to %d\n", g_Device.drawableWidth,
                      g_Device.drawableHeight);
        g_Device.actualWidth = g_Device.drawableWidth;
        g_Device.actualHeight = g_Device.drawableHeight;
        if (rec.borderlessFullscreen) ds.keepPosition = false;
    }
    if (hasRequest && !stayFullscreen && !fullscreenWanted) {
        SetDrawable(ds.requestedCanvasWidth, ds.requestedCanvasHeight);
        ActivationLog("GraphicsResetM(2) setting width to %d height to %d\n", g_Device.drawableWidth,
                      g_Device.drawableHeight);
    }

    if (!fullscreenWanted) {
        if (hasRequest) Display_SetRememberedWindowedSize(ds.requestedCanvasWidth, ds.requestedCanvasHeight);
        if (!sameSize) {
            rec.clientWidth = g_rememberedWidth;
            rec.clientHeight = g_rememberedHeight;
            SetDrawable(g_rememberedWidth, g_rememberedHeight);
            ActivationLog("GraphicsResetM(3) setting width to %d height to %d\n", g_Device.drawableWidth,
                          g_Device.drawableHeight);
        }
        Display_CreateSwapChain(g_Device.drawableWidth, g_Device.drawableHeight, g_Device.flags);
        int32_t x = 0, y = 0, width = rec.clientWidth, height = rec.clientHeight;
        if (ds.keepPosition) {
            PlatformWindow_GetClientPosition(&x, &y);
        } else {
            GameConsole.Output("Resizing window...\n");
            width = g_Device.drawableWidth;
            height = g_Device.drawableHeight;
            CentreOnMonitor(width, height, &x, &y);
        }
        if (width > 0 && height > 0) PlaceClient(x, y, width, height);
        Window_KeepOnDisplay();
    } else {
        if (hasRequest && !stayFullscreen)
            Display_SetRememberedWindowedSize(ds.requestedCanvasWidth, ds.requestedCanvasHeight);
        if (!ds.keepPosition) {
            GameConsole.Output("Resizing fullscreen window...\n");
            int32_t x = 0, y = 0;
            CentreOnMonitor(g_Device.drawableWidth, g_Device.drawableHeight, &x, &y);
            PlaceClient(x, y, g_Device.drawableWidth, g_Device.drawableHeight);
        }
        Display_CreateSwapChain(g_Device.drawableWidth, g_Device.drawableHeight, g_Device.flags);
    }

    ds.keepPosition = false;
    GR_RecreateScreenTexture();
    Graphics_SetSize(g_Device.drawableWidth, g_Device.drawableHeight);
    Graphics_Clear(0, 1.0f, 0, 7);
    if (!stayFullscreen) ClearRequest();
}

void Graphics_CheckWindowResize() {
    KV_ASSERT(Thread_IsMain());
    const WindowState& rec = *g_pWindowState;
    if (rec.fullscreen || rec.displayFullscreen || !HasRequest()) return;
    int32_t x = 0, y = 0;
    if (!PlatformWindow_GetClientPosition(&x, &y)) return;
    const int32_t width = g_DisplayState.requestedCanvasWidth, height = g_DisplayState.requestedCanvasHeight;
    PlaceClient(x, y, width, height);
    Graphics_SetSize(width, height);
}

void Graphics_SetSize(int32_t width, int32_t height) {
    KV_ASSERT(Thread_IsMain());
    const WindowState& rec = *g_pWindowState;
    if (rec.clientWidth > 0 && width > rec.clientWidth) width = rec.clientWidth;
    if (rec.clientHeight > 0 && height > rec.clientHeight) height = rec.clientHeight;
    if (width == g_Device.graphicsWidth && height == g_Device.graphicsHeight) return;
    g_Device.graphicsWidth = width;
    g_Device.graphicsHeight = height;
    if (GR_D3D_Device) Graphics_SetViewport(0, 0, width, height);
    Graphics_SetViewArea(0.0f, 0.0f, float(width), float(height), 0.0f);
}
