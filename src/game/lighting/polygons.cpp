// Polygons: [n, p1, ..., pn] of [x, y] points, closed from pn back to p1;
// made from a list of points, an instance's box or a path, measured by their
// bounding rectangle [min_x, min_y, max_x, max_y], and tested for a point
// inside (convex polygons).
#include <cmath>

#include "game/lighting/lighting.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// The start of a rectangle that any point widens: empty.
constexpr double kFar = 1e9;

// The four independent tests that widen a rectangle by a point (the first
// point sets both the minimum and the maximum).
struct Area {
    kvl::Value minX = kFar, minY = kFar, maxX = -kFar, maxY = -kFar;
    void Widen(const kvl::Value& x, const kvl::Value& y) {
        if (x < minX) minX = x;
        if (x > maxX) maxX = x;
        if (y < minY) minY = y;
        if (y > maxY) maxY = y;
    }
};

}  // namespace

// function polygon_create(set): [n, set[0], ..., set[n - 1]], sharing the
// point arrays of set.
KVL_SCRIPT(kvl_Script_polygon_create) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value n = (f.Line(2), f.Call(b_array_length_1d, args[0]));
    kvl::Value polygon = (f.Line(3), f.Call(b_array_create, n + 1));
    f.Line(4), f.Call(b_array_set, polygon, 0, n);
    f.Line(5), f.Call(b_array_copy, polygon, 1, args[0], 0, n);
    return f.Line(6), f.Return(polygon);
}

// function polygon_from_instance(instance, [angle]): the collision box of an
// unrotated instance; else its sprite's rectangle about its origin, rotated
// about its position (counter-clockwise on the screen for a positive angle).
// The angle defaults to the caller's image_angle. Several instances: the last.
KVL_SCRIPT(kvl_Script_polygon_from_instance) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value angle = (f.Line(2), args.count() > 1 ? args[1] : kvl::Value(f.Self(v_image_angle)));
    kvl::Value c0 = 0, c1 = 0, c2 = 0, c3 = 0;
    for (auto target : f.With(args[0])) {
        if (f.Line(5), angle == 0) {
            kvl::Value left = f.Self(v_bbox_left);
            kvl::Value top = f.Self(v_bbox_top);
            kvl::Value right = f.Self(v_bbox_right);
            kvl::Value bottom = f.Self(v_bbox_bottom);
            c0 = (f.Line(6), f.Array(left, top));
            c1 = (f.Line(7), f.Array(right, top));
            c2 = (f.Line(8), f.Array(right, bottom));
            c3 = (f.Line(9), f.Array(left, bottom));
            continue;
        }
        const double x = (f.Line(11), f.Self(v_x).AsReal());
        const double y = f.Self(v_y).AsReal();
        const double w = f.Self(v_sprite_width).AsReal();
        const double h = f.Self(v_sprite_height).AsReal();
        const double xo = f.Self(v_sprite_xoffset).AsReal();
        const double yo = f.Self(v_sprite_yoffset).AsReal();
        const double ox = x + xo, oy = y + yo;
        const double r = angle.AsReal() * kPi / 180;
        const double cr = std::cos(r), sr = std::sin(r);
        const double px[4] = {x, x + w, x + w, x};
        const double py[4] = {y, y, y + h, y + h};
        kvl::Value* corners[4] = {&c0, &c1, &c2, &c3};
        for (int i = 0; i < 4; ++i) {
            const double dx = px[i] - ox, dy = py[i] - oy;
            *corners[i] = (f.Line(12), f.Array(dx * cr + dy * sr + ox - xo, dy * cr - dx * sr + oy - yo));
        }
    }
    // The polygon of the four corners, made at once: what polygon_create of a
    // list of them gives, without the list (moving casters make one a step).
    return f.Line(14), f.Return(f.Array(4, c0, c1, c2, c3));
}

// function polygon_from_path(path, offset_x, offset_y): the path's points,
// centred on the middle of their rectangle, then moved by -offset.
KVL_SCRIPT(kvl_Script_polygon_from_path) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value area = (f.Line(2), f.Call(kvl_Script_path_get_area, args[0]));
    kvl::Value minX = kvl::At(area, 0), minY = kvl::At(area, 1);
    kvl::Value cx = (f.Line(3), minX + (kvl::At(area, 2) - minX) * 0.5);
    kvl::Value cy = (f.Line(4), minY + (kvl::At(area, 3) - minY) * 0.5);
    kvl::Value n = (f.Line(5), f.Call(b_path_get_number, args[0]));
    kvl::Value points = (f.Line(6), f.Call(b_array_create, n));
    for (kvl::Value i = 0; f.Line(7), i < n; ++i) {
        kvl::Value px = (f.Line(8), f.Call(b_path_get_point_x, args[0], i));
        kvl::Value py = f.Call(b_path_get_point_y, args[0], i);
        kvl::Value point = f.Array(px - cx - args[1], py - cy - args[2]);
        f.Call(b_array_set, points, i, point);
    }
    kvl::Value polygon = (f.Line(10), f.Call(kvl_Script_polygon_create, points));
    return f.Return(polygon);
}

