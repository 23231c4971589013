// Fuzz target for the reader of saved rollback frames (rollback_state_fuzz.cpp):
// the input is an instance section, read into standalone instances, then as
// one value. Nothing may crash, hang or read outside the input.
#pragma once
#include <cstddef>
#include <cstdint>

struct RollbackStateFuzz_Counts {
    int32_t loaded = 0;     // inputs read whole as a section
    int32_t instances = 0;  // instances read
};

void RollbackStateFuzz_OneInput(const uint8_t* data, size_t size, RollbackStateFuzz_Counts* counts);
