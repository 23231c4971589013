// objTutorial: one tutorial read from a CSV file under "tutorial/", shown as
// pages of entries that fade in one after another and wait for the player to
// turn them with Enter or the mouse wheel. init builds the pages, the End
// Step runs the page state machine, the Draw End (tutorial_draw.cpp) draws
// the current page. The special form has one page a row at a random place
// and a pause after each; the developer form never leaves its last page.
#include "game/story/story.h"

using namespace scripts;

namespace {

constexpr double kShown = 0, kTurning = 1, kAppearing = 2;
constexpr double vk_enter = 13;
constexpr double time_source_units_seconds = 0;

// A kind cell as a number: a text that is no number counts as neither 2 nor
// 3 and not above 0 (the engine's own comparison of such a text with a
// number is unequal, and raises nothing).
double KindOf(kvl::Frame& f, const kvl::Value& cell) {
    if (IsNumber(cell)) return cell.AsReal();
    try {
        kvl::TryBlock block;
        kvl::Value n = f.Call(b_real, cell);
        return n.AsReal();
    } catch (const kvl::Exception&) {
        return std::nan("");
    }
}

// str = string_replace_all(string_replace_all(str, "#", "\n"), "$", "#");
kvl::Value PageText(kvl::Frame& f, const kvl::Value& cell) {
    kvl::Value broken = f.Call(b_string_replace_all, cell, "#"_k, "\n"_k);
    return f.Call(b_string_replace_all, broken, "$"_k, "#"_k);
}

kvl::Value Entry(kvl::Frame& f, const kvl::Value& x, const kvl::Value& y, const kvl::Value& str, bool wait) {
    kvl::Value entry = f.Struct();
    f.Of(entry, v_x) = x;
    f.Of(entry, v_y) = y;
    f.Of(entry, v_str) = str;
    f.Of(entry, v_wait_console) = wait;
    return entry;
}

kvl::Value Page(kvl::Frame& f, bool backward, const kvl::Value& contents, const kvl::Value& delay) {
    kvl::Value page = f.Struct();
    f.Of(page, v_backward) = backward;
    f.Of(page, v_contents) = contents;
    f.Of(page, v_delay) = delay;
    return page;
}

// The pages of the normal and developer forms: a row of kind above 0 (and
// the first row) begins a page, a row of kind 0 adds an entry to it.
void NormalPages(kvl::Frame& f, const kvl::Value& rows) {
    const int32_t n = kvl::Length(rows).AsInt();
    for (int32_t i = 0; i < n; ++i) {
        kvl::Value first = (f.Line(20), kvl::At(rows, i));
        kvl::Value contents = f.Array();
        kvl::Value page = Page(f, KindOf(f, kvl::At(first, 0)) != 2, contents, 0);
        for (int32_t j = i;; ++j) {
            kvl::Value row = (f.Line(21), kvl::At(rows, j));
            kvl::Value x = f.Call(b_real, kvl::At(row, 1));
            kvl::Value y = f.Call(b_real, kvl::At(row, 2));
            kvl::Value str = PageText(f, kvl::At(row, 3));
            kvl::Value entry = Entry(f, x, y, str, KindOf(f, kvl::At(row, 0)) == 3);
            f.Line(22), f.Call(b_array_push, contents, entry);
            if (j + 1 == n || KindOf(f, kvl::At(kvl::At(rows, j + 1), 0)) > 0) {
                i = j;
                break;
            }
        }
        f.Line(23), f.Call(b_array_push, f.Self(v_content_in_pages), page);
    }
}

// One page a row, its single entry at a random place (x drawn before y),
// and the row's pause after it.
void SpecialPages(kvl::Frame& f, const kvl::Value& rows) {
    const int32_t n = kvl::Length(rows).AsInt();
    for (int32_t i = 0; i < n; ++i) {
        kvl::Value row = (f.Line(16), kvl::At(rows, i));
        kvl::Value x = f.Call(b_irandom_range, 0, 200);
        kvl::Value y = f.Call(b_irandom_range, 0, 450);
        kvl::Value str = PageText(f, kvl::At(row, 1));
        kvl::Value entry = Entry(f, x, y, str, false);
        kvl::Value page = (f.Line(17), Page(f, false, f.Array(entry), kvl::At(row, 0)));
        f.Call(b_array_push, f.Self(v_content_in_pages), page);
    }
}

int32_t PageCount(kvl::Frame& f) { return kvl::Length(f.Self(v_content_in_pages)).AsInt(); }

}  // namespace

