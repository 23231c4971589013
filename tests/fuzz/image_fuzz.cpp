// Fuzz target for the image decoders: any bytes go through the kind test, the
// header reader and the decoder of their kind (PNG, JPEG, GIF, the compact
// encodings, DDS, "RAW "), plain and at a global texture scale of 2, and
// through every decoder's own size reader whatever their kind. A decoded image
// is read to its last byte, so a block shorter than its size is caught by the
// address sanitizer. Built as a libFuzzer program where the compiler has
// libFuzzer; image_fuzz_driver_test.cpp feeds it mutated images everywhere.
#include "fuzz/image_fuzz.h"

#include "fuzz/fuzz_entry.h"
#include "runner/base/memory.h"
#include "runner/gfx/image_decode.h"
#include "runner/gfx/image_decoders.h"

namespace {

// Every byte of the block is read; the sum keeps the reads.
uint32_t Touch(const uint8_t* p, uint64_t n) {
    uint32_t sum = 0;
    for (uint64_t i = 0; i < n; ++i) sum += p[i];
    return sum;
}

bool Decode(ImageKind kind, const uint8_t* data, uint32_t size, bool scaled, ImageFuzz_Counts* counts) {
    DecodedImage image;
    if (!Image_Decode(kind, data, size, scaled, &image)) return false;
    // The pixel decoders answer a size and RGBA8 pixels of that size (DDS and
    // "RAW " hand over their payload as stored, which the texture checks).
    if (kind != kImage_Dds && kind != kImage_Raw &&
        (image.width <= 0 || image.height <= 0 || image.bytes != uint64_t(image.width) * uint64_t(image.height) * 4))
        __builtin_trap();
    if (counts) counts->checksum += Touch(image.pixels, image.bytes);
    Image_FreeDecoded(&image);
    return true;
}

}  // namespace

void ImageFuzz_OneInput(const uint8_t* data, size_t size, ImageFuzz_Counts* counts) {
    if (size > (4u << 20)) return;
    const uint32_t length = uint32_t(size);
    int32_t w = 0, h = 0;
    // Each size reader on any bytes: a header of another kind is refused, not misread.
    PNG_GetSize(data, length, &w, &h);
    JPEG_GetSize(data, length, &w, &h);
    ReadGIF_GetSize(data, length, &w, &h);
    CompactImage_GetSize(data, length, &w, &h);
    int32_t mips = 0;
    uint32_t format = 6, reserved1 = 0, reserved2 = 0;
    DDS_ReadHeader(data, length, &w, &h, &mips, &format, &reserved1, &reserved2);

    const ImageKind kind = Image_Kind(data, length);
    ImageHeader header;
    Image_ReadHeader(kind, data, length, &header);
    const bool decoded = Decode(kind, data, length, false, counts);
    if (counts) counts->decoded += decoded;
    if (!decoded) return;
    if (kind == kImage_Gif) {
        // The other edge mode, which only the GIF reader has.
        if (uint8_t* pixels = ReadGIF(data, length, &w, &h, false)) {
            if (counts) counts->checksum += Touch(pixels, uint64_t(w) * uint64_t(h) * 4);
            Image_FreePixels(pixels);
        }
    }
    if (kind == kImage_Png) {
        Image_SetGlobalTextureScale(2);
        Decode(kind, data, length, true, counts);
        Image_SetGlobalTextureScale(1);
    }
}

#if defined(KORVANE_LIBFUZZER)
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzEntry_Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImageFuzz_OneInput(data, size, nullptr);
    return 0;
}
#endif
