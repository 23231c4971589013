// The weather tester of e2e_game_weather: placed first in a fixture room of
// the default game's description, so that its Begin Step sees what the step
// before left and its Step runs before the switcher's. The scenario named by
// PLATFORM_SCENARIO sets the tree's `k` and `debug`, starts transitions
// through switch_weather, fixes drops where the drop layer's probes expect
// them, takes the layer's surface away, and prints ("> N ..." lines, which
// the test picks by step):
// - the switcher's state and the values it wrote, at the steps the test
//   names or whenever its weather or target changes;
// - the drops the spawner made (each new one checked: 1 wide, 8 to 17 long,
//   5 to 10 a step, born 5 to 10 above the room across its width), the
//   bursts and the drops alive;
// - the drop layer's pixels as the last frame left them.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "e2e/runner/game_runner.h"
#include "e2e/runner/game_weather_tester.h"
#include "game/refs.h"
#include "kvl/kvl.h"

namespace {

CodeLinkBuiltinRef wb_surface_getpixel_ext = {"surface_getpixel_ext", 0};
CodeLinkBuiltinRef wb_random_set_seed = {"random_set_seed", 0};
CodeLinkBuiltinRef wb_instance_find = {"instance_find", 0};
CodeLinkBuiltinRef wb_variable_instance_get = {"variable_instance_get", 0};
CodeLinkBuiltinRef wb_draw_rectangle_colour = {"draw_rectangle_colour", 0};
CodeLinkVarRef wv_xstart = {"xstart", -1};
CodeLinkVarRef wv_ystart = {"ystart", -1};

int32_t g_step = 0;
std::string g_scenario;
std::string g_last;  // key and key_next as the last Begin Step saw them
int32_t g_bursts = 0, g_drops = 0, g_bad = 0, g_mostAlive = 0, g_oddBursts = 0;
std::set<int64_t> g_seen;

bool Is(const char* s) { return g_scenario == s; }

std::string Num(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", x == 0 ? 0.0 : x);  // no "-0"
    return text;
}
// A variable of the object's first instance ("-" without one), read by name
// so that one nothing has set yet reads as undefined.
std::string Var(const kvl::Frame& f, int32_t object, const char* name) {
    if (!Exists(f, object)) return "-";
    kvl::Value first = f.Call(wb_instance_find, object, 0);
    kvl::Value v = f.Call(wb_variable_instance_get, first, kvl::String(name));
    return v.Kind() == KIND_UNDEFINED ? "undefined" : Num(v.AsReal());
}
kvl::Value Wind(const kvl::Frame& f) { return f.Call(b_asset_get_index, "objWind"_k); }

// key K next N left L | fog A front B rain P brt X mix Y wind W
std::string State(const kvl::Frame& f) {
    const kvl::Value s = objSwitcher;
    std::string out = "key " + Show(f, f.Of(s, v_key)) + " next " + Show(f, f.Of(s, v_key_next)) + " left " +
                      Show(f, f.Of(s, v_delay_left));
    out += " | fog " + Var(f, objRainFog, "alpha") + " front " + Var(f, objRainFogForward, "alpha") + " rain " +
           Var(f, objRainDropper, "prob") + " brt " + Var(f, obj_day_and_night_mix, "fog_brt") + " mix " +
           Var(f, obj_day_and_night_mix, "fog_lerp");
    kvl::Value wind = Wind(f);
    out += " wind " + (wind.AsInt() >= 0 ? Var(f, wind.AsInt(), "prob") : std::string("-"));
    return out;
}

void Switch(kvl::Frame& f, const kvl::Value& weather) {
    for ([[maybe_unused]] auto s : f.With(objSwitcher)) f.Call(kvl_Script_switch_weather, weather);
}

std::string Pixel(const kvl::Frame& f, const kvl::Value& surface, int32_t x, int32_t y) {
    kvl::Value pixel = f.Call(wb_surface_getpixel_ext, surface, x, y);
    const int64_t abgr = pixel.AsInt64();
    char text[40];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", int(abgr & 0xFF), int((abgr >> 8) & 0xFF),
                  int((abgr >> 16) & 0xFF), int((abgr >> 24) & 0xFF));
    return text;
}

