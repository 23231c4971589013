#include "runner/gfx/page_quad.h"

#include <algorithm>

float g_DrawDepth = 0.0f;

void Graphics_SetDrawDepth(float depth) { g_DrawDepth = std::clamp(depth, -16000.0f, 16000.0f); }
