// The tilemap record readers on a layer of the current room: a new tilemap
// from a hand-written record, records read one after another, the overwrite
// form against tilemaps of other sizes, and the records that raise, which
// leave nothing on the layer; the writer, which writes the record back.
#include <gtest/gtest.h>

#include <cstdio>

#include "plume_fixture.h"
#include "runner/core/reftype.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/run/asset_functions.h"
#include "support/record_writer.h"

namespace {

using kvl::Value;
using W = RecordWriter;

// A tileset of eight 4 x 4 tiles.
constexpr const char* kAssets =
    "texture_page width=32 height=4\n"
    "page_entry 0 source=0,0,32,4 target=0,0,32,4 size=32,4\n"
    "tileset ts_floor entry=0 tile=4,4 columns=8 frame_count=1 tile_count=8 frames=0,1,2,3,4,5,6,7\n";

// A record: position, size, tileset name, then the cells column by column.
W Record(double x, double y, uint32_t w, uint32_t h, const std::string& tileset, std::vector<uint32_t> cells) {
    W r;
    r.F64(x).F64(y).U32(w).U32(h).Str(tileset);
    for (uint32_t c : cells) r.U32(c);
    return r;
}

class PlumeTilemapTest : public PlumeTest {
protected:
    PlumeTilemapTest() { assets_ = kAssets; }
    void SetUp() override {
        PlumeTest::SetUp();
        AssetFunctions_InstallLookups();
        room_ = Room_Find(0);
        ASSERT_NE(room_, nullptr);
        Room_SetCurrent(room_, 0);
        layer_ = LayerManager_AddLayer(room_, 0, "Ground", LAYER_SPACE_ROOM);
    }
    void TearDown() override {
        LayerManager_ClearLayers(room_);
        LayerManager_Reset();
        PlumeTest::TearDown();
    }
    // The layer's tilemaps, as its element list holds them.
    std::vector<CLayerTilemapElement*> Tilemaps() const {
        std::vector<CLayerTilemapElement*> out;
        for (CLayerElement* e = layer_->elements.first; e; e = e->next)
            if (e->kind == LAYER_ELEMENT_TILEMAP) out.push_back(static_cast<CLayerTilemapElement*>(e));
        return out;
    }
    // "x,y wxh ts cells" with the cells row by row.
    static std::string Text(const CLayerTilemapElement* t) {
        char head[96];
        std::snprintf(head, sizeof head, "%d,%d %dx%d ts%d", int(t->x), int(t->y), t->width, t->height, t->tileset);
        std::string s = head;
        for (int32_t i = 0; t->cells && i < t->width * t->height; ++i)
            s.append(" ").append(std::to_string(t->cells[i]));
        return s;
    }
    static Value TilemapRef(const CLayerTilemapElement* t) {
        RValue v{};
        RValue_InitRef(&v, REFTYPE_TILEMAP, t->id);
        return Value(v);
    }
    CRoom* room_ = nullptr;
    CLayer* layer_ = nullptr;
};

TEST_F(PlumeTilemapTest, NewTilemapFromARecord) {
    // 3 columns, 2 rows: column 0 holds 1 and 2, column 1 holds 3 and 4, ...
    const int32_t id = NewBuffer(Record(16, 8, 3, 2, "ts_floor", {1, 2, 3, 4, 5, 6}));
    KeepsBuffer keep(id);
    EXPECT_EQ(Show(Call(plume::v_PlumeBufferReadTilemapNew, {Ref(id), Value(0), "Ground"_k})), "undefined");
    keep.Check();
    ASSERT_EQ(Tilemaps().size(), 1u);
    EXPECT_EQ(Text(Tilemaps()[0]), "16,8 3x2 ts0 1 3 5 2 4 6");
}

// With no offset each record is read at the position, which ends after it:
// records stand one after another. A record of no cells ends after its name.
TEST_F(PlumeTilemapTest, RecordsReadOneAfterAnother) {
    W records = Record(0, 0, 1, 1, "ts_floor", {7});
    for (const W& more : {Record(4, 4, 0, 5, "ts_floor", {}), Record(8, 8, 2, 1, "ts_floor", {1, 2})})
        for (uint8_t b : more.bytes()) records.U8(b);
    const int32_t id = NewBuffer(records);
    uint32_t ends[3];
    for (uint32_t& end : ends) {
        Call(plume::v_PlumeBufferReadTilemapNew, {Ref(id), Value(), Value(layer_->id)});
        end = Buf(id)->position;
    }
    EXPECT_EQ(ends[0], 37u);
    EXPECT_EQ(ends[1], 37u + 33u);
    EXPECT_EQ(ends[2], records.bytes().size());
    const auto maps = Tilemaps();  // the newest first
    ASSERT_EQ(maps.size(), 3u);
    EXPECT_EQ(Text(maps[2]), "0,0 1x1 ts0 7");
    EXPECT_EQ(Text(maps[1]), "4,4 0x0 ts0");  // a size of 0 makes a tilemap of no cells
    EXPECT_EQ(Text(maps[0]), "8,8 2x1 ts0 1 2");
}

// Each raises and leaves the layer as it was.
TEST_F(PlumeTilemapTest, RecordsThatRaise) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        Value layer;
        const char* error;
    };
    const Case kCases[] = {
        {"no tileset of that name", Record(0, 0, 1, 1, "ts_none", {1}), "Ground"_k,
         "Plume:\nTileset \"ts_none\" not found\n "},
        {"an asset of another kind", Record(0, 0, 1, 1, "rm_first", {1}), "Ground"_k,
         "Plume:\nAsset \"rm_first\" is not a tileset\n "},
        {"no layer of that name", Record(0, 0, 1, 1, "ts_floor", {1}), "Nowhere"_k,
         "layer_tilemap_create() - could not find specified layer in current room\n"},
        {"cells cut short", Record(0, 0, 2, 2, "ts_floor", {1, 2, 3}), "Ground"_k,
         "Attempting to read from outside the buffer, returning 0"},
        {"a head cut short", W().F64(0).F64(0).U32(1), "Ground"_k,
         "Attempting to read from outside the buffer, returning 0"},
        {"sizes claiming far more cells than there are bytes", Record(0, 0, 1000, 1000, "ts_floor", {}), "Ground"_k,
         "Attempting to read from outside the buffer, returning 0"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const int32_t id = NewBuffer(c.bytes);
        std::string error;
        Call(plume::v_PlumeBufferReadTilemapNew, {Ref(id), Value(0), c.layer}, &error);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_TRUE(Tilemaps().empty());
    }
}

