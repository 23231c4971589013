// Binding the program's compiled functions through the link table, the
// script table and its lookups, and the global scripts run at preparation.
#include "runner/code/scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/code/code.h"
#include "runner/code/stacktrace.h"
#include "runner/core/object_kinds.h"
#include "runner/core/reftype.h"
#include "support/capture.h"
#include "support/values.h"
#include "support/wad_fixture.h"

namespace {

const WadScript kEmpty{true, "", 0, false};

std::vector<std::string> g_calls;
bool g_gameEnding = false;

// ---- the test program's compiled functions and their link records

CodeLinkBuiltinRef g_printRef{"test_print", 0};
CodeLinkBuiltinRef g_endRef{"test_end", 0};
CodeLinkBuiltinRef g_missingRef{"no_such_builtin", 0};
CodeLinkBuiltinRef* g_builtinRefs[] = {&g_printRef, &g_endRef, &g_missingRef, nullptr};

void CallBuiltin(const CodeLinkBuiltinRef& ref, const char* text) {
    RValue arg;
    arg.kind = KIND_UNDEFINED;
    arg.i64 = 0;
    RValue* args[] = {&arg};
    RValue result;
    RValue_InitUnset(&result);
    g_calls.emplace_back(text);
    Function_CallByIndex(nullptr, nullptr, result, 1, ref.index, args);
}

RValue* GlobalA(ZZObjectBase*, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    CallBuiltin(g_printRef, "a");
    return result;
}
RValue* GlobalEnd(ZZObjectBase*, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    CallBuiltin(g_endRef, "end");
    return result;
}
RValue* GlobalC(ZZObjectBase*, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    CallBuiltin(g_printRef, "c");
    return result;
}
// A script: the sum of its arguments.
RValue* ScriptSum(ZZObjectBase*, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    double sum = 0;
    for (int32_t i = 0; i < argc; ++i) sum += args[i]->real;
    result->kind = KIND_REAL;
    result->real = sum;
    return result;
}
void ObjectEvent(ZZObjectBase*, ZZObjectBase*) { g_calls.emplace_back("event"); }

void TestPrint(RValue&, CInstance*, CInstance*, int, RValue*) { g_calls.emplace_back("print"); }
void TestEnd(RValue&, CInstance*, CInstance*, int, RValue*) { g_gameEnding = true; }
void TestFrame(RValue& result, CInstance*, CInstance*, int, RValue*) {
    result.kind = KIND_REAL;
    result.real = g_StackTraceHead ? g_StackTraceHead->line : 99;
    g_calls.emplace_back(g_StackTraceHead ? g_StackTraceHead->name : "no frame");
}
bool TestVarGet(CInstance*, int32_t, RValue&) { return true; }

bool GameEnding() { return g_gameEnding; }

class ScriptsTest : public WadFixture {
protected:
    void SetUp() override {
        WadFixture::SetUp();
        g_calls.clear();
        g_gameEnding = false;
        Function_Add("test_print", TestPrint, -1, 0);
        Function_Add("test_end", TestEnd, -1, 0);
        Function_Add("test_frame", TestFrame, -1, 0);
        BuiltinVar_Add("test_var", TestVarGet, nullptr, 0);

        // Records as the compiler emits them.
        refs_ = {{"kvl_Script_foo", 100000}, {"kvl_Object_obj_Create_0", 100001}, {"kvl_Script_sum", 100003},
                 {"kvl_Script_bar", 100004}};
        vars_ = {{"alpha", -1}, {"beta", -1}, {"test_var", -1}, {"alpha", -1}, {"late", -1}, {"test_var", -1}};
        for (size_t i = 0; i < vars_.size(); ++i) varPtrs_[i] = &vars_[i];
        varPtrs_[vars_.size()] = nullptr;
        for (CodeLinkBuiltinRef* r : g_builtinRefs)
            if (r) r->index = 0;
        entries_[0] = {"kvl_Script_foo", reinterpret_cast<void*>(&GlobalA), &refs_[0]};
        entries_[1] = {"kvl_Object_obj_Create_0", reinterpret_cast<void*>(&ObjectEvent), &refs_[1]};
        entries_[2] = {"kvl_GlobalScript_end", reinterpret_cast<void*>(&GlobalEnd), nullptr};
        entries_[3] = {"kvl_Script_sum", reinterpret_cast<void*>(&ScriptSum), &refs_[2]};
        entries_[4] = {"kvl_Script_bar", reinterpret_cast<void*>(&GlobalC), &refs_[3]};
        table_ = {nullptr, 0, 3, 3, 5, varPtrs_, g_builtinRefs, entries_, &g_StackTraceHead};
        CodeLink_SetProgramTable(&table_);
    }

