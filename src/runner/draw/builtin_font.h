// The built-in font's description: its glyph table and its glyph sheet as
// coverage bytes (white glyphs where the byte is the alpha), generated at
// build time by tools/builtin_font.
#pragma once
#include <cstdint>

constexpr int32_t kBuiltinFontSheetWidth = 256;
constexpr int32_t kBuiltinFontSheetHeight = 128;
constexpr int32_t kBuiltinFontGlyphCount = 96;  // the characters 32 to 127

struct BuiltinFontGlyph {
    uint16_t ch;
    int16_t x, y, w, h, shift, offset;
};

extern const BuiltinFontGlyph kBuiltinFontGlyphs[kBuiltinFontGlyphCount];
extern const uint8_t kBuiltinFontSheet[kBuiltinFontSheetWidth * kBuiltinFontSheetHeight];
