// One frame of an immediate-mode interface: 200 labels and 200 boxes drawn
// through the UI library's global methods (iui_update_io, iui_begin, 200
// iui_label and 200 iui_rect, iui_end), against the same 200 draw_text_colour
// and 200 draw_sprite_part_ext calls made directly. The runner runs a data
// file that includes the game's code entries and the library's scripts, with
// this program's host object after them; its Draw GUI event times the two in
// interleaved pairs, once a frame for 300 frames, and prints the median ratio.
// Text drawing costs far more than a library call, so a second row times the
// 200 boxes alone, where the library's own cost shows. A third row times a
// frame of widgets, 100 buttons and 20 sliders with the pointer over none,
// against the primitives they draw made directly: each button's body and
// strip, its caption centred (the alignment set and put back), each slider's
// track and handle.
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
constexpr int kButtons = 100, kSliders = 20;
constexpr int kRows = 3;

CodeLinkBuiltinRef tb_game_end = {"game_end", 0};
CodeLinkBuiltinRef tb_asset_get_index = {"asset_get_index", 0};

// The samples of the rounds: [0] the whole frame, [1] the boxes alone, [2]
// the widgets.
double g_subject[kRows][kRounds], g_reference[kRows][kRounds], g_ratio[kRows][kRounds];
std::vector<kvl::Value> g_texts, g_buttons, g_sliders;

__attribute__((noinline)) void Report() {
    const char* what[kRows] = {"200 labels and 200 boxes a frame through the UI library",
                               "200 boxes a frame through the UI library (iui_rect)",
                               "100 buttons and 20 sliders a frame through the UI library"};
    const char* goal[kRows] = {"at most 2x", "-", "at most 2.5x"};
    for (int k = 0; k < kRows; ++k) {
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
    for (int i = 0; i < kButtons; ++i) g_buttons.push_back(kvl::String(("Button " + std::to_string(i)).c_str()));
    for (int i = 0; i < kSliders; ++i) g_sliders.push_back(kvl::String(("Slider " + std::to_string(i)).c_str()));
}

// The widgets' frame: 100 buttons 90 by 24 in rows of 10 from (10, 10), then
// 20 sliders 180 long in two columns below them; the pointer, at (0, 0), is
// over none.
void Widgets(const kvl::Frame& f) {
    Iui(f, iui::v_iui_update_io);
    Iui(f, iui::v_iui_begin);
    for (int i = 0; i < kButtons; ++i)
        Iui(f, iui::v_iui_button, 10 + (i % kColumns) * 100, 10 + (i / kColumns) * 30, 90, 24, g_buttons[i]);
    for (int i = 0; i < kSliders; ++i)
        Iui(f, iui::v_iui_slider_h, 20 + (i % 2) * 300, 320 + (i / 2) * 26, 30, 180, 0, 100, g_sliders[i]);
    Iui(f, iui::v_iui_end);
}

// What the widgets' frame draws, drawn directly: a button's body and its
// 5-high strip, its caption centred and the alignment put back; a slider's
// track and its handle (8 by 16) at 30 of 100.
void WidgetPrimitives(const kvl::Frame& f) {
    const kvl::Value sprite = f.Self(iui::v_spr_uiwhitepixel);
    const kvl::Value body = f.Self(iui::v_iuiColButtonBackdrop), top = f.Self(iui::v_iuiColButtonBackdropTop);
    const kvl::Value label = f.Self(iui::v_iuiColButtonLabel);
    const kvl::Value line = f.Self(iui::v_iuiColSliderLine), handle = f.Self(iui::v_iuiColSlider);
    for (int i = 0; i < kButtons; ++i) {
        const int x = 10 + (i % kColumns) * 100, y = 10 + (i / kColumns) * 30;
        f.Call(iui::b_draw_sprite_part_ext, sprite, 0, 1, 1, 1, 1, x, y, 90, 24, body, 1);
        f.Call(iui::b_draw_sprite_part_ext, sprite, 0, 1, 1, 1, 1, x, y, 90, 5, top, 1);
        f.Call(iui::b_draw_set_halign, 1);
        f.Call(iui::b_draw_set_valign, 1);
        f.Call(iui::b_draw_text_colour, x + 45, y + 12, g_buttons[i], label, label, label, label, 1);
        f.Call(iui::b_draw_set_halign, 0);
        f.Call(iui::b_draw_set_valign, 0);
    }
    for (int i = 0; i < kSliders; ++i) {
        const int x = 20 + (i % 2) * 300, y = 320 + (i / 2) * 26;
        f.Call(iui::b_draw_sprite_part_ext, sprite, 0, 1, 1, 1, 1, x, y - 4, 180, 8, line, 1);
        f.Call(iui::b_draw_sprite_part_ext, sprite, 0, 1, 1, 1, 1, x + 54 - 4, y - 8, 8, 16, handle, 1);
    }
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
    for (int k = 0; k < kRows; ++k) {
        const bool labels = k == 0;
        auto subject = [&] { k == 2 ? Widgets(f) : library(labels); };
        auto reference = [&] { k == 2 ? WidgetPrimitives(f) : direct(labels); };
        double s, r;
        if (round % 2) {
            const double t0 = Now();
            subject();
            const double t1 = Now();
            reference();
            const double t2 = Now();
            s = t1 - t0, r = t2 - t1;
        } else {
            const double t0 = Now();
            reference();
            const double t1 = Now();
            subject();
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
    g_buttons.clear();
    g_sliders.clear();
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