// function polygon_get_area(polygon)
KVL_SCRIPT(kvl_Script_polygon_get_area) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value n = (f.Line(2), kvl::At(args[0], 0));
    Area area;
    for (kvl::Value i = 1; f.Line(3), i <= n; ++i) {
        f.Line(4), area.Widen(kvl::At(args[0], i, 0), kvl::At(args[0], i, 1));
    }
    return f.Line(6), f.Return(f.Array(area.minX, area.minY, area.maxX, area.maxY));
}

// function path_get_area(path)
KVL_SCRIPT(kvl_Script_path_get_area) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value n = (f.Line(2), f.Call(b_path_get_number, args[0]));
    Area area;
    for (kvl::Value i = 0; f.Line(3), i < n; ++i) {
        kvl::Value x = (f.Line(4), f.Call(b_path_get_point_x, args[0], i));
        kvl::Value y = f.Call(b_path_get_point_y, args[0], i);
        area.Widen(x, y);
    }
    return f.Line(6), f.Return(f.Array(area.minX, area.minY, area.maxX, area.maxY));
}

// function cross_product(a, b): the z of the cross product of two 2D vectors.
KVL_SCRIPT(kvl_Script_cross_product) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value ab = (f.Line(2), kvl::At(args[0], 0) * kvl::At(args[1], 1));
    kvl::Value ba = kvl::At(args[0], 1) * kvl::At(args[1], 0);
    return f.Return(ab - ba);
}

// function tri_direction(a, b, c): which side of the line through a and b c
// is on: 0 when the cross product of a - b and c - b is below 0, else 1
// (collinear points too).
KVL_SCRIPT(kvl_Script_tri_direction) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value bx = (f.Line(2), kvl::At(args[1], 0)), by = kvl::At(args[1], 1);
    kvl::Value u = (f.Line(3), f.Array(kvl::At(args[0], 0) - bx, kvl::At(args[0], 1) - by));
    kvl::Value v = (f.Line(4), f.Array(kvl::At(args[2], 0) - bx, kvl::At(args[2], 1) - by));
    kvl::Value cross = (f.Line(5), f.Call(kvl_Script_cross_product, u, v));
    return f.Return(kvl::Int64(cross < 0 ? 0 : 1));
}

// function point_in_polygon(polygon, point): whether the point is on the same
// side of every edge as the polygon's third point is of its first edge (so
// either winding; exact for convex polygons). Fewer than three points bound
// nothing: the answer is undefined, not an error, as for the library's other
// misuse.
KVL_SCRIPT(kvl_Script_point_in_polygon) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value n = (f.Line(2), kvl::At(args[0], 0));
    if (n < 3) {
        f.Line(3), f.Call(b_show_debug_message, "point_in_polygon(polygon, point): fewer than 3 points"_k);
        return f.Return();
    }
    kvl::Value p1 = (f.Line(5), kvl::At(args[0], 1));
    kvl::Value p2 = kvl::At(args[0], 2);
    kvl::Value p3 = kvl::At(args[0], 3);
    kvl::Value reference = f.Call(kvl_Script_tri_direction, p1, p2, p3);
    for (kvl::Value i = 0; f.Line(6), i < n; ++i) {
        kvl::Value a = (f.Line(7), kvl::At(args[0], i + 1));
        kvl::Value b = (f.Line(8), kvl::At(args[0], (i + 1) % n + 1));
        kvl::Value side = (f.Line(9), f.Call(kvl_Script_tri_direction, a, b, args[1]));
        if (side != reference) return f.Line(10), f.Return(false);
    }
    return f.Line(12), f.Return(true);
}

LIGHTING_BINDER(polygon_create)
LIGHTING_BINDER(polygon_from_instance)
LIGHTING_BINDER(polygon_from_path)
LIGHTING_BINDER(polygon_get_area)
LIGHTING_BINDER(path_get_area)
LIGHTING_BINDER(point_in_polygon)
LIGHTING_BINDER(cross_product)
LIGHTING_BINDER(tri_direction)
