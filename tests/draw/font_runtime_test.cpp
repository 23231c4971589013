// Fonts made at run time: FreeType fonts read from a packaged TrueType file,
// their glyph cache on the recording device, and fonts made from sprites.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "draw/draw_test_support.h"
#include "runner/base/file_read.h"
#include "runner/base/memory.h"
#include "runner/draw/font.h"
#include "runner/draw/font_runtime.h"
#include "runner/draw/glyph_cache.h"
#include "runner/gfx/device.h"
#include "runner/gfx/texture_page.h"
#include "runner/sprite/sprite.h"
#include "support/capture.h"

namespace {

constexpr const char* kDejaVuFolder = "/usr/share/fonts/truetype/dejavu/";

// The game's folder of these tests: the packaged fonts' folder.
char* ReadFromDejaVu(const char* name, uint32_t* size) {
    if (std::strchr(name, '/')) return nullptr;
    return File_ReadWhole((std::string(kDejaVuFolder) + name).c_str(), 64u << 20, true, size);
}

class FontRuntime : public DrawRecordTest {
protected:
    void SetUp() override {
        DrawRecordTest::SetUp();
        FontRuntime_Install();
        Font_SetFileReaders({nullptr, ReadFromDejaVu});
        GlyphCache_SetFrameCounter(&frame);
        Font_Init();
        g_FontTexturePageSize = 1024;
        g_FontAddAntialias = true;
    }
    void TearDown() override {
        Font_Shutdown();
        // The pages fonts made, as shutdown frees them.
        Texture_FreeAll();
        Sprite_FreeAll();
        Sprite_Init();
        GlyphCache_SetFrameCounter(nullptr);
        Font_SetFileReaders({});
        SystemFont_SetFolders({"/usr/share/fonts/", "/usr/local/share/fonts/"});
        Graphics_SetDeviceReleaseHook(nullptr);
        DrawRecordTest::TearDown();
    }
    // A font of the packaged sans face; fails the test when it cannot be made.
    CFontKV* AddSans(float size, int32_t* number = nullptr) {
        const int32_t n = Font_AddFromFile("DejaVuSans.ttf", size, false, false, 32, 127);
        if (number) *number = n;
        CFontKV* f = Font_Get(n);
        EXPECT_NE(f, nullptr);
        return f;
    }
    // A texture pixel's alpha.
    static uint8_t Alpha(const CFontKV* f, int32_t x, int32_t y) {
        const GR_Texture* t = Texture_GetRecord(f->texturePage)->texture;
        return t->pixelStore[(size_t(y) * size_t(t->width) + size_t(x)) * 4 + 3];
    }

    int64_t frame = 100;
};

TEST_F(FontRuntime, AddFromFileReadsTheFaceButRendersNothing) {
    const int32_t before = Font_Count();
    int32_t number = -1;
    CFontKV* f = AddSans(16, &number);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(number, before);
    EXPECT_STREQ(Font_GetName(number), ("__newfont" + std::to_string(number)).c_str());
    EXPECT_STREQ(f->GetName(), "DejaVuSans.ttf");
    EXPECT_TRUE(f->IsFreeType());
    EXPECT_EQ(f->antialias, 3);
    EXPECT_EQ(f->texelInset, 0.0f);
    EXPECT_GT(f->last, 255) << "the character map gives the last character";
    EXPECT_GT(f->lineHeight, 16);
    for (int32_t i = 1; i < f->glyphCount; ++i) ASSERT_LE(f->glyphs[i - 1]->ch, f->glyphs[i]->ch);
    // Nothing is rendered before a glyph is drawn.
    const FontGlyph* a = f->FindGlyph('A', false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->x, -1);
    EXPECT_EQ(a->y, -1);
    EXPECT_GT(a->w, 0);
    EXPECT_GT(a->shift, 0);
    EXPECT_GT(f->GetShift(' '), 0);
    // The face's 'kern' table: V after A moves closer.
    EXPECT_LT(f->FindGlyph('V', false)->KerningFor('A'), 0);
    const uint32_t av[] = {'A', 'V', 0};
    EXPECT_LT(f->StringWidth(av, 0), f->GetShift('A') + f->GetShift('V'));
    const TexturePage* page = Texture_GetRecord(f->texturePage);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->texture, nullptr);
    EXPECT_EQ(page->texture->width, 1024) << "thousands of glyphs keep the full page";
    EXPECT_EQ(Alpha(f, 10, 10), 0);
}