// content = undefined; content_in_pages = []; is_playing = false; is_paused = false;
// waiting_console = 0; depth = -100; special_dialogue = false; last_switch_time = -1;
// init = function(file, start_delay, special) { ... };
// state = tutorialState.appearing; image_alpha = 0; fade_speed = 0.03;
// current_page = 0; page_direction = 1; page_visited = 0; tutorial_developer = false;
// current_page_length = ...; state_step = ...; can_backward = ...; can_progress = ...;
// num_to_roman = ...;
KVL_EVENT(kvl_Object_objTutorial_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_content) = kvl::Undefined();
    f.Line(2), f.Self(v_content_in_pages) = f.Array();
    f.Line(3), f.Self(v_is_playing) = false;
    f.Line(4), f.Self(v_is_paused) = false;
    f.Line(5), f.Self(v_waiting_console) = 0;
    f.Line(6), f.Self(v_depth) = -100;
    f.Line(7), f.Self(v_special_dialogue) = false;
    f.Line(8), f.Self(v_last_switch_time) = -1;
    f.Line(9), f.Self(v_init) = f.Method(kvl_Script_objTutorial_init);
    f.Line(10), f.Self(v_state) = kvl::Int64(static_cast<int64_t>(kAppearing));
    f.Line(11), f.Self(v_image_alpha) = 0;
    f.Line(12), f.Self(v_fade_speed) = 0.03;
    f.Line(13), f.Self(v_current_page) = 0;
    f.Line(14), f.Self(v_page_direction) = 1;
    f.Line(15), f.Self(v_page_visited) = 0;
    f.Line(16), f.Self(v_tutorial_developer) = false;
    f.Line(17), f.Self(v_current_page_length) = f.Method(kvl_Script_objTutorial_current_page_length);
    f.Line(18), f.Self(v_state_step) = f.Method(kvl_Script_objTutorial_state_step);
    f.Line(19), f.Self(v_can_backward) = f.Method(kvl_Script_objTutorial_can_backward);
    f.Line(20), f.Self(v_can_progress) = f.Method(kvl_Script_objTutorial_can_progress);
    f.Line(21), f.Self(v_num_to_roman) = f.Method(kvl_Script_objTutorial_num_to_roman);
}

// state_step();
KVL_EVENT(kvl_Object_objTutorial_Step_2) {
    kvl::Frame f(self, other);
    kvl::Value step = f.Self(v_state_step);
    f.Line(1), f.CallMethod(step);
}

