// The text and font builtins of the graphics family: drawing and measuring
// text, the text state (font and alignment), and the font getters. Main
// thread only.
#pragma once
#include <cstdint>

// draw_get_font … string_height_ext and the font getters (font_get_info …
// font_get_sdf_spread).
void FontFunctions_Register();

// The entries compiled scripts call in place of the builtins of the same name.
void draw_set_font_direct(int32_t font);
void draw_set_halign_direct(int32_t align);
void draw_set_valign_direct(int32_t align);
