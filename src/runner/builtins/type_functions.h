// Type tests (is_*), typeof, instanceof and is_instanceof, the explicit
// conversions (real, bool, int64, ptr, handle_parse) and the weak-reference
// builtins, as one family of the maths routine's fixed order.
#pragma once
#include <span>

#include "runner/code/builtins.h"

std::span<const BuiltinFunctionEntry> TypeFunctions_Builtins();
