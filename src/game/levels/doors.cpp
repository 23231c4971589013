// The doors, the glitch flag and the warp: the ways out of the platform and
// mouse rooms that are not plain flags. The spike-wall room's door clears
// the level when the player reaches it and fails it when the wall does; the
// mouse doors clear theirs on a click; the fleeing door of the long room runs
// ahead of the player and plays the console's dialogues on the way; the
// redacted doors lead on once a room manager repairs them, else to the
// warning room.
#include "game/scripts/scripts.h"

using namespace scripts;

namespace {

constexpr int32_t kGoalSound = 17, kLoopSound = 19;
constexpr int32_t kRedactedFont = 2, kCaptionFont = 6;
constexpr double vk_enter = 13, mb_left = 1;
constexpr int32_t kDarkRed = 51;
constexpr double kRestX = 19876, kRoomEnd = 20000, kFleeStep = 300, kDialogueEvery = 2000;

// with (objInput) event_user(n);
void AnswerBox(kvl::Frame& f, int32_t n) {
    for ([[maybe_unused]] auto box : f.With(objInput)) f.Call(b_event_user, n);
}

// collide_times += 1; x += 300;
// if (collide_times == 3) { alarm[0] = 1; lx = objPlayer.x; }
void Flee(kvl::Frame& f) {
    f.Line(1), f.Self(v_collide_times) += 1;
    f.Line(2), f.Self(v_x) += kFleeStep;
    if (f.Line(3), f.Self(v_collide_times) == 3) {
        f.Line(4), f.Call(b_alarm_set, 0, 1);
        f.Line(5), f.Self(v_lx) = f.Of(objPlayer, v_x);
    }
}

// Ten dark-red rectangles of random place and size, then "<REDACTED>" in
// red, stretched and turned anew every frame.
// The redacted doors put the alignment to left and top before the text.
void Redacted(kvl::Frame& f, bool leftTop) {
    for (int i = 0; i < 10; ++i) {
        f.Line(1), f.Call(b_draw_set_colour, kDarkRed);
        kvl::Value rx = f.Call(b_irandom, 60);
        kvl::Value x1 = f.Self(v_x) + rx;
        kvl::Value ry = f.Call(b_irandom, 60);
        kvl::Value y1 = f.Self(v_y) + ry;
        kvl::Value w = f.Call(b_irandom, 60);
        kvl::Value h = f.Call(b_irandom, 20);
        f.Line(2), f.Call(b_draw_rectangle, x1, y1, x1 + w, y1 + h, false);
    }
    f.Line(3), f.Call(b_draw_set_font, AssetRef(REFTYPE_FONT, kRedactedFont));
    f.Line(4), f.Call(b_draw_set_colour, kRed);
    if (leftTop) {
        f.Call(b_draw_set_halign, 0);
        f.Call(b_draw_set_valign, 0);
    }
    kvl::Value angle = (f.Line(5), f.Call(b_random, 30));
    kvl::Value ys = f.Call(b_random, 1.5);
    kvl::Value xs = f.Call(b_random, 1.5);
    f.Call(b_draw_text_transformed, f.Self(v_x) - 20, f.Self(v_y) + 40, "<REDACTED>"_k, xs, ys, angle);
}

// A mouse door: hovered, a press of the left button clears the level.
void MouseDoorStep(kvl::Frame& f) {
    f.Line(1), f.Self(v_selecting) = f.Call(b_position_meeting, f.Self(v_mouse_x), f.Self(v_mouse_y), f.Self(v_id));
    if (f.Line(2), f.Self(v_selecting) && f.Call(b_mouse_check_button_pressed, mb_left)) AnswerBox(f, 0);
}

void MouseDoorDraw(kvl::Frame& f, int32_t colour, double dy, const kvl::Value& caption) {
    f.Line(1), f.Call(b_draw_self);
    f.Line(2), f.Call(b_draw_set_colour, colour);
    f.Line(3), f.Call(b_draw_set_font, AssetRef(REFTYPE_FONT, kCaptionFont));
    if (f.Line(4), f.Self(v_selecting)) f.Call(b_draw_text, f.Self(v_x), f.Self(v_y) + dy, caption);
}

}  // namespace

// ---- objDoor: the spike-wall room's exit

KVL_EVENT(kvl_Object_objDoor_Collision_objPlayer) {
    kvl::Frame f(self, other);
    f.Line(1), AnswerBox(f, 0);
}

// The wall got here first: it goes, the room falls silent, and three
// seconds later the level is failed.
KVL_EVENT(kvl_Object_objDoor_Collision_oSpike) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_instance_destroy, oSpike);
    f.Line(2), f.Call(b_audio_stop_all);
    kvl::Value wait = (f.Line(3), f.Self(v_room_speed) * 3);
    f.Call(b_alarm_set, 0, wait);
}

