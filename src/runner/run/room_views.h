// The views of the room being drawn: their per-frame update and the scale
// from their ports to the application surface, the port size a room asks
// for, plain view areas shown through a camera (with a small cache of
// recently used ones), and GUI space. Main thread only.
#pragma once
#include <cstdint>

class CCamera;
class CRoom;

// GUI space as display_set_gui_size and display_set_gui_maximise leave it.
struct GuiSettings {
    int32_t width = -1;  // -1: follow the application surface
    int32_t height = -1;
    bool maximise = false;
    float scaleX = 1, scaleY = 1;
    float offsetX = 2147483648.0f;  // 2^31: no offset given
    float offsetY = 2147483648.0f;
};
extern GuiSettings g_Gui;

// What the room drawing keeps while it runs.
struct RoomDrawState {
    float viewScaleX = 1, viewScaleY = 1;  // view ports to the application surface
    bool drawingGui = false;
    float currentDrawRect[4] = {0, 0, 0, 0};  // left, top, right, bottom of the area being drawn
    float guiInverseMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
extern RoomDrawState g_RoomDraw;

// Back to the start of a run (GUI settings, scales, the view-area cache).
void RoomViews_Reset();

// Once a frame before the room is drawn: the visible views' cameras follow
// (each with view_current naming its view), the window-to-room mapping takes
// the views, and the port-to-surface scale is worked out.
void Views_Update();

// The game's port size as a room starts: the union of the visible views'
// ports (at least 8 x 8), or the room's size without views, within the
// display; the application surface is resized to it when it differs.
void Room_ApplyPortSize(const CRoom* room);

// The camera shows the rectangle (x, y, width, height) turned by the angle
// (degrees) and is applied; a 2D camera takes it from the cache when the same
// area was set up recently. Nothing without a camera.
void View_SetupArea(float x, float y, float width, float height, float angle, CCamera* camera);
// View_SetupArea on the default camera, which becomes the active one; returns
// the camera that was active before (null: none).
CCamera* View_SetupDefaultArea(float x, float y, float width, float height, float angle);

// The GUI matrix and its inverse for a window of the back buffer's size;
// `out` receives scale x, scale y, offset x, offset y.
void Gui_ComputeMatrices(float matrix[16], float inverse[16], float out[4]);
// The GUI area the window shows, in whole GUI units: left, top, right, bottom.
// The matrices are filled when asked for.
void Gui_GetRect(float rect[4], float* matrix, float* inverse);
// After the GUI settings change: the GUI matrix becomes the view matrix, its
// inverse is kept and the GUI rectangle becomes the area being drawn.
void Display_UpdateGuiTransform();
// GUI space set up over the whole window (viewport, projection, GUI matrix).
void Display_BeginGui();
