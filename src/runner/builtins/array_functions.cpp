#include "runner/builtins/array_functions.h"

std::span<const BuiltinFunctionEntry> ArrayFunctions_Builtins() { return {}; }
