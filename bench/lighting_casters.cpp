// The shadow casters' polygons of one frame: 100 moving, rotated casters each
// rebuild their polygon with the lighting library's polygon_from_instance (as
// the game's moving casters do every step), against a plain C++ loop
// computing the same rotated corners into a flat array. The runner runs a
// data file that includes the game's code entries, with this program's event
// after them; its Step times the two in interleaved pairs, once a frame for
// 300 frames, and prints the median ratio. The library makes no ds call on this path (the
// polygons are arrays), so the ds lock is not taken.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kvl/link_names.h"
#include "game/refs.h"
#include "kvl/kvl.h"
#include "support/bench_row.h"
#include "support/program_links.h"
#include "support/run_description.h"
#include "support/median.h"

namespace {

constexpr int kCasters = 100;
constexpr int kRounds = 300;
constexpr double kPi = 3.14159265358979323846;
// The casters' object: a child of obj_shadow_caster (the description's object 1).
constexpr int32_t kBenchCaster = 1;

CodeLinkVarRef tv_id = {"id", -1};
CodeLinkBuiltinRef tb_game_end = {"game_end", 0};

// A caster as the plain loop keeps it: what polygon_from_instance reads.
struct PlainCaster {
    double x, y, w, h, xo, yo, angle;
};

// The same corners as the library's rotation: the sprite's rectangle about
// its origin, turned about the instance's position.
__attribute__((noinline)) void PlainCorners(const PlainCaster* casters, double* out) {
    double* o = out;
    for (int k = 0; k < kCasters; ++k) {
        const PlainCaster& c = casters[k];
        const double ox = c.x + c.xo, oy = c.y + c.yo;
        const double r = c.angle * kPi / 180, cr = std::cos(r), sr = std::sin(r);
        const double px[4] = {c.x, c.x + c.w, c.x + c.w, c.x};
        const double py[4] = {c.y, c.y, c.y + c.h, c.y + c.h};
        for (int i = 0; i < 4; ++i) {
            const double dx = px[i] - ox, dy = py[i] - oy;
            *o++ = dx * cr + dy * sr + ox - c.xo;
            *o++ = dy * cr - dx * sr + oy - c.yo;
        }
    }
}

// The samples of the rounds, and the row they make (kept out of the event,
// which is compiled with the compiled code's options).
double g_subject[kRounds], g_reference[kRounds], g_ratio[kRounds];
PlainCaster g_plain[kCasters];
double g_corners[kCasters * 8];

__attribute__((noinline)) void Report() {
    const std::vector<double> subject(g_subject, g_subject + kRounds), reference(g_reference, g_reference + kRounds),
        ratio(g_ratio, g_ratio + kRounds);
    BenchRow("100 moving casters' polygons a frame (polygon_from_instance)", BenchTime(BenchMedian(subject)),
             BenchTime(BenchMedian(reference)) + " plain corners", BenchMedian(ratio), "at most 4x");
    std::printf(
        "lighting casters: 0 ds calls and 0 ds-lock takes a frame on this path; 5 arrays a caster (4 points and the "
        "polygon)\n");
    std::fflush(stdout);
}

double Now() {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int g_round = 0;

// Step of the controller, one round a frame (the frame's own collection runs
// between them, as in the game): every caster moves and turns, then the
// library's polygons and the plain loop are timed, the order alternating.
KVL_EVENT(kvl_Object_obj_bench_Step_0) {
    kvl::Frame f(self, other);
    {
        const int round = g_round++;
        int k = 0;
        for (auto caster : f.With(kBenchCaster)) {
            f.Self(v_x) += 1;
            f.Self(v_image_angle) += 3;
            g_plain[k] = {f.Self(v_x).AsReal(),
                          f.Self(v_y).AsReal(),
                          f.Self(v_sprite_width).AsReal(),
                          f.Self(v_sprite_height).AsReal(),
                          f.Self(v_sprite_xoffset).AsReal(),
                          f.Self(v_sprite_yoffset).AsReal(),
                          f.Self(v_image_angle).AsReal()};
            ++k;
        }
        auto library = [&] {
            for (auto caster : f.With(kBenchCaster)) {
                kvl::Value me = f.Self(tv_id);
                kvl::Value angle = f.Self(v_image_angle);
                kvl::Value polygon = f.Call(kvl_Script_polygon_from_instance, me, angle);
                f.Self(v_polygon) = polygon;
            }
        };
        double s, r;
        if (round % 2) {
            double t0 = Now();
            library();
            double t1 = Now();
            PlainCorners(g_plain, g_corners);
            double t2 = Now();
            s = t1 - t0, r = t2 - t1;
        } else {
            double t0 = Now();
            PlainCorners(g_plain, g_corners);
            double t1 = Now();
            library();
            double t2 = Now();
            r = t1 - t0, s = t2 - t1;
        }
        g_subject[round] = s;
        g_reference[round] = r;
        g_ratio[round] = s / r;
    }
    if (g_round < kRounds) return;
    Report();
    f.Call(tb_game_end);
}

CLinkTableBuilder g_builder;

// The program's links in game/lists.def's order (their code indexes), then the bench's.
void BuildTable() {
    CLinkTableBuilder& b = g_builder;
    AddProgramLinks(b);
    b.Variable(&tv_id).Builtin(&tb_game_end);
    b.Code("kvl_Object_obj_bench_Step_0", kvl_Object_obj_bench_Step_0);
    b.Install();
}

// The data file: the game's code entries and the bench's event, a 32 x 16
// sprite with its origin at its centre, the controller and 100 casters of a
// child of obj_shadow_caster (which sits at the index the library names).
std::string Description() {
    std::string d =
        "header version=17 project=\"bench_lighting_casters\" rooms=0 width=1024 height=768 last_instance=200000\n"
        "include game_code.wadkit\n"
        "code kvl_Object_obj_bench_Step_0\n"
        "texture_page width=32 height=16\n"
        "page_entry 0 source=0,0,32,16 target=0,0,32,16 size=32,16\n"
        "sprite spr_box size=32,16 origin=16,8 bbox=0,0,31,15 frames=0\n"
        "object obj_bench event=step,0,kvl_Object_obj_bench_Step_0\n"
        "object obj_bench_caster parent=obj_shadow_caster sprite=0\n";
    for (int i = 2; i < 10; ++i) d += "object -\n";
    d += "object obj_shadow_caster event=precreate,0,kvl_Object_obj_shadow_caster_PreCreate_0 "
         "event=create,0,kvl_Object_obj_shadow_caster_Create_0\n";
    d += "room rm_bench width=1024 height=768 speed=10000 instance=0,0,obj_bench,100001";
    for (int i = 0; i < kCasters; ++i)
        d += " instance=" + std::to_string(40 + (i % 10) * 90) + "," + std::to_string(40 + (i / 10) * 70) +
             ",obj_bench_caster," + std::to_string(100002 + i);
    return d + "\n";
}

}  // namespace

int main() {
    BuildTable();
    return RunDescription("bench_lighting_casters", Description(), ".", {KORVANE_CONTENT_DIR});
}
