// Two decorative effects: grey background circles, which a generator adds
// every few seconds and which ease smaller and drift off, drawn additively
// through the blur shader; and falling characters, which change every fifth
// of a second and leave copies behind that fade in three seconds.
#include "game/scripts/scripts.h"

using namespace scripts;

namespace {

constexpr int32_t kBlurShader = 28, kDropFont = 7;
constexpr double kPlayWidth = 800, kPlayHeight = 608;
constexpr int32_t kDiscGrey = 0x787878;
// A circle that drifts off by the top, or hardly at all, would never leave;
// it goes after this many seconds.
constexpr double kCircleLifeSeconds = 30;

// surf = surface_create(radius * 2 + 40, radius * 2 + 40);
void MakeSurface(kvl::Frame& f) {
    kvl::Value side = f.Self(v_radius) * 2 + 40;
    f.Self(v_surf) = f.Call(b_surface_create, side, side);
}

// The outside-room test: with r the current radius, by either side, by the
// bottom, or above the top.
bool Gone(kvl::Frame& f) {
    kvl::Value r2 = f.Self(v_radius) * 2;
    kvl::Value x = f.Self(v_x), y = f.Self(v_y);
    return static_cast<bool>(x + r2 < 0) || static_cast<bool>(x - r2 > kPlayWidth) ||
           static_cast<bool>(y + r2 < 0) || static_cast<bool>(y + r2 > kPlayHeight);
}

// Whether the circle's surface, drawn with its top-left corner at (x, y),
// lies wholly outside the play area: nothing of it can be seen again.
bool OutOfSight(kvl::Frame& f) {
    kvl::Value side = f.Self(v_mx) * 2;
    kvl::Value x = f.Self(v_x), y = f.Self(v_y);
    return static_cast<bool>(x + side < 0) || static_cast<bool>(x > kPlayWidth) ||
           static_cast<bool>(y + side < 0) || static_cast<bool>(y > kPlayHeight);
}

}  // namespace

// ---- the generator

KVL_EVENT(kvl_Object_objBgCircleGen_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_delay) = 180;
    f.Line(2), f.Call(b_alarm_set, 0, 1);
}

KVL_EVENT(kvl_Object_objBgCircleGen_Alarm_0) {
    kvl::Frame f(self, other);
    kvl::Value depth = (f.Line(1), f.Self(v_depth) + 1);
    kvl::Value y = f.Call(b_random_range, 0, kPlayHeight);
    kvl::Value x = f.Call(b_random_range, 0, kPlayWidth);
    f.Call(b_instance_create_depth, x, y, depth, objBgCircle);
    f.Line(2), f.Call(b_alarm_set, 0, f.Self(v_delay));
}

// ---- a circle

KVL_EVENT(kvl_Object_objBgCircle_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_radius) = f.Call(b_random_range, 40, 200);
    kvl::Value top = (f.Line(2), f.Self(v_radius) - 20);
    f.Self(v_radius_B) = f.Call(b_random_range, 20, top);
    f.Line(3), f.Self(v_alpha) = 0;
    f.Line(4), f.Self(v_alpha_B) = f.Call(b_random_range, 0.2, 0.6);
    f.Line(5), f.Self(v_bradius) = 20;
    f.Line(6), f.Self(v_bradius_B) = f.Call(b_random_range, 10, 20);
    f.Line(7), f.Self(v_radius_fr) = f.Self(v_radius);
    f.Line(8), f.Self(v_radius_aim) = f.Self(v_radius_B);
    f.Line(9), f.Self(v_bradius_fr) = f.Self(v_bradius);
    f.Line(10), f.Self(v_bradius_aim) = f.Self(v_bradius_B);
    f.Line(11), f.Self(v_alpha_fr) = f.Self(v_alpha);
    f.Line(12), f.Self(v_alpha_aim) = f.Self(v_alpha_B);
    f.Line(13), f.Self(v_vspd) = f.Call(b_random_range, -1, 1);
    f.Line(14), f.Self(v_state) = 0;
    kvl::Value steps = (f.Line(15), f.Call(b_random_range, 60, 180));
    f.Self(v_varyspd) = kvl::Value(1) / steps;
    f.Line(16), f.Self(v_u_size) = f.Call(b_shader_get_uniform, AssetRef(REFTYPE_SHADER, kBlurShader), "size"_k);
    f.Line(17), f.Self(v_mx) = f.Self(v_radius) + 20;
    f.Line(18), f.Self(v_my) = f.Self(v_radius) + 20;
    f.Line(19), MakeSurface(f);
    // Its life's end, counted in the steps of the room speed it was made at.
    f.Line(20), f.Self(v_life) = f.Self(v_room_speed) * kCircleLifeSeconds;
}

