// Font records for the rich-text library's tests, made without font files
// or FreeType. The library's own constructor makes the record, so it is
// registered under its name in the running library's font data map like an
// imported font; the builder then fills what an import fills: the 17 rows of
// the glyph data grid (vorozera::FontGlyphRow), the glyph map, the kerning
// map and the font height. It needs a started library (in the library's
// tests, VorozeraTest::StartLibrary()).
//
//   kvl::Value font = FontRecordBuilder("body")
//                         .Glyph(' ', {.width = 4, .height = 12, .separation = 4})
//                         .Glyph('A', {.width = 8, .height = 12, .separation = 9})
//                         .Glyph(0x3042, {.width = 12, .height = 12, .separation = 12})
//                         .Kerning('A', 'V', -2)  // "V" written after "A"
//                         .Build();
//
// A glyph's bidi class is the one an import gives it (CJK punctuation 1,
// kana and ideographs 3, else the library's bidi table, else 4) unless the
// glyph says; Krutidev() raises every glyph whose class is not 0 by 0xFFFF
// and gives it class 5, as the import of a Krutidev-tagged font does.
// Without a space glyph the height stays 0 (an import would fail).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kvl/kvl.h"
#include "lib/vorozera/vorozera.h"
#include "runner/core/gc.h"

class FontRecordBuilder {
public:
    // What a glyph's column holds besides its character, code point and
    // font name. font_height < 0 means the glyph's height; bidi < 0 means
    // the class an import gives the code point.
    struct Metrics {
        double width = 0, height = 0, separation = 0;
        double x_offset = 0, y_offset = 0, font_height = -1, negated_x_offset = 0, scale = 1;
        double texture = -1;
        double u_left = 0, u_right = 0, v_top = 0, v_bottom = 0;
        int64_t bidi = -1;
    };

    explicit FontRecordBuilder(std::string name, int64_t fontType = vorozera::kFontTypeStandard)
        : name_(std::move(name)), fontType_(fontType) {}

    FontRecordBuilder& Glyph(int32_t code, const Metrics& m) {
        glyphs_.push_back({code, m});
        return *this;
    }
    // The pair "second written after first" (code points as given, before any
    // Krutidev raise).
    FontRecordBuilder& Kerning(int32_t first, int32_t second, double amount) {
        kerning_.push_back({first, second, amount});
        return *this;
    }
    FontRecordBuilder& Krutidev() {
        krutidev_ = true;
        return *this;
    }

    // The record, registered under its name.
    kvl::Value Build() const {
        using namespace vorozera;
        ZZObjectBase* g = GC_GetGlobalObject();
        kvl::Frame f(g, g, "FontRecordBuilder");
        kvl::Value name = kvl::String(name_.c_str());
        kvl::Value record = f.New(r___vorozera_class_font, name, double(glyphs_.size()), kvl::Int64(fontType_));
        kvl::Value grid = f.Of(record, v___glyph_data_grid);
        kvl::Value map = f.Of(record, v___glyphs_map);
        kvl::Value kerning = f.Of(record, v___kerning_map);
        kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
        kvl::Value tables = f.Of(system, v___glyph_data);
        kvl::Value bidiMap = f.Of(tables, v___bidi_map);
        if (krutidev_) f.Of(record, v___is_krutidev) = true;
        bool hasSpace = false;
        std::vector<std::pair<int32_t, int64_t>> stored;  // code point as given, as stored
        for (size_t i = 0; i < glyphs_.size(); ++i) {
            const auto& [code, m] = glyphs_[i];
            int64_t bidi = m.bidi;
            if (bidi < 0) bidi = FixedGlyphBidiClass(code);
            if (bidi < 0) {
                kvl::Value held = f.Call(b_ds_map_find_value, bidiMap, code);
                bidi = held.IsUndefined() ? kBidiLtr : held.AsInt64();
            }
            int64_t point = code;
            if (krutidev_ && bidi != kBidiWhitespace) {
                bidi = kBidiDevanagari;
                point += kKrutidevRaise;
            }
            stored.push_back({code, point});
            hasSpace = hasSpace || point == 32;
            const int32_t x = int32_t(i);
            kvl::Value character = f.Call(b_chr, double(point));
            kvl::Grid(grid, x, kGlyphCharacter) = character;
            kvl::Grid(grid, x, kGlyphCodePoint) = double(point);
            kvl::Grid(grid, x, kGlyphBidiClass) = kvl::Int64(bidi);
            kvl::Grid(grid, x, kGlyphXOffset) = m.x_offset;
            kvl::Grid(grid, x, kGlyphYOffset) = m.y_offset;
            kvl::Grid(grid, x, kGlyphWidth) = m.width;
            kvl::Grid(grid, x, kGlyphHeight) = m.height;
            kvl::Grid(grid, x, kGlyphFontHeight) = m.font_height < 0 ? m.height : m.font_height;
            kvl::Grid(grid, x, kGlyphSeparation) = m.separation;
            kvl::Grid(grid, x, kGlyphNegatedXOffset) = m.negated_x_offset;
            kvl::Grid(grid, x, kGlyphScale) = m.scale;
            kvl::Grid(grid, x, kGlyphTexture) = m.texture;
            kvl::Grid(grid, x, kGlyphULeft) = m.u_left;
            kvl::Grid(grid, x, kGlyphURight) = m.u_right;
            kvl::Grid(grid, x, kGlyphVTop) = m.v_top;
            kvl::Grid(grid, x, kGlyphVBottom) = m.v_bottom;
            kvl::Grid(grid, x, kGlyphFontName) = name;
            f.Call(b_ds_map_set, map, double(point), double(i));
        }
        for (const Pair& p : kerning_) {
            // The pair's second character is the glyph whose list holds it:
            // its code point as stored, the first as given.
            int64_t second = p.second;
            for (const auto& [given, point] : stored)
                if (given == p.second) second = point;
            f.Call(b_ds_map_set, kerning, kvl::Int64(KerningKey(p.first, second)), p.amount);
        }
        if (hasSpace) f.CallMember(record, v___calculate_font_height);
        return record;
    }

private:
    struct Pair {
        int32_t first, second;
        double amount;
    };
    std::string name_;
    int64_t fontType_;
    bool krutidev_ = false;
    std::vector<std::pair<int32_t, Metrics>> glyphs_;
    std::vector<Pair> kerning_;
};
