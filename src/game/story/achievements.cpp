// The achievements room: objAchievementManager holds the table of six
// achievements, awards three of them itself by watching the platform player
// and draws the counter; scrAchievementShow shows one (a pop-up, counted on
// the manager; the fourth clears the level through the answer box);
// objAchievementNotification is the pop-up, a card rendered once into a
// sprite that fades in at the top right, waits and slides away.
//
// The card is drawn at 0.8 through better_scaling_draw_sprite, whose
// downscaling shader averages the texels it shrinks over. A stand-in while
// the outline shader is not in the default data file: its handles
// (outline_init) are not looked up, since nothing here draws with it.
#include "game/story/story.h"

using namespace scripts;

namespace {

constexpr int32_t kNameFont = 12, kTextFont = 11;
constexpr int32_t kCardLight = 6579300, kCardDark = 2631720;
constexpr int32_t kNameColour = 15132390, kTextColour = 11184810;
constexpr int32_t kBlack = 0;
constexpr double fa_left = 0, fa_top = 0, fa_middle = 1;
constexpr int32_t kCheater = 4;  // the achievement that never clears the level

kvl::Value Sprite(int32_t index) { return AssetRef(REFTYPE_SPRITE, index); }

// Achievement i of the manager's table, shown.
void Show(kvl::Frame& f, int32_t i) {
    f.Line(20), f.SelfAt(v_achi_clear, i) = 1;
    kvl::Value sprites = (f.Line(21), f.Self(v_achi_spr));
    kvl::Value texts = f.Self(v_achi_text);
    kvl::Value names = f.Self(v_achi_name);
    kvl::Value sprite = kvl::At(sprites, i), text = kvl::At(texts, i), name = kvl::At(names, i);
    f.Call(kvl_Script_scrAchievementShow, name, text, sprite);
}

}  // namespace

// achi_name, achi_text, achi_spr: the table; achived = 0;
// achi_clear = array_create(6, 0); outline_init();
KVL_EVENT(kvl_Object_objAchievementManager_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_achi_name) =
        f.Array("加速"_k, "You can't jump"_k, "通关"_k, "自杀"_k, "作弊者"_k, "Go outside"_k);
    f.Line(2), f.Self(v_achi_text) = f.Array("然后坠落"_k, "No seriously, we disabled it."_k, "你找到了解"_k,
                                             "你放弃了解"_k, "你破坏了解"_k, "29032"_k);
    const kvl::Value s19 = Sprite(19), s20 = Sprite(20), s21 = Sprite(21), s22 = Sprite(22), s23 = Sprite(23),
                     s24 = Sprite(24);
    f.Line(3), f.Self(v_achi_spr) = f.Array(s23, s22, s20, s24, s19, s21);
    f.Line(4), f.Self(v_achived) = 0;
    f.Line(5), f.Self(v_achi_clear) = f.Call(b_array_create, 6, 0);
}

// The manager's own three, in index order, each once: 0 the fast walk that
// fell, 1 more than ten useless jumps, 3 the slow walk that fell past the
// line. Several may come in one step.
KVL_EVENT(kvl_Object_objAchievementManager_Step_0) {
    kvl::Frame f(self, other);
    for (int32_t i = 0; i <= 4; ++i) {
        kvl::Value clear = (f.Line(1), f.Self(v_achi_clear));
        if (kvl::At(clear, i) != 0 || i == 2 || i == 4) continue;
        if (f.Line(2), !f.Call(b_instance_exists, objPlayer)) continue;
        bool earned = false;
        if (i == 0) {
            kvl::Value walk = (f.Line(3), f.Of(objPlayer, v_walk_speed));
            kvl::Value y = f.Of(objPlayer, v_y);
            earned = static_cast<bool>(walk > 4 && y > 500);
        } else if (i == 1) {
            kvl::Value jumps = (f.Line(5), f.Of(objPlayer, v_useless_jump));
            earned = static_cast<bool>(jumps > 10);
        } else {
            kvl::Value walk = (f.Line(7), f.Of(objPlayer, v_walk_speed));
            kvl::Value x = f.Of(objPlayer, v_x);
            kvl::Value line = f.Of(objSpeedchange, v_x);
            kvl::Value y = f.Of(objPlayer, v_y);
            earned = static_cast<bool>(walk < 4 && x > line && y > 500);
        }
        if (earned) Show(f, i);
    }
}

