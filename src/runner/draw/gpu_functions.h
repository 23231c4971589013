// The gpu builtins: the render and sampler states of the render-state manager
// one by one, pushed and popped, and as a ds_map; the draw depth, the scissor
// and the sprite-culling switch; draw_flush and draw_texture_flush.
#pragma once

// The "3D.." family: sets the draw colour word to opaque white and the
// matrix stack to its base, then registers the matrix builtins, the flush
// builtins, the matrix stack, the gpu setters and getters, the state builtins
// and the light builtins, 127 in their fixed order.
void Graphics3DFunctions_Register();
