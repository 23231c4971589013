// Transform matrices: 16 floats row by row, points as row vectors (x, y, z, 1)
// x M, translation in elements 12-14, A x B applies A first; projections are
// left-handed with depth 0..1. The block holds view, projection and world as
// callers set them and world-view and world-view-projection derived from them.
// Main thread only; unasserted: matrices are set per draw.
#pragma once
#include <cstdint>

constexpr int32_t kMatrixView = 0;
constexpr int32_t kMatrixProjection = 1;
constexpr int32_t kMatrixWorld = 2;
constexpr int32_t kMatrixWorldView = 3;
constexpr int32_t kMatrixWorldViewProjection = 4;

void Graphics_SetMatrix(int32_t index, const float m[16]);
void Graphics_SetViewProjection(const float* world, const float* view, const float* projection);
void Graphics_GetMatrix(int32_t index, float out[16]);
const float* Graphics_GetMatrixPtr(int32_t index);
// The five matrices in block order (what user shaders receive).
const float* Graphics_MatrixBlock();
// Back to the zero block of start-up (a new pass, tests).
void Graphics_ResetMatrices();
// Set whenever view or projection changes; the view-projection cache clears it.
bool Graphics_TakeViewProjStale();

float Graphics_RoomToScreenX(float x, float y);
float Graphics_RoomToScreenY(float x, float y);
float Graphics_WindowToRoomX(float x, float y);
float Graphics_WindowToRoomY(float x, float y);
// The window-to-GUI matrix the room drawer keeps (identity until it sets one).
void Graphics_SetWindowToGUIMatrix(const float m[16]);

void Matrix_Identity(float out[16]);
void Matrix_Multiply(float out[16], const float a[16], const float b[16]);
void Matrix_MultiplyF(float out[16], const float a[16], const float b[16]);
void Matrix_BuildLookAt(float out[16], const float eye[3], const float target[3], const float up[3]);
void Matrix_BuildOrtho(float out[16], float width, float height, float zNear, float zFar);
void Matrix_BuildPerspective(float out[16], float width, float height, float zNear, float zFar);
void Matrix_BuildPerspectiveFov(float out[16], float fov, float aspect, float zNear, float zFar);
void Matrix_BuildRotationZ(float out[16], float degrees);
