// Writes the runner's table of built-in images as a C++ source file: the
// shapes particles are drawn with and the debug overlay's image, all drawn
// here from formulas so the table is made at build time, never stored.
//
// Table: u32 count (17), count pairs {u32 byte size, u32 offset from the
// table's start}, then the images, each 4-aligned. Images 0 to 14 are "RAW "
// images of 64 x 64 RGBA8 pixels, image 15 a "RAW " image of 256 x 128 RGBA8
// pixels, image 16 a 64 x 64 RGBA PNG.
//
// Usage: make_builtin_images OUTPUT.cpp
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

void Pixel(Bytes& b, uint8_t r, uint8_t g, uint8_t bl, uint8_t a) {
    b.push_back(r);
    b.push_back(g);
    b.push_back(bl);
    b.push_back(a);
}

uint8_t Clamp(double v) { return uint8_t(v <= 0 ? 0 : v >= 1 ? 255 : std::lround(v * 255)); }

// A small fixed hash for the noisy shapes: the same bytes on every build.
double Noise(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

// Smoothed value noise on a grid of `cell` pixels.
double Smooth(double x, double y, double cell, uint32_t seed) {
    const double gx = x / cell, gy = y / cell;
    const int x0 = int(std::floor(gx)), y0 = int(std::floor(gy));
    const double fx = gx - x0, fy = gy - y0;
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = Noise(x0, y0, seed), b = Noise(x0 + 1, y0, seed);
    const double c = Noise(x0, y0 + 1, seed), d = Noise(x0 + 1, y0 + 1, seed);
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

// White pixels whose alpha is the shape's coverage at the pixel's centre,
// in coordinates from -1 to 1.
Bytes Shape(int size, const std::function<double(double, double)>& alpha) {
    Bytes px;
    px.reserve(size_t(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double u = (x + 0.5) / size * 2 - 1, v = (y + 0.5) / size * 2 - 1;
            Pixel(px, 255, 255, 255, Clamp(alpha(u, v)));
        }
    return px;
}

Bytes Raw(int width, int height, const Bytes& pixels) {
    Bytes b = {'R', 'A', 'W', ' '};
    Put32(b, uint32_t(width));
    Put32(b, uint32_t(height));
    Put32(b, 0);  // RGBA8
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

Bytes Png(int width, int height, const Bytes& pixels) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, uint32_t(width), uint32_t(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, pixels.data() + size_t(y) * width * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

double Edge(double d, double r, double soft) { return std::clamp((r - d) / soft + 0.5, 0.0, 1.0); }

std::vector<Bytes> Images() {
    constexpr int S = 64;
    constexpr double kPi = 3.14159265358979323846;
    const auto R = [](double u, double v) { return std::sqrt(u * u + v * v); };
    std::vector<std::function<double(double, double)>> shapes = {
        [](double, double) { return 1.0; },                                    // 0 solid
        [&](double u, double v) { return Edge(R(u, v), 0.08, 0.04); },         // 1 pixel
        [&](double u, double v) { return Edge(R(u, v), 0.9, 0.06); },          // 2 disk
        [](double u, double v) { return std::max(std::fabs(u), std::fabs(v)) < 0.9 ? 1.0 : 0.0; },  // 3 square
        [](double u, double v) { return std::fabs(v) < 0.08 && std::fabs(u) < 0.95 ? 1.0 : 0.0; },  // 4 line
        [&](double u, double v) {                                              // 5 star
            const double a = std::atan2(v, u), r = 0.45 + 0.45 * std::pow(std::fabs(std::cos(2.5 * a)), 3);
            return Edge(R(u, v), r, 0.06);
        },
        [&](double u, double v) { return Edge(std::fabs(R(u, v) - 0.85), 0.06, 0.04); },  // 6 circle
        [&](double u, double v) { return Edge(std::fabs(R(u, v) - 0.65), 0.2, 0.06); },   // 7 ring
        [&](double u, double v) { return std::sqrt(std::max(0.0, 1 - R(u, v) * R(u, v))); },  // 8 sphere
        [&](double u, double v) {                                              // 9 flare
            const double r = R(u, v);
            return std::exp(-r * r * 12) + 0.5 * std::exp(-std::fabs(u * v) * 60) * (1 - r);
        },
        [&](double u, double v) {                                              // 10 spark
            return std::max(std::exp(-std::fabs(u) * 25), std::exp(-std::fabs(v) * 25)) * std::max(0.0, 1 - R(u, v));
        },
        [&](double u, double v) {                                              // 11 explosion
            const double n = Smooth((u + 1) * 32, (v + 1) * 32, 8, 11);
            return Edge(R(u, v), 0.55 + 0.4 * n, 0.1);
        },
        [&](double u, double v) {                                              // 12 cloud
            return std::max(0.0, 1 - R(u, v)) * (0.4 + 0.6 * Smooth((u + 1) * 32, (v + 1) * 32, 12, 12));
        },
        [&](double u, double v) {                                              // 13 smoke
            return std::max(0.0, 1 - R(u, v)) * Smooth((u + 1) * 32, (v + 1) * 32, 6, 13) * 0.8;
        },
        [&](double u, double v) {                                              // 14 snow
            const double a = std::atan2(v, u), arm = std::fabs(std::sin(3 * a)) * R(u, v);
            return Edge(arm, 0.06, 0.04) * Edge(R(u, v), 0.9, 0.05);
        },
    };
    std::vector<Bytes> images;
    for (const auto& shape : shapes) images.push_back(Raw(S, S, Shape(S, shape)));
    // 15: the overlay's image, a framed panel shading from top to bottom.
    Bytes panel;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x) {
            const bool frame = x < 2 || y < 2 || x >= 254 || y >= 126;
            const uint8_t shade = uint8_t(frame ? 255 : 48 + y / 2);
            Pixel(panel, shade, shade, shade, uint8_t(frame ? 255 : 200));
        }
    images.push_back(Raw(256, 128, panel));
    // 16: a soft glow.
    images.push_back(Png(S, S, Shape(S, [&](double u, double v) {
        const double r = R(u, v);
        return std::exp(-r * r * 4) * std::max(0.0, std::cos(r * kPi / 2));
    })));
    return images;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_builtin_images OUTPUT.cpp\n");
        return 2;
    }
    const std::vector<Bytes> images = Images();
    Bytes table;
    Put32(table, uint32_t(images.size()));
    uint32_t at = 4 + 8 * uint32_t(images.size());
    for (const Bytes& image : images) {
        if (image.empty()) {
            std::fprintf(stderr, "make_builtin_images: an image could not be made\n");
            return 1;
        }
        at = (at + 3) & ~3u;
        Put32(table, uint32_t(image.size()));
        Put32(table, at);
        at += uint32_t(image.size());
    }
    for (const Bytes& image : images) {
        while (table.size() % 4) table.push_back(0);
        table.insert(table.end(), image.begin(), image.end());
    }
    const std::string tmp = std::string(argv[1]) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) return 1;
    std::fprintf(f, "// Made by make_builtin_images at build time; not to be edited.\n");
    std::fprintf(f, "#include \"runner/gfx/builtin_images.h\"\n\n");
    std::fprintf(f, "alignas(4) const uint8_t g_BuiltinImageTable[%zu] = {\n", table.size());
    for (size_t i = 0; i < table.size(); ++i) std::fprintf(f, "%u,%s", table[i], i % 24 == 23 ? "\n" : "");
    std::fprintf(f, "\n};\nconst uint32_t g_BuiltinImageTableSize = %zu;\n", table.size());
    const bool ok = std::fclose(f) == 0;
    return ok && std::rename(tmp.c_str(), argv[1]) == 0 ? 0 : 1;
}
