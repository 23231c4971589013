// The dialogue room's art, drawn from formulas at build time.
//
// Page (kGalWidth x kGalHeight), each cell with a transparent gutter:
//   sprite 56  the dialogue box, 740 x 150 at (2, 2): a pale card with a rim
//   sprite 55  the character, seven 96 x 160 frames at (2 + 98 f, 156): the
//              same figure with the face of each expression (0 laugh,
//              1 laugh with a blush, 2 and 4 a plain face, 3 a frown, 5 a
//              smile, 6 a smile with a blush)
//   sprite 57  the "next" button, two 64 x 32 frames at (700 + 66 f, 156):
//              0 lit (amber), 1 idle (grey)
//   sprite 58  the room's window, 200 x 150 at (2, 320): night sky, a moon
//              and a frame; the room's layer "Assets_1" places it
#include "gal_art.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

struct Colour {
    double r = 0, g = 0, b = 0, a = 0;
};

Colour Rgb(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
Colour Mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
uint8_t Byte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

template <class Shader>
void Cell(std::vector<uint8_t>& px, int x0, int y0, int w, int h, Shader shade) {
    constexpr int n = 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < n; ++sy)
                for (int sx = 0; sx < n; ++sx) {
                    const Colour c = shade(x + (sx + 0.5) / n, y + (sy + 0.5) / n);
                    const double ca = std::clamp(c.a, 0.0, 1.0);
                    r += c.r * ca;
                    g += c.g * ca;
                    b += c.b * ca;
                    a += ca;
                }
            uint8_t* p = &px[(size_t(y0 + y) * kGalWidth + size_t(x0 + x)) * 4];
            if (a > 0) {
                p[0] = Byte(r / a);
                p[1] = Byte(g / a);
                p[2] = Byte(b / a);
            }
            p[3] = Byte(a / (n * n));
        }
}

// Inside a box of w x h with corners rounded by r: the distance from its
// edge (> 0 inside).
double RoundedInside(double u, double v, double w, double h, double r) {
    const double cx = std::clamp(u, r, w - r), cy = std::clamp(v, r, h - r);
    return r - std::hypot(u - cx, v - cy);
}

constexpr int kBoxW = 740, kBoxH = 150;
constexpr int kRinW = 96, kRinH = 160, kRinY = 156, kRinPitch = 98, kRinFrames = 7;
constexpr int kButtonW = 64, kButtonH = 32, kButtonX = 700, kButtonPitch = 66;
constexpr int kWindowW = 200, kWindowH = 150, kWindowY = 320;
static_assert(2 + (kRinFrames - 1) * kRinPitch + kRinW < kButtonX);
static_assert(kButtonX + kButtonPitch + kButtonW + 2 <= kGalWidth && kWindowY + kWindowH + 2 <= kGalHeight);

Colour BoxAt(double u, double v) {
    const double d = RoundedInside(u, v, kBoxW, kBoxH, 12);
    if (d <= 0) return {};
    if (d < 3) return Rgb(120, 110, 150);
    return Mix(Rgb(252, 250, 244, 0.94), Rgb(232, 228, 240, 0.94), v / kBoxH);
}

// The face of each frame: eyes open or shut, the mouth's curve, a blush.
Colour RinAt(double u, double v, int frame) {
    const Colour skin = Rgb(250, 226, 204), hair = Rgb(70, 48, 96), dress = Rgb(110, 140, 210), ink = Rgb(40, 30, 50);
    const double hx = 48, hy = 46, hr = 27;
    const double head = std::hypot(u - hx, v - hy);
    // The dress: a trapezoid from the neck down.
    if (v > 76 && v < kRinH - 1) {
        const double half = 14 + (v - 76) * 0.38;
        if (std::abs(u - hx) < half) return v < 80 ? Rgb(70, 90, 160) : dress;
    }
    if (v > 66 && v <= 78 && std::abs(u - hx) < 7) return skin;  // the neck
    if (head > hr + 4) return {};
    if (head > hr || v < hy - 10) return hair;  // the hair frames the face and covers the brow
    const bool laugh = frame == 0 || frame == 1, frown = frame == 3, smile = frame == 5 || frame == 6;
    const bool blush = frame == 1 || frame == 6;
    // Eyes at (38, 48) and (58, 48): shut arcs when laughing, dots else.
    for (double ex : {38.0, 58.0}) {
        if (laugh) {
            const double arc = 50 - 0.12 * (u - ex) * (u - ex);
            if (std::abs(u - ex) < 5 && std::abs(v - arc) < 1.1) return ink;
        } else if (std::hypot(u - ex, (v - 48) * 0.8) < 3.2) {
            return ink;
        }
        if (frown && std::abs(u - ex) < 5 && std::abs(v - (40 + (ex < 48 ? 1 : -1) * (u - ex) * 0.3)) < 0.9) return ink;
        if (blush && std::hypot(u - ex, v - 57) < 5) return Mix(skin, Rgb(240, 130, 140), 0.6);
    }
    // The mouth round (48, 62).
    const double mx = u - 48;
    if (std::abs(mx) < 8) {
        if (laugh && v > 60 && v < 60 + 6 * std::sqrt(std::max(0.0, 1 - mx * mx / 64))) return Rgb(200, 60, 80);
        const double curve = smile ? 62 + 0.05 * (64 - mx * mx) : frown ? 64 - 0.05 * (64 - mx * mx) : 63;
        if (!laugh && std::abs(v - curve) < 1.0) return ink;
    }
    return skin;
}

