#include "runner/run/room_views.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/window/window.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/gfx/camera.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/view_area.h"
#include "runner/room/room.h"
#include "runner/run/camera_wiring.h"
#include "runner/run/frame.h"
#include "runner/window/display_state.h"
#include "runner/window/view_mapping.h"
#include "runner/window/window.h"

GuiSettings g_Gui;
RoomDrawState g_RoomDraw;

namespace {

constexpr float kNoOffset = 2147483648.0f;
constexpr float kSameArea = 0.00001f;
constexpr int32_t kAreaCacheSize = 16;

// A plain view area a camera was set up for, with the matrices it got.
struct CachedArea {
    int64_t stamp = -1;  // the frame it was last used in; -1 free
    float x = 0, y = 0, width = 0, height = 0, angle = 0;
    float view[16];
    float proj[16];
};
CachedArea g_areaCache[kAreaCacheSize];

int32_t WindowWidth() { return std::max(1, Display_BackBufferWidth()); }
int32_t WindowHeight() { return std::max(1, Display_BackBufferHeight()); }

// The application surface's size, the window's when there is none.
void SurfaceSize(float* width, float* height) {
    const int32_t app = Surface_ApplicationSurface();
    if (g_DisplayState.appSurfaceInUse && Surface_Exists(app)) {
        *width = float(Surface_GetWidth(app));
        *height = float(Surface_GetHeight(app));
        return;
    }
    *width = float(WindowWidth());
    *height = float(WindowHeight());
}

bool Near(float a, float b) { return std::fabs(a - b) <= kSameArea; }

void ApplyCached(CCamera* camera, const CachedArea& area) {
    camera->SetViewX(area.x);
    camera->SetViewY(area.y);
    camera->SetViewWidth(area.width);
    camera->SetViewHeight(area.height);
    camera->SetViewAngle(area.angle);
    camera->SetViewMatrix(area.view);
    camera->SetProjMatrix(area.proj);
    camera->ApplyMatrices();
}

}  // namespace

void RoomViews_Reset() {
    KV_ASSERT(Thread_IsMain());
    g_Gui = GuiSettings{};
    g_RoomDraw = RoomDrawState{};
    for (CachedArea& a : g_areaCache) a.stamp = -1;
}

void Views_Update() {
    KV_ASSERT(Thread_IsMain());
    const CRoom* room = Room_Current();
    if (!room) return;
    if (!room->viewsEnabled) {
        View_RegisterRoomViews(nullptr);
        return;
    }
    for (int32_t slot = 0; slot < ROOM_VIEW_COUNT; ++slot) {
        const RoomView& view = room->views[slot];
        if (!view.visible) continue;
        if (CCamera* camera = g_CameraManager.GetCamera(view.cameraId)) {
            g_DrawingView.index = slot;
            camera->Update();
            g_DrawingView.index = 0;
        }
    }
    View_RegisterRoomViews(room);
    float left = 999999, top = 999999, right = -999999, bottom = -999999;
    for (const RoomView& v : room->views) {
        if (!v.visible) continue;
        left = std::min(left, float(v.portX));
        top = std::min(top, float(v.portY));
        right = std::max(right, float(v.portX) + float(v.portWidth));
        bottom = std::max(bottom, float(v.portY) + float(v.portHeight));
    }
    float sw, sh;
    SurfaceSize(&sw, &sh);
    // Without a visible view the scale stays put: there is no port to fit.
    if (right > left) g_RoomDraw.viewScaleX = sw / (right - left);
    if (bottom > top) g_RoomDraw.viewScaleY = sh / (bottom - top);
}

void Room_ApplyPortSize(const CRoom* room) {
    KV_ASSERT(Thread_IsMain());
    if (!room) return;
    int32_t width = room->width, height = room->height;
    if (room->viewsEnabled) {
        width = height = 8;
        for (const RoomView& v : room->views) {
            if (!v.visible) continue;
            width = std::max(width, v.portX + v.portWidth);
            height = std::max(height, v.portY + v.portHeight);
        }
    }
    int32_t displayWidth = g_DisplayState.displayWidth, displayHeight = g_DisplayState.displayHeight;
    PlatformRect bounds{};
    if ((displayWidth <= 0 || displayHeight <= 0) && PlatformDisplay_GetBounds(PlatformDisplay_OfWindow(), &bounds)) {
        displayWidth = bounds.right - bounds.left;
        displayHeight = bounds.bottom - bounds.top;
    }
    if (displayWidth > 0) width = std::min(width, displayWidth);
    if (displayHeight > 0) height = std::min(height, displayHeight);
    width = std::max(width, 1);
    height = std::max(height, 1);
    g_DisplayState.portWidth = width;
    g_DisplayState.portHeight = height;
    if (width != g_DisplayState.appSurfaceWidth || height != g_DisplayState.appSurfaceHeight)
        Surface_SetPendingAppSize(width, height);
}

