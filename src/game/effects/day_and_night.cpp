// The two day-and-night objects. obj_day_and_night runs its own day (0.001 of
// it a step) and draws the application surface tinted into the window in the
// GUI pass, with the runner's own drawing of it switched off until the room
// ends. obj_day_and_night_mix follows the wall clock, tints the application
// surface in place before the runner draws it (so the GUI stays untinted),
// and keeps the night-time visibility the "TileStar" layer is drawn with.
#include <numbers>

#include "game/effects/effects.h"

using namespace effects;

namespace {

// The placeholders of an empty key table and the results before the first step.
void StartDayTable(kvl::Frame& f, bool withSun) {
    kvl::Value colourRows = f.Array(f.Array(kvl::Undefined()));
    f.Self(v_color) = colourRows;
    f.Self(v_color_mix) = -1;
    kvl::Value argRows = f.Array(f.Array(kvl::Undefined()));
    f.Self(v_arg) = argRows;
    f.Self(v_arg_mix) = -1;
    if (withSun) {
        kvl::Value sun = f.Array(kvl::Undefined());
        f.Self(v_sun) = sun;
        f.Self(v_sunlight) = 0;
    }
    f.Self(v_key_prev) = -1;
    f.Self(v_key_next) = -1;
    f.Self(v_time) = 0;
}

// shader_set(shader) with the tint's colour and arguments.
void SetTint(kvl::Frame& f) {
    kvl::Value shader = f.Self(v_shader);
    f.Call(b_shader_set, shader);
    kvl::Value col = f.Self(v_u_col);
    kvl::Value mix = f.Self(v_color_mix);
    f.Call(b_shader_set_uniform_f_array, col, mix);
    kvl::Value arg = f.Self(v_u_arg);
    kvl::Value args = f.Self(v_arg_mix);
    f.Call(b_shader_set_uniform_f_array, arg, args);
}

// The application surface's size: what the mix object's copy must cover.
void AppSurfaceSize(kvl::Frame& f, kvl::Value& w, kvl::Value& h) {
    kvl::Value app = f.Self(v_application_surface);
    w = f.Call(b_surface_get_width, app);
    h = f.Call(b_surface_get_height, app);
}

}  // namespace

// ---- obj_day_and_night

KVL_EVENT(kvl_Object_obj_day_and_night_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_shader) = kShaderTint;
    kvl::Value col = (f.Line(2), f.Call(b_shader_get_uniform, kShaderTint, "col"_k));
    f.Self(v_u_col) = col;
    kvl::Value arg = f.Call(b_shader_get_uniform, kShaderTint, "arg"_k);
    f.Self(v_u_arg) = arg;
    f.Line(3), StartDayTable(f, false);
    f.Line(4), AddDayKeys(f);
    f.Line(6), f.Call(b_application_surface_draw_enable, false);
}

KVL_EVENT(kvl_Object_obj_day_and_night_Step_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_time) += 0.001;
    kvl::Value amount = (f.Line(2), EvaluateDayKeys(f));
    kvl::Value args = MixDayArgs(f, amount, 0);
    f.Self(v_arg_mix) = args;
}

KVL_EVENT(kvl_Object_obj_day_and_night_Other_5) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_application_surface_draw_enable, true);
}

KVL_EVENT(kvl_Object_obj_day_and_night_Draw_64) {
    kvl::Frame f(self, other);
    f.Line(1), SetTint(f);
    kvl::Value app = (f.Line(3), f.Self(v_application_surface));
    f.Call(b_draw_surface, app, 0, 0);
    f.Line(4), f.Call(b_shader_reset);
    if (f.Line(5), f.Self(v_debug_mode)) DrawDayDebug(f);
}

// ---- obj_day_and_night_mix (object 3)

KVL_EVENT(kvl_Object_obj_day_and_night_mix_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_depth) = -100;
    f.Line(2), f.Self(v_shader) = kShaderTint;
    kvl::Value col = f.Call(b_shader_get_uniform, kShaderTint, "col"_k);
    f.Self(v_u_col) = col;
    kvl::Value arg = f.Call(b_shader_get_uniform, kShaderTint, "arg"_k);
    f.Self(v_u_arg) = arg;
    f.Line(3), StartDayTable(f, true);
    f.Self(v_fog_brt) = 0;
    f.Self(v_fog_lerp) = 0;
    f.Line(4), AddDayKeys(f);
    kvl::Value layer = (f.Line(5), f.Call(b_layer_get_id, "TileStar"_k));
    f.Call(b_layer_script_begin, layer, kvl::Method(kvl_Script_scr_set_alpha_shader));
    f.Call(b_layer_script_end, layer, kvl::Method(kvl_Script_scr_reset_shader));
    kvl::Value alpha = (f.Line(6), f.Call(b_shader_get_uniform, kShaderAlpha, "alpha"_k));
    f.Self(v_u_alpha) = alpha;
    f.Self(v_alpha) = 0;
    // The copy covers the application surface, whatever its size (the Draw
    // follows it when it changes); before the first frame has made it, the
    // room's usual 800 x 608.
    kvl::Value w = kOverlayWidth;
    kvl::Value h = kOverlayHeight;
    kvl::Value app = (f.Line(8), f.Self(v_application_surface));
    kvl::Value made = f.Call(b_surface_exists, app);
    if (made) AppSurfaceSize(f, w, h);
    kvl::Value ping = f.Call(b_surface_create, w, h);
    f.Self(v_surf_ping) = ping;
}

