// The SPRT chunk read into the sprite table, from files the writer made.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/base/console.h"
#include "runner/data/wad.h"
#include "runner/sprite/sprite.h"
#include "support/capture.h"
#include "wadkit.h"

namespace {

WadSprite EmptySlot() {
    WadSprite s;
    s.empty = true;
    return s;
}

// The entries of the file's TPAG chunk, as the page table would answer.
std::vector<uint8_t> g_image;
uint32_t g_tpag = 0, g_entries = 0;

TexturePageEntry* Resolve(uint32_t offset) {
    const uint32_t first = g_tpag + 4 + 4 * g_entries;
    if (offset < first || (offset - first) % 22 || (offset - first) / 22 >= g_entries) return nullptr;
    return reinterpret_cast<TexturePageEntry*>(g_image.data() + offset);
}

class SpriteLoadTest : public ::testing::Test {
protected:
    void SetUp() override { Sprite_Init(); }
    void TearDown() override {
        Sprite_Init();
        Wad_ResetError();
    }

    // Writes four page entries and the sprites, then loads the SPRT chunk.
    bool Load(const std::vector<WadSprite>& sprites) {
        CWadWriter w;
        const uint32_t tpag = w.AddPageEntries(std::vector<WadPageEntry>(4));
        w.AddSprites(sprites, tpag);
        const WadImage image = w.Build();
        g_image = image.bytes;
        g_tpag = image.Find("TPAG")->payload;
        g_entries = 4;
        sprt_ = *image.Find("SPRT");
        return Sprite_Load(g_image.data() + sprt_.payload, sprt_.length, g_image.data(), uint32_t(g_image.size()),
                           Resolve);
    }
    const TexturePageEntry* Entry(uint32_t i) const {
        return reinterpret_cast<const TexturePageEntry*>(g_image.data() + g_tpag + 4 + 4 * g_entries + 22 * i);
    }

    WadChunkInfo sprt_{};
};

WadSprite Bitmap(const char* name) {
    WadSprite s;
    s.name = name;
    s.width = 64, s.height = 32, s.originX = 0, s.originY = 0;
    s.bboxLeft = 2, s.bboxTop = 1, s.bboxRight = 11, s.bboxBottom = 3;  // 10 x 3
    s.collisionKind = 1;
    s.frames = {0, 1, std::nullopt, 3};
    return s;
}

TEST_F(SpriteLoadTest, EveryLayoutFindsItsFrames) {
    struct Case {
        const char* what;
        WadSprite::Layout layout;
        bool oldZero;
        int32_t version;
    } cases[] = {
        {"older layout", WadSprite::Layout::Old, false, 0},
        {"older layout, count at 60", WadSprite::Layout::Old, true, 0},
        {"newer layout, version 1", WadSprite::Layout::New, false, 1},
        {"newer layout, version 2", WadSprite::Layout::New, false, 2},
        {"newer layout, version 3", WadSprite::Layout::New, false, 3},
    };
    for (const Case& c : cases) {
        WadSprite s = Bitmap("spr_hero");
        s.layout = c.layout, s.oldZero = c.oldZero, s.version = c.version;
        s.masks = {std::vector<uint8_t>(6, 0xAA)};
        s.speed = 12.5f;
        ASSERT_TRUE(Load({s})) << c.what;
        const CSprite* sp = Sprite_Get(0);
        ASSERT_NE(sp, nullptr) << c.what;
        EXPECT_EQ(sp->numFrames, 4) << c.what;
        EXPECT_EQ(sp->pageEntries[0], Entry(0)) << c.what;
        EXPECT_EQ(sp->pageEntries[2], nullptr) << c.what;
        EXPECT_EQ(sp->pageEntries[3], Entry(3)) << c.what;
        EXPECT_EQ(sp->chunkMaskCount, 1) << c.what;
        EXPECT_FALSE(sp->perFrameMasks) << c.what;
        EXPECT_EQ(sp->cullRadius, 72) << c.what;
        EXPECT_TRUE(sp->fromDataFile) << c.what;
        EXPECT_FLOAT_EQ(sp->playbackSpeed, c.layout == WadSprite::Layout::New ? 12.5f : 30.0f) << c.what;
        EXPECT_STREQ(sp->name, "spr_hero") << c.what;
        EXPECT_EQ(Sprite_Find("spr_hero"), 0) << c.what;
    }
}

TEST_F(SpriteLoadTest, HeaderFieldsAndMasks) {
    WadSprite s = Bitmap("spr_box");
    s.originX = 5, s.originY = 6, s.bboxMode = 2, s.collisionKind = 2;
    s.transparent = false, s.smooth = true, s.preload = false;
    // Four masks of a 10 x 3 box: 2 bytes a row, 6 a mask, back to back.
    for (uint8_t i = 0; i < 4; ++i) s.masks.push_back({i, 0, 0, 0, 0, 0});
    ASSERT_TRUE(Load({EmptySlot(), s}));
    EXPECT_EQ(Sprite_TableSize(), 2);
    EXPECT_EQ(Sprite_DataFileCount(), 2);
    EXPECT_EQ(Sprite_Get(0), nullptr);
    const CSprite* sp = Sprite_Get(1);
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->index, 1);
    EXPECT_FLOAT_EQ(sp->bboxLeft, 2);
    EXPECT_FLOAT_EQ(sp->bboxTop, 1);
    EXPECT_FLOAT_EQ(sp->bboxRight, 11);
    EXPECT_FLOAT_EQ(sp->bboxBottom, 3);
    EXPECT_EQ(sp->originX, 5);
    EXPECT_EQ(sp->originY, 6);
    EXPECT_EQ(sp->bboxMode, 2);
    EXPECT_EQ(sp->collisionKind, 2);
    EXPECT_FALSE(sp->transparent);
    EXPECT_TRUE(sp->smooth);
    EXPECT_FALSE(sp->preload);
    EXPECT_TRUE(sp->perFrameMasks);
    for (int32_t f = 0; f < 4; ++f) EXPECT_EQ(sp->GetCollisionMask(f)[0], f) << f;
}

