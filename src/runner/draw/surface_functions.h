// The surface builtins: making, freeing, sizing and querying surfaces, the
// target stack, reading pixels back, copying one surface into another and
// drawing surfaces. Registered with the graphics family. Main thread only.
#pragma once
#include <cstdint>

void SurfaceFunctions_Register();

// The entry compiled code calls for surface_set_target(id, depth): a depth id
// of -1 is the surface's own depth buffer.
bool surface_set_target_direct(int32_t id, int32_t depthId);
