#include "runner/run/frame.h"
#include "runner/code/profiler.h"
#include "runner/ui/ui_layer.h"

#include <cstring>

#include "platform/gpu/gpu.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/builtins.h"
#include "runner/data/command_line.h"
#include "runner/data/game_header.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/sprite_draw.h"
#include "runner/draw/surface_draw.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/camera.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/page_quad.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/gfx/view_area.h"
#include "runner/gfx/whole_target.h"
#include "runner/input/input_state.h"
#include "runner/room/layer.h"
#include "runner/room/room.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/run/camera_wiring.h"
#include "runner/run/process.h"
#include "runner/run/room_change.h"
#include "runner/run/room_draw.h"
#include "runner/run/room_views.h"
#include "runner/sprite/sprite.h"
#include "runner/window/display_state.h"
#include "runner/window/window.h"
#include "runner/world/event.h"
#include "runner/world/event_lists.h"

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
    // Drawn over the whole target at its own size it is a copy: done as one.
    if (!Graphics_CopyOverTarget(Texture_GetGPUTexture(Surface_GetTexture(id)), x + ox, y + oy, x + ox + w, y + oy + h,
                                 Draw_Depth()))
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

namespace {

void ClearWindow() { Graphics_Clear(g_GameOptions.backgroundColour | 0xFF000000u, 1.0f, 0, 7); }

void CurrentViewBounds(float rect[4]) { std::memcpy(rect, Graphics_GetViewBounds(), 4 * sizeof(float)); }

// One visible view of the room into the application surface (or the view's
// own surface), through its camera.
void DrawView(int32_t slot, const RoomView& view) {
    g_DrawingView.index = slot;
    // A surface the view draws into points the default camera at itself, not
    // the view's: the view's camera keeps the area it shows.
    g_DrawingView.camera = -1;
    const float sx = g_RoomDraw.viewScaleX, sy = g_RoomDraw.viewScaleY;
    float portWidth = float(view.portWidth), portHeight = float(view.portHeight);
    bool ownSurface = false;
    if (Surface_Exists(view.surfaceId)) {
        Graphics_Flush();
        g_CameraManager.SetActiveCamera(view.cameraId);
        ownSurface = Surface_SetTarget(0, view.surfaceId, -1);
        portWidth = float(Surface_GetWidth(view.surfaceId));
        portHeight = float(Surface_GetHeight(view.surfaceId));
        Graphics_SetViewport(0, 0, int32_t(portWidth), int32_t(portHeight));
    } else {
        Graphics_SetViewport(int32_t(float(view.portX) * sx + 0.5f), int32_t(float(view.portY) * sy + 0.5f),
                             int32_t(portWidth * sx + 0.5f), int32_t(portHeight * sy + 0.5f));
    }
    g_DrawingView.camera = view.cameraId;
    float width = portWidth, height = portHeight;
    if (CCamera* camera = g_CameraManager.SetActiveCamera(view.cameraId)) {
        camera->RunBeginScript();
        camera->ApplyMatrices();
        width = camera->GetViewWidth();
        height = camera->GetViewHeight();
    } else {
        Graphics_SetViewArea(view.viewX, view.viewY, view.viewWidth, view.viewHeight, view.angle);
    }
    float rect[4];
    CurrentViewBounds(rect);
    DrawTheRoom(rect, width, height);
    if (CCamera* camera = g_CameraManager.SetActiveCamera(view.cameraId)) camera->RunEndScript();
    g_CameraManager.SetActiveCamera(-1);
    if (ownSurface) Surface_ResetTarget();
    g_RoomDraw.viewScaleX = sx;
    g_RoomDraw.viewScaleY = sy;
}

// A room without views: once, through the default camera over the room.
void DrawWithoutViews(const CRoom* room, int32_t surfaceWidth, int32_t surfaceHeight) {
    g_DrawingView.index = 0;
    g_DrawingView.camera = -1;
    Graphics_Flush();
    Graphics_SetViewport(0, 0, surfaceWidth, surfaceHeight);
    View_SetupDefaultArea(0, 0, float(room ? room->width : surfaceWidth), float(room ? room->height : surfaceHeight), 0);
    float width = float(surfaceWidth), height = float(surfaceHeight);
    if (CCamera* camera = g_CameraManager.GetActiveCamera()) {
        camera->RunBeginScript();
        camera->ApplyMatrices();
        width = camera->GetViewWidth();
        height = camera->GetViewHeight();
    }
    float rect[4];
    CurrentViewBounds(rect);
    DrawTheRoom(rect, width, height);
    CCamera* fallback = g_CameraManager.GetCamera(g_DefaultCameraId);
    if (!fallback) fallback = g_CameraManager.GetDefaultCamera();
    if (fallback) fallback->RunEndScript();
    g_CameraManager.SetActiveCamera(-1);
}

// GUI space over the window: the GUI events and the UI layers drawn in it.
void DrawGui() {
    g_RoomDraw.drawingGui = true;
    Display_BeginGui();
    float rect[4];
    std::memcpy(rect, g_RoomDraw.currentDrawRect, sizeof rect);
    Layers_PerformDrawEvent(rect, EVENT_DRAW, EVENT_DRAW_BEGIN, kLayerMask_Gui);
    UpdateActiveLists();
    Layers_PerformDrawEvent(rect, EVENT_DRAW, EVENT_DRAW_GUI_BEGIN, kLayerMask_View);
    UpdateActiveLists();
    std::memcpy(g_RoomDraw.currentDrawRect, rect, sizeof rect);
    float gui[4];
    Gui_GetRect(gui, nullptr, nullptr);
    kv::uilayer::UILayer_LayoutAll(gui, LAYER_SPACE_UI);
    Room_DrawLayers(kLayerMask_Gui);
    UpdateActiveLists();
    Layers_PerformDrawEvent(rect, EVENT_DRAW, EVENT_DRAW_GUI, kLayerMask_View);
    UpdateActiveLists();
    Layers_PerformDrawEvent(rect, EVENT_DRAW, EVENT_DRAW_END, kLayerMask_Gui);
    UpdateActiveLists();
    Layers_PerformDrawEvent(rect, EVENT_DRAW, EVENT_DRAW_GUI_END, kLayerMask_View);
    UpdateActiveLists();
    g_RoomDraw.drawingGui = false;
}

// Builtins that read the screen's picture while a frame is drawn (the one
// before it, until the application surface is drawn over it).
constexpr const char* kScreenReaders[] = {"draw_getpixel", "draw_getpixel_ext", "screen_save",
                                          "screen_save_part",  "get_string",        "get_integer"};

bool ScreenPictureRead() {
    for (const char* name : kScreenReaders)
        if (Function_LookedUp(name)) return true;
    return false;
}

bool HasHandlers(int32_t subtype) {
    const ObjectEventList* list = Object_EventList(EVENT_DRAW, subtype);
    return list && list->count > 0;
}

// Whether the frame may draw over the window after the application surface:
// GUI events, UI layers drawn in GUI space, the cursor sprite, the debug overlay.
bool DrawsOverTheSurface(const CRoom* room) {
    if (HasHandlers(EVENT_DRAW_GUI) || HasHandlers(EVENT_DRAW_GUI_BEGIN) || HasHandlers(EVENT_DRAW_GUI_END) ||
        Sprite_Get(BuiltinVar_GetCursorSprite()) || (g_RunSettings.debugOverlayFlags & 0x40000000u))
        return true;
    for (const CLayer* layer = room ? room->layers.first : nullptr; layer; layer = layer->next)
        if (layer->visible && (layer->space & kLayerMask_Gui)) return true;
    return false;
}

// The application surface drawn straight into the window: its picture stays
// in the window's framebuffer, so showing it costs no pass over the window's
// pixels. The screen's previous picture is given up for it (the window holds
// one picture), so not while a builtin that reads it can be called. A frame
// that draws over the surface in the window would pay passes to have the
// surface back: drawn the usual way. Anything else that needs the surface
// (sampled, read, drawn with depth tests) has its picture from the window.
void DrawSurfaceInWindow(int32_t app, int32_t width, int32_t height, const CRoom* room) {
    if (!GR_D3D_Device || Surface_GetWidth(app) != width || Surface_GetHeight(app) != height) return;
    if (ScreenPictureRead() || DrawsOverTheSurface(room)) return;
    GR_Texture* texture = Texture_GetGPUTexture(Surface_GetTexture(app));
    if (GpuTexture* object = texture ? GR_Texture_ShaderObject(texture) : nullptr) GR_D3D_Device->DrawToWindow(object);
}

void DrawCursor(int32_t width, int32_t height) {
    CSprite* cursor = Sprite_Get(BuiltinVar_GetCursorSprite());
    if (!cursor) return;
    float view[16];
    Matrix_Identity(view);
    view[12] = -float(width) / 2;
    view[13] = -float(height) / 2;
    view[14] = 16000.0f;
    Graphics_SetMatrix(kMatrixView, view);
    const bool culling = Graphics_GetSpriteCull();
    Graphics_SetSpriteCull(false);
    Sprite_DrawExt(cursor, 0, float(g_IOFrame.mouseX), float(g_IOFrame.mouseY), 1, 1, 0, 0xFFFFFF, 1);
    Graphics_SetSpriteCull(culling);
}

}  // namespace

