// Performing events with compiled handlers: the gates (no room, a pending room
// change, CleanUp), lookup through the object's event map, the current event
// kept for the handler and put back, the depth limit, exceptions that leave a
// handler, the walk over the room, asynchronous dispatch and timeline moments.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runner/code/code_runner.h"
#include "runner/core/value_helpers.h"
#include "runner/room/room.h"
#include "runner/room/room_change_code.h"
#include "runner/world/event.h"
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

// What a handler saw when it ran.
struct HandlerRun {
    std::string what;
    int32_t self;
    int32_t type, subtype, object;  // the current event
    int32_t depth;
    bool running = true;  // the running entry named self, as compiled code, and the definer's handler's code
    bool operator==(const HandlerRun&) const = default;
};
std::vector<HandlerRun> g_runs;
CInstance* g_doomed = nullptr;  // what the Doom handler marks for removal
int g_catches = 0;

void Note(const char* what, ZZObjectBase* self) {
    const int32_t id = self && self->objectKind == OBJECT_KIND_INSTANCE ? reinterpret_cast<CInstance*>(self)->id : -1;
    // The running entry: self, as compiled code, the definer's handler's code
    // (a timeline moment's handler is no object's).
    const CObject* definer = Object_FindByIndex(g_ErrorContext.objectIndex);
    const CEvent* handler = definer ? definer->FindEvent(g_ErrorContext.eventType, g_ErrorContext.eventSubtype) : nullptr;
    const bool running = g_ErrorContext.eventType == EVENT_TIMELINE ||
                         (g_CodeRunning.self == self && !g_CodeRunning.bytecode && handler &&
                          g_CodeRunning.code == handler->Code());
    g_runs.push_back({what, id, g_ErrorContext.eventType, g_ErrorContext.eventSubtype, g_ErrorContext.objectIndex,
                      g_EventDepth, running});
}
CInstance* AsInstance(ZZObjectBase* o) { return reinterpret_cast<CInstance*>(o); }

void Record(ZZObjectBase* self, ZZObjectBase*) { Note("record", self); }
// Performs the running event on self again, then notes that it returned.
void Recurse(ZZObjectBase* self, ZZObjectBase* other) {
    Note("in", self);
    PerformEvent(AsInstance(self), AsInstance(other), AsInstance(self)->object_index, g_ErrorContext.eventType,
                 g_ErrorContext.eventSubtype);
    Note("out", self);
}
// A script throw, as compiled code makes it.
void Throw(ZZObjectBase* self, ZZObjectBase*) {
    Note("throw", self);
    RValue v;
    RValue_InitReal(&v, 1);
    Exception_Throw(v);
}
void Raise(ZZObjectBase* self, ZZObjectBase*) {
    Note("raise", self);
    Error_Raise("handler failure");
}
// A handler with a try: performs Alarm 0 (which throws) on self and catches
// what comes out, as compiled code's try block does.
void Catch(ZZObjectBase* self, ZZObjectBase* other) {
    try {
        PerformEvent(AsInstance(self), AsInstance(other), AsInstance(self)->object_index, EVENT_ALARM, 0);
    } catch (const ZZKVLException&) {
        ++g_catches;
    }
    Note("caught", self);
}
void Doom(ZZObjectBase* self, ZZObjectBase*) {
    Note("doom", self);
    if (g_doomed) g_doomed->flags |= INSTANCE_FLAG_DESTROYED;
}
RValue* Noop(ZZObjectBase*, ZZObjectBase*, RValue* result, int32_t, RValue**) { return result; }
RValue* MomentScript(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    Note("script", self);
    return result;
}

enum : int32_t { kRecord, kRecurse, kThrow, kRaise, kCatch, kDoom, kNoop, kMomentScript };
enum : int32_t { kParent = 0, kChild = 1, kGrandchild = 2, kPlain = 3 };
enum : int32_t { kMomentStep = 7 };

struct ExitRequested {
    int32_t code;
};

