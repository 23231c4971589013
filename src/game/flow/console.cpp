// objConsole, the in-game terminal (persistent, placed in the start-up room),
// and the console's scripts: its output lines, the console tables it plays
// (CSV tables of three columns: wait, colour, text), the commands typed at
// its prompt and the file list the player receives. docs/floors/game.md
// ("The start and the console") says what the tables and commands do.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/scripts/scripts.h"

using namespace scripts;

namespace {

constexpr int32_t kMaxLines = 200;     // the output keeps the newest
constexpr int32_t kShownLines = 28;    // drawn above the prompt
constexpr int32_t kLineLimit = 64;     // a typed line holds fewer characters
constexpr int32_t kWidth = 800, kHeight = 608;
constexpr double vk_enter = 13;
constexpr double kCodeLimit = 256;     // typed codes above it are refused, as the answer box does

// A cell of a console table as text: a cell that is no text (a short last
// row keeps the grid's 0) reads as empty, as does a column the table lacks.
std::string Cell(kvl::Frame& f, const kvl::Value& grid, int32_t x, const kvl::Value& row) {
    kvl::Value width = f.Call(b_ds_grid_width, grid);
    if (width <= x) return "";
    kvl::Value cell = kvl::Grid(grid, x, row);
    return cell.Kind() == KIND_STRING ? cell.Text() : "";
}

// The wait column: empty is no wait; else a number of seconds, 0 or more.
bool ParseWait(const std::string& text, double* seconds) {
    *seconds = 0;
    if (text.empty()) return true;
    errno = 0;
    char* end = nullptr;
    const double s = std::strtod(text.c_str(), &end);
    if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(s) || s < 0) return false;
    *seconds = s;
    return true;
}

// The colour column: empty is the console's grey; red, green, yellow, white;
// or a 0xBBGGRR number, in decimal or with "0x".
bool ParseColour(const std::string& text, int64_t* colour) {
    struct Named {
        const char* name;
        int64_t colour;
    };
    static constexpr Named kNamed[] = {{"", kGrey}, {"red", kRed}, {"green", kGreen}, {"yellow", kYellow},
                                       {"white", kWhite}};
    for (const Named& n : kNamed)
        if (text == n.name) {
            *colour = n.colour;
            return true;
        }
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = text.c_str() + (hex ? 2 : 0);
    if (*digits == '\0' || std::strlen(digits) > (hex ? 6u : 8u)) return false;
    for (const char* p = digits; *p; ++p)
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(*p)) : std::isdigit(static_cast<unsigned char>(*p))))
            return false;
    const long long value = std::strtoll(digits, nullptr, hex ? 16 : 10);
    if (value > 0xFFFFFF) return false;
    *colour = value;
    return true;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// A row of the playing table, read and checked: `why` says what is wrong
// with a bad row, which is printed in red and skipped.
struct Row {
    double seconds = 0;
    int64_t colour = kGrey;
    std::string text, why;
};

Row ReadRow(kvl::Frame& f, const kvl::Value& row) {
    kvl::Value grid = f.Self(v_csv_grid);
    Row r;
    const std::string wait = Cell(f, grid, 0, row), colour = Cell(f, grid, 1, row);
    r.text = Cell(f, grid, 2, row);
    if (!ParseWait(wait, &r.seconds)) {
        r.seconds = 0;
        r.why = "a wait that is no number of seconds: \"" + wait + "\"";
    } else if (!ParseColour(colour, &r.colour)) {
        r.why = "an unknown colour: \"" + colour + "\"";
    }
    return r;
}

void PrintBad(kvl::Frame& f, const kvl::Value& row, const std::string& why) {
    kvl::Value table = f.Self(v_csv_table);
    kvl::Value number = f.Call(b_string, row + 1);
    kvl::Value text = table + " row "_k + number + " skipped: "_k + kvl::String(why.c_str());
    f.Call(kvl_Script_console_message, text, kRed);
}

