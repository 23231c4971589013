// Colour arithmetic shared by the drawing routines.
#pragma once
#include <cstdint>

// An alpha of 0..1 as a byte: clamped (not-a-number reads 0), times 255,
// truncated toward zero.
inline uint32_t Colour_AlphaToByte(float alpha) {
    float a = alpha < 1.0f ? alpha : 1.0f;
    if (!(a > 0.0f)) a = 0.0f;
    return uint32_t(a * 255.0f);
}
