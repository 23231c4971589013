// obj_caption: the captions of captions.csv as rich-text elements. Every
// step it fetches each caption's element through vorozera(text, id) and sets
// it up from the caption's row with the element's setters, and every frame
// it draws it; the library keeps handing back the same element while it is
// cached, that is while it is drawn. Should the library drop an element all
// the same (ten frames undrawn), the next fetch makes a new one and the
// caption is logged as renewed, with the step. At room start each caption is laid out
// once, so that a caption the library cannot lay out shows in the log at
// start-up, and its page and glyph counts are logged, with the size the
// measuring functions give its text in the draw font. The captions' font,
// fnt_caption, becomes the library's default.
//
// A caption row: the text, then optionally a wrap width, a wrap height, a
// line spacing (a number or "N%"), a font, a colour (a number or a colour
// name) and a horizontal and a vertical alignment (a number, or one of the
// element's names such as "pin_centre"); for the draw, the position (16 and
// 16 + 32 a row before it when missing), a scale and an angle, an outline
// colour and thickness, a shadow colour and alpha (distance-field fonts), in
// column 16 "typist" for a caption revealed by a typist at half a character
// a frame, which logs once when the whole caption shows. A cell that reads
// as a number is given as the number: a font given by its number is refused
// by the library. In column 17, "box" frames the caption's bounding box as
// the element reports it. Columns 18 to 20 give the shadow's offset right and
// down (2 and 2 when missing) and its softness (the library's own when
// missing).
//
// Each step the region of each caption under the mouse is asked of the
// element, and a change is logged ("none" when the mouse leaves a region).
#include <cstdlib>

#include "game/refs.h"
#include "kvl/kvl.h"

namespace {

// The cell of the row: undefined when missing or empty, the number when it
// reads as one, else its text.
kvl::Value Cell(const kvl::Value& row, double k) {
    if (kvl::Length(row) <= k) return kvl::Undefined();
    kvl::Value cell = kvl::At(row, k);
    const char* text = cell.Text();
    if (!text || !*text) return kvl::Undefined();
    char* end = nullptr;
    const double number = std::strtod(text, &end);
    if (*end == '\0') return number;
    return cell;
}

// var element = vorozera(row[0], id);
// element.starting_format(row[4], row[5]).align(row[6], row[7]);
// if (row[1] != undefined || row[2] != undefined) element.wrap(row[1] ?? -1, row[2]);
// if (row[3] != undefined) element.line_spacing(row[3]);
// return element;
kvl::Value CaptionElement(kvl::Frame& f, const kvl::Value& row, const kvl::Value& id) {
    kvl::Value text = (f.Line(1), kvl::At(row, 0));
    kvl::Value element = f.Call(kvl_Script_vorozera, text, id);
    kvl::Value font = (f.Line(2), Cell(row, 4));
    kvl::Value colour = Cell(row, 5);
    f.CallMember(element, vorozera::v_starting_format, font, colour);
    kvl::Value halign = (f.Line(3), Cell(row, 6));
    kvl::Value valign = Cell(row, 7);
    f.CallMember(element, vorozera::v_align, halign, valign);
    kvl::Value width = (f.Line(4), Cell(row, 1));
    kvl::Value height = Cell(row, 2);
    if (!width.IsUndefined() || !height.IsUndefined()) {
        if (width.IsUndefined()) width = -1;
        f.Line(5), f.CallMember(element, vorozera::v_wrap, width, height);
    }
    kvl::Value spacing = (f.Line(7), Cell(row, 3));
    if (!spacing.IsUndefined()) f.CallMember(element, vorozera::v_line_spacing, spacing);
    return element;
}

// The caption's draw position: row[8] ?? 16, row[9] ?? 16 + 32 * i.
void CaptionPosition(const kvl::Value& row, const kvl::Value& i, kvl::Value& x, kvl::Value& y) {
    y = Cell(row, 9);
    if (y.IsUndefined()) y = 16 + 32 * i;
    x = Cell(row, 8);
    if (x.IsUndefined()) x = 16;
}

// The caption's typist, for a row marked "typist": revealing at half a
// character a frame, logging when it is done.
// var typist = vorozera_typist().in(0.5, 0);
// typist.function_on_complete(method({ caption_number: number }, caption_revealed));
kvl::Value CaptionTypist(kvl::Frame& f, const kvl::Value& row, const kvl::Value& number) {
    if (f.Line(1), Cell(row, 16) != "typist"_k) return kvl::Undefined();
    kvl::Value typist = f.Call(kvl_Script_vorozera_typist);
    f.Line(2), f.CallMember(typist, vorozera::v_in, 0.5, 0);
    kvl::Value holder = (f.Line(3), f.Struct(v_caption_number, number));
    kvl::Value revealed = f.Call(b_method, holder, kvl::Method(kvl_Script_caption_revealed));
    f.CallMember(typist, vorozera::v_function_on_complete, revealed);
    return typist;
}

}  // namespace

