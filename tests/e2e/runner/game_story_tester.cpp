// The story tester of e2e_game_story: the default game's data file with this
// tester placed in the start-up room (the start-up object taken away before
// it boots), on the fixed clock, with small dialogue tables of its own beside
// the game's (t_*.csv, written by the test). It visits the rooms of the
// rolling texts and the dialogue room and prints, as "> " lines
// (data/game_story.expected): the rolling texts the rooms give; the table the
// decision picks by the room's count, the layer and the colour grading, and
// the "Ziz" event; the character's frame for each expression word and what a
// "leave" line writes; the placeholders at four times of day with the
// player's name from USERNAME, USER or neither; when timed and waiting lines
// move on, the button, the save of a long line, the speaker's name typing in,
// a click past the last row; a line's colour and delay and the name's bold;
// the character's fades; the rolling text's
// timings, its sound and circles; the secret text's cycle, colour, caption,
// sound and event. With STORY_CASE set it runs that one case, which ends the
// game: "five" (a table of five columns), "mod0" (a rolling text without
// lines), "short" (a rolling text whose arrays are shorter than its count).
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/runner/game_runner.h"
#include "e2e/runner/game_story_tester.h"
#include "game/refs.h"
#include "kvl/kvl.h"
#include "runner/base/game_clock.h"
#include "runner/input/input_state.h"

namespace {

CodeLinkBuiltinRef sb_file_exists = {"file_exists", 0};
CodeLinkBuiltinRef sb_file_delete = {"file_delete", 0};
CodeLinkBuiltinRef sb_audio_is_playing = {"audio_is_playing", 0};
CodeLinkBuiltinRef sb_window_get_caption = {"window_get_caption", 0};
CodeLinkBuiltinRef sb_layer_get_visible = {"layer_get_visible", 0};
CodeLinkBuiltinRef sb_instance_find = {"instance_find", 0};
CodeLinkBuiltinRef sb_window_set_caption = {"window_set_caption", 0};

using Step = std::function<bool(const kvl::Frame&)>;  // true: done, go on
std::vector<Step> g_steps;
size_t g_next = 0;
int32_t g_roomStarts = 0;
int32_t g_startedRoom = -1;

void Then(Step s) { g_steps.push_back(std::move(s)); }
void Do(std::function<void(const kvl::Frame&)> fn) {
    Then([fn](const kvl::Frame& f) {
        fn(f);
        return true;
    });
}
void GoTo(int32_t room) {
    auto asked = std::make_shared<int32_t>(-1);
    Then([room, asked](const kvl::Frame& f) {
        if (*asked < 0) {
            *asked = g_roomStarts;
            f.Call(b_room_goto, RoomRef(room));
            return false;
        }
        return g_roomStarts > *asked && g_startedRoom == room;
    });
}
// Runs fn once a step (its step number from 1) until it answers true.
void Each(std::function<bool(const kvl::Frame&, int32_t)> fn) {
    auto step = std::make_shared<int32_t>(0);
    Then([fn, step](const kvl::Frame& f) { return fn(f, ++*step); });
}

std::string Fixed(double v, int digits = 2) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}
double Real(const kvl::Value& v) { return v.AsReal(); }
std::string Text(const kvl::Value& v) { return v.Kind() == KIND_STRING ? v.Text() : "?"; }

// The analytics client's queue: the events of a name, the last one.
kvl::Value Queue(const kvl::Frame& f) {
    kvl::Value client = kvl::Global(analytics::v___tallyClient);
    return Member(f, client, "eventQueue");
}
int32_t EventsNamed(const kvl::Frame& f, const char* name) {
    kvl::Value queue = Queue(f);
    int32_t count = 0;
    for (int32_t i = 0; i < kvl::Length(queue).AsInt(); ++i) {
        kvl::Value event = kvl::At(queue, i);
        kvl::Value got = Member(f, event, "eventName");
        count += got.Kind() == KIND_STRING && std::string(got.Text()) == name;
    }
    return count;
}
std::string LastEvent(const kvl::Frame& f) {
    kvl::Value queue = Queue(f);
    const int32_t n = kvl::Length(queue).AsInt();
    if (!n) return "none";
    kvl::Value event = kvl::At(queue, n - 1);
    kvl::Value props = Member(f, event, "props");
    return Text(Member(f, event, "eventName")) + " " + StableJson(f, props);
}