Colour ButtonAt(double u, double v, int frame) {
    const double d = RoundedInside(u, v, kButtonW, kButtonH, 8);
    if (d <= 0) return {};
    const Colour face = frame == 0 ? Rgb(255, 186, 64) : Rgb(150, 150, 158);
    // A triangle pointing right in the middle.
    const double tx = u - 26, ty = std::abs(v - 16);
    if (tx > 0 && tx < 14 && ty < 8 - tx * 8 / 14) return Rgb(255, 255, 255);
    return d < 2 ? Rgb(60, 50, 70) : face;
}

Colour WindowAt(double u, double v) {
    if (u < 8 || v < 8 || u > kWindowW - 8 || v > kWindowH - 8 || std::abs(u - kWindowW / 2.0) < 3 ||
        std::abs(v - kWindowH / 2.0) < 3)
        return Rgb(96, 72, 60);
    if (std::hypot(u - 140, v - 44) < 16) return Rgb(250, 246, 210);
    return Mix(Rgb(20, 30, 70), Rgb(60, 60, 120), v / kWindowH);
}

}  // namespace

void DrawGalArt(std::vector<uint8_t>& px) {
    px.assign(size_t(kGalWidth) * kGalHeight * 4, 0);
    Cell(px, 2, 2, kBoxW, kBoxH, BoxAt);
    for (int f = 0; f < kRinFrames; ++f)
        Cell(px, 2 + f * kRinPitch, kRinY, kRinW, kRinH, [f](double u, double v) { return RinAt(u, v, f); });
    for (int f = 0; f < 2; ++f)
        Cell(px, kButtonX + f * kButtonPitch, kRinY, kButtonW, kButtonH,
             [f](double u, double v) { return ButtonAt(u, v, f); });
    Cell(px, 2, kWindowY, kWindowW, kWindowH, WindowAt);
}

std::string GalEntries(int page) {
    std::string d;
    char line[160];
    auto entry = [&](int x, int y, int w, int h) {
        std::snprintf(line, sizeof line, "page_entry %d source=%d,%d,%d,%d target=0,0,%d,%d size=%d,%d\n", page, x, y, w,
                      h, w, h, w, h);
        d += line;
    };
    for (int f = 0; f < kRinFrames; ++f) entry(2 + f * kRinPitch, kRinY, kRinW, kRinH);
    entry(2, 2, kBoxW, kBoxH);
    for (int f = 0; f < 2; ++f) entry(kButtonX + f * kButtonPitch, kRinY, kButtonW, kButtonH);
    entry(2, kWindowY, kWindowW, kWindowH);
    return d;
}

std::string GalSprite(int slot, int first) {
    char line[200];
    switch (slot) {
        case 55:
            std::snprintf(line, sizeof line, "sprite spr_rin size=%d,%d bbox=0,0,%d,%d collision=0 frames=%d,%d,%d,%d,%d,%d,%d\n",
                          kRinW, kRinH, kRinW - 1, kRinH - 1, first, first + 1, first + 2, first + 3, first + 4,
                          first + 5, first + 6);
            return line;
        case 56:
            std::snprintf(line, sizeof line, "sprite spr_dialogue_box size=%d,%d bbox=0,0,%d,%d collision=0 frames=%d\n",
                          kBoxW, kBoxH, kBoxW - 1, kBoxH - 1, first + 7);
            return line;
        case 57:
            std::snprintf(line, sizeof line, "sprite spr_dialogue_next size=%d,%d bbox=0,0,%d,%d collision=0 frames=%d,%d\n",
                          kButtonW, kButtonH, kButtonW - 1, kButtonH - 1, first + 8, first + 9);
            return line;
        case 58:
            std::snprintf(line, sizeof line, "sprite spr_gal_window size=%d,%d bbox=0,0,%d,%d collision=0 frames=%d\n",
                          kWindowW, kWindowH, kWindowW - 1, kWindowH - 1, first + 10);
            return line;
        default: return "";
    }
}
