// The dialogue room (room 11): objDialogue plays one dialogue table line by
// line (the speaker's name and the text typed in, the character's expression
// set, on after the line's time or on the "next" button), objDialogueDecision
// picks the table from how often the room was finished, and objButton is the
// "next" button: one press of the left button, one line, while it is lit.
// A "leave" line hands the way out to the answer box.
#include <cstring>

#include "game/story/story.h"

using namespace scripts;

namespace {

constexpr double mb_left = 1;
constexpr int32_t kBlack = 0;
constexpr double kWaitForClick = 999999999;  // keeps a line up until the click
constexpr double kSaveAbove = 10000;         // a line longer than this saves the game

// Expressions to the character's frame; any other word (and "leave") makes
// her leave the screen.
struct Expression {
    const char* word;
    double frame;
};
constexpr Expression kExpressions[] = {{"smile", 5}, {"smile_c", 6}, {"frawn", 3}, {"frown", 3},
                                       {"laugh", 0}, {"laugh_c", 1}};

double FrameOf(const kvl::Value& word) {
    if (word.Kind() != KIND_STRING) return -1;
    for (const Expression& e : kExpressions)
        if (std::strcmp(word.Text(), e.word) == 0) return e.frame;
    return -1;
}

// A text a player or the system supplies, put into markup: "[" doubled so
// that it cannot open a tag.
kvl::Value Escaped(kvl::Frame& f, const kvl::Value& text) {
    kvl::Value s = f.Call(b_string, text);
    return f.Call(b_string_replace_all, s, "["_k, "[["_k);
}

// The player's name: USERNAME where the system sets it, else USER.
kvl::Value PlayerName(kvl::Frame& f) {
    kvl::Value name = f.Call(b_environment_get_variable, "USERNAME"_k);
    if (name == ""_k) name = f.Call(b_environment_get_variable, "USER"_k);
    return name;
}

}  // namespace

// event_inherited(); csv_name = "null";
KVL_EVENT(kvl_Object_objDialogue_PreCreate_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_event_inherited);
    f.Line(2), f.Self(v_csv_name) = "null"_k;
}

// The box and the values its placeholders take, read once: a dialogue shows
// the date and time of day at which the box was made. Its font, "fSYH14",
// gets "fSYH14_bold" as its bold member (a data file without the two fonts
// changes nothing).
KVL_EVENT(kvl_Object_objDialogue_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_depth) = -200;
    f.Line(2), f.Self(v_line) = 0;
    f.Line(3), f.Self(v_msg) = ""_k;
    f.Line(4), f.Self(v_nmsg) = ""_k;
    f.Line(5), f.Self(v_character) = ""_k;
    f.Line(6), f.Self(v_usr_name) = PlayerName(f);
    f.Line(7), f.Self(v_year) = f.Self(v_current_year);
    f.Line(8), f.Self(v_month) = f.Self(v_current_month);
    f.Line(9), f.Self(v_day) = f.Self(v_current_day);
    kvl::Value hour = (f.Line(10), f.Self(v_current_hour));
    f.Self(v_dayornight) = static_cast<bool>(hour >= 5 && hour <= 18) ? kvl::Value("日"_k) : kvl::Value("夜"_k);
    f.Line(11), f.Self(v_dir) = f.Self(v_game_save_id);
    f.Line(12), f.Call(b_event_user, 0);
    // The speaker's "[b]" sets the name in the font's bold member.
    f.Call(kvl_Script_vorozera_font_set_style_family, "fSYH14"_k, "fSYH14_bold"_k);
    kvl::Value typist = (f.Line(13), f.Call(kvl_Script_vorozera_typist));
    f.CallMember(typist, vorozera::v_in, 0.5, 5);
    f.Self(v_typist) = typist;
    kvl::Value named = (f.Line(14), f.Call(kvl_Script_vorozera_typist));
    f.CallMember(named, vorozera::v_in, 1, 10);
    f.Self(v_typist_name) = named;
}

