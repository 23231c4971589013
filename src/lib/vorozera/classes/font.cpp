// The font record: every font the library draws with, whatever made it. It
// registers itself in the font data map under its name and holds the glyph
// data grid (one column per glyph, the rows of FontGlyphRow), the map from
// code point to column, the kerning pairs, the offsets per alignment, the
// distance-field settings, its scale and height and its style family.
//
// Ownership: a record owns its glyph grid, its glyph map and its source
// sprite. A copy shares its source's kerning map, so the constructor's
// statics count the records holding each kerning map and the last one to go
// frees it. A copy never takes its source's sprite: only the record that was
// made with it deletes it.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

// One more record holds the kerning map.
void ShareKerningMap(const kvl::Frame& f, const kvl::Value& sharers, const kvl::Value& map) {
    kvl::Value count = f.Call(b_ds_map_find_value, sharers, map);
    if (count.IsUndefined()) count = 0;
    f.Call(b_ds_map_set, sharers, map, count + 1);
}

// One record less holds the kerning map; the last frees it.
void ReleaseKerningMap(const kvl::Frame& f, const kvl::Value& sharers, const kvl::Value& map) {
    kvl::Value count = f.Call(b_ds_map_find_value, sharers, map);
    if (count.IsUndefined() || count <= 1) {
        f.Call(b_ds_map_delete, sharers, map);
        f.Call(b_ds_map_destroy, map);
        return;
    }
    f.Call(b_ds_map_set, sharers, map, count - 1);
}

}  // namespace

// static __copy_to = function(target, copy_styles): every field but the name
// (the style family only when asked), the glyph map and grid into the
// target's own. The kerning map is shared, the source sprite kept.
KVL_SCRIPT(kvl_Script___vorozera_class_font___copy_to) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value target = args[0];
    const bool copyStyles = bool(args[1]);
    kvl::Value names = (f.Line(2), f.Call(b_variable_struct_get_names, f.SelfValue()));
    kvl::Value n = f.Call(b_array_length, names);
    for (kvl::Value i = 0; f.Line(3), i < n; ++i) {
        kvl::Value name = kvl::At(names, i);
        if (f.Line(4), name == "__glyphs_map"_k) {
            kvl::Value mine = f.Self(v___glyphs_map);
            kvl::Value theirs = f.Of(target, v___glyphs_map);
            f.Call(b_ds_map_copy, theirs, mine);
        } else if (f.Line(5), name == "__glyph_data_grid"_k) {
            kvl::Value mine = f.Self(v___glyph_data_grid);
            kvl::Value theirs = f.Of(target, v___glyph_data_grid);
            f.Call(b_ds_grid_copy, theirs, mine);
        } else if (f.Line(6), name == "__name"_k) {
            continue;
        } else if (f.Line(7), name == "__source_sprite"_k) {
            continue;  // the sprite stays its maker's
        } else if (f.Line(8), name == "__kerning_map"_k) {
            kvl::Value sharers = f.Self(v__kerning_sharers);
            kvl::Value mine = f.Self(v___kerning_map);
            kvl::Value theirs = f.Of(target, v___kerning_map);
            if (theirs == mine) continue;
            ReleaseKerningMap(f, sharers, theirs);
            ShareKerningMap(f, sharers, mine);
            f.Line(9), f.Of(target, v___kerning_map) = mine;
        } else if (f.Line(10), name == "__style_regular"_k || name == "__style_bold"_k || name == "__style_italic"_k ||
                                   name == "__style_bold_italic"_k) {
            if (!copyStyles) continue;
            kvl::Value value = f.Call(b_variable_struct_get, f.SelfValue(), name);
            f.Call(b_variable_struct_set, target, name, value);
        } else {
            kvl::Value value = (f.Line(12), f.Call(b_variable_struct_get, f.SelfValue(), name));
            f.Call(b_variable_struct_set, target, name, value);
        }
    }
    return f.Return();
}

// static __calculate_font_height = function(): the space glyph's height.
KVL_SCRIPT(kvl_Script___vorozera_class_font___calculate_font_height) {
    kvl::Frame f(self, other, result);
    kvl::Value glyphs = (f.Line(2), f.Self(v___glyphs_map));
    kvl::Value space = f.Call(b_ds_map_find_value, glyphs, 32);
    kvl::Value grid = f.Self(v___glyph_data_grid);
    f.Self(v___height) = kvl::Grid(grid, space, kGlyphHeight);
    return f.Line(3), f.Return(f.Self(v___height));
}

// static __clear = function(): empties a superfont so it can be filled again.
KVL_SCRIPT(kvl_Script___vorozera_class_font___clear) {
    kvl::Frame f(self, other, result);
    if (f.Line(2), !f.Self(v___superfont))
        f.Line(3), f.Call(kvl_Script___vorozera_error, "Cannot clear non-superfont fonts"_k);
    kvl::Value glyphs = (f.Line(5), f.Self(v___glyphs_map));
    f.Call(b_ds_map_clear, glyphs);
    f.Line(6), f.Self(v___sdf_pxrange) = kvl::Undefined();
    f.Line(7), f.Self(v___sdf) = kvl::Undefined();
    f.Line(8), f.Self(v___height) = 0;
    return f.Return();
}

