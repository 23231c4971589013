// Fuzz target for the UILR reader (uilr_fuzz.cpp): the input is a data file
// whose first UILR chunk is read into UI layers; what loads is then walked as
// a layout walks it (nodes, panels, elements, their structs) and freed.
// Nothing may crash, hang or read outside the image, and nothing is left
// behind: a refused chunk frees all it had built.
#pragma once
#include <cstddef>
#include <cstdint>

struct UilrFuzz_Counts {
    int32_t loaded = 0;    // inputs the reader accepted
    int32_t elements = 0;  // elements read
};

void UilrFuzz_OneInput(const uint8_t* data, size_t size, UilrFuzz_Counts* counts);
