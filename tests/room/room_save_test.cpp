// The room's part of a saved game: a round trip of settings, views and both
// instance lists, a physics room refused, and damaged streams refused
// without touching the room.
#include <gtest/gtest.h>

#include <cstring>

#include "runner/code/error.h"
#include "runner/core/buffer.h"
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
