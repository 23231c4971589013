// The builtins of the 2D primitives, draw_path and the primitive a script
// builds vertex by vertex. Coordinates, sizes and amounts are read as singles,
// colours as 32-bit integers, switches as truth values. Main thread only.
#pragma once

// draw_point … draw_healthbar, then draw_path.
void PrimitiveFunctions_Register();
// draw_primitive_begin, draw_primitive_begin_texture, draw_primitive_end, then
// draw_vertex … draw_vertex_texture_colour.
void PrimitiveBuilderFunctions_Register();
