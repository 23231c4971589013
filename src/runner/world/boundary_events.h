// The frame's "other" stage: the Other events that depend on where an
// instance lies. Outside Room (7, 0) once per exit from the room; Intersect
// Boundary (7, 1) every frame while an instance is not wholly inside the
// room; Outside View j (7, 40 + j) every frame while it is outside view j and
// Boundary View j (7, 50 + j) while it straddles that view's edge, for each
// visible view of a room with views enabled.
//
// An instance with a sprite or a mask is tested by its bounding box, one
// without by its position. Views may turn, so a view is the quadrilateral
// its camera's inverse view-projection makes of the screen's corners.
// Instances on UI layers get Outside Room only.
//
// Main thread only.
#pragma once
#include <cstdint>

// A camera's inverse view-projection matrix, made current first: 16 singles,
// row-major, a screen point (u, v) landing at u x row 0 + v x row 1 + row 3.
// False when no camera has the id. Cameras live above the world, so start-up
// installs it; null while there are none.
using BoundaryCameraLookup = bool (*)(int32_t cameraId, float invViewProj[16]);
extern BoundaryCameraLookup g_BoundaryCameraLookup;

// Runs the stage on the current room (nothing without one).
// Main thread only.
void HandleOther();
