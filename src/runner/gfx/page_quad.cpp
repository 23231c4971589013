#include "runner/gfx/page_quad.h"

namespace {
const float kNoDepth = 0.0f;
}  // namespace

const float* g_DrawDepthSource = &kNoDepth;

void Graphics_SetDrawDepthSource(const float* depth) { g_DrawDepthSource = depth ? depth : &kNoDepth; }
