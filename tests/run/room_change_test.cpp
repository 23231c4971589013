#include "runner/run/room_change.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <cstring>
#include <functional>
#include "runner/base/memory.h"
#include "runner/code/code_runner.h"
#include "runner/code/error.h"
#include "runner/code/global_vars.h"
#include "runner/code/link_table.h"
#include "runner/core/buffer.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/gc.h"
#include "runner/core/refstring.h"
#include "runner/core/value_helpers.h"
#include "runner/core/variables.h"
#include "runner/data/command_line.h"
#include "runner/data/game_header.h"
#include "runner/draw/draw_state.h"
#include "runner/gfx/camera.h"
#include "runner/input/input_state.h"
#include "runner/input/virtual_keys.h"
#include "runner/io/buffer_table.h"
#include "runner/physics/physics_world.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/run/frame.h"
#include "runner/run/frame_loop.h"
#include "runner/run/run_state.h"
#include "runner/run/saved_game.h"
#include "runner/sprite/sprite.h"
#include "runner/window/display_state.h"
#include "runner/window/view_mapping.h"
#include "runner/window/window.h"
#include "runner/world/event.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"
#include "runner/world/path.h"
#include "runner/world/physics_hooks.h"
#include "support/capture.h"
#include "support/fake_clock.h"
#include "support/link_table_builder.h"
#include "support/runtime_state.h"
#include "support/values.h"
#include "world/world_fixture.h"

namespace {

// What the events of a run did, as "<event> <instance id>" lines, e.g.
// "create 100001", "room_end 100002".
std::vector<std::string>* g_events = nullptr;
// Objects each room's definition creates, by room index.
std::map<int32_t, std::vector<int32_t>> g_roomContents;
// Run by the frame's step stage once, then cleared.
void (*g_stepAction)() = nullptr;
// Run by the Create event of the first instance made, then cleared.
void (*g_createAction)() = nullptr;

std::string EventName(int32_t type, int32_t subtype) {
    if (type == EVENT_CREATE) return "create";
    if (type == EVENT_PRECREATE) return "precreate";
    if (type == EVENT_OTHER) {
        switch (subtype) {
            case EVENT_OTHER_GAME_START: return "game_start";
            case EVENT_OTHER_GAME_END: return "game_end";
            case EVENT_OTHER_ROOM_START: return "room_start";
            case EVENT_OTHER_ROOM_END: return "room_end";
            case EVENT_OTHER_ANIMATION_END: return "animation_end";
            default: break;
        }
    }
    return std::to_string(type) + "/" + std::to_string(subtype);
}

// The objects' compiled handler of every event the tests follow: notes the
// event; the first Create runs the create action.
void NoteEvent(ZZObjectBase* self, ZZObjectBase*) {
    const int32_t type = g_ErrorContext.eventType;
    g_events->push_back(EventName(type, g_ErrorContext.eventSubtype) + " " +
                        std::to_string(reinterpret_cast<CInstance*>(self)->id));
    if (type == EVENT_CREATE && g_createAction) {
        void (*action)() = g_createAction;
        g_createAction = nullptr;
        action();
    }
}

// Their Step handler: the first instance to step runs the step action.
void StepEvent(ZZObjectBase*, ZZObjectBase*) {
    if (g_stepAction) {
        void (*action)() = g_stepAction;
        g_stepAction = nullptr;
        action();
    }
}

enum : int32_t { kNoteEvent, kStepEvent };

class RoomChangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        RuntimeState_MakeGlobals();
        ObjectTable_Create();
        // The handlers as compiled functions of the program's link table.
        links_ = CLinkTableBuilder();
        EXPECT_EQ(links_.Code("kvl_Object_o_NoteEvent_0", NoteEvent), kNoteEvent);
        EXPECT_EQ(links_.Code("kvl_Object_o_StepEvent_0", StepEvent), kStepEvent);
        linkTable_ = links_.Build();
        g_CodeLinkTable = &linkTable_;
        const int32_t note = CCode_Register(kNoteEvent, 0), step = CCode_Register(kStepEvent, 0);
        for (int32_t n = 0; n < 3; ++n) {
            auto* o = new CObject();
            o->index = n;
            ObjectTable_Insert(n, o);
            const std::pair<int32_t, int32_t> followed[] = {
                {EVENT_PRECREATE, 0},
                {EVENT_CREATE, 0},
                {EVENT_OTHER, EVENT_OTHER_GAME_START},
                {EVENT_OTHER, EVENT_OTHER_GAME_END},
                {EVENT_OTHER, EVENT_OTHER_ROOM_START},
                {EVENT_OTHER, EVENT_OTHER_ROOM_END},
                {EVENT_OTHER, EVENT_OTHER_ANIMATION_END},
            };
            for (const auto& [type, subtype] : followed) Handle(o, type, subtype, note);
            Handle(o, EVENT_STEP, EVENT_STEP_NORMAL, step);
        }
        Object_LinkParents();
        g_ObjectCount = 3;  // as the loader leaves it
        for (const char* name : {"room_a", "room_b", "room_c"}) Room_Add(new CRoom(), name);
        const int32_t order[] = {0, 1, 2};
        RoomOrder_Load(order, 3);
        // The rooms' definitions: objects 0, 0 and 1 in room_a, 2 in room_b.
        g_roomContents = {{0, {0, 0, 1}}, {1, {2}}, {2, {}}};
        int32_t id = 400001;
        for (auto& [room, objects] : g_roomContents) {
            std::vector<RoomInstanceRecord>& records = records_[room];
            records.clear();
            for (const int32_t object : objects) {
                RoomInstanceRecord r{};
                r.objectIndex = object;
                r.id = id++;
                r.creationCode = r.preCreateCode = -1;
                r.scaleX = r.scaleY = r.imageSpeed = 1.0f;
                r.colour = 0xFFFFFFFFu;
                records.push_back(r);
            }
            for (const RoomInstanceRecord& r : records)
                Room_Find(room)->instanceRecords.push_back(reinterpret_cast<const uint8_t*>(&r));
        }
        g_events = &events_;
        Room_SetServices({nullptr, Camera_CloneForRoom});
        GameSpeed_SetFPS(60);
    }
    void TearDown() override {
        g_stepAction = nullptr;
        g_createAction = nullptr;
        Run_GameEnd();
        Run_FreeCarriedInstances();
        Reset();
        g_events = nullptr;
    }
    // A handler of the object for the event, running the code entry.
    void Handle(CObject* object, int32_t type, int32_t subtype, int32_t code) {
        handlers_.push_back(std::make_unique<CEvent>(object->index));
        handlers_.back()->SetCode(CCode_GetByIndex(code));
        object->events.Insert(Event_Key(type, subtype), handlers_.back().get());
    }
    void Reset() {
        Room_SetCurrent(nullptr, -1);
        Room_FreeAll();
        Instance_ResetAll();
        Sprite_FreeAll();
        Path_Init();
        CCode_FreeTable();
        g_CodeLinkTable = nullptr;
        handlers_.clear();
        Room_SetServices({});
        RunState_Reset();
        FrameLoop_Reset();
        RuntimeState_Reset();
        g_TotalFrameCount = 0;
        ExitCode = 0;
    }
    void StartGame() {
        ConsoleCapture quiet;
        Run_Init();
        Run_Start();
        ASSERT_EQ(RunningFlag, 1);
    }
    // One frame in which the step stage runs the action.
    int32_t FrameWith(void (*action)()) {
        g_stepAction = action;
        ConsoleCapture quiet;
        return Run_Frame();
    }
    std::vector<CInstance*> Active() const {
        std::vector<CInstance*> out;
        for (CInstance* i = Room_Current()->activeInstances.first; i; i = i->next_active) out.push_back(i);
        return out;
    }
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& e : events_) n += e.rfind(prefix + " ", 0) == 0;
        return n;
    }
    static CObject* Object(int32_t n) { return Object_FindByIndex(n); }
    // A persistent instance of object 2 at (55, 66) in the current room that
    // carries the given id.
    static CInstance* TravellerWithId(int32_t id) {
        CInstance* traveller = Room_Current()->CreateInstance(0, 0, 2);
        Instance_RemoveFromIdHash(traveller);
        traveller->id = id;
        Instance_AddToIdHash(traveller);
        traveller->flags |= INSTANCE_FLAG_PERSISTENT | INSTANCE_FLAG_CREATED;
        traveller->SetPosition(55, 66);
        return traveller;
    }

    CFakeClock clock_{1};
    std::vector<std::string> events_;
    CLinkTableBuilder links_;
    CodeLinkTable linkTable_{};
    std::map<int32_t, std::vector<RoomInstanceRecord>> records_;
    std::vector<std::unique_ptr<CEvent>> handlers_;
};

