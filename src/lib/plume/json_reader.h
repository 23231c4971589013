// JSON text into structs and arrays: one pass over the bytes with an
// explicit stack of the open containers (no recursion, so any depth reads).
// Beyond strict JSON: // and /* */ comments between tokens, a comma before a
// closing bracket, control characters as white space, bare tokens in any
// number form `real` reads. Objects become structs, arrays arrays, true and
// false bools, null undefined, every other bare token a real.
//
// Escaped surrogate pairs become one 4-byte UTF-8 character and a lone half
// U+FFFD. The caller's bytes are only read.
#pragma once
#include <cstdint>

#include "runner/core/value.h"

// Reads from data[start] up to the first 0 byte or to size. *out (released
// first) becomes the first container opened at the top level, or undefined;
// *end the position where reading stopped (just after the 0 byte that ended
// the text, or size). False, *out undefined, when an error was raised.
bool PlumeJson_Read(const uint8_t* data, int64_t size, int64_t start, RValue* out, int64_t* end);
