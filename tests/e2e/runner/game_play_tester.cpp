// The play tester of e2e_game_play: the default game's data file with this
// tester placed in the start-up room (persistent, after the console and the
// game manager, so the manager's Room Start runs before the tester's). Its
// Create takes the start-up object away before it boots and prints the
// tutorial scheduling table; its Step then walks through rooms as a queue of
// steps: the room map (every room's title, caption, speed, music, autosave,
// the answer box's routes and an empty Enter), the answer box's cases room by
// room, the anti route's punishment, the counts, two Enters on one route,
// the typed-text limits and the flash, and last the secret room's way out.
// With the data file in debug mode it runs the debug words and the broken
// save's deletion instead. Every line it prints starts with "> "
// (data/game_play.expected, data/game_play_debug.expected).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/runner/game_play_tester.h"
#include "e2e/runner/game_runner.h"
#include "game/refs.h"
#include "kvl/kvl.h"
#include "runner/core/reftype.h"
#include "runner/world/time_source.h"

namespace {

CodeLinkBuiltinRef pb_event_perform = {"event_perform", 0};
CodeLinkBuiltinRef pb_window_get_caption = {"window_get_caption", 0};
CodeLinkBuiltinRef pb_audio_is_paused = {"audio_is_paused", 0};
CodeLinkBuiltinRef pb_instance_find = {"instance_find", 0};
CodeLinkBuiltinRef pb_instance_deactivate_object = {"instance_deactivate_object", 0};
CodeLinkBuiltinRef pb_audio_sound_length = {"audio_sound_length", 0};

constexpr double ev_keypress = 9, vk_enter = 13;

kvl::Value Box(const kvl::Frame& f, const CodeLinkVarRef& v) { return f.Of(objInput, v); }
kvl::Value ConsoleVar(const kvl::Frame& f, const CodeLinkVarRef& v) { return f.Of(objConsole, v); }
kvl::Value Manager(const kvl::Frame& f, const CodeLinkVarRef& v) { return f.Of(objGameManager, v); }

std::string RoomName(const kvl::Frame& f, const kvl::Value& room) {
    if (room.IsUndefined()) return "undefined";
    if (!f.Call(b_room_exists, room).AsBool()) return "room " + Str(f, room) + " (none)";
    kvl::Value name = f.Call(b_room_get_name, room);
    return name.Text();
}
int32_t Here(const kvl::Frame& f) { return kvl::Value(f.Self(v_room)).AsInt(); }

// ---- the queue of steps

using Step = std::function<bool(const kvl::Frame&)>;  // true: done, go on
std::vector<Step> g_steps;
size_t g_next = 0;
int32_t g_wait = 0;
int32_t g_roomStarts = 0;
int32_t g_startedRoom = -1;

void Then(Step s) { g_steps.push_back(std::move(s)); }
void Do(std::function<void(const kvl::Frame&)> fn) {
    Then([fn](const kvl::Frame& f) {
        fn(f);
        return true;
    });
}
void Wait(int32_t steps) {
    Then([steps](const kvl::Frame&) {
        g_wait = steps;
        return true;
    });
}
// Steps on once the room has started (a Room Start the tester saw after the
// call), counting the steps it took.
void GoTo(int32_t room) {
    struct State {
        bool asked = false;
        int32_t starts = 0;
    };
    auto s = std::make_shared<State>();
    Then([room, s](const kvl::Frame& f) {
        if (!s->asked) {
            s->asked = true;
            s->starts = g_roomStarts;
            f.Call(b_room_goto, RoomRef(room));
            return false;
        }
        return g_roomStarts > s->starts && g_startedRoom == room;
    });
}
// Waits until a Room Start of the room, however it came.
void UntilRoom(int32_t room, int32_t* steps = nullptr) {
    auto starts = std::make_shared<int32_t>(-1);
    Then([room, starts, steps](const kvl::Frame&) {
        if (*starts < 0) *starts = g_roomStarts;
        if (steps) ++*steps;
        return g_roomStarts > *starts && g_startedRoom == room;
    });
}

// ---- the answer box and what Enter did

// The box holding the text as typed (message and the typed-text buffer),
// not frozen, not flashing.
void Type(const kvl::Frame& f, const std::string& text) {
    f.Of(objInput, v_frozen) = false;
    f.Of(objInput, v_error_gradient_alpha) = 0;
    f.Of(objInput, v_message) = kvl::String(text.c_str());
    f.Self(v_keyboard_string) = kvl::String(text.c_str());
}
void Enter(const kvl::Frame& f) {
    for ([[maybe_unused]] auto target : const_cast<kvl::Frame&>(f).With(objInput))
        f.Call(pb_event_perform, ev_keypress, vk_enter);
}

int32_t EventCount(const kvl::Frame& f) {
    kvl::Value client = kvl::Global(analytics::v___tallyClient);
    return kvl::Length(Member(f, client, "eventQueue")).AsInt();
}
std::string EventsSince(const kvl::Frame& f, int32_t from) {
    kvl::Value client = kvl::Global(analytics::v___tallyClient);
    kvl::Value queue = Member(f, client, "eventQueue");
    std::string out;
    for (int32_t i = from; i < kvl::Length(queue).AsInt(); ++i) {
        kvl::Value name = Member(f, kvl::At(queue, i), "eventName");
        out += (out.empty() ? "" : ",") + std::string(name.Text());
    }
    return out;
}

struct Before {
    int32_t files, tips, events;
};
Before Snapshot(const kvl::Frame& f) {
    return {kvl::Length(kvl::Global(v_map_file)).AsInt(), Count(f, objTip), EventCount(f)};
}

// What one Enter did, in words: a route through the console (and where), the
// console opened, a file given, the punishment, the flash, the text, the
// box frozen, an overlay made, the events sent.
std::string Outcome(const kvl::Frame& f, const std::string& typed, const Before& b) {
    std::vector<std::string> parts;
    // The shown console froze the box: it is read awake.
    f.Call(b_instance_activate_object, objInput);
    if (ConsoleVar(f, v_active).AsBool()) {
        kvl::Value table = ConsoleVar(f, v_csv_table);
        if (ConsoleVar(f, v_csv_running).AsBool())
            parts.push_back(std::string(table.Text()) + " to " + RoomName(f, ConsoleVar(f, v_csv_room_goto)));
        else
            parts.push_back(std::string("console opened") +
                            (f.Call(pb_audio_is_paused, AssetRef(REFTYPE_SOUND, 0)).AsBool() ? ", sound paused" : ""));
    }
    kvl::Value files = kvl::Global(v_map_file);
    for (int32_t i = b.files; i < kvl::Length(files).AsInt(); ++i) {
        kvl::Value file = kvl::At(files, i);
        parts.push_back("file " + Show(f, f.Of(file, v_name)) + " " + Show(f, f.Of(file, v_csv)));
    }
    if (Manager(f, v_punished).AsBool()) parts.push_back("punished");
    if (Box(f, v_error_gradient_alpha) == 1) parts.push_back("flash");
    kvl::Value message = Box(f, v_message);
    kvl::Value buffer = f.Self(v_keyboard_string);
    if (typed != message.Text() || typed != buffer.Text())
        parts.push_back("text now " + Show(f, message) + ", typed " + Show(f, buffer));
    if (Box(f, v_frozen).AsBool()) parts.push_back("frozen");
    if (Count(f, objTip) > b.tips) {
        kvl::Value tip = f.Call(pb_instance_find, objTip, 0);
        parts.push_back("objTip made at " + Str(f, f.Of(tip, v_x)) + "," + Str(f, f.Of(tip, v_y)) +
                        " with group_number " + Show(f, f.Of(tip, v_group_number)));
    }
    const std::string events = EventsSince(f, b.events);
    if (!events.empty()) parts.push_back("events " + events);
    if (parts.empty()) return "nothing";
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "; ") + p;
    return out;
}

