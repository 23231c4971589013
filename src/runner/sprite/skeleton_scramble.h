// How the texts of a skeletal sprite's blob are scrambled: one running 8-bit
// key per text, starting at the seed; each byte b is stored as b + key and the
// key becomes key * (key + 1), modulo 256. Header only: the data-file writer
// scrambles with it too.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint8_t kSkeletonScrambleSeed = 0xA7;

inline void Skeleton_Descramble(uint8_t* bytes, size_t count) {
    uint8_t key = kSkeletonScrambleSeed;
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = uint8_t(bytes[i] - key);
        key = uint8_t(key * (key + 1));
    }
}

inline void Skeleton_Scramble(uint8_t* bytes, size_t count) {
    uint8_t key = kSkeletonScrambleSeed;
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = uint8_t(bytes[i] + key);
        key = uint8_t(key * (key + 1));
    }
}
