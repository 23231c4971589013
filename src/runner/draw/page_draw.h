// Texture pages and page entries drawn as textured quads into the vertex
// batch. The Texture_* functions draw a page by texture id and only a page
// that is resident (they never draw a lent placeholder); the TPE_* functions
// draw an image placed on a page by its entry, with whatever texture the page
// then holds, a lent placeholder included. Angles are in radians; a corner at
// offset (dx, dy) from the pivot lands at (px + dx cos a + dy sin a,
// py - dx sin a + dy cos a), and below a small angle the offsets are added
// unturned. Unless given four colours, corners take Draw_QuadColours (colour,
// alpha). Each answers true when it wrote vertices (the tiled ones also when
// nothing was in range). Main thread only; unasserted: pages are drawn per sprite.
#pragma once
#include <cstdint>

struct TexturePageEntry;

// The whole page at (x, y), white at the draw alpha.
bool Texture_Draw(int32_t texture, float x, float y);
// The trimmed image at (x + target x, y + target y), white at the draw alpha.
// A target width or height of 0 is stored back into the entry as 1.
bool TPE_Draw(TexturePageEntry* entry, float x, float y);

// The whole page around its origin, scaled and turned about (x, y). A page of
// no width or height is made 8 x 8 first.
bool Texture_DrawExt(int32_t texture, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                     float angle, uint32_t colour, float alpha);
// A sprite frame: the entry's untrimmed image around its origin, scaled and
// turned about (x, y). A target width or height of 0 is stored back as 1.
bool TPE_DrawExt(TexturePageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                 float angle, uint32_t colour, float alpha);

// A rectangle of the page with its top-left corner at (x, y).
bool Texture_DrawPart(int32_t texture, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, float angle, uint32_t colour, float alpha);
// A rectangle of the untrimmed image, clipped to the trimmed pixels; nothing
// when no pixel of it is stored.
bool TPE_DrawPart(TexturePageEntry* entry, float left, float top, float width, float height, float x, float y,
                  float xscale, float yscale, float angle, uint32_t colour, float alpha);

// As the part draws with four corner colours (top-left, top-right,
// bottom-right, bottom-left; their alpha bytes replaced by `alpha`). The
// entry's rectangle is clipped at its top-left only.
bool Texture_DrawGeneral(int32_t texture, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                         uint32_t colour4, float alpha);
bool TPE_DrawGeneral(TexturePageEntry* entry, float left, float top, float width, float height, float x, float y,
                     float xscale, float yscale, float angle, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                     uint32_t colour4, float alpha);

// The entry's trimmed image mapped onto four points: top-left, top-right,
// bottom-right, bottom-left.
bool TPE_DrawPos(TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                 float y4, uint32_t colour, float alpha);

// The page repeated over the rectangle (left, top, width, height), one
// triangle fan per tile, stepping by whole pixels of the scaled page.
bool Texture_DrawTiled(int32_t texture, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                       bool htiled, bool vtiled, float left, float top, float width, float height, uint32_t colour,
                       float alpha);
// The entry repeated over the current view bounds (the origin is not used
// then); drawn once, as TPE_DrawExt unturned, when neither direction tiles or
// the active camera is not a 2D one.
bool TPE_DrawTiled(TexturePageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                   bool htiled, bool vtiled, uint32_t colour, float alpha);

// True when a camera is active and it is not a 2D one (the camera manager
// installs it; none installed: no camera is active).
void TPE_SetCameraCheck(bool (*activeCameraNot2D)());
