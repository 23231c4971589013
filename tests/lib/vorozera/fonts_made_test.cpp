// Fonts scripts make and inspect: sprite fonts (their glyph metrics, the
// engine font's second name, a second import), glyph ranges and character
// tests, glyph property reads and writes with the space kept in step,
// superfonts (selections, heights, kinds, clear and delete), and the bake's
// refusals, which come before anything is drawn. The bake's drawing, on a
// GPU, is the e2e test vorozera_made_fonts.
#include <set>
#include <string>
#include <vector>

#include "lib/vorozera/vorozera_fixture.h"
#include "runner/io/ds_ids.h"
#include "support/font_record_builder.h"

using namespace vorozera;

namespace {

int g_textureCalls = 0;
BuiltinFunction g_spriteGetTexture = nullptr;
void CountSpriteGetTexture(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    ++g_textureCalls;
    g_spriteGetTexture(result, self, other, argc, args);
}

// Three frames on one page, each trimmed differently (source on the page,
// place and size inside the 16 x 12 frame): crops 5 x 10 at (1, 2), 6 x 12
// at (0, 0), 3 x 8 at (2, 4). The same frames with another origin, and
// tagged Krutidev.
const char* const kSprites =
    "texture_page width=32 height=32\n"
    "page_entry 0 source=0,0,5,10 target=1,2,5,10 size=16,12\n"
    "page_entry 0 source=5,0,6,12 target=0,0,6,12 size=16,12\n"
    "page_entry 0 source=11,0,3,8 target=2,4,3,8 size=16,12\n"
    "sprite spr_glyphs size=16,12 bbox=0,0,6,11 frames=0,1,2\n"
    "sprite spr_origin size=16,12 bbox=0,0,6,11 origin=8,8 frames=0,1,2\n"
    "sprite spr_krutidev size=16,12 bbox=0,0,6,11 frames=0,1,2\n"
    "asset_tags 1 2 \"vorozera krutidev\"\n";

}  // namespace

class VorozeraFontsMade : public VorozeraTest {
protected:
    void SetUp() override {
        VorozeraTest::SetUp();
        Data data;
        data.extra = kSprites;
        Load(data);
        ASSERT_TRUE(Prepare());
    }
    kvl::Value Fonts() { return Member(System(), v___font_data_map); }
    kvl::Value Record(const char* name) { return Builtin("ds_map_find_value", Fonts(), kvl::String(name)); }
    bool Registered(const char* name) { return Builtin("ds_map_exists", Fonts(), kvl::String(name)).AsBool(); }
    static kvl::Value S(const char* text) { return kvl::String(text); }
    static std::string Text(const kvl::Value& v) { return RValue_StringText(&kvl::raw::Get(v)); }
    kvl::Value Cell(const kvl::Value& record, const kvl::Value& column, int32_t row) {
        return Builtin("ds_grid_get", Member(record, v___glyph_data_grid), column, row);
    }
    kvl::Value Column(const kvl::Value& record, double code) {
        return Builtin("ds_map_find_value", Member(record, v___glyphs_map), code);
    }
    double Glyph(const char* font, double code, int32_t row) {
        const kvl::Value record = Record(font);
        return Cell(record, Column(record, code), row).AsReal();
    }
    double GridWidth(const char* font) { return Builtin("ds_grid_width", Member(Record(font), v___glyph_data_grid)).AsReal(); }
    // The code points a font's glyph map holds, ascending.
    std::vector<double> Codes(const char* font) {
        kvl::Value keys = Builtin("ds_map_keys_to_array", Member(Record(font), v___glyphs_map));
        std::set<double> sorted;
        for (int32_t i = 0; i < kvl::Length(keys).AsReal(); ++i) sorted.insert(kvl::At(keys, i).AsReal());
        return {sorted.begin(), sorted.end()};
    }
    // A standard font of the code points, each glyph its code point wide,
    // on texture 7, of the height given; the space 4 wide.
    static kvl::Value Font(const char* name, const std::vector<int32_t>& codes, double height = 12,
                           int64_t type = kFontTypeStandard) {
        FontRecordBuilder b(name, type);
        for (int32_t c : codes)
            b.Glyph(c, {.width = c == ' ' ? 4.0 : double(c), .height = height, .separation = double(c) + 1,
                        .texture = 7});
        return b.Build();
    }
    static int32_t VertexBuffers() {
        int32_t highest = 0, slots = 0;
        return VertexBuffer_GetStats(&highest, &slots);
    }
    static std::string Ranges(const kvl::Value& ranges) {
        std::string out;
        for (int32_t i = 0; i < kvl::Length(ranges).AsReal(); ++i) {
            kvl::Value r = kvl::At(ranges, i);
            out += "[";
            for (int32_t k = 0; k < kvl::Length(r).AsReal(); ++k) {
                kvl::Value v = kvl::At(r, k);
                if (k) out += ",";
                out += v.Text() ? Text(v) : std::to_string(int64_t(v.AsReal()));
            }
            out += "]";
        }
        return out;
    }
};