TEST_F(SpriteLoadTest, BlocksOfTheNewerLayout) {
    WadSprite s = Bitmap("spr_panel");
    s.sequence = std::vector<uint8_t>{1, 2, 3, 4};
    s.nineSlice = std::vector<int32_t>{8, 7, 6, 5, 1, 0, 1, 2, 3, 4};
    WadSprite older = s;
    older.name = "spr_v2";
    older.version = 2;
    ASSERT_TRUE(Load({s, older}));
    const CSprite* sp = Sprite_Get(0);
    ASSERT_NE(sp->nineSlice, nullptr);
    EXPECT_EQ(sp->nineSlice->left, 8);
    EXPECT_EQ(sp->nineSlice->top, 7);
    EXPECT_EQ(sp->nineSlice->right, 6);
    EXPECT_EQ(sp->nineSlice->bottom, 5);
    EXPECT_TRUE(sp->nineSlice->enabled);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sp->nineSlice->tileModes[i], i);
    ASSERT_NE(sp->sequence, nullptr);
    EXPECT_EQ(sp->sequence[0], 1);  // after the word the reader skips
    // Version 2 has the sequence and no nine-slice offset.
    EXPECT_EQ(Sprite_Get(1)->nineSlice, nullptr);
    EXPECT_NE(Sprite_Get(1)->sequence, nullptr);
}

TEST_F(SpriteLoadTest, VectorAndSkeletalSpritesAreRecognised) {
    const std::vector<WadVectorRect> square = {{0, 0, 8, 8, 0xFF0000FFu, false, 0}};
    WadSprite vector = Bitmap("spr_vec");
    vector.kind = 1, vector.vectorLead = 8, vector.payload = WadVectorBlob(WadVectorRects(false, 8, square));
    WadSprite oldVector = vector;
    oldVector.name = "spr_vec_old", oldVector.vectorLead = 7;
    oldVector.payload = WadVectorBlob(WadVectorRects(false, 7, square));
    WadSprite svg = Bitmap("spr_svg");
    svg.kind = 3, svg.vectorLead = 1, svg.payload = WadVectorBlob(WadVectorRects(true, 1, square));
    WadSprite skeleton = Bitmap("spr_bones");
    skeleton.kind = 2, skeleton.frames = {0}, skeleton.payload = {4, 0, 0, 0};  // format version 4
    WadSprite skeleton2 = skeleton;
    skeleton2.name = "spr_bones2";
    ConsoleCapture out;
    ASSERT_TRUE(Load({vector, oldVector, svg, skeleton, skeleton2}));
    EXPECT_EQ(Sprite_Get(0)->kind, SPRITE_KIND_VECTOR);
    EXPECT_EQ(Sprite_Get(0)->pageEntryCount, 4);
    EXPECT_EQ(Sprite_Get(1)->pageEntryCount, 0);  // no frame list before version 8
    EXPECT_EQ(Sprite_Get(2)->kind, SPRITE_KIND_VECTOR_SVG);
    EXPECT_EQ(Sprite_Get(2)->pageEntryCount, 4);
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_NE(Sprite_Get(i)->vectorData, nullptr) << i;
        EXPECT_EQ(Sprite_Get(i)->numFrames, 1) << i;
    }
    const CSprite* bones = Sprite_Get(3);
    EXPECT_EQ(bones->kind, SPRITE_KIND_SKELETAL);
    EXPECT_EQ(bones->numFrames, 2147483647);
    EXPECT_EQ(bones->GetFrameTPE(5), -1);  // past its one atlas page
    const std::string bar(77, '!');
    const std::string first = "Spine Error Detected: spr_bones - \n";
    // The second message carries the whole first one.
    const std::string second = "Spine Error Detected: spr_bones2 - " + first + "\n";
    EXPECT_EQ(out.all(), bar + "\n" + bar + "\n" + first + bar + "\n" + bar + "\n" + bar + "\n" + bar + "\n" + second +
                              bar + "\n" + bar + "\n");
    EXPECT_EQ(Sprite_SkeletalErrorText(), second);
}

