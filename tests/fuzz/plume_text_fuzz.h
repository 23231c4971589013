// Fuzz target for the data-format library's text readers
// (plume_text_fuzz.cpp): the input's first byte picks the reader (JSON, INI,
// VDF, XML or YAML, by its value modulo 5) and its second the start offset
// within the rest, which is the text. Raised errors are caught as scripts
// catch them. Nothing may crash, hang, recurse without bound or read
// outside the text.
#pragma once
#include <cstddef>
#include <cstdint>

struct PlumeTextFuzz_Counts {
    int32_t read = 0;    // inputs a reader accepted
    int32_t raised = 0;  // inputs that ended in a raised error or a script exception
};

void PlumeTextFuzz_OneInput(const uint8_t* data, size_t size, PlumeTextFuzz_Counts* counts);
