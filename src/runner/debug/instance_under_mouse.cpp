#include "runner/debug/instance_under_mouse.h"

#include "runner/input/input_state.h"
#include "runner/room/room.h"
#include "runner/window/view_mapping.h"
#include "runner/world/collision.h"
#include "runner/world/instance.h"

namespace {
bool g_enabled = false;
int32_t g_instanceId = -1;
// Destroyed, deactivated, or destruction deferred.
constexpr uint32_t kNotPickable = 0x100003;
}  // namespace

void Debug_SetInstanceUnderMouseEnabled(bool on) { g_enabled = on; }

int32_t Debug_FindInstanceAt(int32_t wx, int32_t wy) {
    int32_t x = 0, y = 0;
    View_WindowToRoom(wx, wy, &x, &y, true);
    if (!Room_Current()) return -1;
    for (CInstance* i = Room_ActiveInstanceList(); i; i = i->next_active) {
        if (i->flags & kNotPickable) continue;
        if (Instance_MaskContainsPoint(i, float(x), float(y))) return i->id;
    }
    return -1;
}

void Debug_UpdateInstanceUnderMouse() {
    if (!g_enabled) return;
    int32_t wx = 0, wy = 0;
    IO_GetDevicePosition(0, &wx, &wy);
    g_instanceId = Debug_FindInstanceAt(wx, wy);
}

int32_t Debug_InstanceUnderMouse() { return g_instanceId; }
