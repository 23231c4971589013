// The string builtins that search, replace, split, trim and change case.
//
// Matching compares the needle's bytes with the text's, tried only where a
// character starts by the lead-byte walk (runner/base/utf8.h); positions
// count characters from 1, and 0 means not found. Every walk ends at the
// text's terminator, however malformed the text is.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "runner/code/builtins.h"

struct ArrayRecord;

// This family's builtins with their registered argument counts, in no
// particular order (ValueFunctions_Register puts them in theirs).
std::span<const BuiltinFunctionEntry> StringSearchFunctions_Builtins();

// result (holding nothing counted) becomes a new string: text with the first
// occurrence of needle, or with all, left to right, replaced. Replacements are
// not searched again. An empty needle gives a copy of the text.
void String_Replace(RValue* result, const char* text, const char* needle, const char* replacement, bool all);

// The two-argument trims over text[0, length), stepping over the array's
// strings, each time the first that matches in array order, until none does
// (empty strings match nothing): the start version gives the byte length of
// the prefix stepped over, the end version the byte length left once the
// suffix is cut. -1 when an element is not a string.
int64_t String_TrimStartSubstrings(const char* text, size_t length, const ArrayRecord* substrings);
int64_t String_TrimEndSubstrings(const char* text, size_t length, const ArrayRecord* substrings);
