// The platform and maze rooms' obstacles: the solid block and the invisible
// wall, both shadow casters whose outline the lighting reads; the deadly
// block, which may spin and, when a shooter fired it, goes once it leaves
// the view; the shooter; and the spike wall of the warning room, which
// crosses the room in a minute, scrambles the blocks' sprites and ends the
// game when the player touches it.
#include "game/scripts/scripts.h"

using namespace scripts;

// polygon = polygon_from_instance(id);
KVL_EVENT(kvl_Object_objBlock_Step_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_polygon) = f.Call(kvl_Script_polygon_from_instance, f.Self(v_id));
}

// event_inherited(); polygon = polygon_from_instance(id); visible = false;
KVL_EVENT(kvl_Object_objwlock_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_event_inherited);
    f.Line(2), f.Self(v_polygon) = f.Call(kvl_Script_polygon_from_instance, f.Self(v_id));
    f.Line(3), f.Self(v_visible) = false;
}

KVL_EVENT(kvl_Object_objDeadlyBlock_PreCreate_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_event_inherited);
    f.Line(2), f.Self(v_rspd) = 0;
}

KVL_EVENT(kvl_Object_objDeadlyBlock_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_detect) = 0;
}

KVL_EVENT(kvl_Object_objDeadlyBlock_Step_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_image_angle) += f.Self(v_rspd);
}

// Outside view 0: a fired block goes, a placed one stays.
KVL_EVENT(kvl_Object_objDeadlyBlock_Other_40) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Self(v_detect)) f.Call(b_instance_destroy);
}

KVL_EVENT(kvl_Object_objDeadlyBlockShooter_PreCreate_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_event_inherited);
    f.Line(2), f.Self(v_hsp) = 0;
    f.Line(3), f.Self(v_vsp) = 0;
    f.Line(4), f.Self(v_aiming) = false;
    f.Line(5), f.Self(v_delay) = 0.5;
    f.Line(6), f.Self(v_tsp) = 3;
    f.Line(7), f.Self(v_grav) = 0;
    f.Line(8), f.Self(v_ran) = false;
}

// alarm[0] = delay * room_speed; depth -= 1000;
KVL_EVENT(kvl_Object_objDeadlyBlockShooter_Create_0) {
    kvl::Frame f(self, other);
    kvl::Value wait = (f.Line(1), f.Self(v_delay) * f.Self(v_room_speed));
    f.Call(b_alarm_set, 0, wait);
    f.Line(2), f.Self(v_depth) -= 1000;
}

// One block from the shooter's place and depth: sideways or up and down by
// the shooter's speeds, aimed at the cursor, or (overriding the aim) in a
// random direction at a random speed; then the next shot.
KVL_EVENT(kvl_Object_objDeadlyBlockShooter_Alarm_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_inst) = f.Call(b_instance_create_depth, f.Self(v_x), f.Self(v_y), f.Self(v_depth), objDeadlyBlock);
    kvl::Value block = (f.Line(2), f.Self(v_inst));
    f.Of(block, v_hspeed) = f.Self(v_hsp);
    f.Line(3), f.Of(block, v_vspeed) = f.Self(v_vsp);
    if (f.Line(4), f.Self(v_aiming)) {
        kvl::Value aim = (f.Line(5), f.Call(b_point_direction, f.Self(v_x), f.Self(v_y), f.Self(v_mouse_x),
                                             f.Self(v_mouse_y)));
        f.Of(block, v_direction) = aim;
        f.Line(6), f.Of(block, v_speed) = f.Self(v_tsp);
    }
    f.Line(8), f.Of(block, v_gravity) = f.Self(v_grav);
    if (f.Line(9), f.Self(v_ran)) {
        kvl::Value way = (f.Line(10), f.Call(b_random_range, 0, 360));
        f.Of(block, v_direction) = way;
        kvl::Value pace = (f.Line(11), f.Call(b_random_range, 1, f.Self(v_tsp)));
        f.Of(block, v_speed) = pace;
    }
    f.Line(13), f.Of(block, v_detect) = 1;
    kvl::Value wait = (f.Line(14), f.Self(v_delay) * f.Self(v_room_speed));
    f.Call(b_alarm_set, 0, wait);
}

// depth = -1000; time = 60; spd = 800 / time / room_speed; x = 800; y = 0;
// alarm[0] = 20 * room_speed;
KVL_EVENT(kvl_Object_oSpike_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_depth) = -1000;
    f.Line(2), f.Self(v_time) = 60;
    f.Line(3), f.Self(v_spd) = 800 / f.Self(v_time) / f.Self(v_room_speed);
    f.Line(4), f.Self(v_x) = 800;
    f.Line(5), f.Self(v_y) = 0;
    kvl::Value wait = (f.Line(6), 20 * f.Self(v_room_speed));
    f.Call(b_alarm_set, 0, wait);
}

// Every block takes a sprite drawn from the random list; the next scramble
// comes 1 to 3 seconds (and a step) later.
// with (objBlock) sprite_index = random_sprite();
// alarm[0] = random(3) * room_speed + 1;
KVL_EVENT(kvl_Object_oSpike_Alarm_0) {
    kvl::Frame f(self, other);
    for ([[maybe_unused]] auto block : f.With(objBlock)) {
        f.Line(1), f.Self(v_sprite_index) = f.Call(kvl_Script_random_sprite);
    }
    kvl::Value r = (f.Line(2), f.Call(b_random, 3));
    kvl::Value wait = r * f.Self(v_room_speed) + 1;
    f.Call(b_alarm_set, 0, wait);
}

KVL_EVENT(kvl_Object_oSpike_Step_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_x) -= f.Self(v_spd);
}

// Touching the wall ends the game after the frame; nothing is saved.
KVL_EVENT(kvl_Object_oSpike_Collision_objPlayer) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_game_end);
}

// The wall in the complement of the flashing background's colour, on about
// one frame in eleven drawn up to 50 pixels aside. The background must be
// in the room: without one the read raises the engine's instance error.
KVL_EVENT(kvl_Object_oSpike_Draw_0) {
    kvl::Frame f(self, other);
    kvl::Value colour = (f.Line(1), 0xFFFFFF - f.Of(objwarnbg, v_color));
    kvl::Value offset = (f.Line(2), 0);
    kvl::Value roll = f.Call(b_irandom, 10);
    if (roll == 0) offset = f.Call(b_irandom_range, -50, 50);
    f.Line(3), f.Call(b_draw_sprite_ext, f.Self(v_sprite_index), 0, f.Self(v_x) + offset, f.Self(v_y), 1, 1, 0,
                      colour, 1);
}
