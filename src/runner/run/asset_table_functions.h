// The builtins over the object, path and timeline tables, and the two
// tile-set queries (which the layer family registers).
#pragma once
#include <span>

#include "runner/code/builtins.h"

std::span<const BuiltinFunctionEntry> ObjectFunctions_Builtins();
std::span<const BuiltinFunctionEntry> PathFunctions_Builtins();
std::span<const BuiltinFunctionEntry> TimelineFunctions_Builtins();
std::span<const BuiltinFunctionEntry> TilesetFunctions_Builtins();
