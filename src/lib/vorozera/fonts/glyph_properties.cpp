// One property of one glyph of a library font read, or written (set or
// added to) for one glyph or for every glyph of the font. The property is
// the row of the glyph data grid. Writes to the space keep its pairs in
// step (width with separation, height with font height), and a new space
// height becomes every glyph's font height and the font's height. Text
// already laid out keeps its layout until its model is built again.
#include <cmath>

#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

// A character argument: a real is the code point itself, any other value
// the code point of the first character of its text.
kvl::Value CodePointOf(const kvl::Frame& f, const kvl::Value& c) {
    if (f.Call(b_is_real, c)) return c;
    return f.Call(b_ord, c);
}

// The row kept in step with a property of the space: width and separation,
// height and font height; -1 for the others.
int32_t SpacePartner(int32_t property) {
    switch (property) {
        case kGlyphSeparation: return kGlyphWidth;
        case kGlyphWidth: return kGlyphSeparation;
        case kGlyphHeight: return kGlyphFontHeight;
        case kGlyphFontHeight: return kGlyphHeight;
        default: return -1;
    }
}

// The property as a row number, or -1 when it is no whole number (the grid
// then raises its own error on a single cell).
int32_t RowOf(const kvl::Value& property) {
    const double p = property.AsReal();
    return p == std::floor(p) && p >= -1e9 && p <= 1e9 ? int32_t(p) : -1;
}

// The column of the character, or the library's error.
kvl::Value ColumnOf(kvl::Frame& f, const kvl::Value& glyphs, const kvl::Value& code, const kvl::Value& character,
                    const kvl::Value& font) {
    kvl::Value column = f.Call(b_ds_map_find_value, glyphs, code);
    if (column.IsUndefined())
        f.Call(kvl_Script___vorozera_error, "Character \""_k, character, "\" not found for font \""_k, font, "\""_k);
    return column;
}

}  // namespace

// function vorozera_glyph_get(font, character, property)
KVL_SCRIPT(kvl_Script_vorozera_glyph_get) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value record = (f.Line(2), f.Call(kvl_Script___vorozera_get_font_data, args[0]));
    kvl::Value grid = (f.Line(3), f.Of(record, v___glyph_data_grid));
    kvl::Value glyphs = f.Of(record, v___glyphs_map);
    kvl::Value code = (f.Line(4), CodePointOf(f, args[1]));
    kvl::Value column = (f.Line(5), ColumnOf(f, glyphs, code, args[1], args[0]));
    if (column.IsUndefined()) return f.Return();
    return f.Line(9), f.Return(kvl::Grid(grid, column, args[2]));
}

// function vorozera_glyph_set(font, character, property, value, relative = false)
KVL_SCRIPT(kvl_Script_vorozera_glyph_set) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    kvl::Value relative = args[4];
    if (f.Line(2), relative.IsUndefined()) relative = false;
    kvl::Value record = (f.Line(3), f.Call(kvl_Script___vorozera_get_font_data, args[0]));
    kvl::Value grid = (f.Line(4), f.Of(record, v___glyph_data_grid));
    kvl::Value glyphs = f.Of(record, v___glyphs_map);
    kvl::Value character = args[1], property = args[2], value = args[3];
    const int32_t row = RowOf(property);
    const int32_t partner = SpacePartner(row);
    const bool height = row == kGlyphHeight || row == kGlyphFontHeight;

    if (f.Line(6), character == -3 || character == "all"_k) {
        kvl::Value width = (f.Line(7), f.Call(b_ds_grid_width, grid));
        kvl::Value last = width - 1;
        if (f.Line(8), relative) f.Call(b_ds_grid_add_region, grid, 0, property, last, property, value);
        else f.Line(9), f.Call(b_ds_grid_set_region, grid, 0, property, last, property, value);
        kvl::Value space = (f.Line(11), f.Call(b_ds_map_find_value, glyphs, 32));
        if (space.IsUndefined()) {
            f.Line(12), f.Call(kvl_Script___vorozera_error, "Space character not found for font \""_k, args[0], "\""_k);
            return f.Return();
        }
        if (f.Line(14), partner >= 0) {
            kvl::Value written = kvl::Grid(grid, space, row);
            kvl::Grid(grid, space, partner) = written;
        }
        if (f.Line(16), height) {
            kvl::Value spaceHeight = kvl::Grid(grid, space, kGlyphFontHeight);
            f.Line(17), f.Call(b_ds_grid_set_region, grid, 0, kGlyphFontHeight, last, kGlyphFontHeight, spaceHeight);
            f.Line(18), f.CallMember(record, v___calculate_font_height);
        }
        return f.Return();
    }

    kvl::Value code = (f.Line(21), CodePointOf(f, character));
    kvl::Value column = (f.Line(22), ColumnOf(f, glyphs, code, character, args[0]));
    if (column.IsUndefined()) return f.Return();
    if (f.Line(24), relative) {
        kvl::Value stored = kvl::Grid(grid, column, property);
        value = stored + args[3];
    }
    f.Line(25), kvl::Grid(grid, column, property) = value;
    if (f.Line(26), code == 32) {
        if (partner >= 0) f.Line(27), kvl::Grid(grid, column, partner) = value;
        if (f.Line(28), height) {
            kvl::Value last = (f.Line(29), f.Call(b_ds_grid_width, grid));
            last = last - 1;
            f.Call(b_ds_grid_set_region, grid, 0, kGlyphFontHeight, last, kGlyphFontHeight, value);
            f.Line(30), f.CallMember(record, v___calculate_font_height);
        }
    }
    return f.Line(33), f.Return(value);
}

VOROZERA_BINDER(vorozera_glyph_get)
VOROZERA_BINDER(vorozera_glyph_set)