TEST_F(RoomChangeTest, GameStartRunsCreationThenGameAndRoomStart) {
    StartGame();
    EXPECT_EQ(Room_CurrentIndex(), 0);
    ASSERT_EQ(Active().size(), 3u);
    const std::string a = std::to_string(Active()[0]->id), b = std::to_string(Active()[1]->id),
                      c = std::to_string(Active()[2]->id);
    const std::vector<std::string> expected = {
        "precreate " + a,  "create " + a,     "precreate " + b,  "create " + b,     "precreate " + c, "create " + c,
        "game_start " + a, "game_start " + b, "game_start " + c, "room_start " + a, "room_start " + b,
        "room_start " + c};
    EXPECT_EQ(events_, expected);
    for (CInstance* i : Active()) EXPECT_TRUE(i->flags & INSTANCE_FLAG_CREATED);
    EXPECT_EQ(Object(0)->ownInstances.count, 2);
    EXPECT_TRUE(g_RunGlobals.newRoom);
}

TEST_F(RoomChangeTest, RoomChangeCodesAreCarriedOutAfterTheFrame) {
    struct Case {
        const char* what;
        void (*action)();
        bool running;
        int32_t room;
        int roomEnds, gameEnds, creates, gameStarts;
    } cases[] = {
        {"room n", [] { RoomChangeCode = 2; }, true, 2, 3, 0, 0, 0},
        {"room n with instances", [] { RoomChangeCode = 1; }, true, 1, 3, 0, 1, 0},
        {"end", [] { RoomChangeCode = kRoomChange_GameEnd; }, false, 0, 0, 0, 0, 0},
        {"end after an error", [] { RoomChangeCode = kRoomChange_Abort; }, false, 0, 0, 0, 0, 0},
        {"restart", Command_GameRestart, true, 0, 3, 3, 3, 3},
        {"game_end", Command_GameEnd, false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        StartGame();
        events_.clear();
        // Everything after the stage in which the code was set is skipped.
        const int64_t drawn = g_FrameStats.drawnFrames;
        const int32_t speed = FrameWith(c.action);
        EXPECT_EQ(RoomChangeCode, c.running ? kRoomChange_None : RoomChangeCode) << c.what;
        EXPECT_EQ(g_FrameStats.drawnFrames, drawn) << c.what;
        EXPECT_EQ(RunningFlag, c.running ? 1 : 0) << c.what;
        if (!c.running) {
            EXPECT_EQ(speed, 60) << c.what;
        }
        EXPECT_EQ(Room_CurrentIndex(), c.room) << c.what;
        EXPECT_EQ(Count("room_end"), c.roomEnds) << c.what;
        EXPECT_EQ(Count("game_end"), c.gameEnds) << c.what;
        EXPECT_EQ(Count("create"), c.creates) << c.what;
        EXPECT_EQ(Count("game_start"), c.gameStarts) << c.what;
        // The next frame draws again.
        if (c.running) {
            FrameWith(nullptr);
            EXPECT_EQ(g_FrameStats.drawnFrames, drawn + 1) << c.what;
        }
        TearDown();
    }
}

// The mouse's room position follows the current room's views: from the room's
// start, then as each frame's drawing found them.
TEST_F(RoomChangeTest, TheMouseMapsThroughTheViewsOfTheRoomFromItsStartAndOfEachDrawnFrame) {
    Window_Reset();
    DisplayState_Reset();
    View_ResetSlots();
    IO_Init();
    g_pWindowState->clientWidth = 640;
    g_pWindowState->clientHeight = 480;
    g_IOFrame.mouseX = 64;
    g_IOFrame.mouseY = 48;
    IO_OnMouseMove(64, 48);  // what each frame's input takes up
    // room_a shows the room through view 0, its port at (100, 50); room_b
    // has no views enabled and fills the window.
    CRoom* a = Room_Find(0);
    a->viewsEnabled = true;
    a->views[0].visible = true;
    a->views[0].portX = 100;
    a->views[0].portY = 50;
    // The port ends at the window's edge: the room's port size is the window's.
    a->views[0].portWidth = 540;
    a->views[0].portHeight = 430;

    static int32_t inStep;
    StartGame();
    EXPECT_EQ(Input_GetDeviceMouseRoomX(0), 64 - 100);
    EXPECT_EQ(Input_GetDeviceMouseRoomY(0), 48 - 50);

    // A port moved by a script maps from the frame that draws it.
    FrameWith([] {
        Room_Current()->views[0].portX = 30;
        inStep = Input_GetDeviceMouseRoomX(0);
    });
    EXPECT_EQ(inStep, 64 - 100);
    EXPECT_EQ(Input_GetDeviceMouseRoomX(0), 64 - 30);
    // A frame that does not draw keeps the views last drawn.
    g_DrawEventsEnabled = false;
    FrameWith([] { Room_Current()->views[0].portX = 0; });
    EXPECT_EQ(Input_GetDeviceMouseRoomX(0), 64 - 30);
    g_DrawEventsEnabled = true;

    FrameWith([] { RoomChangeCode = 1; });
    EXPECT_EQ(Room_CurrentIndex(), 1);
    EXPECT_EQ(Input_GetDeviceMouseRoomX(0), 64);
    EXPECT_EQ(Input_GetDeviceMouseRoomY(0), 48);
    EXPECT_EQ(View_SlotCount(), 0);

    View_ResetSlots();
    DisplayState_Reset();
    IO_Shutdown();
    Window_Reset();
}

TEST_F(RoomChangeTest, PersistentRoomRevisitedKeepsItsInstancesWithoutANewCreate) {
    Room_Find(0)->persistent = true;
    StartGame();
    const std::vector<CInstance*> before = Active();
    before[0]->x = 42;
    FrameWith([] { RoomChangeCode = 1; });
    ASSERT_EQ(Room_CurrentIndex(), 1);
    // Hidden while away: not in their objects' lists nor found by id.
    EXPECT_EQ(Object(0)->ownInstances.count, 0);
    EXPECT_EQ(Instance_FindById(before[0]->id), nullptr);
    ASSERT_NE(Run_LiveRoom(0), nullptr);
    EXPECT_EQ(Run_LiveRoom(0)->activeInstances.count, 3);

    events_.clear();
    FrameWith([] { RoomChangeCode = 0; });
    ASSERT_EQ(Room_CurrentIndex(), 0);
    EXPECT_EQ(Active(), before);
    EXPECT_EQ(before[0]->x, 42);
    EXPECT_EQ(Count("create"), 0);
    EXPECT_EQ(Count("room_start"), 3);
    EXPECT_EQ(Object(0)->ownInstances.count, 2);
    EXPECT_EQ(Instance_FindById(before[0]->id), before[0]);
    // Room 1 was not persistent: going back makes it anew.
    EXPECT_EQ(Run_LiveRoom(1), nullptr);
}

// Each live room looks through room copies of its definition's view cameras:
// a persistent room keeps them while away, another room's go when it ends,
// and the game's end takes the kept ones too.
TEST_F(RoomChangeTest, LiveRoomsGetCopiesOfTheirViewCamerasUntilTheyEnd) {
    g_CameraManager.Reset();
    g_CameraManager.SetReservedMark(0);
    Room_Find(0)->persistent = true;
    Room_Find(0)->views[0].viewX = 25;
    Room_Find(2)->views[0].viewX = 77;
    Camera_CreateRoomDefinitionCameras();
    const int32_t definitions = g_CameraManager.Count();
    ASSERT_EQ(definitions, 3 * ROOM_VIEW_COUNT);
    StartGame();
    const CCamera* copy = g_CameraManager.GetCamera(Room_Current()->views[0].cameraId);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->id, Room_Find(0)->views[0].cameraId);
    EXPECT_TRUE(copy->roomCopy);
    EXPECT_EQ(copy->viewX, 25);
    EXPECT_NE(g_CameraManager.ScriptInstance(), nullptr);
    EXPECT_EQ(g_CameraManager.Count(), definitions + ROOM_VIEW_COUNT);

    FrameWith([] { RoomChangeCode = 1; });
    EXPECT_TRUE(copy->keptWithRoom);
    EXPECT_EQ(g_CameraManager.Count(), definitions + 2 * ROOM_VIEW_COUNT);
    const int32_t roomOneCamera = Room_Current()->views[0].cameraId;
    FrameWith([] { RoomChangeCode = 2; });
    EXPECT_EQ(g_CameraManager.Count(), definitions + 2 * ROOM_VIEW_COUNT);
    // Room 1's cameras were freed; room 2's copies took their entries.
    EXPECT_EQ(Room_Current()->views[0].cameraId, roomOneCamera);
    EXPECT_EQ(g_CameraManager.GetCamera(roomOneCamera)->viewX, 77);

    Run_GameEnd();
    EXPECT_EQ(g_CameraManager.Count(), definitions);
    EXPECT_EQ(g_CameraManager.ScriptInstance(), nullptr);
    g_CameraManager.Reset();
}

