#include "runner/builtins/math_functions.h"

std::span<const BuiltinFunctionEntry> MathFunctions_Builtins() { return {}; }
