// The object runtime's conversion of a value to a number: what the number
// argument readers use for text and what struct arithmetic builds on.
#pragma once
#include <cstdint>

#include "runner/core/value.h"

// Conversion results.
enum : int32_t {
    JS_CONVERT_OK = 0,
    JS_CONVERT_FAILED = 1,
    JS_CONVERT_EXCEPTION = 2,  // a script exception became pending while a method ran
};

// out becomes a number (an int64 for a hexadecimal text above 2147483647, or
// any hexadecimal text when forceInt64 is set). Numbers and bools copy their
// number; int32 and references give their 32-bit payload; int64 its number;
// null and undefined 0; an instance its id. Text: white space around the
// number is allowed; "0x"/"0X" hexadecimal, "Infinity" with an optional sign,
// or a decimal number; the empty text is 0. Text that is not a number gives
// the int64 maximum and fails. Other structs convert their primitive value
// ("valueOf", then "toString"); every other kind fails with out 0. out holds nothing counted on entry.
int32_t JS_ToNumber(RValue* out, const RValue* value, bool forceInt64);
