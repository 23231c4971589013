// The project's fonts as the library's font records: start-up imports every
// font asset but those tagged "vorozera skip" and those made at run time;
// one import reads the font's glyph table (font_get_info) into a record's
// 17 glyph rows, its glyph map and kerning pairs, and rescales a font the
// compiler shrank. The lookup of a record by name, which every font
// function goes through, ends the game for a name nobody registered.
#include <vector>

#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

constexpr int32_t kAssetFont = 6;

// The class an import gives a glyph: the fixed CJK ranges, else the bidi
// table's, else left-to-right.
int64_t GlyphBidiClass(const kvl::Frame& f, int64_t code, const kvl::Value& bidiMap) {
    const int64_t fixed = FixedGlyphBidiClass(code);
    if (fixed >= 0) return fixed;
    kvl::Value held = f.Call(b_ds_map_find_value, bidiMap, kvl::Int64(code));
    return held.IsUndefined() ? kBidiLtr : held.AsInt64();
}

}  // namespace

// function __vorozera_font_add_all_from_project()
KVL_SCRIPT(kvl_Script___vorozera_font_add_all_from_project) {
    kvl::Frame f(self, other, result);
    kvl::Value ids = (f.Line(2), f.Call(b_asset_get_ids, kAssetFont));
    kvl::Value n = f.Call(b_array_length, ids);
    for (kvl::Value i = 0; f.Line(3), i < n; ++i) {
        kvl::Value font = kvl::At(ids, i);
        if (f.Line(4), !f.Call(b_font_exists, font)) continue;
        bool skip = false;
        kvl::Value tags = (f.Line(5), f.Call(b_asset_get_tags, font, kAssetFont));
        kvl::Value tagCount = f.Call(b_array_length, tags);
        for (kvl::Value t = 0; f.Line(6), t < tagCount; ++t) {
            kvl::Value tag = kvl::At(tags, t);
            kvl::Value lower = f.Call(b_string_lower, tag);
            if (f.Line(7), lower == "vorozera skip"_k) {
                skip = true;
                break;
            }
        }
        kvl::Value name = (f.Line(9), f.Call(b_font_get_name, font));
        kvl::Value head = f.Call(b_string_copy, name, 1, 9);
        // The runtime names the fonts it makes at run time "__newfont" and a number.
        if (f.Line(10), head == "__newfont"_k) skip = true;
        if (!skip) f.Line(11), f.Call(kvl_Script___vorozera_font_add_from_project, font);
    }
    return f.Return();
}

