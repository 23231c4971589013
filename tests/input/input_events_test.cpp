// The keyboard and mouse passes over a small world whose objects have
// compiled handlers that note what ran.
#include <string>
#include <vector>

#include "runner/base/debug_hooks.h"
#include "runner/input/input_events.h"
#include "runner/input/input_state.h"
#include "input/input_world_fixture.h"
#include "runner/window/window_input.h"

namespace {

std::vector<std::string> g_runs;
CRoom* g_room = nullptr;

// "<type>:<subtype> #<instance id>".
void Record(ZZObjectBase* self, ZZObjectBase*) {
    g_runs.push_back(std::to_string(g_ErrorContext.eventType) + ":" + std::to_string(g_ErrorContext.eventSubtype) + " #" +
                     std::to_string(reinterpret_cast<CInstance*>(self)->id));
}
// Records, then makes another instance of its object under the mouse.
void Spawn(ZZObjectBase* self, ZZObjectBase* other) {
    Record(self, other);
    CInstance* made = g_room->CreateInstance(100, 100, reinterpret_cast<CInstance*>(self)->object_index);
    made->flags |= INSTANCE_FLAG_CREATED;
}

enum : int32_t { kRecord, kSpawn };
enum : int32_t { kKeys = 0, kMouse = 1, kSpawner = 2 };

std::string Ran_(int32_t type, int32_t subtype, int32_t id) {
    return std::to_string(type) + ":" + std::to_string(subtype) + " #" + std::to_string(id);
}

class InputEventsTest : public InputWorldTest {
protected:
    void SetUp() override {
        InputWorldTest::SetUp();
        g_room = room_;
        g_runs.clear();
        EXPECT_EQ(builder_.Code("kvl_Object_o_Record_0", Record), kRecord);
        EXPECT_EQ(builder_.Code("kvl_Object_o_Spawn_0", Spawn), kSpawn);
        BindCodes();
        AddObject(kKeys, -1, "keys");
        AddObject(kMouse, -1, "mouse");
        AddObject(kSpawner, -1, "spawner");
        for (int32_t t : {EVENT_KEYBOARD, EVENT_KEYPRESS, EVENT_KEYRELEASE})
            for (int32_t k : {0, 1, 5, int32_t('A')}) Handle(kKeys, t, k, kRecord);
        for (int32_t s : {0, 1, 3, 4, 7, 10, 11, 50, 53, 56, 60, 61}) Handle(kMouse, EVENT_MOUSE, s, kRecord);
        Handle(kSpawner, EVENT_MOUSE, 53, kSpawn);
        Handle(kSpawner, EVENT_MOUSE, 4, kSpawn);
        g_ObjectCount = 3;
        Object_BuildEventLists();
        IO_Init();
        IO_SetSystemKeyReader([](int32_t) { return false; });
        IO_Update();
    }
    void TearDown() override {
        IO_SetSystemKeyReader(nullptr);
        IO_Shutdown();
        InputWorldTest::TearDown();
    }
    static std::vector<std::string> Take() {
        std::vector<std::string> runs;
        runs.swap(g_runs);
        return runs;
    }
    static bool Ran(const std::vector<std::string>& runs, const std::string& run) {
        for (const std::string& r : runs)
            if (r == run) return true;
        return false;
    }

};

TEST_F(InputEventsTest, AFrameWithoutKeysPerformsTheNoKeyEvents) {
    CInstance* k = Make(kKeys);
    HandleKeyboard();
    EXPECT_EQ(Take(), (std::vector<std::string>{Ran_(EVENT_KEYBOARD, 0, k->id), Ran_(EVENT_KEYPRESS, 0, k->id),
                                                Ran_(EVENT_KEYRELEASE, 0, k->id)}));
}

TEST_F(InputEventsTest, AKeyPressedAndReleasedBetweenFramesPerformsAllThreeEvents) {
    CInstance* k = Make(kKeys);
    IO_OnKeyDown('A', false);
    IO_OnKeyUp('A');
    IO_OnKeyDown(5, false);  // keys below 8 make no events and count for no any-key event
    IO_Update();
    HandleKeyboard();
    const int32_t id = k->id;
    EXPECT_EQ(Take(), (std::vector<std::string>{Ran_(EVENT_KEYBOARD, 'A', id), Ran_(EVENT_KEYPRESS, 'A', id),
                                                Ran_(EVENT_KEYRELEASE, 'A', id), Ran_(EVENT_KEYBOARD, 1, id),
                                                Ran_(EVENT_KEYPRESS, 1, id), Ran_(EVENT_KEYRELEASE, 1, id)}));
}

TEST_F(InputEventsTest, ButtonEventsOnTheInstanceUnderTheMouseAndGlobalOnes) {
    CInstance* under = Box(kMouse, 100, 100);
    CInstance* away = Box(kMouse, 300, 300);
    IO_OnMouseMove(105, 105);
    IO_OnMouseButtonDown(1, 105, 105);
    IO_Update();
    HandleMouse();
    const std::vector<std::string> runs = Take();
    for (const int32_t s : {4, 0, 10}) {
        EXPECT_TRUE(Ran(runs, Ran_(EVENT_MOUSE, s, under->id))) << s;
        EXPECT_FALSE(Ran(runs, Ran_(EVENT_MOUSE, s, away->id))) << s;
    }
    for (const int32_t s : {53, 50}) {
        EXPECT_TRUE(Ran(runs, Ran_(EVENT_MOUSE, s, under->id))) << s;
        EXPECT_TRUE(Ran(runs, Ran_(EVENT_MOUSE, s, away->id))) << s;
    }
    // Created outside the mouse: no leave event for it.
    EXPECT_FALSE(Ran(runs, Ran_(EVENT_MOUSE, 11, away->id)));
    EXPECT_FALSE(Ran(runs, Ran_(EVENT_MOUSE, 3, under->id)));

    // Still over it: no second enter. Then the mouse leaves with the button up.
    IO_Update();
    HandleMouse();
    EXPECT_FALSE(Ran(Take(), Ran_(EVENT_MOUSE, 10, under->id)));
    IO_OnMouseMove(400, 10);
    IO_OnMouseButtonUp(1, 400, 10);
    IO_Update();
    HandleMouse();
    const std::vector<std::string> later = Take();
    EXPECT_TRUE(Ran(later, Ran_(EVENT_MOUSE, 11, under->id)));
    EXPECT_TRUE(Ran(later, Ran_(EVENT_MOUSE, 56, away->id)));
    EXPECT_FALSE(Ran(later, Ran_(EVENT_MOUSE, 7, under->id)));  // released away from it
    EXPECT_FALSE(Ran(later, Ran_(EVENT_MOUSE, 3, away->id)));  // not under the mouse
}

TEST_F(InputEventsTest, InstancesCreatedDuringAPassWaitForTheNext) {
    const int32_t first = Box(kSpawner, 100, 100)->id;
    IO_OnMouseMove(105, 105);
    IO_OnMouseButtonDown(1, 105, 105);
    IO_Update();
    HandleMouse();
    // Each run makes one more instance under the mouse. The one the pressed
    // event made takes part in the global pass after it; the two the global
    // pass made wait for the next pass.
    EXPECT_EQ(Take(), (std::vector<std::string>{Ran_(EVENT_MOUSE, 4, first), Ran_(EVENT_MOUSE, 53, first),
                                                Ran_(EVENT_MOUSE, 53, first + 1)}));
    EXPECT_EQ(Object_FindByIndex(kSpawner)->ownInstances.count, 4);
}

TEST_F(InputEventsTest, GuiSpaceInstancesTestTheMousesGuiPosition) {
    // The GUI is half the window's size: window (210, 210) is GUI (105, 105).
    float m[16];
    Matrix_Identity(m);
    m[0] = m[5] = 0.5f;
    Graphics_SetWindowToGUIMatrix(m);
    CInstance* gui = Box(kMouse, 100, 100);
    gui->flags |= kInstanceGuiSpace;
    CInstance* room = Box(kMouse, 100, 100);
    IO_OnMouseMove(210, 210);
    IO_Update();
    HandleMouse();
    const std::vector<std::string> runs = Take();
    EXPECT_TRUE(Ran(runs, Ran_(EVENT_MOUSE, 3, gui->id)));
    EXPECT_TRUE(Ran(runs, Ran_(EVENT_MOUSE, 10, gui->id)));
    EXPECT_FALSE(Ran(runs, Ran_(EVENT_MOUSE, 3, room->id)));
}

TEST_F(InputEventsTest, TheWheelAndWhoHoldsTheInput) {
    CInstance* i = Make(kMouse);
    IO_OnWheel(1.0f);
    IO_Update();
    DebugHooks overlay;
    overlay.overlayWantsMouse = [] { return true; };
    DebugHooks_Install(overlay);
    HandleMouse();
    EXPECT_TRUE(Take().empty());  // the overlay holds the mouse
    overlay = {};
    overlay.overlayWantsKeyboard = [] { return true; };
    DebugHooks_Install(overlay);
    HandleKeyboard();
    EXPECT_TRUE(Take().empty());
    DebugHooks_Install({});
    HandleMouse();
    EXPECT_TRUE(Ran(Take(), Ran_(EVENT_MOUSE, 60, i->id)));
    // Every typed character reaches the overlay first, and the game too.
    static std::vector<uint32_t> heard;
    heard.clear();
    overlay = {};
    overlay.overlayAddInputCharacter = [](uint32_t c) { heard.push_back(c); };
    DebugHooks_Install(overlay);
    ASSERT_TRUE(g_WindowInput.character);
    g_WindowInput.character('q');
    EXPECT_EQ(heard, std::vector<uint32_t>{'q'});
    IO_Update();
    EXPECT_EQ(IO_GetLastChar(), 'q');
    DebugHooks_Install({});
}

}  // namespace
