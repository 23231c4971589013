// The update of a frame, on compiled
// handlers: the stage order, a result posted from another thread arriving as
// its asynchronous event with async_load naming its map, the debug overlay's
// calls first, a room change asked for in Begin Step ending the update, and
// no End Of Path for an instance made during the motion stage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runner/code/builtins.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/value_convert.h"
#include "runner/io/async_requests.h"
#include "runner/io/debug_callbacks.h"
#include "runner/io/ds_core.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_map.h"
#include "runner/room/room.h"
#include "runner/room/room_change_code.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/run/event_functions.h"
#include "runner/run/frame_loop.h"
#include "runner/run/run_state.h"
#include "runner/run/update_stages.h"
#include "runner/world/event.h"
#include "runner/world/event_lists.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/path.h"
#include "runner/world/perform_event.h"
#include "support/link_table_builder.h"
#include "support/runtime_state.h"
#include "support/values.h"
#include "support/wad_fixture.h"
#include "world/world_fixture.h"

namespace {

std::vector<std::string> g_log;

std::string EventName() {
    const int32_t type = g_ErrorContext.eventType, subtype = g_ErrorContext.eventSubtype;
    switch (type) {
        case EVENT_STEP: return subtype == EVENT_STEP_BEGIN ? "begin step" : subtype == EVENT_STEP_END ? "end step" : "step";
        case EVENT_ALARM: return "alarm " + std::to_string(subtype);
        case EVENT_OTHER: return "other " + std::to_string(subtype);
        default: return "event " + std::to_string(type);
    }
}
void Record(ZZObjectBase*, ZZObjectBase*) { g_log.push_back(EventName()); }
// The asynchronous handler: what async_load names and the map's "k".
void AsyncRecord(ZZObjectBase*, ZZObjectBase*) {
    std::string line = EventName() + " map ";
    if (g_AsyncLoadMap < 0) {
        line += "none";
    } else {
        DsMutexScope lock;
        const CDS_Map* map = DsMap_Get(g_AsyncLoadMap);
        RValue key = Str("k");
        const DsMapEntry* k = map ? map->Find(&key) : nullptr;
        RValue_Release(&key);
        line += k ? std::to_string(int(k->value.real)) : "without k";
    }
    g_log.push_back(line);
}
void GotoInBeginStep(ZZObjectBase*, ZZObjectBase*) {
    g_log.push_back(EventName() + " goto");
    RoomChangeCode = 1;
}
// End Of Path: the first one makes an instance that reaches the end of
// g_path on its first step.
int32_t g_path = -1;
bool g_pathSpawn = false;
void PathEnd(ZZObjectBase*, ZZObjectBase*) {
    g_log.push_back(EventName());
    if (!g_pathSpawn) return;
    g_pathSpawn = false;
    CInstance* made = Room_Current()->CreateInstance(0, 0, 0);
    made->flags |= INSTANCE_FLAG_CREATED;
    made->StartPath(g_path, 1000, 1, 0, false, 0);
}
// The debug call's builtin: logs its argument.
void F_DebugCall(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) g_log.push_back("debug call ?");
    else if (RValue_GetKind(&args[0]) == KIND_OBJECT) g_log.push_back("debug call struct");
    else g_log.push_back("debug call " + std::to_string(int(RValue_ToReal(&args[0]))));
}

enum : int32_t { kRecord, kAsync, kGoto, kPathEnd };
enum : int32_t { kObject = 0 };

