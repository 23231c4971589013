#include "runner/gfx/page_quad.h"

#include "runner/gfx/batch.h"

namespace {
float (*g_depth)() = nullptr;
}  // namespace

bool TPE_WriteQuad(GR_Texture* texture, const QuadCorners& c, float uL, float vT, float uR, float vB,
                   const uint32_t colours[4]) {
    auto* v = static_cast<VertexPCT*>(Graphics_AllocVerts(kPrim_TriangleList, texture, sizeof(VertexPCT), 6));
    if (!v) return false;
    const float z = Graphics_DrawDepthNow();
    v[0] = {uL, vT, colours[0], c.x[0], c.y[0], z};
    v[1] = {uR, vT, colours[1], c.x[1], c.y[1], z};
    v[2] = {uR, vB, colours[2], c.x[2], c.y[2], z};
    v[3] = v[2];
    v[4] = {uL, vB, colours[3], c.x[3], c.y[3], z};
    v[5] = v[0];
    return true;
}

void Graphics_SetDrawDepthReader(float (*reader)()) { g_depth = reader; }
float Graphics_DrawDepthNow() { return g_depth ? g_depth() : 0.0f; }
