// Drawing: the clears of the current render target (colour, depth and
// stencil). Each first draws what the batch holds, so a clear never overtakes
// a primitive drawn before it. Main thread only.
#pragma once
#include <cstdint>

// Colour words: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
void Draw_Clear(uint32_t colour);
// The colour with the alpha byte ORed in (the colour's own top byte is kept).
void Draw_ClearAlpha(uint32_t colour, float alpha);
void Draw_ClearDepth(float depth);
void Draw_ClearStencil(int32_t stencil);
void Draw_ClearExt(bool clearColour, uint32_t colour, bool clearDepth, float depth, bool clearStencil, int32_t stencil);
