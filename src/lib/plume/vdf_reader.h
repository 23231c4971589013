// VDF text (quoted keys and values, nested blocks in braces, // and /* */
// comments) into a tree of structs. Every value is a string or a struct:
// nothing is converted. Strings without escapes are taken as they stand;
// \n, \r, \t and \u decode, a backslash before anything else keeps it.
//
// A "}" with no block open raises the reader's "Found unexpected }" rather
// than closing the root. The caller's bytes are only read.
#pragma once
#include <cstdint>

#include "runner/core/value.h"

// Reads data[start] up to rangeEnd (size is the buffer's), stopping at a 0
// byte. *out (released first) becomes the root struct; *end the position
// where reading stopped (rangeEnd, or just after the 0 byte). False, *out
// undefined, when an error was raised.
bool PlumeVdf_Read(const uint8_t* data, int64_t size, int64_t start, int64_t rangeEnd, RValue* out, int64_t* end);