// The console hidden again with nothing to play, the box thawed and empty,
// the punishment and the files as they were.
void Undo(const kvl::Frame& f, const Before& b) {
    f.Of(objConsole, v_csv_running) = false;
    f.Of(objConsole, v_csv_room_goto) = -1;
    if (ConsoleVar(f, v_active).AsBool()) Lib(f, v_switch_console, 0);
    Lib(f, v_console_clear);
    kvl::Value files = kvl::Global(v_map_file);
    while (kvl::Length(files).AsInt() > b.files) f.Call(b_array_delete, files, b.files, 1);
    f.Of(objGameManager, v_punished) = false;
    f.Call(b_instance_destroy, objTip);
    Type(f, "");
}

// One case: the text typed, Enter, what it did, then undone.
void Case(const kvl::Frame& f, const std::string& what, const std::string& text) {
    const Before b = Snapshot(f);
    Type(f, text);
    Enter(f);
    kvl::Value here = f.Self(v_room);
    Print(f, "case " + RoomName(f, here) + " " + Show(f, kvl::String(text.c_str())) + (what.empty() ? "" : " (" + what + ")") +
                 ": " + Outcome(f, text, b));
    Undo(f, b);
}

std::string LastFile(const kvl::Frame& f) {
    kvl::Value files = kvl::Global(v_map_file);
    if (kvl::Length(files) == 0) return "none";
    return Show(f, f.Of(kvl::At(files, kvl::Length(files) - 1), v_name));
}

// ---- the stand-in handlers of rooms 29 and 8

std::string g_handled;

