// SPRT as the writer lays it out, read back with the test reader, and the
// `sprite` directive of description files.
#include <gtest/gtest.h>

#include "wad_desc.h"
#include "wad_reader.h"
#include "wadkit.h"

namespace {

WadSprite EmptySlot() {
    WadSprite s;
    s.empty = true;
    return s;
}

constexpr uint32_t kMinusOne = 0xFFFFFFFFu;

TEST(WadSprites, RecordsOfEveryLayout) {
    struct Case {
        const char* what;
        WadSprite::Layout layout;
        bool oldZero;
        int32_t version;
        uint32_t word56, framesAt;  // the word at 56 and where F stands
    } cases[] = {
        {"older", WadSprite::Layout::Old, false, 0, 2, 56},
        {"older with 0 at 56", WadSprite::Layout::Old, true, 0, 0, 60},
        {"newer 1", WadSprite::Layout::New, false, 1, kMinusOne, 76},
        {"newer 2", WadSprite::Layout::New, false, 2, kMinusOne, 80},
        {"newer 3", WadSprite::Layout::New, false, 3, kMinusOne, 84},
    };
    for (const Case& c : cases) {
        CWadWriter w;
        const uint32_t tpag = w.AddPageEntries(std::vector<WadPageEntry>(3));
        WadSprite s;
        s.name = "spr";
        s.width = 16, s.height = 8;
        s.bboxLeft = 1, s.bboxTop = 2, s.bboxRight = 10, s.bboxBottom = 4;
        s.layout = c.layout, s.oldZero = c.oldZero, s.version = c.version;
        s.frames = {2, std::nullopt};
        s.masks = {{1, 2, 3, 4, 5, 6}};
        w.AddSprites({EmptySlot(), s}, tpag);
        const WadImage image = w.Build();
        CTestWad r(image.bytes);
        const std::vector<uint32_t> slots = r.List(r.Find("SPRT").payload);
        ASSERT_EQ(slots.size(), 2u) << c.what;
        EXPECT_EQ(slots[0], 0u) << c.what;
        const uint32_t e = slots[1];
        EXPECT_EQ(r.Str(r.U32(e)), "spr") << c.what;
        // Box order: left, right, bottom, top.
        EXPECT_EQ(r.U32(e + 12), 1u) << c.what;
        EXPECT_EQ(r.U32(e + 16), 10u) << c.what;
        EXPECT_EQ(r.U32(e + 20), 4u) << c.what;
        EXPECT_EQ(r.U32(e + 24), 2u) << c.what;
        EXPECT_EQ(r.U32(e + 56), c.word56) << c.what;
        if (c.word56 == kMinusOne) {
            EXPECT_EQ(r.U32(e + 60), uint32_t(c.version)) << c.what;
        }
        const uint32_t f = e + c.framesAt;
        EXPECT_EQ(r.U32(f), 2u) << c.what;
        const uint32_t entries = r.Find("TPAG").payload + 4 + 4 * 3;
        EXPECT_EQ(r.U32(f + 4), entries + 2 * 22) << c.what;
        EXPECT_EQ(r.U32(f + 8), 0u) << c.what;
        EXPECT_EQ(r.U32(f + 12), 1u) << c.what;
        EXPECT_EQ(r.U8(f + 16), 1) << c.what;
        EXPECT_EQ(r.U8(f + 21), 6) << c.what;
    }
}

TEST(WadSprites, DirectiveWritesBlocksAndKinds) {
    const char* text =
        "page_entry 0 source=0,0,8,8\n"
        "sprite spr_panel size=32,32 bbox=0,0,31,31 origin=4,5 collision=2 frames=0,- "
        "nineslice=8,8,8,8,1,0,1,2,3,4 sequence=0a0b\n"
        "sprite -\n"
        "sprite spr_bones kind=2 frames=0 payload=04000000\n";
    WadDescription desc;
    std::string error;
    ASSERT_TRUE(WadDesc_Parse(text, ".", desc, error)) << error;
    WadImage game, side;
    ASSERT_TRUE(WadDesc_Build(desc, game, side, error)) << error;
    CTestWad r(game.bytes);
    const std::vector<uint32_t> slots = r.List(r.Find("SPRT").payload);
    ASSERT_EQ(slots.size(), 3u);
    const uint32_t e = slots[0];
    EXPECT_EQ(r.U32(e + 44), 2u);
    EXPECT_EQ(r.U32(e + 48), 4u);
    EXPECT_EQ(r.U32(e + 64), 0u);  // kind
    const uint32_t sequence = r.U32(e + 76), nine = r.U32(e + 80);
    EXPECT_EQ(r.U8(sequence + 4), 0x0a);
    const uint32_t words[10] = {8, 8, 8, 8, 1, 0, 1, 2, 3, 4};
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(r.U32(nine + 4 * i), words[i]);
    EXPECT_EQ(slots[1], 0u);
    const uint32_t bones = slots[2];
    EXPECT_EQ(r.U32(bones + 64), 2u);
    EXPECT_EQ(r.U32(bones + 84), 1u);       // one atlas page
    EXPECT_EQ(r.U32(bones + 92), 4u);       // the skeletal format version after it
    // A frame with no page entries to name is refused.
    WadDescription bad;
    EXPECT_FALSE(WadDesc_Parse("sprite s frames=0\n", ".", bad, error) && WadDesc_Build(bad, game, side, error));
}

}  // namespace
