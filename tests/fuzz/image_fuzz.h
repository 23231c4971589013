// Fuzz target for the image decoders (image_fuzz.cpp): any bytes are decoded
// as the image kind they start with, and must be refused or decode to pixels
// of the size they report, never crash, hang or leak.
#pragma once
#include <cstddef>
#include <cstdint>

struct ImageFuzz_Counts {
    int32_t decoded = 0;
    uint32_t checksum = 0;
};

void ImageFuzz_OneInput(const uint8_t* data, size_t size, ImageFuzz_Counts* counts);
