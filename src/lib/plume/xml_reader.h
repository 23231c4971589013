// XML-like text into element structs under a root struct: a byte-by-byte
// scanner, not a validating parser. Each element is {type: name} with
// `attributes` (a struct of strings, the five predefined entities decoded),
// `children` (an array) and `text` (as written) when it has them; a
// processing instruction is a node {type: "prolog"} kept as its parent's
// `prolog`. Closing tags take the innermost open node off whatever name they
// give; comments, doctype declarations and CDATA run to a '>' preceded by
// '-' and make nothing.
//
// Tokens are cut out where they stand and end at a 0 byte among them; the
// scan itself goes on past it. An attribute with no name before its '=' or
// value takes no value. The caller's bytes are only read.
#pragma once
#include <cstdint>

#include "runner/core/value.h"

// Scans count bytes from data[start] (size is the buffer's). *out (released
// first) becomes the root struct. False, *out undefined, when an error was
// raised (a byte past the buffer's end, a name the struct store refuses, a
// node stored after more closing tags than open ones).
bool PlumeXml_Read(const uint8_t* data, int64_t size, int64_t start, int64_t count, RValue* out);