// ---- sprite fonts ------------------------------------------------------------------------------------

TEST_F(VorozeraFontsMade, SpriteFontMetrics) {
    struct Row {
        const char* what;
        const char* sprite;
        const char* characters;  // nullptr: font_add_sprite from "A"
        bool proportional;
        double separation;
        double code;
        int32_t row;
        double value;
    } rows[] = {
        // Proportional, no space among the frames: the space added past the
        // last frame is as wide as the bounding box plus the separation.
        {"added space", "spr_glyphs", nullptr, true, 1, 32, kGlyphWidth, (1 + 6) - 0 + 1},
        {"added space", "spr_glyphs", nullptr, true, 1, 32, kGlyphSeparation, 8},
        {"added space", "spr_glyphs", nullptr, true, 1, 32, kGlyphHeight, 12},
        {"added space", "spr_glyphs", nullptr, true, 1, 32, kGlyphFontHeight, 12},
        {"added space", "spr_glyphs", nullptr, true, 1, 32, kGlyphBidiClass, kBidiWhitespace},
        {"proportional", "spr_glyphs", nullptr, true, 1, 65, kGlyphXOffset, 0},
        {"proportional", "spr_glyphs", nullptr, true, 1, 65, kGlyphYOffset, 2},
        {"proportional", "spr_glyphs", nullptr, true, 1, 65, kGlyphWidth, 5},
        {"proportional", "spr_glyphs", nullptr, true, 1, 65, kGlyphHeight, 10},
        {"proportional", "spr_glyphs", nullptr, true, 1, 65, kGlyphSeparation, 6},
        {"proportional", "spr_glyphs", nullptr, true, 1, 65, kGlyphNegatedXOffset, 0},
        {"proportional", "spr_glyphs", nullptr, true, 1, 67, kGlyphSeparation, 4},
        {"proportional", "spr_glyphs", nullptr, true, 1, 67, kGlyphFontHeight, 12},
        // Fewer characters than frames: the added space's frame names a frame.
        {"space on a frame", "spr_glyphs", "AB", true, 1, 32, kGlyphWidth, 3 + 1},
        // A space among the characters, drawn by its own frame.
        {"space in the list", "spr_glyphs", "A B", true, 1, 32, kGlyphWidth, 6 + 1},
        {"space in the list", "spr_glyphs", "A B", true, 1, 66, kGlyphWidth, 3},
        // Monospaced, 16 wide, separation 2.
        {"monospaced", "spr_glyphs", nullptr, false, 2, 32, kGlyphWidth, 18},
        {"monospaced", "spr_glyphs", nullptr, false, 2, 65, kGlyphSeparation, 18},
        {"monospaced", "spr_glyphs", nullptr, false, 2, 67, kGlyphSeparation, 18},
        {"monospaced", "spr_glyphs", nullptr, false, 2, 65, kGlyphXOffset, 1},
        {"monospaced", "spr_glyphs", nullptr, false, 2, 65, kGlyphNegatedXOffset, -1},
        {"monospaced", "spr_glyphs", nullptr, false, 2, 67, kGlyphXOffset, 2},
        // Offsets against an origin of (8, 8).
        {"origin", "spr_origin", nullptr, true, 0, 32, kGlyphXOffset, -8},
        {"origin", "spr_origin", nullptr, true, 0, 32, kGlyphYOffset, -8},
        {"origin", "spr_origin", nullptr, true, 0, 65, kGlyphXOffset, -8},
        {"origin", "spr_origin", nullptr, true, 0, 65, kGlyphYOffset, 2 - 8},
        {"origin", "spr_origin", nullptr, false, 0, 67, kGlyphXOffset, 2 - 8},
    };
    for (const Row& r : rows) {
        const kvl::Value sprite = Builtin("asset_get_index", S(r.sprite));
        kvl::Value font = r.characters ? Call(kvl_Script___vorozera_font_add_sprite_ext, sprite, S(r.characters),
                                              r.proportional, r.separation)
                                       : Call(kvl_Script___vorozera_font_add_sprite, sprite, 65, r.proportional,
                                              r.separation);
        ASSERT_TRUE(Builtin("font_exists", font).AsBool()) << r.what;
        EXPECT_EQ(Glyph(r.sprite, r.code, r.row), r.value) << r.what << ", code " << r.code << ", row " << r.row;
        // Both names lead to one record, whose glyphs all name the sprite.
        const std::string engineName = Text(Builtin("font_get_name", font));
        const kvl::Value bySprite = Record(r.sprite), byEngine = Record(engineName.c_str());
        EXPECT_TRUE(bool(bySprite == byEngine)) << r.what;
        EXPECT_EQ(Member(Record(r.sprite), v___height).AsReal(), 12) << r.what;
        EXPECT_EQ(Text(Cell(Record(r.sprite), Column(Record(r.sprite), r.code), kGlyphFontName)), r.sprite);
        EXPECT_EQ(Builtin("font_get_info", font).IsUndefined(), false);
    }
    // The texture coordinates are the frame's.
    const kvl::Value sprite = Builtin("asset_get_index", S("spr_glyphs"));
    const kvl::Value uvs = Builtin("sprite_get_uvs", sprite, 1);
    EXPECT_EQ(Glyph("spr_glyphs", 66, kGlyphULeft), kvl::At(uvs, 0).AsReal());
    EXPECT_EQ(Glyph("spr_glyphs", 66, kGlyphVBottom), kvl::At(uvs, 3).AsReal());
}

