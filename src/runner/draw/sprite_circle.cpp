#include "runner/draw/sprite_circle.h"

#include "platform/gpu/gpu.h"
#include "runner/draw/primitives.h"
#include "runner/gfx/bitmap32.h"
#include "runner/gfx/sprite_runtime.h"
#include "runner/gfx/surface.h"
#include "runner/sprite/sprite.h"

int32_t Sprite_MakeCircleImage(int32_t n) {
    const int32_t surface = Surface_Create(64, 64, -1, kGpuFormat_RGBA8);
    if (surface < 0) return -1;
    if (!Surface_SetTarget(0, surface, -1)) {
        Surface_Free(surface, true);
        return -1;
    }
    Draw_Circle(32, 32, 32, false);
    if (CBitmap32* b = Surface_GrabBitmap(surface, 0, 0, 64, 64)) {
        if (CSprite* s = Sprite_Get(n))
            Sprite_SetFromBitmap(s, b, SPRITE_COLLISION_PRECISE, true, true, false, 0, 0, false);
        delete b;
    }
    Surface_ResetTarget();
    Surface_Free(surface, true);
    return n;
}
