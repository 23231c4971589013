// The runner's own entry linked with the game's compiled code and a test
// program after it, for the start-up object's scripts: the utilities, the
// console switches, the save file and the console's tables and level
// changes. The tester (a child of the game manager, so the console's
// switches keep it running, and persistent) calls each script through the
// global method its binder made and prints what it gets ("> " lines,
// compared with data/game_flow.expected): tables in its Create, then the
// console over the frames and rooms that follow; last, a console table that
// is not there ends the game. The same program runs e2e_game_play's tester
// (game_play_tester.cpp) on its own data file.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "e2e/runner/game_chapter_tester.h"
#include "e2e/runner/game_level_tester.h"
#include "e2e/runner/game_hint_tester.h"
#include "e2e/runner/game_platform_tester.h"
#include "e2e/runner/game_puzzle_tester.h"
#include "e2e/runner/game_play_tester.h"
#include "e2e/runner/game_story_tester.h"
#include "e2e/runner/game_tutorial_tester.h"
#include "e2e/runner/game_weather_tester.h"
#include "e2e/runner/game_runner.h"
#include "game/refs.h"
#include "kvl/kvl.h"
#include "runner/core/reftype.h"
#include "runner/run/main_entry.h"
#include "support/program_links.h"

namespace {

CodeLinkBuiltinRef tb_random_set_seed = {"random_set_seed", 0};
CodeLinkBuiltinRef tb_random = {"random", 0};
CodeLinkBuiltinRef tb_ds_list_size = {"ds_list_size", 0};
CodeLinkBuiltinRef tb_ds_list_find_value = {"ds_list_find_value", 0};
CodeLinkBuiltinRef tb_ds_list_destroy = {"ds_list_destroy", 0};
CodeLinkBuiltinRef tb_buffer_peek = {"buffer_peek", 0};
CodeLinkBuiltinRef tb_instance_find = {"instance_find", 0};
CodeLinkBuiltinRef tb_audio_sound_get_asset = {"audio_sound_get_asset", 0};
CodeLinkBuiltinRef tb_audio_is_paused = {"audio_is_paused", 0};
CodeLinkBuiltinRef tb_variable_struct_get_names = {"variable_struct_get_names", 0};
CodeLinkBuiltinRef tb_room_get_name = {"room_get_name", 0};
CodeLinkBuiltinRef tb_real = {"real", 0};
CodeLinkBuiltinRef tb_audio_stop_sound = {"audio_stop_sound", 0};
CodeLinkBuiltinRef tb_window_get_caption = {"window_get_caption", 0};
CodeLinkBuiltinRef tb_surface_getpixel_ext = {"surface_getpixel_ext", 0};
CodeLinkVarRef tv_snd_loop = {"snd_loop", -1};
CodeLinkVarRef tv_total_len = {"total_len", -1};
CodeLinkVarRef tv_loop_len = {"loop_len", -1};

// Objects of the test's own, after the game's (data/game_flow.wadkit).
kvl::Value Extra(const kvl::Frame& f) { return f.Call(b_asset_get_index, "obj_extra"_k); }
kvl::Value Level(const kvl::Frame& f) { return f.Call(b_asset_get_index, "rm_level"_k); }

std::string Truth(const kvl::Frame& f, const kvl::Value& v) {
    if (v.Kind() == KIND_BOOL) return v.AsBool() ? "true" : "false";
    return Show(f, v);
}

void Defaults(const kvl::Frame& f);

// ---- the utilities

void Utilities(const kvl::Frame& f) {
    Defaults(f);  // the tables gen_name reads
    const char* alphabet = "1234567890qwertyuiop]asdfghjkll;zxcvbnm,./+*-~!@#$%^&*";
    f.Call(tb_random_set_seed, 7);
    const kvl::Value none;
    const kvl::Value counts[] = {0, 5, 2.5, none, -1, "x"_k};
    for (const kvl::Value& n : counts) {
        kvl::Value s = Lib(f, v_random_string, n);
        const std::string text = s.Text();
        const bool alphabetOnly = text.find_first_not_of(alphabet) == std::string::npos;
        Print(f, "random_string(" + Show(f, n) + "): \"" + text + "\", length " + std::to_string(text.size()) +
                     ", only the alphabet: " + Yes(alphabetOnly));
    }

    // 19 000 draws: only the 19 sprites, each within 15% of 1 000.
    f.Call(tb_random_set_seed, 11);
    std::map<int32_t, int32_t> drawn;
    bool references = true;
    for (int32_t i = 0; i < 19000; ++i) {
        kvl::Value sprite = Lib(f, v_random_sprite);
        references = references && sprite.Kind() == KIND_REF;
        ++drawn[f.Call(tb_real, sprite).AsInt()];
    }
    std::string which;
    bool even = true;
    for (const auto& [sprite, n] : drawn) {
        which += (which.empty() ? "" : ",") + std::to_string(sprite);
        even = even && n >= 850 && n <= 1150;
    }
    Print(f, "random_sprite, 19000 draws: sprites " + which + "; references: " + Yes(references) +
                 "; each within 15% of 1000: " + Yes(even));

    f.Call(tb_random_set_seed, 5);
    bool oneSpace = true;
    for (int32_t i = 0; i < 200; ++i) {
        kvl::Value name = Lib(f, v_gen_name);
        const std::string text = name.Text();
        oneSpace = oneSpace && std::count(text.begin(), text.end(), ' ') == 1;
    }
    Print(f, "gen_name, 200 names, each with one space: " + Yes(oneSpace) + "; one: " + Show(f, Lib(f, v_gen_name)));

    std::string eased;
    for (double t : {0.0, 0.5, 1.0, 2.0}) eased += " " + Str(f, Lib(f, v_lerp_sin, 10, 20, t));
    Print(f, "lerp_sin(10, 20, t) for t 0, 0.5, 1, 2:" + eased);

    // One draw a call, whatever p is; true while the draw is below p.
    const kvl::Value chances[] = {0, 1, none, "x"_k};
    for (const kvl::Value& p : chances) {
        f.Call(tb_random_set_seed, 3);
        int32_t yes = 0;
        for (int32_t i = 0; i < 1000; ++i) yes += Lib(f, v_chance_chan, p).AsBool() ? 1 : 0;
        kvl::Value after = f.Call(tb_random, 1);
        f.Call(tb_random_set_seed, 3);
        for (int32_t i = 0; i < 1000; ++i) f.Call(tb_random, 1);
        kvl::Value expected = f.Call(tb_random, 1);
        Print(f, "chance_chan(" + Show(f, p) + "): " + std::to_string(yes) + " of 1000 true; one draw a call: " +
                     Yes(after == expected));
    }

    const struct {
        const char* text;
        const char* delimiter;
    } splits[] = {{"a,b,c", ","}, {"a,", ","}, {"abc", ","}, {"", ","}, {"a,b", ""}};
    for (const auto& c : splits) {
        kvl::Value list = Lib(f, v_string_split, kvl::String(c.text), kvl::String(c.delimiter));
        const int32_t n = f.Call(tb_ds_list_size, list).AsInt();
        std::string entries;
        for (int32_t i = 0; i < n; ++i) {
            if (i) entries += ',';
            entries += Show(f, f.Call(tb_ds_list_find_value, list, i));
        }
        f.Call(tb_ds_list_destroy, list);
        Print(f, std::string("string_split(\"") + c.text + "\", \"" + c.delimiter + "\"): [" + entries + "]");
    }

    kvl::Value once = Lib(f, v_file_path_fix, "C:\\games\\save"_k);
    kvl::Value twice = Lib(f, v_file_path_fix, once);
    Print(f, "file_path_fix once " + Show(f, once) + ", twice " + Show(f, twice));

    // The runner's own font is monospaced: "M" is 9 pixels wide.
    f.Call(b_draw_set_font, -1);
    const struct {
        const char* text;
        int32_t width;
    } trims[] = {{"abcdefghij", 45}, {"abc", 100}, {"abcd", 36}, {"abcdef", 10}};
    std::string trimmed;
    for (const auto& c : trims)
        trimmed += " " + Show(f, Lib(f, v_strTrim_nodots, kvl::String(c.text), c.width)) + "@" +
                   std::to_string(c.width);
    Print(f, "strTrim_nodots:" + trimmed);
}

// The voices of a sound made since a voice id (ids count up).
int32_t VoicesSince(const kvl::Frame& f, int64_t from, const kvl::Value& sound) {
    kvl::Value probe = f.Call(b_audio_play_sound, sound, 0, false);
    f.Call(tb_audio_stop_sound, probe);
    int32_t n = 0;
    for (int64_t id = from + 1; id < probe.AsInt64(); ++id) {
        kvl::Value asset = f.Call(tb_audio_sound_get_asset, kvl::Int64(id));
        if (asset == sound) ++n;
    }
    return n;
}

void Music(const kvl::Frame& f) {
    kvl::Value first = f.Call(b_asset_get_index, "snd_first"_k);
    kvl::Value second = f.Call(b_asset_get_index, "snd_second"_k);
    // (first is used again below, for the looping sound's object.)
    kvl::Value start = f.Call(b_audio_play_sound, second, 0, false);
    f.Call(b_audio_stop_all);
    Lib(f, v_soft_music_change, first, true);
    Lib(f, v_soft_music_change, first, true);
    const int32_t voices = VoicesSince(f, start.AsInt64(), first);
    Print(f, "soft_music_change(first) twice: voices of first made " + std::to_string(voices) +
                 ", playing: " + Yes(f.Call(b_audio_is_playing, first).AsBool()));
    Lib(f, v_soft_music_change, second, true);
    Print(f, "then soft_music_change(second): first playing " + Yes(f.Call(b_audio_is_playing, first).AsBool()) +
                 ", second playing " + Yes(f.Call(b_audio_is_playing, second).AsBool()));
    Lib(f, v_soft_music_change, 999, true);
    Print(f, "then soft_music_change(an unknown sound): second playing " +
                 Yes(f.Call(b_audio_is_playing, second).AsBool()));
    f.Call(b_audio_stop_all);

    // The game manager (the tester is one) and the console stay active.
    kvl::Value extra = f.Call(b_instance_create_depth, 0, 0, 0, Extra(f));
    Lib(f, v_instance_deactivate_all_safe, false);
    Print(f, "instance_deactivate_all_safe(false): the game manager " + Yes(Exists(f, objGameManager)) +
                 ", the console " + Yes(Exists(f, objConsole)) + ", another object " + Yes(Exists(f, extra)));
    f.Call(b_instance_activate_all);
    f.Call(b_instance_destroy, extra);

    // The looping sound's object, made with what it plays (left out: undefined).
    Lib(f, v_audio_play_loop_sound, first, 12.5);
    kvl::Value loop = f.Call(tb_instance_find, objLoopSound, 0);
    Print(f, "audio_play_loop_sound(first, 12.5): " + std::to_string(Count(f, objLoopSound)) +
                 " objLoopSound, snd_loop " + Show(f, f.Of(loop, tv_snd_loop)) + ", total_len " +
                 Show(f, f.Of(loop, tv_total_len)) + ", loop_len " + Show(f, f.Of(loop, tv_loop_len)));
    f.Call(b_instance_destroy, objLoopSound);
}

void WindowAndSurface(const kvl::Frame& f) {
    Lib(f, v_window_set_bcaption, "Driftglass"_k);
    kvl::Value named = f.Call(tb_window_get_caption);
    Lib(f, v_window_set_bcaption, 5);
    kvl::Value numbered = f.Call(tb_window_get_caption);
    Print(f, "window_set_bcaption(\"Driftglass\"), then (5): the caption " + Show(f, named) + ", then " +
                 Show(f, numbered));
    kvl::Value surface = f.Call(b_surface_create, 4, 4);
    Lib(f, v_surface_clear, surface, 0xFF8040, 0.5);
    kvl::Value pixel = f.Call(tb_surface_getpixel_ext, surface, 1, 1);
    f.Call(b_surface_free, surface);
    Print(f, "surface_clear(surface, 0xFF8040, 0.5): a pixel " + Str(f, pixel) + " (alpha 0.5 in the top byte)");
}

std::string Bytes(const kvl::Frame& f, const char* file) {
    kvl::Value buffer = f.Call(b_buffer_load, kvl::String(file));
    const int32_t size = f.Call(b_buffer_get_size, buffer).AsInt();
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (int32_t i = 0; i < size; ++i) {
        const int32_t b = f.Call(tb_buffer_peek, buffer, i, 1).AsInt();
        out += std::string(1, hex[b >> 4]) + hex[b & 15];
    }
    f.Call(b_buffer_delete, buffer);
    return std::to_string(size) + " bytes " + out;
}

void FastSave(const kvl::Frame& f) {
    Lib(f, v_fast_file_save, "fast.txt"_k, "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C"_k);
    Print(f, "fast_file_save of five Chinese characters: " + Bytes(f, "fast.txt"));
    Lib(f, v_fast_file_save, "fast.txt"_k, "ab"_k);
    Print(f, "then of \"ab\" over it: " + Bytes(f, "fast.txt"));
}

// ---- the console switches

kvl::Value ConsoleVar(const kvl::Frame& f, const CodeLinkVarRef& v) { return f.Of(objConsole, v); }
int32_t ConsoleLines(const kvl::Frame& f) { return kvl::Length(ConsoleVar(f, v_lines)).AsInt(); }

// The console hidden with two lines of output and "typed at the console" on
// its command line, the answer box holding "typed in the box", a sound
// playing, the CRT look on, a tutorial waiting for the console.
void ResetConsole(const kvl::Frame& f) {
    f.Of(objConsole, v_active) = false;
    f.Of(objConsole, v_visible) = false;
    f.Call(b_instance_activate_all);
    f.Call(b_instance_destroy, oBJORTFX);
    f.Call(b_audio_stop_all);
    f.Call(b_audio_resume_all);
    Lib(f, v_console_clear);
    Lib(f, v_console_message, "one"_k);
    Lib(f, v_console_message, "two"_k);
    f.Of(objConsole, v_msg) = "typed at the console"_k;
    f.Of(objInput, v_message) = "typed in the box"_k;
    f.Of(objTutorial, v_waiting_console) = 5;
    f.Self(v_keyboard_string) = "before"_k;
    kvl::Global(v_console_CRT) = true;
    f.Call(b_audio_play_sound, f.Call(b_asset_get_index, "snd_first"_k), 0, true);
}

std::string SwitchState(const kvl::Frame& f) {
    // A frozen tutorial is thawed to be read (and left thawed: each case
    // starts afresh).
    const bool tutorialFrozen = !Exists(f, objTutorial);
    f.Call(b_instance_activate_object, objTutorial);
    kvl::Value waiting = f.Of(objTutorial, v_waiting_console);
    kvl::Value first = f.Call(b_asset_get_index, "snd_first"_k);
    const bool paused = f.Call(tb_audio_is_paused, first).AsBool();
    kvl::Value typed = f.Self(v_keyboard_string);
    return "active " + Truth(f, ConsoleVar(f, v_active)) + ", visible " + Truth(f, ConsoleVar(f, v_visible)) +
           ", the level " + (Exists(f, objInput) ? "running" : "frozen") + ", the manager " +
           (Exists(f, objGameManager) ? "running" : "frozen") + ", typed " + Show(f, typed) + ", sound " +
           (paused ? "paused" : "on") + ", lines " + std::to_string(ConsoleLines(f)) + ", CRT objects " +
           std::to_string(Count(f, oBJORTFX)) + ", the tutorial " + (tutorialFrozen ? "frozen" : "running") +
           " with waiting_console " + Show(f, waiting);
}

void Switching(const kvl::Frame& f) {
    f.Call(b_instance_create_depth, 0, 0, 0, objInput);
    f.Call(b_instance_create_depth, 0, 0, 0, objTutorial);
    const kvl::Value none;
    const kvl::Value modes[] = {0, 1, 2, true, none, "x"_k};
    for (const kvl::Value& mode : modes) {
        ResetConsole(f);
        Lib(f, v_switch_console, mode);
        Print(f, "switch_console(" + Truth(f, mode) + "): " + SwitchState(f));
    }
    // Shown twice with 1: still shown, the output kept, one CRT object.
    ResetConsole(f);
    Lib(f, v_switch_console, 1);
    Lib(f, v_switch_console, 1);
    Print(f, "switch_console(1) twice: " + SwitchState(f));
    // Hidden again: the box's text back in the typed buffer.
    f.Self(v_keyboard_string) = "at the console"_k;
    Lib(f, v_switch_console, 0);
    Print(f, "then switch_console(0): " + SwitchState(f));

    // switch_console_CRT (show, setting), hidden and shown: the look after,
    // the line printed and its colour, the CRT objects.
    const struct {
        kvl::Value show, setting;
    } cases[] = {{none, none}, {none, none}, {false, 0}, {false, 1}, {true, 0}, {true, 1}, {true, 5}, {false, none}};
    for (const bool shown : {false, true}) {
        ResetConsole(f);
        if (shown) Lib(f, v_switch_console, 1);
        for (const auto& c : cases) {
            const int32_t before = ConsoleLines(f);
            Lib(f, v_switch_console_CRT, c.show, c.setting);
            std::string line = "none";
            if (ConsoleLines(f) > before) {
                kvl::Value texts = ConsoleVar(f, v_lines), colours = ConsoleVar(f, v_line_colours);
                line = Show(f, kvl::At(texts, before)) + " in " + Str(f, kvl::At(colours, before));
            }
            std::string where = shown ? "shown" : "hidden";
            Print(f, where + ": switch_console_CRT(" + Truth(f, c.show) + ", " +
                         Truth(f, c.setting) + "): console_CRT " + Truth(f, kvl::Global(v_console_CRT)) + ", line " +
                         line + ", CRT objects " + std::to_string(Count(f, oBJORTFX)));
        }
    }
    ResetConsole(f);
    Lib(f, v_console_clear);
    f.Call(b_instance_destroy, objInput);
    f.Call(b_instance_destroy, objTutorial);
}

// ---- the save file

// The save file's members, in a fixed order (the text's order is the engine
// writer's).
std::string SaveText(const kvl::Frame& f) {
    kvl::Value name = kvl::Global(v_save_file_name);
    kvl::Value buffer = f.Call(b_buffer_load, name);
    kvl::Value text = f.Call(b_buffer_read, buffer, 13);
    f.Call(b_buffer_delete, buffer);
    kvl::Value data = f.Call(b_json_parse, text);
    kvl::Value names = f.Call(tb_variable_struct_get_names, data);
    std::string out = std::to_string(kvl::Length(names).AsInt()) + " members:";
    for (const char* member : {"room", "Version", "console_CRT", "console_input", "low_vfx", "console_lang",
                               "goto_nend", "map_file", "room_count", "tutorial_count"})
        out.append(1, ' ').append(member).append(1, '=').append(StableJson(f, Member(f, data, member)));
    return out;
}

std::string Globals(const kvl::Frame& f) {
    return "start_room " + StableJson(f, kvl::Global(v_start_room)) + ", console_CRT " +
           Truth(f, kvl::Global(v_console_CRT)) + ", console_input " + Truth(f, kvl::Global(v_console_input)) +
           ", low_vfx " + Truth(f, kvl::Global(v_low_vfx)) + ", console_language " +
           Show(f, kvl::Global(v_console_language)) + ", goto_nend " + Truth(f, kvl::Global(v_goto_nend)) +
           ", map_file " + StableJson(f, kvl::Global(v_map_file)) + ", room_count " +
           StableJson(f, kvl::Global(v_room_count)) + ", tutorial_count " + StableJson(f, kvl::Global(v_tutorial_count));
}

// The defaults, as the start-up object's Create gives them (its Alarm 0,
// which would start play, is taken away).
void Defaults(const kvl::Frame& f) {
    kvl::Value init = f.Call(b_instance_create_depth, 0, 0, 0, objInit);
    f.Call(b_instance_destroy, init);
}

void WriteSave(const kvl::Frame& f, const std::string& text) {
    Lib(f, v_fast_file_save, kvl::Global(v_save_file_name), kvl::String(text.c_str()));
}

std::string Lines(const kvl::Frame& f) {
    kvl::Value texts = ConsoleVar(f, v_lines);
    std::string out;
    for (int32_t i = 0; i < kvl::Length(texts).AsInt(); ++i) out += (i ? " | " : "") + Show(f, kvl::At(texts, i));
    return out;
}

void Saves(const kvl::Frame& f) {
    Defaults(f);
    Print(f, "the defaults: " + Globals(f));
    kvl::Value creator = kvl::Global(v_creator_name);
    Print(f, "creator_name has one space: " + Yes(std::string(creator.Text()).find(' ') != std::string::npos));

    // No save file: load_game writes the defaults, reads them back.
    Lib(f, v_console_clear);
    kvl::Value loaded = Lib(f, v_load_game);
    Print(f, "load_game with no file: " + Truth(f, loaded) + "; console: " + Lines(f));
    Print(f, "  the file: " + SaveText(f));

    // Every member changed, saved in room 9 (the start room is stored), and
    // loaded into the defaults again.
    kvl::Global(v_start_room) = RoomRef(rListen);
    kvl::Global(v_console_CRT) = false;
    kvl::Global(v_console_input) = true;
    kvl::Global(v_low_vfx) = 1;
    kvl::Global(v_console_language) = "eng"_k;
    kvl::Global(v_goto_nend) = true;
    Lib(f, v_room_count_set, RoomRef(rCup), 2);
    kvl::Value tutorials = kvl::Global(v_tutorial_count);
    f.Call(b_variable_struct_set, tutorials, "I"_k, 1);
    kvl::Value hangman = Lib(f, v_room_count_get, RoomRef(rHangman));
    Print(f, "room_count_get of a room never counted: " + Show(f, hangman));
    Lib(f, v_console_add_file, "readme.txt"_k, "con_gj"_k);
    Print(f, "saved in room 9 after console_add_file: " + SaveText(f));
    Defaults(f);
    Lib(f, v_console_clear);
    loaded = Lib(f, v_load_game);
    // console_input and goto_nend come back as the JSON reader gives them
    // (booleans: the runner's json_parse keeps them as bools) and test the same.
    Print(f, "loaded: " + Truth(f, loaded) + ", " + Globals(f));
    Print(f, "  console: " + Lines(f));

    // Another version: all of it loads, with both lines and the debug line.
    Defaults(f);
    Lib(f, v_console_clear);
    WriteSave(f, "{\"room\":\"@ref room(rCup)\",\"Version\":\"v1.2\",\"console_CRT\":true,\"console_input\":false,"
                 "\"low_vfx\":0,\"console_lang\":\"eng\",\"goto_nend\":false,\"map_file\":[],\"room_count\":{\"rCup\":3},"
                 "\"tutorial_count\":{}}");
    loaded = Lib(f, v_load_game);
    Print(f, "an old version: " + Truth(f, loaded) + ", " + Globals(f) + "; console: " + Lines(f));
    // Without the three optional members: their defaults stay.
    Defaults(f);
    Lib(f, v_console_clear);
    WriteSave(f, "{\"room\":\"@ref room(rCup)\",\"console_CRT\":false,\"console_input\":true,\"low_vfx\":1,"
                 "\"map_file\":[],\"tutorial_count\":{}}");
    loaded = Lib(f, v_load_game);
    Print(f, "no console_lang, room_count, goto_nend, Version: " + Truth(f, loaded) + ", " + Globals(f) +
                 "; console: " + Lines(f));

    // Broken files: false, the globals as they were, the file kept, the
    // console with only the first two lines; the start goes to room 24.
    const std::string good = "\"Version\":\"v1.3\",\"console_CRT\":true,\"console_input\":false,\"low_vfx\":0,"
                             "\"map_file\":[],\"tutorial_count\":{}";
    const struct {
        const char* what;
        std::string text;
    } broken[] = {
        {"an empty file", ""},
        {"an array", "[]"},
        {"a number", "7"},
        {"an object cut short", "{\"room\":\"@ref room(rCup)\",\"Vers"},
        {"no map_file", "{\"room\":\"@ref room(rCup)\",\"Version\":\"v1.3\",\"console_CRT\":true,\"console_input\":false,"
                        "\"low_vfx\":0,\"tutorial_count\":{}}"},
        {"no room", "{" + good + "}"},
        {"no console_input", "{\"room\":\"@ref room(rCup)\",\"console_CRT\":true,\"low_vfx\":0,\"map_file\":[],"
                             "\"tutorial_count\":{}}"},
        {"no low_vfx", "{\"room\":\"@ref room(rCup)\",\"console_CRT\":true,\"console_input\":false,\"map_file\":[],"
                       "\"tutorial_count\":{}}"},
        {"no tutorial_count", "{\"room\":\"@ref room(rCup)\",\"console_CRT\":true,\"console_input\":false,"
                              "\"low_vfx\":0,\"map_file\":[]}"},
        {"no console_CRT", "{\"room\":\"@ref room(rCup)\",\"console_input\":false,\"low_vfx\":0,\"map_file\":[],"
                           "\"tutorial_count\":{}}"},
        {"a room that is a text", "{\"room\":\"rCup\"," + good + "}"},
        {"a room that is a number", "{\"room\":4," + good + "}"},
        {"a room that is a sprite", "{\"room\":\"@ref sprite(spr_none)\"," + good + "}"},
        {"the start-up room", "{\"room\":\"@ref room(rInit)\"," + good + "}"},
        {"an empty room slot", "{\"room\":\"@ref room(23)\"," + good + "}"},
        {"console_input a text", "{\"room\":\"@ref room(rCup)\",\"Version\":\"v1.3\",\"console_CRT\":true,"
                                 "\"console_input\":\"yes\",\"low_vfx\":0,\"map_file\":[],\"tutorial_count\":{}}"},
        {"map_file an object", "{\"room\":\"@ref room(rCup)\",\"Version\":\"v1.3\",\"console_CRT\":true,"
                               "\"console_input\":false,\"low_vfx\":0,\"map_file\":{},\"tutorial_count\":{}}"},
        {"a file entry that is a number", "{\"room\":\"@ref room(rCup)\",\"Version\":\"v1.3\",\"console_CRT\":true,"
                                          "\"console_input\":false,\"low_vfx\":0,\"map_file\":[5],\"tutorial_count\":{}}"},
        {"a file entry without csv", "{\"room\":\"@ref room(rCup)\",\"Version\":\"v1.3\",\"console_CRT\":true,"
                                     "\"console_input\":false,\"low_vfx\":0,\"map_file\":[{\"name\":\"a\",\"time\":\"t\"}],"
                                     "\"tutorial_count\":{}}"},
        {"tutorial_count a number", "{\"room\":\"@ref room(rCup)\",\"Version\":\"v1.3\",\"console_CRT\":true,"
                                    "\"console_input\":false,\"low_vfx\":0,\"map_file\":[],\"tutorial_count\":3}"},
        {"console_CRT a text", "{\"room\":\"@ref room(rCup)\",\"Version\":\"v1.3\",\"console_CRT\":\"on\","
                               "\"console_input\":false,\"low_vfx\":0,\"map_file\":[],\"tutorial_count\":{}}"},
        {"console_lang a number", "{\"room\":\"@ref room(rCup)\"," + good + ",\"console_lang\":5}"},
        {"room_count an array", "{\"room\":\"@ref room(rCup)\"," + good + ",\"room_count\":[]}"},
        {"goto_nend a text", "{\"room\":\"@ref room(rCup)\"," + good + ",\"goto_nend\":\"x\"}"},
    };
    for (const auto& c : broken) {
        Defaults(f);
        Lib(f, v_console_clear);
        WriteSave(f, c.text);
        loaded = Lib(f, v_load_game);
        kvl::Value there = f.Call(b_file_exists, kvl::Global(v_save_file_name));
        Print(f, std::string("broken, ") + c.what + ": " + Truth(f, loaded) + ", start_room " +
                     StableJson(f, kvl::Global(v_start_room)) + ", the file kept " + Yes(there.AsBool()) + ", console: " +
                     Lines(f));
    }

    const char* texts[] = {"no creator here", "by <creator>", "<creator>, <creator> and <creator>"};
    kvl::Global(v_creator_name) = "Ada Marsh"_k;
    for (const char* text : texts)
        Print(f, "postring(\"" + std::string(text) + "\"): " + Show(f, Lib(f, v_postring, kvl::String(text))));
}

// ---- the console over frames: the phases of the tester's Step

int32_t g_phase = 0;
int32_t g_wait = 0;

void Phase(int32_t phase, int32_t wait) {
    g_phase = phase;
    g_wait = wait;
}

std::string LinesWithColours(const kvl::Frame& f) {
    kvl::Value texts = ConsoleVar(f, v_lines), colours = ConsoleVar(f, v_line_colours);
    std::string out;
    for (int32_t i = 0; i < kvl::Length(texts).AsInt(); ++i)
        out += std::string(i ? " | " : "") + Show(f, kvl::At(texts, i)) + " " + Str(f, kvl::At(colours, i));
    return out;
}

// Where a level change through the console arrives: what the console
// printed, and the event the change queued.
void AfterLevelChange(const kvl::Frame& f) {
    Print(f, "  console: " + LinesWithColours(f));
    kvl::Value client = kvl::Global(analytics::v___tallyClient);
    kvl::Value queue = Member(f, client, "eventQueue");
    kvl::Value last = kvl::At(queue, kvl::Length(queue) - 1);
    Print(f, "  the last event: " + Show(f, Member(f, last, "eventName")) + " " + StableJson(f, Member(f, last, "props")));
}

}  // namespace