void ClearDialogue(const kvl::Frame& f) {
    f.Call(b_instance_destroy, objDialogue);
    f.Call(b_instance_destroy, objDialogueDecision);
}
// A box playing the table, started as the decision starts it.
kvl::Value NewDialogue(const kvl::Frame& f, const char* table) {
    kvl::Value box = f.Call(b_instance_create_depth, 30, 408, 0, objDialogue);
    f.Of(box, v_csv_name) = kvl::String(table);
    for ([[maybe_unused]] auto b : const_cast<kvl::Frame&>(f).With(box)) f.Call(b_event_user, 0);
    return box;
}
void NextLine(const kvl::Frame& f, const kvl::Value& box) {
    for ([[maybe_unused]] auto b : const_cast<kvl::Frame&>(f).With(box)) f.Call(b_event_user, 2);
}
kvl::Value First(const kvl::Frame& f, int32_t object) { return f.Call(sb_instance_find, object, 0); }

// alarm n of an instance.
double AlarmOf(const kvl::Frame& f, const kvl::Value& who, int32_t n) {
    double left = 0;
    for ([[maybe_unused]] auto w : const_cast<kvl::Frame&>(f).With(who)) left = Real(f.Call(b_alarm_get, n));
    return left;
}

// ---- the rolling texts the rooms give: lines, texts and delays in step

void RoomRollTexts() {
    for (int32_t room : {rdemoend, rt01}) {
        GoTo(room);
        Do([room](const kvl::Frame& f) {
            kvl::Value roll = First(f, objRollText);
            kvl::Value name = f.Call(b_room_get_name, RoomRef(room));
            kvl::Value lines = f.Of(roll, v_text);
            kvl::Value delays = f.Of(roll, v_delay_time);
            kvl::Value count = f.Of(roll, v_text_number);
            kvl::Value first = kvl::At(lines, 0);
            kvl::Value last = kvl::At(lines, kvl::Length(lines).AsInt() - 1);
            Print(f, std::string(name.Text()) + ": " + Str(f, count) + " lines, " + Str(f, kvl::Length(lines)) +
                         " texts, " + Str(f, kvl::Length(delays)) + " delays; first " + Show(f, first) + ", last " +
                         Show(f, last) + "; alarms " + Fixed(AlarmOf(f, roll, 0), 0) + " " +
                         Fixed(AlarmOf(f, roll, 1), 0));
        });
    }
}

// ---- the decision, by the room's count

void Decisions() {
    GoTo(rGal);
    Do([](const kvl::Frame& f) {
        kvl::Value box = First(f, objDialogue);
        Print(f, "rGal on entry: " + Show(f, f.Of(box, v_csv_name)) + ", line " + Str(f, f.Of(box, v_line)) + ", " +
                     LastEvent(f));
    });
    // -1 last: it takes the colour grading away, which a mix object made
    // again here would draw before its first step had set it up.
    for (double n : {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 40.0, -1.0}) {
        Do([n](const kvl::Frame& f) {
            ClearDialogue(f);
            kvl::Value layer = f.Call(b_layer_get_id, "Assets_1"_k);
            f.Call(b_layer_set_visible, layer, true);
            kvl::Value here = f.Self(v_room);
            f.Call(kvl_Script_room_count_set, here, n);
            kvl::Value box = f.Call(b_instance_create_depth, 30, 408, 0, objDialogue);
            f.Call(b_instance_create_depth, 0, 0, 0, objDialogueDecision);
            kvl::Value visible = f.Call(sb_layer_get_visible, layer);
            Print(f, "count " + Str(f, kvl::Value(n)) + ": " + Show(f, f.Of(box, v_csv_name)) + ", layer " +
                         Yes(visible.AsBool()) + ", mix objects " + std::to_string(Count(f, obj_day_and_night_mix)) +
                         ", " + LastEvent(f));
        });
    }
    Do([](const kvl::Frame& f) {
        kvl::Value here = f.Self(v_room);
        f.Call(kvl_Script_room_count_set, here, 0);
        kvl::Value layer = f.Call(b_layer_get_id, "Assets_1"_k);
        f.Call(b_layer_set_visible, layer, true);
        ClearDialogue(f);
    });
}

// ---- expressions, and what a "leave" line writes; a row past the end

