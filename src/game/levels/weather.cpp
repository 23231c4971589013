// The tree level's weather: the switcher, which eases the scene from one
// weather to another over 600 steps of the tree's time (the fog layers'
// opacity, the rain's and the wind's probabilities, two values of the
// day-and-night colour grading); the rain, whose drops draw white streaks
// into a room-sized layer that the frame, passed through shader 28 and
// lightened, fills and is drawn over; and the two fog layers. In the tree's
// test mode R, C and W ask for rain, calm and wind (scrLevelFunctions'
// switch_weather is the only way to start a change).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "game/scripts/scripts.h"

using namespace scripts;

namespace {

constexpr int32_t kRainShader = 28;
constexpr double kTransitionSteps = 600;
constexpr double kRadius = 10;
// Blend factors by their Direct3D numbers.
constexpr double kBlendZero = 1, kBlendOne = 2, kBlendSrcAlpha = 5, kBlendDestAlpha = 7;
constexpr double kBlendNormal = 0;

// The wind spawner of the scenery (-1 in a data file without the object).
kvl::Value WindObject(kvl::Frame& f) { return f.Call(b_asset_get_index, "objWind"_k); }

// object.name = value, which reaches every instance of the object and, with
// none, does nothing: a level without the wind or the mix object runs the
// switcher unharmed (the engine's write through an object with no instance
// raises).
void WriteAll(kvl::Frame& f, const kvl::Value& object, const CodeLinkVarRef& name, const kvl::Value& value) {
    if (object >= 0 && f.Call(b_instance_exists, object)) f.Of(object, name) = value;
}

// lerp_sin(table[key], table[key_next], t), the target's index read first
// as the bytecode reads a call's arguments (from the last).
kvl::Value Eased(kvl::Frame& f, const CodeLinkVarRef& table, const kvl::Value& t) {
    kvl::Value values = f.Self(table);
    kvl::Value to = kvl::At(values, f.Self(v_key_next));
    kvl::Value from = kvl::At(values, f.Self(v_key));
    return f.Call(kvl_Script_lerp_sin, from, to, t);
}

// The drop layer's cells of kDropCell x kDropCell pixels that a streak (with
// two pixels round it) was drawn into since the layer was last emptied. Outside
// them the layer stays clear, so the frame passed through the rain shader,
// which is kept only where the layer has alpha, and the layer drawn over the
// frame change nothing there: both are drawn over the marked cells alone, a
// run of cells a call, each pixel once.
constexpr int32_t kDropCell = 8;
// Cells past this many pixels lie beyond any surface the runner makes.
constexpr double kDropCellLimit = 16384;
std::vector<std::vector<uint8_t>> g_dropCells;  // [row][column]

void ForgetDrops() {
    for (std::vector<uint8_t>& row : g_dropCells) std::fill(row.begin(), row.end(), uint8_t(0));
}

void MarkDrop(double left, double top, double right, double bottom) {
    if (!(left < right) || !(top < bottom)) return;  // a NaN or an empty streak touches nothing
    const double x0 = std::max(0.0, std::floor(left) - 2), y0 = std::max(0.0, std::floor(top) - 2);
    const double x1 = std::min(kDropCellLimit, std::ceil(right) + 2),
                 y1 = std::min(kDropCellLimit, std::ceil(bottom) + 2);
    if (!(x0 < x1) || !(y0 < y1)) return;
    const int32_t c0 = int32_t(x0) / kDropCell, c1 = (int32_t(x1) - 1) / kDropCell;
    const int32_t r0 = int32_t(y0) / kDropCell, r1 = (int32_t(y1) - 1) / kDropCell;
    if (g_dropCells.size() <= size_t(r1)) g_dropCells.resize(size_t(r1) + 1);
    for (int32_t r = r0; r <= r1; ++r) {
        std::vector<uint8_t>& row = g_dropCells[size_t(r)];
        if (row.size() <= size_t(c1)) row.resize(size_t(c1) + 1);
        std::fill(row.begin() + c0, row.begin() + c1 + 1, uint8_t(1));
    }
}

// draw_surface_part(surface, x, y, w, h, x, y) for each run of marked cells,
// within the width x height that draw_surface(surface, 0, 0) covers; a
// surface that does not exist goes to draw_surface, which says so.
void DrawOverDrops(kvl::Frame& f, const kvl::Value& surface) {
    if (!f.Call(b_surface_exists, surface)) {
        f.Call(b_draw_surface, surface, 0, 0);
        return;
    }
    const double width = f.Call(b_surface_get_width, surface).AsReal();
    const double height = f.Call(b_surface_get_height, surface).AsReal();
    for (size_t r = 0; r < g_dropCells.size(); ++r) {
        const std::vector<uint8_t>& row = g_dropCells[r];
        const double top = double(r) * kDropCell;
        if (top >= height) break;
        const double h = std::min(double(kDropCell), height - top);
        for (size_t c = 0; c < row.size();) {
            if (!row[c]) {
                ++c;
                continue;
            }
            size_t end = c;
            while (end < row.size() && row[end]) ++end;
            const double left = double(c) * kDropCell;
            if (left >= width) break;
            const double w = std::min(double(end - c) * kDropCell, width - left);
            f.Call(b_draw_surface_part, surface, left, top, w, h, left, top);
            c = end;
        }
    }
}

// if (objTree.debug && key_next == -1) switch_weather(weather);
void WeatherKey(kvl::Frame& f, int32_t weather) {
    kvl::Value test = (f.Line(1), f.Of(objTree, v_debug));
    if (test && f.Self(v_key_next) == -1) f.Call(kvl_Script_switch_weather, weather);
}

// The fog layers' events (objRainFog and objRainFogForward share them).
void FogPreCreate(kvl::Frame& f) {
    f.Line(1), f.Call(b_event_inherited);
    f.Line(2), f.Self(v_color) = kvl::Int64(0xFFEAEAEA);
}
void FogDraw(kvl::Frame& f) {
    f.Line(1), f.Call(b_draw_set_alpha, f.Self(v_alpha));
    f.Line(2), f.Call(b_draw_set_colour, f.Self(v_color));
    kvl::Value h = (f.Line(3), f.Self(v_room_height));
    kvl::Value w = f.Self(v_room_width);
    f.Call(b_draw_rectangle, 0, 0, w, h, false);
}

}  // namespace

