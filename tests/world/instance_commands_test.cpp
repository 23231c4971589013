// The instance commands over a small world whose objects have compiled
// handlers that note what ran: creation order with initial variables,
// destroying once, changing object, counting, nearest and furthest, copying,
// the builtins' checks of the calling instance, a room torn down cleaning up
// its instances, and the room change after a game end.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runner/code/builtins.h"
#include "runner/code/code_runner.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/error.h"
#include "runner/core/object_kinds.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/core/variables.h"
#include "runner/data/command_line.h"
#include "runner/data/game_header.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room_change_code.h"
#include "runner/run/frame_loop.h"
#include "runner/run/game_functions.h"
#include "runner/run/instance_functions.h"
#include "runner/run/room_change.h"
#include "runner/run/run_state.h"
#include "runner/world/event.h"
#include "runner/world/instance_commands.h"
#include "runner/world/perform_event.h"
#include "runner/world/variable_access.h"
#include "support/capture.h"
#include "support/link_table_builder.h"
#include "world_fixture.h"

namespace {

std::vector<std::string> g_runs;
int32_t g_hp = -1;  // the variable id of "hp"

CInstance* AsInstance(ZZObjectBase* o) { return reinterpret_cast<CInstance*>(o); }

// "<event> <object>" and, when the instance has an hp variable, " hp=N".
void Note(ZZObjectBase* self) {
    std::string line = std::to_string(g_ErrorContext.eventType) + " " + std::to_string(AsInstance(self)->object_index);
    if (const RValue* hp = self->FindSlot(g_hp); hp && RValue_GetKind(hp) != KIND_UNSET)
        line += " hp=" + std::to_string(int(RValue_AsReal(hp)));
    g_runs.push_back(line);
}
void Record(ZZObjectBase* self, ZZObjectBase*) { Note(self); }
// A Destroy handler that destroys its instance again.
void DestroyAgain(ZZObjectBase* self, ZZObjectBase*) {
    Note(self);
    Command_InstanceDestroy(self);
}
RValue* Method(ZZObjectBase*, ZZObjectBase*, RValue* result, int32_t, RValue**) { return result; }

enum : int32_t { kRecord, kDestroyAgain };
enum : int32_t { kBase = 0, kChild = 1, kOther = 2, kMissing = 9 };
const std::string kPre = std::to_string(EVENT_PRECREATE), kCreate = std::to_string(EVENT_CREATE),
                  kDestroy = std::to_string(EVENT_DESTROY), kCleanUp = std::to_string(EVENT_CLEANUP);

class InstanceCommandsTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        g_runs.clear();
        RoomChangeCode = kRoomChange_None;
        RuntimeState_MakeGlobals();
        g_RunSettings.codeRunnerOn = true;
        g_hp = Variable_FindOrAddId("hp");
        builder_ = CLinkTableBuilder();
        EXPECT_EQ(builder_.Code("kvl_Object_o_Record_0", Record), kRecord);
        EXPECT_EQ(builder_.Code("kvl_Object_o_DestroyAgain_0", DestroyAgain), kDestroyAgain);
        table_ = builder_.Build();
        g_CodeLinkTable = &table_;
        AddObject(kBase, -1, "base");
        AddObject(kChild, kBase, "child");
        AddObject(kOther, -1, "other");
        for (int32_t type : {EVENT_PRECREATE, EVENT_CREATE, EVENT_DESTROY, EVENT_CLEANUP}) {
            Handle(kBase, type, kRecord, {kChild});
            Handle(kOther, type, kRecord);
        }
    }
    void TearDown() override {
        RoomChangeCode = kRoomChange_None;
        RunState_Reset();
        Error_ClearPending();
        WorldTest::TearDown();
        handlers_.clear();
        g_CodeLinkTable = nullptr;
    }
    // A handler of object n bound to a code entry, inherited by the listed
    // descendants; replaces one the object defined before.
    void Handle(int32_t n, int32_t type, int32_t code, std::vector<int32_t> inheritors = {}) {
        handlers_.push_back(std::make_unique<CEvent>(n));
        CEvent* e = handlers_.back().get();
        e->SetCode(CCode_GetByIndex(CCode_Register(code, 0)));
        inheritors.push_back(n);
        for (int32_t i : inheritors) Object_FindByIndex(i)->events.Insert(Event_Key(type, 0), e);
    }
    static std::string Raised() {
        std::string text = Error_Pending() ? Error_LastText() : "";
        Error_ClearPending();
        return text;
    }
    static bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
    ZZObjectBase* NewStruct() {
        ZZObjectBase* s = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
        ObjectContainer_Add(s);  // kept alive for the test
        return s;
    }

    CLinkTableBuilder builder_;
    CodeLinkTable table_{};
    std::vector<std::unique_ptr<CEvent>> handlers_;
};