TEST_F(RoomChangeTest, PersistentInstanceTravelsToTheNextRoom) {
    for (const bool persistentRoom : {false, true}) {
        SetUp();
        Room_Find(0)->persistent = persistentRoom;
        StartGame();
        CInstance* traveller = Active()[2];
        traveller->flags |= INSTANCE_FLAG_PERSISTENT;
        traveller->x = 7;
        events_.clear();
        FrameWith([] { RoomChangeCode = 1; });
        ASSERT_EQ(Room_CurrentIndex(), 1);
        const std::vector<CInstance*> here = Active();
        ASSERT_EQ(here.size(), 2u) << persistentRoom;
        EXPECT_EQ(here[0], traveller) << "arrives at the front";
        EXPECT_EQ(traveller->x, 7);
        EXPECT_EQ(Instance_FindById(traveller->id), traveller);
        EXPECT_EQ(Object(1)->ownInstances.count, 1);
        EXPECT_EQ(Count("create"), 1) << "only the room's own instance";
        EXPECT_EQ(Count("room_start"), 2);
        EXPECT_EQ(Run_CarriedCount(), 0);
        if (persistentRoom) {
            EXPECT_EQ(Run_LiveRoom(0)->activeInstances.count, 2) << "the traveller left the kept room";
        }
        TearDown();
    }
}

TEST_F(RoomChangeTest, TravellerArrivingInAKeptRoomHoldingItsIdIsCopiedIntoTheResident) {
    Room_Find(0)->persistent = true;
    StartGame();
    CInstance* resident = Active()[0];
    const int32_t id = resident->id;
    const int32_t residentLayer = resident->layer;
    FrameWith([] { RoomChangeCode = 1; });
    ASSERT_EQ(Room_CurrentIndex(), 1);
    // A traveller that carries the resident's id (hidden while room 0 is away).
    CInstance* traveller = TravellerWithId(id);
    traveller->depth = -7;
    traveller->alarm[3] = 12;
    traveller->SetPathIndex(4)->path_speed = 2;
    const int32_t hp = Variable_FindOrAddId("hp");
    traveller->AddReal(hp, 9);

    events_.clear();
    FrameWith([] { RoomChangeCode = 0; });
    ASSERT_EQ(Room_CurrentIndex(), 0);
    const std::vector<CInstance*> here = Active();
    ASSERT_EQ(here.size(), 3u) << "the traveller is not inserted";
    EXPECT_EQ(here[0], resident);
    EXPECT_EQ(Instance_FindById(id), resident);
    EXPECT_EQ(Instance_IdHashCount(), 3) << "room 0's three; the traveller keeps no entry of its own";
    EXPECT_EQ(resident->x, 55);
    EXPECT_EQ(resident->y, 66);
    EXPECT_EQ(resident->depth, -7);
    EXPECT_EQ(resident->alarm[3], 12);
    ASSERT_NE(resident->path_state, nullptr);
    EXPECT_NE(resident->path_state, traveller->path_state) << "a copy, not a shared record";
    EXPECT_EQ(resident->path_state->path_index, 4);
    ASSERT_NE(resident->FindSlot(hp), nullptr);
    EXPECT_EQ(resident->FindSlot(hp)->real, 9);
    // It took the traveller's object: off object 0's lists, on object 2's.
    EXPECT_EQ(resident->object, Object(2));
    EXPECT_EQ(resident->object_index, 2);
    EXPECT_FALSE(Object(0)->inheritedInstances.Contains(resident));
    EXPECT_TRUE(Object(2)->ownInstances.Contains(resident));
    EXPECT_EQ(Object(2)->ownInstances.count, 1);
    EXPECT_TRUE(resident->flags & INSTANCE_FLAG_SKIP_CREATION);
    EXPECT_TRUE(resident->flags & INSTANCE_FLAG_PERSISTENT);
    // The traveller's layer is not taken over: room start binds the resident
    // to the element it left in the kept room.
    EXPECT_FALSE(resident->flags & INSTANCE_FLAG_COLLISION_SPACE);
    EXPECT_TRUE(resident->flags & INSTANCE_FLAG_ON_LAYER);
    EXPECT_NE(residentLayer, -1);
    EXPECT_EQ(resident->layer, residentLayer);
    EXPECT_NE(LayerManager_GetLayerById(Room_Current(), resident->layer), nullptr);
    EXPECT_EQ(Count("create"), 0);
    EXPECT_EQ(Count("room_start"), 3);
    EXPECT_EQ(Run_CarriedCount(), 0);
}