class UpdateStagesTest : public WadFixture {
protected:
    void SetUp() override {
        WadFixture::SetUp();
        WorldReset();
        FrameLoop_Reset();
        Ds_ResetTables();
        g_log.clear();
        RoomChangeCode = kRoomChange_None;
        BuiltinVar_Init();
        RuntimeState_RegisterBuiltins();
        if (!Function_Find("test_debug_call", &debugCall_)) {
            Function_Add("test_debug_call", F_DebugCall, 1, 0);
            ASSERT_TRUE(Function_Find("test_debug_call", &debugCall_));
        }
        builder_ = CLinkTableBuilder();
        EXPECT_EQ(builder_.Code("kvl_Object_o_Record_0", Record), kRecord);
        EXPECT_EQ(builder_.Code("kvl_Object_o_Async_0", AsyncRecord), kAsync);
        EXPECT_EQ(builder_.Code("kvl_Object_o_Goto_0", GotoInBeginStep), kGoto);
        EXPECT_EQ(builder_.Code("kvl_Object_o_PathEnd_0", PathEnd), kPathEnd);
        builder_.Install();
        CWadWriter w;
        w.AddHeader({});
        image_ = w.Build().bytes;
        ASSERT_TRUE(WadFixture::Load(image_)) << Wad_LastError();
        RuntimeState_MakeGlobals();
        ObjectTable_Create();
        g_LastInternalObjectIndex = -1;
        World_AddObject(kObject, -1, "o");
        g_ObjectCount = 1;  // as the loader leaves it
        room_ = new CRoom();
        Room_SetCurrent(room_, 0);
        EventFunctions_Install();
    }
    void TearDown() override {
        EventFunctions_Uninstall();
        AsyncRequests_Shutdown();
        Ds_DestroyAll();
        Ds_ResetTables();
        RoomChangeCode = kRoomChange_None;
        Room_SetCurrent(nullptr, -1);
        delete room_;
        Object_FreeEventLists();
        WorldReset();
        FrameLoop_Reset();
        WadFixture::TearDown();
        handlers_.clear();
    }
    static void WorldReset() {
        Path_Init();
        Room_FreeAll();
        Instance_ResetAll();
        RuntimeState_Reset();
    }
    void Handle(int32_t type, int32_t subtype, int32_t code) {
        handlers_.push_back(std::make_unique<CEvent>(kObject));
        handlers_.back()->SetCode(CCode_GetByIndex(CCode_Register(code, 0)));
        Object_FindByIndex(kObject)->events.Insert(Event_Key(type, subtype), handlers_.back().get());
        Object_BuildEventLists();
    }
    CInstance* Make() {
        CInstance* i = room_->CreateInstance(0, 0, kObject);
        i->flags |= INSTANCE_FLAG_CREATED;
        return i;
    }
    RValue DebugCallable() const { return Real(debugCall_); }

    int32_t debugCall_ = -1;
    CLinkTableBuilder builder_;
    std::vector<uint8_t> image_;
    std::vector<std::unique_ptr<CEvent>> handlers_;
    CRoom* room_ = nullptr;
};

TEST_F(UpdateStagesTest, StagesRunInOrderAndAnotherThreadsMapArrivesAfterTheDebugCalls) {
    Handle(EVENT_STEP, EVENT_STEP_BEGIN, kRecord);
    Handle(EVENT_STEP, EVENT_STEP_NORMAL, kRecord);
    Handle(EVENT_STEP, EVENT_STEP_END, kRecord);
    Handle(EVENT_ALARM, 0, kRecord);
    Handle(EVENT_OTHER, ASYNC_EVENT_SAVE_LOAD, kAsync);
    Make()->SetAlarm(0, 1);

    // A worker makes its map and posts it, as a background job does.
    int32_t posted = -1;
    std::thread worker([&posted] {
        const DsMapPair pairs[] = {{"k", 7.0, nullptr}};
        posted = CreateDsMap(1, pairs);
        AsyncEvent_Post(posted, ASYNC_EVENT_SAVE_LOAD);
    });
    worker.join();
    RValue callable = DebugCallable();
    EXPECT_TRUE(DebugButtonCallback_Queue(&callable, nullptr));
    char* text = static_cast<char*>(std::malloc(3));
    std::memcpy(text, "42", 3);
    EXPECT_TRUE(DebugButtonCallback_Queue(&callable, text));
    char* notJson = static_cast<char*>(std::malloc(4));
    std::memcpy(notJson, "{x:", 4);
    EXPECT_FALSE(DebugButtonCallback_Queue(&callable, notJson));

    Run_Update();
    EXPECT_EQ(g_log, (std::vector<std::string>{"begin step", "alarm 0", "step", "debug call 0", "debug call 42",
                                               "other 72 map 7", "end step"}));
    EXPECT_EQ(g_AsyncLoadMap, -1);
    {
        DsMutexScope lock;
        EXPECT_EQ(DsMap_Get(posted), nullptr);
    }
    EXPECT_EQ(DebugCallbacks_Count(), 0);

    // Nothing is delivered twice, and the alarm does not fire again.
    g_log.clear();
    Run_Update();
    EXPECT_EQ(g_log, (std::vector<std::string>{"begin step", "step", "end step"}));
}