TEST_F(VorozeraFontsMade, SpriteFontKrutidevAndSecondImport) {
    const kvl::Value krutidev = Builtin("asset_get_index", S("spr_krutidev"));
    Call(kvl_Script___vorozera_font_add_sprite_ext, krutidev, S("d"), true, 0);
    EXPECT_EQ(Codes("spr_krutidev"), (std::vector<double>{32, 100 + 65535}));
    EXPECT_EQ(Glyph("spr_krutidev", 100 + 65535, kGlyphBidiClass), kBidiDevanagari);
    EXPECT_EQ(Text(Cell(Record("spr_krutidev"), Column(Record("spr_krutidev"), 100 + 65535), kGlyphCharacter)), "d");
    EXPECT_EQ(Glyph("spr_krutidev", 32, kGlyphBidiClass), kBidiWhitespace);

    // A second import: the old record destroyed, no name leads to it any
    // more, the new one under the sprite's and the new engine font's names.
    // Both fonts' frames are on one page: its texture was asked for once.
    g_textureCalls = 0;
    g_spriteGetTexture = Replace("sprite_get_texture", CountSpriteGetTexture);
    const kvl::Value sprite = Builtin("asset_get_index", S("spr_glyphs"));
    const kvl::Value first = Call(kvl_Script___vorozera_font_add_sprite, sprite, 65, true, 1);
    const kvl::Value old = Record("spr_glyphs");
    const std::string firstName = Text(Builtin("font_get_name", first));
    ConsoleCapture log;
    const kvl::Value second = Call(kvl_Script___vorozera_font_add_sprite_ext, sprite, S("XY"), true, 1);
    EXPECT_EQ(TraceLines(log), (std::vector<std::string>{
                                   "Warning! A spritefont for \"spr_glyphs\" has already been added. Destroying the "
                                   "old spritefont and creating a new one"}));
    EXPECT_EQ(g_textureCalls, 0);
    EXPECT_FALSE(Builtin("ds_map_exists", Member(old, v___glyphs_map)).AsBool() &&
                 Builtin("ds_exists", Member(old, v___glyphs_map), 1).AsBool());
    EXPECT_FALSE(Registered(firstName.c_str()));
    const std::string secondName = Text(Builtin("font_get_name", second));
    const kvl::Value bySecond = Record(secondName.c_str()), bySprite = Record("spr_glyphs");
    EXPECT_TRUE(bool(bySecond == bySprite));
    EXPECT_EQ(Codes("spr_glyphs"), (std::vector<double>{32, 88, 89}));
}