// function caption_revealed(scope, typist): bound to the struct that holds
// the caption's number.
KVL_SCRIPT(kvl_Script_caption_revealed) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value number = (f.Line(1), f.Call(b_string, f.Self(v_caption_number)));
    f.Call(b_show_debug_message, "Driftglass: caption "_k + number + " revealed"_k);
    return f.Return();
}

// vorozera_font_set_default("fnt_caption");
// elements = [];
// typists = [];
// steps = 0;
// for (var i = 0; i < array_length(global.captions); i++) {
//     var element = caption_element(global.captions[i], i + 1);
//     elements[i] = element;
//     typists[i] = caption_typist(global.captions[i], i + 1);
//     element.build(true);
//     var model = element.__model;
//     if (model == undefined) { show_debug_message("Driftglass: caption " + string(i + 1) + " is empty"); continue; }
//     var glyphs = -1;  // the end-of-text row is no glyph of the caption
//     for (var p = 0; p < model.__pages; p++) glyphs += model.__pages_array[p].__glyph_count;
//     show_debug_message("Driftglass: caption " + string(i + 1) + ": pages " + string(model.__pages)
//                        + ", glyphs " + string(glyphs));
//     show_debug_message("Driftglass: caption " + string(i + 1) + " measures "
//                        + string(string_width_vorozera(global.captions[i][0])) + " x "
//                        + string(string_height_vorozera(global.captions[i][0])));
// }
KVL_EVENT(kvl_Object_obj_caption_Other_4) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(kvl_Script_vorozera_font_set_default, "fnt_caption"_k);
    f.Line(2), f.Self(v_elements) = f.Array();
    f.Self(v_regions) = f.Array();
    f.Self(v_typists) = f.Array();
    f.Line(3), f.Self(v_steps) = 0;
    kvl::Value captions = (f.Line(4), kvl::Global(v_captions));
    for (kvl::Value i = 0; i < kvl::Length(captions); i += 1) {
        kvl::Value row = (f.Line(5), kvl::At(captions, i));
        kvl::Value element = CaptionElement(f, row, i + 1);
        f.Line(6), f.SelfAt(v_elements, i) = element;
        kvl::Value typist = CaptionTypist(f, row, i + 1);
        f.Line(6), f.SelfAt(v_typists, i) = typist;
        f.Line(7), f.CallMember(element, vorozera::v_build, true);
        kvl::Value model = (f.Line(8), f.Of(element, vorozera::v___model));
        kvl::Value number = f.Call(b_string, i + 1);
        if (f.Line(9), model.IsUndefined()) {
            f.Call(b_show_debug_message, "Driftglass: caption "_k + number + " is empty"_k);
            continue;
        }
        kvl::Value pages = (f.Line(12), f.Of(model, vorozera::v___pages));
        kvl::Value pageArray = f.Of(model, vorozera::v___pages_array);
        kvl::Value glyphs = -1;
        for (kvl::Value p = (f.Line(13), 0); p < pages; p += 1) {
            kvl::Value page = kvl::At(pageArray, p);
            glyphs += f.Of(page, vorozera::v___glyph_count);
        }
        kvl::Value pagesText = (f.Line(14), f.Call(b_string, pages));
        kvl::Value glyphsText = f.Call(b_string, glyphs);
        f.Line(15), f.Call(b_show_debug_message,
                           "Driftglass: caption "_k + number + ": pages "_k + pagesText + ", glyphs "_k + glyphsText);
        kvl::Value text = (f.Line(16), kvl::At(row, 0));
        kvl::Value width = f.Call(kvl_Script_string_width_vorozera, text);
        kvl::Value height = (f.Line(17), f.Call(kvl_Script_string_height_vorozera, text));
        kvl::Value widthText = (f.Line(18), f.Call(b_string, width));
        kvl::Value heightText = f.Call(b_string, height);
        f.Line(19), f.Call(b_show_debug_message,
                           "Driftglass: caption "_k + number + " measures "_k + widthText + " x "_k + heightText);
    }
}

