// The ROOM chunk's loader: room records into the definition table, the room
// order from the header, and refusing malformed records without reading
// outside the image.
#include <gtest/gtest.h>

#include <functional>

#include "runner/code/code_runner.h"
#include "runner/gfx/camera.h"
#include "runner/physics/physics_world.h"
#include "runner/room/room.h"
#include "support/capture.h"
#include "support/wad_fixture.h"
#include "support/words.h"

namespace {

class RoomLoadTest : public WadFixture {
protected:
    void TearDown() override {
        WadFixture::TearDown();
        CCode_FreeTable();
    }

    // A game with three code entries (compiled-only) and the given rooms.
    static WadImage Build(const std::vector<WadRoom>& rooms, uint8_t version = 17,
                          std::vector<uint32_t> order = {0}) {
        CWadWriter w;
        WadHeader h;
        h.version = version;
        h.rooms = std::move(order);
        w.AddHeader(h);
        w.AddCode({{"c0", std::nullopt}, {"c1", std::nullopt}, {"c2", std::nullopt}});
        w.AddRooms(rooms);
        return w.Build();
    }

    // File offset of room i's record.
    static uint32_t RecordAt(const WadImage& img, uint32_t i) {
        return Get32(img.bytes, img.Find("ROOM")->payload + 4 + 4 * i);
    }
};

WadRoom Hall() {
    WadRoom r;
    r.name = "rm_hall";
    r.caption = "The Hall";
    r.width = 1280;
    r.height = 720;
    r.speed = 60;
    r.persistent = true;
    r.creationCode = 1;
    r.flags = 1 | 4;
    r.physics = true;
    r.gravityX = -2.5f;
    r.gravityY = 9.8f;
    r.pixelsToMetres = 0.25f;
    WadRoomView v;
    v.viewX = 10;
    v.viewY = 20;
    v.viewWidth = 320;
    v.viewHeight = 240;
    v.portWidth = 640;
    v.portHeight = 480;
    v.followObject = 3;
    r.views = {v, std::nullopt};
    WadRoomInstance a;
    a.x = 5;
    a.object = 2;
    a.id = 100001;
    a.creationCode = 2;
    WadRoomInstance b;
    b.id = 100002;
    b.preCreateCode = 0;
    r.instances = {a, b};
    r.creationOrder = {100002, 100001};
    return r;
}

TEST_F(RoomLoadTest, RoomsLoadWithTheirFieldsViewsInstancesAndOrder) {
    WadRoom plain;
    plain.name = "rm_plain";
    plain.version = 1;
    WadRoom empty;
    empty.empty = true;
    const WadImage img = Build({Hall(), empty, plain}, 17, {2, 0});
    ASSERT_TRUE(Load(img.bytes)) << Wad_LastError();

    EXPECT_EQ(Room_Number(), 3);
    EXPECT_EQ(Room_Count(), 2);
    EXPECT_EQ(Room_Find(1), nullptr);
    EXPECT_STREQ(Room_GetName(1), "<undefined>");
    EXPECT_STREQ(Room_GetName(0), "rm_hall");
    EXPECT_EQ(RoomOrder_First(), 2);
    EXPECT_EQ(RoomOrder_Next(2), 0);

    const CRoom* hall = Room_Find(0);
    ASSERT_NE(hall, nullptr);
    EXPECT_STREQ(hall->name, "rm_hall");
    EXPECT_STREQ(hall->caption, "The Hall");
    EXPECT_EQ(hall->width, 1280);
    EXPECT_EQ(hall->height, 720);
    EXPECT_EQ(hall->speed, 60);
    EXPECT_TRUE(hall->persistent);
    EXPECT_TRUE(hall->viewsEnabled);
    EXPECT_FALSE(hall->clearWithWindowColour);
    EXPECT_FALSE(hall->clearDisplayBuffer);
    EXPECT_EQ(hall->recordVersion, 4);
    ASSERT_NE(hall->creationCode, nullptr);
    EXPECT_EQ(hall->creationCode->index, 1);
    EXPECT_TRUE(hall->physicsEnabled);
    EXPECT_EQ(hall->gravityX, -2);
    EXPECT_EQ(hall->gravityY, 9);
    EXPECT_EQ(hall->pixelsToMetres, 0.25f);
    // The definition owns a world made from the settings, with whole-number gravity.
    const auto* world = static_cast<const CPhysicsWorld*>(hall->physicsWorld);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->world->GetGravity().x, -2.0f);
    EXPECT_EQ(world->world->GetGravity().y, 9.0f);
    EXPECT_EQ(world->scale, 0.25f);