TEST_F(FontRuntime, AMissingFileLeavesNoSlot) {
    Font_AddFromFile("DejaVuSans.ttf", 12, false, false, 32, 127);
    const int32_t before = Font_Count();
    ConsoleCapture log;
    EXPECT_EQ(Font_AddFromFile("NoSuchFont.ttf", 12, false, false, 32, 127), -1);
    EXPECT_EQ(Font_AddFromFile("../dejavu/DejaVuSans.ttf", 12, false, false, 32, 127), -1);
    EXPECT_EQ(Font_Count(), before);
    EXPECT_NE(log.all().find("FreeType :: unable to find font file NoSuchFont.ttf"), std::string::npos);
    // A path leaving the system font folders is not followed.
    EXPECT_EQ(Font_AddFromFile("/usr/share/fonts/truetype/dejavu/../../../../etc/hostname", 12, false, false, 32, 127),
              -1);
    // A file that is no font is refused by FreeType, and leaves no slot either.
    SystemFont_SetFolders({"/etc/"});
    EXPECT_EQ(Font_AddFromFile("hostname", 12, false, false, 32, 127), -1);
    EXPECT_NE(log.all().find(":: Unable to open font file hostname"), std::string::npos);
    EXPECT_EQ(Font_Count(), before);
}

TEST_F(FontRuntime, PageSideHalvesWhileItOffersMoreThanFourCellsPerGlyph) {
    const struct {
        int32_t start, cw, ch, glyphs, side;
    } cases[] = {
        {1024, 20, 24, 3000, 1024},  // 2184 cells for 12000 wanted
        {1024, 20, 24, 100, 256},    // 136 cells for 400
        {1024, 20, 24, 1, 32},       // 2 cells for 4
        {2048, 0, 24, 10, 2048},     // no estimate, no halving
    };
    for (const auto& c : cases)
        EXPECT_EQ(GlyphCache_PageSide(c.start, c.cw, c.ch, c.glyphs), c.side) << c.glyphs << " glyphs";
}

TEST_F(FontRuntime, GlyphsAreRenderedOnFirstDrawAndStampedEachLookup) {
    CFontKV* f = AddSans(24);
    ASSERT_NE(f, nullptr);
    Rec().ClearLog();
    FontGlyph* g = f->FindGlyph('O', true);
    ASSERT_NE(g, nullptr);
    ASSERT_GE(g->x, 2);
    ASSERT_GE(g->y, 2);
    EXPECT_GT(g->h, 0);
    // Coverage of the ring of the O lies inside its cell, white where drawn.
    int32_t covered = 0;
    for (int32_t y = g->y; y < g->y + g->h; ++y)
        for (int32_t x = g->x; x < g->x + g->w; ++x) covered += Alpha(f, x, y) > 128;
    EXPECT_GT(covered, 20);
    EXPECT_EQ(Alpha(f, g->x - 1, g->y - 1), 0) << "the gutter stays clear";
    // A second lookup renders nothing again; it only stamps the cell.
    const int16_t x = g->x, y = g->y;
    frame = 101;
    EXPECT_EQ(f->FindGlyph('O', true), g);
    EXPECT_EQ(g->x, x);
    EXPECT_EQ(g->y, y);
    EXPECT_EQ(f->glyphCache->head->glyph, g);
    EXPECT_EQ(f->glyphCache->head->lastUse, 101);
    // A lookup without caching renders nothing.
    EXPECT_EQ(f->FindGlyph('Q', false)->x, -1);
}