void Expressions() {
    Do([](const kvl::Frame& f) {
        f.Of(objInput, v_anti_answer) = ""_k;
        f.Self(v_keyboard_string) = ""_k;
        kvl::Value box = NewDialogue(f, "t_faces");
        std::string out;
        for (int32_t row = 0; row < 9; ++row) {
            if (row) NextLine(f, box);
            kvl::Value word = f.Of(box, v_state);
            out += (row ? ", " : "") + Show(f, word) + " " + Str(f, f.Of(objRin, v_state));
        }
        Print(f, "expressions: " + out);
        kvl::Value here = f.Self(v_room);
        kvl::Value count = f.Call(kvl_Script_room_count_get, here);
        Print(f, "leave: anti_answer " + Show(f, f.Of(objInput, v_anti_answer)) + ", typed " +
                     Show(f, f.Self(v_keyboard_string)) + ", count " + Str(f, count) + ", text " +
                     Show(f, f.Of(box, v_nmsg)));
        NextLine(f, box);
        Print(f, "past the end: line " + Str(f, f.Of(box, v_line)) + ", text " + Show(f, f.Of(box, v_nmsg)) +
                     ", time " + Show(f, f.Of(box, v_time)));
        f.Call(kvl_Script_room_count_set, here, 0);
        f.Of(objInput, v_anti_answer) = ""_k;
        f.Self(v_keyboard_string) = ""_k;
        ClearDialogue(f);
    });
}

// ---- placeholders: the time of day when the box is made, the player's name

void Placeholders() {
    struct Case {
        const char* at;
        const char* username;  // nullptr: unset
        const char* user;
    };
    static const Case kCases[] = {{"2026-03-14 04:59:00", "Ada", "bob"}, {"2026-03-14 05:00:00", nullptr, "bob"},
                                  {"2026-07-04 18:59:00", nullptr, nullptr},
                                  {"2026-12-25 19:00:00", "[wave]x", nullptr}};
    for (const Case& c : kCases) {
        Do([c](const kvl::Frame& f) {
            GameClock_SetLocalStart(c.at);
            if (c.username) setenv("USERNAME", c.username, 1);
            else unsetenv("USERNAME");
            if (c.user) setenv("USER", c.user, 1);
            else unsetenv("USER");
            kvl::Value box = NewDialogue(f, "t_place");
            kvl::Value text = f.Of(box, v_nmsg);
            kvl::Value dir = f.Self(v_game_save_id);
            text = f.Call(b_string_replace_all, text, dir, "<save area>"_k);
            Print(f, std::string(c.at) + ", USERNAME " + (c.username ? c.username : "unset") + ", USER " +
                         (c.user ? c.user : "unset") + ": " + Show(f, text));
            ClearDialogue(f);
        });
    }
    Do([](const kvl::Frame&) {
        GameClock_SetLocalStart("2026-03-14 21:30:00");
        setenv("USERNAME", "player", 1);
        setenv("USER", "player", 1);
    });
}

// ---- timed and waiting lines, the button, the long line's save, the names

struct Timing {
    kvl::Value box;
    double line = 0;
    int32_t shownAt = 0;  // the step the current line came
    int32_t clickAt = -2;
    double typed = 0;
    bool lit = false;
    std::string log;
};

// A press the window reports, released a step later.
bool g_down = false;
void Press() {
    IO_OnMouseButtonDown(1, 400, 300);
    g_down = true;
}

