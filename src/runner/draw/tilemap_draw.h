// Tilemaps and single tiles drawn from their tileset's image. Cells are
// culled to the area being drawn and written straight into the vertex batch
// when the tileset's image lies untrimmed on a resident page (or is a texture
// of its own); a trimmed image, or a page still loading (its placeholder
// stands in), is drawn tile by tile through the page-entry drawing. Main
// thread only.
#pragma once
#include <cstdint>

class CBackground;
struct CLayerTilemapElement;

// Draws the tilemap with its tileset (nothing for a null one) at (x, y) (the
// layer's offset plus the tilemap's) at the depth, its cells masked by its
// own mask and the global tile mask. `rect` (left, top, right, bottom) is the
// area being drawn; with `cull` false every cell is drawn.
void TilemapElement_Draw(const float rect[4], const CBackground* tileset, const CLayerTilemapElement* tilemap, float x,
                         float y, float depth, bool cull);

// One cell word of the tileset at (x, y) and the depth, in the draw colour and
// alpha; the word is masked by the global tile mask only, the frame wraps
// into the tileset's frames. Nothing for a null tileset.
void Tile_Draw(const CBackground* tileset, uint32_t cell, float frame, float x, float y, float depth);