class PerformEventTest : public WadFixture {
protected:
    void SetUp() override {
        WadFixture::SetUp();
        WorldReset();
        g_runs.clear();
        g_doomed = nullptr;
        g_catches = 0;
        g_EventDepth = 0;
        RoomChangeCode = kRoomChange_None;
        Load();
        ObjectTable_Create();
        // No internal object in this table: object 0 is a parent like any other.
        g_LastInternalObjectIndex = -1;
        AddObject(kParent, -1, "parent");
        AddObject(kChild, kParent, "child");
        AddObject(kGrandchild, kChild, "grandchild");
        AddObject(kPlain, -1, "plain");
        room_ = new CRoom();
        Room_SetCurrent(room_, 0);
    }
    void TearDown() override {
        RoomChangeCode = kRoomChange_None;
        Error_SetThrowing(false);
        Room_SetCurrent(nullptr, -1);
        delete room_;
        WorldReset();
        // The timelines and their handlers go with the data file.
        WadFixture::TearDown();
        handlers_.clear();
    }
    static void WorldReset() {
        Room_FreeAll();
        Instance_ResetAll();
        RuntimeState_Reset();
    }

    // The handlers as compiled functions of a link table; a data file with six
    // scripts (slot 5 notes its run) and timeline 0, whose moment at step 7
    // runs the Record handler.
    void Load() {
        BuiltinVar_Init();
        RuntimeState_RegisterBuiltins();
        CLinkTableBuilder& b = builder_;
        b = CLinkTableBuilder();
        EXPECT_EQ(b.Code("kvl_Object_o_Record_0", Record), kRecord);
        EXPECT_EQ(b.Code("kvl_Object_o_Recurse_0", Recurse), kRecurse);
        EXPECT_EQ(b.Code("kvl_Object_o_Throw_0", Throw), kThrow);
        EXPECT_EQ(b.Code("kvl_Object_o_Raise_0", Raise), kRaise);
        EXPECT_EQ(b.Code("kvl_Object_o_Catch_0", Catch), kCatch);
        EXPECT_EQ(b.Code("kvl_Object_o_Doom_0", Doom), kDoom);
        EXPECT_EQ(b.Code("kvl_Script_noop", Noop), kNoop);
        EXPECT_EQ(b.Code("kvl_Script_moment", MomentScript), kMomentScript);
        b.Install();

        CWadWriter w;
        w.AddHeader({});
        std::vector<WadScript> scripts(5, WadScript{false, "kvl_Script_noop", kNoop, false});
        scripts.push_back({false, "kvl_Script_moment", kMomentScript, false});
        w.AddScripts(scripts);
        w.AddTimelines({{false, "tl", {{kMomentStep, kRecord}}}});
        image_ = w.Build().bytes;
        ASSERT_TRUE(WadFixture::Load(image_)) << Wad_LastError();
        RuntimeState_MakeGlobals();
        ASSERT_TRUE(Script_Prepare());
    }

    static CObject* AddObject(int32_t n, int32_t parent, const char* name) {
        return World_AddObject(n, parent, name);
    }
    // A handler of object n bound to a code entry, inherited by the listed
    // descendants (the event map holds inherited handlers as the loader
    // leaves them). Handlers put in a map by hand are the test's to free.
    void Handle(int32_t n, int32_t type, int32_t subtype, int32_t code, std::vector<int32_t> inheritors = {}) {
        CEvent* e = Object_FindByIndex(n)->FindEvent(type, subtype);
        if (!e || e->objectIndex != n) {
            handlers_.push_back(std::make_unique<CEvent>(n));
            e = handlers_.back().get();
        }
        e->SetCode(CCode_GetByIndex(CCode_Register(code, 0)));
        inheritors.push_back(n);
        for (int32_t i : inheritors) Object_FindByIndex(i)->events.Insert(Event_Key(type, subtype), e);
    }
    CInstance* Make(int32_t objectIndex) {
        CInstance* i = room_->CreateInstance(0, 0, objectIndex);
        i->flags |= INSTANCE_FLAG_CREATED;
        return i;
    }
    static std::vector<std::string> What() {
        std::vector<std::string> w;
        for (const HandlerRun& r : g_runs) w.push_back(r.what);
        return w;
    }

    CLinkTableBuilder builder_;
    std::vector<uint8_t> image_;
    std::vector<std::unique_ptr<CEvent>> handlers_;
    CRoom* room_ = nullptr;
};