// Steps until the row at csv_row runs, at the current room's speed.
void LoadWait(kvl::Frame& f) {
    kvl::Value row = f.Self(v_csv_row);
    const Row r = ReadRow(f, row);
    kvl::Value speed = f.Self(v_room_speed);
    f.Self(v_csv_wait) = std::round(r.seconds * speed.AsReal());
}

// An "@" row: a command of the table.
void RunTableCommand(kvl::Frame& f, const kvl::Value& row, const std::string& text) {
    const std::vector<std::string> w = Words(text.substr(1));
    const std::string word = w.empty() ? "" : w[0];
    if (word == "crt" && w.size() == 1) {
        // The look flips for show, and flips back unseen half a second later.
        f.Call(kvl_Script_switch_console_CRT);
        f.Call(b_alarm_set, 1, 30);
    } else if (word == "goto" && w.size() == 2) {
        kvl::Value name = kvl::String(w[1].c_str());
        kvl::Value type = f.Call(b_asset_get_type, name);
        if (type != 3) return PrintBad(f, row, "no room is named \"" + w[1] + "\"");
        f.Self(v_csv_room_goto) = f.Call(b_asset_get_index, name);
    } else if (word == "clear" && w.size() == 1) {
        f.Call(kvl_Script_console_clear);
    } else if (word == "file" && w.size() == 3) {
        f.Call(kvl_Script_console_add_file, kvl::String(w[1].c_str()), kvl::String(w[2].c_str()));
    } else if (word == "grant" && w.size() == 1) {
        kvl::Global(v_console_input) = true;
    } else {
        PrintBad(f, row, "an unknown command: \"" + text + "\"");
    }
}

// The end of the playing table: the look a "@crt" row flipped back, the room
// it leads to, and the console closed when it was played to close (or, for a
// file the player opened, when it leads to a room).
void EndTable(kvl::Frame& f) {
    f.Self(v_csv_running) = false;
    // A look a "@crt" row flipped and alarm 1 has not flipped back yet comes
    // back now: the room the table leads to saves at its start, and would
    // keep the flipped look (Enter through the boot's waits did).
    kvl::Value pending = f.Call(b_alarm_get, 1);
    if (pending > 0) {
        f.Call(b_alarm_set, 1, -1);
        kvl::Value unset;
        f.Call(kvl_Script_switch_console_CRT, false, unset);
    }
    bool went = false;
    kvl::Value target = f.Self(v_csv_room_goto);
    if (target != -1) {
        f.Call(b_room_goto, target);
        f.Self(v_csv_room_goto) = -1;
        went = true;
    }
    kvl::Value close = f.Self(v_csv_after_off);
    kvl::Value closeOnRoom = f.Self(v_csv_goto_closes);
    if (close || (went && closeOnRoom)) f.Call(kvl_Script_switch_console, false);
}

// One step of the playing table: Enter ends the current wait; every row
// whose time has come runs.
void TableStep(kvl::Frame& f) {
    if (f.Call(b_keyboard_check_pressed, vk_enter)) f.Self(v_csv_wait) = 0;
    while (f.Self(v_csv_running) && f.Self(v_csv_wait) <= 0) {
        kvl::Value row = f.Self(v_csv_row);
        const Row r = ReadRow(f, row);
        if (!r.why.empty()) PrintBad(f, row, r.why);
        else if (!r.text.empty() && r.text[0] == '@') RunTableCommand(f, row, r.text);
        else f.Call(kvl_Script_console_message, kvl::String(r.text.c_str()), kvl::Int64(r.colour));
        // A row may have ended the table.
        if (!f.Self(v_csv_running)) return;
        f.Self(v_csv_row) += 1;
        kvl::Value next = f.Self(v_csv_row);
        kvl::Value grid = f.Self(v_csv_grid);
        kvl::Value height = f.Call(b_ds_grid_height, grid);
        if (next >= height) return EndTable(f);
        LoadWait(f);
    }
    f.Self(v_csv_wait) -= 1;
}

