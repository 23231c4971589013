// The captions' table, captions.csv beside the game, read through the
// data-format library's CSV reader once the rich-text library has started.
// Its leading rows whose first cell begins with "#" set up the markup the
// captions use: "#colour,name,colour" (a colour word, blue in the high byte)
// adds a colour name, "#macro,name,text" a macro that writes the text, and
// "#sound,alias,sound" an alias under which markup names a sound, and
// "#event,name,text" a typist event: where the markup places [name], a
// caption's reveal logs the text when it gets there, "#markdown,file,
// settings..." a caption whose text is the Markdown file beside the game
// turned into markup (vorozera_markdown_format), with the settings a caption
// row has after its text, "#spritefont,sprite,characters" a font of the
// sprite's frames (one a character, proportional, a pixel apart) under the
// sprite's name, and "#superfont,name,font,characters[,font,characters]..." a
// font assembled from the characters of each font named. The rows after them
// are the captions, each row whole: its text and its settings.
//
// Before any of that the caption font is baked with an outline and a shadow
// as "fnt_caption_baked", which captions may name like any other font.
#include "game/refs.h"
#include "kvl/kvl.h"

// function caption_macro() { return text; }: a macro's text, bound to the
// struct that holds it.
KVL_SCRIPT(kvl_Script_caption_macro) {
    kvl::Frame f(self, other, result);
    return f.Line(1), f.Return(f.Self(v_text));
}

// function caption_sound(name): the sound of that name, -1 when none.
KVL_SCRIPT(kvl_Script_caption_sound) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    return f.Line(1), f.Return(f.Call(b_asset_get_index, args[0]));
}

// function caption_event(element, data, position): a typist event's log line,
// bound to the struct that holds its text.
KVL_SCRIPT(kvl_Script_caption_event) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value at = (f.Line(1), f.Call(b_string, args[2]));
    f.Call(b_show_debug_message, "Driftglass: caption event "_k + f.Self(v_text) + " at "_k + at);
    return f.Return();
}

