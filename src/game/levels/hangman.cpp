// The hangman of room 8: one fixed phrase, guessed a letter at a time through
// the answer box, which hands the hangman every confirmed text it does not
// take itself (input_respond). Every wrong letter adds a picture to the
// gallows; all the phrase's letters found while wrong letters remain writes
// "done" into the box, so the next Enter clears the level. The wrong letters
// used up, "you lose." shakes over the gallows until the room restarts.
#include "game/levels/levels.h"
#include "game/scripts/scripts.h"

using namespace scripts;

namespace {

constexpr int32_t kGallows = 38;  // one frame per wrong letter
constexpr double kUnderscore = 95;

// vorozera(text).starting_format(font, colour).align(h, v): the element a
// text of the hangman's is drawn with.
kvl::Value Element(kvl::Frame& f, const kvl::Value& text, const kvl::Value& font, const kvl::Value& colour,
                   double halign, double valign) {
    kvl::Value e = f.Call(kvl_Script_vorozera, text, kvl::Undefined());
    e = f.CallMember(e, vorozera::v_starting_format, font, colour);
    return f.CallMember(e, vorozera::v_align, halign, valign);
}

}  // namespace

// The hangman's room: the answer box hands it the letters.
KVL_EVENT(kvl_RoomCC_rHangman_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_show_debug_message, "Driftglass: rHangman plays its hangman"_k);
}

// var s = phrase;
// for (var i = 1; i <= string_length(s); i += 2) s = string_insert(" ", s, i);
// for (var i = 1; i <= string_length(s); i++)
//     if (string_pos(string_char_at(s, i), guessed) == 0) s = string_set_byte_at(s, i, 95);
kvl::Value Hangman_ShownText(kvl::Frame& f, const kvl::Value& phrase, const kvl::Value& guessed) {
    kvl::Value s = (f.Line(1), phrase);
    for (kvl::Value i = 1; i <= f.Call(b_string_length, s); i += 2) s = f.Call(b_string_insert, " "_k, s, i);
    for (kvl::Value i = (f.Line(2), 1); i <= f.Call(b_string_length, s); i += 1) {
        kvl::Value c = f.Call(b_string_char_at, s, i);
        if (f.Call(b_string_pos, c, guessed) == 0) s = f.Call(b_string_set_byte_at, s, i, kUnderscore);
    }
    return s;
}

// guessing_word = "welcome to black space"; guessed_alphabets = " ";
// guessed_times = 0; used_times = 0;
// sprite = sprite 38; total_times = sprite_get_number(sprite);
// complete_times = 0;
// for (var c = 97; c <= 122; c++) if (string_pos(chr(c), guessing_word) > 0) complete_times++;
// shake_x = 0; shake_y = 0; shake_range = 5; shake_delay = 20;
// word_x = 400; word_y = 486.4; hangman_x = 400 - sprite_get_width(sprite) / 2; hangman_y = 121.6;
// input_respond = function(text) {...};
// alarm[0] = shake_delay;
KVL_EVENT(kvl_Object_objHangman_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_guessing_word) = "welcome to black space"_k;
    f.Line(2), f.Self(v_guessed_alphabets) = " "_k;
    f.Line(3), f.Self(v_guessed_times) = 0;
    f.Line(4), f.Self(v_used_times) = 0;
    f.Line(5), f.Self(v_sprite) = AssetRef(REFTYPE_SPRITE, kGallows);
    f.Line(6), f.Self(v_total_times) = f.Call(b_sprite_get_number, f.Self(v_sprite));
    f.Line(7), f.Self(v_complete_times) = 0;
    for (kvl::Value c = 97; c <= 122; c += 1) {
        kvl::Value letter = (f.Line(8), f.Call(b_chr, c));
        if (f.Call(b_string_pos, letter, f.Self(v_guessing_word)) > 0) f.Self(v_complete_times) += 1;
    }
    f.Line(10), f.Self(v_shake_x) = 0;
    f.Self(v_shake_y) = 0;
    f.Line(11), f.Self(v_shake_range) = 5;
    f.Line(12), f.Self(v_shake_delay) = 20;
    f.Line(13), f.Self(v_word_x) = 400;
    f.Self(v_word_y) = 486.4;
    kvl::Value width = (f.Line(14), f.Call(b_sprite_get_width, f.Self(v_sprite)));
    f.Self(v_hangman_x) = 400 - width / 2;
    f.Self(v_hangman_y) = 121.6;
    f.Line(15), f.Self(v_input_respond) = f.Method(kvl_Script_objHangman_input_respond);
    f.Line(16), f.Call(b_alarm_set, 0, f.Self(v_shake_delay));
}