KVL_EVENT(kvl_Object_obj_tester_Create_0) {
    kvl::Frame f(self, other);
    Utilities(f);
    Music(f);
    WindowAndSurface(f);
    FastSave(f);
    Switching(f);
    Saves(f);
    // The last broken file asked for room 24.
    Print(f, "the Create's tables are done");
}

KVL_EVENT(kvl_Object_obj_tester_Other_4) {
    kvl::Frame f(self, other);
    kvl::Value here = f.Self(v_room);
    kvl::Value name = f.Call(tb_room_get_name, here);
    Print(f, "room start: " + std::string(name.Text()) + "; the console active " +
                 Truth(f, ConsoleVar(f, v_active)) + ", visible " + Truth(f, ConsoleVar(f, v_visible)) +
                 ", CRT objects " + std::to_string(Count(f, oBJORTFX)));
    Print(f, "  console_CRT " + Truth(f, kvl::Global(v_console_CRT)));
    if (here == RoomRef(rSecret)) {
        // A table of bad rows on the shown console: each in red, skipped.
        Lib(f, v_switch_console, 1);
        Lib(f, v_console_clear);
        Lib(f, v_console_play_dialogue, "con_bad"_k, false);
        Phase(1, 0);
    } else if (here == Level(f)) {
        kvl::Value files = kvl::Global(v_map_file);
        kvl::Value last = kvl::At(files, kvl::Length(files) - 1);
        Print(f, "  after con_good: console: " + LinesWithColours(f) + "; console_CRT " +
                     Truth(f, kvl::Global(v_console_CRT)) + "; the last file " + Show(f, f.Of(last, v_name)) + " " +
                     Show(f, f.Of(last, v_csv)));
        Lib(f, v_console_next_level, RoomRef(rCup));
        Print(f, "console_next_level(rCup): active " + Truth(f, ConsoleVar(f, v_active)) + ", goes to " +
                     StableJson(f, ConsoleVar(f, v_csv_room_goto)) + ", plays " + Show(f, ConsoleVar(f, v_csv_table)));
    } else if (here == RoomRef(rCup)) {
        AfterLevelChange(f);
        Lib(f, v_console_before_level, RoomRef(rRate));
    } else if (here == RoomRef(rRate)) {
        AfterLevelChange(f);
        // Without a console, switch_console says so and does nothing.
        kvl::Value console = f.Call(tb_instance_find, objConsole, 0);
        f.Call(b_instance_destroy, console);
        Lib(f, v_switch_console, 1);
        Print(f, "console_play_dialogue(\"missing\", true) follows");
        f.Call(b_instance_create_depth, 0, 0, 0, objConsole);
        Lib(f, v_console_play_dialogue, "missing"_k, true);
        Print(f, "not reached");
    }
}