TEST_F(PerformEventTest, GatesOfAPendingRoomChangeAndOfCleanUp) {
    struct Case {
        const char* what;
        int32_t type;
        uint32_t flags;  // added to a created instance's
        bool persistentRoom, pending, force, errorPending;
        bool runs, answer;
    };
    const Case cases[] = {
        {"step, nothing pending", EVENT_STEP, 0, false, false, false, false, true, true},
        {"step while a change is pending", EVENT_STEP, 0, false, true, false, false, false, false},
        {"step on a persistent instance", EVENT_STEP, INSTANCE_FLAG_PERSISTENT, false, true, false, false, false, false},
        {"alarm on a persistent instance", EVENT_ALARM, INSTANCE_FLAG_PERSISTENT, false, true, false, false, true, true},
        {"other in a persistent room", EVENT_OTHER, 0, true, true, false, false, true, true},
        {"create in a persistent room", EVENT_CREATE, 0, true, true, false, false, true, true},
        {"precreate, not persistent", EVENT_PRECREATE, 0, false, true, false, false, false, false},
        {"draw on a persistent instance", EVENT_DRAW, INSTANCE_FLAG_PERSISTENT, true, true, false, false, false, false},
        {"step forced", EVENT_STEP, 0, false, true, true, false, true, true},
        {"step in collision space 1", EVENT_STEP, 0x2000000, false, true, false, false, true, true},
        {"draw in collision space 2", EVENT_DRAW, 0x6000000, false, true, false, false, true, true},
        {"cleanup while a change is pending", EVENT_CLEANUP, 0, false, true, false, false, true, true},
        {"cleanup with an error pending", EVENT_CLEANUP, 0, false, false, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handle(kPlain, c.type, 0, kRecord);
        CInstance* i = Make(kPlain);
        i->flags |= c.flags;
        room_->persistent = c.persistentRoom;
        RoomChangeCode = c.pending ? 3 : kRoomChange_None;
        if (c.errorPending) {
            Error_SetSuppressed(true);
            Error_Raise("earlier failure");
            Error_SetSuppressed(false);
        }
        g_runs.clear();
        EXPECT_EQ(PerformEvent(i, i, kPlain, c.type, 0, c.force), c.answer);
        EXPECT_EQ(g_runs.size(), c.runs ? 1u : 0u);
        Error_ClearPending();
        RoomChangeCode = kRoomChange_None;
    }

    // CleanUp before the create stage, and any event without a room.
    Handle(kPlain, EVENT_STEP, 0, kRecord);
    CInstance* fresh = room_->CreateInstance(0, 0, kPlain);
    EXPECT_FALSE(PerformEvent(fresh, fresh, kPlain, EVENT_CLEANUP, 0));
    Room_SetCurrent(nullptr, -1);
    EXPECT_FALSE(PerformEvent(fresh, fresh, kPlain, EVENT_STEP, 0));
    EXPECT_TRUE(g_runs.empty());
}

TEST_F(PerformEventTest, TheHandlerComesFromTheNamedObjectAndRunsAsItsDefiner) {
    Handle(kParent, EVENT_STEP, 0, kRecord, {kChild, kGrandchild});
    Handle(kChild, EVENT_ALARM, 2, kRecord, {kGrandchild});
    CInstance* g = Make(kGrandchild);
    g_ErrorContext.eventType = 11;
    g_ErrorContext.eventSubtype = 12;
    g_ErrorContext.objectIndex = 13;

    struct Case {
        int32_t object, type, subtype;
        int32_t definer;  // -1: nothing runs
    };
    const Case cases[] = {
        {kGrandchild, EVENT_STEP, 0, kParent},  // inherited: the ancestor is the current object
        {kGrandchild, EVENT_ALARM, 2, kChild},
        {kParent, EVENT_ALARM, 2, -1},          // as event_inherited past the definer
        {kGrandchild, EVENT_DRAW, 0, -1},       // no such handler
        {kPlain, EVENT_STEP, 0, -1},            // another object's map, without the handler
        {99, EVENT_STEP, 0, -1},                // no such object
        {-1, EVENT_STEP, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "object " << c.object << " type " << c.type);
        g_runs.clear();
        EXPECT_TRUE(PerformEvent(g, nullptr, c.object, c.type, c.subtype));
        if (c.definer < 0) {
            EXPECT_TRUE(g_runs.empty());
        } else {
            EXPECT_EQ(g_runs, (std::vector<HandlerRun>{{"record", g->id, c.type, c.subtype, c.definer, 1}}));
        }
        // The caller's event is back.
        EXPECT_EQ(g_ErrorContext.eventType, 11);
        EXPECT_EQ(g_ErrorContext.eventSubtype, 12);
        EXPECT_EQ(g_ErrorContext.objectIndex, 13);
        EXPECT_EQ(g_EventDepth, 0);
    }
}

TEST_F(PerformEventTest, AHandlerRunsWhatItsCodeBindsNowByEitherWayOfDispatch) {
    Handle(kPlain, EVENT_STEP, 0, kRecord);
    CObject* object = Object_FindByIndex(kPlain);
    CEvent* handler = object->FindEvent(EVENT_STEP, 0);
    CInstance* i = Make(kPlain);
    struct Case {
        const char* what;
        int32_t code;
        bool codeRunnerOn;
        const char* runs;  // null: nothing
    };
    const Case cases[] = {
        {"a compiled event", kRecord, true, "record"},
        {"bound again to another", kDoom, true, "doom"},
        {"a script entry runs as a script", kMomentScript, true, "script"},
        {"and back to an event", kRecord, true, "record"},
        {"code switched off", kRecord, false, nullptr},
    };
    for (const Case& c : cases) {
        handler->SetCode(CCode_GetByIndex(CCode_Register(c.code, 0)));
        g_RunSettings.codeRunnerOn = c.codeRunnerOn;
        for (const bool pass : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (pass ? ", in a pass" : ", performed"));
            g_runs.clear();
            if (pass)
                PerformEventEach(object, handler, EVENT_STEP, 0, EventPass_Begin());
            else
                EXPECT_TRUE(PerformEvent(i, i, kPlain, EVENT_STEP, 0));
            std::vector<HandlerRun> expected;
            if (c.runs) expected.push_back({c.runs, i->id, EVENT_STEP, 0, kPlain, 1});
            EXPECT_EQ(g_runs, expected);
        }
    }
    g_RunSettings.codeRunnerOn = true;
}

