// Prints the size of a PNG file and the red, green, blue and alpha bytes of
// one pixel: "W H R G B A". Exit code 1 when the file is not an 8-bit RGBA
// PNG or the pixel lies outside it.
#include <cstdio>
#include <cstdlib>

#include "support/png_read.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILE X Y\n", argv[0]);
        return 2;
    }
    PngFile png;
    const long x = std::strtol(argv[2], nullptr, 10), y = std::strtol(argv[3], nullptr, 10);
    if (!PngFile_Read(argv[1], &png) || x < 0 || y < 0 || x >= long(png.width) || y >= long(png.height)) return 1;
    const uint32_t p = png.At(uint32_t(x), uint32_t(y));
    std::printf("%u %u %u %u %u %u\n", png.width, png.height, p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF, p >> 24);
    return 0;
}