// The typed text becomes the command line while it is short enough and its
// last character is no code above 256; otherwise the typing is refused.
void FollowTyping(kvl::Frame& f) {
    kvl::Value typed = f.Self(v_keyboard_string);
    kvl::Value n = f.Call(b_string_length, typed);
    bool take = n < kLineLimit;
    if (take && n > 0) {
        kvl::Value code = f.Call(b_string_ord_at, typed, n);
        take = static_cast<bool>(code <= kCodeLimit);
    }
    if (take) f.Self(v_msg) = typed;
    else f.Self(v_keyboard_string) = f.Self(v_msg);
}

void Print(kvl::Frame& f, const std::string& text, int64_t colour = kGrey) {
    f.Call(kvl_Script_console_message, kvl::String(text.c_str()), kvl::Int64(colour));
}

void ListFiles(kvl::Frame& f) {
    kvl::Value files = kvl::Global(v_map_file);
    kvl::Value count = kvl::Length(files);
    if (count == 0) return Print(f, "No files.");
    for (kvl::Value i = 0; i < count; i += 1) {
        kvl::Value file = kvl::At(files, i);
        kvl::Value number = f.Call(b_string, i + 1);
        kvl::Value name = f.Of(file, v_name);
        kvl::Value time = f.Of(file, v_time);
        f.Call(kvl_Script_console_message, number + ". "_k + name + "  "_k + time);
    }
}

// open N (the file's number in ls) or open NAME: plays the file's table.
void OpenFile(kvl::Frame& f, const std::string& which) {
    kvl::Value files = kvl::Global(v_map_file);
    const int32_t count = kvl::Length(files).AsInt();
    int32_t found = -1;
    const bool number = !which.empty() && which.find_first_not_of("0123456789") == std::string::npos;
    if (number && which.size() < 9) {
        const int32_t n = std::atoi(which.c_str());
        if (n >= 1 && n <= count) found = n - 1;
    }
    for (int32_t i = 0; found < 0 && i < count; ++i) {
        kvl::Value name = f.Of(kvl::At(files, i), v_name);
        if (name.Text() && which == name.Text()) found = i;
    }
    if (found < 0) return Print(f, "No such file: " + which, kRed);
    kvl::Value file = kvl::At(files, found);
    kvl::Value csv = f.Of(file, v_csv);
    kvl::Value known = f.Call(b_ds_map_exists, kvl::Global(v_map_csv), csv + ".csv"_k);
    if (!known) {
        kvl::Value name = f.Of(file, v_name);
        f.Call(kvl_Script_console_message, "The file "_k + name + " cannot be opened: its table is missing."_k, kRed);
        return;
    }
    f.Call(kvl_Script_console_play_dialogue, csv, false);
    f.Self(v_csv_goto_closes) = true;
}

// The line typed at the prompt, run on Enter.
void RunCommand(kvl::Frame& f) {
    kvl::Value line = f.Self(v_msg);
    f.Self(v_msg) = ""_k;
    f.Self(v_keyboard_string) = ""_k;
    const std::vector<std::string> w = Words(line.Text() ? line.Text() : "");
    if (w.empty()) return;
    f.Call(kvl_Script_console_message, "> "_k + line);
    std::string word = w[0];
    for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (word == "help") {
        Print(f, "Commands: help, ls, open N|NAME, crt, lang eng|chn, lowvfx, clear, exit");
    } else if (word == "ls") {
        ListFiles(f);
    } else if (word == "open") {
        if (w.size() != 2) return Print(f, "Usage: open N|NAME", kRed);
        OpenFile(f, w[1]);
    } else if (word == "crt") {
        f.Call(kvl_Script_switch_console_CRT);
        f.Call(kvl_Script_save_game);
    } else if (word == "lang") {
        if (w.size() != 2 || (w[1] != "eng" && w[1] != "chn")) return Print(f, "Usage: lang eng|chn", kRed);
        kvl::Global(v_console_language) = kvl::String(w[1].c_str());
        Print(f, "Language: " + w[1]);
        f.Call(kvl_Script_save_game);
    } else if (word == "lowvfx") {
        const bool on = !static_cast<bool>(kvl::Global(v_low_vfx));
        kvl::Global(v_low_vfx) = on ? 1 : 0;
        Print(f, on ? "Low visual effects: on" : "Low visual effects: off");
        f.Call(kvl_Script_save_game);
    } else if (word == "clear") {
        f.Call(kvl_Script_console_clear);
    } else if (word == "exit") {
        f.Call(kvl_Script_switch_console, false);
        // Terminal mode kept the console in the start-up room until now.
        kvl::Value room = f.Self(v_boot_room);
        if (room != -1) {
            f.Self(v_boot_room) = -1;
            f.Call(b_room_goto, room);
        }
    } else {
        Print(f, "Unknown command: " + w[0], kRed);
    }
}

}  // namespace

