// The mouse maze (rMouse), played with the system cursor itself: the guard
// puts the cursor back off a wall, restarts the room on a hazard and, once
// the start trigger has armed the countdown, on a jump across a wall; warp
// zones move the view one screen to the right; the goal defuses the
// countdown and leaves "done" in the answer box. Where the platform cannot
// move the cursor (no display, Wayland) display_mouse_set moves the
// runner's virtual desktop cursor instead.
#include <cstdint>

#include "game/levels/levels.h"
#include "game/scripts/scripts.h"

using namespace scripts;

namespace {

constexpr double kScreenWidth = 800;
constexpr double kJump = 32;          // display pixels in one step that count as a jump
constexpr double kTriggerDelay = 15;  // steps before the start trigger reacts
constexpr double kMazeTime = 90, kJumpEvery = 75;
constexpr double kZoneWaitSteps = 120;  // a second at the maze's speed
constexpr int32_t kAlarmSound = 16, kSuccessSound = 5;
constexpr double noone = -4;

void Hint(kvl::Frame& f, int32_t group, const kvl::Value& text) {
    f.Line(1), f.Self(v_group) = group;
    f.Line(2), f.Self(v_text) = text;
}

void Label(kvl::Frame& f, const kvl::Value& text, int64_t colour) {
    f.Line(1), f.Self(v_text) = text;
    f.Line(2), f.Self(v_color) = kvl::Int64(colour);
    f.Line(3), f.Self(v_cuttable) = false;
}

// A zone with a wait goes dim and inactive for waiting_time seconds.
void ZoneWait(kvl::Frame& f, const kvl::Value& steps) {
    f.Line(1), f.Self(v_active) = 0;
    f.Line(2), f.Self(v_image_alpha) = 0.3;
    f.Line(3), f.Call(b_alarm_set, 0, steps);
}

}  // namespace

// ---- objMouseAgainstWall: the guard

// rx = display_mouse_get_x(); ry = display_mouse_get_y();
// nrx = mouse_x; nry = mouse_y; up_limit = 32;
KVL_EVENT(kvl_Object_objMouseAgainstWall_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_rx) = f.Call(b_display_mouse_get_x);
    f.Line(2), f.Self(v_ry) = f.Call(b_display_mouse_get_y);
    f.Line(3), f.Self(v_nrx) = f.Self(v_mouse_x);
    f.Line(4), f.Self(v_nry) = f.Self(v_mouse_y);
    f.Line(5), f.Self(v_up_limit) = kJump;
}

// var dx = display_mouse_get_x(), dy = display_mouse_get_y();
// if (position_meeting(mouse_x, mouse_y, objBlock)) display_mouse_set(rx, ry);
// else if (position_meeting(mouse_x, mouse_y, objDeadlyBlock)) room_restart();
// else {
//     if (!instance_exists(objMouseTrigger1) && point_distance(rx, ry, dx, dy) >= up_limit
//         && collision_line(nrx, nry, mouse_x, mouse_y, objBlock, true, false) != noone) {
//         room_restart(); exit;
//     }
//     rx = display_mouse_get_x(); ry = display_mouse_get_y(); nrx = mouse_x; nry = mouse_y;
// }
KVL_EVENT(kvl_Object_objMouseAgainstWall_Step_0) {
    kvl::Frame f(self, other);
    kvl::Value dx = (f.Line(1), f.Call(b_display_mouse_get_x));
    kvl::Value dy = f.Call(b_display_mouse_get_y);
    kvl::Value onWall = (f.Line(2), f.Call(b_position_meeting, f.Self(v_mouse_x), f.Self(v_mouse_y), objBlock));
    if (onWall) {
        f.Line(3), f.Call(b_display_mouse_set, f.Self(v_rx), f.Self(v_ry));
        return;
    }
    kvl::Value onHazard = (f.Line(4), f.Call(b_position_meeting, f.Self(v_mouse_x), f.Self(v_mouse_y), objDeadlyBlock));
    if (onHazard) {
        f.Line(5), f.Call(b_room_restart);
        return;
    }
    bool armed = (f.Line(6), !f.Call(b_instance_exists, objMouseTrigger1));
    if (armed) {
        kvl::Value moved = (f.Line(7), f.Call(b_point_distance, f.Self(v_rx), f.Self(v_ry), dx, dy));
        if (moved >= f.Self(v_up_limit)) {
            kvl::Value crossed = (f.Line(8), f.Call(b_collision_line, f.Self(v_nrx), f.Self(v_nry), f.Self(v_mouse_x),
                                                     f.Self(v_mouse_y), objBlock, true, false));
            if (crossed != noone) {
                f.Line(9), f.Call(b_room_restart);
                return;
            }
        }
    }
    f.Line(11), f.Self(v_rx) = f.Call(b_display_mouse_get_x);
    f.Line(12), f.Self(v_ry) = f.Call(b_display_mouse_get_y);
    f.Line(13), f.Self(v_nrx) = f.Self(v_mouse_x);
    f.Line(14), f.Self(v_nry) = f.Self(v_mouse_y);
}

