// Sprite frames on the graphics floor: frames read back from pages, textures
// and owned page entries, and the boxes and masks built from bitmaps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx_fixture.h"
#include "runner/base/memory.h"
#include "runner/gfx/bitmap32.h"
#include "runner/gfx/sprite_frames.h"
#include "runner/gfx/texture_page.h"
#include "runner/sprite/sprite.h"
#include "runner/sprite/vector_data.h"

namespace {

class SpriteFramesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Texture_ResetTable();
        Sprite_Init();
        SpriteFrames_Install();
    }
    void TearDown() override {
        Sprite_FreeAll();
        Sprite_SetFrameReleaser(nullptr);
        Texture_FreeAll();
    }

    // A sprite that owns its frames: one bitmap per frame of w x h alphas
    // (the colour white).
    static CSprite* Owned(int32_t w, int32_t h, const std::vector<std::vector<uint8_t>>& alphas) {
        CSprite* s = Sprite_Get(Sprite_CreateNew(nullptr));
        s->width = w, s->height = h;
        s->numFrames = int32_t(alphas.size());
        s->bitmaps = static_cast<CBitmap32**>(KV_ALLOC(sizeof(CBitmap32*) * alphas.size(), true));
        s->bitmapCount = s->numFrames;
        for (size_t f = 0; f < alphas.size(); ++f) {
            s->bitmaps[f] = new CBitmap32(w, h, 0xFFFFFF);
            uint32_t* px = s->bitmaps[f]->GetData();
            for (size_t i = 0; i < alphas[f].size(); ++i) px[i] = uint32_t(alphas[f][i]) << 24 | 0xFFFFFF;
        }
        return s;
    }
    static std::vector<uint8_t> Mask(const CSprite* s, int32_t frame) {
        const SpriteMask& m = s->masks[frame];
        return std::vector<uint8_t>(m.bytes, m.bytes + m.size);
    }
};

TEST_F(SpriteFramesTest, ToleranceDecidesWhatIsSolid) {
    struct Case {
        int32_t tolerance;
        float left, right;
        uint8_t bits;
    } cases[] = {
        {0, 1, 3, 0xE0},    // alpha 1 is solid
        {128, 3, 3, 0x80},  // only the opaque pixel
        {255, 0, 0, 0x00},  // nothing is solid: the box collapses
        {256, 1, 3, 0xE0},  // only the low 8 bits count
    };
    for (const Case& c : cases) {
        CSprite* s = Owned(4, 2, {{0, 1, 128, 255, 0, 0, 0, 0}});
        Sprite_SetCollisionMask(s, true, SPRITE_BBOX_AUTOMATIC, 0, 0, 0, 0, 0, c.tolerance);
        EXPECT_FLOAT_EQ(s->bboxLeft, c.left) << c.tolerance;
        EXPECT_FLOAT_EQ(s->bboxRight, c.right) << c.tolerance;
        EXPECT_FLOAT_EQ(s->bboxTop, 0) << c.tolerance;
        EXPECT_FLOAT_EQ(s->bboxBottom, 0) << c.tolerance;
        ASSERT_TRUE(s->masksBuilt);
        EXPECT_EQ(Mask(s, 0), std::vector<uint8_t>{c.bits}) << c.tolerance;
    }
}

TEST_F(SpriteFramesTest, EllipseAndDiamondShapes) {
    CSprite* s = Owned(4, 4, {{}});
    Sprite_SetCollisionMask(s, true, SPRITE_BBOX_MANUAL, 0, 0, 3, 3, 2, 0);
    EXPECT_EQ(Mask(s, 0), (std::vector<uint8_t>{0x60, 0xF0, 0xF0, 0x60}));  // all but the corners
    // The diamond's edge pixels sum to exactly 1: only the middle four are inside.
    Sprite_SetCollisionMask(s, true, SPRITE_BBOX_MANUAL, 0, 0, 3, 3, 3, 0);
    EXPECT_EQ(Mask(s, 0), (std::vector<uint8_t>{0x00, 0x60, 0x60, 0x00}));
    // The rectangle shape makes no masks: the box alone decides.
    Sprite_SetCollisionMask(s, true, SPRITE_BBOX_MANUAL, -5, 1, 9, 2, 1, 0);
    EXPECT_FALSE(s->masksBuilt);
    EXPECT_FLOAT_EQ(s->bboxLeft, 0);
    EXPECT_FLOAT_EQ(s->bboxRight, 3);
    EXPECT_FLOAT_EQ(s->bboxTop, 1);
}

