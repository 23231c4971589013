// objInput, the answer box at the bottom of every level room: the level's
// record from the level table, the typed text it follows, and what Enter
// does with it (the answer, the anti-answer, the codes and command words,
// the farewell words, the room handlers, else the wrong-answer flash).
// docs/floors/game.md ("The answer box and the game manager") says why each
// choice is made.
#include "game/scripts/scripts.h"

using namespace scripts;

namespace {

constexpr double kLengthLimit = 40;  // a typed text holds fewer characters
constexpr double kCodeLimit = 256;   // a last character above it is refused (every answer is ASCII)
constexpr int32_t kWidth = 800, kHeight = 608;
constexpr int32_t kBarTop = 568;      // the bar fills the window's bottom 40 pixels
constexpr int32_t kFlashHeight = 160;  // the red gradient rises this far from the bottom
constexpr int32_t kBarColour = 0x202020;
constexpr double vk_enter = 13;
constexpr int32_t kClosingMusic = 3;  // sound 3, the farewell's
constexpr double pr_trianglestrip = 5;

kvl::Value Lower(kvl::Frame& f, const kvl::Value& v) {
    if (!f.Call(b_is_string, v)) return kvl::Value();
    return f.Call(b_string_lower, v);
}

// The wrong-answer flash: the red gradient at full strength, the cursor
// solid for a second, the box brightening again as after typing.
void Flash(kvl::Frame& f) {
    f.Line(40), f.Self(v_error_gradient_alpha) = 1;
    f.Line(41), f.Self(v_still_time) = 0;
    f.Line(42), f.Self(v_cursor) = "|"_k;
    kvl::Value speed = (f.Line(43), f.Self(v_room_speed));
    f.Call(b_alarm_set, 0, speed);
}

// A code or command that takes the text leaves the box empty.
void ClearTyped(kvl::Frame& f) {
    f.Self(v_keyboard_string) = ""_k;
    f.Self(v_message) = ""_k;
}

// The reply of a room's own handler: err flashes, clr empties the box.
void ApplyReply(kvl::Frame& f, const kvl::Value& reply) {
    if (!f.Call(b_is_struct, reply)) return;
    kvl::Value err = f.Of(reply, v_err), clr = f.Of(reply, v_clr);
    if (f.Line(50), err == true) Flash(f);
    if (f.Line(51), clr == true) f.Self(v_keyboard_string) = ""_k;
}

// A debug word's room, from the room's level record; a record without one
// takes the text as wrong.
void DebugGo(kvl::Frame& f, const CodeLinkVarRef& route) {
    kvl::Value here = f.Self(v_room);
    kvl::Value record = f.Call(kvl_Script_room_prop_get, here);
    kvl::Value target = f.Of(record, route);
    if (target.IsUndefined()) return Flash(f);
    f.Self(v_frozen) = true;
    f.Call(b_room_goto, target);
}

// The farewell words in the dialogue room. At a progress count other than
// 0 the dialogue turns to its "after" table, the closing music plays and the
// count moves on; at 0 the player is sent back, unless the dialogue is
// already at its end.
void Farewell(kvl::Frame& f) {
    kvl::Value here = (f.Line(60), f.Self(v_room));
    kvl::Value count = f.Call(kvl_Script_room_count_get, here);
    kvl::Value dialogue = f.Call(b_instance_exists, objDialogue);
    if (f.Line(61), count != 0) {
        kvl::Value track = kvl::Global(analytics::v_tally_track);
        f.CallMethod(track, "Farewell"_k);
        if (f.Line(62), dialogue) {
            f.Of(objDialogue, v_csv_name) = "after"_k;
            for ([[maybe_unused]] auto target : f.With(objDialogue)) f.Call(b_event_user, 0);
        }
        f.Line(63), f.Call(b_audio_stop_all);
        kvl::Value music = AssetRef(REFTYPE_SOUND, kClosingMusic);
        if (f.Call(b_audio_exists, music)) f.Call(b_audio_play_sound, music, 0, false);
        kvl::Value next = (f.Line(64), f.Call(b_max, count, 0));
        f.Call(kvl_Script_room_count_set, here, next + 1);
        return;
    }
    if (f.Line(66), dialogue) {
        kvl::Value table = f.Of(objDialogue, v_csv_name);
        if (table == "after"_k) return;
    }
    f.Line(67), f.Call(b_event_user, 1);
}

// Enter, in this order: an empty text does nothing; the answer (in any
// case); the anti-answer (a text in any case, or a method given the text as
// typed); the codes of rooms 28 and 1 (as typed); the debug words; the
// command words; the farewell words; the handlers of rooms 29 and 8; else
// the flash, the text kept.
void Submit(kvl::Frame& f) {
    kvl::Value text = (f.Line(10), f.Self(v_message));
    if (text == ""_k) return;
    kvl::Value typed = Lower(f, text);
    kvl::Value answer = (f.Line(11), Lower(f, f.Self(v_answer)));
    if (!answer.IsUndefined() && typed == answer) {
        f.Call(b_event_user, 0);
        return;
    }
    kvl::Value anti = (f.Line(12), f.Self(v_anti_answer));
    if (f.Call(b_is_method, anti)) {
        kvl::Value yes = f.CallMethod(anti, text);
        if (yes == true) {
            f.Call(b_event_user, 1);
            return;
        }
    } else {
        kvl::Value antiTyped = Lower(f, anti);
        if (!antiTyped.IsUndefined() && typed == antiTyped) {
            f.Line(13), f.Call(b_event_user, 1);
            return;
        }
    }
    kvl::Value here = (f.Line(15), f.Self(v_room));
    if (here == RoomRef(rTree) && text == "mevirak"_k) {
        if (f.Call(b_instance_exists, objTree)) f.Of(objTree, v_debug) = true;
        return ClearTyped(f);
    }
    if (f.Line(16), here == RoomRef(rAchievement) && text == "KQTV"_k) {
        if (f.Call(b_instance_exists, objSpeedchange)) f.Of(objSpeedchange, v_debug) = true;
        return ClearTyped(f);
    }
    if (f.Line(18), f.Self(v_debug_mode)) {
        if (typed == "rnext"_k) return DebugGo(f, v_rnext);
        if (typed == "rprev"_k) return DebugGo(f, v_rbefore);
        if (typed == "save"_k) {
            f.Line(19), f.Call(kvl_Script_save_game);
            return ClearTyped(f);
        }
    }
    if (f.Line(21), typed == "tips"_k) {
        f.Call(b_keyboard_clear, vk_enter);
        kvl::Value shown = f.Call(b_instance_exists, objTip);
        if (!shown) {
            kvl::Value tip = (f.Line(22), f.Call(kvl_Script_instance_create, 0, 0, objTip));
            f.Line(23), f.Of(tip, v_group_number) = f.Self(v_group_number);
        }
        return;
    }
    if (f.Line(25), typed == "restart"_k) {
        f.Self(v_frozen) = true;
        f.Call(b_room_restart);
        return;
    }
    if (f.Line(26), typed == "console"_k && kvl::Global(v_console_input)) {
        f.Call(kvl_Script_switch_console, 1);
        return;
    }
    if (f.Line(27), typed == "lifeline"_k && here == RoomRef(rMouse)) {
        f.Self(v_frozen) = true;
        f.Call(kvl_Script_console_next_level, RoomRef(rHangman));
        return;
    }
    kvl::Value rin = (f.Line(29), f.Call(b_instance_exists, objRin));
    if (rin && (typed == "sayonara"_k || typed == "sayounara"_k || typed == "farewell"_k)) return Farewell(f);
    // The levels' own handlers, in their rooms; a stub room without one
    // takes the text as wrong.
    if (f.Line(31), here == RoomRef(rTutorialFirst) && f.Call(b_instance_exists, objTutorial_I)) {
        kvl::Value reply = f.CallMember(objTutorial_I, v_input_fun, text);
        return ApplyReply(f, reply);
    }
    if (f.Line(33), here == RoomRef(rHangman) && f.Call(b_instance_exists, objHangman)) {
        kvl::Value reply = f.CallMember(objHangman, v_input_respond, text);
        return ApplyReply(f, reply);
    }
    f.Line(35), Flash(f);
}

}  // namespace