// The drops the step before made, each checked once; the bursts they came in.
void CountDrops(kvl::Frame& f) {
    int32_t alive = 0, fresh = 0;
    for ([[maybe_unused]] auto d : f.With(objRain)) {
        ++alive;
        kvl::Value id = f.Self(v_id);
        if (!g_seen.insert(id.AsInt64()).second) continue;
        ++fresh;
        kvl::Value x0 = f.Self(wv_xstart);
        kvl::Value y0 = f.Self(wv_ystart);
        const double w = f.Self(v_width).AsReal(), h = f.Self(v_height).AsReal(), v = f.Self(v_vspeed).AsReal();
        const bool good = w == 1 && h >= 8 && h <= 17 && h == std::floor(h) && v >= 5 && v <= 10 &&
                          v == std::floor(v) && y0.AsReal() >= -10 && y0.AsReal() <= -5 && x0.AsReal() >= 0 &&
                          x0.AsReal() <= 800;
        if (!good) {
            ++g_bad;
            Print(f, std::to_string(g_step) + " odd drop w " + Num(w) + " h " + Num(h) + " v " + Num(v) + " at " +
                         Num(x0.AsReal()) + "," + Num(y0.AsReal()) + " id " + Show(f, id) + " now " +
                         Num(f.Self(v_x).AsReal()) + "," + Num(f.Self(v_y).AsReal()));
        }
    }
    if (fresh > 0) ++g_bursts;
    if (fresh % 5 != 0) ++g_oddBursts;
    g_drops += fresh;
    g_mostAlive = std::max(g_mostAlive, alive);
}

}  // namespace

void WeatherTester_AddLinks(CLinkTableBuilder& b) {
    b.Builtin(&wb_surface_getpixel_ext).Builtin(&wb_random_set_seed).Builtin(&wb_instance_find);
    b.Builtin(&wb_variable_instance_get).Builtin(&wb_draw_rectangle_colour);
    b.Variable(&wv_xstart).Variable(&wv_ystart);
}

KVL_EVENT(kvl_Object_obj_weather_tester_Create_0) {
    kvl::Frame f(self, other);
    const char* scenario = std::getenv("PLATFORM_SCENARIO");
    g_scenario = scenario ? scenario : "";
    f.Call(wb_random_set_seed, 126);
}

KVL_EVENT(kvl_Object_obj_weather_tester_Step_1) {
    kvl::Frame f(self, other);
    ++g_step;
    // The tree's speed and test mode, set before anything's first step (the
    // tree's own Create, which may run after the tester's, resets them).
    if (g_step == 1 && Exists(f, objTree)) {
        // The keys' runs shorten their transitions to 31 steps.
        f.Of(objTree, v_k) = Is("fast") ? 250 : Is("keys") || Is("nodebug") ? 20 : 1;
        f.Of(objTree, v_debug) = !Is("nodebug");
    }
    const std::string at = std::to_string(g_step) + " ";
    if (Exists(f, objSwitcher)) {
        const std::string now = Show(f, f.Of(objSwitcher, v_key)) + "/" + Show(f, f.Of(objSwitcher, v_key_next));
        // The table's steps: the transitions are asked for in the Steps of
        // steps 1 and 604, after the switcher's (the object before the
        // tester), so their s-th step (s from 0) is step 2 + s or 605 + s,
        // shown by the line of the step after.
        bool shown = false;
        if (Is("table"))
            for (int32_t s : {0, 150, 300, 600, 601})
                shown = shown || g_step == 3 + s || g_step == 606 + s;
        if (Is("fast")) shown = g_step >= 3 && g_step <= 7;
        if (shown || (now != g_last && !Is("table") && !Is("fast")) || (Is("keys") && g_step == 170))
            Print(f, at + State(f));
        g_last = now;
    }
    if (Is("drops")) {
        CountDrops(f);
        if (g_step == 1001)
            Print(f, at + "drops " + std::to_string(g_drops) + " bursts " + std::to_string(g_bursts) + " odd bursts " +
                         std::to_string(g_oddBursts) + " odd drops " + std::to_string(g_bad) + " most alive " +
                         std::to_string(g_mostAlive));
    }
    if (Is("layer") && Exists(f, objRainDrawer)) {
        if (g_step == 1) {
            // The three drops, held still where the probes look.
            const double at[3][3] = {{200, 100, 40}, {600, 300, 40}, {100, 450, 40}};
            int32_t i = 0;
            for ([[maybe_unused]] auto d : f.With(objRain)) {
                f.Self(v_x) = at[i][0];
                f.Self(v_y) = at[i][1];
                f.Self(v_height) = at[i][2];
                f.Self(v_vspeed) = 0;
                ++i;
            }
        }
    }
    if (Is("leaving") && g_step == 2) {
        // The drop below the room, its streak inside a layer taller than the
        // room.
        kvl::Value old = f.Of(objRainDrawer, v_surf);
        f.Call(b_surface_free, old);
        f.Of(objRainDrawer, v_surf) = f.Call(b_surface_create, 800, 700);
        for ([[maybe_unused]] auto d : f.With(objRain)) {
            f.Self(v_x) = 400;
            f.Self(v_y) = 620;
            f.Self(v_height) = 10;
            f.Self(v_vspeed) = 0;
        }
    }
}