// The resident of a kept physics room that takes a traveller's state takes a
// body for it too: its old body stood where the resident was, and the next
// step would put it back there. A traveller whose object has no physics
// leaves the resident without a body.
TEST_F(RoomChangeTest, ResidentTakingATravellersStateTakesABodyWhereItNowIs) {
    for (const bool travellerUsesPhysics : {true, false}) {
        SetUp();
        static const float kSquare[] = {0, 0, 8, 0, 8, 8, 0, 8};
        for (const int32_t n : {0, 2}) {
            CObject* o = Object(n);
            o->usesPhysics = n == 0 || travellerUsesPhysics;
            o->spriteIndex = World_BoxSprite(8, 8);
            o->shapePoints = static_cast<float*>(std::malloc(sizeof kSquare));
            std::memcpy(o->shapePoints, kSquare, sizeof kSquare);
            o->pointCount = 4;
            o->collisionShape = 1;
            o->density = 1;
        }
        Room_Find(0)->persistent = true;
        Room_Find(0)->physicsWorld = g_PhysicsHooks.makeWorld(0.1f, 60, 0, 0);
        StartGame();
        CInstance* resident = Active()[0];
        ASSERT_NE(resident->physics_body, nullptr);
        const int32_t id = resident->id;
        FrameWith([] { RoomChangeCode = 1; });
        TravellerWithId(id);
        FrameWith([] { RoomChangeCode = 0; });
        ASSERT_EQ(Room_CurrentIndex(), 0);
        ASSERT_EQ(Instance_FindById(id), resident);
        const CPhysicsObject* po = Physics_ObjectOf(resident);
        if (!travellerUsesPhysics) {
            EXPECT_EQ(po, nullptr) << "a body for an object without physics";
        } else {
            ASSERT_NE(po, nullptr);
            EXPECT_EQ(po->world, Room_Current()->physicsWorld);
            EXPECT_FLOAT_EQ(po->body->GetPosition().x, 5.5f);
            EXPECT_FLOAT_EQ(po->body->GetPosition().y, 6.6f);
            FrameWith(nullptr);
            EXPECT_FLOAT_EQ(resident->x, 55) << "the step put the resident back where it was";
            EXPECT_FLOAT_EQ(resident->y, 66);
        }
        TearDown();
    }
}

// A persistent instance remembers the name of its layer: the next room puts
// it on its layer of that name, made at the instance's depth when missing.
TEST_F(RoomChangeTest, APersistentInstanceArrivesOnTheLayerOfItsName) {
    StartGame();
    CInstance* traveller = Active()[0];
    traveller->flags |= INSTANCE_FLAG_PERSISTENT;
    CLayer* walkers = LayerManager_AddLayer(Room_Current(), 40, "Walkers", LAYER_SPACE_ROOM);
    const int32_t before = walkers->id;
    Room_Current()->RemoveInstanceFromLayer(traveller);
    LayerManager_AddInstance(Room_Current(), walkers, traveller, 0);
    FrameWith([] { RoomChangeCode = 1; });
    ASSERT_EQ(Room_CurrentIndex(), 1);
    const CLayer* there = LayerManager_GetLayerByName(Room_Current(), "walkers");
    ASSERT_NE(there, nullptr);
    EXPECT_NE(there->id, before);
    EXPECT_EQ(there->depth, 40);
    EXPECT_EQ(traveller->layer, there->id);
    EXPECT_TRUE(traveller->flags & INSTANCE_FLAG_ON_LAYER);
    EXPECT_EQ(there->elements.count, 1);
}

TEST_F(RoomChangeTest, RestartEndsTheGameAndStartsTheFirstRoomAgain) {
    StartGame();
    FrameWith([] { RoomChangeCode = 1; });
    CInstance* persistent = Active()[0];
    persistent->flags |= INSTANCE_FLAG_PERSISTENT;
    const int32_t persistentId = persistent->id;
    events_.clear();
    FrameWith(Command_GameRestart);
    EXPECT_EQ(RunningFlag, 1);
    ASSERT_EQ(Room_CurrentIndex(), 0);
    // Both end events in the old room, then the first room from scratch.
    ASSERT_GE(events_.size(), 2u);
    EXPECT_EQ(events_[0], "room_end " + std::to_string(persistentId));
    EXPECT_EQ(events_[1], "game_end " + std::to_string(persistentId));
    EXPECT_EQ(Count("create"), 3);
    EXPECT_EQ(Count("game_start"), 3);
    EXPECT_EQ(Active().size(), 3u) << "a persistent instance does not survive a restart";
    EXPECT_EQ(Instance_FindById(persistentId), nullptr);
    EXPECT_EQ(Run_LiveRoom(1), nullptr);
}

TEST_F(RoomChangeTest, GameEndInTheFirstCreateLetsTheRoomFinishThenTheFrameEnds) {
    ExitCode = 3;
    g_createAction = Command_GameEnd;
    StartGame();
    EXPECT_EQ(Room_CurrentIndex(), 0);
    // The room finishes starting: every instance is made, but no event runs
    // while the end is pending.
    EXPECT_EQ(Count("create"), 1);
    ASSERT_EQ(Active().size(), 3u);
    for (CInstance* i : Active()) EXPECT_TRUE(i->flags & INSTANCE_FLAG_CREATED);
    EXPECT_EQ(Count("room_start"), 0) << "no events while the end is pending";
    EXPECT_EQ(FrameWith(nullptr), 60);
    EXPECT_EQ(RunningFlag, 0);
    events_.clear();
    Window_SetCursor(-3);
    Draw_SetDefaultColour(0xFF336699u);
    Draw_SetColour(0x00FF00);
    Draw_SetAlpha(0.25f);
    Run_GameEnd();
    EXPECT_EQ(Count("game_end"), 3);
    EXPECT_EQ(Count("room_end"), 3);
    EXPECT_EQ(Room_Current(), nullptr);
    EXPECT_EQ(ExitCode, 3);
    EXPECT_EQ(Window_GetCursor(), 0) << "the game's end puts the arrow back";
    EXPECT_EQ(Draw_GetColour(), 0xFF336699u) << "and the default colour, opaque";
    EXPECT_EQ(Draw_GetAlphaByte(), 255);
    Draw_ResetStateForTests();
}

