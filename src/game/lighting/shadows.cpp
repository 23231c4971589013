// Shadow geometry: a caster's polygon extruded away from a light into
// triangles, a light's update that gathers the casters which can darken its
// map and writes their triangles into the light's vertex buffer (with
// per-light verdicts and a cache of static casters' triangles), the camera
// test that skips a light altogether, and the two caster phases around a
// composite.
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

#include "game/lighting/lighting.h"
#include "runner/builtins/geometry_functions.h"
#include "runner/builtins/math_functions.h"
#include "runner/gfx/vertex_buffer.h"

using namespace lighting;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The runtime's point_direction and lengthdir_x/y (single precision, with
// their snapping of near-whole results), without a builtin call a point.
double Direction(double x1, double y1, double x2, double y2) {
    return Math_PointDirection(float(x1), float(y1), float(x2), float(y2));
}

// The direction of a polygon point's shadow for an area or line light: from
// the nearest point of the emitting segment e1-e2.
double SegmentDirection(double e1x, double e1y, double segX, double segY, double segLenSq, double px, double py) {
    const double t = ((px - e1x) * segX + (py - e1y) * segY) / segLenSq;
    if (t < 0) return Direction(e1x, e1y, px, py);
    if (t > 1) return Direction(e1x + segX, e1y + segY, px, py);
    return Direction(e1x + segX * t, e1y + segY * t, px, py);
}

// The far point of (px, py): moved len units in direction d.
double FarX(double px, double len, double d) { return px + Math_LengthDirX(float(len), float(d)); }
double FarY(double py, double len, double d) { return py + Math_LengthDirY(float(len), float(d)); }

// What a trace reads of the light: its position, its direction, and for an
// area or line light the emitting segment E1-E2 (computed once, not per
// point). A segment of length 0 (width 0) has no point to project on (0 / 0):
// the light traces as the point light it is.
struct TraceLight {
    double lx = 0, ly = 0, fixed = 0;
    bool extended = false, directional = false;
    double e1x = 0, e1y = 0, segX = 0, segY = 0, segLenSq = 0;

    void SetSegment(const kvl::Value& dir, const kvl::Value& width) {
        const double a = (dir + 90).AsReal() * kPi / 180;
        const double half = width.AsReal() * 0.5;
        const double dx = std::cos(a) * half, dy = -std::sin(a) * half;
        e1x = lx - dx, e1y = ly - dy;
        segX = (lx + dx) - e1x, segY = (ly + dy) - e1y;
        segLenSq = segX * segX + segY * segY;
        if (segLenSq == 0) extended = false;
    }
    // The direction of a point's shadow.
    double DirectionOf(double px, double py) const {
        if (extended) return SegmentDirection(e1x, e1y, segX, segY, segLenSq, px, py);
        if (!directional) return Direction(lx, ly, px, py);
        return fixed;
    }
};

// out[k] to out[k + 5] = A, QA, B, B, QB, QA: the edge from A to B as two
// triangles, each an element store.
void StoreEdge(const kvl::Frame& f, const kvl::Value& out, const kvl::Value& k, const kvl::Value& a,
               const kvl::Value& qa, const kvl::Value& b, const kvl::Value& qb) {
    f.Call(b_array_set, out, k, a);
    f.Call(b_array_set, out, k + 1, qa);
    f.Call(b_array_set, out, k + 2, b);
    f.Call(b_array_set, out, k + 3, b);
    f.Call(b_array_set, out, k + 4, qb);
    f.Call(b_array_set, out, k + 5, qa);
}

}  // namespace

