#include "runner/world/path.h"

#include <cmath>

namespace {
std::vector<CPath*> g_paths;
}

void CPath::SetPoints(const CPathPoint* p, int32_t count) {
    points.assign(p, p + (count > 0 ? count : 0));
    distances.assign(points.size(), 0.0f);
    length = 0;
    for (size_t i = 1; i < points.size(); ++i) {
        const float dx = points[i].x - points[i - 1].x;
        const float dy = points[i].y - points[i - 1].y;
        length += std::sqrt(dx * dx + dy * dy);
        distances[i] = length;
    }
}

void CPath::GetPosition(float t, float* x, float* y, float* speed) const {
    if (points.empty()) {
        *x = *y = 0;
        *speed = 100;
        return;
    }
    if (points.size() == 1 || length <= 0) {
        *x = points[0].x;
        *y = points[0].y;
        *speed = points[0].speed;
        return;
    }
    if (t < 0) t = 0;
    if (t > 1) t = 1;
    const float d = t * length;
    size_t i = 1;
    while (i + 1 < points.size() && distances[i] < d) ++i;
    const float segment = distances[i] - distances[i - 1];
    const float f = segment > 0 ? (d - distances[i - 1]) / segment : 0.0f;
    const CPathPoint& a = points[i - 1];
    const CPathPoint& b = points[i];
    *x = a.x + (b.x - a.x) * f;
    *y = a.y + (b.y - a.y) * f;
    *speed = a.speed + (b.speed - a.speed) * f;
}

float CPath::XPosition(float t) const {
    float x, y, s;
    GetPosition(t, &x, &y, &s);
    return x;
}

float CPath::YPosition(float t) const {
    float x, y, s;
    GetPosition(t, &x, &y, &s);
    return y;
}

CPath* Path_Find(int32_t index) {
    if (index < 0 || size_t(index) >= g_paths.size()) return nullptr;
    return g_paths[size_t(index)];
}

int32_t Path_Add(CPath* path) {
    g_paths.push_back(path);
    return int32_t(g_paths.size() - 1);
}

void Path_Init() {
    for (CPath* p : g_paths) delete p;
    g_paths.clear();
    g_paths.shrink_to_fit();
}
