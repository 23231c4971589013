// The rain at steady state on llvmpipe: 150 drops, each of whose Steps
// targets the drop layer, draws its streak and resets the target (the game's
// compiled code, run by the runner on a data file that includes the game's
// code entries), against one target bind drawing the same 150 rectangles
// through the same runner. Each frame the bench's End Step times the drops'
// Steps (performed on each drop) and the single bind in interleaved pairs,
// each bracketed by a flush and a finish of the device, for 200 frames, and
// prints the median ratio.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "game/refs.h"
#include "kvl/kvl.h"
#include "kvl/link_names.h"
#include "platform/gpu/gpu.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "support/bench_row.h"
#include "support/median.h"
#include "support/program_links.h"
#include "support/run_description.h"

namespace {

constexpr int kRounds = 200;
constexpr int kWarmup = 5;
constexpr int kDrops = 150;
// The game's own objects at their indices (its code names them so).
constexpr int32_t kDrawer = objRainDrawer, kDrop = objRain;

CodeLinkBuiltinRef tb_game_end = {"game_end", 0};
CodeLinkBuiltinRef tb_instance_create_depth = {"instance_create_depth", 0};
CodeLinkBuiltinRef tb_event_perform = {"event_perform", 0};
CodeLinkBuiltinRef tb_random_set_seed = {"random_set_seed", 0};

double Now() {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double g_subject[kRounds], g_reference[kRounds], g_ratio[kRounds];
int g_frame = 0;

__attribute__((noinline)) void Report() {
    const std::vector<double> subject(g_subject, g_subject + kRounds), reference(g_reference, g_reference + kRounds),
        ratio(g_ratio, g_ratio + kRounds);
    BenchRow("rain at steady state, 150 drops each targeting the drop layer and drawing its streak",
             BenchTime(BenchMedian(subject)), BenchTime(BenchMedian(reference)) + " one bind, 150 rectangles",
             BenchMedian(ratio), "at most 3x");
    std::fflush(stdout);
}

// The bench's Step: the layer and 150 drops held still across the room (a
// steady state: none leaves), once the window is up.
KVL_EVENT(kvl_Object_obj_bench_Step_0) {
    kvl::Frame f(self, other);
    ++g_frame;
    if (g_frame != 3) return;
    f.Call(tb_random_set_seed, 28);
    f.Call(tb_instance_create_depth, 0, 0, 0, kDrawer);
    for (int i = 0; i < kDrops; ++i) {
        kvl::Value drop = f.Call(tb_instance_create_depth, 5 * i, 4 * i, 0, kDrop);
        f.Of(drop, v_vspeed) = 0;
    }
}

// The bench's End Step (after the drops' own Steps, before the layer is
// composed): one timed pair a frame.
KVL_EVENT(kvl_Object_obj_bench_Step_2) {
    kvl::Frame f(self, other);
    if (g_frame < 3 + kWarmup) return;
    const int round = g_frame - 3 - kWarmup;
    auto subject = [&] {
        Graphics_Flush();
        GR_D3D_Device->Finish();
        const double t0 = Now();
        for (auto drop : f.With(kDrop)) f.Call(tb_event_perform, 3, 0);
        Graphics_Flush();
        GR_D3D_Device->Finish();
        return Now() - t0;
    };
    auto reference = [&] {
        kvl::Value surf = f.Of(kDrawer, v_surf);
        std::vector<double> rects;
        for (auto drop : f.With(kDrop)) {
            rects.push_back(f.Self(v_x).AsReal());
            rects.push_back(f.Self(v_y).AsReal());
            rects.push_back(f.Self(v_height).AsReal());
        }
        Graphics_Flush();
        GR_D3D_Device->Finish();
        const double t0 = Now();
        f.Call(b_surface_set_target, surf);
        f.Call(b_draw_set_alpha, 1);
        f.Call(b_draw_set_colour, 0xFFFFFF);
        for (size_t i = 0; i < rects.size(); i += 3)
            f.Call(b_draw_rectangle, rects[i], rects[i + 1], rects[i] + 1, rects[i + 1] + rects[i + 2], false);
        f.Call(b_surface_reset_target);
        Graphics_Flush();
        GR_D3D_Device->Finish();
        return Now() - t0;
    };
    double s, r;
    if (round % 2) {
        s = subject();
        r = reference();
    } else {
        r = reference();
        s = subject();
    }
    g_subject[round] = s;
    g_reference[round] = r;
    g_ratio[round] = s / r;
    if (round + 1 < kRounds) return;
    Report();
    f.Call(tb_game_end);
}

CLinkTableBuilder g_builder;

// The program's links in game/lists.def's order (their code indexes), then the bench's.
void BuildTable() {
    CLinkTableBuilder& b = g_builder;
    AddProgramLinks(b);
    for (CodeLinkBuiltinRef* r : {&tb_game_end, &tb_instance_create_depth, &tb_event_perform, &tb_random_set_seed})
        b.Builtin(r);
    b.Code("kvl_Object_obj_bench_Step_0", kvl_Object_obj_bench_Step_0);
    b.Code("kvl_Object_obj_bench_Step_2", kvl_Object_obj_bench_Step_2);
    b.Install();
}

// The data file: the game's code entries and the bench's events, the game's
// shaders by index (28 the rain's), the game's objects at their indices (the
// drop layer and the drop with their events), then the bench's object.
std::string Description() {
    return "header version=17 project=\"bench_rain_drops\" quiet=1 rooms=0 width=800 height=608 "
           "last_instance=100100\n"
           "include game_code.wadkit\n"
           "code kvl_Object_obj_bench_Step_0\n"
           "code kvl_Object_obj_bench_Step_2\n"
           "include lighting_shaders.wadkit\n"
           "include game_shaders.wadkit\n"
           "include objects.wadkit\n"
           "object obj_bench event=step,0,kvl_Object_obj_bench_Step_0 event=step,2,kvl_Object_obj_bench_Step_2\n"
           "room rm_bench width=800 height=608 speed=10000 instance=0,0,obj_bench,100001\n";
}

}  // namespace

int main() {
    BuildTable();
    return RunDescription("bench_rain_drops", Description(), KORVANE_CONTENT_DIR,
                          {KORVANE_CONTENT_DIR, KORVANE_SOURCE_CONTENT_DIR});
}
