// The platform bitmap: a block that starts with a 52-byte header laid out like
// a bitmap file's without its two-byte magic, then the pixel rows, packed.
// Screenshots of surfaces, sprite frames made from pixels and 32-bit bitmaps
// hold their pixels in one; `BitmapLoader` hands out bitmaps of one image's
// frames.
#pragma once
#include <cstdint>

constexpr int32_t kBitmapHeaderBytes = 52;

// The 52-byte header's fields that are written (offsets into the block).
enum : int32_t {
    kBitmapHeader_PixelOffset = 8,
    kBitmapHeader_InfoSize = 12,
    kBitmapHeader_Width = 16,
    kBitmapHeader_Height = 20,
    kBitmapHeader_Planes = 24,
    kBitmapHeader_BitsPerPixel = 26,
    kBitmapHeader_Compression = 28,
};

// Formats: 1 (1 bit), 2 (4), 3 (8), 4 (15), 5 (16), 6 (24), 7 (32 bits per pixel).
int32_t Bitmap_BitsPerPixel(int32_t format);
int32_t Bitmap_Pitch(int32_t format, int32_t width);

class IBitmap {
public:
    virtual ~IBitmap() = default;
    virtual int32_t SetWidth(int32_t width) = 0;
    virtual int32_t GetWidth() const = 0;
    virtual int32_t SetHeight(int32_t height) = 0;
    virtual int32_t GetHeight() const = 0;
    virtual int32_t SetFormat(int32_t format) = 0;
    virtual int32_t GetFormat() const = 0;
    virtual uint8_t* Lock(int32_t row, uint8_t** rowPointer, int32_t* pitch) = 0;
    virtual void Unlock() = 0;
    virtual void Assign(const IBitmap* other) = 0;
    virtual void Free() = 0;
    virtual void* GetSurface() const = 0;
    virtual void Attach(uint8_t* block, int32_t size) = 0;
};

class TBitmap final : public IBitmap {
public:
    TBitmap() = default;
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    // The setters bump the change counter and answer the new pitch.
    int32_t SetWidth(int32_t width) override;
    int32_t GetWidth() const override { return width; }
    int32_t SetHeight(int32_t height) override;
    int32_t GetHeight() const override { return height; }
    int32_t SetFormat(int32_t format) override;
    int32_t GetFormat() const override { return format; }
    // Makes a zeroed block when there is none (or when the size has outgrown
    // it); reports the pitch and the address of `row`; answers the pixels.
    uint8_t* Lock(int32_t row, uint8_t** rowPointer, int32_t* pitch) override;
    void Unlock() override {}
    // A copy of the other bitmap's block, its size and format from the copied
    // header; pixels at the stored pixel offset.
    void Assign(const IBitmap* other) override;
    void Free() override;
    void* GetSurface() const override { return surface; }
    // Adopts a header block (ownership passes here): 32-bit pixels at the
    // stored pixel offset, the size from the header.
    void Attach(uint8_t* block, int32_t size) override;

    uint8_t* block = nullptr;
    void* surface = nullptr;  // never set on this platform
    uint8_t* pixels = nullptr;
    int32_t blockSize = 0;
    int32_t format = 7;
    int32_t width = 0, height = 0, pitch = 0;
    int32_t changes = -1;  // bumped by every change
};

TBitmap* TBitmap_New();

class IBitmapLoader {
public:
    virtual ~IBitmapLoader() = default;
    virtual bool IsAnimated() const = 0;
    virtual int32_t GetFrameCount() const = 0;
    virtual IBitmap* CreateBitmap(int32_t frame) const = 0;
};

class BitmapLoader final : public IBitmapLoader {
public:
    BitmapLoader() = default;
    ~BitmapLoader() override;
    BitmapLoader(const BitmapLoader&) = delete;
    BitmapLoader& operator=(const BitmapLoader&) = delete;

    bool IsAnimated() const override { return false; }
    int32_t GetFrameCount() const override { return frameCount; }
    // A new bitmap holding a copy of the image; null for a frame out of range.
    IBitmap* CreateBitmap(int32_t frame) const override;

    uint8_t* block = nullptr;
    int32_t frameCount = 0;
    int32_t flag = 1;
};

// A loader of one frame: the RGBA pixels (width x height x 4 bytes) copied.
BitmapLoader* BitmapLoader_New(const void* rgba, int32_t width, int32_t height);