// ---- scrLevelFunctions

// function switch_weather(weather) {
//     delay_left = delay;
//     key_next = weather;
// }
KVL_SCRIPT(kvl_Script_switch_weather) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(2), f.Self(v_delay_left) = f.Self(v_delay);
    f.Line(3), f.Self(v_key_next) = args[0];
    return f.Return();
}

KVL_SCRIPT(kvl_GlobalScript_scrLevelFunctions) {
    kvl::Frame f(self, other, result);
    SCRIPTS_BINDER_LINE(1, switch_weather);
    return f.Return();
}

// ---- the switcher

KVL_EVENT(kvl_Object_objSwitcher_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_delay) = kTransitionSteps;
    f.Line(2), f.Self(v_key) = 0;
    f.Line(3), f.Self(v_key_next) = -1;
    f.Line(4), f.Self(v_delay_left) = 0;
    f.Line(5), f.Self(v_fog_alpha) = f.Array(0, 1, 0);
    f.Line(6), f.Self(v_rain_prob) = f.Array(0, 0.4, 0);
    f.Line(7), f.Self(v_fog_brt) = f.Array(0, -0.3, 0);
    f.Line(8), f.Self(v_fog_lerp) = f.Array(0, 0.2, 0);
    f.Line(9), f.Self(v_wind_prob) = f.Array(0.001, 0, 0.5);
}

