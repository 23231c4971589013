// FONT as the `font` and `glyph` directives write it, in the layout of each
// header version, read back with the test reader.
#include <gtest/gtest.h>

#include <string>

#include "wad_desc.h"
#include "wad_reader.h"
#include "wadkit.h"

namespace {

bool Build(const std::string& text, WadImage& game, std::string& error) {
    WadDescription desc;
    WadImage side;
    return WadDesc_Parse(text, ".", desc, error) && WadDesc_Build(desc, game, side, error);
}

TEST(WadFonts, DirectivesWriteEntriesOfTheHeadersLayout) {
    struct Case {
        int version;
        uint32_t glyphCountAt;
    } cases[] = {{17, 56}, {16, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string text = "header version=" + std::to_string(c.version) +
                                 " rooms=0\n"
                                 "font fnt_a display=\"Face\" size=-16 bold range=0x03010020 last=200 sheet=1 "
                                 "scale=2,0.5 ascender_offset=3 ascender=5 spread=4 line_height=20\n"
                                 "glyph 65 1,2,8,12 10 -1 yoffset=2\n"
                                 "glyph 86 11,2,8,12 10 0 kern=65:-2,84:-3\n"
                                 "font -\n"
                                 "page_entry 0\n"
                                 "page_entry 0 source=32,16,64,64\n";
        WadImage game;
        std::string error;
        ASSERT_TRUE(Build(text, game, error)) << error;
        CTestWad r(game.bytes);
        const std::vector<uint32_t> slots = r.List(r.Find("FONT").payload);
        ASSERT_EQ(slots.size(), 2u);
        EXPECT_EQ(slots[1], 0u);
        const uint32_t e = slots[0];
        EXPECT_EQ(r.Str(r.U32(e)), "fnt_a");
        EXPECT_EQ(r.Str(r.U32(e + 4)), "Face");
        if (c.version >= 17) {
            EXPECT_EQ(r.F32(e + 8), -16.0f);
        } else {
            EXPECT_EQ(r.U32(e + 8), uint32_t(-16));
        }
        EXPECT_EQ(r.U32(e + 12), 1u);
        EXPECT_EQ(r.U32(e + 16), 0u);
        EXPECT_EQ(r.U32(e + 20), 0x03010020u);
        EXPECT_EQ(r.U32(e + 24), 200u);
        // The sheet: the second page entry of the TPAG chunk written after it.
        const uint32_t tpag = r.Find("TPAG").payload;
        EXPECT_EQ(r.U32(e + 28), tpag + 4 + 8 + 22);
        EXPECT_EQ(r.F32(e + 32), 2.0f);
        EXPECT_EQ(r.F32(e + 36), 0.5f);
        if (c.version >= 17) {
            const uint32_t words[4] = {3, 5, 4, 20};  // ascender offset, ascender, spread, line height
            for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(r.U32(e + 40 + 4 * i), words[i]);
        }
        ASSERT_EQ(r.U32(e + c.glyphCountAt), 2u);
        const uint32_t a = r.U32(e + c.glyphCountAt + 4), v = r.U32(e + c.glyphCountAt + 8);
        const uint16_t aWords[9] = {65, 1, 2, 8, 12, 10, 0xFFFF, 2, 0};
        for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(r.U16(a + 2 * i), aWords[i]) << "A word " << i;
        EXPECT_EQ(r.U16(v), 86);
        ASSERT_EQ(r.U16(v + 16), 2);
        EXPECT_EQ(r.U16(v + 18), 65);
        EXPECT_EQ(r.U16(v + 20), uint16_t(-2));
        EXPECT_EQ(r.U16(v + 22), 84);
        EXPECT_EQ(r.U16(v + 24), uint16_t(-3));
    }
}

TEST(WadFonts, BadFontLinesNameTheirFault) {
    struct Case {
        const char* text;
        const char* fault;
    } cases[] = {
        {"glyph 65 0,0,8,8 10 0\n", "a glyph belongs to the font line before it"},
        {"font f\nglyph 65 0,0,8 10 0\n", "usage: glyph"},
        {"font f\nglyph 65 0,0,8,8 10 0 kern=65\n", "kern takes PREV:AMOUNT pairs"},
        {"font f sheet=0\n", "has a sheet but there is no page-entry chunk"},
        {"font f sheet=3\npage_entry 0\n", "names page entry 3 of 1"},
        {"font f colour=3\n", "usage: font"},
    };
    for (const Case& c : cases) {
        WadImage game;
        std::string error;
        EXPECT_FALSE(Build(c.text, game, error)) << c.text;
        EXPECT_NE(error.find(c.fault), std::string::npos) << c.text << ": " << error;
    }
}

}  // namespace
