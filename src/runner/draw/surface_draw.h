// Drawing a surface: its colour texture as quads through the batch, in the
// draw colour's alpha unless given one. Angles arrive in degrees, turned
// anticlockwise about the drawing position. A missing surface draws nothing
// (Surface_DrawPart says so). Main thread only.
#pragma once
#include <cstdint>

void Surface_Draw(int32_t id, float x, float y);
void Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                     float alpha);
void Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha);
// Corner colours top-left, top-right, bottom-right, bottom-left.
void Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
// Raises "Trying to use non-existing surface." and answers false for a missing surface.
bool Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, uint32_t colour, float alpha);
// Copies of the surface repeated across the area from (x, y), each way that is asked.
void Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool tileX, bool tileY, float areaLeft,
                       float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha);