// shake_x = random_range(-shake_range, shake_range); (shake_y the same)
// alarm[0] = shake_delay;
KVL_EVENT(kvl_Object_objHangman_Alarm_0) {
    kvl::Frame f(self, other);
    kvl::Value range = (f.Line(1), f.Self(v_shake_range));
    f.Self(v_shake_x) = f.Call(b_random_range, -range, range);
    f.Line(2), f.Self(v_shake_y) = f.Call(b_random_range, -range, range);
    f.Line(3), f.Call(b_alarm_set, 0, f.Self(v_shake_delay));
}

// The judge of a confirmed text: one letter, not tried before. A refusal
// flashes the box and keeps the text; a letter taken empties it, but the
// winning one leaves "done" in it and makes "done" the box's answer.
KVL_SCRIPT(kvl_Script_objHangman_input_respond) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value text = args[0];
    if (f.Line(1), f.Call(b_string_length, text) != 1) return f.Return(f.New(r_inputResponse, true, false));
    f.Line(2), text = f.Call(b_string_lower, text);
    kvl::Value code = (f.Line(3), f.Call(b_ord, text));
    if (code < 97 || code > 122) return f.Return(f.New(r_inputResponse, true, false));
    if (f.Line(4), f.Call(b_string_pos, text, f.Self(v_guessed_alphabets)) > 0)
        return f.Return(f.New(r_inputResponse, true, false));
    f.Line(5), f.Self(v_guessed_alphabets) += text;
    if (f.Line(6), f.Call(b_string_pos, text, f.Self(v_guessing_word)) > 0) f.Self(v_guessed_times) += 1;
    else f.Self(v_used_times) += 1;
    if (f.Line(7), f.Self(v_guessed_times) == f.Self(v_complete_times) && f.Self(v_used_times) < f.Self(v_total_times)) {
        f.Line(8), f.Self(v_keyboard_string) = "done"_k;
        f.Line(9), f.Of(objInput, v_answer) = "done"_k;
        return f.Line(10), f.Return(f.New(r_inputResponse, false, false));
    }
    return f.Line(12), f.Return(f.New(r_inputResponse, false, true));
}

// The phrase with the letters not found as underscores, the gallows' pictures
// of the wrong letters, "you lose." in red over them once they are used up,
// and the counters in the corner.
KVL_EVENT(kvl_Object_objHangman_Draw_0) {
    kvl::Frame f(self, other);
    kvl::Value shown = Hangman_ShownText(f, f.Self(v_guessing_word), f.Self(v_guessed_alphabets));
    kvl::Value e = (f.Line(3), Element(f, shown, "fChalk21"_k, kWhite, 1, 1));
    f.CallMember(e, vorozera::v_draw, f.Self(v_word_x), f.Self(v_word_y));
    kvl::Value gx = (f.Line(4), f.Self(v_hangman_x) + f.Self(v_shake_x));
    kvl::Value gy = f.Self(v_hangman_y) + f.Self(v_shake_y);
    kvl::Value drawn = f.Call(b_min, f.Self(v_used_times), f.Self(v_total_times));
    for (kvl::Value i = 0; i < drawn; i += 1) f.Call(b_draw_sprite, f.Self(v_sprite), i, gx, gy);
    if (f.Line(5), f.Self(v_used_times) >= f.Self(v_total_times)) {
        kvl::Value lose = Element(f, "you lose."_k, "fChalk21"_k, kWhite, 1, 2);
        lose = f.CallMember(lose, vorozera::v_blend, kRed, 1);
        f.CallMember(lose, vorozera::v_draw, gx, gy);
    }
    kvl::Value used = (f.Line(6), f.Call(b_string, f.Self(v_used_times)));
    kvl::Value found = f.Call(b_string, f.Self(v_guessed_times));
    kvl::Value needed = f.Call(b_string, f.Self(v_complete_times));
    kvl::Value counters = used + " "_k + found + " "_k + needed;
    kvl::Value line = Element(f, counters, "fConsolas12"_k, kWhite, 0, 0);
    f.CallMember(line, vorozera::v_draw, 0, 0);
}