// function light_trace_polygon(caster, light): six points per polygon edge,
// A, QA, B, B, QB, QA, written into the one array kept per point count.
KVL_SCRIPT(kvl_Script_light_trace_polygon) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    const kvl::Value& light = args[1];
    kvl::Value polygon = (f.Line(2), f.Of(args[0], v_polygon));
    kvl::Value casterLength = f.Of(args[0], v_shadow_length);
    kvl::Value x = (f.Line(3), f.Call(b_ds_list_find_value, light, kLightX));
    kvl::Value y = f.Call(b_ds_list_find_value, light, kLightY);
    kvl::Value type = f.Call(b_ds_list_find_value, light, kLightType);
    kvl::Value dir = f.Call(b_ds_list_find_value, light, kLightDirection);
    kvl::Value lightLength = (f.Line(4), f.Call(b_ds_list_find_value, light, kLightShadowLength));
    kvl::Value len = f.Call(b_min, casterLength, lightLength);
    TraceLight t;
    t.extended = (f.Line(5), type == kLightTypeArea || type == kLightTypeLine);
    kvl::Value n = (f.Line(6), kvl::At(polygon, 0));
    if (n < 3) return f.Return();
    kvl::Value count = (f.Line(7), n * 6);
    kvl::Value k = 0;
    kvl::Value arrays = (f.Line(8), kvl::Global(v_lightVertexArrayMap));
    kvl::Value out = f.Call(b_ds_map_find_value, arrays, count);
    if (out.IsUndefined()) {
        out = (f.Line(9), f.Call(b_array_create, count));
        f.Call(b_ds_map_set, arrays, count, out);
    }
    t.lx = x.AsReal(), t.ly = y.AsReal();
    const double length = len.AsReal();
    if (f.Line(11), t.extended) {
        kvl::Value width = f.Call(b_ds_list_find_value, light, kLightWidth);
        f.Line(12), t.SetSegment(dir, width);
    }
    kvl::Value prevP, prevQ;
    t.directional = type == kLightTypeDirectional;
    t.fixed = dir.AsReal();
    for (kvl::Value i = 0; f.Line(14), i < n; ++i) {
        kvl::Value p = (f.Line(15), kvl::At(polygon, i + 1));
        const double px = kvl::At(p, 0).AsReal(), py = kvl::At(p, 1).AsReal();
        const double d = (f.Line(16), t.DirectionOf(px, py));
        kvl::Value q = (f.Line(18), f.Array(FarX(px, length, d), FarY(py, length, d)));
        if (i == 0) {
            prevP = p;
            prevQ = q;
            continue;
        }
        f.Line(19), StoreEdge(f, out, k, prevP, prevQ, p, q);
        k += 6;
        prevP = p;
        prevQ = q;
    }
    kvl::Value first = (f.Line(22), kvl::At(out, 0));
    kvl::Value firstQ = kvl::At(out, 1);
    StoreEdge(f, out, k, prevP, prevQ, first, firstQ);
    return f.Line(23), f.Return(out);
}