// room_prop = room_prop_get(room);
// answer = room_prop.answer; anti_answer = room_prop.anti_answer;
// rnext = room_prop.rnext; rbefore = room_prop.rbefore;
// anti_file = room_prop.anti_file; anti_csv = room_prop.anti_csv;
// message = ""; keyboard_string = "";
// still_time = 0; group_number = -1; error_gradient_alpha = 0;
// cursor = "|"; alarm[0] = room_speed / 2; frozen = false; box_alpha = 1;
// The typed text of the room before (its answer) is not carried into the
// next level's box.
KVL_EVENT(kvl_Object_objInput_Create_0) {
    kvl::Frame f(self, other);
    kvl::Value here = (f.Line(1), f.Self(v_room));
    f.Self(v_room_prop) = f.Call(kvl_Script_room_prop_get, here);
    kvl::Value record = (f.Line(2), f.Self(v_room_prop));
    f.Self(v_answer) = f.Of(record, v_answer);
    f.Self(v_anti_answer) = f.Of(record, v_anti_answer);
    f.Line(3), f.Self(v_rnext) = f.Of(record, v_rnext);
    f.Self(v_rbefore) = f.Of(record, v_rbefore);
    f.Line(4), f.Self(v_anti_file) = f.Of(record, v_anti_file);
    f.Self(v_anti_csv) = f.Of(record, v_anti_csv);
    f.Line(5), f.Self(v_message) = ""_k;
    f.Self(v_keyboard_string) = ""_k;
    f.Line(6), f.Self(v_still_time) = 0;
    f.Self(v_group_number) = -1;
    f.Self(v_error_gradient_alpha) = 0;
    f.Line(7), f.Self(v_cursor) = "|"_k;
    kvl::Value speed = f.Self(v_room_speed);
    f.Call(b_alarm_set, 0, speed / 2);
    f.Self(v_frozen) = false;
    f.Self(v_box_alpha) = 1;
}

