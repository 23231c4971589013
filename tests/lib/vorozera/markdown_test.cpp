// Markdown into markup: the formatter's examples byte for byte, links into
// regions, escapes and what is left alone; the styles a game stores and the
// checks they pass first.
#include <random>
#include <string>
#include <vector>

#include "lib/vorozera/vorozera_fixture.h"
#include "support/font_record_builder.h"

using namespace vorozera;

namespace {

class VorozeraMarkdown : public VorozeraTest {
protected:
    void SetUp() override {
        VorozeraTest::SetUp();
        Data data;
        data.extra =
            "texture_page width=8 height=8\npage_entry 0 source=0,0,8,8 target=0,0,8,8 size=8,8\n"
            "sprite spr_dot size=8,8 bbox=0,0,7,7 frames=0\n";
        StartLibrary(data);
        FontRecordBuilder("f").Glyph(' ', {.width = 4, .height = 12, .separation = 4}).Build();
    }
    std::string Format(const std::string& text) {
        const kvl::Value out = Call(kvl_Script_vorozera_markdown_format, kvl::String(text.c_str()));
        return out.Text() ? out.Text() : "<not a string>";
    }
    void Set(const kvl::Value& s, const char* name, const kvl::Value& v) {
        Builtin("variable_struct_set", s, kvl::String(name), v);
    }
    kvl::Value Styles(const char* style, const char* member, const kvl::Value& v) {
        kvl::Value inner = kvl::NewStruct();
        Set(inner, member, v);
        kvl::Value outer = kvl::NewStruct();
        Set(outer, style, inner);
        return outer;
    }
    kvl::Value Stored() { return Member(Member(System(), v___state), v___markdown_styles_struct); }
};

TEST_F(VorozeraMarkdown, DefaultStyles) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"Nothing to see here.\nAt all.", "Nothing to see here.\nAt all."},
        {"Intro\n# Title\nNext", "Intro\n[scale,1.60][bi]Title\n[/scale][/bi]Next"},
        {"Intro\n## Sub\n### Three", "Intro\n[scale,1.40][b]Sub\n[scale,1.20][i]Three"},
        {"Intro\n### Three\n#### Four\nEnd", "Intro\n[scale,1.20][i]Three\nFour\n[/scale][/i]End"},
        {"Intro\n# \nText", "Intro\n\n[scale,1.60][bi]Text"},
        {"#hashtag", "#hashtag"},
        {"**bold** x", "[b]bold [/b]x"},
        {"**bold**", "[b]bold"},
        {"*a*", "[i]a"},
        {"***a***", "[bi]a"},
        {"snake_case_name", "snake_case_name"},
        {"say _this_ now", "say [i]this [/i]now"},
        {"> quoted\nplain", "[scale,0.90][d#15198183][i]  [indent]quoted[/indent]\n[/scale][/color][/i]plain"},
        {"> a\n> b\nc", "[scale,0.90][d#15198183][i]  [indent]a[/indent]\n[indent]  b[/indent]\n[/scale][/color][/i]c"},
        {"- item", "- [indent]item"},
        {"* item", "- [indent]item"},
        {"  - item", "  - [indent]item"},
        {"1. one\n2) two", "1. [indent]one[/indent]\n2) [indent]two"},
        {"3.14 is pi", "3.1[indent]4 is pi"},
        {"Intro\n# T\n2024 was", "Intro\n[scale,1.60][bi]T\n2[/scale][/bi]024 was"},
        {"[site](page.html) here", "[region,page.html][d#16752607][b]site[/region] [/color][/b]here"},
        {"![pic](a.png)", "[region,a.png][d#16752607][b]pic[/region]"},
        {"[pic](a.png)", "[region,a.png][d#16752607][b]pic[/region]"},
        {"[a] b", "[a] b"},
        {"a\\*b\\*", "a*b*"},
        {"end\\", "end\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Format(c.in), c.out);
    }
}

