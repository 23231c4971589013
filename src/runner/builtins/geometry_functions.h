// Point and rectangle tests: whether a point lies in a rectangle, triangle or
// circle, and how a rectangle relates to another rectangle, a triangle or a
// circle (0 apart, 1 wholly inside, 2 overlapping). Pure arithmetic: no
// instance or room state. Each test keeps the precision its builtin answers
// in (single for the rectangle and circle forms, double for the triangle's
// barycentric test), so a point on an edge lands where scripts expect it.
#pragma once
#include <cstdint>
#include <span>

#include "runner/code/builtins.h"

// This family's builtins with their registered argument counts, in the order
// the game-world family registers them.
std::span<const BuiltinFunctionEntry> GeometryFunctions_Builtins();

// Barycentric test in double precision: inside when s >= 0, t >= 0 and
// s + t < 1, so the edge opposite the first vertex is left out and the two
// edges through it are kept. A degenerate triangle contains nothing.
bool Geom_PointInTriangle(double px, double py, double x1, double y1, double x2, double y2, double x3, double y3);
// Both rectangles normalised: 1 when the source lies within the destination
// (edges included), 2 when they overlap or touch, else 0.
int32_t Geom_RectangleInRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                                  float dy2);
// (sx1, sy1) is the low corner as given (no normalising): 0 when the nearest
// point of the rectangle lies beyond the radius, 1 when all four corners lie
// within it, else 2.
int32_t Geom_RectangleInCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float r);
// Corners tested in double precision (all inside 1, some 2); with none inside,
// a separating-axis test in single precision over the two box axes and the
// three edge normals (touching counts as apart): 0 when separated, else 2.
int32_t Geom_RectangleInTriangle(double sx1, double sy1, double sx2, double sy2, double x1, double y1, double x2,
                                 double y2, double x3, double y3);
