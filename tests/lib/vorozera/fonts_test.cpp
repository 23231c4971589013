// The project's fonts as library fonts, and what scripts do with them: the
// import at start-up (which fonts, the 17 glyph rows, distance-field
// offsets, Krutidev codes, bidi classes, kerning, the rescale of a shrunk
// font, a font that fails), the lookup by name, the registry, scaling,
// alignment offsets, style families and kerning pairs.
#include <string>
#include <vector>

#include "lib/vorozera/vorozera_fixture.h"
#include "runner/io/ds_ids.h"
#include "support/font_record_builder.h"

using namespace vorozera;

namespace {

// Font slot 0 is the fixture's fallback font; these follow it (slots 1...).
// Glyphs: CHAR X,Y,W,H SHIFT OFFSET. Tags are keyed by kind 6 and slot.
const char* const kProjectFonts =
    "font skip_upper size=12\n"
    "glyph 32 0,0,4,12 4 0\n"
    "font skip_lower size=12\n"
    "glyph 32 0,0,4,12 4 0\n"
    "font __newfont3 size=12\n"
    "glyph 32 0,0,4,12 4 0\n"
    "font my__newfont size=12\n"
    "glyph 32 0,0,4,12 4 0\n"
    "font standard size=12 ascender_offset=3\n"
    "glyph 32 0,0,4,16 4 0\n"
    "glyph 65 4,2,8,16 9 1 kern=86:-2,0:5\n"
    "glyph 86 12,2,8,16 9 0\n"
    "font sdf size=12 ascender_offset=2 spread=4\n"
    "glyph 32 0,0,4,16 4 0\n"
    "glyph 65 4,0,8,16 9 1\n"
    "font big size=40\n"
    "glyph 32 0,0,4,16 4 0\n"
    "glyph 65 4,0,10,16 12 0\n"
    "font krutidev size=12\n"
    "glyph 32 0,0,4,12 4 0\n"
    "glyph 100 4,0,8,12 8 0 kern=65:-3\n"
    "font cjk size=12\n"
    "glyph 32 0,0,4,12 4 0\n"
    "glyph 65 0,0,6,12 6 0\n"
    "glyph 12289 0,0,12,12 12 0\n"
    "glyph 12354 0,0,12,12 12 0\n"
    "glyph 65281 0,0,12,12 12 0\n"
    "glyph 65296 0,0,12,12 12 0\n"
    "asset_tags 6 1 \"VOROZERA SKIP\"\n"
    "asset_tags 6 2 \"vorozera skip\"\n"
    "asset_tags 6 8 \"vorozera krutidev\"\n";

class VorozeraFonts : public VorozeraTest {
protected:
    void StartWith(const std::string& fonts) {
        Data data;
        data.extra = fonts;
        Load(data);
        ASSERT_TRUE(Prepare());
    }
    kvl::Value Fonts() { return Member(System(), v___font_data_map); }
    bool Registered(const char* name) { return Builtin("ds_map_exists", Fonts(), kvl::String(name)).AsBool(); }
    kvl::Value Record(const char* name) { return Builtin("ds_map_find_value", Fonts(), kvl::String(name)); }
    static bool Same(const kvl::Value& a, const kvl::Value& b) { return bool(a == b); }
    static std::string Text(const kvl::Value& v) { return RValue_StringText(&kvl::raw::Get(v)); }
    static kvl::Value Cell(const kvl::Value& record, const kvl::Value& x, int32_t y) {
        kvl::Frame f(GC_GetGlobalObject(), GC_GetGlobalObject(), "test");
        kvl::Value grid = f.Of(record, v___glyph_data_grid);
        return kvl::Grid(grid, x, y);
    }
    // The column of a code point in a record.
    kvl::Value Column(const kvl::Value& record, double code) {
        return Builtin("ds_map_find_value", Member(record, v___glyphs_map), code);
    }
    kvl::Value Glyph(const char* font, double code, int32_t row) {
        const kvl::Value record = Record(font);
        return Cell(record, Column(record, code), row);
    }
    double Kerning(const char* font, int64_t key) {
        const kvl::Value found = Builtin("ds_map_find_value", Member(Record(font), v___kerning_map), kvl::Int64(key));
        return found.IsUndefined() ? -999 : found.AsReal();
    }
    static kvl::Value S(const char* text) { return kvl::String(text); }
    static kvl::Value Default() { return kvl::Undefined(); }
    // Two glyphs with a space of height 12, as the parser's tests make them.
    static kvl::Value Font(const char* name) {
        return FontRecordBuilder(name)
            .Glyph(' ', {.width = 4, .height = 12, .separation = 4, .texture = 7, .u_right = 0.25})
            .Glyph('A', {.width = 10, .height = 14, .separation = 12, .x_offset = 1, .y_offset = -2})
            .Build();
    }
};

// ---- the import --------------------------------------------------------------------------------------

TEST_F(VorozeraFonts, ImportFromTheProject) {
    ConsoleCapture log;
    StartWith(kProjectFonts);

    // Which fonts: the skip tag in any case and run-time fonts are left out.
    for (const char* name : {"skip_upper", "skip_lower", "__newfont3"}) EXPECT_FALSE(Registered(name)) << name;
    for (const char* name : {"vorozera_fallback_font", "my__newfont", "standard", "sdf", "big", "krutidev", "cjk"})
        EXPECT_TRUE(Registered(name)) << name;
    EXPECT_EQ(Builtin("ds_map_size", Fonts()).AsReal(), 7);

    struct Row {
        const char* font;
        double code;
        int32_t row;
        double value;
    } rows[] = {
        // A standard font: the source's offset, minus the ascender offset,
        // its own height, texture coordinates from the page (texel 1 without one).
        {"standard", 65, kGlyphCodePoint, 65},
        {"standard", 65, kGlyphBidiClass, kBidiLtr},
        {"standard", 65, kGlyphXOffset, 1},
        {"standard", 65, kGlyphYOffset, -3},
        {"standard", 65, kGlyphWidth, 8},
        {"standard", 65, kGlyphHeight, 16},
        {"standard", 65, kGlyphFontHeight, 16},
        {"standard", 65, kGlyphSeparation, 9},
        {"standard", 65, kGlyphNegatedXOffset, -1},
        {"standard", 65, kGlyphScale, 1},
        {"standard", 65, kGlyphULeft, 4},
        {"standard", 65, kGlyphURight, 12},
        {"standard", 65, kGlyphVTop, 2},
        {"standard", 65, kGlyphVBottom, 18},
        {"standard", 32, kGlyphBidiClass, kBidiWhitespace},
        // A distance-field font of spread 4: range 8, offsets less half of it.
        {"sdf", 65, kGlyphXOffset, 1 - 4},
        {"sdf", 65, kGlyphYOffset, -4 - 2},
        {"sdf", 65, kGlyphFontHeight, 16 - 6},
        {"sdf", 65, kGlyphHeight, 16},
        // Size 40 and a space 16 high: scaled by 3 (2.5 rounded up).
        {"big", 32, kGlyphHeight, 48},
        {"big", 65, kGlyphWidth, 30},
        {"big", 65, kGlyphSeparation, 36},
        {"big", 65, kGlyphScale, 3},
        // Krutidev: the space keeps its code and class, a letter is raised.
        {"krutidev", 32, kGlyphCodePoint, 32},
        {"krutidev", 100 + 65535, kGlyphCodePoint, 100 + 65535},
        {"krutidev", 100 + 65535, kGlyphBidiClass, kBidiDevanagari},
        // Bidi classes by range, then the table.
        {"cjk", 0x3042, kGlyphBidiClass, kBidiIdeographic},
        {"cjk", 0x3001, kGlyphBidiClass, kBidiNeutral},
        {"cjk", 0xFF01, kGlyphBidiClass, kBidiNeutral},
        {"cjk", 'A', kGlyphBidiClass, kBidiLtr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.font) + " " + std::to_string(int(r.code)) + " row " + std::to_string(r.row));
        EXPECT_EQ(Glyph(r.font, r.code, r.row).AsReal(), r.value);
    }
    EXPECT_EQ(Text(Glyph("standard", 65, kGlyphCharacter)), "A");
    EXPECT_EQ(Text(Glyph("standard", 65, kGlyphFontName)), "standard");
    EXPECT_TRUE(Same(Glyph("standard", 65, kGlyphTexture), Builtin("font_get_texture", 5)));
    EXPECT_TRUE(Same(Glyph("krutidev", 100 + 65535, kGlyphCharacter), Builtin("chr", 100 + 65535)));
    EXPECT_TRUE(Column(Record("krutidev"), 100).IsUndefined());
    // A full-width digit is outside the fixed ranges: the table's class.
    const kvl::Value table = Member(Member(System(), v___glyph_data), v___bidi_map);
    const kvl::Value digit = Builtin("ds_map_find_value", table, 0xFF10);
    EXPECT_EQ(Glyph("cjk", 0xFF10, kGlyphBidiClass).AsReal(), digit.IsUndefined() ? kBidiLtr : digit.AsReal());

