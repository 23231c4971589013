// A copy of a value that does not wait on how its writer stored it.
#pragma once
#include <cstdint>
#include <cstring>

#include "runner/core/value.h"

// Copies a value as two 8-byte words read field by field. One 16-byte load of
// a value its writer stored in pieces (payload, flags, kind) waits until every
// piece has landed; loads the size of the stores are forwarded from them.
[[gnu::always_inline]] inline void RValue_CopyBits(RValue* target, const RValue* source) {
    uint64_t lo = static_cast<uint64_t>(source->i64);
    uint64_t hi = source->flags | (uint64_t{source->kind} << 32);
    asm("" : "+r"(lo), "+r"(hi));  // kept in two general registers, not joined into one vector move
    std::memcpy(target, &lo, sizeof lo);
    std::memcpy(reinterpret_cast<char*>(target) + 8, &hi, sizeof hi);
}
