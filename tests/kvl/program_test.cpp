// A small program of compiled functions written with the kvl layer (a global
// script, scripts, a constructor with statics, an object event, a try/catch),
// handed to the runner through its link table and bound by loading a data file
// that lists its scripts.
#include "kvl/kvl.h"
#include "kvl/raw.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runner/code/code_runner.h"
#include "runner/code/methods.h"
#include "runner/core/value_text.h"
#include "runner/vm/vm.h"
#include "runner/world/instance.h"
#include "support/link_table_builder.h"
#include "support/runtime_state.h"
#include "support/value_text.h"
#include "support/wad_fixture.h"

namespace {

// ---- what the program's builtins record -------------------------------------------------------

std::vector<std::string> g_log;
std::map<ZZObjectBase*, double> g_x;  // the builtin instance variable x, by instance
int g_initialiserRuns = 0;
std::string g_caught;
int32_t g_rootsInCatch = -1;

std::string MessageOf(const RValue& e) {
    const int32_t id = Variable_FindId("message");
    const RValue* m = RValue_GetKind(&e) == KIND_OBJECT && id >= 0 ? e.obj->FindSlot(id) : nullptr;
    return m ? RValue_StringText(m) : TextOf(e);
}

void TestLog(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i) line += ' ';
        line += TextOf(args[i]);
    }
    g_log.push_back(line);
}

// Pushes two roots, as a routine that fails in the middle of a store leaves
// them, and raises.
void LeakRootsAndFail(RValue&, CInstance* self, CInstance*, int, RValue*) {
    GC_PushRoot(reinterpret_cast<ZZObjectBase*>(self));
    GC_PushRoot(reinterpret_cast<ZZObjectBase*>(self));
    Error_Raise("store failed");
}

void TestRaise(RValue&, CInstance*, CInstance*, int, RValue*) { Error_Raise("deep failure"); }

bool GetX(CInstance* self, int32_t, RValue& result) {
    RValue_InitReal(&result, g_x[reinterpret_cast<ZZObjectBase*>(self)]);
    return true;
}
bool SetX(CInstance* self, int32_t, RValue* value) {
    g_x[reinterpret_cast<ZZObjectBase*>(self)] = RValue_ToReal(value);
    return true;
}

// ---- link records ---------------------------------------------------------------------------------

CodeLinkVarRef v_score{"score", -1};
CodeLinkVarRef v_hp{"hp", -1};
CodeLinkVarRef v_x{"x", -1};
CodeLinkVarRef v_counter{"counter", -1};
CodeLinkVarRef v_created{"created", -1};
CodeLinkVarRef v_serial{"serial", -1};
CodeLinkVarRef r_add_score{"kvl_Script_add_score", -1};
CodeLinkVarRef r_Counter{"kvl_Script_Counter", -1};
CodeLinkVarRef r_safe_div{"kvl_Script_safe_div", -1};
CodeLinkVarRef r_fail_deep{"kvl_Script_fail_deep", -1};
CodeLinkBuiltinRef b_log{"test_log", 0};
CodeLinkBuiltinRef b_new{"@@NewKVLObject@@", 0};
CodeLinkBuiltinRef b_leak{"leak_roots_and_fail", 0};
CodeLinkBuiltinRef b_raise{"test_raise", 0};

// ---- the program ------------------------------------------------------------------------------------

// global.score = 0;
KVL_SCRIPT(kvl_GlobalScript_init) {
    kvl::Frame f(self, other, result);
    kvl::Global(v_score) = 0;
    return f.Return();
}

// function add_score(points) { global.score += points; return global.score; }
KVL_SCRIPT(kvl_Script_add_score) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(2), kvl::Global(v_score) += args[0];
    return f.Line(3), f.Return(kvl::Global(v_score));
}

// function Counter() constructor { static created = 0; created += 1; serial = created; }
KVL_SCRIPT(kvl_Script_Counter) {
    kvl::Constructor<r_Counter> f(self, other, result, [](ZZObjectBase* st) {
        ++g_initialiserRuns;
        kvl::Field(st, v_created) = 0;
    });
    f.Line(3), kvl::Field(f.statics(), v_created) += 1;
    f.Line(4), f.Self(v_serial) = kvl::Field(f.statics(), v_created);
    return f.Return();
}