// ---- the console's scripts

// function console_message(text, colour) {
//     if (is_undefined(text) || text == "") text = " ";
//     text = string_replace_all(string(text), "<creator>", global.creator_name);
//     if (is_undefined(colour)) colour = c_silver;
//     show_debug_message("Console: " + text);
//     with (objConsole) {
//         array_push(lines, text);
//         array_push(line_colours, colour);
//         if (array_length(lines) > 200) {
//             array_delete(lines, 0, 1);
//             array_delete(line_colours, 0, 1);
//         }
//     }
// }
// Every line also goes to the debug output, where a log of the run keeps it.
KVL_SCRIPT(kvl_Script_console_message) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value text = args[0], colour = args[1];
    if (f.Line(2), text.IsUndefined() || text == ""_k) text = " "_k;
    kvl::Value plain = (f.Line(3), f.Call(b_string, text));
    text = f.Call(b_string_replace_all, plain, "<creator>"_k, kvl::Global(v_creator_name));
    if (f.Line(4), colour.IsUndefined()) colour = kGrey;
    f.Line(5), f.Call(b_show_debug_message, "Console: "_k + text);
    for ([[maybe_unused]] auto target : f.With(objConsole)) {
        f.Line(7), f.Call(b_array_push, f.Self(v_lines), text);
        f.Line(8), f.Call(b_array_push, f.Self(v_line_colours), colour);
        if (f.Line(9), kvl::Length(f.Self(v_lines)) > kMaxLines) {
            f.Line(10), f.Call(b_array_delete, f.Self(v_lines), 0, 1);
            f.Line(11), f.Call(b_array_delete, f.Self(v_line_colours), 0, 1);
        }
    }
    return f.Return();
}

// function console_clear() {
//     with (objConsole) {
//         lines = [];
//         line_colours = [];
//     }
// }
KVL_SCRIPT(kvl_Script_console_clear) {
    kvl::Frame f(self, other, result);
    for ([[maybe_unused]] auto target : f.With(objConsole)) {
        f.Line(3), f.Self(v_lines) = f.Array();
        f.Line(4), f.Self(v_line_colours) = f.Array();
    }
    return f.Return();
}

// function consoleFile(name, csv) constructor {
//     self.name = name;
//     self.csv = csv;
//     self.time = date_datetime_string(date_current_datetime());
// }
KVL_SCRIPT(kvl_Script_consoleFile) {
    kvl::Constructor<r_consoleFile> f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Line(2), f.Self(v_name) = args[0];
    f.Line(3), f.Self(v_csv) = args[1];
    kvl::Value now = (f.Line(4), f.Call(b_date_current_datetime));
    f.Self(v_time) = f.Call(b_date_datetime_string, now);
    return f.Return();
}

