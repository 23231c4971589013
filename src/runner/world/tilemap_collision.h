// Collision tests against the solid tiles of one tilemap element: a point, a
// box, an ellipse (given by its box), a segment, and an instance's mask moved
// to a place. A tile is solid when its masked index is not 0 and the image it
// shows at the tilemap's frame is not 0. Precise tests sample the tile's
// image in the collision-mask sprite (the element's, or else its tileset's)
// with the tile's mirror, flip and rotate bits applied, when that sprite has
// precise masks; otherwise the tile's cell counts whole.
//
// Each answers true on a hit and stops there; a list, when given, then
// receives the tilemap reference once. The element is looked up by id in the
// target room. Main thread only.
#pragma once
#include <cstdint>

class CDS_List;
class CInstance;

struct TileQuad {
    float x[4], y[4];  // top-left, top-right, bottom-right, bottom-left
};

// The corners of a tile image (top-left at x0, y0) matched to the corners of
// its cell, after the mirror, flip and rotate bits of the cell word.
TileQuad Tile_MaskQuad(float x0, float y0, int32_t tileWidth, int32_t tileHeight, uint32_t cellWord);

bool Tilemap_PointPlace(float x, float y, int32_t tilemap, CDS_List* list);
bool Tilemap_CollisionRect(float x1, float y1, float x2, float y2, int32_t tilemap, CDS_List* list, bool precise);
bool Tilemap_CollisionEllipse(float x1, float y1, float x2, float y2, int32_t tilemap, CDS_List* list, bool precise);
bool Tilemap_CollisionLine(float x1, float y1, float x2, float y2, int32_t tilemap, CDS_List* list, bool precise);
// The instance's position and bounding box are exactly as before on return.
bool Tilemap_InstancePlace(CInstance* instance, float x, float y, int32_t tilemap, CDS_List* list, bool precise);