// ---- glyph ranges and character tests ----------------------------------------------------------------

TEST_F(VorozeraFontsMade, GlyphRanges) {
    std::vector<int32_t> latin;
    for (int32_t c = 32; c <= 126; ++c) latin.push_back(c);
    for (int32_t c = 160; c <= 255; ++c) latin.push_back(c);
    Font("latin", latin);
    Font("one", {65});
    Font("gap", {65, 66, 68});
    Font("shuffled", {68, 32, 66, 65, 100, 33});
    struct Row {
        const char* font;
        bool hexadecimal;
        const char* ranges;
    } rows[] = {
        {"latin", false, "[32,126][160,255]"},
        {"latin", true, "[0000000000000020,000000000000007E][00000000000000A0,00000000000000FF]"},
        {"one", false, "[65,65]"},
        {"gap", false, "[65,66][68,68]"},
        {"shuffled", false, "[32,33][65,66][68,68][100,100]"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Ranges(Call(kvl_Script_vorozera_font_get_glyph_ranges, S(r.font), r.hexadecimal)), r.ranges)
            << r.font;
    EXPECT_EQ(Ranges(Call(kvl_Script_vorozera_font_get_glyph_ranges, S("gap"))), "[65,66][68,68]");

    // The first character of the text form is tested.
    Font("digits", {54, 65});
    struct Test {
        kvl::Value character;
        bool has;
    } tests[] = {{S("AB"), true}, {S("B"), false}, {S(""), false}, {65, true}, {7, false}};
    for (const Test& t : tests)
        EXPECT_EQ(Call(kvl_Script_vorozera_font_has_character, S("digits"), t.character).AsBool(), t.has);
    // An empty font: the runtime's index error.
    FontRecordBuilder("empty").Build();
    EXPECT_NE(ErrorOf(kvl_Script_vorozera_font_get_glyph_ranges, S("empty")).find("index out of bounds"),
              std::string::npos);
    EXPECT_NE(ErrorOf(kvl_Script_vorozera_font_has_character, S("nope"), S("A")).find("Font \"nope\" not recognised"),
              std::string::npos);
}

// ---- glyph properties --------------------------------------------------------------------------------

TEST_F(VorozeraFontsMade, GlyphPropertiesKeepTheSpaceInStep) {
    auto fresh = [&] { Font("f", {32, 65, 66}); };
    struct Row {
        const char* what;
        kvl::Value character;
        int32_t property;
        double value;
        bool relative;
        double result;
        std::vector<std::pair<double, std::pair<int32_t, double>>> expect;  // code, row, value
        double height;
    } rows[] = {
        {"space separation sets its width", S(" "), kGlyphSeparation, 9, false, 9,
         {{32, {kGlyphWidth, 9}}, {65, {kGlyphWidth, 65}}}, 12},
        {"space width sets its separation", 32, kGlyphWidth, 7, false, 7, {{32, {kGlyphSeparation, 7}}}, 12},
        {"other glyphs keep theirs", S("A"), kGlyphSeparation, 9, false, 9,
         {{65, {kGlyphSeparation, 9}}, {65, {kGlyphWidth, 65}}}, 12},
        {"space height", S(" "), kGlyphHeight, 20, false, 20,
         {{32, {kGlyphFontHeight, 20}}, {65, {kGlyphFontHeight, 20}}, {66, {kGlyphFontHeight, 20}}, {65, {kGlyphHeight, 12}}},
         20},
        {"space font height", S(" "), kGlyphFontHeight, 25, false, 25,
         {{32, {kGlyphHeight, 25}}, {66, {kGlyphFontHeight, 25}}}, 25},
        {"relative", S("AB"), kGlyphSeparation, 3, true, 66 + 3, {{65, {kGlyphSeparation, 69}}}, 12},
        {"by code point", 66, kGlyphXOffset, -2, false, -2, {{66, {kGlyphXOffset, -2}}}, 12},
    };
    for (const Row& r : rows) {
        fresh();
        const kvl::Value got = Call(kvl_Script_vorozera_glyph_set, S("f"), r.character, r.property, r.value, r.relative);
        EXPECT_EQ(got.AsReal(), r.result) << r.what;
        for (const auto& [code, cell] : r.expect)
            EXPECT_EQ(Glyph("f", code, cell.first), cell.second) << r.what << ", code " << code << ", row " << cell.first;
        EXPECT_EQ(Member(Record("f"), v___height).AsReal(), r.height) << r.what;
        EXPECT_EQ(Call(kvl_Script_vorozera_glyph_get, S("f"), r.character, r.property).AsReal(), r.result) << r.what;
    }

    // Every glyph: 2 added to each separation, the space's width follows.
    fresh();
    EXPECT_TRUE(Call(kvl_Script_vorozera_glyph_set, S("f"), S("all"), kGlyphSeparation, 2, true).IsUndefined());
    EXPECT_EQ(Glyph("f", 65, kGlyphSeparation), 68);
    EXPECT_EQ(Glyph("f", 32, kGlyphSeparation), 35);
    EXPECT_EQ(Glyph("f", 32, kGlyphWidth), 35);
    EXPECT_EQ(Glyph("f", 65, kGlyphWidth), 65);
    Call(kvl_Script_vorozera_glyph_set, S("f"), -3, kGlyphHeight, 16, false);
    EXPECT_EQ(Glyph("f", 66, kGlyphFontHeight), 16);
    EXPECT_EQ(Member(Record("f"), v___height).AsReal(), 16);

    // Errors: a missing character; "all" on a font without a space, after
    // its change.
    EXPECT_EQ(ErrorOf(kvl_Script_vorozera_glyph_get, S("f"), S("Z"), kGlyphWidth),
              " \nVorozera Deluxe 9.3.5:\nCharacter \"Z\" not found for font \"f\"\n ");
    EXPECT_NE(ErrorOf(kvl_Script_vorozera_glyph_set, S("f"), 90, kGlyphWidth, 1).find("Character \"90\" not found"),
              std::string::npos);
    Font("nospace", {65});
    EXPECT_EQ(Call(kvl_Script_vorozera_glyph_set, S("nospace"), S("A"), kGlyphWidth, 3).AsReal(), 3);
    EXPECT_EQ(ErrorOf(kvl_Script_vorozera_glyph_set, S("nospace"), S("all"), kGlyphWidth, 5),
              " \nVorozera Deluxe 9.3.5:\nSpace character not found for font \"nospace\"\n ");
    EXPECT_EQ(Glyph("nospace", 65, kGlyphWidth), 5);
}

// ---- superfonts --------------------------------------------------------------------------------------

TEST_F(VorozeraFontsMade, SuperfontSelections) {
    std::vector<int32_t> source = {32, 65, 66};
    for (int32_t c = 48; c <= 57; ++c) source.push_back(c);
    Font("src", source, 16);
    struct Row {
        const char* what;
        std::vector<kvl::Value> selections;
        std::vector<double> copied;  // in the order of their columns
    } rows[] = {
        {"a text", {S("AB")}, {65, 66}},
        {"a character", {S("A")}, {65}},
        {"a number", {65}, {65}},
        {"a range of one", {kvl::Value()}, {65}},
        {"the digits", {kvl::Value()}, {48, 49, 50, 51, 52, 53, 54, 55, 56, 57}},
        {"a range backwards", {kvl::Value()}, {}},
        {"in argument order", {S("A"), kvl::Value(), 32}, {65, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 32}},
        {"others skipped", {kvl::Value(), kvl::NewStruct(), S("B")}, {66}},
        {"none", {}, {}},
    };
    ZZObjectBase* g = GC_GetGlobalObject();
    kvl::Frame f(g, g, "test");
    rows[3].selections[0] = f.Array(65, 65);
    rows[4].selections[0] = f.Array(48, 57);
    rows[5].selections[0] = f.Array(57, 48);
    rows[6].selections[1] = f.Array(48, 57);
    for (const Row& r : rows) {
        Call(kvl_Script_vorozera_super_create, S("super"));
        std::vector<kvl::Value> args = {S("super"), S("src"), kvl::Value(false)};
        for (const kvl::Value& s : r.selections) args.push_back(s);
        LibraryRuntime_Call(global_, kvl_Script_vorozera_super_glyph_copy, args);
        // Column 0 stays unused; each new glyph takes the next.
        EXPECT_EQ(GridWidth("super"), 1 + r.copied.size()) << r.what;
        for (size_t k = 0; k < r.copied.size(); ++k)
            EXPECT_EQ(Column(Record("super"), r.copied[k]).AsReal(), double(k + 1)) << r.what << " " << r.copied[k];
        // The height rises with or without a glyph copied.
        EXPECT_EQ(Member(Record("super"), v___height).AsReal(), 16) << r.what;
        EXPECT_EQ(Cell(Record("super"), 0, kGlyphFontHeight).AsReal(), 16) << r.what;
    }
}

TEST_F(VorozeraFontsMade, SuperfontCopiesHeightsAndKinds) {
    Font("tall", {32, 65, 66}, 24);
    Font("short", {32, 65, 67}, 16);
    ConsoleCapture log;
    Call(kvl_Script_vorozera_super_create, S("super"));
    Call(kvl_Script_vorozera_super_glyph_copy, S("super"), S("short"), false, S("AC"));
    Call(kvl_Script_vorozera_super_glyph_copy, S("super"), S("tall"), false, S("AB?"));
    EXPECT_EQ(TraceLines(log), (std::vector<std::string>{"Warning! Glyph 63.0000 (?) not found in source font"}));
    // A glyph already there stays unless overwritten; all take the larger height.
    EXPECT_EQ(Glyph("super", 65, kGlyphHeight), 16);
    EXPECT_EQ(Glyph("super", 66, kGlyphHeight), 24);
    for (double c : {65, 66, 67}) EXPECT_EQ(Glyph("super", c, kGlyphFontHeight), 24);
    EXPECT_EQ(Member(Record("super"), v___height).AsReal(), 24);
    Call(kvl_Script_vorozera_super_glyph_copy, S("super"), S("tall"), true, S("A"));
    EXPECT_EQ(Glyph("super", 65, kGlyphHeight), 24);
    EXPECT_EQ(GridWidth("super"), 4);
    // The glyph keeps its source's texture and font name.
    EXPECT_EQ(Glyph("super", 67, kGlyphTexture), 7);
    EXPECT_EQ(Text(Cell(Record("super"), Column(Record("super"), 67), kGlyphFontName)), "short");
    Call(kvl_Script_vorozera_super_glyph_copy_all, S("super"), S("short"), false);
    EXPECT_EQ(Codes("super"), (std::vector<double>{32, 65, 66, 67}));

    // Clearing: the kind and height forgotten, the grid back to its one
    // unused column; a cleared superfont as a source is refused.
    Call(kvl_Script_vorozera_super_clear, S("super"));
    EXPECT_EQ(Codes("super"), std::vector<double>{});
    EXPECT_EQ(Member(Record("super"), v___height).AsReal(), 0);
    EXPECT_EQ(GridWidth("super"), 1);
    Call(kvl_Script_vorozera_super_create, S("other"));
    EXPECT_EQ(ErrorOf(kvl_Script_vorozera_super_glyph_copy, S("other"), S("super"), false, S("A")),
              " \nVorozera Deluxe 9.3.5:\nCannot determine if the source font is an SDF font. Please add glyphs to "
              "it\n ");
    EXPECT_EQ(ErrorOf(kvl_Script_vorozera_super_clear, S("tall")),
              " \nVorozera Deluxe 9.3.5:\nCannot clear non-superfont fonts\n ");

    // Distance fields: the first copy after a clear decides the kind.
    auto sdf = [&](const char* name, double range) {
        kvl::Value r = Font(name, {32, 65}, 12, kFontTypeSdf);
        ZZObjectBase* g = GC_GetGlobalObject();
        kvl::Frame f(g, g, "test");
        f.Of(r, v___sdf_pxrange) = range;
    };
    sdf("sdf8", 8);
    sdf("sdf6", 6);
    sdf("sdfnone", 0);
    {
        ZZObjectBase* g = GC_GetGlobalObject();
        kvl::Frame f(g, g, "test");
        const kvl::Value none = Record("sdfnone");
        f.Of(none, v___sdf_pxrange) = kvl::Undefined();
    }
    EXPECT_EQ(ErrorOf(kvl_Script_vorozera_super_glyph_copy, S("other"), S("sdf8"), false, S("A")),
              " \nVorozera Deluxe 9.3.5:\nCannot mix standard/sprite fonts with SDF fonts (target is not an SDF "
              "font)\n ");
    Call(kvl_Script_vorozera_super_glyph_copy, S("super"), S("sdf8"), false, S("A"));
    EXPECT_TRUE(Member(Record("super"), v___sdf).AsBool());
    EXPECT_EQ(Member(Record("super"), v___sdf_pxrange).AsReal(), 8);
    struct Refusal {
        const char* source;
        const char* text;
    } refusals[] = {
        {"tall", "Cannot mix standard/sprite fonts with SDF fonts (source is not an SDF font)"},
        {"sdf6", "SDF font pxrange must match (target = 8 vs. source = 6)"},
        {"sdfnone", "Source font's SDF pxrange must be defined before copying glyphs"},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(ErrorOf(kvl_Script_vorozera_super_glyph_copy, S("super"), S(r.source), false, S("A")),
                  std::string(" \nVorozera Deluxe 9.3.5:\n") + r.text + "\n ")
            << r.source;
}

TEST_F(VorozeraFontsMade, SuperfontDeleteAndReplace) {
    Font("plain", {32, 65, 66});
    Call(kvl_Script_vorozera_super_glyph_delete, S("plain"), S("A"), 90);
    EXPECT_EQ(Codes("plain"), (std::vector<double>{32, 66}));
    EXPECT_EQ(GridWidth("plain"), 3);
    EXPECT_EQ(ErrorOf(kvl_Script_vorozera_super_glyph_delete, S("nope"), S("A")),
              " \nVorozera Deluxe 9.3.5:\nFont \"nope\" not found\n ");
    // A superfont made onto a name destroys the record it replaces.
    const kvl::Value old = Record("plain");
    const kvl::Value grid = Member(old, v___glyph_data_grid);
    Call(kvl_Script_vorozera_super_create, S("plain"));
    const kvl::Value now = Record("plain");
    EXPECT_FALSE(bool(now == old));
    EXPECT_TRUE(Member(Record("plain"), v___superfont).AsBool());
    EXPECT_TRUE(Member(Record("plain"), v___runtime).AsBool());
    EXPECT_FALSE(Builtin("ds_exists", grid, 2).AsBool());
}

// ---- the bake's refusals -----------------------------------------------------------------------------

TEST_F(VorozeraFontsMade, BakeRefusesBeforeDrawing) {
    Font("src", {32, 65, 66});
    kvl::Value baked = Font("marked", {32, 65});
    {
        ZZObjectBase* g = GC_GetGlobalObject();
        kvl::Frame f(g, g, "test");
        f.Of(baked, v___fontType) = kvl::Int64(kFontTypeBaked);
    }
    Font("sdf", {32, 65}, 12, kFontTypeSdf);
    // The glyphs of "src" have images (a rectangle on their page).
    const kvl::Value srcGrid = Member(Record("src"), v___glyph_data_grid);
    Builtin("ds_grid_set_region", srcGrid, 0, kGlyphURight, 2, kGlyphURight, 1);
    Builtin("ds_grid_set_region", srcGrid, 0, kGlyphVBottom, 2, kGlyphVBottom, 1);
    // A glyph whose cell reaches the bottom: nothing made, the name's font kept.
    Font("target", {32});
    const kvl::Value target = Record("target");
    const kvl::Value shader = Builtin("asset_get_index", S("vorozera_text"));
    struct Row {
        kvl::Value source, name;
        double size;
        const char* text;
    } rows[] = {
        {3, S("x"), 256, "Fonts should be specified using their name as a string.\n(Input was an invalid datatype)"},
        {S("src"), 4, 256, "Fonts should be specified using their name as a string.\n(Input was an invalid datatype)"},
        {S("src"), S("src"), 256, "Source font and new font cannot share the same name"},
        {S("gone"), S("x"), 256, "Source font \"gone\" not found\n\"x\" will not be available"},
        {S("marked"), S("x"), 256,
         "Source font cannot already have been modified by vorozera_font_bake_outline_and_shadow()"},
        {S("sdf"), S("x"), 256, "Source font cannot be an SDF font"},
        // Cells 12 + 2 + 1 + 1 = 16 high: the first ends on the bottom of a
        // sheet of 16. On 31 the second (65 + 4 wide) starts a row 16 down,
        // which reaches the bottom too.
        {S("src"), S("target"), 16, "No space left on 16x16 texture page\nPlease increase the size of the texture page"},
        {S("src"), S("target"), 31, "No space left on 31x31 texture page\nPlease increase the size of the texture page"},
    };
    for (const Row& r : rows) {
        const size_t buffers = VertexBuffers();
        EXPECT_EQ(ErrorOf(kvl_Script_vorozera_font_bake_shader, r.source, r.name, shader, 2, 1, 1, 1, 1, 1, false,
                          r.size, kvl::Undefined()),
                  std::string(" \nVorozera Deluxe 9.3.5:\n") + r.text + "\n ")
            << r.text;
        EXPECT_EQ(VertexBuffers(), buffers) << r.text;
        EXPECT_FALSE(Registered("x"));
        const kvl::Value now = Record("target");
        EXPECT_TRUE(bool(now == target));
    }
    EXPECT_EQ(ErrorOf(kvl_Script_vorozera_font_bake_outline_4dir, S("src"), S("x"), S("no_such_colour"), false),
              " \nVorozera Deluxe 9.3.5:\nColour \"no_such_colour\" not recognised\n ");
}