// The counter, once an achievement was shown: outlined black, green from 4.
KVL_EVENT(kvl_Object_objAchievementManager_Draw_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Self(v_achived) == 0) return;
    kvl::Value count = (f.Line(2), f.Call(b_string, f.Self(v_achived)));
    kvl::Value text = "Achievements: "_k + count + "/4"_k;
    kvl::Value ring = (f.Line(3), f.Self(v_achived) < 4 ? kvl::Value(kBlack) : kvl::Value(kGreen));
    kvl::Value e = (f.Line(4), f.Call(kvl_Script_vorozera, text));
    e = f.CallMember(e, vorozera::v_starting_format, "fFixedsys12"_k, kWhite);
    e = f.CallMember(e, vorozera::v_align, fa_left, fa_top);
    e = f.CallMember(e, vorozera::v_sdf_outline, ring, 2);
    f.Line(5), f.CallMember(e, vorozera::v_draw, 10, 10);
}

// function scrAchievementShow(name, text, sprite): every pop-up on screen
// starts to leave on the next step, a new one is made (kept in the caller's
// inst) and counted on the manager; the fourth clears the level, unless the
// cheat was among them.
KVL_SCRIPT(kvl_Script_scrAchievementShow) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    for ([[maybe_unused]] auto shown : f.With(objAchievementNotification)) f.Line(2), f.Call(b_alarm_set, 0, 1);
    f.Line(3), f.Self(v_inst) = f.Call(kvl_Script_instance_create, f.Self(v_x), f.Self(v_y), objAchievementNotification);
    kvl::Value card = (f.Line(4), f.Self(v_inst));
    f.Of(card, v_achi_name) = args[0];
    f.Line(5), f.Of(card, v_achi_text) = args[1];
    f.Line(6), f.Of(card, v_achi_spr) = args[2];
    for ([[maybe_unused]] auto manager : f.With(objAchievementManager)) {
        f.Line(8), f.Self(v_achived) += 1;
        kvl::Value clear = (f.Line(9), f.Self(v_achi_clear));
        if (f.Self(v_achived) == 4 && kvl::At(clear, kCheater) == 0) {
            f.Line(10), f.Of(objInput, v_answer) = "done"_k;
            f.Line(11), f.Self(v_keyboard_string) = "done"_k;
        }
    }
    return f.Return();
}

KVL_SCRIPT(kvl_GlobalScript_scrAchievementShow) {
    kvl::Frame f(self, other, result);
    SCRIPTS_BINDER_LINE(1, scrAchievementShow);
    return f.Return();
}

// achi_spr = -4; achi_name = "none"; achi_text = "none";
KVL_EVENT(kvl_Object_objAchievementNotification_PreCreate_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_achi_spr) = -4;
    f.Line(2), f.Self(v_achi_name) = "none"_k;
    f.Line(3), f.Self(v_achi_text) = "none"_k;
}

// The card is 448 x 128, drawn at 0.8 so that it ends at x 800; it fades
// in over 30 steps, leaves after 300 (alarm 0) and is rendered a step after
// creation (alarm 1), once its texts are set.
KVL_EVENT(kvl_Object_objAchievementNotification_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_spr) = -1;
    f.Line(2), f.Self(v_width) = 448;
    f.Line(3), f.Self(v_height) = 128;
    f.Line(4), f.Self(v_xscl) = 0.8;
    f.Self(v_yscl) = 0.8;
    f.Line(5), f.Self(v_x) = 800 - f.Self(v_width) * f.Self(v_xscl);
    f.Line(6), f.Self(v_y) = 0;
    f.Line(7), f.Self(v_alpha) = 0;
    f.Line(8), f.Self(v_state) = 0;
    f.Line(9), f.Self(v_vasp) = kvl::Value(1) / 30;
    f.Line(10), f.Call(b_alarm_set, 1, 1);
    f.Line(11), f.Call(b_alarm_set, 0, 300);
}