// Only in the engine's debug mode: the remembered display place at the
// view's corner and a ring round the cursor, in red.
KVL_EVENT(kvl_Object_objMouseAgainstWall_Draw_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), !f.Self(v_debug_mode)) return;
    f.Line(2), f.Call(b_draw_set_colour, kRed);
    kvl::Value camera = (f.Line(3), f.Call(b_view_get_camera, 0));
    kvl::Value vx = f.Call(b_camera_get_view_x, camera);
    kvl::Value vy = f.Call(b_camera_get_view_y, camera);
    kvl::Value sx = f.Call(b_string, f.Self(v_rx));
    kvl::Value sy = f.Call(b_string, f.Self(v_ry));
    f.Call(b_draw_text, vx, vy, sx + " "_k + sy);
    f.Line(4), f.Call(b_draw_circle, f.Self(v_mouse_x), f.Self(v_mouse_y), 5, true);
}

// ---- the start trigger and the goal

// ok = 0; alarm[0] = 15;
KVL_EVENT(kvl_Object_objMouseTrigger1_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_ok) = 0;
    f.Line(2), f.Call(b_alarm_set, 0, kTriggerDelay);
}

KVL_EVENT(kvl_Object_objMouseTrigger1_Alarm_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_ok) = 1;
}

// Armed: the countdown runs from 90 seconds and jumps every 75 steps, the
// alarm sounds, and the trigger goes (which turns the guard's jump test on).
KVL_EVENT(kvl_Object_objMouseTrigger1_Mouse_10) {
    kvl::Frame f(self, other);
    if (f.Line(1), !f.Self(v_ok)) return;
    for ([[maybe_unused]] auto c : f.With(objCountdown)) {
        f.Line(2), f.Self(v_effective) = 1;
        f.Line(3), f.Self(v_stime) = kMazeTime;
        f.Line(4), f.Self(v_shake_delay) = kJumpEvery;
        f.Line(5), f.Call(b_alarm_set, 1, kJumpEvery);
    }
    f.Line(7), f.Call(b_audio_play_sound, AssetRef(REFTYPE_SOUND, kAlarmSound), 0, true);
    f.Line(8), f.Call(b_instance_destroy);
}

// The goal, once the start trigger is passed.
KVL_EVENT(kvl_Object_objMouseTrigger2_Mouse_10) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Call(b_instance_exists, objMouseTrigger1)) return;
    for ([[maybe_unused]] auto c : f.With(objCountdown)) {
        f.Line(2), f.Self(v_diffused) = 1;
        f.Line(3), f.Call(b_alarm_set, 1, 0);
    }
    f.Line(5), f.Call(b_audio_stop_all);
    f.Line(6), f.Call(b_audio_play_sound, AssetRef(REFTYPE_SOUND, kSuccessSound), 0, false);
    f.Line(7), f.Self(v_keyboard_string) = "done"_k;
    f.Line(8), f.Of(objInput, v_answer) = "done"_k;
    f.Line(9), f.Call(b_instance_destroy);
}

// ---- objMouseWarpZone

// event_inherited(); waiting_time = 0;
KVL_EVENT(kvl_Object_objMouseWarpZone_PreCreate_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_event_inherited);
    f.Line(2), f.Self(v_waiting_time) = 0;
}