    // Record fields.
    EXPECT_EQ(Member(Record("standard"), v___height).AsReal(), 16);
    EXPECT_TRUE(Member(Record("standard"), v___sdf_pxrange).IsUndefined());
    EXPECT_TRUE(Member(Record("standard"), v___sdf_thickness_offset).IsUndefined());
    EXPECT_FALSE(Member(Record("standard"), v___sdf).AsBool());
    EXPECT_EQ(Member(Record("sdf"), v___sdf_pxrange).AsReal(), 8);
    EXPECT_EQ(Member(Record("sdf"), v___sdf_thickness_offset).AsReal(), 0);
    EXPECT_TRUE(Member(Record("sdf"), v___sdf).AsBool());
    EXPECT_TRUE(Member(Record("sdf"), v___bilinear).AsBool());
    EXPECT_EQ(Member(Record("big"), v___height).AsReal(), 48);
    EXPECT_EQ(Member(Record("big"), v___scale).AsReal(), 3);
    EXPECT_TRUE(Member(Record("krutidev"), v___is_krutidev).AsBool());
    EXPECT_FALSE(Member(Record("cjk"), v___is_krutidev).AsBool());

    // Kerning pairs under their keys: the listing glyph in the high half.
    EXPECT_EQ(Kerning("standard", (65 << 16) | 86), -2);
    EXPECT_EQ(Builtin("ds_map_size", Member(Record("standard"), v___kerning_map)).AsReal(), 1);
    EXPECT_EQ(Kerning("krutidev", (99 << 16) | 65), -3);

