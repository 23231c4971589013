// Paths as far as instances follow them: points with a speed percentage,
// joined by straight segments, and the path table. Smooth paths and the PATH
// chunk come with the paths work; until then every path is straight.
#pragma once
#include <cstdint>
#include <vector>

struct CPathPoint {
    float x, y;
    float speed;  // percent
};

class CPath {
public:
    // Replaces the points and recomputes the length.
    void SetPoints(const CPathPoint* points, int32_t count);
    // The point at fraction t (clamped to 0..1) of the length: x, y and the
    // point speed interpolated between the neighbouring points.
    void GetPosition(float t, float* x, float* y, float* speed) const;
    float XPosition(float t) const;
    float YPosition(float t) const;

    std::vector<CPathPoint> points;
    std::vector<float> distances;  // distance from the first point to each point
    float length = 0;              // 0 or less: an empty path
    bool closed = false;
};

// The path of an index, null when out of range or deleted.
CPath* Path_Find(int32_t index);
// Appends a path (the table takes ownership) and returns its index.
int32_t Path_Add(CPath* path);
// Frees every path; the table is empty afterwards.
void Path_Init();
