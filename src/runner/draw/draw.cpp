#include "runner/draw/draw.h"

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/draw/colour.h"
#include "runner/gfx/batch.h"

namespace {
constexpr uint32_t kClearColour = 1, kClearDepth = 2, kClearStencil = 4;

void Clear(uint32_t colour, float depth, int32_t stencil, uint32_t flags) {
    Graphics_Flush();
    Graphics_Clear(colour, depth, uint32_t(stencil), flags);
}
}  // namespace

void Draw_Clear(uint32_t colour) {
    KV_ASSERT(Thread_IsMain());
    Clear(colour, 1.0f, 0, kClearColour | kClearDepth | kClearStencil);
}

void Draw_ClearAlpha(uint32_t colour, float alpha) {
    KV_ASSERT(Thread_IsMain());
    Clear(colour | (Colour_AlphaToByte(alpha) << 24), 1.0f, 0, kClearColour | kClearDepth | kClearStencil);
}

void Draw_ClearDepth(float depth) {
    KV_ASSERT(Thread_IsMain());
    Clear(0, depth, 0, kClearDepth);
}

void Draw_ClearStencil(int32_t stencil) {
    KV_ASSERT(Thread_IsMain());
    Clear(0, 0.0f, stencil, kClearStencil);
}

void Draw_ClearExt(bool clearColour, uint32_t colour, bool clearDepth, float depth, bool clearStencil,
                   int32_t stencil) {
    KV_ASSERT(Thread_IsMain());
    const uint32_t flags =
        (clearColour ? kClearColour : 0) | (clearDepth ? kClearDepth : 0) | (clearStencil ? kClearStencil : 0);
    Clear(colour, depth, stencil, flags);
}