void Timings() {
    auto t = std::make_shared<Timing>();
    Do([t](const kvl::Frame& f) {
        kvl::Value file = kvl::Global(v_save_file_name);
        f.Call(sb_file_delete, file);
        t->box = NewDialogue(f, "t_timing");
        t->line = 1;
    });
    Each([t](const kvl::Frame& f, int32_t step) {
        kvl::Value box = t->box;
        kvl::Value typist = f.Of(box, v_typist);
        kvl::Value named = f.Of(box, v_typist_name);
        const double state = Real(f.CallMember(typist, vorozera::v_get_state));
        const double nameState = Real(f.CallMember(named, vorozera::v_get_state));
        kvl::Value button = First(f, objButton);
        const double active = Real(f.Of(button, v_active));
        const double line = Real(f.Of(box, v_line));
        if (g_down && step > t->clickAt + 1) {
            IO_OnMouseButtonUp(1, 400, 300);
            g_down = false;
        }
        if (line != t->line) {
            kvl::Value file = kvl::Global(v_save_file_name);
            const bool saved = f.Call(sb_file_exists, file).AsBool();
            t->log += " | line " + Fixed(line, 0) + " at " + Fixed((step - t->shownAt) / 60.0) + " s (the line before " +
                      Fixed(t->typed) + " typed, saved " + Yes(saved) + ")";
            t->line = line;
            t->shownAt = step;
        }
        // The name a draw after the line came: whole for the same speaker,
        // typing in from its first letter for a new one.
        if (step == t->shownAt + 1 && line > 1) t->log += " name " + Fixed(nameState);
        t->typed = state;
        // Row 1 waits: a click while it types, then one once the button is lit.
        if (line == 2 && step == t->shownAt + 5) {
            t->log += " click while typing (button " + Fixed(active, 0) + ")";
            t->clickAt = step - 1;  // released on the next step
            Press();
        }
        if (line == 2 && active == 1 && !t->lit) {
            t->lit = true;
            kvl::Value frame = f.Of(button, v_image_index);
            t->log += " lit at " + Fixed((step - t->shownAt) / 60.0) + " s (frame " + Str(f, frame) + ", time " +
                      Show(f, f.Of(box, v_time)) + ")";
            t->clickAt = step;
            Press();
        }
        if (line == 3 && step == t->shownAt + 120) {
            t->log += "; after 2 s still line 3, time " + Fixed(Real(f.Of(box, v_time)), 1);
            Print(f, "timing:" + t->log);
            ClearDialogue(f);
            return true;
        }
        return step > 2000;
    });
}

// ---- the markup a line carries, as the rich-text library reads it: two
// waiting lines of the same visible characters, the second coloured and with
// a half-second delay in it, so it lights the button 30 steps later; and the
// speaker's "[b]", which sets the name in the font's bold member (wider).

void Markup() {
    struct Lines {
        kvl::Value box;
        int32_t shownAt = 0;
        double line = 1;
        std::string log;
    };
    auto t = std::make_shared<Lines>();
    Do([t](const kvl::Frame& f) { t->box = NewDialogue(f, "t_markup"); });
    Each([t](const kvl::Frame& f, int32_t step) {
        kvl::Value box = t->box;
        kvl::Value button = First(f, objButton);
        const double line = Real(f.Of(box, v_line));
        if (line != t->line) {
            t->line = line;
            t->shownAt = step;
        }
        if (Real(f.Of(button, v_active)) != 1) return step > 2000;
        t->log += (line == 1 ? " plain lit at " : ", marked lit at ") + Fixed((step - t->shownAt) / 60.0) + " s";
        if (line == 1) {
            NextLine(f, box);
            return false;
        }
        kvl::Value bold = f.Call(kvl_Script_vorozera, "[b]Ann"_k, kvl::Undefined());
        f.CallMember(bold, vorozera::v_starting_format, "fSYH14"_k, 0);
        kvl::Value plain = f.Call(kvl_Script_vorozera, "Ann"_k, kvl::Undefined());
        f.CallMember(plain, vorozera::v_starting_format, "fSYH14"_k, 0);
        const double boldWidth = Real(f.CallMember(bold, vorozera::v_get_width));
        const double plainWidth = Real(f.CallMember(plain, vorozera::v_get_width));
        Print(f, "markup:" + t->log + "; the bold name " + (boldWidth > plainWidth ? "wider" : "not wider") +
                     " than the plain one");
        ClearDialogue(f);
        return true;
    });
}

// ---- the character's fades

