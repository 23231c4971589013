// The MessagePack decoder, for the reader's functions and its benchmark.
#pragma once
#include <cstdint>

#include "lib/plume/native.h"

namespace plume {

// One value at the cursor into out (fresh); the cursor ends behind it.
// `depth` counts the maps and arrays around it.
void ReadMessagePackValue(Cursor& c, int32_t depth, RValue* out);
// The payloads after a type byte and its count or length n.
void ReadMessagePackStruct(Cursor& c, int32_t depth, uint64_t n, RValue* out);
void ReadMessagePackArray(Cursor& c, int32_t depth, uint64_t n, RValue* out);
void ReadMessagePackString(Cursor& c, uint64_t n, RValue* out);
void ReadMessagePackBin(Cursor& c, uint64_t n, RValue* out);
void ReadMessagePackExt(Cursor& c, uint64_t n, RValue* out);

}  // namespace plume