void View_SetupArea(float x, float y, float width, float height, float angle, CCamera* camera) {
    KV_ASSERT(Thread_IsMain());
    if (!camera) return;
    if (!camera->Is2D()) {
        constexpr float kDegToRad = 0.017453292f;
        const float a = -angle * kDegToRad;
        const float eye[3] = {x + width / 2, y + height / 2, -width}, at[3] = {x + width / 2, y + height / 2, 0};
        const float up[3] = {std::sin(a), std::cos(a), 0};
        float m[16];
        Matrix_BuildLookAt(m, eye, at, up);
        camera->SetViewMatrix(m);
        Matrix_BuildPerspective(m, 1.0f, -(height / width), 1.0f, 32000.0f);
        camera->SetProjMatrix(m);
        camera->ApplyMatrices();
        Graphics_StoreViewArea(x, y, width, height, angle);
        std::memcpy(g_RoomDraw.currentDrawRect, Graphics_GetViewBounds(), sizeof g_RoomDraw.currentDrawRect);
        return;
    }
    for (CachedArea& a : g_areaCache) {
        if (a.stamp < 0 || !Near(a.height, height) || !Near(a.width, width) || !Near(a.x, x) || !Near(a.y, y) ||
            !Near(a.angle, angle))
            continue;
        a.stamp = g_TotalFrameCount;
        ApplyCached(camera, a);
        return;
    }
    camera->SetViewX(x);
    camera->SetViewY(y);
    camera->SetViewWidth(width);
    camera->SetViewHeight(height);
    camera->SetViewAngle(angle);
    camera->BuildOrthoView(x + width / 2, y + height / 2);
    camera->ApplyMatrices();
    CachedArea* slot = nullptr;
    for (CachedArea& a : g_areaCache)
        if (a.stamp < 0) {
            slot = &a;
            break;
        }
    if (!slot) {
        slot = &g_areaCache[0];
        for (CachedArea& a : g_areaCache)
            if (a.stamp < slot->stamp) slot = &a;
    }
    *slot = CachedArea{g_TotalFrameCount, x, y, width, height, angle, {}, {}};
    std::memcpy(slot->view, camera->view, sizeof slot->view);
    std::memcpy(slot->proj, camera->proj, sizeof slot->proj);
}

CCamera* View_SetupDefaultArea(float x, float y, float width, float height, float angle) {
    KV_ASSERT(Thread_IsMain());
    CCamera* previous = g_CameraManager.GetActiveCamera();
    CCamera* camera = g_CameraManager.GetCamera(g_DefaultCameraId);
    if (!camera) camera = g_CameraManager.GetDefaultCamera();
    View_SetupArea(x, y, width, height, angle, camera);
    if (camera) g_CameraManager.SetActiveCamera(camera->GetID());
    return previous;
}

void Gui_ComputeMatrices(float matrix[16], float inverse[16], float out[4]) {
    KV_ASSERT(Thread_IsMain());
    Matrix_Identity(matrix);
    Matrix_Identity(inverse);
    const float W = float(WindowWidth()), H = float(WindowHeight());
    float sw, sh;
    SurfaceSize(&sw, &sh);
    const float guiWidth = g_Gui.width >= 0 ? float(g_Gui.width) : sw;
    const float guiHeight = g_Gui.height >= 0 ? float(g_Gui.height) : sh;
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Window_GetAppSurfaceRect(&x1, &y1, &x2, &y2);
    const float aw = float(x2 - x1), ah = float(y2 - y1);
    float scaleX, scaleY, offsetX, offsetY;
    if (g_Gui.maximise) {
        scaleX = g_Gui.scaleX;
        scaleY = g_Gui.scaleY;
        offsetX = (g_Gui.offsetX == kNoOffset ? 0.0f : g_Gui.offsetX) - std::floor(W / 2);
        offsetY = (g_Gui.offsetY == kNoOffset ? 0.0f : g_Gui.offsetY) - std::floor(H / 2);
    } else {
        scaleX = guiWidth > 0 ? aw / guiWidth : 1.0f;
        scaleY = guiHeight > 0 ? ah / guiHeight : 1.0f;
        offsetX = -(aw / 2);
        offsetY = -(ah / 2);
    }
    if (scaleX == 0) scaleX = 1;
    if (scaleY == 0) scaleY = 1;
    // Points are row vectors times the matrix: the translation sits in elements 12-14.
    matrix[0] = scaleX;
    matrix[5] = scaleY;
    matrix[12] = offsetX;
    matrix[13] = offsetY;
    matrix[14] = 16000.0f;
    inverse[0] = 1 / scaleX;
    inverse[5] = 1 / scaleY;
    inverse[12] = -(W / 2 + offsetX) / scaleX;
    inverse[13] = -(H / 2 + offsetY) / scaleY;
    inverse[14] = -1.0f;
    if (out) {
        out[0] = scaleX;
        out[1] = scaleY;
        out[2] = offsetX;
        out[3] = offsetY;
    }
}

void Gui_GetRect(float rect[4], float* matrix, float* inverse) {
    KV_ASSERT(Thread_IsMain());
    float m[16], inv[16], v[4];
    Gui_ComputeMatrices(m, inv, v);
    const float W = float(WindowWidth()), H = float(WindowHeight());
    rect[0] = std::floor((-W / 2 - v[2]) / v[0]);
    rect[1] = std::floor((-H / 2 - v[3]) / v[1]);
    rect[2] = std::ceil((W / 2 - v[2]) / v[0]);
    rect[3] = std::ceil((H / 2 - v[3]) / v[1]);
    if (matrix) std::memcpy(matrix, m, sizeof m);
    if (inverse) std::memcpy(inverse, inv, sizeof inv);
}

void Display_UpdateGuiTransform() {
    KV_ASSERT(Thread_IsMain());
    float m[16];
    Gui_GetRect(g_RoomDraw.currentDrawRect, m, g_RoomDraw.guiInverseMatrix);
    Graphics_SetMatrix(kMatrixView, m);
    Graphics_SetWindowToGUIMatrix(g_RoomDraw.guiInverseMatrix);
}

void Display_BeginGui() {
    KV_ASSERT(Thread_IsMain());
    const int32_t W = WindowWidth(), H = WindowHeight();
    Graphics_SetViewport(0, 0, W, H);
    // Rows grow downwards on every target: GUI y runs down the window.
    float projection[16];
    Matrix_BuildOrtho(projection, float(W), -float(H), 1.0f, 32000.0f);
    Graphics_SetMatrix(kMatrixProjection, projection);
    Display_UpdateGuiTransform();
}
