#include "runner/window/view_mapping.h"

#include <cmath>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/core/value_convert.h"
#include "runner/data/game_header.h"
#include "runner/room/room.h"
#include "runner/window/display_state.h"
#include "runner/window/window_input.h"
#include "runner/window/window.h"

ViewCameraLookup g_ViewCameraLookup = nullptr;

namespace {

ViewSlot g_Slots[kViewSlots];
int32_t g_SlotCount = 0;

struct Frame {
    float ox = 0, oy = 0;  // letterbox offsets
    float sw = 1, sh = 1;  // application surface size
    float cw = 1, ch = 1;  // client size
};

Frame CurrentFrame() {
    Frame f;
    const DisplayState& d = g_DisplayState;
    f.cw = float(g_pWindowState->clientWidth);
    f.ch = float(g_pWindowState->clientHeight);
    // Until the display code makes one, the surface is the port's size.
    f.sw = float(d.appSurfaceWidth > 0 ? d.appSurfaceWidth : d.portWidth > 0 ? d.portWidth : g_pWindowState->clientWidth);
    f.sh = float(d.appSurfaceHeight > 0 ? d.appSurfaceHeight : d.portHeight > 0 ? d.portHeight : g_pWindowState->clientHeight);
    if ((g_GameHeader.windowFlags & kWindowFlag_KeepAspect) && d.appSurfaceInUse && f.sh > 0) {
        const float r = f.sw / f.sh;
        const float W = float(d.portWidth), H = float(d.portHeight);
        if (H > W / r) f.oy = float(lroundf((H - W * f.sh / f.sw) * 0.5f));
        else f.ox = float(lroundf((W - r * H) * 0.5f));
    }
    return f;
}

// A window of no size gives NaN in these mappings: each is truncated as the
// machine does it (Double_TruncToInt32), never converted out of range.
int32_t SurfaceX(const Frame& f, int32_t wx) {
    return Double_TruncToInt32((float(wx) - f.ox) * (f.sw / (f.cw - 2.0f * f.ox) / g_DisplayState.surfaceScaleX));
}
int32_t SurfaceY(const Frame& f, int32_t wy) {
    return Double_TruncToInt32((float(wy) - f.oy) * (f.sh / (f.ch - 2.0f * f.oy) / g_DisplayState.surfaceScaleY));
}

bool Usable(int32_t slot) {
    return slot >= 0 && slot < kViewSlots && g_Slots[slot].inUse && g_Slots[slot].portWidth != 0 && g_Slots[slot].portHeight != 0;
}

// A slot takes part in the window mapping when its room view is visible and
// draws to the application surface.
bool Qualifies(const CRoom* room, int32_t slot) {
    if (!g_Slots[slot].inUse || g_Slots[slot].surface != -1) return false;
    return slot >= ROOM_VIEW_COUNT || room->views[slot].visible;
}

bool PortHolds(const ViewSlot& s, int32_t x, int32_t y) {
    return s.portX <= float(x) && float(x) < s.portX + s.portWidth && s.portY <= float(y) && float(y) < s.portY + s.portHeight;
}

// The walk from the highest slot down: the first port holding the point
// wins. Returns that slot, or -1 (the outputs then hold the mapping of the
// lowest qualifying slot); qualifying counts the slots walked.
int32_t Walk(const CRoom* room, int32_t wx, int32_t wy, int32_t* outX, int32_t* outY, bool useCamera, int32_t* qualifying) {
    const Frame f = CurrentFrame();
    const int32_t sx = SurfaceX(f, wx), sy = SurfaceY(f, wy);
    *qualifying = 0;
    for (int32_t slot = kViewSlots - 1; slot >= 0; --slot) {
        if (!Qualifies(room, slot)) continue;
        ++*qualifying;
        View_WindowToRoomForView(slot, wx, wy, outX, outY, useCamera);
        if (PortHolds(g_Slots[slot], sx, sy)) return slot;
    }
    return -1;
}

}  // namespace

void View_ResetSlots() {
    KV_ASSERT(Thread_IsMain());
    for (ViewSlot& s : g_Slots) s = ViewSlot{};
    g_SlotCount = 0;
    g_DisplayState.appSurfaceEnable = true;
    g_DisplayState.appSurfaceInUse = true;
}

void View_RegisterSlot(int32_t slot, float portX, float portY, float portWidth, float portHeight, float viewX, float viewY,
                       float viewWidth, float viewHeight, float angle, int32_t surface, int32_t camera) {
    KV_ASSERT(Thread_IsMain());
    if (slot < 0 || slot >= kViewSlots) return;
    ViewSlot& s = g_Slots[slot];
    if (!s.inUse) ++g_SlotCount;
    s = ViewSlot{1, viewX, viewY, viewWidth, viewHeight, portX, portY, portWidth, portHeight, angle, surface, camera};
}

void View_ClearSlot(int32_t slot) {
    KV_ASSERT(Thread_IsMain());
    if (slot < 0 || slot >= kViewSlots) return;
    if (g_Slots[slot].inUse) --g_SlotCount;
    g_Slots[slot].inUse = 0;
}

void View_RegisterRoomViews(const CRoom* room) {
    KV_ASSERT(Thread_IsMain());
    const bool enabled = room && room->viewsEnabled;
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        if (!enabled || !room->views[i].visible) {
            View_ClearSlot(i);
            continue;
        }
        const RoomView& v = room->views[i];
        View_RegisterSlot(i, float(v.portX), float(v.portY), float(v.portWidth), float(v.portHeight), v.viewX, v.viewY,
                          v.viewWidth, v.viewHeight, v.angle, v.surfaceId, v.cameraId);
    }
}

