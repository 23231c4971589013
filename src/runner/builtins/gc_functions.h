// The gc_* builtins over the collector's own controls and statistics.
#pragma once
#include <span>

#include "runner/code/builtins.h"

std::span<const BuiltinFunctionEntry> GCFunctions_Builtins();
