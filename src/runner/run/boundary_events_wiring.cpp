#include "runner/run/boundary_events_wiring.h"

#include <cstring>

#include "runner/window/view_mapping.h"
#include "runner/world/boundary_events.h"

namespace {

// Through the view mapping's lookup, which makes a view's camera current first.
bool CameraInverse(int32_t cameraId, float invViewProj[16]) {
    ViewCamera camera;
    if (!g_ViewCameraLookup || !g_ViewCameraLookup(cameraId, &camera)) return false;
    std::memcpy(invViewProj, camera.invViewProj, sizeof camera.invViewProj);
    return true;
}

}  // namespace

void BoundaryEvents_Install() { g_BoundaryCameraLookup = CameraInverse; }

void BoundaryEvents_Uninstall() { g_BoundaryCameraLookup = nullptr; }
