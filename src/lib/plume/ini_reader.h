// INI text into a struct of sections, each a struct of its keys: one pass
// over a counted run of bytes, no error of its own. Comments start with ";"
// outside values (inside a value ";" ends it); pairs before the first header
// are dropped; a header met again selects the same section; a key given
// twice keeps its later value. Unquoted values become numbers where `real`
// reads them and conversion is asked for; backslashes in values escape the
// next character.
//
// A key with nothing before its "=" is the empty name (the struct store
// refuses it, as it refuses "[]"), and a value that starts with ";" is the
// empty string: nothing is read from outside the pair. The caller's bytes
// are only read.
#pragma once
#include <cstdint>

#include "runner/core/value.h"

// Reads count bytes from data[start] (size is the buffer's). *out (released
// first) becomes the root struct. False, *out undefined, when an error was
// raised (a byte past the buffer's end, a name the struct store refuses).
bool PlumeIni_Read(const uint8_t* data, int64_t size, int64_t start, int64_t count, bool tryReal, RValue* out);
