// Texture pages: the TXTR, TPAG and EMBI chunks of a wadkit file loaded as
// start-up loads them, the page fields rewritten to texture ids, refusals of
// malformed chunks, lending while a page is missing, the handle registry that
// stands between script numbers and page entries, and the built-in images.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runner/gfx/bitmap32.h"
#include "runner/gfx/builtin_images.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_load_manager.h"
#include "runner/gfx/texture_page.h"
#include "runner/io/file_sandbox.h"
#include "support/capture.h"
#include "gfx/gfx_fixture.h"
#include "support/wad_fixture.h"

namespace {

// A "RAW " image of w x h RGBA8 pixels, each byte its index.
std::vector<uint8_t> Raw(uint32_t w, uint32_t h) {
    std::vector<uint8_t> b = {'R', 'A', 'W', ' '};
    for (uint32_t v : {w, h, 0u})
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    for (uint32_t i = 0; i < w * h * 4; ++i) b.push_back(uint8_t(i));
    return b;
}

uint32_t Word(const uint8_t* p, uint32_t at) {
    return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | uint32_t(p[at + 3]) << 24;
}

WadPageEntry Entry(int16_t page, int16_t width = 4) {
    WadPageEntry e;
    e.sourceWidth = e.targetWidth = e.untrimmedWidth = width;
    e.sourceHeight = e.targetHeight = e.untrimmedHeight = 2;
    e.page = page;
    return e;
}

class TexturePageTest : public WadFixture {
protected:
    void SetUp() override {
        WadFixture::SetUp();
        // Pages load at once here; loads over frames are the load manager's tests.
        TextureLoadManager::Init();
        TextureLoadManager::SetAsynchronous(false);
        Texture_SetImplicitLoading(true);
        Texture_SetPlaceholderSprite(-1);
        Texture_SetSpriteFrameLookup(nullptr);
    }
    void TearDown() override {
        WadFixture::TearDown();  // frees the pages with the data file
        Texture_SetPlaceholderSprite(-1);
        Texture_SetSpriteFrameLookup(nullptr);
        TextureLoadManager::Init();
        LoadSave_SetFolderSources({});
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    // Pages: 0 embedded 4 x 2 with 3 mips, not scalable; 1 external 32 x 16
    // (group file 7); 2 embedded 8 x 8. Entries: 0 -> page 0, 1 -> page 2,
    // 2 -> page 3 (out of range), 3 -> page -1, 4 -> page 1. Images: a flare,
    // the fallback (entry 1), one with no name and no entry.
    static CWadWriter Game(const char* fallbackName = "my_fallbacktexture") {
        CWadWriter w;
        w.AddHeader(WadHeader{});
        WadTexturePage a;
        a.flags = 0;
        a.mipLevels = 3;
        a.data = Raw(4, 2);
        WadTexturePage b;
        b.width = 32;
        b.height = 16;
        b.groupFile = 7;
        WadTexturePage c;
        c.data = Raw(8, 8);
        const uint32_t entries = w.AddPageEntries({Entry(0), Entry(2), Entry(3), Entry(-1), Entry(1)});
        w.AddEmbeddedImages({{"spr_flare_big", 0u}, {fallbackName, 1u}, {std::nullopt, std::nullopt}}, entries);
        w.AddTexturePages({a, b, c});
        return w;
    }

    // Both passes with one page made at run time before the data file's, so
    // that TXTR index i becomes texture id i + 1. The data file's folder is
    // a fresh temporary one.
    bool LoadWithOnePageBefore(const std::vector<uint8_t>& bytes) {
        char pattern[] = "/tmp/korvane-pages-XXXXXX";
        if (!mkdtemp(pattern)) return false;
        dir_ = pattern;
        // Page files are the game's own files: its folder is the data file's.
        GameDir() = dir_ + "/";
        LoadSave_SetFolderSources({nullptr, [] { return GameDir().c_str(); }, nullptr});
        Wad_SetImage(bytes.data(), uint32_t(bytes.size()));
        if (!RunnerLoadGame((dir_ + "/data.win").c_str(), true) || !Runner_ReadHeaderChunks()) return false;
        runtimePage_ = Texture_CreateEmpty(2, 2, false, false, 6);
        const bool throwing = Error_IsThrowing();
        Error_SetThrowing(true);
        const bool loaded = LoadGameData();
        Error_SetThrowing(throwing);
        return loaded;
    }

    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        FILE* f = std::fopen((dir_ + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // The page entry of TPAG list position i.
    static TexturePageEntry* EntryAt(const WadImage& img, uint32_t i) {
        return TPE_FromFileOffset(Get32(img.bytes, img.Find("TPAG")->payload + 4 + 4 * i));
    }

    static std::string& GameDir() {
        static std::string dir;
        return dir;
    }

    std::string dir_;
    int32_t runtimePage_ = -1;
};

TEST_F(TexturePageTest, PagesLoadAndEntriesAreRewrittenToTextureIds) {
    StartupConsoleLive live;
    ConsoleCapture log;
    const WadImage img = Game().Build();
    ASSERT_TRUE(LoadWithOnePageBefore(img.bytes)) << Wad_LastError();
    ASSERT_EQ(runtimePage_, 0);
    ASSERT_EQ(Texture_Count(), 4);

    // An embedded page reports its image's own size; its texture is marked for mips.
    const TexturePage* embedded = Texture_GetRecord(1);
    ASSERT_NE(embedded, nullptr);
    ASSERT_NE(embedded->texture, nullptr);
    EXPECT_EQ(embedded->width, 4);
    EXPECT_EQ(embedded->height, 2);
    EXPECT_EQ(embedded->deviceWidth, 4);
    EXPECT_FLOAT_EQ(embedded->texelWidth, 0.25f);
    EXPECT_FLOAT_EQ(embedded->texelHeight, 0.5f);
    EXPECT_EQ(embedded->dataFileIndex, 0);
    EXPECT_EQ(embedded->mipLevels, 3u);
    EXPECT_TRUE(embedded->texture->flags & kTextureFlag_MipsMarked);
    EXPECT_EQ(embedded->texture->mipCount, 3);
    EXPECT_EQ(embedded->texture->pageIndex, 1);
    // The encoded bytes stay the data file's: the texture only points at them.
    EXPECT_TRUE(embedded->texture->sourceImageLent);
    EXPECT_TRUE(embedded->texture->sourceImage > g_Wad.image &&
                embedded->texture->sourceImage < g_Wad.image + g_Wad.size);

    // An external page: the entry's size, no texture.
    const TexturePage* external = Texture_GetRecord(2);
    ASSERT_NE(external, nullptr);
    EXPECT_EQ(external->texture, nullptr);
    EXPECT_EQ(external->width, 32);
    EXPECT_EQ(external->deviceHeight, 16);
    EXPECT_FLOAT_EQ(external->texelWidth, 1.0f / 32);
    EXPECT_FLOAT_EQ(external->texelHeight, 1.0f / 16);
    EXPECT_EQ(external->groupFileNumber, 7);
    EXPECT_EQ(external->dataFileIndex, 1);

    struct Case {
        uint32_t entry;
        int16_t page;  // after loading
    };
    for (const Case& c : {Case{0, 1}, Case{1, 3}, Case{2, 3}, Case{3, -1}, Case{4, 2}}) {
        const TexturePageEntry* e = EntryAt(img, c.entry);
        ASSERT_NE(e, nullptr) << c.entry;
        EXPECT_EQ(e->page, c.page) << "entry " << c.entry;
    }
    // One line for each entry left as it was.
    int32_t what = 0;
    for (const std::string& line : log.lines()) what += line.find("what!!!!") != std::string::npos;
    EXPECT_EQ(what, 2);
}

TEST_F(TexturePageTest, EmbeddedImagesAreFoundByNameAndTheFallbackRemembered) {
    const WadImage img = Game().Build();
    ASSERT_TRUE(LoadWithOnePageBefore(img.bytes)) << Wad_LastError();
    ASSERT_EQ(EmbeddedImage_Count(), 3);
    const EmbeddedImage* flare = EmbeddedImage_Find("flare", true);
    ASSERT_NE(flare, nullptr);
    EXPECT_STREQ(flare->name, "spr_flare_big");
    EXPECT_EQ(flare->entry, EntryAt(img, 0));
    EXPECT_EQ(EmbeddedImage_Find("flare", false), nullptr);
    EXPECT_EQ(EmbeddedImage_Find("spr_flare_big", false), flare);
    EXPECT_EQ(EmbeddedImage_Find(nullptr, true), nullptr);
    const EmbeddedImage* unnamed = EmbeddedImage_Get(2);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->name, nullptr);
    EXPECT_EQ(unnamed->entry, nullptr);

    const EmbeddedImage* fallback = Texture_Fallback();
    ASSERT_NE(fallback, nullptr);
    EXPECT_STREQ(fallback->name, "my_fallbacktexture");
    EXPECT_EQ(TPE_TextureId(*fallback->entry), 3);
}

// Chunks that would make the loader read or write outside what it checked.
TEST_F(TexturePageTest, MalformedChunksFailTheLoad) {
    struct Case {
        const char* name;
        void (*spoil)(WadImage&);
        const char* error;
    };
    static const Case cases[] = {
        {"TXTR entry past the end",
         [](WadImage& img) { Put32(img.bytes, img.Find("TXTR")->payload + 4, uint32_t(img.bytes.size() - 8)); },
         "TXTR chunk: entry 0"},
        {"TXTR image past the end",
         [](WadImage& img) {
             const uint32_t record = Get32(img.bytes, img.Find("TXTR")->payload + 4);
             Put32(img.bytes, record + 8, 0x7FFFFFF0u);
         },
         "TXTR chunk: the image of entry 0"},
        {"TXTR count too large",
         [](WadImage& img) { Put32(img.bytes, img.Find("TXTR")->payload, 0x40000000u); }, "TXTR chunk: a list"},
        {"TPAG entry outside its chunk",
         [](WadImage& img) { Put32(img.bytes, img.Find("TPAG")->payload + 4, img.Find("TXTR")->payload); },
         "TPAG chunk: entry 0"},
        {"TPAG entries overlapping",
         [](WadImage& img) {
             const uint32_t first = Get32(img.bytes, img.Find("TPAG")->payload + 4);
             Put32(img.bytes, img.Find("TPAG")->payload + 8, first + 2);
         },
         "overlaps another"},
        {"EMBI version 2", [](WadImage& img) { Put32(img.bytes, img.Find("EMBI")->payload, 2); },
         "EMBI chunk: version 2"},
        {"EMBI entry that is no page entry",
         [](WadImage& img) {
             const uint32_t entry = Get32(img.bytes, img.Find("EMBI")->payload + 12);
             Put32(img.bytes, img.Find("EMBI")->payload + 12, entry + 1);
         },
         "which is no page entry"},
        {"EMBI name past the end",
         [](WadImage& img) { Put32(img.bytes, img.Find("EMBI")->payload + 8, uint32_t(img.bytes.size() + 4)); },
         "EMBI chunk: the name of image 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        WadImage img = Game().Build();
        c.spoil(img);
        EXPECT_FALSE(LoadWithOnePageBefore(img.bytes));
        EXPECT_NE(std::string(Wad_LastError()).find(c.error), std::string::npos) << Wad_LastError();
        std::system(("rm -rf '" + dir_ + "'").c_str());
        dir_.clear();
    }
    // A refused version leaves no embedded images behind.
    EXPECT_EQ(EmbeddedImage_Count(), 0);
}

TEST_F(TexturePageTest, AnEntryListedTwiceIsRewrittenOnce) {
    CWadWriter w = Game();
    WadImage img = w.Build();
    // Entry 1 (page 2 -> id 3) listed again in place of entry 3.
    const uint32_t list = img.Find("TPAG")->payload + 4;
    Put32(img.bytes, list + 12, Get32(img.bytes, list + 4));
    ASSERT_TRUE(LoadWithOnePageBefore(img.bytes)) << Wad_LastError();
    EXPECT_EQ(EntryAt(img, 1)->page, 3);
}

TEST_F(TexturePageTest, AMissingPageBorrowsThePlaceholderOrTheFallback) {
    const WadImage img = Game().Build();
    ASSERT_TRUE(LoadWithOnePageBefore(img.bytes)) << Wad_LastError();
    const int32_t textures = GR_Texture_Count();
    const GR_Texture* fallback = Texture_GetRecord(3)->texture;

    // The external page's file is missing: the fallback image's page is lent.
    TexturePage* page = Texture_Get(2);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->lent);
    EXPECT_EQ(page->texture, fallback);
    EXPECT_EQ(page->loadError, -1);
    EXPECT_EQ(page->width, 32);  // sampled with the waiting page's own sizes
    EXPECT_EQ(Texture_GetGPUTexture(2), nullptr);
    // Freeing a page that borrows frees nothing and keeps what it borrowed.
    Texture_Free(2);
    EXPECT_EQ(GR_Texture_Count(), textures);
    EXPECT_EQ(page->texture, fallback);
    EXPECT_TRUE(Texture_GetRecord(2)->valid);

    // A placeholder sprite comes first.
    Texture_SetSpriteFrameLookup([](int32_t sprite) { return sprite == 5 ? 1 : -1; });
    Texture_SetPlaceholderSprite(5);
    page = Texture_Get(2);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->texture, Texture_GetRecord(1)->texture);
    EXPECT_TRUE(page->lent);
}

TEST_F(TexturePageTest, WithoutLoadingOrAnythingToBorrowThereIsNothingToDraw) {
    const WadImage img = Game("no_fallback_here").Build();
    ASSERT_TRUE(LoadWithOnePageBefore(img.bytes)) << Wad_LastError();
    EXPECT_EQ(Texture_Fallback(), nullptr);
    Texture_SetImplicitLoading(false);
    EXPECT_EQ(Texture_Get(2), nullptr);
    EXPECT_EQ(Texture_GetRecord(2)->loadError, 0);  // not even asked for
    EXPECT_NE(Texture_Get(1), nullptr);             // a resident page needs nothing
    Texture_SetImplicitLoading(true);
    EXPECT_EQ(Texture_Get(2), nullptr);
    EXPECT_EQ(Texture_GetRecord(2)->loadError, -1);
}

TEST_F(TexturePageTest, AnExternalPageLoadsItsFileBesideTheDataFile) {
    const WadImage img = Game().Build();
    ASSERT_TRUE(LoadWithOnePageBefore(img.bytes)) << Wad_LastError();
    ASSERT_NE(Texture_Get(2), nullptr);  // lent the fallback: no file yet
    ASSERT_TRUE(Texture_GetRecord(2)->lent);

    // TXTR entry 1 is "texture_1.zztex". A failed page is asked again only when forced.
    WriteFile("texture_1.zztex", Raw(16, 4));
    EXPECT_TRUE(Texture_GetRecord(2)->lent);
    ASSERT_TRUE(Texture_EnsureLoaded(2, false, true, true, true));
    const TexturePage* page = Texture_GetRecord(2);
    ASSERT_NE(page->texture, nullptr);
    EXPECT_FALSE(page->lent);
    EXPECT_EQ(page->texture->pageIndex, 2);
    EXPECT_FALSE(page->texture->sourceImageLent);  // the page owns what it read
    EXPECT_EQ(page->width, 16);
    EXPECT_EQ(page->deviceHeight, 4);
    EXPECT_FLOAT_EQ(page->texelWidth, 1.0f / 16);
    EXPECT_EQ(page->loadError, 0);
    EXPECT_EQ(Texture_GetGPUTexture(2), page->texture);
}

// Script values are texture ids or issued handles; no other number reaches an entry.
TEST_F(TexturePageTest, PageEntryHandlesAreLookedUpNeverDereferenced) {
    const WadImage img = Game().Build();
    ASSERT_TRUE(LoadWithOnePageBefore(img.bytes)) << Wad_LastError();
    TexturePageEntry* e1 = EntryAt(img, 1);
    const int32_t h1 = TPE_Handle(e1);
    EXPECT_GE(h1, Texture_Count());
    EXPECT_EQ(TPE_Handle(e1), h1);  // the same entry keeps its handle
    EXPECT_EQ(TPE_FromHandle(h1), e1);
    EXPECT_EQ(Texture_IdFromValue(h1), 3);

    TexturePageEntry made{};
    made.page = 1;
    const int32_t hMade = TPE_Handle(&made);
    EXPECT_NE(hMade, h1);
    EXPECT_EQ(TPE_FromHandle(hMade), &made);
    EXPECT_EQ(Texture_IdFromValue(hMade), 1);

    struct Case {
        const char* name;
        double value;
        int32_t id;
    };
    const Case cases[] = {
        {"a texture id", 2, 2},
        {"past the table", 4, -1},
        {"negative", -1, -1},
        {"not whole", h1 + 0.5, -1},
        {"never issued", double(hMade + 1), -1},
        {"an address", double(reinterpret_cast<uintptr_t>(e1)), -1},
        {"not a number", std::nan(""), -1},
    };
    for (const Case& c : cases) EXPECT_EQ(Texture_IdFromValue(c.value), c.id) << c.name;
    EXPECT_EQ(TPE_FromHandle(double(reinterpret_cast<uintptr_t>(e1))), nullptr);
    EXPECT_EQ(TPE_Handle(nullptr), -1);
    // A byte inside the data file that is no listed entry gets no handle.
    EXPECT_EQ(TPE_Handle(reinterpret_cast<TexturePageEntry*>(reinterpret_cast<uint8_t*>(e1) + 1)), -1);

    // When the data file goes, so do its entries' handles; run-time ones stay.
    Reset();
    EXPECT_EQ(TPE_FromHandle(h1), nullptr);
    EXPECT_EQ(TPE_FromHandle(hMade), &made);
    EXPECT_EQ(TPE_Handle(&made), hMade);

    TPE_WithdrawHandle(hMade);
    EXPECT_EQ(TPE_FromHandle(hMade), nullptr);
    EXPECT_EQ(Texture_IdFromValue(hMade), -1);
}

TEST_F(TexturePageTest, RunTimePagesReuseFreedIdsAndOddByteCountsDecode) {
    const int32_t a = Texture_CreateEmpty(4, 4, false, false, 6);
    const int32_t b = Texture_CreateEmpty(8, 8, true, false, 6);
    EXPECT_EQ(Texture_GetRecord(b)->dataFileIndex, -1);
    Texture_Free(a);
    EXPECT_EQ(Texture_GetRecord(a), nullptr);
    const std::vector<uint8_t> raw = Raw(2, 3);
    // 5 x 5 RGBA8 needs 100 bytes: these are taken as an encoded image.
    const int32_t c = Texture_CreateFromPixels(5, 5, raw.data(), uint32_t(raw.size()), 6, 0);
    EXPECT_EQ(c, a);
    const TexturePage* page = Texture_GetRecord(c);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->texture, nullptr);
    EXPECT_EQ(page->width, 5);
    EXPECT_EQ(page->deviceWidth, 2);
    EXPECT_EQ(page->deviceHeight, 3);
    EXPECT_NE(page->texture->sourceImage, raw.data());  // a copy the texture owns