// What the plain rewrite would get wrong: an address with a comma, a link
// never closed, an escaped character of several bytes, a number at the end.
TEST_F(VorozeraMarkdown, AwkwardInput) {
    struct Case {
        const char* what;
        std::string in, out;
    } cases[] = {
        // The parser reads a region's name up to its first comma.
        {"an address with a comma", "[x](a,b) y", "[region,a][d#16752607][b]x[/region] [/color][/b]y"},
        {"an address never closed", "Go [there](far", "Go [there](far"},
        {"an escaped character of two bytes", "**\\\xC3\xA9x**", "\xC3\xA9[b]x"},
        {"an escaped character of three bytes", "\\\xE4\xB8\xADz", "\xE4\xB8\xADz"},
        {"a number at the end", "1.", "1.[indent]"},
        {"a number and one byte", "1. ", "1. [indent]"},
        {"a number and a character of four bytes", "2)\xF0\x9F\x98\x80x", "2)\xF0\x9F\x98\x80[indent]x"},
        {"a header without text", "#", "#"},
        {"two headers marks and the end", "##", "##"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Format(c.in), c.out);
    }
}

TEST_F(VorozeraMarkdown, UserStyles) {
    kvl::Value body = kvl::NewStruct();
    Set(body, "font", "f"_k);
    kvl::Value styles = kvl::NewStruct();
    Set(styles, "body", body);
    EXPECT_TRUE(Call(kvl_Script_vorozera_markdown_set_styles, styles).AsBool());
    EXPECT_EQ(Format("hi there"), "[f]hi there");

    // A user style replaces the built-in one whole.
    kvl::Value framed = kvl::NewStruct();
    Set(framed, "prefix", "P"_k);
    Set(framed, "suffix", "S"_k);
    kvl::Value quote = kvl::NewStruct();
    Set(quote, "italic", true);
    Set(styles, "body", framed);
    Set(styles, "quote", quote);
    EXPECT_EQ(Format("a **b** c"), "Pa S[b]b [/b]Pc");
    // No scale of its own: none of the built-in quote's, nor its prefix.
    EXPECT_EQ(Format("> q"), "[i][indent]q");

    // The bullet sprite's name goes in front of each item.
    kvl::Value bullet = kvl::NewStruct();
    Set(bullet, "bullet_sprite", Builtin("asset_get_index", "spr_dot"_k));
    Call(kvl_Script_vorozera_markdown_set_styles, bullet);
    EXPECT_EQ(Format("- item"), "[spr_dot] [indent]item");
}

