// Superfonts: fonts made at run time and filled glyph by glyph with copies
// of other fonts' glyph columns, so one font name can draw the letters of
// one font and the digits of another. A copied glyph keeps its source's
// texture, coordinates and font name, so it draws from its source's page.
// Standard and sprite fonts mix; distance-field fonts mix only with
// distance-field fonts of the same pixel range.
//
// A superfont made onto a name destroys the record it replaces, and a clear
// shrinks the glyph grid back to its one unused column, so filling and
// clearing a superfont over and over does not grow it.
#include <cmath>
#include <unordered_set>
#include <vector>

#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

// The glyphs of the code points, in order, copied as __vorozera_glyph_duplicate
// copies one each, with the grid widened once for every new column instead
// of once a glyph (a widening copies the whole grid).
void CopyGlyphs(kvl::Frame& f, const kvl::Value& sourceMap, const kvl::Value& sourceGrid, const kvl::Value& targetMap,
                const kvl::Value& targetGrid, const std::vector<kvl::Value>& codes, const kvl::Value& overwrite) {
    std::unordered_set<double> added;
    int32_t fresh = 0;
    for (const kvl::Value& code : codes) {
        if (f.Call(b_ds_map_find_value, sourceMap, code).IsUndefined()) continue;
        if (!f.Call(b_ds_map_find_value, targetMap, code).IsUndefined()) continue;
        if (added.insert(code.AsReal()).second) ++fresh;
    }
    kvl::Value next = f.Call(b_ds_grid_width, targetGrid);
    if (fresh > 0) {
        kvl::Value width = next + fresh;
        f.Call(b_ds_grid_resize, targetGrid, width, kGlyphRows);
    }
    const bool replace = bool(overwrite);
    for (const kvl::Value& code : codes) {
        kvl::Value from = f.Call(b_ds_map_find_value, sourceMap, code);
        if (from.IsUndefined()) {
            kvl::Value character = f.Call(b_chr, code);
            f.Call(kvl_Script___vorozera_trace, "Warning! Glyph "_k, code, " ("_k, character,
                   ") not found in source font"_k);
            continue;
        }
        kvl::Value to = f.Call(b_ds_map_find_value, targetMap, code);
        if (to.IsUndefined()) {
            to = next;
            next += 1;
            f.Call(b_ds_map_set, targetMap, code, to);
        } else if (!replace) {
            continue;
        }
        f.Call(b_ds_grid_set_grid_region, targetGrid, sourceGrid, from, 0, from, kGlyphRows - 1, to, 0);
    }
}

// Every code point of the work array's ranges, in order, handed to `each`.
template <class Each>
void ForEachCodePoint(const kvl::Value& work, Each each) {
    const int32_t n = int32_t(kvl::Length(work).AsReal());
    for (int32_t r = 0; r < n; ++r) {
        kvl::Value first = kvl::At(work, r, 0);
        kvl::Value last = kvl::At(work, r, 1);
        kvl::Value code = first;
        const double times = std::floor((last - first + 1).AsReal());
        for (double k = 0; k < times; k += 1) {
            each(code);
            code += 1;
        }
    }
}

// The selection arguments from `from` on, as an array.
kvl::Value Selections(kvl::Frame& f, const kvl::Args& args, int32_t passed, int32_t from) {
    kvl::Value selections = f.Array();
    for (int32_t i = from; i < passed; ++i) f.Call(b_array_push, selections, args[i]);
    return selections;
}

// The target takes the larger height, which every glyph's font height becomes.
void RaiseHeight(kvl::Frame& f, const kvl::Value& target, const kvl::Value& source, const kvl::Value& grid) {
    kvl::Value mine = f.Of(target, v___height);
    kvl::Value theirs = f.Of(source, v___height);
    kvl::Value height = f.Call(b_max, mine, theirs);
    f.Of(target, v___height) = height;
    kvl::Value width = f.Call(b_ds_grid_width, grid);
    kvl::Value last = width - 1;
    f.Call(b_ds_grid_set_region, grid, 0, kGlyphFontHeight, last, kGlyphFontHeight, height);
}

}  // namespace

