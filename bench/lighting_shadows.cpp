// The lighting composite of a scene like the game's: 10 obj_light instances
// (rebuilt every frame, as the object does) and 100 moving, turning casters
// in a 1280 x 720 room on SDL's offscreen driver (llvmpipe). Each frame the
// bench's End Step times, in turn: the ten light updates (the caster query,
// the tracing, the ds calls and the vertex fill), the tracing as a script
// calls it (light_trace_polygon for every light and every caster its update
// traces), the whole composite (composite_shadow_map: updates, shadow maps
// and the light shader's passes, as the CPU issues them), the same passes
// issued by the bench itself without the library (each light's buffer into
// the shared map, the map through the light shader into the world map: what
// the GL driver takes of this thread; once more with each light's shadows cut
// to their first triangle, what the passes cost whatever the geometry), and a
// plain C++ extrusion of the same geometry into one vertex array, each in the
// main thread's CPU time. It
// prints the medians over 200 frames (KORVANE_BENCH_FRAMES for fewer) after
// 20 frames of warm-up, and the surfaces and vertex buffers made per frame
// after the warm-up. KORVANE_BENCH_NO_DRAW leaves the composite and the
// passes out (nothing is drawn: for callgrind, which would spend hours on
// llvmpipe's rasterising).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kvl/link_names.h"
#include "game/lighting/lighting.h"
#include "game/refs.h"
#include "kvl/kvl.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/vertex_buffer.h"
#include "support/bench_row.h"
#include "support/program_links.h"
#include "support/run_description.h"
#include "support/median.h"

