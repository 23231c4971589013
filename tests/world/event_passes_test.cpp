// The frame's plain event passes with compiled handlers: who is stepped and
// in what order, instances made during a pass, the alarm countdown, and the
// timeline pass's moments and positions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runner/code/code_runner.h"
#include "runner/code/error.h"
#include "runner/core/value_helpers.h"
#include "runner/room/room.h"
#include "runner/room/room_change_code.h"
#include "runner/world/event.h"
#include "runner/world/event_lists.h"
#include "runner/world/event_passes.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/perform_event.h"
#include "runner/world/timeline.h"
#include "support/link_table_builder.h"
#include "support/runtime_state.h"
#include "support/wad_fixture.h"
#include "world_fixture.h"

namespace {

// "<what> <instance id>" per handler run, in order.
std::vector<std::string> g_log;
CRoom* g_room = nullptr;
int32_t g_spawnObject = -1;    // what Spawn makes (once per test)
float g_setPosition = -1;      // what SetPosition writes into timeline_position

CInstance* AsInstance(ZZObjectBase* o) { return reinterpret_cast<CInstance*>(o); }
void Note(const char* what, ZZObjectBase* self) {
    const CInstance* i = AsInstance(self);
    std::string line = std::string(what) + " " + std::to_string(i->id);
    if (g_ErrorContext.eventType == EVENT_TIMELINE) line += " @" + std::to_string(g_ErrorContext.eventSubtype);
    g_log.push_back(line);
}

void Record(ZZObjectBase* self, ZZObjectBase*) { Note("run", self); }
// Notes its run and makes one instance of g_spawnObject, flagged created.
void Spawn(ZZObjectBase* self, ZZObjectBase*) {
    Note("spawn", self);
    if (g_spawnObject < 0) return;
    CInstance* made = g_room->CreateInstance(0, 0, g_spawnObject);
    made->flags |= INSTANCE_FLAG_CREATED;
    made->SetAlarm(0, 1);
    made->SetAlarm(1, 1);
    g_spawnObject = -1;
}
void SetPosition(ZZObjectBase* self, ZZObjectBase*) {
    Note("set", self);
    AsInstance(self)->SetTimelinePosition(g_setPosition);
}

// Asks for a room change (to room 0) once.
bool g_leaveOnce = false;
void Leave(ZZObjectBase* self, ZZObjectBase*) {
    Note("leave", self);
    if (g_leaveOnce) RoomChangeCode = 0;
    g_leaveOnce = false;
}
// Notes what the handler finds of its event, then leaves the event type changed.
void Context(ZZObjectBase* self, ZZObjectBase*) {
    Note("context", self);
    g_log.push_back("type " + std::to_string(g_ErrorContext.eventType) + " depth " + std::to_string(g_EventDepth) +
                    " self " + std::to_string(AsInstance(Code_RunningSelf())->id));
    g_ErrorContext.eventType = EVENT_DRAW;
}

// Notes its run and takes g_dropped out of its object's lists, once.
CInstance* g_dropped = nullptr;
void Drop(ZZObjectBase* self, ZZObjectBase*) {
    Note("drop", self);
    if (!g_dropped) return;
    g_dropped->object->RemoveInstance(g_dropped);
    g_dropped->inObjectLists = false;
    g_dropped = nullptr;
}

// Notes its run and, once, runs the Step pass from inside its handler.
bool g_nestOnce = false;
void Nest(ZZObjectBase* self, ZZObjectBase*) {
    Note("nest", self);
    if (!g_nestOnce) return;
    g_nestOnce = false;
    HandleStep(EVENT_STEP_NORMAL);
}

// Notes its run and raises an error (reported without throwing unless the
// test makes errors throw).
void Raise(ZZObjectBase* self, ZZObjectBase*) {
    Note("raise", self);
    Error_Raise("alarm failure");
}
// Notes its run and throws, as compiled code's throw does.
void Throw(ZZObjectBase* self, ZZObjectBase*) {
    Note("throw", self);
    RValue v;
    RValue_InitReal(&v, 1);
    Exception_Throw(v);
}
// What the exit after an unhandled exception throws in these tests.
struct ExitRequested {
    int32_t code;
};

enum : int32_t { kRecord, kSpawn, kSetPosition, kChange, kLeave, kContext, kDrop, kNest, kRaise, kThrow };
enum : int32_t { kParent = 0, kChild = 1, kOther = 2 };

// Notes its run and turns the other of the pair into an instance of kOther.
CInstance* g_pair[2] = {nullptr, nullptr};
void Change(ZZObjectBase* self, ZZObjectBase*) {
    Note("change", self);
    for (CInstance* i : g_pair)
        if (i && i != AsInstance(self)) i->ChangeObject(kOther);
}
enum : int32_t { kTimelinePlain = 0, kTimelineLast30 = 1, kTimelineSetter = 2 };

class EventPassesTest : public WadFixture {
protected:
    void SetUp() override {
        WadFixture::SetUp();
        WorldReset();
        g_log.clear();
        g_spawnObject = -1;
        RoomChangeCode = kRoomChange_None;
        BuiltinVar_Init();
        RuntimeState_RegisterBuiltins();
        builder_ = CLinkTableBuilder();
        EXPECT_EQ(builder_.Code("kvl_Object_o_Record_0", Record), kRecord);
        EXPECT_EQ(builder_.Code("kvl_Object_o_Spawn_0", Spawn), kSpawn);
        EXPECT_EQ(builder_.Code("kvl_Object_o_Set_0", SetPosition), kSetPosition);
        EXPECT_EQ(builder_.Code("kvl_Object_o_Change_0", Change), kChange);
        EXPECT_EQ(builder_.Code("kvl_Object_o_Leave_0", Leave), kLeave);
        EXPECT_EQ(builder_.Code("kvl_Object_o_Context_0", Context), kContext);
        EXPECT_EQ(builder_.Code("kvl_Object_o_Drop_0", Drop), kDrop);
        EXPECT_EQ(builder_.Code("kvl_Object_o_Nest_0", Nest), kNest);
        EXPECT_EQ(builder_.Code("kvl_Object_o_Raise_0", Raise), kRaise);
        EXPECT_EQ(builder_.Code("kvl_Object_o_Throw_0", Throw), kThrow);
        builder_.Install();
        CWadWriter w;
        w.AddHeader({});
        w.AddTimelines({{false, "plain", {{10, kRecord}, {20, kRecord}}},
                        {false, "last30", {{0, kRecord}, {30, kRecord}}},
                        {false, "setter", {{10, kSetPosition}, {20, kRecord}}}});
        image_ = w.Build().bytes;
        ASSERT_TRUE(WadFixture::Load(image_)) << Wad_LastError();
        RuntimeState_MakeGlobals();
        ObjectTable_Create();
        g_LastInternalObjectIndex = -1;
        World_AddObject(kParent, -1, "parent");
        World_AddObject(kChild, kParent, "child");
        World_AddObject(kOther, -1, "other");
        g_ObjectCount = 3;  // as the loader leaves it
        room_ = new CRoom();
        g_room = room_;
        Room_SetCurrent(room_, 0);
    }
    void TearDown() override {
        RoomChangeCode = kRoomChange_None;
        Error_SetThrowing(false);
        Error_ClearPending();
        Room_SetCurrent(nullptr, -1);
        delete room_;
        g_room = nullptr;
        Object_FreeEventLists();
        WorldReset();
        WadFixture::TearDown();
        handlers_.clear();
    }
    static void WorldReset() {
        Room_FreeAll();
        Instance_ResetAll();
        RuntimeState_Reset();
    }