// function vorozera_super_create(name)
KVL_SCRIPT(kvl_Script_vorozera_super_create) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value system = (f.Line(2), f.Call(kvl_Script___vorozera_initialize));
    kvl::Value fonts = f.Of(system, v___font_data_map);
    kvl::Value replaced = f.Call(b_ds_map_find_value, fonts, args[0]);
    kvl::Value record = (f.Line(3), f.New(r___vorozera_class_font, args[0], 1, kvl::Undefined()));
    // The record the name led to goes: the new one already holds the name.
    if (f.Line(4), f.Call(b_is_struct, replaced)) f.CallMember(replaced, v___destroy);
    f.Line(5), f.Of(record, v___runtime) = true;
    f.Line(6), f.Of(record, v___superfont) = true;
    return f.Return();
}

// function vorozera_super_clear(name)
KVL_SCRIPT(kvl_Script_vorozera_super_clear) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value record = (f.Line(2), f.Call(kvl_Script___vorozera_get_font_data, args[0]));
    f.Line(3), f.CallMember(record, v___clear);
    kvl::Value grid = (f.Line(4), f.Of(record, v___glyph_data_grid));
    f.Call(b_ds_grid_resize, grid, 1, kGlyphRows);
    return f.Return();
}

// function __vorozera_super_glyph_copy_common(target, source): the two
// fonts' kinds must agree; a target not yet decided takes the source's.
KVL_SCRIPT(kvl_Script___vorozera_super_glyph_copy_common) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value target = args[0], source = args[1];
    kvl::Value sourceSdf = (f.Line(2), f.Of(source, v___sdf));
    if (sourceSdf.IsUndefined()) {
        f.Line(3), f.Call(kvl_Script___vorozera_error,
                          "Cannot determine if the source font is an SDF font. Please add glyphs to it"_k);
        return f.Return();
    }
    kvl::Value targetSdf = (f.Line(5), f.Of(target, v___sdf));
    if (!targetSdf.IsUndefined() && (targetSdf || sourceSdf)) {
        if (f.Line(6), targetSdf == false) {
            f.Call(kvl_Script___vorozera_error,
                   "Cannot mix standard/sprite fonts with SDF fonts (target is not an SDF font)"_k);
            return f.Return();
        }
        if (f.Line(7), sourceSdf == false) {
            f.Call(kvl_Script___vorozera_error,
                   "Cannot mix standard/sprite fonts with SDF fonts (source is not an SDF font)"_k);
            return f.Return();
        }
        kvl::Value sourceRange = (f.Line(8), f.Of(source, v___sdf_pxrange));
        if (sourceRange.IsUndefined()) {
            f.Call(kvl_Script___vorozera_error, "Source font's SDF pxrange must be defined before copying glyphs"_k);
            return f.Return();
        }
        kvl::Value targetRange = (f.Line(9), f.Of(target, v___sdf_pxrange));
        if (!targetRange.IsUndefined() && targetRange != sourceRange) {
            f.Call(kvl_Script___vorozera_error, "SDF font pxrange must match (target = "_k, targetRange,
                   " vs. source = "_k, sourceRange, ")"_k);
            return f.Return();
        }
    }
    f.Line(12), f.Of(target, v___sdf) = sourceSdf;
    kvl::Value range = f.Of(source, v___sdf_pxrange);
    f.Line(13), f.Of(target, v___sdf_pxrange) = range;
    return f.Return();
}

