// The layer family's tilemap builtins (layer_tilemap_*, tilemap_*, the cell
// word builtins tile_set_* and tile_get_*) and draw_tile and draw_tilemap.
// Main thread only.
#pragma once

void LayerFunctions_Register();
