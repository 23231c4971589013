// Fuzz target for the extension chunk's reader (runner/ext/extension_chunk):
// the input is a whole data image whose bytes from offset 16 on are the EXTN
// payload (as after the FORM and chunk headers of a data file), so that record offsets and text references can point anywhere in
// it, before it or past it. Nothing may crash or read outside the image, and
// a chunk it accepts must give a table no larger than its bytes allow.
#pragma once
#include <cstddef>
#include <cstdint>

struct ExtnFuzz_Counts {
    int64_t accepted = 0;
    int64_t packages = 0;
    int64_t functions = 0;
};

// False when an accepted chunk gave more records than its bytes can hold.
bool ExtnFuzz_OneInput(const uint8_t* data, size_t size, ExtnFuzz_Counts* counts);
