// scrSystem: the save file. save_game writes the progress globals as one
// compact JSON object (the saveData record) into the file that
// save_file_name names in the save area; load_game reads it once at start-up;
// the per-room counters it carries; postring puts the creator's name into
// texts.
//
// A file that parses to an object but lacks a member load_game reads, or
// holds the wrong kind there, is a broken file like one that is no JSON: the
// globals keep their defaults and the player lands in room 24 (copied
// unchecked, such members would leave globals undefined, or raise at every
// start). A save area that cannot be written leaves the game on its
// defaults: the failed write says so in the log, the console says progress
// is not kept, and the start goes on.
#include "game/scripts/scripts.h"

using namespace scripts;

namespace {

kvl::Value Member(kvl::Frame& f, const kvl::Value& data, const kvl::Value& name) {
    return f.Call(b_variable_struct_get, data, name);
}

// A member that must be there with a kind the game can use: raises "ERROR."
// (the broken-file path) when it is not.
void Require(bool good) {
    if (!good) kvl::Throw("ERROR."_k);
}

// The members load_game copies, each of a kind the game reads it as: the
// room to resume in (an existing room but the start-up room), the console's
// file list (entries with a text name, table and time), the counters.
void CheckSaveData(kvl::Frame& f, const kvl::Value& data) {
    kvl::Value room = Member(f, data, "room"_k);
    constexpr double asset_room = 3;
    Require(static_cast<bool>(f.Call(b_asset_get_type, room) == asset_room));
    Require(static_cast<bool>(f.Call(b_room_exists, room)));
    Require(static_cast<bool>(room != RoomRef(rInit)));
    for (const kvl::Value* name : {&"console_input"_k, &"low_vfx"_k, &"console_CRT"_k})
        Require(IsNumber(Member(f, data, *name)));
    kvl::Value files = Member(f, data, "map_file"_k);
    Require(files.Kind() == KIND_ARRAY);
    for (kvl::Value i = 0; i < kvl::Length(files); i += 1) {
        kvl::Value entry = kvl::At(files, i);
        Require(static_cast<bool>(f.Call(b_is_struct, entry)));
        for (const kvl::Value* name : {&"name"_k, &"csv"_k, &"time"_k})
            Require(Member(f, entry, *name).Kind() == KIND_STRING);
    }
    kvl::Value tutorials = Member(f, data, "tutorial_count"_k);
    Require(static_cast<bool>(f.Call(b_is_struct, tutorials)));
    // The members read only when present, of their kinds when they are.
    kvl::Value lang = Member(f, data, "console_lang"_k);
    Require(lang.IsUndefined() || lang.Kind() == KIND_STRING);
    kvl::Value counts = Member(f, data, "room_count"_k);
    Require(counts.IsUndefined() || static_cast<bool>(f.Call(b_is_struct, counts)));
    kvl::Value nend = Member(f, data, "goto_nend"_k);
    Require(nend.IsUndefined() || IsNumber(nend));
}

}  // namespace

// function saveData(room, console_CRT, console_input, low_vfx, console_lang, goto_nend,
//                   map_file, room_count, tutorial_count) constructor {
//     self.room = room;
//     self.Version = "v1.3";
//     self.console_CRT = console_CRT;
//     ... the other members, in this order
// }
KVL_SCRIPT(kvl_Script_saveData) {
    kvl::Constructor<r_saveData> f(self, other, result);
    kvl::Args args(argc, argv, 9);
    // "room" is the name of the engine's variable of the current room: the
    // member is set by its name, which a struct literal's key would be.
    f.Line(2), f.Call(b_variable_struct_set, f.SelfValue(), "room"_k, args[0]);
    f.Line(3), f.Self(v_Version) = "v1.3"_k;
    f.Line(4), f.Self(v_console_CRT) = args[1];
    f.Line(5), f.Self(v_console_input) = args[2];
    f.Line(6), f.Self(v_low_vfx) = args[3];
    f.Line(7), f.Self(v_console_lang) = args[4];
    f.Line(8), f.Self(v_goto_nend) = args[5];
    f.Line(9), f.Self(v_map_file) = args[6];
    f.Line(10), f.Self(v_room_count) = args[7];
    f.Line(11), f.Self(v_tutorial_count) = args[8];
    return f.Return();
}

