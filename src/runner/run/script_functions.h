// The script builtins: script_execute, script_execute_ext, script_exists and
// script_get_name.
#pragma once
#include <span>

#include "runner/code/builtins.h"

std::span<const BuiltinFunctionEntry> ScriptFunctions_Builtins();