// function __vorozera_prepare_super_work_array(selections): each selection
// as ranges (first, last): a text's characters one by one, a number alone,
// an array as it stands; anything else skipped.
KVL_SCRIPT(kvl_Script___vorozera_prepare_super_work_array) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value work = (f.Line(2), f.Array());
    kvl::Value selections = args[0];
    kvl::Value n = (f.Line(3), f.Call(b_array_length, selections));
    for (kvl::Value i = 0; i < n; ++i) {
        kvl::Value selection = (f.Line(4), kvl::At(selections, i));
        if (f.Line(5), f.Call(b_is_string, selection)) {
            kvl::Value length = (f.Line(6), f.Call(b_string_length, selection));
            for (kvl::Value p = 1; p <= length; ++p) {
                kvl::Value character = (f.Line(7), f.Call(b_string_char_at, selection, p));
                kvl::Value code = f.Call(b_ord, character);
                kvl::Value range = f.Array(code, code);
                f.Call(b_array_push, work, range);
            }
            continue;
        }
        if (f.Line(10), f.Call(b_is_numeric, selection)) selection = f.Array(selection, selection);
        if (f.Line(11), f.Call(b_is_array, selection)) f.Call(b_array_push, work, selection);
    }
    return f.Line(13), f.Return(work);
}

// function __vorozera_glyph_duplicate(source_map, source_grid, target_map,
// target_grid, code, overwrite): one glyph's 17 rows into a new column of
// the target, or over its column there when overwriting.
KVL_SCRIPT(kvl_Script___vorozera_glyph_duplicate) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 6);
    kvl::Value sourceMap = args[0], sourceGrid = args[1], targetMap = args[2], targetGrid = args[3];
    kvl::Value code = args[4];
    kvl::Value from = (f.Line(2), f.Call(b_ds_map_find_value, sourceMap, code));
    if (from.IsUndefined()) {
        kvl::Value character = (f.Line(3), f.Call(b_chr, code));
        f.Call(kvl_Script___vorozera_trace, "Warning! Glyph "_k, code, " ("_k, character,
               ") not found in source font"_k);
        return f.Return();
    }
    kvl::Value to = (f.Line(6), f.Call(b_ds_map_find_value, targetMap, code));
    if (to.IsUndefined()) {
        to = (f.Line(7), f.Call(b_ds_grid_width, targetGrid));
        f.Line(8), f.Call(b_ds_map_set, targetMap, code, to);
        kvl::Value width = to + 1;
        f.Line(9), f.Call(b_ds_grid_resize, targetGrid, width, kGlyphRows);
    } else if (f.Line(10), !args[5]) {
        return f.Return();
    }
    f.Line(12), f.Call(b_ds_grid_set_grid_region, targetGrid, sourceGrid, from, 0, from, kGlyphRows - 1, to, 0);
    return f.Return();
}

// function vorozera_super_glyph_copy(target, source, overwrite, selection...)
KVL_SCRIPT(kvl_Script_vorozera_super_glyph_copy) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value target = (f.Line(2), f.Call(kvl_Script___vorozera_get_font_data, args[0]));
    kvl::Value source = f.Call(kvl_Script___vorozera_get_font_data, args[1]);
    f.Line(3), f.Call(kvl_Script___vorozera_super_glyph_copy_common, target, source);
    kvl::Value sourceMap = (f.Line(4), f.Of(source, v___glyphs_map));
    kvl::Value sourceGrid = f.Of(source, v___glyph_data_grid);
    kvl::Value targetMap = f.Of(target, v___glyphs_map);
    kvl::Value targetGrid = f.Of(target, v___glyph_data_grid);
    kvl::Value selections = (f.Line(6), Selections(f, args, argc, 3));
    kvl::Value work = f.Call(kvl_Script___vorozera_prepare_super_work_array, selections);
    kvl::Value overwrite = args[2];
    std::vector<kvl::Value> codes;
    f.Line(8), ForEachCodePoint(work, [&](const kvl::Value& code) { codes.push_back(code); });
    f.Line(9), CopyGlyphs(f, sourceMap, sourceGrid, targetMap, targetGrid, codes, overwrite);
    f.Line(12), RaiseHeight(f, target, source, targetGrid);
    return f.Return();
}

