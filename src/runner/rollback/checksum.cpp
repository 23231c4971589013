#include "runner/rollback/checksum.h"

namespace {
// The sums are signed 32-bit words that wrap: kept unsigned so the wrap is defined.
uint32_t Fold(uint32_t s) { return (s & 0xFFFFu) + uint32_t(int32_t(s) >> 16); }
}  // namespace

uint32_t Rollback_Fletcher32(const uint8_t* bytes, int64_t length) {
    uint32_t sum1 = 0xFFFF, sum2 = 0xFFFF;
    int64_t words = length / 2;
    const uint8_t* p = bytes;
    while (words > 0) {
        const int64_t block = words > 360 ? 360 : words;
        words -= block;
        for (int64_t i = 0; i < block; ++i, p += 2) {
            const int16_t word = int16_t(uint16_t(p[0] | p[1] << 8));
            sum1 += uint32_t(int32_t(word));
            sum2 += sum1;
        }
        sum1 = Fold(sum1);
        sum2 = Fold(sum2);
    }
    if (length & 1) {
        sum1 += bytes[length - 1];
        sum2 += sum1;
    }
    // The folded sum1 is ORed in unmasked: a carry past 16 bits reaches the upper half.
    return ((sum2 & 0xFFFF0000u) + (sum2 << 16)) | (uint32_t(int32_t(sum1) >> 16) + (sum1 & 0xFFFFu));
}