// init(file, start_delay, special = false):
//     if (special) special_dialogue = true;
//     var buffer = buffer_load(file);
//     if (buffer < 0) throw string("Error in loading tutorial csv file:{0}.", file);
//     content = PlumeBufferReadCSV(buffer, 0); buffer_delete(buffer);
//     call_later(start_delay, time_source_units_seconds, function() { is_playing = true; });
//     tally_track("StartTutorial", { file: file });
//     then the pages of the form (NormalPages, SpecialPages).
// The log names each tutorial started (the wired tests follow the game by
// its log). A row too short for its form is the engine's index error, named with the
// file so the broken table can be found; a file without rows ends the
// tutorial at its first step (there is no page to draw).
KVL_SCRIPT(kvl_Script_objTutorial_init) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value file = args[0], delay = args[1], special = args[2];
    if (f.Line(1), special.IsUndefined()) special = false;
    if (special == true) f.Self(v_special_dialogue) = true;
    kvl::Value buffer = (f.Line(2), f.Call(b_buffer_load, file));
    if (f.Line(3), buffer < 0) {
        kvl::Value text = f.Call(b_string, "Error in loading tutorial csv file:{0}."_k, file);
        kvl::Throw(text);
    }
    kvl::Value read = (f.Line(4), kvl::Global(plume::v_PlumeBufferReadCSV));
    kvl::Value none;
    f.Self(v_content) = f.CallMethod(read, buffer, 0, none, none, none);
    f.Line(5), f.Call(b_buffer_delete, buffer);
    kvl::Value start = (f.Line(6), f.Method(kvl_Script_objTutorial_start_playing));
    f.Call(b_call_later, delay, time_source_units_seconds, start, false);
    kvl::Value shown = f.Call(b_string, delay);
    f.Call(b_show_debug_message, "Driftglass: tutorial "_k + file + " starts in "_k + shown + " s"_k);
    kvl::Value track = (f.Line(7), kvl::Global(analytics::v_tally_track));
    kvl::Value props = f.Struct(v_file, file);
    f.CallMethod(track, "StartTutorial"_k, props);
    kvl::Value rows = f.Self(v_content);
    try {
        kvl::TryBlock block;
        if (f.Line(15), special == true) SpecialPages(f, rows);
        else NormalPages(f, rows);
    } catch (const kvl::Exception& e) {
        kvl::Value err = e.value;
        kvl::Value message = err;
        if (f.Call(b_is_struct, err)) message = f.Of(err, v_message);
        kvl::Value text = f.Call(b_string, message);
        kvl::Throw(file + ": "_k + text);
    }
    if (f.Line(25), PageCount(f) == 0)
        f.Call(b_show_debug_message, "Driftglass: tutorial "_k + file + " has no rows; it ends at once"_k);
    return f.Return();
}

// function() { is_playing = true; }
KVL_SCRIPT(kvl_Script_objTutorial_start_playing) {
    kvl::Frame f(self, other, result);
    f.Line(6), f.Self(v_is_playing) = true;
    return f.Return();
}

// function() { is_paused = false; }
KVL_SCRIPT(kvl_Script_objTutorial_pause_end) {
    kvl::Frame f(self, other, result);
    f.Line(60), f.Self(v_is_paused) = false;
    return f.Return();
}

// return array_length(content_in_pages[current_page].contents);
KVL_SCRIPT(kvl_Script_objTutorial_current_page_length) {
    kvl::Frame f(self, other, result);
    kvl::Value page = (f.Line(30), kvl::At(f.Self(v_content_in_pages), f.Self(v_current_page)));
    return f.Return(kvl::Length(f.Of(page, v_contents)));
}

// return current_page != 0 && content_in_pages[current_page - 1].backward;
KVL_SCRIPT(kvl_Script_objTutorial_can_backward) {
    kvl::Frame f(self, other, result);
    kvl::Value page = f.Self(v_current_page);
    if (f.Line(31), page == 0) return f.Return(false);
    kvl::Value before = kvl::At(f.Self(v_content_in_pages), page - 1);
    return f.Return(f.Of(before, v_backward) == true);
}

// return !tutorial_developer || current_page + 1 != array_length(content_in_pages);
KVL_SCRIPT(kvl_Script_objTutorial_can_progress) {
    kvl::Frame f(self, other, result);
    if (f.Line(32), !f.Self(v_tutorial_developer)) return f.Return(true);
    kvl::Value page = f.Self(v_current_page);
    return f.Return(page + 1 != PageCount(f));
}

