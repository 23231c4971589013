// One frame of an immediate-mode interface: 200 labels and 200 boxes drawn
// through the UI library's global methods (iui_update_io, iui_begin, 200
// iui_label and 200 iui_rect, iui_end), against the same 200 draw_text_colour
// and 200 draw_sprite_part_ext calls made directly. The runner runs a data
// file that includes the game's code entries and the library's scripts, with
// this program's host object after them; its Draw GUI event times the two in
// interleaved pairs, once a frame for 300 frames, and prints the median ratio.
// Text drawing costs far more than a library call, so a second row times the
// 200 boxes alone, where the library's own cost shows.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "kvl/kvl.h"
#include "kvl/link_names.h"
#include "lib/iui/refs.h"
#include "support/bench_row.h"
#include "support/median.h"
#include "support/program_links.h"
#include "support/run_description.h"

namespace {

constexpr int kElements = 200;
constexpr int kRounds = 300;
constexpr int kColumns = 10;

CodeLinkBuiltinRef tb_game_end = {"game_end", 0};
CodeLinkBuiltinRef tb_asset_get_index = {"asset_get_index", 0};

// The samples of the rounds: [0] the whole frame, [1] the boxes alone.
double g_subject[2][kRounds], g_reference[2][kRounds], g_ratio[2][kRounds];
std::vector<kvl::Value> g_texts;

__attribute__((noinline)) void Report() {
    const char* what[2] = {"200 labels and 200 boxes a frame through the UI library",
                           "200 boxes a frame through the UI library (iui_rect)"};
    const char* goal[2] = {"at most 2x", "-"};
    for (int k = 0; k < 2; ++k) {
        const std::vector<double> subject(g_subject[k], g_subject[k] + kRounds),
            reference(g_reference[k], g_reference[k] + kRounds), ratio(g_ratio[k], g_ratio[k] + kRounds);
        BenchRow(what[k], BenchTime(BenchMedian(subject)), BenchTime(BenchMedian(reference)) + " draw builtins directly",
                 BenchMedian(ratio), goal[k]);
    }
}

double Now() {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int g_round = 0;

// A function of the library through its global method, with the host as self.
template <class... A>
void Iui(const kvl::Frame& f, const CodeLinkVarRef& function, A&&... args) {
    kvl::Value method = kvl::Global(function);
    f.CallMethod(method, std::forward<A>(args)...);
}

// Create: the interface and its white sprite, and the labels' texts.
KVL_EVENT(kvl_Object_obj_bench_Create_0) {
    kvl::Frame f(self, other);
    Iui(f, iui::v_iui_init);
    f.Self(iui::v_spr_uiwhitepixel) = f.Call(tb_asset_get_index, "spr_uiwhitepixel"_k);
    for (int i = 0; i < kElements; ++i) g_texts.push_back(kvl::String(("Label " + std::to_string(i)).c_str()));
}

// Draw GUI: one frame of each, the order alternating.
KVL_EVENT(kvl_Object_obj_bench_Draw_64) {
    kvl::Frame f(self, other);
    const kvl::Value colour = f.Self(iui::v_iuiColButtonLabel);
    const kvl::Value box = f.Self(iui::v_iuiColButtonBackdrop);
    const kvl::Value sprite = f.Self(iui::v_spr_uiwhitepixel);
    auto library = [&](bool labels) {
        Iui(f, iui::v_iui_update_io);
        Iui(f, iui::v_iui_begin);
        for (int i = 0; i < kElements; ++i) {
            const int x = (i % kColumns) * 100, y = (i / kColumns) * 30;
            Iui(f, iui::v_iui_rect, x, y, 96, 26, box);
            if (labels) Iui(f, iui::v_iui_label, x + 4, y + 4, g_texts[i], colour);
        }
        Iui(f, iui::v_iui_end);
    };
    auto direct = [&](bool labels) {
        for (int i = 0; i < kElements; ++i) {
            const int x = (i % kColumns) * 100, y = (i / kColumns) * 30;
            f.Call(iui::b_draw_sprite_part_ext, sprite, 0, 1, 1, 1, 1, x, y, 96, 26, box, 1);
            if (labels) f.Call(iui::b_draw_text_colour, x + 4, y + 4, g_texts[i], colour, colour, colour, colour, 1);
        }
    };
    const int round = g_round++;
    for (int k = 0; k < 2; ++k) {
        const bool labels = k == 0;
        double s, r;
        if (round % 2) {
            const double t0 = Now();
            library(labels);
            const double t1 = Now();
            direct(labels);
            const double t2 = Now();
            s = t1 - t0, r = t2 - t1;
        } else {
            const double t0 = Now();
            direct(labels);
            const double t1 = Now();
            library(labels);
            const double t2 = Now();
            r = t1 - t0, s = t2 - t1;
        }
        g_subject[k][round] = s;
        g_reference[k][round] = r;
        g_ratio[k][round] = s / r;
    }
    if (g_round < kRounds) return;
    Report();
    g_texts.clear();
    f.Call(tb_game_end);
}

CLinkTableBuilder g_builder;

// The program's links in game/lists.def's order (their code indexes), then the bench's.
void BuildTable() {
    CLinkTableBuilder& b = g_builder;
    AddProgramLinks(b);
    b.Builtin(&tb_game_end).Builtin(&tb_asset_get_index);
    b.Code("kvl_Object_obj_bench_Create_0", kvl_Object_obj_bench_Create_0);
    b.Code("kvl_Object_obj_bench_Draw_64", kvl_Object_obj_bench_Draw_64);
    b.Install();
}

// The data file: the game's code entries, the host's events, the library's
// scripts and binders, and the white sprite its boxes are cut from.
std::string Description() {
    return "header version=17 project=\"bench_iui_frame\" rooms=0 width=1000 height=600 last_instance=100100\n"
           "include game_code.wadkit\n"
           "code kvl_Object_obj_bench_Create_0\n"
           "code kvl_Object_obj_bench_Draw_64\n"
           "include iui.wadkit\n"
           "texture_page file=" KORVANE_WHITE_PAGE " width=16 height=16\n"
           "page_entry 0 source=0,0,4,4 target=0,0,4,4 size=4,4\n"
           "sprite spr_uiwhitepixel size=4,4 origin=0,0 bbox=0,0,3,3 frames=0\n"
           "object obj_bench event=create,0,kvl_Object_obj_bench_Create_0 event=draw,64,kvl_Object_obj_bench_Draw_64\n"
           "room rm_bench width=1000 height=600 speed=10000 instance=0,0,0,100001\n";
}

}  // namespace

int main() {
    BuildTable();
    return RunDescription("bench_iui_frame", Description(), ".", {KORVANE_CONTENT_DIR, KORVANE_SOURCE_CONTENT_DIR});
}