// The reply to the text: "err" flashes, "clr" empties, "both" does both,
// anything else neither; the text the handler got is kept.
KVL_SCRIPT(kvl_Script_play_handler) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value text = args[0];
    g_handled = text.Text() ? text.Text() : "?";
    const std::string t = g_handled;
    kvl::Value reply;
    if (t == "err") reply = f.New(r_inputResponse, true);
    else if (t == "clr") reply = f.New(r_inputResponse, false, true);
    else if (t == "both") reply = f.New(r_inputResponse, true, true);
    else reply = f.New(r_inputResponse, false, false);
    return f.Return(reply);
}

kvl::Value StandIn(const kvl::Frame& f, int32_t object, const CodeLinkVarRef* handler) {
    kvl::Value inst = f.Call(b_instance_create_depth, 0, 0, 0, object);
    if (handler) f.Of(inst, *handler) = kvl::Method(kvl_Script_play_handler);
    return inst;
}

// ---- the tutorial scheduling table

// The start delays of the tutorials not yet playing, in seconds: the
// time sources are given real time a quarter of a second at a time until
// each one's start has fired (is_playing), at most ten seconds.
std::vector<std::string> StartDelays(const kvl::Frame& f, const std::vector<kvl::Value>& tutorials) {
    std::vector<std::string> delays(tutorials.size(), "none");
    for (int32_t quarter = 1; quarter <= 40; ++quarter) {
        TimeSource_AddRealTime(250000);
        TimeSource_FramePass(0);
        for (size_t i = 0; i < tutorials.size(); ++i)
            if (delays[i] == "none" && f.Of(tutorials[i], v_is_playing).AsBool())
                delays[i] = Str(f, kvl::Value(quarter / 4.0));
    }
    return delays;
}

// The tutorials alive, in the order they were made: the file of each one's
// "StartTutorial" (the last events of that name), its start delay and its
// form.
std::string Tutorials(const kvl::Frame& f) {
    const int32_t n = Count(f, objTutorial);
    kvl::Value client = kvl::Global(analytics::v___tallyClient);
    kvl::Value queue = Member(f, client, "eventQueue");
    std::vector<std::string> files;
    for (int32_t i = 0; i < kvl::Length(queue).AsInt(); ++i) {
        kvl::Value event = kvl::At(queue, i);
        if (std::string(Member(f, event, "eventName").Text()) == "StartTutorial")
            files.push_back(Show(f, Member(f, Member(f, event, "props"), "file")));
    }
    std::vector<kvl::Value> tutorials;
    for (int32_t i = 0; i < n; ++i) tutorials.push_back(f.Call(pb_instance_find, objTutorial, i));
    std::vector<std::string> delays = StartDelays(f, tutorials);
    std::string out;
    for (int32_t i = 0; i < n; ++i) {
        const kvl::Value& t = tutorials[static_cast<size_t>(i)];
        const size_t back = static_cast<size_t>(n - i);
        std::string file = files.size() >= back ? files[files.size() - back] : "none";
        std::string delay = delays.size() >= back ? delays[delays.size() - back] : "none";
        out += std::string(out.empty() ? "" : "; ") + "init(" + file + ", " + delay + ")" +
               (f.Of(t, v_special_dialogue).AsBool() ? " special" : "") +
               (f.Of(t, v_tutorial_developer).AsBool() ? " developer" : "");
    }
    return std::to_string(n) + " made" + (out.empty() ? "" : ": " + out);
}

void TutorialRun(const kvl::Frame& f, const std::string& call, const std::function<void()>& run) {
    f.Call(b_instance_destroy, objTutorial);
    run();
    Print(f, call + ": " + Tutorials(f) + "; tutorial_count " + StableJson(f, kvl::Global(v_tutorial_count)));
}