// static __destroy = function(): frees the record's containers and takes it
// out of the font data map while the map still holds it under its name; the
// kerning map goes with the last record that holds it.
KVL_SCRIPT(kvl_Script___vorozera_class_font___destroy) {
    kvl::Frame f(self, other, result);
    kvl::Value glyphs = (f.Line(2), f.Self(v___glyphs_map));
    f.Call(b_ds_map_destroy, glyphs);
    kvl::Value grid = (f.Line(3), f.Self(v___glyph_data_grid));
    f.Call(b_ds_grid_destroy, grid);
    kvl::Value fonts = (f.Line(4), f.Self(v__font_data_map));
    kvl::Value name = f.Self(v___name);
    // A later record made under the name has replaced this one in the map:
    // only this record's own entry goes.
    kvl::Value entry = f.Call(b_ds_map_find_value, fonts, name);
    if (entry == f.SelfValue()) f.Call(b_ds_map_delete, fonts, name);
    kvl::Value sharers = (f.Line(5), f.Self(v__kerning_sharers));
    kvl::Value kerning = f.Self(v___kerning_map);
    ReleaseKerningMap(f, sharers, kerning);
    kvl::Value sprite = (f.Line(6), f.Self(v___source_sprite));
    if (!sprite.IsUndefined()) {
        f.Line(7), f.Call(b_sprite_delete, sprite);
        f.Line(8), f.Self(v___source_sprite) = kvl::Undefined();
    }
    return f.Return();
}

// function __vorozera_class_font(name, glyph_count, font_type) constructor
KVL_SCRIPT(kvl_Script___vorozera_class_font) {
    kvl::Constructor<r___vorozera_class_font> f(self, other, result, [](ZZObjectBase* statics) {
        kvl::Field(statics, v__font_data_map) = kvl::Undefined();
        kvl::Field(statics, v__kerning_sharers) = kvl::Undefined();
        kvl::Field(statics, v___copy_to) = kvl::Method(kvl_Script___vorozera_class_font___copy_to);
        kvl::Field(statics, v___calculate_font_height) =
            kvl::Method(kvl_Script___vorozera_class_font___calculate_font_height);
        kvl::Field(statics, v___clear) = kvl::Method(kvl_Script___vorozera_class_font___clear);
        kvl::Field(statics, v___destroy) = kvl::Method(kvl_Script___vorozera_class_font___destroy);
    });
    kvl::Args args(argc, argv, 3);
    ZZObjectBase* statics = f.statics();
    if (f.Line(2), kvl::Value(kvl::Field(statics, v__font_data_map)).IsUndefined()) {
        kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
        f.Line(3), kvl::Field(statics, v__font_data_map) = f.Of(system, v___font_data_map);
        f.Line(4), kvl::Field(statics, v__kerning_sharers) = f.Call(b_ds_map_create);
    }
    f.Line(6), f.Self(v___name) = args[0];
    f.Line(7), f.Self(v___fontType) = args[2];
    kvl::Value fonts = (f.Line(8), kvl::Field(statics, v__font_data_map));
    f.Call(b_ds_map_set, fonts, args[0], f.SelfValue());
    f.Line(9), f.Self(v___glyph_data_grid) = f.Call(b_ds_grid_create, args[1], kGlyphRows);
    f.Line(10), f.Self(v___glyphs_map) = f.Call(b_ds_map_create);
    f.Line(11), f.Self(v___kerning_map) = f.Call(b_ds_map_create);
    kvl::Value sharers = kvl::Field(statics, v__kerning_sharers);
    kvl::Value kerning = f.Self(v___kerning_map);
    ShareKerningMap(f, sharers, kerning);
    f.Line(12), f.Self(v___is_krutidev) = false;
    const bool sdf = bool(args[2] == kvl::Int64(kFontTypeSdf));
    if (f.Line(13), sdf) f.Self(v___bilinear) = true;
    else f.Self(v___bilinear) = kvl::Undefined();
    f.Line(14), f.Self(v___sdf) = sdf;
    f.Line(15), f.Self(v___sdf_pxrange) = kvl::Undefined();
    f.Line(16), f.Self(v___sdf_thickness_offset) = 0;
    f.Line(17), f.Self(v___superfont) = false;
    f.Line(18), f.Self(v___runtime) = false;
    f.Line(19), f.Self(v___source_sprite) = kvl::Undefined();
    f.Line(20), f.Self(v___scale) = 1;
    f.Line(21), f.Self(v___height) = 0;
    f.Line(22), f.Self(v___halign_offset_array) = f.Array(0, 0, 0, 0, 0, 0, 0);
    f.Line(23), f.Self(v___valign_offset_array) = f.Array(0, 0, 0);
    f.Line(24), f.Self(v___style_regular) = kvl::Undefined();
    f.Line(25), f.Self(v___style_bold) = kvl::Undefined();
    f.Line(26), f.Self(v___style_italic) = kvl::Undefined();
    f.Line(27), f.Self(v___style_bold_italic) = kvl::Undefined();
    return f.Return();
}

VOROZERA_CONSTRUCTOR_BINDER(__vorozera_class_font)
