// The texture chunks as wadkit writes them, read back with the test reader:
// TXTR records and where their images land (embedded, external, with mips),
// TPAG entries with any page value, EMBI names and the entries they point at,
// AUDO sound blocks.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "wad_desc.h"
#include "wad_reader.h"
#include "wadkit.h"

namespace {

TEST(WadTextures, PagesRecordTheirFieldsAndEmbeddedImagesLandInTheChunk) {
    CWadWriter w;
    WadTexturePage embedded;
    embedded.flags = 0;
    embedded.mipLevels = 4;
    embedded.groupFile = 2;
    embedded.data = std::vector<uint8_t>{'R', 'A', 'W', ' ', 9};  // odd length: the next image is realigned
    WadTexturePage external;
    external.width = 512;
    external.height = 256;
    external.groupFile = 3;
    WadTexturePage second;
    second.data = std::vector<uint8_t>{1, 2, 3, 4};
    WadTexturePage lying = external;
    lying.dataLength = 777;
    w.AddTexturePages({embedded, external, second, lying});
    const WadImage img = w.Build();
    CTestWad r(img.bytes);
    const CTestWad::Chunk c = r.Find("TXTR");
    ASSERT_EQ(r.U32(c.payload), 4u);

    struct Case {
        uint32_t flags, mips, length, width, height, group;
        std::vector<uint8_t> data;  // empty: external (data offset 0)
    };
    const Case cases[] = {
        {0, 4, 5, 0, 0, 2, *embedded.data},
        {1, 0, 0, 512, 256, 3, {}},
        {1, 0, 4, 0, 0, 0, *second.data},
        {1, 0, 777, 512, 256, 3, {}},
    };
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Case& k = cases[i];
        const uint32_t at = r.U32(c.payload + 4 + 4 * i);
        ASSERT_TRUE(at >= c.payload && at + 28 <= c.payload + c.length);
        EXPECT_EQ(r.U32(at), k.flags);
        EXPECT_EQ(r.U32(at + 4), k.mips);
        EXPECT_EQ(r.U32(at + 8), k.length);
        EXPECT_EQ(r.U32(at + 12), k.width);
        EXPECT_EQ(r.U32(at + 16), k.height);
        EXPECT_EQ(r.U32(at + 20), k.group);
        const uint32_t data = r.U32(at + 24);
        if (k.data.empty()) {
            EXPECT_EQ(data, 0u);
            continue;
        }
        EXPECT_EQ((data - c.payload) % 4, 0u);
        ASSERT_LE(data + k.data.size(), c.payload + c.length);
        for (size_t b = 0; b < k.data.size(); ++b) EXPECT_EQ(r.U8(data + b), k.data[b]) << b;
    }
}

// AUDO: a list of sound blocks {length, bytes}, 4-aligned, 0 for a missing one.
TEST(WadTextures, SoundBlocksKeepTheirLengthsAndBytesAlignedInTheChunk) {
    CWadWriter w;
    const std::vector<std::optional<std::vector<uint8_t>>> sounds = {
        std::vector<uint8_t>{'R', 'I', 'F', 'F', 1}, std::nullopt, std::vector<uint8_t>{}, std::vector<uint8_t>{7, 8}};
    w.AddAudio(sounds);
    const WadImage img = w.Build();
    CTestWad r(img.bytes);
    const CTestWad::Chunk c = r.Find("AUDO");
    ASSERT_EQ(r.U32(c.payload), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const uint32_t at = r.U32(c.payload + 4 + 4 * i);
        if (!sounds[i]) {
            EXPECT_EQ(at, 0u);
            continue;
        }
        EXPECT_EQ((at - c.payload) % 4, 0u);
        ASSERT_LE(at + 4 + sounds[i]->size(), c.payload + c.length);
        ASSERT_EQ(r.U32(at), sounds[i]->size());
        for (size_t b = 0; b < sounds[i]->size(); ++b) EXPECT_EQ(r.U8(at + 4 + b), (*sounds[i])[b]) << b;
    }
}

