// The drawing builtins of the graphics family. The family is registered group
// by group in its fixed order (GraphicsFunctions_Register); each registrar
// here adds one group or one part of a group. Main thread only.
#pragma once
#include <cstdint>

struct RValue;

// draw_getpixel, draw_getpixel_ext, the draw colour and alpha, the colour
// builtins, the clears, the primitives, draw_path, the circle precision and
// the primitive built vertex by vertex (draw_getpixel …
// draw_vertex_texture_colour). Also puts the draw colour to opaque white and
// the drawing switches to their start values: it runs once as a game loads.
void DrawFunctions_Register();
// shader_enable_corner_id (after the sprite drawing builtins).
void DrawFunctions_RegisterCornerId();
// draw_enable_skeleton_blendmodes, draw_get_enable_skeleton_blendmodes,
// draw_enable_skeleton_blend_override, draw_get_enable_skeleton_blend_override.
void DrawFunctions_RegisterSkeletonSwitches();
// draw_enable_swf_aa, draw_set_swf_aa_level, draw_get_swf_aa_level and the
// same three of svg.
void DrawFunctions_RegisterVectorSwitches();

// The view being drawn (view_current), through which draw_getpixel maps room
// coordinates to pixels. Start-up installs it; view 0 while none is.
void DrawFunctions_SetViewReader(int32_t (*viewCurrent)());

// draw_getpixel's answer from draw_getpixel_ext's: a number keeps its colour
// bits (the integer part's low 24 bits), an array its first three elements.
void Draw_DropPixelAlpha(RValue* value);
