// obj_drifter: a square of glass that drifts across the title room, bouncing
// off its edges. Its speed and tint come from where the room placed it.
#include "game/refs.h"
#include "kvl/kvl.h"

namespace {

constexpr double kSize = 64;
constexpr double kRoomWidth = 1280, kRoomHeight = 720;

}  // namespace

// hspeed = x div 100 mod 5 + 2; if (y > 360) hspeed = -hspeed;
// vspeed = y div 100 mod 4 + 1.5;
// tint = [0xE0C060, 0x60C0E0, 0xC080F0][x div 100 mod 3];
KVL_EVENT(kvl_Object_obj_drifter_Create_0) {
    kvl::Frame f(self, other);
    f.Self(v_hspeed) = kvl::Div(f.Self(v_x), 100) % 5 + 2;
    if (f.Self(v_y) > 360) f.Self(v_hspeed) = -f.Self(v_hspeed);
    f.Self(v_vspeed) = kvl::Div(f.Self(v_y), 100) % 4 + 1.5;
    kvl::Value tints = f.Array(0xE0C060, 0x60C0E0, 0xC080F0);
    f.Self(v_tint) = kvl::At(tints, kvl::Div(f.Self(v_x), 100) % 3);
    f.Return();
}

// if (x < 0 || x > room_width - 64) hspeed = -hspeed;
// if (y < 0 || y > room_height - 64) vspeed = -vspeed;
KVL_EVENT(kvl_Object_obj_drifter_Step_0) {
    kvl::Frame f(self, other);
    if ((f.Self(v_x) < 0 && f.Self(v_hspeed) < 0) || (f.Self(v_x) > kRoomWidth - kSize && f.Self(v_hspeed) > 0))
        f.Self(v_hspeed) = -f.Self(v_hspeed);
    if ((f.Self(v_y) < 0 && f.Self(v_vspeed) < 0) || (f.Self(v_y) > kRoomHeight - kSize && f.Self(v_vspeed) > 0))
        f.Self(v_vspeed) = -f.Self(v_vspeed);
    f.Return();
}

// draw_set_colour(tint); draw_rectangle(x, y, x + 63, y + 63, false);
KVL_EVENT(kvl_Object_obj_drifter_Draw_0) {
    kvl::Frame f(self, other);
    f.Call(b_draw_set_colour, f.Self(v_tint));
    f.Call(b_draw_rectangle, f.Self(v_x), f.Self(v_y), f.Self(v_x) + (kSize - 1), f.Self(v_y) + (kSize - 1), false);
    f.Return();
}