void Scheduling(const kvl::Frame& f) {
    const kvl::Value none;
    TutorialRun(f, "tutorial_run(\"I\")", [&] { Lib(f, v_tutorial_run, "I"_k); });
    TutorialRun(f, "tutorial_run(\"I\") again", [&] { Lib(f, v_tutorial_run, "I"_k); });
    // Saved, the counts forgotten, loaded: still shown once.
    Lib(f, v_save_game);
    kvl::Global(v_tutorial_count) = kvl::NewStruct();
    Lib(f, v_load_game);
    TutorialRun(f, "after save_game and load_game, tutorial_run(\"I\", 5)",
                [&] { Lib(f, v_tutorial_run, "I"_k, 5); });
    for (int32_t i = 0; i < 2; ++i)
        TutorialRun(f, "tutorial_run(\"II\", 3, false)", [&] { Lib(f, v_tutorial_run, "II"_k, 3, false); });
    for (int32_t i = 0; i < 2; ++i)
        TutorialRun(f, "tutorial_run(\"X_1\", 3, false)", [&] { Lib(f, v_tutorial_run, "X_1"_k, 3, false); });
    for (int32_t i = 0; i < 2; ++i)
        TutorialRun(f, "tutorial_run(\"NULL\")", [&] { Lib(f, v_tutorial_run, "NULL"_k); });
    TutorialRun(f, "tutorial_add_count(\"P\"), then tutorial_run(\"P\", 3)", [&] {
        Lib(f, v_tutorial_add_count, "P"_k);
        Lib(f, v_tutorial_run, "P"_k, 3);
    });
    TutorialRun(f, "tutorial_run(\"III\", undefined, undefined)", [&] { Lib(f, v_tutorial_run, "III"_k, none, none); });
    kvl::Value q = Lib(f, v_tutorial_get_count, "Q"_k);
    Print(f, "tutorial_get_count(\"Q\"): " + Show(f, q) + "; tutorial_count " +
                 StableJson(f, kvl::Global(v_tutorial_count)));
    Print(f, "tutorial_get_csv: \"X_2A\" " + Show(f, Lib(f, v_tutorial_get_csv, "X_2A"_k)) + ", \"P\" " +
                 Show(f, Lib(f, v_tutorial_get_csv, "P"_k)) + ", \"V\" " + Show(f, Lib(f, v_tutorial_get_csv, "V"_k)));
    const bool playing = Lib(f, v_tutorial_is_playing).AsBool();
    f.Call(b_instance_destroy, objTutorial);
    Print(f, "tutorial_is_playing: with one " + Yes(playing) + ", with none " +
                 Yes(Lib(f, v_tutorial_is_playing).AsBool()));
    kvl::Global(v_tutorial_count) = kvl::NewStruct();
}

// ---- the room map

std::string Music(const kvl::Frame& f) {
    std::string out;
    for (int32_t k = 0; k <= 6; ++k) {
        kvl::Value sound = AssetRef(REFTYPE_SOUND, k);
        if (k != 5 && f.Call(b_audio_is_playing, sound).AsBool()) out += (out.empty() ? "" : ",") + std::to_string(k);
    }
    return out.empty() ? "none" : out;
}

std::string SavedRoom(const kvl::Frame& f) {
    kvl::Value name = kvl::Global(v_save_file_name);
    if (!f.Call(b_file_exists, name).AsBool()) return "none";
    kvl::Value buffer = f.Call(b_buffer_load, name);
    kvl::Value text = f.Call(b_buffer_read, buffer, 13);
    f.Call(b_buffer_delete, buffer);
    const std::string t = text.Text();
    const std::string key = "\"room\":\"@ref room(";
    const size_t at = t.find(key);
    if (at == std::string::npos) return "?";
    return t.substr(at + key.size(), t.find(')', at) - at - key.size());
}

// The box's routes: each it can take (a text answer or anti-answer that is
// not empty, a method anti-answer) must lead to a room.
std::string Routes(const kvl::Frame& f) {
    kvl::Value answer = Box(f, v_answer), anti = Box(f, v_anti_answer);
    kvl::Value next = Box(f, v_rnext), before = Box(f, v_rbefore);
    const bool method = f.Call(b_is_method, anti).AsBool();
    const bool answerTaken = answer != ""_k, antiTaken = method || anti != ""_k;
    std::string out = "answer " + Show(f, answer) + (answerTaken ? " -> " + RoomName(f, next) : " (refused)") +
                      ", anti " + (method ? std::string("(method)") : Show(f, anti)) +
                      (antiTaken ? " -> " + RoomName(f, before) : " (refused)");
    const bool ok = (!answerTaken || f.Call(b_room_exists, next).AsBool()) &&
                    (!antiTaken || f.Call(b_room_exists, before).AsBool());
    return out + (ok ? "; every route it can take has a room" : "; A ROUTE WITHOUT A ROOM");
}

void MapLine(const kvl::Frame& f) {
    kvl::Value here = f.Self(v_room);
    std::string line = "map " + RoomName(f, here) + " (" + std::to_string(Here(f)) + "): title " +
                       Show(f, Manager(f, v_title)) + ", caption " + Show(f, f.Call(pb_window_get_caption)) +
                       ", speed " + Str(f, f.Self(v_room_speed)) + ", music " + Music(f) + ", saved in " + SavedRoom(f);
    if (!Exists(f, objInput)) return Print(f, line + "; no answer box");
    Print(f, line);
    const Before b = Snapshot(f);
    Type(f, "");
    Enter(f);
    Print(f, "  " + Routes(f) + "; empty Enter: " + Outcome(f, "", b));
    Undo(f, b);
}

// ---- the steps