// if (key_next == -1) exit;
// var t = 1 - delay_left / delay;
// objRainFog.alpha = lerp_sin(fog_alpha[key], fog_alpha[key_next], t);
// objRainFogForward.alpha = objRainFog.alpha * 0.5;
// objRainDropper.prob = lerp_sin(rain_prob[key], rain_prob[key_next], t);
// obj_day_and_night_mix.fog_brt = lerp_sin(fog_brt[key], fog_brt[key_next], t);
// obj_day_and_night_mix.fog_lerp = lerp_sin(fog_lerp[key], fog_lerp[key_next], t);
// objWind.prob = lerp_sin(wind_prob[key], wind_prob[key_next], t);
// if (delay_left == 0) {
//     key = key_next;
//     key_next = -1;
// } else delay_left = max(0, delay_left - objTree.k);
KVL_EVENT(kvl_Object_objSwitcher_Step_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Self(v_key_next) == -1) return;
    kvl::Value left = (f.Line(2), f.Self(v_delay_left));
    kvl::Value t = 1 - left / f.Self(v_delay);
    kvl::Value fog = (f.Line(3), Eased(f, v_fog_alpha, t));
    WriteAll(f, objRainFog, v_alpha, fog);
    // Read back from the fog layer (raises without one).
    kvl::Value front = (f.Line(4), f.Of(objRainFog, v_alpha) * 0.5);
    WriteAll(f, objRainFogForward, v_alpha, front);
    kvl::Value rain = (f.Line(5), Eased(f, v_rain_prob, t));
    WriteAll(f, objRainDropper, v_prob, rain);
    kvl::Value brt = (f.Line(6), Eased(f, v_fog_brt, t));
    WriteAll(f, obj_day_and_night_mix, v_fog_brt, brt);
    kvl::Value mix = (f.Line(7), Eased(f, v_fog_lerp, t));
    WriteAll(f, obj_day_and_night_mix, v_fog_lerp, mix);
    kvl::Value gusts = (f.Line(8), Eased(f, v_wind_prob, t));
    WriteAll(f, WindObject(f), v_prob, gusts);
    if (f.Line(9), left == 0) {
        f.Line(10), f.Self(v_key) = f.Self(v_key_next);
        f.Line(11), f.Self(v_key_next) = -1;
    } else {
        kvl::Value rest = (f.Line(12), left - f.Of(objTree, v_k));
        f.Self(v_delay_left) = f.Call(b_max, 0, rest);
    }
}

KVL_EVENT(kvl_Object_objSwitcher_Keyboard_82) {
    kvl::Frame f(self, other);
    WeatherKey(f, 1);
}
KVL_EVENT(kvl_Object_objSwitcher_Keyboard_67) {
    kvl::Frame f(self, other);
    WeatherKey(f, 0);
}
KVL_EVENT(kvl_Object_objSwitcher_Keyboard_87) {
    kvl::Frame f(self, other);
    WeatherKey(f, 2);
}

// ---- the rain

KVL_EVENT(kvl_Object_objRainDropper_PreCreate_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_event_inherited);
    f.Line(2), f.Self(v_prob) = 0.4;
    f.Line(3), f.Self(v_quantity) = 5;
}

// if (chance_chan(prob))
//     for (var i = 0; i < quantity; i++)
//         instance_create(random_range(0, room_width), random_range(-10, -5), objRain);
KVL_EVENT(kvl_Object_objRainDropper_Step_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), !f.Call(kvl_Script_chance_chan, f.Self(v_prob))) return;
    for (kvl::Value i = (f.Line(2), 0); i < f.Self(v_quantity); i += 1) {
        kvl::Value y = (f.Line(3), f.Call(b_random_range, -10, -5));
        kvl::Value x = f.Call(b_random_range, 0, f.Self(v_room_width));
        f.Call(kvl_Script_instance_create, x, y, objRain);
    }
}

// The tree room's spawner: no rain until the switcher brings it.
KVL_EVENT(kvl_RoomCC_rTree_rain_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_prob) = 0;
}

KVL_EVENT(kvl_Object_objRain_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_width) = 1;
    f.Line(2), f.Self(v_height) = f.Call(b_irandom_range, 8, 17);
    f.Line(3), f.Self(v_vspeed) = f.Call(b_irandom_range, 5, 10);
}

// A drop found below the room goes, and still draws its streak this step.
// if (y > room_height) instance_destroy();
// surface_set_target(objRainDrawer.surf);
// draw_set_alpha(1);
// draw_set_colour(c_white);
// draw_rectangle(x, y, x + width, y + height, false);
// surface_reset_target();
KVL_EVENT(kvl_Object_objRain_Step_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Self(v_y) > f.Self(v_room_height)) f.Call(b_instance_destroy);
    f.Line(2), f.Call(b_surface_set_target, f.Of(objRainDrawer, v_surf));
    f.Line(3), f.Call(b_draw_set_alpha, 1);
    f.Line(4), f.Call(b_draw_set_colour, kWhite);
    kvl::Value bottom = (f.Line(5), f.Self(v_y) + f.Self(v_height));
    kvl::Value right = f.Self(v_x) + f.Self(v_width);
    f.Call(b_draw_rectangle, f.Self(v_x), f.Self(v_y), right, bottom, false);
    MarkDrop(f.Self(v_x).AsReal(), f.Self(v_y).AsReal(), right.AsReal(), bottom.AsReal());
    f.Line(6), f.Call(b_surface_reset_target);
}

// A drop is drawn only through the layer.
KVL_EVENT(kvl_Object_objRain_Draw_0) { kvl::Frame f(self, other); }