    const uint8_t coverage[6] = {0, 50, 100, 150, 200, 255};
    const int32_t d = Texture_CreateFromAlpha8(3, 2, coverage);
    ASSERT_GE(d, 0);
    const GR_Texture* t = Texture_GetRecord(d)->texture;
    ASSERT_NE(t->pixels, nullptr);
    EXPECT_EQ(t->pixels[0], 0xFF);
    EXPECT_EQ(t->pixels[3], 0);
    EXPECT_EQ(t->pixels[4 * 1 + 3], 50);

    // A 32-bit bitmap becomes a page of its size holding its colour as RGBA
    // bytes (the colour word puts red in its low byte).
    const CBitmap32 bitmap(3, 2, 0x80112233u);
    const int32_t e = Texture_CreateFromBitmap32(&bitmap);
    ASSERT_GE(e, 0);
    const TexturePage* fromBitmap = Texture_GetRecord(e);
    ASSERT_NE(fromBitmap->texture, nullptr);
    EXPECT_EQ(fromBitmap->width, 3);
    EXPECT_EQ(fromBitmap->height, 2);
    ASSERT_NE(fromBitmap->texture->pixels, nullptr);
    for (int32_t i = 0; i < 6; ++i) {
        const uint8_t* p = fromBitmap->texture->pixels + 4 * i;
        EXPECT_EQ((std::vector<uint8_t>{p[0], p[1], p[2], p[3]}), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0xFF}));
    }
    EXPECT_EQ(Texture_CreateFromBitmap32(nullptr), -1);
}