    // A game whose scripts and global scripts name the program's entries.
    static WadImage Game(const std::vector<WadScript>& scripts, const std::vector<uint32_t>& globals) {
        CWadWriter w;
        w.AddHeader({});
        w.AddScripts(scripts);
        w.AddGlobalScripts(globals);
        return w.Build();
    }

    std::vector<CodeLinkVarRef> refs_;
    std::vector<CodeLinkVarRef> vars_;
    CodeLinkVarRef* varPtrs_[8] = {};
    CodeLinkEntry entries_[5] = {};
    CodeLinkTable table_{};
};

TEST_F(ScriptsTest, CompiledReferencesBindByName) {
    const WadImage img = Game({kEmpty, {false, "kvl_Script_bar", 4}, {false, "kvl_Script_foo", 0}}, {});
    ConsoleCapture capture;
    ASSERT_TRUE(Load(img.bytes)) << Wad_LastError();

    const int32_t testVar = BuiltinVar_Find("test_var");
    ASSERT_GE(testVar, 0);
    // The first three (the global count) take ids in order; a builtin
    // variable's name binds to the builtin.
    EXPECT_EQ(vars_[0].id, 100000);
    EXPECT_EQ(vars_[1].id, 100001);
    EXPECT_EQ(vars_[2].id, testVar);
    // The late ones: a known name keeps its id, a new one gets the next.
    EXPECT_EQ(vars_[3].id, 100000);
    EXPECT_EQ(vars_[4].id, 100002);
    EXPECT_EQ(vars_[5].id, testVar);
    EXPECT_STREQ(Variable_GetName(100002), "late");

    int32_t print = -1;
    ASSERT_TRUE(Function_Find("test_print", &print));
    EXPECT_EQ(g_printRef.index, print);
    EXPECT_EQ(g_missingRef.index, -1);
    EXPECT_EQ(CodeLink_UnresolvedBuiltinCount(), 1);
    EXPECT_TRUE(capture.contains("Unable to find builtin no_such_builtin for compiled code\n"));

    // Scripts bind to their script ids; other entries keep 100000 + index.
    EXPECT_EQ(refs_[0].id, 100002);
    EXPECT_EQ(refs_[1].id, 100001);
    EXPECT_EQ(refs_[2].id, 100003) << "no script of that name";
    EXPECT_EQ(refs_[3].id, 100001);
    EXPECT_TRUE(capture.contains("ms with 5 userfuncs 3 patched funcs 6 vars\n")) << capture.all();
}

TEST_F(ScriptsTest, GlobalScriptsRunInOrderUntilTheGameEnds) {
    Script_SetRuntimeHooks({GameEnding});
    struct Case {
        std::vector<uint32_t> glob;
        std::vector<std::string> calls;
        int32_t made;
    };
    const Case cases[] = {
        {{4, 0}, {"c", "print", "a", "print"}, 2},
        {{0, 2, 4}, {"a", "print", "end"}, 2},
        {{}, {}, 0},
    };
    for (const Case& c : cases) {
        Reset();
        SetUp();
        Script_SetRuntimeHooks({GameEnding});
        ASSERT_TRUE(Load(Game({{false, "kvl_Script_foo", 0}}, c.glob).bytes)) << Wad_LastError();
        ASSERT_TRUE(Script_Prepare());
        EXPECT_EQ(g_calls, c.calls);
        ASSERT_EQ(Script_GlobalCodeCount(), c.made);
        if (c.made) {
            EXPECT_EQ(Script_GlobalCode(0)->index, int32_t(c.glob[0]));
        }
    }
}

TEST_F(ScriptsTest, PreparationFailures) {
    {
        ASSERT_TRUE(Load(Game({{false, "kvl_Script_bad", 5}}, {}).bytes)) << Wad_LastError();
        EXPECT_FALSE(Script_Prepare());
        EXPECT_NE(std::string(Error_LastText()).find("COMPILATION ERROR in Script: kvl_Script_bad"), std::string::npos);
    }
    Reset();
    SetUp();
    {
        // A global script whose code index is not a code entry is refused at load.
        EXPECT_FALSE(Load(Game({}, {5}).bytes));
        EXPECT_NE(std::string(Wad_LastError()).find("GLOB"), std::string::npos);
    }
}

TEST_F(ScriptsTest, LookupsAndTheLaterSlotWins) {
    ASSERT_TRUE(Load(Game({{false, "kvl_Script_foo", 0},
                           kEmpty,
                           {false, "foo", 3},
                           {false, "kvl_Script_bar", 4},
                           {false, "kvl_Script_bar", 0}},
                          {})
                         .bytes))
        << Wad_LastError();
    EXPECT_EQ(Script_GetCount(), 5);
    EXPECT_EQ(Script_FindByName("foo"), 100002);
    EXPECT_EQ(Script_FindByName("bar"), 100004);
    EXPECT_EQ(Script_FindByName("nope"), -1);
    EXPECT_EQ(Script_FindIndexByName("kvl_Script_foo"), 0);
    EXPECT_EQ(Script_FindIndexByName("kvl_Script_bar"), 4);
    EXPECT_EQ(Script_FindIndexByName("Missing Func"), -1);
    // Function_Find answers with the script before a builtin of the same
    // name, and a name found as a script does not count as a builtin looked up.
    Function_Add("kvl_Script_bar", TestPrint, 0, 0);
    int32_t id = -1;
    EXPECT_TRUE(Function_Find("kvl_Script_bar", &id));
    EXPECT_EQ(id, 100004);
    EXPECT_FALSE(Function_LookedUp("kvl_Script_bar"));

    EXPECT_STREQ(Script_GetName(100000), "foo");
    EXPECT_STREQ(Script_GetName(0), "foo");
    EXPECT_STREQ(Script_GetName(100001), "<undefined>");
    EXPECT_STREQ(Script_GetName(100099), "<undefined>");
    EXPECT_FALSE(Script_Exists(100001));
    EXPECT_TRUE(Script_Exists(100002));
    // A script id is callable while the table has that script.
    RValue scriptRef{};
    scriptRef.i64 = RefValue_Make(REFTYPE_SCRIPT, 100003);
    scriptRef.kind = KIND_REF;
    EXPECT_TRUE(Value_IsCallable(&scriptRef));
    for (int32_t id : {100000, 100002, 100004, 100001, 100005, 200002}) {
        const RValue v = Real(id);
        EXPECT_EQ(Value_IsCallable(&v), id == 100000 || id == 100002 || id == 100004) << id;
    }
    std::vector<int32_t> ids;
    Script_ListIds(&ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{100000, 100001, 100002, 100003, 100004}));