KVL_EVENT(kvl_Object_objRainDrawer_Create_0) {
    kvl::Frame f(self, other);
    kvl::Value h = (f.Line(1), f.Self(v_room_height));
    kvl::Value w = f.Self(v_room_width);
    f.Self(v_surf) = f.Call(b_surface_create, w, h);
    f.Line(2), f.Self(v_radius) = kRadius;
    f.Line(3), f.Self(v_u_size) = f.Call(b_shader_get_uniform, AssetRef(REFTYPE_SHADER, kRainShader), "size"_k);
}

// Before the drops' steps: the layer made again when it was lost, and
// emptied, so that it holds this step's drops alone.
KVL_EVENT(kvl_Object_objRainDrawer_Step_1) {
    kvl::Frame f(self, other);
    if (f.Line(1), !f.Call(b_surface_exists, f.Self(v_surf))) {
        kvl::Value h = (f.Line(2), f.Self(v_room_height));
        kvl::Value w = f.Self(v_room_width);
        f.Self(v_surf) = f.Call(b_surface_create, w, h);
    }
    f.Line(4), f.Call(b_surface_set_target, f.Self(v_surf));
    f.Line(5), f.Call(b_draw_clear_alpha, 0, 0);
    ForgetDrops();
    f.Line(6), f.Call(b_surface_reset_target);
}

// After the frame's drawing: the frame drawn into the layer through the rain
// shader, kept only where the drops' alpha is (destination alpha, zero);
// a tenth of white added to the colour alone; the layer over the frame.
KVL_EVENT(kvl_Object_objRainDrawer_Draw_73) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_gpu_set_blendmode_ext, kBlendDestAlpha, kBlendZero);
    f.Line(2), f.Call(b_surface_set_target, f.Self(v_surf));
    f.Line(3), f.Call(b_draw_set_alpha, 1);
    f.Line(4), f.Call(b_draw_set_colour, kWhite);
    f.Line(5), f.Call(b_shader_set, AssetRef(REFTYPE_SHADER, kRainShader));
    kvl::Value radius = (f.Line(6), f.Self(v_radius));
    kvl::Value h = f.Self(v_room_height);
    kvl::Value w = f.Self(v_room_width);
    kvl::Value size = f.Array(w, h, radius);
    f.Call(b_shader_set_uniform_f_array, f.Self(v_u_size), size);
    f.Line(7), DrawOverDrops(f, f.Self(v_application_surface));
    f.Line(8), f.Call(b_shader_reset);
    f.Line(9), f.Call(b_gpu_set_colorwriteenable, true, true, true, false);
    f.Line(10), f.Call(b_gpu_set_blendmode_ext, kBlendSrcAlpha, kBlendOne);
    f.Line(11), f.Call(b_draw_set_alpha, 0.1);
    f.Line(12), f.Call(b_draw_set_colour, kWhite);
    kvl::Value bottom = (f.Line(13), f.Self(v_room_height));
    kvl::Value right = f.Self(v_room_width);
    f.Call(b_draw_rectangle, 0, 0, right, bottom, false);
    f.Line(14), f.Call(b_surface_reset_target);
    f.Line(15), f.Call(b_gpu_set_colorwriteenable, true, true, true, true);
    f.Line(16), f.Call(b_gpu_set_blendmode, kBlendNormal);
    f.Line(17), f.Call(b_draw_set_alpha, 1);
    f.Line(18), DrawOverDrops(f, f.Self(v_surf));
}

KVL_EVENT(kvl_Object_objRainDrawer_CleanUp_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Call(b_surface_exists, f.Self(v_surf))) f.Call(b_surface_free, f.Self(v_surf));
}

// ---- the fog layers

KVL_EVENT(kvl_Object_objRainFog_PreCreate_0) {
    kvl::Frame f(self, other);
    FogPreCreate(f);
}
KVL_EVENT(kvl_Object_objRainFog_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_alpha) = 0;
}
KVL_EVENT(kvl_Object_objRainFog_Draw_0) {
    kvl::Frame f(self, other);
    FogDraw(f);
}
KVL_EVENT(kvl_Object_objRainFogForward_PreCreate_0) {
    kvl::Frame f(self, other);
    FogPreCreate(f);
}
KVL_EVENT(kvl_Object_objRainFogForward_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_alpha) = 0;
}
KVL_EVENT(kvl_Object_objRainFogForward_Draw_0) {
    kvl::Frame f(self, other);
    FogDraw(f);
}
