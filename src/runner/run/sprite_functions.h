// The sprite builtins: queries, offsets and boxes, collision masks, loading
// (sprite_add, sprite_add_ext, sprite_replace), surfaces into sprites,
// duplicate, assign, merge, alpha from another sprite, delete, saving frames
// as PNG files, texture residency, speeds and nine-slice settings. They take
// their places in the asset family's order (resource_functions.h).
#pragma once
#include <span>

#include "runner/code/builtins.h"

std::span<const BuiltinFunctionEntry> SpriteFunctions_Builtins();
