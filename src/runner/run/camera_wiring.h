// What the surface stack, page drawing and draw_getpixel need of the cameras
// and of the view being drawn, installed at start-up. Main thread only.
#pragma once
#include <cstdint>

class CCamera;

// The view the room drawing is in: its index (view_current) and the id of its
// camera (-1: none, the default camera stands in). Outside the room drawing
// they keep their values from the last view drawn.
struct DrawingView {
    int32_t index = 0;
    int32_t camera = -1;
};
extern DrawingView g_DrawingView;
// view_current: the live index of the view being drawn.
int32_t View_Current();

// The camera looks at the rectangle turned by the angle (an orthographic view
// of its size) and is applied; its view fields are left alone. Nothing
// without a camera.
void View_SetCameraArea(float x, float y, float width, float height, float angle, CCamera* camera);
// The camera of the view being drawn, else the default camera, looks at the
// rectangle and becomes the active camera.
void View_PointCameraAtRect(float x, float y, float width, float height, float angle);

void CameraWiring_Install();
void CameraWiring_Uninstall();