    // One trace for the rescaled font, none for the others.
    const std::string rescale =
        "VorozeraDX: Warning! Font \"big\" may have been scaled during compilation (font size = 40.0000, space "
        "height = 16.0000, scaling factor = 2.5000). Check that the font is rendering correctly. If it is not, try "
        "setting VOROZERA_ATTEMPT_FONT_SCALING_FIX to <false>\n";
    EXPECT_TRUE(log.contains(rescale)) << log.all();
    EXPECT_FALSE(log.contains("Font \"standard\" may have been scaled"));
    EXPECT_TRUE(Text(Call(kvl_Script_vorozera_font_get_default)) == "vorozera_fallback_font");
}

// Importing a name again replaces the record; a font that fails to import
// leaves nothing registered and ends with the library's message.
TEST_F(VorozeraFonts, ImportAgainOrFailing) {
    StartWith(kProjectFonts);
    const kvl::Value old = Record("standard");
    const int32_t grids = DsGrid_CountLive(nullptr, nullptr);
    ConsoleCapture log;
    Call(kvl_Script___vorozera_font_add_from_project, Builtin("asset_get_index", S("standard")));
    EXPECT_TRUE(
        log.contains("VorozeraDX: Warning! A font for \"standard\" has already been added. Destroying the old "
                     "font and creating a new one\n"))
        << log.all();
    EXPECT_FALSE(Same(Record("standard"), old));
    EXPECT_EQ(DsGrid_CountLive(nullptr, nullptr), grids);  // the old record's grid went
    EXPECT_EQ(Kerning("standard", (65 << 16) | 86), -2);

    TearDown();
    SetUp();
    Data data;
    data.extra = "font nospace size=12\nglyph 65 0,0,4,12 4 0\n";
    Load(data);
    ConsoleCapture failing;
    std::string raised;
    try {
        Prepare();
    } catch (const kvl::Exception& e) {
        raised = Message(e.value);
    }
    EXPECT_EQ(raised,
              " \nVorozera Deluxe 9.3.5:\nThere was an error whilst reading \"nospace\"\nPlease reimport the font into "
              "Korvane and reset character ranges\nIf this issue persists, please report it\n ");
    EXPECT_FALSE(Registered("nospace"));
    EXPECT_EQ(Builtin("ds_map_size", Fonts()).AsReal(), 1);  // the fallback font alone
}