// function __vorozera_font_add_from_project(font)
KVL_SCRIPT(kvl_Script___vorozera_font_add_from_project) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    ZZObjectBase* statics = f.EnterStatics<r___vorozera_font_add_from_project>(
        [](ZZObjectBase* s) { kvl::Field(s, v__font_data_map) = kvl::Undefined(); });
    kvl::Value system = (f.Line(2), f.Call(kvl_Script___vorozera_initialize));
    if (kvl::Value(kvl::Field(statics, v__font_data_map)).IsUndefined())
        kvl::Field(statics, v__font_data_map) = f.Of(system, v___font_data_map);
    kvl::Value fonts = kvl::Field(statics, v__font_data_map);
    kvl::Value font = args[0];
    kvl::Value name = (f.Line(3), f.Call(b_font_get_name, font));

    if (f.Line(5), f.Call(b_ds_map_exists, fonts, name)) {
        f.Line(6), f.Call(kvl_Script___vorozera_trace, "Warning! A font for \""_k, name,
                          "\" has already been added. Destroying the old font and creating a new one"_k);
        kvl::Value old = (f.Line(7), f.Call(b_ds_map_find_value, fonts, name));
        f.CallMember(old, v___destroy);
    }
    kvl::Value state = (f.Line(9), f.Of(system, v___state));
    if (kvl::Value(f.Of(state, v___default_font)).IsUndefined()) f.Line(10), f.Of(state, v___default_font) = name;

    kvl::Value record;
    try {
        kvl::TryBlock block;
        const bool krutidev = (f.Line(13), bool(f.Call(kvl_Script___vorozera_asset_is_krutidev, font, kAssetFont)));
        kvl::Value tables = (f.Line(14), f.Of(system, v___glyph_data));
        kvl::Value bidiMap = f.Of(tables, v___bidi_map);

        kvl::Value info = (f.Line(16), f.Call(b_font_get_info, font));
        kvl::Value glyphs = (f.Line(17), f.Of(info, v_glyphs));
        kvl::Value ascender = (f.Line(18), f.Of(info, v_ascenderOffset));
        kvl::Value names = (f.Line(19), f.Call(b_variable_struct_get_names, glyphs));
        const int32_t count = (f.Line(20), int32_t(f.Call(b_array_length, names).AsReal()));
        // The glyph entries gathered once, so the pass below looks no name up.
        std::vector<kvl::Value> entries;
        entries.reserve(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            kvl::Value glyphName = kvl::At(names, i);
            entries.push_back((f.Line(21), f.Call(b_variable_struct_get, glyphs, glyphName)));
        }

        kvl::Value asset = (f.Line(24), f.Call(b_asset_get_index, name));
        kvl::Value texture = (f.Line(25), f.Call(b_font_get_texture, asset));
        const double texelWidth = (f.Line(26), f.Call(b_texture_get_texel_width, texture).AsReal());
        const double texelHeight = (f.Line(27), f.Call(b_texture_get_texel_height, texture).AsReal());

        const bool sdf = (f.Line(29), bool(f.Of(info, v_sdfEnabled)));
        kvl::Value range, thickness;
        double border = 0, heightAddition = 0;
        if (sdf) {
            kvl::Value spread = (f.Line(31), f.Of(info, v_sdfSpread));
            range = spread * 2;
            thickness = 0;
            border = -range.AsReal();
            heightAddition = 2 - range.AsReal();
        }

        record = (f.Line(37),
                  f.New(r___vorozera_class_font, name, count, kvl::Int64(sdf ? kFontTypeSdf : kFontTypeStandard)));
        f.Line(38), f.Of(record, v___sdf_pxrange) = range;
        f.Line(39), f.Of(record, v___sdf_thickness_offset) = thickness;
        if (f.Line(40), krutidev) f.Of(record, v___is_krutidev) = true;

        kvl::Value gridId = (f.Line(42), f.Of(record, v___glyph_data_grid));
        kvl::Value glyphMap = f.Of(record, v___glyphs_map);
        kvl::Value kerningMap = f.Of(record, v___kerning_map);
        const double ascent = ascender.AsReal();
        // The numbers first, through a cursor that stays on the grid's fast
        // path while its cells are reals; then the characters and classes
        // (a text and 64-bit integers), and the font's name in one region.
        std::vector<int64_t> codes(static_cast<size_t>(count)), classes(static_cast<size_t>(count));
        {
            kvl::GridCursor grid(gridId);
            for (int32_t i = 0; i < count; ++i) {
                const kvl::Value& e = entries[size_t(i)];
                int64_t code = (f.Line(44), kvl::Value(f.Of(e, v_char)).AsInt64());
                int64_t bidi = (f.Line(45), GlyphBidiClass(f, code, bidiMap));
                if (f.Line(46), krutidev && bidi != kBidiWhitespace) {
                    bidi = kBidiDevanagari;
                    code += kKrutidevRaise;
                }
                codes[size_t(i)] = code;
                classes[size_t(i)] = bidi;

                // Kerning: (other, amount) pairs, from the start; an odd last
                // element is left over, an other of 0 or below skipped.
                kvl::Value pairs = (f.Line(50), f.Call(b_variable_struct_get, e, "kerning"_k));
                if (f.Call(b_is_array, pairs)) {
                    const int32_t length = (f.Line(51), int32_t(f.Call(b_array_length, pairs).AsReal())) / 2 * 2;
                    for (int32_t k = 0; k < length; k += 2) {
                        kvl::Value otherCode = (f.Line(52), kvl::At(pairs, k));
                        if (!(otherCode > 0)) continue;
                        kvl::Value amount = kvl::At(pairs, k + 1);
                        f.Line(53),
                            f.Call(b_ds_map_set, kerningMap, kvl::Int64(KerningKey(otherCode.AsInt64(), code)), amount);
                    }
                }

                kvl::Value x = (f.Line(57), f.Call(b_variable_struct_get, e, "x"_k));
                kvl::Value y = f.Call(b_variable_struct_get, e, "y"_k);
                const double w = (f.Line(58), kvl::Value(f.Of(e, v_w)).AsReal());
                const double h = kvl::Value(f.Of(e, v_h)).AsReal();
                const double offset = (f.Line(59), kvl::Value(f.Of(e, v_offset)).AsReal());
                kvl::Value shift = f.Of(e, v_shift);
                const double left = x.AsReal() * texelWidth, top = y.AsReal() * texelHeight;

                f.Line(62), kvl::Grid(grid, i, kGlyphCodePoint) = double(code);
                kvl::Grid(grid, i, kGlyphXOffset) = offset + border / 2;
                kvl::Grid(grid, i, kGlyphYOffset) = border / 2 - ascent;
                kvl::Grid(grid, i, kGlyphWidth) = w;
                kvl::Grid(grid, i, kGlyphHeight) = h;
                kvl::Grid(grid, i, kGlyphFontHeight) = h + heightAddition;
                kvl::Grid(grid, i, kGlyphSeparation) = shift;
                kvl::Grid(grid, i, kGlyphNegatedXOffset) = -offset;
                kvl::Grid(grid, i, kGlyphScale) = 1;
                kvl::Grid(grid, i, kGlyphTexture) = texture;
                kvl::Grid(grid, i, kGlyphULeft) = left;
                kvl::Grid(grid, i, kGlyphURight) = left + w * texelWidth;
                kvl::Grid(grid, i, kGlyphVTop) = top;
                kvl::Grid(grid, i, kGlyphVBottom) = top + h * texelHeight;
                f.Line(79), f.Call(b_ds_map_set, glyphMap, double(code), i);
            }
        }
        for (int32_t i = 0; i < count; ++i) {
            kvl::Value character = (f.Line(80), f.Call(b_chr, kvl::Int64(codes[size_t(i)])));
            kvl::Grid(gridId, i, kGlyphCharacter) = character;
            kvl::Grid(gridId, i, kGlyphBidiClass) = kvl::Int64(classes[size_t(i)]);
        }
        if (count > 0)
            f.Line(81), f.Call(b_ds_grid_set_region, gridId, 0, kGlyphFontName, count - 1, kGlyphFontName, name);

        f.Line(82), f.CallMember(record, v___calculate_font_height);
        // A font the compiler scaled down: its space is shorter than its size.
        kvl::Value size = (f.Line(84), f.Of(info, v_size));
        kvl::Value space = f.Call(b_ds_map_find_value, glyphMap, 32);
        kvl::Value spaceHeight = kvl::Grid(gridId, space, kGlyphHeight);
        kvl::Value ratio = size / spaceHeight;
        if (f.Line(85), ratio > 1) {
            f.Line(86), f.Call(kvl_Script___vorozera_trace, "Warning! Font \""_k, name,
                               "\" may have been scaled during compilation (font size = "_k, size,
                               ", space height = "_k, spaceHeight, ", scaling factor = "_k, ratio,
                               "). Check that the font is rendering correctly. If it is not, try setting "
                               "VOROZERA_ATTEMPT_FONT_SCALING_FIX to <false>"_k);
            kvl::Value factor = (f.Line(87), f.Call(b_ceil, ratio));
            f.Call(kvl_Script_vorozera_font_scale, name, factor);
        }
    } catch (const kvl::Exception& e) {
        kvl::Value error = e.value;
        f.Line(90), f.Call(kvl_Script___vorozera_trace, error);
        // Nothing half-made stays registered.
        if (f.Line(91), f.Call(b_is_struct, record)) f.CallMember(record, v___destroy);
        f.Line(92), f.Call(kvl_Script___vorozera_error, "There was an error whilst reading \""_k, name,
                           "\"\nPlease reimport the font into Korvane and reset character ranges\n"
                           "If this issue persists, please report it"_k);
    }
    return f.Return();
}