namespace {

// A number of any kind: arithmetic on it raises nothing.
bool IsNumber(const kvl::Value& v) {
    const uint32_t kind = v.Kind();
    return kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL;
}

// The most points a polygon may have for the update to trace it in place;
// a larger one goes through light_trace_polygon.
constexpr int32_t kInPlacePoints = 64;

// A trace written straight into the buffer and not yet into the shared
// array of its point count: that array is written once, when the update
// ends or before anything else traces, with what the last trace of that
// count put there (the polygon's own points and new far-point arrays).
// Nothing a script runs can look at the array in between.
struct Pending {
    kvl::Value out, polygon;
    int32_t n = 0;
    double q[2 * kInPlacePoints];
};

// What one light update fixes before it visits the casters.
struct Update {
    kvl::Value light, x, y, type, square, ignored, outOfRange, behind, vb, ox, oy, camDir;
    bool directional = false, lightDirty = false, hasIgnored = false, hasOutOfRange = false, hasBehind = false;
    bool fullWalk = false;
    float squareF[4] = {};  // the square as rectangle_in_rectangle takes it
    // What every trace of this update reads of the light (nothing the update
    // runs changes it).
    TraceLight trace;
    kvl::Value lightLength;
    // min(shadow_length, the light's) for the last shadow_length met.
    uint64_t lengthKey = 0;
    double length = 0;
    bool hasLength = false;
    bool inPlace = false;  // whether the light lets the update trace in place
    Pending pending[4];
    int32_t pendingCount = 0;
    // The buffer held for the update's vertices, from its begin.
    std::optional<VertexCursor> cursor;
};

// A verdict set of the light (slot), made on its first verdict.
void Record(const kvl::Frame& f, Update& u, kvl::Value& set, int32_t slot, const kvl::Value& id) {
    if (set.IsUndefined()) {
        set = f.Call(b_ds_map_create);
        f.Call(b_ds_list_set, u.light, slot, set);
    }
    f.Call(b_ds_map_add, set, id, 0);
}

// The shared array of a pending trace, written as light_trace_polygon writes
// it: edge by edge, A, QA, B, B, QB, QA, each far point a new array shared by
// the two edges that meet at its point.
void WritePending(const kvl::Frame& f, const Pending& p) {
    const kvl::Value& out = p.out;
    kvl::Value first = kvl::At(p.polygon, 1);
    kvl::Value firstQ = f.Array(p.q[0], p.q[1]);
    kvl::Value prevP = first, prevQ = firstQ, point, q;
    for (int32_t i = 1; i <= p.n; ++i) {
        const kvl::Value k = (i - 1) * 6;
        if (i < p.n) {
            point = kvl::At(p.polygon, i + 1);
            q = f.Array(p.q[2 * i], p.q[2 * i + 1]);
        } else {
            point = first;
            q = firstQ;
        }
        StoreEdge(f, out, k, prevP, prevQ, point, q);
        prevP = point;
        prevQ = q;
    }
}

// Every pending trace written into its array.
void FlushPending(const kvl::Frame& f, Update& u) {
    for (int32_t i = 0; i < u.pendingCount; ++i) {
        WritePending(f, u.pending[i]);
        u.pending[i].out = kvl::Undefined();
        u.pending[i].polygon = kvl::Undefined();
    }
    u.pendingCount = 0;
}

// The pending trace of n points, whose place the next trace of n takes. The
// shared array is made, when there is none yet, by the first trace of its
// count, as light_trace_polygon makes it: with the caster traced as self.
Pending& PendingFor(const kvl::Frame& f, Update& u, int32_t n) {
    for (int32_t i = 0; i < u.pendingCount; ++i)
        if (u.pending[i].n == n) return u.pending[i];
    if (u.pendingCount == int32_t(std::size(u.pending))) FlushPending(f, u);
    kvl::Value count = n * 6;
    kvl::Value arrays = kvl::Global(v_lightVertexArrayMap);
    kvl::Value out = f.Call(b_ds_map_find_value, arrays, count);
    if (out.IsUndefined()) {
        kvl::Frame trace(f.self(), f.other(), "kvl_Script_light_trace_polygon");
        out = trace.Call(b_array_create, count);
        trace.Call(b_ds_map_set, arrays, count, out);
    }
    Pending& p = u.pending[u.pendingCount++];
    p.n = n;
    p.out = out;
    return p;
}

// min(shadow_length, the light's), as light_trace_polygon takes it, for a
// real shadow_length.
double ShadowLength(const kvl::Frame& f, Update& u, const kvl::Value& casterLength) {
    const uint64_t key = std::bit_cast<uint64_t>(casterLength.AsReal());
    if (u.hasLength && key == u.lengthKey) return u.length;
    kvl::Value len = f.Call(b_min, casterLength, u.lightLength);
    u.hasLength = true;
    u.lengthKey = key;
    u.length = len.AsReal();
    return u.length;
}

// Self's shadow for the light, traced as light_trace_polygon traces it and
// written straight into the buffer: 1 when drawn, 0 for a polygon of fewer
// than three points, -1, with nothing done, for a polygon that is not n
// points of two reals each or a shadow length that is no real
// (light_trace_polygon traces that one, with its errors).
int32_t TraceInPlace(kvl::Frame& f, Update& u) {
    if (!u.inPlace) return -1;
    kvl::Value polygon = (f.Line(50), f.Self(v_polygon));
    kvl::Value casterLength = f.Self(v_shadow_length);
    if (casterLength.Kind() != KIND_REAL) return -1;
    const double len = ShadowLength(f, u, casterLength);
    if (polygon.Kind() != KIND_ARRAY || kvl::Length(polygon).AsReal() < 1) return -1;
    kvl::Value first = kvl::At(polygon, 0);
    if (first.Kind() != KIND_REAL) return -1;
    const double count = first.AsReal();
    if (count != std::floor(count)) return -1;
    if (count < 3) return 0;
    if (count > kInPlacePoints || kvl::Length(polygon).AsReal() < count + 1) return -1;
    const auto n = int32_t(count);
    double px[kInPlacePoints], py[kInPlacePoints];
    for (int32_t i = 0; i < n; ++i) {
        kvl::Value p = kvl::At(polygon, i + 1);
        if (p.Kind() != KIND_ARRAY || kvl::Length(p).AsReal() < 2) return -1;
        kvl::Value x = kvl::At(p, 0), y = kvl::At(p, 1);
        if (x.Kind() != KIND_REAL || y.Kind() != KIND_REAL) return -1;
        px[i] = x.AsReal();
        py[i] = y.AsReal();
    }
    Pending& pending = PendingFor(f, u, n);
    pending.polygon = std::move(polygon);
    double* q = pending.q;
    for (int32_t i = 0; i < n; ++i) {
        const double d = u.trace.DirectionOf(px[i], py[i]);
        q[2 * i] = FarX(px[i], len, d);
        q[2 * i + 1] = FarY(py[i], len, d);
    }
    const double ox = u.ox.AsReal(), oy = u.oy.AsReal();
    VertexCursor& cursor = *u.cursor;
    auto put = [&](double x, double y) {
        vertex_write_direct(cursor, VertexPart_Position(float(x - ox), float(y - oy)), VertexPart_Argb(0xFF000000u));
    };
    for (int32_t a = 0; a < n; ++a) {
        const int32_t b = a + 1 < n ? a + 1 : 0;
        put(px[a], py[a]);
        put(q[2 * a], q[2 * a + 1]);
        put(px[b], py[b]);
        put(px[b], py[b]);
        put(q[2 * b], q[2 * b + 1]);
        put(q[2 * a], q[2 * a + 1]);
    }
    return 1;
}

// What the traces read of the light, read once.
void ReadTraceLight(const kvl::Frame& f, Update& u) {
    TraceLight& t = u.trace;
    kvl::Value dir = f.Call(b_ds_list_find_value, u.light, kLightDirection);
    u.lightLength = f.Call(b_ds_list_find_value, u.light, kLightShadowLength);
    t.lx = u.x.AsReal(), t.ly = u.y.AsReal();
    t.extended = u.type == kLightTypeArea || u.type == kLightTypeLine;
    kvl::Value width;
    if (t.extended) width = f.Call(b_ds_list_find_value, u.light, kLightWidth);
    // Anything but numbers is left to light_trace_polygon, which meets it
    // (and any error it raises) where the script does.
    u.inPlace = u.lightLength.Kind() == KIND_REAL && IsNumber(dir) && (!t.extended || IsNumber(width));
    if (!u.inPlace) return;
    if (t.extended) t.SetSegment(dir, width);
    t.directional = u.directional;
    t.fixed = dir.AsReal();
}

// Whether self's bounding box meets the light's square, touching included
// (rectangle_in_rectangle's test, which the walk makes of the caster's
// rectangle).
bool BoxMeetsSquare(const kvl::Frame& f, const Update& u) {
    const double left = f.Self(v_bbox_left).AsReal(), top = f.Self(v_bbox_top).AsReal();
    const double right = f.Self(v_bbox_right).AsReal(), bottom = f.Self(v_bbox_bottom).AsReal();
    return Geom_RectangleInRectangle(float(left), float(top), float(right), float(bottom), u.squareF[0], u.squareF[1],
                                     u.squareF[2], u.squareF[3]) != 0;
}

// The steps for one caster, with the caster as self.
void VisitCaster(kvl::Frame& f, Update& u) {
    kvl::Value id = (f.Line(30), f.Self(v_id));
    if (u.hasIgnored) {
        kvl::Value ignored = f.Call(b_ds_map_exists, u.ignored, id);
        if (ignored) return;
    }
    kvl::Value flags = (f.Line(31), f.Self(v_flags));
    const int64_t bits = flags.AsInt64();
    const bool casterDirty = (bits & kShadowCasterDirty) != 0;
    const bool casterStatic = (bits & kShadowCasterStatic) != 0;
    if (f.Line(32), casterStatic && !casterDirty) {
        if (u.hasOutOfRange && !u.directional) {
            kvl::Value out = f.Call(b_ds_map_exists, u.outOfRange, id);
            if (out) return;
        }
        if (u.hasBehind) {
            kvl::Value out = f.Call(b_ds_map_exists, u.behind, id);
            if (out) return;
        }
    }
    if (f.Line(33), u.fullWalk && !u.directional) {
        kvl::Value area = f.Self(v_cached_polygon_area);
        kvl::Value a0 = kvl::At(area, 0), a1 = kvl::At(area, 1), a2 = kvl::At(area, 2), a3 = kvl::At(area, 3);
        kvl::Value s0 = kvl::At(u.square, 0), s1 = kvl::At(u.square, 1);
        kvl::Value s2 = kvl::At(u.square, 2), s3 = kvl::At(u.square, 3);
        kvl::Value meets = f.Call(b_rectangle_in_rectangle, a0, a1, a2, a3, s0, s1, s2, s3);
        if (meets == 0) {
            f.Line(34), Record(f, u, u.outOfRange, kLightOutOfRangeCasters, id);
            return;
        }
        if (u.hasOutOfRange) f.Line(35), f.Call(b_ds_map_delete, u.outOfRange, id);
    }
    kvl::Value outside = (f.Line(36), f.Self(v_outside_active_camera));
    if (!u.directional && outside) {
        kvl::Value polygon = (f.Line(37), f.Self(v_polygon));
        kvl::Value n = kvl::At(polygon, 0);
        bool behindAll = true;
        for (kvl::Value k = 0; f.Line(38), k < n; ++k) {
            kvl::Value px = kvl::At(polygon, k + 1, 0), py = kvl::At(polygon, k + 1, 1);
            kvl::Value d = (f.Line(39), Direction(u.x.AsReal(), u.y.AsReal(), px.AsReal(), py.AsReal()));
            kvl::Value diff = f.Call(b_angle_difference, d, u.camDir);
            kvl::Value size = f.Call(b_abs, diff);
            if (!(size > 90)) {
                behindAll = false;
                break;
            }
        }
        if (f.Line(41), behindAll) {
            Record(f, u, u.behind, kLightBehindCasters, id);
            return;
        }
        if (u.hasBehind) f.Line(42), f.Call(b_ds_map_delete, u.behind, id);
    }
    kvl::Value verts;
    if (f.Line(44), casterStatic) {
        if (u.lightDirty || casterDirty) {
            kvl::Value again;
            if (casterDirty) again = (f.Line(45), f.Self(v_flags));
            if (casterDirty && (again.AsInt64() & kShadowCasterQueued) == 0) {
                kvl::Value queue = (f.Line(46), kvl::Global(v_worldDirtyShadowCasters));
                f.Call(b_ds_list_add, queue, id);
                f.Self(v_flags) = kvl::Int64(again.AsInt64() | kShadowCasterQueued);
            }
        } else {
            verts = (f.Line(47), f.Call(kvl_Script_light_static_get_array, u.light, id));
        }
    }
    if (f.Line(49), verts.IsUndefined()) {
        kvl::Global(v_worldActiveShadowCasters) += 1;
        // A static caster's trace is kept, so it takes the script's arrays.
        if (!casterStatic && TraceInPlace(f, u) >= 0) return;
        FlushPending(f, u);
        verts = (f.Line(50), f.Call(kvl_Script_light_trace_polygon, id, u.light));
        if (verts.IsUndefined()) return;
        if (f.Line(51), casterStatic) {
            kvl::Value m = f.Call(b_array_length_1d, verts);
            kvl::Value copy = (f.Line(52), f.Call(b_array_create, m));
            f.Line(53), f.Call(b_array_copy, copy, 0, verts, 0, m);
            f.Line(54), f.Call(kvl_Script_light_static_set_array, u.light, id, copy);
        }
    }
    // The vertices: the array's first three points are read before its
    // length, as the loop that writes them would.
    kvl::Value first = (f.Line(56), kvl::At(verts, 0));
    kvl::Value second = kvl::At(verts, 1);
    kvl::Value third = kvl::At(verts, 2);
    kvl::Value m = f.Call(b_array_length_1d, verts);
    const double ox = u.ox.AsReal(), oy = u.oy.AsReal();
    const int64_t count = m.AsInt64();
    VertexCursor& cursor = *u.cursor;
    for (int64_t j = 0; j < count; ++j) {
        double vx, vy;
        if (j < 3) {
            const kvl::Value& v = j == 0 ? first : j == 1 ? second : third;
            vx = kvl::At(v, 0).AsReal(), vy = kvl::At(v, 1).AsReal();
        } else {
            vx = kvl::At(verts, j, 0).AsReal(), vy = kvl::At(verts, j, 1).AsReal();
        }
        vertex_write_direct(cursor, VertexPart_Position(float(vx - ox), float(vy - oy)), VertexPart_Argb(0xFF000000u));
    }
}

}  // namespace

