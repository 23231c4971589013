// The MessagePack decoder, for the reader's functions and its benchmark.
#pragma once
#include <cstdint>

#include "kvl/kvl.h"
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

// The 8-byte scratch buffer of a flip function (0 the reader's, 1 the
// writer's: each script's own static), made on its first call of a run and
// kept for the run.
int32_t MessagePackFlipBuffer(const kvl::Frame& f, int which);

}  // namespace plume
