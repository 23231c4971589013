// The writer's room layers, tilemap packing and tilesets, read back with the
// tests' own reader.
#include <gtest/gtest.h>

#include "wad_desc.h"
#include "wad_reader.h"
#include "wadkit.h"

namespace {

// The runs of packed cells, decoded by the format alone.
std::vector<uint32_t> Unpack(const std::vector<uint8_t>& packed) {
    std::vector<uint32_t> out;
    auto word = [&packed](size_t at) {
        return uint32_t(packed.at(at)) | uint32_t(packed.at(at + 1)) << 8 | uint32_t(packed.at(at + 2)) << 16 |
               uint32_t(packed.at(at + 3)) << 24;
    };
    size_t i = 0;
    while (i < packed.size()) {
        const uint8_t h = packed[i++];
        const uint32_t n = h & 0x7F;
        if (h & 0x80) {
            out.insert(out.end(), n + 1, word(i));
            i += 4;
        } else {
            for (uint32_t k = 0; k < n; ++k, i += 4) out.push_back(word(i));
        }
    }
    return out;
}

TEST(WadRooms, PackedCellsDecodeToTheCells) {
    struct Case {
        std::vector<uint32_t> cells;
        size_t packedBytes;
    };
    std::vector<uint32_t> long_run(300, 7);
    std::vector<uint32_t> mixed;
    for (uint32_t i = 0; i < 200; ++i) mixed.push_back(i % 3 ? i : 1);
    const Case cases[] = {
        {{5, 5, 5, 5}, 5},           // 0x83: four copies
        {{1, 2, 3}, 13},             // one literal run
        {{1, 2, 2, 3}, 5 + 5 + 5},   // literal, repeat, literal
        {long_run, 5 * 3},           // 128 + 128 + 44
        {mixed, 0},
        {{}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cells.size());
        const std::vector<uint8_t> packed = WadTilemap_Pack(c.cells);
        EXPECT_EQ(Unpack(packed), c.cells);
        if (c.packedBytes) {
            EXPECT_EQ(packed.size(), c.packedBytes);
        }
    }
    EXPECT_EQ(WadTilemap_Pack({5, 5, 5, 5})[0], 0x83);
}

TEST(WadRooms, LayerRecordsOfEachTypeAreLaidOut) {
    CWadWriter w;
    w.AddHeader(WadHeader{});
    WadRoom r;
    r.name = "rm";
    WadLayer bg;
    bg.name = "Background";
    bg.id = 900;
    bg.type = 1;
    bg.depth = 100;
    bg.effectType = "fx_tint";
    bg.params = {{1, "colour", "#80FF0000"}, {0, "a", ".5"}};
    bg.background.sprite = 3;
    bg.background.colour = 0x80112233;
    WadLayer inst;
    inst.type = 2;
    inst.instances = {100001, 100002};
    WadLayer assets;
    assets.type = 3;
    assets.tiles.resize(1);
    assets.tiles[0].x = 12;
    assets.texts.resize(1);
    assets.texts[0].text = "hi";
    WadLayer map;
    map.type = 4;
    map.tileset = 2;
    map.tilemapWidth = 3;
    map.tilemapHeight = 2;
    map.packedCells = WadTilemap_Pack({1, 1, 1, 1, 1, 9});
    WadLayer fx;
    fx.type = 6;
    r.layers = {bg, inst, assets, map, fx};
    w.AddRooms({r});
    const WadImage img = w.Build();

    const CTestWad t(img.bytes);
    const uint32_t record = t.U32(t.Find("ROOM").payload + 4);
    const uint32_t list = t.U32(record + 92);
    ASSERT_EQ(t.U32(list), 5u);
    const uint32_t l0 = t.U32(list + 4);
    EXPECT_EQ(t.Str(t.U32(l0)), "Background");
    EXPECT_EQ(t.U32(l0 + 4), 900u);
    EXPECT_EQ(t.U32(l0 + 8), 1u);
    EXPECT_EQ(t.Str(t.U32(l0 + 40)), "fx_tint");
    ASSERT_EQ(t.U32(l0 + 44), 2u);
    EXPECT_EQ(t.U32(l0 + 48), 1u);
    EXPECT_EQ(t.Str(t.U32(l0 + 52)), "colour");
    EXPECT_EQ(t.Str(t.U32(l0 + 56)), "#80FF0000");
    EXPECT_EQ(t.Str(t.U32(l0 + 68)), ".5");
    EXPECT_EQ(t.U32(l0 + 72 + 8), 3u);             // sprite
    EXPECT_EQ(t.U32(l0 + 72 + 24), 0x80112233u);   // colour

    const uint32_t l1 = t.U32(list + 8);
    EXPECT_EQ(t.U32(l1 + 48), 2u);
    EXPECT_EQ(t.U32(l1 + 56), 100002u);

    const uint32_t l2 = t.U32(list + 12);
    const uint32_t tiles = t.U32(l2 + 48), sprites = t.U32(l2 + 52), texts = t.U32(l2 + 64);
    ASSERT_EQ(t.U32(tiles), 1u);
    EXPECT_EQ(t.U32(t.U32(tiles + 4)), 12u);
    EXPECT_EQ(t.U32(sprites), 0u);
    ASSERT_EQ(t.U32(texts), 1u);
    EXPECT_EQ(t.Str(t.U32(t.U32(texts + 4) + 40)), "hi");

    const uint32_t l3 = t.U32(list + 16);
    EXPECT_EQ(t.U32(l3 + 48), 2u);
    EXPECT_EQ(t.U32(l3 + 52), 3u);
    EXPECT_EQ(t.U32(l3 + 56), 2u);
    EXPECT_EQ(t.U8(l3 + 60), 0x84);
    EXPECT_EQ(t.U32(l3 + 61), 1u);

    EXPECT_EQ(t.U32(t.U32(list + 20) + 8), 6u);
    // The sequences list follows the layers.
    EXPECT_EQ(t.U32(t.U32(record + 96)), 0u);
}

// Ids left unset are made fresh, never one another layer (tile, instance) of
// the file sets; set ones stay, repeated only when set so.
TEST(WadRooms, UnsetIdsAreFreshAcrossTheFile) {
    WadRoom first, second;
    first.layers.resize(4);
    first.layers[1].id = 1;
    first.layers[3].id = 1;
    first.layers[0].tiles.resize(2);
    first.layers[0].tiles[1].id = 0;
    first.instances.resize(3);
    first.instances[1].id = 100001;
    second.layers.resize(1);
    const std::vector<WadRoom> rooms = WadRooms_WithFreshIds({first, second});
    std::vector<int32_t> layers, tiles, instances;
    for (const WadRoom& r : rooms) {
        for (const WadLayer& l : r.layers) {
            layers.push_back(l.id.value());
            for (const WadLayerTile& t : l.tiles) tiles.push_back(t.id.value());
        }
        for (const WadRoomInstance& o : r.instances) instances.push_back(o.id.value());
    }
    EXPECT_EQ(layers, (std::vector<int32_t>{0, 1, 2, 1, 3}));
    EXPECT_EQ(tiles, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(instances, (std::vector<int32_t>{100002, 100001, 100003}));
}

TEST(WadRooms, TilesetsOfBothVersions) {
    CWadWriter w;
    WadPageEntry e;
    e.untrimmedWidth = 32;
    const uint32_t tpag = w.AddPageEntries({e, e});
    WadTileset a;
    a.name = "a";
    a.pageEntry = 1;
    a.tileCount = 2;
    a.frameCount = 1;
    a.frameLength = 0x100000002ull;
    a.frames = {0, 1};
    WadTileset b;
    b.version = 1;
    WadTileset gap;
    gap.empty = true;
    w.AddTilesets({a, gap, b}, tpag);
    const WadImage img = w.Build();

    const CTestWad t(img.bytes);
    const uint32_t bgnd = t.Find("BGND").payload;
    ASSERT_EQ(t.U32(bgnd), 3u);
    EXPECT_EQ(t.U32(bgnd + 8), 0u);
    const uint32_t ra = t.U32(bgnd + 4), rb = t.U32(bgnd + 12);
    EXPECT_EQ(t.Str(t.U32(ra)), "a");
    EXPECT_EQ(t.U32(ra + 16), t.Find("TPAG").payload + 12 + 22);
    EXPECT_EQ(t.U32(ra + 20), 2u);
    EXPECT_EQ(t.U32(ra + 56), 2u);
    EXPECT_EQ(t.U64(ra + 64), 0x100000002ull);
    EXPECT_EQ(t.U32(ra + 76), 1u);
    EXPECT_EQ(rb, ra + 80);
    EXPECT_EQ(t.U32(rb + 16), 0u);
    EXPECT_EQ(t.U32(rb + 20), 1u);
    EXPECT_EQ(bgnd + t.Find("BGND").length, rb + 24);

    CWadWriter bad;
    EXPECT_THROW(bad.AddTilesets({a}), std::runtime_error);
    EXPECT_THROW(bad.AddTilesets({a}, bad.AddPageEntries({e})), std::runtime_error);
}

}  // namespace

namespace {

// The description's layer and tileset lines reach the records.
TEST(WadRooms, DescriptionLinesForLayersAndTilesets) {
    const char* text =
        "header version=17\n"
        "page_entry 0 size=8,8\n"
        "tileset ts version=2 entry=0 tile=8,8 columns=1 frame_count=1 tile_count=2 frames=0,1 smooth\n"
        "tileset -\n"
        "room rm\n"
        "layer 4 name=Map id=7 depth=5 tileset=0 size=2,1 cells=3,3\n"
        "layer 1 param=0,a,.5 fx=f\n";
    WadDescription desc;
    std::string error;
    ASSERT_TRUE(WadDesc_Parse(text, ".", desc, error)) << error;
    WadImage img;
    WadImage side;
    ASSERT_TRUE(WadDesc_Build(desc, img, side, error)) << error;
    const CTestWad t(img.bytes);
    const uint32_t bgnd = t.Find("BGND").payload;
    ASSERT_EQ(t.U32(bgnd), 2u);
    EXPECT_EQ(t.U32(bgnd + 8), 0u);
    EXPECT_EQ(t.U32(t.U32(bgnd + 4) + 8), 1u);  // smooth
    const uint32_t list = t.U32(t.U32(t.Find("ROOM").payload + 4) + 92);
    ASSERT_EQ(t.U32(list), 2u);
    const uint32_t map = t.U32(list + 4);
    EXPECT_EQ(t.Str(t.U32(map)), "Map");
    EXPECT_EQ(t.U32(map + 4), 7u);
    EXPECT_EQ(t.U8(map + 60), 0x81);
    const uint32_t bg = t.U32(list + 8);
    EXPECT_EQ(t.Str(t.U32(bg + 40)), "f");
    EXPECT_EQ(t.Str(t.U32(bg + 56)), ".5");

    for (const char* bad : {"header version=17\nlayer 1\n", "header version=17\nroom rm\nlayer 1 param=0,a\n",
                            "header version=17\ntileset t entry=0\n"}) {
        SCOPED_TRACE(bad);
        WadDescription d;
        WadImage g, s;
        EXPECT_FALSE(WadDesc_Parse(bad, ".", d, error) && WadDesc_Build(d, g, s, error));
    }
}

}  // namespace
