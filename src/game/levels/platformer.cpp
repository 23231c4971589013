// The platform rooms' player (objPlayer), its spawn point (objStart) and the
// speed-change line (objSpeedchange). The player walks with the arrows,
// jumps with the up arrow and creeps up to a block one pixel at a time; it
// has no collision events of its own: what it touches reacts. The line swaps
// its walk and jump speeds each time the player crosses it.
#include "game/scripts/scripts.h"

using namespace scripts;

namespace {

constexpr double vk_left = 37, vk_up = 38, vk_right = 39;
constexpr int32_t kLabelFont = 6;
constexpr double kPlayHeight = 608;

// 1 while the key is held, else 0.
kvl::Value Held(kvl::Frame& f, double key) {
    kvl::Value down = f.Call(b_keyboard_check, key);
    return down ? kvl::Value(1) : kvl::Value(0);
}

// Whether the player, moved by (dx, dy), would overlap a block.
bool Blocked(kvl::Frame& f, const kvl::Value& dx, const kvl::Value& dy) {
    kvl::Value met = f.Call(b_place_meeting, f.Self(v_x) + dx, f.Self(v_y) + dy, objBlock);
    return static_cast<bool>(met);
}

// Creep towards a block along one axis a pixel at a time until the next
// pixel would overlap it. The block was met within the step's speed, so the
// creep never needs more pixels than that: the bound only keeps a mask the
// pixel steps could pass from looping for ever.
void Creep(kvl::Frame& f, const CodeLinkVarRef& axis, const CodeLinkVarRef& speed) {
    kvl::Value step = f.Call(b_sign, f.Self(speed));
    const bool horizontal = &axis == &v_x;
    kvl::Value left = f.Call(b_ceil, f.Call(b_abs, f.Self(speed)));
    kvl::Value zero = 0;
    while (left > 0) {
        if (horizontal ? Blocked(f, step, zero) : Blocked(f, zero, step)) break;
        f.Self(axis) += step;
        left -= 1;
    }
}

// with (objPlayer) { swap its jump and walk speeds }
void Swap(kvl::Frame& f) {
    for ([[maybe_unused]] auto player : f.With(objPlayer)) {
        if (f.Line(2), f.Self(v_jump_speed) <= 0) f.Self(v_jump_speed) = 7;
        else f.Self(v_jump_speed) = 0;
        if (f.Line(3), f.Self(v_walk_speed) < 5) f.Self(v_walk_speed) = 5;
        else f.Self(v_walk_speed) = 3;
    }
}

}  // namespace

// hsp = 0; vsp = 0; jump_speed = 7; walk_speed = 3.5; grav = 0.2;
// useless_jump = 0; depth = 101; trans_list = "";
KVL_EVENT(kvl_Object_objPlayer_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_hsp) = 0;
    f.Line(2), f.Self(v_vsp) = 0;
    f.Line(3), f.Self(v_jump_speed) = 7;
    f.Line(4), f.Self(v_walk_speed) = 3.5;
    f.Line(5), f.Self(v_grav) = 0.2;
    f.Line(6), f.Self(v_useless_jump) = 0;
    f.Line(7), f.Self(v_depth) = 101;
    f.Line(8), f.Self(v_trans_list) = ""_k;
}

// The keys, gravity, the jump (only from a block directly below) and the
// short hop, then each axis: the full speed when nothing is in the way,
// else a creep flush against the block; the speed-change line hears of a
// crossing before the move; rooms 1 and 17 wrap at their side edges.
KVL_EVENT(kvl_Object_objPlayer_Step_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_key_left) = Held(f, vk_left);
    f.Line(2), f.Self(v_key_right) = Held(f, vk_right);
    f.Line(3), f.Self(v_key_jump) = f.Call(b_keyboard_check_pressed, vk_up);
    kvl::Value up = (f.Line(4), f.Call(b_keyboard_check, vk_up));
    f.Self(v_key_jump_abort) = up ? kvl::Value(0) : kvl::Value(1);
    kvl::Value d = (f.Line(5), f.Self(v_key_right) - f.Self(v_key_left));
    f.Line(6), f.Self(v_hsp) = d * f.Self(v_walk_speed);
    f.Line(7), f.Self(v_vsp) += f.Self(v_grav);
    kvl::Value zero = 0, one = 1;
    if (f.Line(8), Blocked(f, zero, one) && f.Self(v_key_jump)) {
        f.Line(9), f.Self(v_vsp) = -f.Self(v_jump_speed);
        if (f.Line(10), f.Self(v_jump_speed) == 0) f.Self(v_useless_jump) += 1;
    }
    if (f.Line(12), f.Self(v_key_jump_abort) && f.Self(v_vsp) < 0) f.Self(v_vsp) += f.Self(v_grav) * 1.5;
    kvl::Value hsp = (f.Line(13), f.Self(v_hsp));
    if (Blocked(f, hsp, zero)) {
        f.Line(14), Creep(f, v_x, v_hsp);
        f.Line(15), f.Self(v_hsp) = 0;
    }
    if (f.Line(17), f.Call(b_instance_exists, objSpeedchange)) {
        kvl::Value sx = f.Of(objSpeedchange, v_x);
        kvl::Value x = f.Self(v_x);
        kvl::Value to = x + f.Self(v_hsp);
        if (f.Line(18), (x <= sx && to > sx) || (x > sx && to <= sx)) {
            for ([[maybe_unused]] auto line : f.With(objSpeedchange)) f.Line(19), f.Call(b_event_user, 0);
        }
    }
    f.Line(21), f.Self(v_x) += f.Self(v_hsp);
    kvl::Value vsp = (f.Line(22), f.Self(v_vsp));
    if (Blocked(f, zero, vsp)) {
        f.Line(23), Creep(f, v_y, v_vsp);
        f.Line(24), f.Self(v_vsp) = 0;
    }
    f.Line(26), f.Self(v_y) += f.Self(v_vsp);
    kvl::Value here = (f.Line(27), f.Self(v_room));
    if (here == RoomRef(rAchievement) || here == RoomRef(rn005)) {
        kvl::Value width = f.Self(v_room_width);
        if (f.Line(28), f.Self(v_x) < 0) {
            f.Line(29), f.Self(v_x) = width - 20;
            f.Line(30), f.Self(v_trans_list) += "l"_k;
        } else if (f.Line(31), f.Self(v_x) > width - 10) {
            f.Line(32), f.Self(v_x) = 0;
            f.Line(33), f.Self(v_trans_list) += "r"_k;
        }
    }
}