    // Without the script table the builtin answers.
    Script_Free();
    EXPECT_TRUE(Function_Find("kvl_Script_bar", &id));
    EXPECT_EQ(id, Function_FindBuiltin("kvl_Script_bar"));

    // The reverse order: the plain name is the earlier slot.
    Reset();
    SetUp();
    ASSERT_TRUE(Load(Game({{false, "foo", 0}, {false, "kvl_Script_foo", 0}}, {}).bytes));
    EXPECT_EQ(Script_FindByName("foo"), 100001);
}

TEST_F(ScriptsTest, PerformRunsScriptsAndBuiltins) {
    ASSERT_TRUE(Load(Game({{false, "kvl_Script_sum", 3}, kEmpty}, {}).bytes)) << Wad_LastError();
    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(Script_FindByFunction(reinterpret_cast<void*>(&ScriptSum)), Script_GetByIndex(0));
    EXPECT_EQ(Script_FindByFunction(reinterpret_cast<void*>(&GlobalC)), nullptr);

    RValue args[2];
    args[0].kind = args[1].kind = KIND_REAL;
    args[0].real = 2;
    args[1].real = 3.5;
    RValue result;
    RValue_InitUnset(&result);
    ASSERT_TRUE(Script_Perform(100000, nullptr, nullptr, 2, &result, args));
    EXPECT_EQ(result.real, 5.5);
    // More arguments than a call keeps pointers to on the stack: each still reaches the script.
    RValue many[40];
    for (int32_t i = 0; i < 40; ++i) {
        many[i].kind = KIND_REAL;
        many[i].real = i + 1;
    }
    ASSERT_TRUE(Script_Perform(100000, nullptr, nullptr, 40, &result, many));
    EXPECT_EQ(result.real, 820);
    EXPECT_FALSE(Script_Perform(100001, nullptr, nullptr, 0, &result, nullptr)) << "an empty slot";
    EXPECT_FALSE(Script_Perform(100007, nullptr, nullptr, 0, &result, nullptr));

    int32_t frame = -1;
    ASSERT_TRUE(Function_Find("test_frame", &frame));
    ASSERT_TRUE(Script_Perform(frame, nullptr, nullptr, 0, &result, nullptr));
    EXPECT_EQ(result.real, -1) << "a builtin's stack-trace record has no line";
    EXPECT_EQ(g_calls, (std::vector<std::string>{"test_frame"}));
    EXPECT_EQ(g_StackTraceHead, nullptr);
    EXPECT_EQ(g_CurrentBuiltin, nullptr);
    EXPECT_FALSE(Script_Perform(-3, nullptr, nullptr, 0, &result, nullptr));
}

