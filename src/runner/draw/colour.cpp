#include "runner/draw/colour.h"

#include <algorithm>
#include <cmath>

namespace {
float Clamp255(float x) {
    if (x >= 255.0f) return 255.0f;
    return x >= 0.0f ? x : 0.0f;
}

uint32_t ChannelByte(float channel) {
    const float n = channel * 255.0f + 0.5f;
    if (n >= 255.0f) return 255u;
    return n > 0.0f ? uint32_t(n) : 0u;  // truncated; not-a-number reads 0
}

// The low 8 bits of the nearest integer (ties to even); a value with no
// integer (infinite, not a number) reads 0.
uint32_t LowByteOfRounded(float x) {
    if (!std::isfinite(x)) return 0;
    double r = std::fmod(std::nearbyint(double(x)), 256.0);
    if (r < 0) r += 256.0;
    return uint32_t(r);
}
}  // namespace

ColourHSV Colour_RGBToHSV(int32_t colour) {
    const uint32_t c = uint32_t(colour);
    const float r = float(c & 0xFF) / 255.0f, g = float((c >> 8) & 0xFF) / 255.0f,
                b = float((c >> 16) & 0xFF) / 255.0f;
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b}), delta = mx - mn;
    float h = 0.0f, s = 0.0f;
    if (mx != 0.0f) {
        s = delta / mx;
        if (s != 0.0f) {
            if (r == mx) h = (g - b) * 60.0f / delta;
            else if (g == mx) h = (b - r) * 60.0f / delta + 120.0f;
            else h = (r - g) * 60.0f / delta + 240.0f;
            if (h < 0.0f) h += 360.0f;
        }
    }
    return {Clamp255(h * 255.0f / 360.0f), Clamp255(s * 255.0f), Clamp255(mx * 255.0f)};
}

ColourHSV Colour_ClampHSV(float h, float s, float v) {
    auto clamp = [](float x) { return x < 0.0f ? 0.0f : x > 255.0f ? 255.0f : x; };
    return {clamp(h), clamp(s), clamp(v)};
}

uint32_t Colour_HSVToRGB(const ColourHSV& hsv) {
    float a = hsv.h * 360.0f / 255.0f;
    if (a == 360.0f) a = 0.0f;
    const float s = hsv.s / 255.0f, v = hsv.v / 255.0f;
    float red = v, green = v, blue = v;
    if (s != 0.0f) {
        a = a / 60.0f;
        // Outside the six sectors (or no number at all) is the last sector.
        const int32_t i = (a > -1.0f && a < 6.0f) ? int32_t(a) : 6;
        const float f = a - float(i);
        const float p = (1.0f - s) * v, q = (1.0f - f * s) * v, t = (1.0f - (1.0f - f) * s) * v;
        switch (i) {
            case 0: red = v, green = t, blue = p; break;
            case 1: red = q, green = v, blue = p; break;
            case 2: red = p, green = v, blue = t; break;
            case 3: red = p, green = q, blue = v; break;
            case 4: red = t, green = p, blue = v; break;
            default: red = v, green = p, blue = q; break;
        }
    }
    return ChannelByte(red) | ChannelByte(green) << 8 | ChannelByte(blue) << 16;
}

uint32_t Colour_Merge(uint32_t a, uint32_t b, float amount) {
    const float keep = 1.0f - amount;
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const float mixed = float((a >> shift) & 0xFF) * keep + float((b >> shift) & 0xFF) * amount;
        out |= LowByteOfRounded(mixed) << shift;
    }
    return out;
}

uint32_t Colour_Multiply(uint32_t a, uint32_t b) {
    const uint32_t blue = ((a >> 16) & 0xFF) * ((b >> 16) & 0xFF) / 255;
    const uint32_t green = ((a >> 8) & 0xFF) * ((b >> 8) & 0xFF) / 255;
    const uint32_t red = uint32_t(double((a & 0xFF) * (b & 0xFF)) / 255.0);
    return (blue << 16) + green * 256 + red;
}
