// The string builtins that build texts and read characters.
#pragma once
#include <span>

#include "runner/code/builtins.h"

// This family's builtins with their registered argument counts, in no
// particular order (ValueFunctions_Register puts them in theirs).
std::span<const BuiltinFunctionEntry> StringFunctions_Builtins();
