// The motion builtins: an instance's code sets or adds to its motion, aims at
// a point, snaps, wraps around the room, jumps to a random free place, slides
// along obstacles (move_and_collide), measures distances and starts or ends
// its path. The collision-aware moves (contact, outside, bounce, towards) are
// the placement cores of world/collision_query.h.
//
// Every one of them acts on the calling instance, and refuses any other
// caller (a struct's method, the global object) with its message before it
// reads or writes anything of it. Main thread only.
#pragma once
#include <span>

#include "runner/code/builtins.h"

// This family's builtins with their registered argument counts
// (GameFunctions_Register puts them in their places).
std::span<const BuiltinFunctionEntry> MotionFunctions_Builtins();

// The box gap of two instances in single precision: per axis the distance
// between the nearer edges when the boxes do not overlap on it, else 0.
float Instance_BoxDistance(class CInstance* a, class CInstance* b);
