// Sprite drawing: the CSprite draw methods (frame choice, culling, the hand-
// off to the page-entry drawers and to the nine-slice drawing) and the
// sprite drawing builtins. Vector and skeletal sprites have no drawers yet
// and draw nothing. Main thread only.
#pragma once
#include <cstdint>

class CInstance;
class CSprite;
struct CNineSliceData;

// Culling (the switch is Graphics_SetSpriteCull's, gfx/surface.h): a sprite
// whose bounding sphere lies outside the view frustum is not drawn.
// Whether a sphere placed through the world matrix may be visible.
bool Sprite_IsSphereVisible(float x, float y, float z, float radius);

// The instance a sprite is being drawn for (skeletal drawing reads it), or null.
CInstance* Sprite_DrawingInstance();

// The nine-slice drawing of a frame: placement 0 puts the sprite's origin
// (scaled) at (x, y), 1 the box's top-left corner; a negative size mirrors.
void NineSlice_Draw(CNineSliceData* data, float x, float y, float width, float height, float angle, uint32_t colour,
                    float alpha, int32_t frame, const CSprite* sprite, int32_t placement);

// draw_sprite, draw_sprite_ext, draw_sprite_general, draw_sprite_part,
// draw_sprite_part_ext, draw_sprite_pos, draw_sprite_stretched,
// draw_sprite_stretched_ext, draw_sprite_tiled, draw_sprite_tiled_ext, draw_self.
void SpriteDrawFunctions_Register();