void RoomMap() {
    // As in a game resumed from its save in the tree room: entered from the
    // start-up room, its way back leads to room 4.
    GoTo(rTree);
    Do([](const kvl::Frame& f) {
        Print(f, "rTree entered from rInit: the way back " + RoomName(f, Box(f, v_rnext)) + ", prev_room " +
                     RoomName(f, Manager(f, v_prev_room)));
        // The music's and the goal flags' sounds as the running game loaded
        // them: their lengths in seconds.
        std::string lengths;
        for (int32_t k : {0, 1, 2, 3, 4, 6, 17})
            lengths += (lengths.empty() ? "" : ", ") + std::to_string(k) + " " +
                       Show(f, f.Call(pb_audio_sound_length, AssetRef(REFTYPE_SOUND, k)));
        Print(f, "sound lengths: " + lengths + "; music " + Music(f));
    });
    // Every level room but 0 (its console plays on to room 25) and 24 (its
    // way out comes ten seconds later): those come last.
    for (int32_t room = 1; room <= 29; ++room) {
        if (room == rInit || room == 23 || room == 26 || room == rSecret) continue;
        GoTo(room);
        Do(MapLine);
    }
    Then([](const kvl::Frame& f) {
        f.Call(b_room_goto, RoomRef(r000));
        return true;
    });
    UntilRoom(rt01);
    Do([](const kvl::Frame& f) {
        kvl::Value lines = ConsoleVar(f, v_lines);
        Print(f, "map r000 (0): the console played " + Show(f, kvl::At(lines, 0)) + " to " +
                     Show(f, kvl::At(lines, kvl::Length(lines) - 1)) + " and went to " + RoomName(f, f.Self(v_room)) +
                     "; prev_room " + RoomName(f, Manager(f, v_prev_room)) + "; saved in " + SavedRoom(f));
        kvl::Value record = Lib(f, v_room_prop_get, RoomRef(r000));
        Print(f, "  r000's record: answer " + Show(f, Member(f, record, "answer")) + ", anti " +
                     Show(f, Member(f, record, "anti_answer")) + ", rnext " +
                     RoomName(f, Member(f, record, "rnext")) + ", rbefore " +
                     RoomName(f, Member(f, record, "rbefore")) + ": no route the box can take");
    });
}

std::shared_ptr<int32_t> g_secretSteps = std::make_shared<int32_t>(0);

void SecretRoom() {
    GoTo(rSecret);
    Do(MapLine);
    UntilRoom(rCup, g_secretSteps.get());
    Do([](const kvl::Frame& f) {
        kvl::Value lines = ConsoleVar(f, v_lines);
        Print(f, "from rSecret: after " + std::to_string(*g_secretSteps / 60) + " s the console played " +
                     Show(f, kvl::At(lines, 0)) + " to " + Show(f, kvl::At(lines, kvl::Length(lines) - 1)) +
                     " and went to " + RoomName(f, f.Self(v_room)));
    });
}

void Counts() {
    Do([](const kvl::Frame& f) { Print(f, "room_count after the map: " + StableJson(f, kvl::Global(v_room_count))); });
    // A restart: the same room starts again, nothing is counted, the room
    // before stays.
    Do([](const kvl::Frame& f) {
        Type(f, "restart");
        Enter(f);
    });
    UntilRoom(rCup);
    Do([](const kvl::Frame& f) {
        Print(f, "restart in rCup: rCup again, its count " + Str(f, Lib(f, v_room_count_get, RoomRef(rCup))) +
                     ", prev_room " + RoomName(f, Manager(f, v_prev_room)));
        Lib(f, v_room_count_set, RoomRef(rCup), -1);
    });
    GoTo(rWorld);
    GoTo(rdemoend);
    GoTo(rRate);
    Do([](const kvl::Frame& f) {
        kvl::Value counts = kvl::Global(v_room_count);
        Print(f, "a count of -1 left: rCup " + Show(f, Member(f, counts, "rCup")) + "; rdemoend left: " +
                     Show(f, Member(f, counts, "rdemoend")) + "; rWorld " + Show(f, Member(f, counts, "rWorld")));
    });
}