TEST_F(VorozeraMarkdown, StylesAreCheckedBeforeTheyAreStored) {
    auto fatal = [](const std::string& m) { return " \nVorozera Deluxe 9.3.5:\n" + m + "\n "; };
    const kvl::Value sprite = Builtin("asset_get_index", "spr_dot"_k);
    kvl::Value undefinedQuote = kvl::NewStruct();
    Set(undefinedQuote, "quote", kvl::Value());
    struct Pass {
        const char* what;
        kvl::Value styles;
    } passes[] = {
        {"an empty struct", kvl::NewStruct()},
        {"an undefined style", undefinedQuote},
        {"an empty style", Styles("body", "font", kvl::Value())},
        {"an undefined scale", Styles("header1", "scale", kvl::Value())},
        {"a colour given as true", Styles("link", "color", true)},
        {"a bullet sprite by index", [&] {
             kvl::Value s = kvl::NewStruct();
             Set(s, "bullet_sprite", sprite);
             return s;
         }()},
        {"a bullet sprite by name", [&] {
             kvl::Value s = kvl::NewStruct();
             Set(s, "bullet_sprite", "spr_dot"_k);
             return s;
         }()},
    };
    for (const Pass& p : passes) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(ErrorOf(kvl_Script_vorozera_markdown_set_styles, p.styles), "");
        const kvl::Value stored = Stored();
        EXPECT_EQ(stored.AsObject(), p.styles.AsObject());
    }

    auto bullet = [&](const kvl::Value& v) {
        kvl::Value s = kvl::NewStruct();
        Set(s, "bullet_sprite", v);
        return s;
    };
    kvl::Value heading = kvl::NewStruct();
    Set(heading, "heading", kvl::NewStruct());
    kvl::Value notStruct = kvl::NewStruct();
    Set(notStruct, "body", 3);
    struct Fail {
        kvl::Value styles;
        std::string message;
    } fails[] = {
        {"text"_k, "Input was not a struct (datatype=string)"},
        {heading, "Root struct name \"heading\" not permitted"},
        {bullet(12), "<bullet_sprite> sprite12 does not exist"},
        {bullet("f"_k), "<bullet_sprite> sprite \"f\" is not a sprite"},
        {bullet(kvl::NewStruct()),
         "<bullet_sprite> is the wrong datatype. It must be a sprite index or the name of a sprite (datatype=struct)"},
        {notStruct, "Child struct <body> must be a struct (datatype=number)"},
        {Styles("body", "font", 3),
         "Child struct property \"font\" must be the name of a font as a string (datatype=number, style=\"body\")"},
        {Styles("body", "font", "nofont"_k), "\"font\" property \"nofont\" is not a font (style=\"body\")"},
        {Styles("header1", "scale", "big"_k),
         "Child struct property \"scale\" must be a number (datatype=string, style=\"header1\")"},
        {Styles("italic", "italic", 1),
         "Child struct property \"italic\" must be <true> or <false> (datatype=number, style=\"italic\")"},
        {Styles("quote", "prefix", 1),
         "Child struct property \"prefix\" must be a string (datatype=number, style=\"quote\")"},
        {Styles("bold", "size", 2), "Child struct property <size> not permitted (style=bold)"},
    };
    kvl::Value kept = kvl::NewStruct();
    Call(kvl_Script_vorozera_markdown_set_styles, kept);
    for (const Fail& c : fails) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(ErrorOf(kvl_Script_vorozera_markdown_set_styles, c.styles), fatal(c.message));
        // Nothing is stored; the styles before stay.
        const kvl::Value stored = Stored();
        EXPECT_EQ(stored.AsObject(), kept.AsObject());
    }

    // Asked not to check, it stores anything.
    for (const Fail& c : fails) {
        EXPECT_TRUE(Call(kvl_Script_vorozera_markdown_set_styles, c.styles, true).AsBool());
        EXPECT_EQ(Stored(), c.styles);
    }
}

// Whether the bytes are well-formed UTF-8.
bool ValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const uint8_t b = uint8_t(s[i]);
        const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// The formatter over texts made of Markdown's marks, letters and characters
// of two to four bytes, cut and spliced at random from a fixed seed: every
// result is well-formed UTF-8 and holds no byte that neither its text nor the
// markup the formatter writes brings (a "~" left by an earlier, longer text
// must never come back).
TEST_F(VorozeraMarkdown, MutatedTextsGiveValidTextOfTheirOwnBytes) {
    std::string markup;
    for (const char* piece : {"[indent][/indent][region,][/region][scale,0.90][/scale][d#15198183][/color]",
                              "[i][b][bi][/i][/b][/bi][/font]- 0123456789.  "})
        markup += piece;
    Format(std::string(4096, '~') + "\n# ~ **~** [~](~) > ~");
    const char* const tokens[] = {"# ",  "## ", "#",    "> ",   "- ",   "* ", "1. ",  "2)",   "**",   "*",
                                  "_",   " _",  "\\",   "![",   "[",    "]",  "](",   "(",    ")",    "\n",
                                  "\r",  " ",   "ab",   "Z9",   ",",    "\xC3\xA9", "\xE4\xB8\xAD",
                                  "\xF0\x9F\x98\x80", "\\\xC3\xA9", "\\\xE4\xB8\xAD", "[x](y,z)", "[a](b"};
    std::mt19937 random(1141);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int count = int(random() % 24);
        for (int k = 0; k < count; ++k) text += tokens[random() % std::size(tokens)];
        const std::string out = Format(text);
        SCOPED_TRACE(text);
        ASSERT_TRUE(ValidUtf8(out)) << out;
        for (char c : out)
            ASSERT_TRUE(text.find(c) != std::string::npos || markup.find(c) != std::string::npos)
                << "byte " << int(uint8_t(c)) << " in " << out;
    }
}

}  // namespace
