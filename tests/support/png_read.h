// A PNG file read back with libpng as it is stored: its header fields and,
// for 8-bit RGBA images, its pixels (rows packed, top first).
#pragma once
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct PngFile {
    uint32_t width = 0, height = 0;
    int colourType = -1, bitDepth = -1, interlace = -1;
    std::vector<uint8_t> pixels;

    // The 4 bytes of pixel (x, y) as a word, red in the low byte.
    uint32_t At(uint32_t x, uint32_t y) const {
        const uint8_t* p = pixels.data() + (size_t(y) * width + x) * 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
};

// False when the file cannot be read as a PNG, or is not 8-bit RGBA.
inline bool PngFile_Read(const std::string& path, PngFile* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep>* rows = new std::vector<png_bytep>;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        delete rows;
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    out->colourType = png_get_color_type(png, info);
    out->bitDepth = png_get_bit_depth(png, info);
    out->interlace = png_get_interlace_type(png, info);
    const bool rgba8 = out->colourType == PNG_COLOR_TYPE_RGBA && out->bitDepth == 8;
    if (rgba8) {
        out->pixels.assign(size_t(out->width) * out->height * 4, 0);
        for (uint32_t y = 0; y < out->height; ++y) rows->push_back(out->pixels.data() + size_t(y) * out->width * 4);
        png_read_image(png, rows->data());
        png_read_end(png, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    delete rows;
    std::fclose(f);
    return rgba8;
}
