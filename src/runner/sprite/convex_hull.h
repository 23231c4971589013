// The convex outline of the opaque pixels of an image, optionally reduced to
// a number of points by merging its shortest edges.
#pragma once
#include <cstdint>
#include <vector>

struct HullPoint {
    float x, y;
};

// Pixels are 0xAARRGGBB rows of `width`; opaque means alpha not 0. Rows from
// trunc(bottom) up to top and columns from trunc(left) to right are read,
// held to the image. With maxPoints above 0 a longer hull is reduced to that
// many points. Empty when no pixel in the box is opaque.
std::vector<HullPoint> ConvexHull_FromPixels(const uint32_t* pixels, int32_t width, int32_t height, float left,
                                             float top, float right, float bottom, int32_t maxPoints);