// obj_player, Create:
//   hp = 3; x = 10; add_score(5); counter = new Counter(); test_log(hp, x);
KVL_EVENT(kvl_Object_obj_player_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_hp) = 3;
    f.Line(2), f.Self(v_x) = 10;
    f.Line(3), f.Call(kvl_Script_add_score, 5);
    f.Line(4), f.Self(v_counter) = f.New(r_Counter);
    f.Line(5), f.Call(b_log, f.Self(v_hp), f.Self(v_x));
}

// function safe_div(a, b, leak) {
//   try { if (leak) leak_roots_and_fail(); return a div b; }
//   catch (e) { caught = e.message; return -1; }
// }
KVL_SCRIPT(kvl_Script_safe_div) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    try {
        kvl::TryBlock block;
        if (f.Line(3), args[2]) f.Call(b_leak);
        return f.Line(4), f.Return(kvl::Div(args[0], args[1]));
    } catch (const kvl::Exception& e) {
        f.Line(6), g_caught = MessageOf(e.value);
        g_rootsInCatch = GCContextStack_Count();
        return f.Return(-1);
    }
}

// function fail_deep(n) { if (n > 0) fail_deep(n - 1); else test_raise(); }
KVL_SCRIPT(kvl_Script_fail_deep) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    if (f.Line(2), args[0] > 0) f.Call(kvl_Script_fail_deep, args[0] - 1);
    else f.Call(b_raise);
    return f.Return();
}

// ---- the fixture ---------------------------------------------------------------------------------

enum : int32_t { kInit, kAddScore, kCounter, kPlayerCreate, kSafeDiv, kFailDeep };

class KvlProgram : public WadFixture {
protected:
    void SetUp() override {
        WadFixture::SetUp();
        RuntimeState_Reset();
        g_log.clear();
        g_x.clear();
        g_initialiserRuns = 0;
        g_caught.clear();
        g_rootsInCatch = -1;
        Load();
    }
    void TearDown() override {
        RuntimeState_Reset();
        WadFixture::TearDown();
    }

    // Registers the builtins, hands the runner the program and loads a data
    // file that lists its scripts; the global script runs at preparation.
    void Load() {
        BuiltinVar_SetFamilies({[] { BuiltinVar_Add("x", GetX, SetX, 0); }, nullptr, nullptr, nullptr, nullptr});
        BuiltinVar_Init();
        RuntimeState_RegisterBuiltins();
        Function_Add("test_log", TestLog, -1, 0);
        Function_Add("leak_roots_and_fail", LeakRootsAndFail, 0, 0);
        Function_Add("test_raise", TestRaise, 0, 0);

        builder_ = CLinkTableBuilder();
        builder_.Global(&v_score).Variable(&v_hp).Variable(&v_x).Variable(&v_counter).Variable(&v_created)
            .Variable(&v_serial);
        builder_.Builtin(&b_log).Builtin(&b_new).Builtin(&b_leak).Builtin(&b_raise);
        EXPECT_EQ(builder_.Code("kvl_GlobalScript_init", kvl_GlobalScript_init), kInit);
        EXPECT_EQ(builder_.Code("kvl_Script_add_score", kvl_Script_add_score, &r_add_score), kAddScore);
        EXPECT_EQ(builder_.Code("kvl_Script_Counter", kvl_Script_Counter, &r_Counter), kCounter);
        EXPECT_EQ(builder_.Code("kvl_Object_obj_player_Create_0", kvl_Object_obj_player_Create_0), kPlayerCreate);
        EXPECT_EQ(builder_.Code("kvl_Script_safe_div", kvl_Script_safe_div, &r_safe_div), kSafeDiv);
        EXPECT_EQ(builder_.Code("kvl_Script_fail_deep", kvl_Script_fail_deep, &r_fail_deep), kFailDeep);
        builder_.Install();

        CWadWriter w;
        w.AddHeader({});
        w.AddScripts({{false, "kvl_Script_add_score", kAddScore, false},
                      {false, "kvl_Script_Counter", kCounter, true},
                      {false, "kvl_Script_safe_div", kSafeDiv, false},
                      {false, "kvl_Script_fail_deep", kFailDeep, false}});
        w.AddGlobalScripts({kInit});
        image_ = w.Build().bytes;
        ASSERT_TRUE(WadFixture::Load(image_)) << Wad_LastError();
        global_ = RuntimeState_MakeGlobals();
        ASSERT_TRUE(Script_Prepare());
        Error_SetThrowing(true);
    }