TEST_F(InstanceCommandsTest, CreationRunsPreCreateThenTakesTheVariablesThenCreate) {
    ZZObjectBase* vars = NewStruct();
    vars->AddReal(g_hp, 5);
    const int32_t before = g_InstanceIdCounter;
    CInstance* i = Command_InstanceCreateDepth(kChild, 10, 20, -7, nullptr, vars);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(g_runs, (std::vector<std::string>{kPre + " 1", kCreate + " 1 hp=5"}));
    EXPECT_EQ(i->id, before + 1);
    EXPECT_EQ(i->depth, -7);
    EXPECT_EQ(i->x, 10);
    EXPECT_TRUE(i->flags & INSTANCE_FLAG_CREATED);
    EXPECT_EQ(Instance_FindById(i->id), i);
    EXPECT_EQ(i->creation_code, nullptr);  // made at run time: no creation code of its own
}

// A method the struct holds bound to itself is bound to the instance on the
// instance, and the struct's own follows; other values are copied as they are.
TEST_F(InstanceCommandsTest, MethodsBoundToTheStructAreBoundToTheInstance) {
    ZZObjectBase* vars = NewStruct();
    ZZObjectBase* elsewhere = NewStruct();
    const int32_t own = Variable_FindOrAddId("own"), foreign = Variable_FindOrAddId("foreign");
    RValue m;
    Method_Create(&m, Method, vars);
    vars->AddRValue(own, &m);
    Method_Create(&m, Method, elsewhere);
    vars->AddRValue(foreign, &m);

    CInstance* i = Command_InstanceCreateDepth(kOther, 0, 0, 0, nullptr, vars);
    ASSERT_NE(i, nullptr);
    auto boundSelf = [](const RValue* v) {
        EXPECT_EQ(RValue_GetKind(v), KIND_OBJECT);
        return static_cast<CScriptRef*>(v->obj)->boundSelf.obj;
    };
    const RValue* onInstance = i->FindSlot(own);
    ASSERT_NE(onInstance, nullptr);
    EXPECT_NE(onInstance->obj, vars->FindSlot(own)->obj);  // a new method
    EXPECT_EQ(static_cast<CScriptRef*>(onInstance->obj)->function, reinterpret_cast<KVLScriptFunction>(Method));
    EXPECT_EQ(boundSelf(onInstance), Object_FromInstance(i));
    EXPECT_EQ(boundSelf(vars->FindSlot(own)), Object_FromInstance(i));
    EXPECT_EQ(i->FindSlot(foreign)->obj, vars->FindSlot(foreign)->obj);
    EXPECT_EQ(boundSelf(i->FindSlot(foreign)), elsewhere);
}

// While a room change is pending the dispatcher refuses PreCreate and Create;
// the instance still takes its variables and its created mark, so it is never
// half made.
TEST_F(InstanceCommandsTest, AnInstanceMadeDuringARoomChangeStillTakesItsVariables) {
    ZZObjectBase* vars = NewStruct();
    vars->AddReal(g_hp, 3);
    RoomChangeCode = 1;
    CInstance* i = Command_InstanceCreateDepth(kOther, 0, 0, 0, nullptr, vars);
    ASSERT_NE(i, nullptr);
    EXPECT_TRUE(g_runs.empty());
    ASSERT_NE(i->FindSlot(g_hp), nullptr);
    EXPECT_EQ(RValue_AsReal(i->FindSlot(g_hp)), 3);
    EXPECT_TRUE(i->flags & INSTANCE_FLAG_CREATED);
}