TEST(WadTextures, PageEntriesAreElevenSignedWordsAndEmbeddedImagesPointAtThem) {
    CWadWriter w;
    WadPageEntry a;
    a.sourceX = 1;
    a.sourceY = 2;
    a.sourceWidth = 3;
    a.sourceHeight = 4;
    a.targetX = 5;
    a.targetY = 6;
    a.targetWidth = 7;
    a.targetHeight = 8;
    a.untrimmedWidth = 9;
    a.untrimmedHeight = 10;
    a.page = 0;
    WadPageEntry outOfRange;
    outOfRange.page = -3;
    const uint32_t entries = w.AddPageEntries({a, outOfRange});
    w.AddEmbeddedImages({{"fallbacktexture", 1u}, {std::nullopt, std::nullopt}}, entries);
    w.AddEmbeddedImages({}, entries, 2);
    const WadImage img = w.Build();
    CTestWad r(img.bytes);

    const CTestWad::Chunk t = r.Find("TPAG");
    ASSERT_EQ(r.U32(t.payload), 2u);
    EXPECT_EQ(t.length, 4u + 8u + 44u);
    const uint32_t first = r.U32(t.payload + 4), second = r.U32(t.payload + 8);
    for (uint16_t f = 0; f < 10; ++f) EXPECT_EQ(r.U16(first + 2 * f), f + 1);
    EXPECT_EQ(r.U16(first + 20), 0);
    EXPECT_EQ(int16_t(r.U16(second + 20)), -3);
    EXPECT_EQ(second, first + 22);

    // Two EMBI chunks: the first with version 1, the second a version the runner refuses.
    const std::vector<CTestWad::Chunk> chunks = r.Walk();
    std::vector<CTestWad::Chunk> embi;
    for (const CTestWad::Chunk& c : chunks)
        if (c.tag == "EMBI") embi.push_back(c);
    ASSERT_EQ(embi.size(), 2u);
    const uint32_t e = embi[0].payload;
    EXPECT_EQ(r.U32(e), 1u);
    ASSERT_EQ(r.U32(e + 4), 2u);
    EXPECT_EQ(r.Str(r.U32(e + 8)), "fallbacktexture");
    EXPECT_EQ(r.U32(e + 12), second);
    EXPECT_EQ(r.U32(e + 16), 0u);
    EXPECT_EQ(r.U32(e + 20), 0u);
    EXPECT_EQ(r.U32(embi[1].payload), 2u);
    EXPECT_EQ(r.U32(embi[1].payload + 4), 0u);
}

TEST(WadTextures, AnEmbeddedImageNeedsAnEntryThatExists) {
    CWadWriter w;
    const uint32_t entries = w.AddPageEntries({WadPageEntry{}});
    EXPECT_THROW(w.AddEmbeddedImages({{"x", 1u}}, entries), std::runtime_error);
    EXPECT_THROW(w.AddEmbeddedImages({{"x", 0u}}, entries + 1), std::runtime_error);
}

// The description directives write the same chunks; the image of a page is
// a file beside the description.
TEST(WadTextures, DescriptionDirectivesWriteTheChunks) {
    const std::string text =
        "page_entry 0 source=1,2,3,4 target=5,6,7,8 size=9,10\n"
        "page_entry 7\n"
        "embedded_image fallbacktexture 1\n"
        "embedded_image - -\n"
        "texture_page file=sample_payload.txt flags=0 mips=2 group_file=5\n"
        "texture_page width=64 height=32\n";
    WadDescription desc;
    std::string error;
    ASSERT_TRUE(WadDesc_Parse(text, WADKIT_SAMPLE_DIR, desc, error)) << error;
    WadImage game, side;
    ASSERT_TRUE(WadDesc_Build(desc, game, side, error)) << error;
    CTestWad r(game.bytes);
    std::vector<std::string> tags;
    for (const CTestWad::Chunk& c : r.Walk()) tags.push_back(c.tag);
    EXPECT_EQ(tags, (std::vector<std::string>{"TPAG", "EMBI", "TXTR", "STRG"}));

    const uint32_t t = r.Find("TPAG").payload;
    ASSERT_EQ(r.U32(t), 2u);
    const uint32_t first = r.U32(t + 4);
    for (uint16_t f = 0; f < 10; ++f) EXPECT_EQ(r.U16(first + 2 * f), f + 1);
    EXPECT_EQ(r.U16(r.U32(t + 8) + 20), 7);

    const uint32_t e = r.Find("EMBI").payload;
    EXPECT_EQ(r.U32(e), 1u);
    ASSERT_EQ(r.U32(e + 4), 2u);
    EXPECT_EQ(r.Str(r.U32(e + 8)), "fallbacktexture");
    EXPECT_EQ(r.U32(e + 12), r.U32(t + 8));
    EXPECT_EQ(r.U32(e + 16), 0u);
    EXPECT_EQ(r.U32(e + 20), 0u);

    const uint32_t x = r.Find("TXTR").payload;
    ASSERT_EQ(r.U32(x), 2u);
    const uint32_t a = r.U32(x + 4), b = r.U32(x + 8);
    EXPECT_EQ(r.U32(a), 0u);
    EXPECT_EQ(r.U32(a + 4), 2u);
    EXPECT_GT(r.U32(a + 8), 0u);
    EXPECT_EQ(r.U32(a + 20), 5u);
    EXPECT_NE(r.U32(a + 24), 0u);
    EXPECT_EQ(r.U32(b + 12), 64u);
    EXPECT_EQ(r.U32(b + 16), 32u);
    EXPECT_EQ(r.U32(b + 24), 0u);

    struct Bad {
        const char* text;
        const char* expected;
    };
    for (const Bad& c : {Bad{"page_entry 40000", "out of range"}, Bad{"page_entry 0 size=1", "needs 2 numbers"},
                         Bad{"texture_page depth=3", "unknown texture_page key"},
                         Bad{"embedded_image a", "usage: embedded_image NAME ENTRY"},
                         Bad{"embedded_image a 0\npage_entry 0", "page_entry lines before them"},
                         Bad{"page_entry 0\nembedded_image a 1", "names page entry 1 of 1"},
                         Bad{"embedded_version 2\npage_entry 0", "page_entry lines before them"}}) {
        WadDescription d;
        std::string why;
        WadImage g, s;
        const bool ok = WadDesc_Parse(c.text, WADKIT_SAMPLE_DIR, d, why) && WadDesc_Build(d, g, s, why);
        EXPECT_FALSE(ok) << c.text;
        EXPECT_NE(why.find(c.expected), std::string::npos) << c.text << ": " << why;
    }
}