    const RoomView& v = hall->views[0];
    EXPECT_TRUE(v.visible);
    EXPECT_EQ(v.viewX, 10.0f);
    EXPECT_EQ(v.viewY, 20.0f);
    EXPECT_EQ(v.viewWidth, 320.0f);
    EXPECT_EQ(v.viewHeight, 240.0f);
    EXPECT_EQ(v.portWidth, 640);
    EXPECT_EQ(v.portHeight, 480);
    EXPECT_EQ(v.hBorder, 32);
    EXPECT_EQ(v.hSpeed, -1);
    EXPECT_EQ(v.followObject, 3);
    // Each view of a definition gets a camera made from its settings.
    const CCamera* camera = g_CameraManager.GetCamera(v.cameraId);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->viewX, 10.0f);
    EXPECT_EQ(camera->viewWidth, 320.0f);
    EXPECT_EQ(camera->target, 3);
    // An offset of 0 in the views list and the slots past the list keep the defaults.
    for (int i = 1; i < ROOM_VIEW_COUNT; ++i) {
        EXPECT_FALSE(hall->views[i].visible);
        EXPECT_EQ(hall->views[i].viewWidth, 640.0f);
        EXPECT_EQ(hall->views[i].followObject, -1);
    }

    // The code words of the instance records now hold code-table positions.
    ASSERT_EQ(hall->instanceRecords.size(), 2u);
    const RoomInstanceRecord a = RoomInstanceRecord_Read(hall->instanceRecords[0]);
    EXPECT_EQ(a.x, 5);
    EXPECT_EQ(a.objectIndex, 2);
    EXPECT_EQ(a.id, 100001);
    EXPECT_EQ(a.scaleX, 1.0f);
    EXPECT_EQ(a.colour, 0xFFFFFFFFu);
    ASSERT_NE(CCode_GetByIndex(a.creationCode), nullptr);
    EXPECT_EQ(CCode_GetByIndex(a.creationCode)->index, 2);
    EXPECT_EQ(CCode_GetByIndex(a.preCreateCode), nullptr);
    const RoomInstanceRecord b = RoomInstanceRecord_Read(hall->instanceRecords[1]);
    EXPECT_EQ(CCode_GetByIndex(b.creationCode), nullptr);
    ASSERT_NE(CCode_GetByIndex(b.preCreateCode), nullptr);
    EXPECT_EQ(CCode_GetByIndex(b.preCreateCode)->index, 0);
    EXPECT_EQ(hall->creationOrder, (std::vector<int32_t>{100002, 100001}));
    EXPECT_NE(hall->layerList, nullptr);
    EXPECT_NE(hall->sequenceList, nullptr);

    const CRoom* plainRoom = Room_Find(2);
    ASSERT_NE(plainRoom, nullptr);
    EXPECT_EQ(plainRoom->width, 640);
    EXPECT_EQ(plainRoom->speed, 30);
    EXPECT_EQ(plainRoom->caption, nullptr);
    EXPECT_EQ(plainRoom->creationCode, nullptr);
    EXPECT_TRUE(plainRoom->instanceRecords.empty());
}

// The record version decides which trailing lists are read; the header's
// format decides whether the physics words are, and whether the world steps
// at the game's speed (60) or, with no speed in the header, the default 30.
TEST_F(RoomLoadTest, VersionsSelectTheTrailingListsAndPhysics) {
    struct Case {
        uint8_t headerVersion;
        int16_t recordVersion;
        size_t order;
        bool layers, sequences, physics;
        int32_t updateSpeed;
    };
    const Case cases[] = {
        {17, 1, 0, false, false, true, 60},
        {17, 2, 0, true, false, true, 60},
        {17, 3, 0, true, true, true, 60},
        {17, 4, 2, true, true, true, 60},
        {13, 4, 2, true, true, true, 30},
        {5, 4, 2, true, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "header " << int(c.headerVersion) << " record " << c.recordVersion);
        Reset();
        CCode_FreeTable();
        WadRoom r = Hall();
        r.version = c.recordVersion;
        ASSERT_TRUE(Load(Build({r}, c.headerVersion).bytes)) << Wad_LastError();
        const CRoom* room = Room_Find(0);
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(room->creationOrder.size(), c.order);
        EXPECT_EQ(room->layerList != nullptr, c.layers);
        EXPECT_EQ(room->sequenceList != nullptr, c.sequences);
        EXPECT_EQ(room->physicsEnabled, c.physics);
        EXPECT_EQ(room->gravityY, c.physics ? 9 : 0);
        const auto* world = static_cast<const CPhysicsWorld*>(room->physicsWorld);
        EXPECT_EQ(world ? world->updateSpeed : 0, c.updateSpeed);
    }
}

