// Layer records of the ROOM chunk: what each type builds, the effect
// parameters (grouped, images left out, the colour example, texts that are
// not numbers), tilemap cells that stay packed, run-time ids above the
// loaded ones, and malformed records refused.
#include <gtest/gtest.h>

#include <functional>

#include "runner/code/code_runner.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "support/capture.h"
#include "support/wad_fixture.h"
#include "support/words.h"

namespace {

class LayerLoadTest : public WadFixture {
protected:
    void TearDown() override {
        WadFixture::TearDown();
        CCode_FreeTable();
    }
    static WadImage Build(const std::vector<WadLayer>& layers, int16_t version = 2) {
        CWadWriter w;
        WadHeader h;
        h.rooms = {0};
        w.AddHeader(h);
        WadRoom r;
        r.name = "rm";
        r.version = version;
        r.layers = layers;
        w.AddRooms({r});
        return w.Build();
    }
    static std::vector<CLayerElement*> Elements(const CLayer* l) {
        std::vector<CLayerElement*> out;
        for (CLayerElement* e = l->elements.first; e; e = e->next) out.push_back(e);
        return out;
    }
    static const float* Floats(const LayerEffectParam& p) { return static_cast<const float*>(p.values); }
};

TEST_F(LayerLoadTest, EachTypeBuildsItsElements) {
    WadLayer bg;
    bg.name = "Back";
    bg.id = 900;
    bg.type = 1;
    bg.depth = 100;
    bg.effectEnabled = true;
    bg.effectType = "fx_tint";
    bg.params = {{0, "a", "1.5"}, {0, "a", ".5"}, {2, "b", "noise.png"}, {1, "c", "#80FF0000"}, {0, "d", "soft"},
                 {2, "e", "ramp"}};
    bg.background.sprite = 4;
    bg.background.htiled = 1;
    bg.background.colour = 0x80FF0000;
    WadLayer inst;
    inst.name = "Inst";
    inst.type = 2;
    inst.instances = {100001, 100002};
    WadLayer assets;
    assets.name = "Assets";
    assets.type = 3;
    assets.depth = -5;
    assets.tiles.resize(1);
    assets.tiles[0].x = 3;
    assets.sprites.resize(1);
    assets.sprites[0].name = "spr";
    assets.sprites[0].frame = 2;
    assets.texts.resize(1);
    assets.texts[0].text = "hello";
    WadLayer map;
    map.name = "Map";
    map.type = 4;
    map.tileset = 1;
    map.tilemapWidth = 3;
    map.tilemapHeight = 2;
    map.packedCells = WadTilemap_Pack({1, 1, 1, 1, 1, 2});
    WadLayer noTileset = map;
    noTileset.name = "NoTiles";
    noTileset.tileset = -1;
    WadLayer fx;
    fx.name = "Fx";
    fx.type = 6;
    fx.effectType = "fx_blur";
    ASSERT_TRUE(Load(Build({bg, inst, assets, map, noTileset, fx}).bytes)) << Wad_LastError();
    CRoom* room = Room_Find(0);
    ASSERT_NE(room, nullptr);
    ASSERT_EQ(room->layers.count, 6);

    CLayer* back = LayerManager_GetLayerByName(room, "Back");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->id, 900);
    EXPECT_EQ(back->depth, 100);
    EXPECT_TRUE(back->fxEnabled);
    EXPECT_EQ(LayerManager_GetLayerById(room, 900), back);
    ASSERT_EQ(back->elements.count, 1);
    auto* be = static_cast<CLayerBackgroundElement*>(back->elements.first);
    ASSERT_EQ(be->Kind(), LAYER_ELEMENT_BACKGROUND);
    EXPECT_STREQ(be->name, "Back");
    EXPECT_EQ(be->data->sprite, 4);
    EXPECT_TRUE(be->data->htiled);
    EXPECT_EQ(be->data->blend, 0xFF0000);
    EXPECT_FLOAT_EQ(be->data->alpha, 128.0f / 255.0f);