TEST_F(VorozeraFonts, LookupByName) {
    StartWith("");
    const kvl::Value fallback = Call(kvl_Script___vorozera_get_font_data, S("vorozera_fallback_font"));
    EXPECT_TRUE(Same(fallback, Record("vorozera_fallback_font")));
    EXPECT_EQ(ErrorOf(kvl_Script___vorozera_get_font_data, S("nope")),
              " \nVorozera Deluxe 9.3.5:\nFont \"nope\" not recognised\n ");
    // With a runtime that may strip unused assets the message says so.
    TearDown();
    SetUp();
    SetRuntimeVersionForTests("2025.1.0.0");
    StartWith("");
    EXPECT_EQ(ErrorOf(kvl_Script___vorozera_get_font_data, 3),
              " \nVorozera Deluxe 9.3.5:\nFont \"3\" not recognised\nThis may indicate that unused assets have been "
              "stripped from the project\nPlease untick \"Automatically remove unused assets when compiling\" in "
              "Game Options\n ");
}

// ---- the registry ------------------------------------------------------------------------------------

TEST_F(VorozeraFonts, ExistsAndDelete) {
    StartWith("");
    const double before = Builtin("ds_map_size", Fonts()).AsReal();
    EXPECT_FALSE(Call(kvl_Script_vorozera_font_exists, S("never")).AsBool());
    EXPECT_EQ(Builtin("ds_map_size", Fonts()).AsReal(), before);
    const kvl::Value a = Font("a");
    const kvl::Value grid = Member(a, v___glyph_data_grid);
    EXPECT_TRUE(Call(kvl_Script_vorozera_font_exists, S("a")).AsBool());
    Call(kvl_Script_vorozera_font_delete, S("a"));
    EXPECT_FALSE(Call(kvl_Script_vorozera_font_exists, S("a")).AsBool());
    EXPECT_FALSE(Builtin("ds_exists", grid, 5).AsBool());
    Call(kvl_Script_vorozera_font_delete, S("a"));  // again: nothing
    Call(kvl_Script_vorozera_font_delete, S("never"));
    EXPECT_EQ(Builtin("ds_map_size", Fonts()).AsReal(), before);
}