// The easing of the radius, blur and opacity, the drift, and the disc drawn
// again into its surface. The bounds are tested every step (the engine's
// outside-room event fires once, when the circle crosses the edge, and its
// test misses circles that leave by the top): one out of sight goes, and no
// circle lives more than 30 seconds.
KVL_EVENT(kvl_Object_objBgCircle_Step_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), !f.Call(b_surface_exists, f.Self(v_surf))) MakeSurface(f);
    kvl::Value state = (f.Line(2), f.Self(v_state) + f.Self(v_varyspd));
    f.Self(v_state) = f.Call(b_min, state, 1);
    f.Line(3), f.Self(v_bradius) = f.Call(kvl_Script_lerp_sin, f.Self(v_bradius_fr), f.Self(v_bradius_aim), f.Self(v_state));
    f.Self(v_radius) = f.Call(kvl_Script_lerp_sin, f.Self(v_radius_fr), f.Self(v_radius_aim), f.Self(v_state));
    f.Self(v_alpha) = f.Call(kvl_Script_lerp_sin, f.Self(v_alpha_fr), f.Self(v_alpha_aim), f.Self(v_state));
    kvl::Value drift = (f.Line(4), f.Call(kvl_Script_lerp_sin, 0, f.Self(v_vspd), f.Self(v_state)));
    f.Self(v_y) += drift;
    f.Line(5), f.Call(b_surface_set_target, f.Self(v_surf));
    f.Call(b_draw_clear_alpha, 0, 1);
    f.Call(b_draw_set_colour, kDiscGrey);
    f.Call(b_draw_set_alpha, 1);
    f.Call(b_draw_circle, f.Self(v_mx), f.Self(v_my), f.Self(v_radius), false);
    f.Call(b_surface_reset_target);
    f.Line(6), f.Self(v_life) -= 1;
    if (f.Line(7), f.Self(v_life) <= 0 || OutOfSight(f)) f.Call(b_instance_destroy);
}

KVL_EVENT(kvl_Object_objBgCircle_Other_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), Gone(f)) f.Call(b_instance_destroy);
}

KVL_EVENT(kvl_Object_objBgCircle_Draw_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_shader_set, AssetRef(REFTYPE_SHADER, kBlurShader));
    kvl::Value side = (f.Line(2), f.Self(v_radius) * 2 + 40);
    kvl::Value size = f.Array(side, side, f.Self(v_bradius));
    f.Call(b_shader_set_uniform_f_array, f.Self(v_u_size), size);
    f.Line(3), f.Call(b_gpu_set_blendmode, 1);
    f.Line(4), f.Call(b_draw_surface_ext, f.Self(v_surf), f.Self(v_x), f.Self(v_y), 1, 1, 0, kWhite, f.Self(v_alpha));
    f.Line(5), f.Call(b_gpu_set_blendmode, 0);
    f.Line(6), f.Call(b_shader_reset);
}

KVL_EVENT(kvl_Object_objBgCircle_CleanUp_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Call(b_surface_exists, f.Self(v_surf))) f.Call(b_surface_free, f.Self(v_surf));
}

// ---- a falling character

KVL_EVENT(kvl_Object_objDrop_Create_0) {
    kvl::Frame f(self, other);
    kvl::Value r = (f.Line(1), f.Call(b_random, 1));
    f.Self(v_ysp) = r + 0.5;
    f.Line(2), f.Self(v_font) = AssetRef(REFTYPE_FONT, kDropFont);
    f.Line(3), f.Self(v_alp) = 1;
    f.Line(4), f.Self(v_sha) = 0;
    f.Line(5), f.Self(v_asp) = kvl::Value(1) / f.Self(v_room_speed) / 3;
    f.Line(6), f.Self(v_txt) = f.Call(kvl_Script_random_string, 1);
    f.Line(7), f.Self(v_delay) = f.Self(v_room_speed) / 5;
    f.Line(8), f.Self(v_shaDelay) = f.Self(v_room_speed) / 2;
    f.Line(9), f.Self(v_col) = 0;
    f.Line(10), f.Self(v_depth) -= 1;
    f.Line(11), f.Call(b_alarm_set, 0, f.Self(v_delay));
    f.Line(12), f.Call(b_alarm_set, 1, f.Self(v_shaDelay));
}

KVL_EVENT(kvl_Object_objDrop_Alarm_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_txt) = f.Call(kvl_Script_random_string, 1);
    f.Line(2), f.Call(b_alarm_set, 0, f.Self(v_delay));
}

// A copy stays where it was left and leaves no copies of its own.
KVL_EVENT(kvl_Object_objDrop_Alarm_1) {
    kvl::Frame f(self, other);
    kvl::Value copy = (f.Line(1), f.Call(b_instance_create_depth, f.Self(v_x), f.Self(v_y), f.Self(v_depth), objDrop));
    for ([[maybe_unused]] auto c : f.With(copy)) {
        f.Line(2), f.Self(v_sha) = 1;
        f.Line(3), f.Call(b_alarm_set, 1, 0);
    }
    f.Line(5), f.Call(b_alarm_set, 1, f.Self(v_shaDelay));
}

KVL_EVENT(kvl_Object_objDrop_Step_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Self(v_sha)) {
        f.Line(2), f.Self(v_alp) -= f.Self(v_asp);
        if (f.Line(3), f.Self(v_alp) < 0) f.Call(b_instance_destroy);
    } else {
        f.Line(5), f.Self(v_y) += f.Self(v_ysp);
    }
    if (f.Line(7), f.Self(v_y) > kPlayHeight) f.Call(b_instance_destroy);
}

KVL_EVENT(kvl_Object_objDrop_Draw_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_draw_set_alpha, f.Self(v_alp));
    f.Line(2), f.Call(b_draw_set_font, f.Self(v_font));
    f.Line(3), f.Call(b_draw_set_colour, f.Self(v_col));
    f.Line(4), f.Call(b_draw_set_halign, 0);
    f.Call(b_draw_set_valign, 0);
    f.Line(5), f.Call(b_draw_text, f.Self(v_x), f.Self(v_y), f.Self(v_txt));
    f.Line(6), f.Call(b_draw_set_alpha, 1);
}