    // A handler of object n, inherited by the listed descendants; the event
    // lists are built again.
    void Handle(int32_t n, int32_t type, int32_t subtype, int32_t code, std::vector<int32_t> inheritors = {}) {
        handlers_.push_back(std::make_unique<CEvent>(n));
        CEvent* e = handlers_.back().get();
        e->SetCode(CCode_GetByIndex(CCode_Register(code, 0)));
        inheritors.push_back(n);
        for (int32_t i : inheritors) Object_FindByIndex(i)->events.Insert(Event_Key(type, subtype), e);
        Object_BuildEventLists();
    }
    CInstance* Make(int32_t objectIndex) {
        CInstance* i = room_->CreateInstance(0, 0, objectIndex);
        i->flags |= INSTANCE_FLAG_CREATED;
        return i;
    }
    static std::string Run(CInstance* i) { return "run " + std::to_string(i->id); }

    CLinkTableBuilder builder_;
    std::vector<uint8_t> image_;
    std::vector<std::unique_ptr<CEvent>> handlers_;
    CRoom* room_ = nullptr;
};

TEST_F(EventPassesTest, StepsWalkObjectsInOrderOnceEachSkippingTheNotLiveAndTheNewlyMade) {
    // The child inherits the parent's Step: its instances are stepped through
    // its own list, after the parent's, and not again through the parent's.
    Handle(kParent, EVENT_STEP, EVENT_STEP_NORMAL, kRecord, {kChild});
    Handle(kOther, EVENT_STEP, EVENT_STEP_NORMAL, kSpawn);
    CInstance* child = Make(kChild);
    CInstance* parent = Make(kParent);
    CInstance* other = Make(kOther);
    Make(kParent)->flags |= INSTANCE_FLAG_DESTROYED;
    Make(kParent)->flags |= INSTANCE_FLAG_DEACTIVATED;
    Make(kChild)->flags |= INSTANCE_FLAG_DESTROY_DEFERRED;
    // Begin step and end step have no handler: nothing runs.
    HandleStep(EVENT_STEP_BEGIN);
    HandleStep(EVENT_STEP_END);
    EXPECT_TRUE(g_log.empty());

    // Spawn makes a parent instance during the pass: it waits for the next one.
    g_spawnObject = kParent;
    HandleStep(EVENT_STEP_NORMAL);
    const std::string spawn = "spawn " + std::to_string(other->id);
    EXPECT_EQ(g_log, (std::vector<std::string>{Run(parent), Run(child), spawn}));
    const int32_t madeId = g_InstanceIdCounter;

    g_log.clear();
    HandleStep(EVENT_STEP_NORMAL);
    EXPECT_EQ(g_log, (std::vector<std::string>{Run(parent), "run " + std::to_string(madeId), Run(child), spawn}));
}

// The pass reads an object's instances from a copy of its list while the
// list stays as it was: one made by a handler of the same object during the
// walk waits for the next pass while the rest still run, and the next passes
// follow the list as it is then.
TEST_F(EventPassesTest, AnObjectsListChangedDuringOrBetweenStepsIsFollowedAsItIs) {
    Handle(kParent, EVENT_STEP, EVENT_STEP_NORMAL, kSpawn);
    std::vector<CInstance*> made;
    for (int n = 0; n < 3; ++n) made.push_back(Make(kParent));
    const auto spawns = [&] {
        std::vector<std::string> lines;
        for (CInstance* i : made) lines.push_back("spawn " + std::to_string(i->id));
        return lines;
    };
    g_spawnObject = kParent;
    HandleStep(EVENT_STEP_NORMAL);
    EXPECT_EQ(g_log, spawns());
    made.push_back(Instance_FindById(g_InstanceIdCounter));
    ASSERT_NE(made.back(), nullptr);

    // The same list twice, then without its second instance.
    for (int pass = 0; pass < 2; ++pass) {
        g_log.clear();
        HandleStep(EVENT_STEP_NORMAL);
        EXPECT_EQ(g_log, spawns()) << pass;
    }
    made[1]->object->RemoveInstance(made[1]);
    made[1]->inObjectLists = false;
    made.erase(made.begin() + 1);
    g_log.clear();
    HandleStep(EVENT_STEP_NORMAL);
    EXPECT_EQ(g_log, spawns());
}

// An instance taken out of the list by an earlier one's Step is not reached.
TEST_F(EventPassesTest, AnInstanceLeavingItsObjectsListDuringTheStepIsNotReached) {
    Handle(kParent, EVENT_STEP, EVENT_STEP_NORMAL, kDrop);
    CInstance* first = Make(kParent);
    CInstance* second = Make(kParent);
    g_dropped = Make(kParent);
    HandleStep(EVENT_STEP_NORMAL);
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"drop " + std::to_string(first->id), "drop " + std::to_string(second->id)}));
}

