// The markup parser: the character loop over UTF-8, the glyph and control
// rows it writes, the built-in command tags with the formatting state, and
// the chain of registries a tag falls through (effects, colours, events,
// macros, fonts, sprites, sounds, colour literals). Each case parses a text
// with a small font and reads the rows back from the generator state.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "lib/vorozera/vorozera_fixture.h"
#include "support/font_record_builder.h"

using namespace vorozera;

namespace {

// Glyph entries and control types as the rows hold them.
enum { kCode, kBidi, kX, kY, kWidth, kHeight, kFontHeight, kAdvance, kLeft, kScale = 9, kControls = 16 };
enum { kEvent, kHalign, kColour, kEffects, kCycle, kRegion, kFont, kIndentStart, kIndentStop };

// Macros the tests register: what each was called with, and what it returns.
std::vector<std::vector<std::string>> g_macroCalls;
KVL_SCRIPT(test_macro_probe) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv);
    std::vector<std::string> call;
    for (int32_t i = 0; i < argc; ++i) {
        const kvl::Value& a = args[i];
        call.push_back(a.Text() ? a.Text() : "?");
    }
    g_macroCalls.push_back(call);
    return f.Return(""_k);
}
KVL_SCRIPT(test_macro_red) {
    kvl::Frame f(self, other, result);
    return f.Return("[c_red]x"_k);
}
KVL_SCRIPT(test_macro_outer) {
    kvl::Frame f(self, other, result);
    return f.Return("<[inner]>"_k);
}
KVL_SCRIPT(test_macro_inner) {
    kvl::Frame f(self, other, result);
    return f.Return(42);
}
KVL_SCRIPT(test_macro_self) {
    kvl::Frame f(self, other, result);
    return f.Return("[self]"_k);
}

// Stand-ins where the test has no GPU or audio: surfaces 64 x 32 with
// texture 7; the sound snd_ping at index 0.
void SurfaceWidth(RValue& r, CInstance*, CInstance*, int, RValue*) { Builtin_SetReal(r, 64); }
void SurfaceHeight(RValue& r, CInstance*, CInstance*, int, RValue*) { Builtin_SetReal(r, 32); }
void SurfaceTexture(RValue& r, CInstance*, CInstance*, int, RValue*) { Builtin_SetReal(r, 7); }
BuiltinFunction g_assetGetType = nullptr;
void AssetTypeWithSounds(RValue& r, CInstance* self, CInstance* other, int argc, RValue* args) {
    const char* name = RValue_GetKind(&args[0]) == KIND_STRING ? RValue_StringText(&args[0]) : nullptr;
    if (name && std::string(name) == "snd_ping") Builtin_SetReal(r, 2);
    else g_assetGetType(r, self, other, argc, args);
}

struct Options {
    bool ignoreTags = false;
    double preScale = 1;
    kvl::Value bidiHint;  // the generator state's direction before the parse
    bool expectError = false;
};

struct GlyphAdvance {
    int64_t code;
    double advance;
};

class VorozeraParser : public VorozeraTest {
protected:
    void SetUp() override {
        VorozeraTest::SetUp();
        g_macroCalls.clear();
        Data data;
        data.scripts = {{"test_macro_probe", test_macro_probe},
                        {"test_macro_red", test_macro_red},
                        {"test_macro_outer", test_macro_outer},
                        {"test_macro_inner", test_macro_inner},
                        {"test_macro_self", test_macro_self}};
        data.extra =
            "texture_page width=8 height=8\npage_entry 0 source=0,0,8,8 target=0,0,8,8 size=8,8\n"
            "sprite spr_coin size=8,6 bbox=0,0,7,5 frames=0\n"
            "sprite spr_spin size=4,4 bbox=0,0,3,3 frames=0,0,0\n";
        StartLibrary(data);
        Replace("surface_get_width", SurfaceWidth);
        Replace("surface_get_height", SurfaceHeight);
        Replace("surface_get_texture", SurfaceTexture);
        g_assetGetType = Replace("asset_get_type", AssetTypeWithSounds);
        // The font most cases use: space, '?', ASCII letters, é, 中, U+1F600,
        // kerning A then V.
        std::vector<GlyphAdvance> glyphs = {{32, 4}, {63, 6}};
        for (int64_t c = 33; c < 127; ++c)
            if (c != 63) glyphs.push_back({c, 5});
        for (int64_t c : {0x80, 0xE9, 0x4000, 0x4E2D, 0x1F600, 0x5D0, 0x5E9}) glyphs.push_back({c, 9});
        MakeFont("f", glyphs, {{'A', 'V', -2}});
    }

    // A font record as the fonts' import makes it: 17 rows a glyph.
    // A font of the glyphs, each 8 x 10 at (1, 2), font height 12, left
    // offset 0.5, on texture 3; kerning pairs as (first, second, amount).
    kvl::Value MakeFont(const char* name, const std::vector<GlyphAdvance>& glyphs,
                        const std::vector<std::tuple<int32_t, int32_t, double>>& kerning) {
        FontRecordBuilder font(name);
        for (const GlyphAdvance& g : glyphs)
            font.Glyph(int32_t(g.code), {.width = 8, .height = 10, .separation = g.advance, .x_offset = 1,
                                         .y_offset = 2, .font_height = 12, .negated_x_offset = 0.5, .texture = 3,
                                         .u_right = 1, .v_bottom = 1});
        for (auto [first, second, amount] : kerning) font.Kerning(first, second, amount);
        return font.Build();
    }
    void Set(const kvl::Value& s, const char* name, const kvl::Value& v) {
        Builtin("variable_struct_set", s, kvl::String(name), v);
    }

