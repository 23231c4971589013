// The buffer builtins' view of surfaces: pixels of a surface read into a
// buffer and written back from one, installed into the buffer builtins
// (Buffer_SetGraphicsServices). No vertex buffer exists yet, so the
// vertex-buffer builtins find none.
#pragma once
#include <cstdint>

// Bytes per pixel of a surface format: 4 for rgba8unorm (6), 8 and r32float
// (10); 2 for r16float (9), rgba4unorm (11) and rg8unorm (13); 8 for
// rgba16float (14); 16 for rgba32float (15); 1 for any other.
int32_t SurfaceFormat_BytesPerPixel(uint32_t format);

void BufferSurface_Install();
// Uploads width x height x 4 bytes into an rgba8 surface's whole image;
// false without the surface or a device.
bool BufferSurface_WriteColour(int32_t id, const uint8_t* bytes);