// function save_game() {
//     show_debug_message("Game Saving...");
//     var r = room;
//     if (r == rInit) r = global.start_room;
//     var data = new saveData(r, global.console_CRT, global.console_input, global.low_vfx,
//                             global.console_language, global.goto_nend, global.map_file,
//                             global.room_count, global.tutorial_count);
//     fast_file_save(global.save_file_name, json_stringify(data));
// }
KVL_SCRIPT(kvl_Script_save_game) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Call(b_show_debug_message, "Game Saving..."_k);
    kvl::Value r = (f.Line(3), f.Self(v_room));
    if (f.Line(4), r == RoomRef(rInit)) r = kvl::Global(v_start_room);
    kvl::Value crt = (f.Line(5), kvl::Global(v_console_CRT)), input = kvl::Global(v_console_input);
    kvl::Value vfx = kvl::Global(v_low_vfx), lang = kvl::Global(v_console_language);
    kvl::Value nend = kvl::Global(v_goto_nend), files = kvl::Global(v_map_file);
    kvl::Value counts = kvl::Global(v_room_count), tutorials = kvl::Global(v_tutorial_count);
    kvl::Value data = f.New(r_saveData, r, crt, input, vfx, lang, nend, files, counts, tutorials);
    kvl::Value text = (f.Line(6), f.Call(b_json_stringify, data));
    kvl::Value name = kvl::Global(v_save_file_name);
    f.Call(kvl_Script_fast_file_save, name, text);
    return f.Return();
}

// function load_game() {
//     if (!file_exists(global.save_file_name)) save_game();
//     console_message("Initialization...");
//     console_message("");
//     var data;
//     try {
//         var buffer = buffer_load(global.save_file_name);
//         var text = buffer_read(buffer, buffer_text);
//         buffer_delete(buffer);
//         data = json_parse(text);
//         if (!is_struct(data)) throw "ERROR.";
//     } catch (e) {
//         if (debug_mode) file_delete(global.save_file_name);
//         room_goto(rSecret);
//         return false;
//     }
//     if (data[$ "Version"] != "v1.3") show_debug_message("Old save file version detected.");
//     console_message("    Current System Version: v1.3");
//     console_message("    Save File Version: " + string(data[$ "Version"]));
//     global.start_room = data.room;
//     global.console_input = data.console_input;
//     global.map_file = data.map_file;
//     global.low_vfx = data.low_vfx;
//     global.tutorial_count = data.tutorial_count;
//     switch_console_CRT(false, data.console_CRT ? 1 : 0);
//     if (variable_struct_exists(data, "console_lang")) global.console_language = data.console_lang;
//     if (variable_struct_exists(data, "room_count")) global.room_count = data.room_count;
//     if (variable_struct_exists(data, "goto_nend")) global.goto_nend = data.goto_nend;
//     console_message("");
//     console_message("Save file loaded.");
//     return true;
// }
KVL_SCRIPT(kvl_Script_load_game) {
    kvl::Frame f(self, other, result);
    constexpr double buffer_text = 13;
    kvl::Value name = (f.Line(2), kvl::Global(v_save_file_name));
    kvl::Value there = f.Call(b_file_exists, name);
    if (!there) {
        f.Call(kvl_Script_save_game);
        there = f.Call(b_file_exists, name);
    }
    f.Line(3), f.Call(kvl_Script_console_message, "Initialization..."_k);
    f.Line(4), f.Call(kvl_Script_console_message, ""_k);
    if (!there) {
        // Written nowhere: the defaults stand and nothing is broken.
        f.Call(kvl_Script_console_message, "The save file cannot be written: progress will not be kept."_k, kRed);
        return f.Return(true);
    }
    kvl::Value data;
    try {
        kvl::TryBlock block;
        kvl::Value buffer = (f.Line(7), f.Call(b_buffer_load, name));
        kvl::Value text = (f.Line(8), f.Call(b_buffer_read, buffer, buffer_text));
        f.Line(9), f.Call(b_buffer_delete, buffer);
        data = (f.Line(10), f.Call(b_json_parse, text));
        kvl::Value object = (f.Line(11), f.Call(b_is_struct, data));
        if (!object) kvl::Throw("ERROR."_k);
        CheckSaveData(f, data);
    } catch (const kvl::Exception&) {
        if (f.Line(13), f.Self(v_debug_mode)) f.Line(14), f.Call(b_file_delete, name);
        f.Line(15), f.Call(b_room_goto, RoomRef(rSecret));
        return f.Line(16), f.Return(false);
    }
    kvl::Value version = (f.Line(18), Member(f, data, "Version"_k));
    if (version != "v1.3"_k) f.Call(b_show_debug_message, "Old save file version detected."_k);
    f.Line(19), f.Call(kvl_Script_console_message, "    Current System Version: v1.3"_k);
    kvl::Value shown = (f.Line(20), f.Call(b_string, version));
    f.Call(kvl_Script_console_message, "    Save File Version: "_k + shown);
    f.Line(21), kvl::Global(v_start_room) = Member(f, data, "room"_k);
    f.Line(22), kvl::Global(v_console_input) = f.Of(data, v_console_input);
    f.Line(23), kvl::Global(v_map_file) = f.Of(data, v_map_file);
    f.Line(24), kvl::Global(v_low_vfx) = f.Of(data, v_low_vfx);
    f.Line(25), kvl::Global(v_tutorial_count) = f.Of(data, v_tutorial_count);
    kvl::Value crt = (f.Line(26), f.Of(data, v_console_CRT));
    f.Call(kvl_Script_switch_console_CRT, false, crt ? 1 : 0);
    for (auto [key, global] : {std::pair{&"console_lang"_k, &v_console_language},
                               std::pair{&"room_count"_k, &v_room_count}, std::pair{&"goto_nend"_k, &v_goto_nend}}) {
        kvl::Value held = (f.Line(27), f.Call(b_variable_struct_exists, data, *key));
        if (held) kvl::Global(*global) = Member(f, data, *key);
    }
    f.Line(30), f.Call(kvl_Script_console_message, ""_k);
    f.Line(31), f.Call(kvl_Script_console_message, "Save file loaded."_k);
    return f.Line(32), f.Return(true);
}

