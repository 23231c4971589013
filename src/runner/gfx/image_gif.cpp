// GIF through giflib, from memory: the first image on the logical screen.
#include <gif_lib.h>

#include <cstring>

#include "runner/base/console.h"
#include "runner/base/memory.h"
#include "runner/gfx/image_decoders.h"
#include "runner/gfx/image_internal.h"

namespace {

struct MemoryReader {
    const uint8_t* bytes;
    uint32_t length;
    uint32_t position;
};

// All of a request or nothing: giflib takes a short read as the end.
int ReadGIF_ReadFromMemory(GifFileType* gif, GifByteType* out, int count) {
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    if (count < 0 || uint32_t(count) > reader->length - reader->position) return 0;
    std::memcpy(out, reader->bytes + reader->position, size_t(count));
    reader->position += uint32_t(count);
    return count;
}

GifFileType* Open(const void* bytes, uint32_t length, MemoryReader* reader) {
    if (!bytes) return nullptr;
    *reader = MemoryReader{static_cast<const uint8_t*>(bytes), length, 0};
    int error = 0;
    return DGifOpen(reader, ReadGIF_ReadFromMemory, &error);
}

// For each pixel with alpha 0, the truncated average colour of the opaque
// pixels of its 3 x 3 neighbourhood, when there is one; alpha stays 0.
void FillTransparentEdges(uint8_t* pixels, int32_t w, int32_t h) {
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = pixels + (size_t(y) * w + x) * 4;
            if (p[3] != 0) continue;
            uint32_t r = 0, g = 0, b = 0, n = 0;
            for (int32_t ny = y - 1; ny <= y + 1; ++ny) {
                if (ny < 0 || ny >= h) continue;
                for (int32_t nx = x - 1; nx <= x + 1; ++nx) {
                    if (nx < 0 || nx >= w) continue;
                    const uint8_t* q = pixels + (size_t(ny) * w + nx) * 4;
                    if (q[3] == 0) continue;
                    r += q[0], g += q[1], b += q[2], ++n;
                }
            }
            if (n) p[0] = uint8_t(r / n), p[1] = uint8_t(g / n), p[2] = uint8_t(b / n);
        }
    }
}

}  // namespace

bool ReadGIF_GetSize(const void* bytes, uint32_t length, int32_t* width, int32_t* height) {
    MemoryReader reader;
    GifFileType* gif = Open(bytes, length, &reader);
    if (!gif) return false;
    *width = gif->SWidth;
    *height = gif->SHeight;
    int error = 0;
    DGifCloseFile(gif, &error);
    return true;
}

namespace {

// The most pixels one byte of image data can give: codes are at least one bit
// wide and none stands for more than 4096 pixels. A frame larger than its data
// could ever cover is refused before anything is decoded or allocated for it.
constexpr uint64_t kMostPixelsPerByte = 8 * 4096;

// Reads the records up to the first image's descriptor, keeping the colour
// index of a graphic control block before it that marks one transparent.
// False when the file ends, is damaged or has no image.
bool FindFirstImage(GifFileType* gif, int* transparent) {
    *transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK) return false;
        if (type == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif) == GIF_OK;
        if (type == TERMINATE_RECORD_TYPE) return false;
        if (type != EXTENSION_RECORD_TYPE) continue;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
        // The block's first byte is its length: flags, delay (2), colour index.
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4) *transparent = (block[1] & 1) ? block[4] : -1;
        while (block)
            if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    }
}

uint8_t* Refused(GifFileType* gif, const char* why) {
    int error = 0;
    DGifCloseFile(gif, &error);
    StartupConsole->Output("ReadGIF :: %s\n", why);
    return nullptr;
}