void RinFades() {
    Do([](const kvl::Frame& f) { f.Call(b_instance_destroy, objRin); });
    // State -1 from the start: never seen.
    auto hidden = std::make_shared<kvl::Value>();
    Each([hidden](const kvl::Frame& f, int32_t step) {
        if (step == 1) *hidden = f.Call(b_instance_create_depth, 100, 100, 0, objRin);
        kvl::Value rin = *hidden;
        if (Real(f.Of(rin, v_image_alpha)) != 0 || (step > 2 && f.Of(rin, v_visible).AsBool())) {
            Print(f, "state -1 from the start: seen at step " + std::to_string(step));
            return true;
        }
        if (step < 120) return false;
        Print(f, "state -1 from the start: invisible for 120 steps");
        f.Call(b_instance_destroy, rin);
        return true;
    });
    struct Fade {
        kvl::Value rin;
        double y0 = 0;
        int32_t inAt = -1, outFrom = -1, outAt = -1;
        std::string log;
    };
    auto s = std::make_shared<Fade>();
    Each([s](const kvl::Frame& f, int32_t step) {
        if (step == 1) {
            s->rin = f.Call(b_instance_create_depth, 100, 100, 0, objRin);
            s->y0 = 100;
            f.Of(s->rin, v_state) = 5;
            return false;
        }
        kvl::Value rin = s->rin;
        const double alpha = Real(f.Of(rin, v_image_alpha)), y = Real(f.Of(rin, v_y));
        if (s->inAt < 0 && alpha >= 1 - 1e-4) {
            s->inAt = step - 1;
            s->log += "fade-in " + std::to_string(s->inAt) + " steps, y " + Fixed(y - s->y0);
            // Expression 5 then 3: the frame changes in the step, no fade.
            f.Of(rin, v_state) = 3;
            return false;
        }
        if (s->inAt >= 0 && s->outFrom < 0) {
            s->log += "; 5 then 3: frame " + Str(f, f.Of(rin, v_image_index)) + ", alpha " + Fixed(alpha);
            f.Of(rin, v_state) = -1;
            s->outFrom = step;
            s->y0 = y;
            return false;
        }
        if (s->outFrom > 0 && step == s->outFrom + 10) f.Of(rin, v_state) = 6;
        if (s->outFrom > 0 && step == s->outFrom + 12)
            s->log += "; a new expression while fading out: frame " + Str(f, f.Of(rin, v_image_index)) + ", alpha " +
                      Fixed(alpha) + " still falling";
        if (s->outFrom > 0 && s->outAt < 0 && alpha <= 1e-4) {
            s->outAt = step;
            s->log += "; fade-out " + std::to_string(step - s->outFrom) + " steps, y +" + Fixed(y - s->y0) +
                      ", visible " + Yes(f.Of(rin, v_visible).AsBool());
            return false;
        }
        if (s->outAt > 0 && step == s->outAt + 61) {
            s->log += "; then fading in again: alpha " + Fixed(alpha) + ", " + Fixed(y - s->y0) +
                      " lower than before the fade-out";
            Print(f, "Rin: " + s->log);
            f.Call(b_instance_destroy, rin);
            return true;
        }
        return step > 600;
    });
}

// ---- the rolling text's cycle

void RollCycle() {
    struct Roll {
        kvl::Value roll;
        double aim = 1, line = 0;
        std::string log;
    };
    auto s = std::make_shared<Roll>();
    Each([s](const kvl::Frame& f, int32_t step) {
        if (step == 1) {
            s->roll = f.Call(b_instance_create_depth, 60, 280, 0, objRollText);
            kvl::Value roll = s->roll;
            f.Of(roll, v_text) = f.Array(""_k, "one"_k, "two"_k, "three"_k);
            f.Of(roll, v_delay_time) = f.Array(1, 4, 4, 2);
            f.Of(roll, v_text_number) = 4;
            for ([[maybe_unused]] auto r : const_cast<kvl::Frame&>(f).With(roll)) {
                f.Call(b_alarm_set, 0, 1);
                f.Call(b_alarm_set, 1, 1);
            }
            return false;
        }
        kvl::Value roll = s->roll;
        // What the frame before did, in seconds from the frame whose alarms
        // fired first.
        const double seconds = (step - 2) / 60.0;
        const double aim = Real(f.Of(roll, v_alpha_aim)), line = Real(f.Of(roll, v_n_text));
        if (aim == 0 && s->aim == 1) s->log += " out " + Fixed(seconds);
        if (line != s->line) s->log += " in(" + Fixed(line, 0) + ") " + Fixed(seconds);
        s->aim = aim;
        s->line = line;
        if (step == 3) {
            kvl::Value loop = AssetRef(REFTYPE_SOUND, 24);
            s->log += " [sound 24 " + Yes(f.Call(sb_audio_is_playing, loop).AsBool()) + ", circle generators " +
                      std::to_string(Count(f, objBgCircleGen)) + "]";
        }
        if (step < 12 * 60) return false;
        Print(f, "roll text:" + s->log);
        f.Call(b_instance_destroy, roll);
        f.Call(b_instance_destroy, objBgCircleGen);
        return true;
    });
}

// ---- the secret text: its defaults, then the secret room's own

