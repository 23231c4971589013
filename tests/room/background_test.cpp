// Tilesets of the BGND chunk: both record versions, the table's lookups, the
// bounds-checked frame and tile-image lookups, and refusing malformed records.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "runner/room/background.h"
#include "support/capture.h"
#include "support/wad_fixture.h"
#include "support/words.h"

namespace {

class BackgroundTest : public WadFixture {
protected:
    static WadImage Build(const std::vector<WadTileset>& tilesets) {
        CWadWriter w;
        w.AddHeader(WadHeader{});
        WadPageEntry e;
        e.untrimmedWidth = 64;
        e.untrimmedHeight = 48;
        const uint32_t tpag = w.AddPageEntries({WadPageEntry{}, e});
        w.AddTilesets(tilesets, tpag);
        return w.Build();
    }
};

// Two tiles of three frames on a 64 x 48 image.
WadTileset Forest() {
    WadTileset t;
    t.name = "ts_forest";
    t.transparent = true;
    t.preload = true;
    t.pageEntry = 1;
    t.tileWidth = 16;
    t.tileHeight = 8;
    t.borderX = 2;
    t.borderY = 1;
    t.columns = 3;
    t.frameCount = 3;
    t.tileCount = 2;
    t.collisionMask = 4;
    t.frameLength = 125000;
    t.frames = {0, 0, 0, 1, 2, 3};
    return t;
}

TEST_F(BackgroundTest, TilesetsOfBothVersionsLoad) {
    WadTileset old;
    old.name = "ts_old";
    old.version = 1;
    old.smooth = true;
    old.pageEntry = 1;
    WadTileset gap;
    gap.empty = true;
    WadTileset twin = Forest();
    twin.pageEntry.reset();
    ASSERT_TRUE(Load(Build({Forest(), old, gap, twin}).bytes)) << Wad_LastError();

    EXPECT_EQ(Background_Number(), 4);
    const CBackground* f = Background_Get(0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetWidth(), 64);
    EXPECT_EQ(f->GetHeight(), 48);
    EXPECT_TRUE(f->transparent);
    EXPECT_FALSE(f->smooth);
    EXPECT_TRUE(f->preload);
    EXPECT_EQ(f->tileWidth, 16);
    EXPECT_EQ(f->tileHeight, 8);
    EXPECT_EQ(f->tileBorderX, 2);
    EXPECT_EQ(f->tileColumns, 3);
    EXPECT_EQ(f->frameCount, 3);
    EXPECT_EQ(f->tileCount, 2);
    EXPECT_EQ(f->collisionMask, 4);
    EXPECT_EQ(f->frameLength / 1000, 125u);  // frame_length_ms
    EXPECT_NE(f->pageEntry, nullptr);

    const CBackground* o = Background_Get(1);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetWidth(), 64);
    EXPECT_TRUE(o->smooth);
    EXPECT_EQ(o->tileCount, 0);
    EXPECT_EQ(o->tileWidth, 0);
    EXPECT_EQ(o->frames, nullptr);
    EXPECT_EQ(o->collisionMask, -1);
    EXPECT_FALSE(o->HasTileGrid());

    // Without a page entry the size is 0 x 0.
    EXPECT_EQ(Background_Get(3)->GetWidth(), 0);

    EXPECT_EQ(Background_Get(2), nullptr);
    EXPECT_FALSE(Background_Exists(2));
    EXPECT_FALSE(Background_Exists(4));
    EXPECT_FALSE(Background_Exists(-1));
    EXPECT_STREQ(Background_GetName(2), "<undefined>");
    EXPECT_STREQ(Background_GetName(1), "ts_old");
    // Names compare byte for byte; the first of two equal names wins.
    EXPECT_EQ(Background_FindByName("ts_forest"), 0);
    EXPECT_EQ(Background_FindByName("TS_FOREST"), -1);
    std::vector<int32_t> existing;
    Background_ListExisting(&existing);
    EXPECT_EQ(existing, (std::vector<int32_t>{0, 1, 3}));

    EXPECT_TRUE(Background_Delete(0));
    EXPECT_FALSE(Background_Delete(0));
    EXPECT_STREQ(Background_GetName(0), "<undefined>");
    EXPECT_EQ(Background_FindByName("ts_forest"), 3);
}

// Tile t at frame f reads entry t x frameCount + f; anything outside the
// table answers 0 (nothing drawn), and a tileset without a grid places no image.
TEST_F(BackgroundTest, FrameAndImageLookupsStayInsideTheTable) {
    WadTileset old;
    old.version = 1;
    ASSERT_TRUE(Load(Build({Forest(), old}).bytes)) << Wad_LastError();
    const CBackground* f = Background_Get(0);
    const CBackground* o = Background_Get(1);
    struct Case {
        const CBackground* tileset;
        int32_t tile;
        double frame;
        uint32_t image;
    };
    const Case cases[] = {
        {f, 1, 0, 1}, {f, 1, 2.9, 3}, {f, 1, 4, 2},  {f, 1, -1, 3}, {f, 0, 1, 0},
        {f, 2, 0, 0}, {f, -1, 0, 0},  {f, 1, NAN, 1}, {o, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tile " << c.tile << " frame " << c.frame);
        EXPECT_EQ(c.tileset->TileImage(c.tile, c.frame), c.image);
    }
    int32_t x = -7, y = -7;
    ASSERT_TRUE(f->TileImagePosition(4, &x, &y));
    EXPECT_EQ(x, (2 * 2 + 16) * 1 + 2);
    EXPECT_EQ(y, (2 * 1 + 8) * 1 + 1);
    EXPECT_FALSE(o->TileImagePosition(0, &x, &y));
    EXPECT_FALSE(f->TileImagePosition(-1, &x, &y));
}

TEST_F(BackgroundTest, MalformedRecordsAreRefused) {
    using Poke = std::function<void(WadImage&)>;
    auto record = [](const WadImage& img) { return Get32(img.bytes, img.Find("BGND")->payload + 4); };
    struct Case {
        const char* what;
        Poke poke;
        const char* error;
    };
    const Case cases[] = {
        {"count too large", [](WadImage& img) { Put32(img.bytes, img.Find("BGND")->payload, 0x40000000); },
         "a list of 1073741824 tilesets does not fit"},
        {"record past the end", [](WadImage& img) { Wad_Malform(img, EWadFault::ListOffsetPastEnd, "BGND"); },
         "the record of tileset 0 at offset"},
        {"name past the end",
         [record](WadImage& img) { Put32(img.bytes, record(img), uint32_t(img.bytes.size())); },
         "the name of tileset 0 lies outside"},
        {"page entry past the end",
         [record](WadImage& img) { Put32(img.bytes, record(img) + 16, uint32_t(img.bytes.size()) - 10); },
         "the page entry of tileset 0"},
        {"tile count beyond the frames",
         [record](WadImage& img) { Put32(img.bytes, record(img) + 56, 0x10000000); },
         "the frames of tileset 0 (268435456 tiles x 3 frames) run past the end"},
        {"negative frame count",
         [record](WadImage& img) { Put32(img.bytes, record(img) + 52, uint32_t(-3)); },
         "tileset 0 has 2 tiles of -3 frames"},
    };
    ConsoleCapture quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        WadImage img = Build({Forest()});
        c.poke(img);
        EXPECT_FALSE(Load(img.bytes));
        EXPECT_NE(std::string(Wad_LastError()).find(c.error), std::string::npos) << Wad_LastError();
        EXPECT_EQ(Background_Number(), 0) << "a refused chunk left tilesets behind";
    }
}

}  // namespace
