// JPEG through libjpeg, from memory. The library's fatal errors long-jump
// back here: a damaged file fails the decode and never ends the process.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "runner/base/console.h"
#include "runner/base/memory.h"
#include "runner/gfx/image_decoders.h"
#include "runner/gfx/image_internal.h"

namespace {

struct ReturningError {
    jpeg_error_mgr library;
    jmp_buf back;
};

void JPEG_ErrorReturn(j_common_ptr info) {
    auto* error = reinterpret_cast<ReturningError*>(info->err);
    char text[JMSG_LENGTH_MAX];
    error->library.format_message(info, text);
    StartupConsole->Output("ReadJPEG :: %s\n", text);
    std::longjmp(error->back, 1);
}
void JPEG_Quiet(j_common_ptr, int) {}

void SourceNothing(j_decompress_ptr) {}
// The whole image is in the buffer: asked for more, the image is truncated,
// and the decode fails rather than letting the library read past it.
boolean SourceFill(j_decompress_ptr info) {
    ERREXIT(info, JERR_INPUT_EOF);
    return FALSE;
}
void SourceSkip(j_decompress_ptr info, long count) {
    jpeg_source_mgr* source = info->src;
    if (count <= 0) return;
    if (size_t(count) > source->bytes_in_buffer) count = long(source->bytes_in_buffer);
    source->next_input_byte += count;
    source->bytes_in_buffer -= size_t(count);
}

// A decompressor on the image with its header read; false when it fails.
// The caller has set the long-jump target and destroys the decompressor.
bool OpenJPEG(jpeg_decompress_struct* info, jpeg_source_mgr* source, const uint8_t* bytes, uint32_t length) {
    source->next_input_byte = bytes;
    source->bytes_in_buffer = length;
    source->init_source = SourceNothing;
    source->fill_input_buffer = SourceFill;
    source->skip_input_data = SourceSkip;
    source->resync_to_restart = jpeg_resync_to_restart;
    source->term_source = SourceNothing;
    info->src = source;
    int rc;
    do rc = jpeg_read_header(info, FALSE);
    while (rc == JPEG_HEADER_TABLES_ONLY);
    return rc == JPEG_HEADER_OK;
}

// Header-only when `pixels` is null (the output size is reported), else a
// full decode into a new block left in `*pixels`.
bool DecodeJPEG(const uint8_t* bytes, uint32_t length, int32_t* width, int32_t* height, uint8_t** pixels) {
    // Volatile: they change between the setjmp and a long-jump back to it.
    uint8_t* volatile out = nullptr;
    uint8_t* volatile line = nullptr;
    jpeg_decompress_struct info;
    ReturningError error;
    jpeg_source_mgr source;
    info.err = jpeg_std_error(&error.library);
    error.library.error_exit = JPEG_ErrorReturn;
    error.library.emit_message = JPEG_Quiet;
    if (setjmp(error.back)) {
        jpeg_destroy_decompress(&info);
        KV_FREE(line);
        KV_FREE(out);
        return false;
    }
    jpeg_create_decompress(&info);
    if (!bytes || !OpenJPEG(&info, &source, bytes, length)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (!pixels) {
        jpeg_calc_output_dimensions(&info);
        *width = int32_t(info.output_width);
        *height = int32_t(info.output_height);
        jpeg_destroy_decompress(&info);
        return true;
    }
    jpeg_calc_output_dimensions(&info);
    if (!image_internal::SizeFits(info.output_width, info.output_height)) {
        StartupConsole->Output("ReadJPEG :: the image is too large\n");
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    const uint32_t w = info.output_width, h = info.output_height, components = uint32_t(info.output_components);
    line = static_cast<uint8_t*>(KV_ALLOC(uint64_t(w) * components, false));
    out = static_cast<uint8_t*>(KV_ALLOC(uint64_t(w) * h * 4, true));
    if (!line || !out) ERREXIT(&info, JERR_OUT_OF_MEMORY);
    while (info.output_scanline < h) {
        uint8_t* row = out + size_t(info.output_scanline) * w * 4;
        JSAMPROW rows[1] = {line};
        if (jpeg_read_scanlines(&info, rows, 1) != 1) break;  // cannot happen: the source never suspends
        const uint8_t* in = line;
        for (uint32_t x = 0; x < w; ++x, row += 4) {
            switch (components) {
                case 1: row[0] = row[1] = row[2] = in[0], row[3] = 255, in += 1; break;
                case 3: row[0] = in[0], row[1] = in[1], row[2] = in[2], row[3] = 255, in += 3; break;
                case 4: std::memcpy(row, in, 4), in += 4; break;
                default: in += components; break;
            }
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    KV_FREE(line);
    *width = int32_t(w);
    *height = int32_t(h);
    *pixels = out;
    return true;
}

}  // namespace

bool JPEG_GetSize(const void* bytes, uint32_t length, int32_t* width, int32_t* height) {
    return DecodeJPEG(static_cast<const uint8_t*>(bytes), length, width, height, nullptr);
}

uint8_t* ReadJPEG(const void* bytes, uint32_t length, int32_t* width, int32_t* height) {
    uint8_t* pixels = nullptr;
    if (!DecodeJPEG(static_cast<const uint8_t*>(bytes), length, width, height, &pixels)) return nullptr;
    return pixels;
}