void DrawRoom() {
    KV_ASSERT(Thread_IsMain());
    const ProfilerScope marker(PROFILE_DRAW_ROOM);
    int32_t width, height;
    WindowSize(&width, &height);
    int32_t app = Surface_ApplicationSurface();
    if (g_DisplayState.appSurfaceEnable) {
        if (!Surface_Exists(app)) {
            Frame_CreateApplicationSurface();
            app = Surface_ApplicationSurface();
            // Back after a frame without it: the size it had when switched off.
            int32_t& sw = g_DisplayState.appSurfaceSavedWidth;
            int32_t& sh = g_DisplayState.appSurfaceSavedHeight;
            if (sw > 0 && sh > 0 && Surface_Exists(app) && Surface_Resize(app, sw, sh)) NoteSize(app);
            sw = sh = -1;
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
    View_SetupDefaultArea(0, 0, float(width), float(height), 0);
    g_RoomDraw.viewScaleX = g_RoomDraw.viewScaleY = 1;
    const CRoom* room = Room_Current();
    if (inUse && g_DisplayState.appSurfaceDrawEnable) DrawSurfaceInWindow(app, width, height, room);
    const bool clear = room && room->clearDisplayBuffer;
    float rect[4];
    CurrentViewBounds(rect);
    const bool preCleared = Layers_PerformPreDrawEvent(rect, EVENT_DRAW, EVENT_DRAW_PRE, clear);
    UpdateActiveLists();
    const bool deferredClear = clear && !preCleared && inUse;
    if (clear && !preCleared && !inUse) ClearWindow();

    // The application surface as target points the default camera at it, not
    // the camera of the view drawn last.
    g_DrawingView.camera = -1;
    const bool onSurface = inUse && Surface_SetTarget(0, app, -1);
    Views_Update();
    if (room && room->viewsEnabled) {
        if (room->clearWithWindowColour) ClearWindow();
        for (int32_t slot = 0; slot < ROOM_VIEW_COUNT; ++slot)
            if (room->views[slot].visible) DrawView(slot, room->views[slot]);
        Graphics_Flush();
    } else {
        DrawWithoutViews(room, inUse ? Surface_GetWidth(app) : width, inUse ? Surface_GetHeight(app) : height);
    }
    if (onSurface) Surface_ResetTarget();

    Graphics_SetViewport(0, 0, width, height);
    Graphics_SetViewArea(0, 0, float(width), float(height), 0);
    View_SetupDefaultArea(0, 0, float(width), float(height), 0);
    const float scaleX = g_RoomDraw.viewScaleX, scaleY = g_RoomDraw.viewScaleY;
    g_RoomDraw.viewScaleX = g_RoomDraw.viewScaleY = 1;
    if (deferredClear) ClearWindow();
    CurrentViewBounds(rect);
    Layers_PerformDrawEvent(rect, EVENT_DRAW, EVENT_DRAW_POST, kLayerMask_View);
    UpdateActiveLists();
    g_RoomDraw.viewScaleX = scaleX;
    g_RoomDraw.viewScaleY = scaleY;
    Graphics_SetDrawDepth(0);
    g_CameraManager.SetActiveCamera(-1);

    if (inUse && g_DisplayState.appSurfaceDrawEnable)
        DrawFitted(app, 0, 0, float(width), float(height), (g_GameHeader.windowFlags & kWindowFlag_KeepAspect) != 0);
    DrawGui();

    if (Surface_StackCount() != 0) {
        Error_Raise("Unbalanced surface stack. You MUST use surface_reset_target() for each set. {%d}\n",
                    Surface_StackCount());
        return;
    }
    DrawCursor(width, height);
    g_DrawingView.index = 0;
}
