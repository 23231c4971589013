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

uint8_t* ReadGIF(const void* bytes, uint32_t length, int32_t* width, int32_t* height, bool fillTransparentEdges) {
    MemoryReader reader;
    GifFileType* gif = Open(bytes, length, &reader);
    if (!gif) return nullptr;
    int error = 0;
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1 || !image_internal::SizeFits(gif->SWidth, gif->SHeight)) {
        DGifCloseFile(gif, &error);
        StartupConsole->Output("ReadGIF :: a GIF error occured\n");
        return nullptr;
    }
    const SavedImage& first = gif->SavedImages[0];
    int transparent = -1;
    for (int i = 0; i < first.ExtensionBlockCount; ++i) {
        const ExtensionBlock& block = first.ExtensionBlocks[i];
        if (block.Function == GRAPHICS_EXT_FUNC_CODE && block.ByteCount == 4 && (block.Bytes[0] & 1))
            transparent = block.Bytes[3];
    }
    const int32_t w = gif->SWidth, h = gif->SHeight;
    auto* pixels = static_cast<uint8_t*>(KV_ALLOC(uint64_t(w) * uint64_t(h) * 4, true));
    if (!pixels) {
        DGifCloseFile(gif, &error);
        return nullptr;
    }
    *width = w;
    *height = h;
    const ColorMapObject* map = gif->SColorMap ? gif->SColorMap : first.ImageDesc.ColorMap;
    if (!map) {
        DGifCloseFile(gif, &error);
        return pixels;
    }
    // The first image's own rectangle, clipped to the screen; the raster is
    // read only inside it, and whatever lies outside stays transparent.
    const GifImageDesc& desc = first.ImageDesc;
    const int32_t left = desc.Left, top = desc.Top;
    const int32_t right = left + desc.Width < w ? left + desc.Width : w;
    const int32_t bottom = top + desc.Height < h ? top + desc.Height : h;
    for (int32_t y = top; y < bottom; ++y) {
        const GifByteType* in = first.RasterBits + size_t(y - top) * desc.Width;
        uint8_t* out = pixels + (size_t(y) * w + left) * 4;
        for (int32_t x = left; x < right; ++x, out += 4) {
            const int c = in[x - left];
            if (c >= map->ColorCount) continue;  // no such colour: stays transparent
            out[0] = map->Colors[c].Red;
            out[1] = map->Colors[c].Green;
            out[2] = map->Colors[c].Blue;
            out[3] = c == transparent ? 0 : 255;
        }
    }
    if (fillTransparentEdges) FillTransparentEdges(pixels, w, h);
    DGifCloseFile(gif, &error);
    return pixels;
}
