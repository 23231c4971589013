// The sprite record and table: names, frames, boxes and masks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "runner/base/support.h"
#include "runner/data/game_header.h"
#include "runner/sprite/sprite.h"

namespace {

class SpriteTest : public ::testing::Test {
protected:
    void SetUp() override { Sprite_Init(); }
    void TearDown() override {
        Sprite_FreeAll();
        g_GameOptions.flags = 0;
    }
};

CSprite* Made(int32_t width, int32_t height, int32_t ox, int32_t oy, float l, float t, float r, float b) {
    auto* s = new CSprite();
    s->width = width, s->height = height, s->originX = ox, s->originY = oy;
    s->bboxLeft = l, s->bboxTop = t, s->bboxRight = r, s->bboxBottom = b;
    s->numFrames = 1;
    return s;
}

TEST_F(SpriteTest, NamesFollowTheNewSpriteRuleAndAreNeverReused) {
    const int32_t a = Sprite_CreateNew(nullptr), b = Sprite_CreateNew(nullptr);
    EXPECT_STREQ(Sprite_GetName(a), ("__newsprite" + std::to_string(a)).c_str());
    EXPECT_STREQ(Sprite_GetName(b), ("__newsprite" + std::to_string(a + 1)).c_str());
    EXPECT_TRUE(Sprite_Delete(a));
    EXPECT_FALSE(Sprite_Delete(a));
    const int32_t c = Sprite_CreateNew(nullptr);
    EXPECT_EQ(c, a + 2);
    EXPECT_STREQ(Sprite_GetName(c), ("__newsprite" + std::to_string(a + 2)).c_str());
    EXPECT_STREQ(Sprite_GetName(a), "<undefined>");
    EXPECT_STREQ(Sprite_GetName(-1), "<undefined>");
    EXPECT_EQ(Sprite_Get(Sprite_TableSize()), nullptr);
    EXPECT_EQ(Sprite_Find(("__newsprite" + std::to_string(a)).c_str()), -1);
    EXPECT_EQ(Sprite_Find(Sprite_GetName(b)), b);
    EXPECT_EQ(Sprite_Count(), 2);
    int32_t list[4];
    EXPECT_EQ(Sprite_ListIndices(list, 4), 2);
    EXPECT_EQ(list[0], b);
    EXPECT_EQ(list[1], c);
}

TEST_F(SpriteTest, NamesOfTheSameHashStayApart) {
    // Two names whose 31-bit hashes agree: a lookup must not take one for the other.
    std::unordered_map<uint32_t, std::string> seen;
    std::string first, second;
    for (int i = 0; second.empty(); ++i) {
        const std::string name = "spr" + std::to_string(i);
        const uint32_t h = MurmurHash3_32(name.data(), name.size(), 0) & 0x7FFFFFFFu;
        auto [it, fresh] = seen.emplace(h, name);
        if (!fresh) first = it->second, second = name;
    }
    const int32_t a = Sprite_CreateNew(first.c_str());
    EXPECT_EQ(Sprite_Find(second.c_str()), -1);
    const int32_t b = Sprite_CreateNew(second.c_str());
    EXPECT_EQ(Sprite_Find(first.c_str()), a);
    EXPECT_EQ(Sprite_Find(second.c_str()), b);
    // Deleting one leaves the other's entry in place.
    Sprite_Delete(a);
    EXPECT_EQ(Sprite_Find(first.c_str()), -1);
    EXPECT_EQ(Sprite_Find(second.c_str()), b);
}

TEST_F(SpriteTest, ManyNamesGrowTheMapAndSurviveRemovals) {
    const auto name = [](int i) {
        static char text[16];
        std::snprintf(text, sizeof text, "n%d", i);
        return text;
    };
    for (int i = 0; i < 200; ++i) Sprite_CreateNew(name(i));
    for (int i = 0; i < 200; i += 2) Sprite_Delete(i);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(Sprite_Find(name(i)), i % 2 ? i : -1) << i;
}

TEST_F(SpriteTest, FramesWrapBothWays) {
    CSprite* s = Sprite_Get(Sprite_Add(Made(8, 8, 0, 0, 0, 0, 7, 7)));
    s->numFrames = 4;
    EXPECT_EQ(s->WrapFrame(-1), 3);
    EXPECT_EQ(s->WrapFrame(5.7), 1);
    EXPECT_EQ(s->WrapFrame(-0.5), 3);
    EXPECT_EQ(s->WrapFrame(1e12 + 2), 2);
    EXPECT_EQ(s->WrapFrame(std::nan("")), 0);
    // Infinities draw the first frame as NaN does; 1e300 is finite and wraps.
    EXPECT_EQ(s->WrapFrame(INFINITY), 0);
    EXPECT_EQ(s->WrapFrame(-INFINITY), 0);
    EXPECT_EQ(s->WrapFrameTruncated(-INFINITY), 0);
    EXPECT_EQ(s->WrapFrame(1e300), int32_t(std::fmod(1e300, 4.0)));
    // Without an entry array the frame's texture id stands for the entry.
    s->textures = new int32_t[4]{10, 11, 12, 13};
    s->textureCount = 4;
    EXPECT_EQ(s->GetFrameTPE(-1), 13);
    s->kind = SPRITE_KIND_VECTOR;
    EXPECT_EQ(s->GetFrameTPE(0), -1);
    delete[] s->textures;
    s->textures = nullptr, s->textureCount = 0;
}

TEST_F(SpriteTest, CullRadiusIsTheFarthestCornerRoundedUp) {
    CSprite* s = Made(64, 32, 0, 0, 0, 0, 63, 31);
    s->ComputeCullRadius();
    EXPECT_EQ(s->cullRadius, 72);
    s->originX = 32, s->originY = 16;
    s->ComputeCullRadius();
    EXPECT_EQ(s->cullRadius, 36);  // sqrt(32² + 16²) = 35.78
    delete s;
}

TEST_F(SpriteTest, ScaledBoundingBox) {
    struct Case {
        const char* what;
        bool rounded;
        float xscale, yscale;
        float left, top, right, bottom;
    } cases[] = {
        {"mirrored", false, -2, 2, -32, -32, 32, 32},
        {"mirrored, rounded collisions", true, -2, 2, -32, -32, 31, 31},
        {"plain", false, 1, 1, -16, -16, 16, 16},
        {"flipped", false, 1, -0.5f, -16, -8, 16, 8},
    };
    CSprite* s = Made(32, 32, 16, 16, 0, 0, 31, 31);
    for (const Case& c : cases) {
        g_GameOptions.flags = c.rounded ? uint64_t(OPTION_COLLISION_BOX_PLUS_ONE) : 0;
        float box[4];
        s->GetScaledBBox(box, c.xscale, c.yscale);
        EXPECT_FLOAT_EQ(box[0], c.left) << c.what;
        EXPECT_FLOAT_EQ(box[1], c.top) << c.what;
        EXPECT_FLOAT_EQ(box[2], c.right) << c.what;
        EXPECT_FLOAT_EQ(box[3], c.bottom) << c.what;
    }
    delete s;
}

TEST_F(SpriteTest, NineSliceBoxKeepsItsBordersAtPixelSize) {
    CSprite* s = Made(100, 20, 0, 0, 0, 0, 89, 19);
    auto* n = new CNineSliceData();
    n->left = n->right = 10;
    n->enabled = true;
    s->SetNineSlice(n);
    float box[4];
    s->GetScaledBBox(box, 2, 1);
    EXPECT_FLOAT_EQ(box[0], 0);
    EXPECT_FLOAT_EQ(box[2], 190);
    // A box over the whole frame scales with the drawn size.
    s->bboxRight = 99;
    s->GetScaledBBox(box, 2, 1);
    EXPECT_FLOAT_EQ(box[2], 200);
    // Disabled settings leave the plain box.
    n->enabled = false;
    s->bboxRight = 89;
    s->GetScaledBBox(box, 2, 1);
    EXPECT_FLOAT_EQ(box[2], 180);
    delete s;
}

TEST_F(SpriteTest, MaskBitsRunFromTheTopBitOfEachByte) {
    // A 10 x 3 box: rows of 2 bytes; pixel (left + 9, top) is bit 6 of byte 1.
    CSprite* s = Made(20, 10, 0, 0, 4, 2, 13, 4);
    ASSERT_EQ(s->MaskRowBytes(), 2);
    ASSERT_EQ(s->MaskRows(), 3);
    uint8_t mask[6] = {0, 0x40, 0, 0, 0x80, 0};
    EXPECT_TRUE(s->MaskTestPoint(13, 2, mask, 1, 1, false));
    EXPECT_FALSE(s->MaskTestPoint(12, 2, mask, 1, 1, false));
    EXPECT_TRUE(s->MaskTestPoint(4, 4, mask, 1, 1, false));
    EXPECT_FALSE(s->MaskTestPoint(14, 2, mask, 1, 1, false));  // right of the box
    EXPECT_TRUE(s->MaskTestPoint(4.9f, 4.9f, mask, 1, 1, false));
    EXPECT_TRUE(s->MaskTestPoint(1, 1, nullptr, 1, 1, false));  // no mask: solid
    delete s;
}

TEST_F(SpriteTest, FramesPickTheirMasks) {
    CSprite* s = Made(8, 1, 0, 0, 0, 0, 7, 0);
    s->numFrames = 4;
    const uint8_t chunk[2] = {0x80, 0x01};
    s->chunkMasks = chunk;
    s->chunkMaskCount = 2;
    s->perFrameMasks = true;
    EXPECT_EQ(s->GetCollisionMask(3), chunk + 1);
    EXPECT_EQ(s->GetCollisionMask(-2), chunk);
    s->perFrameMasks = false;
    EXPECT_EQ(s->GetCollisionMask(3), chunk);
    // A placed instance: frame 1's mask is solid only in its last column.
    s->perFrameMasks = true;
    EXPECT_TRUE(s->CollisionPoint(1, 100, 50, 1, 1, 0, 107.5f, 50.2f));
    EXPECT_FALSE(s->CollisionPoint(1, 100, 50, 1, 1, 0, 100.5f, 50.2f));
    EXPECT_TRUE(s->CollisionPoint(0, 100, 50, 1, 1, 0, 100.5f, 50.2f));
    // Mirrored: the first column lands left of the position.
    EXPECT_TRUE(s->CollisionPoint(0, 100, 50, -1, 1, 0, 99.5f, 50.2f));
    // Rotated a quarter turn (counter-clockwise on screen): the row runs upwards.
    EXPECT_TRUE(s->CollisionPoint(1, 100, 50, 1, 1, 90, 100.5f, 42.5f));
    // Legacy: whole pixels, the position taken as the pixel's centre.
    EXPECT_TRUE(s->CollisionPointLegacy(0, 100, 50, 1, 1, 0, 100, 50));
    EXPECT_FALSE(s->CollisionPointLegacy(0, 100, 50, 1, 1, 0, 101, 50));
    s->chunkMasks = nullptr;
    delete s;
}

TEST_F(SpriteTest, NineSliceMasksHideAndRepeatTheirRegions) {
    // 30 wide, borders 10: drawn at scale 3 the centre repeats 7 times.
    CSprite* s = Made(30, 1, 0, 0, 0, 0, 29, 0);
    s->numFrames = 1;
    uint8_t mask[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    auto* n = new CNineSliceData();
    n->left = n->right = 10;
    n->enabled = true;
    n->tileModes[NINESLICE_CENTRE] = NINESLICE_BLANK;
    s->SetNineSlice(n);
    // Local units: the left border spans [0, 10/3), the centre to 30 - 10/3.
    EXPECT_TRUE(s->MaskTestPoint(5, 0, mask, 3, 1, false));   // first centre tile
    EXPECT_FALSE(s->MaskTestPoint(9, 0, mask, 3, 1, false));  // a later repeat
    n->tileModes[NINESLICE_CENTRE] = NINESLICE_HIDE;
    EXPECT_FALSE(s->MaskTestPoint(5, 0, mask, 3, 1, false));
    EXPECT_TRUE(s->MaskTestPoint(1, 0, mask, 3, 1, false));  // the corner stays
    delete s;
}

}  // namespace