// Overwriting tilemaps of several sizes: the warning, the clear, the cells
// that fit, and the position moved only when asked.
TEST_F(PlumeTilemapTest, OverwriteAgainstOtherSizes) {
    struct Case {
        const char* what;
        uint32_t mapW, mapH, recW, recH;
        Value setPosition;
        const char* warning;
        const char* after;
    };
    const Case kCases[] = {
        {"a larger tilemap is cleared first", 3, 2, 2, 1, Value(),
         "Plume: Warning! Tilemap size mismatch (read as 2 x 1, currently 3 x 2)", "0,0 3x2 ts0 1 2 0 0 0 0"},
        {"a smaller one takes the part that fits", 1, 1, 2, 2, Value(false),
         "Plume: Warning! Tilemap size mismatch (read as 2 x 2, currently 1 x 1)", "0,0 1x1 ts0 1"},
        {"the same size: every cell, no warning", 2, 1, 2, 1, Value(true), nullptr, "12,20 2x1 ts0 1 2"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> map(c.mapW * c.mapH, 5);
        const int32_t source = NewBuffer(Record(0, 0, c.mapW, c.mapH, "ts_floor", map));
        Call(plume::v_PlumeBufferReadTilemapNew, {Ref(source), Value(0), "Ground"_k});
        ASSERT_EQ(Tilemaps().size(), 1u);
        CLayerTilemapElement* t = Tilemaps()[0];
        std::vector<uint32_t> cells;
        for (uint32_t i = 0; i < c.recW * c.recH; ++i) cells.push_back(i + 1);
        // A record naming no tileset: the tilemap keeps its own.
        const W record = Record(12, 20, c.recW, c.recH, "ts_none", cells);
        const int32_t id = NewBuffer(record);
        const size_t before = console()->lines().size();
        Call(plume::v_PlumeBufferReadTilemapOverwrite, {Ref(id), Value(), TilemapRef(t), c.setPosition});
        EXPECT_EQ(Buf(id)->position, record.bytes().size());  // after every stored cell
        bool warned = false;
        for (size_t i = before; i < console()->lines().size(); ++i)
            warned = warned || console()->lines()[i].find("Tilemap size mismatch") != std::string::npos;
        EXPECT_EQ(warned, c.warning != nullptr);
        if (c.warning) {
            EXPECT_TRUE(console()->contains(c.warning));
        }
        EXPECT_EQ(Text(t), c.after);
        LayerManager_ClearLayers(room_);
        layer_ = LayerManager_AddLayer(room_, 0, "Ground", LAYER_SPACE_ROOM);
    }
    // A record cut short changes nothing.
    const int32_t source = NewBuffer(Record(0, 0, 1, 1, "ts_floor", {5}));
    Call(plume::v_PlumeBufferReadTilemapNew, {Ref(source), Value(0), "Ground"_k});
    const int32_t id = NewBuffer(Record(3, 3, 2, 2, "ts_floor", {1, 2}));
    std::string error;
    Call(plume::v_PlumeBufferReadTilemapOverwrite, {Ref(id), Value(0), TilemapRef(Tilemaps()[0]), Value(true)}, &error);
    EXPECT_EQ(error, "Attempting to read from outside the buffer, returning 0");
    EXPECT_EQ(Text(Tilemaps()[0]), "0,0 1x1 ts0 5");
}

// The writer gives back the record a tilemap was read from, byte for byte:
// position, size, tileset name, every cell's whole tile data column by column.
TEST_F(PlumeTilemapTest, WriterGivesTheRecordBack) {
    const W record = Record(16, 8, 3, 2, "ts_floor", {1, 2, 3, 0x10000004, 5, 6});
    Call(plume::v_PlumeBufferReadTilemapNew, {Ref(NewBuffer(record)), Value(0), "Ground"_k});
    ASSERT_EQ(Tilemaps().size(), 1u);
    const int32_t out = Buffer_Create(4, 1, 1);
    EXPECT_EQ(Show(Call(plume::v_PlumeBufferWriteTilemap, {Ref(out), TilemapRef(Tilemaps()[0])})), "undefined");
    EXPECT_EQ(std::vector<uint8_t>(Buf(out)->data, Buf(out)->data + Buf(out)->position), record.bytes());
}

}  // namespace
