// Layer records on their own: run-time layer ids against loaded ones,
// element ids, packed tilemap cells (including runs that overshoot or lack
// input) and resizing a tilemap.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "support/capture.h"

namespace {

class LayerTest : public ::testing::Test {
protected:
    void SetUp() override { LayerManager_Reset(); }
    void TearDown() override { LayerManager_Reset(); }
};

TEST_F(LayerTest, RunTimeLayerIdsExceedTheLoadedMaximumAndAreNeverReused) {
    LayerManager_SetMaxLoadedLayerId(50);
    LayerManager_SetMaxLoadedLayerId(7);  // lower ids never lower the maximum
    CLayer* a = LayerManager_AddLayer(nullptr, 0, "a", LAYER_SPACE_ROOM);
    CLayer* b = LayerManager_AddLayer(nullptr, 0, nullptr, LAYER_SPACE_ROOM);
    EXPECT_EQ(a->id, 51);
    EXPECT_EQ(b->id, 52);
    EXPECT_STREQ(a->name, "a");
    CLayerPool_Return(a);
    // A later load with higher ids moves run-time ids past them; a returned id stays used.
    LayerManager_SetMaxLoadedLayerId(60);
    CLayer* c = LayerManager_AddLayer(nullptr, 0, nullptr, LAYER_SPACE_ROOM);
    CLayer* d = LayerManager_AddLayer(nullptr, 0, nullptr, LAYER_SPACE_ROOM);
    EXPECT_EQ(c->id, 61);
    EXPECT_EQ(d->id, 62);
    for (CLayer* l : {b, c, d}) CLayerPool_Return(l);

    const int32_t first = LayerElement_NextId();
    EXPECT_EQ(LayerElement_NextId(), first + 1);
}

// A loaded layer id at the top of the range (a hostile data file's): the ids
// made after it go on from the bottom of the range, each different, with no
// overflow (found by the wad fuzz program under the undefined-behaviour sanitizer).
TEST_F(LayerTest, RunTimeLayerIdsAfterALoadedIdAtTheTopOfTheRangeStillDiffer) {
    LayerManager_SetMaxLoadedLayerId(INT32_MAX);
    const int32_t first = Layer_NextId();
    const int32_t second = Layer_NextId();
    EXPECT_EQ(first, INT32_MIN);
    EXPECT_EQ(second, INT32_MIN + 1);
    // A later load with a lower maximum changes nothing.
    LayerManager_SetMaxLoadedLayerId(10);
    EXPECT_EQ(Layer_NextId(), INT32_MIN + 2);
}

// A record taken again after it was returned carries its kind's defaults.
TEST_F(LayerTest, ReturnedRecordsComeBackWithTheirDefaults) {
    auto* s = LayerManager_NewSpriteElement();
    s->sprite = 4;
    s->alpha = 0.5f;
    s->id = 9;
    CLayerElementPool_Return(s);
    auto* again = LayerManager_NewSpriteElement();
    EXPECT_EQ(again, s);  // the pool hands back the record it was given last
    EXPECT_EQ(again->sprite, -1);
    EXPECT_EQ(again->alpha, 1.0f);
    EXPECT_EQ(again->id, -1);
    EXPECT_EQ(again->Kind(), LAYER_ELEMENT_SPRITE);
    CLayerElementPool_Return(again);
    EXPECT_EQ(CLayerElementPool_Take(0), nullptr);
    EXPECT_EQ(CLayerElementPool_Take(LAYER_ELEMENT_KIND_COUNT), nullptr);
}

struct UnpackCase {
    const char* name;
    std::vector<uint8_t> packed;
    int64_t expected;              // words asked for
    std::vector<uint32_t> words;   // words written
    bool mismatch;                 // the size-mismatch line is printed
};

void Put(std::vector<uint8_t>& v, uint32_t w) {
    for (int k = 0; k < 4; ++k) v.push_back(uint8_t(w >> (8 * k)));
}
std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> head, std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> v(head);
    for (uint32_t w : words) Put(v, w);
    return v;
}

TEST_F(LayerTest, PackedCellsUnpackWithinTheWordsAndInputLeft) {
    std::vector<uint8_t> two = Bytes({0x02}, {7, 8});
    std::vector<uint8_t> mixed = Bytes({0x81}, {5});
    mixed.push_back(0x01);
    Put(mixed, 6);
    const UnpackCase cases[] = {
        {"repeat 0x83 gives four copies", Bytes({0x83}, {0xAB}), 4, {0xAB, 0xAB, 0xAB, 0xAB}, false},
        {"literal 0x02 copies two words", two, 2, {7, 8}, false},
        {"runs follow each other", mixed, 3, {5, 5, 6}, false},
        {"a repeat past the end is clamped", Bytes({0x85}, {1}), 3, {1, 1, 1}, false},
        {"a literal past the end is clamped", Bytes({0x04}, {1, 2, 3, 4}), 2, {1, 2}, false},
        {"a literal short of input stops", Bytes({0x03}, {9}), 3, {9}, true},
        {"a repeat without its word stops", {0x83, 0x01}, 2, {}, true},
        {"too little data", Bytes({0x80}, {3}), 4, {3}, true},
    };
    for (const UnpackCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One guard word past what is asked for must survive.
        std::vector<uint32_t> out(size_t(c.expected) + 1, 0xDEADBEEF);
        ConsoleCapture capture;
        const int64_t n = TileData_Unpack(c.packed.data(), c.packed.size(), out.data(), c.expected);
        EXPECT_EQ(n, int64_t(c.words.size()));
        for (size_t k = 0; k < c.words.size(); ++k) EXPECT_EQ(out[k], c.words[k]);
        EXPECT_EQ(out[size_t(c.expected)], 0xDEADBEEFu);
        EXPECT_EQ(capture.contains("size mismatch got"), c.mismatch) << capture.all();
    }
}

TEST_F(LayerTest, ResizingATilemapKeepsTheOverlapAndClampsToOneCell) {
    CLayerTilemapElement t;
    ASSERT_TRUE(t.Resize(2, 2));
    t.cells[0] = 1;
    t.cells[1] = 2;
    t.cells[2] = 3;
    t.cells[3] = 4;
    ASSERT_TRUE(t.Resize(0, 5));
    EXPECT_EQ(t.width, 1);
    EXPECT_EQ(t.height, 5);
    const uint32_t want[] = {1, 3, 0, 0, 0};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(t.cells[k], want[k]) << k;
    // A size above the cell bound changes nothing (4096 x 4097 is just past it).
    EXPECT_FALSE(t.Resize(0x7FFFFFFF, 0x7FFFFFFF));
    EXPECT_FALSE(t.Resize(4096, 4097));
    EXPECT_EQ(t.width, 1);
    EXPECT_EQ(t.height, 5);
    t.FreeCells();
}

}  // namespace
