// Window points to room points through the views drawn this frame, and room
// points back to window pixels. The room drawing registers each visible view
// at the start of the frame's draw; mouse and touch positions are then mapped
// through the view whose port holds them. Main thread only.
#pragma once
#include <cstdint>

class CRoom;

constexpr int32_t kViewSlots = 32;

struct ViewSlot {
    uint8_t inUse;
    float viewX, viewY, viewWidth, viewHeight;
    float portX, portY, portWidth, portHeight;
    float angle;
    int32_t surface;  // -1: the view draws to the application surface
    int32_t camera;
};

// A camera as the mapping needs it: 16 singles each, row-major, translation
// in 12 and 13, the w row in 3, 7 and 15.
struct ViewCamera {
    float invViewProj[16];
    float viewProj[16];
};
// The camera manager's lookup: fills the camera's matrices (a camera built
// from its view rebuilds them first) and answers false when no camera has the
// id. Null: no cameras exist.
using ViewCameraLookup = bool (*)(int32_t cameraId, ViewCamera* out);
extern ViewCameraLookup g_ViewCameraLookup;

void View_ResetSlots();
void View_RegisterSlot(int32_t slot, float portX, float portY, float portWidth, float portHeight, float viewX, float viewY,
                       float viewWidth, float viewHeight, float angle, int32_t surface, int32_t camera);
void View_ClearSlot(int32_t slot);
// The slots of the room's eight views: each visible view fills the slot of its
// index and the others are cleared; without a room, or with its views not
// enabled, all eight are cleared. The frame does this as its room drawing
// starts, and a room does it when it starts, so that it never maps through
// the views of the room before it.
// Main thread only.
void View_RegisterRoomViews(const CRoom* room);
int32_t View_SlotCount();
const ViewSlot* View_GetSlot(int32_t slot);

void View_WindowToRoomForView(int32_t slot, int32_t wx, int32_t wy, int32_t* outX, int32_t* outY, bool useCamera);
void View_WindowToRoom(int32_t wx, int32_t wy, int32_t* outX, int32_t* outY, bool useCamera);
int32_t View_IndexAtWindowPoint(int32_t wx, int32_t wy);
// The room view whose port holds the point, -1 for none.
int32_t View_AtWindowPoint(int32_t wx, int32_t wy, int32_t* outX, int32_t* outY, bool useCamera);
void View_RoomToWindowForView(int32_t slot, float x, float y, int32_t* outX, int32_t* outY);
// Mouse device 0 through one slot; the output keeps its value when the slot
// maps nothing.
int32_t View_GetMouseRoomX(int32_t slot);
int32_t View_GetMouseRoomY(int32_t slot);
// Devices 0 to 9 through the views; 0 for another device.
int32_t Input_GetDeviceMouseRoomX(int32_t device);
int32_t Input_GetDeviceMouseRoomY(int32_t device);
