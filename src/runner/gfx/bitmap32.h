// The runner's 32-bit in-memory image: pixels 0xAARRGGBB (bytes blue, green,
// red, alpha in memory, the opposite channel order to a colour word),
// row-major, top row first, no row padding. Decoded images are cut, scaled,
// masked and measured in this form before they become pages or sprite
// frames. An unusable source gives an empty bitmap (not valid, no pixels),
// which every routine treats as nothing to do. A bitmap belongs to the
// routine that made it: no locking.
#pragma once
#include <cstdint>

struct Bitmap32Shared;

struct Bitmap32Bounds {
    float left = 0, top = 0, right = 0, bottom = 0;
};

class CBitmap32 {
public:
    // Sizes below 1 become 1; every pixel the colour word's colour, opaque.
    CBitmap32(int32_t width, int32_t height, uint32_t colour);
    CBitmap32(const CBitmap32& other);
    // From the locked rows of a decoded bitmap of format 6 (3 bytes a pixel)
    // or 7 (4 bytes), `rowStride` bytes apart, top row first. Without
    // `keepAlpha` the three colour bytes keep their order and every pixel is
    // opaque; with it only format 7 is taken, rows copied whole. Then, with
    // `removeBack`, RemoveBackground(smooth). Any other format, no rows, or
    // rows shorter than a pixel row give an empty bitmap.
    CBitmap32(const uint8_t* rows, int32_t rowStride, int32_t width, int32_t height, int32_t format, bool removeBack,
              bool smooth, bool keepAlpha);
    // The rectangle of `source` with its top-left corner at (x, y); empty
    // unless the rectangle lies inside a valid source.
    CBitmap32(const CBitmap32& source, int32_t x, int32_t y, int32_t width, int32_t height);
    CBitmap32& operator=(const CBitmap32&) = delete;
    virtual ~CBitmap32();

    bool IsValid() const { return valid_; }
    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    int32_t GetByteSize() const { return byteSize_; }
    uint32_t* GetData() { return pixels_; }
    const uint32_t* GetData() const { return pixels_; }

    // Inclusive pixel bounds of the pixels with a non-zero alpha; all 0 when
    // there are none or the bitmap is empty.
    static void GetAlphaBounds(const CBitmap32* bitmap, Bitmap32Bounds* out);
    // Each pixel of the overlap keeps min(its alpha, mask grey) as alpha.
    void ApplyMask(const CBitmap32* mask);
    // Nearest neighbour.
    void Resize(int32_t width, int32_t height);

    // Pages, decoders and surface read-backs hold bytes red, green, blue,
    // alpha; these are the one crossing between that order and the words.
    // A new bitmap of the pixels (rows `rowStride` bytes apart); empty for
    // no pixels or a size below 1.
    static CBitmap32* FromRGBA(const uint8_t* rgba, int32_t width, int32_t height, int32_t rowStride);
    // The same taking over a memory-manager block of exactly width x height
    // RGBA pixels (a decoder's), turned into words where it lies; null
    // pixels or a size below 1 give an empty bitmap (the block is then freed).
    static CBitmap32* AdoptRGBA(uint8_t* block, int32_t width, int32_t height);
    // The pixels as packed RGBA rows into `out` (GetByteSize() bytes).
    void ToRGBA(uint8_t* out) const;
    // Cuts the image into n frames of (width / n) x height side by side (the
    // columns left over dropped) without copying it: its rows are rearranged
    // where they lie so that each frame's rows follow each other, and the n
    // bitmaps share the block, which goes with the last of them. `whole` is
    // deleted (n == 1 hands it back as the one frame). n from 1 to the width.
    static void SplitStrip(CBitmap32* whole, int32_t n, CBitmap32** out);

    // Background removal, edge bleeding and smoothing of a decoded image:
    // pixels of the bottom-left pixel's colour become transparent and take
    // the colour of an opaque neighbour; with `smooth`, the pixels around
    // each transparent one fade.
    void RemoveBackground(bool smooth);

private:
    CBitmap32() = default;
    void Allocate(int32_t width, int32_t height);
    void Release();

    bool valid_ = false;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t byteSize_ = 0;
    uint32_t* pixels_ = nullptr;
    Bitmap32Shared* shared_ = nullptr;  // the block several frames of a strip share
};
