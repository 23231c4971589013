#include "runner/gfx/bitmap.h"

#include <cstring>

#include "runner/base/memory.h"

namespace {

uint32_t ReadU32(const uint8_t* block, int32_t at) {
    uint32_t v;
    std::memcpy(&v, block + at, 4);
    return v;
}
int32_t ReadI32(const uint8_t* block, int32_t at) { return int32_t(ReadU32(block, at)); }
uint16_t ReadU16(const uint8_t* block, int32_t at) {
    uint16_t v;
    std::memcpy(&v, block + at, 2);
    return v;
}
void Put32(uint8_t* block, int32_t at, uint32_t v) { std::memcpy(block + at, &v, 4); }
void Put16(uint8_t* block, int32_t at, uint16_t v) { std::memcpy(block + at, &v, 2); }

// The written fields of the header; the rest stays as the block had it.
void WriteHeader(uint8_t* block, int32_t width, int32_t height, int32_t bitsPerPixel) {
    Put32(block, kBitmapHeader_PixelOffset, kBitmapHeaderBytes);
    Put32(block, kBitmapHeader_InfoSize, 40);
    Put32(block, kBitmapHeader_Width, uint32_t(width));
    Put32(block, kBitmapHeader_Height, uint32_t(height));
    Put16(block, kBitmapHeader_Planes, 1);
    Put16(block, kBitmapHeader_BitsPerPixel, uint16_t(bitsPerPixel));
    Put32(block, kBitmapHeader_Compression, 0);
}

int32_t FormatOfBits(int32_t bits) {
    switch (bits) {
        case 1: return 1;
        case 4: return 2;
        case 8: return 3;
        case 15: return 4;
        case 16: return 5;
        case 24: return 6;
        default: return 7;
    }
}

}  // namespace

int32_t Bitmap_BitsPerPixel(int32_t format) {
    switch (format) {
        case 1: return 1;
        case 2: return 4;
        case 3: return 8;
        case 4: return 15;
        case 5: return 16;
        case 6: return 24;
        default: return 32;
    }
}

int32_t Bitmap_Pitch(int32_t format, int32_t width) {
    switch (format) {
        case 1: return width / 8;
        case 2: return width / 2;
        case 3: return width;
        case 4:
        case 5: return 2 * width;
        case 6: return 3 * width;
        default: return 4 * width;
    }
}

TBitmap::~TBitmap() {
    KV_FREE(block);
    ++changes;
}

int32_t TBitmap::SetWidth(int32_t w) {
    width = w;
    ++changes;
    return pitch = Bitmap_Pitch(format, width);
}

int32_t TBitmap::SetHeight(int32_t h) {
    height = h;
    ++changes;
    return pitch = Bitmap_Pitch(format, width);
}

int32_t TBitmap::SetFormat(int32_t f) {
    format = f;
    ++changes;
    return pitch = Bitmap_Pitch(format, width);
}

uint8_t* TBitmap::Lock(int32_t row, uint8_t** rowPointer, int32_t* outPitch) {
    const int64_t needed = int64_t(pitch) * (height > 0 ? height : 0) + kBitmapHeaderBytes;
    // A block made before the size grew would put rows past its end: a fresh one then.
    if (block && needed > blockSize) Free();
    if (!block) {
        block = static_cast<uint8_t*>(KV_ALLOC(uint64_t(needed), true));
        if (!block) return nullptr;
        blockSize = int32_t(needed);
        WriteHeader(block, width, height, Bitmap_BitsPerPixel(format));
        pixels = block + kBitmapHeaderBytes;
    }
    if (outPitch) *outPitch = pitch;
    if (rowPointer) *rowPointer = pixels + int64_t(row) * pitch;
    return pixels;
}

void TBitmap::Assign(const IBitmap* other) {
    KV_FREE(block);
    block = nullptr;
    pixels = nullptr;
    blockSize = 0;
    if (!other) return;
    width = other->GetWidth();
    height = other->GetHeight();
    const auto* source = dynamic_cast<const TBitmap*>(other);
    if (!source || !source->block) {
        ++changes;
        return;
    }
    block = static_cast<uint8_t*>(KV_ALLOC(uint64_t(source->blockSize), false));
    if (!block) return;
    std::memcpy(block, source->block, size_t(source->blockSize));
    blockSize = source->blockSize;
    // Blocks made here carry no two-byte magic: the pixels start at the stored offset.
    pixels = block + ReadU32(block, kBitmapHeader_PixelOffset);
    width = ReadI32(block, kBitmapHeader_Width);
    height = ReadI32(block, kBitmapHeader_Height);
    format = FormatOfBits(ReadU16(block, kBitmapHeader_BitsPerPixel));
    pitch = Bitmap_Pitch(format, width);
    ++changes;
}

void TBitmap::Free() {
    KV_FREE(block);
    block = nullptr;
    pixels = nullptr;
    blockSize = 0;
    ++changes;
}

void TBitmap::Attach(uint8_t* adopted, int32_t size) {
    KV_FREE(block);
    block = adopted;
    blockSize = size;
    pixels = block + ReadU32(block, kBitmapHeader_PixelOffset);
    width = ReadI32(block, kBitmapHeader_Width);
    height = ReadI32(block, kBitmapHeader_Height);
    format = 7;
    pitch = 4 * width;
    ++changes;
}

TBitmap* TBitmap_New() { return new TBitmap; }

BitmapLoader::~BitmapLoader() { KV_FREE(block); }

IBitmap* BitmapLoader::CreateBitmap(int32_t frame) const {
    if (frame < 0 || frame >= frameCount || !block) return nullptr;
    const int64_t size =
        int64_t(ReadI32(block, kBitmapHeader_Width)) * ReadI32(block, kBitmapHeader_Height) * 4 + kBitmapHeaderBytes;
    auto* copy = static_cast<uint8_t*>(KV_ALLOC(uint64_t(size), false));
    if (!copy) return nullptr;
    std::memcpy(copy, block, size_t(size));
    TBitmap* bitmap = TBitmap_New();
    bitmap->Attach(copy, int32_t(size));
    return bitmap;
}

BitmapLoader* BitmapLoader_New(const void* rgba, int32_t width, int32_t height) {
    auto* loader = new BitmapLoader;
    if (width < 0 || height < 0) width = height = 0;
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    loader->block = static_cast<uint8_t*>(KV_ALLOC(bytes + kBitmapHeaderBytes, true));
    if (!loader->block) return loader;  // no frames
    WriteHeader(loader->block, width, height, 32);
    if (rgba && bytes) std::memcpy(loader->block + kBitmapHeaderBytes, rgba, bytes);
    loader->frameCount = 1;
    return loader;
}
