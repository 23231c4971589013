// Colour arithmetic shared by the drawing routines, the colour builtins, the
// fonts and the particles. Colour words: red in bits 0-7, green 8-15, blue
// 16-23; bits 24-31 carry alpha only where a routine says so. No state.
#pragma once
#include <cstdint>

// An alpha of 0..1 as a byte: clamped (not-a-number reads 0), times 255,
// truncated toward zero.
inline uint32_t Colour_AlphaToByte(float alpha) {
    float a = alpha < 1.0f ? alpha : 1.0f;
    if (!(a > 0.0f)) a = 0.0f;
    return uint32_t(a * 255.0f);
}

// The colour's low 24 bits with `alphaByte` in the top byte.
inline uint32_t Colour_WithAlpha(uint32_t colour, uint32_t alphaByte) {
    return (colour & 0xFFFFFFu) | (alphaByte << 24);
}

// Each channel's low byte, alpha byte 0.
inline uint32_t Colour_MakeRGB(int32_t red, int32_t green, int32_t blue) {
    return (uint32_t(red) & 0xFFu) | (uint32_t(green) & 0xFFu) << 8 | (uint32_t(blue) & 0xFFu) << 16;
}

// Hue, saturation and value, each on a 0..255 scale (a hue of 255 is a full turn).
struct ColourHSV {
    float h = 0, s = 0, v = 0;
};

ColourHSV Colour_RGBToHSV(int32_t colour);
// Each of h, s, v clamped to 0..255.
ColourHSV Colour_ClampHSV(float h, float s, float v);
// No alpha byte.
uint32_t Colour_HSVToRGB(const ColourHSV& hsv);
// Per channel a × (1 − t) + b × t rounded to the nearest (ties to even), its
// low 8 bits kept: an amount outside 0..1 can wrap a channel. No alpha byte.
uint32_t Colour_Merge(uint32_t a, uint32_t b, float amount);
// Per channel a × b / 255, truncated. No alpha byte.
uint32_t Colour_Multiply(uint32_t a, uint32_t b);

// Three channel values kept as bytes blue, green, red (the particles' colour modes).
struct ColourRGB {
    uint8_t blue = 0, green = 0, red = 0;
    void Set(int32_t r, int32_t g, int32_t b) {
        red = uint8_t(r);
        green = uint8_t(g);
        blue = uint8_t(b);
    }
    uint32_t ToColour() const { return uint32_t(red) | uint32_t(green) << 8 | uint32_t(blue) << 16; }
};