// Texture groups: the record's strings (0 when not given), the load type and
// four counted lists, empty ones included; page files beside the data file.
TEST(WadTextures, TextureGroupsAndPageFiles) {
    const std::string text =
        "texture_group Main dir=pages ext=.png type=1 textures=0,2 sprites=3 fonts=4,5,6 tilesets=7\n"
        "texture_group Bare\n"
        "texture_group_version 2\n"
        "page_file pages/Main_0.png file=sample_payload.txt\n"
        "page_file loose.png file=sample_payload.txt\n";
    WadDescription desc;
    std::string error;
    ASSERT_TRUE(WadDesc_Parse(text, WADKIT_SAMPLE_DIR, desc, error)) << error;
    WadImage game, side;
    ASSERT_TRUE(WadDesc_Build(desc, game, side, error)) << error;
    CTestWad r(game.bytes);
    const uint32_t t = r.Find("TGIN").payload;
    EXPECT_EQ(r.U32(t), 2u);
    ASSERT_EQ(r.U32(t + 4), 2u);
    const uint32_t main = r.U32(t + 8), bare = r.U32(t + 12);
    EXPECT_EQ(r.Str(r.U32(main)), "Main");
    EXPECT_EQ(r.Str(r.U32(main + 4)), "pages");
    EXPECT_EQ(r.Str(r.U32(main + 8)), ".png");
    EXPECT_EQ(r.U32(main + 12), 1u);
    const std::vector<std::vector<uint32_t>> lists = {{0, 2}, {3}, {4, 5, 6}, {7}};
    for (uint32_t l = 0; l < 4; ++l) {
        const uint32_t at = r.U32(main + 16 + 4 * l);
        ASSERT_EQ(r.U32(at), lists[l].size()) << l;
        for (uint32_t i = 0; i < lists[l].size(); ++i) EXPECT_EQ(r.U32(at + 4 + 4 * i), lists[l][i]) << l;
    }
    EXPECT_EQ(r.Str(r.U32(bare)), "Bare");
    EXPECT_EQ(r.U32(bare + 4), 0u);
    EXPECT_EQ(r.U32(bare + 8), 0u);
    EXPECT_EQ(r.U32(bare + 12), 0u);
    for (uint32_t l = 0; l < 4; ++l) EXPECT_EQ(r.U32(r.U32(bare + 16 + 4 * l)), 0u) << l;

    ASSERT_EQ(desc.besideFiles.size(), 2u);
    EXPECT_EQ(desc.besideFiles[0].first, "pages/Main_0.png");
    EXPECT_FALSE(desc.besideFiles[0].second.empty());
    EXPECT_EQ(desc.besideFiles[1].first, "loose.png");
    for (const char* bad : {"page_file ../up.png file=sample_payload.txt", "page_file /abs.png file=sample_payload.txt",
                            "page_file a/b/c.png file=sample_payload.txt", "page_file a/ file=sample_payload.txt",
                            "page_file a.png", "texture_group G depth=1"}) {
        WadDescription d;
        std::string why;
        EXPECT_FALSE(WadDesc_Parse(bad, WADKIT_SAMPLE_DIR, d, why)) << bad;
    }
}

}  // namespace