// function console_add_file(name, csv) {
//     array_push(global.map_file, new consoleFile(name, csv));
//     global.console_input = true;   // a player who receives a file may read it
//     save_game();
// }
KVL_SCRIPT(kvl_Script_console_add_file) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value file = (f.Line(2), f.New(r_consoleFile, args[0], args[1]));
    f.Call(b_array_push, kvl::Global(v_map_file), file);
    f.Line(3), kvl::Global(v_console_input) = true;
    f.Line(4), f.Call(kvl_Script_save_game);
    return f.Return();
}

// function console_play_dialogue(name, close_after) {
//     var grid = get_csv_grid(name);   // a table that is not there ends the game
//     with (objConsole) {
//         csv_grid = grid;
//         csv_table = name;
//         csv_row = 0;
//         csv_running = true;
//         csv_after_off = close_after;
//         csv_goto_closes = false;
//         csv_wait = the steps of row 0's wait;
//     }
// }
KVL_SCRIPT(kvl_Script_console_play_dialogue) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value grid = (f.Line(2), f.Call(kvl_Script_get_csv_grid, args[0]));
    for ([[maybe_unused]] auto target : f.With(objConsole)) {
        f.Line(4), f.Self(v_csv_grid) = grid;
        f.Line(5), f.Self(v_csv_table) = args[0];
        f.Line(6), f.Self(v_csv_row) = 0;
        f.Line(7), f.Self(v_csv_running) = true;
        f.Line(8), f.Self(v_csv_after_off) = static_cast<bool>(kvl::Value(args[1]));
        f.Line(9), f.Self(v_csv_goto_closes) = false;
        f.Line(10), LoadWait(f);
    }
    return f.Return();
}

namespace {

// console_next_level and console_before_level: the console opened on a
// cleared screen, the table played to close, then the room; and the event.
void LevelThroughConsole(kvl::Frame& f, const kvl::Value& room, const kvl::Value& table, const kvl::Value& event) {
    f.Line(2), f.Call(kvl_Script_switch_console, true);
    f.Line(3), f.Call(kvl_Script_console_clear);
    f.Line(4), f.Call(kvl_Script_console_play_dialogue, table, true);
    f.Line(5), f.Of(objConsole, v_csv_room_goto) = room;
    kvl::Value name = (f.Line(6), f.Call(b_room_get_name, room));
    // "room" names the engine's variable of the current room: the property
    // is set by its name.
    kvl::Value props = f.Struct();
    f.Call(b_variable_struct_set, props, "room"_k, name);
    kvl::Value track = kvl::Global(analytics::v_tally_track);
    f.CallMethod(track, event, props);
}

}  // namespace

// function console_next_level(room) {
//     switch_console(true);
//     console_clear();
//     console_play_dialogue("con_gj", true);
//     objConsole.csv_room_goto = room;
//     tally_track("NextLevel", { room: room_get_name(room) });
// }
KVL_SCRIPT(kvl_Script_console_next_level) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    LevelThroughConsole(f, args[0], "con_gj"_k, "NextLevel"_k);
    return f.Return();
}

// function console_before_level(room): the same with "con_fky" and "PrevLevel".
KVL_SCRIPT(kvl_Script_console_before_level) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    LevelThroughConsole(f, args[0], "con_fky"_k, "PrevLevel"_k);
    return f.Return();
}

KVL_SCRIPT(kvl_GlobalScript_scrConsole) {
    kvl::Frame f(self, other, result);
    SCRIPTS_BINDER_LINE(1, console_message);
    SCRIPTS_BINDER_LINE(2, console_clear);
    SCRIPTS_BINDER_LINE(3, console_add_file);
    SCRIPTS_BINDER_LINE(4, console_play_dialogue);
    SCRIPTS_BINDER_LINE(5, console_next_level);
    SCRIPTS_BINDER_LINE(6, console_before_level);
    f.Line(7), kvl::Global(v_consoleFile) = f.Method(kvl_Script_consoleFile);
    return f.Return();
}

// ---- objConsole

