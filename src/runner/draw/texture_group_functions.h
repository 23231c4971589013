// The texture and texture-group builtins of the resource family: whether pages
// or groups are ready, prefetching and flushing them, the groups' lists and
// names, loading and unloading groups, their status, the load manager's mode
// and the texture debug level. Main thread only.
#pragma once
#include <span>

#include "runner/code/builtins.h"

// texture_is_ready … texture_debug_messages, registered in the resource order.
std::span<const BuiltinFunctionEntry> TextureGroupFunctions_Builtins();
