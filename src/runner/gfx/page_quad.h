// One textured quad written into the vertex batch: the writer that page
// drawing, surface copies and text share, and the draw depth every such vertex
// carries. Main thread only. Unasserted: quads are built per sprite.
#pragma once
#include <cstdint>

#include "runner/gfx/batch.h"

struct GR_Texture;

// Corners in the order top-left, top-right, bottom-right, bottom-left.
struct QuadCorners {
    float x[4], y[4];
};

// The depth given to drawn vertices, clamped to -16000..16000; 0 at start.
// Quads read the variable in place (no call per quad).
void Graphics_SetDrawDepth(float depth);
extern float g_DrawDepth;
inline float Graphics_DrawDepthNow() { return g_DrawDepth; }
inline float Graphics_GetDrawDepth() { return g_DrawDepth; }

// Six triangle-list vertices (top-left, top-right, bottom-right, bottom-right,
// bottom-left, top-left) drawn with `texture`, the UV rectangle (uL, vT) to
// (uR, vB) and `colours` per corner, at the draw depth. False when the batch
// gives no room. Inline: every sprite, tile and glyph comes through here.
// TPE_WriteQuadAt takes the depth read beforehand: a caller that reads it before
// working out the corners keeps fewer values across the call.
// The six vertices stored into room reserved beforehand (a caller that
// reserves first keeps nothing it works out across the reservation).
inline void TPE_StoreQuad(VertexPCT* v, const QuadCorners& c, float uL, float vT, float uR, float vB,
                          const uint32_t colours[4], float z) {
    // Built in registers and stored once each: the batch may be device memory,
    // which is never read back.
    const VertexPCT topLeft{uL, vT, colours[0], c.x[0], c.y[0], z};
    const VertexPCT bottomRight{uR, vB, colours[2], c.x[2], c.y[2], z};
    v[0] = topLeft;
    v[1] = {uR, vT, colours[1], c.x[1], c.y[1], z};
    v[2] = bottomRight;
    v[3] = bottomRight;
    v[4] = {uL, vB, colours[3], c.x[3], c.y[3], z};
    v[5] = topLeft;
}

inline bool TPE_WriteQuadAt(GR_Texture* texture, const QuadCorners& c, float uL, float vT, float uR, float vB,
                            const uint32_t colours[4], float z) {
    auto* v = static_cast<VertexPCT*>(Graphics_AllocVerts(kPrim_TriangleList, texture, sizeof(VertexPCT), 6));
    if (!v) return false;
    TPE_StoreQuad(v, c, uL, vT, uR, vB, colours, z);
    return true;
}

inline bool TPE_WriteQuad(GR_Texture* texture, const QuadCorners& c, float uL, float vT, float uR, float vB,
                          const uint32_t colours[4]) {
    return TPE_WriteQuadAt(texture, c, uL, vT, uR, vB, colours, Graphics_DrawDepthNow());
}
