// Value helpers the graphics builtins share with other modules. Main thread
// only (arrays and structs belong to the collector). Unasserted: values are converted per argument.
#pragma once
#include <cstdint>

struct RValue;

// Copies the payload of a string, array or struct value into `destination`,
// whose kind the caller has set, taking the reference the copy needs; other
// kinds are copied as they are. The same copy the interpreter makes.
void RValue_CopyRefCountedAlt(RValue* destination, const RValue* source);

// Makes `result` (a fresh value: nothing is released) a new array of `count`
// elements from `count` pairs (double real, const char* text) that follow:
// element i is a copy of the text when it is not null, else the real.
void RValue_CreateMixedArray(RValue* result, int32_t count, ...);
