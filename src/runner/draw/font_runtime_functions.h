// The font asset builtins: fonts made at run time (font_add and the sprite
// fonts, the anti-aliasing switch), their queries and deletion, SDF rendering
// and spread, and font effects (their getters are the text family's,
// FontFunctions_Register).
#pragma once
#include <span>

#include "runner/code/builtins.h"

std::span<const BuiltinFunctionEntry> FontRuntimeFunctions_Builtins();
// font_enable_sdf, font_sdf_spread, font_enable_effects: registered by
// FontFunctions_Register in the graphics family, after the font getters.
std::span<const BuiltinFunctionEntry> FontRuntimeFunctions_SDFBuiltins();
// Registers the first list alone (start-up registers it in the asset family's order).
void FontRuntimeFunctions_Register();
