// Ogg Vorbis sounds made at test time with libvorbisenc: a sine of a known
// frequency, so what is decoded and mixed can be checked by its tone.
#pragma once
#include <cstdint>
#include <vector>

std::vector<uint8_t> MakeOggSine(int32_t rate, int32_t channels, int32_t frames, double hz, float amplitude = 0.5f);
// The same written to a file; false when it cannot be written.
bool WriteOggSine(const char* path, int32_t rate, int32_t channels, int32_t frames, double hz, float amplitude = 0.5f);
