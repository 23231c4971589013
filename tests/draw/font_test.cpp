// Fonts: the FONT chunk in both layouts read from files the writer made, a
// malformed chunk refused whole, the font table's numbering, glyph lookup
// with its U+25AF fallback, kerning and the measuring of a line.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runner/data/wad.h"
#include "runner/draw/font.h"
#include "runner/gfx/texture_page.h"
#include "wadkit.h"

namespace {

// The entries of the file's TPAG chunk, as the page table would answer.
std::vector<uint8_t> g_image;
uint32_t g_tpag = 0, g_entries = 0;

TexturePageEntry* Resolve(uint32_t offset) {
    const uint32_t first = g_tpag + 4 + 4 * g_entries;
    if (offset < first || (offset - first) % 22 || (offset - first) / 22 >= g_entries) return nullptr;
    return reinterpret_cast<TexturePageEntry*>(g_image.data() + offset);
}

WadGlyph Glyph(uint16_t ch, int16_t h, int16_t shift = 10, std::vector<std::pair<uint16_t, int16_t>> kerning = {}) {
    WadGlyph g;
    g.ch = ch;
    g.x = int16_t(ch % 16 * 12), g.y = 4, g.w = 8, g.h = h;
    g.shift = shift;
    g.kerning = std::move(kerning);
    return g;
}

class FontTest : public ::testing::Test {
protected:
    void SetUp() override { Font_Init(); }
    void TearDown() override {
        Font_Init();
        Wad_ResetError();
    }

    // Writes two page entries and the fonts in the layout of `version`, lets
    // `spoil` change the image, then loads the FONT chunk.
    bool Load(const std::vector<WadFont>& fonts, uint8_t version,
              const std::function<void(std::vector<uint8_t>&, uint32_t)>& spoil = nullptr) {
        CWadWriter w;
        w.SetVersion(version);
        WadPageEntry sheet;
        sheet.sourceX = 32, sheet.sourceY = 16, sheet.sourceWidth = 200, sheet.sourceHeight = 100;
        const uint32_t tpag = w.AddPageEntries({WadPageEntry{}, sheet});
        w.AddFonts(fonts, tpag);
        const WadImage image = w.Build();
        g_image = image.bytes;
        g_tpag = image.Find("TPAG")->payload;
        g_entries = 2;
        const WadChunkInfo font = *image.Find("FONT");
        if (spoil) spoil(g_image, font.payload);
        return Font_Load(g_image.data() + font.payload, font.length, g_image.data(), uint32_t(g_image.size()),
                         version, Resolve);
    }
};

uint32_t Get32(const std::vector<uint8_t>& b, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void Put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

TEST_F(FontTest, EntriesOfBothLayoutsFillTheirFonts) {
    struct Case {
        const char* what;
        uint8_t version;
        float size;
        uint32_t range;
        int32_t lineHeight, spread;
        std::vector<WadGlyph> glyphs;
        // expected
        float wantSize;
        int32_t wantFirst, wantCharset, wantAntialias, wantLineHeight, wantAscender, wantAscenderOffset;
        bool wantSDF;
    } cases[] = {
        {"a negative size, the range word's bytes, the line height computed", 17, -16.0f, 0x03010020, 0, 4,
         {Glyph('A', 10), Glyph('B', 14), Glyph('C', 12)}, 16.0f, 32, 1, 2, 14, 5, 3, true},
        {"a range word of 65 alone, the line height given", 17, 9.5f, 65, 30, 0, {Glyph('A', 10)}, 9.5f, 65, 0, 0, 30,
         5, 3, false},
        {"no glyphs keep line height 0", 17, 8.0f, 32, 0, 0, {}, 8.0f, 32, 0, 0, 0, 5, 3, false},
        {"version 16: an integer size, no ascender, no SDF", 16, 12.0f, 0x03010020, 0, 0,
         {Glyph('A', 10), Glyph('B', 21)}, 12.0f, 32, 1, 2, 21, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WadFont f;
        f.name = "fnt_test";
        f.displayName = "Face Name";
        f.size = c.size;
        f.bold = true;
        f.range = c.range;
        f.last = 200;
        f.sheet = 1;
        f.xscale = 2.0f, f.yscale = 0.5f;
        f.ascenderOffset = 3, f.ascender = 5;
        f.spread = c.spread;
        f.lineHeight = c.lineHeight;
        f.glyphs = c.glyphs;
        ASSERT_TRUE(Load({f}, c.version)) << Wad_LastError();
        CFontKV* font = Font_Get(0);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->GetSize(), c.wantSize);
        EXPECT_EQ(font->GetFirst(), c.wantFirst);
        EXPECT_EQ(font->charset, c.wantCharset);
        EXPECT_EQ(font->antialias, c.wantAntialias);
        EXPECT_EQ(font->GetLast(), 200);
        EXPECT_EQ(font->lineHeight, c.wantLineHeight);
        EXPECT_EQ(font->GetLineHeight(), int32_t(float(c.wantLineHeight) * 0.5f));
        EXPECT_EQ(font->ascender, c.wantAscender);
        EXPECT_EQ(font->ascenderOffset, c.wantAscenderOffset);
        EXPECT_EQ(font->IsSDF(), c.wantSDF);
        if (c.version < 17) {
            EXPECT_EQ(font->GetSDFSpread(), g_FontDefaultSDFSpread);
        }
        EXPECT_TRUE(font->IsBold());
        EXPECT_FALSE(font->IsItalic());
        EXPECT_STREQ(font->GetName(), "Face Name");
        EXPECT_STREQ(Font_GetName(0), "fnt_test");
        EXPECT_EQ(font->sheetWidth, 200);
        EXPECT_EQ(font->sheetHeight, 100);
        EXPECT_EQ(font->glyphCount, int32_t(c.glyphs.size()));
        // Glyph records are read in place from the data image.
        if (!c.glyphs.empty()) {
            const FontGlyph* a = font->FindGlyph('A', false);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->x, c.glyphs[0].x);
            EXPECT_EQ(a->h, c.glyphs[0].h);
            EXPECT_GE(reinterpret_cast<const uint8_t*>(a), g_image.data());
            EXPECT_LT(reinterpret_cast<const uint8_t*>(a), g_image.data() + g_image.size());
        }
    }
}

TEST_F(FontTest, EmptySlotsStayEmptyAndNamesFindFonts) {
    WadFont a, gap, b;
    a.name = "fnt_a";
    gap.empty = true;
    b.name = "fnt_b";
    ASSERT_TRUE(Load({a, gap, b}, 17)) << Wad_LastError();
    EXPECT_EQ(Font_Count(), 3);
    EXPECT_FALSE(Font_Exists(1));
    EXPECT_EQ(Font_FindByName("fnt_b"), 2);
    EXPECT_EQ(Font_FindByName("fnt_c"), -1);
    std::vector<int32_t> ids;
    Font_ListIndices(&ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 2}));
    // No sheet: no entry and no size.
    EXPECT_EQ(Font_Get(0)->sheetEntry, nullptr);
    EXPECT_EQ(Font_Get(0)->GetTextureHandle(), -1);
}

