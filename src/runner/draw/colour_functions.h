// The colour builtins (make_colour_*, colour_get_*, merge_colour and their
// "color" spellings). Results are reals without an alpha byte.
#pragma once
#include <cstdint>

void ColourFunctions_Register();

// The entries compiled scripts call in place of the builtins of the same name.
int32_t colour_get_red_direct(int32_t colour);
int32_t colour_get_green_direct(int32_t colour);
int32_t colour_get_blue_direct(int32_t colour);
// No masking, as make_colour_rgb: a channel above 255 spills into the next.
int32_t make_colour_rgb_direct(int32_t red, int32_t green, int32_t blue);