TEST_F(RoomLoadTest, LegacyListsRaiseTheirErrors) {
    struct Case {
        uint32_t backgrounds, tiles;
        const char* error;
    };
    const Case cases[] = {
        {1, 0, "Background found"},
        {0, 2, "Room tiles found\n"},
    };
    ConsoleCapture quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Reset();
        WadRoom r = Hall();
        r.legacyBackgrounds = c.backgrounds;
        r.legacyTiles = c.tiles;
        EXPECT_FALSE(Load(Build({r}).bytes));
        EXPECT_STREQ(Wad_LastError(), c.error);
    }
}

// Each case breaks one offset, count or code id of a good file; the load
// fails with a reason and nothing is read outside the image (the sanitizer
// build checks the last part).
TEST_F(RoomLoadTest, MalformedRecordsAreRefused) {
    using Poke = std::function<void(WadImage&)>;
    auto word = [](uint32_t recordField) {
        return [recordField](WadImage& img) { return RecordAt(img, 0) + recordField; };
    };
    const auto views = word(44), instances = word(48), order = word(56), layers = word(92), name = word(0);
    struct Case {
        const char* what;
        Poke poke;
        const char* error;
    };
    const Case cases[] = {
        {"room count too large", [](WadImage& img) { Put32(img.bytes, img.Find("ROOM")->payload, 0x40000000); },
         "a list of 1073741824 rooms does not fit"},
        {"room offset past the end", [](WadImage& img) { Wad_Malform(img, EWadFault::ListOffsetPastEnd, "ROOM"); },
         "the record of room 0 at offset"},
        // Offsets print as the signed numbers the load compares them as.
        {"room offset above 2 GB", [](WadImage& img) { Put32(img.bytes, img.Find("ROOM")->payload + 4, 0xFFFFFFF0u); },
         "the record of room 0 at offset -16 lies outside"},
        {"record cut by the end of the file",
         [](WadImage& img) { Put32(img.bytes, img.Find("ROOM")->payload + 4, uint32_t(img.bytes.size()) - 60); },
         "runs past the end of the data file"},
        {"name past the end", [name](WadImage& img) { Put32(img.bytes, name(img), uint32_t(img.bytes.size())); },
         "the name of room 0 lies outside"},
        {"views list past the end",
         [views](WadImage& img) { Put32(img.bytes, views(img), uint32_t(img.bytes.size()) - 2); },
         "the view list of room 0 lies outside"},
        {"views count too large",
         [views](WadImage& img) { Put32(img.bytes, Get32(img.bytes, views(img)), 0x40000000); },
         "the view list of room 0 (1073741824 entries) runs past the end"},
        {"view record past the end",
         [views](WadImage& img) {
             Put32(img.bytes, Get32(img.bytes, views(img)) + 4, uint32_t(img.bytes.size()) - 20);
         },
         "view 0 of room 0 at offset"},
        {"instance record outside the chunk",
         [instances](WadImage& img) {
             Put32(img.bytes, Get32(img.bytes, instances(img)) + 4, img.Find("GEN8")->payload);
         },
         "instance record 0 of room 0 at offset"},
        {"instance record past the end",
         [instances](WadImage& img) {
             Put32(img.bytes, Get32(img.bytes, instances(img)) + 4, uint32_t(img.bytes.size()) - 8);
         },
         "lies outside the ROOM chunk"},
        {"one instance record listed twice",
         [instances](WadImage& img) {
             const uint32_t list = Get32(img.bytes, instances(img));
             Put32(img.bytes, list + 8, Get32(img.bytes, list + 4));
         },
         "instance record 1 of room 0 at offset"},
        {"instance code outside the code entries",
         [instances](WadImage& img) {
             Put32(img.bytes, Get32(img.bytes, Get32(img.bytes, instances(img)) + 4) + 16, 3);
         },
         "names instance creation code 3, not one of the 3 code entries"},
        {"room creation code below -1", [](WadImage& img) { Put32(img.bytes, RecordAt(img, 0) + 32, uint32_t(-2)); },
         "names creation code -2"},
        {"creation order count too large",
         [order](WadImage& img) { Put32(img.bytes, Get32(img.bytes, order(img)), 0x40000000); },
         "the creation order list of room 0 (1073741824 entries) runs past the end"},
        {"layer record past the end",
         [layers, order](WadImage& img) {
             // The creation order list read as a layer list: its ids lie far past the end of this small file.
             Put32(img.bytes, layers(img), Get32(img.bytes, order(img)));
         },
         "layer record 0 of room 0 at offset"},
        {"physics with a scale of 0", [](WadImage& img) { Put32(img.bytes, RecordAt(img, 0) + 88, 0); },
         "room 0 uses physics with a scale of 0 metres per pixel"},
        {"physics with a scale of NaN", [](WadImage& img) { Put32(img.bytes, RecordAt(img, 0) + 88, 0x7FC00000u); },
         "room 0 uses physics with a scale of nan metres per pixel"},
    };
    ConsoleCapture quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        CCode_FreeTable();
        WadRoom r = Hall();
        r.views.resize(1);
        WadImage img = Build({r});
        c.poke(img);
        EXPECT_FALSE(Load(img.bytes));
        EXPECT_NE(std::string(Wad_LastError()).find(c.error), std::string::npos) << Wad_LastError();
        EXPECT_EQ(Room_Find(0), nullptr) << "a refused room was kept";
    }
}

