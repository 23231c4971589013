// Sprite drawing: the draws of a sprite (frame choice, culling, the hand-off
// to the page-entry drawers and to the nine-slice drawing) and the sprite
// drawing builtins. Vector and skeletal sprites have no drawers yet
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

// The draws of a sprite. Sub-images are floored and wrapped into the frames;
// angles in degrees; colours red in the low byte. Failures are printed,
// nothing is raised but the nine-slice refusal of the part, general, pos and
// tiled draws.
void Sprite_DrawExt(CSprite* sprite, double subImage, float x, float y, float xscale, float yscale, float angle,
                    uint32_t colour, float alpha);
void Sprite_Draw(CSprite* sprite, double subImage, float x, float y);
void Sprite_DrawInstance(CSprite* sprite, CInstance* instance);
void Sprite_DrawInstanceExt(CSprite* sprite, CInstance* instance);
void Sprite_DrawGeneral(CSprite* sprite, double subImage, float left, float top, float w, float h, float x, float y,
                        float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                        float alpha);
void Sprite_DrawPart(CSprite* sprite, double subImage, float left, float top, float w, float h, float x, float y,
                     float xscale, float yscale, uint32_t colour, float alpha);
void Sprite_DrawPos(CSprite* sprite, double subImage, float x1, float y1, float x2, float y2, float x3, float y3,
                    float x4, float y4, uint32_t colour, float alpha);
void Sprite_DrawStretched(CSprite* sprite, double subImage, float x, float y, float w, float h, uint32_t colour,
                          float alpha);
void Sprite_DrawTiled(CSprite* sprite, double subImage, float x, float y, float xscale, float yscale, bool htiled,
                      bool vtiled, float areaX, float areaY, float areaW, float areaH, uint32_t colour, float alpha);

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
