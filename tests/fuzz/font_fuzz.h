// Fuzz target for fonts made at run time (font_fuzz.cpp): the input is a few
// bytes of font_add's arguments and cache settings, then the bytes of the font
// file font_add reads. The font is made, its glyphs drawn into the glyph cache
// (also as signed-distance glyphs, with pages too small for them), measured
// and deleted again; nothing may crash, hang or leak.
#pragma once
#include <cstddef>
#include <cstdint>

struct FontFuzz_Counts {
    int32_t made = 0;    // fonts font_add made
    int32_t cached = 0;  // glyphs that got a cell
};

// The argument bytes before the file.
constexpr size_t kFontFuzzArgumentBytes = 8;

void FontFuzz_OneInput(const uint8_t* data, size_t size, FontFuzz_Counts* counts);

