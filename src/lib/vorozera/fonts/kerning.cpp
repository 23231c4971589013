// Kerning pairs of a library font, read and written by scripts: the extra
// advance the layout gives the first character when the second follows it.
// The key keeps 16 bits of each character (KerningKey), so characters past
// U+FFFF share pairs with those of the same low 16 bits; imported fonts
// store their pairs under the same keys.
#include <cmath>

#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

// A character argument: a real is the code point itself (truncated), any
// other value the code point of the first character of its text.
int64_t CodePointOf(const kvl::Frame& f, const kvl::Value& c) {
    if (f.Call(b_is_real, c)) return int64_t(std::trunc(c.AsReal()));
    kvl::Value text = f.Call(b_string, c);
    return f.Call(b_ord, text).AsInt64();
}

}  // namespace

// function vorozera_kerning_pair_get(font, first, second)
KVL_SCRIPT(kvl_Script_vorozera_kerning_pair_get) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value record = (f.Line(2), f.Call(kvl_Script___vorozera_get_font_data, args[0]));
    const int64_t first = (f.Line(3), CodePointOf(f, args[1]));
    const int64_t second = (f.Line(4), CodePointOf(f, args[2]));
    kvl::Value kerning = (f.Line(5), f.Of(record, v___kerning_map));
    kvl::Value value = f.Call(b_ds_map_find_value, kerning, kvl::Int64(KerningKey(first, second)));
    if (f.Line(6), value.IsUndefined()) return f.Return(0);
    return f.Return(value);
}

// function vorozera_kerning_pair_set(font, first, second, value, relative = false)
KVL_SCRIPT(kvl_Script_vorozera_kerning_pair_set) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    kvl::Value relative = args[4];
    if (f.Line(2), relative.IsUndefined()) relative = false;
    const int64_t first = (f.Line(3), CodePointOf(f, args[1]));
    const int64_t second = (f.Line(4), CodePointOf(f, args[2]));
    kvl::Value record = (f.Line(5), f.Call(kvl_Script___vorozera_get_font_data, args[0]));
    kvl::Value kerning = (f.Line(6), f.Of(record, v___kerning_map));
    const kvl::Value key = kvl::Int64(KerningKey(first, second));
    kvl::Value value = args[3];
    if (f.Line(7), relative) {
        kvl::Value stored = f.Call(b_ds_map_find_value, kerning, key);
        if (stored.IsUndefined()) stored = 0;
        value = stored + args[3];
    }
    f.Line(8), f.Call(b_ds_map_set, kerning, key, value);
    return f.Line(9), f.Return(value);
}

VOROZERA_BINDER(vorozera_kerning_pair_get)
VOROZERA_BINDER(vorozera_kerning_pair_set)
