// The second chapter's rooms: the managers of the walking room, the escape
// room and the last room (which plays the ending), the signs, the end room's
// text, and the instance settings and creation code of rooms 13 to 19.
// Forward through the chapter is the anti route: the level table's `rbefore`
// is each room's next room and `rnext` leads back to room 4.
#include "game/scripts/scripts.h"

using namespace scripts;

namespace {

constexpr int32_t kDoorSprite = 27, kSignFont = 6, kEndFont = 5;
constexpr double fa_center = 1, fa_top = 0;
constexpr int32_t kWalkOk = 15920050, kWalkWrong = 170;

// with (objDoor5) repaired = value;   (reaches objDoorE, its child)
void Repair(kvl::Frame& f, bool value) {
    for ([[maybe_unused]] auto door : f.With(objDoor5)) f.Self(v_repaired) = value;
}

// The level record's room of the current room: its rnext or rbefore.
kvl::Value RecordRoom(kvl::Frame& f, const CodeLinkVarRef& which) {
    kvl::Value record = f.Call(kvl_Script_room_prop_get, f.Self(v_room));
    return f.Of(record, which);
}

// The ending's table by its number: 1 "nend_A", 2 "nend_B", else "nend_C".
kvl::Value EndingTable(const kvl::Value& n) {
    if (n == 1) return "nend_A"_k;
    if (n == 2) return "nend_B"_k;
    return "nend_C"_k;
}

// show_debug_message("Driftglass: " + room_get_name(room) + " starts");
void RoomLine(kvl::Frame& f) {
    kvl::Value name = (f.Line(1), f.Call(b_room_get_name, f.Self(v_room)));
    f.Call(b_show_debug_message, "Driftglass: "_k + name + " starts"_k);
}

}  // namespace

// ---- objn05mng: the walking room's manager

// if (instance_exists(objPlayer)) {
//     var l = objPlayer.trans_list;
//     var ok = string_copy(l, string_length(l) - 7, 8) == "rlrllrlr";
//     objDoor5.repaired = ok; tcol = ok ? 15920050 : 170;
// }
KVL_EVENT(kvl_Object_objn05mng_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_tcol) = kWalkWrong;
}

KVL_EVENT(kvl_Object_objn05mng_Step_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), !f.Call(b_instance_exists, objPlayer)) return;
    kvl::Value walk = (f.Line(2), f.Of(objPlayer, v_trans_list));
    kvl::Value n = f.Call(b_string_length, walk);
    // A walk shorter than the pattern cannot end with it.
    const bool ok = n >= 8 && f.Call(b_string_copy, walk, n - 7, 8) == "rlrllrlr"_k;
    f.Line(3), Repair(f, ok);
    f.Line(4), f.Self(v_tcol) = ok ? kWalkOk : kWalkWrong;
}

// The walk's last eight turns, in the manager's colour, at the top left.
KVL_EVENT(kvl_Object_objn05mng_Draw_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), !f.Call(b_instance_exists, objPlayer)) return;
    kvl::Value walk = f.Of(objPlayer, v_trans_list);
    kvl::Value n = f.Call(b_string_length, walk);
    kvl::Value from = n > 8 ? n - 7 : kvl::Value(1);
    kvl::Value last = f.Call(b_string_copy, walk, from, 8);
    f.Line(2), f.Call(b_draw_set_font, AssetRef(REFTYPE_FONT, kSignFont));
    f.Call(b_draw_set_halign, 0);
    f.Call(b_draw_set_valign, 0);
    f.Line(3), f.Call(b_draw_set_colour, f.Self(v_tcol));
    f.Line(4), f.Call(b_draw_text, 20, 20, last);
}

// ---- objn06mng: Escape repairs the door

KVL_EVENT(kvl_Object_objn06mng_KeyPress_27) {
    kvl::Frame f(self, other);
    f.Line(1), Repair(f, true);
}

// ---- objn07mng: the last room, Q repairs the door; the ending

// if (room_count_get(room) == -1) { instance_destroy(objDoorE); instance_destroy(objStart); replay = true; }
KVL_EVENT(kvl_Object_objn07mng_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_started) = false;
    f.Line(2), f.Self(v_replay) = false;
    if (f.Line(3), f.Call(kvl_Script_room_count_get, f.Self(v_room)) == -1) {
        f.Line(4), f.Call(b_instance_destroy, objDoorE);
        f.Line(5), f.Call(b_instance_destroy, objStart);
        f.Line(6), f.Self(v_replay) = true;
    }
}

KVL_EVENT(kvl_Object_objn07mng_KeyPress_81) {
    kvl::Frame f(self, other);
    f.Line(1), Repair(f, true);
}