TEST_F(EventPassesTest, AnInstanceChangedDuringTheStepRunsItsNewObjectsHandler) {
    // The change takes the instance out of its old object's list only after
    // the stage, so the pass still reaches it there: with its new object's Step.
    Handle(kParent, EVENT_STEP, EVENT_STEP_NORMAL, kChange);
    Handle(kOther, EVENT_STEP, EVENT_STEP_NORMAL, kRecord);
    g_pair[0] = Make(kParent);
    g_pair[1] = Make(kParent);
    HandleStep(EVENT_STEP_NORMAL);
    ASSERT_EQ(g_log.size(), 2u);
    const bool firstRan = g_log[0] == "change " + std::to_string(g_pair[0]->id);
    CInstance* changed = g_pair[firstRan ? 1 : 0];
    EXPECT_EQ(g_log[1], Run(changed));
    g_pair[0] = g_pair[1] = nullptr;
}

// A room change asked for by one instance's Step stops the Step of every
// later one, persistent ones too (Step does not run while a change is pending).
TEST_F(EventPassesTest, ARoomChangeAskedForDuringTheStepStopsTheRestOfThePass) {
    Handle(kParent, EVENT_STEP, EVENT_STEP_NORMAL, kLeave);
    CInstance* first = Make(kParent);
    Make(kParent)->flags |= INSTANCE_FLAG_PERSISTENT;
    Make(kParent);
    g_leaveOnce = true;
    HandleStep(EVENT_STEP_NORMAL);
    EXPECT_EQ(g_log, std::vector<std::string>{"leave " + std::to_string(first->id)});
}

