#include "runner/gfx/image_decode.h"

#include <cstring>

#include "runner/base/memory.h"
#include "runner/gfx/image_decoders.h"
#include "runner/gfx/image_internal.h"

namespace {

uint32_t Word(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr uint32_t kRawHeaderBytes = 16;

// A "RAW " header with a size that fits a texture and pixels that fit the image.
bool ReadRaw(const uint8_t* image, uint32_t length, ImageHeader* out) {
    if (length < kRawHeaderBytes) return false;
    const uint32_t width = Word(image + 4), height = Word(image + 8), kind = Word(image + 12);
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return false;
    const uint64_t pixelBytes = kind == 1 ? 2 : 4;
    if (uint64_t(width) * uint64_t(height) * pixelBytes > uint64_t(length - kRawHeaderBytes)) return false;
    out->width = int32_t(width);
    out->height = int32_t(height);
    out->format = kind == 1 ? 11 : 6;
    out->mipCount = 0;
    return true;
}

}  // namespace

ImageKind Image_Kind(const void* image, uint32_t length) {
    if (!image || length < 4) return kImage_Unknown;
    const uint8_t* p = static_cast<const uint8_t*>(image);
    if (std::memcmp(p, "RAW ", 4) == 0) return kImage_Raw;
    if (std::memcmp(p, "GIF8", 4) == 0) return kImage_Gif;
    if (p[0] == 0x89 && std::memcmp(p + 1, "PNG", 3) == 0) return kImage_Png;
    if (std::memcmp(p, "fioq", 4) == 0 || std::memcmp(p, "2zoq", 4) == 0) return kImage_Compact;
    if (p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return kImage_Jpeg;
    if (std::memcmp(p, "DDS ", 4) == 0) return kImage_Dds;
    return kImage_Unknown;
}

bool Image_ReadHeader(ImageKind kind, const void* image, uint32_t length, ImageHeader* out) {
    if (!image || !out) return false;
    int32_t w = -1, h = -1;
    bool read = false;
    switch (kind) {
        case kImage_Raw: return ReadRaw(static_cast<const uint8_t*>(image), length, out);
        case kImage_Dds: {
            int32_t mips = 0;
            uint32_t format = 6;
            if (!DDS_ReadHeader(image, length, &w, &h, &mips, &format)) return false;
            out->width = w;
            out->height = h;
            out->format = format;
            out->mipCount = mips;
            return true;
        }
        case kImage_Png: read = PNG_GetSize(image, length, &w, &h); break;
        case kImage_Gif: read = ReadGIF_GetSize(image, length, &w, &h); break;
        case kImage_Compact: read = CompactImage_GetSize(image, length, &w, &h); break;
        case kImage_Jpeg: read = JPEG_GetSize(image, length, &w, &h); break;
        default: return false;
    }
    if (!read) return false;
    out->width = w;
    out->height = h;
    out->format = 6;
    out->mipCount = 0;
    return true;
}

bool Image_Decode(ImageKind kind, const void* image, uint32_t length, bool scaled, DecodedImage* out) {
    if (!out) return false;
    *out = DecodedImage{};
    if (!image) return false;
    if (kind == kImage_Raw) {
        ImageHeader header;
        if (!ReadRaw(static_cast<const uint8_t*>(image), length, &header)) return false;
        // Used in place, after the header; never scaled.
        out->pixels = static_cast<const uint8_t*>(image) + kRawHeaderBytes;
        out->bytes = length - kRawHeaderBytes;
        out->width = header.width;
        out->height = header.height;
        out->format = header.format;
        return true;
    }
    if (kind == kImage_Dds) {
        ImageHeader header;
        // The header's size holds before the payload is copied: no texture
        // of another size is made of it (the texture reports the size).
        if (!Image_ReadHeader(kind, image, length, &header) ||
            !image_internal::SizeFits(uint32_t(header.width), uint32_t(header.height)))
            return false;
        uint64_t size = 0;
        out->owned = DDS_CopyPayload(image, length, &size);
        if (!out->owned) return false;
        out->pixels = out->owned;
        out->bytes = size;
        out->width = header.width;
        out->height = header.height;
        out->format = header.format;
        out->mipCount = header.mipCount;
        return true;
    }
    int32_t w = -1, h = -1;
    uint8_t* pixels = nullptr;
    switch (kind) {
        case kImage_Png: pixels = PNG_Decode(image, length, &w, &h, scaled); break;
        // The texture paths always fill the colour of transparent edges.
        case kImage_Gif: pixels = ReadGIF(image, length, &w, &h, true); break;
        case kImage_Compact: pixels = CompactImage_Decode(image, length, &w, &h); break;
        case kImage_Jpeg: pixels = ReadJPEG(image, length, &w, &h); break;
        default: return false;
    }
    if (!pixels) return false;
    // Each call owns its pixels: a decode never hands out another image's.
    out->owned = pixels;
    out->pixels = pixels;
    out->bytes = uint64_t(w) * uint64_t(h) * 4;
    out->width = w;
    out->height = h;
    out->format = 6;
    return true;
}

void Image_FreeDecoded(DecodedImage* image) {
    if (!image) return;
    KV_FREE(image->owned);
    *image = DecodedImage{};
}
