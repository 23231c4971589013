// objTutorial_I: the game's first tutorial, in room 29. One line of the table
// "tutorial_I" at a time, typed in, waiting for what its kind asks (a click,
// 2000 pixels of mouse movement, a word typed into the answer box, or
// nothing: a question stays), then typed out before the next non-empty row.
// The answer box hands it the words it did not take through input_fun.
#include "game/story/story.h"

using namespace scripts;

namespace {

constexpr int32_t kPrompt = 48;     // the click prompt
constexpr int32_t kInkGrey = 2171169;
constexpr double mb_left = 1;

kvl::Value Kind(kvl::Frame& f, const kvl::Value& line) {
    kvl::Value grid = f.Self(v_script_grid);
    return kvl::Grid(grid, 0, line);
}

// A row past the table reads as undefined, and so does an empty kind: both
// are skipped towards the next line that has one.
bool Empty(const kvl::Value& kind) { return kind.IsUndefined() || (kind.Kind() == KIND_STRING && !*kind.Text()); }

}  // namespace

// script_grid = get_csv_grid("tutorial_I"); now_line = 0; now_event = "null";
// typist = vorozera_typist(); typist.in(0.25, 3); mouse_move_length = 0;
// mouse_last_x = 0; mouse_last_y = 0; inputs = ""; T = 120; tim = 0;
// but_alp = 0; but_alp_aim = 0; input_fun = ...; stateRunning = ...;
// stateWaiting = ...; stateFading = ...; stateFun = stateRunning;
KVL_EVENT(kvl_Object_objTutorial_I_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_script_grid) = f.Call(kvl_Script_get_csv_grid, "tutorial_I"_k);
    f.Line(2), f.Self(v_now_line) = 0;
    f.Line(3), f.Self(v_now_event) = "null"_k;
    kvl::Value typist = (f.Line(4), f.Call(kvl_Script_vorozera_typist));
    f.CallMember(typist, vorozera::v_in, 0.25, 3);
    f.Self(v_typist) = typist;
    f.Line(5), f.Self(v_mouse_move_length) = 0;
    f.Line(6), f.Self(v_mouse_last_x) = 0;
    f.Self(v_mouse_last_y) = 0;
    f.Line(7), f.Self(v_inputs) = ""_k;
    f.Line(8), f.Self(v_T) = 120;
    f.Line(9), f.Self(v_tim) = 0;
    f.Line(10), f.Self(v_but_alp) = 0;
    f.Self(v_but_alp_aim) = 0;
    f.Line(11), f.Self(v_input_fun) = f.Method(kvl_Script_objTutorial_I_input_fun);
    f.Line(12), f.Self(v_stateRunning) = f.Method(kvl_Script_objTutorial_I_stateRunning);
    f.Line(13), f.Self(v_stateWaiting) = f.Method(kvl_Script_objTutorial_I_stateWaiting);
    f.Line(14), f.Self(v_stateFading) = f.Method(kvl_Script_objTutorial_I_stateFading);
    f.Line(15), f.Self(v_stateFun) = f.Self(v_stateRunning);
}

// stateFun(); mouse_last_x = mouse_x; mouse_last_y = mouse_y;
// but_alp = lerp(but_alp, but_alp_aim, 0.2); tim += 1;
KVL_EVENT(kvl_Object_objTutorial_I_Step_0) {
    kvl::Frame f(self, other);
    kvl::Value state = f.Self(v_stateFun);
    f.Line(1), f.CallMethod(state);
    f.Line(2), f.Self(v_mouse_last_x) = f.Self(v_mouse_x);
    f.Self(v_mouse_last_y) = f.Self(v_mouse_y);
    f.Line(3), f.Self(v_but_alp) = f.Call(b_lerp, f.Self(v_but_alp), f.Self(v_but_alp_aim), 0.2);
    f.Line(4), f.Self(v_tim) += 1;
}

// input_fun(text): new inputResponse(err, clr): only an "input" line that
// waits takes a text, and not an empty one.
KVL_SCRIPT(kvl_Script_objTutorial_I_input_fun) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    if (f.Line(20), f.Self(v_stateFun) != f.Self(v_stateWaiting)) return f.Return(f.New(r_inputResponse, true, false));
    if (f.Line(21), f.Self(v_now_event) == "input"_k && args[0] != ""_k) {
        f.Line(22), f.Self(v_inputs) = args[0];
        return f.Return(f.New(r_inputResponse, false, true));
    }
    return f.Line(23), f.Return(f.New(r_inputResponse, true, false));
}