// Every offset and count is checked before anything is built; a bad chunk
// leaves no font behind.
TEST_F(FontTest, MalformedChunksAreRefusedWhole) {
    WadFont f;
    f.name = "fnt";
    f.glyphs = {Glyph('A', 10, 10, {{'V', -2}}), Glyph('B', 10)};
    // The first entry lies after the count and the one offset (v17 header 56 + count).
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&, uint32_t)> spoil;
    } cases[] = {
        {"an entry count beyond the chunk", [](auto& b, uint32_t p) { Put32(b, p, 0x40000000); }},
        {"an entry outside the chunk", [](auto& b, uint32_t p) { Put32(b, p + 4, uint32_t(b.size()) - 8); }},
        {"a name past the file", [](auto& b, uint32_t p) { Put32(b, Get32(b, p + 4), uint32_t(b.size())); }},
        {"a sheet that is no page entry", [](auto& b, uint32_t p) { Put32(b, Get32(b, p + 4) + 28, p); }},
        {"a glyph count beyond the chunk", [](auto& b, uint32_t p) { Put32(b, Get32(b, p + 4) + 56, 0x3FFFFFFF); }},
        {"a glyph outside the chunk", [](auto& b, uint32_t p) { Put32(b, Get32(b, p + 4) + 60, 8); }},
        {"kerning pairs past the chunk",
         [](auto& b, uint32_t p) {
             const uint32_t glyph = Get32(b, Get32(b, p + 4) + 64);  // the second glyph, last in the chunk
             b[glyph + 16] = 0xFF;
             b[glyph + 17] = 0x7F;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Wad_ResetError();
        EXPECT_FALSE(Load({f}, 17, c.spoil));
        EXPECT_NE(std::string(Wad_LastError()).find("FONT chunk"), std::string::npos) << Wad_LastError();
        EXPECT_EQ(Font_Count(), 0);
    }
    Wad_ResetError();
    EXPECT_TRUE(Load({f}, 17)) << "the unspoilt file loads";
}

TEST_F(FontTest, DeletedSlotsKeepTheirNumbers) {
    for (int i = 0; i < 5; ++i) Font_Append(new CFontKV(), ("fnt_" + std::to_string(i)).c_str());
    EXPECT_TRUE(Font_Delete(2));
    EXPECT_FALSE(Font_Delete(2));
    EXPECT_FALSE(Font_Delete(7));
    EXPECT_EQ(Font_Count(), 5);
    EXPECT_FALSE(Font_Exists(2));
    EXPECT_EQ(Font_Get(2), nullptr);
    EXPECT_STREQ(Font_GetName(2), "<undefined>");
    EXPECT_STREQ(Font_GetName(-1), "<undefined>");
    EXPECT_EQ(Font_FindByName("fnt_2"), -1);
    EXPECT_EQ(Font_Append(new CFontKV(), "fnt_new"), 5);
    EXPECT_TRUE(Font_Replace(4, new CFontKV(), "fnt_other"));
    EXPECT_STREQ(Font_GetName(4), "fnt_other");
    EXPECT_FALSE(Font_Replace(9, new CFontKV(), "fnt_none"));
}

// A font of glyphs held in memory for the lookup and measuring cases.
struct MemoryFont {
    std::vector<std::vector<uint8_t>> records;
    std::vector<FontGlyph*> table;
    CFontKV font;

    explicit MemoryFont(const std::vector<WadGlyph>& glyphs) {
        for (const WadGlyph& g : glyphs) {
            std::vector<uint8_t> r(FontGlyph::Bytes(uint32_t(g.kerning.size())));
            FontGlyph* fg = reinterpret_cast<FontGlyph*>(r.data());
            fg->ch = g.ch, fg->x = g.x, fg->y = g.y, fg->w = g.w, fg->h = g.h;
            fg->shift = g.shift, fg->offset = g.offset, fg->yoffset = g.yoffset;
            fg->kerningCount = uint16_t(g.kerning.size());
            for (size_t k = 0; k < g.kerning.size(); ++k)
                fg->Kerning()[k] = KerningPair{g.kerning[k].first, g.kerning[k].second};
            records.push_back(std::move(r));
        }
        for (auto& r : records) table.push_back(reinterpret_cast<FontGlyph*>(r.data()));
        font.glyphs = table.data();
        font.glyphCount = int32_t(table.size());
    }
    ~MemoryFont() { font.glyphs = nullptr, font.glyphCount = 0; }
};

TEST_F(FontTest, MissingCharactersFallBackToTheBoxGlyph) {
    MemoryFont withBox({Glyph('A', 10), Glyph('C', 10), Glyph(0x25AF, 12, 7)});
    MemoryFont without({Glyph('A', 10), Glyph('C', 10)});
    MemoryFont empty({});
    EXPECT_EQ(withBox.font.FindGlyph('C', false)->ch, 'C');
    EXPECT_EQ(withBox.font.FindGlyph('B', false)->ch, 0x25AF);
    EXPECT_EQ(withBox.font.FindGlyph(0x4E2D, false)->ch, 0x25AF);
    EXPECT_EQ(without.font.FindGlyph('B', false), nullptr);
    EXPECT_EQ(without.font.FindGlyph(0x25AF, false), nullptr);
    EXPECT_EQ(empty.font.FindGlyph('A', false), nullptr);
    // A missing character measures as the box, or as nothing without one.
    const uint32_t abc[] = {'A', 'B', 'C', 0};
    EXPECT_EQ(withBox.font.StringWidth(abc, 0), 27);
    EXPECT_EQ(without.font.StringWidth(abc, 0), 20);
    EXPECT_EQ(without.font.GetShift('B'), 0);
}

TEST_F(FontTest, KerningAndSpacingMeasureLines) {
    // V follows A 2 pixels closer; both advance 10.
    MemoryFont m({Glyph('A', 10), Glyph('V', 10, 10, {{'A', -2}, {'T', -3}})});
    CFontKV& f = m.font;
    const uint32_t av[] = {'A', 'V', 0};
    const uint32_t va[] = {'V', 'A', 0};
    const uint32_t empty[] = {0};
    struct Case {
        const uint32_t* s;
        float xscale, spacing;
        int32_t width;
    } cases[] = {
        {av, 1, 0, 18}, {av, 1, 3, 21}, {va, 1, 0, 20}, {av, 2, 0, 36}, {av, 1.5f, 0.5f, 27}, {empty, 1, 3, 0},
        {nullptr, 1, 3, 0},
    };
    for (const Case& c : cases) {
        f.xscale = c.xscale;
        EXPECT_EQ(f.StringWidth(c.s, c.spacing), c.width) << c.xscale << " " << c.spacing;
    }
    f.xscale = 1;
    EXPECT_EQ(f.GetAdvance('A', 'V'), 8);
    EXPECT_EQ(f.GetAdvance('T', 'V'), 7);
    EXPECT_EQ(f.GetAdvance(-1, 'V'), 10);
    EXPECT_EQ(f.GetShift('V'), 10);
    // Unrounded prefixes, spacing only between characters.
    EXPECT_FLOAT_EQ(f.PrefixWidth(av, 2, 3), 21);
    EXPECT_FLOAT_EQ(f.PrefixWidth(av, 1, 3), 10);
    EXPECT_FLOAT_EQ(f.PrefixWidth(av, 5, 0), 18);
    EXPECT_FLOAT_EQ(f.PrefixWidth(av, 0, 3), 0);
    f.xscale = 0.75f;
    EXPECT_FLOAT_EQ(f.PrefixWidth(av, 2, 0), 13.5f);
    EXPECT_EQ(Text_WideLength(av), 2);
    EXPECT_EQ(Text_WideLength(nullptr), 0);
}

}  // namespace