namespace {

constexpr int kLights = 10;
constexpr int kCasters = 100;
constexpr int kWarmUp = 20;
constexpr int kMaxRounds = 200;
constexpr double kPi = 3.14159265358979323846;
// The description's objects: the controller (0) and the casters (1).
constexpr int32_t kBenchCaster = 1;

CodeLinkVarRef tv_id = {"id", -1};
CodeLinkBuiltinRef tb_game_end = {"game_end", 0};
CodeLinkBuiltinRef tb_vertex_get_number = {"vertex_get_number", 0};
CodeLinkBuiltinRef tb_vertex_submit_ext = {"vertex_submit_ext", 0};

// Frames timed: 200, or KORVANE_BENCH_FRAMES (fewer, for callgrind).
int Rounds() {
    static const int n = [] {
        const char* e = std::getenv("KORVANE_BENCH_FRAMES");
        const int v = e ? std::atoi(e) : 0;
        return v > 0 && v < kMaxRounds ? v : kMaxRounds;
    }();
    return n;
}

// What the plain extrusion reads: the lights and the casters' points.
struct PlainLight {
    double x, y, range, length;
};
struct PlainCaster {
    double px[4], py[4], minX, minY, maxX, maxY, length;
};

PlainLight g_lights[kLights];
PlainCaster g_casters[kCasters];
std::vector<float> g_plainOut;

// Every edge of every caster whose rectangle meets a light's square, pushed
// away from the light into two triangles of 2D positions and a colour word:
// the geometry the library writes into the lights' vertex buffers.
__attribute__((noinline)) size_t PlainExtrude() {
    g_plainOut.clear();
    for (const PlainLight& l : g_lights) {
        for (const PlainCaster& c : g_casters) {
            if (c.maxX < l.x - l.range || c.minX > l.x + l.range || c.maxY < l.y - l.range || c.minY > l.y + l.range)
                continue;
            const double len = std::min(c.length, l.length);
            double qx[4], qy[4];
            for (int i = 0; i < 4; ++i) {
                const double d = std::atan2(-(c.py[i] - l.y), c.px[i] - l.x);
                qx[i] = c.px[i] + std::cos(d) * len;
                qy[i] = c.py[i] - std::sin(d) * len;
            }
            for (int i = 0; i < 4; ++i) {
                const int j = (i + 1) % 4;
                const double v[6][2] = {{c.px[i], c.py[i]}, {qx[i], qy[i]}, {c.px[j], c.py[j]},
                                        {c.px[j], c.py[j]}, {qx[j], qy[j]}, {qx[i], qy[i]}};
                for (const auto& p : v) {
                    g_plainOut.push_back(float(p[0]));
                    g_plainOut.push_back(float(p[1]));
                    uint32_t black = 0xFF000000u;
                    float word;
                    __builtin_memcpy(&word, &black, 4);
                    g_plainOut.push_back(word);
                }
            }
        }
    }
    return g_plainOut.size() / 3;
}

double g_trace[kMaxRounds], g_update[kMaxRounds], g_composite[kMaxRounds], g_passes[kMaxRounds], g_plain[kMaxRounds],
    g_ratio[kMaxRounds], g_traceRatio[kMaxRounds], g_compositeRatio[kMaxRounds], g_thinPasses[kMaxRounds],
    g_thinRatio[kMaxRounds];
double g_vertices = 0, g_plainVertices = 0;
uint64_t g_surfaces0 = 0, g_buffers0 = 0, g_surfaces1 = 0, g_buffers1 = 0;

__attribute__((noinline)) void Report() {
    const int rounds = Rounds();
    auto median = [rounds](const double* a) { return BenchMedian(std::vector<double>(a, a + rounds)); };
    const double trace = median(g_trace), update = median(g_update), composite = median(g_composite);
    const double passes = median(g_passes), plain = median(g_plain), thin = median(g_thinPasses);
    BenchRow("10 lights' updates a frame, 100 moving casters (light_update)", BenchTime(update),
             BenchTime(plain) + " plain extrusion", median(g_ratio), "at most 5x");
    BenchRow("the same shadows traced by light_trace_polygon from a script", BenchTime(trace),
             BenchTime(plain) + " plain extrusion", median(g_traceRatio), "-");
    BenchRow("the whole composite (composite_shadow_map)", BenchTime(composite),
             BenchTime(passes) + " its shadow-map and light passes alone", median(g_compositeRatio), "under 4 ms");
    BenchRow("the same passes, each light's shadows cut to one triangle", BenchTime(thin),
             BenchTime(passes) + " the passes with every triangle", median(g_thinRatio), "-");
    std::printf(
        "lighting shadows: per frame %.3f ms the ten updates (goal under 4 ms), %.3f ms the whole composite, of which "
        "%.3f ms the same passes issued without the library (the GL driver's work) and %.3f ms the library's (its "
        "ten updates among it), %.3f ms the passes with one shadow triangle a light; %.0f vertices (plain %.0f)\n",
        update / 1e6, composite / 1e6, passes / 1e6, (composite - passes) / 1e6, thin / 1e6, g_vertices,
        g_plainVertices);
    std::printf("lighting shadows: %.2f surfaces and %.2f vertex buffers made a frame after the warm-up\n",
                double(g_surfaces1 - g_surfaces0) / rounds, double(g_buffers1 - g_buffers0) / rounds);
    std::fflush(stdout);
}

// The main thread's CPU time: llvmpipe's own threads rasterise the last
// frame's passes meanwhile, and on a loaded machine the wall clock would count
// the time they took from this thread.
double Now() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

int g_frame = 0;

// A caster's polygon follows it every step, as the game's moving casters do.
KVL_EVENT(kvl_Object_obj_bench_caster_Step_0) {
    kvl::Frame f(self, other);
    f.Self(v_x) += 1;
    f.Self(v_image_angle) += 3;
    kvl::Value me = f.Self(tv_id);
    kvl::Value angle = f.Self(v_image_angle);
    kvl::Value polygon = f.Call(kvl_Script_polygon_from_instance, me, angle);
    f.Self(v_polygon) = polygon;
}

// After every light object's Step: the lights of this frame are in the world.
KVL_EVENT(kvl_Object_obj_bench_Step_2) {
    kvl::Frame f(self, other);
    const int frame = g_frame++;
    // Outside the Draw no camera is active: the view's rectangle, given.
    if (frame == 0) f.Call(kvl_Script_lighting_update_camera, 0, 0, 1280, 720);
    if (frame == kWarmUp) {
        g_surfaces0 = Surface_CreatedCount();
        g_buffers0 = VertexBuffer_CreatedCount();
    }
    if (frame >= kWarmUp + Rounds()) {
        g_surfaces1 = Surface_CreatedCount();
        g_buffers1 = VertexBuffer_CreatedCount();
        Report();
        f.Call(tb_game_end);
        return;
    }
    // The plain side's input, read before any timing.
    kvl::Value lights = kvl::Global(v_worldLights);
    for (int i = 0; i < kLights; ++i) {
        kvl::Value light = f.Call(b_ds_list_find_value, lights, i);
        g_lights[i] = {f.Call(b_ds_list_find_value, light, 0).AsReal(), f.Call(b_ds_list_find_value, light, 1).AsReal(),
                       f.Call(b_ds_list_find_value, light, 4).AsReal(),
                       f.Call(b_ds_list_find_value, light, 7).AsReal()};
    }
    int k = 0;
    for (auto caster : f.With(kBenchCaster)) {
        kvl::Value polygon = f.Self(v_polygon);
        PlainCaster& c = g_casters[k++];
        c.minX = c.minY = 1e9;
        c.maxX = c.maxY = -1e9;
        for (int i = 0; i < 4; ++i) {
            kvl::Value p = kvl::At(polygon, i + 1);
            c.px[i] = kvl::At(p, 0).AsReal();
            c.py[i] = kvl::At(p, 1).AsReal();
            c.minX = std::min(c.minX, c.px[i]), c.maxX = std::max(c.maxX, c.px[i]);
            c.minY = std::min(c.minY, c.py[i]), c.maxY = std::max(c.maxY, c.py[i]);
        }
        c.length = f.Self(v_shadow_length).AsReal();
    }
    // The casters' rectangles and camera tests, as the composite's first
    // phase makes them, so that the first light update of the frame does not
    // pay for them.
    f.Call(kvl_Script_lighting_pre_composite);
    auto traceAll = [&] {
        for (int i = 0; i < kLights; ++i) {
            kvl::Value light = f.Call(b_ds_list_find_value, lights, i);
            for (int c = 0; c < kCasters; ++c) {
                const PlainCaster& pc = g_casters[c];
                const PlainLight& l = g_lights[i];
                if (pc.maxX < l.x - l.range || pc.minX > l.x + l.range || pc.maxY < l.y - l.range ||
                    pc.minY > l.y + l.range)
                    continue;
                kvl::Value id = 100002 + c;
                f.Call(kvl_Script_light_trace_polygon, id, light);
            }
        }
    };
    auto updateAll = [&] {
        double vertices = 0;
        for (int i = 0; i < kLights; ++i) {
            kvl::Value light = f.Call(b_ds_list_find_value, lights, i);
            kvl::Value vb = f.Call(kvl_Script_light_update, light);
            vertices += f.Call(tb_vertex_get_number, vb).AsReal();
        }
        return vertices;
    };
    // Each light's buffer into the shared map and the map through the light
    // shader into the world map, as the composite issues them, without the
    // library's scripts around them: all of each buffer (count -1), or its
    // first triangle (3).
    auto passesAll = [&](int count) {
        kvl::Value shared = kvl::Global(v_lightShadowMap);
        kvl::Value world = kvl::Global(v_worldShadowMap);
        f.Call(b_surface_set_target, world);
        f.Call(b_draw_clear_alpha, 0, 0);
        f.Call(b_surface_reset_target);
        for (int i = 0; i < kLights; ++i) {
            kvl::Value light = f.Call(b_ds_list_find_value, lights, i);
            kvl::Value vb = f.Call(b_ds_list_find_value, light, 14);  // the light's vertex buffer
            f.Call(b_surface_set_target, shared);
            f.Call(b_draw_clear_alpha, 0, 0);
            f.Call(tb_vertex_submit_ext, vb, 4, -1, 0, count);
            f.Call(b_surface_reset_target);
            f.Call(b_surface_set_target, world);
            f.Call(b_gpu_set_blendmode, 1);
            f.Call(b_shader_set, lighting::kLightShader);
            f.Call(b_draw_surface, shared, 0, 0);
            f.Call(b_shader_reset);
            f.Call(b_gpu_set_blendmode, 0);
            f.Call(b_surface_reset_target);
        }
    };
    const int round = frame - kWarmUp;
    double t0 = Now();
    const double vertices = updateAll();
    double t1 = Now();
    traceAll();
    double t2 = Now();
    static const bool draw = std::getenv("KORVANE_BENCH_NO_DRAW") == nullptr;
    if (draw) f.Call(kvl_Script_composite_shadow_map, lights);
    double t3 = Now();
    if (draw) passesAll(-1);
    double t4 = Now();
    const size_t plainVertices = PlainExtrude();
    double t5 = Now();
    if (draw) passesAll(3);
    double t6 = Now();
    if (round < 0) return;
    g_update[round] = t1 - t0;
    g_trace[round] = t2 - t1;
    g_composite[round] = t3 - t2;
    g_passes[round] = t4 - t3;
    g_plain[round] = t5 - t4;
    g_ratio[round] = (t1 - t0) / (t5 - t4);
    g_traceRatio[round] = (t2 - t1) / (t5 - t4);
    g_compositeRatio[round] = draw ? (t3 - t2) / (t4 - t3) : 0;
    g_thinPasses[round] = t6 - t5;
    g_thinRatio[round] = draw ? (t6 - t5) / (t4 - t3) : 0;
    g_vertices = vertices;
    g_plainVertices = double(plainVertices);
}

// A caster's polygon at its creation.
KVL_EVENT(kvl_Object_obj_bench_caster_Create_0) {
    kvl::Frame f(self, other);
    f.Call(b_event_inherited);
    kvl::Value me = f.Self(tv_id);
    f.Self(v_polygon) = f.Call(kvl_Script_polygon_from_instance, me);
}

CLinkTableBuilder g_builder;

void BuildTable() {
    CLinkTableBuilder& b = g_builder;
    AddProgramLinks(b);
    b.Variable(&tv_id).Builtin(&tb_game_end).Builtin(&tb_vertex_get_number).Builtin(&tb_vertex_submit_ext);
    b.Code("kvl_Object_obj_bench_Step_2", kvl_Object_obj_bench_Step_2);
    b.Code("kvl_Object_obj_bench_caster_Create_0", kvl_Object_obj_bench_caster_Create_0);
    b.Code("kvl_Object_obj_bench_caster_Step_0", kvl_Object_obj_bench_caster_Step_0);
    b.Install();
}

// The data file: the game's code entries and the bench's events, the
// library's objects at the indices its code names (the light and shadow-map
// shaders come with the content), 10 lights with their defaults (range 768:
// the shared map) and 100 casters over a 1280 x 720 view.
std::string Description() {
    std::string d =
        "header version=17 project=\"bench_lighting_shadows\" rooms=0 width=1280 height=720 "
        "last_instance=200000\n"
        "include game_code.wadkit\n"
        "code kvl_Object_obj_bench_Step_2\n"
        "code kvl_Object_obj_bench_caster_Create_0\n"
        "code kvl_Object_obj_bench_caster_Step_0\n"
        // The attenuation extension's scripts run through script_execute.
        "script ext_light_attenuation_apply kvl_Script_ext_light_attenuation_apply\n"
        "script ext_light_attenuation_reset kvl_Script_ext_light_attenuation_reset\n"
        "texture_page width=32 height=16\n"
        "page_entry 0 source=0,0,32,16 target=0,0,32,16 size=32,16\n"
        "sprite spr_box size=32,16 origin=16,8 bbox=0,0,31,15 frames=0\n";
    for (int i = 1; i < 8; ++i) d += "sprite -\n";
    for (const char* lut : {"area", "line", "point", "spot"})
        d += std::string("sprite spr_lut_") + lut + " size=32,16 frames=0\n";
    d += "include lighting_shaders.wadkit\n"
         "object obj_bench event=step,2,kvl_Object_obj_bench_Step_2\n"
         "object obj_bench_caster parent=obj_shadow_caster sprite=0 visible=0 "
         "event=create,0,kvl_Object_obj_bench_caster_Create_0 event=step,0,kvl_Object_obj_bench_caster_Step_0\n";
    for (int i = 2; i < 7; ++i) d += "object -\n";
    d += "object obj_light visible=0 event=precreate,0,kvl_Object_obj_light_PreCreate_0 "
         "event=create,0,kvl_Object_obj_light_Create_0 event=step,1,kvl_Object_obj_light_Step_1 "
         "event=step,0,kvl_Object_obj_light_Step_0 event=cleanup,0,kvl_Object_obj_light_CleanUp_0\n";
    d += "object -\nobject -\n";
    d += "object obj_shadow_caster event=precreate,0,kvl_Object_obj_shadow_caster_PreCreate_0 "
         "event=create,0,kvl_Object_obj_shadow_caster_Create_0\n";
    d += "object obj_lighting_init visible=0 event=create,0,kvl_Object_obj_lighting_init_Create_0 "
         "event=destroy,0,kvl_Object_obj_lighting_init_Destroy_0\n";
    d += "room rm_bench width=1280 height=720 speed=10000 views=1 view=0,0,1280,720,0,0,1280,720 "
         "instance=0,0,obj_lighting_init,100000 instance=0,0,obj_bench,100001";
    for (int i = 0; i < kCasters; ++i)
        d += " instance=" + std::to_string(60 + (i % 10) * 120) + "," + std::to_string(40 + (i / 10) * 68) +
             ",obj_bench_caster," + std::to_string(100002 + i);
    for (int i = 0; i < kLights; ++i)
        d += " instance=" + std::to_string(120 + (i % 5) * 260) + "," + std::to_string(180 + (i / 5) * 360) +
             ",obj_light," + std::to_string(100200 + i);
    return d + "\n";
}

}  // namespace

int main() {
    BuildTable();
    return RunDescription("bench_lighting_shadows", Description(), ".",
                          {KORVANE_CONTENT_DIR, KORVANE_SOURCE_CONTENT_DIR});
}