// A renamed font answers to its new name alone, takes the default with it,
// and is deleted by that name without touching a font registered later
// under the old one; a font it displaces is destroyed; a rename onto its
// own name keeps it.
TEST_F(VorozeraFonts, Rename) {
    StartWith("");
    const kvl::Value a = Font("a");
    Call(kvl_Script_vorozera_font_set_default, S("a"));
    Call(kvl_Script_vorozera_font_rename, S("a"), S("b"));
    EXPECT_FALSE(Registered("a"));
    EXPECT_TRUE(Same(Call(kvl_Script___vorozera_get_font_data, S("b")), a));
    EXPECT_EQ(Text(Member(a, v___name)), "b");
    EXPECT_EQ(Text(Call(kvl_Script_vorozera_font_get_default)), "b");

    // Another font under the old name outlives the delete of the moved one.
    const kvl::Value again = Font("a");
    const kvl::Value grid = Member(a, v___glyph_data_grid);
    Call(kvl_Script_vorozera_font_delete, S("b"));
    EXPECT_FALSE(Registered("b"));
    EXPECT_FALSE(Builtin("ds_exists", grid, 5).AsBool());
    EXPECT_TRUE(Same(Record("a"), again));
    EXPECT_EQ(Text(Call(kvl_Script_vorozera_font_get_default)), "b");  // left as it was

    // Onto itself: still there.
    Call(kvl_Script_vorozera_font_rename, S("a"), S("a"));
    EXPECT_TRUE(Same(Record("a"), again));
    EXPECT_EQ(Text(Call(kvl_Script_vorozera_font_get_default)), "b");

    // Onto another font: that one is destroyed.
    const kvl::Value c = Font("c");
    const kvl::Value cGlyphs = Member(c, v___glyphs_map);
    Call(kvl_Script_vorozera_font_rename, S("a"), S("c"));
    EXPECT_TRUE(Same(Record("c"), again));
    EXPECT_FALSE(Registered("a"));
    EXPECT_FALSE(Builtin("ds_exists", cGlyphs, 1).AsBool());

    EXPECT_NE(ErrorOf(kvl_Script_vorozera_font_rename, S("gone"), S("d")).find("Font \"gone\" not recognised"),
              std::string::npos);
}

// A duplicate has the glyphs in containers of its own and shares the
// kerning pairs, which outlive it while the source holds them.
TEST_F(VorozeraFonts, Duplicate) {
    StartWith("");
    const kvl::Value a = Font("a");
    {
        kvl::Frame f(global_, global_, "test");
        f.Of(a, v___style_bold) = "a_bold"_k;
    }
    Call(kvl_Script_vorozera_font_duplicate, S("a"), S("b"));
    const kvl::Value b = Record("b");
    EXPECT_EQ(Text(Member(b, v___name)), "b");
    EXPECT_EQ(Text(Member(b, v___style_bold)), "a_bold");
    EXPECT_EQ(Cell(b, Column(b, 'A'), kGlyphSeparation).AsReal(), 12);
    {
        kvl::Frame f(global_, global_, "test");
        kvl::Value grid = f.Of(b, v___glyph_data_grid);
        kvl::Grid(grid, 1, kGlyphSeparation) = 99;
    }
    EXPECT_EQ(Cell(a, Column(a, 'A'), kGlyphSeparation).AsReal(), 12);
    Call(kvl_Script_vorozera_kerning_pair_set, S("b"), S("A"), S("V"), -2);
    EXPECT_EQ(Call(kvl_Script_vorozera_kerning_pair_get, S("a"), S("A"), S("V")).AsReal(), -2);

    const kvl::Value kerning = Member(a, v___kerning_map);
    Call(kvl_Script_vorozera_font_delete, S("b"));
    EXPECT_TRUE(Builtin("ds_exists", kerning, 1).AsBool());
    EXPECT_EQ(Call(kvl_Script_vorozera_kerning_pair_get, S("a"), S("A"), S("V")).AsReal(), -2);
    Call(kvl_Script_vorozera_font_delete, S("a"));
    EXPECT_FALSE(Builtin("ds_exists", kerning, 1).AsBool());

    // Onto a registered name: the error, nothing made.
    Font("x");
    Font("y");
    const double size = Builtin("ds_map_size", Fonts()).AsReal();
    EXPECT_EQ(ErrorOf(kvl_Script_vorozera_font_duplicate, S("x"), S("y")),
              " \nVorozera Deluxe 9.3.5:\nFont \"y\" already exists\n ");
    EXPECT_EQ(Builtin("ds_map_size", Fonts()).AsReal(), size);
}

