// The fatal error countdown of the bomb room and the mouse maze: it counts
// real seconds down and, while it is effective, explodes at zero: silence,
// everything frozen under a white screen, and the room starts again 180
// steps later. Other objects arm it, make it jump about the view and defuse
// it through its variables and alarm 1.
#include "game/levels/levels.h"
#include "game/scripts/scripts.h"

using namespace scripts;

namespace {

constexpr int32_t kTitleFont = 3, kClockFont = 5;
constexpr double fa_center = 1, fa_top = 0;

}  // namespace

kvl::Value Countdown_ClockText(kvl::Frame& f, const kvl::Value& stime) {
    kvl::Value s = f.Call(b_int64, stime);
    kvl::Value digits = f.Call(b_string, s);
    if (stime < 10) return "00:00:0"_k + digits;
    return "00:00:"_k + digits;
}

KVL_EVENT(kvl_Object_objCountdown_PreCreate_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_event_inherited);
    f.Line(2), f.Self(v_time) = 5;
    f.Line(3), f.Self(v_color) = kvl::Int64(0xFF0000E0);
    f.Line(4), f.Self(v_effective) = true;
    f.Line(5), f.Self(v_shake) = false;
    f.Line(6), f.Self(v_shake_delay) = f.Self(v_room_speed) * 0.5;
}

KVL_EVENT(kvl_Object_objCountdown_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_bomb) = 0;
    f.Line(2), f.Self(v_diffused) = 0;
    f.Line(3), f.Self(v_stime) = f.Self(v_time);
    if (f.Line(4), f.Self(v_shake)) f.Call(b_alarm_set, 1, f.Self(v_shake_delay));
}

// A frame of more than a second (a stall) does not count; neither does a
// clock that went back, which would add time.
KVL_EVENT(kvl_Object_objCountdown_Step_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), !f.Self(v_diffused)) {
        kvl::Value dt = (f.Line(2), f.Self(v_delta_time) / 1000000);
        if (f.Line(3), dt <= 1 && dt >= 0) f.Self(v_stime) -= dt;
    }
    if (f.Line(5), f.Self(v_stime) <= 0 && !f.Self(v_bomb) && f.Self(v_effective)) {
        f.Line(6), f.Self(v_bomb) = 1;
        f.Line(7), f.Call(b_audio_stop_all);
        f.Line(8), f.Self(v_depth) = -100000000;
        f.Line(9), f.Call(b_alarm_set, 0, 180);
        f.Line(10), f.Call(kvl_Script_instance_deactivate_all_safe, true);
        f.Line(11), f.Call(b_instance_activate_object, obj_light);
        f.Line(12), f.Call(b_instance_activate_object, objConsole);
    }
}

KVL_EVENT(kvl_Object_objCountdown_Alarm_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_room_restart);
}

// A jump to a random place across the view's width (the height is the
// play area's, whatever the view's top).
KVL_EVENT(kvl_Object_objCountdown_Alarm_1) {
    kvl::Frame f(self, other);
    kvl::Value camera = (f.Line(1), f.Call(b_view_get_camera, 0));  // view_camera[0]
    f.Self(v_vx) = f.Call(b_camera_get_view_x, camera);
    kvl::Value dx = (f.Line(2), f.Call(b_random_range, 100, 700));
    f.Self(v_x) = f.Self(v_vx) + dx;
    f.Line(3), f.Self(v_y) = f.Call(b_random_range, 100, 500);
    f.Line(4), f.Call(b_alarm_set, 1, f.Self(v_shake_delay));
}

// The title, the clock below it ("00:00:0" before a value under 10, so
// negative ones too), and the white screen once it has exploded.
KVL_EVENT(kvl_Object_objCountdown_Draw_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_draw_set_halign, fa_center);
    f.Line(2), f.Call(b_draw_set_valign, fa_top);
    f.Line(3), f.Call(b_draw_set_colour, f.Self(v_color));
    f.Line(4), f.Call(b_draw_set_font, AssetRef(REFTYPE_FONT, kTitleFont));
    f.Line(5), f.Call(b_draw_text, f.Self(v_x), f.Self(v_y), "Fatal Error Countdown"_k);
    f.Line(6), f.Call(b_draw_set_font, AssetRef(REFTYPE_FONT, kClockFont));
    kvl::Value stime = (f.Line(7), f.Self(v_stime));
    kvl::Value clock = Countdown_ClockText(f, stime);
    f.Line(9), f.Call(b_draw_text, f.Self(v_x), f.Self(v_y) + 10, clock);
    if (f.Line(10), f.Self(v_bomb)) {
        f.Line(11), f.Call(b_draw_set_colour, kWhite);
        kvl::Value h = f.Self(v_room_height);
        kvl::Value w = f.Self(v_room_width);
        f.Line(12), f.Call(b_draw_rectangle, 0, 0, w, h, false);
    }
}
