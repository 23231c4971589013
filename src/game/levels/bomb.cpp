// The bomb room (rBomb): a knife the player drags with the mouse, two
// screws and a red wire that it cuts, a red panel that can be dragged once
// they are all cut and that defuses the bomb when it snaps onto its attach
// point, captions (one of which is a trap), two red spot lights sweeping the
// room and the fatal error countdown. The mechanics live in two parents that
// other rooms reuse: Cuttable (a piece the knife cuts) and Attacher (a piece
// dragged onto an attach point of its group).
#include <cstdint>

#include "game/levels/levels.h"
#include "game/scripts/scripts.h"

using namespace scripts;

namespace {

constexpr double kKnifeRestX = 600, kKnifeRestY = 300;
constexpr double kSnapDistance = 16;
constexpr double kStillSpeed = 0.5;  // a knife this fast or faster slides past
constexpr double mb_left = 1;
constexpr int32_t kCaptionFont = 5, kSuccessSound = 5;
constexpr double fa_left = 0, fa_top = 0;
constexpr const char* kTrapAnswer = "down the red line";
// Matched by nothing a player types: the anti-answer while the trap is not set.
constexpr const char* kFillerAnswer = "6539557*(&)G)WO";
// The room's instances the room code hands to the warning (rooms.wadkit).
constexpr int32_t kLightA = 101204, kLightB = 101205;

// with (objKnife) { phy_position_x = 600; phy_position_y = 300; phy_speed_y = 0; }
void KnifeToRest(kvl::Frame& f) {
    f.Line(1), f.Self(v_phy_position_x) = kKnifeRestX;
    f.Line(2), f.Self(v_phy_position_y) = kKnifeRestY;
    f.Line(3), f.Self(v_phy_speed_y) = 0;
}

// The settings both spot lights share.
void SpotLight(kvl::Frame& f) {
    f.Line(1), f.Self(v_Light_Type) = "Spot Light"_k;
    f.Line(2), f.Self(v_Light_Color) = kvl::Int64(0xFF1F1FFF);
    f.Line(3), f.Self(v_Light_Width) = 60;
    f.Line(4), f.Self(v_Light_Angle) = 60;
    f.Line(5), f.Self(v_Light_Range) = 1430;
    f.Line(6), f.Self(v_Light_Intensity) = 2;
}

void Caption(kvl::Frame& f, const kvl::Value& text, int32_t bit, bool cuttable) {
    f.Line(1), f.Self(v_text) = text;
    f.Line(2), f.Self(v_S_ID) = bit;
    if (!cuttable) f.Line(3), f.Self(v_cuttable) = false;
}

void Hint(kvl::Frame& f, int32_t group, const kvl::Value& text) {
    f.Line(1), f.Self(v_group) = group;
    f.Line(2), f.Self(v_text) = text;
}

}  // namespace

// ---- Attacher: dragged onto an attach point of its group

// event_inherited(); S_ID = "#";
KVL_EVENT(kvl_Object_Attacher_PreCreate_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_event_inherited);
    f.Line(2), f.Self(v_S_ID) = "#"_k;
}

// At the end of every step: a point of the same group within 16 pixels
// (bounding boxes) takes the attacher when it is not held, once.
// if (!instance_exists(objAttachPoint)) exit;
// with (objAttachPoint) { checking = other.S_ID; checking_i = other.id; }
// with (objAttachPoint) if (S_ID == checking)
//     if (distance_to_object(checking_i) < 16 && checking_i.dragging == false) {
//         checking_i.x = x; checking_i.y = y; checking_i.dragable = false;
//         with (checking_i) event_user(0);
//         instance_destroy();
//     }
KVL_EVENT(kvl_Object_Attacher_Step_2) {
    kvl::Frame f(self, other);
    if (f.Line(1), !f.Call(b_instance_exists, objAttachPoint)) return;
    for ([[maybe_unused]] auto point : f.With(objAttachPoint)) {
        f.Line(2), f.Self(v_checking) = f.Other(v_S_ID);
        f.Line(3), f.Self(v_checking_i) = f.Other(v_id);
    }
    for ([[maybe_unused]] auto point : f.With(objAttachPoint)) {
        if (f.Line(4), f.Self(v_S_ID) != f.Self(v_checking)) continue;
        kvl::Value who = f.Self(v_checking_i);
        kvl::Value apart = (f.Line(5), f.Call(b_distance_to_object, who));
        if (!(apart < kSnapDistance)) continue;
        if (!(f.Of(who, v_dragging) == false)) continue;
        f.Line(6), f.Of(who, v_x) = f.Self(v_x);
        f.Line(7), f.Of(who, v_y) = f.Self(v_y);
        f.Line(8), f.Of(who, v_dragable) = false;
        for ([[maybe_unused]] auto attacher : f.With(who)) f.Line(9), f.Call(b_event_user, 0);
        f.Line(10), f.Call(b_instance_destroy);
    }
}