TEST_F(InstanceCommandsTest, MissingObjectsLayersAndRoomsCreateNothing) {
    struct Case {
        const char* what;
        CInstance* (*create)();
        const char* message;
    };
    const Case cases[] = {
        {"missing object at a depth", [] { return Command_InstanceCreateDepth(kMissing, 0, 0, 0, nullptr, nullptr); },
         "Creating instance for non-existing object: 9"},
        {"missing object on a layer", [] { return Command_InstanceCreateLayer(kMissing, 0, 0, 3, nullptr, nullptr); },
         "Creating instance for non-existing object: 9"},
        {"missing layer id", [] { return Command_InstanceCreateLayer(kOther, 0, 0, 3, nullptr, nullptr); },
         "instance_create_layer :: specified layer (3) does not exist"},
        {"missing layer name",
         [] { return Command_InstanceCreateLayerByName(kOther, 0, 0, "Instances", nullptr, nullptr); },
         "instance_create_layer :: specified layer \"Instances\" does not exist"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.create(), nullptr) << c.what;
        EXPECT_TRUE(Contains(Raised(), c.message)) << c.what;
    }
    Room_SetCurrent(nullptr, -1);
    EXPECT_EQ(Command_InstanceCreateDepth(kOther, 0, 0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(Raised(), "");  // no room: nothing, quietly
    Room_SetCurrent(room_, 0);
    EXPECT_EQ(room_->activeInstances.count, 0);
    EXPECT_TRUE(g_runs.empty());
}

// An instance made on a layer (by id or by any case of its name) stands on
// it at its depth; one made at a depth goes to the dynamic layer of that depth.
TEST_F(InstanceCommandsTest, CreatedInstancesStandOnTheirLayers) {
    CLayer* named = LayerManager_AddLayer(room_, 300, "Instances", LAYER_SPACE_ROOM);
    ASSERT_NE(named, nullptr);
    struct Case {
        const char* what;
        CInstance* (*create)(int32_t layerId);
    };
    const Case cases[] = {
        {"by id", [](int32_t id) { return Command_InstanceCreateLayer(kOther, 4, 5, id, nullptr, nullptr); }},
        {"by name", [](int32_t) { return Command_InstanceCreateLayerByName(kOther, 4, 5, "iNSTANCES", nullptr, nullptr); }},
    };
    for (const Case& c : cases) {
        g_runs.clear();
        CInstance* i = c.create(named->id);
        ASSERT_NE(i, nullptr) << c.what;
        EXPECT_EQ(Raised(), "") << c.what;
        EXPECT_EQ(i->layer, named->id) << c.what;
        EXPECT_EQ(i->depth, 300.0f) << c.what;
        EXPECT_TRUE(i->flags & INSTANCE_FLAG_ON_LAYER) << c.what;
        EXPECT_EQ(LayerManager_GetInstanceLayerId(room_, i->id), named->id) << c.what;
        EXPECT_EQ(room_->activeInstances.last, i) << c.what;
        EXPECT_EQ(g_runs, (std::vector<std::string>{kPre + " 2", kCreate + " 2"})) << c.what;
    }
    EXPECT_EQ(named->elements.count, 2);

    CInstance* deep = Command_InstanceCreateDepth(kOther, 0, 0, -12.75f, nullptr, nullptr);
    ASSERT_NE(deep, nullptr);
    const CLayer* dynamic = LayerManager_GetLayerById(room_, deep->layer);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_TRUE(dynamic->dynamic);
    EXPECT_EQ(dynamic->depth, -12);
    EXPECT_EQ(LayerManager_FindLayerAtDepth(room_, 300, false), named);
}

// The Destroy handler destroys its instance again; a second destroy after it
// does nothing either.
TEST_F(InstanceCommandsTest, DestroyRunsItsEventsOnce) {
    Handle(kOther, EVENT_DESTROY, kDestroyAgain);
    CInstance* i = Make(kOther);
    Command_InstanceDestroy(Object_FromInstance(i));
    Command_InstanceDestroy(Object_FromInstance(i));
    EXPECT_EQ(g_runs, (std::vector<std::string>{kDestroy + " 2", kCleanUp + " 2"}));
    EXPECT_TRUE(i->flags & INSTANCE_FLAG_DESTROYED);
    EXPECT_EQ(room_->activeInstances.count, 1);  // until the sweep
    room_->RemoveDeadInstances();
    EXPECT_EQ(room_->activeInstances.count, 0);

    Command_InstanceDestroy(NewStruct());
    EXPECT_TRUE(Contains(Raised(), "not an instance"));
}

// Destroying by target: with the Destroy event or CleanUp alone; deactivated
// and destroyed instances are skipped; a managed instance under rollback is
// deferred once, keeping the frame of the first request.
TEST_F(InstanceCommandsTest, DestroyingByTargetSkipsDefersOrRunsCleanUpAlone) {
    CInstance* plain = Make(kOther);
    CInstance* asleep = Make(kOther);
    asleep->flags |= INSTANCE_FLAG_DEACTIVATED;
    Instance_DestroyTarget(nullptr, nullptr, kOther, false, false);
    EXPECT_EQ(g_runs, (std::vector<std::string>{kCleanUp + " 2"}));
    EXPECT_TRUE(plain->flags & INSTANCE_FLAG_DESTROYED);
    EXPECT_FALSE(plain->flags & INSTANCE_FLAG_DESTROY_PERFORMED);
    EXPECT_FALSE(asleep->flags & INSTANCE_FLAG_DESTROYED);

    g_runs.clear();
    Instance_DestroyTarget(nullptr, nullptr, -3, true, false);  // only `asleep` and the destroyed one are left
    EXPECT_TRUE(g_runs.empty());

    CInstance* managed = Make(kOther);
    managed->flags |= INSTANCE_FLAG_MANAGED;
    g_ManagedObjectGuard.rollbackInUse = true;
    Run_SetRollbackFrame(40);
    Instance_DestroyTarget(nullptr, nullptr, managed->id, true, false);
    Run_SetRollbackFrame(41);
    Instance_DestroyTarget(nullptr, nullptr, managed->id, false, false);
    EXPECT_TRUE(g_runs.empty());
    EXPECT_EQ(managed->flags & (INSTANCE_FLAG_DESTROY_DEFERRED | INSTANCE_FLAG_DEFERRED_DESTROY_EVENT),
              INSTANCE_FLAG_DESTROY_DEFERRED | INSTANCE_FLAG_DEFERRED_DESTROY_EVENT);
    EXPECT_EQ(managed->destroy_frame, 40);
    // Forced, the rollback frame logic destroys it now.
    managed->flags &= ~uint32_t(INSTANCE_FLAG_DESTROY_DEFERRED);
    Instance_DestroyTarget(nullptr, nullptr, managed->id, true, true);
    EXPECT_EQ(g_runs, (std::vector<std::string>{kDestroy + " 2", kCleanUp + " 2"}));
    g_ManagedObjectGuard = ManagedObjectGuard{};
    Run_SetRollbackFrame(0);
}

// A room torn down cleans up what it holds itself, active or deactivated, and
// leaves alone what is destroyed, persistent or on a UI layer; at game end the
// persistent ones get their CleanUp apart.
TEST_F(InstanceCommandsTest, ATornDownRoomCleansUpOnlyItsOwnInstances) {
    CInstance* plain = Make(kOther);
    CInstance* asleep = Make(kBase);
    asleep->Deactivate();
    room_->UpdateActivation();
    ASSERT_TRUE(room_->deactivatedInstances.Contains(asleep));
    Make(kChild)->flags |= INSTANCE_FLAG_PERSISTENT;
    Make(kOther)->flags |= INSTANCE_FLAG_UI_LAYER;
    Make(kOther)->flags |= INSTANCE_FLAG_DESTROYED;
    Make(kOther)->flags &= ~uint32_t(INSTANCE_FLAG_CREATED);  // never reached Create: no CleanUp

    room_->Destroy();
    EXPECT_EQ(g_runs, (std::vector<std::string>{kCleanUp + " 2", kCleanUp + " 0"}));
    EXPECT_TRUE(plain->flags & INSTANCE_FLAG_DESTROY_PERFORMED);
    EXPECT_TRUE(asleep->flags & INSTANCE_FLAG_DESTROY_PERFORMED);
    EXPECT_EQ(Room_Current(), room_);

    g_runs.clear();
    room_->CleanUpPersistentInstances();
    EXPECT_EQ(g_runs, (std::vector<std::string>{kCleanUp + " 1"}));
}

TEST_F(InstanceCommandsTest, ChangingObjectRunsTheEventsOfEachSideAndCountsUnderTheNewObject) {
    g_GameOptions.flags |= OPTION_INSTANCE_CHANGE;
    CInstance* i = Make(kOther);
    Command_InstanceChange(Object_FromInstance(i), kOther, true);  // its own object: nothing at all
    EXPECT_TRUE(g_runs.empty());

    Command_InstanceChange(Object_FromInstance(i), kChild, true);
    EXPECT_EQ(g_runs, (std::vector<std::string>{kDestroy + " 2", kCleanUp + " 2", kPre + " 1", kCreate + " 1"}));
    EXPECT_EQ(i->object_index, kChild);
    // Still in the old object's list until the stage ends, but counted under the new one.
    EXPECT_TRUE(Object_FindByIndex(kOther)->inheritedInstances.Contains(i));
    EXPECT_EQ(Command_InstanceNumber(kOther), 0);
    EXPECT_EQ(Command_InstanceNumber(kChild), 1);
    EXPECT_EQ(Command_InstanceNumber(kBase), 1);
    UpdateActiveLists();
    EXPECT_FALSE(Object_FindByIndex(kOther)->inheritedInstances.Contains(i));
    EXPECT_TRUE(Object_FindByIndex(kBase)->inheritedInstances.Contains(i));
    EXPECT_EQ(Command_InstanceNumber(kOther), 0);
    EXPECT_EQ(Command_InstanceNumber(kChild), 1);

    g_runs.clear();
    Command_InstanceChange(Object_FromInstance(i), kMissing, true);
    EXPECT_TRUE(Contains(Raised(), "Asking to change into non-existing object: 9"));
    Command_InstanceChange(NewStruct(), kOther, false);
    EXPECT_TRUE(Contains(Raised(), "not an instance"));
    EXPECT_EQ(i->object_index, kChild);
    EXPECT_TRUE(g_runs.empty());
}

TEST_F(InstanceCommandsTest, CountsSkipWhatIsNotLive) {
    CInstance* child = Make(kChild);
    Make(kBase);
    CInstance* other = Make(kOther);
    CInstance* gone = Make(kChild);
    gone->flags |= INSTANCE_FLAG_DESTROYED;
    CInstance* asleep = Make(kOther);
    asleep->flags |= INSTANCE_FLAG_DEACTIVATED;

    struct Case {
        int32_t target;
        int32_t count;
    };
    const Case cases[] = {{-3, 3},        {kBase, 2},      {kChild, 1},    {kOther, 1},        {kMissing, 0},
                          {child->id, 1}, {gone->id, 0},   {asleep->id, 0}, {other->id + 99, 0}, {-4, 0}};
    for (const Case& c : cases) EXPECT_EQ(Command_InstanceNumber(c.target), c.count) << c.target;
}

TEST_F(InstanceCommandsTest, NearestAndFurthestTakeTheFirstOfATie) {
    CInstance* a = Make(kOther, 3, 4);   // distance 5
    CInstance* b = Make(kChild, -4, 3);  // distance 5
    CInstance* far = Make(kBase, 30, 0);
    CInstance* farToo = Make(kChild, 0, -30);
    CInstance* gone = Make(kOther, 0, 0);
    gone->flags |= INSTANCE_FLAG_DESTROYED;

    EXPECT_EQ(Command_InstanceNearest(0, 0, -3), a);
    EXPECT_EQ(Command_InstanceNearest(0, 0, kBase), b);  // the object's list: b was added before far
    EXPECT_EQ(Command_InstanceFurthest(0, 0, -3), far);
    EXPECT_EQ(Command_InstanceFurthest(0, 0, kChild), farToo);
    EXPECT_EQ(Command_InstanceNearest(0, 0, a->id), nullptr);  // ids select nothing here
    EXPECT_EQ(Command_InstanceNearest(0, 0, kMissing), nullptr);
}

TEST_F(InstanceCommandsTest, ACopyHasItsOwnIdAndRunsCreationOnlyWhenAsked) {
    CInstance* source = Make(kOther, 5, 6);
    source->AddReal(g_hp, 9);
    for (const bool events : {false, true}) {
        g_runs.clear();
        CInstance* copy = Command_InstanceCopy(Object_FromInstance(source), events);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy->id, source->id);
        EXPECT_EQ(copy->id, g_InstanceIdCounter);
        EXPECT_EQ(Instance_FindById(copy->id), copy);
        EXPECT_EQ(Instance_FindById(source->id), source);
        EXPECT_EQ(copy->x, 5);
        EXPECT_EQ(RValue_AsReal(copy->FindSlot(g_hp)), 9);
        EXPECT_EQ(g_runs, events ? (std::vector<std::string>{kPre + " 2 hp=9", kCreate + " 2 hp=9"})
                                 : std::vector<std::string>{});
    }
    EXPECT_EQ(Command_InstanceCopy(NewStruct(), true), nullptr);
    EXPECT_TRUE(Contains(Raised(), "instance_copy : source is not an instance"));
}

// Builtins that use the calling instance, called from a struct's method: the
// documented error, or a count of 0, and nothing read of the struct as an instance.
TEST_F(InstanceCommandsTest, BuiltinsCheckTheCallerIsAnInstance) {
    g_GameOptions.flags |= OPTION_INSTANCE_CHANGE;
    GameFunctions_Register();
    Make(kOther);
    CInstance* self = Object_AsInstance(NewStruct());
    auto call = [&](const char* name, std::vector<RValue> args) {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        RValue result;
        RValue_InitReal(&result, -99);
        g_BuiltinFunctions[id].function(result, self, self, int(args.size()), args.data());
        return RValue_AsReal(&result);
    };
    auto real = [](double v) {
        RValue r;
        RValue_InitReal(&r, v);
        return r;
    };

    call("instance_change", {real(kBase), real(1)});
    EXPECT_EQ(Raised(), "instance_change() can only be called from an instance\n");
    call("instance_destroy", {});
    EXPECT_EQ(Raised(), "instance_destroy() can only be called from an instance\n");
    call("instance_copy", {real(1)});
    EXPECT_EQ(Raised(), "instance_copy : source is not an instance");
    EXPECT_EQ(call("instance_number", {real(-1)}), 0);
    EXPECT_EQ(call("instance_exists", {real(-1)}), 0);
    EXPECT_EQ(instance_exists_direct(self, self, -1), 0);
    EXPECT_EQ(Raised(), "");
    EXPECT_EQ(room_->activeInstances.count, 1);
    EXPECT_TRUE(g_runs.empty());
}

TEST_F(InstanceCommandsTest, ARoomChangeAfterGameEndIsRefusedAndTheEndStays) {
    Room_Add(new CRoom(), "room_a");
    ConsoleCapture capture;
    Command_GameEnd();
    ASSERT_EQ(RoomChangeCode, kRoomChange_GameEnd);
    Command_RoomGoto(0);
    EXPECT_EQ(RoomChangeCode, kRoomChange_GameEnd);
    EXPECT_TRUE(capture.contains("Unable to change room when exiting the game"));
}

}  // namespace