    struct Rows {
        std::vector<std::vector<kvl::Value>> glyphs;  // without the terminating row
        std::vector<std::pair<int64_t, kvl::Value>> controls;
        std::vector<kvl::Value> end;  // the terminating row
        int64_t bidi = -1;
        kvl::Value model;
        std::vector<double> codes() const {
            std::vector<double> out;
            for (const auto& g : glyphs) out.push_back(g[kCode].AsReal());
            return out;
        }
        std::vector<int64_t> types() const {
            std::vector<int64_t> out;
            for (const auto& c : controls) out.push_back(c.first);
            return out;
        }
    };

    Rows Parse(const std::string& text) { return Parse(text, Options()); }
    Rows Parse(const std::string& text, const Options& o) {
        kvl::Value element = kvl::NewStruct();
        Set(element, "__text", kvl::String(text.c_str()));
        Set(element, "__starting_colour", kvl::Value(0x00FF00));
        Set(element, "__starting_halign", kvl::Value(0));
        Set(element, "__starting_valign", kvl::Value(0));
        Set(element, "__ignore_command_tags", kvl::Value(o.ignoreTags));
        Set(element, "__pre_scale", kvl::Value(o.preScale));
        Set(element, "__starting_font", "f"_k);
        Set(element, "__preprocessorFunc", kvl::Value());
        const kvl::Value gen = Member(System(), v___generator_state);
        Set(gen, "__element", element);
        Set(gen, "__overall_bidi", o.bidiHint);
        kvl::Value model = kvl::NewStruct();
        for (const char* flag :
             {"__has_animation", "__has_devanagari", "__has_arabic", "__has_thai", "__has_hebrew", "__has_r2l"})
            Set(model, flag, kvl::Value(false));
        Set(model, "__valign", kvl::Value());
        kvl::Value unused;
        try {
            kvl_Script___vorozera_gen_2_parser(model.AsObject(), model.AsObject(), kvl::raw::Slot(unused), 0, nullptr);
        } catch (const kvl::Exception& e) {
            if (!o.expectError) ADD_FAILURE() << Message(e.value);
            throw;
        }
        return Read(model);
    }
    // The text parsed, then converted by the Devanagari stage.
    Rows Convert(const std::string& text) {
        const Rows parsed = Parse(text);
        kvl::Value unused;
        kvl_Script___vorozera_gen_3_devanagari(parsed.model.AsObject(), parsed.model.AsObject(),
                                               kvl::raw::Slot(unused), 0, nullptr);
        return Read(parsed.model);
    }
    // The rows in the generator state after a stage ran on the model.
    Rows Read(const kvl::Value& model) {
        const kvl::Value gen = Member(System(), v___generator_state);
        Rows rows;
        rows.model = model;
        const kvl::Value grid = Member(gen, v___glyph_grid), controls = Member(gen, v___control_grid);
        const int64_t count = Member(gen, v___glyph_count).AsInt64();
        for (int64_t x = 0; x < count; ++x) {
            std::vector<kvl::Value> g;
            for (int y = 0; y < 21; ++y) g.push_back(Builtin("ds_grid_get", grid, double(x), double(y)));
            if (x + 1 == count) rows.end = g;
            else rows.glyphs.push_back(g);
        }
        const int64_t n = Member(gen, v___control_count).AsInt64();
        for (int64_t x = 0; x < n; ++x)
            rows.controls.push_back({Builtin("ds_grid_get", controls, double(x), 0).AsInt64(),
                                     Builtin("ds_grid_get", controls, double(x), 1)});
        rows.bidi = Member(gen, v___overall_bidi).AsInt64();
        return rows;
    }
    // The parse's error message, or "".
    std::string ParseError(const std::string& text) {
        Options o;
        o.expectError = true;
        try {
            Parse(text, o);
        } catch (const kvl::Exception& e) {
            return Message(e.value);
        }
        return "";
    }
    void Macro(const char* name, const char* script) {
        Call(kvl_Script_vorozera_add_macro, kvl::String(name), Builtin("asset_get_index", kvl::String(script)));
    }
};

// UTF-8 of code points.
std::string Utf8(std::initializer_list<int32_t> codes) {
    std::string out;
    for (int32_t c : codes) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}
bool Flag(const kvl::Value& model, const CodeLinkVarRef& ref) { return kvl::Value(kvl::Field(model.AsObject(), ref)).AsBool(); }

std::string Fatal(const std::string& message) { return " \nVorozera Deluxe 9.3.5:\n" + message + "\n "; }

// ---- the character loop ----------------------------------------------------------------------------