TEST_F(RoomChangeTest, RoomOrderStepsAndTheirErrorsAtTheEnds) {
    StartGame();
    {
        ConsoleCapture report;
        Command_RoomGotoPrevious();
    }
    EXPECT_STREQ(Error_LastText(), "Moving to previous room before the first room.");
    EXPECT_EQ(RoomChangeCode, kRoomChange_Abort);
    Error_ClearPending();
    RoomChangeCode = kRoomChange_None;
    Command_RoomGotoNext();
    EXPECT_EQ(RoomChangeCode, 1);
    FrameWith(nullptr);
    Command_RoomGotoNext();
    FrameWith(nullptr);
    ASSERT_EQ(Room_CurrentIndex(), 2);
    Command_RoomGotoPrevious();
    EXPECT_EQ(RoomChangeCode, 1);
    RoomChangeCode = kRoomChange_None;
    {
        ConsoleCapture capture;
        Error_SetSuppressed(true);
        Command_RoomGotoNext();
        Error_SetSuppressed(false);
    }
    EXPECT_TRUE(Error_Pending());
    EXPECT_EQ(RoomChangeCode, kRoomChange_Abort);
    // While the game ends, a step to another room is refused.
    Error_ClearPending();
    RoomChangeCode = kRoomChange_GameEnd;
    ConsoleCapture capture;
    Command_RoomGotoPrevious();
    EXPECT_EQ(RoomChangeCode, kRoomChange_GameEnd);
    EXPECT_EQ(capture.all(), "Unable to change room when exiting the game\n");
}

TEST_F(RoomChangeTest, ActiveListsTakeBackReactivatedInstancesAndDropChangedObjects) {
    StartGame();
    CRoom* room = Room_Current();
    const std::vector<CInstance*> all = Active();
    CInstance* sleeper = all[0];
    CInstance* changer = all[1];
    CInstance* stillAsleep = all[2];
    // Deactivated by a script: on the deactivated list.
    for (CInstance* i : {sleeper, stillAsleep}) {
        room->activeInstances.Unlink(i);
        room->deactivatedInstances.Append(i);
        i->flags |= INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_IN_DEACTIVATED_LIST;
    }
    sleeper->flags &= ~uint32_t(INSTANCE_FLAG_DEACTIVATED);
    Run_NoteActivationChanged(sleeper);
    // An instance changing from object 0 to object 2 leaves object 0's lists here.
    changer->ChangeObject(2);
    Run_NoteObjectChanged(changer);
    Run_NoteObjectChanged(changer);
    ASSERT_TRUE(Object(0)->ownInstances.Contains(changer) || Object(0)->inheritedInstances.Contains(changer));

    UpdateActiveLists();
    EXPECT_TRUE(room->activeInstances.Contains(sleeper));
    EXPECT_FALSE(sleeper->flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST);
    EXPECT_TRUE(room->deactivatedInstances.Contains(stillAsleep));
    EXPECT_FALSE(Object(0)->ownInstances.Contains(changer));
    EXPECT_TRUE(Object(2)->ownInstances.Contains(changer));
    EXPECT_FALSE(changer->flags & INSTANCE_FLAG_OBJECT_CHANGED);
    EXPECT_EQ(Instance_ActivationChangedSet.Count(), 0);
    EXPECT_TRUE(Instance_ChangedObjectList.empty());

    // A freed instance leaves every pending list and the room.
    Run_NoteActivationChanged(sleeper);
    Run_NoteObjectChanged(sleeper);
    Run_ForgetInstance(sleeper);
    EXPECT_EQ(Instance_ActivationChangedSet.Count(), 0);
    EXPECT_TRUE(Instance_ChangedObjectList.empty());
    EXPECT_FALSE(room->activeInstances.Contains(sleeper));
    room->activeInstances.Append(sleeper);  // back, so the room lets it go at the end
}

TEST_F(RoomChangeTest, AnimationWrapsAtEitherEndAndRaisesAnimationEnd) {
    auto* sprite = new CSprite();
    sprite->numFrames = 4;
    const int32_t spriteIndex = Sprite_Add(sprite);
    StartGame();
    CInstance* i = Active()[0];
    i->sprite_index = spriteIndex;
    i->image_index = 0;
    events_.clear();
    for (int n = 0; n < 3; ++n) Instance_AnimationStep(i);
    EXPECT_EQ(i->image_index, 3.0f);
    EXPECT_TRUE(events_.empty());
    Instance_AnimationStep(i);
    EXPECT_EQ(i->image_index, 0.0f);
    EXPECT_EQ(Count("animation_end"), 1);
    i->image_speed = -0.5f;
    Instance_AnimationStep(i);
    EXPECT_EQ(i->image_index, 3.5f);
    EXPECT_EQ(Count("animation_end"), 2);
    // Without a sprite the index only moves.
    i->sprite_index = -1;
    i->image_index = 10;
    Instance_AnimationStep(i);
    EXPECT_EQ(i->image_index, 9.5f);
    EXPECT_EQ(Count("animation_end"), 2);
}

TEST_F(RoomChangeTest, RelaunchCommandLineQuotesTheExitFileOnce) {
    struct Case {
        std::string file, line;
    } cases[] = {
        {"/games/second.win", "-game \"/games/second.win\""},
        {"/my games/two words.win", "-game \"/my games/two words.win\""},
        {"/odd/na\"me.win", "-game \"/odd/name.win\""},
        {std::string(5000, 'x'), "-game \"" + std::string(5000, 'x') + "\""},
    };
    for (const Case& c : cases) {
        RestartFlag = 0;
        RunSettings_SetString(&g_RunSettings.exitFile, c.file.c_str());
        char* line = MemoryManager_StrDup("-exit old.win");
        Runner_PrepareRelaunch(&line);
        EXPECT_EQ(std::string(line), c.line);
        EXPECT_EQ(RestartFlag, 1);
        EXPECT_EQ(g_RunSettings.exitFile, nullptr);
        // Once: the next pass has no exit file and keeps its command line.
        RestartFlag = 0;
        Runner_PrepareRelaunch(&line);
        EXPECT_EQ(std::string(line), c.line);
        EXPECT_EQ(RestartFlag, 0);
        KV_FREE(line);
    }
}

}  // namespace