    // a (two numbers, ".5" among them), c (the colour), d (no number left), e; b is an image.
    const LayerEffectInfo* info = back->effectInfo;
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->effectType, "fx_tint");
    EXPECT_TRUE(info->affectsSingleLayer);
    ASSERT_EQ(info->paramCount, 4);
    EXPECT_STREQ(info->params[0].name, "a");
    ASSERT_EQ(info->params[0].count, 2);
    EXPECT_EQ(Floats(info->params[0])[0], 1.5f);
    EXPECT_EQ(Floats(info->params[0])[1], 0.5f);
    EXPECT_STREQ(info->params[1].name, "c");
    ASSERT_EQ(info->params[1].count, 4);
    EXPECT_EQ(Floats(info->params[1])[0], 0.0f);
    EXPECT_EQ(Floats(info->params[1])[1], 0.0f);
    EXPECT_EQ(Floats(info->params[1])[2], 1.0f);
    EXPECT_FLOAT_EQ(Floats(info->params[1])[3], 128.0f / 255.0f);
    EXPECT_STREQ(info->params[2].name, "d");
    EXPECT_EQ(info->params[2].count, 0);
    EXPECT_EQ(info->params[3].type, LAYER_EFFECT_PARAM_STRING);
    ASSERT_EQ(info->params[3].count, 1);
    EXPECT_STREQ(static_cast<char**>(info->params[3].values)[0], "ramp");

    CLayer* instLayer = LayerManager_GetLayerByName(room, "Inst");
    ASSERT_NE(instLayer, nullptr);
    const auto ie = Elements(instLayer);
    ASSERT_EQ(ie.size(), 2u);
    for (CLayerElement* e : ie) {
        ASSERT_EQ(e->Kind(), LAYER_ELEMENT_INSTANCE);
        EXPECT_EQ(static_cast<CLayerInstanceElement*>(e)->instance, nullptr);
    }
    EXPECT_EQ(LayerManager_GetInstanceLayerId(room, 100002), instLayer->id);

    // Read tile, sprite, text; each newest goes first.
    const auto ae = Elements(LayerManager_GetLayerByName(room, "Assets"));
    ASSERT_EQ(ae.size(), 3u);
    EXPECT_EQ(ae[0]->Kind(), LAYER_ELEMENT_TEXT);
    EXPECT_STREQ(static_cast<CLayerTextElement*>(ae[0])->text, "hello");
    EXPECT_EQ(ae[1]->Kind(), LAYER_ELEMENT_SPRITE);
    EXPECT_STREQ(ae[1]->name, "spr");
    EXPECT_EQ(static_cast<CLayerSpriteElement*>(ae[1])->sequenceHead, 2.0f);
    EXPECT_EQ(ae[2]->Kind(), LAYER_ELEMENT_TILE);
    EXPECT_EQ(static_cast<CLayerTileElement*>(ae[2])->x, 3.0f);
    EXPECT_TRUE(static_cast<CLayerTileElement*>(ae[2])->visible);

    CLayer* mapLayer = LayerManager_GetLayerByName(room, "Map");
    ASSERT_EQ(mapLayer->elements.count, 1);
    auto* tm = static_cast<CLayerTilemapElement*>(mapLayer->elements.first);
    EXPECT_EQ(tm->tileset, 1);
    EXPECT_EQ(tm->width, 3);
    EXPECT_TRUE(tm->IsPacked());
    ASSERT_TRUE(tm->Unpack());
    EXPECT_EQ(std::vector<uint32_t>(tm->cells, tm->cells + 6), (std::vector<uint32_t>{1, 1, 1, 1, 1, 2}));
    EXPECT_EQ(LayerManager_GetLayerByName(room, "NoTiles")->elements.count, 0);

    CLayer* fxLayer = LayerManager_GetLayerByName(room, "Fx");
    ASSERT_NE(fxLayer->effectInfo, nullptr);
    EXPECT_FALSE(fxLayer->effectInfo->affectsSingleLayer);

    // Layers made at run time take ids above every loaded one.
    EXPECT_GE(Layer_NextId(), 901);
}