// Once the last door is gone: the answer typed picks the ending ("yes" A,
// "no" B, anything else C), which is stored under "nend" of the room
// counts, the ending is marked reached and the room's count set to -1, the
// game saved; a replay (the room entered after the ending) plays the stored
// one. The console plays it and goes to the end room.
KVL_EVENT(kvl_Object_objn07mng_Step_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Self(v_started) || f.Call(b_instance_exists, objDoorE)) return;
    f.Line(2), f.Self(v_started) = true;
    kvl::Value n;
    if (f.Line(3), f.Self(v_replay)) {
        kvl::Value counts = kvl::Global(v_room_count);
        n = f.Call(b_variable_struct_exists, counts, "nend"_k) ? f.Call(b_variable_struct_get, counts, "nend"_k)
                                                               : kvl::Value(3);
    } else {
        kvl::Value typed = (f.Line(5), f.Call(b_instance_exists, objInput)) ? f.Of(objInput, v_message) : ""_k;
        n = typed == "yes"_k ? kvl::Value(1) : typed == "no"_k ? kvl::Value(2) : kvl::Value(3);
        f.Line(6), f.Call(b_variable_struct_set, kvl::Global(v_room_count), "nend"_k, n);
        f.Line(7), kvl::Global(v_goto_nend) = true;
        f.Line(8), f.Call(kvl_Script_room_count_set, f.Self(v_room), -1);
        f.Line(9), f.Call(kvl_Script_save_game);
    }
    f.Line(10), f.Call(b_show_debug_message, "Driftglass: the ending "_k + EndingTable(n) + " plays"_k);
    f.Line(11), f.Call(kvl_Script_switch_console, 2);
    f.Line(12), f.Call(kvl_Script_console_play_dialogue, EndingTable(n), true);
    f.Line(13), f.Of(objConsole, v_csv_room_goto) = RoomRef(rEnd);
}

// ---- objSign: a line of text its room gives

KVL_EVENT(kvl_Object_objSign_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_text) = ""_k;
}

KVL_EVENT(kvl_Object_objSign_Draw_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_draw_set_font, AssetRef(REFTYPE_FONT, kSignFont));
    f.Call(b_draw_set_halign, 0);
    f.Call(b_draw_set_valign, 0);
    f.Line(2), f.Call(b_draw_set_colour, kWhite);
    f.Line(3), f.Call(b_draw_text, f.Self(v_x), f.Self(v_y), f.Self(v_text));
}

// ---- objTheEnd: "End." and the ending's letter

KVL_EVENT(kvl_Object_objTheEnd_Draw_0) {
    kvl::Frame f(self, other);
    kvl::Value counts = kvl::Global(v_room_count);
    kvl::Value n = f.Call(b_variable_struct_exists, counts, "nend"_k) ? f.Call(b_variable_struct_get, counts, "nend"_k)
                                                                     : kvl::Value(0);
    kvl::Value letter = n == 1 ? "A"_k : n == 2 ? "B"_k : n == 3 ? "C"_k : ""_k;
    f.Line(1), f.Call(b_draw_set_font, AssetRef(REFTYPE_FONT, kEndFont));
    f.Call(b_draw_set_halign, fa_center);
    f.Call(b_draw_set_valign, fa_top);
    f.Line(2), f.Call(b_draw_set_colour, kWhite);
    f.Line(3), f.Call(b_draw_text, f.Self(v_x), f.Self(v_y), "End."_k);
    f.Line(4), f.Call(b_draw_text, f.Self(v_x), f.Self(v_y) + 40, letter);
    f.Line(5), f.Call(b_draw_set_halign, 0);
}

// ---- the rooms' instance settings and creation code

// The flag of room 13 leads back (rnext, room 4); the door-looking goal
// takes the anti route on.
KVL_EVENT(kvl_RoomCC_rn001_flag_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_roomTo) = RecordRoom(f, v_rnext);
}

KVL_EVENT(kvl_RoomCC_rn001_door_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_antirT) = RecordRoom(f, v_rbefore);
    f.Line(2), f.Self(v_sprite_index) = AssetRef(REFTYPE_SPRITE, kDoorSprite);
}

KVL_EVENT(kvl_RoomCC_rn002_sign_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_text) = "Rule 2: think. If you cannot, find a way.\nEither way, twice."_k;
}

// rn003's goal: roomTo = rn004.
KVL_EVENT(kvl_RoomCC_rn003_goal_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_roomTo) = RoomRef(rn004);
}

// rn004's warp: roomTo = rn005; its floor is long blocks.
KVL_EVENT(kvl_RoomCC_rn004_warp_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_roomTo) = RoomRef(rn005);
}

KVL_EVENT(kvl_RoomCC_rn004_floor_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_image_xscale) = 25;
}

// The chapter's rooms and the end room say in the log that they start.
KVL_EVENT(kvl_RoomCC_level_chapter_Create) {
    kvl::Frame f(self, other);
    RoomLine(f);
}

// The long room's view follows the player, kept in its middle.
KVL_EVENT(kvl_RoomCC_rn004_Create) {
    kvl::Frame f(self, other);
    RoomLine(f);
    kvl::Value camera = (f.Line(1), f.Call(b_view_get_camera, 0));
    f.Line(2), f.Call(b_camera_set_view_border, camera, 400, 304);
    if (f.Line(3), f.Call(b_instance_exists, objPlayer)) f.Call(b_camera_set_view_target, camera, f.Of(objPlayer, v_id));
}

KVL_EVENT(kvl_RoomCC_rn005_door_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_rnext) = RoomRef(rn006);
}

KVL_EVENT(kvl_RoomCC_rn006_door_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_rnext) = RoomRef(rnend);
}

KVL_EVENT(kvl_RoomCC_rnend_sign_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_text) = "Will you come back? Type your answer, then open the door."_k;
}
