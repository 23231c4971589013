// obj_drifter: a shard of glass that drifts across the title room, bouncing
// off its edges (obj_mote, a smaller drifter, inherits its events). Its speed
// and tint come from where the room placed it; the default drawer draws its
// sprite, animated.
#include "game/refs.h"
#include "kvl/kvl.h"

namespace {

constexpr double kRoomWidth = 1024, kRoomHeight = 576;

}  // namespace

// hspeed = x div 100 mod 5 + 2;
// if (y > 360) hspeed = -hspeed;
// vspeed = y div 100 mod 4 + 1.5;
// image_blend = [0xE0C060, 0x60C0E0, 0xC080F0][x div 100 mod 3];
// image_speed = 0.125;
KVL_EVENT(kvl_Object_obj_drifter_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_hspeed) = kvl::Div(f.Self(v_x), 100) % 5 + 2;
    if (f.Line(2), f.Self(v_y) > 360) f.Self(v_hspeed) = -f.Self(v_hspeed);
    f.Line(3), f.Self(v_vspeed) = kvl::Div(f.Self(v_y), 100) % 4 + 1.5;
    kvl::Value tints = (f.Line(4), f.Array(0xE0C060, 0x60C0E0, 0xC080F0));
    f.Self(v_image_blend) = kvl::At(tints, kvl::Div(f.Self(v_x), 100) % 3);
    f.Line(5), f.Self(v_image_speed) = 0.125;
}

// if ((x < 0 && hspeed < 0) || (x > room_width - sprite_width && hspeed > 0)) hspeed = -hspeed;
// if ((y < 0 && vspeed < 0) || (y > room_height - sprite_height && vspeed > 0)) vspeed = -vspeed;
KVL_EVENT(kvl_Object_obj_drifter_Step_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), (f.Self(v_x) < 0 && f.Self(v_hspeed) < 0) ||
                       (f.Self(v_x) > kRoomWidth - f.Self(v_sprite_width) && f.Self(v_hspeed) > 0))
        f.Self(v_hspeed) = -f.Self(v_hspeed);
    if (f.Line(2), (f.Self(v_y) < 0 && f.Self(v_vspeed) < 0) ||
                       (f.Self(v_y) > kRoomHeight - f.Self(v_sprite_height) && f.Self(v_vspeed) > 0))
        f.Self(v_vspeed) = -f.Self(v_vspeed);
}