// function __vorozera_get_font_data(name)
KVL_SCRIPT(kvl_Script___vorozera_get_font_data) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    ZZObjectBase* statics = f.EnterStatics<r___vorozera_get_font_data>([](ZZObjectBase* s) {
        kvl::Field(s, v__font_data_map) = kvl::Undefined();
        kvl::Field(s, v__system) = kvl::Undefined();
    });
    if (f.Line(2), kvl::Value(kvl::Field(statics, v__font_data_map)).IsUndefined()) {
        kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
        kvl::Field(statics, v__system) = system;
        kvl::Field(statics, v__font_data_map) = f.Of(system, v___font_data_map);
    }
    kvl::Value fonts = kvl::Field(statics, v__font_data_map);
    kvl::Value record = (f.Line(3), f.Call(b_ds_map_find_value, fonts, args[0]));
    if (f.Line(4), record.IsUndefined()) {
        kvl::Value text = (f.Line(5), f.Call(b_string, args[0]));
        text = "Font \""_k + text + "\" not recognised"_k;
        kvl::Value system = kvl::Field(statics, v__system);
        if (f.Line(6), f.Of(system, v___kvMightRemoveUnusedAssets))
            text +=
                "\nThis may indicate that unused assets have been stripped from the project"
                "\nPlease untick \"Automatically remove unused assets when compiling\" in Game Options"_k;
        f.Line(7), f.Call(kvl_Script___vorozera_error, text);
    }
    return f.Line(9), f.Return(record);
}

VOROZERA_BINDER(__vorozera_font_add_all_from_project)
VOROZERA_BINDER(__vorozera_font_add_from_project)