// A timed line counts down by the frame's time and moves on at 0, typed or
// not; a line that waits lights the button once its text is whole.
KVL_EVENT(kvl_Object_objDialogue_Step_0) {
    kvl::Frame f(self, other);
    kvl::Value left = (f.Line(1), f.Self(v_time));
    if (!left.IsUndefined()) {
        kvl::Value frame = f.Self(v_delta_time);
        f.Self(v_time) -= frame / 1000000;
        if (f.Line(2), f.Self(v_time) <= 0) f.Call(b_event_user, 2);
    }
    kvl::Value typist = (f.Line(3), f.Self(v_typist));
    kvl::Value state = f.CallMember(typist, vorozera::v_get_state);
    kvl::Value time = f.Self(v_time);
    if (state == 1 && time.IsUndefined()) {
        for ([[maybe_unused]] auto button : f.With(objButton)) {
            f.Line(4), f.Self(v_active) = 1;
            f.Self(v_image_index) = 0;
        }
        f.Line(5), f.Self(v_time) = kWaitForClick;
    }
}

// Starts the table csv_name names (none while it is "null"): a table of
// other than four columns ends the game.
KVL_EVENT(kvl_Object_objDialogue_Other_10) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Self(v_csv_name) == "null"_k) return;
    f.Line(2), f.Self(v_line) = 0;
    f.Line(3), f.Self(v_diag_grid) = f.Call(kvl_Script_get_csv_grid, f.Self(v_csv_name));
    f.Line(4), f.Self(v_diag_width) = f.Call(b_ds_grid_width, f.Self(v_diag_grid));
    if (f.Line(5), f.Self(v_diag_width) != 4) {
        f.Call(b_show_error, "CSV Error."_k, true);
        return;
    }
    f.Line(6), f.Call(b_event_user, 2);
}

// The line's text with its placeholders filled in; the player's name and the
// save folder cannot bring markup of their own.
KVL_EVENT(kvl_Object_objDialogue_Other_11) {
    kvl::Frame f(self, other);
    kvl::Value text = (f.Line(1), f.Call(b_string, f.Self(v_msg)));
    text = (f.Line(2), f.Call(b_string_replace_all, text, "<player_name>"_k, Escaped(f, f.Self(v_usr_name))));
    text = (f.Line(3), f.Call(b_string_replace_all, text, "<year>"_k, f.Call(b_string, f.Self(v_year))));
    text = (f.Line(4), f.Call(b_string_replace_all, text, "<month>"_k, f.Call(b_string, f.Self(v_month))));
    text = (f.Line(5), f.Call(b_string_replace_all, text, "<day>"_k, f.Call(b_string, f.Self(v_day))));
    text = (f.Line(6), f.Call(b_string_replace_all, text, "<directory>"_k, Escaped(f, f.Self(v_dir))));
    text = (f.Line(7), f.Call(b_string_replace_all, text, "<dayornight>"_k, f.Self(v_dayornight)));
    f.Self(v_nmsg) = text;
}

// The next line. Past the table's last row nothing changes: the last line
// stays (the tables end on a line that holds the player, but a click or an
// object may still ask for more).
KVL_EVENT(kvl_Object_objDialogue_Other_12) {
    kvl::Frame f(self, other);
    kvl::Value grid = f.Self(v_diag_grid);
    kvl::Value row = f.Self(v_line);
    if (row >= f.Call(b_ds_grid_height, grid)) return;
    f.Line(1), f.Self(v_msg) = f.Call(b_string, kvl::Grid(grid, 3, row));
    f.Line(2), f.Self(v_character) = f.Call(b_string, kvl::Grid(grid, 2, row));
    f.Line(3), f.Self(v_time) = f.Call(b_real, kvl::Grid(grid, 0, row));
    f.Line(4), f.Self(v_state) = f.Call(b_string, kvl::Grid(grid, 1, row));
    if (f.Line(5), f.Self(v_state) == "leave"_k) {
        f.Line(6), f.Of(objInput, v_anti_answer) = "leave"_k;
        f.Line(7), f.Self(v_keyboard_string) = "leave"_k;
        kvl::Value here = (f.Line(8), f.Self(v_room));
        f.Call(kvl_Script_room_count_set, here, -1);
    }
    kvl::Value word = f.Self(v_state);
    f.Line(9), f.Of(objRin, v_state) = FrameOf(word);
    for ([[maybe_unused]] auto button : f.With(objButton)) {
        f.Line(10), f.Self(v_active) = 0;
        f.Self(v_image_index) = 1;
    }
    f.Line(11), f.Call(b_event_user, 1);
    f.Line(12), f.Self(v_line) += 1;
    kvl::Value typist = (f.Line(13), f.Self(v_typist));
    f.CallMember(typist, vorozera::v_reset);
    if (f.Line(14), f.Self(v_time) > kSaveAbove) f.Call(kvl_Script_save_game);
    if (f.Line(15), f.Self(v_time) == 0) f.Self(v_time) = kvl::Undefined();
}