// function light_update(light): the light's shadow triangles, written anew
// into its vertex buffer; undefined for a light that casts no shadows.
KVL_SCRIPT(kvl_Script_light_update) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    Update u;
    u.light = args[0];
    f.Line(2), kvl::Global(v_worldRebuiltLights) += 1;
    u.x = (f.Line(3), f.Call(b_ds_list_find_value, u.light, kLightX));
    u.y = f.Call(b_ds_list_find_value, u.light, kLightY);
    kvl::Value range = f.Call(b_ds_list_find_value, u.light, kLightRange);
    kvl::Value flags = f.Call(b_ds_list_find_value, u.light, kLightFlags);
    u.type = f.Call(b_ds_list_find_value, u.light, kLightType);
    u.outOfRange = f.Call(b_ds_list_find_value, u.light, kLightOutOfRangeCasters);
    u.behind = f.Call(b_ds_list_find_value, u.light, kLightBehindCasters);
    u.ignored = f.Call(b_ds_list_find_value, u.light, kLightIgnoredCasters);
    kvl::Value cacheCamera = f.Call(b_ds_list_find_value, u.light, kLightCacheCamera);
    const int64_t bits = flags.AsInt64();
    u.lightDirty = (bits & kLightFlagDirty) != 0;
    u.directional = u.type == kLightTypeDirectional;
    u.square = (f.Line(4), f.Array(u.x - range, u.y - range, u.x + range, u.y + range));
    for (int32_t i = 0; i < 4; ++i) u.squareF[i] = float(kvl::At(u.square, i).AsReal());
    kvl::Value again = (f.Line(5), f.Call(b_ds_list_find_value, u.light, kLightFlags));
    f.Call(b_ds_list_set, u.light, kLightFlags, kvl::Int64(again.AsInt64() & ~kLightFlagDirty));
    if (f.Line(6), (bits & kLightFlagCastsShadows) == 0) return f.Return();
    u.vb = (f.Line(7), f.Call(b_ds_list_find_value, u.light, kLightVertexBuffer));
    if (u.vb.IsUndefined()) {
        u.vb = (f.Line(8), f.Call(b_vertex_create_buffer));
        f.Call(b_ds_list_set, u.light, kLightVertexBuffer, u.vb);
    }
    kvl::Value format = (f.Line(10), kvl::Global(v_lightVertexFormat));
    f.Call(b_vertex_begin, u.vb, format);
    u.cursor.emplace(u.vb.AsInt());
    kvl::Value cam = (f.Line(11), f.Call(kvl_Script_lighting_get_active_camera));
    kvl::Value cx = kvl::At(cam, 0), cy = kvl::At(cam, 1), cw = kvl::At(cam, 2), ch = kvl::At(cam, 3);
    if (f.Line(12), !u.directional) {
        kvl::Value mx = cx + cw * 0.5, my = cy + ch * 0.5;
        u.camDir = f.Call(b_point_direction, u.x, u.y, mx, my);
    }
    if (f.Line(13), bits & kLightFlagOwnShadowMap) {
        kvl::Value surface = f.Call(b_ds_list_find_value, u.light, kLightShadowSurface);
        kvl::Value s = f.Call(b_surface_get_width, surface);
        u.ox = u.x - s * 0.5;
        u.oy = u.y - s * 0.5;
    } else {
        u.ox = cx;
        u.oy = cy;
    }
    if (f.Line(16), u.lightDirty && !u.outOfRange.IsUndefined()) {
        f.Call(b_ds_map_destroy, u.outOfRange);
        u.outOfRange = kvl::Undefined();
        f.Call(b_ds_list_set, u.light, kLightOutOfRangeCasters, kvl::Undefined());
    }
    if (f.Line(17), !u.behind.IsUndefined()) {
        bool stale = u.lightDirty || cacheCamera.IsUndefined();
        if (!stale) {
            kvl::Value same = f.Call(b_array_equals, cacheCamera, cam);
            stale = !same;
        }
        if (stale) {
            f.Line(18), f.Call(b_ds_map_destroy, u.behind);
            u.behind = kvl::Undefined();
            f.Call(b_ds_list_set, u.light, kLightBehindCasters, kvl::Undefined());
        }
    }
    u.hasIgnored = !u.ignored.IsUndefined();
    u.hasOutOfRange = !u.outOfRange.IsUndefined();
    u.hasBehind = !u.behind.IsUndefined();
    ReadTraceLight(f, u);
    kvl::Value byMask = (f.Line(20), kvl::Global(v_shadowCastersCullByCollisionMask));
    u.fullWalk = u.directional || !byMask;
    try {
        kvl::TryBlock block;
        if (u.fullWalk) {
            for (auto caster : f.With(obj_shadow_caster)) VisitCaster(f, u);
        } else {
            kvl::Value list = (f.Line(22), kvl::Global(v_worldCulledShadowCastersRTree));
            f.Call(b_ds_list_clear, list);
            // collision_rectangle_list finds a box that covers part of a pixel
            // of the rectangle; one that only touches the square's edge or
            // corner meets the square too, as the walk's range test has it.
            // So the query asks for the square a pixel wider on every side,
            // and each box it finds is tested against the square itself.
            kvl::Value s0 = kvl::At(u.square, 0) - 1, s1 = kvl::At(u.square, 1) - 1;
            kvl::Value s2 = kvl::At(u.square, 2) + 1, s3 = kvl::At(u.square, 3) + 1;
            f.Line(23),
                f.Call(b_collision_rectangle_list, s0, s1, s2, s3, obj_shadow_caster, false, false, list, false);
            kvl::Value n = (f.Line(24), f.Call(b_ds_list_size, list));
            for (kvl::Value i = 0; f.Line(25), i < n; ++i) {
                kvl::Value caster = f.Call(b_ds_list_find_value, list, i);
                for (auto target : f.With(caster))
                    if (BoxMeetsSquare(f, u)) VisitCaster(f, u);
            }
        }
    } catch (const kvl::Exception&) {
        // The shared arrays as the traces before the failure left them.
        FlushPending(f, u);
        throw;
    }
    FlushPending(f, u);
    f.Line(27), f.Call(b_ds_list_set, u.light, kLightCacheCamera, cam);
    f.Line(28), f.Call(b_vertex_end, u.vb);
    return f.Line(29), f.Return(u.vb);
}