// global.captions = [];
// if (!file_exists("captions.csv")) { show_debug_message(...); return; }
// var buffer = buffer_load("captions.csv");
// PlumeBufferReadBOM(buffer);
// var rows = PlumeBufferReadCSV(buffer);
// buffer_delete(buffer);
// for (var i = 0; i < array_length(rows); i++) {
//     var row = rows[i];
//     if (string_char_at(row[0], 1) != "#") { array_push(global.captions, row); continue; }
//     if (array_length(row) < 3) { show_debug_message("Driftglass: skipped ..."); continue; }
//     switch (row[0]) {
//         case "#colour": vorozera_color_set(row[1], real(row[2])); break;
//         case "#macro": vorozera_add_macro(row[1], method({ text: row[2] }, caption_macro)); break;
//         case "#sound": vorozera_external_sound_add(caption_sound(row[2]), row[1]); break;
//         case "#event": vorozera_typists_add_event(row[1], method({ text: row[2] }, caption_event)); break;
//         case "#markdown":
//             var caption = [vorozera_markdown_format(PlumeStringFromFile(row[1]))];
//             for (var k = 2; k < array_length(row); k++) array_push(caption, row[k]);
//             array_push(global.captions, caption);
//             break;
//         case "#spritefont": __vorozera_font_add_sprite_ext(asset_get_index(row[1]), row[2], true, 1); break;
//         case "#superfont":
//             vorozera_super_create(row[1]);
//             for (var k = 2; k + 1 < array_length(row); k += 2) vorozera_super_glyph_copy(row[1], row[k], false, row[k + 1]);
//             break;
//     }
//     show_debug_message("Driftglass: " + ...);
// }
// vorozera_font_bake_outline_and_shadow("fnt_caption", "fnt_caption_baked", 1, 1, 1, 0, false, 512);
// show_debug_message("Driftglass: caption font baked");
// global.captions = [];
KVL_SCRIPT(kvl_GlobalScript_captions) {
    kvl::Frame f(self, other, result);
    f.Line(1), f.Call(kvl_Script_vorozera_font_bake_outline_and_shadow, "fnt_caption"_k, "fnt_caption_baked"_k, 1, 1,
                      1, 0, false, 512);
    f.Line(2), f.Call(b_show_debug_message, "Driftglass: caption font baked"_k);
    f.Line(3), kvl::Global(v_captions) = f.Array();
    kvl::Value exists = (f.Line(2), f.Call(b_file_exists, "captions.csv"_k));
    if (!exists) {
        f.Line(3), f.Call(b_show_debug_message, "Driftglass: no captions.csv; the captions' markup stays as it is"_k);
        return f.Return();
    }
    kvl::Value buffer = (f.Line(5), f.Call(b_buffer_load, "captions.csv"_k));
    kvl::Value readBom = (f.Line(6), kvl::Global(plume::v_PlumeBufferReadBOM));
    f.CallMethod(readBom, buffer);
    kvl::Value readCsv = (f.Line(7), kvl::Global(plume::v_PlumeBufferReadCSV));
    kvl::Value rows = f.CallMethod(readCsv, buffer);
    f.Line(8), f.Call(b_buffer_delete, buffer);
    kvl::Value captions = kvl::Global(v_captions);
    for (kvl::Value i = (f.Line(9), 0); i < kvl::Length(rows); i += 1) {
        kvl::Value row = (f.Line(10), kvl::At(rows, i));
        kvl::Value kind = kvl::At(row, 0);
        kvl::Value first = (f.Line(11), f.Call(b_string_char_at, kind, 1));
        if (first != "#"_k) {
            f.Line(12), f.Call(b_array_push, captions, row);
            continue;
        }
        if (f.Line(13), kvl::Length(row) < 3) {
            kvl::Value number = f.Call(b_string, i + 1);
            f.Line(14), f.Call(b_show_debug_message, "Driftglass: skipped row "_k + number + " of captions.csv"_k);
            continue;
        }
        kvl::Value name = (f.Line(16), kvl::At(row, 1));
        kvl::Value value = kvl::At(row, 2);
        if (f.Line(17), kind == "#colour"_k) {
            kvl::Value colour = f.Call(b_real, value);
            f.Line(18), f.Call(kvl_Script_vorozera_color_set, name, colour);
            f.Line(19), f.Call(b_show_debug_message, "Driftglass: caption colour "_k + name);
        } else if (f.Line(20), kind == "#macro"_k) {
            kvl::Value holder = f.Struct(v_text, value);
            kvl::Value macro = f.Call(b_method, holder, kvl::Method(kvl_Script_caption_macro));
            f.Line(21), f.Call(kvl_Script_vorozera_add_macro, name, macro);
            f.Line(22), f.Call(b_show_debug_message, "Driftglass: caption macro "_k + name);
        } else if (f.Line(23), kind == "#sound"_k) {
            kvl::Value sound = f.Call(kvl_Script_caption_sound, value);
            f.Line(24), f.Call(kvl_Script_vorozera_external_sound_add, sound, name);
            f.Line(25), f.Call(b_show_debug_message, "Driftglass: caption sound "_k + name);
        } else if (f.Line(26), kind == "#event"_k) {
            kvl::Value holder = f.Struct(v_text, value);
            kvl::Value event = f.Call(b_method, holder, kvl::Method(kvl_Script_caption_event));
            f.Line(27), f.Call(kvl_Script_vorozera_typists_add_event, name, event);
            f.Line(28), f.Call(b_show_debug_message, "Driftglass: caption event "_k + name);
        } else if (f.Line(29), kind == "#markdown"_k) {
            kvl::Value read = kvl::Global(plume::v_PlumeStringFromFile);
            kvl::Value markdown = f.CallMethod(read, name);
            kvl::Value text = (f.Line(30), f.Call(kvl_Script_vorozera_markdown_format, markdown));
            kvl::Value caption = f.Array(text);
            for (kvl::Value k = (f.Line(31), 2); k < kvl::Length(row); k += 1) {
                kvl::Value cell = kvl::At(row, k);
                f.Line(32), f.Call(b_array_push, caption, cell);
            }
            f.Line(33), f.Call(b_array_push, captions, caption);
            f.Line(34), f.Call(b_show_debug_message, "Driftglass: caption from "_k + name);
        } else if (f.Line(35), kind == "#spritefont"_k) {
            kvl::Value sprite = f.Call(b_asset_get_index, name);
            f.Line(36), f.Call(kvl_Script___vorozera_font_add_sprite_ext, sprite, value, true, 1);
            f.Line(37), f.Call(b_show_debug_message, "Driftglass: caption sprite font "_k + name);
        } else if (f.Line(38), kind == "#superfont"_k) {
            f.Call(kvl_Script_vorozera_super_create, name);
            for (kvl::Value k = (f.Line(39), 2); k + 1 < kvl::Length(row); k += 2) {
                kvl::Value font = (f.Line(40), kvl::At(row, k));
                kvl::Value characters = kvl::At(row, k + 1);
                f.Call(kvl_Script_vorozera_super_glyph_copy, name, font, false, characters);
            }
            f.Line(42), f.Call(b_show_debug_message, "Driftglass: caption superfont "_k + name);
        }
    }
    kvl::Value total = (f.Line(43), f.Call(b_string, kvl::Length(captions)));
    f.Call(b_show_debug_message, "Driftglass: "_k + total + " captions from captions.csv"_k);
    return f.Return();
}