// Lives and health reaching 0 run the Other event on every instance, once
// for each time they fall from above to 0 or below.
TEST_F(UpdateStagesTest, LivesAndHealthRunningOutReachEveryInstance) {
    BuiltinVar_InstallFamilies();
    BuiltinVar_Init();
    BuiltinVarGlobal_Reset();
    Handle(EVENT_OTHER, EVENT_OTHER_NO_MORE_LIVES, kRecord);
    Handle(EVENT_OTHER, EVENT_OTHER_NO_MORE_HEALTH, kRecord);
    CInstance* i = Make();
    Make();
    struct Step {
        const char* name;
        double value;
        std::vector<std::string> log;  // events so far, one per instance
    };
    const std::vector<std::string> lives = {"other 6", "other 6"};
    const std::vector<std::string> twice = {"other 6", "other 6", "other 6", "other 6"};
    const std::vector<std::string> health = {"other 6", "other 6", "other 6", "other 6", "other 9", "other 9"};
    const Step steps[] = {
        {"lives", 1, {}},        {"lives", 0, lives},      {"lives", -1, lives},   {"lives", 2, lives},
        {"lives", 0.4, twice},   {"health", 5, twice},     {"health", 0.5, twice}, {"health", 0, health},
        {"health", -3, health},
    };
    for (const Step& s : steps) {
        RValue v = Real(s.value);
        ASSERT_TRUE(BuiltinVar_Set(i, BuiltinVar_Find(s.name), ARRAY_WHOLE_VALUE_INDEX, &v)) << s.name;
        EXPECT_EQ(g_log, s.log) << s.name << " " << s.value;
    }
    BuiltinVarGlobal_Reset();
}

TEST_F(UpdateStagesTest, ARoomChangeInBeginStepEndsTheUpdate) {
    Handle(EVENT_STEP, EVENT_STEP_BEGIN, kGoto);
    Handle(EVENT_STEP, EVENT_STEP_NORMAL, kRecord);
    Handle(EVENT_STEP, EVENT_STEP_END, kRecord);
    Handle(EVENT_ALARM, 0, kRecord);
    Handle(EVENT_OTHER, ASYNC_EVENT_SAVE_LOAD, kAsync);
    CInstance* i = Make();
    i->SetAlarm(0, 1);
    AsyncEvent_Post(-1, ASYNC_EVENT_SAVE_LOAD);
    RValue callable = DebugCallable();
    DebugButtonCallback_Queue(&callable, nullptr);

    Run_Update();
    EXPECT_EQ(g_log, std::vector<std::string>{"begin step goto"});
    // The alarm was not counted down; what was queued waits for a later pass.
    EXPECT_EQ(i->GetAlarm(0), 1);
    EXPECT_EQ(AsyncRequests_Count(), 1);
    EXPECT_EQ(DebugCallbacks_Count(), 1);
}

TEST_F(UpdateStagesTest, QueuedCallsKeepTheirValuesThroughCollectionsUntilTheyRun) {
    char* text = static_cast<char*>(std::malloc(3));
    std::memcpy(text, "{}", 3);
    RValue callable = DebugCallable();
    ASSERT_TRUE(DebugButtonCallback_Queue(&callable, text));
    ASSERT_EQ(RValue_GetKind(DebugCallbacks_Argument(0)), KIND_OBJECT);
    ZZObjectBase* const made = DebugCallbacks_Argument(0)->obj;
    // Only the queue refers to the argument; a weak reference watches it.
    auto* watch = new CWeakRef();
    GC_GetGlobalObject()->AddObjectByName("watch", watch);
    watch->Bind(made);
    GC_CollectFull();
    EXPECT_EQ(watch->target, made);
    DebugCallbacks_Run();
    EXPECT_EQ(g_log, std::vector<std::string>{"debug call struct"});
    // Run and let go: the next collection takes it.
    GC_CollectFull();
    EXPECT_EQ(watch->target, nullptr);
}

TEST_F(UpdateStagesTest, AnInstanceMadeInTheMotionStageGetsNoEndOfPathThere) {
    Handle(EVENT_OTHER, EVENT_OTHER_END_OF_PATH, kPathEnd);
    g_path = Path_Add();
    Path_Find(g_path)->AddPoint(0, 0, 100);
    Path_Find(g_path)->AddPoint(10, 0, 100);
    CInstance* first = Make();
    first->StartPath(g_path, 1000, 1, 0, false, 0);
    g_pathSpawn = true;
    Run_Update();
    // The instance the handler made came after it in the list and ran into
    // its end in the same stage, without the event.
    EXPECT_EQ(g_log, std::vector<std::string>{"other 8"});
    EXPECT_EQ(room_->activeInstances.last->path_state->path_index, -1);
}

}  // namespace
