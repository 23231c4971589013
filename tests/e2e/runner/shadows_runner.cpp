// The runner's own entry linked with the game's compiled code and a test
// program after it, for the lighting library's shadows end to end: the link
// table is the game's followed by the test's own events, which call the
// library through the global methods its binders make and print what they
// find ("> " lines). data/lighting_shadows.wadkit runs the tables and the
// frames of the light objects; data/lighting_wired.wadkit places the game's
// objects and one box caster and is drawn into a screenshot.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kvl/link_names.h"
#include "game/refs.h"
#include "kvl/kvl.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/vertex_buffer.h"
#include "runner/run/main_entry.h"
#include "support/program_links.h"

namespace {

CodeLinkBuiltinRef tb_instance_create_depth = {"instance_create_depth", 0};
CodeLinkBuiltinRef tb_instance_destroy = {"instance_destroy", 0};
CodeLinkBuiltinRef tb_vertex_get_number = {"vertex_get_number", 0};
CodeLinkBuiltinRef tb_surface_getpixel_ext = {"surface_getpixel_ext", 0};
CodeLinkBuiltinRef tb_draw_clear = {"draw_clear", 0};
CodeLinkBuiltinRef tb_ds_map_keys_to_array = {"ds_map_keys_to_array", 0};
CodeLinkBuiltinRef tb_array_sort = {"array_sort", 0};
CodeLinkBuiltinRef tb_ds_map_size = {"ds_map_size", 0};
CodeLinkBuiltinRef tb_sprite_get_texture = {"sprite_get_texture", 0};
CodeLinkBuiltinRef tb_ds_list_find_index = {"ds_list_find_index", 0};
CodeLinkBuiltinRef tb_array_push = {"array_push", 0};
CodeLinkVarRef tv_frame = {"t_frame", -1};
CodeLinkVarRef tv_image_xscale = {"image_xscale", -1};
CodeLinkVarRef tv_image_yscale = {"image_yscale", -1};
CodeLinkVarRef tv_composites = {"t_composites", -1};
CodeLinkVarRef tv_held = {"t_held", -1};
CodeLinkVarRef tv_late = {"t_late", -1};
CodeLinkVarRef tv_surfaces = {"t_surfaces", -1};
CodeLinkVarRef tv_buffers = {"t_buffers", -1};

// The test's objects and the light object placed in lighting_shadows.wadkit.
constexpr int32_t obj_box = 1;
constexpr int32_t kLight = 100003;
constexpr double kWhite = 0xFFFFFFFF;

template <class... A>
kvl::Value Lib(const kvl::Frame& f, CodeLinkVarRef& script, A&&... args) {
    kvl::Value method = kvl::Global(script);
    return f.CallMethod(method, std::forward<A>(args)...);
}

void Say(const kvl::Frame& f, const char* format, const std::vector<kvl::Value>& values = {}) {
    kvl::Value text = kvl::String(format);
    switch (values.size()) {
        case 0: f.Call(b_show_debug_message, text); break;
        case 1: f.Call(b_show_debug_message, text, values[0]); break;
        case 2: f.Call(b_show_debug_message, text, values[0], values[1]); break;
        case 3: f.Call(b_show_debug_message, text, values[0], values[1], values[2]); break;
        case 4: f.Call(b_show_debug_message, text, values[0], values[1], values[2], values[3]); break;
        default: f.Call(b_show_debug_message, text, values[0], values[1], values[2], values[3], values[4]); break;
    }
}

kvl::Value Slot(const kvl::Frame& f, const kvl::Value& light, int32_t i) {
    return f.Call(b_ds_list_find_value, light, i);
}

// A point of a trace, to two decimals (the runtime's angles are single precision).
kvl::Value Rounded(const kvl::Value& point) {
    const double x = kvl::At(point, 0).AsReal(), y = kvl::At(point, 1).AsReal();
    char text[64];
    std::snprintf(text, sizeof text, "(%.2f, %.2f)", x, y);
    return kvl::String(text);
}

// A bare caster with the given polygon.
kvl::Value Caster(const kvl::Frame& f, const kvl::Value& polygon, double shadowLength = 32000) {
    kvl::Value c = f.Call(tb_instance_create_depth, 0, 0, 0, obj_shadow_caster);
    f.Of(c, v_polygon) = polygon;
    f.Of(c, v_shadow_length) = shadowLength;
    return c;
}

kvl::Value Square(const kvl::Frame& f, double x0, double y0, double x1, double y1) {
    kvl::Value d = f.Array(x0, y1), c = f.Array(x1, y1), b = f.Array(x1, y0), a = f.Array(x0, y0);
    return f.Array(4, a, b, c, d);
}

// ---- tracing

void Tracing(const kvl::Frame& f) {
    kvl::Value c3 = f.Array(0, 10), c2 = f.Array(10, 0), c1 = f.Array(0, 0);
    kvl::Value triangle = f.Array(3, c1, c2, c3);
    kvl::Value caster = Caster(f, triangle, 100);
    kvl::Value point = Lib(f, v_light_create_point, -10, 5, 100, kWhite, 500, 1);
    kvl::Value out = Lib(f, v_light_trace_polygon, caster, point);
    kvl::Value n = f.Call(b_array_length_1d, out);
    std::string line;
    for (int32_t i : {0, 1, 2, 12, 13, 14, 15, 16, 17}) {
        kvl::Value e = kvl::At(out, i);
        line += std::string(Rounded(e).Text()) + " ";
    }
    kvl::Value shared = kvl::At(out, 0);
    Say(f, "> trace of the triangle: {0} elements: {1}; element 0 the polygon's own point {2}",
        {n, kvl::String(line.c_str()), shared == kvl::At(triangle, 1)});

    // One row per light: the far points of the square's first two corners.
    struct Row {
        const char* text;
        int32_t kind;
        double x, y, direction, width;
    };
    const Row rows[] = {
        {"directional 0", 3, 0, 0, 0, 0},
        {"directional 90", 3, 0, 0, 90, 0},
        {"area width 100 direction 0 at (0, 0)", 2, 0, 0, 0, 100},
        {"line width 0 at (0, 50)", 4, 0, 50, 0, 0},
        {"area width 0 at (0, 50)", 2, 0, 50, 0, 0},
        {"point at (0, 50)", 0, 0, 50, 0, 0},
    };
    kvl::Value b3 = f.Array(140, 50), b2 = f.Array(100, 80), b1 = f.Array(100, 20);
    kvl::Value band = Caster(f, f.Array(3, b1, b2, b3), 100);
    for (const Row& r : rows) {
        kvl::Value light = Lib(f, v_light_create, r.x, r.y, 100, kvl::Int64(r.kind), kWhite, 500, 1);
        f.Call(b_ds_list_set, light, 10, r.direction);
        f.Call(b_ds_list_set, light, 11, r.width);
        kvl::Value traced = Lib(f, v_light_trace_polygon, band, light);
        kvl::Value q1 = Rounded(kvl::At(traced, 1)), q2 = Rounded(kvl::At(traced, 4));
        Say(f, "> trace, {0}: far points of (100, 20) {1} and (100, 80) {2}", {kvl::String(r.text), q1, q2});
        Lib(f, v_light_destroy, light);
    }

    // The scratch array: one per point count, shared by every trace of it.
    kvl::Value a = Caster(f, Square(f, 0, 0, 10, 10), 100);
    kvl::Value b = Caster(f, Square(f, 50, 50, 60, 60), 100);
    kvl::Value first = Lib(f, v_light_trace_polygon, a, point);
    kvl::Value p0 = Rounded(kvl::At(first, 0));
    kvl::Value second = Lib(f, v_light_trace_polygon, b, point);
    kvl::Value p0After = Rounded(kvl::At(first, 0));
    kvl::Value keys = f.Call(tb_ds_map_size, kvl::Global(v_lightVertexArrayMap));
    Say(f, "> two four-point traces: the same array {0}, its first point {1} then {2}; arrays kept {3}",
        {first == second, p0, p0After, keys});
    kvl::Value t2 = f.Array(1, 1), t1 = f.Array(0, 0);
    kvl::Value two = Caster(f, f.Array(2, t1, t2), 100);
    kvl::Value none = Lib(f, v_light_trace_polygon, two, point);
    kvl::Value keysAfter = f.Call(tb_ds_map_size, kvl::Global(v_lightVertexArrayMap));
    Say(f, "> two points trace to {0}; arrays kept {1}", {none, keysAfter});
    Lib(f, v_light_destroy, point);
    for (const kvl::Value& c : {caster, band, a, b, two}) f.Call(tb_instance_destroy, c);
}

// ---- the update's own tracing

// The bytes a vertex buffer holds.
std::string Bytes(const kvl::Value& vb) {
    const VertexBuffer* b = VertexBuffer_Get(vb.AsInt());
    if (!b || !b->store) return "";
    return std::string(reinterpret_cast<const char*>(b->store), b->usedSize);
}

// Every element of the shared arrays, in order of their point counts.
std::string SharedArrays(const kvl::Frame& f) {
    std::string text;
    for (int32_t n = 3; n <= 70; ++n) {
        kvl::Value out = f.Call(b_ds_map_find_value, kvl::Global(v_lightVertexArrayMap), n * 6);
        if (out.IsUndefined()) continue;
        text += std::to_string(n) + ":";
        const int32_t length = int32_t(f.Call(b_array_length_1d, out).AsReal());
        for (int32_t i = 0; i < length; ++i) text += Rounded(kvl::At(out, i)).Text();
    }
    return text;
}

// A moving caster's shadow is traced by the update itself; the same caster
// marked static and dirty goes through light_trace_polygon and its arrays.
// Both fill the buffer with the same bytes, for every kind of light and
// every shape of polygon (those the update leaves to light_trace_polygon
// too), and leave the shared arrays as the script's traces in the same
// order would.
void InPlace(kvl::Frame& f) {
    std::vector<kvl::Value> casters;
    casters.push_back(Caster(f, Square(f, 140, 60, 170, 90)));
    kvl::Value t3 = f.Array(60, 160), t2 = f.Array(40, 120), t1 = f.Array(20, 150);
    casters.push_back(Caster(f, f.Array(3, t1, t2, t3), 90));
    kvl::Value p5 = f.Array(250, 40), p4 = f.Array(240, 60), p3 = f.Array(220, 55), p2 = f.Array(222, 30),
               p1 = f.Array(238, 22);
    casters.push_back(Caster(f, f.Array(5, p1, p2, p3, p4, p5)));
    kvl::Value ring = f.Call(b_array_create, 71);
    f.Call(b_array_set, ring, 0, 70);
    for (int32_t i = 0; i < 70; ++i) {
        const double a = i * 2 * 3.14159265358979323846 / 70;
        kvl::Value point = f.Array(80 + 12 * std::cos(a), 50 + 12 * std::sin(a));
        f.Call(b_array_set, ring, i + 1, point);
    }
    casters.push_back(Caster(f, ring));
    kvl::Value i4 = f.Array(kvl::Int64(200), kvl::Int64(170)), i3 = f.Array(kvl::Int64(230), kvl::Int64(170)),
               i2 = f.Array(kvl::Int64(230), kvl::Int64(140)), i1 = f.Array(kvl::Int64(200), kvl::Int64(140));
    casters.push_back(Caster(f, f.Array(4, i1, i2, i3, i4)));
    casters.push_back(Caster(f, f.Array(2, t1, t2)));
    casters.push_back(Caster(f, Square(f, 100, 150, 110, 160)));

    struct Row {
        const char* text;
        int32_t kind;
        double direction, width;
    };
    const Row rows[] = {
        {"point", 0, 0, 0},   {"spot", 1, 45, 0},   {"directional", 3, 30, 0},
        {"area", 2, 20, 100}, {"line", 4, 200, 60}, {"area of width 0", 2, 0, 0},
    };
    kvl::Global(v_shadowCastersCullByCollisionMask) = false;
    std::string line;
    bool sameArrays = true;
    for (const Row& r : rows) {
        std::string bytes[2];
        double vertices = 0;
        for (int32_t marked = 0; marked < 2; ++marked) {
            for (const kvl::Value& c : casters) f.Of(c, v_flags) = kvl::Int64(marked ? 3 : 0);
            Lib(f, v_lighting_pre_composite);
            kvl::Value light = Lib(f, v_light_create, 160, 100, 500, kvl::Int64(r.kind), kWhite, 300, 1);
            f.Call(b_ds_list_set, light, 10, r.direction);
            f.Call(b_ds_list_set, light, 11, r.width);
            kvl::Value vb = Lib(f, v_light_update, light);
            bytes[marked] = Bytes(vb);
            vertices = f.Call(tb_vertex_get_number, vb).AsReal();
            if (marked == 0) {
                const std::string left = SharedArrays(f);
                for (auto target : f.With(obj_shadow_caster)) {
                    kvl::Value me = f.Self(v_id);
                    Lib(f, v_light_trace_polygon, me, light);
                }
                sameArrays = sameArrays && left == SharedArrays(f);
            }
            Lib(f, v_light_destroy, light);
            f.Call(b_ds_list_clear, kvl::Global(v_worldDirtyShadowCasters));
        }
        line += std::string(r.text) + " " + std::to_string(int(vertices)) +
                (bytes[0] == bytes[1] ? " the same" : " different") + "; ";
    }
    kvl::Global(v_shadowCastersCullByCollisionMask) = true;
    Say(f, "> traced by the update and by light_trace_polygon: {0}the shared arrays alike {1}",
        {kvl::String(line.c_str()), sameArrays});
    for (const kvl::Value& c : casters) f.Call(tb_instance_destroy, c);
}

// ---- culling and the light update

void Culling(const kvl::Frame& f) {
    struct Row {
        const char* text;
        int32_t kind;
        double x, y, range;
    };
    const Row rows[] = {
        {"inside", 0, 300, 200, 50},
        {"outside", 0, 0, 0, 50},
        {"corner on the edge", 0, 0, 0, 100},
        {"range 0 inside", 1, 300, 200, 0},
        {"range 0 outside", 0, 50, 50, 0},
        {"range 0 on the edge", 0, 100, 150, 0},
        {"directional far away", 3, -5000, -5000, 0},
    };
    kvl::Value cam = f.Array(100, 100, 640, 360);
    std::string line;
    for (const Row& r : rows) {
        kvl::Value light = Lib(f, v_light_create, r.x, r.y, 100, kvl::Int64(r.kind), kWhite, r.range, 1);
        kvl::Value culled = Lib(f, v_light_cull, light, cam);
        line += std::string(r.text) + " " + (culled ? "culled" : "kept") + "; ";
        Lib(f, v_light_destroy, light);
    }
    Say(f, "> light_cull against [100, 100, 640, 360]: {0}", {kvl::String(line.c_str())});
}

// The casters an update drew, by their ids (each volume is 6 points an edge),
// and the keys of the light's behind set.
kvl::Value Keys(const kvl::Frame& f, const kvl::Value& map) {
    if (map.IsUndefined()) return f.Array();
    kvl::Value keys = f.Call(tb_ds_map_keys_to_array, map);
    f.Call(tb_array_sort, keys, true);
    return keys;
}

void UpdateTables(const kvl::Frame& f) {
    // Scenes: a camera and casters (boxes), and lights to update in both ways.
    struct Scene {
        const char* text;
        double cam[4];
        std::vector<std::array<double, 4>> boxes;
        std::vector<std::array<double, 3>> lights;  // x, y, range
    };
    const Scene scenes[] = {
        {"one box near, one far", {0, 0, 320, 200}, {{140, 90, 160, 110}, {600, 600, 620, 620}}, {{100, 100, 200}}},
        {"boxes behind the light, off camera",
         {100, -50, 200, 100},
         {{-60, -20, -40, 20}, {-10, 40, 10, 60}, {150, -10, 170, 10}},
         {{0, 0, 300}}},
        {"a box across the square's edge, one just outside",
         {0, 0, 320, 200},
         {{290, 0, 310, 20}, {302, 40, 320, 60}},
         {{200, 100, 100}}},
        {"boxes touching the square's edges and corner",
         {0, 0, 320, 200},
         {{300, 40, 320, 60}, {300, 200, 320, 220}, {80, 40, 100, 60}, {150, -20, 170, 0}},
         {{200, 100, 100}}},
        {"three lights, six boxes",
         {0, 0, 320, 200},
         {{10, 10, 30, 30},
          {200, 10, 220, 30},
          {10, 150, 30, 170},
          {250, 150, 270, 170},
          {-200, 50, -180, 70},
          {160, 300, 180, 320}},
         {{40, 40, 60}, {240, 100, 120}, {160, 100, 400}}},
    };
    for (const Scene& s : scenes) {
        Lib(f, v_lighting_update_camera, s.cam[0], s.cam[1], s.cam[2], s.cam[3]);
        std::vector<kvl::Value> casters;
        for (const auto& b : s.boxes) {
            kvl::Value c = f.Call(tb_instance_create_depth, b[0], b[1], 0, obj_box);
            f.Of(c, tv_image_xscale) = (b[2] - b[0]) / 16;
            f.Of(c, tv_image_yscale) = (b[3] - b[1]) / 16;
            f.Of(c, v_polygon) = Square(f, b[0], b[1], b[2], b[3]);
            casters.push_back(c);
        }
        Lib(f, v_lighting_pre_composite);
        std::string line;
        bool same = true;
        for (const auto& l : s.lights) {
            kvl::Value drawn[2], behind[2];
            for (int32_t walk = 0; walk < 2; ++walk) {
                kvl::Global(v_shadowCastersCullByCollisionMask) = walk == 0;
                kvl::Value light = Lib(f, v_light_create_point, l[0], l[1], 32000, kWhite, l[2], 1);
                kvl::Value vb = Lib(f, v_light_update, light);
                drawn[walk] = f.Call(tb_vertex_get_number, vb);
                behind[walk] = Keys(f, Slot(f, light, 18));
                Lib(f, v_light_destroy, light);
            }
            kvl::Value sameBehind = f.Call(b_array_equals, behind[0], behind[1]);
            same = same && drawn[0] == drawn[1] && sameBehind;
            char text[96];
            std::snprintf(text, sizeof text, "%g vertices, %d behind; ", drawn[0].AsReal(),
                          int(f.Call(b_array_length_1d, behind[0]).AsReal()));
            line += text;
        }
        Say(f, "> update, {0}: {1}the query and the walk agree {2}",
            {kvl::String(s.text), kvl::String(line.c_str()), same});
        for (const kvl::Value& c : casters) f.Call(tb_instance_destroy, c);
    }
    kvl::Global(v_shadowCastersCullByCollisionMask) = true;
    Lib(f, v_lighting_update_camera, 0, 0, 320, 200);

    // The phase before a composite: which casters get a new rectangle and a
    // new camera test. A moving box and a clean static one both move their
    // polygons; then the camera moves so that its edge touches them.
    kvl::Value moving = Caster(f, Square(f, 10, 10, 20, 20));
    kvl::Value fixed = Caster(f, Square(f, 10, 10, 20, 20));
    f.Of(fixed, v_flags) = kvl::Int64(1);
    Lib(f, v_lighting_update_camera, 100, 100, 100, 100);
    Lib(f, v_lighting_pre_composite);
    f.Of(moving, v_polygon) = Square(f, 80, 80, 100, 100);
    f.Of(fixed, v_polygon) = Square(f, 80, 80, 100, 100);
    Lib(f, v_lighting_pre_composite);
    std::string phase;
    for (const kvl::Value& c : {moving, fixed}) {
        kvl::Value area = f.Of(c, v_cached_polygon_area);
        kvl::Value outside = f.Of(c, v_outside_active_camera);
        phase += std::string(c == moving ? "moving" : "static") + " area " +
                 std::to_string(int(kvl::At(area, 0).AsReal())) + ".." +
                 std::to_string(int(kvl::At(area, 2).AsReal())) + (outside ? " outside" : " inside") + "; ";
    }
    // A new array: the override written in place would be the very array
    // the casters kept as their last camera, and so never differ from it.
    kvl::Global(v_worldCustomCamera) = f.Array(20, 20, 100, 100);
    Lib(f, v_lighting_pre_composite);
    for (const kvl::Value& c : {moving, fixed}) {
        kvl::Value outside = f.Of(c, v_outside_active_camera);
        phase += std::string(c == moving ? "camera at (20, 20): moving" : "static") +
                 (outside ? " outside" : " inside") + "; ";
    }
    f.Of(fixed, v_flags) = kvl::Int64(3);
    Lib(f, v_lighting_pre_composite);
    kvl::Value redone = f.Of(fixed, v_cached_polygon_area);
    phase += "static marked dirty: area " + std::to_string(int(kvl::At(redone, 0).AsReal())) + ".." +
             std::to_string(int(kvl::At(redone, 2).AsReal()));
    Say(f, "> before a composite, camera [100, 100, 100, 100]: {0}", {kvl::String(phase.c_str())});
    f.Call(tb_instance_destroy, moving);
    f.Call(tb_instance_destroy, fixed);
    f.Call(b_ds_list_clear, kvl::Global(v_worldDirtyShadowCasters));
    kvl::Global(v_worldCustomCamera) = f.Array(0, 0, 320, 200);

    // The static cache and the dirty queue across the phases.
    kvl::Value still = f.Call(tb_instance_create_depth, 140, 90, 0, obj_box);
    f.Of(still, tv_image_xscale) = 20.0 / 16;
    f.Of(still, tv_image_yscale) = 20.0 / 16;
    f.Of(still, v_polygon) = Square(f, 140, 90, 160, 110);
    f.Of(still, v_flags) = kvl::Int64(1);
    kvl::Value lights[3];
    for (int32_t i = 0; i < 3; ++i) lights[i] = Lib(f, v_light_create_point, 100 + i * 10, 100, 32000, kWhite, 200, 1);
    std::string line;
    for (int32_t round = 0; round < 3; ++round) {
        if (round == 2) f.Of(still, v_flags) = kvl::Int64(3);
        Lib(f, v_lighting_pre_composite);
        for (const kvl::Value& l : lights) Lib(f, v_light_update, l);
        kvl::Value traces = kvl::Global(v_worldActiveShadowCasters);
        kvl::Value queued = f.Call(b_ds_list_size, kvl::Global(v_worldDirtyShadowCasters));
        kvl::Value flags = f.Of(still, v_flags);
        Lib(f, v_lighting_post_composite);
        kvl::Value after = f.Of(still, v_flags);
        kvl::Value left = f.Call(b_ds_list_size, kvl::Global(v_worldDirtyShadowCasters));
        char text[160];
        std::snprintf(text, sizeof text, "round %d: %g traces, %g queued, flags %lld, after the phase %lld, %g left; ",
                      round + 1, traces.AsReal(), queued.AsReal(), (long long)flags.AsInt64(),
                      (long long)after.AsInt64(), left.AsReal());
        line += text;
    }
    Say(f, "> a static box seen by three lights: {0}", {kvl::String(line.c_str())});
    for (const kvl::Value& l : lights) Lib(f, v_light_destroy, l);
    f.Call(tb_instance_destroy, still);
}

// ---- shadow maps and compositing

// The red byte of a surface's pixel.
double Red(const kvl::Frame& f, const kvl::Value& surface, double x, double y) {
    kvl::Value p = f.Call(tb_surface_getpixel_ext, surface, x, y);
    return double(p.AsInt64() & 255);
}

void Maps(const kvl::Frame& f) {
    kvl::Value box = f.Call(tb_instance_create_depth, 140, 90, 0, obj_box);
    f.Of(box, tv_image_xscale) = 20.0 / 16;
    f.Of(box, tv_image_yscale) = 20.0 / 16;
    f.Of(box, v_polygon) = Square(f, 140, 90, 160, 110);
    kvl::Value list = f.Call(b_ds_list_create);
    std::string line;
    for (double range : {512.0, 513.0}) {
        kvl::Value light = Lib(f, v_light_create_point, 100, 100, 32000, kWhite, range, 1);
        f.Call(b_ds_list_add, list, light);
        Lib(f, v_composite_shadow_map, list);
        kvl::Value own = Slot(f, light, 15);
        kvl::Value side = own.IsUndefined() ? kvl::Value(-1) : f.Call(b_surface_get_width, own);
        char text[96];
        std::snprintf(text, sizeof text, "range %g: own-map bit %lld, own map %g; ", range,
                      (long long)(Slot(f, light, 6).AsInt64() & 4), side.AsReal());
        line += text;
        f.Call(b_ds_list_clear, list);
        Lib(f, v_light_destroy, light);
    }
    Say(f, "> {0}", {kvl::String(line.c_str())});

    // The skip rule: an own map filled red shows whether the draw touched it.
    line.clear();
    kvl::Value light = Lib(f, v_light_create_point, 100, 100, 32000, kWhite, 100, 1);
    kvl::Value own = f.Call(b_surface_create, 256, 256);
    f.Call(b_ds_list_set, light, 15, own);
    for (int32_t bits : {0, 4, 6, 5, 7}) {
        f.Call(b_surface_set_target, own);
        f.Call(tb_draw_clear, 255);
        f.Call(b_surface_reset_target);
        f.Call(b_ds_list_set, light, 6, kvl::Int64(bits));
        Lib(f, v_light_draw_shadow_map, light, own, false);
        const bool drawn = Red(f, own, 2, 2) == 0;
        line += "own " + std::to_string(bits >> 2 & 1) + " casts " + std::to_string(bits >> 1 & 1) + " dirty " +
                std::to_string(bits & 1) + (drawn ? " drawn; " : " skipped; ");
    }
    Say(f, "> skip rule: {0}", {kvl::String(line.c_str())});
    Lib(f, v_light_destroy, light);

    // One point light left of a box: read back over a white scene.
    kvl::Value scene = f.Call(b_surface_create, 320, 200);
    auto Probe = [&](const kvl::Value& lights) {
        f.Call(b_surface_set_target, scene);
        f.Call(tb_draw_clear, 0xFFFFFF);
        f.Call(b_surface_reset_target);
        kvl::Value ok = Lib(f, v_composite_shadow_map, lights);
        f.Call(b_surface_set_target, scene);
        Lib(f, v_draw_shadow_map, 0, 0);
        f.Call(b_surface_reset_target);
        return ok;
    };
    kvl::Value lit = Lib(f, v_light_create_point, 100, 100, 32000, kWhite, 200, 1);
    f.Call(b_ds_list_set, lit, 8, kvl::Undefined());
    f.Call(b_ds_list_add, list, lit);
    kvl::Value ok = Probe(list);
    const double nearSide = Red(f, scene, 120, 100), farSide = Red(f, scene, 200, 100);
    const double above = Red(f, scene, 200, 60), outside = Red(f, scene, 310, 190);
    Say(f, "> composite {0}: near side lit {1}, far side dark {2}, beside the shadow lit {3}, out of range {4}",
        {ok, nearSide > 150, farSide<60, above> 60, outside > 25 && outside < 50});
    // A lost world map and own map are made again by the next composite.
    kvl::Value oldWorld = kvl::Global(v_worldShadowMap);
    kvl::Value oldOwn = Slot(f, lit, 15);
    f.Call(b_surface_free, oldWorld);
    f.Call(b_surface_free, oldOwn);
    Probe(list);
    kvl::Value worldBack = f.Call(b_surface_exists, kvl::Global(v_worldShadowMap));
    kvl::Value ownBack = f.Call(b_surface_exists, Slot(f, lit, 15));
    const double farAgain = Red(f, scene, 200, 100);
    Say(f, "> lost maps: made again: world {0}, own {1}; far side dark again {2}", {worldBack, ownBack, farAgain < 60});

    // A light without a lookup texture draws the same whichever light came
    // before it (the lookup sprites of this data file are black).
    kvl::Value sun = Lib(f, v_light_create_directional, 0, 0, 32000, kWhite, 100, 1, 45);
    f.Call(b_ds_list_clear, list);
    f.Call(b_ds_list_add, list, sun);
    Probe(list);
    const double alone = Red(f, scene, 300, 20);
    kvl::Value dim = Lib(f, v_light_create_point, 300, 180, 32000, kWhite, 10, 1);
    f.Call(b_ds_list_clear, list);
    f.Call(b_ds_list_add, list, dim);
    f.Call(b_ds_list_add, list, sun);
    Probe(list);
    const double after = Red(f, scene, 300, 20);
    Say(f, "> a directional light alone {0}, after a light with a lookup texture {1}: the same {2}",
        {alone > 150, after > 150, alone == after});
    for (const kvl::Value& l : {lit, sun, dim}) Lib(f, v_light_destroy, l);
    f.Call(b_ds_list_destroy, list);
    f.Call(b_surface_free, scene);
    f.Call(tb_instance_destroy, box);
}

// ---- the lighting_shadows description

// After the world's keeper made the world: the tables, then the frames.
KVL_EVENT(kvl_Object_obj_tester_Create_0) {
    kvl::Frame f(self, other);
    Lib(f, v_lighting_update_camera, 0, 0, 320, 200);
    Tracing(f);
    InPlace(f);
    Culling(f);
    UpdateTables(f);
    Maps(f);
    // The first Draw composites: no world map is left.
    kvl::Value map = kvl::Global(v_worldShadowMap);
    f.Call(b_surface_free, map);
    kvl::Global(v_lightUpdateFrameDelay) = 3;
    kvl::Global(tv_frame) = 0;
    kvl::Global(tv_composites) = f.Array();
    kvl::Global(v_worldRebuiltLights) = -1;
    kvl::Global(tv_held) = kvl::Undefined();
    kvl::Global(tv_late) = kvl::Undefined();
}

// Begin Step: counts the frame and notes whether the last frame's Draw
// composited (the composite's first phase sets the counter back to 0).
KVL_EVENT(kvl_Object_obj_tester_Step_1) {
    kvl::Frame f(self, other);
    kvl::Value frame = kvl::Global(tv_frame) + 1;
    kvl::Global(tv_frame) = frame;
    kvl::Value rebuilt = kvl::Global(v_worldRebuiltLights);
    if (rebuilt != -1) {
        kvl::Value seen = kvl::Global(tv_composites);
        f.Call(tb_array_push, seen, frame - 1);
    }
    kvl::Global(v_worldRebuiltLights) = -1;
}

// Step: the tester's object comes before the light object's, so the Begin
// Step pass is over and the light object's Step has not run yet.
KVL_EVENT(kvl_Object_obj_tester_Step_0) {
    kvl::Frame f(self, other);
    kvl::Value frame = kvl::Global(tv_frame);
    kvl::Value held = kvl::Global(tv_held);
    if (frame == 2 || frame == 5) {
        kvl::Value cleaned = f.Of(kLight, v_cleaned);
        kvl::Value listed = f.Call(b_ds_list_size, kvl::Global(v_worldLights));
        kvl::Value at = f.Call(tb_ds_list_find_index, kvl::Global(v_worldLights), held);
        Say(f, "> step {0}, before the light's: released {1}, its last light listed at {2}, lights in the world {3}",
            {frame, cleaned, at, listed});
    }
    if (frame == 5) f.Of(kLight, v_Light_Type) = "Lantern"_k;
    // No argument marks the renderer undefined, which asks for nothing; true
    // asks for a composite in the middle of the delay.
    if (frame == 2) Lib(f, v_lighting_set_dirty);
    if (frame == 5) Lib(f, v_lighting_set_dirty, true);
    if (frame == 6) f.Of(kLight, v_Light_Type) = "Point Light"_k;
}

// End Step: every light object holds one fresh light in the world.
KVL_EVENT(kvl_Object_obj_tester_Step_2) {
    kvl::Frame f(self, other);
    kvl::Value frame = kvl::Global(tv_frame);
    kvl::Value light = f.Of(kLight, v_light);
    kvl::Value listed = f.Call(b_ds_list_size, kvl::Global(v_worldLights));
    if (frame == 1 || frame == 2) {
        // A fresh record: flags 3 (the Draw's update clears the dirty bit).
        kvl::Value flags = f.Call(b_ds_list_find_value, light, 6);
        kvl::Value at = f.Call(tb_ds_list_find_index, kvl::Global(v_worldLights), light);
        Say(f, "> end step {0}: the light's flags {1}, in the world at {2}, lights in the world {3}",
            {frame, flags, at, listed});
    }
    if (frame == 3 || frame == 4) {
        kvl::Value late = kvl::Global(tv_late);
        kvl::Value lateLight = f.Of(late, v_light);
        kvl::Value at = f.Call(tb_ds_list_find_index, kvl::Global(v_worldLights), lateLight);
        Say(f,
            "> end step {0} with a light object made after the Begin Step pass: lights in the world {1}, its light at "
            "{2}",
            {frame, listed, at});
    }
    if (frame == 5) {
        Say(f, "> end step 5, an unknown kind: lights in the world {0}", {listed});
    }
    if (frame == 7) {
        kvl::Value late = kvl::Global(tv_late);
        f.Call(tb_instance_destroy, late);
        kvl::Value after = f.Call(b_ds_list_size, kvl::Global(v_worldLights));
        Say(f, "> a light object destroyed: lights in the world {0} -> {1}", {listed, after});
    }
    kvl::Global(tv_held) = light;
    if (frame == 9) {
        kvl::Value seen = kvl::Global(tv_composites);
        Say(f, "> with a delay of 3, and lighting_set_dirty(true) in frame 5, the renderer composited in frames {0}",
            {seen});
        f.Call(b_game_end);
    }
}

// A box caster: its collision box is its polygon's rectangle.
KVL_EVENT(kvl_Object_obj_box_Create_0) {
    kvl::Frame f(self, other);
    f.Call(b_event_inherited);
    kvl::Value me = f.Self(v_id);
    f.Self(v_polygon) = Lib(f, v_polygon_from_instance, me);
}

// Begin Step of an object after the light object's: a light object made here
// missed this frame's Begin Step pass and still gets its Step.
KVL_EVENT(kvl_Object_obj_spawner_Step_1) {
    kvl::Frame f(self, other);
    kvl::Value frame = kvl::Global(tv_frame);
    if (frame == 3) {
        kvl::Value late = f.Call(tb_instance_create_depth, 60, 60, 0, obj_light);
        kvl::Global(tv_late) = late;
    }
}

// ---- the lighting_wired description

// Counts the surfaces and vertex buffers made in frames 10 to 20, then ends
// the game (the screenshot is the last frame).
KVL_EVENT(kvl_Object_obj_counter_Step_0) {
    kvl::Frame f(self, other);
    kvl::Value frame = kvl::Global(tv_frame) + 1;
    kvl::Global(tv_frame) = frame;
    if (frame == 1) Say(f, "> started");
    if (frame == 10) {
        kvl::Global(tv_surfaces) = double(Surface_CreatedCount());
        kvl::Global(tv_buffers) = double(VertexBuffer_CreatedCount());
    }
    if (frame == 21) {
        kvl::Value surfaces = double(Surface_CreatedCount()) - kvl::Global(tv_surfaces);
        kvl::Value buffers = double(VertexBuffer_CreatedCount()) - kvl::Global(tv_buffers);
        Say(f, "> frames 10 to 20: {0} surfaces and {1} vertex buffers made", {surfaces, buffers});
        Say(f, "> finish");
        f.Call(b_game_end);
    }
}

// The casters' outlines too: the renderer's Draw 73 draws them in yellow.
KVL_EVENT(kvl_Object_obj_counter_Create_0) {
    kvl::Frame f(self, other);
    kvl::Global(tv_frame) = 0;
    kvl::Global(v_debugShadowCasters) = true;
}

CLinkTableBuilder g_builder;

void BuildTable() {
    CLinkTableBuilder& b = g_builder;
    AddProgramLinks(b);
    for (CodeLinkVarRef* g : {&tv_frame, &tv_composites, &tv_held, &tv_late, &tv_surfaces, &tv_buffers}) b.Global(g);
    b.Variable(&tv_image_xscale).Variable(&tv_image_yscale);
    for (CodeLinkBuiltinRef* r : {&tb_instance_create_depth, &tb_instance_destroy, &tb_vertex_get_number,
                                  &tb_surface_getpixel_ext, &tb_draw_clear, &tb_ds_map_keys_to_array, &tb_array_sort,
                                  &tb_ds_map_size, &tb_sprite_get_texture, &tb_ds_list_find_index, &tb_array_push})
        b.Builtin(r);
    // The descriptions list these after `include game_code.wadkit`, in this order.
    b.Code("kvl_Object_obj_tester_Create_0", kvl_Object_obj_tester_Create_0);
    b.Code("kvl_Object_obj_tester_Step_1", kvl_Object_obj_tester_Step_1);
    b.Code("kvl_Object_obj_tester_Step_0", kvl_Object_obj_tester_Step_0);
    b.Code("kvl_Object_obj_tester_Step_2", kvl_Object_obj_tester_Step_2);
    b.Code("kvl_Object_obj_box_Create_0", kvl_Object_obj_box_Create_0);
    b.Code("kvl_Object_obj_counter_Create_0", kvl_Object_obj_counter_Create_0);
    b.Code("kvl_Object_obj_counter_Step_0", kvl_Object_obj_counter_Step_0);
    b.Code("kvl_Object_obj_spawner_Step_1", kvl_Object_obj_spawner_Step_1);
    b.Install();
}

}  // namespace

int main(int argc, char** argv) {
    BuildTable();
    return Runner_Main(argc, argv);
}