TEST_F(SpriteLoadTest, BadChunksAreRefused) {
    WadSprite s = Bitmap("spr_bad");
    s.masks = {std::vector<uint8_t>(6, 0)};
    ASSERT_TRUE(Load({s}));
    const std::vector<uint8_t> good = g_image;
    const uint32_t entry = good[sprt_.payload + 4] | good[sprt_.payload + 5] << 8 | good[sprt_.payload + 6] << 16 |
                           uint32_t(good[sprt_.payload + 7]) << 24;
    const auto put = [](uint32_t at, uint32_t v) { std::memcpy(g_image.data() + at, &v, 4); };
    const uint32_t size = uint32_t(good.size());
    const uint32_t masks = entry + 84 + 4 + 16;  // after the four frames
    const uint32_t huge = 1u << 30, most = 0x7FFFFFFFu, least = 0x80000000u;
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> words;  // (offset, value) written over the good file
        uint32_t length;  // of the chunk given to the loader
    } cases[] = {
        {"count past the chunk", {{sprt_.payload, 1000}}, sprt_.length},
        {"entry outside the file", {{sprt_.payload + 4, size - 8}}, sprt_.length},
        {"name outside the file", {{entry, size + 10}}, sprt_.length},
        {"frame count past the file", {{entry + 80 + 4, 0x10000000}}, sprt_.length},
        {"frame not naming an entry", {{entry + 84 + 4, 3}}, sprt_.length},
        {"mask count past the file", {{masks, 5000}}, sprt_.length},
        {"nine-slice block outside", {{entry + 80, size - 4}}, sprt_.length},
        {"chunk cut before its count", {{sprt_.payload, 1}}, 3},
        // 2^30 x 2^30 box, 128 masks: 2^57 bytes each, whose product wraps to 0.
        {"more masks than frames, their size wrapping",
         {{entry + 4, huge}, {entry + 8, huge}, {entry + 12, 0}, {entry + 16, huge - 1}, {entry + 20, huge - 1},
          {entry + 24, 0}, {masks, 128}},
         sprt_.length},
        // Right - left + 1 is 2^32: no int holds the row size.
        {"a box wider than any int", {{entry + 12, least}, {entry + 16, most}}, sprt_.length},
        {"a box taller than any int", {{entry + 24, least}, {entry + 20, most}}, sprt_.length},
    };
    for (const Case& c : cases) {
        g_image = good;
        for (const auto& [at, value] : c.words) put(at, value);
        EXPECT_FALSE(Sprite_Load(g_image.data() + sprt_.payload, c.length, g_image.data(), size, Resolve)) << c.what;
        EXPECT_EQ(Sprite_TableSize(), 0) << c.what;
        Wad_ResetError();
    }
}

TEST_F(SpriteLoadTest, MaskSizesThatWrapAreRefused) {
    // 128 frames and 128 masks of a 2^30 x 2^30 box: 2^57 bytes each, 2^64 in
    // all, which 64 bits hold as 0. One byte of mask data follows.
    WadSprite s = Bitmap("spr_wrap");
    s.width = s.height = 1 << 30;
    s.bboxLeft = s.bboxTop = 0;
    s.bboxRight = s.bboxBottom = (1 << 30) - 1;
    s.frames.assign(128, std::nullopt);
    s.masks.assign(128, {});
    s.masks[0] = {0xFF};
    ConsoleCapture out;
    EXPECT_FALSE(Load({s}));
    EXPECT_EQ(Sprite_TableSize(), 0);
    EXPECT_NE(std::string(Wad_LastError()).find("the masks do not fit the data file"), std::string::npos)
        << Wad_LastError();
}

}  // namespace