KVL_SCRIPT(kvl_Script_objTutorial_I_stateRunning) {
    kvl::Frame f(self, other, result);
    f.Line(30), f.Self(v_but_alp_aim) = 0;
    f.Line(31), f.Self(v_now_event) = Kind(f, f.Self(v_now_line));
    if (f.Line(32), f.Self(v_now_event) == "input"_k) f.Of(objInput, v_still_time) = 0;
    kvl::Value typist = f.Self(v_typist);
    kvl::Value state = (f.Line(33), f.CallMember(typist, vorozera::v_get_state));
    if (state == 1) f.Self(v_stateFun) = f.Self(v_stateWaiting);
    return f.Return();
}

KVL_SCRIPT(kvl_Script_objTutorial_I_stateWaiting) {
    kvl::Frame f(self, other, result);
    f.Line(40), f.Self(v_now_event) = Kind(f, f.Self(v_now_line));
    kvl::Value kind = f.Self(v_now_event);
    bool done = false;
    if (f.Line(41), kind == "mouse"_k) {
        kvl::Value moved = f.Call(b_point_distance, f.Self(v_mouse_last_x), f.Self(v_mouse_last_y), f.Self(v_mouse_x),
                                  f.Self(v_mouse_y));
        f.Self(v_mouse_move_length) += moved;
        done = static_cast<bool>(f.Self(v_mouse_move_length) > 2000);
    } else if (f.Line(42), kind == "question"_k) {
        // waits for good: the room's answer leaves it
    } else if (f.Line(43), kind == "input"_k) {
        f.Of(objInput, v_still_time) = 0;
        done = static_cast<bool>(f.Self(v_inputs) != ""_k);
    } else {
        f.Line(44), f.Self(v_but_alp_aim) = 1;
        done = static_cast<bool>(f.Call(b_mouse_check_button_pressed, mb_left));
    }
    if (f.Line(45), done) {
        kvl::Value typist = f.Self(v_typist);
        f.CallMember(typist, vorozera::v_reset);
        f.CallMember(typist, vorozera::v_out, 5, 60);
        f.Self(v_stateFun) = f.Self(v_stateFading);
    }
    return f.Return();
}

// Once the line has gone: the next row with a kind. A table that does not
// end with a question line stays on its last such row.
KVL_SCRIPT(kvl_Script_objTutorial_I_stateFading) {
    kvl::Frame f(self, other, result);
    f.Line(50), f.Self(v_but_alp_aim) = 0;
    kvl::Value typist = f.Self(v_typist);
    kvl::Value state = (f.Line(51), f.CallMember(typist, vorozera::v_get_state));
    if (state != 2) return f.Return();
    kvl::Value grid = f.Self(v_script_grid);
    kvl::Value rows = f.Call(b_ds_grid_height, grid);
    kvl::Value next = f.Self(v_now_line) + 1;
    while (next < rows && Empty(Kind(f, next))) next += 1;
    if (f.Line(52), next < rows) f.Self(v_now_line) = next;
    f.Line(53), f.CallMember(typist, vorozera::v_reset);
    f.CallMember(typist, vorozera::v_in, 0.3, 2);
    f.Self(v_stateFun) = f.Self(v_stateRunning);
    return f.Return();
}

// The line (its "<inputs>" the typed word, its "[" escaped so the word
// cannot open a tag), centred on y 304, and the click prompt bobbing below.
KVL_EVENT(kvl_Object_objTutorial_I_Draw_0) {
    kvl::Frame f(self, other);
    kvl::Value grid = f.Self(v_script_grid);
    kvl::Value cell = (f.Line(1), kvl::Grid(grid, 1, f.Self(v_now_line)));
    kvl::Value text = f.Call(b_string, cell);
    text = f.Call(kvl_Script_postring, text);
    kvl::Value typed = f.Call(b_string_replace_all, f.Self(v_inputs), "["_k, "[["_k);
    text = f.Call(b_string_replace_all, text, "<inputs>"_k, typed);
    kvl::Value element = (f.Line(2), f.Call(kvl_Script_vorozera, text, kvl::Undefined()));
    f.CallMember(element, vorozera::v_starting_format, "fSYH14"_k, kInkGrey);
    f.CallMember(element, vorozera::v_align, 0, 1);
    f.CallMember(element, vorozera::v_draw, 30, 304, f.Self(v_typist));
    kvl::Value plain = (f.Line(3), f.Call(kvl_Script_vorozera, text, kvl::Undefined()));
    kvl::Value bottom = f.CallMember(plain, vorozera::v_get_bottom, 304);
    bottom += 30;
    kvl::Value phase = (f.Line(4), 2 * M_PI / f.Self(v_T) * f.Self(v_tim));
    kvl::Value wave = f.Call(b_sin, phase);
    kvl::Value y = bottom + wave * 3;
    kvl::Value sprite = AssetRef(REFTYPE_SPRITE, kPrompt);
    kvl::Value alpha = f.Self(v_but_alp);
    f.Call(kvl_Script_better_scaling_draw_sprite, sprite, 0, 30, y, 0.3, 0.3, 0, kWhite, alpha, 0);
}