KVL_EVENT(kvl_Object_obj_day_and_night_mix_Step_0) {
    kvl::Frame f(self, other);
    kvl::Value now = (f.Line(1), f.Call(b_date_current_datetime));
    bool fastForward = (f.Line(2), static_cast<bool>(f.Self(v_debug_mode)));
    if (fastForward) fastForward = static_cast<bool>(f.Call(b_keyboard_check, kKeyF1));
    if (fastForward) {
        f.Line(3), f.Self(v_time) += 0.05;
    } else {
        kvl::Value hour = (f.Line(5), f.Call(b_date_get_hour, now));
        kvl::Value minute = f.Call(b_date_get_minute, now);
        kvl::Value second = f.Call(b_date_get_second, now);
        kvl::Value seconds = second + 60 * minute;
        seconds = seconds + 3600 * hour;
        f.Self(v_time) = seconds / 86400;
    }
    kvl::Value amount = (f.Line(7), EvaluateDayKeys(f));
    kvl::Value fog = (f.Line(8), f.Self(v_fog_brt));
    kvl::Value args = MixDayArgs(f, amount, fog);
    f.Self(v_arg_mix) = args;
    kvl::Value phase = (f.Line(9), (2 * f.Self(v_time) + 0.5) * std::numbers::pi);
    kvl::Value wave = f.Call(b_sin, phase);
    kvl::Value alpha = f.Call(b_clamp, wave * 1.6 - 0.1, 0, 1);
    f.Self(v_alpha) = alpha;
    kvl::Value prev = (f.Line(10), f.Self(v_key_prev));
    kvl::Value next = f.Self(v_key_next);
    kvl::Value sun = f.Self(v_sun);
    kvl::Value a = kvl::At(sun, prev);
    kvl::Value b = kvl::At(sun, next);
    kvl::Value sunlight = f.Call(b_lerp, a, b, amount);
    f.Self(v_sunlight) = sunlight;
}

KVL_EVENT(kvl_Object_obj_day_and_night_mix_Draw_77) {
    kvl::Frame f(self, other);
    // A lost copy is made again, and one of another size than the
    // application surface is made anew at its size.
    kvl::Value ping = (f.Line(1), f.Self(v_surf_ping));
    kvl::Value exists = f.Call(b_surface_exists, ping);
    kvl::Value w, h;
    AppSurfaceSize(f, w, h);
    bool remake = !exists;
    if (exists) {
        kvl::Value pw = f.Call(b_surface_get_width, ping);
        kvl::Value ph = f.Call(b_surface_get_height, ping);
        remake = pw != w || ph != h;
        if (remake) f.Call(b_surface_free, ping);
    }
    if (remake) {
        ping = f.Call(b_surface_create, w, h);
        f.Self(v_surf_ping) = ping;
    }
    f.Line(2), f.Call(b_surface_set_target, ping);
    f.Line(3), f.Call(b_gpu_set_blendmode_ext, 2, 1);
    f.Line(4), SetTint(f);
    kvl::Value app = (f.Line(5), f.Self(v_application_surface));
    f.Call(b_draw_surface, app, 0, 0);
    f.Line(6), f.Call(b_shader_reset);
    f.Call(b_surface_reset_target);
    f.Call(b_gpu_set_blendmode, 0);
    f.Line(7), f.Call(b_surface_copy, app, 0, 0, ping);
    if (f.Line(8), f.Self(v_debug_mode)) {
        f.Call(b_draw_set_colour, 0);
        DrawDayDebug(f);
        kvl::Value brt = f.Call(b_string, f.Self(v_fog_brt));
        kvl::Value lerp = f.Call(b_string, f.Self(v_fog_lerp));
        kvl::Value fogText = brt + " "_k;
        fogText = fogText + lerp;
        f.Call(b_draw_text, 0, 96, fogText);
    }
}

// The copy goes with the instance: a room change leaves no surface behind.
KVL_EVENT(kvl_Object_obj_day_and_night_mix_CleanUp_0) {
    kvl::Frame f(self, other);
    kvl::Value ping = (f.Line(1), f.Self(v_surf_ping));
    kvl::Value exists = f.Call(b_surface_exists, ping);
    if (exists) f.Call(b_surface_free, ping);
}