// The cases of the answer box, room by room.
void Cases() {
    GoTo(rCup);
    Do([](const kvl::Frame& f) {
        Case(f, "", "cup");
        Case(f, "", "CuP");
        Case(f, "", "?");
        Case(f, "", "");
        Case(f, "", "tea");
        Case(f, "not in room 28", "mevirak");
        Case(f, "not in room 1", "KQTV");
        Case(f, "not in debug mode", "rnext");
        Case(f, "not in debug mode", "rprev");
        Case(f, "not in debug mode", "save");
        kvl::Global(v_console_input) = false;
        Case(f, "console_input false", "console");
        kvl::Global(v_console_input) = true;
        Case(f, "console_input true", "Console");
        // Closed again: the box's text is the typed text once more.
        Type(f, "console");
        Enter(f);
        Lib(f, v_switch_console, 0);
        Print(f, "  console closed again: typed " + Show(f, f.Self(v_keyboard_string)));
        Type(f, "");
        kvl::Global(v_console_input) = false;
        Case(f, "not in room 12", "lifeline");
        f.Of(objInput, v_group_number) = 3;
        Case(f, "group_number 3", "tips");
        StandIn(f, objTip, nullptr);
        Case(f, "an objTip there", "tips");
        f.Call(b_instance_destroy, objTip);
        f.Of(objInput, v_group_number) = -1;
        Case(f, "no objRin", "farewell");
        Case(f, "not room 29's handler", "err");
        // A level rewrites its routes: an anti-answer to a room whose record
        // has no file (undefined there), and one in a room whose way back
        // is undefined never goes to the console.
        f.Of(objInput, v_anti_answer) = "x"_k;
        f.Of(objInput, v_rbefore) = RoomRef(rTree);
        Case(f, "anti_answer x to rTree", "x");
        f.Of(objInput, v_rbefore) = kvl::Value();
        Case(f, "anti_answer x, rbefore undefined", "x");
        f.Of(objInput, v_answer) = "done"_k;
        f.Of(objInput, v_rnext) = kvl::Value();
        Case(f, "answer done, rnext undefined", "done");
    });
    GoTo(rn002);
    Do([](const kvl::Frame& f) {
        Case(f, "", "think think");
        Case(f, "", "way, no way");
        Case(f, "", "think and way");
        Case(f, "", "Think Think");
    });
    GoTo(rTree);
    Do([](const kvl::Frame& f) {
        Case(f, "no objTree", "mevirak");
        kvl::Value tree = StandIn(f, objTree, nullptr);
        f.Of(tree, v_debug) = false;
        Case(f, "", "MEVIRAK");
        Case(f, "", "mevirak");
        Print(f, "  objTree.debug " + std::string(f.Of(tree, v_debug).AsBool() ? "true" : "false"));
        Case(f, "", "done");
    });
    GoTo(rAchievement);
    Do([](const kvl::Frame& f) {
        kvl::Value line = StandIn(f, objSpeedchange, nullptr);
        f.Of(line, v_debug) = false;
        Case(f, "", "kqtv");
        Case(f, "", "KQTV");
        Print(f, "  objSpeedchange.debug " + std::string(f.Of(line, v_debug).AsBool() ? "true" : "false"));
    });
    GoTo(rMouse);
    Do([](const kvl::Frame& f) {
        Case(f, "", "lifeline");
        Case(f, "", "TakeMeToTheVictory");
        Case(f, "", "done");
    });
    GoTo(rTutorialFirst);
    Do([](const kvl::Frame& f) {
        // The room's own first tutorial makes way for the stand-in handler.
        f.Call(b_instance_destroy, objTutorial_I);
        Case(f, "no objTutorial_I", "hello");
        StandIn(f, objTutorial_I, &v_input_fun);
        Case(f, "", "start");
        for (const char* text : {"hello", "err", "clr", "both"}) {
            g_handled.clear();
            Case(f, "", text);
            Print(f, "  objTutorial_I.input_fun got " + Show(f, kvl::String(g_handled.c_str())));
        }
    });
    GoTo(rHangman);
    Do([](const kvl::Frame& f) {
        // The room's own hangman makes way for the stand-in.
        f.Call(b_instance_destroy, AssetRef(REFTYPE_OBJECT, objHangman));
        StandIn(f, objHangman, &v_input_respond);
        g_handled.clear();
        Case(f, "", "E");
        Print(f, "  objHangman.input_respond got " + Show(f, kvl::String(g_handled.c_str())));
        Case(f, "", "both");
        Case(f, "", "done");
    });
    GoTo(rGal);
    Do([](const kvl::Frame& f) {
        // The room's own dialogue makes way for the stand-ins.
        for (int32_t object : {objRin, objDialogue, objDialogueDecision, objButton})
            f.Call(b_instance_destroy, AssetRef(REFTYPE_OBJECT, object));
        Case(f, "no objRin", "farewell");
        StandIn(f, objRin, nullptr);
        kvl::Value dialogue = StandIn(f, objDialogue, nullptr);
        f.Of(dialogue, v_csv_name) = "one"_k;
        Lib(f, v_room_count_set, RoomRef(rGal), 0);
        Case(f, "count 0", "farewell");
        f.Of(dialogue, v_csv_name) = "after"_k;
        Case(f, "count 0, the dialogue at \"after\"", "farewell");
        f.Of(dialogue, v_csv_name) = "two"_k;
        Lib(f, v_room_count_set, RoomRef(rGal), 2);
        Case(f, "count 2", "Sayonara");
        Print(f, "  then the dialogue " + Show(f, f.Of(dialogue, v_csv_name)) + ", rGal's count " +
                     Show(f, Lib(f, v_room_count_get, RoomRef(rGal))) + ", music 3 " +
                     Yes(f.Call(b_audio_is_playing, AssetRef(REFTYPE_SOUND, 3)).AsBool()));
        Lib(f, v_room_count_set, RoomRef(rGal), -1);
        Case(f, "count -1", "sayounara");
        Print(f, "  then rGal's count " + Show(f, Lib(f, v_room_count_get, RoomRef(rGal))));
    });
    GoTo(rRate);
    Do([](const kvl::Frame& f) {
        Case(f, "", "5");
        Case(f, "", "1");
    });
    GoTo(rTest);
    Do([](const kvl::Frame& f) {
        Case(f, "one blank", " ");
        Case(f, "", "");
    });
}

