// The runner's gesture host over a small world: gesture events go to the
// instances under the touch whose object handles them, then as global events
// to every instance whose object handles the global form, with `event_data`
// naming the event's map while they run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/input/gesture.h"
#include "runner/input/input_events.h"
#include "runner/input/input_state.h"
#include "runner/io/ds_core.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_map.h"
#include "support/values.h"
#include "input/input_world_fixture.h"

namespace {

std::vector<std::string> g_runs;
CRoom* g_room = nullptr;
int32_t g_eventData = -1;

double TapCount(int32_t map) {
    DsMutexScope lock;
    CDS_Map* m = DsMap_Get(map);
    RValue key = Str("tapcount");
    const DsMapEntry* e = m ? m->Find(&key) : nullptr;
    RValue_Release(&key);
    return e ? e->value.real : -1;
}

// "<subtype> #<instance id> tapcount <n>", the count read from event_data.
void Record(ZZObjectBase* self, ZZObjectBase*) {
    g_runs.push_back(std::to_string(g_ErrorContext.eventSubtype) + " #" +
                     std::to_string(reinterpret_cast<CInstance*>(self)->id) + " tapcount " +
                     std::to_string(int(TapCount(g_eventData))));
}
// Records, then makes another instance of its own object under the touch.
void Spawn(ZZObjectBase* self, ZZObjectBase* other) {
    Record(self, other);
    const CInstance* maker = reinterpret_cast<CInstance*>(self);
    CInstance* made = g_room->CreateInstance(0, 0, maker->object_index);
    made->flags |= INSTANCE_FLAG_CREATED;
    made->SetSpriteIndex(maker->sprite_index);
}

enum : int32_t { kRecord, kSpawn };
enum : int32_t { kPad = 0, kWatcher = 1, kSpawner = 2, kPlain = 3 };

class GestureHostTest : public InputWorldTest {
protected:
    void SetUp() override {
        InputWorldTest::SetUp();
        Gesture_Reset();
        Gesture_SetHost(nullptr);
        Gesture_SetEventDataWriter([](int32_t map) { g_eventData = map; });
        g_room = room_;
        g_runs.clear();
        g_eventData = -1;
        EXPECT_EQ(builder_.Code("kvl_Object_o_Record_0", Record), kRecord);
        EXPECT_EQ(builder_.Code("kvl_Object_o_Spawn_0", Spawn), kSpawn);
        BindCodes();
        AddObject(kPad, -1, "pad");
        AddObject(kWatcher, -1, "watcher");
        AddObject(kSpawner, -1, "spawner");
        AddObject(kPlain, -1, "plain");
        Handle(kPad, GESTURE_TAP, kRecord);
        Handle(kPad, GESTURE_DRAG_START, kRecord);
        Handle(kWatcher, GESTURE_GLOBAL_OFFSET + GESTURE_TAP, kRecord);
        Handle(kSpawner, GESTURE_TAP, kSpawn);
        Handle(kSpawner, GESTURE_GLOBAL_OFFSET + GESTURE_TAP, kSpawn);
        g_ObjectCount = 4;
        Object_BuildEventLists();
        std::memset(&g_IOFrame, 0, sizeof g_IOFrame);
        Ds_ResetTables();
    }
    void TearDown() override {
        Gesture_Reset();
        Gesture_SetEventDataWriter(nullptr);
        std::memset(&g_IOFrame, 0, sizeof g_IOFrame);
        Ds_DestroyAll();
        Ds_ResetTables();
        InputWorldTest::TearDown();
    }
    void Handle(int32_t n, int32_t subtype, int32_t code) { InputWorldTest::Handle(n, EVENT_GESTURE, subtype, code); }
    // Device 0 down at (x, y), or up, for one frame.
    void Frame(bool down, int32_t x, int32_t y) {
        g_IOFrame.buttonHeld[IO_ButtonIndex(0, 1)] = down;
        g_IOFrame.mouseX = g_IOFrame.deviceX[0] = x;
        g_IOFrame.mouseY = g_IOFrame.deviceY[0] = y;
        Gesture_Update(now_);
        now_ += 16000;
    }
    std::vector<std::string> Tap(int32_t x, int32_t y) {
        Frame(true, x, y);
        Frame(false, x, y);
        std::vector<std::string> runs;
        runs.swap(g_runs);
        return runs;
    }
    static std::string Ran(int32_t subtype, const CInstance* i, int tapCount) {
        return std::to_string(subtype) + " #" + std::to_string(i->id) + " tapcount " + std::to_string(tapCount);
    }

    int64_t now_ = 5000000;
};

TEST_F(GestureHostTest, ATapGoesToTheInstanceUnderItThenToEveryGlobalHandler) {
    CInstance* under = Box(kPad, 100, 100);
    Box(kPad, 300, 300);                  // elsewhere: not tapped
    CInstance* watcher = Make(kWatcher);  // no sprite: global events need none
    Make(kPlain);
    EXPECT_EQ(Tap(105, 110), (std::vector<std::string>{Ran(GESTURE_TAP, under, 1), Ran(64, watcher, 1)}));
    EXPECT_EQ(g_eventData, -1);
    // The second touch close by: the tap count grows.
    EXPECT_EQ(Tap(106, 110), (std::vector<std::string>{Ran(GESTURE_TAP, under, 2), Ran(64, watcher, 2)}));
}

TEST_F(GestureHostTest, TheFramesMapsAreFreedByTheNextPass) {
    Make(kWatcher);
    Tap(10, 10);
    int32_t last = -1, length = 0;
    EXPECT_EQ(DsMap_CountLive(&last, &length), 1);
    Frame(false, 10, 10);
    EXPECT_EQ(DsMap_CountLive(&last, &length), 0);
}

TEST_F(GestureHostTest, InstancesMadeByAGestureEventWaitForTheNextOne) {
    CInstance* first = Box(kSpawner, 0, 0);
    const std::vector<std::string> runs = Tap(5, 5);
    // The instance event and the global event each ran once on the first
    // spawner; the spawned ones (under the touch as well) were left out.
    EXPECT_EQ(runs, (std::vector<std::string>{Ran(GESTURE_TAP, first, 1), Ran(64, first, 1)}));
    EXPECT_EQ(Tap(200, 200).size(), 3u);  // the global tap on all three spawners
}

TEST_F(GestureHostTest, AGuiSpaceInstanceTestsTheTouchInGuiCoordinates) {
    // The GUI is the window halved: the touch at (210, 210) is (105, 105) there.
    float half[16];
    Matrix_Identity(half);
    half[0] = half[5] = 0.5f;
    Graphics_SetWindowToGUIMatrix(half);
    CInstance* gui = Box(kPad, 100, 100);
    gui->flags |= kInstanceGuiSpace;
    CInstance* room = Box(kPad, 200, 200);
    EXPECT_EQ(Tap(210, 210), (std::vector<std::string>{Ran(GESTURE_TAP, gui, 1), Ran(GESTURE_TAP, room, 1)}));
}

TEST_F(GestureHostTest, AGameWithoutGestureHandlersMakesNoRecognisers) {
    Object_FreeEventLists();
    for (int32_t n : {kPad, kWatcher, kSpawner}) Object_FindByIndex(n)->events.Clear();
    Object_BuildEventLists();
    Box(kPad, 0, 0);
    Frame(true, 5, 5);
    Frame(true, 50, 5);
    EXPECT_EQ(Gesture_RecogniserCount(), 0);
    EXPECT_EQ(Gesture_TrackerCount(), 0);
}

}  // namespace