// A data file may point a script at an event's compiled function: it runs
// with the event's own signature (a call through the script type would be
// undefined), and the result stays as it was.
TEST_F(ScriptsTest, PerformRunsAnEventEntryAsAnEvent) {
    ASSERT_TRUE(Load(Game({{false, "s", 1}}, {}).bytes)) << Wad_LastError();
    ASSERT_TRUE(Script_Prepare());
    RValue arg;
    arg.kind = KIND_REAL;
    arg.real = 1;
    RValue result;
    RValue_InitUnset(&result);
    ASSERT_TRUE(Script_Perform(100000, nullptr, nullptr, 1, &result, &arg));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"event"}));
    EXPECT_EQ(result.kind, KIND_UNSET);
}

TEST_F(ScriptsTest, CompiledEntriesMarkScriptsByName) {
    const struct {
        const char* name;
        uint32_t start;
    } cases[] = {
        {"kvl_Script_x", 1},
        {"kvl_GlobalScript_x", 1},
        {"kvl_Object_o_Step_0", 0},
        {"kvl_Object_kvl_Script_x", 0},
        {"kvl_Scrip", 0},
    };
    for (const auto& c : cases) {
        entries_[0].name = c.name;
        ASSERT_TRUE(LoadFirst(Game({}, {}).bytes));
        CCode code(0, 0);
        EXPECT_EQ(code.start, c.start) << c.name;
        EXPECT_EQ(code.linkEntry, &g_CodeLinkTable->codeEntries[0]);
        EXPECT_STREQ(code.source, "");
        EXPECT_EQ(code.bytecode, nullptr);
        EXPECT_EQ(code.kind, 1);
        EXPECT_EQ(CodeList_Head(), &code);
    }
    CCode beyond(9, 0);
    EXPECT_EQ(beyond.linkEntry, nullptr);
    EXPECT_EQ(beyond.name, nullptr);
}

}  // namespace