void SecretText() {
    // Made here, it is looked at and gone before it would draw.
    Do([](const kvl::Frame& f) {
        kvl::Value text = f.Call(b_instance_create_depth, 100, 200, 0, objTextSecret);
        kvl::Value colour = f.Of(text, v_color);
        Print(f, "secret text without the room's values: " + Show(f, f.Of(text, v_text)) + ", colour " +
                     Str(f, kvl::Value(static_cast<double>(colour.AsInt64() & 0xFFFFFF))));
        f.Call(b_instance_destroy, text);
        f.Call(b_audio_stop_all);
    });
    auto events = std::make_shared<int32_t>(0);
    Do([events](const kvl::Frame& f) { *events = EventsNamed(f, "SaveCorrupted"); });
    GoTo(rSecret);
    Each([events](const kvl::Frame& f, int32_t) {
        kvl::Value text = First(f, objTextSecret);
        const double time = Real(f.Of(text, v_time));
        auto show = [&](const char* at) {
            Print(f, std::string("secret text at ") + at + ": " + Show(f, f.Of(text, v_text)) + ", colour " +
                         Str(f, f.Of(text, v_color)) + ", scale " + Fixed(Real(f.Of(text, v_xsc)), 3) + ", " +
                         Fixed(Real(f.Of(text, v_ysc)), 3) + ", angle " + Fixed(Real(f.Of(text, v_ang)), 3) +
                         ", at " + Fixed(Real(f.Of(text, v_vx)) - Real(f.Of(text, v_x)), 3) + ", " +
                         Fixed(Real(f.Of(text, v_vy)) - Real(f.Of(text, v_y)), 3) + " from its place, gap " +
                         Fixed(Real(f.Of(text, v_sep)), 3));
        };
        if (time == 1) show("time 0");
        if (time == 30) f.Call(sb_window_set_caption, "elsewhere"_k);
        if (time == 31) {
            kvl::Value caption = f.Call(sb_window_get_caption);
            Print(f, "caption a step after another was set: " + Show(f, caption));
        }
        if (time < 61) return false;
        show("time 60");
        Print(f, "SaveCorrupted: +" + std::to_string(EventsNamed(f, "SaveCorrupted") - *events) + ", sound 22 " +
                     Yes(f.Call(sb_audio_is_playing, AssetRef(REFTYPE_SOUND, 22)).AsBool()));
        return true;
    });
}

// ---- the cases that end the game

void Fatal(const std::string& which) {
    Do([which](const kvl::Frame& f) {
        Print(f, "case " + which);
        if (which == "five") {
            NewDialogue(f, "t_five");
            return;
        }
        kvl::Value roll = f.Call(b_instance_create_depth, 0, 0, 0, objRollText);
        if (which == "short") {
            f.Of(roll, v_text) = f.Array("a"_k, "b"_k);
            f.Of(roll, v_delay_time) = f.Array(1, 1);
            f.Of(roll, v_text_number) = 3;
            // From line 1, the next fade-out asks for delay 2.
            f.Of(roll, v_n_text) = 1;
        }
        for ([[maybe_unused]] auto r : const_cast<kvl::Frame&>(f).With(roll)) f.Call(b_alarm_set, 0, 1);
    });
    Each([](const kvl::Frame& f, int32_t step) {
        if (step == 120) Print(f, "the game goes on");
        return false;
    });
}

}  // namespace

void StoryTester_AddLinks(CLinkTableBuilder& b) {
    for (CodeLinkBuiltinRef* r : {&sb_file_exists, &sb_file_delete, &sb_audio_is_playing, &sb_window_get_caption,
                                  &sb_layer_get_visible, &sb_instance_find, &sb_window_set_caption})
        b.Builtin(r);
}

KVL_EVENT(kvl_Object_obj_story_tester_Create_0) {
    kvl::Frame f(self, other);
    f.Call(b_instance_destroy, objInit);
    const char* only = std::getenv("STORY_CASE");
    if (only && *only) {
        Fatal(only);
        return;
    }
    RoomRollTexts();
    Decisions();
    Expressions();
    Placeholders();
    Timings();
    Markup();
    RinFades();
    RollCycle();
    SecretText();
    Do([](const kvl::Frame& f) {
        Print(f, "done");
        f.Call(b_game_end);
    });
}

KVL_EVENT(kvl_Object_obj_story_tester_Other_4) {
    kvl::Frame f(self, other);
    ++g_roomStarts;
    g_startedRoom = kvl::Value(f.Self(v_room)).AsInt();
}

KVL_EVENT(kvl_Object_obj_story_tester_Step_0) {
    kvl::Frame f(self, other);
    while (g_next < g_steps.size()) {
        if (!g_steps[g_next](f)) return;
        ++g_next;
    }
}
