// Two small presentation objects. objRin, the character of the dialogue
// room: the dialogue box sets her expression (a frame of sprite 55), she fades
// in rising a little and fades out sinking. objRollText, a cycle of lines
// shown one at a time, each fading in, staying for its own time and fading
// out; its room gives it the lines and arms its alarms, and it also starts a
// looping sound and the background circles.
#include "game/story/story.h"

using namespace scripts;

namespace {

constexpr int32_t kRinSprite = 55;
constexpr int32_t kRollSound = 24;
constexpr int32_t kRollFont = 12;
constexpr double fa_left = 0, fa_middle = 1;

}  // namespace

// state = -1; image_alpha = 0; fading = false;
KVL_EVENT(kvl_Object_objRin_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_state) = -1;
    f.Line(2), f.Self(v_image_alpha) = 0;
    f.Line(3), f.Self(v_fading) = false;
}

// A shown expression sets the frame; -1 starts the fade-out, which runs to
// its end whatever frame comes meanwhile. Fading in takes 60 steps and lifts
// her 3 pixels, fading out 30 and lowers her 30; the place is not restored.
KVL_EVENT(kvl_Object_objRin_Step_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Self(v_state) != -1) {
        f.Self(v_visible) = true;
        f.Self(v_image_index) = f.Self(v_state);
    } else {
        f.Line(2), f.Self(v_fading) = true;
    }
    kvl::Value fading = f.Self(v_fading);
    if (f.Line(3), !fading && f.Self(v_visible) == true && f.Self(v_image_alpha) < 1) {
        kvl::Value rise = kvl::Value(1) / 60;
        f.Line(4), f.Self(v_image_alpha) += rise;
        f.Line(5), f.Self(v_y) -= 0.05;
        return;
    }
    if (f.Line(6), fading && f.Self(v_image_alpha) > 0) {
        f.Line(7), f.Self(v_y) += 1;
        kvl::Value sink = kvl::Value(1) / 30;
        f.Line(8), f.Self(v_image_alpha) -= sink;
        return;
    }
    if (f.Line(9), fading && f.Self(v_image_alpha) == 0) {
        f.Line(10), f.Self(v_visible) = false;
        f.Line(11), f.Self(v_fading) = false;
    }
}

// better_scaling_draw_sprite(sprite 55, image_index, x, y, image_xscale,
//                            image_yscale, 0, c_white, image_alpha, 1);
KVL_EVENT(kvl_Object_objRin_Draw_0) {
    kvl::Frame f(self, other);
    kvl::Value sprite = AssetRef(REFTYPE_SPRITE, kRinSprite);
    f.Line(1), f.Call(kvl_Script_better_scaling_draw_sprite, sprite, f.Self(v_image_index), f.Self(v_x), f.Self(v_y),
                      f.Self(v_image_xscale), f.Self(v_image_yscale), 0, kWhite, f.Self(v_image_alpha), 1);
}

// The creator gives text, delay_time and text_number and arms the alarms.
KVL_EVENT(kvl_Object_objRollText_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_text) = f.Array(""_k);
    f.Line(2), f.Self(v_delay_time) = f.Array(0);
    f.Line(3), f.Self(v_text_number) = 0;
    f.Line(4), f.Self(v_n_text) = 0;
    f.Line(5), f.Self(v_alpha) = 0;
    f.Line(6), f.Self(v_alpha_fr) = 0;
    f.Self(v_alpha_aim) = 1;
    f.Line(7), f.Self(v_state) = 0;
    f.Line(8), f.Self(v_vary_speed) = kvl::Value(1) / 30;
}

// The line on display fades out; the next fade-out comes the next line's
// delay later.
KVL_EVENT(kvl_Object_objRollText_Alarm_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_state) = 0;
    f.Line(2), f.Self(v_alpha_fr) = f.Self(v_alpha);
    f.Line(3), f.Self(v_alpha_aim) = 0;
    kvl::Value next = (f.Line(4), (f.Self(v_n_text) + 1) % f.Self(v_text_number));
    kvl::Value delay = kvl::At(f.Self(v_delay_time), next);
    f.Call(b_alarm_set, 0, delay * 60);
}

// audio_play_sound(sound 24, 1, true); instance_create(x, y, objBgCircleGen);
KVL_EVENT(kvl_Object_objRollText_Alarm_1) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_audio_play_sound, AssetRef(REFTYPE_SOUND, kRollSound), 1, true);
    f.Line(2), f.Call(kvl_Script_instance_create, f.Self(v_x), f.Self(v_y), objBgCircleGen);
}

// The fade; once a line has faded out the next one fades in.
KVL_EVENT(kvl_Object_objRollText_Step_0) {
    kvl::Frame f(self, other);
    kvl::Value grown = (f.Line(1), f.Self(v_state) + f.Self(v_vary_speed));
    f.Self(v_state) = f.Call(b_min, grown, 1);
    f.Line(2), f.Self(v_alpha) = f.Call(kvl_Script_lerp_sin, f.Self(v_alpha_fr), f.Self(v_alpha_aim), f.Self(v_state));
    if (f.Line(3), f.Self(v_alpha) == 0) {
        f.Line(4), f.Self(v_n_text) = (f.Self(v_n_text) + 1) % f.Self(v_text_number);
        f.Line(5), f.Self(v_alpha_fr) = 0;
        f.Self(v_alpha_aim) = 1;
        f.Line(6), f.Self(v_state) = 0;
    }
}

// The line in font 12, white, left and middle, wrapped at 800 pixels.
KVL_EVENT(kvl_Object_objRollText_Draw_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_draw_set_font, AssetRef(REFTYPE_FONT, kRollFont));
    f.Line(2), f.Call(b_draw_set_alpha, f.Self(v_alpha));
    f.Line(3), f.Call(b_draw_set_colour, kWhite);
    f.Line(4), f.Call(b_draw_set_halign, fa_left);
    f.Line(5), f.Call(b_draw_set_valign, fa_middle);
    kvl::Value line = (f.Line(6), kvl::At(f.Self(v_text), f.Self(v_n_text)));
    f.Call(b_draw_text_ext, f.Self(v_x), f.Self(v_y), line, 20, 800);
    f.Line(7), f.Call(b_draw_set_alpha, 1);
    // The other texts of the frame keep their own alignment.
    f.Call(b_draw_set_valign, 0);
}