// function room_count_set(room, value) {
//     global.room_count[$ room_get_name(room)] = value;
// }
KVL_SCRIPT(kvl_Script_room_count_set) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value key = (f.Line(2), f.Call(b_room_get_name, args[0]));
    f.Call(b_variable_struct_set, kvl::Global(v_room_count), key, args[1]);
    return f.Return();
}

// function room_count_get(room) {
//     var key = room_get_name(room);
//     if (!variable_struct_exists(global.room_count, key)) global.room_count[$ key] = 0;
//     return global.room_count[$ key];
// }
KVL_SCRIPT(kvl_Script_room_count_get) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value key = (f.Line(2), f.Call(b_room_get_name, args[0]));
    kvl::Value counted = (f.Line(3), f.Call(b_variable_struct_exists, kvl::Global(v_room_count), key));
    if (!counted) f.Call(b_variable_struct_set, kvl::Global(v_room_count), key, 0);
    return f.Line(4), f.Return(f.Call(b_variable_struct_get, kvl::Global(v_room_count), key));
}

// function postring(text) {
//     return string_replace_all(text, "<creator>", global.creator_name);
// }
KVL_SCRIPT(kvl_Script_postring) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    return f.Line(2), f.Return(f.Call(b_string_replace_all, args[0], "<creator>"_k, kvl::Global(v_creator_name)));
}

KVL_SCRIPT(kvl_GlobalScript_scrSystem) {
    kvl::Frame f(self, other, result);
    SCRIPTS_BINDER_LINE(1, postring);
    SCRIPTS_BINDER_LINE(2, room_count_set);
    SCRIPTS_BINDER_LINE(3, room_count_get);
    SCRIPTS_BINDER_LINE(4, save_game);
    SCRIPTS_BINDER_LINE(5, load_game);
    return f.Return();
}