// More distinct glyphs in one frame than the page has cells: every reuse of a
// cell drawn this frame flushes the batch first, which still samples it; a
// cell last used in an earlier frame is reused without a flush.
TEST_F(FontRuntime, ReusingACellOfThisFrameFlushesTheBatchFirst) {
    g_FontTexturePageSize = 64;
    CFontKV* f = AddSans(20);
    ASSERT_NE(f, nullptr);
    GR_Texture* page = Texture_GetRecord(f->texturePage)->texture;
    ASSERT_EQ(page->width, 64);
    FontGlyph* first = f->FindGlyph('W', true);
    ASSERT_NE(first, nullptr);
    const int32_t cells = f->glyphCache->cellCount;
    ASSERT_GE(cells, 1);
    ASSERT_LT(cells, 20);
    // A quad of the first glyph waits in the batch.
    ASSERT_NE(Graphics_AllocVerts(kPrim_TriangleList, page, sizeof(VertexPCT), 6), nullptr);
    Rec().ClearLog();
    const int64_t flushes = GlyphCache_EvictionFlushes();
    const char32_t* text = U"ABCDEFGHIJKLMNOPQRSTUV";
    int32_t i = 0;
    for (; i < cells; ++i) f->FindGlyph(int32_t(text[i]), true);
    EXPECT_EQ(first->x, -1) << "the first glyph's cell was reused";
    EXPECT_GE(GlyphCache_EvictionFlushes() - flushes, 1);
    EXPECT_EQ(Count(kRecord_Draw), 1) << "the waiting quad was drawn before its cell changed";
    // The next frame reuses cells without flushing.
    frame = 101;
    const int64_t before = GlyphCache_EvictionFlushes();
    for (int32_t k = 0; k < cells; ++k) f->FindGlyph(int32_t(text[i + (k % 2)]), true);
    f->FindGlyph('W', true);
    EXPECT_EQ(GlyphCache_EvictionFlushes(), before);
    EXPECT_GE(first->x, 0);
}

// A script's page size beyond what the device takes gives the largest page it takes.
TEST_F(FontRuntime, APageIsNoLargerThanTheDeviceTakes) {
    g_FontTexturePageSize = 1 << 30;
    CFontKV* f = AddSans(12);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Texture_GetRecord(f->texturePage)->texture->width, GR_MaxTextureSize());
}

TEST_F(FontRuntime, AGlyphLargerThanThePageIsReportedAndNotDrawn) {
    g_FontTexturePageSize = 16;
    CFontKV* f = AddSans(40);
    ASSERT_NE(f, nullptr);
    ConsoleCapture log;
    FontGlyph* g = f->FindGlyph('M', true);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->x, -1);
    EXPECT_NE(log.all().find("ERROR: Font cache too small for font glyph - cache size is 16x16"), std::string::npos);
    // Its outline told so: nothing was rendered (a large glyph's bitmap and
    // distance field cost seconds, again at every lookup).
    EXPECT_EQ(f->glyphCache->face->glyph->bitmap.buffer, nullptr);
    EXPECT_EQ(f->glyphCache->cellWidth, -1) << "the cells keep their size";
}

TEST_F(FontRuntime, WithoutAntialiasingGlyphsAreMono) {
    g_FontAddAntialias = false;
    CFontKV* f = AddSans(18);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->antialias, 0);
    const FontGlyph* g = f->FindGlyph('e', true);
    ASSERT_GE(g->x, 0);
    for (int32_t y = g->y; y < g->y + g->h; ++y)
        for (int32_t x = g->x; x < g->x + g->w; ++x) {
            const uint8_t a = Alpha(f, x, y);
            ASSERT_TRUE(a == 0 || a == 255) << x << "," << y;
        }
}

TEST_F(FontRuntime, SDFAndSpreadChangesEvictTheCachedGlyphs) {
    CFontKV* f = AddSans(24);
    ASSERT_NE(f, nullptr);
    FontGlyph* g = f->FindGlyph('a', true);
    ASSERT_GE(g->x, 0);
    const int16_t coverageWidth = g->w;
    Font_SetSDFSpread(f, 4);  // no SDF: the glyph stays
    EXPECT_GE(g->x, 0);
    EXPECT_EQ(f->GetSDFSpread(), 4);
    Font_SetSDF(f, true);
    EXPECT_TRUE(f->IsSDF());
    EXPECT_EQ(g->x, -1);
    f->FindGlyph('a', true);
    ASSERT_GE(g->x, 0);
    EXPECT_GT(g->w, coverageWidth) << "a distance field reaches beyond the outline";
    Font_SetSDFSpread(f, 4);  // unchanged: the glyph stays
    EXPECT_GE(g->x, 0);
    Font_SetSDFSpread(f, 6);
    EXPECT_EQ(g->x, -1);
}

// ---- system fonts ---------------------------------------------------------------------------

