// The viewport and scissor as the engine caches them, GPU textures read back
// into memory and written from it (colour rectangles and depth as floats), a
// rectangle of one texture drawn into the current render target, and which
// surface formats can be drawn into. Every read and write flushes the batch
// first, so drawing still pending reaches the texture before it is read or
// overwritten. Main thread only.
//
// Memory: every block these functions answer is a new block of the runner's
// allocator; the caller owns it and frees it with KV_FREE (MemoryManager_Free).
#pragma once
#include <cstdint>

struct GR_Texture;
struct RValue;

// The viewport drawing code asks for: flushed, cached and handed to the device
// (GR_D3D_SetViewport, whose scissor follows it). Nothing without a device.
void Graphics_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
// The cached viewport (what the surface stack saves and restores).
void Graphics_GetViewport(int32_t* x, int32_t* y, int32_t* width, int32_t* height);

// The device viewport (x, y, width, height, depth 0..1), cached as last set;
// the scissor rectangle follows it.
void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
void GR_D3D_GetViewport(int32_t* x, int32_t* y, int32_t* width, int32_t* height);
// The scissor rectangle, cached and given to the device. No flush: callers
// flush first.
void GR_D3D_SetScissor(int32_t x, int32_t y, int32_t width, int32_t height);
// The scissor rectangle last given to the device, by GR_D3D_SetScissor or as
// the viewport's own.
void GR_D3D_GetScissor(int32_t* x, int32_t* y, int32_t* width, int32_t* height);

// A rectangle of a texture as width x height pixels of its format, rows packed
// top-first; zero where the rectangle lies outside the texture. Null when
// nothing of it lies inside, for a block-compressed format, or when the texture
// has no device objects or cannot be read.
uint8_t* GR_Texture_ReadPixelsEx(GR_Texture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
uint8_t* GR_Texture_ReadPixels(GR_Texture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
// The same of the screen texture; `format` (when given) receives its format.
uint8_t* Graphics_ReadScreenPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t* format);
// One pixel of the screen texture as a script value (Pixel_ToValue; a number
// keeps its low 32 bits, unsigned). False, and the number 0, when nothing was read.
bool Graphics_ReadPixel(int32_t x, int32_t y, RValue* result);

// A whole depth-stencil texture's depth as width x height floats 0..1, rows
// top-first. Null for a multisampled texture, one of another format, or one
// that cannot be read.
float* GR_Texture_CopyToBuffer(GR_Texture* depth);
// Writes width x height depth values (clamped to 0..1) into a depth-stencil
// texture, keeping every stencil byte. False below feature level 10_1, for a
// multisampled texture or another format, or when the texture cannot be written.
bool GR_Texture_CopyFromBuffer(const float* values, GR_Texture* depth);
// Writes a block of width x height pixels of the texture's format (rows packed)
// to the rectangle at (x, y); only the part inside the texture is written.
void GR_Texture_CopyRectToBuffer(const void* pixels, GR_Texture* texture, int32_t x, int32_t y, int32_t width,
                                 int32_t height);
// Draws the rectangle (sourceX, sourceY, width, height) of `source` at (x, y)
// of the current render target, which is `destination` (its size sets the
// view). Matrices, viewport and scissor are as before afterwards.
void GR_Texture_DrawFromTexture(GR_Texture* destination, float x, float y, GR_Texture* source, float sourceX,
                                float sourceY, float width, float height);

// Whether a surface format can be a render target that is sampled and blended.
bool Graphics_IsSurfaceFormatSupported(int32_t format);