// Version 1 records have no layers list; runs that overshoot the cells are
// clamped to them.
TEST_F(LayerLoadTest, VersionsAndOvershootingRuns) {
    WadLayer map;
    map.name = "Map";
    map.type = 4;
    map.tilemapWidth = 2;
    map.tilemapHeight = 2;
    map.packedCells = {0x83, 7, 0, 0, 0, 0xFF, 9, 0, 0, 0};  // four 7s, then 128 9s
    ASSERT_TRUE(Load(Build({map}, 1).bytes)) << Wad_LastError();
    EXPECT_EQ(Room_Find(0)->layers.count, 0);
    Reset();
    ASSERT_TRUE(Load(Build({map}, 2).bytes)) << Wad_LastError();
    auto* tm = static_cast<CLayerTilemapElement*>(Room_Find(0)->layers.first->elements.first);
    ASSERT_TRUE(tm->Unpack());
    EXPECT_EQ(std::vector<uint32_t>(tm->cells, tm->cells + 4), (std::vector<uint32_t>{7, 7, 7, 7}));
}

TEST_F(LayerLoadTest, MalformedRecordsAreRefused) {
    auto firstLayer = [](const WadImage& img) {
        const uint32_t record = Get32(img.bytes, img.Find("ROOM")->payload + 4);
        return Get32(img.bytes, Get32(img.bytes, record + 92) + 4);
    };
    struct Case {
        const char* what;
        WadLayer layer;
        std::function<void(WadImage&, uint32_t layer)> poke;
        const char* error;
    };
    WadLayer assets;
    assets.type = 3;
    assets.texts.resize(1);
    WadLayer map;
    map.type = 4;
    map.tilemapWidth = 2;
    map.tilemapHeight = 2;
    WadLayer inst;
    inst.type = 2;
    inst.instances = {100001};
    const Case cases[] = {
        {"huge parameter count", inst, [](WadImage& img, uint32_t l) { Put32(img.bytes, l + 44, 0x20000000); },
         "has effect parameters outside"},
        {"negative parameter count", inst, [](WadImage& img, uint32_t l) { Put32(img.bytes, l + 44, uint32_t(-1)); },
         "has effect parameters outside"},
        {"name past the end", inst,
         [](WadImage& img, uint32_t l) { Put32(img.bytes, l, uint32_t(img.bytes.size())); }, "names a text outside"},
        {"instance count past the end", inst,
         [](WadImage& img, uint32_t l) { Put32(img.bytes, l + 48, 0x40000000); }, "has type data outside"},
        {"text record past the end", assets,
         [](WadImage& img, uint32_t l) {
             const uint32_t texts = Get32(img.bytes, l + 48 + 16);
             Put32(img.bytes, texts + 4, uint32_t(img.bytes.size()) - 40);
         },
         "has type data outside"},
        {"negative tilemap width", map, [](WadImage& img, uint32_t l) { Put32(img.bytes, l + 52, uint32_t(-3)); },
         "has a tilemap of a negative size"},
        // 65536 x 65535 cells would be 16 GiB of cell words at room start.
        {"tilemap above the cell bound", map,
         [](WadImage& img, uint32_t l) {
             Put32(img.bytes, l + 52, 65536);
             Put32(img.bytes, l + 56, 65535);
         },
         "has a tilemap of more than 16777216 cells"},
        {"record past the end", inst,
         [](WadImage& img, uint32_t) {
             const uint32_t record = Get32(img.bytes, img.Find("ROOM")->payload + 4);
             Put32(img.bytes, Get32(img.bytes, record + 92) + 4, uint32_t(img.bytes.size()) - 20);
         },
         "layer record 0 of room 0 at offset"},
    };
    ConsoleCapture quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        CCode_FreeTable();
        WadImage img = Build({c.layer});
        c.poke(img, firstLayer(img));
        EXPECT_FALSE(Load(img.bytes));
        EXPECT_NE(std::string(Wad_LastError()).find(c.error), std::string::npos) << Wad_LastError();
        EXPECT_EQ(Room_Find(0), nullptr);
    }
}

}  // namespace
