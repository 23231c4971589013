// Stack garbage on purpose: fills the stack below the caller with string
// values naming `s` (each slot starting `phase` bytes into a 16-byte step), so
// that a local a function forgets to initialise reads as a reference to it.
// Call the function under test straight after, with nothing in between.
#pragma once
#include <cstddef>
#include <cstring>

#include "runner/core/value.h"

[[gnu::noinline]] inline void LeaveStringsOnStack(RefString* s, size_t phase) {
    alignas(16) unsigned char area[32768];
    RValue v{};
    v.str = s;
    v.kind = KIND_STRING;
    for (size_t at = phase; at + sizeof v <= sizeof area; at += sizeof v) std::memcpy(area + at, &v, sizeof v);
    asm volatile("" : : "r"(area) : "memory");
}
