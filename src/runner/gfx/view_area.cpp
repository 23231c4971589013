#include "runner/gfx/view_area.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/gfx/matrix.h"
#include "runner/room/room.h"

namespace {

constexpr float kDegToRad = 0.017453292f;

float g_viewArea[5] = {};    // x, y, width, height, angle
float g_viewBounds[4] = {};  // left, top, right, bottom
ViewFrustum g_frustum = {};

struct Point3 {
    float x, y, z;
};

// (x, y, z, 1) x M.
Point3 Transform(const float m[16], float x, float y, float z) {
    return {x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
            x * m[2] + y * m[6] + z * m[10] + m[14]};
}

float Length(Point3 a, Point3 b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    const float sq = dx * dx + dy * dy + dz * dz;
    return sq > 0.0f ? std::sqrt(sq) : 0.0f;
}

void SetArea(float x, float y, float width, float height, float angle) {
    g_viewArea[0] = x, g_viewArea[1] = y, g_viewArea[2] = width, g_viewArea[3] = height, g_viewArea[4] = angle;
    Graphics_ComputeViewBounds(x, y, width, height, angle);
}

// View and projection of an orthographic camera over a rectangle turned by an
// angle: a look-at from z -16000 down onto the rectangle's centre.
void SetViewOf(float x, float y, float width, float height, float angle) {
    const float cx = x + width * 0.5f, cy = y + height * 0.5f;
    const float a = -angle * kDegToRad;
    const float eye[3] = {cx, cy, -16000.0f};
    const float target[3] = {cx, cy, 0.0f};
    const float up[3] = {std::sin(a), std::cos(a), 0.0f};
    float view[16], projection[16];
    Matrix_BuildLookAt(view, eye, target, up);
    // Negative height: y grows downwards on the screen, as in rooms.
    Matrix_BuildOrtho(projection, width, -height, 1.0f, 32000.0f);
    Graphics_SetViewProjection(nullptr, view, projection);
}

}  // namespace

void Graphics_SetViewArea(float x, float y, float width, float height, float angle) {
    KV_ASSERT(Thread_IsMain());
    SetArea(x, y, width, height, angle);
    SetViewOf(x, y, width, height, angle);
}

void Graphics_SetTargetView(float x, float y, float width, float height, float angle) {
    KV_ASSERT(Thread_IsMain());
    SetViewOf(x, y, width, height, angle);
}

void Graphics_StoreViewArea(float x, float y, float width, float height, float angle) {
    KV_ASSERT(Thread_IsMain());
    SetArea(x, y, width, height, angle);
}

void Graphics_ComputeViewBounds(float x, float y, float width, float height, float angle) {
    KV_ASSERT(Thread_IsMain());
    if (std::fabs(angle) < 0.001f) {
        g_viewBounds[0] = x - 0.999f;
        g_viewBounds[1] = y - 0.999f;
        g_viewBounds[2] = x + width + 0.999f;
        g_viewBounds[3] = y + height + 0.999f;
        return;
    }
    const float a = angle * kDegToRad;
    const float s = std::fabs(std::sin(a)), c = std::fabs(std::cos(a));
    const float w = c * width + s * height, h = s * width + c * height;
    g_viewBounds[0] = x + (width - w) * 0.5f;
    g_viewBounds[1] = y + (height - h) * 0.5f;
    g_viewBounds[2] = x + (width + w) * 0.5f;
    g_viewBounds[3] = y + (height + h) * 0.5f;
}

void Graphics_SetViewFromMatrices(const float view[16], const float projection[16], const float* inverseView,
                                  const float* inverseViewProjection) {
    KV_ASSERT(Thread_IsMain());
    if (projection[11] != 0.0f) {
        // A perspective camera can show any part of the room.
        const CRoom* room = Room_Current();
        SetArea(0.0f, 0.0f, room ? float(room->width) : 1.0f, room ? float(room->height) : 1.0f, 0.0f);
        return;
    }
    float invView[16], invViewProj[16];
    if (inverseView) {
        std::memcpy(invView, inverseView, sizeof invView);
    } else {
        std::memcpy(invView, view, sizeof invView);
        Matrix_Inverse(invView);
    }
    if (inverseViewProjection) {
        std::memcpy(invViewProj, inverseViewProjection, sizeof invViewProj);
    } else {
        Matrix_Multiply(invViewProj, view, projection);
        Matrix_Inverse(invViewProj);
    }
    const float width = Length(Transform(invViewProj, 1, 0, 0), Transform(invViewProj, -1, 0, 0));
    const Point3 top = Transform(invViewProj, 0, 1, 0), bottom = Transform(invViewProj, 0, -1, 0);
    const float height = Length(top, bottom);
    const float x = invView[12] - width / 2.0f;
    const float y = invView[13] - height / 2.0f;
    const float dx = (top.x - bottom.x) / height, dy = (top.y - bottom.y) / height;
    constexpr double kTwoPi = 6.283185307179586;
    double angle = std::acos(std::clamp(double(dy), -1.0, 1.0));
    if (dx < 0.0f) angle = kTwoPi - angle;
    SetArea(x, y, width, height, float(angle / kTwoPi * 360.0));
}

const ViewFrustum& Graphics_GetViewProjMatrix() {
    KV_ASSERT(Thread_IsMain());
    if (Graphics_TakeViewProjStale()) {
        float m[16];
        Matrix_MultiplyF(m, Graphics_GetMatrixPtr(kMatrixView), Graphics_GetMatrixPtr(kMatrixProjection));
        Frustum_FromMatrix(&g_frustum, m);
    }
    return g_frustum;
}

void Frustum_FromMatrix(ViewFrustum* out, const float m[16]) {
    KV_ASSERT(Thread_IsMain());
    // Column i of M: elements i, i + 4, i + 8, i + 12.
    auto plane = [&](int p, int a, float sa, int b, float sb) {
        float* q = out->planes[p];
        for (int r = 0; r < 4; ++r) q[r] = sa * m[a + 4 * r] + (b >= 0 ? sb * m[b + 4 * r] : 0.0f);
        const float scale = 1.0f / std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
        for (int r = 0; r < 4; ++r) q[r] *= scale;
    };
    plane(0, 3, 1.0f, 0, 1.0f);   // left = c3 + c0
    plane(1, 3, 1.0f, 0, -1.0f);  // right = c3 - c0
    plane(2, 3, 1.0f, 1, -1.0f);  // top = c3 - c1
    plane(3, 3, 1.0f, 1, 1.0f);   // bottom = c3 + c1
    plane(4, 2, 1.0f, -1, 0.0f);  // near = c2
    plane(5, 3, 1.0f, 2, -1.0f);  // far = c3 - c2
}

bool Frustum_SphereOutside(const ViewFrustum& frustum, float x, float y, float z, float radius) {
    KV_ASSERT(Thread_IsMain());
    for (const float* p : frustum.planes)
        if (p[0] * x + p[1] * y + p[2] * z + p[3] < -radius) return true;
    return false;
}

bool Matrix_Inverse(float m[16]) {
    KV_ASSERT(Thread_IsMain());
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
    // Along the first row: each element times its cofactor.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f) return false;
    for (int i = 0; i < 16; ++i) m[i] = inv[i] / det;
    return true;
}

const float* Graphics_GetViewArea() {
    KV_ASSERT(Thread_IsMain());
    return g_viewArea;
}
const float* Graphics_GetViewBounds() {
    KV_ASSERT(Thread_IsMain());
    return g_viewBounds;
}