TEST_F(VorozeraFonts, DefaultFontAndFiltering) {
    StartWith("");
    EXPECT_EQ(Text(Call(kvl_Script_vorozera_font_get_default)), "vorozera_fallback_font");
    EXPECT_EQ(ErrorOf(kvl_Script_vorozera_font_set_default, 3),
              " \nVorozera Deluxe 9.3.5:\nThe default font should be defined using its name as a string.\n(Input "
              "was an invalid datatype)\n ");
    Call(kvl_Script_vorozera_font_set_default, S("not there"));
    EXPECT_EQ(Text(Call(kvl_Script_vorozera_font_get_default)), "not there");

    const kvl::Value a = Font("a");
    Call(kvl_Script_vorozera_font_force_bilinear_filtering, S("a"), false);
    EXPECT_EQ(Member(a, v___bilinear).Kind(), uint32_t(KIND_BOOL));
    EXPECT_FALSE(Member(a, v___bilinear).AsBool());
    Call(kvl_Script_vorozera_font_force_bilinear_filtering, S("a"));
    EXPECT_TRUE(Member(a, v___bilinear).IsUndefined());
}

// ---- adjustments -------------------------------------------------------------------------------------

TEST_F(VorozeraFonts, Scale) {
    StartWith("");
    const kvl::Value a = Font("a");
    auto column = [&](int32_t x) {
        std::vector<double> out;
        for (int32_t y = 1; y < kGlyphRows; ++y) out.push_back(y == kGlyphFontName ? 0 : Cell(a, x, y).AsReal());
        return out;
    };
    const std::vector<double> before = column(1);
    Call(kvl_Script_vorozera_font_scale, S("a"), 2);
    const std::vector<double> scaled = column(1);
    for (int32_t y = 1; y < kGlyphRows; ++y) {
        SCOPED_TRACE(y);
        const bool metric = y >= kGlyphXOffset && y <= kGlyphScale;
        EXPECT_EQ(scaled[y - 1], metric ? before[y - 1] * 2 : before[y - 1]);
    }
    EXPECT_EQ(Text(Cell(a, 1, kGlyphCharacter)), "A");
    EXPECT_EQ(Text(Cell(a, 1, kGlyphFontName)), "a");
    EXPECT_EQ(Member(a, v___scale).AsReal(), 2);
    EXPECT_EQ(Member(a, v___height).AsReal(), 24);
    Call(kvl_Script_vorozera_font_scale, S("a"), 0.5);
    EXPECT_EQ(column(1), before);
    EXPECT_EQ(Member(a, v___scale).AsReal(), 1);
    EXPECT_EQ(Member(a, v___height).AsReal(), 12);

    // Without a space glyph the rows are scaled, then the height fails.
    const kvl::Value bare = FontRecordBuilder("bare").Glyph('A', {.width = 3, .height = 3}).Build();
    EXPECT_THROW(Call(kvl_Script_vorozera_font_scale, S("bare"), 2), kvl::Exception);
    EXPECT_EQ(Cell(bare, 0, kGlyphWidth).AsReal(), 6);
    EXPECT_EQ(Member(bare, v___scale).AsReal(), 2);
}