// The anti route played out: the player arrives punished, and the next room
// that is neither 6 nor 2 starts the punishment tutorial, once.
void Punishment() {
    GoTo(rRate);
    Do([](const kvl::Frame& f) {
        kvl::Global(v_tutorial_count) = kvl::NewStruct();
        Type(f, "1");
        Enter(f);
    });
    UntilRoom(rAchievement);
    Do([](const kvl::Frame& f) {
        Print(f, "\"1\" in rRate, played out: in " + RoomName(f, f.Self(v_room)) + ", punished " +
                     Yes(Manager(f, v_punished).AsBool()) + ", tutorials " + Tutorials(f) + "; tutorial_count " +
                     StableJson(f, kvl::Global(v_tutorial_count)) + "; the last file " + LastFile(f));
        kvl::Global(v_tutorial_count) = kvl::NewStruct();
    });
    for (int32_t room : {int32_t(rWorld), int32_t(rBomb), int32_t(rListen), int32_t(rPlatformer)}) {
        GoTo(room);
        Do([](const kvl::Frame& f) {
            Print(f, "punished, in " + RoomName(f, f.Self(v_room)) + ": " + Tutorials(f) + "; tutorial_count " +
                         StableJson(f, kvl::Global(v_tutorial_count)));
        });
    }
    Do([](const kvl::Frame& f) { f.Of(objGameManager, v_punished) = false; });
}

// Two Enters on one route: in the same step, and in the steps the route's
// table plays; the room changes once.
std::shared_ptr<int32_t> g_routeStarts = std::make_shared<int32_t>(0);

void TwoEnters() {
    GoTo(rRate);
    Do([](const kvl::Frame& f) {
        const Before b = Snapshot(f);
        Type(f, "5");
        Enter(f);
        // The console's end wakes the box again in its last step: Enter there.
        f.Call(b_instance_activate_object, objInput);
        f.Of(objInput, v_message) = "5"_k;
        Enter(f);
        Print(f, "\"5\" and Enter twice in one step: " + Outcome(f, "5", b));
        *g_routeStarts = g_roomStarts;
    });
    Then([](const kvl::Frame& f) {
        if (!ConsoleVar(f, v_csv_running).AsBool()) return true;
        f.Call(b_instance_activate_object, objInput);
        Enter(f);
        f.Call(pb_instance_deactivate_object, objInput);
        return false;
    });
    Wait(120);
    Do([](const kvl::Frame& f) {
        Print(f, "  then Enter each step of the route: " + std::to_string(g_roomStarts - *g_routeStarts) +
                     " room start, in " + RoomName(f, f.Self(v_room)));
    });
}

