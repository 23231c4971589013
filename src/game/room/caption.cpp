// obj_caption: at room start every caption of captions.csv is laid out once
// as a rich-text element, so that a caption the library cannot lay out
// shows in the log at start-up, not when it is first drawn; each caption's
// page and glyph counts are logged. The captions' font, fnt_caption, becomes
// the library's default. A caption row may follow its text with
// a wrap width, a wrap height and a line spacing (a number or "N%"); until
// the element's own setters come, they go straight into the fields those
// setters fill.
#include "game/refs.h"
#include "kvl/kvl.h"

namespace {

// The number in a cell, or -1 for an empty or missing one.
kvl::Value CellNumber(kvl::Frame& f, const kvl::Value& row, double k) {
    if (kvl::Length(row) <= k) return -1;
    kvl::Value cell = kvl::At(row, k);
    if (cell == ""_k) return -1;
    return f.Call(b_real, cell);
}

}  // namespace

// vorozera_font_set_default("fnt_caption");
// for (var i = 0; i < array_length(global.captions); i++) {
//     var row = global.captions[i];
//     var element = new __vorozera_class_element(row[0], i + 1);
//     (the row's wrap width, height and spacing into the element)
//     element.build(true);
//     var model = element.__model;
//     if (model == undefined) { show_debug_message("Driftglass: caption " + string(i + 1) + " is empty"); continue; }
//     var glyphs = -1;  // the end-of-text row is no glyph of the caption
//     for (var p = 0; p < model.__pages; p++) glyphs += model.__pages_array[p].__glyph_count;
//     show_debug_message("Driftglass: caption " + string(i + 1) + ": pages " + string(model.__pages)
//                        + ", glyphs " + string(glyphs));
// }
KVL_EVENT(kvl_Object_obj_caption_Other_4) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(kvl_Script_vorozera_font_set_default, "fnt_caption"_k);
    kvl::Value captions = (f.Line(2), kvl::Global(v_captions));
    kvl::Value construct = kvl::Global(vorozera::v___vorozera_class_element);
    for (kvl::Value i = 0; i < kvl::Length(captions); i += 1) {
        kvl::Value row = (f.Line(3), kvl::At(captions, i));
        kvl::Value text = kvl::At(row, 0);
        kvl::Value element = (f.Line(4), f.New(construct, text, i + 1));
        kvl::Value width = (f.Line(5), CellNumber(f, row, 1));
        kvl::Value height = CellNumber(f, row, 2);
        if (f.Line(6), width >= 0 || height >= 0) {
            f.Of(element, vorozera::v___wrap_apply) = width >= 0;
            f.Line(7), f.Of(element, vorozera::v___wrap_max_width) = width;
            f.Line(8), f.Of(element, vorozera::v___wrap_max_height) = height;
        }
        if (f.Line(10), kvl::Length(row) > 3) {
            kvl::Value spacing = kvl::At(row, 3);
            kvl::Value length = f.Call(b_string_length, spacing);
            kvl::Value last = f.Call(b_string_char_at, spacing, length);
            if (f.Line(11), last != "%"_k) spacing = f.Call(b_real, spacing);
            f.Line(12), f.Of(element, vorozera::v___line_spacing) = spacing;
        }
        f.Line(14), f.CallMember(element, vorozera::v_build, true);
        kvl::Value model = (f.Line(15), f.Of(element, vorozera::v___model));
        kvl::Value number = f.Call(b_string, i + 1);
        if (f.Line(16), model.IsUndefined()) {
            f.Call(b_show_debug_message, "Driftglass: caption "_k + number + " is empty"_k);
            continue;
        }
        kvl::Value pages = (f.Line(19), f.Of(model, vorozera::v___pages));
        kvl::Value pageArray = f.Of(model, vorozera::v___pages_array);
        kvl::Value glyphs = -1;
        for (kvl::Value p = (f.Line(20), 0); p < pages; p += 1) {
            kvl::Value page = kvl::At(pageArray, p);
            glyphs += f.Of(page, vorozera::v___glyph_count);
        }
        kvl::Value pagesText = (f.Line(21), f.Call(b_string, pages));
        kvl::Value glyphsText = f.Call(b_string, glyphs);
        f.Line(22), f.Call(b_show_debug_message,
                           "Driftglass: caption "_k + number + ": pages "_k + pagesText + ", glyphs "_k + glyphsText);
    }
}
