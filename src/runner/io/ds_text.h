// The ds text form: a container as the hexadecimal text of a little-endian
// byte stream that starts with a format number (kind digit x 100 + version:
// 103 stack, 203 queue, 303 list, 403 map, 503 priority, 603 grid). Writers
// produce version 3; readers take versions 1 to 3, a legacy value encoding on
// request, and (maps only) the older colon-and-comma text. The containers'
// Write and Read members (declared with each container) are defined in
// ds_text.cpp on top of these two. A Write answers null, with the error
// "<builtin> :: arrays nested deeper than <limit>" raised, when a value holds
// arrays nested deeper than kDsTextMaxDepth: such a text would not read back.
//
// What a text may hold is untrusted:
// - counts beyond what the rest of the text could hold (at least 4 bytes a
//   value) are cut to that, and negative counts read as 0, so a short text
//   never makes a large allocation;
// - arrays nested deeper than kDsTextMaxDepth read as undefined from there on,
//   and the rest of the text is skipped;
// - a pointer never comes back as a pointer: it reads as an int64 of the same
//   bits;
// - value kinds no version writes become undefined.
#pragma once
#include <cstdint>

#include "runner/core/value.h"

class CByteStream;

// Arrays inside a container's cell, as deep as any value walk goes.
constexpr int32_t kDsTextMaxDepth = kValueMaxNesting;

enum class DsTextMode : int32_t { Current, Version2, Version1, Legacy };

// Appends the value in the version-3 encoding: the low 24 bits of the kind,
// then the payload. Kinds without one (vec3, struct, vec4, vec44, accessor,
// null, iterator, unset) print "Attempting to WriteValue for unsupported type
// %d\n" on the system console and write the kind alone. False, with the error
// raised and the stream left unfinished, for arrays nested too deep.
bool DsText_WriteValue(CByteStream* stream, const RValue* value);
// Reads one value into out (released first).
void DsText_ReadValue(RValue* out, CByteStream* stream, DsTextMode mode);

// The format number's version as a mode, false when the number is not one of
// the kind digit's three.
bool DsText_ModeOf(int32_t formatNumber, int32_t kindDigit, bool legacy, DsTextMode* mode);