    static RValue* Call(KVLScriptFunction fn, RValue* result, std::vector<kvl::Value> args) {
        std::vector<RValue*> ptrs;
        for (kvl::Value& a : args) ptrs.push_back(kvl::raw::Slot(a));
        return fn(nullptr, nullptr, result, int32_t(ptrs.size()), ptrs.data());
    }
    static double Score() { return kvl::Global(v_score).AsReal(); }
    // new Counter(), from outside any compiled function.
    static kvl::Value NewCounter() {
        kvl::Value made;
        kvl::Value ctor = kvl::Method(kvl_Script_Counter);
        RValue* args[] = {kvl::raw::Slot(ctor)};
        Function_CallByIndex(nullptr, nullptr, *kvl::raw::Slot(made), 1, b_new.index, args);
        return made;
    }

    CLinkTableBuilder builder_;
    std::vector<uint8_t> image_;
    ZZObjectBase* global_ = nullptr;
};

std::vector<kvl::Value> Reals(std::initializer_list<double> xs) {
    std::vector<kvl::Value> v;
    for (double x : xs) v.push_back(kvl::Value(x));
    return v;
}

// ---- tests ------------------------------------------------------------------------------------------

TEST_F(KvlProgram, BindingAndTheGlobalScript) {
    EXPECT_EQ(v_score.id, 100000);
    EXPECT_LT(v_x.id, BUILTIN_VAR_ID_LIMIT);
    EXPECT_GE(b_log.index, 0);
    EXPECT_EQ(r_add_score.id, 100000 + Script_FindIndexByName("kvl_Script_add_score"));
    ASSERT_NE(kvl::raw::Get(kvl::Global(v_score)).kind, uint32_t(KIND_UNSET));
    EXPECT_EQ(Score(), 0.0);
    EXPECT_EQ(g_StackTraceHead, nullptr);
}

TEST_F(KvlProgram, AnEventRunsThroughItsCodeEntry) {
    auto* player = new CInstance(100001);
    CCode* code = CCode_GetByIndex(CCode_Register(kPlayerCreate, 0));
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(Code_Execute(player, player, code, nullptr, 0));

    EXPECT_EQ(kvl::Field(player, v_hp).AsReal(), 3.0);
    EXPECT_EQ(g_x[player], 10.0);
    EXPECT_EQ(Score(), 5.0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"3 10"}));
    const kvl::Value counter = kvl::Field(player, v_counter);
    ASSERT_EQ(counter.Kind(), uint32_t(KIND_OBJECT));
    EXPECT_EQ(kvl::Field(counter.AsObject(), v_serial).AsReal(), 1.0);
    // Every exit put the frame state back.
    EXPECT_EQ(g_StackTraceHead, nullptr);
    EXPECT_EQ(g_CurrentArrayOwner, nullptr);
    EXPECT_EQ(GCContextStack_Count(), 0);
}

