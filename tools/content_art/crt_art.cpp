// The CRT object's textures, from formulas: the same bytes on every build.
//   noise    64 x 64: white noise in grey, an integer hash of the texel
//   rainbow  64 x 4: the hue wheel once across, full saturation
//   mask     6 x 4: a slot mask, two triads of red, green and blue columns,
//            each lit for three rows and dark on the fourth, the second
//            triad's dark row two rows lower
#include "crt_art.h"

#include <cmath>
#include <cstdio>

namespace {

uint8_t Byte(double v) { return uint8_t(std::lround(std::fmin(std::fmax(v, 0.0), 1.0) * 255)); }

void Put(std::vector<uint8_t>& px, int width, int x, int y, double r, double g, double b) {
    uint8_t* p = &px[(size_t(y) * width + size_t(x)) * 4];
    p[0] = Byte(r);
    p[1] = Byte(g);
    p[2] = Byte(b);
    p[3] = 255;
}

uint32_t Hash(uint32_t x, uint32_t y) {
    uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

}  // namespace

const CrtPage kCrtPages[kCrtEntries] = {
    {"content_crt_noise.png", kCrtNoiseSize, kCrtNoiseSize},
    {"content_crt_rainbow.png", kCrtRainbowWidth, kCrtRainbowHeight},
    {"content_crt_mask.png", kCrtMaskWidth, kCrtMaskHeight},
};

void DrawCrtArt(std::vector<uint8_t>& noise, std::vector<uint8_t>& rainbow, std::vector<uint8_t>& mask) {
    noise.assign(size_t(kCrtNoiseSize) * kCrtNoiseSize * 4, 0);
    for (int y = 0; y < kCrtNoiseSize; ++y)
        for (int x = 0; x < kCrtNoiseSize; ++x) {
            const double v = (Hash(uint32_t(x), uint32_t(y)) & 0xFFFF) / 65535.0;
            Put(noise, kCrtNoiseSize, x, y, v, v, v);
        }
    rainbow.assign(size_t(kCrtRainbowWidth) * kCrtRainbowHeight * 4, 0);
    for (int x = 0; x < kCrtRainbowWidth; ++x) {
        // The hue in sixths of the wheel: each channel a trapezoid.
        const double h = 6.0 * (x + 0.5) / kCrtRainbowWidth;
        auto channel = [h](double centre) {
            const double d = std::fabs(std::fmod(h - centre + 9.0, 6.0) - 3.0);  // 0..3 from the channel's hue
            return std::fmin(std::fmax(2.0 - d, 0.0), 1.0);
        };
        for (int y = 0; y < kCrtRainbowHeight; ++y)
            Put(rainbow, kCrtRainbowWidth, x, y, channel(0.0), channel(2.0), channel(4.0));
    }
    mask.assign(size_t(kCrtMaskWidth) * kCrtMaskHeight * 4, 0);
    for (int y = 0; y < kCrtMaskHeight; ++y)
        for (int x = 0; x < kCrtMaskWidth; ++x) {
            const int triad = x / 3, colour = x % 3;
            const bool dark = y == (triad == 0 ? 3 : 1);
            const double lit = dark ? 0.35 : 1.0, off = dark ? 0.2 : 0.3;
            Put(mask, kCrtMaskWidth, x, y, colour == 0 ? lit : off, colour == 1 ? lit : off, colour == 2 ? lit : off);
        }
}

std::string CrtPages() {
    std::string d;
    char line[160];
    for (const CrtPage& p : kCrtPages) {
        std::snprintf(line, sizeof line, "texture_page file=%s width=%d height=%d\n", p.file, p.width, p.height);
        d += line;
    }
    return d;
}

std::string CrtEntries(int firstPage) {
    std::string d;
    char line[160];
    for (int k = 0; k < kCrtEntries; ++k) {
        const CrtPage& p = kCrtPages[k];
        std::snprintf(line, sizeof line, "page_entry %d source=0,0,%d,%d target=0,0,%d,%d size=%d,%d\n", firstPage + k,
                      p.width, p.height, p.width, p.height, p.width, p.height);
        d += line;
    }
    return d;
}

std::string CrtSprite(int slot, int firstEntry) {
    const char* names[kCrtEntries] = {"spr_crt_noise", "spr_crt_rainbow", "spr_crt_mask"};
    const int k = slot - kCrtNoiseSprite;
    if (k < 0 || k >= kCrtEntries) return "";
    const CrtPage& p = kCrtPages[k];
    char line[160];
    std::snprintf(line, sizeof line, "sprite %s size=%d,%d bbox=0,0,%d,%d collision=0 frames=%d\n", names[k], p.width,
                  p.height, p.width - 1, p.height - 1, firstEntry + k);
    return line;
}