TEST_F(SpriteFramesTest, SeparateAndCombinedMasks) {
    const std::vector<std::vector<uint8_t>> frames = {
        {255, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 255, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 255}};
    CSprite* s = Owned(8, 1, frames);
    Sprite_SetCollisionMask(s, true, SPRITE_BBOX_FULL_IMAGE, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(Mask(s, 0), std::vector<uint8_t>{0x80});
    EXPECT_EQ(Mask(s, 1), std::vector<uint8_t>{0x20});
    EXPECT_EQ(Mask(s, 2), std::vector<uint8_t>{0x01});
    Sprite_SetCollisionMask(s, false, SPRITE_BBOX_FULL_IMAGE, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(Mask(s, 0), std::vector<uint8_t>{0x80});
    EXPECT_EQ(Mask(s, 1), std::vector<uint8_t>{0xA0});
    EXPECT_EQ(Mask(s, 2), std::vector<uint8_t>{0x81});
    // The default masks read every frame by itself, at any alpha.
    Sprite_BuildDefaultMasks(s);
    EXPECT_EQ(Mask(s, 1), std::vector<uint8_t>{0x20});
}

TEST_F(SpriteFramesTest, OwnedEntriesCoverTheirTexturesAndTrimOnce) {
    std::vector<uint8_t> alphas(16 * 8, 0);
    for (int y = 2; y <= 4; ++y)
        for (int x = 3; x <= 9; ++x) alphas[size_t(y) * 16 + size_t(x)] = 200;
    CSprite* s = Owned(16, 8, {alphas, std::vector<uint8_t>(16 * 8, 0)});
    Sprite_CreateTextures(s, false, false);
    ASSERT_EQ(s->textureCount, 2);
    ASSERT_GE(s->textures[0], 0);
    Sprite_CreateOwnPageEntries(s);
    ASSERT_TRUE(s->ownsPageEntries);
    const TexturePageEntry* e = s->pageEntries[0];
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(TPE_TextureId(*e), s->textures[0]);
    EXPECT_EQ(e->sourceWidth, 16);
    EXPECT_EQ(e->untrimmedHeight, 8);
    for (int pass = 0; pass < 2; ++pass) {
        Sprite_SetCollisionMask(s, true, SPRITE_BBOX_AUTOMATIC, 0, 0, 0, 0, 0, 0);
        EXPECT_EQ(e->sourceX, 3) << pass;
        EXPECT_EQ(e->sourceY, 2) << pass;
        EXPECT_EQ(e->sourceWidth, 7) << pass;
        EXPECT_EQ(e->targetHeight, 3) << pass;
        EXPECT_EQ(e->targetX, 3) << pass;
        EXPECT_EQ(e->untrimmedWidth, 16) << pass;
        // A frame with nothing opaque keeps its source and shrinks to one pixel.
        EXPECT_EQ(s->pageEntries[1]->sourceWidth, 16) << pass;
        EXPECT_EQ(s->pageEntries[1]->targetWidth, 1) << pass;
    }
    float bounds[4];
    Sprite_GetFrameBounds(s, 0, bounds);
    EXPECT_FLOAT_EQ(bounds[0], 3);
    EXPECT_FLOAT_EQ(bounds[2], 10);
    EXPECT_EQ(s->GetFrameTPE(-2), int64_t(reinterpret_cast<intptr_t>(s->pageEntries[0])));
}

TEST_F(SpriteFramesTest, PagesPastSixteenBitsGetNoEntry) {
    CSprite* s = Owned(2, 2, {{255, 255, 255, 255}});
    s->textures = static_cast<int32_t*>(KV_ALLOC(sizeof(int32_t), false));
    s->textures[0] = 0x10001;  // would wrap to page 1
    s->textureCount = 1;
    Sprite_CreateOwnPageEntries(s);
    EXPECT_EQ(s->pageEntries[0], nullptr);
    s->textures[0] = -1;
}

TEST_F(SpriteFramesTest, DataFileSpritesKeepTheirEntries) {
    TexturePageEntry entry{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0};
    CSprite* s = Owned(4, 4, {{}});
    s->pageEntries = static_cast<TexturePageEntry**>(KV_ALLOC(sizeof(void*), false));
    s->pageEntries[0] = &entry;
    s->pageEntryCount = 1;
    Sprite_CreateTextures(s, false, false);
    EXPECT_EQ(s->textureCount, 0);
    Sprite_CreateOwnPageEntries(s);
    EXPECT_EQ(s->pageEntries[0], &entry);
    Sprite_SetCollisionMask(s, true, SPRITE_BBOX_MANUAL, 0, 0, 3, 3, 2, 0);
    EXPECT_FALSE(s->masksBuilt);
}

// Frames read back from a page on a live device.
class SpriteFramesGLTest : public SpriteFramesTest {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(GfxTest_OpenGL(32, &why)) << why;
        SpriteFramesTest::SetUp();
    }
    void TearDown() override {
        SpriteFramesTest::TearDown();
        GfxTest_CloseGL();
    }
};

TEST_F(SpriteFramesGLTest, FramesComeBackAtTheirUntrimmedSize) {
    // A 32 x 32 page whose pixel (x, y) is R = x, G = y, opaque.
    std::vector<uint32_t> page(32 * 32);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) page[y * 32 + x] = 0xFF000000u | y << 8 | x;
    const int32_t id = Texture_CreateFromPixels(32, 32, page.data(), 32 * 32 * 4, 6, 0);
    struct Case {
        const char* what;
        TexturePageEntry entry;
        int32_t width, height;
        int32_t x0, y0, scale;
    } cases[] = {
        {"half-scale page", {0, 0, 32, 32, 0, 0, 64, 64, 64, 64, int16_t(id)}, 128, 128, 0, 0, 2},
        {"half-scale page, small frame", {0, 0, 32, 32, 0, 0, 64, 64, 32, 32, int16_t(id)}, 64, 64, 0, 0, 2},
        {"trimmed frame", {0, 0, 10, 10, 5, 7, 10, 10, 32, 32, int16_t(id)}, 32, 32, 5, 7, 1},
    };
    for (const Case& c : cases) {
        Sprite_Init();
        CSprite* s = Sprite_Get(Sprite_CreateNew(nullptr));
        TexturePageEntry entry = c.entry;
        s->numFrames = 1;
        s->pageEntries = static_cast<TexturePageEntry**>(KV_ALLOC(sizeof(void*), false));
        s->pageEntries[0] = &entry;
        s->pageEntryCount = 1;
        CBitmap32* b = GenerateBitmapDataForFrame(s, 0);
        ASSERT_NE(b, nullptr) << c.what;
        EXPECT_EQ(b->GetWidth(), c.width) << c.what;
        EXPECT_EQ(b->GetHeight(), c.height) << c.what;
        const uint32_t* px = b->GetData();
        const auto at = [&](int32_t x, int32_t y) { return px[size_t(y) * size_t(b->GetWidth()) + size_t(x)]; };
        // The page's red and green bytes come back as the words' red and green.
        const int32_t w = c.entry.targetWidth, h = c.entry.targetHeight;
        EXPECT_EQ(at(c.x0, c.y0), 0xFF000000u) << c.what;
        EXPECT_EQ(at(c.x0 + w - 1, c.y0 + h - 1), 0xFF000000u | uint32_t((w - 1) / c.scale) << 16 |
                                                      uint32_t((h - 1) / c.scale) << 8)
            << c.what;
        EXPECT_EQ(at(c.x0 + 3, c.y0 + 1), 0xFF000000u | uint32_t(3 / c.scale) << 16 | uint32_t(1 / c.scale) << 8)
            << c.what;
        if (c.x0 > 0) {
            EXPECT_EQ(at(c.x0 - 1, c.y0), 0u) << c.what;
        }
        if (c.width > w) {
            EXPECT_EQ(at(w, 0), 0u) << c.what;
        }
        delete b;
        // The sprite can own its frames from here on.
        ASSERT_TRUE(Sprite_GenerateBitmapDataAllFrames(s)) << c.what;
        EXPECT_EQ(s->bitmaps[0]->GetWidth(), c.width) << c.what;
    }
}

}  // namespace

