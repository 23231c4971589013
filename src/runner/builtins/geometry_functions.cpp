#include "runner/builtins/geometry_functions.h"

#include <algorithm>
#include <cmath>

#include "runner/code/args.h"

bool Geom_PointInTriangle(double px, double py, double x1, double y1, double x2, double y2, double x3, double y3) {
    const double ex = x2 - x1, ey = y2 - y1;
    const double fx = x3 - x1, fy = y3 - y1;
    const double qx = px - x1, qy = py - y1;
    const double ee = ex * ex + ey * ey, ef = ex * fx + ey * fy, ff = fx * fx + fy * fy;
    const double qe = qx * ex + qy * ey, qf = qx * fx + qy * fy;
    const double det = ee * ff - ef * ef;
    if (det == 0 || !std::isfinite(det)) return false;
    const double k = 1.0 / det;
    const double s = (ee * qf - qe * ef) * k;
    const double t = (qe * ff - qf * ef) * k;
    return s >= 0 && t >= 0 && s + t < 1;
}

int32_t Geom_RectangleInRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                                  float dy2) {
    const float sl = std::min(sx1, sx2), sr = std::max(sx1, sx2), st = std::min(sy1, sy2), sb = std::max(sy1, sy2);
    const float dl = std::min(dx1, dx2), dr = std::max(dx1, dx2), dt = std::min(dy1, dy2), db = std::max(dy1, dy2);
    if (sl >= dl && sr <= dr && st >= dt && sb <= db) return 1;
    if (sl <= dr && dl <= sr && st <= db && dt <= sb) return 2;
    return 0;
}

int32_t Geom_RectangleInCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float r) {
    const float r2 = r * r;
    auto within = [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r2; };
    const float nx = std::min(sx2, std::max(sx1, cx)), ny = std::min(sy2, std::max(sy1, cy));
    if (!within(nx, ny)) return 0;
    return within(sx1, sy1) && within(sx2, sy1) && within(sx2, sy2) && within(sx1, sy2) ? 1 : 2;
}

namespace {

// Minimum and maximum of the points' projections onto the axis.
void ProjectPoints(const float* xy, int32_t n, float ax, float ay, float* low, float* high) {
    *low = *high = xy[0] * ax + xy[1] * ay;
    for (int32_t i = 1; i < n; ++i) {
        const float d = xy[2 * i] * ax + xy[2 * i + 1] * ay;
        *low = std::min(*low, d);
        *high = std::max(*high, d);
    }
}

}  // namespace

int32_t Geom_RectangleInTriangle(double sx1, double sy1, double sx2, double sy2, double x1, double y1, double x2,
                                 double y2, double x3, double y3) {
    const double corners[8] = {sx1, sy1, sx2, sy1, sx2, sy2, sx1, sy2};
    int32_t inside = 0;
    for (int32_t i = 0; i < 4; ++i)
        inside += Geom_PointInTriangle(corners[2 * i], corners[2 * i + 1], x1, y1, x2, y2, x3, y3);
    if (inside == 4) return 1;
    if (inside > 0) return 2;
    float rect[8], tri[6] = {float(x1), float(y1), float(x2), float(y2), float(x3), float(y3)};
    for (int32_t i = 0; i < 8; ++i) rect[i] = float(corners[i]);
    const float axes[5][2] = {
        {0, 1},
        {1, 0},
        {-(tri[3] - tri[1]), tri[2] - tri[0]},
        {-(tri[5] - tri[3]), tri[4] - tri[2]},
        {-(tri[1] - tri[5]), tri[0] - tri[4]},
    };
    for (const auto& a : axes) {
        float tLow, tHigh, rLow, rHigh;
        ProjectPoints(tri, 3, a[0], a[1], &tLow, &tHigh);
        ProjectPoints(rect, 4, a[0], a[1], &rLow, &rHigh);
        if (tLow >= rHigh || rLow >= tHigh) return 0;
    }
    return 2;
}

namespace {

void F_PointInRectangle(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float px = ZZGF(args, 0), py = ZZGF(args, 1);
    const float x1 = ZZGF(args, 2), y1 = ZZGF(args, 3), x2 = ZZGF(args, 4), y2 = ZZGF(args, 5);
    Builtin_SetReal(result, x1 <= px && px <= x2 && y1 <= py && py <= y2 ? 1 : 0);
}

void F_PointInTriangle(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    double v[8];
    for (int32_t i = 0; i < 8; ++i) v[i] = ZZGR(args, i);
    Builtin_SetReal(result, Geom_PointInTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]) ? 1 : 0);
}

void F_PointInCircle(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float px = ZZGF(args, 0), py = ZZGF(args, 1), cx = ZZGF(args, 2), cy = ZZGF(args, 3), r = ZZGF(args, 4);
    const float dx = px - cx, dy = py - cy;
    Builtin_SetReal(result, std::sqrt(dx * dx + dy * dy) <= r ? 1 : 0);
}

void F_RectangleInRectangle(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    float v[8];
    for (int32_t i = 0; i < 8; ++i) v[i] = ZZGF(args, i);
    Builtin_SetReal(result, Geom_RectangleInRectangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]));
}

void F_RectangleInTriangle(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    double v[10];
    for (int32_t i = 0; i < 10; ++i) v[i] = ZZGR(args, i);
    Builtin_SetReal(result, Geom_RectangleInTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]));
}

void F_RectangleInCircle(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    float v[7];
    for (int32_t i = 0; i < 7; ++i) v[i] = ZZGF(args, i);
    Builtin_SetReal(result, Geom_RectangleInCircle(v[0], v[1], v[2], v[3], v[4], v[5], v[6]));
}

constexpr BuiltinFunctionEntry kBuiltins[] = {
    {"point_in_rectangle", F_PointInRectangle, 6},
    {"point_in_triangle", F_PointInTriangle, 8},
    {"point_in_circle", F_PointInCircle, 5},
    {"rectangle_in_rectangle", F_RectangleInRectangle, 8},
    {"rectangle_in_triangle", F_RectangleInTriangle, 10},
    {"rectangle_in_circle", F_RectangleInCircle, 7},
};

}  // namespace

std::span<const BuiltinFunctionEntry> GeometryFunctions_Builtins() { return kBuiltins; }
