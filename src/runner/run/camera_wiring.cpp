#include "runner/run/camera_wiring.h"

#include <cmath>
#include <cstring>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/draw/draw_functions.h"
#include "runner/draw/page_draw.h"
#include "runner/gfx/camera.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/view_area.h"

DrawingView g_DrawingView;

namespace {

constexpr float kDegToRad = 0.017453292f;

CCamera* DrawingCamera() {
    if (CCamera* camera = g_CameraManager.GetCamera(g_DrawingView.camera)) return camera;
    if (CCamera* camera = g_CameraManager.GetCamera(g_DefaultCameraId)) return camera;
    return g_CameraManager.GetDefaultCamera();
}

int32_t ActiveCamera() {
    const CCamera* camera = g_CameraManager.GetActiveCamera();
    return camera ? camera->GetID() : -1;
}

bool CameraExists(int32_t id) { return g_CameraManager.GetCamera(id) != nullptr; }

void GetCamera(int32_t id, float area[5], float view[16], float projection[16]) {
    CCamera* camera = g_CameraManager.GetCamera(id);
    if (!camera) return;
    // Saved as they would be drawn: view fields changed by a script count.
    if (camera->IsViewBased()) camera->RebuildMatrices();
    area[0] = camera->GetViewX();
    area[1] = camera->GetViewY();
    area[2] = camera->GetViewWidth();
    area[3] = camera->GetViewHeight();
    area[4] = camera->GetViewAngle();
    std::memcpy(view, camera->view, sizeof camera->view);
    std::memcpy(projection, camera->proj, sizeof camera->proj);
}

bool RestoreCamera(int32_t id, const float view[16], const float projection[16]) {
    CCamera* camera = g_CameraManager.SetActiveCamera(id);
    if (!camera) return false;
    camera->SetViewMatrix(view);
    camera->SetProjMatrix(projection);
    camera->ApplyMatrices();
    return id == g_DrawingView.camera;
}

void RestoreArea(const float area[5], const float view[16], const float projection[16]) {
    CCamera* camera = g_CameraManager.GetActiveCamera();
    if (!camera) {
        // No camera to carry it: the drawing gets the saved area directly.
        Graphics_SetViewArea(area[0], area[1], area[2], area[3], area[4]);
        return;
    }
    View_SetCameraArea(area[0], area[1], area[2], area[3], area[4], camera);
    if (!view || !projection) return;
    camera->SetViewMatrix(view);
    camera->SetProjMatrix(projection);
    camera->ApplyMatrices();
}

bool ActiveCameraNot2D() {
    const CCamera* camera = g_CameraManager.GetActiveCamera();
    return camera && !camera->Is2D();
}

void ForgetCamera(const CCamera* camera) { Surface_ForgetCamera(camera->GetID()); }

}  // namespace

int32_t View_Current() {
    KV_ASSERT(Thread_IsMain());
    return g_DrawingView.index;
}

void View_SetCameraArea(float x, float y, float width, float height, float angle, CCamera* camera) {
    KV_ASSERT(Thread_IsMain());
    if (!camera) return;
    // View fields changed by a script would otherwise be rebuilt over the
    // rectangle when the camera is applied.
    if (camera->IsViewBased()) camera->RebuildMatrices();
    const float cx = x + width * 0.5f, cy = y + height * 0.5f;
    const float a = -angle * kDegToRad;
    const float eye[3] = {cx, cy, -16000.0f}, at[3] = {cx, cy, 0.0f}, up[3] = {std::sin(a), std::cos(a), 0.0f};
    float m[16];
    Matrix_BuildLookAt(m, eye, at, up);
    camera->SetViewMatrix(m);
    Matrix_BuildOrtho(m, width, height, 0.0f, 32000.0f);
    camera->SetProjMatrix(m);
    camera->ApplyMatrices();
}

void View_PointCameraAtRect(float x, float y, float width, float height, float angle) {
    KV_ASSERT(Thread_IsMain());
    CCamera* camera = DrawingCamera();
    View_SetCameraArea(x, y, width, height, angle, camera);
    if (camera) g_CameraManager.SetActiveCamera(camera->GetID());
}

void CameraWiring_Install() {
    KV_ASSERT(Thread_IsMain());
    SurfaceCameraHooks hooks{};
    hooks.activeCamera = ActiveCamera;
    hooks.cameraExists = CameraExists;
    hooks.getCamera = GetCamera;
    hooks.pointCameraAtRect = View_PointCameraAtRect;
    hooks.restoreCamera = RestoreCamera;
    hooks.restoreArea = RestoreArea;
    // No GUI layer is drawn yet: drawingGui and applyGui stay null.
    Surface_SetCameraHooks(hooks);
    g_CameraForgetHook = ForgetCamera;
    TPE_SetCameraCheck(ActiveCameraNot2D);
    DrawFunctions_SetViewReader(View_Current);
}

void CameraWiring_Uninstall() {
    KV_ASSERT(Thread_IsMain());
    Surface_SetCameraHooks({});
    g_CameraForgetHook = nullptr;
    TPE_SetCameraCheck(nullptr);
    DrawFunctions_SetViewReader(nullptr);
    g_DrawingView = DrawingView{};
}