TEST_F(PerformEventTest, ANonInstanceSelfIsRefusedWithTheError) {
    Handle(kPlain, EVENT_STEP, 0, kRecord);
    ZZObjectBase* s = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    GC_PushRoot(s);
    for (CInstance* self : {reinterpret_cast<CInstance*>(s), static_cast<CInstance*>(nullptr)}) {
        Error_ClearPending();
        EXPECT_FALSE(PerformEvent(self, nullptr, kPlain, EVENT_STEP, 0));
        EXPECT_STREQ(Error_LastText(), "Attempt to dispatch event on non-instance object");
    }
    EXPECT_FALSE(PerformEventProtected(nullptr, nullptr, EVENT_STEP, 0));
    GC_PopRoot();
    EXPECT_TRUE(g_runs.empty());
}

TEST_F(PerformEventTest, ThirtyTwoNestedHandlersRunAndTheThirtyThirdIsRefused) {
    Handle(kPlain, EVENT_STEP, 0, kRecurse);
    CInstance* i = Make(kPlain);

    // Reported without throwing: the refused call answers and every level returns.
    EXPECT_TRUE(PerformEvent(i, i, kPlain, EVENT_STEP, 0));
    EXPECT_STREQ(Error_LastText(),
                 "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
    ASSERT_EQ(g_runs.size(), 64u);
    for (int32_t k = 0; k < 32; ++k) {
        EXPECT_EQ(g_runs[size_t(k)].what, "in");
        EXPECT_EQ(g_runs[size_t(k)].depth, k + 1);
        EXPECT_EQ(g_runs[size_t(63 - k)].what, "out");
        EXPECT_EQ(g_runs[size_t(63 - k)].depth, k + 1);
    }
    EXPECT_EQ(g_EventDepth, 0);

    // Thrown: it leaves every level, and each gives its level back.
    Error_ClearPending();
    Error_SetThrowing(true);
    g_runs.clear();
    EXPECT_THROW(PerformEvent(i, i, kPlain, EVENT_STEP, 0), ZZKVLException);
    EXPECT_EQ(What(), std::vector<std::string>(32, "in"));
    EXPECT_EQ(g_EventDepth, 0);
}

// An exception that leaves a handler and is caught further out, whether by a
// handler's try or outside any event, gives back the depth and the current
// event each time: the 33rd and later catches still find every level free.
TEST_F(PerformEventTest, CaughtExceptionsLeaveTheDepthAndTheCurrentEventAsTheyWere) {
    Error_SetThrowing(true);
    Handle(kPlain, EVENT_ALARM, 0, kThrow);
    Handle(kPlain, EVENT_ALARM, 1, kRaise);
    Handle(kPlain, EVENT_STEP, 0, kCatch);
    Handle(kPlain, EVENT_DRAW, 0, kRecurse);
    CInstance* i = Make(kPlain);
    g_ErrorContext.eventType = 11;
    g_ErrorContext.eventSubtype = 12;
    g_ErrorContext.objectIndex = 13;
    // The running entry of the code that performs the events.
    const CodeRunningEntry outer = g_CodeRunning;
    g_CodeRunning = {nullptr, i, true};

    for (int round = 0; round < 40; ++round) {
        EXPECT_THROW(PerformEvent(i, i, kPlain, EVENT_ALARM, 0), ZZKVLException);
        EXPECT_THROW(PerformEvent(i, i, kPlain, EVENT_ALARM, 1), ZZKVLException);
        EXPECT_TRUE(PerformEvent(i, i, kPlain, EVENT_STEP, 0));
    }
    EXPECT_EQ(g_catches, 40);
    EXPECT_EQ(g_EventDepth, 0);
    EXPECT_EQ(g_ErrorContext.eventType, 11);
    EXPECT_EQ(g_ErrorContext.eventSubtype, 12);
    EXPECT_EQ(g_ErrorContext.objectIndex, 13);
    EXPECT_EQ(g_CodeRunning.self, i);
    EXPECT_TRUE(g_CodeRunning.bytecode);
    g_CodeRunning = outer;
    // Inside the catching handler its own event is current again.
    EXPECT_EQ(g_runs.back(), (HandlerRun{"caught", i->id, EVENT_STEP, 0, kPlain, 1}));

    // Every level is still there to use.
    g_runs.clear();
    EXPECT_THROW(PerformEvent(i, i, kPlain, EVENT_DRAW, 0), ZZKVLException);
    EXPECT_EQ(g_runs.size(), 32u);
}

TEST_F(PerformEventTest, TheProtectedFormHandsAnEscapingExceptionToTheLastChanceHandler) {
    ErrorServices services{};
    services.exitProcess = [](int32_t code) { throw ExitRequested{code}; };
    Error_SetServices(services);
    Error_SetThrowing(true);
    Handle(kPlain, EVENT_ALARM, 0, kThrow);
    Handle(kPlain, EVENT_STEP, 0, kRecord);
    CInstance* i = Make(kPlain);

    EXPECT_TRUE(PerformEventProtected(i, nullptr, EVENT_STEP, 0));
    try {
        PerformEventProtected(i, nullptr, EVENT_ALARM, 0);
        ADD_FAILURE() << "the game went on";
    } catch (const ExitRequested& e) {
        EXPECT_EQ(e.code, 1);
    }
    EXPECT_EQ(What(), (std::vector<std::string>{"record", "throw"}));
    EXPECT_EQ(g_EventDepth, 0);
}

// A run over instances as a layer walk meets them answers and runs what the
// object's HasEvent and PerformEventProtected answer and run for each, in
// every state the gates read (each handler sees the event, its definer and
// the depth it would see); the record of the event context is the caller's
// again once the run ends.
TEST_F(PerformEventTest, AnEventRunDoesWhatTheProtectedFormDoesForEachInstance) {
    enum : int32_t { kBare = 4 };
    AddObject(kBare, -1, "bare");
    Handle(kParent, EVENT_DRAW, 0, kRecord, {kChild});
    Handle(kGrandchild, EVENT_DRAW, 0, kRaise);
    Handle(kGrandchild, EVENT_STEP, 0, kRecurse);
    // An entry with no handler: the object has the event, nothing runs.
    Object_FindByIndex(kPlain)->events.Insert(Event_Key(EVENT_DRAW, 0), nullptr);
    std::vector<CInstance*> walk;
    for (int32_t o : std::vector<int32_t>{kParent, kChild, kChild, kGrandchild, kPlain, kBare, kParent, kGrandchild})
        walk.push_back(Make(o));
    // An instance whose index names another object than its record does.
    CInstance* odd = Make(kChild);
    odd->object_index = kPlain;
    walk.push_back(odd);
    walk.push_back(Make(kChild));

    struct Case {
        const char* what;
        int32_t type;
        int32_t roomChange;
        int32_t depth;  // before the walk
        bool codeOn;
        bool persistent;  // the room
    };
    const Case cases[] = {
        {"draw", EVENT_DRAW, kRoomChange_None, 0, true, false},
        {"draw while a change is pending", EVENT_DRAW, 3, 0, true, false},
        {"draw while a change is pending, persistent room", EVENT_DRAW, 3, 0, true, true},
        {"draw at the depth limit", EVENT_DRAW, kRoomChange_None, EVENT_MAX_DEPTH, true, false},
        {"draw with code switched off", EVENT_DRAW, kRoomChange_None, 0, false, false},
        {"step, a handler that performs it again", EVENT_STEP, kRoomChange_None, 0, true, false},
        {"cleanup", EVENT_CLEANUP, kRoomChange_None, 0, true, false},
    };
    struct Outcome {
        std::vector<HandlerRun> runs;
        std::vector<int> answers;  // -1: no event; else what the perform answered
        std::string error;
        int32_t depth, type, subtype, object;
    };
    // How the walk performs: PerformEventProtected after HasEvent, the run's
    // Has then Perform, or its HasPerform (which answers only Has).
    enum Way { kProtected, kHasThenPerform, kHasPerform };
    auto walkWith = [&](const Case& c, Way way) {
        const bool run = way != kProtected;
        Outcome out;
        g_runs.clear();
        Error_ClearPending();
        RoomChangeCode = c.roomChange;
        room_->persistent = c.persistent;
        g_EventDepth = c.depth;
        g_RunSettings.codeRunnerOn = c.codeOn;
        g_ErrorContext.eventType = 11;
        g_ErrorContext.eventSubtype = 12;
        g_ErrorContext.objectIndex = 13;
        {
            EventRun events(c.type, 0);
            for (CInstance* i : walk) {
                if (way == kHasPerform) {
                    out.answers.push_back(events.HasPerform(i, i->object) ? 1 : -1);
                    continue;
                }
                if (!(run ? events.Has(i->object) : i->object->HasEvent(c.type, 0))) {
                    out.answers.push_back(-1);
                    continue;
                }
                out.answers.push_back(run ? events.Perform(i) : PerformEventProtected(i, i, c.type, 0));
            }
        }
        out.error = Error_LastText() ? Error_LastText() : "";
        out.runs = g_runs;
        out.depth = g_EventDepth;
        out.type = g_ErrorContext.eventType;
        out.subtype = g_ErrorContext.eventSubtype;
        out.object = g_ErrorContext.objectIndex;
        g_RunSettings.codeRunnerOn = true;
        RoomChangeCode = kRoomChange_None;
        g_EventDepth = 0;
        return out;
    };
    for (const Case& c : cases) {
        const Outcome want = walkWith(c, kProtected);
        std::vector<int> has = want.answers;
        for (int& a : has) a = a < 0 ? -1 : 1;
        EXPECT_EQ(want.depth, c.depth);
        for (const Way way : {kHasThenPerform, kHasPerform}) {
            SCOPED_TRACE(testing::Message() << c.what << (way == kHasPerform ? ", HasPerform" : ", Has then Perform"));
            const Outcome got = walkWith(c, way);
            EXPECT_EQ(got.runs, want.runs);
            EXPECT_EQ(got.answers, way == kHasPerform ? has : want.answers);
            EXPECT_EQ(got.error, want.error);
            EXPECT_EQ(got.depth, c.depth);
            EXPECT_EQ((std::vector<int32_t>{got.type, got.subtype, got.object}), (std::vector<int32_t>{11, 12, 13}));
        }
    }
    // The walk did run handlers where it could.
    EXPECT_EQ(walkWith(cases[0], kHasThenPerform).runs.size(), 7u);
    EXPECT_EQ(walkWith(cases[0], kHasPerform).runs.size(), 7u);
}

TEST_F(PerformEventTest, TheRoomWalkSkipsWhatIsNotLiveAndReadsTheNextAfterTheHandler) {
    Handle(kParent, EVENT_OTHER, EVENT_OTHER_ROOM_START, kRecord, {kChild});
    Handle(kPlain, EVENT_OTHER, EVENT_OTHER_ROOM_START, kDoom);
    CInstance* a = Make(kChild);
    CInstance* doomer = Make(kPlain);
    CInstance* b = Make(kParent);  // marked by the doomer before its turn
    CInstance* c = Make(kParent);
    CInstance* off = Make(kParent);
    CInstance* held = Make(kParent);
    off->flags |= INSTANCE_FLAG_DEACTIVATED;
    held->flags |= INSTANCE_FLAG_DESTROY_DEFERRED;
    Make(kGrandchild);  // its map lacks the handler
    g_doomed = b;

    PerformEventAll(EVENT_OTHER, EVENT_OTHER_ROOM_START);
    EXPECT_EQ(g_runs, (std::vector<HandlerRun>{{"record", a->id, EVENT_OTHER, EVENT_OTHER_ROOM_START, kParent, 1},
                                        {"doom", doomer->id, EVENT_OTHER, EVENT_OTHER_ROOM_START, kPlain, 1},
                                        {"record", c->id, EVENT_OTHER, EVENT_OTHER_ROOM_START, kParent, 1}}));

    g_runs.clear();
    RoomChangeCode = kRoomChange_GameEnd;
    PerformEventAll(EVENT_OTHER, EVENT_OTHER_ROOM_START);
    RoomChangeCode = kRoomChange_None;
    Room_SetCurrent(nullptr, -1);
    PerformEventAll(EVENT_OTHER, EVENT_OTHER_ROOM_START);
    EXPECT_TRUE(g_runs.empty());
}

TEST_F(PerformEventTest, AsynchronousDispatchKeepsOnlyTheLookupAndTheDepth) {
    Handle(kChild, EVENT_OTHER, 62, kRecord);
    Handle(kPlain, EVENT_OTHER, 63, kRecurse);
    CInstance* i = Make(kPlain);
    // Neither a pending change nor the lack of a room holds it back.
    RoomChangeCode = 3;
    Room_SetCurrent(nullptr, -1);
    EXPECT_TRUE(PerformEventObject(i, i, kChild, EVENT_OTHER, 62));
    EXPECT_TRUE(PerformEventObject(i, i, 42, EVENT_OTHER, 62));
    EXPECT_EQ(g_runs, (std::vector<HandlerRun>{{"record", i->id, EVENT_OTHER, 62, kChild, 1}}));

    // Its own recursion goes through PerformEvent, which the pending change stops.
    RoomChangeCode = kRoomChange_None;
    Room_SetCurrent(room_, 0);
    g_runs.clear();
    EXPECT_TRUE(PerformEventObject(i, i, kPlain, EVENT_OTHER, 63));
    EXPECT_EQ(g_runs.size(), 64u);
    EXPECT_STREQ(Error_LastText(),
                 "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
}

TEST_F(PerformEventTest, TimelineMomentsRunAsTheTimelineWithoutDepth) {
    ASSERT_TRUE(TimeLine_Exists(0));
    CTimeLine* t = TimeLine_Find(0);
    t->AddScript(9, 5);  // script slot 5: callable 100005
    CInstance* i = Make(kPlain);
    g_ErrorContext.objectIndex = 13;

    struct Case {
        int32_t timeline, moment;
        const char* runs;  // null: nothing
        int32_t step;
    };
    const Case cases[] = {
        {0, 0, "record", kMomentStep},
        {0, 1, "script", 9},
        {0, 2, nullptr, 0},
        {0, -1, nullptr, 0},
        {1, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "timeline " << c.timeline << " moment " << c.moment);
        g_runs.clear();
        PerformTimelineMoment(i, i, c.timeline, c.moment);
        if (c.runs) {
            EXPECT_EQ(g_runs, (std::vector<HandlerRun>{{c.runs, i->id, EVENT_TIMELINE, c.step, 0, 0}}));
        } else {
            EXPECT_TRUE(g_runs.empty());
        }
        EXPECT_EQ(g_ErrorContext.objectIndex, 13);
    }

    g_runs.clear();
    RoomChangeCode = 0;
    PerformTimelineMoment(i, i, 0, 0);
    EXPECT_TRUE(g_runs.empty());
}

}  // namespace
