// Fuzz target for the debug side file (side_file_fuzz.cpp): the input is a
// ".zzdebug" image, read as the loader reads it; every code index's source
// text and line table is then looked up at several bytecode offsets, its
// lines mapped and fetched, and its line table listed as if it were
// bytecode. Nothing may crash, hang or read outside the image.
#pragma once
#include <cstddef>
#include <cstdint>

struct SideFileFuzz_Counts {
    int32_t read = 0;    // images whose chunks were used
    int32_t mapped = 0;  // code indexes with a source and a line table
};

void SideFileFuzz_OneInput(const uint8_t* data, size_t size, SideFileFuzz_Counts* counts);
