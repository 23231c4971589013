// Uncompressed RIFF WAVE images held in memory.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zzal {
// A sample buffer whose data points into the image (PCM, 8 or 16 bits, mono
// or stereo), or 0. Never reads outside the image's `size` bytes.
uint32_t CreateBufferFromWavImage(const uint8_t* image, size_t size);
}  // namespace zzal