// active = 1; if (waiting_time != 0) { active = 0; image_alpha = 0.3; alarm[0] = waiting_time * 120; }
KVL_EVENT(kvl_Object_objMouseWarpZone_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_active) = 1;
    if (f.Line(2), f.Self(v_waiting_time) != 0) ZoneWait(f, f.Self(v_waiting_time) * kZoneWaitSteps);
}

KVL_EVENT(kvl_Object_objMouseWarpZone_Alarm_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_active) = 1;
    f.Line(2), f.Self(v_image_alpha) = 1;
}

// The view moves one screen to the right; fired hazards go.
// var cam = view_camera[0];
// camera_set_view_pos(cam, camera_get_view_x(cam) + 800, camera_get_view_y(cam));
// with (objDeadlyBlock) if (detect) instance_destroy();
KVL_EVENT(kvl_Object_objMouseWarpZone_Mouse_10) {
    kvl::Frame f(self, other);
    if (f.Line(1), !f.Self(v_active)) return;
    kvl::Value camera = (f.Line(2), f.Call(b_view_get_camera, 0));
    kvl::Value vy = f.Call(b_camera_get_view_y, camera);
    kvl::Value vx = f.Call(b_camera_get_view_x, camera);
    f.Call(b_camera_set_view_pos, camera, vx + kScreenWidth, vy);
    for ([[maybe_unused]] auto block : f.With(objDeadlyBlock))
        if (f.Line(3), f.Self(v_detect)) f.Call(b_instance_destroy);
}

// Left behind by the view: a zone with a wait waits again.
KVL_EVENT(kvl_Object_objMouseWarpZone_Other_40) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Self(v_waiting_time) != 0) ZoneWait(f, f.Self(v_waiting_time) * f.Self(v_room_speed));
}

// ---- the room's code

KVL_EVENT(kvl_RoomCC_rMouse_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_show_debug_message, "Driftglass: rMouse opens the maze"_k);
}

// The maze's countdown stays idle until the start trigger arms it.
KVL_EVENT(kvl_RoomCC_rMouse_countdown_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_color) = kvl::Int64(0xFFDDCA1F);
    f.Line(2), f.Self(v_shake) = false;
    f.Line(3), f.Self(v_effective) = false;
    f.Line(4), f.Self(v_shake_delay) = f.Self(v_room_speed) * 0.6382978723404256;
}

KVL_EVENT(kvl_RoomCC_rMouse_zone_wait_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_waiting_time) = 1;
}

// The third screen's shooter: a block leftward across the way every second
// and a half.
KVL_EVENT(kvl_RoomCC_rMouse_shooter_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_hsp) = -4;
    f.Line(2), f.Self(v_delay) = 1.5;
}

KVL_EVENT(kvl_RoomCC_rMouse_impossible_Create) {
    kvl::Frame f(self, other);
    Label(f, "Impossible :("_k, 0xFF999999);
}
KVL_EVENT(kvl_RoomCC_rMouse_good_job_Create) {
    kvl::Frame f(self, other);
    Label(f, "GoOd JoB!!!:P:P:P"_k, 0xFF000000);
}
KVL_EVENT(kvl_RoomCC_rMouse_suicide_Create) {
    kvl::Frame f(self, other);
    Label(f, "<- for suicide!"_k, 0xFF000000);
}

// The room's hint texts after the first (kvl_RoomCC_rMouse_hint_Create).
KVL_EVENT(kvl_RoomCC_rMouse_hint_1_Create) {
    kvl::Frame f(self, other);
    Hint(f, 1, "提示：\n不必着急。"_k);
}
KVL_EVENT(kvl_RoomCC_rMouse_hint_2_Create) {
    kvl::Frame f(self, other);
    Hint(f, 2, "提示：\n不要驻足。"_k);
}
KVL_EVENT(kvl_RoomCC_rMouse_hint_3_Create) {
    kvl::Frame f(self, other);
    Hint(f, 3, "提示：\n冲刺，随后放慢速度。"_k);
}
KVL_EVENT(kvl_RoomCC_rMouse_hint_4_Create) {
    kvl::Frame f(self, other);
    Hint(f, 4, "提示：\n左上角似乎有某种缺口。"_k);
}
KVL_EVENT(kvl_RoomCC_rMouse_hint_5_Create) {
    kvl::Frame f(self, other);
    Hint(f, 5, "提示：\n若你的双眼看不到阻碍，阻碍就不存在。"_k);
}
