#include "runner/gfx/page_quad.h"

#include "runner/gfx/batch.h"

namespace {
float (*g_depth)() = nullptr;
}  // namespace

void Graphics_SetDrawDepthReader(float (*reader)()) { g_depth = reader; }
float Graphics_DrawDepthNow() { return g_depth ? g_depth() : 0.0f; }
