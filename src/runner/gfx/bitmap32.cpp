#include "runner/gfx/bitmap32.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runner/base/memory.h"

struct Bitmap32Shared {
    void* block;
    int32_t refs;
};

namespace {
constexpr uint32_t kAlphaMask = 0xFF000000u;
inline bool Transparent(uint32_t pixel) { return pixel < 0x01000000u; }
}  // namespace

void CBitmap32::Allocate(int32_t width, int32_t height) {
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4u;
    pixels_ = static_cast<uint32_t*>(MemoryManager_Alloc(bytes, "runner/gfx/bitmap32.cpp", __LINE__, true));
    valid_ = pixels_ != nullptr;
    width_ = valid_ ? width : 0;
    height_ = valid_ ? height : 0;
    byteSize_ = valid_ ? int32_t(bytes) : 0;
}

void CBitmap32::Release() {
    if (shared_) {
        if (--shared_->refs == 0) {
            MemoryManager_Free(shared_->block);
            delete shared_;
        }
        shared_ = nullptr;
    } else if (pixels_) {
        MemoryManager_Free(pixels_);
    }
    pixels_ = nullptr;
    valid_ = false;
    width_ = height_ = byteSize_ = 0;
}

CBitmap32::CBitmap32(int32_t width, int32_t height, uint32_t colour) {
    Allocate(std::max(width, 1), std::max(height, 1));
    if (!valid_) return;
    const uint32_t pixel = kAlphaMask | (colour & 0xFFu) << 16 | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
    std::fill_n(pixels_, size_t(width_) * size_t(height_), pixel);
}

CBitmap32::CBitmap32(const CBitmap32& other) {
    if (!other.valid_) return;
    Allocate(other.width_, other.height_);
    if (valid_) std::memcpy(pixels_, other.pixels_, size_t(byteSize_));
}

CBitmap32::CBitmap32(const uint8_t* rows, int32_t rowStride, int32_t width, int32_t height, int32_t format,
                     bool removeBack, bool smooth, bool keepAlpha) {
    const int32_t bytesPerPixel = format == 6 ? 3 : format == 7 ? 4 : 0;
    if (bytesPerPixel == 0 || (keepAlpha && format != 7)) return;
    if (!rows || width < 1 || height < 1 || int64_t(rowStride) < int64_t(width) * bytesPerPixel) return;
    Allocate(width, height);
    if (!valid_) return;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = rows + size_t(y) * size_t(rowStride);
        uint32_t* dst = pixels_ + size_t(y) * size_t(width);
        if (keepAlpha) {
            std::memcpy(dst, src, size_t(width) * 4u);
            continue;
        }
        for (int32_t x = 0; x < width; ++x, src += bytesPerPixel)
            dst[x] = kAlphaMask | src[0] | uint32_t(src[1]) << 8 | uint32_t(src[2]) << 16;
    }
    if (removeBack) RemoveBackground(smooth);
}

CBitmap32::CBitmap32(const CBitmap32& source, int32_t x, int32_t y, int32_t width, int32_t height) {
    // In 64 bits so that no sum wraps into range.
    if (!source.valid_ || x < 0 || y < 0 || width < 0 || height < 0 || int64_t(x) + width > source.width_ ||
        int64_t(y) + height > source.height_)
        return;
    if (width == 0 || height == 0) return;  // nothing to hold
    Allocate(width, height);
    if (!valid_) return;
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(pixels_ + size_t(row) * size_t(width), source.pixels_ + size_t(y + row) * size_t(source.width_) + x,
                    size_t(width) * 4u);
}

CBitmap32::~CBitmap32() { Release(); }