// The box follows the typed text within its limits; the flash fades in a
// second; five seconds without typing dim the box.
void Typing() {
    GoTo(rCup);
    struct Row {
        const char* what;
        std::string text;
    };
    const std::vector<Row> rows = {
        {"\"ab\"", "ab"},
        {"200 characters", std::string(200, 'x')},
        {"\"ab\" and a CJK character", "ab\xE4\xB8\xAD"},
        {"two CJK characters", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"39 characters", std::string(39, 'y')},
        {"40 characters", std::string(40, 'z')},
        {"\"\"", ""},
    };
    Do([](const kvl::Frame& f) { Type(f, "ab"); });
    for (const Row& r : rows) {
        Do([r](const kvl::Frame& f) { f.Self(v_keyboard_string) = kvl::String(r.text.c_str()); });
        Wait(2);
        Do([r](const kvl::Frame& f) {
            kvl::Value message = Box(f, v_message);
            kvl::Value typed = f.Self(v_keyboard_string);
            const std::string m = message.Text(), t = typed.Text();
            Print(f, "typed " + std::string(r.what) + ": message " +
                         (m.size() > 12 ? std::to_string(m.size()) + " characters" : Show(f, message)) +
                         ", typed text " +
                         (t == m ? std::string("the same") : t.size() > 12 ? std::to_string(t.size()) : Show(f, typed)));
        });
    }
    Do([](const kvl::Frame& f) {
        Type(f, "tea");
        Enter(f);
        Print(f, "\"tea\": error_gradient_alpha " + Str(f, Box(f, v_error_gradient_alpha)) + ", cursor " +
                     Show(f, Box(f, v_cursor)));
    });
    Wait(29);
    Do([](const kvl::Frame& f) {
        Print(f, "  30 steps later " + Str(f, f.Call(b_floor, Box(f, v_error_gradient_alpha) * 100 + 0.5) / 100));
    });
    Wait(29);
    Do([](const kvl::Frame& f) {
        Print(f, "  60 steps later " + Str(f, Box(f, v_error_gradient_alpha)) + ", the text " +
                     Show(f, Box(f, v_message)));
    });
    Wait(5 * 60 + 120);
    Do([](const kvl::Frame& f) {
        Print(f, "seven seconds without typing: still_time " + Str(f, Box(f, v_still_time)) + ", box_alpha " +
                     Str(f, f.Call(b_floor, Box(f, v_box_alpha) * 100 + 0.5) / 100));
        f.Self(v_keyboard_string) = "teas"_k;
    });
    Wait(60);
    Do([](const kvl::Frame& f) {
        Print(f, "a second after typing: still_time " + Str(f, Box(f, v_still_time)) + ", box_alpha " +
                     Str(f, f.Call(b_floor, Box(f, v_box_alpha) * 100 + 0.5) / 100));
    });
}

// The debug words (the data file in debug mode), then a broken save, which
// load_game deletes.
void DebugWords() {
    GoTo(rCup);
    Do([](const kvl::Frame& f) {
        Type(f, "rnext");
        Enter(f);
    });
    UntilRoom(rPlatformer);
    Do([](const kvl::Frame& f) { Print(f, "debug: \"rnext\" in rCup went to " + RoomName(f, f.Self(v_room))); });
    GoTo(rRate);
    Do([](const kvl::Frame& f) {
        Type(f, "RPREV");
        Enter(f);
    });
    UntilRoom(rAchievement);
    Do([](const kvl::Frame& f) { Print(f, "debug: \"RPREV\" in rRate went to " + RoomName(f, f.Self(v_room))); });
    GoTo(rt01);
    Do([](const kvl::Frame& f) {
        Case(f, "debug, rbefore undefined", "rprev");
        f.Call(b_file_delete, kvl::Global(v_save_file_name));
        Case(f, "debug", "save");
        Print(f, "  the save file there " + Yes(f.Call(b_file_exists, kvl::Global(v_save_file_name)).AsBool()) +
                     ", saved in " + SavedRoom(f));
        Lib(f, v_fast_file_save, kvl::Global(v_save_file_name), "[]"_k);
        kvl::Value loaded = Lib(f, v_load_game);
        Print(f, "debug: load_game of \"[]\": " + std::string(loaded.AsBool() ? "true" : "false") +
                     ", the file there " + Yes(f.Call(b_file_exists, kvl::Global(v_save_file_name)).AsBool()));
        f.Call(b_game_end);
    });
}

}  // namespace

void PlayTester_AddLinks(CLinkTableBuilder& b) {
    for (CodeLinkBuiltinRef* r : {&pb_event_perform, &pb_window_get_caption, &pb_audio_is_paused, &pb_instance_find,
                                  &pb_instance_deactivate_object, &pb_audio_sound_length})
        b.Builtin(r);
}

KVL_EVENT(kvl_Object_obj_play_tester_Create_0) {
    kvl::Frame f(self, other);
    // The start-up object gave the globals their defaults; it does not boot.
    f.Call(b_instance_destroy, objInit);
    if (kvl::Value(f.Self(v_debug_mode)).AsBool()) {
        DebugWords();
        return;
    }
    Scheduling(f);
    RoomMap();
    SecretRoom();
    Counts();
    Cases();
    Punishment();
    TwoEnters();
    Typing();
    Do([](const kvl::Frame& f) {
        Print(f, "done");
        f.Call(b_game_end);
    });
}

KVL_EVENT(kvl_Object_obj_play_tester_Other_4) {
    kvl::Frame f(self, other);
    ++g_roomStarts;
    g_startedRoom = Here(f);
}

KVL_EVENT(kvl_Object_obj_play_tester_Step_0) {
    kvl::Frame f(self, other);
    if (g_wait > 0) {
        --g_wait;
        return;
    }
    while (g_next < g_steps.size()) {
        if (!g_steps[g_next](f)) return;
        ++g_next;
        if (g_wait > 0) return;
    }
}