TEST_F(FontRuntime, SystemFontsComeOnlyFromTheConfiguredFolders) {
    SystemFont_SetFolders({"/usr/share/fonts"});
    const struct {
        const char* name;
        bool found;
    } cases[] = {
        {"truetype/dejavu/DejaVuSans.ttf", true},
        {"truetype/dejavu/DejaVuSans", true},  // ".ttf" added
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", true},
        {"truetype/dejavu/../dejavu/DejaVuSans.ttf", false},
        {"/usr/share/fonts/../fonts/truetype/dejavu/DejaVuSans.ttf", false},
        {"../../../etc/hostname", false},
        {"/etc/hostname", false},
        {"/usr/share/fontsX/truetype/dejavu/DejaVuSans.ttf", false},
        {"truetype/dejavu", false},  // a folder is no file
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemFont_Exists(c.name), c.found) << c.name;
    Font_SetFileReaders({});
    EXPECT_GE(Font_AddFromFile("truetype/dejavu/DejaVuSansMono.ttf", 12, false, false, 32, 127), 0);
    EXPECT_EQ(Font_AddFromFile("/etc/hostname", 12, false, false, 32, 127), -1);
}

// ---- sprite fonts ---------------------------------------------------------------------------

class SpriteFonts : public FontRuntime {
protected:
    // A sprite of `frames` frames of 16 x 20 whose frame i is trimmed to i + 3 pixels wide at x = 1.
    int32_t MakeSprite(int32_t frames, const char* name) {
        CSprite* s = new CSprite();
        s->numFrames = frames;
        s->width = 16;
        s->height = 20;
        s->pageEntryCount = frames;
        s->pageEntries = static_cast<TexturePageEntry**>(KV_ALLOC(sizeof(TexturePageEntry*) * size_t(frames), true));
        for (int32_t i = 0; i < frames; ++i) {
            TexturePageEntry& e = entries[size_t(i)];
            e = {};
            e.targetX = 1;
            e.targetWidth = int16_t(i + 3);
            e.targetHeight = 20;
            s->pageEntries[i] = &e;
        }
        return Sprite_Add(s, name);
    }
    TexturePageEntry entries[16];
};

TEST_F(SpriteFonts, CharactersFromFirstWithAnAddedSpace) {
    const int32_t sprite = MakeSprite(10, "spr_digits");
    const int32_t n = Font_AddSprite(sprite, '0', true, 2);
    CFontKV* f = Font_Get(n);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->GetName(), "spr_digits");
    EXPECT_EQ(f->spriteIndex, sprite);
    ASSERT_EQ(f->glyphCount, 11);
    EXPECT_EQ(f->glyphs[0]->ch, ' ');
    EXPECT_EQ(f->glyphs[0]->shift, 12 + 2) << "the widest frame, 9 + 3, and the separation";
    for (int32_t i = 0; i < 10; ++i) {
        const FontGlyph* g = f->FindGlyph('0' + i, false);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->w, i) << "the frame";
        EXPECT_EQ(g->shift, i + 3 + 2);
        EXPECT_EQ(g->offset, -1);
        EXPECT_EQ(g->h, 20);
    }
    EXPECT_EQ(f->lineHeight, 20);
    EXPECT_EQ(f->first, ' ');
    // Not proportional: every frame is the sprite's width.
    CFontKV* fixed = Font_Get(Font_AddSprite(sprite, '0', false, 0));
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->FindGlyph('7', false)->shift, 16);
    EXPECT_EQ(fixed->FindGlyph('7', false)->offset, 0);
}

TEST_F(SpriteFonts, MoreCharactersThanFramesKeepsTheFirstOnes) {
    const int32_t sprite = MakeSprite(3, "spr_three");
    CFontKV* f = Font_Get(Font_AddSpriteExt(sprite, "abcde", false, 0));
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->glyphCount, 4);
    EXPECT_NE(f->FindGlyph('c', false), nullptr);
    EXPECT_EQ(f->FindGlyph('d', false), nullptr);
    EXPECT_EQ(f->FindGlyph(' ', false)->shift, 16);
    // A space given among the characters is taken as it is, with no space added.
    CFontKV* spaced = Font_Get(Font_AddSpriteExt(sprite, "a b", false, 0));
    ASSERT_NE(spaced, nullptr);
    EXPECT_EQ(spaced->glyphCount, 3);
    EXPECT_EQ(spaced->FindGlyph(' ', false)->w, 1);
}