// ---- Cuttable: a piece the knife cuts

// event_inherited(); cuttable = true;
KVL_EVENT(kvl_Object_Cuttable_PreCreate_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_event_inherited);
    f.Line(2), f.Self(v_cuttable) = true;
}

// grav = 0; vsp = 0;
KVL_EVENT(kvl_Object_Cuttable_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_grav) = 0;
    f.Line(2), f.Self(v_vsp) = 0;
}

// A knife let go on the piece, or lying still on it, cuts it: the piece
// starts falling, the knife goes back to its rest place and the piece runs
// its reaction (user event 5). A piece is cut once: were it left cuttable,
// the knife meeting it again on its way down would run the reaction again
// (a screw counting twice frees the panel while the other screw holds).
// if (cuttable && place_meeting(x, y, objKnife) && objKnife.dragging == false
//     && objKnife.phy_speed < 0.5) {
//     cuttable = false; grav = 0.5;
//     with (objKnife) { phy_position_x = 600; phy_position_y = 300; phy_speed_y = 0; }
//     event_user(5);
// }
// vsp += grav; y += vsp;
KVL_EVENT(kvl_Object_Cuttable_Step_0) {
    kvl::Frame f(self, other);
    bool cut = (f.Line(1), f.Self(v_cuttable)) &&
               f.Call(b_place_meeting, f.Self(v_x), f.Self(v_y), objKnife) &&
               f.Of(objKnife, v_dragging) == false && f.Of(objKnife, v_phy_speed) < kStillSpeed;
    if (cut) {
        f.Line(2), f.Self(v_cuttable) = false;
        f.Line(3), f.Self(v_grav) = 0.5;
        for ([[maybe_unused]] auto knife : f.With(objKnife)) KnifeToRest(f);
        f.Line(5), f.Call(b_event_user, 5);
    }
    f.Line(7), f.Self(v_vsp) += f.Self(v_grav);
    f.Line(8), f.Self(v_y) += f.Self(v_vsp);
}

// ---- objAttachPoint

// event_inherited(); S_ID = "#";
KVL_EVENT(kvl_Object_objAttachPoint_PreCreate_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_event_inherited);
    f.Line(2), f.Self(v_S_ID) = "#"_k;
}

// Seen only in the engine's debug mode: a red dot.
KVL_EVENT(kvl_Object_objAttachPoint_Draw_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), !f.Self(v_debug_mode)) return;
    f.Line(2), f.Call(b_draw_set_colour, kRed);
    f.Line(3), f.Call(b_draw_set_alpha, 1);
    f.Line(4), f.Call(b_draw_circle, f.Self(v_x), f.Self(v_y), 5, false);
    f.Line(5), f.Call(b_draw_set_colour, 0);
}

// ---- objKnife: a body of the room's physics world, and a shadow caster

KVL_EVENT(kvl_Object_objKnife_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_event_inherited);
    f.Line(2), f.Self(v_dragging) = false;
    f.Line(3), f.Self(v_mdx) = -1;
    f.Line(4), f.Self(v_mdy) = -1;
}

