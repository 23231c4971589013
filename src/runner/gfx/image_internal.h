// What the decoders share: the side limit and their little readers.
#pragma once
#include <cstdint>

namespace image_internal {

// No decoded image is larger than the largest texture: a header asking for
// more is refused before anything is allocated for its pixels.
constexpr int32_t kLargestSide = 16384;

inline bool SizeFits(uint64_t w, uint64_t h) { return w > 0 && h > 0 && w <= kLargestSide && h <= kLargestSide; }

inline uint32_t Word(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t Half(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace image_internal
