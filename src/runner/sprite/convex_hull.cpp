#include "runner/sprite/convex_hull.h"

#include <algorithm>
#include <cmath>

namespace {

struct Candidate {
    float x, y;
    float key;
};

// Squared length of the ring edge from point i to the next (the last point's
// edge closes the ring).
float EdgeLength(const std::vector<HullPoint>& ring, size_t i) {
    const HullPoint& a = ring[i];
    const HullPoint& b = ring[(i + 1) % ring.size()];
    return (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
}

void Simplify(std::vector<HullPoint>* ring, size_t maxPoints) {
    std::vector<float> lengths(ring->size());
    for (size_t i = 0; i < ring->size(); ++i) lengths[i] = EdgeLength(*ring, i);
    while (ring->size() > maxPoints) {
        const size_t k = size_t(std::min_element(lengths.begin(), lengths.end()) - lengths.begin());
        const size_t n = ring->size(), next = (k + 1) % n;
        const HullPoint mid{((*ring)[k].x + (*ring)[next].x) * 0.5f, ((*ring)[k].y + (*ring)[next].y) * 0.5f};
        (*ring)[k] = mid;
        ring->erase(ring->begin() + std::ptrdiff_t(next));
        lengths.erase(lengths.begin() + std::ptrdiff_t(next));
        // The closing edge merged: the ring now starts at the former second point.
        const size_t at = next == 0 ? k - 1 : k;
        const size_t m = ring->size();
        lengths[at] = EdgeLength(*ring, at);
        lengths[(at + m - 1) % m] = EdgeLength(*ring, (at + m - 1) % m);
    }
}

}  // namespace

std::vector<HullPoint> ConvexHull_FromPixels(const uint32_t* pixels, int32_t width, int32_t height, float left,
                                             float top, float right, float bottom, int32_t maxPoints) {
    std::vector<HullPoint> hull;
    if (!pixels || width <= 0 || height <= 0) return hull;
    std::vector<Candidate> candidates;
    const int32_t firstColumn = std::max(0, int32_t(left));
    const int32_t lastColumn = int32_t(std::min(float(width - 1), std::floor(right)));
    for (int32_t row = std::min(height - 1, int32_t(bottom)); row >= 0 && float(row) >= top; --row) {
        const uint32_t* line = pixels + size_t(row) * size_t(width);
        int32_t first = -1, last = -1;
        for (int32_t c = firstColumn; c <= lastColumn; ++c) {
            if (!(line[c] >> 24)) continue;
            if (first < 0) first = c;
            last = c;
        }
        if (first < 0) continue;
        if (last != first) candidates.push_back({float(last), float(row), 0});
        candidates.push_back({float(first), float(row), 0});
    }
    if (candidates.empty()) return hull;
    const Candidate pivot = candidates[0];
    candidates[0].key = 8;
    for (size_t i = 1; i < candidates.size(); ++i) {
        Candidate& p = candidates[i];
        p.key = p.y == pivot.y ? -6.2831855f : std::atan2(p.y - pivot.y, p.x - pivot.x);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.key > b.key; });
    for (const Candidate& q : candidates) {
        while (hull.size() >= 2) {
            const HullPoint& last = hull[hull.size() - 1];
            const HullPoint& prev = hull[hull.size() - 2];
            if ((q.y - last.y) * (last.x - prev.x) - (last.y - prev.y) * (q.x - last.x) < 0) break;
            hull.pop_back();
        }
        hull.push_back({q.x, q.y});
    }
    if (maxPoints > 0 && hull.size() > size_t(maxPoints)) Simplify(&hull, size_t(maxPoints));
    return hull;
}
