// The room's part of a saved game: a round trip of settings, views and both
// instance lists, a physics room refused, and damaged streams refused
// without touching the room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runner/base/memory.h"
#include "runner/code/error.h"
#include "runner/core/buffer.h"
#include "runner/core/reftype.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"
#include "runner/room/layer_manager.h"
#include "support/capture.h"
#include "world/world_fixture.h"

namespace {

class RoomSave : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        AddObject(0, -1, "a");
        AddObject(1, -1, "b");
        throwing_ = Error_IsThrowing();
        Error_SetThrowing(false);
    }
    void TearDown() override {
        Error_SetThrowing(throwing_);
        Error_ClearPending();
        WorldTest::TearDown();
    }
    bool throwing_ = false;
};

TEST_F(RoomSave, SettingsViewsAndInstancesRoundTrip) {
    Room_SetText(&room_->caption, "Cellar");
    Room_SetText(&room_->creationCodeText, "cellar_code");
    room_->width = 1024;
    room_->height = 768;
    room_->speed = 50;
    room_->persistent = true;
    room_->viewsEnabled = true;
    room_->views[2].visible = true;
    room_->views[2].viewX = 12.75f;  // saved as a whole number
    room_->views[2].portWidth = 320;
    room_->views[2].angle = 45.5f;
    room_->views[2].cameraId = 3;
    CInstance* first = Make(0, 10, 20);
    CInstance* second = Make(1, 30, 40);
    CInstance* asleep = Make(1, 50, 60);
    room_->activeInstances.Unlink(asleep);
    asleep->flags |= INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_IN_DEACTIVATED_LIST;
    room_->deactivatedInstances.Append(asleep);
    const int32_t ids[3] = {first->id, second->id, asleep->id};

    IBuffer b(16, BUFFER_GROW, 1);
    ASSERT_TRUE(room_->SaveToBuffer(&b));
    // The loaded instances take the same ids: the originals leave the hash first.
    room_->FreeInstances();
    b.position = 0;
    CRoom loaded;
    ASSERT_TRUE(loaded.LoadFromBuffer(&b, true));
    EXPECT_EQ(b.position, b.usedSize);

    EXPECT_STREQ(loaded.caption, "Cellar");
    EXPECT_STREQ(loaded.creationCodeText, "cellar_code");
    EXPECT_EQ(loaded.width, 1024);
    EXPECT_EQ(loaded.height, 768);
    EXPECT_EQ(loaded.speed, 50);
    EXPECT_TRUE(loaded.persistent);
    EXPECT_TRUE(loaded.viewsEnabled);
    EXPECT_TRUE(loaded.views[2].visible);
    EXPECT_EQ(loaded.views[2].viewX, 12.0f);
    EXPECT_EQ(loaded.views[2].portWidth, 320);
    EXPECT_EQ(loaded.views[2].angle, 45.5f);
    EXPECT_EQ(loaded.views[2].cameraId, 3);
    EXPECT_FALSE(loaded.views[1].visible);
    EXPECT_EQ(loaded.views[1].hSpeed, -1);

    ASSERT_EQ(loaded.activeInstances.count, 2);
    ASSERT_EQ(loaded.deactivatedInstances.count, 1);
    EXPECT_EQ(loaded.activeInstances.first->id, ids[0]);
    EXPECT_EQ(loaded.activeInstances.first->x, 10.0f);
    EXPECT_EQ(loaded.activeInstances.last->id, ids[1]);
    EXPECT_EQ(loaded.activeInstances.last->object_index, 1);
    const CInstance* d = loaded.deactivatedInstances.first;
    EXPECT_EQ(d->id, ids[2]);
    EXPECT_TRUE(d->flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST);
    for (int32_t id : ids) EXPECT_NE(Instance_FindById(id), nullptr) << id;
    EXPECT_EQ(Instance_FindById(ids[1]), loaded.activeInstances.last);
    loaded.FreeInstances();
    // A copy of the room has its own copy of the text.
    CRoom copy;
    copy.Assign(&loaded);
    ASSERT_NE(copy.creationCodeText, nullptr);
    EXPECT_NE(copy.creationCodeText, loaded.creationCodeText);
    EXPECT_STREQ(copy.creationCodeText, "cellar_code");
}

