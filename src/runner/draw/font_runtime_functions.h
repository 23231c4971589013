// The font asset builtins: fonts made at run time (font_add and the sprite
// fonts, the anti-aliasing switch), their queries and deletion, SDF rendering
// and spread, and font effects (their getters are the text family's,
// FontFunctions_Register).
#pragma once
#include <span>

#include "runner/code/builtins.h"

std::span<const BuiltinFunctionEntry> FontRuntimeFunctions_Builtins();
// Registers them alone (start-up registers them in the asset family's order).
void FontRuntimeFunctions_Register();
