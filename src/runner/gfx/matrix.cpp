#include "runner/gfx/matrix.h"

#include <cmath>
#include <cstring>

#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/shader.h"
#include "runner/gfx/state_block.h"

namespace {

// View, projection, world, world-view, world-view-projection.
float g_matrices[5][16] = {};
// Starts set so the first frustum query builds it.
bool g_viewProjStale = true;
float g_windowToGUI[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void DeriveWorldView() {
    Matrix_Multiply(g_matrices[kMatrixWorldView], g_matrices[kMatrixWorld], g_matrices[kMatrixView]);
}

void DeriveWorldViewProjection() {
    Matrix_Multiply(g_matrices[kMatrixWorldViewProjection], g_matrices[kMatrixWorldView],
                    g_matrices[kMatrixProjection]);
}

// After the block changed: the applied shader receives all five matrices as
// kv_Matrices at once; the built-in programs get theirs at their next draw.
void MatricesChanged() {
    GR_D3D_SetDirty(kStateDirty_Matrices);
    Shader_MatricesChanged();
}

}  // namespace

void Graphics_SetMatrix(int32_t index, const float m[16]) {
    if (!GR_D3D_Device) return;
    // Callers pass view, projection or world; the derived two are never set.
    if (uint32_t(index) > uint32_t(kMatrixWorld)) return;
    Graphics_Flush();
    std::memcpy(g_matrices[index], m, sizeof g_matrices[index]);
    DeriveWorldView();
    DeriveWorldViewProjection();
    MatricesChanged();
    if (index == kMatrixView || index == kMatrixProjection) g_viewProjStale = true;
}

void Graphics_SetViewProjection(const float* world, const float* view, const float* projection) {
    if (!GR_D3D_Device) return;
    Graphics_Flush();
    if (view) {
        std::memcpy(g_matrices[kMatrixView], view, sizeof g_matrices[kMatrixView]);
        g_viewProjStale = true;
    }
    if (projection) {
        std::memcpy(g_matrices[kMatrixProjection], projection, sizeof g_matrices[kMatrixProjection]);
        g_viewProjStale = true;
    }
    if (world) std::memcpy(g_matrices[kMatrixWorld], world, sizeof g_matrices[kMatrixWorld]);
    if (world || view) DeriveWorldView();
    DeriveWorldViewProjection();
    MatricesChanged();
}

void Graphics_GetMatrix(int32_t index, float out[16]) {
    if (uint32_t(index) > uint32_t(kMatrixWorldViewProjection)) return;
    std::memcpy(out, g_matrices[index], sizeof g_matrices[index]);
}

const float* Graphics_GetMatrixPtr(int32_t index) {
    if (uint32_t(index) > uint32_t(kMatrixWorldViewProjection)) return nullptr;
    return g_matrices[index];
}

const float* Graphics_MatrixBlock() { return &g_matrices[0][0]; }

void Graphics_ResetMatrices() {
    std::memset(g_matrices, 0, sizeof g_matrices);
    g_viewProjStale = true;
}

bool Graphics_TakeViewProjStale() {
    const bool stale = g_viewProjStale;
    g_viewProjStale = false;
    return stale;
}

float Graphics_RoomToScreenX(float x, float y) {
    const float* v = g_matrices[kMatrixView];
    return x * v[0] + y * v[4] + v[12] + float(Display_DrawableWidth() / 2);
}

float Graphics_RoomToScreenY(float x, float y) {
    const float* v = g_matrices[kMatrixView];
    return x * v[1] + y * v[5] + v[13] + float(Display_DrawableHeight() / 2);
}

float Graphics_WindowToRoomX(float x, float y) {
    const float* g = g_windowToGUI;
    return x * g[0] + y * g[4] + g[12];
}

float Graphics_WindowToRoomY(float x, float y) {
    const float* g = g_windowToGUI;
    return x * g[1] + y * g[5] + g[13];
}

void Graphics_SetWindowToGUIMatrix(const float m[16]) { std::memcpy(g_windowToGUI, m, sizeof g_windowToGUI); }

// ---- builders ----------------------------------------------------------------------

void Matrix_Identity(float out[16]) {
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = out[5] = out[10] = out[15] = 1.0f;
}

void Matrix_Multiply(float out[16], const float a[16], const float b[16]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[4 * r + c] =
                a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c] + a[4 * r + 2] * b[8 + c] + a[4 * r + 3] * b[12 + c];
}

void Matrix_MultiplyF(float out[16], const float a[16], const float b[16]) { Matrix_Multiply(out, a, b); }

namespace {

struct Vec3 {
    float x, y, z;
};

Vec3 Scale(Vec3 v, float s) { return {v.x * s, v.y * s, v.z * s}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 Normalise(Vec3 v) { return Scale(v, 1.0f / std::sqrt(Dot(v, v))); }

}  // namespace

void Matrix_BuildLookAt(float out[16], const float eye[3], const float target[3], const float up[3]) {
    const Vec3 e = {eye[0], eye[1], eye[2]};
    const Vec3 z = Normalise({target[0] - e.x, target[1] - e.y, target[2] - e.z});
    const Vec3 u = Normalise({up[0], up[1], up[2]});
    const Vec3 x = Normalise(Cross(u, z));
    const Vec3 y = Normalise(Cross(z, x));
    const float m[16] = {x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -Dot(x, e), -Dot(y, e), -Dot(z, e), 1};
    std::memcpy(out, m, sizeof m);
}

void Matrix_BuildOrtho(float out[16], float width, float height, float zNear, float zFar) {
    Matrix_Identity(out);
    if (width == 0.0f || height == 0.0f || zNear == zFar) return;
    out[0] = 2.0f / width;
    out[5] = 2.0f / height;
    out[10] = 1.0f / (zFar - zNear);
    out[14] = zNear / (zNear - zFar);
}

void Matrix_BuildPerspective(float out[16], float width, float height, float zNear, float zFar) {
    Matrix_Identity(out);
    if (width == 0.0f || height == 0.0f || zNear == zFar) return;
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = 2.0f * zNear / width;
    out[5] = 2.0f * zNear / height;
    out[10] = zFar / (zFar - zNear);
    out[11] = 1.0f;
    out[14] = -zNear * zFar / (zFar - zNear);
}

void Matrix_BuildPerspectiveFov(float out[16], float fov, float aspect, float zNear, float zFar) {
    Matrix_Identity(out);
    if (fov == 0.0f || aspect == 0.0f || zNear == zFar) return;
    const float s = 1.0f / std::tan(fov * 0.5f);
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = s / aspect;
    out[5] = s;
    out[10] = zFar / (zFar - zNear);
    out[11] = 1.0f;
    out[14] = -zNear * zFar / (zFar - zNear);
}

void Matrix_BuildRotationZ(float out[16], float degrees) {
    const float a = degrees * 0.017453292f;
    const float c = std::cos(a), s = std::sin(a);
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = c;
    out[1] = -s;
    out[4] = s;
    out[5] = c;
    out[10] = 1.0f;
    out[15] = 1.0f;
}
