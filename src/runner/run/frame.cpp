#include "runner/run/frame.h"

#include "runner/base/error_raise.h"
#include "runner/data/game_header.h"
#include "runner/draw/surface_draw.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/camera.h"
#include "runner/gfx/device.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/view_area.h"
#include "runner/room/room.h"
#include "runner/window/display_state.h"
#include "runner/window/window.h"

int64_t g_TotalFrameCount = 0;

namespace {

// The window size the frame is drawn at: the back buffer's.
void WindowSize(int32_t* width, int32_t* height) {
    *width = Display_BackBufferWidth() > 0 ? Display_BackBufferWidth() : 1;
    *height = Display_BackBufferHeight() > 0 ? Display_BackBufferHeight() : 1;
}

void NoteSize(int32_t id) {
    g_DisplayState.appSurfaceWidth = Surface_GetWidth(id);
    g_DisplayState.appSurfaceHeight = Surface_GetHeight(id);
}

// The render states the application surface is drawn without (depth, alpha
// test, blending, culling and their kin), as numbered by the state manager.
constexpr int32_t kPlainStates[] = {8, 1, 21, 13, 12, 5, 25};

// The application surface over the rectangle, keeping its aspect when asked.
void DrawFitted(int32_t id, float x, float y, float width, float height, bool keepAspect) {
    Graphics_Flush();
    const float sw = float(Surface_GetWidth(id)), sh = float(Surface_GetHeight(id));
    if (sw <= 0 || sh <= 0 || Surface_GetTexture(id) < 0) return;
    float w = width, h = height, ox = 0, oy = 0;
    if (keepAspect) {
        const float aspect = sw / sh;
        if (height > width / aspect) {
            h = sh / sw * width;
            oy = (height - h) * 0.5f;
        } else if (height < width / aspect) {
            w = aspect * height;
            ox = (width - w) * 0.5f;
        }
    }
    g_RenderStateManager.SaveStates();
    for (int32_t state : kPlainStates) g_RenderStateManager.SetRenderState(state, 0);
    Surface_DrawStretched(id, x + ox, y + oy, w, h, 0xFFFFFFu, 1.0f);
    Graphics_Flush();
    g_RenderStateManager.RestoreStates(false);
}

}  // namespace

void Frame_CreateApplicationSurface() {
    if (!g_DisplayState.appSurfaceEnable || Surface_Exists(Surface_ApplicationSurface())) return;
    int32_t width, height;
    WindowSize(&width, &height);
    const int32_t id = Surface_Create(width, height, -1, 6);
    if (id < 0) return;
    Surface_SetApplicationSurface(id);
    NoteSize(id);
    // Undrawn, it shows what the window would: the game's window colour.
    if (Surface_SetTarget(0, id, -1)) {
        Graphics_Clear(g_GameOptions.backgroundColour | 0xFF000000u, 1.0f, 0, 7);
        Surface_ResetTarget();
    }
}

void Frame_DrawRoom() {
    int32_t width, height;
    WindowSize(&width, &height);
    int32_t app = Surface_ApplicationSurface();
    if (g_DisplayState.appSurfaceEnable) {
        if (!Surface_Exists(app)) {
            Frame_CreateApplicationSurface();
            app = Surface_ApplicationSurface();
        }
        int32_t w, h;
        if (Surface_TakePendingAppSize(&w, &h) && Surface_Exists(app) && Surface_Resize(app, w, h)) NoteSize(app);
    } else if (Surface_Exists(app)) {
        Surface_Free(app, true);
        Surface_SetApplicationSurface(kSurfaceNone);
        app = kSurfaceNone;
    }
    const bool inUse = g_DisplayState.appSurfaceEnable && Surface_Exists(app);
    g_DisplayState.appSurfaceInUse = inUse;

    Graphics_SetViewport(0, 0, width, height);
    Graphics_SetViewArea(0, 0, float(width), float(height), 0);
    const CRoom* room = Room_Current();
    const bool clear = room && room->clearDisplayBuffer;
    const uint32_t windowColour = g_GameOptions.backgroundColour | 0xFF000000u;
    if (clear && !inUse) Graphics_Clear(windowColour, 1.0f, 0, 7);

    if (inUse && Surface_SetTarget(0, app, -1)) {
        // The room's own drawing goes here; a cleared room starts its depth afresh.
        if (clear) Graphics_Clear(0, 1.0f, 0, 6);
        Surface_ResetTarget();
    }
    // Setting the target made a camera active; the room's drawing leaves none.
    g_CameraManager.SetActiveCamera(-1);

    Graphics_SetViewport(0, 0, width, height);
    Graphics_SetViewArea(0, 0, float(width), float(height), 0);
    if (clear && inUse) Graphics_Clear(windowColour, 1.0f, 0, 7);
    if (inUse)
        DrawFitted(app, 0, 0, float(width), float(height), (g_GameHeader.windowFlags & kWindowFlag_KeepAspect) != 0);

    if (Surface_StackCount() != 0) {
        Error_Raise("Unbalanced surface stack. You MUST use surface_reset_target() for each set. {%d}\n",
                    Surface_StackCount());
    }
}
