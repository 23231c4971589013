// Rooms made at run time: new empty rooms, copies of a room, one room
// replaced by another, and instance records added to a room.
#include <gtest/gtest.h>

#include <cstring>

#include "runner/code/code_runner.h"
#include "runner/gfx/camera.h"
#include "runner/room/room.h"
#include "runner/run/room_change.h"
#include "runner/world/instance.h"
#include "support/wad_fixture.h"

namespace {

class RoomTableTest : public WadFixture {
protected:
    void TearDown() override {
        Room_SetServices({});
        WadFixture::TearDown();
        CCode_FreeTable();
    }

    // Room 0 "rm_hall" (first of the order: instances, creation order, a
    // layer), an empty slot 1, room 2 "rm_side" (one instance).
    void LoadGame() {
        CWadWriter w;
        WadHeader h;
        h.rooms = {0, 2};
        w.AddHeader(h);
        w.AddCode({{"c0", std::nullopt}});
        WadRoom hall;
        hall.name = "rm_hall";
        hall.width = 1000;
        hall.speed = 45;
        WadRoomView v;
        v.viewWidth = 320;
        hall.views = {v};
        WadRoomInstance a;
        a.x = 7;
        a.object = 1;
        a.id = 100001;
        WadRoomInstance b;
        b.object = 2;
        b.id = 100002;
        hall.instances = {a, b};
        hall.creationOrder = {100002, 100001};
        WadLayer layer;
        layer.name = "Inst";
        layer.id = 5;
        layer.depth = 100;
        layer.instances = {100001, 100002};
        hall.layers = {layer};
        WadRoom empty;
        empty.empty = true;
        WadRoom side;
        side.name = "rm_side";
        side.width = 200;
        WadRoomInstance c;
        c.object = 3;
        c.id = 100003;
        side.instances = {c};
        w.AddRooms({hall, empty, side});
        image_ = w.Build();
        ASSERT_TRUE(Load(image_.bytes)) << Wad_LastError();
        g_InstanceIdCounter = 100003;
    }

    static std::vector<int32_t> RecordIds(const CRoom* room) {
        std::vector<int32_t> ids;
        for (const uint8_t* at : room->instanceRecords) ids.push_back(RoomInstanceRecord_Read(at).id);
        return ids;
    }

    WadImage image_;
};

TEST_F(RoomTableTest, AddMakesAnEmptyRoomNamedAfterItsNumber) {
    LoadGame();
    EXPECT_EQ(Room_Add(), 3);
    EXPECT_EQ(Room_Add(), 4);
    EXPECT_EQ(Room_Number(), 5);
    EXPECT_EQ(Room_Count(), 4);
    EXPECT_STREQ(Room_GetName(3), "__newroom3");
    EXPECT_STREQ(Room_GetName(4), "__newroom4");
    const CRoom* room = Room_Find(3);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->width, 640);
    EXPECT_EQ(room->speed, 30);
    EXPECT_TRUE(room->instanceRecords.empty());
    ASSERT_NE(room->record, nullptr);
    int32_t speedWord = 0;
    std::memcpy(&speedWord, room->record + 16, 4);
    EXPECT_EQ(speedWord, 30);
}

TEST_F(RoomTableTest, DuplicateCopiesSettingsLayersAndAPrivateCopyOfTheRecords) {
    LoadGame();
    const CRoom* hall = Room_Find(0);
    const int32_t n = Room_Duplicate(0);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(Room_GetName(3), "__newroom3");
    CRoom* copy = Room_Find(3);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->width, 1000);
    EXPECT_EQ(copy->speed, 45);
    EXPECT_EQ(copy->views[0].viewWidth, 320.0f);
    EXPECT_TRUE(copy->ownsInstanceRecords);
    ASSERT_EQ(copy->layers.count, 1);
    EXPECT_EQ(copy->layers.first->id, 5);
    EXPECT_EQ(copy->layers.first->elements.count, 2);
    EXPECT_NE(copy->record, hall->record);
    int32_t speedWord = 0;
    std::memcpy(&speedWord, copy->record + 16, 4);
    EXPECT_EQ(speedWord, 45);

    EXPECT_EQ(RecordIds(copy), (std::vector<int32_t>{100001, 100002}));
    EXPECT_NE(copy->instanceRecords[0], hall->instanceRecords[0]);
    EXPECT_EQ(RoomInstanceRecord_Read(copy->instanceRecords[0]).x, 7);
    // Adding to the copy leaves the source alone.
    copy->AddInstanceRecord(1, 2, 3);
    EXPECT_EQ(copy->instanceRecords.size(), 3u);
    EXPECT_EQ(hall->instanceRecords.size(), 2u);

    for (const int32_t missing : {-1, 1, 99}) EXPECT_EQ(Room_Duplicate(missing), -1) << missing;
    EXPECT_EQ(Room_Number(), 4);
}

