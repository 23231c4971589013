// The view area (a rectangle of the room turned by an angle, seen by an
// orthographic camera), the axis-aligned bounds of what it can show, the
// frustum of the current view and projection, and 4 x 4 inversion.
// Main thread only.
#pragma once
#include <cstdint>

struct ViewFrustum { float planes[6][4]; };  // left, right, top, bottom, near, far

void Graphics_SetViewArea(float x, float y, float width, float height, float angle);
// View and projection as Graphics_SetViewArea makes them, leaving the view
// area, its bounds and the viewport alone: drawing into a texture of another size.
void Graphics_SetTargetView(float x, float y, float width, float height, float angle);
void Graphics_ComputeViewBounds(float x, float y, float width, float height, float angle);
// The view area and its bounds, leaving the matrices alone (a camera whose
// matrices show the area by other means, such as a perspective).
void Graphics_StoreViewArea(float x, float y, float width, float height, float angle);
void Graphics_SetViewFromMatrices(const float view[16], const float projection[16], const float* inverseView,
                                  const float* inverseViewProjection);
const ViewFrustum& Graphics_GetViewProjMatrix();
void Frustum_FromMatrix(ViewFrustum* out, const float m[16]);
bool Frustum_SphereOutside(const ViewFrustum& frustum, float x, float y, float z, float radius);
bool Matrix_Inverse(float m[16]);
// x, y, width, height, angle.
const float* Graphics_GetViewArea();
// left, top, right, bottom.
const float* Graphics_GetViewBounds();
