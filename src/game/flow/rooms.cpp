// The rooms' creation code. The rooms that hold only the answer box (4, 22,
// 27 with its test object, 0 and 7 with their managers) say in the log that
// they start; a room whose level objects would clear it can take "done" at
// once (level_stub_goal, which no room of the game uses now).
// Some rooms set their routes here: the first tutorial's answer, the
// console file played in room 0, the dialogue room's way on, the rooms that
// lead back to the room before them, the secret room's way out and the demo's
// end. Room creation code runs after the room's instances are created and
// before its Room Start. docs/floors/game.md ("The room map") lists them.
#include "game/scripts/scripts.h"

using namespace scripts;

namespace {

// show_debug_message("Driftglass: " + room_get_name(room) + " starts");
void StartLine(kvl::Frame& f) {
    kvl::Value here = (f.Line(1), f.Self(v_room));
    kvl::Value name = f.Call(b_room_get_name, here);
    f.Call(b_show_debug_message, "Driftglass: "_k + name + " starts"_k);
}

// The answer box's variable, set when the room holds a box.
void SetInput(kvl::Frame& f, const CodeLinkVarRef& name, const kvl::Value& value) {
    if (f.Call(b_instance_exists, objInput)) f.Of(objInput, name) = value;
}

void PlaceholderGoal(kvl::Frame& f) { f.Line(2), SetInput(f, v_answer, "done"_k); }

// objInput.rnext = prev_room_get();
kvl::Value WayBack(kvl::Frame& f) {
    kvl::Value before = (f.Line(3), f.Call(kvl_Script_prev_room_get));
    SetInput(f, v_rnext, before);
    return before;
}

}  // namespace

// A room of the answer box alone: it says that it starts.
KVL_EVENT(kvl_RoomCC_level_stub_Create) {
    kvl::Frame f(self, other);
    StartLine(f);
}

// A level its objects clear, without them: "done" clears it.
// objInput.answer = "done";
KVL_EVENT(kvl_RoomCC_level_stub_goal_Create) {
    kvl::Frame f(self, other);
    StartLine(f);
    PlaceholderGoal(f);
}

// The first tutorial ends by asking for "start".
// objInput.answer = "start";
KVL_EVENT(kvl_RoomCC_rTutorialFirst_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_show_debug_message, "Driftglass: rTutorialFirst plays the first tutorial"_k);
    f.Line(2), SetInput(f, v_answer, "start"_k);
}

// The anti route of room 4 ends here: the console plays the file the player
// was just given, whose last row leads to room 25.
// switch_console(2);
// console_play_dialogue(room_prop_get(room).anti_csv, true);
KVL_EVENT(kvl_RoomCC_r000_Create) {
    kvl::Frame f(self, other);
    StartLine(f);
    f.Line(2), f.Call(kvl_Script_switch_console, 2);
    kvl::Value here = (f.Line(3), f.Self(v_room));
    kvl::Value record = f.Call(kvl_Script_room_prop_get, here);
    kvl::Value table = f.Of(record, v_anti_csv);
    f.Call(kvl_Script_console_play_dialogue, table, true);
}

// The dialogue room's way on is the second chapter's first room.
// objInput.rbefore = rn001;
KVL_EVENT(kvl_RoomCC_rGal_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_show_debug_message, "Driftglass: rGal plays its dialogue"_k);
    f.Line(2), SetInput(f, v_rbefore, RoomRef(rn001));
}

// The warning room, the tree and the null room lead back to the room before
// them (the warning room's door too); the warning room takes "done" (the tree
// writes it into the box itself when it has grown), the null room "null".
// objInput.rnext = prev_room_get(); with (objDoor) rnext = prev_room_get();
// The spike wall reaching the door first fails the level: back to room 13.
// objInput.rbefore = rn001;
KVL_EVENT(kvl_RoomCC_rWarning_Create) {
    kvl::Frame f(self, other);
    kvl::Value name = (f.Line(1), f.Call(b_room_get_name, f.Self(v_room)));
    f.Call(b_show_debug_message, "Driftglass: "_k + name + " starts"_k);
    PlaceholderGoal(f);
    kvl::Value before = WayBack(f);
    for ([[maybe_unused]] auto door : f.With(objDoor)) f.Line(4), f.Self(v_rnext) = before;
    f.Line(5), SetInput(f, v_rbefore, RoomRef(rn001));
}

KVL_EVENT(kvl_RoomCC_rTree_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_show_debug_message, "Driftglass: rTree grows its tree"_k);
    WayBack(f);
}

// objInput.answer = "null"; objInput.rnext = prev_room_get();
KVL_EVENT(kvl_RoomCC_rNull_Create) {
    kvl::Frame f(self, other);
    StartLine(f);
    f.Line(2), SetInput(f, v_answer, "null"_k);
    WayBack(f);
}