TEST_F(KvlProgram, StaticInitialisersRunOnceAndNameOnlyTheFirstStruct) {
    kvl::Value ctor = kvl::Method(kvl_Script_Counter);
    // The constructor's record is a constructor and shares its statics.
    auto* m = static_cast<CScriptRef*>(ctor.AsObject());
    EXPECT_NE(m->flags & OBJECT_FLAG_METHOD_RUNTIME, 0u);
    ASSERT_NE(m->statics, nullptr);
    EXPECT_EQ(m->statics, Script_GetStaticObject(r_Counter.id));

    std::vector<ZZObjectBase*> made;
    for (int i = 0; i < 3; ++i) {
        kvl::Value v = NewCounter();
        made.push_back(v.AsObject());
        EXPECT_EQ(kvl::Field(v.AsObject(), v_serial).AsReal(), i + 1.0);
        EXPECT_EQ(v.AsObject()->prototype, m->statics);
    }
    EXPECT_EQ(g_initialiserRuns, 1);
    EXPECT_EQ(kvl::Field(m->statics, v_created).AsReal(), 3.0);
    EXPECT_STREQ(made[0]->className, "kvl_Script_Counter");
    EXPECT_STREQ(made[1]->className, "struct");
    EXPECT_FALSE(Error_Pending());

    // A direct call is refused but still runs.
    kvl::Value direct = kvl::NewStruct();
    RValue ignored{};
    ignored.kind = KIND_UNDEFINED;
    EXPECT_THROW(kvl_Script_Counter(direct.AsObject(), nullptr, &ignored, 0, nullptr), ZZKVLException);
    EXPECT_EQ(g_PendingNewCounter, -1);
    EXPECT_EQ(g_StackTraceHead, nullptr);
}

TEST_F(KvlProgram, ANewRunFetchesTheStaticsAgain) {
    {
        kvl::Value first = NewCounter();
        ASSERT_EQ(g_initialiserRuns, 1);
    }

    // The same program in another game of this process: everything of the
    // first run is gone, the function's cached statics included.
    RuntimeState_Reset();
    WadFixture::TearDown();
    WadFixture::SetUp();
    Load();
    kvl::Value again = NewCounter();
    EXPECT_EQ(g_initialiserRuns, 2);
    EXPECT_EQ(kvl::Field(again.AsObject(), v_serial).AsReal(), 1.0);
}

TEST_F(KvlProgram, ATryRestoresTheRootStackAndCatchesTheValue) {
    struct Case {
        double a, b;
        bool leak;
        double result;
        const char* caught;
    } cases[] = {
        {7, 2, false, 3, ""},
        {7, 0, false, -1, "divide by zero"},
        {7, 2, true, -1, "store failed"},
    };
    for (const Case& c : cases) {
        g_caught.clear();
        g_rootsInCatch = -1;
        const int32_t roots = GCContextStack_Count();
        kvl::Value r;
        Call(kvl_Script_safe_div, kvl::raw::Slot(r), Reals({c.a, c.b, c.leak ? 1.0 : 0.0}));
        EXPECT_EQ(r.AsReal(), c.result);
        EXPECT_NE(g_caught.find(c.caught), std::string::npos) << g_caught;
        if (*c.caught) {
            EXPECT_EQ(g_rootsInCatch, roots);
        }
        EXPECT_EQ(GCContextStack_Count(), roots);
        EXPECT_EQ(g_StackTraceHead, nullptr);
    }
}

TEST_F(KvlProgram, AThrowLeavesTheStackTraceHeadAtTheCatcher) {
    kvl::Value self = kvl::NewStruct();
    kvl::Frame outer(self.AsObject(), nullptr, "kvl_Object_obj_game_Step_0");
    outer.Line(8);
    try {
        outer.Call(kvl_Script_fail_deep, 3);
        FAIL() << "no throw";
    } catch (ZZKVLException& ex) {
        // The unwound functions each unlinked their records.
        ASSERT_NE(g_StackTraceHead, nullptr);
        EXPECT_STREQ(g_StackTraceHead->name, "kvl_Object_obj_game_Step_0");
        EXPECT_EQ(g_StackTraceHead->previous, nullptr);
        EXPECT_EQ(g_CurrentArrayOwner, self.AsObject());
        EXPECT_EQ(MessageOf(*Exception_ValueOf(&ex)), "deep failure");
        const RValue* trace = Exception_ValueOf(&ex)->obj->FindSlot(Variable_FindId("stacktrace"));
        ASSERT_NE(trace, nullptr);
        std::vector<std::string> lines;
        for (int32_t i = 0; i < RValue_ArrayLength(trace); ++i) lines.push_back(RValue_StringText(Array_ElementPtr(trace->arr, i)));
        EXPECT_EQ(lines, (std::vector<std::string>{"kvl_Script_fail_deep (line 2)", "kvl_Script_fail_deep (line 2)",
                                                   "kvl_Script_fail_deep (line 2)", "kvl_Script_fail_deep (line 2)",
                                                   "kvl_Object_obj_game_Step_0 (line 8)"}));
    }
}

