// The hint tester of e2e_game_hint: the default game's data file with this
// tester placed in the start-up room (the start-up object taken away before
// it boots), on the fixed clock. It makes an answer box and hint instances,
// types "tips" with Enter as the window would feed them, and prints, as "> "
// lines (data/game_hint.expected): the groups shown as Enter pages them and
// what the texts' layer holds for each, the fade out, the hole a box cuts,
// where a text lands on a GUI twice the view, the picture a post-image
// object hands over being the one blurred, and the hint instances whose group
// is unset, and the hint card.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/runner/game_hint_tester.h"
#include "e2e/runner/game_runner.h"
#include "game/refs.h"
#include "kvl/kvl.h"
#include "runner/input/input_state.h"

namespace {

CodeLinkBuiltinRef hb_surface_getpixel_ext = {"surface_getpixel_ext", 0};
CodeLinkBuiltinRef hb_display_set_gui_size = {"display_set_gui_size", 0};
CodeLinkBuiltinRef hb_draw_clear_alpha = {"draw_clear_alpha", 0};

using Step = std::function<bool(const kvl::Frame&)>;  // true: done, go on
std::vector<Step> g_steps;
size_t g_next = 0;
int32_t g_frame = 0;  // frames since the current step began
kvl::Value* g_handed = nullptr;  // the surface the stand-in post-image object hands over

void Then(Step s) { g_steps.push_back(std::move(s)); }
void Wait(int32_t frames) {
    Then([frames](const kvl::Frame&) { return g_frame >= frames; });
}

void Enter() {
    IO_OnKeyDown(13, false);
    IO_OnKeyUp(13);
}

bool TipExists(const kvl::Frame& f) { return f.Call(b_instance_exists, objTip).AsBool(); }

double Num(const kvl::Frame& f, const CodeLinkVarRef& v) { return f.Of(objTip, v).AsReal(); }

// The pixel (x, y) of a surface as 0xAABBGGRR.
int64_t Pixel(const kvl::Frame& f, const kvl::Value& surface, int32_t x, int32_t y) {
    kvl::Value p = f.Call(hb_surface_getpixel_ext, surface, x, y);
    return p.AsInt64();
}

// The box of the pixels with ink in a region of the texts' layer, as
// "x,y" of its top left, or "empty".
std::string Ink(const kvl::Frame& f, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    kvl::Value surface = f.Of(objTip, v_surf_text);
    int32_t minX = 1 << 30, minY = 1 << 30;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            if (((Pixel(f, surface, x, y) >> 24) & 0xFF) > 128) {
                minX = std::min(minX, x);
                minY = std::min(minY, y);
            }
    if (minX == 1 << 30) return "empty";
    return std::to_string(minX) + "," + std::to_string(minY);
}

kvl::Value MakeText(const kvl::Frame& f, double x, double y, int32_t group, const char* text) {
    kvl::Value t = f.Call(b_instance_create_depth, x, y, 0, objTipText, f.Struct(v_group, group));
    f.Of(t, v_text) = kvl::String(text);
    return t;
}

// Types "tips" into the box and presses Enter (seen at the next step).
void Tips() {
    Then([](const kvl::Frame& f) {
        f.Self(v_keyboard_string) = "tips"_k;
        return true;
    });
    Wait(2);
    Then([](const kvl::Frame&) {
        Enter();
        return true;
    });
    Wait(2);
}

void Cleanup() {
    Then([](const kvl::Frame& f) {
        f.Call(b_instance_destroy, objTipText);
        f.Call(b_instance_destroy, objTipBox);
        f.Call(b_instance_destroy, objTip);
        f.Self(v_keyboard_string) = ""_k;
        // The next case's room: a new answer box, which knows no group yet.
        f.Call(b_instance_destroy, objInput);
        f.Call(b_instance_create_depth, 0, 0, 0, objInput);
        return true;
    });
    Wait(2);
}

// Texts in groups 0 and 2, none in 1, at the same place: three displays,
// the middle one empty; the last stays while the overlay fades out, and an
// Enter during the fade shows no other group.
void Paging() {
    Then([](const kvl::Frame& f) {
        MakeText(f, 100, 50, 0, "AAAA");
        MakeText(f, 100, 50, 2, "BBBB");
        return true;
    });
    Wait(2);
    Then([](const kvl::Frame& f) {
        Print(f, "box group_number " + Str(f, f.Of(objInput, v_group_number)));
        return true;
    });
    Tips();
    auto log = std::make_shared<std::string>();
    Then([log](const kvl::Frame& f) {
        if (!TipExists(f)) {
            Print(f, "paging:" + *log + "; destroyed at frame " + std::to_string(g_frame));
            return true;
        }
        if (g_frame == 0) *log += " overlay group_number " + Str(f, f.Of(objTip, v_group_number));
        // Enter once the opening is done (frame 40), again at 60 and 80
        // (past the last group: the fade out), and during the fade at 90.
        if (g_frame == 38 || g_frame == 58 || g_frame == 78) {
            char text[96];
            std::snprintf(text, sizeof text, " [%d: showing %g alpha %.2f radius %.1f darken %.2f ink %s]", g_frame,
                          Num(f, v_showing), Num(f, v_alpha), Num(f, v_radius), Num(f, v_darken),
                          Ink(f, 90, 40, 160, 80).c_str());
            *log += text;
        }
        if (g_frame == 39 || g_frame == 59 || g_frame == 79 || g_frame == 89) Enter();
        if (g_frame == 88) {
            char text[96];
            std::snprintf(text, sizeof text, " [fading: showing %g alpha %.2f ink %s]", Num(f, v_showing),
                          Num(f, v_alpha), Ink(f, 90, 40, 160, 80).c_str());
            *log += text;
        }
        if (g_frame == 95) *log += " [after an Enter in the fade: showing " + Str(f, f.Of(objTip, v_showing)) + "]";
        return g_frame > 400;
    });
    Cleanup();
}

// A box at scale 2 x 1 at (200, 100): a 128 x 64 hole in the background;
// without texts the first Enter closes the overlay.
void Hole() {
    Then([](const kvl::Frame& f) {
        kvl::Value box = f.Call(b_instance_create_depth, 200, 100, 0, objTipBox);
        f.Of(box, v_image_xscale) = 2;
        return true;
    });
    Tips();
    Then([](const kvl::Frame& f) {
        if (g_frame < 40) return false;
        kvl::Value bg = f.Of(objTip, v_surf_bg);
        std::string out = "hole, box group_number " + Str(f, f.Of(objInput, v_group_number)) + ": alpha";
        const int32_t probes[][2] = {{201, 101}, {326, 101}, {201, 162}, {326, 162}, {198, 130},
                                     {330, 130}, {260, 98},  {260, 166}, {400, 300}};
        for (const auto& p : probes)
            out += " (" + std::to_string(p[0]) + "," + std::to_string(p[1]) + ") " +
                   std::to_string((Pixel(f, bg, p[0], p[1]) >> 24) & 0xFF);
        Print(f, out);
        Enter();
        return true;
    });
    Then([](const kvl::Frame& f) {
        if (TipExists(f) && g_frame < 100) return false;
        Print(f, "the first Enter closes it: gone after " + std::to_string(g_frame) + " frames");
        return true;
    });
    Cleanup();
}

// A GUI twice the view: the text at room (100, 50) lands at (200, 100).
void GuiScale() {
    for (int32_t scale : {1, 2}) {
        Then([scale](const kvl::Frame& f) {
            f.Call(hb_display_set_gui_size, 800 * scale, 608 * scale);
            MakeText(f, 100, 50, 0, "AAAA");
            return true;
        });
        Tips();
        Then([scale](const kvl::Frame& f) {
            if (g_frame < 40) return false;
            Print(f, "gui " + std::to_string(800 * scale) + " x " + std::to_string(608 * scale) + ": wc " +
                         Str(f, f.Of(objTip, v_wc)) + " hc " + Str(f, f.Of(objTip, v_hc)) + ", ink from " +
                         Ink(f, 80 * scale, 40 * scale, 80 * scale + 60, 40 * scale + 40));
            return true;
        });
        Cleanup();
    }
    Then([](const kvl::Frame& f) {
        f.Call(hb_display_set_gui_size, 800, 608);
        return true;
    });
}

// A post-image object's picture (red above, black below) handed over in the
// Draw GUI Begin: the first pass blurs it (its edge spread over the radius), not the application surface, and
// temp_surf is -1 again after the draw.
void Handed() {
    Tips();
    Then([](const kvl::Frame& f) {
        if (g_frame == 2) {
            kvl::Value s = f.Call(b_surface_create, 800, 608);
            g_handed = new kvl::Value(s);
            f.Call(b_surface_set_target, s);
            f.Call(hb_draw_clear_alpha, 255, 1);
            // Its lower half black: the vertical pass blurs the edge at y 304.
            f.Call(b_draw_set_colour, 0);
            f.Call(b_draw_rectangle, 0, 304, 800, 608, false);
            f.Call(b_draw_set_colour, kvl::Value(16777215));
            f.Call(b_surface_reset_target);
        }
        if (g_frame < 36) return false;  // opened: radius 10
        kvl::Value ping = f.Of(objTip, v_surf_ping);
        char text[192];
        // The red of the first pass across the edge: whole far from it,
        // falling through it, none far below.
        std::string reds;
        for (int32_t y : {280, 294, 300, 303, 305, 308, 314, 330})
            reds += " " + std::to_string(y) + ":" + std::to_string(Pixel(f, ping, 400, y) & 0xFF);
        std::snprintf(text, sizeof text, "handed over: first pass red%s, temp_surf %s", reds.c_str(),
                      Str(f, f.Of(objTip, v_temp_surf)).c_str());
        Print(f, text);
        f.Call(b_surface_free, *g_handed);
        delete g_handed;
        g_handed = nullptr;
        return true;
    });
    Then([](const kvl::Frame& f) {
        if (g_frame < 2) return false;
        kvl::Value ping = f.Of(objTip, v_surf_ping);
        char text[96];
        std::snprintf(text, sizeof text, "not handed over: first pass 0x%08llx",
                      static_cast<unsigned long long>(Pixel(f, ping, 400, 300)));
        Print(f, text);
        return true;
    });
    Cleanup();
}

// A group the room leaves at -1: each object's own text, thrown from its
// Create; nothing of it stays.
void Unset() {
    Then([](const kvl::Frame& f) {
        for (int32_t object : {objTipBox, objTipText}) {
            std::string out;
            try {
                kvl::TryBlock block;
                f.Call(b_instance_create_depth, 0, 0, 0, object, f.Struct(v_group, -1));
                out = "nothing thrown";
            } catch (const kvl::Exception& e) {
                kvl::Value error(e.value);
                out = "throws " + Show(f, error);
            }
            Print(f, std::string(object == objTipBox ? "objTipBox" : "objTipText") + " with group -1: " + out);
        }
        return true;
    });
}

// The hint card drawn in the room: a white square of 300 with the English
// line in black at its top left and the Chinese line below it (the
// application surface read a frame after it drew).
void Card() {
    Then([](const kvl::Frame& f) {
        f.Call(b_instance_create_depth, 400, 200, 0, on01hint);
        return true;
    });
    Then([](const kvl::Frame& f) {
        if (g_frame < 3) return false;
        kvl::Value app = f.Self(v_application_surface);
        int32_t ink = 0, cjk = 0;
        for (int32_t y = 200; y < 230; ++y)
            for (int32_t x = 400; x < 700; ++x) ink += (Pixel(f, app, x, y) & 0xFF) < 128;
        // The second line (font 2) is mostly CJK: with those glyphs it runs
        // past x 600; without them (skipped or blank) its ASCII ends far
        // left of that.
        for (int32_t y = 260; y < 285; ++y)
            for (int32_t x = 600; x < 700; ++x) cjk += (Pixel(f, app, x, y) & 0xFF) < 128;
        char text[192];
        std::snprintf(text, sizeof text,
                      "hint card: 0x%06llx inside, 0x%06llx outside, dark pixels in its first line %s, in the "
                      "CJK part of its second line %s",
                      static_cast<unsigned long long>(Pixel(f, app, 650, 450) & 0xFFFFFF),
                      static_cast<unsigned long long>(Pixel(f, app, 710, 450) & 0xFFFFFF), ink > 50 ? "yes" : "no",
                      cjk > 50 ? "yes" : "no");
        Print(f, text);
        f.Call(b_instance_destroy, on01hint);
        return true;
    });
}

}  // namespace

