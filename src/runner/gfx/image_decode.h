// Encoded images as textures meet them: the kind of an image told by its first
// word, its size read from the header alone, and its pixels decoded when the
// texture's device objects are made. The decoders themselves are declared in
// image_decoders.h.
#pragma once
#include <cstdint>

enum ImageKind : int32_t {
    kImage_Unknown = 0,
    kImage_Raw = 1,      // "RAW ": four words (magic, width, height, kind) then the pixels
    kImage_Gif = 2,      // "GIF8"
    kImage_Png = 3,      // 0x89 "PNG"
    kImage_Compact = 4,  // "fioq", or "2zoq" when bzip2-packed
    kImage_Jpeg = 5,     // FF D8 FF
    kImage_Dds = 6,      // "DDS "
};

// The kind of an image by its first four bytes (unknown when shorter).
ImageKind Image_Kind(const void* image, uint32_t length);

// What a header says.
struct ImageHeader {
    int32_t width = 0, height = 0;
    uint32_t format = 6;   // texture format of the decoded pixels
    int32_t mipCount = 0;  // levels an image stores (0: none of its own)
};
// Reads the size (and for "RAW " and DDS the format and levels) from the
// header. False when the header is refused.
bool Image_ReadHeader(ImageKind kind, const void* image, uint32_t length, ImageHeader* out);

// Decoded pixels: rows top-first and packed, level after level when the image
// stores its own levels. `pixels` points into the image itself (no copy) or
// into `owned`, which Image_FreeDecoded frees.
struct DecodedImage {
    const uint8_t* pixels = nullptr;
    uint64_t bytes = 0;
    int32_t width = 0, height = 0;
    uint32_t format = 6;
    int32_t mipCount = 0;
    uint8_t* owned = nullptr;
};
// False (nothing to free) when the image cannot be decoded. `scaled` lets the
// decoder apply the global texture scale.
bool Image_Decode(ImageKind kind, const void* image, uint32_t length, bool scaled, DecodedImage* out);
void Image_FreeDecoded(DecodedImage* image);
