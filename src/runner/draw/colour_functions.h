// The colour builtins (make_colour_*, colour_get_*, merge_colour and their
// "color" spellings). Results are reals without an alpha byte.
#pragma once

void ColourFunctions_Register();
