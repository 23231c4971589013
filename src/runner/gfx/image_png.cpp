// PNG through libpng, from memory, with the global texture scale.
#include <png.h>

#include <atomic>
#include <csetjmp>
#include <cstring>

#include "runner/base/console.h"
#include "runner/base/memory.h"
#include "runner/gfx/image_decoders.h"
#include "runner/gfx/image_internal.h"

using image_internal::SizeFits;

namespace {

std::atomic<int32_t> g_globalScale{1};

struct MemoryReader {
    const uint8_t* bytes;
    uint32_t length;
    uint32_t position;
};

// A read past the end is a libpng error: it long-jumps back to ReadPNG.
void PNG_ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (count > reader->length - reader->position) png_error(png, "read past the end of the image");
    std::memcpy(out, reader->bytes + reader->position, count);
    reader->position += uint32_t(count);
}

// libpng's own messages stay quiet: the failure is reported once, below.
void PNG_Quiet(png_structp, png_const_charp) {}
void PNG_Fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Header-only when `pixels` is null: then only the size is reported. Else
// decodes into `pixels`, which holds width x height x 4 bytes of the size the
// header-only call reported.
bool ReadPNG(const uint8_t* bytes, uint32_t length, int32_t* width, int32_t* height, uint8_t* pixels) {
    *width = -1;
    *height = -1;
    if (!bytes || length < 8 || png_sig_cmp(bytes, 0, 8) != 0) {
        StartupConsole->Output("Not a PNG\n");
        StartupConsole->Output("ReadPNG :: a PNG error occured\n");
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PNG_Fail, PNG_Quiet);
    if (!png) {
        StartupConsole->Output("ReadPNG :: a PNG error occured\n");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    png_infop endInfo = info ? png_create_info_struct(png) : nullptr;
    // Volatile: set after the setjmp and freed after a long-jump back to it.
    png_bytep* volatile rows = nullptr;
    MemoryReader reader{bytes, length, 8};
    if (!info || !endInfo || setjmp(png_jmpbuf(png))) {
        KV_FREE(rows);
        png_destroy_read_struct(&png, info ? &info : nullptr, endInfo ? &endInfo : nullptr);
        StartupConsole->Output("ReadPNG :: a PNG error occured\n");
        *width = -1;
        *height = -1;
        return false;
    }
    png_set_read_fn(png, &reader, PNG_ReadFromMemory);
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, image_internal::kLargestSide, image_internal::kLargestSide);
    png_read_info(png, info);

    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_RGB ||
        (colourType == PNG_COLOR_TYPE_PALETTE && !trns))
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
        if (trns) png_set_tRNS_to_alpha(png);
    }
    if (pixels && bitDepth == 16) png_set_strip_16(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (pixels) {
        // Every transform above ends in four 8-bit channels; anything else
        // would not fit the block.
        if (png_get_rowbytes(png, info) != png_size_t(w) * 4) png_error(png, "unexpected row size");
        rows = static_cast<png_bytep*>(KV_ALLOC(sizeof(png_bytep) * h, false));
        if (!rows) png_error(png, "out of memory");
        for (uint32_t y = 0; y < h; ++y) rows[y] = pixels + size_t(y) * w * 4;
        png_read_image(png, rows);
        KV_FREE(rows);
        rows = nullptr;
    }
    png_destroy_read_struct(&png, &info, &endInfo);
    *width = int32_t(w);
    *height = int32_t(h);
    return true;
}

}  // namespace

void Image_SetGlobalTextureScale(int32_t scale) { g_globalScale.store(scale < 1 ? 1 : scale); }
int32_t Image_GlobalTextureScale() { return g_globalScale.load(); }

void Image_FreePixels(void* block) { KV_FREE(block); }

void Image_HalveBox(uint8_t* pixels, int32_t w, int32_t h) {
    const int32_t nw = w / 2, nh = h / 2;
    if (nw <= 0 || nh <= 0) return;
    const uint32_t xStep = uint32_t((int64_t(w) << 16) / nw), yStep = uint32_t((int64_t(h) << 16) / nh);
    const size_t pitch = size_t(w) * 4;
    uint8_t* out = pixels;
    uint32_t sy = 0;
    for (int32_t y = 0; y < nh; ++y, sy += yStep) {
        const uint8_t* row0 = pixels + size_t(sy >> 16) * pitch;
        const uint8_t* row1 = row0 + pitch;
        uint32_t sx = 0;
        for (int32_t x = 0; x < nw; ++x, sx += xStep) {
            // Each output pixel lies at or before the first source pixel it
            // reads, so writing in place never spoils a later read.
            const size_t at = size_t(sx >> 16) * 4;
            for (int c = 0; c < 4; ++c)
                *out++ = uint8_t((row0[at + c] + row0[at + 4 + c] + row1[at + c] + row1[at + 4 + c]) / 4);
        }
    }
}

bool PNG_GetSize(const void* bytes, uint32_t length, int32_t* width, int32_t* height) {
    return ReadPNG(static_cast<const uint8_t*>(bytes), length, width, height, nullptr);
}

uint8_t* PNG_Decode(const void* bytes, uint32_t length, int32_t* width, int32_t* height, bool scalable) {
    const uint8_t* image = static_cast<const uint8_t*>(bytes);
    int32_t w, h;
    if (!ReadPNG(image, length, &w, &h, nullptr) || !SizeFits(uint32_t(w), uint32_t(h))) {
        *width = *height = -1;
        return nullptr;
    }
    auto* pixels = static_cast<uint8_t*>(KV_ALLOC(uint64_t(w) * uint64_t(h) * 4, false));
    if (!pixels || !ReadPNG(image, length, &w, &h, pixels)) {
        KV_FREE(pixels);
        *width = *height = -1;
        return nullptr;
    }
    if (scalable) {
        for (int32_t s = Image_GlobalTextureScale(); s > 1 && w >= 2 && h >= 2; s /= 2) {
            Image_HalveBox(pixels, w, h);
            w /= 2;
            h /= 2;
        }
    }
    *width = w;
    *height = h;
    return pixels;
}