// function vorozera_super_glyph_copy_all(target, source, overwrite)
KVL_SCRIPT(kvl_Script_vorozera_super_glyph_copy_all) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value target = (f.Line(2), f.Call(kvl_Script___vorozera_get_font_data, args[0]));
    kvl::Value source = f.Call(kvl_Script___vorozera_get_font_data, args[1]);
    f.Line(3), f.Call(kvl_Script___vorozera_super_glyph_copy_common, target, source);
    kvl::Value sourceMap = (f.Line(4), f.Of(source, v___glyphs_map));
    kvl::Value sourceGrid = f.Of(source, v___glyph_data_grid);
    kvl::Value targetMap = f.Of(target, v___glyphs_map);
    kvl::Value targetGrid = f.Of(target, v___glyph_data_grid);
    kvl::Value keys = (f.Line(6), f.Call(b_ds_map_keys_to_array, sourceMap));
    kvl::Value n = f.Call(b_array_length, keys);
    kvl::Value overwrite = args[2];
    std::vector<kvl::Value> codes;
    for (kvl::Value i = 0; f.Line(7), i < n; ++i) codes.push_back(kvl::At(keys, i));
    f.Line(8), CopyGlyphs(f, sourceMap, sourceGrid, targetMap, targetGrid, codes, overwrite);
    f.Line(10), RaiseHeight(f, target, source, targetGrid);
    return f.Return();
}

// function vorozera_super_glyph_delete(font, selection...): glyph map
// entries only; works on any font.
KVL_SCRIPT(kvl_Script_vorozera_super_glyph_delete) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    ZZObjectBase* statics = f.EnterStatics<r_vorozera_super_glyph_delete>(
        [](ZZObjectBase* s) { kvl::Field(s, v__font_data_map) = kvl::Undefined(); });
    if (f.Line(2), kvl::Value(kvl::Field(statics, v__font_data_map)).IsUndefined()) {
        kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
        kvl::Field(statics, v__font_data_map) = f.Of(system, v___font_data_map);
    }
    kvl::Value fonts = kvl::Field(statics, v__font_data_map);
    kvl::Value record = (f.Line(3), f.Call(b_ds_map_find_value, fonts, args[0]));
    if (record.IsUndefined()) {
        f.Line(4), f.Call(kvl_Script___vorozera_error, "Font \""_k, args[0], "\" not found"_k);
        return f.Return();
    }
    kvl::Value glyphs = (f.Line(6), f.Of(record, v___glyphs_map));
    kvl::Value selections = (f.Line(7), Selections(f, args, argc, 1));
    kvl::Value work = f.Call(kvl_Script___vorozera_prepare_super_work_array, selections);
    f.Line(8), ForEachCodePoint(work, [&](const kvl::Value& code) { f.Call(b_ds_map_delete, glyphs, code); });
    return f.Return();
}

VOROZERA_BINDER(vorozera_super_create)
VOROZERA_BINDER(vorozera_super_clear)
VOROZERA_BINDER(vorozera_super_glyph_copy_all)
VOROZERA_BINDER(vorozera_super_glyph_delete)

// The copy's asset: the copy and the three functions it shares, in order.
KVL_SCRIPT(kvl_GlobalScript_vorozera_super_glyph_copy) {
    kvl::Frame f(self, other, result);
    f.Line(1), kvl::Global(v_vorozera_super_glyph_copy) = f.Method(kvl_Script_vorozera_super_glyph_copy);
    kvl::Global(v___vorozera_super_glyph_copy_common) = f.Method(kvl_Script___vorozera_super_glyph_copy_common);
    kvl::Global(v___vorozera_prepare_super_work_array) = f.Method(kvl_Script___vorozera_prepare_super_work_array);
    kvl::Global(v___vorozera_glyph_duplicate) = f.Method(kvl_Script___vorozera_glyph_duplicate);
    return f.Return();
}