// Every instance's Step runs as its own handler: the event, one level of
// depth and itself as the running self, whatever the one before left.
TEST_F(EventPassesTest, EachInstancesStepFindsItsOwnEventContext) {
    Handle(kParent, EVENT_STEP, EVENT_STEP_NORMAL, kContext);
    std::vector<std::string> expected;
    for (int n = 0; n < 3; ++n) {
        CInstance* i = Make(kParent);
        expected.push_back("context " + std::to_string(i->id));
        expected.push_back("type " + std::to_string(EVENT_STEP) + " depth 1 self " + std::to_string(i->id));
    }
    HandleStep(EVENT_STEP_NORMAL);
    EXPECT_EQ(g_log, expected);
    EXPECT_EQ(g_EventDepth, 0);
}

TEST_F(EventPassesTest, AlarmsCountDownWhereTheObjectHasTheAlarmAndFireOnReachingZero) {
    Handle(kParent, EVENT_ALARM, 0, kRecord);
    Handle(kParent, EVENT_ALARM, 1, kSpawn);
    Handle(kParent, EVENT_ALARM, 3, kRecord);
    struct Case {
        int32_t start;  // alarm 3's value before the passes
        std::vector<int32_t> after;  // alarm 3 after each of three passes
        int32_t firedOnPass;  // 0: never
    };
    const Case cases[] = {
        {-1, {-1, -1, -1}, 0},
        {0, {-1, -1, -1}, 0},  // set to 0: stops without the event
        {1, {0, -1, -1}, 1},
        {3, {2, 1, 0}, 3},
    };
    for (const Case& c : cases) {
        CInstance* i = Make(kParent);
        i->SetAlarm(3, c.start);
        // Another object's alarm 3 has no handler: it is not counted at all.
        CInstance* o = Make(kOther);
        o->SetAlarm(3, 2);
        int32_t fired = 0;
        for (int32_t pass = 1; pass <= 3; ++pass) {
            g_log.clear();
            HandleAlarm();
            if (!g_log.empty()) {
                EXPECT_EQ(g_log, std::vector<std::string>{Run(i)});
                fired = pass;
            }
            EXPECT_EQ(i->GetAlarm(3), c.after[size_t(pass - 1)]) << "start " << c.start << " pass " << pass;
        }
        EXPECT_EQ(fired, c.firedOnPass) << "start " << c.start;
        EXPECT_EQ(o->GetAlarm(3), 2);
        i->flags |= INSTANCE_FLAG_DESTROYED;
        o->flags |= INSTANCE_FLAG_DESTROYED;
    }

    // All alarms 0 before any alarm 1; the instance alarm 1 makes is not
    // counted down in the pass that made it, not even for its later alarms.
    CInstance* a = Make(kParent);
    CInstance* b = Make(kParent);
    for (CInstance* i : {a, b}) {
        i->SetAlarm(0, 1);
        i->SetAlarm(1, 1);
    }
    g_spawnObject = kParent;
    g_log.clear();
    HandleAlarm();
    const std::string spawnA = "spawn " + std::to_string(a->id), spawnB = "spawn " + std::to_string(b->id);
    EXPECT_EQ(g_log, (std::vector<std::string>{Run(a), Run(b), spawnA, spawnB}));
    CInstance* made = Instance_FindById(g_InstanceIdCounter);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetAlarm(0), 1);
    EXPECT_EQ(made->GetAlarm(1), 1);
    g_log.clear();
    HandleAlarm();
    EXPECT_EQ(g_log, (std::vector<std::string>{Run(made), "spawn " + std::to_string(made->id)}));
}

