// The collision, placement and position builtins: argument decoding, the
// dispatch of a target (a number, an instance, object or tilemap reference,
// or an array of them), the list forms and their ordering; the cores are
// world/collision_query.h and world/tilemap_collision.h.
#pragma once
#include <cstdint>
#include <span>

#include "runner/code/builtins.h"

class CInstance;
struct RValue;

// This family's builtins with their registered argument counts
// (GameFunctions_Register puts them in their places).
std::span<const BuiltinFunctionEntry> CollisionFunctions_Builtins();

// The first hit of self (an instance) moved to (x, y) against the target
// value args[index],
// as a reference value (an instance, or the tilemap reference given), or -1
// when nothing is met. Number targets -1 and -2 are the calling and the other
// instance. A reference of another type raises "Collision test being called
// with handle that isn't a tilemap, instance or object %d\n" and is then read
// as a number.
int64_t Instance_PlaceTarget(CInstance* self, CInstance* other, float x, float y, const RValue* args, int32_t index);

// The collision space a builtin acts in for its caller: self's when self is
// an instance, else that of the instance the running code is for, else 0.
int32_t Builtin_CallerSpace(CInstance* self);
