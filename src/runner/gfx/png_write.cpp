#include "runner/gfx/png_write.h"

#include <png.h>

#include <csetjmp>
#include <string>

#include "runner/base/console.h"
#include "runner/base/file_write.h"
#include "runner/base/memory.h"
#include "runner/io/directories.h"

namespace {

// libpng's own error text goes to the log; the long-jump back to the phase
// that failed does the rest.
void OnPngError(png_structp png, png_const_charp message) {
    SystemConsole.Output("libpng: %s\n", message ? message : "");
    png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void NoFlush(png_structp) {}

// The phases of one encode; false (logged) when libpng failed in one of them.
// Kept apart from the caller so that nothing with a destructor lives across
// the long-jump.
bool WritePhases(png_structp png, png_infop info, std::vector<uint8_t>* out, const uint8_t* rgba, int32_t width,
                 int32_t height, png_bytep* rows) {
    const char* phase = "[write_png_file] Error during init_io\n";
    if (setjmp(png_jmpbuf(png))) {
        SystemConsole.Output("%s", phase);
        return false;
    }
    png_set_write_fn(png, out, AppendBytes, NoFlush);
    phase = "[write_png_file] Error during writing header\n";
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    phase = "[write_png_file] Error during writing bytes\n";
    const size_t pitch = size_t(width) * 4;
    for (int32_t y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(rgba + size_t(y) * pitch);
    png_write_image(png, rows);
    phase = "[write_png_file] Error during end of write\n";
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool PNG_Encode(const uint8_t* rgba, int32_t width, int32_t height, std::vector<uint8_t>* out) {
    out->clear();
    if (!rgba || width <= 0 || height <= 0) return false;
    bool ok = false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png) {
        SystemConsole.Output("[write_png_file] png_create_write_struct failed\n");
    } else if (!info) {
        SystemConsole.Output("[write_png_file] png_create_info_struct failed\n");
    } else {
        auto* rows = static_cast<png_bytep*>(KV_ALLOC(sizeof(png_bytep) * size_t(height), false));
        if (rows) ok = WritePhases(png, info, out, rgba, width, height, rows);
        KV_FREE(rows);
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return ok;
}

bool PNG_WriteFile(const char* path, const uint8_t* rgba, int32_t width, int32_t height) {
    if (!path || !*path || !rgba || width <= 0 || height <= 0) return false;
    const std::string target = path;
    const size_t slash = target.find_last_of('/');
    if (slash != std::string::npos && slash > 0) File_CreateDirectory(target.substr(0, slash).c_str());
    std::vector<uint8_t> encoded;
    if (PNG_Encode(rgba, width, height, &encoded) && File_WriteWhole(path, encoded.data(), encoded.size())) return true;
    SystemConsole.Output("[write_png_file] could not write %s\n", path);
    return false;
}