// The box is drawn after everything else (post-draw).
KVL_EVENT(kvl_Object_objDialogue_Draw_0) { kvl::Frame f(self, other); }

// The box, then the speaker's name in bold and the line's text, each
// revealed by its own typist; the name's typist is never reset, so a name
// types in again only when the speaker changes.
KVL_EVENT(kvl_Object_objDialogue_Draw_77) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_surface_set_target, f.Self(v_application_surface));
    f.Line(2), f.Call(b_draw_self);
    if (f.Line(3), f.Self(v_nmsg) != ""_k) {
        kvl::Value x = f.Self(v_x), y = f.Self(v_y);
        kvl::Value name = (f.Line(4), f.Call(kvl_Script_vorozera, "[b]"_k + f.Self(v_character), kvl::Undefined()));
        f.CallMember(name, vorozera::v_starting_format, "fSYH14"_k, kBlack);
        f.CallMember(name, vorozera::v_align, 0, 0);
        f.CallMember(name, vorozera::v_draw, x + 40, y + 25, f.Self(v_typist_name));
        kvl::Value text = (f.Line(5), f.Call(kvl_Script_vorozera, f.Self(v_nmsg), kvl::Undefined()));
        f.CallMember(text, vorozera::v_starting_format, "fSYH14"_k, kBlack);
        f.CallMember(text, vorozera::v_align, 0, 0);
        f.CallMember(text, vorozera::v_wrap, 670, -1, true);
        f.CallMember(text, vorozera::v_draw, x + 40, y + 50, f.Self(v_typist));
    }
    f.Line(6), f.Call(b_surface_reset_target);
}

// The table by the room's count: 0 the first visit, -1 once a conversation
// was left (then the room's window layer and the colour grading go), 1 to 5
// the later visits, beyond those "four".
KVL_EVENT(kvl_Object_objDialogueDecision_Create_0) {
    kvl::Frame f(self, other);
    kvl::Value here = (f.Line(1), f.Self(v_room));
    kvl::Value n = f.Call(kvl_Script_room_count_get, here);
    struct Choice {
        double count;
        const char* table;
    };
    static constexpr Choice kChoices[] = {{0, "before"}, {-1, "end"},     {1, "one"},     {2, "two"},
                                          {3, "three"},  {4, "gal_ever"}, {5, "gal_neko"}};
    const char* table = "four";
    for (const Choice& c : kChoices)
        if (n == c.count) {
            table = c.table;
            break;
        }
    f.Line(2), f.Of(objDialogue, v_csv_name) = kvl::String(table);
    if (f.Line(3), n == -1) {
        kvl::Value layer = f.Call(b_layer_get_id, "Assets_1"_k);
        f.Call(b_layer_set_visible, layer, false);
        for ([[maybe_unused]] auto mix : f.With(obj_day_and_night_mix)) f.Line(4), f.Call(b_instance_destroy);
    }
    for ([[maybe_unused]] auto box : f.With(objDialogue)) f.Line(5), f.Call(b_event_user, 0);
    kvl::Value chosen = (f.Line(6), f.Of(objDialogue, v_csv_name));
    kvl::Value props = f.Struct(v_dialogue, chosen);
    kvl::Value track = kvl::Global(analytics::v_tally_track);
    f.CallMethod(track, "Ziz"_k, props);
}

// active = 0; pressed = false; image_speed = 0; image_index = 1;
KVL_EVENT(kvl_Object_objButton_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_active) = 0;
    f.Line(2), f.Self(v_pressed) = false;
    f.Line(3), f.Self(v_image_speed) = 0;
    f.Line(4), f.Self(v_image_index) = 1;
}

// One press of the left button anywhere in the window, while lit, moves every
// dialogue box on by one line; the next press counts once it was released.
KVL_EVENT(kvl_Object_objButton_Step_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Call(b_mouse_check_button_released, mb_left)) f.Self(v_pressed) = false;
    if (f.Line(2), f.Self(v_active) != 1 || f.Self(v_pressed) == true) return;
    if (f.Line(3), !f.Call(b_mouse_check_button_pressed, mb_left)) return;
    f.Line(4), f.Self(v_pressed) = true;
    for ([[maybe_unused]] auto box : f.With(objDialogue)) f.Line(5), f.Call(b_event_user, 2);
}