TEST_F(SpriteFonts, ReplacingKeepsTheNumberAndTheName) {
    const int32_t sprite = MakeSprite(3, "spr_three");
    const int32_t n = Font_AddSpriteExt(sprite, "abc", false, 0);
    ASSERT_GE(n, 0);
    const std::string name = Font_GetName(n);
    const int32_t count = Font_Count();
    EXPECT_TRUE(Font_ReplaceSpriteExt(n, sprite, "xyz", false, 0));
    EXPECT_EQ(Font_Count(), count);
    EXPECT_EQ(Font_GetName(n), name);
    EXPECT_NE(Font_Get(n)->FindGlyph('y', false), nullptr);
    EXPECT_EQ(Font_Get(n)->FindGlyph('a', false), nullptr);
    EXPECT_FALSE(Font_ReplaceSprite(count, sprite, 'a', false, 0)) << "out of range";
    // A sprite without frames makes no font, and the slot keeps its font.
    const int32_t empty = Sprite_CreateNew("spr_empty");
    EXPECT_EQ(Font_AddSprite(empty, 'a', false, 0), -1);
    EXPECT_FALSE(Font_ReplaceSprite(n, empty, 'a', false, 0));
    EXPECT_NE(Font_Get(n)->FindGlyph('y', false), nullptr);
    EXPECT_EQ(Font_Count(), count);
}

}  // namespace

// ---- the raw 'kern' table -------------------------------------------------------------------

namespace {

void Put16(std::vector<uint8_t>* b, uint32_t v) {
    b->push_back(uint8_t(v >> 8));
    b->push_back(uint8_t(v));
}
// A subtable of `pairs` pairs (left i + 1, right 2i + 1, value -10i), with
// its length and pair count as given (-1: the true ones).
void Subtable(std::vector<uint8_t>* b, uint32_t coverage, uint32_t pairs, int64_t length = -1, int64_t count = -1) {
    Put16(b, 0);
    Put16(b, length < 0 ? 14 + 6 * pairs : uint32_t(length));
    Put16(b, coverage);
    Put16(b, count < 0 ? pairs : uint32_t(count));
    for (int i = 0; i < 3; ++i) Put16(b, 0);
    for (uint32_t i = 0; i < pairs; ++i) {
        Put16(b, i + 1);
        Put16(b, 2 * i + 1);
        Put16(b, uint16_t(int16_t(-10 * int32_t(i))));
    }
}
std::vector<uint8_t> Table(uint32_t tables) {
    std::vector<uint8_t> b;
    Put16(&b, 0);
    Put16(&b, tables);
    return b;
}

}  // namespace

TEST(FontKernTable, OnlyHorizontalFormat0PairsAndOnlyAsFarAsTheBytesReach) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t pairs;
    };
    std::vector<Case> cases;
    {
        auto b = Table(2);
        Subtable(&b, 0x0001, 3);
        Subtable(&b, 0x0001, 2);
        cases.push_back({"two horizontal subtables", b, 5});
    }
    {
        auto b = Table(3);
        Subtable(&b, 0x0003, 2);  // minimum values
        Subtable(&b, 0x0101, 2);  // format 1
        Subtable(&b, 0x0000, 2);  // vertical
        cases.push_back({"no subtable of the kind read", b, 0});
    }
    {
        auto b = Table(1);
        Subtable(&b, 0x0001, 2, -1, 1000);
        cases.push_back({"a count beyond the subtable", b, 2});
    }
    {
        auto b = Table(1);
        Subtable(&b, 0x0001, 4, 14 + 6 * 2);
        cases.push_back({"a length shorter than the pairs", b, 2});
    }
    {
        auto b = Table(9);
        Subtable(&b, 0x0001, 2, 60000);
        cases.push_back({"more subtables and bytes claimed than there are", b, 2});
    }
    {
        auto b = Table(2);
        Subtable(&b, 0x0001, 1, 0);
        Subtable(&b, 0x0001, 1);
        cases.push_back({"a length of 0 ends the walk", b, 0});
    }
    {
        auto b = Table(1);
        Subtable(&b, 0x0001, 2);
        b.resize(4 + 14 + 6 + 3);
        cases.push_back({"cut inside a pair", b, 1});
    }
    cases.push_back({"no header", {0, 0, 0}, 0});
    for (const Case& c : cases) {
        std::vector<FontKernPair> out;
        Font_ReadKernTable(c.bytes.data(), c.bytes.size(), &out);
        EXPECT_EQ(out.size(), c.pairs) << c.what;
    }
    std::vector<FontKernPair> out;
    auto b = Table(1);
    Subtable(&b, 0x0001, 2);
    Font_ReadKernTable(b.data(), b.size(), &out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].left, 2);
    EXPECT_EQ(out[1].right, 3);
    EXPECT_EQ(out[1].value, -10);
}