// Layers come back with their fields and the four element kinds the stream
// keeps; a script reference comes back as the number of its script.
TEST_F(RoomSave, LayersAndTheirElementsRoundTrip) {
    LayerPools_Init();
    CLayer* l = LayerManager_AddLayer(room_, 40, "Ground", LAYER_SPACE_ROOM);
    l->x = 1.5f;
    l->visible = false;
    l->shaderId = 7;
    RValue v;
    RValue_InitReal(&v, 5);
    l->SetEndScript(&v);
    RValue ref;
    RValue_InitRef(&ref, REFTYPE_SCRIPT, 6);
    l->SetBeginScript(&ref);
    auto* bg = static_cast<CLayerBackgroundElement*>(CLayerElementPool_Take(LAYER_ELEMENT_BACKGROUND));
    bg->data = new LayerBackgroundData{};
    bg->data->sprite = 3;
    bg->data->htiled = true;
    LayerManager_AddElement(room_, l, bg, false);
    auto* tm = static_cast<CLayerTilemapElement*>(CLayerElementPool_Take(LAYER_ELEMENT_TILEMAP));
    tm->tileset = 2;
    ASSERT_TRUE(tm->Resize(3, 2));
    for (uint32_t i = 0; i < 6; ++i) tm->cells[i] = 10 + i;
    tm->tileMask = 0xFF;
    LayerManager_AddElement(room_, l, tm, false);
    // Named apart from its layer (a tilemap added by name); the one above is
    // named after it.
    auto* spare = static_cast<CLayerTilemapElement*>(CLayerElementPool_Take(LAYER_ELEMENT_TILEMAP));
    spare->ownsName = true;
    spare->name = MemoryManager_StrDup("Spare");
    LayerManager_AddElement(room_, l, spare, false);
    tm->name = l->name;
    auto* sp = static_cast<CLayerSpriteElement*>(CLayerElementPool_Take(LAYER_ELEMENT_SPRITE));
    sp->sprite = 9;
    sp->angle = 30;
    LayerManager_AddElement(room_, l, sp, false);
    auto* tile = static_cast<CLayerTileElement*>(CLayerElementPool_Take(LAYER_ELEMENT_TILE));
    tile->left = 16;
    tile->visible = true;
    LayerManager_AddElement(room_, l, tile, false);
    auto* text = static_cast<CLayerTextElement*>(CLayerElementPool_Take(LAYER_ELEMENT_TEXT));
    LayerManager_AddElement(room_, l, text, false);

    IBuffer b(16, BUFFER_GROW, 1);
    ASSERT_TRUE(room_->SaveToBuffer(&b));
    b.position = 0;
    CRoom loaded;
    ASSERT_TRUE(loaded.LoadFromBuffer(&b, false));
    EXPECT_EQ(b.position, b.usedSize);
    ASSERT_EQ(loaded.layers.count, 1);
    const CLayer* g = loaded.layers.first;
    EXPECT_EQ(g->id, l->id);
    EXPECT_STREQ(g->name, "Ground");
    EXPECT_EQ(g->depth, 40);
    EXPECT_EQ(g->x, 1.5f);
    EXPECT_FALSE(g->visible);
    EXPECT_EQ(g->shaderId, 7);
    EXPECT_TRUE(g->HasBeginScript());
    EXPECT_EQ(RValue_ToInt64(&g->beginScript), 6);
    EXPECT_TRUE(g->HasEndScript());
    EXPECT_EQ(LayerManager_GetLayerById(&loaded, l->id), g);
    int kinds[LAYER_ELEMENT_KIND_COUNT] = {};
    for (const CLayerElement* e = g->elements.first; e; e = e->next) {
        ++kinds[e->Kind()];
        EXPECT_EQ(LayerManager_GetElementById(&loaded, e->id), e);
        if (e->Kind() == LAYER_ELEMENT_BACKGROUND) {
            EXPECT_EQ(static_cast<const CLayerBackgroundElement*>(e)->data->sprite, 3);
            EXPECT_TRUE(static_cast<const CLayerBackgroundElement*>(e)->data->htiled);
        } else if (e->Kind() == LAYER_ELEMENT_TILEMAP) {
            const auto* t = static_cast<const CLayerTilemapElement*>(e);
            if (t->ownsName) {
                EXPECT_STREQ(t->name, "Spare");
                continue;
            }
            EXPECT_EQ(t->tileset, 2);
            ASSERT_EQ(t->width * t->height, 6);
            EXPECT_EQ(t->cells[5], 15u);
            EXPECT_EQ(t->tileMask, 0xFF);
            EXPECT_EQ(t->name, g->name);
        } else if (e->Kind() == LAYER_ELEMENT_SPRITE) {
            EXPECT_EQ(static_cast<const CLayerSpriteElement*>(e)->angle, 30.0f);
        } else if (e->Kind() == LAYER_ELEMENT_TILE) {
            EXPECT_EQ(static_cast<const CLayerTileElement*>(e)->left, 16);
        }
    }
    EXPECT_EQ(kinds[LAYER_ELEMENT_BACKGROUND], 1);
    EXPECT_EQ(kinds[LAYER_ELEMENT_TILEMAP], 2);
    EXPECT_EQ(kinds[LAYER_ELEMENT_SPRITE], 1);
    EXPECT_EQ(kinds[LAYER_ELEMENT_TILE], 1);
    EXPECT_EQ(kinds[LAYER_ELEMENT_TEXT], 0);
    // Copied, the named tilemap keeps a copy of its name, the other takes the
    // copied layer's; both outlive the loaded room.
    CRoom copy;
    LayerManager_CopyLayers(&copy, &loaded);
    LayerManager_ClearLayers(&loaded);
    const CLayer* c = copy.layers.first;
    ASSERT_NE(c, nullptr);
    std::vector<std::string> names;
    for (const CLayerElement* e = c->elements.first; e; e = e->next) {
        if (e->Kind() != LAYER_ELEMENT_TILEMAP) continue;
        if (!static_cast<const CLayerTilemapElement*>(e)->ownsName) {
            EXPECT_EQ(e->name, c->name);
        }
        names.push_back(e->name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Ground", "Spare"}));

    // A tilemap whose saved size asks for more cells than the stream holds is refused.
    IBuffer hostile(16, BUFFER_GROW, 1);
    auto word = [&hostile](int32_t w) { hostile.WriteValueBytes(&w, 4); };
    word(1);
    hostile.WriteString("L");
    for (int32_t w : {0, 0, 0, 0, 0, 1, 0, -1, -1, -1, -1, 0, 1, 0}) word(w);
    hostile.WriteString("t");
    for (int32_t w : {0, 0, 100000, 100000, 0}) word(w);
    hostile.position = 0;
    CRoom target;
    EXPECT_FALSE(LayerManager_LoadLayerFromBuffer(&target, &hostile));
    EXPECT_EQ(target.layers.count, 0);
}

TEST_F(RoomSave, APhysicsRoomIsRefused) {
    room_->physicsEnabled = true;
    IBuffer b(16, BUFFER_GROW, 1);
    ConsoleCapture quiet;
    EXPECT_FALSE(room_->SaveToBuffer(&b));
    EXPECT_TRUE(Error_Pending());
    EXPECT_EQ(b.usedSize, 0u);
}

// A stream cut anywhere in the settings or views leaves the room as it was;
// one cut inside an instance keeps the instances read before it.
TEST_F(RoomSave, DamagedStreamsAreRefused) {
    Room_SetText(&room_->caption, "Hall");
    Make(0, 1, 2);
    Make(0, 3, 4);
    IBuffer good(16, BUFFER_GROW, 1);
    ASSERT_TRUE(room_->SaveToBuffer(&good));
    room_->FreeInstances();
    const uint32_t settings = 5 + 4 * 4 + 1 + 4 + 8 * 17 * 4;  // caption, four words, "", views flag, views
    struct Case {
        const char* what;
        uint32_t keep;
        int32_t active;
        bool settingsApplied;
    };
    const Case cases[] = {
        {"empty", 0, 0, false},
        {"inside the caption", 3, 0, false},
        {"inside the views", settings - 10, 0, false},
        {"before the layer count", settings, 0, true},
        {"inside the second instance", good.usedSize - 8, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IBuffer cut(c.keep ? c.keep : 1, BUFFER_FIXED, 1);
        std::memcpy(cut.data, good.data, c.keep);
        cut.Resize(c.keep);
        CRoom target;
        ConsoleCapture quiet;
        EXPECT_FALSE(target.LoadFromBuffer(&cut, true));
        EXPECT_EQ(target.activeInstances.count, c.active);
        EXPECT_EQ(target.caption != nullptr, c.settingsApplied);
        target.FreeInstances();
        Error_ClearPending();
    }
}

}  // namespace