TEST_F(RoomTableTest, AssignFromReplacesTheDestinationAndKeepsItsName) {
    LoadGame();
    struct Case {
        int32_t dst, src;
    };
    for (const Case c : {Case{1, 0}, Case{0, 1}, Case{-1, 0}, Case{0, 7}}) {
        EXPECT_FALSE(Room_AssignFrom(c.dst, c.src)) << c.dst << " <- " << c.src;
    }
    ASSERT_TRUE(Room_AssignFrom(2, 0));
    const CRoom* side = Room_Find(2);
    EXPECT_EQ(side->width, 1000);
    EXPECT_EQ(side->index, 2);
    EXPECT_STREQ(side->name, "rm_side");
    EXPECT_STREQ(Room_GetName(2), "rm_side");
    EXPECT_EQ(side->layers.count, 1);
    EXPECT_EQ(RecordIds(side), (std::vector<int32_t>{100001, 100002}));
    // A room onto itself is a fresh copy of itself.
    ASSERT_TRUE(Room_AssignFrom(0, 0));
    EXPECT_EQ(Room_Find(0)->width, 1000);
    EXPECT_EQ(Room_Find(0)->layers.count, 1);
}

// The destination of an assignment holds the instances of its records on
// its active list, found by id; replacing it again lets them go. The first
// room's order comes with a copy of it until a room has started; later
// copies order their instances as they made them.
TEST_F(RoomTableTest, AssignFromMakesTheInstancesOfTheCopiedRecords) {
    LoadGame();
    Room_SetServices({Run_CreateRoomInstances, nullptr});
    auto ids = [](const CRoom* room) {
        std::vector<int32_t> out;
        for (const CInstance* i = room->activeInstances.first; i; i = i->next_active) {
            EXPECT_EQ(Instance_FindById(i->id), i) << i->id;
            out.push_back(i->id);
        }
        return out;
    };
    ASSERT_TRUE(Room_AssignFrom(2, 0));
    const CRoom* side = Room_Find(2);
    EXPECT_EQ(ids(side), (std::vector<int32_t>{100001, 100002}));
    EXPECT_EQ(side->activeInstances.first->x, 7.0f);
    EXPECT_EQ(side->activeInstances.first->object_index, 1);
    EXPECT_EQ(side->creationOrder, (std::vector<int32_t>{100002, 100001}));
    // Copying the first room counts as its start: the order is the made one now.
    ASSERT_TRUE(Room_AssignFrom(2, 0));
    side = Room_Find(2);
    EXPECT_EQ(ids(side), (std::vector<int32_t>{100001, 100002}));
    EXPECT_EQ(side->creationOrder, (std::vector<int32_t>{100001, 100002}));
    EXPECT_EQ(Room_Find(0)->activeInstances.count, 0);
}

// Every copy of a room looks through new cameras with the settings of the
// source views' cameras (-1 for a view without one); only a live room's are
// room copies, which a room end takes.
TEST_F(RoomTableTest, CopiesOfARoomLookThroughClonesOfItsViewCameras) {
    LoadGame();
    Room_SetServices({nullptr, Camera_CloneForRoom});
    CRoom* hall = Room_Find(0);
    const CCamera* source = g_CameraManager.GetCamera(hall->views[0].cameraId);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->viewWidth, 320.0f);
    hall->views[1].cameraId = -1;
    struct Case {
        const char* what;
        const CRoom* (*copy)();
        bool live;
    } cases[] = {
        {"duplicate", [] { return const_cast<const CRoom*>(Room_Find(Room_Duplicate(0))); }, false},
        {"assignment", [] { return Room_AssignFrom(2, 0) ? const_cast<const CRoom*>(Room_Find(2)) : nullptr; }, false},
        {"live room", [] { return const_cast<const CRoom*>(Room_GetLive(0, true)); }, true},
    };
    std::vector<int32_t> kept, taken;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CRoom* copy = c.copy();
        ASSERT_NE(copy, nullptr);
        const CCamera* camera = g_CameraManager.GetCamera(copy->views[0].cameraId);
        ASSERT_NE(camera, nullptr);
        EXPECT_NE(camera, source);
        EXPECT_EQ(camera->viewWidth, 320.0f);
        EXPECT_EQ(camera->roomCopy, c.live);
        EXPECT_EQ(copy->views[1].cameraId, -1);
        (c.live ? taken : kept).push_back(camera->id);
    }
    g_CameraManager.FreeRoomCameras();
    for (const int32_t id : kept) EXPECT_NE(g_CameraManager.GetCamera(id), nullptr) << id;
    for (const int32_t id : taken) EXPECT_EQ(g_CameraManager.GetCamera(id), nullptr) << id;
}

