// The array builtins: length, get and set, push, pop, insert, delete, resize, copy, concat and equals.
#pragma once
#include <span>

#include "runner/code/builtins.h"

// This family's builtins with their registered argument counts, in no
// particular order (ValueFunctions_Register puts them in theirs).
std::span<const BuiltinFunctionEntry> ArrayFunctions_Builtins();
