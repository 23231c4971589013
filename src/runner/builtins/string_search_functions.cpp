#include "runner/builtins/string_search_functions.h"

std::span<const BuiltinFunctionEntry> StringSearchFunctions_Builtins() { return {}; }
