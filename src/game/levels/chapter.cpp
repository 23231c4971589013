// The second chapter's room objects: the background of the long room, which
// the fleeing door lights up and which lets more and more characters fall
// near the player as the dialogues go on, and the warning room's flashing
// background.
#include "game/scripts/scripts.h"

using namespace scripts;

namespace {

constexpr double kPlayHeight = 608;
constexpr int32_t kLitGrey = 0x303030, kAlarmRed = 0x100060;
constexpr int32_t kWarnDark = 0x000030, kWarnBright = 0x0000A0;
constexpr double kWarnPace = 3.14159265358979 * 4 / 60;  // two flashes a second

}  // namespace

// state 0 dark, 1 lit, 666 the last dialogue's red; release: the falling
// characters a second.
KVL_EVENT(kvl_Object_objn04bg_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_state) = 0;
    f.Line(2), f.Self(v_release) = 0;
}

// On average `release` characters a second, across the view round the
// player, falling from the top; white, red once the state is 666.
KVL_EVENT(kvl_Object_objn04bg_Step_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), !f.Call(b_instance_exists, objPlayer)) return;
    kvl::Value chance = (f.Line(2), f.Call(b_random, f.Self(v_room_speed)));
    if (!(chance < f.Self(v_release))) return;
    kvl::Value dx = (f.Line(3), f.Call(b_random_range, -400, 400));
    kvl::Value x = f.Of(objPlayer, v_x) + dx;
    kvl::Value depth = f.Self(v_depth);
    kvl::Value drop = (f.Line(4), f.Call(b_instance_create_depth, x, 0, depth, objDrop));
    kvl::Value red = f.Self(v_state) == 666;
    for ([[maybe_unused]] auto d : f.With(drop)) {
        if (f.Line(5), red) f.Self(v_col) = kRed;
        else f.Self(v_col) = kWhite;
    }
}

// The lit background behind the room, as wide as the view.
KVL_EVENT(kvl_Object_objn04bg_Draw_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Self(v_state) == 0) return;
    kvl::Value colour = (f.Line(2), f.Self(v_state) == 666) ? kvl::Value(kAlarmRed) : kvl::Value(kLitGrey);
    f.Call(b_draw_set_colour, colour);
    kvl::Value w = (f.Line(3), f.Self(v_room_width));
    f.Call(b_draw_rectangle, 0, 0, w, kPlayHeight, false);
}

// ---- objwarnbg: the warning room's flashing background

// A dark red that brightens and dims twice a second; the spike wall is
// drawn in its complement.
KVL_EVENT(kvl_Object_objwarnbg_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_t) = 0;
    f.Line(2), f.Self(v_color) = kWarnDark;
    f.Line(3), f.Self(v_depth) = 150;  // behind the room's objects
}

KVL_EVENT(kvl_Object_objwarnbg_Step_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_t) += 1;
    kvl::Value wave = (f.Line(2), f.Call(b_sin, f.Self(v_t) * kWarnPace));
    f.Line(3), f.Self(v_color) = f.Call(b_merge_color, kWarnDark, kWarnBright, wave * 0.5 + 0.5);
}

KVL_EVENT(kvl_Object_objwarnbg_Draw_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_draw_set_colour, f.Self(v_color));
    kvl::Value h = (f.Line(2), f.Self(v_room_height));
    kvl::Value w = f.Self(v_room_width);
    f.Call(b_draw_rectangle, 0, 0, w, h, false);
}