KVL_EVENT(kvl_Object_obj_tester_Step_0) {
    kvl::Frame f(self, other);
    if (g_wait > 0) {
        --g_wait;
        return;
    }
    switch (g_phase) {
        case 1:
            // The bad table plays on; at its end the console stays open.
            if (ConsoleVar(f, v_csv_running).AsBool()) return;
            Print(f, "con_bad played: " + LinesWithColours(f) + "; console_input " +
                         Truth(f, kvl::Global(v_console_input)) + "; the console active " +
                         Truth(f, ConsoleVar(f, v_active)));
            // A line of 63 characters is taken; the console reads it next step.
            f.Self(v_keyboard_string) = kvl::String(std::string(63, 'a').c_str());
            return Phase(2, 1);
        case 2:
            Print(f, "63 characters typed: the command line holds " +
                         std::to_string(std::string(ConsoleVar(f, v_msg).Text()).size()));
            f.Self(v_keyboard_string) = kvl::String(std::string(64, 'b').c_str());
            return Phase(3, 1);
        case 3:
        {
            kvl::Value typed = f.Self(v_keyboard_string);
            Print(f, "64 characters typed: the command line holds " +
                         std::to_string(std::string(ConsoleVar(f, v_msg).Text()).size()) +
                         " of a, the typed text put back: " + Yes(std::string(typed.Text()) == std::string(63, 'a')));
        }
            f.Self(v_keyboard_string) = "ab"_k;
            return Phase(4, 1);
        case 4: {
            Print(f, "\"ab\" typed: the command line holds " + Show(f, ConsoleVar(f, v_msg)));
            f.Self(v_keyboard_string) = "ab\xE4\xB8\xAD"_k;
            return Phase(5, 1);
        }
        case 5: {
            kvl::Value typed = f.Self(v_keyboard_string);
            Print(f, "then a character above 256: the command line holds " + Show(f, ConsoleVar(f, v_msg)) +
                         ", the typed text put back " + Show(f, typed));
            f.Self(v_keyboard_string) = "ls"_k;
            return Phase(6, 1);
        }
        case 6:
            Print(f, "\"ls\" typed: the command line holds " + Show(f, ConsoleVar(f, v_msg)));
            // A table of every command, played to close: it leads to the test's room.
            Print(f, "con_good follows, console_CRT " + Truth(f, kvl::Global(v_console_CRT)));
            Lib(f, v_console_play_dialogue, "con_good"_k, true);
            return Phase(0, 0);
        default: return;
    }
}