namespace {

TEST_F(RoomChangeTest, MoveSnapRoundsHalvesToEvenAndRefusesANonInstance) {
    StartGame();
    CInstance* i = Active()[0];
    struct Case {
        float x, y;
        double hsnap, vsnap;
        float ex, ey;
    } cases[] = {
        {13, 27, 10, 10, 10, 30},
        {15, 25, 10, 10, 20, 20},
        {13, 27, 0, 10, 13, 30},
        {-13, 27, 10, -1, -10, 27},
    };
    for (const Case& c : cases) {
        i->SetPosition(c.x, c.y);
        Command_MoveSnap(i, c.hsnap, c.vsnap);
        EXPECT_EQ(i->x, c.ex) << c.x << "," << c.y;
        EXPECT_EQ(i->y, c.ey) << c.x << "," << c.y;
    }
    ConsoleCapture report;
    Command_MoveSnap(GC_GetGlobalObject(), 10, 10);
    EXPECT_STREQ(Error_LastText(), "current self is not an instance");
}

}  // namespace

namespace {

// The score display and the other run-wide globals, read as a script would.
std::string GlobalText(const char* name) {
    RValue r;
    if (!BuiltinVar_Get(nullptr, BuiltinVar_Find(name), ARRAY_WHOLE_VALUE_INDEX, r)) return "<none>";
    std::string text = RValue_GetKind(&r) == KIND_STRING ? RValue_StringText(&r) : std::to_string(RValue_AsReal(&r));
    RValue_Release(&r);
    return text;
}

TEST_F(RoomChangeTest, RunInitPutsBackWhatTheLastRunChangedAndRunStartStartsOnce) {
    BuiltinVar_SetFamilies({nullptr, BuiltinVar_RegisterGlobal, nullptr, nullptr, nullptr});
    BuiltinVar_Init();
    // What a finished run leaves behind.
    for (const auto& [name, value] : std::vector<std::pair<const char*, double>>{
             {"score", 50}, {"lives", 3}, {"health", 10}, {"show_score", 0}, {"show_lives", 1},
             {"show_health", 1}, {"cursor_sprite", 4}}) {
        RValue v;
        RValue_InitReal(&v, value);
        BuiltinVar_Set(nullptr, BuiltinVar_Find(name), ARRAY_WHOLE_VALUE_INDEX, &v);
    }
    BuiltinVarGlobal_SetCaptions("S", "L", "H");
    BuiltinVar_SetTransitionKind(3);
    RunningFlag = 1;
    g_AppSurface.surfaceId = 5;
    g_AppSurface.enabled = false;
    g_DrawEventsEnabled = false;
    g_FrameStats.drawnFrames = 9;

    Run_Init();
    const struct {
        const char* name;
        std::string value;
    } expected[] = {
        {"score", std::to_string(0.0)},         {"lives", std::to_string(-1.0)},
        {"health", std::to_string(100.0)},      {"show_score", std::to_string(1.0)},
        {"show_lives", std::to_string(0.0)},    {"show_health", std::to_string(0.0)},
        {"cursor_sprite", std::to_string(-1.0)}, {"transition_kind", std::to_string(0.0)},
        {"caption_score", "Score: '"},          {"caption_lives", "Lives: "},
        {"caption_health", "Health: "},
    };
    for (const auto& e : expected) EXPECT_EQ(GlobalText(e.name), e.value) << e.name;
    EXPECT_EQ(RunningFlag, 0);
    EXPECT_EQ(g_AppSurface.surfaceId, int32_t(0xFEEEDEAD));
    EXPECT_TRUE(g_AppSurface.enabled);
    EXPECT_TRUE(g_DrawEventsEnabled);
    EXPECT_EQ(g_FrameStats.drawnFrames, 0);

    // The first start runs the game; a second one only restarts the statistics.
    g_RunGlobals.debuggerPaused = true;
    {
        ConsoleCapture capture;
        Run_Start();
        EXPECT_NE(capture.all().find("Entering main loop.\n"), std::string::npos);
    }
    EXPECT_EQ(RunningFlag, 1);
    EXPECT_FALSE(g_RunGlobals.debuggerPaused);
    EXPECT_EQ(Count("create"), 3);
    {
        // "-headless" never enters the loop and does not say it does.
        ConsoleCapture capture;
        g_RunSettings.headless = true;
        Run_Start();
        g_RunSettings.headless = false;
        EXPECT_EQ(capture.all().find("Entering main loop"), std::string::npos);
    }
    EXPECT_EQ(Count("create"), 3);
    EXPECT_EQ(Room_CurrentIndex(), 0);
    BuiltinVar_SetFamilies({});
}

TEST_F(RoomChangeTest, ReleaseGlobalsLetsTheNextPassStartClean) {
    BuiltinVar_SetFamilies({nullptr, BuiltinVar_RegisterGlobal, nullptr, nullptr, nullptr});
    BuiltinVar_Init();
    Run_Init();
    {
        ConsoleCapture quiet;
        Variable_InitWorkingDirectory("/games/first/data.win");
    }
    RunSettings_SetString(&g_RunSettings.gameFile, "/games/first/data.win");
    g_GameHeader.gameId = 77;
    g_GameHeader.words24[2] = 5;
    g_AppSurface.surfaceId = 3;
    ASSERT_EQ(std::string(Variable_WorkingDirectory()), "/games/first/");

    Run_ReleaseGlobals();
    EXPECT_EQ(GlobalText("caption_score"), "");
    EXPECT_EQ(std::string(Variable_WorkingDirectory()), "");
    EXPECT_EQ(g_RunSettings.gameFile, nullptr);
    EXPECT_EQ(g_GameHeader.gameId, 0);
    EXPECT_EQ(g_GameHeader.words24[2], 0u);
    EXPECT_EQ(g_AppSurface.surfaceId, int32_t(0xFEEEDEAD));
    EXPECT_EQ(GC_GetGlobalObject(), nullptr);
    // A relaunched game finds its own folder, not the first game's.
    {
        ConsoleCapture quiet;
        Variable_InitWorkingDirectory("/games/second/data.win");
    }
    EXPECT_EQ(std::string(Variable_WorkingDirectory()), "/games/second/");
    Run_Init();
    BuiltinVar_SetFamilies({});
}

}  // namespace

// ---- saved games ------------------------------------------------------------------------------

class SavedGameTest : public RoomChangeTest {
protected:
    void SetUp() override {
        RoomChangeTest::SetUp();
        Buffer_ReleaseTable();
        // Room for globals, as the loader makes the global object.
        GC_GetGlobalObject()->varCountHint = 8;
        globalId_ = Variable_FindOrAddId("saved_g");
        SetGlobal(1);
    }
    void TearDown() override {
        Game_ResetQueue();
        Buffer_ReleaseTable();
        RoomChangeTest::TearDown();
    }
    void SetGlobal(double v) {
        RValue r = Real(v);
        Variable_SetGlobal(globalId_, ARRAY_WHOLE_VALUE_INDEX, &r);
    }
    double Global() {
        RValue r{};
        r.kind = KIND_UNDEFINED;
        Variable_GetGlobal(globalId_, ARRAY_WHOLE_VALUE_INDEX, &r, false, false);
        return r.real;
    }
    // What a load may change, as one line.
    std::string State() {
        std::string s = "room " + std::to_string(Room_CurrentIndex()) + ", global " + std::to_string(Global()) +
                        ", score " + std::to_string(BuiltinVar_GetScore()) + ", instances";
        for (CInstance* i : Active()) s += " " + std::to_string(i->id) + "@" + std::to_string(int(i->x));
        return s;
    }
    // A snapshot of the game now, in a new buffer.
    int32_t Snapshot() {
        const int32_t id = Buffer_Create(1024, BUFFER_GROW, 1);
        EXPECT_TRUE(Game_SaveToBuffer(id));
        return id;
    }
    int32_t globalId_ = -1;
};