// function light_cull(light, camera): true when the light's square misses the
// camera rectangle; a directional light is never culled.
KVL_SCRIPT(kvl_Script_light_cull) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value type = (f.Line(2), f.Call(b_ds_list_find_value, args[0], kLightType));
    if (type == kLightTypeDirectional) return f.Return(false);
    kvl::Value range = (f.Line(3), f.Call(b_ds_list_find_value, args[0], kLightRange));
    kvl::Value x = f.Call(b_ds_list_find_value, args[0], kLightX);
    kvl::Value y = f.Call(b_ds_list_find_value, args[0], kLightY);
    kvl::Value cx = (f.Line(4), kvl::At(args[1], 0)), cy = kvl::At(args[1], 1);
    kvl::Value cw = kvl::At(args[1], 2), ch = kvl::At(args[1], 3);
    kvl::Value r = (f.Line(5), f.Call(b_rectangle_in_rectangle, x - range, y - range, x + range, y + range, cx, cy,
                                      cx + cw, cy + ch));
    return f.Line(6), f.Return(r == 0);
}

// function lighting_pre_composite(): the counters back to 0, and every
// caster's rectangle and camera test brought up to date (a clean static
// caster keeps its rectangle, and its test while the camera is the same).
KVL_SCRIPT(kvl_Script_lighting_pre_composite) {
    kvl::Frame f(self, other, result);
    f.Line(2), kvl::Global(v_worldRebuiltLights) = 0;
    kvl::Global(v_worldActiveShadowCasters) = 0;
    kvl::Value cam = (f.Line(3), f.Call(kvl_Script_lighting_get_active_camera));
    kvl::Value cx = kvl::At(cam, 0), cy = kvl::At(cam, 1);
    kvl::Value right = cx + kvl::At(cam, 2), bottom = cy + kvl::At(cam, 3);
    for (auto caster : f.With(obj_shadow_caster)) {
        kvl::Value flags = (f.Line(5), f.Self(v_flags));
        const int64_t bits = flags.AsInt64();
        const bool dirty = (bits & kShadowCasterDirty) != 0, isStatic = (bits & kShadowCasterStatic) != 0;
        kvl::Value area = (f.Line(6), f.Self(v_cached_polygon_area));
        if (!dirty && isStatic && !area.IsUndefined()) {
            kvl::Value last = (f.Line(7), f.Self(v_last_camera));
            if (!last.IsUndefined()) {
                kvl::Value same = f.Call(b_array_equals, last, cam);
                if (same) continue;
            }
        } else {
            kvl::Value polygon = (f.Line(9), f.Self(v_polygon));
            area = f.Call(kvl_Script_polygon_get_area, polygon);
            f.Self(v_cached_polygon_area) = area;
        }
        kvl::Value a0 = (f.Line(11), kvl::At(area, 0)), a1 = kvl::At(area, 1);
        kvl::Value a2 = kvl::At(area, 2), a3 = kvl::At(area, 3);
        kvl::Value meets = f.Call(b_rectangle_in_rectangle, a0, a1, a2, a3, cx, cy, right, bottom);
        f.Self(v_outside_active_camera) = meets == 0;
        f.Line(12), f.Self(v_last_camera) = cam;
    }
    return f.Return();
}

// function lighting_post_composite(): the queued casters are clean again.
KVL_SCRIPT(kvl_Script_lighting_post_composite) {
    kvl::Frame f(self, other, result);
    kvl::Value list = (f.Line(2), kvl::Global(v_worldDirtyShadowCasters));
    kvl::Value n = f.Call(b_ds_list_size, list);
    for (kvl::Value i = 0; f.Line(3), i < n; ++i) {
        kvl::Value caster = (f.Line(4), f.Call(b_ds_list_find_value, list, i));
        for (auto target : f.With(caster)) {
            kvl::Value flags = (f.Line(5), f.Self(v_flags));
            f.Self(v_flags) = kvl::Int64(flags.AsInt64() & ~(kShadowCasterDirty | kShadowCasterQueued));
        }
    }
    f.Line(7), f.Call(b_ds_list_clear, list);
    return f.Return();
}

LIGHTING_BINDER(light_trace_polygon)
LIGHTING_BINDER(light_update)
LIGHTING_BINDER(light_cull)
LIGHTING_BINDER(lighting_pre_composite)
LIGHTING_BINDER(lighting_post_composite)
