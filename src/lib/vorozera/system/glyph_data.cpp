// The Unicode tables the font import and the layout classify characters
// with: bidi classes, mirrored brackets, Arabic presentation forms and
// joining, Thai position classes. Fourteen ds_maps in one struct, built once
// at start-up and never changed.
#include <array>

#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

struct BidiRange {
    int32_t first, last;
    int64_t bidiClass;
};
// Single entries first, then the blocks, which decide every code point
// inside them.
constexpr BidiRange kBidiRanges[] = {
    {-2, -1, kBidiNeutral},  // in-line surfaces and sprites
    {0x0000, 0x0009, kBidiNeutral},
    {0x000A, 0x000A, kBidiLineBreak},
    {0x000B, 0x000D, kBidiNeutral},
    {0x0020, 0x0020, kBidiWhitespace},
    {0x0021, 0x0022, kBidiNeutral},
    {0x0026, 0x002A, kBidiNeutral},
    {0x002C, 0x002F, kBidiNeutral},
    {0x003A, 0x0040, kBidiNeutral},
    {0x005B, 0x0060, kBidiNeutral},
    {0x007B, 0x007E, kBidiNeutral},
    {0x00A0, 0x00A0, kBidiNeutral},
    {0x200E, 0x200E, kBidiLtr},
    {0x200F, 0x200F, kBidiRtl},
    {0x202A, 0x202E, kBidiWhitespace},
    {0x2066, 0x2069, kBidiWhitespace},
    {0x0590, 0x05FF, kBidiRtl},
    {0x0600, 0x06FF, kBidiArabic},
    {0x0900, 0x097F, kBidiDevanagari},
    {0xFB50, 0xFDFF, kBidiArabic},
    {0xFE70, 0xFEFF, kBidiArabic},
};

constexpr int32_t kMirrorPairs[][2] = {{0x28, 0x29}, {0x3C, 0x3E}, {0x5B, 0x5D}, {0x7B, 0x7D}};

struct ArabicForms {
    int32_t letter, isolated, final, initial, medial;
};
// The letters whose standard forms are only isolated and final.
constexpr bool TwoFormLetter(int32_t c) {
    return (c >= 0x0622 && c <= 0x0625) || c == 0x0627 || c == 0x0629 || (c >= 0x062F && c <= 0x0632) || c == 0x0648 ||
           c == 0x0649;
}
// The presentation forms follow the letters' order from U+FE81 on, two or
// four to a letter; hamza, tatweel and the lam-alef ligatures are the
// exceptions the table fixes.
constexpr std::array<ArabicForms, 45> MakeArabicForms() {
    std::array<ArabicForms, 45> t{};
    size_t n = 0;
    t[n++] = {0x0621, 0xFE80, 0xFE80, 0xFE80, 0xFE80};
    int32_t form = 0xFE81;
    auto letter = [&](int32_t c) {
        if (TwoFormLetter(c)) {
            t[n++] = {c, form, form + 1, form, form + 1};
            form += 2;
        } else {
            t[n++] = {c, form, form + 1, form + 2, form + 3};
            form += 4;
        }
    };
    for (int32_t c = 0x0622; c <= 0x063A; ++c) letter(c);
    t[n++] = {0x0640, 0x0640, 0x0640, 0x0640, 0x0640};
    for (int32_t c = 0x0641; c <= 0x064A; ++c) letter(c);
    for (int32_t pair = 0xFEF5; pair <= 0xFEFB; pair += 2) {
        t[n++] = {pair, pair, pair + 1, pair, pair + 1};
        t[n++] = {pair + 1, pair, pair + 1, pair, pair + 1};
    }
    return t;
}
constexpr std::array<ArabicForms, 45> kArabicForms = MakeArabicForms();
static_assert(kArabicForms[7].letter == 0x0628 && kArabicForms[7].isolated == 0xFE8F &&
              kArabicForms[7].medial == 0xFE92);
static_assert(kArabicForms[36].letter == 0x064A && kArabicForms[36].isolated == 0xFEF1);

struct ThaiRange {
    int32_t map, first, last;
};
constexpr ThaiRange kThaiRanges[] = {
    {0, 0x0E01, 0x0E2F}, {0, 0x0E30, 0x0E30}, {0, 0x0E40, 0x0E41}, {1, 0x0E0E, 0x0E0F}, {2, 0x0E1B, 0x0E1B},
    {2, 0x0E1D, 0x0E1D}, {2, 0x0E1F, 0x0E1F}, {2, 0x0E2C, 0x0E2C}, {3, 0x0E48, 0x0E4C}, {4, 0x0E38, 0x0E3A},
    {5, 0x0E31, 0x0E31}, {5, 0x0E34, 0x0E37}, {5, 0x0E47, 0x0E47}, {5, 0x0E4D, 0x0E4D},
};

}  // namespace

// function __vorozera_glyph_data_initialize()
KVL_SCRIPT(kvl_Script___vorozera_glyph_data_initialize) {
    kvl::Frame f(self, other, result);
    kvl::Value maps[14];
    for (kvl::Value& map : maps) map = (f.Line(2), f.Call(b_ds_map_create));
    kvl::Value data =
        (f.Line(3),
         f.Struct(v___bidi_map, maps[0], v___mirror_map, maps[1], v___arabic_isolated_map, maps[2],
                  v___arabic_initial_map, maps[3], v___arabic_medial_map, maps[4], v___arabic_final_map, maps[5],
                  v___arabic_join_prev_map, maps[6], v___arabic_join_next_map, maps[7], v___thai_base_map, maps[8],
                  v___thai_base_descender_map, maps[9], v___thai_base_ascender_map, maps[10], v___thai_top_map,
                  maps[11], v___thai_lower_map, maps[12], v___thai_upper_map, maps[13]));
    for (const BidiRange& r : kBidiRanges) {
        kvl::Value bidiClass = kvl::Int64(r.bidiClass);
        for (int32_t c = r.first; c <= r.last; ++c) f.Line(4), f.Call(b_ds_map_set, maps[0], c, bidiClass);
    }
    for (const auto& pair : kMirrorPairs) {
        f.Line(5), f.Call(b_ds_map_set, maps[1], pair[0], pair[1]);
        f.Call(b_ds_map_set, maps[1], pair[1], pair[0]);
    }
    for (const ArabicForms& a : kArabicForms) {
        f.Line(6), f.Call(b_ds_map_set, maps[2], a.letter, a.isolated);
        f.Call(b_ds_map_set, maps[5], a.letter, a.final);
        f.Call(b_ds_map_set, maps[4], a.letter, a.medial);
        f.Call(b_ds_map_set, maps[3], a.letter, a.initial);
    }
    // Joining follows from the forms: the tatweel is the one letter whose
    // equal forms still join both ways.
    for (const ArabicForms& a : kArabicForms) {
        const bool tatweel = a.letter == 0x0640;
        f.Line(7), f.Call(b_ds_map_set, maps[6], a.letter, tatweel || a.initial != a.medial);
        f.Call(b_ds_map_set, maps[7], a.letter, tatweel || a.initial != a.isolated);
    }
    for (const ThaiRange& r : kThaiRanges)
        for (int32_t c = r.first; c <= r.last; ++c) f.Line(8), f.Call(b_ds_map_set, maps[8 + r.map], c, true);
    return f.Line(9), f.Return(data);
}

VOROZERA_BINDER(__vorozera_glyph_data_initialize)