TEST_F(SavedGameTest, ALoadOnTheNextFrameRestoresTheSnapshotAcrossARoomChange) {
    StartGame();
    Active()[0]->x = 12;
    ScoreDisplayState d = BuiltinVarGlobal_GetDisplayState();
    d.score = 40;
    d.captionScore = "Points";
    BuiltinVarGlobal_SetDisplayState(d);
    const std::string saved = State();
    ASSERT_NE(saved.find("global 1.0"), std::string::npos) << saved;
    const int32_t snapshot = Snapshot();
    IBuffer* b = Buffer_Get(snapshot);
    const uint32_t end = b->position;

    // Everything changes, and the game moves to another room.
    Active()[0]->x = 99;
    SetGlobal(2);
    d.score = 7;
    BuiltinVarGlobal_SetDisplayState(d);
    FrameWith([] { RoomChangeCode = 1; });
    ASSERT_EQ(Room_CurrentIndex(), 1);

    ASSERT_TRUE(Game_LoadBuffer(snapshot));
    EXPECT_EQ(Buffer_DeleteUnlessInUse(snapshot), 1) << "a queued buffer cannot be deleted";
    EXPECT_EQ(Room_CurrentIndex(), 1) << "nothing before the next frame";
    FrameWith(nullptr);
    EXPECT_EQ(State(), saved);
    EXPECT_EQ(BuiltinVarGlobal_GetDisplayState().captionScore, "Points");
    EXPECT_EQ(Object(0)->ownInstances.count, 2) << "the loaded room's instances joined their objects";
    for (CInstance* i : Active()) EXPECT_EQ(Instance_FindById(i->id), i);
    ASSERT_NE(Buffer_Get(snapshot), nullptr) << "a script's buffer stays the script's";
    EXPECT_EQ(Buffer_Get(snapshot)->position, end);
    EXPECT_EQ(Buffer_DeleteUnlessInUse(snapshot), 0);
}

// The load runs in the frame body with errors thrown as in a running game,
// where no script could catch one: a damaged snapshot raises nothing, says
// why in one line and changes nothing; a good one loads after it.
TEST_F(SavedGameTest, ADamagedSnapshotChangesNothingAndSaysSoInOneLine) {
    StartGame();
    const int32_t good = Snapshot();
    const IBuffer* g = Buffer_Get(good);
    const std::vector<uint8_t> bytes(g->data, g->data + g->position);
    const std::string saved = State();
    Active()[0]->x = 5;
    SetGlobal(3);
    const std::string before = State();
    // The header is fourteen 32-bit words, a double and the three captions;
    // the global-variables section after it starts with the format number
    // and the flag count.
    const ScoreDisplayState d = BuiltinVarGlobal_GetDisplayState();
    const size_t flagCount =
        64 + d.captionScore.size() + 1 + d.captionLives.size() + 1 + d.captionHealth.size() + 1 + 4;
    ASSERT_EQ(std::memcmp(&bytes[flagCount], &g_UserVariableFlags.length, 4), 0);

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* why;
    } cases[] = {
        {"another format number", [](std::vector<uint8_t>& v) { v[0] = 0x55; }, "not a saved game"},
        {"empty", [](std::vector<uint8_t>& v) { v.clear(); }, "not a saved game"},
        {"cut in the header", [](std::vector<uint8_t>& v) { v.resize(30); }, "header is cut short"},
        {"cut in the globals", [](std::vector<uint8_t>& v) { v.resize(90); }, "Unable to load saved global variables"},
        {"flag count flipped", [&](std::vector<uint8_t>& v) { v[flagCount + 3] = 0x7F; },
         "global variables: bad flag count"},
        {"cut in the last room", [](std::vector<uint8_t>& v) { v.resize(v.size() - 40); }, "Unable to load saved"},
        {"cut in the virtual keys", [](std::vector<uint8_t>& v) { v.resize(v.size() - 2); }, "refused"},
        {"another room table size", [&](std::vector<uint8_t>& v) {
             // The room count follows the header, globals and cameras; find it by its value and the counters after it.
             for (size_t i = 0; i + 8 < v.size(); ++i)
                 if (v[i] == 3 && v[i + 1] == 0 && v[i + 2] == 0 && v[i + 3] == 0 &&
                     int32_t(v[i + 4] | v[i + 5] << 8 | v[i + 6] << 16 | v[i + 7] << 24) == g_InstanceIdCounter) {
                     v[i] = 200;
                     return;
                 }
             ADD_FAILURE() << "no room count found";
         }, "another number of rooms"},
    };
    Error_SetThrowing(true);
    for (const Case& c : cases) {
        std::vector<uint8_t> damaged = bytes;
        c.damage(damaged);
        const int32_t id = Buffer_Create(int32_t(damaged.size()), BUFFER_FIXED, 1);
        if (!damaged.empty()) std::memcpy(Buffer_Get(id)->data, damaged.data(), damaged.size());
        ASSERT_TRUE(Game_LoadBuffer(id));
        ConsoleCapture capture;
        bool applied = true;
        EXPECT_NO_THROW(applied = Game_ApplyQueuedLoad()) << c.what;
        EXPECT_FALSE(applied) << c.what;
        EXPECT_FALSE(Error_Pending()) << c.what;
        EXPECT_EQ(State(), before) << c.what;
        const std::string said = capture.all();
        EXPECT_EQ(said.rfind("WARNING: Game load failed, the saved game was refused (nothing changed): ", 0), 0u)
            << c.what << ": " << said;
        EXPECT_NE(said.find(c.why), std::string::npos) << c.what << ": " << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.what << ": " << said;
        Buffer_Free(id);
    }
    ASSERT_TRUE(Game_LoadBuffer(good));
    EXPECT_TRUE(Game_ApplyQueuedLoad()) << "a good snapshot after the refused ones";
    EXPECT_EQ(State(), saved);
    Error_SetThrowing(false);
}

