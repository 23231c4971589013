// Fuzz target for the readers of sequences, animation curves and asset tags
// (sequence_fuzz.cpp): the input's first byte picks the reader (ACRV, SEQN or
// TAGS, by its value modulo 3), the rest is a data file whose first chunk of
// that tag is read (nothing when the container does not hold). What loads is then used as a game uses it: links
// followed, the keyframe under a head found, curves evaluated, functions bound.
// Nothing may crash, hang or read outside the image.
#pragma once
#include <cstddef>
#include <cstdint>

struct SequenceFuzz_Counts {
    int32_t loaded = 0;  // inputs a reader accepted
    int32_t tracks = 0;  // tracks read
};

void SequenceFuzz_OneInput(const uint8_t* data, size_t size, SequenceFuzz_Counts* counts);