// While not frozen the box follows the typed text: taken while it is
// shorter than 40 characters and its last character is no code above 256,
// otherwise the typed text is set back to the box's. The flash fades over a
// second; after five seconds without typing the box dims to 0.3.
KVL_EVENT(kvl_Object_objInput_Step_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Self(v_frozen)) return;
    kvl::Value typed = (f.Line(2), f.Self(v_keyboard_string));
    kvl::Value n = f.Call(b_string_length, typed);
    bool take = static_cast<bool>(n < kLengthLimit);
    if (take && n > 0) {
        kvl::Value code = f.Call(b_string_ord_at, typed, n);
        take = static_cast<bool>(code <= kCodeLimit);
    }
    kvl::Value before = f.Call(b_string_length, f.Self(v_message));
    kvl::Value still = (f.Line(3), f.Self(v_still_time) + 1);
    if (take && n != before) still = 0;
    f.Self(v_still_time) = still;
    if (f.Line(4), take) f.Self(v_message) = typed;
    else f.Self(v_keyboard_string) = f.Self(v_message);
    kvl::Value speed = (f.Line(5), f.Self(v_room_speed));
    kvl::Value faded = f.Self(v_error_gradient_alpha) - 1 / speed;
    f.Self(v_error_gradient_alpha) = f.Call(b_max, faded, 0);
    kvl::Value aim = (f.Line(6), f.Self(v_still_time) < speed * 5 ? kvl::Value(1) : kvl::Value(0.3));
    kvl::Value alpha = f.Self(v_box_alpha);
    f.Self(v_box_alpha) = alpha + (aim - alpha) * 0.1;
}

// Enter, while not frozen.
KVL_EVENT(kvl_Object_objInput_KeyPress_13) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Self(v_frozen)) return;
    Submit(f);
}

