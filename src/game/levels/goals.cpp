// The platform rooms' goal flags. objEnd goes on to the room its room
// settings name (through the console), or fails the level when it is the
// failing flag; objEndB awards one of two achievements, by whether the
// player can still jump, and puts the player back at the start.
#include "game/scripts/scripts.h"

using namespace scripts;

namespace {

constexpr int32_t kGoalSound = 17;
constexpr int32_t kSolved = 2, kCheater = 4;  // the achievements objEndB awards

// roomTo = -1; antirT = -1;
void NoRooms(kvl::Frame& f) {
    f.Line(1), f.Self(v_roomTo) = -1;
    f.Line(2), f.Self(v_antirT) = -1;
}

// with (objAchievementManager) if (achi_clear[i] == 0) {
//     achi_clear[i] = 1; scrAchievementShow(achi_name[i], achi_text[i], achi_spr[i]);
// }
void Award(kvl::Frame& f, int32_t i) {
    for ([[maybe_unused]] auto manager : f.With(objAchievementManager)) {
        kvl::Value clear = (f.Line(4), f.Self(v_achi_clear));
        if (kvl::At(clear, i) != 0) continue;
        f.Line(5), f.SelfAt(v_achi_clear, i) = 1;
        kvl::Value sprite = (f.Line(6), kvl::At(f.Self(v_achi_spr), i));
        kvl::Value text = kvl::At(f.Self(v_achi_text), i);
        kvl::Value name = kvl::At(f.Self(v_achi_name), i);
        f.Call(kvl_Script_scrAchievementShow, name, text, sprite);
    }
}

}  // namespace

KVL_EVENT(kvl_Object_objEnd_PreCreate_0) {
    kvl::Frame f(self, other);
    NoRooms(f);
}

// A flag whose room settings name neither room is missing them: the game
// ends with the error.
KVL_EVENT(kvl_Object_objEnd_Collision_objPlayer) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Self(v_roomTo) != -1 && f.Self(v_antirT) == -1) {
        f.Call(kvl_Script_console_next_level, f.Self(v_roomTo));
    } else if (f.Line(2), f.Self(v_antirT) != -1) {
        for ([[maybe_unused]] auto box : f.With(objInput)) f.Line(3), f.Call(b_event_user, 1);
    } else {
        f.Line(5), f.Call(b_show_error, "Room not decided."_k, true);
    }
}

KVL_EVENT(kvl_Object_objEndB_PreCreate_0) {
    kvl::Frame f(self, other);
    NoRooms(f);
}

// The goal sound; a player that can still jump solves the level, one that
// cannot has cheated: the answer box then holds "done." as its anti-answer,
// typed, so the next Enter fails the level. The player starts again.
KVL_EVENT(kvl_Object_objEndB_Collision_objPlayer) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_audio_play_sound, AssetRef(REFTYPE_SOUND, kGoalSound), 0, false);
    if (f.Line(2), f.Of(objPlayer, v_jump_speed) > 1) {
        Award(f, kSolved);
    } else {
        f.Line(3), Award(f, kCheater);
        f.Line(7), f.Call(b_audio_stop_all);
        f.Line(8), f.Of(objInput, v_answer) = "uhbp(*131udBfzgou"_k;
        f.Line(9), f.Of(objInput, v_anti_answer) = "done."_k;
        f.Line(10), f.Self(v_keyboard_string) = "done."_k;
    }
    f.Line(12), f.Call(b_instance_destroy, objPlayer);
    for ([[maybe_unused]] auto start : f.With(objStart)) {
        f.Line(13), f.Call(kvl_Script_instance_create, f.Self(v_x), f.Self(v_y), objPlayer);
    }
}

// The platform level's flags' instance settings take their rooms from the
// level's record: the one the jump reaches goes on, the easy one fails the
// level.
// roomTo = room_prop_get(room).rnext;
KVL_EVENT(kvl_RoomCC_rPlatformer_goal_Create) {
    kvl::Frame f(self, other);
    kvl::Value here = (f.Line(1), f.Self(v_room));
    kvl::Value record = f.Call(kvl_Script_room_prop_get, here);
    f.Self(v_roomTo) = f.Of(record, v_rnext);
}

// antirT = room_prop_get(room).rbefore;
KVL_EVENT(kvl_RoomCC_rPlatformer_fail_Create) {
    kvl::Frame f(self, other);
    kvl::Value here = (f.Line(1), f.Self(v_room));
    kvl::Value record = f.Call(kvl_Script_room_prop_get, here);
    f.Self(v_antirT) = f.Of(record, v_rbefore);
}
