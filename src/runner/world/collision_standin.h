// Box-only tests of an instance against another, a rectangle and a segment,
// standing in for the instance's own mask tests until those exist: boxes of
// whole pixels, right and bottom inclusive. Precise and rotated masks are
// not looked at. Used by the spatial index's pass and queries only.
#pragma once
#include <algorithm>
#include <cmath>

#include "runner/world/collision.h"
#include "runner/world/instance.h"

namespace collision_standin {

inline void FreshBox(CInstance* i) {
    if (i->flags & INSTANCE_FLAG_BBOX_DIRTY) Compute_BoundingBox(i);
}

inline bool Instances(CInstance* a, CInstance* b, bool refresh) {
    if (a == b || (a->flags & INSTANCE_FLAGS_GONE) || (b->flags & INSTANCE_FLAGS_GONE)) return false;
    if (refresh) {
        FreshBox(a);
        FreshBox(b);
    }
    return !(a->bbox_left > b->bbox_right || b->bbox_left > a->bbox_right || a->bbox_top > b->bbox_bottom ||
             b->bbox_top > a->bbox_bottom);
}

inline bool Point(CInstance* i, float x, float y) { return Instance_MaskContainsPoint(i, x, y); }

inline bool Rectangle(CInstance* i, float x1, float y1, float x2, float y2) {
    FreshBox(i);
    const float l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), b = std::max(y1, y2);
    return !(l > i->bbox_right || i->bbox_left > r || t > i->bbox_bottom || i->bbox_top > b);
}

// The segment clipped to the box's area (right and bottom edges one past the last pixel).
inline bool Segment(CInstance* i, float x1, float y1, float x2, float y2) {
    FreshBox(i);
    double t0 = 0, t1 = 1;
    const double dx = double(x2) - x1, dy = double(y2) - y1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {double(x1) - i->bbox_left, double(i->bbox_right) + 1 - x1, double(y1) - i->bbox_top,
                         double(i->bbox_bottom) + 1 - y1};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0) {
            if (q[k] < 0) return false;
            continue;
        }
        const double t = q[k] / p[k];
        if (p[k] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    return true;
}

}  // namespace collision_standin
