// PNG files written from RGBA pixels: 8 bits per channel, colour type 6, no
// interlacing, no chunks beyond the image's own. A save never leaves a
// half-written file where a good one was: the image goes to a temporary file
// beside it, which replaces the target only once it is complete.
#pragma once
#include <cstdint>
#include <vector>

// The PNG file of width x height pixels (red, green, blue, alpha; rows
// top-first and packed) as bytes in `out`; false (logged) when libpng fails.
bool PNG_Encode(const uint8_t* rgba, int32_t width, int32_t height, std::vector<uint8_t>* out);
// Writes width x height pixels (red, green, blue, alpha; rows top-first and
// packed) to `path`, creating the folders on the way. False when the file
// cannot be made or written (logged); the previous file is then untouched.
bool PNG_WriteFile(const char* path, const uint8_t* rgba, int32_t width, int32_t height);