void HintTester_AddLinks(CLinkTableBuilder& b) {
    b.Builtin(&hb_surface_getpixel_ext).Builtin(&hb_display_set_gui_size).Builtin(&hb_draw_clear_alpha);
}

KVL_EVENT(kvl_Object_obj_hint_tester_Create_0) {
    kvl::Frame f(self, other);
    f.Call(b_instance_destroy, objInit);
    // HINT_TEST_UNSET: a hint text whose group is unset, made where nothing
    // catches what it throws.
    if (std::getenv("HINT_TEST_UNSET")) {
        f.Call(b_instance_create_depth, 0, 0, 0, objTipText, f.Struct(v_group, -1));
        Print(f, "still running");
        return;
    }
    f.Call(b_instance_create_depth, 0, 0, 0, objInput);
    Paging();
    Hole();
    GuiScale();
    Handed();
    Unset();
    Card();
    Then([](const kvl::Frame& f) {
        Print(f, "done");
        f.Call(b_game_end);
        return true;
    });
}

// End Step: after the hint instances drew into the overlay's layers.
KVL_EVENT(kvl_Object_obj_hint_tester_Step_2) {
    kvl::Frame f(self, other);
    while (g_next < g_steps.size()) {
        if (!g_steps[g_next](f)) {
            ++g_frame;
            return;
        }
        ++g_next;
        g_frame = 0;
    }
}

// Draw GUI Begin, as a post-image object's: the picture handed to the
// overlay for this frame.
KVL_EVENT(kvl_Object_obj_hint_tester_Draw_74) {
    kvl::Frame f(self, other);
    if (g_handed && TipExists(f)) f.Of(objTip, v_temp_surf) = *g_handed;
}
