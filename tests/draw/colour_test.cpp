// Colour arithmetic: HSV both ways, merging, multiplying and the channel
// packing, against worked values.
#include <gtest/gtest.h>

#include <cmath>

#include "runner/draw/colour.h"

namespace {

TEST(Colour, HSVToRGB) {
    struct Case {
        float h, s, v;
        uint32_t rgb;
    } cases[] = {
        {0, 0, 128, 0x808080},       // no saturation: grey of the value
        {0, 255, 255, 0x0000FF},     // pure red
        {255, 255, 255, 0x0000FF},   // a full turn wraps to red
        {85, 255, 255, 0x00FF00},    // 120 degrees: green
        {170, 255, 255, 0xFF0000},   // 240 degrees: blue
        {42.5f, 255, 255, 0x00FFFF}, // 60 degrees: yellow
        {0, 0, 0, 0x000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Colour_HSVToRGB(Colour_ClampHSV(c.h, c.s, c.v)), c.rgb) << c.h << " " << c.s << " " << c.v;
    // Out-of-range inputs are clamped first.
    EXPECT_EQ(Colour_HSVToRGB(Colour_ClampHSV(-20, 300, 999)), 0x0000FFu);
    // A hue far outside the sectors, given unclamped, falls in the last one.
    EXPECT_EQ(Colour_HSVToRGB({1e30f, 255, 255}), 0x0000FFu);
}

TEST(Colour, RGBToHSV) {
    struct Case {
        int32_t colour;
        float h, s, v;
    } cases[] = {
        {0x0000FF, 0, 255, 255},               // red
        {0x00FF00, 120 * 255.0f / 360, 255, 255},  // green: 85
        {0xFF0000, 240 * 255.0f / 360, 255, 255},  // blue: 170
        {0xFF00FF, 300 * 255.0f / 360, 255, 255},  // magenta: negative hue turned once
        {0x808080, 0, 0, 128},
        {0x000000, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const ColourHSV hsv = Colour_RGBToHSV(c.colour);
        EXPECT_NEAR(hsv.h, c.h, 1e-3) << std::hex << c.colour;
        EXPECT_NEAR(hsv.s, c.s, 1e-3) << std::hex << c.colour;
        EXPECT_NEAR(hsv.v, c.v, 1e-3) << std::hex << c.colour;
    }
    // The alpha byte plays no part.
    EXPECT_NEAR(Colour_RGBToHSV(int32_t(0xFF00FF00u)).h, 85.0f, 1e-3);
}

TEST(Colour, MergeRoundsTiesToEvenAndWrapsOutsideTheRange) {
    struct Case {
        uint32_t a, b;
        float t;
        uint32_t out;
    } cases[] = {
        {0x000000, 0xFFFFFF, 0.5f, 0x808080},   // 127.5 → 128
        {0x000001, 0x000002, 0.5f, 0x000002},   // 1.5 → 2
        {0x000003, 0x000002, 0.5f, 0x000002},   // 2.5 → 2
        {0xFF0000FF, 0x00FF00, 0.0f, 0x0000FF}, // no alpha in the result
        {0x0000FF, 0x000000, -1.0f, 0x0000FE},  // 510 wraps to its low byte
        {0x000000, 0x0000FF, 2.0f, 0x0000FE},
        {0x000010, 0x000020, std::nanf(""), 0x000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Colour_Merge(c.a, c.b, c.t), c.out) << std::hex << c.a << " " << c.b << " " << c.t;
}

TEST(Colour, MultiplyAndPacking) {
    EXPECT_EQ(Colour_Multiply(0xFFFFFF, 0x80C040), 0x80C040u);
    EXPECT_EQ(Colour_Multiply(0x808080, 0x808080), 0x404040u);  // 128 × 128 / 255 = 64.25
    EXPECT_EQ(Colour_Multiply(0xFF000000, 0xFFFFFFFF), 0u);

    EXPECT_EQ(Colour_MakeRGB(255, 0, 0), 0x0000FFu);
    EXPECT_EQ(Colour_MakeRGB(256, 0x1AB, -1), 0xFFAB00u);  // each channel's low byte
    EXPECT_EQ(Colour_WithAlpha(0x12345678, 0x9A), 0x9A345678u);

    ColourRGB rgb;
    rgb.Set(0x110, 0x20, 0x30);
    EXPECT_EQ(rgb.ToColour(), 0x302010u);
    EXPECT_EQ(Colour_AlphaToByte(0.5f), 127u);
}

}  // namespace