// The page state machine: appearing (fade in; shown once opaque and every
// entry has had its time), shown (Enter or the wheel turns it, unless the
// page waits for the console), turning (fade out, then the next page, or
// the end past the last one once any pause is over).
KVL_SCRIPT(kvl_Script_objTutorial_state_step) {
    kvl::Frame f(self, other, result);
    if (f.Line(40), !f.Self(v_is_playing)) return f.Return();
    if (PageCount(f) == 0) {
        f.Call(b_instance_destroy);
        return f.Return();
    }
    kvl::Value visited = (f.Line(41), f.Call(b_max, f.Self(v_page_visited), f.Self(v_current_page)));
    f.Self(v_page_visited) = visited;
    kvl::Value state = f.Self(v_state);
    if (f.Line(42), state == kAppearing) {
        if (f.Line(43), f.Self(v_is_paused)) return f.Return();
        if (f.Line(44), f.Self(v_last_switch_time) < 0) f.Self(v_last_switch_time) = f.Self(v_current_time);
        kvl::Value alpha = (f.Line(45), f.Call(b_min, f.Self(v_image_alpha) + f.Self(v_fade_speed), 1));
        f.Self(v_image_alpha) = alpha;
        kvl::Value length = (f.Line(46), f.CallMember(f.SelfValue(), v_current_page_length));
        kvl::Value elapsed = (f.Self(v_current_time) - f.Self(v_last_switch_time)) / 1000;
        const bool complete = elapsed > (length - 1) * 1 + 0.75 ||
                              f.Self(v_page_visited) != f.Self(v_current_page) || length == 1;
        if (f.Line(47), f.Self(v_image_alpha) == 1 && complete)
            f.Self(v_state) = kvl::Int64(static_cast<int64_t>(kShown));
    } else if (state == kTurning) {
        f.Line(50), f.Self(v_last_switch_time) = -1;
        kvl::Value alpha = (f.Line(51), f.Call(b_max, f.Self(v_image_alpha) - f.Self(v_fade_speed), 0));
        f.Self(v_image_alpha) = alpha;
        if (f.Line(52), f.Self(v_image_alpha) == 0) {
            f.Self(v_current_page) += f.Self(v_page_direction);
            if (f.Line(53), f.Self(v_current_page) != PageCount(f)) {
                f.Self(v_state) = kvl::Int64(static_cast<int64_t>(kAppearing));
            } else if (f.Line(54), f.Self(v_is_paused)) {
                f.Self(v_current_page) -= 1;
            } else {
                f.Line(55), f.Call(b_instance_destroy);
            }
        }
    } else if (state == kShown) {
        kvl::Value next = (f.Line(56), f.Self(v_current_page) + 1);
        kvl::Value seen = f.Call(b_max, f.Self(v_page_visited), next);
        f.Self(v_page_visited) = seen;
        f.Line(57), f.Self(v_last_switch_time) = -1;
        if (f.Line(58), f.Self(v_waiting_console) > 0) return f.Return();
        kvl::Value enter = f.Call(b_keyboard_check_pressed, vk_enter);
        bool forward = static_cast<bool>(enter);
        if (!forward) forward = static_cast<bool>(f.Call(b_mouse_wheel_down));
        if (forward && f.CallMember(f.SelfValue(), v_can_progress)) {
            f.Line(59), f.Call(b_keyboard_clear, vk_enter);
            f.Self(v_page_direction) = 1;
            f.Self(v_state) = kvl::Int64(static_cast<int64_t>(kTurning));
        }
        kvl::Value up = (f.Line(60), f.Call(b_mouse_wheel_up));
        if (up && f.CallMember(f.SelfValue(), v_can_backward)) {
            f.Self(v_page_direction) = -1;
            f.Self(v_state) = kvl::Int64(static_cast<int64_t>(kTurning));
        }
        if (f.Line(61), f.Self(v_state) != kShown) {
            kvl::Value page = kvl::At(f.Self(v_content_in_pages), f.Self(v_current_page));
            kvl::Value delay = f.Call(b_real, f.Of(page, v_delay));
            if (f.Line(62), delay > 0) {
                f.Self(v_is_paused) = true;
                kvl::Value over = f.Method(kvl_Script_objTutorial_pause_end);
                f.Call(b_call_later, delay, time_source_units_seconds, over);
            }
        }
    }
    return f.Return();
}

// The roman numeral of the whole part of n; "" below 1 (the greedy loop
// would otherwise run past its table for a fraction).
KVL_SCRIPT(kvl_Script_objTutorial_num_to_roman) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    static constexpr int32_t kValues[] = {1000, 900, 500, 400, 100, 90, 50, 40, 10, 9, 5, 4, 1};
    static constexpr const char* kNumerals[] = {"M", "CM", "D", "CD", "C", "XC", "L", "XL", "X", "IX", "V", "IV", "I"};
    kvl::Value whole = (f.Line(70), f.Call(b_floor, args[0]));
    double n = whole.AsReal();
    std::string out;
    for (size_t k = 0; n >= 1 && k < std::size(kValues); ++k) {
        while (n >= kValues[k]) {
            out += kNumerals[k];
            n -= kValues[k];
        }
    }
    return f.Return(kvl::String(out.c_str()));
}