// The card, rendered once: a diagonal grey gradient, the sprite, the name
// and the text, made into a sprite; the surface goes at once. The
// alignment is put back to left and top, so the frame's other texts are
// drawn as they were.
KVL_EVENT(kvl_Object_objAchievementNotification_Alarm_1) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_surf) = f.Call(b_surface_create, f.Self(v_width), f.Self(v_height));
    f.Line(2), f.Call(b_surface_set_target, f.Self(v_surf));
    f.Line(3), f.Call(b_draw_rectangle_colour, 0, 0, f.Self(v_width), f.Self(v_height), kCardLight, kCardDark,
                      kCardDark, kCardDark, false);
    kvl::Value sprite = (f.Line(4), f.Self(v_achi_spr));
    if (f.Call(b_sprite_exists, sprite)) f.Call(b_draw_sprite, sprite, 0, 32, 32);
    f.Line(5), f.Call(b_draw_set_halign, fa_left);
    f.Line(6), f.Call(b_draw_set_valign, fa_middle);
    f.Line(7), f.Call(b_draw_set_font, AssetRef(REFTYPE_FONT, kNameFont));
    f.Line(8), f.Call(b_draw_set_colour, kNameColour);
    f.Line(9), f.Call(b_draw_text, 128, 48, f.Self(v_achi_name));
    f.Line(10), f.Call(b_draw_set_font, AssetRef(REFTYPE_FONT, kTextFont));
    f.Line(11), f.Call(b_draw_set_colour, kTextColour);
    f.Line(12), f.Call(b_draw_text, 128, 80, f.Self(v_achi_text));
    f.Line(13), f.Call(b_surface_reset_target);
    f.Call(b_draw_set_valign, fa_top);
    f.Line(14), f.Self(v_spr) = f.Call(b_sprite_create_from_surface, f.Self(v_surf), 0, 0, f.Self(v_width),
                                       f.Self(v_height), false, false, 0, 0);
    f.Line(15), f.Call(b_surface_free, f.Self(v_surf));
}

// alpha = lerp_sin(0, 1, state); state = min(state + vasp, 1);
// if (y <= -100) instance_destroy();
KVL_EVENT(kvl_Object_objAchievementNotification_Step_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_alpha) = f.Call(kvl_Script_lerp_sin, 0, 1, f.Self(v_state));
    kvl::Value next = (f.Line(2), f.Self(v_state) + f.Self(v_vasp));
    f.Self(v_state) = f.Call(b_min, next, 1);
    if (f.Line(3), f.Self(v_y) <= -100) f.Call(b_instance_destroy);
}

// Leaving: up 3 pixels a step.
KVL_EVENT(kvl_Object_objAchievementNotification_Alarm_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_vspeed) = -3;
}

KVL_EVENT(kvl_Object_objAchievementNotification_Draw_0) {
    kvl::Frame f(self, other);
    kvl::Value card = (f.Line(1), f.Self(v_spr));
    if (!f.Call(b_sprite_exists, card)) return;
    f.Line(2), f.Call(kvl_Script_better_scaling_draw_sprite, card, 0, f.Self(v_x), f.Self(v_y), f.Self(v_xscl),
                      f.Self(v_yscl), 0, kWhite, f.Self(v_alpha), 0);
}

// The card's sprite goes with the pop-up (none before alarm 1 made it).
KVL_EVENT(kvl_Object_objAchievementNotification_CleanUp_0) {
    kvl::Frame f(self, other);
    kvl::Value card = (f.Line(1), f.Self(v_spr));
    if (f.Call(b_sprite_exists, card)) f.Call(b_sprite_delete, card);
}