// A game that made globals after its save loads it all the same: the
// difference is said, the saved globals come back, the newer ones stay.
TEST_F(SavedGameTest, GlobalsMadeAfterTheSaveAreSaidAndTheLoadGoesOn) {
    StartGame();
    const int32_t snapshot = Snapshot();
    SetGlobal(4);
    const int32_t later = Variable_FindOrAddId("made_later");
    RValue seven = Real(7);
    Variable_SetGlobal(later, ARRAY_WHOLE_VALUE_INDEX, &seven);
    Error_SetThrowing(true);
    ASSERT_TRUE(Game_LoadBuffer(snapshot));
    ConsoleCapture capture;
    bool applied = false;
    EXPECT_NO_THROW(applied = Game_ApplyQueuedLoad());
    Error_SetThrowing(false);
    EXPECT_TRUE(applied);
    EXPECT_EQ(capture.all(), "WARNING: Game load: Save game format has changed\n");
    EXPECT_EQ(Global(), 1);
    RValue r{};
    r.kind = KIND_UNDEFINED;
    Variable_GetGlobal(later, ARRAY_WHOLE_VALUE_INDEX, &r, false, false);
    EXPECT_EQ(r.real, 7);
}

TEST_F(SavedGameTest, TwoLoadsInOneFrameApplyTheFirstAndWarn) {
    StartGame();
    // Test processes run side by side: the file is this process's own.
    const std::string file = "saved_game_test_" + std::to_string(getpid()) + ".sav";
    Game_Save(file.c_str());
    Active()[0]->x = 3;
    ConsoleCapture capture;
    Game_Load(file.c_str());
    Game_Load(file.c_str());
    EXPECT_NE(capture.all().find("WARNING: Load game being ignored due to load game already queued\n"),
              std::string::npos);
    const int32_t other = Buffer_Create(8, BUFFER_GROW, 1);
    EXPECT_FALSE(Game_LoadBuffer(other)) << "refused while a file's load waits";
    Game_Load("missing.sav");
    EXPECT_NE(capture.all().find("WARNING: Game load failed,  not found\n"), std::string::npos);
    int32_t highest = -1;
    const int32_t live = Buffer_GetStats(&highest, nullptr);
    EXPECT_TRUE(Game_ApplyQueuedLoad());
    EXPECT_EQ(Buffer_GetStats(&highest, nullptr), live - 1) << "the file's buffer is freed after the load";
    EXPECT_EQ(Active()[0]->x, 0);
    std::remove(file.c_str());
}

TEST_F(SavedGameTest, CamerasAndVirtualKeysComeBackWithTheSnapshotAndOnlyWithAWholeOne) {
    StartGame();
    VirtualKey_CreateTable();
    CCamera* camera = g_CameraManager.CreateCamera();
    const int32_t cameraId = camera->id;
    camera->viewX = 12.5f;
    camera->viewWidth = 320;
    camera->target = 100001;
    const int32_t cameras = g_CameraManager.Count();
    *VirtualKey_Get(3) = {kVirtualKeyInUse | kVirtualKeyVisible, 3, 1, 2, 30, 40, 29, 38, {0, 0}, 'K', 0};
    const int32_t snapshot = Snapshot();
    const IBuffer* s = Buffer_Get(snapshot);
    const std::vector<uint8_t> bytes(s->data, s->data + s->position);

    // Both change, and the game moves to another room (which forgets the keys).
    g_CameraManager.DestroyCamera(cameraId);
    g_CameraManager.CreateCamera()->viewX = 77;
    g_CameraManager.CreateCamera();
    *VirtualKey_Get(5) = {kVirtualKeyInUse, 5, 0, 0, 1, 1, 1, 1, {0, 0}, 'Z', 0};
    FrameWith([] { RoomChangeCode = 1; });
    ASSERT_EQ(Room_CurrentIndex(), 1);
    ASSERT_TRUE(Game_LoadBuffer(snapshot));
    ASSERT_TRUE(Game_ApplyQueuedLoad());

    ASSERT_EQ(Room_CurrentIndex(), 0);
    EXPECT_EQ(g_CameraManager.Count(), cameras);
    const CCamera* back = g_CameraManager.GetCamera(cameraId);
    ASSERT_NE(back, nullptr);
    EXPECT_FLOAT_EQ(back->viewX, 12.5f);
    EXPECT_FLOAT_EQ(back->viewWidth, 320);
    EXPECT_EQ(back->target, 100001);
    EXPECT_EQ(VirtualKey_Get(3)->key, 'K');
    EXPECT_EQ(VirtualKey_Get(3)->x2, 30);
    EXPECT_EQ(VirtualKey_Get(3)->flags, kVirtualKeyInUse | kVirtualKeyVisible);
    EXPECT_EQ(VirtualKey_Get(5)->flags, 0);

    // A key section that is not ours (the last slot's key code out of range):
    // the cameras, read before it, stay as they are now.
    g_CameraManager.GetCamera(cameraId)->viewX = 55;
    std::vector<uint8_t> damaged = bytes;
    const size_t lastSlotKey = damaged.size() - 44 + 4 + 32;
    damaged[lastSlotKey + 1] = 1;  // 256 and more
    const int32_t bad = Buffer_Create(int32_t(damaged.size()), BUFFER_FIXED, 1);
    std::memcpy(Buffer_Get(bad)->data, damaged.data(), damaged.size());
    ASSERT_TRUE(Game_LoadBuffer(bad));
    {
        ConsoleCapture quiet;
        Error_SetThrowing(false);
        EXPECT_FALSE(Game_ApplyQueuedLoad());
        Error_ClearPending();
    }
    EXPECT_FLOAT_EQ(g_CameraManager.GetCamera(cameraId)->viewX, 55);
    EXPECT_EQ(VirtualKey_Get(3)->key, 'K');
    VirtualKey_FreeTable();
}

// The camera the runner draws a room without views through is in the table,
// so a snapshot holds it: a load must give the drawing that copy back rather
// than leave it behind and make another one at the next drawn frame.
TEST_F(SavedGameTest, DrawnFramesAfterALoadKeepTheCameraCount) {
    StartGame();
    FrameWith(nullptr);  // the drawing makes its default camera
    const int32_t cameras = g_CameraManager.Count();
    const int32_t snapshot = Snapshot();
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(Game_LoadBuffer(snapshot));
        const int64_t drawn = g_FrameStats.drawnFrames;
        FrameWith(nullptr);  // applies the load, then draws
        FrameWith(nullptr);
        ASSERT_EQ(g_FrameStats.drawnFrames, drawn + 2);
        EXPECT_EQ(g_CameraManager.Count(), cameras) << "load " << n + 1;
    }
    // A script that destroyed that camera before saving: the next drawing
    // makes one, and loads after it change the count no further.
    Buffer_Free(snapshot);
    for (int32_t id = 0; id < g_CameraManager.Capacity(); ++id) g_CameraManager.DestroyCamera(id);
    const int32_t bare = Snapshot();
    FrameWith(nullptr);
    ASSERT_EQ(g_CameraManager.Count(), 1);
    ASSERT_TRUE(Game_LoadBuffer(bare));
    FrameWith(nullptr);
    EXPECT_EQ(g_CameraManager.Count(), 1);
    Buffer_Free(bare);
}