// polygon = polygon_from_instance(id, -phy_rotation);
// if (dragging) {
//     if (!place_meeting(mouse_x, mouse_y, objBlock)) {
//         phy_position_x = mouse_x + mdx; phy_position_y = mouse_y + mdy;
//         phy_speed_x = 0; phy_speed_y = 0;
//     }
//     if (!mouse_check_button(mb_left)) dragging = false;
// } else if (mouse_check_button_pressed(mb_left) && position_meeting(mouse_x, mouse_y, id)) {
//     dragging = true; mdx = phy_position_x - mouse_x; mdy = phy_position_y - mouse_y;
// }
KVL_EVENT(kvl_Object_objKnife_Step_0) {
    kvl::Frame f(self, other);
    kvl::Value turn = (f.Line(1), -f.Self(v_phy_rotation));
    f.Self(v_polygon) = f.Call(kvl_Script_polygon_from_instance, f.Self(v_id), turn);
    if (f.Line(2), f.Self(v_dragging)) {
        kvl::Value blocked = (f.Line(3), f.Call(b_place_meeting, f.Self(v_mouse_x), f.Self(v_mouse_y), objBlock));
        if (!blocked) {
            f.Line(4), f.Self(v_phy_position_x) = f.Self(v_mouse_x) + f.Self(v_mdx);
            f.Line(5), f.Self(v_phy_position_y) = f.Self(v_mouse_y) + f.Self(v_mdy);
            f.Line(6), f.Self(v_phy_speed_x) = 0;
            f.Line(7), f.Self(v_phy_speed_y) = 0;
        }
        if (f.Line(9), !f.Call(b_mouse_check_button, mb_left)) f.Self(v_dragging) = false;
        return;
    }
    bool take = (f.Line(10), f.Call(b_mouse_check_button_pressed, mb_left)) &&
                f.Call(b_position_meeting, f.Self(v_mouse_x), f.Self(v_mouse_y), f.Self(v_id));
    if (take) {
        f.Line(11), f.Self(v_dragging) = true;
        f.Line(12), f.Self(v_mdx) = f.Self(v_phy_position_x) - f.Self(v_mouse_x);
        f.Line(13), f.Self(v_mdy) = f.Self(v_phy_position_y) - f.Self(v_mouse_y);
    }
}

// Out of the room: back to the rest place.
KVL_EVENT(kvl_Object_objKnife_Other_0) {
    kvl::Frame f(self, other);
    KnifeToRest(f);
}

// ---- the cut pieces

// event_inherited(); depth -= 1;
KVL_EVENT(kvl_Object_objNut_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_event_inherited);
    f.Line(2), f.Self(v_depth) -= 1;
}

// objWall.count -= 1; if (objWall.count == 0) objWall.dragable = true;
KVL_EVENT(kvl_Object_objNut_Other_15) {
    kvl::Frame f(self, other);
    kvl::Value left = (f.Line(1), f.Of(objWall, v_count) - 1);
    f.Of(objWall, v_count) = left;
    if (f.Line(2), f.Of(objWall, v_count) == 0) f.Of(objWall, v_dragable) = true;
}

// instance_create_depth(x, y, depth, objSparker); objWall.red = 1;
KVL_EVENT(kvl_Object_objLine_Other_15) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_instance_create_depth, f.Self(v_x), f.Self(v_y), f.Self(v_depth), objSparker);
    f.Line(2), f.Of(objWall, v_red) = 1;
}

// event_inherited(); text = "null"; color = int64(0xFF999999); S_ID = -1;
KVL_EVENT(kvl_Object_objCuttableText_PreCreate_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_event_inherited);
    f.Line(2), f.Self(v_text) = "null"_k;
    f.Line(3), f.Self(v_color) = kvl::Int64(0xFF999999);
    f.Line(4), f.Self(v_S_ID) = -1;
}