using TextureUnbindTest = GfxRecordTest;

TEST_F(TextureUnbindTest, UnbindingAllSparesKeptTexturesUnlessAsked) {
    const uint8_t pixels[16] = {};
    GR_Texture* plain = GR_Texture_CreateFromPixelData(pixels, 16, 2, 2, nullptr, 6, kTextureCreate_CopyAsIs);
    GR_Texture* kept =
        GR_Texture_CreateFromPixelData(pixels, 16, 2, 2, nullptr, 6, kTextureCreate_CopyAsIs | kTextureCreate_Kept);
    ASSERT_TRUE(GR_Texture_EnsureDevice(plain));
    ASSERT_TRUE(GR_Texture_EnsureDevice(kept));
    Texture_UnbindAll(false);
    EXPECT_EQ(plain->device, nullptr);
    EXPECT_NE(kept->device, nullptr);
    Texture_UnbindAll(true);
    EXPECT_EQ(kept->device, nullptr);
    GR_Texture_Free(plain);
    GR_Texture_Free(kept);
}

TEST(BuiltinImages, TheGeneratedTableHoldsTheSeventeenImages) {
    BuiltinImage_SetTable(g_BuiltinImageTable);
    ASSERT_EQ(BuiltinImage_Count(), 17);
    for (int32_t i = 0; i < 17; ++i) {
        const uint32_t size = Word(g_BuiltinImageTable, 4 + 8 * i), at = Word(g_BuiltinImageTable, 8 + 8 * i);
        ASSERT_LE(uint64_t(at) + size, g_BuiltinImageTableSize) << i;
        const uint8_t* image = g_BuiltinImageTable + at;
        EXPECT_TRUE(BuiltinImage_Contains(image)) << i;
        if (i == 16) {
            EXPECT_EQ(std::memcmp(image, "\x89PNG", 4), 0);
            continue;
        }
        EXPECT_EQ(std::memcmp(image, "RAW ", 4), 0) << i;
        const uint32_t w = Word(image, 4), h = Word(image, 8);
        EXPECT_EQ(w, i == 15 ? 256u : 64u) << i;
        EXPECT_EQ(h, i == 15 ? 128u : 64u) << i;
        EXPECT_EQ(Word(image, 12), 0u) << i;
        EXPECT_EQ(size, 16 + w * h * 4) << i;
    }
    GR_Texture* overlay = BuiltinImage_CreateTexture(15);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->width, 256);
    EXPECT_EQ(overlay->height, 128);
    EXPECT_TRUE(overlay->sourceImageLent);
    GR_Texture_Free(overlay);
    EXPECT_EQ(BuiltinImage_CreateTexture(17), nullptr);
    EXPECT_EQ(BuiltinImage_CreateTexture(-1), nullptr);
    EXPECT_FALSE(BuiltinImage_Contains(g_BuiltinImageTable + g_BuiltinImageTableSize));
}

}  // namespace
