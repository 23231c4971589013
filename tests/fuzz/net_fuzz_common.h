// What the socket layer's fuzz targets share: the reads an input is cut
// into and the socket they are fed to.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/net_fuzz.h"
#include "runner/net/sockets/zz_socket.h"

namespace net_fuzz {

// The message limits an input may pick.
inline constexpr int32_t kLimits[4] = {0, 16, 100, 0x10000};

// The rest of the input in reads of 1 to 64 bytes, their lengths drawn from
// the input itself so that one input always cuts the same way.
inline std::vector<std::vector<uint8_t>> Reads(const uint8_t* data, size_t size) {
    std::vector<std::vector<uint8_t>> reads;
    size_t at = 0;
    uint32_t state = size ? data[0] : 0;
    while (at < size) {
        state = state * 1103515245u + 12345u;
        const size_t n = std::min<size_t>(size - at, 1 + (state >> 16) % 64);
        reads.emplace_back(data + at, data + at + n);
        at += n;
    }
    return reads;
}

// Whether [p, p + n) lies inside one of the blocks a yield may point into.
inline bool Inside(const uint8_t* p, uint64_t n, const std::vector<const std::vector<uint8_t>*>& blocks) {
    for (const std::vector<uint8_t>* b : blocks)
        if (!b->empty() && p >= b->data() && p + n <= b->data() + b->size()) return true;
    return n == 0;
}

}  // namespace net_fuzz