// User Defined 0: the level is cleared, through the console.
// frozen = true; console_next_level(rnext);
KVL_EVENT(kvl_Object_objInput_Other_10) {
    kvl::Frame f(self, other);
    kvl::Value target = (f.Line(1), f.Self(v_rnext));
    if (target.IsUndefined()) {
        f.Call(b_show_debug_message, "Driftglass: the answer box has no room to go on to"_k);
        return;
    }
    f.Line(2), f.Self(v_frozen) = true;
    f.Line(3), f.Call(kvl_Script_console_next_level, target);
}

// User Defined 1: the anti route, back through the console; the room it
// leads to may hand the player a console file as the punishment.
// frozen = true;
// console_before_level(rbefore);
// var props = room_prop_get(rbefore);
// if (!is_undefined(props.anti_file) && props.anti_file != "") console_add_file(props.anti_file, props.anti_csv);
// objGameManager.punished = true;
KVL_EVENT(kvl_Object_objInput_Other_11) {
    kvl::Frame f(self, other);
    kvl::Value target = (f.Line(1), f.Self(v_rbefore));
    if (target.IsUndefined()) {
        f.Call(b_show_debug_message, "Driftglass: the answer box has no room to go back to"_k);
        return;
    }
    f.Line(2), f.Self(v_frozen) = true;
    f.Line(3), f.Call(kvl_Script_console_before_level, target);
    kvl::Value props = (f.Line(4), f.Call(kvl_Script_room_prop_get, target));
    kvl::Value file = (f.Line(5), f.Of(props, v_anti_file));
    if (!file.IsUndefined() && file != ""_k) {
        kvl::Value csv = f.Of(props, v_anti_csv);
        f.Call(kvl_Script_console_add_file, file, csv);
    }
    if (f.Line(6), f.Call(b_instance_exists, objGameManager)) f.Of(objGameManager, v_punished) = true;
}

// Alarm 0: the cursor blinks every half second.
KVL_EVENT(kvl_Object_objInput_Alarm_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Self(v_cursor) == "|"_k) f.Self(v_cursor) = ""_k;
    else f.Self(v_cursor) = "|"_k;
    kvl::Value speed = (f.Line(2), f.Self(v_room_speed));
    f.Call(b_alarm_set, 0, speed / 2);
}

// Drawn over the window's bottom: the flash's red gradient (strongest at the
// bottom edge), the bar, then the typed text and its cursor in the runner's
// font, all at the box's opacity.
KVL_EVENT(kvl_Object_objInput_Draw_64) {
    kvl::Frame f(self, other);
    kvl::Value alpha = (f.Line(1), f.Self(v_box_alpha));
    kvl::Value flash = f.Self(v_error_gradient_alpha);
    if (f.Line(2), flash > 0) {
        f.Call(b_draw_primitive_begin, pr_trianglestrip);
        f.Call(b_draw_vertex_colour, 0, kHeight - kFlashHeight, kRed, 0);
        f.Call(b_draw_vertex_colour, kWidth, kHeight - kFlashHeight, kRed, 0);
        f.Call(b_draw_vertex_colour, 0, kHeight, kRed, flash);
        f.Call(b_draw_vertex_colour, kWidth, kHeight, kRed, flash);
        f.Call(b_draw_primitive_end);
    }
    f.Line(3), f.Call(b_draw_set_alpha, alpha * 0.85);
    f.Call(b_draw_set_colour, kBarColour);
    f.Call(b_draw_rectangle, 0, kBarTop, kWidth, kHeight, false);
    f.Line(4), f.Call(b_draw_set_alpha, alpha);
    f.Call(b_draw_set_font, -1);
    f.Call(b_draw_set_colour, kWhite);
    kvl::Value line = "> "_k + f.Self(v_message) + f.Self(v_cursor);
    f.Call(b_draw_text, 16, kBarTop + 12, line);
    f.Line(5), f.Call(b_draw_set_alpha, 1);
}
