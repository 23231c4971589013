// The layers' once-a-frame step: layers scroll by their speeds, backgrounds
// and sprites step through their frames and wrap, tilemaps animate by their
// tileset's frame length, and a deactivated instance on a room layer ends the
// step of that layer.
#include <gtest/gtest.h>

#include <cmath>

#include "runner/room/background.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/sprite/sprite.h"
#include "world/world_fixture.h"

namespace {

class LayerUpdate : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        LayerManager_Reset();
        Background_Clear();
        AddObject(0, -1, "thing");
        sprite_ = Sprite_CreateNew("spr_four");
        Sprite_Get(sprite_)->numFrames = 4;
        layer_ = LayerManager_AddLayer(room_, 0, "layer", LAYER_SPACE_ROOM);
    }
    void TearDown() override {
        LayerManager_ClearLayers(room_);
        LayerManager_Reset();
        Background_Clear();
        WorldTest::TearDown();
    }
    CLayerBackgroundElement* Background(float speed, int32_t speedType) {
        auto* e = static_cast<CLayerBackgroundElement*>(CLayerElementPool_Take(LAYER_ELEMENT_BACKGROUND));
        e->data = new LayerBackgroundData{};  // the pool frees it with the element
        e->data->sprite = sprite_;
        e->data->imageSpeed = speed;
        e->data->speedType = speedType;
        LayerManager_AddElement(room_, layer_, e, false);
        return e;
    }
    // A tileset of `frames` animation frames, each `length` microseconds long.
    int32_t Tileset(int32_t frames, uint64_t length) {
        auto* t = new CBackground();
        t->tileWidth = t->tileHeight = 16;
        t->tileColumns = 1;
        t->frameCount = frames;
        t->frameLength = length;
        return Background_Add(t, "ts");
    }
    CLayerTilemapElement* Tilemap(int32_t tileset) {
        auto* e = static_cast<CLayerTilemapElement*>(CLayerElementPool_Take(LAYER_ELEMENT_TILEMAP));
        e->tileset = tileset;
        LayerManager_AddElement(room_, layer_, e, false);
        return e;
    }

    int32_t sprite_ = -1;
    CLayer* layer_ = nullptr;
};

TEST_F(LayerUpdate, BackgroundsAndSpritesStepThroughTheirFramesAndWrapOnce) {
    struct Case {
        const char* what;
        float speed;
        int32_t speedType;  // 1: frames per game frame, else per second
        float start;
        float want;  // after one step at 60 frames per second
    };
    const Case cases[] = {
        {"half a frame per game frame", 0.5f, 1, 0, 0.5f},
        {"the last half wraps to 0", 0.5f, 1, 3.5f, 0},
        {"per second, divided by the game speed", 30, 0, 1, 1.5f},
        {"backwards below 0 gains the count", -0.5f, 1, 0, 3.5f},
        {"far past the end wraps only once", 1, 1, 8, 5},
    };
    for (const Case& c : cases) {
        CLayerBackgroundElement* e = Background(c.speed, c.speedType);
        e->data->imageIndex = c.start;
        room_->UpdateLayers(60);
        EXPECT_FLOAT_EQ(e->data->imageIndex, c.want) << c.what;
    }

    // A full lap at half a frame per game frame shows every half frame.
    CLayerBackgroundElement* e = Background(0.5f, 1);
    for (int32_t step = 1; step <= 8; ++step) {
        room_->UpdateLayers(60);
        EXPECT_FLOAT_EQ(e->data->imageIndex, float(step % 8) * 0.5f) << step;
    }
    // A game speed of 0 leaves a per-second background where it is.
    e->data->speedType = 0;
    e->data->imageIndex = 1;
    room_->UpdateLayers(0);
    EXPECT_FLOAT_EQ(e->data->imageIndex, 1);

    // A sprite element: the sprite's speed over the game speed (per second)
    // or over 1 (per game frame), times the element's own image speed.
    CSprite* sprite = Sprite_Get(sprite_);
    auto* s = static_cast<CLayerSpriteElement*>(LayerManager_NewSpriteElement());
    s->sprite = sprite_;
    s->imageSpeed = 2;
    LayerManager_AddElement(room_, layer_, s, false);
    sprite->playbackSpeed = 15;
    sprite->playbackSpeedType = 0;
    room_->UpdateLayers(60);
    EXPECT_FLOAT_EQ(s->imageIndex, 0.5f);
    sprite->playbackSpeed = 1.75f;
    sprite->playbackSpeedType = 1;
    room_->UpdateLayers(60);
    EXPECT_FLOAT_EQ(s->imageIndex, 0.5f + 3.5f - 4);
    // At a game speed of 0 it stands still, but an index past the frames
    // (set by a script) is still brought back.
    s->imageIndex = 5;
    room_->UpdateLayers(0);
    EXPECT_FLOAT_EQ(s->imageIndex, 1);
}

