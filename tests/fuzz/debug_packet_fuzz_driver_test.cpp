// Runs the debugger requests' fuzz target (debug_packet_fuzz.cpp) on mutated
// copies of a few well-formed requests, from a fixed seed, so that it runs
// everywhere as an ordinary test.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "fuzz/debug_packet_fuzz.h"
#include "fuzz/quiet_stdout.h"
#include "runner/debug/debug_link.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Request(uint32_t command, std::vector<uint32_t> payload) {
    std::vector<uint32_t> words = {kDebugSignature, kDebugRequestWord, 0, command};
    words.insert(words.end(), payload.begin(), payload.end());
    if (words.size() < 5) words.push_back(0);
    words[2] = static_cast<uint32_t>(words.size() * 4);
    Bytes b(words.size() * 4);
    std::memcpy(b.data(), words.data(), b.size());
    return b;
}

// A batch of every reply-builder command, and the others alone.
std::vector<Bytes> Seeds() {
    return {
        Request(19, {9, 1, 0, 0, 7, 1, 100001, 8, 1, 0, 0, 11, 0x7F, 12, 1, 0, 0, 0, 13, 2, 0, 0, 0xFFFFFFFF, 5, 0, 0,
                     15, 16, 1, 0, 1, 17, 0, 0, 0, 0, 0, 0, 0}),
        Request(13, {6, 0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 1}),
        Request(17, {1, 0, 0, 0, 1, 4, 0x00636261}),
        Request(9, {1, 0x1000, 0, 1, 0, 4, 0}),
        Request(22, {1, 3, 0}),
        // Two watches: a global read with its fix-up, a string of the request's own.
        // (Request strings here are 4 bytes: a letter and NULs.)
        Request(10, {2, 1, 4, 0x77, 12, 0xC005FFFBu, 0xA0000000u, 0x9C050000u, 1, 4, 0x61, 1, 0, 0, 0, 0, 0, 2, 4,
                     0x77, 16, 0xC0020000u, 0, 0x07560000u, 0x9C050000u, 0, 0, 1, 4, 0x78, 1, 4}),
        Request(2, {}),
        Request(21, {}),
        Request(6, {1}),
        Request(14, {}),
        Request(1, {5, 3}),
    };
}

TEST(DebugPacketFuzz, MutatedRequestsAreAnsweredOrDropped) {
    constexpr int kIterations = 3000;
    const std::vector<Bytes> seeds = Seeds();
    std::mt19937 rng(135);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    DebugPacketFuzz_Counts counts;
    CQuietStdout quiet;
    DebugLink_Reset();
    for (int i = 0; i < kIterations; ++i) {
        Bytes b = seeds[pick(uint32_t(seeds.size()))];
        const int changes = 1 + int(pick(4));
        for (int c = 0; c < changes; ++c) {
            // The header's first three words stay as framed: the layer below checks them.
            const size_t words = b.size() / 4;
            if (words <= 3) break;
            const size_t at = (3 + size_t(pick(uint32_t(words - 3)))) * 4;
            uint32_t v = rng();
            if (pick(3) == 0) v = pick(64);
            if (pick(4) == 0) v = 0xFFFFFFFFu - pick(4);
            std::memcpy(b.data() + at, &v, 4);
        }
        if (pick(8) == 0) b.resize(pick(uint32_t(b.size())));
        DebugPacketFuzz_OneInput(b.data(), b.size(), &counts);
    }
    EXPECT_GT(counts.answered, 0);
    DebugLink_Reset();
}

}  // namespace
