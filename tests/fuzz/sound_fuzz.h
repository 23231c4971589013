// Fuzz target for the sound streams (sound_fuzz.cpp): any bytes are opened as
// a WAV file stream and as Ogg Vorbis in memory, decoded to the end (plainly
// and looping), and decoded whole; each must fail with a text or decode,
// never crash, hang or read outside the data.
#pragma once
#include <cstddef>
#include <cstdint>

struct SoundFuzz_Counts {
    int32_t opened = 0;
    int32_t failed = 0;
    uint64_t decodedBytes = 0;
};

void SoundFuzz_OneInput(const uint8_t* data, size_t size, SoundFuzz_Counts* counts);