// The first image's rows, line by line (interlaced ones in their four passes),
// painted into the screen's pixels inside the screen; colours past the map
// stay transparent.
bool PaintRows(GifFileType* gif, const ColorMapObject* map, int transparent, uint8_t* pixels, int32_t w, int32_t h,
               uint8_t* line) {
    const GifImageDesc& desc = gif->Image;
    const auto paint = [&](int32_t row) {
        if (DGifGetLine(gif, line, desc.Width) != GIF_OK) return false;
        const int32_t y = desc.Top + row;
        if (!map || y >= h) return true;
        for (int32_t x = 0; x < desc.Width && desc.Left + x < w; ++x) {
            const int c = line[x];
            if (c >= map->ColorCount) continue;
            uint8_t* out = pixels + (size_t(y) * size_t(w) + size_t(desc.Left + x)) * 4;
            out[0] = map->Colors[c].Red;
            out[1] = map->Colors[c].Green;
            out[2] = map->Colors[c].Blue;
            out[3] = c == transparent ? 0 : 255;
        }
        return true;
    };
    if (!desc.Interlace) {
        for (int32_t row = 0; row < desc.Height; ++row)
            if (!paint(row)) return false;
        return true;
    }
    static constexpr int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int32_t row = kStart[pass]; row < desc.Height; row += kStep[pass])
            if (!paint(row)) return false;
    return true;
}

// Walks the records after the first image to the file's end, skipping the
// other images' data undecoded: a file cut short anywhere is refused.
bool ReachesTheEnd(GifFileType* gif) {
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK) return false;
        if (type == TERMINATE_RECORD_TYPE) return true;
        int code = 0;
        GifByteType* block = nullptr;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK || DGifGetCode(gif, &code, &block) != GIF_OK) return false;
            while (block)
                if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
        } else if (type == EXTENSION_RECORD_TYPE) {
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
            while (block)
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
        }
    }
}

}  // namespace

uint8_t* ReadGIF(const void* bytes, uint32_t length, int32_t* width, int32_t* height, bool fillTransparentEdges) {
    MemoryReader reader;
    GifFileType* gif = Open(bytes, length, &reader);
    if (!gif) return nullptr;
    // Sizes are checked as they are read, before anything is decoded or
    // allocated for them; only the first image is read.
    const int32_t w = gif->SWidth, h = gif->SHeight;
    if (!image_internal::SizeFits(uint32_t(w), uint32_t(h))) return Refused(gif, "the image is larger than a texture");
    // The whole screen is allocated and walked, though only the first frame's
    // data paints it: a screen larger than the whole file's data could cover
    // is refused, so a file costs at most 4 x kMostPixelsPerByte bytes of
    // pixels per byte of its own.
    if (uint64_t(w) * uint64_t(h) > uint64_t(length) * kMostPixelsPerByte)
        return Refused(gif, "the screen is larger than its data could cover");
    int transparent = -1;
    if (!FindFirstImage(gif, &transparent)) return Refused(gif, "a GIF error occured");
    const GifImageDesc& desc = gif->Image;
    if (!image_internal::SizeFits(uint32_t(desc.Width), uint32_t(desc.Height)) || desc.Left < 0 || desc.Top < 0)
        return Refused(gif, "the first frame is larger than a texture");
    if (uint64_t(desc.Width) * uint64_t(desc.Height) > uint64_t(reader.length - reader.position) * kMostPixelsPerByte)
        return Refused(gif, "the first frame has less data than its pixels need");
    auto* pixels = static_cast<uint8_t*>(KV_ALLOC(uint64_t(w) * uint64_t(h) * 4, true));
    auto* line = static_cast<uint8_t*>(KV_ALLOC(uint64_t(desc.Width), false));
    const ColorMapObject* map = gif->SColorMap ? gif->SColorMap : desc.ColorMap;
    const bool read = pixels && line && PaintRows(gif, map, transparent, pixels, w, h, line) && ReachesTheEnd(gif);
    KV_FREE(line);
    int error = 0;
    DGifCloseFile(gif, &error);
    if (!read) {
        KV_FREE(pixels);
        StartupConsole->Output("ReadGIF :: a GIF error occured\n");
        return nullptr;
    }
    *width = w;
    *height = h;
    if (fillTransparentEdges) FillTransparentEdges(pixels, w, h);
    return pixels;
}
