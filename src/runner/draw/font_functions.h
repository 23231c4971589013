// The text and font builtins of the graphics family: drawing and measuring
// text, the text state (font and alignment), and the font getters. Main
// thread only.
#pragma once
#include <cstdint>

// font_get_uvs, font_get_info, font_cache_glyph: the sprite getters'
// neighbours in the graphics group.
void FontFunctions_RegisterGlyphGetters();
// font_get_texture … font_get_sdf_spread, then font_enable_sdf … font_enable_effects.
void FontFunctions_Register();
// draw_get_font … string_height_ext (the texture builtins come between).
void FontFunctions_RegisterText();

// The entries compiled scripts call in place of the builtins of the same name.
void draw_set_font_direct(int32_t font);
void draw_set_halign_direct(int32_t align);
void draw_set_valign_direct(int32_t align);
