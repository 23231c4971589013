// objInit, the start-up object of the start-up room (room 9): its Create
// gives the progress globals their defaults, loads the CSV tables and makes
// the creator's name; its Alarm 0 loads the save file and starts play (the
// debug room, the ending, or the console's boot lines and then the first
// room).
#include "game/scripts/scripts.h"

using namespace scripts;

// randomize();
// global.save_file_name = "Congrat_this_is_your_save_file_and_you_can_delete_it_right_now";
// global.start_room = rCup;
// global.console_CRT = true;
// global.console_input = false;
// global.console_language = "chn";
// global.low_vfx = 0;
// global.goto_nend = false;
// global.map_file = [];
// global.room_count = {};
// global.tutorial_count = {};
// global.map_csv = load_all_csv();
// global.creator_name = gen_name();
// var key = environment_get_variable("DRIFTGLASS_ANALYTICS_KEY");
// if (key != "") {
//     var url = environment_get_variable("DRIFTGLASS_ANALYTICS_URL");
//     tally_init(key, url != "" ? { base_url: url } : undefined);
// }
// alarm[0] = 1;
KVL_EVENT(kvl_Object_objInit_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_randomize);
    f.Line(2), kvl::Global(v_save_file_name) = "Congrat_this_is_your_save_file_and_you_can_delete_it_right_now"_k;
    f.Line(3), kvl::Global(v_start_room) = RoomRef(rCup);
    f.Line(4), kvl::Global(v_console_CRT) = true;
    f.Line(5), kvl::Global(v_console_input) = false;
    f.Line(6), kvl::Global(v_console_language) = "chn"_k;
    f.Line(7), kvl::Global(v_low_vfx) = 0;
    f.Line(8), kvl::Global(v_goto_nend) = false;
    f.Line(9), kvl::Global(v_map_file) = f.Array();
    f.Line(10), kvl::Global(v_room_count) = f.Struct();
    f.Line(11), kvl::Global(v_tutorial_count) = f.Struct();
    f.Line(12), kvl::Global(v_map_csv) = f.Call(kvl_Script_load_all_csv);
    f.Line(13), kvl::Global(v_creator_name) = f.Call(kvl_Script_gen_name);
    // Usage analytics start only with a key the player's environment gives
    // (no key is built in); where events may go is the library's business.
    kvl::Value key = (f.Line(14), f.Call(b_environment_get_variable, "DRIFTGLASS_ANALYTICS_KEY"_k));
    if (f.Line(15), key != ""_k) {
        kvl::Value url = (f.Line(16), f.Call(b_environment_get_variable, "DRIFTGLASS_ANALYTICS_URL"_k));
        kvl::Value config;
        if (f.Line(17), url != ""_k) config = f.Struct(analytics::v_base_url, url);
        kvl::Value init = kvl::Global(analytics::v_tally_init);
        f.CallMethod(init, key, config);
    }
    f.Line(19), f.Call(b_alarm_set, 0, 1);
}

// switch_console_CRT(false, 1);
// if (!load_game()) return;   // a broken save: the player is in room 24
// if (debug_mode) room_goto(rTest);
// else if (global.goto_nend) room_goto(rnend);
// else {
//     var first = global.start_room;
//     if (first == rCup && room_count_get(rTutorialFirst) == 0) first = rTutorialFirst;   // a new game
//     switch_console(true);
//     if (file_exists("system_file000")) {   // terminal mode: the console stays until "exit"
//         objConsole.boot_room = first;
//         console_play_dialogue("con_boot", false);
//     } else {
//         console_play_dialogue("con_boot", true);
//         objConsole.csv_room_goto = first;
//     }
// }
KVL_EVENT(kvl_Object_objInit_Alarm_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(kvl_Script_switch_console_CRT, false, 1);
    kvl::Value loaded = (f.Line(2), f.Call(kvl_Script_load_game));
    if (!loaded) return;
    if (f.Line(3), f.Self(v_debug_mode)) {
        f.Call(b_room_goto, RoomRef(rTest));
        return;
    }
    if (f.Line(4), kvl::Global(v_goto_nend)) {
        f.Call(b_room_goto, RoomRef(rnend));
        return;
    }
    kvl::Value first = (f.Line(6), kvl::Global(v_start_room));
    if (f.Line(7), first == RoomRef(rCup)) {
        kvl::Value count = f.Call(kvl_Script_room_count_get, RoomRef(rTutorialFirst));
        if (count == 0) first = RoomRef(rTutorialFirst);
    }
    f.Line(8), f.Call(kvl_Script_switch_console, true);
    kvl::Value terminal = (f.Line(9), f.Call(b_file_exists, "system_file000"_k));
    if (terminal) {
        f.Line(10), f.Of(objConsole, v_boot_room) = first;
        f.Line(11), f.Call(kvl_Script_console_play_dialogue, "con_boot"_k, false);
    } else {
        f.Line(13), f.Call(kvl_Script_console_play_dialogue, "con_boot"_k, true);
        f.Line(14), f.Of(objConsole, v_csv_room_goto) = first;
    }
}