// The caption in font 5; its collision box, made from a sprite 16 pixels
// wide, is stretched to the text's width.
KVL_EVENT(kvl_Object_objCuttableText_Draw_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_draw_set_colour, f.Self(v_color));
    f.Line(2), f.Call(b_draw_set_font, AssetRef(REFTYPE_FONT, kCaptionFont));
    f.Line(3), f.Call(b_draw_set_alpha, 1);
    f.Line(4), f.Call(b_draw_set_valign, fa_top);
    f.Line(5), f.Call(b_draw_set_halign, fa_left);
    f.Line(6), f.Call(b_draw_text, f.Self(v_x), f.Self(v_y), f.Self(v_text));
    kvl::Value w = (f.Line(7), f.Call(b_string_width, f.Self(v_text)));
    f.Self(v_image_xscale) = w / 16;
}

// A numbered caption sets its bit in the warning's set of cut captions.
// if (S_ID != -1) objWarning.countt = countt | (1 << (int64(S_ID) mod 64));
// The shift is taken modulo 64 with a non-negative remainder, so any
// number a room gives stays a bit of the 64-bit set.
KVL_EVENT(kvl_Object_objCuttableText_Other_15) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Self(v_S_ID) == -1) return;
    kvl::Value bit = (f.Line(2), f.Call(b_int64, f.Self(v_S_ID)));
    int64_t shift = bit.AsInt64() % 64;
    if (shift < 0) shift += 64;
    kvl::Value before = f.Call(b_int64, f.Of(objWarning, v_countt));
    const uint64_t set = static_cast<uint64_t>(before.AsInt64()) | (uint64_t{1} << shift);
    f.Of(objWarning, v_countt) = kvl::Int64(static_cast<int64_t>(set));
}

// ---- objWall: the red panel

KVL_EVENT(kvl_Object_objWall_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_event_inherited);
    f.Line(2), f.Self(v_dragging) = 0;
    f.Line(3), f.Self(v_dragable) = 0;
    f.Line(4), f.Self(v_count) = 2;
    f.Line(5), f.Self(v_red) = 0;
}

// if (dragging && dragable && red) { x = mouse_x; y = mouse_y; }
KVL_EVENT(kvl_Object_objWall_Step_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Self(v_dragging) && f.Self(v_dragable) && f.Self(v_red)) {
        f.Line(2), f.Self(v_x) = f.Self(v_mouse_x);
        f.Line(3), f.Self(v_y) = f.Self(v_mouse_y);
    }
}

// dragging = dragable && red;
KVL_EVENT(kvl_Object_objWall_Mouse_4) {
    kvl::Frame f(self, other);
    bool free = (f.Line(1), f.Self(v_dragable)) && f.Self(v_red);
    f.Self(v_dragging) = free;
}

KVL_EVENT(kvl_Object_objWall_Mouse_7) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_dragging) = 0;
}

// Snapped: with (objWarning) event_user(0);
KVL_EVENT(kvl_Object_objWall_Other_10) {
    kvl::Frame f(self, other);
    for ([[maybe_unused]] auto warning : f.With(objWarning)) f.Line(1), f.Call(b_event_user, 0);
}

// ---- objWarning: the lights, the trap and the defusing

KVL_EVENT(kvl_Object_objWarning_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_rspd) = 2;
    f.Line(2), f.Self(v_countt) = 0;
}

// with (obj_light) Light_Direction += other.rspd;
// objInput.anti_answer = countt == 4 ? "down the red line" : "6539557*(&)G)WO";
KVL_EVENT(kvl_Object_objWarning_Step_0) {
    kvl::Frame f(self, other);
    for ([[maybe_unused]] auto light : f.With(obj_light)) f.Line(1), f.Self(v_Light_Direction) += f.Other(v_rspd);
    kvl::Value anti = (f.Line(2), f.Self(v_countt) == 4) ? kvl::String(kTrapAnswer) : kvl::String(kFillerAnswer);
    f.Of(objInput, v_anti_answer) = anti;
}