KVL_EVENT(kvl_Object_obj_weather_tester_Step_0) {
    kvl::Frame f(self, other);
    if ((Is("table") || Is("fast") || Is("notree_switch")) && g_step == 1) Switch(f, 1);
    if (Is("table") && g_step == 604) Switch(f, 0);
    if (Is("bare") && g_step == 1) Switch(f, 2);
    if (Is("bad_index") && g_step == 1) Switch(f, 3);
    if (Is("lost") && g_step == 6) {
        kvl::Value surf = f.Of(objRainDrawer, v_surf);
        Print(f, std::to_string(g_step) + " after the begin step the layer exists " +
                     Yes(f.Call(b_surface_exists, surf).AsBool()) + ", drops " + std::to_string(Count(f, objRain)));
    }
}

KVL_EVENT(kvl_Object_obj_weather_tester_Step_2) {
    kvl::Frame f(self, other);
    if (Is("leaving") && g_step == 2) {
        kvl::Value surf = f.Of(objRainDrawer, v_surf);
        Print(f, std::to_string(g_step) + " drops left " + std::to_string(Count(f, objRain)) + ", the layer at " +
                     "the streak " + Pixel(f, surf, 400, 625) + " beside it " + Pixel(f, surf, 420, 625));
    }
}

// The known picture under the drops: two flat halves.
KVL_EVENT(kvl_Object_obj_weather_tester_Draw_0) {
    kvl::Frame f(self, other);
    if (!Is("layer")) return;
    f.Call(wb_draw_rectangle_colour, 0, 0, 400, 608, 0x503010, 0x503010, 0x503010, 0x503010, false);
    f.Call(wb_draw_rectangle_colour, 400, 0, 800, 608, 0x4080A0, 0x4080A0, 0x4080A0, 0x4080A0, false);
}

// After the frame's draw end: the drop layer as it composed it, inside a
// streak and beside it; or the layer taken away, as a lost device does
// between two frames.
KVL_EVENT(kvl_Object_obj_weather_tester_Draw_77) {
    kvl::Frame f(self, other);
    if (!Exists(f, objRainDrawer)) return;
    kvl::Value surf = f.Of(objRainDrawer, v_surf);
    if (Is("layer") && g_step == 10)
        Print(f, std::to_string(g_step) + " layer inside " + Pixel(f, surf, 200, 120) + " " + Pixel(f, surf, 600, 320) +
                     " " + Pixel(f, surf, 100, 470) + " outside " + Pixel(f, surf, 220, 120) + " " +
                     Pixel(f, surf, 580, 320) + " " + Pixel(f, surf, 100, 400));
    if (Is("lost") && g_step == 5) f.Call(b_surface_free, surf);
}

// The switcher's fixtures' spawner: its probability is the switcher's to
// write, but it makes no drops (those rooms have no drop layer).
KVL_EVENT(kvl_RoomCC_fx_weather_dry_Create) {
    kvl::Frame f(self, other);
    f.Self(v_prob) = 0;
    f.Self(v_quantity) = 0;
}