namespace {

CLinkTableBuilder g_builder;

// The program's links first, in game/lists.def's order, then the test's.
void BuildTable() {
    CLinkTableBuilder& b = g_builder;
    AddProgramLinks(b);
    AddGameRunnerLinks(b);
    for (CodeLinkBuiltinRef* r :
         {&tb_random_set_seed, &tb_random, &tb_ds_list_size, &tb_ds_list_find_value, &tb_ds_list_destroy,
          &tb_buffer_peek, &tb_instance_find, &tb_audio_sound_get_asset, &tb_audio_is_paused,
          &tb_variable_struct_get_names, &tb_room_get_name, &tb_real,
          &tb_audio_stop_sound, &tb_window_get_caption, &tb_surface_getpixel_ext})
        b.Builtin(r);
    b.Variable(&tv_snd_loop).Variable(&tv_total_len).Variable(&tv_loop_len);
    // The description lists these after `include game_code.wadkit`, in this order.
    b.Code("kvl_Object_obj_tester_Create_0", kvl_Object_obj_tester_Create_0);
    b.Code("kvl_Object_obj_tester_Step_0", kvl_Object_obj_tester_Step_0);
    b.Code("kvl_Object_obj_tester_Other_4", kvl_Object_obj_tester_Other_4);
    // The play tester's (game_play_tester.cpp), which data/game_play's
    // description lists after these three.
    PlayTester_AddLinks(b);
    b.Code("kvl_Object_obj_play_tester_Create_0", kvl_Object_obj_play_tester_Create_0);
    b.Code("kvl_Object_obj_play_tester_Step_0", kvl_Object_obj_play_tester_Step_0);
    b.Code("kvl_Object_obj_play_tester_Other_4", kvl_Object_obj_play_tester_Other_4);
    // The tutorial tester's (game_tutorial_tester.cpp), listed after those.
    TutorialTester_AddLinks(b);
    b.Code("kvl_Object_obj_tutorial_tester_Create_0", kvl_Object_obj_tutorial_tester_Create_0);
    b.Code("kvl_Object_obj_tutorial_tester_Step_0", kvl_Object_obj_tutorial_tester_Step_0);
    // The platform tester's (game_platform_tester.cpp), listed after those.
    PlatformTester_AddLinks(b);
    b.Code("kvl_Object_obj_platform_tester_Create_0", kvl_Object_obj_platform_tester_Create_0);
    b.Code("kvl_Object_obj_platform_tester_Step_1", kvl_Object_obj_platform_tester_Step_1);
    b.Code("kvl_Object_obj_platform_tester_Step_0", kvl_Object_obj_platform_tester_Step_0);
    b.Code("kvl_RoomCC_fx_shooter_side_Create", kvl_RoomCC_fx_shooter_side_Create);
    b.Code("kvl_RoomCC_fx_shooter_aimed_Create", kvl_RoomCC_fx_shooter_aimed_Create);
    b.Code("kvl_RoomCC_fx_shooter_random_Create", kvl_RoomCC_fx_shooter_random_Create);
    b.Code("kvl_RoomCC_fx_shooter_down_Create", kvl_RoomCC_fx_shooter_down_Create);
    // The chapter tester's (game_chapter_tester.cpp), listed after those.
    ChapterTester_AddLinks(b);
    b.Code("kvl_Object_obj_chapter_tester_Create_0", kvl_Object_obj_chapter_tester_Create_0);
    b.Code("kvl_Object_obj_chapter_tester_Step_1", kvl_Object_obj_chapter_tester_Step_1);
    b.Code("kvl_Object_obj_chapter_tester_Step_0", kvl_Object_obj_chapter_tester_Step_0);
    b.Code("kvl_Object_obj_chapter_tester_CleanUp_0", kvl_Object_obj_chapter_tester_CleanUp_0);
    b.Code("kvl_RoomCC_fx_door5_Create", kvl_RoomCC_fx_door5_Create);
    b.Code("kvl_RoomCC_fx_goal_to_Create", kvl_RoomCC_fx_goal_to_Create);
    b.Code("kvl_RoomCC_fx_goal_fail_Create", kvl_RoomCC_fx_goal_fail_Create);
    b.Code("kvl_RoomCC_fx_countdown_Create", kvl_RoomCC_fx_countdown_Create);
    b.Code("kvl_RoomCC_fx_countdown_idle_Create", kvl_RoomCC_fx_countdown_idle_Create);
    // The story tester's (game_story_tester.cpp), listed after those.
    StoryTester_AddLinks(b);
    b.Code("kvl_Object_obj_story_tester_Create_0", kvl_Object_obj_story_tester_Create_0);
    b.Code("kvl_Object_obj_story_tester_Step_0", kvl_Object_obj_story_tester_Step_0);
    b.Code("kvl_Object_obj_story_tester_Other_4", kvl_Object_obj_story_tester_Other_4);
    // The hint tester's (game_hint_tester.cpp), listed after the shooters' room code.
    HintTester_AddLinks(b);
    b.Code("kvl_Object_obj_hint_tester_Create_0", kvl_Object_obj_hint_tester_Create_0);
    b.Code("kvl_Object_obj_hint_tester_Step_2", kvl_Object_obj_hint_tester_Step_2);
    b.Code("kvl_Object_obj_hint_tester_Draw_74", kvl_Object_obj_hint_tester_Draw_74);
    // The puzzle tester's (game_puzzle_tester.cpp), listed after those.
    PuzzleTester_AddLinks(b);
    b.Code("kvl_Object_obj_puzzle_tester_Create_0", kvl_Object_obj_puzzle_tester_Create_0);
    b.Code("kvl_Object_obj_puzzle_tester_Step_1", kvl_Object_obj_puzzle_tester_Step_1);
    b.Code("kvl_Object_obj_puzzle_tester_KeyPress_74", kvl_Object_obj_puzzle_tester_KeyPress_74);
    b.Code("kvl_RoomCC_fx_dj_elsewhere_Create", kvl_RoomCC_fx_dj_elsewhere_Create);
    // The level tester's (game_level_tester.cpp), after the puzzle tester's.
    LevelTester_AddLinks(b);
    b.Code("kvl_Object_obj_level_tester_Create_0", kvl_Object_obj_level_tester_Create_0);
    b.Code("kvl_Object_obj_level_tester_Step_1", kvl_Object_obj_level_tester_Step_1);
    // The weather tester's (game_weather_tester.cpp), listed after those.
    WeatherTester_AddLinks(b);
    b.Code("kvl_Object_obj_weather_tester_Create_0", kvl_Object_obj_weather_tester_Create_0);
    b.Code("kvl_Object_obj_weather_tester_Step_1", kvl_Object_obj_weather_tester_Step_1);
    b.Code("kvl_Object_obj_weather_tester_Step_0", kvl_Object_obj_weather_tester_Step_0);
    b.Code("kvl_Object_obj_weather_tester_Step_2", kvl_Object_obj_weather_tester_Step_2);
    b.Code("kvl_Object_obj_weather_tester_Draw_0", kvl_Object_obj_weather_tester_Draw_0);
    b.Code("kvl_Object_obj_weather_tester_Draw_77", kvl_Object_obj_weather_tester_Draw_77);
    b.Code("kvl_RoomCC_fx_weather_dry_Create", kvl_RoomCC_fx_weather_dry_Create);
    b.Install();
}

}  // namespace

int main(int argc, char** argv) {
    BuildTable();
    return Runner_Main(argc, argv);
}