KVL_EVENT(kvl_Object_objWarning_Other_10) {
    kvl::Frame f(self, other);
    kvl::Value a = (f.Line(1), f.Self(v_alight));
    f.Of(a, v_Light_Direction) = 90;
    f.Of(a, v_Light_Angle) = 160;
    f.Of(a, v_Light_Color) = 0;
    f.Of(a, v_Light_Intensity) = 2;
    f.Of(a, v_Light_Range) = 3000;
    kvl::Value b = (f.Line(2), f.Self(v_blight));
    f.Of(b, v_Light_Direction) = -90;
    f.Of(b, v_Light_Angle) = 60;
    f.Of(b, v_Light_Color) = 0;
    f.Of(b, v_Light_Intensity) = 1;
    f.Line(3), f.Self(v_rspd) = 0;
    for ([[maybe_unused]] auto sparks : f.With(objSparker)) f.Line(4), f.Call(b_instance_destroy);
    f.Line(5), f.Call(b_audio_stop_all);
    f.Line(6), f.Of(objCountdown, v_diffused) = 1;
    f.Line(7), f.Call(kvl_Script_tutorial_run, "V"_k);
    f.Line(8), f.Call(b_alarm_set, 0, 60);
}

KVL_EVENT(kvl_Object_objWarning_Alarm_0) {
    kvl::Frame f(self, other);
    kvl::Value a = (f.Line(1), f.Self(v_alight));
    f.Of(a, v_Light_Color) = kvl::Int64(0xFFFFFFFF);
    kvl::Value b = f.Self(v_blight);
    f.Of(b, v_Light_Color) = kvl::Int64(0xFF0BFF07);
    f.Line(2), f.Self(v_keyboard_string) = "done"_k;
    f.Of(objInput, v_answer) = "done"_k;
    f.Line(3), f.Call(b_audio_play_sound, AssetRef(REFTYPE_SOUND, kSuccessSound), 0, false);
}

// ---- the room's code

// objWarning.alight = light A; objWarning.blight = light B;
KVL_EVENT(kvl_RoomCC_rBomb_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_show_debug_message, "Driftglass: rBomb arms the bomb"_k);
    f.Line(2), f.Of(objWarning, v_alight) = kLightA;
    f.Line(3), f.Of(objWarning, v_blight) = kLightB;
}

KVL_EVENT(kvl_RoomCC_rBomb_light_a_Create) {
    kvl::Frame f(self, other);
    SpotLight(f);
    f.Line(7), f.Self(v_Light_Direction) = 180;
}

KVL_EVENT(kvl_RoomCC_rBomb_light_b_Create) {
    kvl::Frame f(self, other);
    SpotLight(f);
}

KVL_EVENT(kvl_RoomCC_rBomb_countdown_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_time) = 30;
}

// The panel's and its attach point's group.
KVL_EVENT(kvl_RoomCC_rBomb_wall_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_S_ID) = "Wall"_k;
}

KVL_EVENT(kvl_RoomCC_rBomb_cut_Create) {
    kvl::Frame f(self, other);
    Caption(f, "cut"_k, 0, false);
}

KVL_EVENT(kvl_RoomCC_rBomb_paste_Create) {
    kvl::Frame f(self, other);
    Caption(f, "and paste it"_k, 1, false);
}

KVL_EVENT(kvl_RoomCC_rBomb_red_line_Create) {
    kvl::Frame f(self, other);
    Caption(f, kvl::String(kTrapAnswer), 2, true);
}

// The room's hint texts after the first (kvl_RoomCC_rBomb_hint_Create), one
// group each.
KVL_EVENT(kvl_RoomCC_rBomb_hint_1_Create) {
    kvl::Frame f(self, other);
    Hint(f, 1, "螺丝可以使用某种工具拆下？"_k);
}
KVL_EVENT(kvl_RoomCC_rBomb_hint_2_Create) {
    kvl::Frame f(self, other);
    Hint(f, 2, "红线可以使用某种工具剪断？"_k);
}
KVL_EVENT(kvl_RoomCC_rBomb_hint_3_Create) {
    kvl::Frame f(self, other);
    Hint(f, 3, "背景好像有什么东西颜色不一样...\n也许可以拖动？"_k);
}
KVL_EVENT(kvl_RoomCC_rBomb_hint_4_Create) {
    kvl::Frame f(self, other);
    Hint(f, 4, "提示：\n下面的指示是指：\n“剪断红线，粘贴【下箭头】”？"_k);
}
