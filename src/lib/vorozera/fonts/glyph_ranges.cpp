// What a library font can draw: whether it has a glyph for one character,
// and every code point it covers as ascending inclusive ranges, as numbers
// or as sixteen-digit hexadecimal texts. Both only read the glyph map.
#include <cstdio>

#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

// A code point as a pointer's text: sixteen upper-case hexadecimal digits,
// leading zeros, no prefix ("0000000000000041" for 65).
kvl::Value PointerText(const kvl::Value& code) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(code.AsInt64()));
    return kvl::String(text);
}

// A range in the chosen form: the two code points, or their pointer texts.
kvl::Value Range(kvl::Frame& f, const kvl::Value& first, const kvl::Value& last, bool hexadecimal) {
    if (!hexadecimal) return f.Array(first, last);
    kvl::Value lastText = PointerText(last);
    kvl::Value firstText = PointerText(first);
    return f.Array(firstText, lastText);
}

}  // namespace

// function vorozera_font_has_character(font, character)
KVL_SCRIPT(kvl_Script_vorozera_font_has_character) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value record = (f.Line(2), f.Call(kvl_Script___vorozera_get_font_data, args[0]));
    kvl::Value text = (f.Line(3), f.Call(b_string, args[1]));
    kvl::Value code = f.Call(b_ord, text);
    kvl::Value glyphs = (f.Line(4), f.Of(record, v___glyphs_map));
    return f.Return(f.Call(b_ds_map_exists, glyphs, code));
}

// function vorozera_font_get_glyph_ranges(font, hexadecimal = false)
KVL_SCRIPT(kvl_Script_vorozera_font_get_glyph_ranges) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value hexadecimal = args[1];
    if (f.Line(2), hexadecimal.IsUndefined()) hexadecimal = false;
    const bool hex = bool(hexadecimal);
    kvl::Value record = (f.Line(3), f.Call(kvl_Script___vorozera_get_font_data, args[0]));
    kvl::Value glyphs = (f.Line(4), f.Of(record, v___glyphs_map));
    kvl::Value keys = f.Call(b_ds_map_keys_to_array, glyphs);
    f.Line(5), f.Call(b_array_sort, keys, true);
    kvl::Value ranges = (f.Line(7), f.Array());
    // An empty font fails here, with the runtime's index error.
    kvl::Value start = (f.Line(8), kvl::At(keys, 0));
    kvl::Value previous = start;
    kvl::Value n = (f.Line(9), f.Call(b_array_length, keys));
    for (kvl::Value i = 1; f.Line(10), i < n; ++i) {
        kvl::Value key = (f.Line(11), kvl::At(keys, i));
        if (f.Line(12), key > previous + 1) {
            kvl::Value range = (f.Line(13), Range(f, start, previous, hex));
            f.Call(b_array_push, ranges, range);
            f.Line(14), start = key;
        }
        f.Line(16), previous = key;
    }
    kvl::Value range = (f.Line(18), Range(f, start, previous, hex));
    f.Call(b_array_push, ranges, range);
    return f.Line(19), f.Return(ranges);
}

VOROZERA_BINDER(vorozera_font_has_character)
VOROZERA_BINDER(vorozera_font_get_glyph_ranges)
