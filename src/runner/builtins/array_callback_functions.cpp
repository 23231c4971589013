#include "runner/builtins/array_callback_functions.h"

std::span<const BuiltinFunctionEntry> ArrayCallbackFunctions_Builtins() { return {}; }