TEST_F(KvlProgram, AFrameBeforeItsFirstLineIsAtLineZeroAboveItsCaller) {
    kvl::Frame outer(nullptr, nullptr, "kvl_Object_obj_game_Step_0");
    outer.Line(8);
    try {
        kvl::Frame inner(nullptr, nullptr, "kvl_Script_no_line_yet");
        ASSERT_EQ(g_StackTraceHead->line, 0);
        inner.Call(b_raise);
        FAIL() << "no throw";
    } catch (ZZKVLException& ex) {
        const RValue* trace = Exception_ValueOf(&ex)->obj->FindSlot(Variable_FindId("stacktrace"));
        ASSERT_NE(trace, nullptr);
        std::vector<std::string> lines;
        for (int32_t i = 0; i < RValue_ArrayLength(trace); ++i) lines.push_back(RValue_StringText(Array_ElementPtr(trace->arr, i)));
        EXPECT_EQ(lines, (std::vector<std::string>{"kvl_Script_no_line_yet (line 0)", "kvl_Object_obj_game_Step_0 (line 8)"}));
    }
    EXPECT_STREQ(g_StackTraceHead->name, "kvl_Object_obj_game_Step_0");
    EXPECT_EQ(g_StackTraceHead->line, 8);
}

TEST_F(KvlProgram, MethodsAndIdsCallTheProgramsScripts) {
    kvl::Value self = kvl::NewStruct();
    kvl::Frame f(self.AsObject(), nullptr, "kvl_Object_obj_game_Step_0");
    // A method of the script, then the script's callable id as a number.
    EXPECT_EQ(f.CallMethod(kvl::Method(kvl_Script_add_score), 2).AsReal(), 2.0);
    EXPECT_EQ(f.CallMethod(r_add_score.id, 4).AsReal(), 6.0);
    // A builtin by its reference and by its id.
    f.Call(b_log, "a"_k, kvl::Int32(1));
    f.CallMethod(b_log.index, true);
    EXPECT_EQ(g_log, (std::vector<std::string>{"a 1", "1"}));
    EXPECT_EQ(Script_GetStaticObject(r_add_score.id), Script_GetStaticObject(r_add_score.id));
}

TEST_F(KvlProgram, OperatorsAndVariablesFollowTheValueRules) {
    kvl::Value self = kvl::NewStruct();
    kvl::Frame f(self.AsObject(), nullptr, "kvl_Script_ops");
    f.Self(v_hp) = kvl::Int32(2147483647);
    f.Self(v_hp) += kvl::Int32(1);
    EXPECT_EQ(kvl::Value(f.Self(v_hp)).Kind(), uint32_t(KIND_INT32));
    EXPECT_EQ(f.Self(v_hp).AsInt(), INT32_MIN);
    EXPECT_EQ(TextOf(kvl::raw::Get(kvl::String("ab") + "cd"_k)), "abcd");
    EXPECT_TRUE(kvl::Value(1.0) == 1.000001);  // within the comparison epsilon
    const kvl::Value two = 2;
    EXPECT_TRUE(two > kvl::Int32(1));
    EXPECT_EQ((kvl::Value(7) % 4).AsReal(), 3.0);
    // x is a builtin instance variable only on instances: on a struct it is a
    // variable like any other, and the getter is never asked.
    f.Self(v_x) = 4.0;
    EXPECT_EQ(f.Self(v_x).AsReal(), 4.0);
    EXPECT_TRUE(g_x.empty());
    // A struct stored into an object: the receiver is rooted only for the store.
    f.Self(v_counter) = kvl::NewStruct();
    EXPECT_EQ(GCContextStack_Count(), 0);
}

}  // namespace