TEST_F(LayerUpdate, TilemapsAnimateByTheirTilesetsFrameLength) {
    CLayerTilemapElement* map = Tilemap(Tileset(4, 100000));
    // 10 frames a second in a 60-frame game: a sixth of a frame each step.
    for (int32_t step = 1; step <= 6; ++step) room_->UpdateLayers(60);
    EXPECT_NEAR(map->frame, 1.0f, 1e-5f);
    float highest = map->frame;
    for (int32_t step = 0; step < 18 + 3; ++step) {
        room_->UpdateLayers(60);
        highest = std::max(highest, map->frame);
    }
    // 27 sixths: four whole frames and a half wrapped away.
    EXPECT_LT(highest, 4.0f);
    EXPECT_NEAR(map->frame, 0.5f, 1e-4f);

    // What cannot animate stays put, without a NaN: no frames, a frame length
    // of 0, a game speed of 0, no tileset.
    struct Case {
        const char* what;
        int32_t tileset;
        double gameSpeed;
    };
    const Case still[] = {
        {"no frames", Tileset(0, 100000), 60},
        {"frame length 0", Tileset(4, 0), 60},
        {"game speed 0", Tileset(4, 100000), 0},
        {"no tileset", 99, 60},
    };
    for (const Case& c : still) {
        CLayerTilemapElement* m = Tilemap(c.tileset);
        m->frame = 2;
        room_->UpdateLayers(c.gameSpeed);
        EXPECT_EQ(m->frame, 2.0f) << c.what;
    }
}

TEST_F(LayerUpdate, LayersScrollAndADeactivatedInstanceEndsARoomLayersStep) {
    layer_->hspeed = 1.5f;
    layer_->vspeed = -2;
    CLayer* other = LayerManager_AddLayer(room_, 10, "other", LAYER_SPACE_ROOM);
    other->hspeed = 3;
    room_->UpdateLayers(60);
    room_->UpdateLayers(60);
    EXPECT_FLOAT_EQ(layer_->x, 3);
    EXPECT_FLOAT_EQ(layer_->y, -4);
    EXPECT_FLOAT_EQ(other->x, 6);

    // Elements after a deactivated instance are not stepped (the manager
    // keeps such instances last; one linked before a background shows it).
    CLayerBackgroundElement* before = Background(1, 1);
    CInstance* asleep = Make(0);
    room_->activeInstances.Unlink(asleep);
    room_->deactivatedInstances.Append(asleep);
    asleep->flags |= INSTANCE_FLAG_IN_DEACTIVATED_LIST | INSTANCE_FLAG_DEACTIVATED;
    LayerManager_AddInstance(room_, layer_, asleep, 0);
    CLayerBackgroundElement* after = Background(1, 1);
    // Move `after` behind the instance's element.
    CLayerElementList& list = layer_->elements;
    ASSERT_EQ(list.first, after);
    list.first = after->next;
    list.first->prev = nullptr;
    after->prev = list.last;
    after->next = nullptr;
    list.last->next = after;
    list.last = after;
    ASSERT_EQ(list.first, before);
    room_->UpdateLayers(60);
    EXPECT_FLOAT_EQ(before->data->imageIndex, 1);
    EXPECT_FLOAT_EQ(after->data->imageIndex, 0);
    EXPECT_FLOAT_EQ(layer_->x, 4.5f) << "the layer itself still moves";
}

}  // namespace
