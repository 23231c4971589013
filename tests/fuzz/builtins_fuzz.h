// Fuzz target for the maths, string and array builtins: the input's bytes pick
// builtins and argument lists from a pool of hostile values (NaN, infinities,
// huge and negative numbers, malformed and cut-short UTF-8, placeholders,
// arrays that contain themselves, raw pointers, structs and methods) and call
// them as compiled code does. Every call must raise its error or return,
// never crash, hang or leak.
#pragma once
#include <cstddef>
#include <cstdint>

struct BuiltinsFuzz_Counts {
    int32_t calls = 0;
    int32_t raised = 0;
    uint64_t results = 0;  // the calls' results folded in order
};

void BuiltinsFuzz_OneInput(const uint8_t* data, size_t size, BuiltinsFuzz_Counts* counts);
