// The vertex_format builtins over the format builder and table of
// gfx/vertex_format.h.
#pragma once

// Registers them in their fixed order (the "Shaders.." family, after the shaders').
void VertexFormatFunctions_Register();
