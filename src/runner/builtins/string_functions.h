// The string builtins that build texts and read characters.
//
// Texts are UTF-8, walked character by character by the lead-byte rule
// (base/utf8.h) and never past their terminator. Positions count characters
// from 1, except in the three byte builtins. Every result is a new string,
// unless a builtin hands back its string argument as it is.
#pragma once
#include <cstdint>
#include <span>

#include "runner/code/builtins.h"
#include "runner/core/value.h"

// This family's builtins with their registered argument counts, in no
// particular order (ValueFunctions_Register puts them in theirs).
std::span<const BuiltinFunctionEntry> StringFunctions_Builtins();

// The body of `string` (escape on) and `@@string@@` (escape off): a value that
// is not a string gives its text; a lone string gives itself; a string and
// more values is a format whose "{n}" placeholders take the values' texts.
void String_FromArguments(RValue& result, int argc, RValue* args, bool escape);

// string_byte_at for compiled code: byte position-1 of the text, the position
// clamped into it, as an unsigned value; 0 for the empty text.
double String_ByteAt(const char* text, int32_t position);