// The secret room, reached from a save file that could not be read: ten
// seconds later the console plays "con_secret" and goes on to room 4.
// call_later(10, time_source_units_seconds, function() {
//     switch_console(2);
//     console_play_dialogue("con_secret", true);
//     objConsole.csv_room_goto = rCup;
// });
KVL_EVENT(kvl_RoomCC_rSecret_Create) {
    kvl::Frame f(self, other);
    constexpr double time_source_units_seconds = 0;
    f.Line(1), f.Call(b_show_debug_message, "Driftglass: rSecret shows its text"_k);
    kvl::Value later = (f.Line(2), f.Method(kvl_Script_rSecret_leave));
    f.Call(b_call_later, 10, time_source_units_seconds, later);
}

KVL_SCRIPT(kvl_Script_rSecret_leave) {
    kvl::Frame f(self, other, result);
    f.Line(3), f.Call(kvl_Script_switch_console, 2);
    f.Line(4), f.Call(kvl_Script_console_play_dialogue, "con_secret"_k, true);
    f.Line(5), f.Of(objConsole, v_csv_room_goto) = RoomRef(rCup);
    return f.Return();
}

// The demo's end grants the console and hands the player "readme.txt",
// whose table leads to the dialogue room; once: a file the list holds is
// not given again.
// global.console_input = true;
// if (!(a file named "readme.txt" in global.map_file)) console_add_file("readme.txt", "con_readme");
KVL_EVENT(kvl_RoomCC_rdemoend_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_show_debug_message, "Driftglass: rdemoend rolls its lines"_k);
    f.Line(2), kvl::Global(v_console_input) = true;
    kvl::Value files = (f.Line(3), kvl::Global(v_map_file));
    for (kvl::Value i = 0; i < kvl::Length(files); i += 1) {
        kvl::Value name = f.Of(kvl::At(files, i), v_name);
        if (name == "readme.txt"_k) return;
    }
    f.Line(4), f.Call(kvl_Script_console_add_file, "readme.txt"_k, "con_readme"_k);
}

namespace {

// A rolling text's lines and the seconds from one fade-out to the next, as
// its room gives them; both alarms armed.
void RollLines(kvl::Frame& f, std::initializer_list<const char*> lines, std::initializer_list<double> delays,
               double start) {
    f.Line(1), f.Self(v_text_number) = static_cast<double>(lines.size());
    f.Line(2), f.Self(v_text) = f.Array();
    int32_t i = 0;
    for (const char* line : lines) f.SelfAt(v_text, i++) = kvl::String(line);
    f.Line(3), f.Self(v_delay_time) = f.Array();
    i = 0;
    for (double d : delays) f.SelfAt(v_delay_time, i++) = d;
    f.Line(4), f.Call(b_alarm_set, 0, start);
    f.Line(5), f.Call(b_alarm_set, 1, start);
}

}  // namespace

// The demo's end: three lines after an empty one, from the first step.
KVL_EVENT(kvl_RoomCC_rdemoend_1_Create) {
    kvl::Frame f(self, other);
    RollLines(f, {"", "This is where the demo ends.", "Thank you for playing Driftglass.",
                  "Open the console: a file is waiting for you."},
              {1, 4, 4, 2}, 1);
}

// The first tutorial level rolls its lines; "2" leads back to room 4.
KVL_EVENT(kvl_RoomCC_rt01_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_show_debug_message, "Driftglass: rt01 rolls its lines"_k);
}

// The first tutorial level: sixteen lines after ten seconds, the last a
// question the answer box takes.
KVL_EVENT(kvl_RoomCC_rt01_1_Create) {
    kvl::Frame f(self, other);
    RollLines(f,
              {"", "Welcome to the first tutorial.", "Every level asks for one word.",
               "You type it into the box at the bottom.", "Enter sends it.", "The right word takes you on.",
               "A wrong word only flashes the box.", "Some words take you back instead.",
               "Those leave a file in the console.", "Files can be read once the console is yours.",
               "Levels hide their words in plain sight.", "Look at everything twice.",
               "Counting helps more often than you think.", "This text, for example, has a number in it.",
               "Two is that number.", "So: how many words does a level ask for, plus one?"},
              {4, 4, 4, 4, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 6}, 600);
}

// The secret room's text, in white.
KVL_EVENT(kvl_RoomCC_rSecret_0_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_text) = "WOWOW You Win ! WOWOW"_k;
    f.Line(2), f.Self(v_color) = kWhite;
}

// The secret room's screen look: a rounder, greener tube than the console's.
KVL_EVENT(kvl_RoomCC_rSecret_1_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_crtDistortion) = 0.3;
    f.Line(2), f.Self(v_crtScanline) = 0.4;
    f.Line(3), f.Self(v_crtTint) = 0.5;
    f.Line(4), f.Self(v_crtVignette) = 0.3;
}
