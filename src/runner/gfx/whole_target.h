// Quads that cover the whole colour target and leave a known value in every
// pixel, done as the copy or clear they amount to: a software rasteriser
// shades every pixel of a quad, where a copy or a clear moves memory. Each
// answers false, having drawn nothing, when the quad as the states stand
// would leave anything else: blending that mixes, an alpha, depth or stencil
// test, fog, a channel masked off, a scissor or viewport short of the target,
// transforms that do not put the corners on the target's corners, or a target
// other than one plain RGBA8 texture or the back buffer. The caller then
// draws the quad. Both flush the batch first. Main thread only.
#pragma once
#include <cstdint>

struct GR_Texture;

// A quad of the whole texture (texture coordinates 0 to 1) with its corners
// at (x0, y0) and (x1, y1) at depth z in the current transforms, white and
// opaque, with blending off: done as a copy of the texture over the target
// when that is what it leaves.
bool Graphics_CopyOverTarget(GR_Texture* texture, float x0, float y0, float x1, float y1, float z);

// A quad over the viewport in clip space (identity transforms) of one colour
// (red in bits 0-7, alpha in 24-31), untextured: done as a clear of the
// target when that is what it leaves (blending, when on, must give the source
// colour: an opaque colour over "source alpha, one minus source alpha" or
// "one, zero").
bool Graphics_FillTarget(uint32_t colour);