// active = false; visible = false; msg = ""; csv_room_goto = -1;
// csv_after_off = false; csv_running = false; lines = []; line_colours = [];
// csv_grid = -1; csv_table = ""; csv_row = 0; csv_wait = 0;
// csv_goto_closes = false; boot_room = -1; depth = -10000;
KVL_EVENT(kvl_Object_objConsole_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_active) = false;
    f.Line(2), f.Self(v_visible) = false;
    f.Line(3), f.Self(v_msg) = ""_k;
    f.Line(4), f.Self(v_csv_room_goto) = -1;
    f.Line(5), f.Self(v_csv_after_off) = false;
    f.Line(6), f.Self(v_csv_running) = false;
    f.Line(7), f.Self(v_lines) = f.Array();
    f.Line(8), f.Self(v_line_colours) = f.Array();
    f.Line(9), f.Self(v_csv_grid) = -1;
    f.Line(10), f.Self(v_csv_table) = ""_k;
    f.Line(11), f.Self(v_csv_row) = 0;
    f.Line(12), f.Self(v_csv_wait) = 0;
    f.Line(13), f.Self(v_csv_goto_closes) = false;
    f.Line(14), f.Self(v_boot_room) = -1;
    // Over everything of any room it is carried into.
    f.Line(15), f.Self(v_depth) = -10000;
}

// While shown: the playing table, else the command line and its Enter.
KVL_EVENT(kvl_Object_objConsole_Step_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), !f.Self(v_active)) return;
    if (f.Line(2), f.Self(v_csv_running)) return TableStep(f);
    f.Line(3), FollowTyping(f);
    if (f.Line(4), f.Call(b_keyboard_check_pressed, vk_enter)) RunCommand(f);
}

// Alarm 1: the CRT look that a table's "@crt" flipped goes back, unseen.
KVL_EVENT(kvl_Object_objConsole_Alarm_1) {
    kvl::Frame f(self, other);
    kvl::Value unset;
    f.Line(1), f.Call(kvl_Script_switch_console_CRT, false, unset);
}

// Drawn into the application surface at the end of the room's drawing, over
// the whole play area of the view (so a CRT look over the frame is over the
// console too): black at 0.9, the newest lines in the runner's monospace
// font, then the prompt with a blinking cursor while no table plays.
KVL_EVENT(kvl_Object_objConsole_Draw_73) {
    kvl::Frame f(self, other);
    kvl::Value x = 0, y = 0;
    if (f.Line(1), f.Self(v_view_enabled)) {
        kvl::Value camera = f.Call(b_view_get_camera, 0);
        x = f.Call(b_camera_get_view_x, camera);
        y = f.Call(b_camera_get_view_y, camera);
    }
    f.Line(2), f.Call(b_draw_set_alpha, 0.9);
    f.Call(b_draw_set_colour, 0);
    f.Call(b_draw_rectangle, x, y, x + kWidth, y + kHeight, false);
    f.Call(b_draw_set_alpha, 1);
    f.Line(3), f.Call(b_draw_set_font, -1);
    kvl::Value lines = f.Self(v_lines);
    kvl::Value colours = f.Self(v_line_colours);
    kvl::Value n = kvl::Length(lines);
    kvl::Value first = f.Call(b_max, n - kShownLines, 0);
    kvl::Value top = y + 8;
    for (kvl::Value i = first; i < n; i += 1) {
        kvl::Value c = kvl::At(colours, i);
        f.Line(4), f.Call(b_draw_text_colour, x + 8, top, kvl::At(lines, i), c, c, c, c, 1);
        top += 20;
    }
    if (f.Line(5), !f.Self(v_csv_running)) {
        kvl::Value ms = f.Self(v_current_time);
        const bool on = std::fmod(std::floor(ms.AsReal() / 500), 2) == 0;
        kvl::Value prompt = "> "_k + f.Self(v_msg) + (on ? "_"_k : ""_k);
        f.Call(b_draw_text_colour, x + 8, top, prompt, kGrey, kGrey, kGrey, kGrey, 1);
    }
}
