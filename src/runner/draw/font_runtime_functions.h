// The builtins of fonts made at run time: font_add and the sprite fonts, the
// anti-aliasing switch, SDF rendering and spread, and font effects (their
// getters are the text family's, FontFunctions_Register).
#pragma once

void FontRuntimeFunctions_Register();