TEST_F(VorozeraParser, CharacterLoop) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<double> codes;
        size_t controls;  // the three of every text, and one a colour or font tag
        bool ignoreTags = false;
    } cases[] = {
        {"a doubled bracket is one glyph", "a[[b", {'a', '[', 'b'}, 3},
        {"a tag leaves no glyph", "[c_red]x", {'x'}, 4},
        {"tags ignored", "[b]", {'[', 'b', ']'}, 3, true},
        {"a carriage return leaves no row", "a\r\nb", {'a', 10, 'b'}, 3},
        {"white space rows", "a\tb c", {'a', 9, 'b', 32, 'c'}, 3},
        {"an unfinished tag is dropped", "ab[unfinished", {'a', 'b'}, 3},
        {"the empty text", "", {}, 3},
        {"two, three and four bytes", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", {0xE9, 0x4E2D, 0x1F600}, 3},
        // A lead byte at the very end counts the missing bytes as 0 and
        // never reads the terminator as its continuation.
        {"a lead byte at the end", "a\xE4", {'a', 0x4000}, 3},
        {"a stray continuation byte", "\x80z", {0x80, 'z'}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleCapture log;
        Options o;
        o.ignoreTags = c.ignoreTags;
        const Rows rows = Parse(c.text, o);
        EXPECT_EQ(rows.codes(), c.codes);
        EXPECT_EQ(rows.controls.size(), c.controls);
        EXPECT_EQ(rows.end[kCode].AsReal(), 0);
        EXPECT_EQ(rows.end[kControls].AsReal(), double(c.controls));
    }
    // Every text starts with its alignment, its colour (opaque) and its font.
    const Rows empty = Parse("");
    EXPECT_EQ(empty.types(), (std::vector<int64_t>{kHalign, kColour, kFont}));
    EXPECT_EQ(empty.controls[1].second.AsInt64(), 0xFF00FF00);
    EXPECT_EQ(std::string(empty.controls[2].second.Text()), "f");
    EXPECT_EQ(Member(empty.model, v___valign).AsReal(), 0);
}

TEST_F(VorozeraParser, TagParts) {
    Macro("probe", "test_macro_probe");
    struct Case {
        const char* text;
        std::vector<std::string> args;
    } cases[] = {
        {"[probe]", {}},
        {"[probe,x,y]", {"x", "y"}},
        {"[probe,[b,c]]", {"[b,c]"}},
        {"[probe, b]", {" b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        g_macroCalls.clear();
        Parse(c.text);
        EXPECT_EQ(g_macroCalls, std::vector<std::vector<std::string>>{c.args});
    }
    ConsoleCapture log;
    Parse("[foo,1,bar]");
    EXPECT_EQ(TraceLines(log), std::vector<std::string>{"Warning! Unrecognised command tag [foo,1,bar]"});
}

TEST_F(VorozeraParser, OverallDirection) {
    struct Case {
        const char* text;
        kvl::Value hint;
        int64_t bidi;
    } cases[] = {
        {"abc", kvl::Value(), kBidiLtr},
        {"\xD7\xA9\xD7\x90 abc", kvl::Value(), kBidiRtl},          // Hebrew first
        {"- \xD7\xA9", kvl::Value(), kBidiRtl},                    // neutral characters before it
        {"[\xD7\xA9\xD7\x90]abc", kvl::Value(), kBidiLtr},         // tag content is skipped
        {"...", kvl::Value(), kBidiLtr},                           // nothing strong
        {"\xD7\xA9", kvl::Value(kvl::Int64(kBidiLtr)), kBidiLtr},  // a hint skips the pre-pass
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Options o;
        o.bidiHint = c.hint;
        const Rows rows = Parse(c.text, o);
        EXPECT_EQ(rows.bidi, c.bidi);
        EXPECT_EQ(rows.end[kBidi].AsInt64(), c.bidi);
    }
}

// ---- glyph rows --------------------------------------------------------------------------------------

TEST_F(VorozeraParser, GlyphRows) {
    // A glyph: rows 1 to 16 of the font, the control count, kerning on the
    // glyph before; the first glyph is never kerned.
    const Rows av = Parse("VAV");
    ASSERT_EQ(av.glyphs.size(), 3u);
    EXPECT_EQ(av.glyphs[0][kAdvance].AsReal(), 5);
    EXPECT_EQ(av.glyphs[1][kAdvance].AsReal(), 3);  // A then V: -2
    EXPECT_EQ(av.glyphs[1][kX].AsReal(), 1);
    EXPECT_EQ(av.glyphs[1][kLeft].AsReal(), 0.5);
    EXPECT_EQ(std::string(av.glyphs[1][15].Text()), "f");
    EXPECT_EQ(av.glyphs[1][kControls].AsReal(), 3);

    // A missing glyph: one line and the font's '?', and the glyph after it is
    // kerned against the asked code, not against '?'.
    MakeFont("f", {{32, 4}, {63, 6}, {'V', 5}}, {{'x', 'V', 10}});
    ConsoleCapture log;
    const Rows missing = Parse("xV");
    EXPECT_EQ(TraceLines(log),
              std::vector<std::string>{"Couldn't find glyph data for character code 120 (x) in font \"f\""});
    ASSERT_EQ(missing.glyphs.size(), 2u);
    EXPECT_EQ(missing.glyphs[0][kCode].AsReal(), 63);
    EXPECT_EQ(missing.glyphs[0][kAdvance].AsReal(), 16);

    // Without '?' the character leaves nothing and the next glyph is kerned
    // against the one before it.
    MakeFont("f", {{32, 4}, {'A', 5}, {'V', 5}}, {{'A', 'V', -1}});
    ConsoleCapture log2;
    const Rows dropped = Parse("AxV");
    EXPECT_EQ(TraceLines(log2).size(), 2u);
    EXPECT_EQ(dropped.codes(), (std::vector<double>{'A', 'V'}));
    EXPECT_EQ(dropped.glyphs[0][kAdvance].AsReal(), 4);

    // White space takes the font's space: a tab is four of them.
    const Rows white = Parse("\t \xC2\xA0");
    ASSERT_EQ(white.glyphs.size(), 3u);
    const double expected[3][4] = {{9, 0, 16, 16}, {32, 0, 4, 4}, {160, 1, 4, 4}};  // code, bidi, width, advance
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(white.glyphs[i][kCode].AsReal(), expected[i][0]);
        EXPECT_EQ(white.glyphs[i][kBidi].AsReal(), expected[i][1]);
        EXPECT_EQ(white.glyphs[i][kWidth].AsReal(), expected[i][2]);
        EXPECT_EQ(white.glyphs[i][kAdvance].AsReal(), expected[i][3]);
        EXPECT_EQ(white.glyphs[i][kFontHeight].AsReal(), 12);  // the space's font height
    }

    // A font without a space is fatal.
    MakeFont("f", {{'A', 5}}, {});
    EXPECT_EQ(ParseError("A"), Fatal("The space character is missing from font definition for \"f\""));
}

// ---- command tags ------------------------------------------------------------------------------------

TEST_F(VorozeraParser, CommandTags) {
    MakeFont("g", {{32, 4}, {'a', 5}}, {});
    kvl::Value f = Builtin("ds_map_find_value", Member(System(), v___font_data_map), "f"_k);
    Set(f, "__style_bold", "g"_k);
    struct Case {
        const char* text;
        std::vector<int64_t> types;  // the controls after the three every text starts with
        std::vector<double> codes;
    } cases[] = {
        {"[c_red][wave]a[/]b", {kColour, kEffects, kEffects, kColour}, {'a', 'b'}},
        {"a[]b", {kEffects, kColour}, {'a', 'b'}},
        {"[/font]a", {}, {'a'}},  // the starting font is in force
        {"[b]a[/f]a", {kFont, kFont}, {'a', 'a'}},
        {"[fa_left]a", {}, {'a'}},  // already left
        {"[fa_center]a", {kHalign}, {'a'}},
        {"abc[fa_center]def", {kHalign}, {'a', 'b', 'c', 10, 'd', 'e', 'f'}},
        {"abc\n[fa_center]def", {kHalign}, {'a', 'b', 'c', 10, 'd', 'e', 'f'}},
        {"a[/page][fa_right]b", {kHalign}, {'a', 0, 'b'}},
        {"[nbsp]|[nbsp,3]|[nbsp,0]|[nbsp,3,4]", {}, {160, '|', 160, 160, 160, '|', '|', 160}},
        {"[zwsp][r2l][l2r]", {}, {8203, 8207, 8206}},
        {"[region,a]x[/region][indent][/indent]", {kRegion, kRegion, kIndentStart, kIndentStop}, {'x'}},
        {"[cycle,2,3]a[/cycle]", {kEffects, kCycle, kEffects, kCycle}, {'a'}},
        {"[scale]a", {}, {'a'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Rows rows = Parse(c.text);
        std::vector<int64_t> types = rows.types();
        types.erase(types.begin(), types.begin() + 3);
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(rows.codes(), c.codes);
    }

    // The line-break row an alignment change writes comes after its control;
    // after a line feed the feed's row counts the control instead.
    const Rows centred = Parse("abc\n[fa_center]def");
    EXPECT_EQ(centred.glyphs[3][kControls].AsReal(), 4);
    // Reset: effects as the number 0 and the starting colour, opaque.
    const Rows reset = Parse("[c_red][wave]a[/]b");
    EXPECT_EQ(reset.controls[5].second.AsInt64(), 0);
    EXPECT_EQ(reset.controls[6].second.AsInt64(), 0xFF00FF00);
    EXPECT_EQ(reset.glyphs[1][kControls].AsReal(), 7);
    // Cycle values: 3 x 256 + 2, no byte mask, below 1 becomes 1.
    struct Cycle {
        const char* text;
        int64_t packed;
    } cycles[] = {{"[cycle]", 0}, {"[cycle,2,3]", 770}, {"[cycle,0.5]", 1}, {"[cycle,300]", 300}, {"[cycle,1,1]", 257}};
    for (const Cycle& c : cycles) {
        SCOPED_TRACE(c.text);
        const Rows rows = Parse(c.text);
        EXPECT_EQ(rows.controls[4].second.AsInt64(), c.packed);
        EXPECT_TRUE(Member(rows.model, v___has_animation).AsBool());
    }
    // Alpha: floor(a x 255) in the top byte, clamped.
    for (auto [text, alpha] : {std::pair{"[alpha,0.5]", 127}, {"[alpha,7]", 255}, {"[alpha,-1]", 0}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Parse(text).controls[3].second.AsInt64(), (int64_t(alpha) << 24) | 0x00FF00);
    }
}

TEST_F(VorozeraParser, VerticalAlignmentIsSetOnce) {
    EXPECT_EQ(Member(Parse("[fa_bottom]x").model, v___valign).AsReal(), 2);
    EXPECT_EQ(ParseError("[fa_top]x[fa_top]"), "");
    EXPECT_EQ(ParseError("[fa_top]x[fa_bottom]"), Fatal("In-line vertical alignment cannot be set more than once"));
}

TEST_F(VorozeraParser, ScaleAndOffsetsApplyToRanges) {
    struct Case {
        const char* text;
        double preScale;
        std::vector<double> advances;
        std::vector<double> x;  // x offsets (the font's is 1)
    } cases[] = {
        {"[scale,2]ab[/scale]c", 1, {10, 10, 5}, {2, 2, 1}},
        {"[scale,2]ab[/scale]c", 2, {20, 20, 10}, {4, 4, 2}},
        {"[scale,2][scaleStack,3]a", 1, {30}, {6}},
        {"[scale,2][scale,3]a", 1, {15}, {3}},
        {"[scale,2] a", 1, {8, 10}, {0, 2}},  // white space too
        {"[offset,5]ab[offsetPop]c", 1, {5, 5, 5}, {6, 6, 1}},
        {"x[offset,5][offsetPop]", 1, {5}, {6}},
        {"[offsetPop]a", 1, {5}, {1}},
        {"[scale,2][offset,5]a", 1, {10}, {7}},  // an open offset lands after the scale
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Options o;
        o.preScale = c.preScale;
        const Rows rows = Parse(c.text, o);
        std::vector<double> advances, x;
        for (const auto& g : rows.glyphs) {
            advances.push_back(g[kAdvance].AsReal());
            x.push_back(g[kX].AsReal());
        }
        EXPECT_EQ(advances, c.advances);
        EXPECT_EQ(x, c.x);
    }
}

TEST_F(VorozeraParser, TagTyposEndWithTheLibrarysMessage) {
    struct Case {
        const char* text;
        std::string message;
    } cases[] = {
        {"[alpha]", "[alpha] tags must contain a value e.g. [alpha,0.5]"},
        {"[surface]", "[surface] tags must contain a surface e.g. [surface,surf]"},
        {"[region]", "[region] tags must contain a name e.g. [region,This is a region]"},
        {"[region,a,b]", "[region] tags must contain a name e.g. [region,This is a region]"},
        {"[typistSound,a,b,c]", "[typistSound] tags must use the same number of arguments as .sound()"},
        {"[typistSoundPerChar,a,b]",
         "[typistSoundPerChar] tags must use the same number of arguments as .sound_per_char()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseError(c.text), Fatal(c.message));
    }
}

// ---- the chain ---------------------------------------------------------------------------------------

TEST_F(VorozeraParser, EffectsColoursAndLiterals) {
    // "wave" is an effect before it is a colour; a font before a sprite.
    Call(kvl_Script_vorozera_color_set, "wave"_k, 255);
    MakeFont("spr_coin", {{32, 4}}, {});
    struct Case {
        const char* text;
        std::vector<std::pair<int64_t, int64_t>> controls;  // after the starting three; -1: not a number
        bool animated;
    } cases[] = {
        {"[wave]", {{kEffects, 2}}, true},
        {"[/wave]", {{kEffects, 0}}, false},
        {"[wave][shake][/wave]", {{kEffects, 2}, {kEffects, 6}, {kEffects, 4}}, true},
        {"[alpha,0.5][c_red]", {{kColour, 0x7F00FF00}, {kColour, 0x7F0000FF}}, false},
        {"[alpha,0.5][#FF8000]", {{kColour, 0x7F00FF00}, {kColour, 0x7F0080FF}}, false},
        {"[$FF8000]", {{kColour, 0xFF0080FF}}, false},
        {"[alpha,0.5][d#255]", {{kColour, 0x7F00FF00}, {kColour, 0x7F0000FF}}, false},
        {"[D$16711680]", {{kColour, 0xFFFF0000}}, false},
        {"[spr_coin]", {{kFont, -1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Rows rows = Parse(c.text);
        std::vector<std::pair<int64_t, int64_t>> got;
        for (size_t i = 3; i < rows.controls.size(); ++i) {
            const kvl::Value& v = rows.controls[i].second;
            got.push_back({rows.controls[i].first, v.Text() ? -1 : v.AsInt64()});
        }
        EXPECT_EQ(got, c.controls);
        EXPECT_EQ(Member(rows.model, v___has_animation).AsBool(), c.animated);
    }
    ConsoleCapture log;
    const Rows bad = Parse("[#GG0000]");
    const std::vector<std::string> lines = TraceLines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Error! \"GG0000\" could not be converted into a hexcode");
    EXPECT_EQ(bad.controls[3].second.AsInt64(), 0xFF00FF00);
    ConsoleCapture log2;
    Parse("[#FFFFFF80]");
    EXPECT_EQ(TraceLines(log2), std::vector<std::string>{"Warning! Unrecognised command tag [#FFFFFF80]"});
}

TEST_F(VorozeraParser, ImagesEventsAndSounds) {
    const kvl::Value ping = kvl::Value(0);
    Call(kvl_Script_vorozera_typists_add_event, "shout"_k, Builtin("asset_get_index", "test_macro_probe"_k));
    Builtin("ds_map_set", Member(System(), v___external_sound_map), "beep"_k, ping);
    const Rows rows = Parse(
        "[spr_coin][spr_coin,2][spr_spin,0,0.5][surface,3][pause][delay,500][shout,a]"
        "[snd_ping,1,2][beep][typistSound,s,1,2,3]");
    ASSERT_EQ(rows.glyphs.size(), 4u);
    // Sprites: index 0 at the sprite's speed (one image a frame here), an
    // index without speed, half the speed; then the surface.
    const double images[3][4] = {{8, 6, 0, 1}, {8, 6, 2, 0}, {4, 4, 0, 0.5}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& g = rows.glyphs[i];
        EXPECT_EQ(g[kCode].AsReal(), -1);
        EXPECT_EQ(g[kBidi].AsReal(), 1);
        EXPECT_EQ(g[kWidth].AsReal(), images[i][0]);
        EXPECT_EQ(g[kAdvance].AsReal(), images[i][0]);
        EXPECT_EQ(g[kHeight].AsReal(), images[i][1]);
        EXPECT_EQ(g[19].AsReal(), images[i][2]);
        EXPECT_NEAR(g[20].AsReal(), images[i][3], 1e-9);
        EXPECT_TRUE(g[15].IsUndefined());
    }
    const auto& surface = rows.glyphs[3];
    EXPECT_EQ(surface[kCode].AsReal(), -2);
    EXPECT_EQ(surface[kWidth].AsReal(), 64);
    EXPECT_EQ(surface[kFontHeight].AsReal(), 32);
    EXPECT_EQ(surface[10].AsReal(), 7);
    EXPECT_EQ(surface[12].AsReal(), 1);
    // A multi-image sprite with a speed animates.
    EXPECT_TRUE(Member(rows.model, v___has_animation).AsBool());
    EXPECT_FALSE(Member(Parse("[spr_coin][spr_spin,1]").model, v___has_animation).AsBool());

    // Events: name and data.
    struct Expected {
        const char* name;
        std::vector<std::string> data;  // "#0": the number 0
    } events[] = {
        {"pause", {}},
        {"delay", {"500"}},
        {"shout", {"a"}},
        {"__vorozera_audio_playback__", {"snd_ping", "1", "2"}},
        {"__vorozera_audio_playback__", {"#0"}},
        {"__vorozera_typist_sound__", {"typistSound", "s", "1", "2", "3"}},
    };
    std::vector<kvl::Value> records;
    for (const auto& c : rows.controls)
        if (c.first == kEvent) records.push_back(c.second);
    ASSERT_EQ(records.size(), std::size(events));
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(events[i].name);
        EXPECT_EQ(std::string(Builtin("variable_struct_get", records[i], "name"_k).Text()), events[i].name);
        const kvl::Value data = Builtin("variable_struct_get", records[i], "data"_k);
        std::vector<std::string> got;
        for (double k = 0; k < Builtin("array_length", data).AsReal(); ++k) {
            const kvl::Value v = kvl::At(data, k);
            got.push_back(v.Text() ? v.Text() : "#" + std::to_string(v.AsInt()));
        }
        EXPECT_EQ(got, events[i].data);
        EXPECT_TRUE(Builtin("variable_struct_get", records[i], "position"_k).IsUndefined());
    }
}

TEST_F(VorozeraParser, Macros) {
    Macro("probe", "test_macro_probe");
    Macro("red", "test_macro_red");
    Macro("outer", "test_macro_outer");
    Macro("inner", "test_macro_inner");
    Macro("self", "test_macro_self");
    // Spliced where the tag stood; tags in the output run; macros nest.
    const Rows red = Parse("a[red]b");
    EXPECT_EQ(red.codes(), (std::vector<double>{'a', 'x', 'b'}));
    EXPECT_EQ(red.controls[3].second.AsInt64(), 0xFF0000FF);
    EXPECT_EQ(Parse("[outer]!").codes(), (std::vector<double>{'<', '4', '2', '>', '!'}));
    // Eight parameters are passed; a ninth is refused.
    g_macroCalls.clear();
    Parse("[probe,a,b,c,d,e,f,g,h]");
    EXPECT_EQ(g_macroCalls, (std::vector<std::vector<std::string>>{{"a", "b", "c", "d", "e", "f", "g", "h"}}));
    EXPECT_EQ(ParseError("[probe,a,b,c,d,e,f,g,h,i]"), Fatal("Macro argument count 10 unsupported"));
    // A macro that expands to itself stops at the cap.
    EXPECT_EQ(ParseError("[self]"), Fatal("Macro [self] expands into macros more than 64 levels deep"));
    // The same macro many times in one text is no nesting.
    std::string many;
    for (int i = 0; i < 200; ++i) many += "[red]";
    EXPECT_EQ(Parse(many).glyphs.size(), 200u);
}

// ---- capacity: rows past the grids' first widths are kept ---------------------------------------------

TEST_F(VorozeraParser, GridsGrowSoNoRowIsLost) {
    const Rows spaces = Parse("[nbsp,100000]");
    EXPECT_EQ(spaces.glyphs.size(), 100000u);
    EXPECT_EQ(spaces.glyphs.back()[kCode].AsReal(), 160);
    std::string tags;
    for (int i = 0; i < 1500; ++i) tags += "[c_red]a";
    const Rows controls = Parse(tags);
    EXPECT_EQ(controls.controls.size(), 1503u);
    EXPECT_EQ(controls.glyphs.back()[kControls].AsReal(), 1503);
    const Rows long_text = Parse(std::string(3000, 'z'));
    EXPECT_EQ(long_text.glyphs.size(), 3000u);
}

// ---- shaping ----------------------------------------------------------------------------------------

// Arabic letters take their positional forms and lam-alef its ligature;
// Thai marks move to the private-use glyphs; each script raises its flag.
TEST_F(VorozeraParser, Shaping) {
    // A font with the Arabic block, its presentation forms, the Thai block
    // and the Thai fonts' positioned marks.
    std::vector<GlyphAdvance> glyphs = {{32, 4}, {63, 6}, {'a', 5}};
    for (auto [first, last] : {std::pair{0x0600, 0x06FF}, {0xFE70, 0xFEFF}, {0x0E00, 0x0E7F}, {0xF700, 0xF71A}})
        for (int64_t c = first; c <= last; ++c) glyphs.push_back({c, 7});
    MakeFont("shaped", glyphs, {});
    struct Case {
        const char* what;
        std::string text;
        std::vector<double> codes;
    } cases[] = {
        {"initial, medial, final", Utf8({0x628, 0x64A, 0x62A}), {0xFE91, 0xFEF4, 0xFE96}},
        {"lam-alef after a space", Utf8({' ', 0x644, 0x627}), {32, 0xFEFB}},
        {"lam-alef after a joining letter", Utf8({0x628, 0x644, 0x627}), {0xFE91, 0xFEFC}},
        {"other lam-alefs", Utf8({0x644, 0x622, ' ', 0x644, 0x623, ' ', 0x644, 0x625}), {0xFEF5, 32, 0xFEF7, 32, 0xFEF9}},
        {"a fatha is skipped in the look-ahead", Utf8({0x628, 0x64E, 0x62A}), {0xFE91, 0x64E, 0xFE96}},
        {"before a Latin letter", Utf8({0x628, 0x628, 'a'}), {0xFE91, 0xFE90, 'a'}},
        {"before a space", Utf8({0x628, ' ', 0x628}), {0xFE8F, 32, 0xFE8F}},
        {"a letter that never joins forward", Utf8({0x627, 0x628}), {0xFE8D, 0xFE8F}},
        // The tag breaks the look-ahead but not the joining.
        {"around a tag that writes no row", Utf8({0x628}) + "[c_red]" + Utf8({0x628}), {0xFE8F, 0xFE90}},
        {"tone mark over a tall consonant", Utf8({0xE1B, 0xE48}), {0xE1B, 0xF705}},
        {"tone mark over a short consonant", Utf8({0xE01, 0xE48}), {0xE01, 0xF70A}},
        {"tone mark over a vowel", Utf8({0xE01, 0xE34, 0xE48}), {0xE01, 0xE34, 0xE48}},
        {"tone mark over a vowel below", Utf8({0xE01, 0xE38, 0xE48}), {0xE01, 0xE38, 0xF70A}},
        {"sara am absorbed", Utf8({0xE1B, 0xE48, 0xE33}), {0xE1B, 0xF713, 0xF711, 0xE32}},
        {"nikhahit absorbed", Utf8({0xE1B, 0xE48, 0xE4D}), {0xE1B, 0xF713, 0xF711}},
        {"short base before sara am", Utf8({0xE01, 0xE48, 0xE33}), {0xE01, 0xE48, 0xE33}},
        {"vowel above a tall consonant", Utf8({0xE1B, 0xE34}), {0xE1B, 0xF701}},
        {"yo ying loses its tail", Utf8({0xE0D, 0xE38}), {0xF70F, 0xE38}},
        {"tho than loses its tail", Utf8({0xE10, 0xE39}), {0xF700, 0xE39}},
        {"vowel below a descender", Utf8({0xE0E, 0xE38}), {0xE0E, 0xF718}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Rows rows = Parse("[shaped]" + c.text);
        EXPECT_EQ(rows.codes(), c.codes);
    }

    // The shadda over a lam is lifted by 0.17 of its font height (12).
    const Rows shadda = Parse("[shaped]" + Utf8({0x644, 0x651}));
    ASSERT_EQ(shadda.codes(), (std::vector<double>{0xFEDD, 0x651}));
    EXPECT_DOUBLE_EQ(shadda.glyphs[1][kY].AsReal(), 2 - 0.17 * 12);
    const Rows other = Parse("[shaped]" + Utf8({0x628, 0x651}));
    EXPECT_EQ(other.glyphs[1][kY].AsReal(), 2);

    // The script flags.
    struct FlagCase {
        std::string text;
        bool arabic, thai, hebrew, devanagari, r2l;
    } flags[] = {
        {"plain", false, false, false, false, false},
        {Utf8({0x628}), true, false, false, false, true},
        {Utf8({0xE01}), false, true, false, false, false},
        {Utf8({0x5D0, 0x5E9}), false, false, true, false, true},
        {Utf8({0x915}), false, false, false, true, false},
    };
    for (const FlagCase& c : flags) {
        SCOPED_TRACE(c.text);
        const Rows rows = Parse("[shaped]" + c.text);
        EXPECT_EQ(Flag(rows.model, v___has_arabic), c.arabic);
        EXPECT_EQ(Flag(rows.model, v___has_thai), c.thai);
        EXPECT_EQ(Flag(rows.model, v___has_hebrew), c.hebrew);
        EXPECT_EQ(Flag(rows.model, v___has_devanagari), c.devanagari);
        EXPECT_EQ(Flag(rows.model, v___has_r2l), c.r2l);
    }
    // Hebrew keeps its code points; Devanagari is left as bare rows for the
    // Devanagari stage.
    EXPECT_EQ(Parse(Utf8({0x5D0, 0x5E9})).codes(), (std::vector<double>{0x5D0, 0x5E9}));
    const Rows bare = Parse(Utf8({0x915}));
    EXPECT_EQ(bare.codes(), (std::vector<double>{0x915}));
    EXPECT_EQ(bare.glyphs[0][kControls].AsReal(), 3);
}

// ---- the Devanagari stage --------------------------------------------------------------------------

class VorozeraDevanagari : public VorozeraParser {
protected:
    void SetUp() override {
        VorozeraParser::SetUp();
        // A Krutidev font: ASCII and the high codes its map uses, raised by
        // 0xFFFF; "d" (ka) 7 wide.
        FontRecordBuilder font("kd");
        font.Krutidev();
        auto glyph = [&](int32_t c, double advance) {
            font.Glyph(c, {.width = advance, .height = 10, .separation = advance, .font_height = 14});
        };
        glyph(' ', 3);
        for (int32_t c = 33; c < 256; ++c) glyph(c, c == 'd' ? 7 : 6);
        for (int32_t c : {338, 352, 402, 710, 8211, 8212, 8222, 8224, 8225, 8230, 8240, 8249}) glyph(c, 6);
        font.Build();
        // Straight quotes typed in a font that also holds the Krutidev
        // quote codes.
        MakeFont("quotes", {{32, 4}, {63, 6}, {34, 5}, {39, 5}, {0xFFFF + 222, 5}, {0xFFFF + 223, 5},
                            {0xFFFF + 94, 5}, {0xFFFF + 42, 5}, {0xFFFF + 189, 5}},
                 {});
    }
    static double K(int64_t c) { return double(0xFFFF + c); }
};

TEST_F(VorozeraDevanagari, Conversion) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<double> codes;
    } cases[] = {
        {"short i before its consonant", Utf8({0x915, 0x93F}), {K(102), K(100)}},
        {"short i before a conjunct's last consonant", Utf8({0x915, 0x94D, 0x937, 0x93F}), {K(68), K(102), K(34), K(107)}},
        {"reph behind its consonant", Utf8({0x930, 0x94D, 0x915}), {K(100), K(90)}},
        {"reph behind the vowel signs", Utf8({0x930, 0x94D, 0x915, 0x93E}), {K(100), K(107), K(90)}},
        {"nukta letter decomposed", Utf8({0x958}), {K(100)}},
        {"three codes", Utf8({0x915, 0x94D, 0x937}), {K(123), K(107)}},
        {"four codes win", Utf8({0x915, 0x94D, 0x937, 0x94D}), {K(123)}},
        {"one code, three glyphs", Utf8({0x913}), {K(118), K(107), K(115)}},
        // A virama first: the sign goes to the first column, never before it.
        {"virama before short i at the start", Utf8({0x94D, 0x93F}), {K(102), K(126)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Rows rows = Convert("[kd]" + c.text);
        EXPECT_EQ(rows.codes(), c.codes);
        EXPECT_EQ(rows.end[kCode].AsReal(), 0);
        EXPECT_EQ(rows.end[kBidi].AsReal(), 2);
    }
    // Quotes alternate over the whole text, across lines and fonts. (A
    // closing single quote's low 16 bits are those of ")", which the map
    // converts once more.)
    const Rows quotes = Convert("[quotes]\"\"\n[f][quotes]\"''[kd]");
    EXPECT_EQ(quotes.codes(), (std::vector<double>{K(222), K(223), 10, K(222), K(94), K(189)}));
    // New glyphs take the control count of the glyph they were made from.
    const Rows o = Convert("[c_red][kd]" + Utf8({0x913}));
    for (const auto& g : o.glyphs) EXPECT_EQ(g[kControls].AsReal(), 5);
}

TEST_F(VorozeraDevanagari, WhatIsLeftAlone) {
    // No Krutidev font and no Devanagari: exactly as parsed.
    const Rows parsed = Parse("a \"b\" 'c'");
    const Rows converted = Convert("a \"b\" 'c'");
    ASSERT_EQ(converted.glyphs.size(), parsed.glyphs.size());
    for (size_t i = 0; i < parsed.glyphs.size(); ++i)
        for (int y = 0; y < 21; ++y) EXPECT_EQ(converted.glyphs[i][y], parsed.glyphs[i][y]) << i << "," << y;
    EXPECT_EQ(converted.end, parsed.end);
    // The empty text: only the end row, with control count 0 although four
    // controls came before it.
    const Rows empty = Convert("[kd]");
    EXPECT_TRUE(empty.glyphs.empty());
    EXPECT_EQ(empty.controls.size(), 4u);
    EXPECT_EQ(empty.end[kControls].AsReal(), 0);
    EXPECT_EQ(empty.end[kCode].AsReal(), 0);
}

TEST_F(VorozeraDevanagari, GlyphsReloadFromTheFontInForce) {
    // Ka from the Krutidev font, then "a" from the font a tag selected.
    const Rows rows = Convert("[kd]" + Utf8({0x915}) + "[f]a");
    ASSERT_EQ(rows.codes(), (std::vector<double>{K(100), 'a'}));
    EXPECT_EQ(rows.glyphs[0][kAdvance].AsReal(), 7);
    EXPECT_EQ(rows.glyphs[0][kBidi].AsReal(), 5);
    EXPECT_EQ(rows.glyphs[0][kFontHeight].AsReal(), 14);
    EXPECT_EQ(rows.glyphs[1][kAdvance].AsReal(), 5);
    EXPECT_EQ(rows.glyphs[1][kFontHeight].AsReal(), 12);

    // Devanagari in a font that is no Krutidev font: converted all the
    // same, and the font's question mark stands in.
    ConsoleCapture log;
    const Rows plain = Convert(Utf8({0x915}));
    EXPECT_EQ(plain.codes(), (std::vector<double>{63}));
    const auto lines = TraceLines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("Couldn't find glyph data for character code 65635 (", 0), 0u) << lines[0];

    // A reph with nothing behind it runs into the end of the text.
    ConsoleCapture end;
    Convert("[kd]" + Utf8({0x930, 0x94D}));
    EXPECT_EQ(TraceLines(end),
              std::vector<std::string>{"Warning! Devanagari parser extended beyond the end of the available characters"});
}

TEST_F(VorozeraDevanagari, LongTextsWidenTheGrid) {
    // 600 letters of three glyphs each: 1800 glyphs, past the 1000 columns
    // the grids start with.
    std::string text = "[kd]";
    for (int i = 0; i < 600; ++i) text += Utf8({0x913});
    const Rows rows = Convert(text);
    ASSERT_EQ(rows.glyphs.size(), 1800u);
    EXPECT_EQ(rows.glyphs[1797][kCode].AsReal(), K(118));
    EXPECT_EQ(rows.glyphs[1799][kCode].AsReal(), K(115));
    EXPECT_EQ(rows.glyphs[1799][kAdvance].AsReal(), 6);
}

TEST_F(VorozeraDevanagari, DebugReadBack) {
    Convert("[kd]" + Utf8({0x915, 0x93F}));
    const kvl::Value grid = Member(Member(System(), v___generator_state), v___glyph_grid);
    EXPECT_EQ(std::string(Call(kvl_Script___vorozera_debug_krutidev, grid).Text()), "fd");
}

}  // namespace
