// objTextSecret, the centre of the secret room (room 24, where a save file
// that cannot be read leads): one text drawn through shader 36, its size,
// place and angle swinging through a four-second cycle; it keeps the window's
// title at "WOWOWOWOW", loops sound 22 and reports "SaveCorrupted" once.
#include "game/story/story.h"

using namespace scripts;

namespace {

constexpr int32_t kSecretShader = 36;
constexpr int32_t kSecretSound = 22;
constexpr int32_t kSecretFont = 7;
constexpr double fa_left = 0, fa_center = 1, fa_top = 0, fa_middle = 1;

}  // namespace

// event_inherited(); text = "null"; color = 4288256409 (grey, alpha on top);
KVL_EVENT(kvl_Object_objTextSecret_PreCreate_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_event_inherited);
    f.Line(2), f.Self(v_text) = "null"_k;
    f.Line(3), f.Self(v_color) = kvl::Int64(4288256409LL);
}

KVL_EVENT(kvl_Object_objTextSecret_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_time) = 0;
    f.Line(2), f.Self(v_T) = 240;
    kvl::Value shader = AssetRef(REFTYPE_SHADER, kSecretShader);
    f.Line(3), f.Self(v_u_time) = f.Call(b_shader_get_uniform, shader, "u_time"_k);
    f.Line(4), f.Self(v_u_T) = f.Call(b_shader_get_uniform, shader, "u_T"_k);
    f.Line(5), f.Call(b_audio_play_sound, AssetRef(REFTYPE_SOUND, kSecretSound), 0, true);
    kvl::Value track = (f.Line(6), kvl::Global(analytics::v_tally_track));
    f.CallMethod(track, "SaveCorrupted"_k);
}

// The cycle's phase from time before it is counted: scale (5 sin, 5 cos),
// angle 30 sin, the place swinging by a pixel, the line gap 0 to 4.
KVL_EVENT(kvl_Object_objTextSecret_Step_0) {
    kvl::Frame f(self, other);
    kvl::Value phase = (f.Line(1), 2 * M_PI / f.Self(v_T) * f.Self(v_time));
    kvl::Value s = f.Call(b_sin, phase), c = f.Call(b_cos, phase);
    f.Line(2), f.Self(v_sep) = (s + 1) * 2;
    f.Line(3), f.Self(v_xsc) = 5 * s;
    f.Line(4), f.Self(v_ysc) = 5 * c;
    f.Line(5), f.Self(v_vx) = f.Self(v_x) + s;
    kvl::Value bob = (f.Line(6), f.Call(b_abs, c));
    f.Self(v_vy) = f.Self(v_y) + bob;
    f.Line(7), f.Self(v_ang) = 30 * s;
    f.Line(8), f.Self(v_time) += 1;
    f.Line(9), f.Call(kvl_Script_window_set_bcaption, "WOWOWOWOW"_k);
}

KVL_EVENT(kvl_Object_objTextSecret_Draw_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_draw_set_colour, f.Self(v_color));
    f.Line(2), f.Call(b_draw_set_font, AssetRef(REFTYPE_FONT, kSecretFont));
    f.Line(3), f.Call(b_draw_set_alpha, 1);
    f.Line(4), f.Call(b_draw_set_valign, fa_middle);
    f.Line(5), f.Call(b_draw_set_halign, fa_center);
    kvl::Value shader = AssetRef(REFTYPE_SHADER, kSecretShader);
    f.Line(6), f.Call(b_shader_set, shader);
    f.Line(7), f.Call(b_shader_set_uniform_f, f.Self(v_u_time), f.Self(v_time));
    f.Line(8), f.Call(b_shader_set_uniform_f, f.Self(v_u_T), f.Self(v_T));
    f.Line(9), f.Call(b_draw_text_ext_transformed, f.Self(v_vx), f.Self(v_vy), f.Self(v_text), f.Self(v_sep), 999,
                      f.Self(v_xsc), f.Self(v_ysc), f.Self(v_ang));
    f.Line(10), f.Call(b_shader_reset);
    // The other texts of the frame keep their own alignment.
    f.Call(b_draw_set_halign, fa_left);
    f.Call(b_draw_set_valign, fa_top);
}
