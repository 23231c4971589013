// A value as text that tells every difference apart: kind, flags and the
// payload's bits, or the text of a string.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "runner/core/refstring.h"
#include "runner/core/value.h"

inline std::string Describe(const RValue& v) {
    char head[64];
    std::snprintf(head, sizeof head, "kind %u flags %x ", RValue_GetKind(&v), v.flags);
    if (RValue_GetKind(&v) == KIND_STRING) return head + std::string(RValue_StringText(&v));
    uint64_t bits;
    std::memcpy(&bits, &v.i64, sizeof bits);
    return head + std::to_string(bits);
}