KVL_EVENT(kvl_Object_objDoor_Alarm_0) {
    kvl::Frame f(self, other);
    f.Line(1), AnswerBox(f, 1);
}

// ---- objDoor2 ("v going into v") and objDoor3 ("Give up.")

KVL_EVENT(kvl_Object_objDoor2_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_selecting) = false;
}

KVL_EVENT(kvl_Object_objDoor2_Step_0) {
    kvl::Frame f(self, other);
    MouseDoorStep(f);
}

KVL_EVENT(kvl_Object_objDoor2_Draw_0) {
    kvl::Frame f(self, other);
    MouseDoorDraw(f, kWhite, -10, "v going into v"_k);
}

KVL_EVENT(kvl_Object_objDoor3_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_selecting) = false;
}

KVL_EVENT(kvl_Object_objDoor3_Step_0) {
    kvl::Frame f(self, other);
    MouseDoorStep(f);
}

KVL_EVENT(kvl_Object_objDoor3_Draw_0) {
    kvl::Frame f(self, other);
    MouseDoorDraw(f, 0, -30, "Give up."_k);
}

// ---- objDoor4: the fleeing door

KVL_EVENT(kvl_Object_objDoor4_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_collide_times) = 0;
    kvl::Value list = (f.Line(2), f.Array("n004_1"_k, "n004_2"_k, "n004_3"_k, "n004_4"_k, "n004_5"_k, "n004_6"_k));
    f.Self(v_play_list) = list;
    f.Line(3), f.Self(v_now_play) = 0;
    f.Line(4), f.Self(v_tot) = 6;
    f.Line(5), f.Self(v_lx) = 0;
    f.Line(6), f.Self(v_boundary) = false;
    f.Line(7), f.Self(v_colliding) = false;
    f.Line(8), f.Self(v_snd) = kvl::Undefined();
}

// The loop of the chase, from the third flee on.
KVL_EVENT(kvl_Object_objDoor4_Alarm_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_snd) = f.Call(b_audio_play_sound, AssetRef(REFTYPE_SOUND, kLoopSound), 0, true);
}

// The flee, the dialogues every 2000 pixels of walking from the third flee
// on (each driving the background's falling characters), and the rest at
// the room's end, where the loop fades out.
KVL_EVENT(kvl_Object_objDoor4_Step_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_colliding) = false;
    // Without a player (it is made again at the spawn point when it leaves
    // the room) there is nothing to flee from and no walk to measure.
    const bool player = static_cast<bool>(f.Call(b_instance_exists, objPlayer));
    if (player && (f.Line(2), f.Of(objPlayer, v_x) > f.Self(v_x) && !f.Self(v_boundary))) Flee(f);
    kvl::Value walked = (f.Line(7), player ? kvl::Value(f.Of(objPlayer, v_x) - f.Self(v_lx)) : kvl::Value(0));
    if (player && f.Self(v_collide_times) >= 3 && walked >= kDialogueEvery && f.Self(v_now_play) != f.Self(v_tot)) {
        f.Line(8), f.Self(v_lx) = f.Of(objPlayer, v_x);
        kvl::Value n = (f.Line(9), f.Self(v_now_play));
        if (n == 0) {
            f.Line(10), f.Of(objn04bg, v_state) = 1;
        } else if (n == 1 || n == 2) {
            f.Line(11), f.Of(objn04bg, v_release) += 5;
        } else if (n == 3 || n == 4) {
            f.Line(12), f.Of(objn04bg, v_release) += 10;
        } else if (n == 5) {
            f.Line(13), f.Of(objn04bg, v_release) += 10;
            f.Line(14), f.Of(objn04bg, v_state) = 666;
        }
        f.Line(16), f.Call(kvl_Script_switch_console, 2);
        kvl::Value name = (f.Line(17), kvl::At(f.Self(v_play_list), f.Self(v_now_play)));
        f.Call(kvl_Script_console_play_dialogue, name, true);
        f.Line(18), f.Self(v_now_play) += 1;
    }
    if (f.Line(20), f.Self(v_x) + 60 > kRoomEnd) {
        f.Line(21), f.Self(v_x) = kRestX;
        f.Line(22), f.Self(v_boundary) = true;
        f.Line(23), f.Call(b_audio_sound_gain, f.Self(v_snd), 0, 1000);
    }
}

KVL_EVENT(kvl_Object_objDoor4_Collision_objPlayer) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_colliding) = true;
    if (f.Line(2), f.Self(v_boundary)) {
        if (f.Line(3), f.Call(b_keyboard_check_pressed, vk_enter)) f.Call(b_room_goto, RoomRef(rWarning));
    } else {
        f.Line(5), Flee(f);
    }
}

