// The 2D primitives: each turns its coordinates into vertices reserved in the
// batch (Graphics_AllocVerts), drawn with the white page so that all 2D
// drawing shares the textured path. Pixel offsets are added as each primitive
// says; every vertex takes the draw depth as z. Colours are colour words; the
// colour variants give each colour the draw alpha, the others use the draw
// colour word as it stands. Main thread only.
#pragma once
#include <cstdint>

void Draw_Point(float x, float y);
void Draw_PointColour(float x, float y, uint32_t colour);
void Draw_Line(float x1, float y1, float x2, float y2);
void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2);
// A quad along the line; nothing for a line of length 0.
void Draw_LineWidth(float x1, float y1, float x2, float y2, float width);
void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t colour1, uint32_t colour2);
// Shaft and a head at (x2, y2) at most `size` long; nothing for a length of 0.
void Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
// Corners top-left c1, top-right c2, bottom-right c3, bottom-left c4.
void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          bool outline);
// The radii are corner diameters.
void Draw_RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline);
void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre, uint32_t edge,
                          bool outline);
// Colours as given.
void Draw_RoundRectCore(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre, uint32_t edge,
                        bool outline);
void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                         uint32_t c3, bool outline);
void Draw_Circle(float x, float y, float radius, bool outline);
void Draw_CircleColour(float x, float y, float radius, uint32_t centre, uint32_t edge, bool outline);
void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void Draw_EllipseColourAlpha(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);
// Colours as given.
void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);
// Raised when up is exactly 1, else sunk; a bevel of 2 pixels.
void Draw_Button(float x1, float y1, float x2, float y2, float up);
// amount 0..100; direction 0 grows right, 1 left, 2 down, 3 up.
void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minColour,
                    uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack, bool showBorder);
