// Text on the recording device: the draw_text family's line breaking, the
// text elements' layout, measuring, the text state, the built-in font's
// table, and where glyph quads land.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "draw/draw_test_support.h"
#include "runner/base/memory.h"
#include "runner/draw/builtin_font.h"
#include "runner/draw/font.h"
#include "runner/draw/text.h"
#include "runner/gfx/texture_page.h"
#include "support/capture.h"

namespace {

// A font whose glyphs are 8 x 12 and advance 10 (the characters 32 to 127
// and U+4E2D), with a page of its own so that it draws.
CFontKV* MakeTestFont(int32_t shift = 10) {
    std::vector<uint16_t> chars;
    for (uint16_t c = 32; c < 128; ++c) chars.push_back(c);
    chars.push_back(0x4E2D);
    CFontKV* f = new CFontKV();
    f->glyphCount = int32_t(chars.size());
    f->glyphs = static_cast<FontGlyph**>(KV_ALLOC(sizeof(FontGlyph*) * chars.size(), false));
    f->ownsGlyphRecords = true;
    for (size_t i = 0; i < chars.size(); ++i) {
        FontGlyph* g = static_cast<FontGlyph*>(KV_ALLOC(sizeof(FontGlyph), true));
        g->ch = chars[i];
        g->x = int16_t(i % 16 * 12), g->y = int16_t(i / 16 * 14);
        g->w = 8, g->h = 12;
        g->shift = int16_t(shift);
        f->glyphs[i] = g;
    }
    f->lineHeight = 12;
    f->valid = true;
    return f;
}

std::vector<std::u32string> Lines(const TextLineList& l) {
    std::vector<std::u32string> out;
    for (const TextLine& line : l.lines) {
        std::u32string s;
        for (const uint32_t* p = l.Text(line); *p; ++p) s.push_back(char32_t(*p));
        out.push_back(s);
    }
    return out;
}

class TextTest : public DrawRecordTest {
protected:
    void SetUp() override {
        DrawRecordTest::SetUp();
        Texture_FreeAll();
        Font_Init();
        CFontKV* f = MakeTestFont();
        f->texturePage = Texture_CreateEmpty(192, 128, false, false, 6);
        ASSERT_GE(f->texturePage, 0);
        font_ = Font_Append(f, "fnt_test");
        Text_SetFont(font_);
        Graphics_Flush();
        Rec().ClearLog();
    }
    void TearDown() override {
        Graphics_Flush();
        Text_FreeDefaultFont();
        Font_Init();
        Texture_FreeAll();
        DrawRecordTest::TearDown();
    }
    int32_t font_ = -1;
    TextLineList lines_;
};

TEST_F(TextTest, BreakLinesAtNewlinesAndWidths) {
    struct Case {
        const char* what;
        const char* text;
        int32_t wrap;
        std::vector<std::u32string> lines;
    } cases[] = {
        {"CR LF is one break", "a\r\nb", -1, {U"a", U"b"}},
        {"LF CR is one break", "a\n\rb", -1, {U"a", U"b"}},
        {"two LFs leave an empty line", "a\n\nb", -1, {U"a", U"", U"b"}},
        {"two CRs leave an empty line", "a\r\rb", -1, {U"a", U"", U"b"}},
        {"CR LF then LF", "a\r\n\nb", -1, {U"a", U"", U"b"}},
        {"CR LF twice", "a\r\n\r\nb", -1, {U"a", U"", U"b"}},
        {"a final newline adds no line", "abc\n", -1, {U"abc"}},
        {"an empty text has no lines", "", -1, {}},
        {"UTF-8 decoded", "\xE4\xB8\xAD\xC3\xA9", -1, {U"\u4E2D\u00E9"}},
        {"the overflowing word moves down", "aaa bbb ccc", 75, {U"aaa bbb", U"ccc"}},
        {"a line ending exactly at the width keeps its word", "aaa bbb ccc", 70, {U"aaa bbb", U"ccc"}},
        {"a word longer than the width has a line of its own", "xx abcdefghijklmno yy", 100,
         {U"xx", U"abcdefghijklmno", U"yy"}},
        {"a single long word overflows", "abcdefghijklmno", 100, {U"abcdefghijklmno"}},
        {"leading spaces stay, trailing ones go", "   ab   ", 100, {U"   ab"}},
        {"newlines still break while wrapping", "ab\ncd ef", 100, {U"ab", U"cd ef"}},
        {"nothing fits: no line", "abc", 5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Text_BreakLines(c.text, c.wrap, &lines_);
        EXPECT_EQ(Lines(lines_), c.lines);
    }
    // A null text leaves the list as it was.
    Text_BreakLines(nullptr, -1, &lines_);
    EXPECT_EQ(lines_.Count(), 0);
}

TEST_F(TextTest, TextThatCannotFitIsReportedAndKeepsItsFirstLines) {
    ConsoleCapture log;
    Text_BreakLines("ab\ncd", 5, &lines_);
    EXPECT_EQ(lines_.Count(), 0);
    EXPECT_TRUE(log.contains("string \"ab\ncd\" with width 5 - unable to fit\ncallstack - \n")) << log.all();
    // Lines made before the text that cannot fit remain.
    Text_BreakLines("a\n\xE4\xB8\xAD", 9, &lines_);
    EXPECT_EQ(Lines(lines_), (std::vector<std::u32string>{U"a"}));
}

TEST_F(TextTest, SplitLinesWrapsAlignsAndJustifies) {
    struct Want {
        std::u32string text;
        float y, width, xOffset, wordSpacing;
        bool paragraphEnd;
        int32_t words;
    };
    struct Case {
        const char* what;
        const char* text;
        int32_t frameW, frameH, align;
        bool wrap;
        int32_t breakMode;
        float charSpacing, lineSpacing, paragraphSpacing;
        std::vector<Want> lines;
        float maxWidth, total;
    } cases[] = {
        {"two 60-pixel words in 100 pixels, justified", "aaaaaa bbbbbb", 100, 0, 3, true, 0, 0, 0, 0,
         {{U"aaaaaa", 0, 60, 0, 0, false, 1}, {U"bbbbbb", 12, 60, 0, 0, true, 1}}, 60, 24},
        {"justify spreads a line of two words", "aa bb cc dd", 75, 0, 3, true, 0, 0, 0, 0,
         {{U"aa bb", 0, 50, 0, 25, false, 2}, {U"cc dd", 12, 50, 0, 0, true, 2}}, 50, 24},
        {"centred in the frame, runs of spaces made one", "aa    bb", 100, 0, 1, true, 0, 0, 0, 0,
         {{U"aa bb", 0, 50, 25, 0, true, 2}}, 50, 12},
        {"right-aligned to the widest line without wrapping", "ab\nabcd", 0, 0, 2, false, 0, 0, 0, 0,
         {{U"ab", 0, 20, 20, 0, false, 0}, {U"abcd", 12, 40, 0, 0, true, 0}}, 40, 24},
        {"no paragraph spacing between unwrapped lines", "ab\ncd\nef", 0, 0, 0, false, 0, 0, 2, 5,
         {{U"ab", 0, 20, 0, 0, false, 0}, {U"cd", 14, 20, 0, 0, false, 0}, {U"ef", 28, 20, 0, 0, true, 0}}, 20, 40},
        {"paragraph spacing after wrapped paragraphs; a blank one takes its height", "ab\n   \ncd", 100, 0, 0,
         true, 0, 0, 2, 5, {{U"ab", 0, 20, 0, 0, true, 1}, {U"cd", 38, 20, 0, 0, true, 1}}, 20, 50},
        {"character spacing between characters, the last line measured again whole", "aa b", 100, 0, 0, true, 0, 2, 0, 0,
         {{U"aa b", 0, 46, 0, 0, true, 2}}, 46, 12},
        {"break mode 1 cuts a long word", "abcdefghij", 35, 0, 0, true, 1, 0, 0, 0,
         {{U"abc", 0, 30, 0, 0, false, 1},
          {U"def", 12, 30, 0, 0, false, 1},
          {U"ghi", 24, 30, 0, 0, false, 1},
          {U"j", 36, 10, 0, 0, true, 1}},
         30, 48},
        {"break mode 1 ends the line before a cut word", "ab abcdefghij", 55, 0, 0, true, 1, 0, 0, 0,
         {{U"ab", 0, 20, 0, 0, false, 1}, {U"abcde", 12, 50, 0, 0, false, 1}, {U"fghij", 24, 50, 0, 0, true, 1}}, 50,
         36},
        {"break mode 0 leaves a long word whole", "ab abcdefghij cd", 55, 0, 0, true, 0, 0, 0, 0,
         {{U"ab", 0, 20, 0, 0, false, 1}, {U"abcdefghij", 12, 100, 0, 0, false, 1}, {U"cd", 24, 20, 0, 0, true, 1}},
         100, 36},
        {"middle of the frame", "ab\ncd", 100, 100, 0x100, true, 0, 0, 0, 0,
         {{U"ab", 38, 20, 0, 0, true, 1}, {U"cd", 50, 20, 0, 0, true, 1}}, 20, 24},
        {"bottom of the frame", "ab\ncd", 100, 100, 0x200, true, 0, 0, 0, 0,
         {{U"ab", 76, 20, 0, 0, true, 1}, {U"cd", 88, 20, 0, 0, true, 1}}, 20, 24},
        {"a final break makes no empty paragraph", "ab\r\n", 100, 0, 0, true, 0, 0, 0, 0,
         {{U"ab", 0, 20, 0, 0, true, 1}}, 20, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float maxWidth = -1, total = -1;
        Text_SplitLines(c.text, &lines_, c.frameW, c.frameH, c.align, c.wrap, c.breakMode, c.charSpacing,
                        c.lineSpacing, c.paragraphSpacing, &maxWidth, &total);
        ASSERT_EQ(lines_.Count(), int32_t(c.lines.size()));
        const std::vector<std::u32string> texts = Lines(lines_);
        for (size_t i = 0; i < c.lines.size(); ++i) {
            SCOPED_TRACE(i);
            const TextLine& l = lines_.lines[i];
            const Want& w = c.lines[i];
            EXPECT_EQ(texts[i], w.text);
            EXPECT_FLOAT_EQ(l.y, w.y);
            EXPECT_FLOAT_EQ(l.width, w.width);
            EXPECT_FLOAT_EQ(l.xOffset, w.xOffset);
            EXPECT_FLOAT_EQ(l.wordSpacing, w.wordSpacing);
            EXPECT_EQ(l.paragraphEnd, w.paragraphEnd);
            EXPECT_EQ(l.wordCount, w.words);
        }
        EXPECT_FLOAT_EQ(maxWidth, c.maxWidth);
        EXPECT_FLOAT_EQ(total, c.total);
    }
}

TEST_F(TextTest, MeasuringFollowsTheLayout) {
    EXPECT_EQ(Text_MeasureString("", -1, -1), 0);
    EXPECT_EQ(Text_MeasureString("ab", -1, -1), 12);
    EXPECT_EQ(Text_MeasureString("ab\ncd\nef", -1, -1), 36);
    EXPECT_EQ(Text_MeasureString("ab\ncd\nef", 30, -1), 72);
    EXPECT_EQ(Text_MeasureString("aaa bbb ccc", -1, 75), 24);
    EXPECT_EQ(Text_MeasureStringExt("ab\nabcd", -1, -1, 0), 40);
    EXPECT_EQ(Text_MeasureStringExt("aaa bbb ccc", -1, 75, 0), 70);
    EXPECT_EQ(Text_MeasureStringExt("abcd", -1, -1, 2), 46);
    // In another font for its duration: the built-in font's 9-pixel cells.
    Text_SetFont(-1);
    float w = 0, h = 0;
    Text_MeasureInFont("abc\nde", font_, 0, 0, 0, &w, &h);
    EXPECT_FLOAT_EQ(w, 30);
    EXPECT_FLOAT_EQ(h, 24);
    EXPECT_EQ(Text_GetFont(), -1);
    Text_MeasureInFontExt("aaa bbb", font_, 35, true, 0, 0, 0, 0, &w, &h);
    EXPECT_FLOAT_EQ(w, 30);
    EXPECT_FLOAT_EQ(h, 24);
    EXPECT_EQ(Text_GetFont(), -1);
    EXPECT_EQ(Text_MeasureString("x", -1, -1), 21);
    EXPECT_EQ(Text_MeasureStringExt("abc", -1, -1, 0), 27);
}

TEST_F(TextTest, StateKeepsOnlyKnownValues) {
    struct Case {
        int32_t set, stored;
    } aligns[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {5, 0}, {-1, 0}};
    for (const Case& c : aligns) {
        Text_SetHAlign(c.set);
        Text_SetVAlign(c.set);
        EXPECT_EQ(Text_GetHAlign(), c.stored) << c.set;
        EXPECT_EQ(Text_GetVAlign(), c.stored) << c.set;
    }
    EXPECT_EQ(Text_GetFont(), font_);
    EXPECT_EQ(Text_EnsureFont(), Font_Get(font_));
    // A deleted font's number selects the built-in font.
    ASSERT_TRUE(Font_Delete(font_));
    EXPECT_EQ(Text_EnsureFont(), Text_BuiltinFont());
    Text_SetFont(font_);
    EXPECT_EQ(Text_GetFont(), -1);
    Text_SetFont(12345);
    EXPECT_EQ(Text_GetFont(), -1);
    Text_SetHAlign(2);
    Draw_SetColour(0x123456);
    Draw_ResetState();
    EXPECT_EQ(Text_GetHAlign(), 0);
    EXPECT_EQ(Text_GetVAlign(), 0);
    EXPECT_EQ(Draw_GetAlpha(), 1.0f);
}

// The built-in font: its description pinned, and a sheet whose glyph
// rectangles hold the glyphs' pixels and nothing outside them.
TEST_F(TextTest, BuiltinFontIsTheGeneratedSheet) {
    CFontKV* f = Text_BuiltinFont();
    EXPECT_STREQ(f->GetName(), "Roboto Mono");
    EXPECT_EQ(f->GetSize(), 11.0f);
    EXPECT_TRUE(f->IsBold());
    EXPECT_EQ(f->GetFirst(), 32);
    EXPECT_EQ(f->GetLast(), 127);
    EXPECT_EQ(f->charset, 1);
    EXPECT_EQ(f->antialias, 2);
    EXPECT_EQ(f->glyphCount, 96);
    EXPECT_EQ(f->lineHeight, 21);
    EXPECT_EQ(f->sheetWidth, 256);
    EXPECT_EQ(f->sheetHeight, 128);
    ASSERT_GE(f->TextureId(), 0);
    int32_t lowest = 99, highest = 0;
    for (int32_t i = 0; i < f->glyphCount; ++i) {
        const FontGlyph* g = f->glyphs[i];
        EXPECT_EQ(g->ch, 32 + i);
        EXPECT_EQ(g->shift, 9) << g->ch;
        EXPECT_EQ(g->kerningCount, 0);
        EXPECT_EQ(g->yoffset, 0);
        lowest = std::min<int32_t>(lowest, g->h);
        highest = std::max<int32_t>(highest, g->h);
        EXPECT_GE(g->x, 1);
        EXPECT_GE(g->y, 1);
        EXPECT_LE(g->x + g->w + 1, kBuiltinFontSheetWidth);
        EXPECT_LE(g->y + g->h + 1, kBuiltinFontSheetHeight);
    }
    EXPECT_EQ(lowest, 8);
    EXPECT_EQ(highest, 21);
    // The table as generated (char: x, y, w, h, offset).
    struct Row {
        uint16_t ch;
        int16_t x, y, w, h, offset;
    } rows[] = {{32, 2, 2, 9, 21, 0}, {33, 14, 2, 3, 17, 3}, {65, 97, 26, 9, 17, 0}, {103, 24, 73, 9, 20, 0},
                {126, 18, 96, 9, 14, 0}, {127, 30, 96, 9, 19, 0}};
    for (const Row& r : rows) {
        const FontGlyph* g = f->FindGlyph(r.ch, false);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ((std::vector<int>{g->x, g->y, g->w, g->h, g->offset}),
                  (std::vector<int>{r.x, r.y, r.w, r.h, r.offset}))
            << r.ch;
    }
    // Ink inside every rectangle but the space's, none in the gaps between them.
    std::vector<bool> inside(size_t(kBuiltinFontSheetWidth) * kBuiltinFontSheetHeight, false);
    for (const BuiltinFontGlyph& g : kBuiltinFontGlyphs) {
        int32_t ink = 0;
        for (int y = g.y; y < g.y + g.h; ++y)
            for (int x = g.x; x < g.x + g.w; ++x) {
                inside[size_t(y) * kBuiltinFontSheetWidth + size_t(x)] = true;
                ink += kBuiltinFontSheet[size_t(y) * kBuiltinFontSheetWidth + size_t(x)];
            }
        EXPECT_EQ(ink > 0, g.ch != 32) << g.ch;
    }
    for (size_t i = 0; i < inside.size(); ++i)
        if (!inside[i]) {
            ASSERT_EQ(kBuiltinFontSheet[i], 0) << "ink outside the glyphs at " << i;
        }
}

// The texture table emptied under the built-in font (as a test's or a game's
// shut-down does) takes its sheet: the font is made again and draws, and the
// page id its old sheet had, now another page's, is left alone.
TEST_F(TextTest, TheBuiltinFontOutlivesNoTextureTable) {
    const int32_t old = Text_BuiltinFont()->TextureId();
    Texture_FreeAll();
    std::vector<int32_t> others;
    while (others.empty() || others.back() < old) others.push_back(Texture_CreateEmpty(8, 8, false, false, 6));
    CFontKV* f = Text_BuiltinFont();
    EXPECT_GT(f->TextureId(), old) << "a sheet of its own, not the page that took the old id";
    Text_SetFont(-1);
    Text_Draw(0, 0, "A", -1, -1);
    EXPECT_EQ(Drawn().size(), 1u);
    Text_FreeDefaultFont();
    for (int32_t id : others) EXPECT_NE(Texture_GetRecord(id), nullptr) << id;
}

TEST_F(TextTest, GlyphQuadsLandAtThePenWithTheirInset) {
    Draw_SetColour(0x0000FF);
    Draw_SetAlpha(0.5f);
    Text_Draw(10, 20, "AB", -1, -1);
    std::vector<DrawnBatch> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(drawn[0].vertices.size(), 12u);
    const FontGlyph* a = Font_Get(font_)->FindGlyph('A', false);
    const std::vector<DrawnVertex>& v = drawn[0].vertices;
    // left = x + offset - 1 - inset, right = left + (w + 2) + 2 inset
    EXPECT_FLOAT_EQ(v[0].x, 10 - 1.5f);
    EXPECT_FLOAT_EQ(v[0].y, 20 - 1.5f);
    EXPECT_FLOAT_EQ(v[2].x, 10 - 1.5f + 11);
    EXPECT_FLOAT_EQ(v[2].y, 20 - 1.5f + 15);
    EXPECT_EQ(v[0].colour, 0x7F0000FFu);
    EXPECT_FLOAT_EQ(v[6].x, 20 - 1.5f);  // the second glyph one advance on
    // Texels from one outside the glyph, grown by the inset.
    EXPECT_FLOAT_EQ(v[0].u, (a->x - 1.5f) / 192);
    EXPECT_FLOAT_EQ(v[0].v, (a->y - 1.5f) / 128);
    EXPECT_FLOAT_EQ(v[2].u, (a->x + a->w + 1.5f) / 192);
    EXPECT_FLOAT_EQ(v[2].v, (a->y + a->h + 1.5f) / 128);
}

TEST_F(TextTest, AlignmentMovesLinesAndBlocks) {
    // Lines 7 pixels wide: centred they move left by 3.
    Font_Get(font_)->glyphs['n' - 32]->shift = 7;
    struct Case {
        const char* what;
        int32_t halign, valign;
        const char* text;
        float x, y;  // the first glyph's left and top, less its offset and inset
    } cases[] = {
        {"left, top", 0, 0, "n", 100, 50},
        {"centre: minus half the width, rounded toward zero", 1, 0, "n", 97, 50},
        {"right", 2, 0, "n", 93, 50},
        {"middle: half a line and half the other lines", 0, 1, "n\nn\nn", 100, 50 - 6 - 12},
        {"bottom", 0, 2, "n\nn", 100, 50 - 12 - 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Text_SetHAlign(c.halign);
        Text_SetVAlign(c.valign);
        Text_Draw(100, 50, c.text, -1, -1);
        const std::vector<DrawnBatch> drawn = Drawn();
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_FLOAT_EQ(drawn[0].vertices[0].x + 1.5f, c.x);
        EXPECT_FLOAT_EQ(drawn[0].vertices[0].y + 1.5f, c.y);
    }
    // The coloured variant places the middle by whole separations.
    Text_SetHAlign(0);
    Text_SetVAlign(1);
    Text_DrawColour(100, 50, "n\nn\nn", -1, -1, 0xFF, 0xFF, 0xFF, 0xFF, 1);
    const std::vector<DrawnBatch> drawn = Drawn();
    ASSERT_FALSE(drawn.empty());
    EXPECT_FLOAT_EQ(drawn[0].vertices[0].y + 1, 50 - 18);
}

TEST_F(TextTest, TurnedTextRunsAlongItsAngle) {
    struct Case {
        const char* what;
        float xscale, angle;
        float stepX, stepY;  // from the first glyph's first corner to the second's
    } cases[] = {
        {"unturned, twice as wide", 2, 0, 20, 0},
        {"a quarter turn reads upward", 2, 90, 0, -20},
        {"half a turn reads leftward", 1, 180, -10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Text_DrawTransformed(100, 50, "nn", -1, -1, c.xscale, 1, c.angle);
        const std::vector<DrawnBatch> drawn = Drawn();
        ASSERT_EQ(drawn.size(), 1u);
        ASSERT_EQ(drawn[0].vertices.size(), 12u);
        const DrawnVertex& a = drawn[0].vertices[0];
        const DrawnVertex& b = drawn[0].vertices[6];
        EXPECT_NEAR(b.x - a.x, c.stepX, 1e-3);
        EXPECT_NEAR(b.y - a.y, c.stepY, 1e-3);
        // The glyph's top edge is as long as its scaled quad, whichever way it runs.
        const DrawnVertex& topRight = drawn[0].vertices[1];
        EXPECT_NEAR(std::hypot(topRight.x - a.x, topRight.y - a.y), 10 * c.xscale, 1.5);
    }
}

TEST_F(TextTest, TextElementsSpaceWordsAndSitOnTheBaseline) {
    // "aa bb" justified over 75 pixels: the space widened by 25.
    Text_SplitLines("aa bb cc", &lines_, 75, 0, 3, true, 0, 0, 0, 0, nullptr, nullptr);
    ASSERT_EQ(lines_.Count(), 2);
    Font_Get(font_)->ascender = 9;
    Text_DrawTextElement(10, 20, lines_, 1, nullptr, false);
    std::vector<DrawnBatch> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    // Five glyphs drawn (the space has a glyph too): a, a, space, b, b on the first line.
    const std::vector<DrawnVertex>& v = drawn[0].vertices;
    ASSERT_GE(v.size(), 30u);
    const float a0 = v[0].x;
    EXPECT_FLOAT_EQ(v[6].x - a0, 11);                 // advance and character spacing
    EXPECT_FLOAT_EQ(v[18].x - a0, 11 + 11 + 11 + 25); // past the widened space
    EXPECT_FLOAT_EQ(v[0].y, 20 - 1.5f);
    // With the baseline flag the line drops by line height - ascender.
    Text_DrawTextElement(10, 20, lines_, 1, nullptr, true);
    drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FLOAT_EQ(drawn[0].vertices[0].y, 20 - 1.5f + 3);
}

}  // namespace