KVL_EVENT(kvl_Object_objDoor4_Draw_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_draw_self);
    if (f.Line(2), f.Self(v_colliding)) {
        kvl::Value e = (f.Line(3), f.Call(kvl_Script_vorozera, "Press Enter."_k, kvl::Undefined()));
        e = f.CallMember(e, vorozera::v_starting_format, "fFixedsys12"_k, 0);
        e = f.CallMember(e, vorozera::v_align, 2, 0);
        kvl::Value w = f.Self(v_sprite_width);
        f.CallMember(e, vorozera::v_draw, f.Self(v_x) + w, f.Self(v_y) - 30);
    }
    Redacted(f, false);
}

// ---- objDoor5 and objDoorE: the redacted doors

KVL_EVENT(kvl_Object_objDoor5_PreCreate_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_event_inherited);
    f.Line(2), f.Self(v_rnext) = kvl::Undefined();
}

KVL_EVENT(kvl_Object_objDoor5_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_colliding) = false;
    f.Line(2), f.Self(v_repaired) = false;
}

KVL_EVENT(kvl_Object_objDoor5_Step_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_colliding) = false;
}

// Enter at the door: on when repaired, else the warning room.
KVL_EVENT(kvl_Object_objDoor5_Collision_objPlayer) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Call(b_keyboard_check_pressed, vk_enter)) {
        if (f.Line(2), f.Self(v_repaired)) f.Call(b_room_goto, f.Self(v_rnext));
        else f.Line(3), f.Call(b_room_goto, RoomRef(rWarning));
    }
    f.Line(5), f.Self(v_colliding) = true;
}

// The last door: repaired, Enter takes it away and silences the room (the
// room's manager plays the ending); otherwise the warning room.
KVL_EVENT(kvl_Object_objDoorE_Collision_objPlayer) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Call(b_keyboard_check_pressed, vk_enter)) {
        if (f.Line(2), f.Self(v_repaired)) {
            f.Line(3), f.Call(b_instance_destroy);
            f.Line(4), f.Call(b_audio_stop_all);
        } else {
            f.Line(6), f.Call(b_room_goto, RoomRef(rWarning));
        }
    }
    f.Line(8), f.Self(v_colliding) = true;
}

KVL_EVENT(kvl_Object_objDoor5_Draw_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_draw_self);
    f.Call(b_draw_set_font, AssetRef(REFTYPE_FONT, kCaptionFont));
    if (f.Line(2), f.Self(v_colliding)) {
        f.Line(3), f.Call(b_draw_set_colour, 0);
        f.Line(4), f.Call(b_draw_text, f.Self(v_x), f.Self(v_y) - 30, "Press Enter."_k);
    }
    if (f.Line(6), f.Self(v_repaired)) {
        kvl::Value dark = (f.Line(7), f.Call(b_random, 1));
        kvl::Value colour = f.Call(b_merge_color, kGreen, 0, dark);
        f.Call(b_draw_set_colour, colour);
        f.Line(8), f.Call(b_draw_set_font, AssetRef(REFTYPE_FONT, kCaptionFont));
        f.Line(9), f.Call(b_draw_set_halign, 0);
        f.Call(b_draw_set_valign, 0);
        kvl::Value dy = (f.Line(10), f.Call(b_random, 3));
        kvl::Value y = f.Self(v_y) - 10 + dy;
        kvl::Value dx = f.Call(b_random, 3);
        kvl::Value x = f.Self(v_x) + 70 + dx;
        f.Call(b_draw_text, x, y, "<REPAIRED>"_k);
    } else {
        f.Line(12), Redacted(f, true);
    }
}

// ---- objEndC: the glitch flag

KVL_EVENT(kvl_Object_objEndC_PreCreate_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_roomTo) = -1;
    f.Line(2), f.Self(v_antirT) = -1;
}

// Every step of contact: the goal sound, a pop-up of random characters, and
// the player pushed back out of the flag.
KVL_EVENT(kvl_Object_objEndC_Collision_objPlayer) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_audio_play_sound, AssetRef(REFTYPE_SOUND, kGoalSound), 0, false);
    kvl::Value name = (f.Line(2), f.Call(kvl_Script_random_string, 13));
    kvl::Value text = f.Call(kvl_Script_random_string, 66);
    kvl::Value sprite = f.Call(kvl_Script_random_sprite);
    f.Call(kvl_Script_scrAchievementShow, name, text, sprite);
    kvl::Value back = (f.Line(3), f.Of(objPlayer, v_x) - 5);
    f.Of(objPlayer, v_x) = back;
}

// ---- objWarp

KVL_EVENT(kvl_Object_objWarp_PreCreate_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_roomTo) = 0;
}

KVL_EVENT(kvl_Object_objWarp_Collision_objPlayer) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_room_goto, f.Self(v_roomTo));
}