// The alarm pass reads an object's instances from the copy of its list the
// step pass keeps too: a handler that takes a later instance out of the list,
// makes one, or runs the step pass over the same object from inside (which
// then walks the list itself) leaves the rest of the pass as the list walked
// node by node would have it.
TEST_F(EventPassesTest, TheAlarmPassFollowsItsObjectsListAsAHandlerChangesIt) {
    Handle(kParent, EVENT_STEP, EVENT_STEP_NORMAL, kRecord);
    struct Case {
        int32_t code;  // alarm 0's handler
        std::vector<std::string> expected;  // by position in the list: "<what> <n>"
    };
    const Case cases[] = {
        {kDrop, {"drop 0", "drop 1"}},  // the third is taken out by the first
        {kSpawn, {"spawn 0", "spawn 1", "spawn 2"}},  // the one made waits
        {kNest, {"nest 0", "run 0", "run 1", "run 2", "nest 1", "nest 2"}},
    };
    for (const Case& c : cases) {
        handlers_.clear();
        for (int32_t n : {kParent, kChild, kOther}) Object_FindByIndex(n)->events.Clear();
        Handle(kParent, EVENT_STEP, EVENT_STEP_NORMAL, kRecord);
        Handle(kParent, EVENT_ALARM, 0, c.code);
        std::vector<CInstance*> made;
        for (int n = 0; n < 3; ++n) {
            made.push_back(Make(kParent));
            made.back()->SetAlarm(0, 1);
        }
        // A pass before, so that the copy of the list stands for it.
        HandleStep(EVENT_STEP_NORMAL);
        if (c.code == kDrop) g_dropped = made[2];
        g_spawnObject = c.code == kSpawn ? kParent : -1;
        g_nestOnce = c.code == kNest;
        g_log.clear();
        HandleAlarm();
        std::vector<std::string> expected;
        for (const std::string& line : c.expected) {
            const size_t space = line.find(' ');
            const int32_t at = std::stoi(line.substr(space + 1));
            expected.push_back(line.substr(0, space + 1) + std::to_string(made[size_t(at)]->id));
        }
        EXPECT_EQ(g_log, expected) << c.code;
        EXPECT_EQ(g_EventDepth, 0);
        for (CInstance* i : made) i->flags |= INSTANCE_FLAG_DESTROYED;
        if (g_spawnObject < 0 && c.code == kSpawn) Instance_FindById(g_InstanceIdCounter)->flags |= INSTANCE_FLAG_DESTROYED;
        g_dropped = nullptr;
    }
}