CBitmap32* CBitmap32::FromRGBA(const uint8_t* rgba, int32_t width, int32_t height, int32_t rowStride) {
    auto* b = new CBitmap32();
    if (!rgba || width < 1 || height < 1 || int64_t(rowStride) < int64_t(width) * 4) return b;
    b->Allocate(width, height);
    if (!b->valid_) return b;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = rgba + size_t(y) * size_t(rowStride);
        uint32_t* dst = b->pixels_ + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x) {
            uint32_t p;
            std::memcpy(&p, src + 4 * size_t(x), 4);
            dst[x] = (p & 0xFF00FF00u) | (p & 0xFFu) << 16 | ((p >> 16) & 0xFFu);
        }
    }
    return b;
}

CBitmap32* CBitmap32::AdoptRGBA(uint8_t* block, int32_t width, int32_t height) {
    auto* b = new CBitmap32();
    if (!block || width < 1 || height < 1) {
        if (block) MemoryManager_Free(block);
        return b;
    }
    b->pixels_ = reinterpret_cast<uint32_t*>(block);
    b->valid_ = true;
    b->width_ = width, b->height_ = height;
    b->byteSize_ = int32_t(uint64_t(width) * uint64_t(height) * 4u);
    const size_t n = size_t(width) * size_t(height);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = b->pixels_[i];  // bytes R, G, B, A: red in the low byte
        b->pixels_[i] = (p & 0xFF00FF00u) | (p & 0xFFu) << 16 | ((p >> 16) & 0xFFu);
    }
    return b;
}

void CBitmap32::SplitStrip(CBitmap32* whole, int32_t n, CBitmap32** out) {
    if (n <= 1 || !whole->valid_ || whole->shared_ || whole->width_ / n < 1) {
        if (n == 1) {
            out[0] = whole;
            return;
        }
        for (int32_t i = 0; i < n; ++i) out[i] = new CBitmap32();
        delete whole;
        return;
    }
    const int32_t w = whole->width_, h = whole->height_, c = w / n;
    uint32_t* px = whole->pixels_;
    const size_t seg = size_t(c);
    // Rows without the columns left over, packed.
    if (w != n * c)
        for (int32_t y = 1; y < h; ++y) std::memmove(px + size_t(y) * n * seg, px + size_t(y) * w, n * seg * 4);
    // The h x n grid of row pieces transposed where it lies: the piece of row
    // y and frame f goes from y * n + f to f * h + y, cycle by cycle.
    const size_t count = size_t(h) * size_t(n);
    std::vector<bool> done(count, false);
    std::vector<uint32_t> held(seg);
    const auto from = [&](size_t d) { return (d % size_t(h)) * size_t(n) + d / size_t(h); };
    for (size_t start = 0; start < count; ++start) {
        if (done[start]) continue;
        if (from(start) == start) {
            done[start] = true;
            continue;
        }
        std::memcpy(held.data(), px + start * seg, seg * 4);
        size_t at = start;
        for (size_t src = from(at); src != start; at = src, src = from(at)) {
            std::memcpy(px + at * seg, px + src * seg, seg * 4);
            done[at] = true;
        }
        std::memcpy(px + at * seg, held.data(), seg * 4);
        done[at] = true;
    }
    auto* shared = new Bitmap32Shared{px, n};
    for (int32_t i = 0; i < n; ++i) {
        auto* b = new CBitmap32();
        b->pixels_ = px + size_t(i) * size_t(h) * seg;
        b->shared_ = shared;
        b->valid_ = true;
        b->width_ = c, b->height_ = h;
        b->byteSize_ = int32_t(uint64_t(c) * uint64_t(h) * 4u);
        out[i] = b;
    }
    whole->pixels_ = nullptr;
    whole->valid_ = false;
    delete whole;
}

void CBitmap32::ToRGBA(uint8_t* out) const {
    const size_t n = size_t(width_) * size_t(height_);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = pixels_[i];
        const uint32_t q = (p & 0xFF00FF00u) | (p & 0xFFu) << 16 | ((p >> 16) & 0xFFu);
        std::memcpy(out + 4 * i, &q, 4);
    }
}

