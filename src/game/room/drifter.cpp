// obj_drifter: a shard of glass that drifts across the title room, bouncing
// off its edges (obj_mote, a smaller drifter, inherits its events). Its start
// position and speeds come from the next row of drifters.csv (read at start,
// flow/boot.cpp), else from where the room placed it; its tint from where it
// starts. The default drawer draws its sprite, animated.
#include "game/refs.h"
#include "kvl/kvl.h"

namespace {

constexpr double kRoomWidth = 1024, kRoomHeight = 576;

}  // namespace

// if (global.drifters_placed < array_length(global.drifter_rows)) {
//     var row = global.drifter_rows[global.drifters_placed];
//     global.drifters_placed += 1;
//     x = real(row[0]); y = real(row[1]);
//     hspeed = real(row[2]); vspeed = real(row[3]);
// } else {
//     hspeed = x div 100 mod 5 + 2;
//     if (y > 360) hspeed = -hspeed;
//     vspeed = y div 100 mod 4 + 1.5;
// }
// image_blend = [0xE0C060, 0x60C0E0, 0xC080F0][x div 100 mod 3];
// image_speed = 0.125;
KVL_EVENT(kvl_Object_obj_drifter_Create_0) {
    kvl::Frame f(self, other);
    kvl::Value rows = (f.Line(1), kvl::Global(v_drifter_rows));
    if (kvl::Global(v_drifters_placed) < kvl::Length(rows)) {
        kvl::Value row = (f.Line(2), kvl::At(rows, kvl::Global(v_drifters_placed)));
        f.Line(3), kvl::Global(v_drifters_placed) += 1;
        kvl::Value cell0 = (f.Line(4), kvl::At(row, 0));
        f.Self(v_x) = f.Call(b_real, cell0);
        kvl::Value cell1 = kvl::At(row, 1);
        f.Self(v_y) = f.Call(b_real, cell1);
        kvl::Value cell2 = (f.Line(5), kvl::At(row, 2));
        f.Self(v_hspeed) = f.Call(b_real, cell2);
        kvl::Value cell3 = kvl::At(row, 3);
        f.Self(v_vspeed) = f.Call(b_real, cell3);
    } else {
        f.Line(7), f.Self(v_hspeed) = kvl::Div(f.Self(v_x), 100) % 5 + 2;
        if (f.Line(8), f.Self(v_y) > 360) f.Self(v_hspeed) = -f.Self(v_hspeed);
        f.Line(9), f.Self(v_vspeed) = kvl::Div(f.Self(v_y), 100) % 4 + 1.5;
    }
    kvl::Value tints = (f.Line(11), f.Array(0xE0C060, 0x60C0E0, 0xC080F0));
    f.Self(v_image_blend) = kvl::At(tints, kvl::Div(f.Self(v_x), 100) % 3);
    f.Line(12), f.Self(v_image_speed) = 0.125;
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