// End Step: a cloud lifts the player out of it a pixel at a time.
// while (place_meeting(x, y, objCloud)) y -= 1;
KVL_EVENT(kvl_Object_objPlayer_Step_2) {
    kvl::Frame f(self, other);
    while (f.Line(1), f.Call(b_place_meeting, f.Self(v_x), f.Self(v_y), objCloud)) f.Line(2), f.Self(v_y) -= 1;
}

// Outside Room: a new player, from the Create values, at the spawn point.
// instance_destroy();
// if (instance_exists(objStart)) instance_create(objStart.x, objStart.y, objPlayer);
KVL_EVENT(kvl_Object_objPlayer_Other_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_instance_destroy);
    if (f.Line(2), f.Call(b_instance_exists, objStart)) {
        kvl::Value sx = f.Of(objStart, v_x), sy = f.Of(objStart, v_y);
        f.Line(3), f.Call(kvl_Script_instance_create, sx, sy, objPlayer);
    }
}

// The spawn point makes the room's player at its place and keeps it.
// inst = instance_create(x, y, objPlayer);
KVL_EVENT(kvl_Object_objStart_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_inst) = f.Call(kvl_Script_instance_create, f.Self(v_x), f.Self(v_y), objPlayer);
}

// depth = 101; debug = false; addv = -10;
KVL_EVENT(kvl_Object_objSpeedchange_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_depth) = 101;
    f.Line(2), f.Self(v_debug) = false;
    f.Line(3), f.Self(v_addv) = -10;
}

// User Defined 0: the player's speeds swap, jump 7 <-> 0 and walk to 5 or 3.
KVL_EVENT(kvl_Object_objSpeedchange_Other_10) {
    kvl::Frame f(self, other);
    f.Line(1), Swap(f);
}

// A red line down the play area at half alpha; in debug mode its label,
// in the same red at full alpha.
KVL_EVENT(kvl_Object_objSpeedchange_Draw_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_draw_set_colour, kRed);
    f.Line(2), f.Call(b_draw_set_alpha, 0.5);
    f.Line(3), f.Call(b_draw_line, f.Self(v_x), 0, f.Self(v_x), kPlayHeight);
    f.Line(4), f.Call(b_draw_set_alpha, 1);
    if (f.Line(5), f.Self(v_debug)) {
        f.Line(6), f.Call(b_draw_set_font, AssetRef(REFTYPE_FONT, kLabelFont));
        f.Line(7), f.Call(b_draw_set_halign, 0);
        f.Line(8), f.Call(b_draw_set_valign, 0);
        f.Line(9), f.Call(b_draw_text, f.Self(v_x), 0, "debug mode"_k);
    }
}

// V in debug mode walks the line 10 pixels, turning once it is below 188 or
// above 360; a move that carries it across the player swaps the player's
// speeds. Without a player in the room V does nothing: there is no side of
// the player to judge.
KVL_EVENT(kvl_Object_objSpeedchange_KeyPress_86) {
    kvl::Frame f(self, other);
    if (f.Line(1), !f.Self(v_debug)) return;
    if (!f.Call(b_instance_exists, objPlayer)) return;
    kvl::Value px = (f.Line(2), f.Of(objPlayer, v_x));
    kvl::Value x = f.Self(v_x);
    kvl::Value to = x + f.Self(v_addv);
    if (f.Line(3), x > px && to <= px) f.Call(b_event_user, 0);
    else if (f.Line(4), x < px && to >= px) f.Call(b_event_user, 0);
    f.Line(5), f.Self(v_x) += f.Self(v_addv);
    if (f.Line(6), f.Self(v_x) < 188) f.Self(v_addv) = -f.Self(v_addv);
    if (f.Line(7), f.Self(v_x) > 360) f.Self(v_addv) = -f.Self(v_addv);
}