// A room assigned from a run-time room keeps readable records after that
// room is replaced (the records would otherwise be freed with it).
TEST_F(RoomTableTest, RecordsOfARunTimeRoomOutliveIt) {
    LoadGame();
    const int32_t dup = Room_Duplicate(2);
    ASSERT_TRUE(Room_AssignFrom(0, dup));
    ASSERT_TRUE(Room_AssignFrom(dup, 2));
    ASSERT_TRUE(Room_AssignFrom(dup, 0));
    EXPECT_EQ(RecordIds(Room_Find(0)), (std::vector<int32_t>{100003}));
    EXPECT_EQ(RecordIds(Room_Find(dup)), (std::vector<int32_t>{100003}));
}

TEST_F(RoomTableTest, AddInstanceRecordAppendsADefaultRecordWithTheNextId) {
    LoadGame();
    CRoom* hall = Room_Find(0);
    const uint8_t* before = hall->instanceRecords[0];
    EXPECT_EQ(hall->AddInstanceRecord(10.9f, -3.5f, 4), 100004);
    EXPECT_EQ(g_InstanceIdCounter, 100004);
    ASSERT_EQ(RecordIds(hall), (std::vector<int32_t>{100001, 100002, 100004}));
    // Records of the image are copied, not written to.
    EXPECT_NE(hall->instanceRecords[0], before);
    EXPECT_EQ(RoomInstanceRecord_Read(hall->instanceRecords[0]).x, 7);
    const RoomInstanceRecord r = RoomInstanceRecord_Read(hall->instanceRecords[2]);
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, -3);
    EXPECT_EQ(r.objectIndex, 4);
    EXPECT_EQ(r.scaleX, 1.0f);
    EXPECT_EQ(r.scaleY, 1.0f);
    EXPECT_EQ(r.imageSpeed, 1.0f);
    EXPECT_EQ(r.imageIndex, 0);
    EXPECT_EQ(r.colour, 0xFFFFFFFFu);
    EXPECT_EQ(r.angle, 0.0f);
    EXPECT_EQ(r.creationCode, -1) << "no code, not the code at position 0";
    EXPECT_EQ(r.preCreateCode, -1);
    hall->ClearInstanceRecords();
    EXPECT_TRUE(hall->instanceRecords.empty());
}

// Until the first room has started, ids added to it (or copied from it) join
// its creation order; other rooms and later additions do not.
TEST_F(RoomTableTest, CreationOrderGrowsOnlyForTheFirstRoomBeforeItStarts) {
    LoadGame();
    CRoom* hall = Room_Find(0);
    CRoom* side = Room_Find(2);
    EXPECT_TRUE(Room_IsFirstRoom(hall));
    EXPECT_FALSE(Room_IsFirstRoom(side));
    const int32_t added = hall->AddInstanceRecord(0, 0, 1);
    side->AddInstanceRecord(0, 0, 1);
    EXPECT_EQ(hall->creationOrder, (std::vector<int32_t>{100002, 100001, added}));
    EXPECT_TRUE(side->creationOrder.empty());

    EXPECT_FALSE(Room_FirstRoomStarted());
    const CRoom* live = Room_GetLive(0, true);
    ASSERT_NE(live, nullptr);
    EXPECT_TRUE(Room_FirstRoomStarted());
    EXPECT_EQ(live->creationOrder, hall->creationOrder);
    hall->AddInstanceRecord(0, 0, 1);
    EXPECT_EQ(hall->creationOrder.size(), 3u);
}

}  // namespace