// Each alarm that fires runs as its own handler, whatever the one before
// left of the event context: its event, one level of depth, itself as the
// running self. A handler that asks for a room change lets only a persistent
// instance's alarm run after it; a raised error leaves the rest to run; an
// exception no handler catches ends the game from inside the pass. However
// the pass ends, the caller's event context is as it was.
TEST_F(EventPassesTest, EachAlarmRunsInItsOwnEventContextAndThePassGivesTheCallersBack) {
    ErrorServices services{};
    services.exitProcess = [](int32_t code) { throw ExitRequested{code}; };
    Error_SetServices(services);
    struct Case {
        const char* what;
        int32_t code;  // alarm 2's handler
        bool throwing;  // errors throw
        std::vector<std::string> expected;  // "<what> <n>" by position; "type" lines as Context writes them
        bool exits;
        const char* error;  // the last error's text, "" for none
    };
    const std::string alarm = "type " + std::to_string(EVENT_ALARM) + " depth 1 self ";
    const Case cases[] = {
        {"each finds its own event", kContext, false,
         {"context 0", alarm + "0", "context 1", alarm + "1", "context 2", alarm + "2"}, false, ""},
        {"a room change: only the persistent one after it", kLeave, false, {"leave 0", "leave 1"}, false, ""},
        {"a raised error leaves the rest to run", kRaise, false, {"raise 0", "raise 1", "raise 2"}, false,
         "alarm failure"},
        {"a thrown error ends the game at the first", kThrow, true, {"throw 0"}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        handlers_.clear();
        for (int32_t n : {kParent, kChild, kOther}) Object_FindByIndex(n)->events.Clear();
        Handle(kParent, EVENT_ALARM, 2, c.code, {kChild});
        std::vector<CInstance*> made;
        for (int32_t object : {kParent, kParent, kChild}) {
            made.push_back(Make(object));
            made.back()->SetAlarm(2, 1);
        }
        made[1]->flags |= INSTANCE_FLAG_PERSISTENT;
        g_leaveOnce = c.code == kLeave;
        Error_SetThrowing(c.throwing);
        Error_ClearPending();
        // The caller's event context: another event, its depth and running entry.
        g_ErrorContext.eventType = 11;
        g_ErrorContext.eventSubtype = 12;
        g_ErrorContext.objectIndex = 13;
        g_EventDepth = 0;
        const CodeRunningEntry outer = g_CodeRunning;
        g_CodeRunning = {nullptr, made[0], true};
        g_log.clear();
        bool exited = false;
        try {
            HandleAlarm();
        } catch (const ExitRequested&) {
            exited = true;
        }
        EXPECT_EQ(exited, c.exits);
        std::vector<std::string> expected;
        for (const std::string& line : c.expected) {
            const size_t space = line.rfind(' ');
            const int32_t at = std::stoi(line.substr(space + 1));
            expected.push_back(line.substr(0, space + 1) + std::to_string(made[size_t(at)]->id));
        }
        EXPECT_EQ(g_log, expected);
        EXPECT_STREQ(Error_LastText() ? Error_LastText() : "", c.error);
        EXPECT_EQ((std::vector<int32_t>{g_ErrorContext.eventType, g_ErrorContext.eventSubtype,
                                        g_ErrorContext.objectIndex, g_EventDepth}),
                  (std::vector<int32_t>{11, 12, 13, 0}));
        EXPECT_EQ(g_CodeRunning.code, nullptr);
        EXPECT_EQ(g_CodeRunning.self, made[0]);
        EXPECT_TRUE(g_CodeRunning.bytecode);
        g_CodeRunning = outer;
        RoomChangeCode = kRoomChange_None;
        for (CInstance* i : made) i->flags |= INSTANCE_FLAG_DESTROYED;
    }
    Error_SetThrowing(false);
    Error_SetServices(ErrorServices{});
}

TEST_F(EventPassesTest, TimelinesRunTheMomentsTheirPositionPassesAndMoveOnBySpeed) {
    struct Case {
        const char* what;
        int32_t timeline;
        float position, previous, speed;
        bool loop;
        std::vector<int32_t> moments;  // steps run, in order
        float positionAfter;
    };
    const Case cases[] = {
        {"speed 4 from 8 runs 10", kTimelinePlain, 8, 0, 4, false, {10}, 12},
        {"speed -4 from 12 runs 10", kTimelinePlain, 12, 0, -4, false, {10}, 8},
        {"speed 4 from 10 takes 10, not 14", kTimelinePlain, 10, 0, 4, false, {10}, 14},
        {"speed 15 from 5 stops short of 20, where it lands", kTimelinePlain, 5, 0, 15, false, {10}, 20},
        {"speed 16 from 5 runs both, ascending", kTimelinePlain, 5, 0, 16, false, {10, 20}, 21},
        {"speed -15 from 20 runs both, descending", kTimelinePlain, 20, 0, -15, false, {20, 10}, 5},
        {"speed 0 runs from the previous position to this one", kTimelinePlain, 20, 9, 0, false, {10}, 20},
        {"speed 0 standing still runs nothing", kTimelinePlain, 12, 12, 0, false, {}, 12},
        {"past the end without loop stays", kTimelinePlain, 30, 0, 1, false, {}, 31},
        {"loop at 30 from 30: moment 30 runs, then 0", kTimelineLast30, 30, 0, 1, true, {30}, 0},
        {"loop backwards below 0 goes to the last", kTimelineLast30, 0, 0, -1, true, {0}, 30},
        {"a moment's own position is kept", kTimelineSetter, 8, 0, 4, false, {10}, 3},
    };
    g_setPosition = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInstance* i = Make(kParent);
        i->SetTimelineIndex(c.timeline);
        i->SetTimelinePosition(c.position);
        i->SetTimelinePositionPrevious(c.previous);
        i->SetTimelineSpeed(c.speed);
        i->flags |= INSTANCE_FLAG_TIMELINE_RUNNING | (c.loop ? uint32_t(INSTANCE_FLAG_TIMELINE_LOOP) : 0u);
        g_log.clear();
        HandleTimelines();
        std::vector<std::string> expected;
        for (int32_t step : c.moments) {
            const bool setter = c.timeline == kTimelineSetter && step == 10;
            expected.push_back(std::string(setter ? "set " : "run ") + std::to_string(i->id) + " @" +
                               std::to_string(step));
        }
        EXPECT_EQ(g_log, expected);
        EXPECT_EQ(i->path_state->timeline_position, c.positionAfter);
        EXPECT_EQ(i->path_state->timeline_position_previous, c.position);
        i->flags |= INSTANCE_FLAG_DESTROYED;
    }
}

TEST_F(EventPassesTest, TimelinesPassOverInstancesThatRunNone) {
    CInstance* stopped = Make(kParent);
    stopped->SetTimelineIndex(kTimelinePlain);
    stopped->SetTimelinePosition(8);
    stopped->SetTimelineSpeed(4);  // not running
    CInstance* missing = Make(kParent);
    missing->SetTimelineIndex(99);
    missing->flags |= INSTANCE_FLAG_TIMELINE_RUNNING;
    CInstance* noRecord = Make(kParent);
    noRecord->flags |= INSTANCE_FLAG_TIMELINE_RUNNING;
    CInstance* deactivated = Make(kParent);
    deactivated->SetTimelineIndex(kTimelinePlain);
    deactivated->SetTimelinePosition(8);
    deactivated->SetTimelineSpeed(4);
    deactivated->flags |= INSTANCE_FLAG_TIMELINE_RUNNING | INSTANCE_FLAG_DEACTIVATED;
    HandleTimelines();
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(stopped->path_state->timeline_position, 8);
    EXPECT_EQ(missing->path_state->timeline_position, 0);
    EXPECT_EQ(noRecord->path_state, nullptr);
    EXPECT_EQ(deactivated->path_state->timeline_position, 8);
}

}  // namespace
