// One textured quad written into the vertex batch: the writer that page
// drawing, surface copies and text share, and the draw depth every such
// vertex carries. Main thread only.
#pragma once
#include <cstdint>

struct GR_Texture;

// Corners in the order top-left, top-right, bottom-right, bottom-left.
struct QuadCorners {
    float x[4], y[4];
};

// Six triangle-list vertices (top-left, top-right, bottom-right, bottom-right,
// bottom-left, top-left) drawn with `texture`, the UV rectangle (uL, vT) to
// (uR, vB) and `colours` per corner, at the draw depth. False when the batch
// gives no room.
bool TPE_WriteQuad(GR_Texture* texture, const QuadCorners& corners, float uL, float vT, float uR, float vB,
                   const uint32_t colours[4]);

// Where the draw depth comes from (start-up installs the runner's); 0 while none is set.
void Graphics_SetDrawDepthReader(float (*reader)());
float Graphics_DrawDepthNow();
