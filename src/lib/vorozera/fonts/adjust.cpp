// Adjusting how a font lays out without touching its glyph images: scaling
// its metrics, an offset per alignment that the parser adds to every glyph
// of the font, and the style family the [r], [b], [i] and [bi] tags switch
// between. Text laid out before keeps what it had.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

// function vorozera_font_scale(font, factor): rows 3 to 10 of every glyph
// (offsets, size, font height, advance, negated offset, glyph scale).
KVL_SCRIPT(kvl_Script_vorozera_font_scale) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value record = (f.Line(2), f.Call(kvl_Script___vorozera_get_font_data, args[0]));
    kvl::Value grid = (f.Line(3), f.Of(record, v___glyph_data_grid));
    kvl::Value width = f.Call(b_ds_grid_width, grid);
    f.Line(4), f.Call(b_ds_grid_multiply_region, grid, 0, kGlyphXOffset, width - 1, kGlyphScale, args[1]);
    f.Line(5), f.Of(record, v___scale) *= args[1];
    f.Line(6), f.CallMember(record, v___calculate_font_height);
    return f.Return();
}

// function vorozera_font_set_halign_offset(font, halign, offset): the
// engine's three alignments by value, the library's by name.
KVL_SCRIPT(kvl_Script_vorozera_font_set_halign_offset) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value slot = args[1];
    if (f.Line(2), slot == "pin_left"_k) slot = 3;
    else if (f.Line(3), slot == "pin_centre"_k) slot = 4;
    else if (f.Line(4), slot == "pin_center"_k) slot = 4;
    else if (f.Line(5), slot == "pin_right"_k) slot = 5;
    else if (f.Line(6), slot == "fa_justify"_k) slot = 6;
    kvl::Value record = (f.Line(8), f.Call(kvl_Script___vorozera_get_font_data, args[0]));
    kvl::Value offsets = (f.Line(9), f.Of(record, v___halign_offset_array));
    f.Call(b_array_set, offsets, slot, args[2]);
    return f.Return();
}

// function vorozera_font_set_valign_offset(font, valign, offset)
KVL_SCRIPT(kvl_Script_vorozera_font_set_valign_offset) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value record = (f.Line(2), f.Call(kvl_Script___vorozera_get_font_data, args[0]));
    kvl::Value offsets = (f.Line(3), f.Of(record, v___valign_offset_array));
    f.Call(b_array_set, offsets, args[1], args[2]);
    return f.Return();
}

// function vorozera_font_set_style_family(regular, bold, italic, bold_italic):
// every registered member learns the whole family; a name that is not a
// string, or not registered, is left out without a message.
KVL_SCRIPT(kvl_Script_vorozera_font_set_style_family) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    ZZObjectBase* statics = f.EnterStatics<r_vorozera_font_set_style_family>(
        [](ZZObjectBase* s) { kvl::Field(s, v__font_data_map) = kvl::Undefined(); });
    if (f.Line(2), kvl::Value(kvl::Field(statics, v__font_data_map)).IsUndefined()) {
        kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
        kvl::Field(statics, v__font_data_map) = f.Of(system, v___font_data_map);
    }
    kvl::Value fonts = kvl::Field(statics, v__font_data_map);
    kvl::Value family[4];
    for (int32_t i = 0; i < 4; ++i)
        if (f.Line(4), f.Call(b_is_string, args[i])) family[i] = args[i];
    for (int32_t i = 0; i < 4; ++i) {
        kvl::Value record = (f.Line(6), f.Call(b_ds_map_find_value, fonts, family[i]));
        if (f.Line(7), !f.Call(b_is_struct, record)) continue;
        f.Line(8), f.Of(record, v___style_regular) = family[0];
        f.Line(9), f.Of(record, v___style_bold) = family[1];
        f.Line(10), f.Of(record, v___style_italic) = family[2];
        f.Line(11), f.Of(record, v___style_bold_italic) = family[3];
    }
    return f.Return();
}

VOROZERA_BINDER(vorozera_font_scale)
VOROZERA_BINDER(vorozera_font_set_halign_offset)
VOROZERA_BINDER(vorozera_font_set_valign_offset)
VOROZERA_BINDER(vorozera_font_set_style_family)