TEST_F(VorozeraFonts, AlignmentOffsets) {
    StartWith("");
    const kvl::Value a = Font("a");
    struct Case {
        kvl::Value align;
        int32_t slot;
    } cases[] = {{0, 0},
                 {1, 1},
                 {2, 2},
                 {S("pin_left"), 3},
                 {S("pin_centre"), 4},
                 {S("pin_center"), 4},
                 {S("pin_right"), 5},
                 {S("fa_justify"), 6}};
    double offset = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        offset += 1;
        Call(kvl_Script_vorozera_font_set_halign_offset, S("a"), c.align, offset);
        EXPECT_EQ(kvl::At(Member(a, v___halign_offset_array), c.slot).AsReal(), offset);
    }
    Call(kvl_Script_vorozera_font_set_valign_offset, S("a"), 2, -5);
    EXPECT_EQ(kvl::At(Member(a, v___valign_offset_array), 2).AsReal(), -5);
    EXPECT_EQ(kvl::At(Member(a, v___valign_offset_array), 0).AsReal(), 0);
    EXPECT_NE(ErrorOf(kvl_Script_vorozera_font_set_halign_offset, S("gone"), S("pin_left"), 1)
                  .find("Font \"gone\" not recognised"),
              std::string::npos);
}

TEST_F(VorozeraFonts, StyleFamily) {
    StartWith("");
    const kvl::Value a = Font("a"), b = Font("b"), c = Font("c");
    Call(kvl_Script_vorozera_font_set_style_family, S("a"), S("b"), Default(), 7);
    for (const kvl::Value& r : {a, b}) {
        EXPECT_EQ(Text(Member(r, v___style_regular)), "a");
        EXPECT_EQ(Text(Member(r, v___style_bold)), "b");
        EXPECT_TRUE(Member(r, v___style_italic).IsUndefined());
        EXPECT_TRUE(Member(r, v___style_bold_italic).IsUndefined());
    }
    EXPECT_TRUE(Member(c, v___style_regular).IsUndefined());
    // One font in every slot plays every style; no registered member changes nothing.
    Call(kvl_Script_vorozera_font_set_style_family, S("c"), S("c"), S("c"), S("c"));
    EXPECT_EQ(Text(Member(c, v___style_bold_italic)), "c");
    Call(kvl_Script_vorozera_font_set_style_family, S("x"), S("y"));
    EXPECT_EQ(Text(Member(a, v___style_bold)), "b");
}

// ---- kerning pairs -----------------------------------------------------------------------------------

TEST_F(VorozeraFonts, KerningPairs) {
    StartWith("");
    Font("a");
    auto get = [&](const kvl::Value& first, const kvl::Value& second) {
        return Call(kvl_Script_vorozera_kerning_pair_get, S("a"), first, second).AsReal();
    };
    EXPECT_EQ(get(S("A"), S("V")), 0);
    EXPECT_EQ(Call(kvl_Script_vorozera_kerning_pair_set, S("a"), S("A"), S("V"), -2).AsReal(), -2);
    EXPECT_EQ(get(S("A"), S("V")), -2);
    EXPECT_EQ(get(S("V"), S("A")), 0);  // the order matters
    EXPECT_EQ(get(65, 86), -2);
    EXPECT_EQ(get(S("AB"), S("VW")), -2);
    EXPECT_EQ(Call(kvl_Script_vorozera_kerning_pair_set, S("a"), S("A"), S("V"), -1, true).AsReal(), -3);
    EXPECT_EQ(get(S("A"), S("V")), -3);
    EXPECT_EQ(Call(kvl_Script_vorozera_kerning_pair_set, S("a"), S("B"), S("V"), 4, true).AsReal(), 4);
    EXPECT_EQ(Call(kvl_Script_vorozera_kerning_pair_set, S("a"), 65.9, 86, 1, Default()).AsReal(), 1);
    const kvl::Value map = Member(Record("a"), v___kerning_map);
    EXPECT_EQ(Builtin("ds_map_find_value", map, 5636161).AsReal(), 1);
    // Past U+FFFF only the low 16 bits count: U+10041 is "A" here.
    EXPECT_EQ(get(0x10041, S("V")), 1);
    EXPECT_NE(ErrorOf(kvl_Script_vorozera_kerning_pair_get, S("gone"), S("A"), S("V")).find("not recognised"),
              std::string::npos);
}

}  // namespace