// steps++;
// for (var i = 0; i < array_length(global.captions); i++) {
//     var element = caption_element(global.captions[i], i + 1);
//     if (element != elements[i]) {
//         elements[i] = element;
//         show_debug_message("Driftglass: caption " + string(i + 1) + " renewed at step " + string(steps));
//     }
//     var hit = element.region_detect(row[8] ?? 16, row[9] ?? 16 + 32 * i, mouse_x, mouse_y);
//     if (hit != regions[i]) {
//         regions[i] = hit;
//         show_debug_message("Driftglass: caption " + string(i + 1) + " region " + (hit ?? "none"));
//     }
// }
KVL_EVENT(kvl_Object_obj_caption_Step_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_steps) += 1;
    kvl::Value captions = (f.Line(2), kvl::Global(v_captions));
    for (kvl::Value i = 0; i < kvl::Length(captions); i += 1) {
        kvl::Value row = (f.Line(3), kvl::At(captions, i));
        kvl::Value element = CaptionElement(f, row, i + 1);
        kvl::Value held = (f.Line(4), f.SelfAt(v_elements, i));
        if (element != held) {
            f.Line(5), f.SelfAt(v_elements, i) = element;
            kvl::Value number = (f.Line(6), f.Call(b_string, i + 1));
            kvl::Value step = f.Call(b_string, f.Self(v_steps));
            f.Call(b_show_debug_message, "Driftglass: caption "_k + number + " renewed at step "_k + step);
        }
        kvl::Value x, y;
        f.Line(8), CaptionPosition(row, i, x, y);
        kvl::Value my = f.Self(v_mouse_y);
        kvl::Value mx = f.Self(v_mouse_x);
        kvl::Value hit = f.CallMember(element, vorozera::v_region_detect, x, y, mx, my);
        kvl::Value last = (f.Line(9), kvl::Length(f.Self(v_regions)) > i ? kvl::At(f.Self(v_regions), i) : kvl::Undefined());
        if (hit != last) {
            f.Line(10), f.SelfAt(v_regions, i) = hit;
            kvl::Value number = (f.Line(11), f.Call(b_string, i + 1));
            kvl::Value name = hit.IsUndefined() ? kvl::Value("none"_k) : hit;
            f.Call(b_show_debug_message, "Driftglass: caption "_k + number + " region "_k + name);
        }
    }
}

// for (var i = 0; i < array_length(elements); i++) {
//     var row = global.captions[i], element = elements[i];
//     var scale = row[10] ?? 1;
//     element.transform(scale, scale, row[11] ?? 0);
//     if (row[13] != undefined) element.sdf_outline(row[12], row[13]);
//     if (row[15] != undefined) element.sdf_shadow(row[14], row[15], row[18] ?? 2, row[19] ?? 2, row[20]);
//     element.draw(row[8] ?? 16, row[9] ?? 16 + 32 * i, typists[i]);
//     if (row[17] == "box") draw_rectangle(element.get_left(x), element.get_top(y), element.get_right(x),
//                                          element.get_bottom(y), true);
// }
KVL_EVENT(kvl_Object_obj_caption_Draw_0) {
    kvl::Frame f(self, other);
    kvl::Value captions = (f.Line(1), kvl::Global(v_captions));
    kvl::Value elements = f.Self(v_elements);
    for (kvl::Value i = 0; i < kvl::Length(elements); i += 1) {
        kvl::Value row = (f.Line(2), kvl::At(captions, i));
        kvl::Value element = kvl::At(elements, i);
        kvl::Value scale = (f.Line(3), Cell(row, 10));
        if (scale.IsUndefined()) scale = 1;
        kvl::Value angle = (f.Line(4), Cell(row, 11));
        if (angle.IsUndefined()) angle = 0;
        f.CallMember(element, vorozera::v_transform, scale, scale, angle);
        kvl::Value thickness = (f.Line(5), Cell(row, 13));
        kvl::Value outline = Cell(row, 12);
        if (!thickness.IsUndefined()) f.CallMember(element, vorozera::v_sdf_outline, outline, thickness);
        kvl::Value alpha = (f.Line(6), Cell(row, 15));
        kvl::Value shadow = Cell(row, 14);
        if (!alpha.IsUndefined()) {
            kvl::Value right = Cell(row, 18);
            if (right.IsUndefined()) right = 2;
            kvl::Value down = Cell(row, 19);
            if (down.IsUndefined()) down = 2;
            kvl::Value softness = Cell(row, 20);
            f.CallMember(element, vorozera::v_sdf_shadow, shadow, alpha, right, down, softness);
        }
        kvl::Value x, y;
        f.Line(7), CaptionPosition(row, i, x, y);
        kvl::Value typist = kvl::At(f.Self(v_typists), i);
        f.CallMember(element, vorozera::v_draw, x, y, typist);
        if (f.Line(8), Cell(row, 17) == "box"_k) {
            kvl::Value bottom = f.CallMember(element, vorozera::v_get_bottom, y);
            kvl::Value right = f.CallMember(element, vorozera::v_get_right, x);
            kvl::Value top = f.CallMember(element, vorozera::v_get_top, y);
            kvl::Value left = f.CallMember(element, vorozera::v_get_left, x);
            f.Call(b_draw_rectangle, left, top, right, bottom, true);
        }
    }
}
