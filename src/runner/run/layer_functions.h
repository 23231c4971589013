// The layer family: layers, their elements of every kind, tilemaps and tile
// words, draw_tile and draw_tilemap, registered in their fixed order.
// Main thread only.
#pragma once

void LayerFunctions_Register();
