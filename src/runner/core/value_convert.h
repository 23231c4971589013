// Conversions of values to machine types, and the string parsers behind them.
//
// Every conversion accepts every kind: what has a numeric meaning converts,
// strings are parsed, anything else raises its worded error through
// Error_Raise and converts to 0 (a string that failed to parse gives what the
// parser produced). A string value with no record or no text converts to 0
// without an error.
#pragma once
#include <cstdint>

#include "runner/core/value.h"

// Strict parsing (on by default; options word bit 31 turns it off): a text
// that is a number only when its trailing characters are ignored is refused.
extern bool g_StrictParsing;

// Truncation toward zero as the machine does it: out of range (and NaN) gives
// the lowest integer.
inline int32_t Double_TruncToInt32(double x) {
    if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
    return INT32_MIN;
}
inline int64_t Double_TruncToInt64(double x) {
    if (x >= -9223372036854775808.0 && x < 9223372036854775808.0) return static_cast<int64_t>(x);
    return INT64_MIN;
}

double RValue_ToRealSlow(const RValue* v);
int32_t RValue_ToInt32Slow(const RValue* v);
// Numbers convert inline; every other kind goes through the full table.
inline double RValue_ToReal(const RValue* v) { return v->kind == KIND_REAL ? v->real : RValue_ToRealSlow(v); }
inline int32_t RValue_ToInt32(const RValue* v) {
    return v->kind == KIND_REAL ? Double_TruncToInt32(v->real) : RValue_ToInt32Slow(v);
}
int64_t RValue_ToInt64(const RValue* v);
bool RValue_ToBool(const RValue* v);
// A pointer-sized integer, never an address to follow: a string converts by
// reading its text as hexadecimal, so any text names any number. Code that
// needs a real pointer takes it from a value of kind ptr only.
intptr_t RValue_ToPtr(const RValue* v);

// "0b" and "0x" prefixes with digit groups, else the C library's decimal
// conversion; fail when nothing was converted or, when strict, when any
// character remains. The output holds what was converted, even on failure.
bool String_ParseReal(const char* text, double* out);
bool String_ParseInt64(const char* text, int64_t* out);
// Fails whenever any character remains, strict or not.
bool String_ParseInt32(const char* text, int32_t* out);
// A number (true when above 0.5), or "true" / "false" in any case.
bool String_ParseBool(const char* text, bool* out);

// Character tests of the object runtime's text-to-number conversion.
bool Char_IsDigitOfBase(int32_t c, int32_t base);
bool Char_IsNumberSpace(uint32_t codePoint);
// Exponent bits all ones: an infinity or a NaN.
bool Double_IsNonFinite(double x);
