// What every source of the rich-text library includes: kvl, the library's
// references and the settings the library fixes at build time.
#pragma once
#include <cstdint>
#include <string_view>

#include "kvl/kvl.h"
#include "lib/vorozera/refs.h"

namespace vorozera {

// The library's constructors: their script assets say so, and `new` makes
// a struct of each.
constexpr std::string_view kConstructorScripts[] = {
    "__vorozera_class_generator_state", "__vorozera_class_font",    "__vorozera_class_event",
    "__vorozera_class_model",           "__vorozera_class_page",    "__vorozera_class_element",
    "__vorozera_class_null_element",    "__vorozera_class_typist",
};
constexpr bool IsConstructorScript(std::string_view name) {
    for (std::string_view c : kConstructorScripts)
        if (c == name) return true;
    return false;
}

// The library's version and the runtime version it reads at start-up
// (four numbers; the build supplies it, tests may put another in its place).
constexpr const char* kRuntimeVersion = "2024.14.0.0";
constexpr int32_t kRuntimeVersionMajor = 2024;

// Assets the library finds by name once at start-up.
constexpr const char* kTextShaderName = "vorozera_text";
constexpr const char* kFallbackFontName = "vorozera_fallback_font";
constexpr const char* kBakeShaderNames[] = {
    "__vorozera_bake_outline_4dir",           "__vorozera_bake_outline_8dir",
    "__vorozera_bake_outline_8dir_2px",       "__vorozera_bake_shadow",
    "__vorozera_bake_outline_and_shadow",     "__vorozera_bake_outline_and_shadow_4dir",
    "__vorozera_bake_outline_and_shadow_8dir", "__vorozera_bake_outline_and_shadow_8dir_2px"};

// Bidi classes.
constexpr int64_t kBidiWhitespace = 0;
constexpr int64_t kBidiNeutral = 1;
constexpr int64_t kBidiLineBreak = 2;
constexpr int64_t kBidiIdeographic = 3;
constexpr int64_t kBidiLtr = 4;
constexpr int64_t kBidiDevanagari = 5;
constexpr int64_t kBidiRtl = 6;
constexpr int64_t kBidiArabic = 7;

// The rows of a font record's glyph data grid, one column per glyph. Rows 1
// to 16 are what the parser copies into a glyph's entries 0 to 15.
constexpr int32_t kGlyphCharacter = 0;       // the glyph's character, a one-character string
constexpr int32_t kGlyphCodePoint = 1;       // its code point (a Krutidev font's raised by 0xFFFF)
constexpr int32_t kGlyphBidiClass = 2;       // its bidi class (64-bit integer, kBidi...)
constexpr int32_t kGlyphXOffset = 3;         // draw offset of the quad from the pen, pixels
constexpr int32_t kGlyphYOffset = 4;         // draw offset of the quad from the line, pixels
constexpr int32_t kGlyphWidth = 5;           // quad width
constexpr int32_t kGlyphHeight = 6;          // quad height
constexpr int32_t kGlyphFontHeight = 7;      // the height the glyph gives its line
constexpr int32_t kGlyphSeparation = 8;      // advance of the pen after the glyph
constexpr int32_t kGlyphNegatedXOffset = 9;  // minus the source's own horizontal offset
constexpr int32_t kGlyphScale = 10;          // the glyph's scale factor, 1 when made
constexpr int32_t kGlyphTexture = 11;        // the texture page holding its image
constexpr int32_t kGlyphULeft = 12;          // texture coordinates, 0..1 on the page
constexpr int32_t kGlyphURight = 13;
constexpr int32_t kGlyphVTop = 14;
constexpr int32_t kGlyphVBottom = 15;
constexpr int32_t kGlyphFontName = 16;  // the name of the font it belongs to
constexpr int32_t kGlyphRows = 17;
// A font's type: a standard (bitmap or sprite) font, one baked with an
// outline or shadow, a signed-distance-field font.
constexpr int64_t kFontTypeStandard = 0;
constexpr int64_t kFontTypeBaked = 1;
constexpr int64_t kFontTypeSdf = 2;
// The Krutidev raise of a non-whitespace glyph's code point.
constexpr int64_t kKrutidevRaise = 0xFFFF;

// The kerning key of an ordered pair: the second character in the high half,
// the first in the low, 16 bits each (characters past U+FFFF share keys with
// those of the same low 16 bits).
constexpr int64_t KerningKey(int64_t first, int64_t second) { return ((second & 0xFFFF) << 16) | (first & 0xFFFF); }

// The bidi class a font gives a glyph: fixed for CJK punctuation, kana and
// ideographs (a number >= 0), else -1: the bidi table's class, 4 without one.
constexpr int64_t FixedGlyphBidiClass(int64_t c) {
    if (c >= 0x3000 && c <= 0x303F) return kBidiNeutral;
    if (c >= 0x3040 && c <= 0x30FF) return kBidiIdeographic;
    if (c >= 0x4E00 && c <= 0x9FFF) return kBidiIdeographic;
    if ((c >= 0xFF00 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF1F) || (c >= 0xFF5B && c <= 0xFF64))
        return kBidiNeutral;
    return -1;
}

// The animation property array: 21 entries.
constexpr int32_t kAnimPropertyCount = 21;
extern const double kAnimDefaults[kAnimPropertyCount];

// What tests put in place of the date and the build's runtime version: the
// random generator's seed (none: the date's) and the version text (null:
// kRuntimeVersion). Taken when the library reads them.
void SetRandomSeedForTests(const double* seed);
void SetRuntimeVersionForTests(const char* version);
const double* RandomSeedForTests();
const char* RuntimeVersionText();

// What the page writer's stand-in saw: how often it ran and, on its last
// run, the model's pages, width and right padding flag, the glyph rows and
// the element's freeze setting.
struct PageWriterRecord {
    uint64_t calls = 0;
    int64_t pages = 0, glyphs = 0;
    double width = 0;
    bool padRight = false, freeze = false;
};
const PageWriterRecord& PageWriterRecordForTests();
void ClearPageWriterRecordForTests();

}  // namespace vorozera

// The start-up binder of a one-function asset: stores the function in the
// global of its name as a method bound to the global object.
#define VOROZERA_BINDER(name)                                                     \
    KVL_SCRIPT(kvl_GlobalScript_##name) {                                         \
        kvl::Frame f(self, other, result);                                        \
        f.Line(1), kvl::Global(vorozera::v_##name) = f.Method(kvl_Script_##name); \
        return f.Return();                                                        \
    }
// A constructor's binder: the method is unbound, so `new` makes the struct.
#define VOROZERA_CONSTRUCTOR_BINDER(name)                                            \
    KVL_SCRIPT(kvl_GlobalScript_##name) {                                            \
        kvl::Frame f(self, other, result);                                           \
        f.Line(1), kvl::Global(vorozera::v_##name) = kvl::Method(kvl_Script_##name); \
        return f.Return();                                                           \
    }