// Vector art answers its own bounds: a kind-1 frame's timeline bounds, a
// kind-3 frame's shape, both stored as xmin, xmax, ymin, ymax and answered as
// left, top, right, bottom; a frame outside the art answers zeros.
TEST(SpriteFrameBounds, VectorSpritesAnswerTheirArtsBounds) {
    CSprite swf;
    swf.kind = SPRITE_KIND_VECTOR;
    swf.numFrames = 2;
    swf.vectorData = new VectorSpriteData;
    swf.vectorData->hasTimeline = true;
    swf.vectorData->timeline.frames.resize(1);  // fewer frames than the sprite says
    const float frame0[4] = {1, 9, 2, 8};
    std::memcpy(swf.vectorData->timeline.frames[0].bounds, frame0, sizeof frame0);

    CSprite svg;
    svg.kind = SPRITE_KIND_VECTOR_SVG;
    svg.numFrames = 3;
    svg.vectorData = new VectorSpriteData;
    svg.vectorData->shapes = {new VectorShape, new VectorShape};
    const float shape1[4] = {-4, 4, -3, 5};
    std::memcpy(svg.vectorData->shapes[1]->bounds, shape1, sizeof shape1);
    svg.vectorData->frameTable = {1, 7, 1};  // frame 1 names a shape that is not there

    const struct {
        const char* what;
        const CSprite* sprite;
        int32_t frame;
        float expected[4];
    } cases[] = {
        {"timeline frame", &swf, 0, {1, 2, 9, 8}},
        {"frame the timeline lacks", &swf, 1, {0, 0, 0, 0}},
        {"past the frame count", &swf, 2, {0, 0, 0, 0}},
        {"shape of the frame table", &svg, 2, {-4, -3, 4, 5}},
        {"shape index out of range", &svg, 1, {0, 0, 0, 0}},
        {"negative frame", &svg, -1, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        float got[4] = {7, 7, 7, 7};
        Sprite_GetFrameBounds(c.sprite, c.frame, got);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[i], c.expected[i]) << c.what << " [" << i << "]";
    }
}