void CBitmap32::GetAlphaBounds(const CBitmap32* bitmap, Bitmap32Bounds* out) {
    *out = {};
    if (!bitmap || !bitmap->valid_ || bitmap->width_ == 0 || bitmap->height_ == 0) return;
    int32_t left = bitmap->width_ - 1, top = bitmap->height_ - 1, right = 0, bottom = 0;
    const uint32_t* p = bitmap->pixels_;
    for (int32_t y = 0; y < bitmap->height_; ++y) {
        for (int32_t x = 0; x < bitmap->width_; ++x, ++p) {
            if (Transparent(*p)) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (left > right) return;
    *out = {float(left), float(top), float(right), float(bottom)};
}

void CBitmap32::ApplyMask(const CBitmap32* mask) {
    if (!valid_ || !mask || !mask->valid_) return;
    const int32_t w = std::min(width_, mask->width_), h = std::min(height_, mask->height_);
    for (int32_t y = 0; y < h; ++y) {
        uint32_t* row = pixels_ + size_t(y) * size_t(width_);
        const uint32_t* maskRow = mask->pixels_ + size_t(y) * size_t(mask->width_);
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t m = maskRow[x];
            const uint32_t grey = ((m & 0xFF) + ((m >> 8) & 0xFF) + ((m >> 16) & 0xFF)) / 3;
            const uint32_t alpha = std::min(row[x] >> 24, grey);
            row[x] = (row[x] & 0xFFFFFFu) | alpha << 24;
        }
    }
}

void CBitmap32::Resize(int32_t width, int32_t height) {
    if (!valid_ || (width == width_ && height == height_)) return;
    if (width < 1 || height < 1) return;  // no store of that size
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4u;
    auto* store = static_cast<uint32_t*>(MemoryManager_Alloc(bytes, "runner/gfx/bitmap32.cpp", __LINE__, true));
    if (!store) return;
    for (int32_t i = 0; i < height; ++i) {
        const int64_t sy = int64_t(i) * height_ / height;
        for (int32_t j = 0; j < width; ++j) {
            const int64_t sx = int64_t(j) * width_ / width;
            if (sx < width_ && sy < height_)
                store[size_t(i) * size_t(width) + size_t(j)] = pixels_[size_t(sy) * size_t(width_) + size_t(sx)];
        }
    }
    Release();
    pixels_ = store;
    valid_ = true;
    width_ = width;
    height_ = height;
    byteSize_ = int32_t(bytes);
}

void CBitmap32::RemoveBackground(bool smooth) {
    if (!valid_ || width_ == 0 || height_ == 0) return;
    const int32_t w = width_, h = height_;
    uint32_t* px = pixels_;
    const uint32_t background = px[size_t(h - 1) * size_t(w)] & 0xFFFFFFu;
    const size_t n = size_t(w) * size_t(h);
    for (size_t i = 0; i < n; ++i)
        if ((px[i] & 0xFFFFFFu) == background) px[i] &= 0xFFFFFFu;
    // Edge bleeding: a transparent pixel takes the colour of its first opaque
    // neighbour (left, right, above, below), so that filtering at the edge
    // does not pull in the background colour. It stays transparent itself.
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& p = px[size_t(y) * size_t(w) + size_t(x)];
            if (!Transparent(p)) continue;
            const uint32_t* source = nullptr;
            const int32_t nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4 && !source; ++k) {
                if (nx[k] < 0 || nx[k] >= w || ny[k] < 0 || ny[k] >= h) continue;
                const uint32_t& q = px[size_t(ny[k]) * size_t(w) + size_t(nx[k])];
                if (!Transparent(q)) source = &q;
            }
            if (source) p = *source & 0xFFFFFFu;
        }
    }
    if (!smooth) return;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (!Transparent(px[size_t(y) * size_t(w) + size_t(x)])) continue;
            for (int32_t yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy)
                for (int32_t xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx) {
                    uint32_t& q = px[size_t(yy) * size_t(w) + size_t(xx)];
                    if (q > 0x1FFFFFFFu) q -= 0x20000000u;
                }
        }
    }
}