// A room has eight view slots: a longer views list fills them and the rest
// is not read (the ninth entry here points past the end of the file).
TEST_F(RoomLoadTest, ViewsPastTheEighthAreNotRead) {
    WadRoom r = Hall();
    r.views.assign(9, WadRoomView{});
    for (int i = 0; i < 9; ++i) r.views[size_t(i)]->followObject = i;
    WadImage img = Build({r});
    const uint32_t list = Get32(img.bytes, RecordAt(img, 0) + 44);
    Put32(img.bytes, list + 4 * 9, uint32_t(img.bytes.size()) + 100);
    ASSERT_TRUE(Load(img.bytes)) << Wad_LastError();
    const CRoom* room = Room_Find(0);
    ASSERT_NE(room, nullptr);
    for (int i = 0; i < ROOM_VIEW_COUNT; ++i) EXPECT_EQ(room->views[i].followObject, i);
}

// Loading the rooms of the same image again (the tables are emptied and the
// chunks read anew) translates the instance records' code ids once: the
// words already rewritten into table positions are not read as ids.
TEST_F(RoomLoadTest, ASecondLoadOfTheImageTranslatesCodesOnce) {
    ASSERT_TRUE(Load(Build({Hall()}).bytes)) << Wad_LastError();
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    {
        std::vector<WadChunkPos> chunks;
        ASSERT_TRUE(Wad_CheckImage(&chunks));
        for (const WadChunkPos& c : chunks)
            if (c.tag == Wad_MakeTag("ROOM")) payload = g_Wad.image + c.payload, length = c.length;
    }
    ASSERT_NE(payload, nullptr);
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        ASSERT_TRUE(Room_Load(payload, length)) << Wad_LastError();
        const CRoom* hall = Room_Find(0);
        ASSERT_NE(hall, nullptr);
        ASSERT_EQ(hall->instanceRecords.size(), 2u);
        const RoomInstanceRecord a = RoomInstanceRecord_Read(hall->instanceRecords[0]);
        ASSERT_NE(CCode_GetByIndex(a.creationCode), nullptr);
        EXPECT_EQ(CCode_GetByIndex(a.creationCode)->index, 2);
        EXPECT_EQ(CCode_GetByIndex(a.preCreateCode), nullptr);
        const RoomInstanceRecord b = RoomInstanceRecord_Read(hall->instanceRecords[1]);
        ASSERT_NE(CCode_GetByIndex(b.preCreateCode), nullptr);
        EXPECT_EQ(CCode_GetByIndex(b.preCreateCode)->index, 0);
    }
}

// The room table's order comes from the header at every format's position;
// an empty order and a one-room order have no first, last or neighbours to give.
TEST_F(RoomLoadTest, RoomOrderAtEveryHeaderFormat) {
    WadRoom r;
    r.name = "rm";
    r.version = 1;
    for (uint8_t version : {7, 8, 10, 11, 12, 13, 14, 17}) {
        SCOPED_TRACE(int(version));
        Reset();
        CCode_FreeTable();
        ASSERT_TRUE(Load(Build({r, r, r}, version, {2, 0, 1}).bytes)) << Wad_LastError();
        EXPECT_EQ(RoomOrder_First(), 2);
        EXPECT_EQ(RoomOrder_Last(), 1);
        EXPECT_EQ(RoomOrder_Next(2), 0);
        EXPECT_EQ(RoomOrder_Next(1), -1);
        EXPECT_EQ(RoomOrder_Previous(0), 2);
        EXPECT_EQ(RoomOrder_Previous(2), -1);
    }
    for (const std::vector<uint32_t>& order : {std::vector<uint32_t>{}, std::vector<uint32_t>{0}}) {
        SCOPED_TRACE(order.size());
        Reset();
        CCode_FreeTable();
        ASSERT_TRUE(Load(Build({r}, 17, order).bytes)) << Wad_LastError();
        EXPECT_EQ(RoomOrder_First(), order.empty() ? -1 : 0);
        EXPECT_EQ(RoomOrder_Last(), order.empty() ? -1 : 0);
        EXPECT_EQ(RoomOrder_Next(0), -1);
        EXPECT_EQ(RoomOrder_Previous(0), -1);
    }
}

}  // namespace