int32_t View_SlotCount() {
    KV_ASSERT(Thread_IsMain());
    return g_SlotCount;
}
const ViewSlot* View_GetSlot(int32_t slot) {
    KV_ASSERT(Thread_IsMain());
    return slot >= 0 && slot < kViewSlots ? &g_Slots[slot] : nullptr;
}

void View_WindowToRoomForView(int32_t slot, int32_t wx, int32_t wy, int32_t* outX, int32_t* outY, bool useCamera) {
    KV_ASSERT(Thread_IsMain());
    if (!Usable(slot)) return;
    const ViewSlot& s = g_Slots[slot];
    const Frame f = CurrentFrame();
    const int32_t x = SurfaceX(f, wx) - int32_t(s.portX);
    const int32_t y = SurfaceY(f, wy) - int32_t(s.portY);
    ViewCamera camera;
    if (useCamera && g_ViewCameraLookup && g_ViewCameraLookup(s.camera, &camera)) {
        const float nx = float(x) / s.portWidth * 2.0f - 1.0f;
        const float ny = float(y) / s.portHeight * 2.0f - 1.0f;
        const float* m = camera.invViewProj;
        *outX = Double_TruncToInt32(m[0] * nx + m[4] * ny + m[12] + 0.5f);
        *outY = Double_TruncToInt32(m[1] * nx + m[5] * ny + m[13] + 0.5f);
        return;
    }
    *outX = x;
    *outY = y;
}

void View_WindowToRoom(int32_t wx, int32_t wy, int32_t* outX, int32_t* outY, bool useCamera) {
    KV_ASSERT(Thread_IsMain());
    const CRoom* room = Room_Current();
    if (room) {
        int32_t qualifying = 0;
        Walk(room, wx, wy, outX, outY, useCamera, &qualifying);
        if (qualifying > 0) return;
    }
    // The room fills the window.
    const Frame f = CurrentFrame();
    const float rw = room ? float(room->width) : 1.0f, rh = room ? float(room->height) : 1.0f;
    *outX = Double_TruncToInt32((float(wx) - f.ox) * rw / (f.cw - 2.0f * f.ox));
    *outY = Double_TruncToInt32((float(wy) - f.oy) * rh / (f.ch - 2.0f * f.oy));
}

int32_t View_IndexAtWindowPoint(int32_t wx, int32_t wy) {
    KV_ASSERT(Thread_IsMain());
    const CRoom* room = Room_Current();
    if (!room) return -1;
    int32_t x = 0, y = 0, qualifying = 0;
    return Walk(room, wx, wy, &x, &y, true, &qualifying);
}

int32_t View_AtWindowPoint(int32_t wx, int32_t wy, int32_t* outX, int32_t* outY, bool useCamera) {
    KV_ASSERT(Thread_IsMain());
    const CRoom* room = Room_Current();
    if (!room) return -1;
    int32_t qualifying = 0;
    return Walk(room, wx, wy, outX, outY, useCamera, &qualifying);
}

void View_RoomToWindowForView(int32_t slot, float x, float y, int32_t* outX, int32_t* outY) {
    KV_ASSERT(Thread_IsMain());
    *outX = int32_t(lroundf(x));
    *outY = int32_t(lroundf(y));
    if (slot < 0 || slot >= kViewSlots || !g_Slots[slot].inUse) return;
    const ViewSlot& s = g_Slots[slot];
    ViewCamera camera;
    if (s.viewWidth == 0 || s.viewHeight == 0 || !g_ViewCameraLookup || !g_ViewCameraLookup(s.camera, &camera)) return;
    const float* m = camera.viewProj;
    const float w = m[3] * x + m[7] * y + m[15];
    const float px = (m[0] * x + m[4] * y + m[12]) / w;
    const float py = (m[1] * x + m[5] * y + m[13]) / w;
    *outX = Double_TruncToInt32((px * 0.5f + 0.5f) * s.portWidth + s.portX);
    *outY = Double_TruncToInt32((py * 0.5f + 0.5f) * s.portHeight + s.portY);
}

int32_t View_GetMouseRoomX(int32_t slot) {
    KV_ASSERT(Thread_IsMain());
    int32_t x = 0, y = 0;
    int32_t wx, wy;
    Window_DevicePosition(0, &wx, &wy);
    View_WindowToRoomForView(slot, wx, wy, &x, &y, true);
    return x;
}

int32_t View_GetMouseRoomY(int32_t slot) {
    KV_ASSERT(Thread_IsMain());
    int32_t x = 0, y = 0;
    int32_t wx, wy;
    Window_DevicePosition(0, &wx, &wy);
    View_WindowToRoomForView(slot, wx, wy, &x, &y, true);
    return y;
}


int32_t Input_GetDeviceMouseRoomX(int32_t device) {
    KV_ASSERT(Thread_IsMain());
    if (device < 0 || device >= kWindowInputDevices) return 0;
    int32_t wx, wy;
    Window_DevicePosition(device, &wx, &wy);
    if (!Room_Current()) return wx;
    int32_t x = 0, y = 0;
    View_WindowToRoom(wx, wy, &x, &y, true);
    return x;
}

int32_t Input_GetDeviceMouseRoomY(int32_t device) {
    KV_ASSERT(Thread_IsMain());
    if (device < 0 || device >= kWindowInputDevices) return 0;
    int32_t wx, wy;
    Window_DevicePosition(device, &wx, &wy);
    if (!Room_Current()) return wy;
    int32_t x = 0, y = 0;
    View_WindowToRoom(wx, wy, &x, &y, true);
    return y;
}
