// Assembled programs through the data-file loader and the interpreter loop:
// variable scopes and the pop forms, calls and stack growth, with-statements
// over instances, throws and catches across frames and into compiled code, the
// chained array instructions, and malformed code that must be refused.
#include "kvl/kvl.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <vector>

#include "asm.h"
#include "runner/base/main_thread.h"
#include "runner/builtins/math_functions.h"
#include "runner/code/args.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/methods.h"
#include "runner/core/object_kinds.h"
#include "runner/core/value_text.h"
#include "runner/room/room.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/vm/vm.h"
#include "runner/vm/vm_fast.h"
#include "runner/vm/vm_internal.h"
#include "runner/vm/vm_ops.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/variable_access.h"
#include "support/runtime_state.h"
#include "support/stack_fill.h"
#include "support/value_text.h"
#include "support/values.h"
#include "support/wad_fixture.h"

namespace {

void TestSub(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_InitReal(&r, argc == 2 ? RValue_ToReal(&args[0]) - RValue_ToReal(&args[1]) : -1.0);
}
void TestRaise(RValue&, CInstance*, CInstance*, int, RValue*) { Error_Raise("deep failure"); }
// Leaves by a C++ exception that is no script exception.
void TestNativeThrow(RValue&, CInstance*, CInstance*, int, RValue*) { throw std::runtime_error("native"); }
// Registered for 3 arguments: 10 x the count it was given + how many of the 3
// values it may read are undefined.
void TestPadded(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    int undefined = 0;
    for (int i = 0; i < 3; ++i) undefined += RValue_GetKind(&args[i]) == KIND_UNDEFINED;
    RValue_InitReal(&r, 10.0 * argc + undefined);
}
// A compiled function that fails: its own stack-trace record, then the error.
void TestCompiledRaise(RValue&, CInstance*, CInstance*, int, RValue*) {
    ScriptStackFrame record;
    StackTrace_Push(&record, "kvl_Script_compiled", 3);
    try {
        Error_Raise("compiled failure");
    } catch (...) {
        StackTrace_Pop(&record);
        throw;
    }
    StackTrace_Pop(&record);
}
// Runs script 1 with the arguments: a native entry into the interpreter.
void TestReenter(RValue& r, CInstance* self, CInstance* other, int argc, RValue* args) {
    CScript* s = Script_GetByIndex(1);
    if (s && s->code)
        VM_Execute(s->code, reinterpret_cast<ZZObjectBase*>(self), reinterpret_cast<ZZObjectBase*>(other), &r, nullptr,
                   argc, args);
}
// Reads two numbers as the math builtins do: other kinds raise.
void TestReal2(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    RValue_InitReal(&r, ZZGR(args, 0) - ZZGR(args, 1));
}
// The interpreter's frames alive: 2 inside a constructor the literal's builtin runs.
void TestDepth(RValue& r, CInstance*, CInstance*, int, RValue*) { RValue_InitReal(&r, g_VMFrameDepth); }
// A young collection in the middle of whatever called it.
void TestCollect(RValue&, CInstance*, CInstance*, int, RValue*) { GC_Collect(0); }
// Stops the frame that called it, as an interpreter error does.
void TestStop(RValue&, CInstance*, CInstance*, int, RValue*) { VM_Error(g_VMCurrentFrame, "stopped by a builtin"); }
// Widens the comparison epsilon, as math_set_epsilon does.
void TestEpsilon(RValue&, CInstance*, CInstance*, int, RValue*) { Math_SetEpsilon(0.5); }
// The kind of self's object: follows self as any builtin may.
void TestSelfKind(RValue& r, CInstance* self, CInstance*, int, RValue*) {
    RValue_InitReal(&r, self ? reinterpret_cast<ZZObjectBase*>(self)->objectKind : -1);
}

// One code entry: a script of the same index.
struct Fn {
    std::string text;
    uint16_t args = 0;
    uint16_t locals = 4;
    bool constructor = false;
};

class VMProgram : public WadFixture {
protected:
    void SetUp() override {
        WadFixture::SetUp();
        WorldReset();
        RValue_InitReferenceStamp();  // as start-up does: element references carry it
        ObjectTable_Create();
        room_ = new CRoom();
        Room_SetCurrent(room_, 0);
    }
    void TearDown() override {
        Error_SetThrowing(false);
        Room_SetCurrent(nullptr, -1);
        delete room_;
        WorldReset();
        WadFixture::TearDown();
    }
    static void WorldReset() {
        Room_FreeAll();
        Instance_ResetAll();
        RuntimeState_Reset();
        VM_Reset();
        g_VMProcessMessages = nullptr;
    }

    // Registers the builtins the programs call and gives their ids to the text.
    void Builtins() {
        BuiltinVar_InstallFamilies();
        BuiltinVar_Init();
        RuntimeState_RegisterBuiltins();
        Function_Add("test_sub", TestSub, 2, 0);
        Function_Add("test_raise", TestRaise, 0, 0);
        Function_Add("test_native_throw", TestNativeThrow, 0, 0);
        Function_Add("test_reenter", TestReenter, -1, 0);
        Function_Add("test_self_kind", TestSelfKind, 0, 0);
        Function_Add("test_compiled_raise", TestCompiledRaise, 0, 0);
        Function_Add("test_padded", TestPadded, 3, 0);
        Function_Add("test_stop", TestStop, 0, 0);
        Function_Add("test_epsilon", TestEpsilon, 0, 0);
        Function_Add("test_real2", TestReal2, 2, 0);
        Function_Add("test_depth", TestDepth, 0, 0);
        Function_Add("test_collect", TestCollect, 0, 0);
        // The math builtins that are leaves.
        for (const BuiltinFunctionEntry& b : MathFunctions_Builtins())
            if (b.leaf && Function_FindBuiltin(b.name) < 0) {
                Function_Add(b.name, b.function, b.argCount, 0);
                Function_MarkLeaf(b.name);
            }
        for (const char* name : {"test_sub", "test_raise", "test_native_throw", "test_padded", "test_reenter", "test_self_kind", "test_compiled_raise",
                                 "test_stop", "test_epsilon", "test_real2", "sqrt", "point_distance", "abs",
                                 "@@try_hook@@", "@@try_unhook@@", "@@throw@@", "@@finish_catch@@", "method_call",
                                 "@@NewKVLObject@@", "test_depth", "debug_get_callstack", "test_collect"}) {
            int32_t id = -1;
            Function_Find(name, &id);
            keys_[std::string(name)] = std::to_string(id);
        }
        const int32_t argument = BuiltinVar_Find("argument");
        for (int n = 0; n < 4; ++n) {
            char key[8];
            std::snprintf(key, sizeof key, "A%d", n);
            keys_[key] = std::to_string(argument + 1 + n);
        }
        keys_["argument_count"] = std::to_string(BuiltinVar_Find("argument_count"));
        keys_["argument"] = std::to_string(argument);
        keys_["pointer_invalid"] = std::to_string(BuiltinVar_Find("pointer_invalid"));
        keys_["pointer_null"] = std::to_string(BuiltinVar_Find("pointer_null"));
        keys_["x"] = std::to_string(BuiltinVar_Find("x"));
    }

    static std::string Substitute(const std::string& text, const std::map<std::string, std::string>& keys,
                                  bool zeroUnknown) {
        std::string out;
        size_t from = 0;
        for (size_t at; (at = text.find('{', from)) != std::string::npos;) {
            const size_t end = text.find('}', at);
            const std::string key = text.substr(at + 1, end - at - 1);
            auto it = keys.find(key);
            out.append(text, from, at - from);
            out.append(it != keys.end() ? it->second : zeroUnknown ? std::string("0") : "?" + key);
            from = end + 1;
        }
        out.append(text, from, std::string::npos);
        return out;
    }

    // Builds and loads a data file with one script per function ({name} in the
    // text: a builtin's id, an argument's variable id, or a label's offset).
    bool Build(const std::vector<Fn>& fns) {
        Builtins();
        CWadWriter w;
        w.AddHeader({});
        std::vector<WadVariable> vars;
        std::vector<WadFunction> funcs;
        std::vector<WadCodeEntry> entries;
        std::vector<WadScript> scripts;
        for (size_t i = 0; i < fns.size(); ++i) {
            const AsmProgram first = Asm_Assemble(Substitute(fns[i].text, keys_, true), Asm_WriterOptions(w));
            std::map<std::string, std::string> keys = keys_;
            for (const auto& [label, offset] : first.labels) keys[label] = std::to_string(offset);
            const AsmProgram p = Asm_Assemble(Substitute(fns[i].text, keys, false), Asm_WriterOptions(w));
            char name[24];
            std::snprintf(name, sizeof name, "f%zu", i);
            entries.push_back({name, Asm_AddBlob(w, p, vars, funcs), fns[i].locals, fns[i].args});
            scripts.push_back({false, name, uint32_t(i), fns[i].constructor});
        }
        w.AddCode(entries);
        w.AddScripts(scripts);
        WadVariables vv;
        vv.vars = vars;
        w.AddVariables(vv);
        w.AddFunctions(funcs);
        image_ = w.Build().bytes;
        if (!Load(image_)) {
            ADD_FAILURE() << Wad_LastError();
            return false;
        }
        if (!GC_GetGlobalObject()) RuntimeState_MakeGlobals();
        return Script_Prepare();
    }

    // Runs script i; the result is unset when the code left none.
    HeldValue Run(int32_t i, ZZObjectBase* self, ZZObjectBase* other, std::vector<RValue> args = {}) {
        HeldValue result;
        CScript* s = Script_GetByIndex(i);
        EXPECT_TRUE(s && s->code && s->code->bytecode);
        if (s && s->code) VM_Execute(s->code, self, other, &result, nullptr, int32_t(args.size()), args.data());
        return result;
    }

    CObject* AddObject(int32_t n, const char* name) {
        auto* o = new CObject();
        o->index = n;
        o->parentIndex = -1;
        o->SetName(name);
        ObjectTable_Insert(n, o);
        Object_LinkParents();
        return o;
    }
    CInstance* Make(int32_t objectIndex) {
        CInstance* i = room_->CreateInstance(0, 0, objectIndex);
        i->flags |= INSTANCE_FLAG_CREATED;
        return i;
    }
    static double Var(ZZObjectBase* o, const char* name) {
        const RValue* v = o->FindSlot(Variable_FindId(name));
        return v ? RValue_ToReal(v) : -999;
    }
    // The report of the last error shown (interpreter errors end the game).
    static std::string LastError() { return Error_GetLastErrorText() ? Error_GetLastErrorText() : ""; }

    std::map<std::string, std::string> keys_;
    std::vector<uint8_t> image_;
    CRoom* room_ = nullptr;
};

uint32_t KindOf(const RValue& v) { return RValue_GetKind(&v); }

// ---- scopes -----------------------------------------------------------------------------------

struct ScopeCase {
    const char* what;
    const char* text;
    double expected;
};

// Each program stores and reads back through one scope (self is an instance
// of obj_a, other one of obj_b; argument 0 is 10, argument 1 a struct).
const ScopeCase kScopes[] = {
    {"self", "push.d 7\nconv.d.v\npop.v.v self.hp\npush.v self.hp\nret.v", 7},
    {"other", "push.d 8\nconv.d.v\npop.v.v other.hp\npush.v other.hp\nret.v", 8},
    {"global", "push.d 9\nconv.d.v\npop.v.v global.score\npush.v global.score\nret.v", 9},
    {"global fast read", "push.d 9\nconv.d.v\npop.v.v global.score\npushg.v global.score\nret.v", 9},
    {"local", "push.d 3\nconv.d.v\npop.v.v local.t\npush.v local.t\nret.v", 3},
    {"local fast read", "push.d 3\nconv.d.v\npop.v.v local.t\npushl.v local.t\nret.v", 3},
    {"auto reads a local", "push.d 4\nconv.d.v\npop.v.v local.t\npush.v auto.t\nret.v", 4},
    {"static", "push.d 5\nconv.d.v\npop.v.v static.s\npush.v static.s\nret.v", 5},
    {"int store as a number", "pushi 6\npop.v.i self.hp\npush.v self.hp\nret.v", 6},
    {"int64 store through an int slot", "push.l 12\npop.i.l self.hp\npush.v self.hp\nret.v", 12},
    {"argument", "push.v arg.#{A0}\nret.v", 10},
    {"argument beyond the count reads undefined",
     "push.v arg.#{A3}\npush.d 1\nconv.d.v\nadd.v.v\nret.v", -1},  // undefined + 1 fails: checked below
    {"argument scope level 0", "push.d 11\nconv.d.v\npop.v.v argscope.#0\npush.v argscope.#0\nret.v", 11},
    {"builtin argument_count", "push.v builtin.#{argument_count}\nret.v", 2},
    {"builtin fast read of argument0", "pushb.v builtin.#{A0}\nret.v", 10},
    {"stack value target: a struct",
     "push.d 13\nconv.d.v\npush.v arg.#{A1}\npop.v.v target.hp\npush.v arg.#{A1}\npush.v target.hp\nret.v", 13},
    {"stack value target: an object index writes all its instances",
     "push.d 14\nconv.d.v\npushi 0\nconv.i.v\npop.v.v target.hp\npush.v 0.hp\nret.v", 14},
    {"array-style on an array",
     "push.d 15\nconv.d.v\npushi 2\npop.v.v local.arr[]\npushi 2\nconv.i.v\npush.v local.arr\npush.v array.#0\nret.v",
     15},
    {"array-style on a struct by a string key",
     "push.d 16\nconv.d.v\npush.s \"hp\"\nconv.s.v\npush.v arg.#{A1}\npop.v.v array.#0\n"
     "push.s \"hp\"\nconv.s.v\npush.v arg.#{A1}\npush.v array.#0\nret.v",
     16},
    {"object index target", "push.d 17\nconv.d.v\npop.v.v 1.hp\npush.v other.hp\nret.v", 17},
    {"scope taken from the stack", "push.d 18\nconv.d.v\npushi -1\npop.v.v stack.hp\npush.v self.hp\nret.v", 18},
};

TEST_F(VMProgram, EveryScopeStoresAndReads) {
    std::vector<Fn> fns;
    for (const ScopeCase& c : kScopes) fns.push_back({c.text});
    ASSERT_TRUE(Build(fns));
    AddObject(0, "obj_a");
    AddObject(1, "obj_b");
    CInstance* a = Make(0);
    CInstance* a2 = Make(0);
    CInstance* b = Make(1);
    for (size_t i = 0; i < fns.size(); ++i) {
        SCOPED_TRACE(kScopes[i].what);
        Error_ClearPending();
        Error_SetLastErrorText("");
        HeldValue s = NewStructValue();
        HeldValue r = Run(int32_t(i), a, b, {Real(10), s});
        if (kScopes[i].expected < 0) {
            // Undefined is no number: the instruction reports it.
            EXPECT_NE(LastError().find("undefined value"), std::string::npos) << LastError();
            continue;
        }
        EXPECT_EQ(LastError(), "");
        EXPECT_EQ(RValue_ToReal(&r), kScopes[i].expected);
    }
    // The write through the object index reached both instances.
    EXPECT_EQ(Var(a2, "hp"), 14);
}

// A user variable whose flag byte is 1 is a global for the builtin (-6) and
// auto (-8) scopes, read and written; an unflagged one stays self's.
TEST_F(VMProgram, FlaggedUserVariablesAreGlobalsInTheBuiltinAndAutoScopes) {
    const std::pair<const char*, double> cases[] = {
        {"push.d 7\nconv.d.v\npop.v.v builtin.tally\npush.v global.tally\nret.v", 7},
        {"push.d 8\nconv.d.v\npop.v.v auto.tally\npush.v global.tally\nret.v", 8},
        {"push.d 9\nconv.d.v\npop.v.v global.tally\npush.v builtin.tally\nret.v", 9},
        {"push.d 10\nconv.d.v\npop.v.v global.tally\npush.v auto.tally\nret.v", 10},
        {"push.d 11\nconv.d.v\npop.v.v builtin.hp\npush.v self.hp\nret.v", 11},
        {"push.d 12\nconv.d.v\npop.v.v auto.hp\npush.v self.hp\nret.v", 12},
    };
    std::vector<Fn> fns;
    for (const auto& c : cases) fns.push_back({c.first});
    ASSERT_TRUE(Build(fns));
    Variable_Global_Init();
    g_UserVariableFlags.items[Variable_FindId("tally") - VARIABLE_USER_BASE] = 1;
    AddObject(0, "obj_a");
    CInstance* a = Make(0);
    for (size_t i = 0; i < fns.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        Error_SetLastErrorText("");
        EXPECT_EQ(RealOf(Run(int32_t(i), a, a)), cases[i].second);
        EXPECT_EQ(LastError(), "");
    }
    EXPECT_EQ(a->FindSlot(Variable_FindId("tally")), nullptr);
}

TEST_F(VMProgram, ArgumentScopeFollowsTheLocalsParentLink) {
    ASSERT_TRUE(Build({{"push.v argscope.#258\nret.v"}}));
    // One level up: the parent, its variable 0, that one's variable 1, slot 2.
    HeldValue inner = NewStructValue(), middle = NewStructValue(), outer = NewStructValue();
    RValue seven = Real(7);
    inner.obj->FindOrAddVar(2)[0] = seven;
    RValue_Assign(middle.obj->FindOrAddVar(1), &inner);
    RValue_Assign(outer.obj->FindOrAddVar(0), &middle);
    ZZObjectBase* locals = Locals_Create(4);
    locals->prototype = outer.obj;
    GC_PushRoot(locals);
    HeldValue r;
    VM_Execute(Script_GetByIndex(0)->code, nullptr, nullptr, &r, locals, 0, nullptr);
    GC_PopRoots(1);
    EXPECT_EQ(RValue_ToReal(&r), 7);
}

TEST_F(VMProgram, ReadAndStoreFailuresEndWithTheirTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {"pushl.v local.never\nret.v", "local variable never("},
        {"push.v local.never\nret.v", "Variable <unknown_object>.never("},
        {"push.v noone.hp\nret.v", "Unable to find any instance for object index '-4'"},
        {"push.v 2.hp\nret.v", "Unable to find any instance for object index '2' name 'obj_c'"},
        {"push.d 1\nconv.d.v\npop.v.v arg.#{A3}", "Pop :: Execution Error - Variable set failed"},
        {"push.d 1\nconv.d.v\npop.v.v void.hp", "Variable references invalid object (-14).hp"},
        {"pushi -5\npushenv done\ndone: popenv done", "Cannot use global in with statement"},
        {"break -12", "Unhandled break instruction 0000fff4"},
        {"pushi -1\nchkindex\npopz.i", "Array index must be positive"},
        {"pushi 32000\nchkindex\npopz.i", "Array index must be < 32000"},
        // A target number out of the int32 range names no instance (no undefined conversion).
        {"push.d 2\nconv.d.v\npush.d 1e300\nconv.d.v\npop.v.v target.x", "Variable set failed x"},
    };
    std::vector<Fn> fns;
    for (const auto& c : cases) fns.push_back({c.first});
    ASSERT_TRUE(Build(fns));
    AddObject(0, "obj_a");
    AddObject(2, "obj_c");
    CInstance* a = Make(0);
    for (size_t i = 0; i < fns.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        Error_ClearPending();
        Error_SetLastErrorText("");
        HeldValue r = Run(int32_t(i), a, a, {Real(1), Real(2)});
        EXPECT_NE(LastError().find(cases[i].second), std::string::npos) << LastError();
        // Fatal: the process ends with the interpreter's exit code.
        EXPECT_EQ(Error_FatalExitCode(), ERROR_INTERPRETER_EXIT_CODE);
    }
}

// Any negative index of `argument` reads undefined, -2 as well.
TEST_F(VMProgram, NegativeArgumentIndexesReadUndefined) {
    std::vector<Fn> fns;
    for (int index : {-1, -2, -3, 5}) fns.push_back({"pushi " + std::to_string(index) + "\npush.v arg.#{argument}[]\nret.v"});
    ASSERT_TRUE(Build(fns));
    for (size_t i = 0; i < fns.size(); ++i) {
        SCOPED_TRACE(fns[i].text);
        Error_SetLastErrorText("");
        HeldValue r = Run(int32_t(i), nullptr, nullptr, {Real(1), Real(2)});
        EXPECT_EQ(LastError(), "");
        EXPECT_EQ(KindOf(r), KIND_UNDEFINED);
    }
}

TEST_F(VMProgram, TheReadOnlyGuardNamesItsReason) {
    ASSERT_TRUE(Build({{"push.d 1\nconv.d.v\npop.v.v arg.#{A3}"}}));
    g_ManagedObjectGuard.readOnlyDepth = 1;
    g_ManagedObjectGuard.reason = "rolling back";
    Run(0, nullptr, nullptr);
    g_ManagedObjectGuard = ManagedObjectGuard();
    EXPECT_NE(LastError().find(". rolling back"), std::string::npos) << LastError();
}

// ---- calls and frames ---------------------------------------------------------------------------

// A data file may call a builtin with fewer arguments than it is registered
// for: the builtin still has its registered count of values to read, the ones
// not passed undefined, and learns the true count.
TEST_F(VMProgram, BuiltinsCalledShortReadUndefinedNotTheStack) {
    const std::pair<const char*, double> cases[] = {
        {"push.d 7\nconv.d.v\npush.d 8\nconv.d.v\ncall {test_padded} 0\nret.v", 3},
        {"push.d 7\nconv.d.v\npush.d 8\nconv.d.v\npopz.v\ncall {test_padded} 1\nret.v", 12},
        {"push.d 1\nconv.d.v\npush.d 2\nconv.d.v\npush.d 3\nconv.d.v\ncall {test_padded} 3\nret.v", 30},
    };
    std::vector<Fn> fns;
    for (const auto& c : cases) fns.push_back({c.first});
    ASSERT_TRUE(Build(fns));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].first);
        HeldValue r = Run(int32_t(i), nullptr, nullptr);
        EXPECT_EQ(LastError(), "");
        EXPECT_EQ(RealOf(r), cases[i].second);
    }
}

TEST_F(VMProgram, CallsOfBuiltinsScriptsAndMethods) {
    const char* twice = "push.v arg.#{A0}\npush.d 2\nmul.d.v\nret.v";
    const std::pair<const char*, double> cases[] = {
        // test_sub(10, 4): the last argument is pushed first.
        {"push.d 4\nconv.d.v\npush.d 10\nconv.d.v\ncall {test_sub} 2\nret.v", 6},
        {"push.d 21\nconv.d.v\ncall 100001 1\nret.v", 42},
        // The script id as argument 0.
        {"push.d 21\nconv.d.v\npushi 1\nconv.i.v\ncall 499999 2\nret.v", 42},
        // A method made from the id, reached through call.v: callee, self value, arguments.
        {"push.d 21\nconv.d.v\npushi -1\nconv.i.v\npush.i 100001\nconv.i.v\ncall.v 1\nret.v", 42},
        // Falling off the end inside a call returns 0; exit returns undefined.
        {"call 100002 0\nret.v", 0},
    };
    std::vector<Fn> fns = {{cases[0].first}, {twice, 1}, {"pushi 5\npopz.i"}};
    for (size_t i = 1; i < std::size(cases); ++i) fns.push_back({cases[i].first});
    ASSERT_TRUE(Build(fns));
    EXPECT_EQ(RealOf(Run(0, nullptr, nullptr)), cases[0].second);
    for (size_t i = 1; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].first);
        HeldValue r = Run(int32_t(i + 2), nullptr, nullptr);
        EXPECT_EQ(LastError(), "");
        EXPECT_EQ(RValue_ToReal(&r), cases[i].second);
    }
}

// call.v takes self from the value below the callee. A ptr there is followed
// only when it names a live object: pointer_invalid and an element reference
// made by pushac are refused before any code runs with them as self.
TEST_F(VMProgram, ACallThroughAPointerToNoObjectIsRefused) {
    const char* elementReference = "push.d 1\nconv.d.v\npushi 1\npop.v.v local.a[]\npush.v local.a\npushi 0\npushac\n";
    const std::string cases[] = {
        // A bytecode method, then a builtin reached as a method, with pointer_invalid.
        "pushb.v builtin.#{pointer_invalid}\npush.i 100000\nconv.i.v\ncall.v 0\nret.v",
        "pushb.v builtin.#{pointer_invalid}\npush.i {test_self_kind}\nconv.i.v\ncall.v 0\nret.v",
        std::string(elementReference) + "push.i 100000\nconv.i.v\ncall.v 0\nret.v",
        std::string(elementReference) + "push.i {test_self_kind}\nconv.i.v\ncall.v 0\nret.v",
        // A null pointer is no self at all.
        "pushb.v builtin.#{pointer_null}\npush.i {test_self_kind}\nconv.i.v\ncall.v 0\nret.v",
    };
    std::vector<Fn> fns = {{"push.v self.hp\nret.v"}};
    for (const std::string& c : cases) fns.push_back({c});
    ASSERT_TRUE(Build(fns));
    for (size_t i = 0; i + 1 < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i]);
        Error_ClearPending();
        Error_SetLastErrorText("");
        HeldValue r = Run(int32_t(i + 1), nullptr, nullptr);
        EXPECT_NE(LastError().find("Invalid callv self"), std::string::npos) << LastError();
        EXPECT_EQ(Error_FatalExitCode(), 0) << "a script error names no exit code";
        EXPECT_EQ(RValue_GetKind(&r), KIND_UNDEFINED);
    }
    Error_ClearPending();
    Error_SetLastErrorText("");
    HeldValue s = NewStructValue();
    EXPECT_EQ(RealOf(Run(5, s.obj, nullptr)), -1);
    EXPECT_EQ(LastError(), "");
}

TEST_F(VMProgram, AMethodOfBytecodeRunsWithItsArguments) {
    ASSERT_TRUE(Build({{"push.v arg.#{A0}\npush.v arg.#{A1}\nsub.v.v\nret.v", 2}}));
    RValue made, call[2];
    RValue_InitUnset(&made);
    call[0].kind = KIND_UNDEFINED;
    call[0].flags = 0;
    RValue_InitReal(&call[1], 100000);
    F_Method(made, nullptr, nullptr, 2, call);
    ASSERT_EQ(RValue_GetKind(&made), KIND_OBJECT);
    RValue args[2] = {Real(50), Real(8)};
    HeldValue r;
    Method_InvokeObject(nullptr, nullptr, &r, static_cast<CScriptRef*>(made.obj), 2, args);
    EXPECT_EQ(RValue_ToReal(&r), 42);
    RValue_Release(&made);
}

TEST_F(VMProgram, DeepRecursionGrowsTheStack) {
    // sum(n) = n <= 0 ? 0 : n + sum(n - 1)
    ASSERT_TRUE(Build({{R"(
        push.v arg.#{A0}
        push.d 0
        set.d.v le
        bf rec
        push.d 0
        conv.d.v
        ret.v
    rec:
        push.v arg.#{A0}
        push.d 1
        sub.d.v
        call 100000 1
        push.v arg.#{A0}
        add.v.v
        ret.v
    )", 1}}));
    HeldValue r = Run(0, nullptr, nullptr, {Real(600)});
    EXPECT_EQ(LastError(), "");
    EXPECT_EQ(RValue_ToReal(&r), 600.0 * 601 / 2);
}

TEST_F(VMProgram, TheCallstackBuiltinReleasesOnlyWhatItMade) {
    Builtins();
    const int32_t id = Function_FindBuiltin("debug_get_callstack");
    ASSERT_GE(id, 0);
    const BuiltinFunction callstack = g_BuiltinFunctions[id].function;
    ScriptStackFrame outer, inner;
    StackTrace_Push(&outer, "kvl_Script_outer", 4);
    StackTrace_Push(&inner, "kvl_Script_inner", -1);
    // Held several times over, so that a stray release shows as a count one
    // short instead of freeing it.
    HeldValue bystander = Str("bystander");
    std::vector<HeldValue> holders(4);
    for (HeldValue& h : holders) RValue_Assign(&h, &bystander);
    const int32_t held = bystander.str->refCount;
    for (size_t phase : {size_t(0), size_t(8)}) {
        RValue limit = Real(10);
        HeldValue trace;
        // Called straight after the stack is filled, as nothing else runs between.
        LeaveStringsOnStack(bystander.str, phase);
        callstack(trace, nullptr, nullptr, 1, &limit);
        EXPECT_EQ(bystander.str->refCount, held) << "phase " << phase;
        EXPECT_EQ(TextOf(trace), "[ \"kvl_Script_inner\",\"kvl_Script_outer:5\",0 ]") << "phase " << phase;
    }
    StackTrace_Pop(&inner);
    StackTrace_Pop(&outer);
}

TEST_F(VMProgram, OutermostResultsAreWholeValuesOnly) {
    ASSERT_TRUE(Build({{"pushi 5\nret.i"},
                       {"pushi 5\npushi 6"},
                       {"push.d 2\nconv.d.v\nexit"},
                       {"pushi 1\npopz.i"},
                       // What a level leaves on its stack is released when it ends.
                       {"push.v global.s\npush.v global.s\npushi 1\nexit"},
                       {"push.v global.s\npush.s \"t\"\npush.v global.s\nret.v"},
                       {"push.v global.s\ncall 100007 0\npopz.v\ncall 100008 0\npopz.v\nexit"},
                       {"push.v global.s\npush.v global.s\nexit"},
                       {"push.v global.s\npushi 1\npushenv done\ndone: popenv done"}}));
    HeldValue r = Run(0, nullptr, nullptr);
    EXPECT_EQ(RValue_GetKind(&r), KIND_INT32);
    EXPECT_EQ(r.i32, 5);
    // Raw cells left on top never become a value.
    EXPECT_EQ(KindOf(Run(1, nullptr, nullptr)), KIND_UNSET);
    EXPECT_EQ(RealOf(Run(2, nullptr, nullptr)), 2);
    EXPECT_EQ(KindOf(Run(3, nullptr, nullptr)), KIND_UNSET);

    HeldValue text = Str("kept");
    RValue_Assign(GC_GetGlobalObject()->FindOrAddVar(Variable_FindId("s")), &text);
    for (int32_t i : {4, 5, 6}) {
        SCOPED_TRACE(i);
        HeldValue r = Run(i, nullptr, nullptr);
        EXPECT_EQ(LastError(), "");
        EXPECT_EQ(RefString_GetRefCount(text.str), i == 4 ? 2 : 3);  // the value's, the global's, the result's
    }
    EXPECT_EQ(RefString_GetRefCount(text.str), 2);
}

// ---- with ----------------------------------------------------------------------------------------

TEST_F(VMProgram, WithVisitsTwoAndThreeInstancesInTheirOrder) {
    const char* body = R"(
        push.d 0
        conv.d.v
        pop.v.v global.seq
        pushi {object}
        pushenv end
    body:
        push.v global.seq
        push.d 10
        mul.d.v
        push.v self.hp
        add.v.v
        pop.v.v global.seq
    end:
        popenv body
        push.v global.seq
        ret.v
    )";
    std::string two = Substitute(body, {{"object", "0"}}, false), three = Substitute(body, {{"object", "1"}}, false);
    // A struct value below the -9 target is the one target.
    const char* value = R"(
        push.v arg.#{A0}
        pushi -9
        pushenv end
    body:
        push.d 5
        conv.d.v
        pop.v.v self.hp
    end:
        popenv body
        push.v arg.#{A0}
        push.v target.hp
        ret.v
    )";
    ASSERT_TRUE(Build({{two}, {three}, {Substitute(body, {{"object", "2"}}, false)}, {value}}));
    AddObject(0, "two");
    AddObject(1, "three");
    AddObject(2, "none");
    for (int n = 1; n <= 2; ++n) Make(0)->FindOrAddVar(Variable_FindId("hp"))[0] = Real(n);
    for (int n = 1; n <= 3; ++n) Make(1)->FindOrAddVar(Variable_FindId("hp"))[0] = Real(n);
    EXPECT_EQ(RealOf(Run(0, nullptr, nullptr)), 12);
    EXPECT_EQ(RealOf(Run(1, nullptr, nullptr)), 321);
    EXPECT_EQ(RealOf(Run(2, nullptr, nullptr)), 0);
    HeldValue s = NewStructValue();
    EXPECT_EQ(RealOf(Run(3, nullptr, nullptr, {s})), 5);
    EXPECT_EQ(LastError(), "");
}

// Recursion through a builtin that runs scripts enters the interpreter
// natively each time: the nesting stops with the error direct recursion gives,
// before the native stack runs out.
// Run on this thread and on one whose native stack is too small for the
// interpreter's count of nested entries: the native stack left stops it too.
TEST_F(VMProgram, RecursionThroughMethodCallStopsWithTheStackError) {
    ASSERT_TRUE(Build({{"push.i 100000\nconv.i.v\ncall {method_call} 1\nret.v"}}));
    using Self = std::remove_pointer_t<decltype(this)>;
    for (const size_t stackBytes : {size_t(0), size_t(1) << 20}) {
        SCOPED_TRACE("native stack " + std::to_string(stackBytes));
        struct Outcome {
            Self* test;
            bool ownThread;
            std::string error;
            VMFrame* frame;
            int32_t depth;
        } outcome{this, stackBytes != 0, "", nullptr, -1};
        auto run = [](void* p) -> void* {
            auto* o = static_cast<Outcome*>(p);
            if (o->ownThread) Thread_SetMainThread();
            Error_ClearPending();
            Error_SetLastErrorText("");
            HeldValue r = o->test->Run(0, nullptr, nullptr);
            o->error = LastError();
            o->frame = g_VMCurrentFrame;
            o->depth = g_VMFrameDepth;
            if (o->ownThread) Thread_ClearMainThread();
            return nullptr;
        };
        if (!outcome.ownThread) {
            run(&outcome);
        } else {
            pthread_attr_t attr;
            pthread_attr_init(&attr);
            pthread_attr_setstacksize(&attr, stackBytes);
            pthread_t thread;
            ASSERT_EQ(pthread_create(&thread, &attr, run, &outcome), 0);
            pthread_join(thread, nullptr);
            pthread_attr_destroy(&attr);
        }
        EXPECT_NE(outcome.error.find("Interpreter stack overflow"), std::string::npos) << outcome.error;
        EXPECT_EQ(outcome.frame, nullptr);
        EXPECT_EQ(outcome.depth, 0);
    }
}

// pushenv with bit 23 takes the struct value on top as the one target; popenv
// gives back the self and other from before, whatever the value held.
TEST_F(VMProgram, WithOverAStructValueOnTopRestoresSelfAndOther) {
    ASSERT_TRUE(Build({{R"(
        push.v arg.#{A0}
        word 0xBA800007
    body:
        push.d 5
        conv.d.v
        pop.v.v self.hp
    end:
        popenv body
        push.v self.hp
        push.v other.hp
        add.v.v
        ret.v
    )"},
                       // The same statement left at once (popenv 0xF0).
                       {"push.v arg.#{A0}\nword 0xBA800001\nword 0xBBF00000\npush.v self.hp\nret.v"},
                       // A value that is no struct ends the game.
                       {"push.d 1\nconv.d.v\nword 0xBA800001\npopenv 0\nexit"}}));
    AddObject(0, "obj_a");
    CInstance* a = Make(0);
    CInstance* b = Make(0);
    a->FindOrAddVar(Variable_FindId("hp"))[0] = Real(10);
    b->FindOrAddVar(Variable_FindId("hp"))[0] = Real(20);
    HeldValue s = NewStructValue();
    EXPECT_EQ(RealOf(Run(0, a, b, {s})), 30);
    EXPECT_EQ(Var(s.obj, "hp"), 5);
    EXPECT_EQ(RealOf(Run(1, a, b, {s})), 10);
    EXPECT_EQ(LastError(), "");
    Run(2, a, b);
    EXPECT_NE(LastError().find("FOo"), std::string::npos) << LastError();
}

// ---- throw and catch ------------------------------------------------------------------------------

TEST_F(VMProgram, AThrowReachesTheCallersCatch) {
    ASSERT_TRUE(Build({{R"(
        pushi -1
        conv.i.v
        push.i {catch}
        conv.i.v
        call {@@try_hook@@} 2
        popz.v
        call 100001 0
        popz.v
        call {@@try_unhook@@} 0
        popz.v
        push.d 0
        conv.d.v
        ret.v
    catch:
        call {@@finish_catch@@} 0
        popz.v
        ret.v
    )"},
                       {"push.s \"boom\"\nconv.s.v\ncall {@@throw@@} 1\npopz.v\nexit"}}));
    HeldValue r = Run(0, nullptr, nullptr);
    EXPECT_EQ(LastError(), "");
    EXPECT_EQ(TextOf(r), "boom");
}

// What the stack holds above a handler when an exception is caught goes
// with the exception: levels that return through the throw, the frames of
// native entries in between and the handler's own level above its stack.
TEST_F(VMProgram, ACaughtExceptionReleasesWhatTheStackHeldAboveTheHandler) {
    // f0 leaves a copy of its argument above the handler's stack, then calls
    // the thrower; the catch pops the thrown value and returns 1.
    const std::string tryBody = R"(
        pushi -1
        conv.i.v
        push.i {catch}
        conv.i.v
        call {@@try_hook@@} 2
        popz.v
        push.v arg.#{A0}
        push.v arg.#{A0}
        CALL
        popz.v
        popz.v
        call {@@try_unhook@@} 0
        popz.v
        push.d 0
        conv.d.v
        ret.v
    catch:
        call {@@finish_catch@@} 0
        popz.v
        popz.v
        push.d 1
        conv.d.v
        ret.v
    )";
    auto body = [&](const char* call) {
        std::string text = tryBody;
        text.replace(text.find("CALL"), 4, call);
        return text;
    };
    // f1 leaves copies of its argument on its own stack and throws one.
    const std::string thrower = "push.v arg.#{A0}\npush.v arg.#{A0}\ncall {@@throw@@} 1\npopz.v\nexit";
    const std::string raiser = "push.v arg.#{A0}\ncall {test_raise} 0\npopz.v\nexit";
    const struct {
        const char* what;
        std::string f0, f1;
    } cases[] = {
        {"thrown in the handler's level", body("call {@@throw@@} 1"), thrower},
        {"thrown in a bytecode call", body("call 100001 1"), thrower},
        {"thrown behind a native entry", body("call {test_reenter} 1"), thrower},
        {"a runtime error in a bytecode call", body("call 100001 1"), raiser},
        {"a runtime error behind a native entry", body("call {test_reenter} 1"), raiser},
    };
    Error_SetThrowing(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Build({{c.f0, 1}, {c.f1, 1}}));
        RValue probe = Str("probe");
        const int32_t before = RefString_GetRefCount(probe.str);
        for (int round = 0; round < 50; ++round) {
            HeldValue r = Run(0, nullptr, nullptr, {probe});
            ASSERT_EQ(RValue_ToReal(&r), 1) << LastError();
        }
        EXPECT_EQ(RefString_GetRefCount(probe.str), before);
        EXPECT_EQ(g_VMCurrentFrame, nullptr);
        // The handler took control: native code that calls scripts next is
        // not told that one is still on its way.
        EXPECT_FALSE(Code_Interpreter().dispatching());
        RValue_Release(&probe);
        WadFixture::Reset();
    }
}

// An exception that is no script's passes through every frame and leaves
// none of them behind as the running one.
TEST_F(VMProgram, ANativeExceptionLeavesNoFrameRunning) {
    ASSERT_TRUE(Build({{"call 100001 0\nret.v"}, {"call {test_native_throw} 0\nret.v"}}));
    EXPECT_THROW(Run(0, nullptr, nullptr), std::runtime_error);
    EXPECT_EQ(g_VMCurrentFrame, nullptr);
    EXPECT_EQ(g_VMFrameDepth, 0);
}

TEST_F(VMProgram, ARuntimeErrorReachesACompiledCatchAsTheExceptionStruct) {
    ASSERT_TRUE(Build({{"call 100001 0\nret.v"}, {"call {test_raise} 0\nret.v"}}));
    Error_SetThrowing(true);
    std::string message;
    try {
        kvl::TryBlock block;
        Run(0, nullptr, nullptr);
    } catch (const kvl::Exception& ex) {
        const RValue& e = ex.value;
        const RValue* m = RValue_GetKind(&e) == KIND_OBJECT ? e.obj->FindVarByName("message") : nullptr;
        message = m ? RValue_StringText(m) : TextOf(e);
    }
    EXPECT_EQ(message, "deep failure");
    EXPECT_EQ(g_VMCurrentFrame, nullptr);
}

// The exception struct of an error met while bytecode runs names the
// innermost code (through the interpreter's position, as start-up installs
// it): the bytecode entry for a builtin it called or for its own error, a
// compiled function it called, never a compiled function that called it.
TEST_F(VMProgram, TheErrorStructNamesTheInnermostCode) {
    ASSERT_TRUE(Build({{"call {test_raise} 0\nret.v"},
                       {"call {test_compiled_raise} 0\nret.v"},
                       {"push.s \"abc\"\nconv.s.v\ncall {@@throw@@} 1\nret.v"},
                       {"call 100000 0\nret.v"}}));
    ErrorServices services{};
    services.interpretedCode = VM_CurrentPosition;
    Error_SetServices(services);
    Error_SetThrowing(true);
    struct Field {
        std::string message, script, longMessage;
        double line = -1;
        std::vector<std::string> trace;
    };
    auto caught = [&](int32_t script) {
        Field out;
        ScriptStackFrame* const head = g_StackTraceHead;
        try {
            Run(script, nullptr, nullptr);
            ADD_FAILURE() << "no exception from f" << script;
        } catch (const ZZKVLException& ex) {
            const RValue& e = ex.value;
            EXPECT_EQ(RValue_GetKind(&e), uint32_t(KIND_OBJECT));
            if (RValue_GetKind(&e) != KIND_OBJECT) return out;
            auto text = [&](const char* name) {
                const RValue* v = e.obj->FindVarByName(name);
                return v && RValue_GetKind(v) == KIND_STRING ? std::string(RValue_StringText(v)) : std::string("?");
            };
            out.message = text("message");
            out.script = text("script");
            out.longMessage = text("longMessage");
            if (const RValue* line = e.obj->FindVarByName("line")) out.line = RValue_ToReal(line);
            if (const RValue* trace = e.obj->FindVarByName("stacktrace"))
                for (int32_t i = 0; i < RValue_ArrayLength(trace); ++i)
                    out.trace.push_back(TextOf(*Array_ElementPtr(trace->arr, i)));
        }
        EXPECT_EQ(g_VMCurrentFrame, nullptr);
        EXPECT_EQ(g_StackTraceHead, head);
        return out;
    };

    const Field builtin = caught(0);
    EXPECT_EQ(builtin.message, "deep failure");
    EXPECT_EQ(builtin.script, "f0");
    EXPECT_EQ(builtin.line, 0);  // no line table
    EXPECT_NE(builtin.longMessage.find("\nat f0\n"), std::string::npos) << builtin.longMessage;
    EXPECT_EQ(builtin.trace, std::vector<std::string>{"test_raise"});

    const Field compiled = caught(1);
    EXPECT_EQ(compiled.script, "kvl_Script_compiled");
    EXPECT_EQ(compiled.line, 0);
    EXPECT_NE(compiled.longMessage.find("\nat f1\n"), std::string::npos) << compiled.longMessage;
    EXPECT_EQ(compiled.trace, (std::vector<std::string>{"kvl_Script_compiled (line 3)", "test_compiled_raise"}));

    // A thrown value no handler takes becomes a runtime error of the code that threw.
    const Field thrown = caught(2);
    EXPECT_EQ(thrown.message, "Unable to find a handler for exception abc\n");
    EXPECT_EQ(thrown.script, "f2");

    // Bytecode run from compiled code, calling bytecode: the callee is the script.
    ScriptStackFrame caller;
    StackTrace_Push(&caller, "kvl_Script_caller", 8);
    const Field nested = [&] {
        struct Pop {
            ScriptStackFrame* r;
            ~Pop() { StackTrace_Pop(r); }
        } pop{&caller};
        return caught(3);
    }();
    EXPECT_EQ(nested.script, "f0");
    EXPECT_EQ(nested.trace, (std::vector<std::string>{"test_raise", "kvl_Script_caller (line 8)"}));
}

// A leaf builtin is called without the guard of other builtins; what a call
// of it gives must be what the same builtin gives through the ordinary route
// (its leaf mark cleared): the result, or the error's message, script, line
// and stack trace, caught or not, on the inline loop and on the
// one-instruction-at-a-time route, with nothing left behind after it.
TEST_F(VMProgram, ALeafBuiltinsErrorsReadAsAnyBuiltins) {
    const std::string tryOpen = "pushi -1\nconv.i.v\npush.i {catch}\nconv.i.v\ncall {@@try_hook@@} 2\npopz.v\n";
    // The catch leaves its try too, and the caught value on the stack.
    const std::string tryClose =
        "call {@@try_unhook@@} 0\npopz.v\npush.d 0\nconv.d.v\nret.v\ncatch:\ncall {@@finish_catch@@} 0\npopz.v\n"
        "call {@@try_unhook@@} 0\npopz.v\n";
    // Two arguments, the first a number and the second (read first) a string.
    const std::string wrongKinds = "push.d 1\nconv.d.v\npush.s \"x\"\nconv.s.v\ncall {B} 2\n";
    const std::string oneString = "push.s \"x\"\nconv.s.v\ncall {B} 1\n";
    const std::string pointDistance = "push.d 3\nconv.d.v\npush.d 4\nconv.d.v\npush.d 0\nconv.d.v\npush.d 0\nconv.d.v\n";
    const struct {
        const char* what;
        const char* builtin;
        std::string text;
        const char* shows;  // in the ordinary route's outcome: the case does what it says
    } cases[] = {
        {"raising", "test_raise", "call {B} 0\nret.v", "raised message=deep failure\n"},
        {"wrong argument kinds", "test_real2", wrongKinds + "ret.v",
         "raised message=test_real2 argument 1 incorrect type (string)"},
        {"a math builtin, wrong kind", "sqrt", oneString + "ret.v", "raised message=sqrt argument 1 incorrect type"},
        {"a right call", "test_real2", "push.d 2\nconv.d.v\npush.d 7\nconv.d.v\ncall {B} 2\nret.v", "returned value 5"},
        {"a math builtin, right call", "point_distance", pointDistance + "call {B} 4\nret.v", "returned value 5"},
        {"a string argument given back", "test_sub", "push.s \"9\"\nconv.s.v\npush.d 1\nconv.d.v\ncall {B} 2\nret.v",
         "returned value -8"},
        {"a math builtin given an int64", "abs", "push.l -9\nconv.l.v\ncall {B} 1\nret.v", "returned value 9"},
        {"inside a try block", "test_real2", tryOpen + wrongKinds + "popz.v\n" + tryClose + "ret.v",
         "returned message=test_real2 argument 1 incorrect type (string)"},
        {"a math builtin inside a try block", "sqrt", tryOpen + oneString + "popz.v\n" + tryClose + "ret.v",
         "returned message=sqrt argument 1"},
        {"inside a try block, raising", "test_raise", tryOpen + "call {B} 0\npopz.v\n" + tryClose + "ret.v",
         "returned message=deep failure\n"},
        {"after a caught error", "test_real2",
         tryOpen + "call {test_raise} 0\npopz.v\n" + tryClose + "popz.v\n" + wrongKinds + "ret.v",
         "raised message=test_real2 argument 1 incorrect type (string)"},
        {"a right call after a caught error", "sqrt",
         tryOpen + "call {test_raise} 0\npopz.v\n" + tryClose + "popz.v\npush.d 16\nconv.d.v\ncall {B} 1\nret.v",
         "returned value 4"},
    };
    ErrorServices services{};
    services.interpretedCode = VM_CurrentPosition;
    Error_SetServices(services);
    Error_SetThrowing(true);
    // What a run gives: its result, or the fields of the exception struct it
    // returned from a catch or let out.
    auto outcome = [&] {
        std::string out;
        auto describe = [&](const RValue& e) {
            if (RValue_GetKind(&e) != KIND_OBJECT) return "value " + TextOf(e);
            std::string text;
            for (const char* name : {"message", "script", "longMessage", "line", "stacktrace"})
                if (const RValue* v = e.obj->FindVarByName(name)) text += std::string(name) + "=" + TextOf(*v) + "\n";
            return text;
        };
        ScriptStackFrame* const head = g_StackTraceHead;
        try {
            HeldValue r = Run(0, nullptr, nullptr);
            out = "returned " + describe(r);
        } catch (const ZZKVLException& ex) {
            out = "raised " + describe(ex.value);
        }
        EXPECT_EQ(g_VMCurrentFrame, nullptr);
        EXPECT_EQ(g_StackTraceHead, head);
        EXPECT_EQ(g_CurrentBuiltin, nullptr);
        return out;
    };
    const bool saved = VMFast::g_VMFuse;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.text;
        for (size_t at; (at = text.find("{B}")) != std::string::npos;) text.replace(at, 3, std::string("{") + c.builtin + "}");
        ASSERT_TRUE(Build({{text}}));
        const int32_t id = Function_FindBuiltin(c.builtin);
        ASSERT_GE(id, 0);
        // The test's own builtins are made leaves here; the math ones are.
        if (std::strncmp(c.builtin, "test_", 5) != 0) {
            ASSERT_TRUE(g_BuiltinFunctions[id].leaf);
        }
        // [fused][leaf]
        std::string results[2][2];
        for (int leaf = 0; leaf < 2; ++leaf) {
            g_BuiltinFunctions[id].leaf = leaf == 1;
            for (int fuse = 0; fuse < 2; ++fuse) {
                VMFast::g_VMFuse = fuse == 1;
                results[fuse][leaf] = outcome();
            }
        }
        VMFast::g_VMFuse = saved;
        const std::string& reference = results[1][0];
        EXPECT_NE(reference.find(c.shows), std::string::npos) << reference;
        EXPECT_EQ(results[1][1], reference) << "leaf, inline loop";
        EXPECT_EQ(results[0][1], reference) << "leaf, one at a time";
        EXPECT_EQ(results[0][0], reference) << "ordinary, one at a time";
        WadFixture::Reset();
    }
    VMFast::g_VMFuse = saved;
}

// An interpreter error cannot be caught: its report names the running code.
TEST_F(VMProgram, AnInterpreterErrorIsReportedWithItsPosition) {
    ASSERT_TRUE(Build({{"pushl.v local.never\nret.v"}}));
    ErrorServices services{};
    services.interpretedCode = VM_CurrentPosition;
    Error_SetServices(services);
    Error_SetThrowing(true);
    EXPECT_NO_THROW(Run(0, nullptr, nullptr));
    EXPECT_NE(LastError().find("local variable never("), std::string::npos) << LastError();
    EXPECT_NE(LastError().find("\nat f0\n"), std::string::npos) << LastError();
    EXPECT_EQ(Error_FatalExitCode(), ERROR_INTERPRETER_EXIT_CODE);
}

// An interpreter error stops the frame with its bytecode calls on the stack:
// their arguments and the try records of their levels go with it.
TEST_F(VMProgram, AStoppedFrameReleasesItsLevels) {
    ASSERT_TRUE(Build({{R"(
        pushi -1
        conv.i.v
        push.i {catch}
        conv.i.v
        call {@@try_hook@@} 2
        popz.v
        push.v arg.#{A0}
        call 100001 1
        popz.v
        call {@@try_unhook@@} 0
        popz.v
        exit
    catch:
        call {@@finish_catch@@} 0
        popz.v
        popz.v
        exit
    )", 1},
                       {"pushl.v local.never\nret.v", 1}}));
    RValue probe = Str("probe");
    const int32_t before = RefString_GetRefCount(probe.str);
    Run(0, nullptr, nullptr, {probe});
    EXPECT_NE(LastError().find("local variable never("), std::string::npos) << LastError();
    EXPECT_EQ(RefString_GetRefCount(probe.str), before);
    EXPECT_EQ(g_VMCurrentFrame, nullptr);
    RValue_Release(&probe);
}

// A script call made in the loop and its return give back what the arguments
// hold, whether the callee has locals or not and whatever way it returns.
TEST_F(VMProgram, ScriptCallsReleaseTheirArgumentsOnReturn) {
    const std::pair<const char*, double> callees[] = {
        {"push.d 7\nconv.d.v\nret.v", 7},
        {"push.d 1\nconv.d.v\npop.v.v local.t\npushl.v local.t\nret.v", 1},  // with locals
        {"push.v arg.#{A0}\npopz.v\npush.d 2\nconv.d.v\nret.v", 2},          // reads its argument
        {"pushi 3\npopz.i\nexit", -1},                                     // returns by exit
    };
    const size_t n = std::size(callees);
    std::vector<Fn> fns;
    for (size_t i = 0; i < n; ++i) {
        // The first call resolves its site; the later ones take the loop's own call and return.
        const std::string call = "push.v arg.#{A0}\ncall " + std::to_string(100000 + n + i) + " 1\n";
        fns.push_back({call + "popz.v\n" + call + "popz.v\n" + call + "ret.v", 1});
    }
    for (const auto& callee : callees) fns.push_back({callee.first, 1});
    ASSERT_TRUE(Build(fns));
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(callees[i].first);
        RValue probe = Str("probe");
        const int32_t before = RefString_GetRefCount(probe.str);
        HeldValue r = Run(int32_t(i), nullptr, nullptr, {probe});
        EXPECT_EQ(LastError(), "");
        if (callees[i].second >= 0) {
            EXPECT_EQ(RValue_ToReal(&r), callees[i].second);
        }
        EXPECT_EQ(RefString_GetRefCount(probe.str), before);
        RValue_Release(&probe);
    }
}

// ---- chained arrays -----------------------------------------------------------------------------------

TEST_F(VMProgram, ChainedArrayStoresThroughElementReferences) {
    ASSERT_TRUE(Build({{R"(
        push.d 1
        conv.d.v
        pushi 1
        pop.v.v local.a[]
        push.d 3
        conv.d.v
        push.v local.a
        pushi 5
        pushac
        pushi 2
        popaf
        push.v local.a
        ret.v
    )"},
                       {"push.d 2\nconv.d.v\npush.d 1\nconv.d.v\npushi 7\npushac\npushi 0\npopaf"}}));
    HeldValue r = Run(0, nullptr, nullptr);
    ASSERT_EQ(LastError(), "");
    ASSERT_EQ(RValue_ArrayLength(&r), 6);
    const RValue* inner = RValue_ArrayElementPtr(&r, 5);
    ASSERT_EQ(RValue_ArrayLength(inner), 3);
    EXPECT_EQ(RValue_ToReal(RValue_ArrayElementPtr(inner, 2)), 3);
    // pushac on a number.
    Run(1, nullptr, nullptr);
    EXPECT_NE(LastError().find("variable is not an array"), std::string::npos) << LastError();
}

// pushaf reads through the element reference pushac left; a reference kept
// past its chain (copied, or stored in a variable) after the array grew
// points where the element no longer is and is refused.
TEST_F(VMProgram, AnElementReferenceIsReadOnlyWhereItsArrayStillIs) {
    const char* setup = "push.d 1\nconv.d.v\npushi 0\npop.v.v local.a[]\npush.v local.a\npushi 0\npushac\n";
    const char* grow = "push.v local.a\npushi 1000\npushac\npopz.v\n";
    ASSERT_TRUE(Build({{std::string(setup) + "pushi 0\npushaf\nret.v"},
                       {std::string(setup) + "dup.v 0\n" + grow + "pushi 0\npushaf\nret.v"},
                       {std::string(setup) + "pop.v.v local.r\n" + grow + "push.v local.r\npushi 0\npushaf\nret.v"}}));
    // a[0] became an empty array: its element 0 is out of range.
    Run(0, nullptr, nullptr);
    EXPECT_NE(LastError().find("out of range [0]"), std::string::npos) << LastError();
    for (int32_t i : {1, 2}) {
        SCOPED_TRACE(i);
        Error_ClearPending();
        Error_SetLastErrorText("");
        HeldValue r = Run(i, nullptr, nullptr);
        EXPECT_NE(LastError().find("Array setup incorrect"), std::string::npos) << LastError();
    }
}

// ---- malformed code ---------------------------------------------------------------------------------

// Each refusal says why and, where one instruction is at fault, its offset
// in the bytecode: what the writer of the assembly looks for.
TEST_F(VMProgram, MalformedCodeIsRefusedBeforeItRunsNamingWhereAndWhy) {
    const struct {
        const char* code;
        const char* said;
    } cases[] = {
        // four ints taken for a value: the popz.v at 16
        {"pushi 1\npushi 2\npushi 3\npushi 4\npopz.v", "f0: stack type mismatch at offset 16"},
        {"popz.v", "f1: stack underflow at offset 0"},
        // the paths meet at "skip"
        {"pushi 1\nbt skip\npush.s \"x\"\nskip: exit", "f2: stack types differ where paths meet at offset 16"},
        {"top: pushi 1\nb top", "f3: stack types differ where paths meet at offset 0"},  // a loop that only pushes
        {"pushi 1\nword 0xC1050000", "f4: operand runs past the end of the code at offset 4"},  // push.l, no operand
        {"pushi 1\nword 0x01000000", "f5: unknown opcode at offset 4"},
        {"pushi 1\nb 100", "f6: branch target outside the code at offset 4"},
        {"pushi 1\npushi 2\nadd.v.v\nret.v", "f7: stack type mismatch at offset 8"},  // ints taken for values
        // a second popenv without its record
        {"pushi 1\npushenv done\ndone: popenv done\npopenv done", "f8: stack type mismatch at offset 12"},
        {"push.d 1\nconv.d.v\npushi -9\npush.v stack.hp\nret.v", "a stack-value scope taken from the stack"},
    };
    std::vector<Fn> fns;
    for (const auto& c : cases) fns.push_back({c.code});
    ASSERT_TRUE(Build(fns));
    for (size_t i = 0; i < fns.size(); ++i) {
        SCOPED_TRACE(cases[i].code);
        Error_ClearPending();
        Error_SetLastErrorText("");
        HeldValue r = Run(int32_t(i), nullptr, nullptr);
        EXPECT_NE(LastError().find("Malformed bytecode"), std::string::npos) << LastError();
        EXPECT_NE(LastError().find(cases[i].said), std::string::npos) << LastError();
        EXPECT_EQ(RValue_GetKind(&r), KIND_UNSET);
    }
    // Refused for good: a second call says the same.
    Error_ClearPending();
    Error_SetLastErrorText("");
    HeldValue again = Run(0, nullptr, nullptr);
    EXPECT_NE(LastError().find("f0: stack type mismatch at offset 16"), std::string::npos) << LastError();
}

// ---- the same program compiled ------------------------------------------------------------------------

// total = 0; for (i = 0; i < 20; i += 1) total += (i * i) mod 7 + i div 4; return total
KVL_SCRIPT(kvl_Script_mix) {
    kvl::Frame f(self, other, result);
    kvl::Value total = 0;
    for (kvl::Value i = 0; i < 20; i = i + 1) total = total + ((i * i) % 7 + kvl::Div(i, 4));
    return f.Return(total);
}

TEST_F(VMProgram, BytecodeAndCompiledCodeAgree) {
    ASSERT_TRUE(Build({{R"(
        push.d 0
        conv.d.v
        pop.v.v local.total
        push.d 0
        conv.d.v
        pop.v.v local.i
    loop:
        push.v local.i
        push.d 20
        set.d.v lt
        bf done
        push.v local.i
        push.v local.i
        mul.v.v
        push.d 7
        mod.d.v
        push.v local.i
        push.d 4
        rem.d.v
        add.v.v
        push.v local.total
        add.v.v
        pop.v.v local.total
        push.v local.i
        push.d 1
        add.d.v
        pop.v.v local.i
        b loop
    done:
        push.v local.total
        ret.v
    )"}}));
    HeldValue compiled;
    kvl_Script_mix(nullptr, nullptr, &compiled, 0, nullptr);
    HeldValue interpreted = Run(0, nullptr, nullptr);
    EXPECT_EQ(LastError(), "");
    EXPECT_EQ(RValue_ToReal(&interpreted), RValue_ToReal(&compiled));
    EXPECT_GT(RValue_ToReal(&compiled), 0);
}

}  // namespace

// ---- the loop's inline forms --------------------------------------------------------------

// The loop runs the plain cases of pushes, stores, real arithmetic, set and
// branches itself; every operand pair, plain or not, must end as the generic
// route of the instruction ends it.
TEST_F(VMProgram, InlineFormsEndAsTheGenericRoute) {
    struct Op {
        const char* text;
        uint32_t word;  // the instruction over two variable cells
    };
    const Op ops[] = {{"add.v.v", 0x0C550000u}, {"sub.v.v", 0x0D550000u}, {"mul.v.v", 0x08550000u},
                      {"mod.v.v", 0x0B550000u},   {"set.v.v lt", 0x15550100u}, {"set.v.v eq", 0x15550300u}, {"set.v.v ne", 0x15550400u}};
    std::vector<Fn> fns;
    for (const Op& op : ops) {
        // Through arguments, and through a local and self (stores, then reads).
        fns.push_back({std::string("push.v arg.#{A0}\npush.v arg.#{A1}\n") + op.text + "\nret." +
                       (op.word >> 24 == 0x15 ? "b" : "v")});
        fns.push_back({std::string("push.v arg.#{A0}\npop.v.v local.t\npush.v arg.#{A1}\npop.v.v self.u\n"
                                   "pushl.v local.t\npush.v self.u\n") +
                       op.text + "\nret." + (op.word >> 24 == 0x15 ? "b" : "v")});
    }
    ASSERT_TRUE(Build(fns));
    const double nan = std::nan("");
    const std::vector<std::pair<RValue, RValue>> pairs = {
        {Real(7.5), Real(2)},   {Real(1), Real(nan)},      {Real(0.1 + 0.2), Real(0.3)}, {Real(1), Real(1.000005)},
        {Real(-0.0), Real(0)},  {Bool(true), Real(2)},     {Kind(KIND_INT32, 3), Real(2)},
        {Real(2), Kind(KIND_INT64, 5)}, {Kind(KIND_UNDEFINED), Real(1)}, {Real(1), Kind(KIND_UNDEFINED)},
        {Real(7.5), Real(0)},   {Kind(KIND_INT32, 7), Kind(KIND_INT32, 0)},
    };
    AddObject(0, "obj_a");
    CInstance* self = Make(0);
    for (size_t i = 0; i < fns.size(); ++i) {
        const Op& op = ops[i / 2];
        for (const auto& [left, right] : pairs) {
            SCOPED_TRACE(std::string(op.text) + (i % 2 ? " via local and self" : " via arguments") + " kinds " +
                         std::to_string(left.kind) + "/" + std::to_string(right.kind) + " " +
                         std::to_string(left.real) + " " + std::to_string(right.real));
            // The generic route on a stack of its own.
            Error_ClearPending();
            Error_SetLastErrorText("");
            alignas(16) uint8_t stack[64] = {};
            VMFrame frame{};
            frame.codeSize = 100;
            std::memcpy(stack + 32, &left, 16);
            std::memcpy(stack + 16, &right, 16);
            uint8_t* sp = op.word >> 24 == 0x15 ? VM_DoSetGeneric(op.word, stack + 16, nullptr, &frame)
                                                  : VM_DoBinaryGeneric(op.word, stack + 16, nullptr, &frame);
            const std::string genericError = LastError();
            RValue expected{};
            if (op.word >> 24 == 0x15) {
                int32_t b;
                std::memcpy(&b, sp, 4);
                expected = Bool(b != 0);
            } else {
                std::memcpy(&expected, sp, 16);
            }
            // The program.
            Error_ClearPending();
            Error_SetLastErrorText("");
            HeldValue r = Run(int32_t(i), self, self, {left, right});
            EXPECT_EQ(LastError(), genericError);
            if (!genericError.empty()) continue;
            EXPECT_EQ(r.kind, expected.kind);
            EXPECT_EQ(r.flags, expected.flags);
            EXPECT_EQ(r.i64, expected.i64) << r.real << " vs " << expected.real;
        }
    }
}

// Every operand form the inline arithmetic and comparison take: raw int32,
// int64, real and bool cells (made by conv from the arguments) and variables
// of every number kind, against the generic route on the same cells. The
// integer results wrap in 32 or 64 bits, the comparisons keep the epsilon and
// a zero divisor of mod is the generic route's error.
TEST_F(VMProgram, InlineNumberFormsEndAsTheGenericRoute) {
    struct Op {
        const char* text;
        uint32_t slot, kind;  // opcode, and the comparison kind of set
    };
    const Op ops[] = {{"add", VM_OP_ADD, 0}, {"sub", VM_OP_SUB, 0}, {"mul", VM_OP_MUL, 0}, {"mod", VM_OP_MOD, 0},
                      {"set", VM_OP_SET, 1}, {"set", VM_OP_SET, 3}, {"set", VM_OP_SET, 4}, {"set", VM_OP_SET, 5}};
    const char* const kCompare[] = {"", "lt", "le", "eq", "ne", "ge", "gt"};
    struct Types {
        char left, right;
    };
    const Types types[] = {{'v', 'i'}, {'i', 'v'}, {'v', 'l'}, {'l', 'v'}, {'i', 'i'}, {'i', 'l'}, {'l', 'l'},
                           {'d', 'i'}, {'l', 'd'}, {'v', 'd'}, {'v', 'v'}, {'b', 'v'}, {'b', 'i'}};
    auto code = [](char t) -> uint32_t {
        return t == 'd' ? VM_TYPE_DOUBLE : t == 'i' ? VM_TYPE_INT : t == 'l' ? VM_TYPE_LONG : t == 'b' ? VM_TYPE_BOOL
                                                                                                 : VM_TYPE_VARIABLE;
    };
    // The raw result's type: set gives a bool; arithmetic on two raw cells
    // an int32, an int64 or a real by the pair.
    auto resultType = [](const Op& op, const Types& t) -> char {
        if (op.slot == VM_OP_SET) return 'b';
        if (t.left == 'v' || t.right == 'v') return 'v';
        if (t.left == 'd' || t.right == 'd') return 'd';
        return t.left == 'i' && t.right == 'i' ? 'i' : 'l';
    };
    struct Case {
        Op op;
        Types t;
    };
    std::vector<Case> cases;
    std::vector<Fn> fns;
    for (const Op& op : ops)
        for (const Types& t : types) {
            // A raw bool is an operand of set only.
            if (op.slot != VM_OP_SET && (t.left == 'b' || t.right == 'b')) continue;
            std::string text = "push.v arg.#{A0}\n";
            if (t.left != 'v') text += std::string("conv.v.") + t.left + "\n";
            text += "push.v arg.#{A1}\n";
            if (t.right != 'v') text += std::string("conv.v.") + t.right + "\n";
            text += std::string(op.text) + "." + t.right + "." + t.left;
            if (op.kind) text += std::string(" ") + kCompare[op.kind];
            text += std::string("\nret.") + resultType(op, t);
            cases.push_back({op, t});
            fns.push_back({text, 2});
        }
    ASSERT_TRUE(Build(fns));
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const RValue values[] = {Real(7.5),
                             Real(-0.0),
                             Real(nan),
                             Real(inf),
                             Real(1.000005),
                             Bool(true),
                             Kind(KIND_INT32, 1),
                             Kind(KIND_INT32, INT32_MAX),
                             Kind(KIND_INT32, uint32_t(INT32_MIN)),
                             Kind(KIND_INT32, uint32_t(-3)),
                             Kind(KIND_INT64, INT64_MAX),
                             Kind(KIND_INT64, INT64_MIN),
                             Kind(KIND_INT64, 1),
                             Kind(KIND_INT64, (int64_t(1) << 53) + 1),
                             Kind(KIND_UNDEFINED),
                             // divisors: zero of each kind, -1 (against the most negative), near zero
                             Kind(KIND_INT32, 0),
                             Kind(KIND_INT32, uint32_t(-1)),
                             Kind(KIND_INT64, 0),
                             Kind(KIND_INT64, -1),
                             Real(0),
                             Real(1e-11),
                             Real(-2.5),
                             Real(1e300)};
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const uint32_t word = (c.op.slot << 24) | (code(c.t.left) << 20) | (code(c.t.right) << 16) | (c.op.kind << 8);
        for (const RValue& left : values)
            for (const RValue& right : values) {
                SCOPED_TRACE(std::string(c.op.text) + " " + kCompare[c.op.kind] + " " + c.t.left + "/" + c.t.right +
                             " kinds " + std::to_string(left.kind) + "/" + std::to_string(right.kind) + " " +
                             std::to_string(left.i64) + " " + std::to_string(right.i64));
                // The generic route on a stack of its own, its cells made by the
                // same conversions the program makes.
                Error_ClearPending();
                Error_SetLastErrorText("");
                alignas(16) uint8_t stack[96] = {};
                VMFrame frame{};
                frame.codeSize = 100;
                uint8_t* sp = stack + sizeof stack;
                for (const auto& [value, type] : {std::pair{&left, c.t.left}, std::pair{&right, c.t.right}}) {
                    sp -= 16;
                    std::memcpy(sp, value, 16);
                    if (type != 'v') sp = VM_DoConv((VM_OP_CONV << 24) | (code(type) << 20) | (VM_TYPE_VARIABLE << 16), sp,
                                                    nullptr, &frame);
                }
                const std::string convError = LastError();
                sp = c.op.slot == VM_OP_SET ? VM_DoSetGeneric(word, sp, nullptr, &frame)
                                            : VM_DoBinaryGeneric(word, sp, nullptr, &frame);
                const std::string genericError = LastError();
                RValue expected{};
                switch (resultType(c.op, c.t)) {
                    case 'v': std::memcpy(&expected, sp, 16); break;
                    case 'b': {
                        int32_t b;
                        std::memcpy(&b, sp, 4);
                        expected = Bool(b != 0);
                        break;
                    }
                    case 'i': {
                        int32_t x;
                        std::memcpy(&x, sp, 4);
                        expected = Kind(KIND_INT32, uint32_t(x));
                        break;
                    }
                    case 'l': {
                        int64_t x;
                        std::memcpy(&x, sp, 8);
                        expected = Kind(KIND_INT64, x);
                        break;
                    }
                    default: std::memcpy(&expected.real, sp, 8); expected.kind = KIND_REAL;
                }
                // The program.
                Error_ClearPending();
                Error_SetLastErrorText("");
                HeldValue r = Run(int32_t(i), nullptr, nullptr, {left, right});
                // A conversion that fails stops the program before the instruction.
                EXPECT_EQ(LastError(), convError.empty() ? genericError : convError);
                if (!genericError.empty() || !convError.empty()) continue;
                EXPECT_EQ(r.kind, expected.kind);
                EXPECT_EQ(r.flags, expected.flags);
                EXPECT_EQ(r.i64, expected.i64) << r.real << " vs " << expected.real;
            }
    }
}

// mod leaves what is no number to its handler: a string operand is read as
// the real it spells, whichever side it is on, fused or not.
TEST_F(VMProgram, ModOfAStringReadsTheRealItSpells) {
    ASSERT_TRUE(Build({{"push.v arg.#{A0}\npush.v arg.#{A1}\nmod.v.v\nret.v", 2},
                       {"push.v arg.#{A0}\npush.v arg.#{A1}\nconv.v.i\nmod.i.v\nret.v", 2}}));
    HeldValue seven(Str("7")), two(Str("2")), negative(Str("-7.5"));
    const struct {
        const RValue* left;
        RValue right;
        double expected;
    } cases[] = {{&seven, Real(2), 1}, {&negative, Kind(KIND_INT32, 2), -1.5}, {&seven, Kind(KIND_INT64, 4), 3}};
    const bool saved = VMFast::g_VMFuse;
    for (const auto& c : cases)
        for (int program = 0; program < 2; ++program)
            for (int fuse = 0; fuse < 2; ++fuse) {
                SCOPED_TRACE(std::string(RValue_StringText(c.left)) + " program " + std::to_string(program) +
                             (fuse ? " fused" : ""));
                VMFast::g_VMFuse = fuse == 1;
                Error_SetLastErrorText("");
                HeldValue r = Run(program, nullptr, nullptr, {*c.left, c.right});
                EXPECT_EQ(LastError(), "");
                EXPECT_EQ(r.kind, KIND_REAL);
                EXPECT_EQ(r.real, c.expected);
            }
    for (int fuse = 0; fuse < 2; ++fuse) {
        // The string on top, the divisor.
        VMFast::g_VMFuse = fuse == 1;
        HeldValue r = Run(0, nullptr, nullptr, {Real(9), two});
        EXPECT_EQ(r.kind, KIND_REAL);
        EXPECT_EQ(r.real, 1);
    }
    VMFast::g_VMFuse = saved;
}

// ---- superinstructions --------------------------------------------------------------------

// Each superinstruction the preparation chooses, over locals, arguments and
// constants, run fused and then instruction by instruction: every operand
// pair, reals or not, must end the same (result, stored local, error text).
TEST_F(VMProgram, SuperinstructionsEndAsTheirInstructionsOneByOne) {
    const char* const programs[] = {
        // compare and branch: a local against an argument, bf
        "push.v arg.#{A0}\npop.v.v local.x\npushl.v local.x\npush.v arg.#{A1}\nset.v.v lt\nbf no\n"
        "push.d 1\nconv.d.v\nret.v\nno:\npush.d 0\nconv.d.v\nret.v",
        // an argument against a constant, bt; an argument against an argument, eq
        "push.v arg.#{A0}\npush.d 0.5\nset.d.v ge\nbt yes\npush.d 0\nconv.d.v\nret.v\nyes:\npush.d 1\nconv.d.v\nret.v",
        "push.v arg.#{A0}\npush.v arg.#{A1}\nset.v.v eq\nbf no\npush.d 1\nconv.d.v\nret.v\nno:\npush.d 0\nconv.d.v\nret.v",
        // arithmetic stored into a local, through push of a local and pushl
        "push.v arg.#{A0}\npop.v.v local.x\npush.v arg.#{A1}\npop.v.v local.y\npush.v local.x\npush.v arg.#{A1}\n"
        "sub.v.v\npop.v.v local.y\npushl.v local.y\nret.v",
        "push.v arg.#{A0}\npop.v.v local.x\npushl.v local.x\npush.d 1\nadd.d.v\npop.v.v local.x\npushl.v local.x\nret.v",
        // arithmetic left on the stack
        "push.v arg.#{A0}\npush.d 1.5\nsub.d.v\nret.v",
        "push.v arg.#{A0}\npop.v.v local.x\npush.v arg.#{A1}\npop.v.v local.y\npushl.v local.x\npushl.v local.y\n"
        "mul.v.v\nret.v",
        // the value on top, a local, stored into that local
        "push.v arg.#{A0}\npush.v arg.#{A1}\npop.v.v local.t\npushl.v local.t\nadd.v.v\npop.v.v local.t\n"
        "pushl.v local.t\nret.v",
        // x op2 (a op b) stored into x, x the value under a and b
        "push.v arg.#{A0}\npop.v.v local.t\npushl.v local.t\npush.v arg.#{A0}\npush.v arg.#{A1}\nmul.v.v\n"
        "sub.v.v\npop.v.v local.t\npushl.v local.t\nret.v",
        "push.v arg.#{A1}\npop.v.v local.t\npushl.v local.t\npushl.v local.t\npush.e 3\nadd.i.v\nadd.v.v\n"
        "pop.v.v local.t\nb out\nout:\npushl.v local.t\nret.v",
        // (a op b) op2 x stored into x, x a local pushed after a op b
        "push.v arg.#{A1}\npop.v.v local.t\npush.v arg.#{A0}\npush.v arg.#{A1}\nmul.v.v\npushl.v local.t\n"
        "sub.v.v\npop.v.v local.t\npushl.v local.t\nret.v",
        "push.v arg.#{A0}\npop.v.v local.t\npushl.v local.t\npush.e 3\nsub.i.v\npushl.v local.t\nmul.v.v\n"
        "pop.v.v local.t\nb out\npush.d 9\nconv.d.v\npop.v.v local.t\nout:\npushl.v local.t\nret.v",
        // one local as both operands: s + t * t stored into s, t * t pushed
        "push.v arg.#{A0}\npop.v.v local.t\npush.v arg.#{A1}\npop.v.v local.s\npushl.v local.s\npushl.v local.t\n"
        "pushl.v local.t\nmul.v.v\nadd.v.v\npop.v.v local.s\npushl.v local.s\nret.v",
        "push.v arg.#{A1}\npop.v.v local.t\npushl.v local.t\npushl.v local.t\nsub.v.v\nret.v",
        // a local op2 (a op b) stored into the local
        "push.v arg.#{A0}\npop.v.v local.t\npushl.v local.t\npush.v arg.#{A1}\npushl.v local.t\nmul.v.v\n"
        "add.v.v\npop.v.v local.t\npushl.v local.t\nret.v",
        // integer constants as a script compiler writes them: pushi, push.e, push.i with .i operations
        "push.v arg.#{A0}\npushi.e 2\nset.i.v lt\nbt yes\npush.d 0\nconv.d.v\nret.v\nyes:\npush.d 1\nconv.d.v\nret.v",
        "push.v arg.#{A0}\npop.v.v local.x\npushl.v local.x\npush.e 1\nadd.i.v\npop.v.v local.x\nb out\n"
        "push.d 9\nconv.d.v\npop.v.v local.x\nout:\npushl.v local.x\nret.v",
        "push.v arg.#{A0}\npush.i 100000\nsub.i.v\npop.v.v local.t\npushl.v local.t\nret.v",
        "pushi.e -3\npush.v arg.#{A0}\nmul.v.i\nret.v",
        "push.v arg.#{A0}\npush.d 4294967296\nset.d.v ge\nbf no\npush.d 1\nconv.d.v\nret.v\nno:\npush.d 0\nconv.d.v\nret.v",
        // self's variables read and stored
        "push.v arg.#{A0}\npop.v.v self.a\npush.v arg.#{A1}\npop.v.v self.b\npush.v self.a\npush.v self.b\n"
        "mul.v.v\npop.v.v self.a\npush.v self.a\nret.v",
        // a struct in a local, its variables read and stored through it
        "push.v arg.#{A2}\npop.v.v local.o\npush.v arg.#{A0}\npushl.v local.o\npop.v.v target.a\n"
        "pushl.v local.o\npush.v target.a\npush.v arg.#{A1}\nsub.v.v\npushl.v local.o\npop.v.v target.a\n"
        "pushl.v local.o\npush.v target.a\nret.v",
        "push.v arg.#{A2}\npop.v.v local.o\npush.v arg.#{A0}\npushl.v local.o\npop.v.v target.a\n"
        "pushl.v local.o\npush.v target.a\npush.v arg.#{A1}\nset.v.v le\nbf no\npush.d 1\nconv.d.v\nret.v\n"
        "no:\npush.d 0\nconv.d.v\nret.v",
        // shapes with code of their own: n - 1 pushed, n < 2 over a real, i * j + s stored into s
        "push.v arg.#{A0}\npush.e 1\nsub.i.v\nret.v",
        "push.v arg.#{A0}\npush.d 2\nset.d.v lt\nbf no\npush.d 1\nconv.d.v\nret.v\nno:\npush.d 0\nconv.d.v\nret.v",
        "push.v arg.#{A0}\npop.v.v local.t\npush.v arg.#{A1}\npop.v.v local.s\npushl.v local.t\npushl.v local.t\n"
        "mul.v.v\npushl.v local.s\nadd.v.v\npop.v.v local.s\npushl.v local.s\nret.v",
        // a lone push or operation between instructions without an inline form
        "push.v arg.#{A0}\npush.v arg.#{A1}\ndiv.v.v\npush.d 2\ndiv.d.v\npop.v.v local.t\npushl.v local.t\n"
        "push.d 1\nadd.d.v\npush.v arg.#{A1}\nneg.v\nadd.v.v\nret.v",
    };
    // Loops whose step stores the local their test reads and jumps back to
    // it (the store runs the test too): the test against an argument, a
    // constant, an integer constant and a local, in both branch senses, with
    // real and integer steps. A count stops each after 20 turns.
    const char* const loopTests[][3] = {
        {"push.v arg.#{A1}", "set.v.v lt\nbf out", "push.d 1\nadd.d.v"},
        {"push.v arg.#{A1}", "set.v.v lt\nbf out", "push.e 1\nadd.i.v"},
        {"pushi.e 3", "set.i.v lt\nbf out", "push.e 1\nadd.i.v"},
        {"push.d 2.5", "set.d.v le\nbf out", "push.d 0.5\nadd.d.v"},
        {"pushl.v local.y", "set.v.v ge\nbt out", "push.e 1\nadd.i.v"},
        {"push.v arg.#{A1}", "set.v.v gt\nbf out", "push.e 1\nsub.i.v"},
        {"push.v arg.#{A1}", "set.v.v ne\nbf out", "push.d 0.25\nmul.d.v"},
        {"pushl.v local.y", "set.v.v lt\nbf out", "push.e 1\nadd.i.v"},
        {"pushl.v local.y", "set.v.v lt\nbf out", "push.d 1\nadd.d.v"},
        {"push.d 2.5", "set.d.v lt\nbf out", "push.d 0.5\nadd.d.v"},
    };
    std::vector<std::string> loops;
    for (const auto& [bound, test, step] : loopTests)
        loops.push_back(std::string("push.v arg.#{A0}\npop.v.v local.x\npush.v arg.#{A1}\npop.v.v local.y\n"
                                    "pushi.e 0\npop.v.i local.n\nhead:\npushl.v local.x\n") +
                        bound + "\n" + test +
                        "\npushl.v local.n\npush.e 1\nadd.i.v\npop.v.v local.n\npushl.v local.n\npushi.e 20\n"
                        "set.i.v ge\nbt out\npushl.v local.x\n" +
                        step + "\npop.v.v local.x\nb head\nout:\npushl.v local.x\nret.v");
    std::vector<Fn> fns;
    for (const char* p : programs) fns.push_back({p, 3});
    const size_t firstLoop = fns.size();
    for (const std::string& p : loops) fns.push_back({p.c_str(), 3});
    ASSERT_TRUE(Build(fns));
    // Every shape with code of its own is among them, so each runs against the steps.
    std::vector<bool> shaped(VMFast::kSuperShapeCount, false);
    for (size_t i = 0; i < fns.size(); ++i) {
        const VMBuffer* b = Script_GetByIndex(int32_t(i))->code->bytecode;
        ASSERT_TRUE(VM_PrepareBuffer(const_cast<VMBuffer*>(b)));
        const auto* inl = static_cast<const VMFast::VMInline*>(b->supers);
        bool fused = false;
        for (int32_t o = 0, k = 0; o < b->size; ++k) {
            uint32_t word;
            std::memcpy(&word, b->code + o, 4);
            fused = fused || VM_IsSuperForm(b->inlineForms[k]);
            if (const VMFast::VMSuper* s = inl->superOf[k]) {
                const int32_t shape = VMFast::VM_SuperShapeOf(*s);
                EXPECT_EQ(b->inlineForms[k], shape < 0 ? VM_SuperForm(s->kind, s->a.type, s->b.type) : VM_ShapeForm(shape));
                if (shape >= 0) shaped[size_t(shape)] = true;
            }
            o += VM_InstructionSize(word);
        }
        EXPECT_TRUE(fused) << "program " << i << " has no superinstruction";
        if (i < firstLoop) continue;
        bool backEdge = false;
        for (int32_t o = 0, k = 0; o < b->size; ++k) {
            uint32_t word;
            std::memcpy(&word, b->code + o, 4);
            backEdge = backEdge || (inl->superOf[k] && inl->superOf[k]->head);
            o += VM_InstructionSize(word);
        }
        EXPECT_TRUE(backEdge) << "loop " << i << " runs its test apart from its step";
    }
    for (int32_t i = 0; i < VMFast::kSuperShapeCount; ++i) EXPECT_TRUE(shaped[size_t(i)]) << "no program has shape " << i;
    const double nan = std::nan("");
    const std::vector<std::pair<RValue, RValue>> pairs = {
        {Real(7.5), Real(2)},      {Real(0.25), Real(0.25)},       {Real(1), Real(nan)},
        {Real(0.1 + 0.2), Real(0.3)}, {Real(-0.0), Real(0)},       {Bool(true), Real(2)},
        {Kind(KIND_INT32, 3), Real(2)}, {Real(2), Kind(KIND_INT64, 5)}, {Kind(KIND_UNDEFINED), Real(1)},
        {Real(1), Kind(KIND_UNDEFINED)},
        {Kind(KIND_INT32, INT32_MAX), Kind(KIND_INT32, uint32_t(INT32_MIN))},
        {Kind(KIND_INT32, uint32_t(-7)), Kind(KIND_INT64, INT64_MIN)},
        {Kind(KIND_INT64, INT64_MAX), Kind(KIND_INT32, 1)},
        {Kind(KIND_INT64, (int64_t(1) << 32)), Real(4294967296.000001)},
        {Real(std::numeric_limits<double>::infinity()), Kind(KIND_INT32, 2)},
        // a step that ends within the epsilon of the bound
        {Real(0.9999995), Real(2)}, {Real(2.0000005), Real(1)},
        // steps that wrap an int32 and an int64
        {Kind(KIND_INT32, INT32_MAX - 1), Kind(KIND_INT64, int64_t(INT32_MAX) + 3)},
        {Kind(KIND_INT64, INT64_MAX - 1), Real(1e30)},
        {Kind(KIND_INT64, INT64_MAX - 3), Kind(KIND_INT64, INT64_MAX - 1)},
        {Kind(KIND_INT32, uint32_t(INT32_MIN + 1)), Kind(KIND_INT32, 5)},
    };
    // Self, and the struct the programs keep in a local (argument 2).
    RValue selfValue{}, objectValue{};
    ZZObjectBase* self = RValue_NewStruct(&selfValue);
    GC_PushRoot(self);
    ZZObjectBase* object = RValue_NewStruct(&objectValue);
    GC_PushRoot(object);
    const bool saved = VMFast::g_VMFuse;
    for (size_t i = 0; i < fns.size(); ++i) {
        for (const auto& [left, right] : pairs) {
            SCOPED_TRACE("program " + std::to_string(i) + " kinds " + std::to_string(left.kind) + "/" +
                         std::to_string(right.kind) + " " + std::to_string(left.real) + " " +
                         std::to_string(right.real));
            HeldValue results[2];
            std::string errors[2];
            for (int fuse = 0; fuse < 2; ++fuse) {
                VMFast::g_VMFuse = fuse == 1;
                Error_ClearPending();
                Error_SetLastErrorText("");
                results[fuse] = Run(int32_t(i), self, self, {left, right, Obj(object)});
                errors[fuse] = LastError();
            }
            VMFast::g_VMFuse = saved;
            EXPECT_EQ(errors[1], errors[0]);
            EXPECT_EQ(results[1].kind, results[0].kind);
            EXPECT_EQ(results[1].flags, results[0].flags);
            EXPECT_EQ(results[1].i64, results[0].i64) << results[1].real << " vs " << results[0].real;
        }
    }
    VMFast::g_VMFuse = saved;
    GC_PopRoots(2);
}

// A debugger stepping through code whose loops and calls run as shaped
// superinstructions sees every instruction of them, each turn, and the run
// ends as it does unwatched: a loop summing i * i (integer and real
// constants) and a recursion of n - 1 and n - 2 with its end test n < 2.
namespace {
std::map<int32_t, int32_t> g_steppedOffsets;
uint32_t CountStep(VMFrame* f, uint32_t word) {
    ++g_steppedOffsets[f->pc];
    return word;
}
}  // namespace

TEST_F(VMProgram, SteppingSeesEveryInstructionOfShapedSuperinstructions) {
    const char* const numloopInt =
        "pushi.e 0\npop.v.i local.total\npushi.e 0\npop.v.i local.i\nloop:\npushl.v local.i\n"
        "push.v arg.#{A0}\nset.v.v lt\nbf done\npushl.v local.total\npushl.v local.i\npushl.v local.i\nmul.v.v\n"
        "add.v.v\npop.v.v local.total\npushl.v local.i\npush.e 1\nadd.i.v\npop.v.v local.i\nb loop\n"
        "done:\npushl.v local.total\nret.v";
    const char* const numloopReal =
        "push.d 0\nconv.d.v\npop.v.v local.total\npush.d 0\nconv.d.v\npop.v.v local.i\nloop:\npushl.v local.i\n"
        "push.v arg.#{A0}\nset.v.v lt\nbf done\npushl.v local.i\npushl.v local.i\nmul.v.v\npushl.v local.total\n"
        "add.v.v\npop.v.v local.total\npushl.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\nb loop\n"
        "done:\npushl.v local.total\nret.v";
    const char* const fib =
        "push.v arg.#{A0}\npushi.e 2\nset.i.v lt\nbf recurse\npush.v arg.#{A0}\nret.v\nrecurse:\n"
        "push.v arg.#{A0}\npush.e 1\nsub.i.v\ncall 100002 1\npush.v arg.#{A0}\npush.i 2\nsub.i.v\ncall 100002 1\n"
        "add.v.v\nret.v";
    ASSERT_TRUE(Build({{numloopInt, 1}, {numloopReal, 1}, {fib, 1}}));
    struct Case {
        int32_t script;
        double n;
        double result;
        int32_t turns;  // times the instruction after the test runs
    };
    const Case cases[] = {{0, 7, 91, 7}, {1, 7, 91, 7}, {2, 10, 55, 88}};
    const VMDebugCheck savedCheck = g_VMDebugCheck;
    for (const Case& c : cases) {
        SCOPED_TRACE("script " + std::to_string(c.script));
        const HeldValue plain = Run(c.script, nullptr, nullptr, {Real(c.n)});
        g_steppedOffsets.clear();
        g_VMDebugCheck = CountStep;
        g_VMStepping = true;
        const HeldValue stepped = Run(c.script, nullptr, nullptr, {Real(c.n)});
        g_VMStepping = false;
        g_VMDebugCheck = savedCheck;
        EXPECT_EQ(plain.kind, KIND_REAL);
        EXPECT_EQ(plain.real, c.result);
        EXPECT_EQ(stepped.kind, plain.kind);
        EXPECT_EQ(stepped.real, plain.real);
        // Each instruction of the loop's body (from the one after the test's
        // branch to the jump back) runs once a turn, whatever the run fused.
        const VMBuffer* b = Script_GetByIndex(c.script)->code->bytecode;
        // The run unwatched took shaped superinstructions.
        const auto* inl = static_cast<const VMFast::VMInline*>(b->supers);
        ASSERT_TRUE(inl);
        int32_t shapes = 0;
        for (int32_t k = 0; inl->offsets[k] < b->size; ++k)
            shapes += inl->superOf[k] && VMFast::VM_SuperShapeOf(*inl->superOf[k]) >= 0;
        EXPECT_GE(shapes, 2);
        int32_t seen = 0;
        for (int32_t o = 0; o < b->size;) {
            uint32_t word;
            std::memcpy(&word, b->code + o, 4);
            if (c.script < 2 && o >= (c.script == 0 ? 48 : 72) && o < b->size - 12) {
                EXPECT_EQ(g_steppedOffsets[o], c.turns) << "offset " << o;
                ++seen;
            }
            o += VM_InstructionSize(word);
        }
        if (c.script == 2) {
            // fib(10): 177 calls, 88 of them recursing.
            EXPECT_EQ(g_steppedOffsets[0], 177);
            EXPECT_EQ(g_steppedOffsets[int32_t(b->size) - 4], 88);
        } else {
            EXPECT_GT(seen, 8);
        }
    }
}

// Conversions, popz and builtin calls the loop runs in place end as their
// handlers do, value for value, error for error (unfused, the handlers run).
TEST_F(VMProgram, InlineConversionsPopsAndBuiltinCallsEndAsTheirHandlers) {
    const char* const programs[] = {
        "push.v arg.#{A0}\nconv.v.d\nconv.d.v\nret.v",
        "push.v arg.#{A0}\nconv.v.i\nconv.i.v\nret.v",
        "push.v arg.#{A0}\nconv.v.b\nconv.b.v\nret.v",
        // int to int64 has no inline form: the handler between two that do
        "push.v arg.#{A0}\nconv.v.i\nconv.i.l\nconv.l.v\nret.v",
        "push.v arg.#{A0}\nconv.v.b\nbf no\npush.d 1\nconv.d.v\nret.v\nno:\npush.d 0\nconv.d.v\nret.v",
        // a counted value, undefined and numbers dropped; numbers of each cell size dropped
        "push.v arg.#{A0}\npush.v arg.#{A1}\npopz.v\nret.v",
        "push.v arg.#{A0}\npushi 3\npopz.i\npush.d 2\npopz.d\npush.v arg.#{A1}\nconv.v.b\npopz.b\nret.v",
        // builtins: both arguments, fewer than registered, a result that replaces a counted argument
        "push.v arg.#{A1}\npush.v arg.#{A0}\ncall {test_sub} 2\nret.v",
        "push.v arg.#{A0}\ncall {test_padded} 1\nret.v",
        "push.v arg.#{A1}\npush.v arg.#{A0}\ncall {test_padded} 2\npopz.v\npush.v arg.#{A1}\nret.v",
        "call {test_raise} 0\npopz.v\npush.v arg.#{A0}\nret.v",
        // raw int32 and reals stored into a local and self's variable over what the argument left there
        "push.v arg.#{A0}\npop.v.v local.x\npushi.e 3\npop.v.i local.x\npushl.v local.x\nret.v",
        "push.v arg.#{A0}\npop.v.v local.x\npush.d 2.5\npop.v.d local.x\npushl.v local.x\nret.v",
        "push.v arg.#{A1}\npop.v.v self.a\npush.i 100000\npop.v.i self.a\npush.v self.a\nret.v",
        "push.v arg.#{A0}\npop.v.v self.a\npush.d -1.5\npop.v.d self.a\npush.v self.a\nret.v",
        "push.d 4.25\npop.v.d self.fresh\npush.v self.fresh\nret.v",
    };
    std::vector<Fn> fns;
    for (const char* p : programs) fns.push_back({p, 2});
    ASSERT_TRUE(Build(fns));
    const double nan = std::nan("");
    HeldValue text(Str("12"));
    const std::vector<std::pair<RValue, RValue>> pairs = {
        {Real(2.7), Real(1)},
        {Real(-0.4), Kind(KIND_INT32, 5)},
        {Real(0.5), Bool(true)},
        {Real(nan), Real(0)},
        {Real(3e10), Kind(KIND_INT64, -2)},
        {Bool(true), text},
        {Kind(KIND_INT32, uint32_t(-7)), Kind(KIND_UNDEFINED)},
        {Kind(KIND_INT64, int64_t(1) << 40), Real(2)},
        {Kind(KIND_INT64, -(int64_t(1) << 33)), text},
        {text, Real(4)},
        {Kind(KIND_UNDEFINED), Real(1)},
    };
    // The self the stores into self's variables reach.
    RValue selfValue{};
    ZZObjectBase* self = RValue_NewStruct(&selfValue);
    GC_PushRoot(self);
    const bool saved = VMFast::g_VMFuse;
    for (size_t i = 0; i < fns.size(); ++i) {
        for (const auto& [left, right] : pairs) {
            SCOPED_TRACE("program " + std::to_string(i) + " kinds " + std::to_string(left.kind) + "/" +
                         std::to_string(right.kind));
            HeldValue results[2];
            std::string errors[2];
            for (int fuse = 0; fuse < 2; ++fuse) {
                VMFast::g_VMFuse = fuse == 1;
                Error_ClearPending();
                Error_SetLastErrorText("");
                results[fuse] = Run(int32_t(i), self, self, {left, right});
                errors[fuse] = LastError();
            }
            VMFast::g_VMFuse = saved;
            EXPECT_EQ(errors[1], errors[0]);
            EXPECT_EQ(results[1].kind, results[0].kind);
            EXPECT_EQ(results[1].flags, results[0].flags);
            EXPECT_EQ(results[1].i64, results[0].i64) << results[1].real << " vs " << results[0].real;
        }
    }
    VMFast::g_VMFuse = saved;
    GC_PopRoots(1);
    // Every run gave its references back: the text is held by this test alone.
    EXPECT_EQ(text.str->refCount, 1);
}

// argument0 to argument15 read in the builtin scope take a way of their own:
// each read must give what the variable's getter gives (pushb), for every
// kind of argument, one not passed, and the builtin variables around them.
TEST_F(VMProgram, BuiltinScopeArgumentReadsGiveWhatTheirGettersGive) {
    std::vector<Fn> fns;
    for (const char* name : {"#{A0}", "#{A1}", "#{A3}", "#{argument}", "#{argument_count}"}) {
        const std::string n = name;
        fns.push_back({"push.v builtin." + n + "\nret.v", 2});
        fns.push_back({"pushb.v builtin." + n + "\nret.v", 2});
    }
    ASSERT_TRUE(Build(fns));
    AddObject(0, "obj_a");
    CInstance* self = Make(0);
    HeldValue text(Str("arg")), s = NewStructValue();
    const std::pair<RValue, RValue> pairs[] = {
        {Real(2.5), Real(-1)},
        {Kind(KIND_INT32, std::numeric_limits<int32_t>::min()), Kind(KIND_INT64, std::numeric_limits<int64_t>::max())},
        {Bool(true), Kind(KIND_UNDEFINED)},
        {text, s},
        {Kind(KIND_NULL), text},
    };
    for (size_t i = 0; i < fns.size(); i += 2) {
        for (const auto& [a0, a1] : pairs) {
            SCOPED_TRACE("program " + std::to_string(i) + " kinds " + std::to_string(a0.kind) + "/" +
                         std::to_string(a1.kind));
            Error_ClearPending();
            Error_SetLastErrorText("");
            HeldValue fast = Run(int32_t(i), self, self, {a0, a1});
            const std::string fastError = LastError();
            Error_ClearPending();
            Error_SetLastErrorText("");
            HeldValue getter = Run(int32_t(i + 1), self, self, {a0, a1});
            EXPECT_EQ(fastError, LastError());
            EXPECT_EQ(fast.kind, getter.kind);
            EXPECT_EQ(fast.flags, getter.flags);
            EXPECT_EQ(fast.i64, getter.i64);
        }
    }
    // Every read gave its reference back.
    EXPECT_EQ(text.str->refCount, 1);
}

// The first store into a variable self does not have yet (a constructor
// filling its new struct) takes a way of its own: it must leave what the
// generic store leaves, here the same store into other, for each kind of
// value and of holder (an instance's builtin variable lives in its fields).
TEST_F(VMProgram, AFirstStoreIntoSelfLeavesWhatTheGenericStoreLeaves) {
    std::vector<Fn> fns;
    for (const char* name : {"fresh", "#{x}"}) {
        const std::string n = name;
        fns.push_back({"push.v arg.#{A0}\npop.v.v self." + n + "\nexit.i", 1});
        fns.push_back({"push.v arg.#{A0}\npop.v.v other." + n + "\nexit.i", 1});
        fns.push_back({"push.v self." + n + "\nret.v", 0});
    }
    ASSERT_TRUE(Build(fns));
    AddObject(0, "obj_a");
    const int32_t ids[] = {Variable_FindId("fresh"), BuiltinVar_Find("x")};
    HeldValue text(Str("kept")), other = NewStructValue();
    const RValue values[] = {Real(2.5),
                             Real(-0.0),
                             Kind(KIND_INT32, std::numeric_limits<int32_t>::min()),
                             Kind(KIND_INT64, std::numeric_limits<int64_t>::max()),
                             Bool(true),
                             Kind(KIND_UNDEFINED),
                             Kind(KIND_NULL),
                             text,
                             other};
    const char* const holders[] = {"struct", "struct of real new variables", "instance"};
    for (int h = 0; h < 3; ++h) {
        // Each case stores into holders of its own that have no such variable yet.
        auto make = [&]() -> ZZObjectBase* {
            if (h == 2) return reinterpret_cast<ZZObjectBase*>(Make(0));
            ZZObjectBase* s = Struct_AllocPooled(0, h == 0 ? KIND_UNSET : KIND_REAL, OBJECT_KIND_STRUCT);
            GC_PushRoot(s);
            return s;
        };
        for (int v = 0; v < 2; ++v) {
            for (const RValue& value : values) {
                SCOPED_TRACE(std::string(holders[h]) + (v ? " x" : " fresh") + " kind " + std::to_string(value.kind));
                ZZObjectBase* fast = make();
                ZZObjectBase* generic = make();
                Error_ClearPending();
                Error_SetLastErrorText("");
                Run(3 * v, fast, generic, {value});
                const std::string fastError = LastError();
                Run(3 * v + 1, fast, generic, {value});
                EXPECT_EQ(fastError, LastError());
                const RValue* a = fast->FindSlot(ids[v]);
                const RValue* b = generic->FindSlot(ids[v]);
                ASSERT_EQ(a != nullptr, b != nullptr);
                if (a) {
                    EXPECT_EQ(a->kind, b->kind);
                    EXPECT_EQ(a->flags, b->flags);
                    EXPECT_EQ(a->i64, b->i64);
                }
                HeldValue readFast = Run(3 * v + 2, fast, fast), readGeneric = Run(3 * v + 2, generic, generic);
                EXPECT_EQ(readFast.kind, readGeneric.kind);
                EXPECT_EQ(readFast.i64, readGeneric.i64);
                if (h != 2) GC_PopRoots(2);
            }
        }
    }
}

// A builtin called from bytecode may change the frame that called it: stop
// it, stop it with every caller when native entries nest too deep, move it to
// a handler, give its self back, or change the epsilon its comparisons use.
// The inline loop does not read the frame back after a builtin unless one of
// these was noted, so each is made here inside a builtin; the loop must go on
// exactly as the handlers do.
TEST_F(VMProgram, WhatABuiltinChangesOfItsCallersFrameTheLoopSees) {
    // After the call: a store that shows whether the frame ran on.
    const std::string after = "\npopz.v\npush.d 5\nconv.d.v\npop.v.v global.ran_on\npush.d 5\nconv.d.v\nret.v";
    struct Case {
        const char* what;
        std::vector<Fn> fns;
        const char* result;  // the value (as text) the frame gives, and whether it ran on after the call
    };
    const Case cases[] = {
        {"the error stop", {{"call {test_stop} 0" + after}}, "unset, stopped"},
        {"native entries nested too deep",
         {{"call {test_reenter} 0" + after}, {"call {test_reenter} 0" + after}},
         "unset, stopped"},
        {"a handler further out",
         {{R"(
            pushi -1
            conv.i.v
            push.i {catch}
            conv.i.v
            call {@@try_hook@@} 2
            popz.v
            push.d 3
            conv.d.v
            call {@@throw@@} 1
            popz.v
            push.d 5
            conv.d.v
            pop.v.v global.ran_on
            push.d 5
            conv.d.v
            ret.v
        catch:
            call {@@finish_catch@@} 0
            popz.v
            popz.v
            push.d 9
            conv.d.v
            ret.v
        )"}},
         "9, stopped"},
        {"the epsilon",
         {{"call {test_epsilon} 0\npopz.v\npush.d 1.3\npush.d 1\nset.d.d eq\nconv.b.v\nret.v"}},
         "1, stopped"},
    };
    const bool saved = VMFast::g_VMFuse;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Build(c.fns));
        std::string texts[2];
        for (int fuse = 0; fuse < 2; ++fuse) {
            VMFast::g_VMFuse = fuse == 1;
            Math_SetEpsilon(MATH_EPSILON_DEFAULT);
            Error_ClearPending();
            HeldValue result = Run(0, nullptr, nullptr);
            const RValue* ranOn = GC_GetGlobalObject()->FindSlot(Variable_FindOrAddId("ran_on"));
            texts[fuse] = (result.kind == KIND_UNSET ? std::string("unset") : TextOf(result)) +
                          (ranOn && ranOn->kind != KIND_UNSET ? ", ran on" : ", stopped");
        }
        VMFast::g_VMFuse = saved;
        Math_SetEpsilon(MATH_EPSILON_DEFAULT);
        EXPECT_EQ(texts[0], c.result) << "one instruction at a time";
        EXPECT_EQ(texts[1], c.result) << "inline";
        EXPECT_EQ(g_VMCurrentFrame, nullptr);
        WadFixture::TearDown();
        WorldReset();
        WadFixture::SetUp();
    }
}

// Leaving a try block gives the frame back the self and other it had when the
// block was entered, here from inside a with-statement over a struct: what
// follows reads the instance's variable (10 + 1), not the struct's (5 + 1),
// also where the loop keeps self for its fused instructions.
TEST_F(VMProgram, LeavingATryBlockRestoresSelfForWhatFollows) {
    ASSERT_TRUE(Build({{R"(
        pushi -1
        conv.i.v
        push.i {catch}
        conv.i.v
        call {@@try_hook@@} 2
        popz.v
        push.v arg.#{A0}
        word 0xBA800001
        call {@@try_unhook@@} 0
        popz.v
        push.v self.hp
        push.d 1
        add.d.v
        ret.v
    catch:
        call {@@finish_catch@@} 0
        popz.v
        ret.v
    )"}}));
    AddObject(0, "obj_a");
    CInstance* a = Make(0);
    CInstance* b = Make(0);
    a->FindOrAddVar(Variable_FindId("hp"))[0] = Real(10);
    b->FindOrAddVar(Variable_FindId("hp"))[0] = Real(20);
    HeldValue s = NewStructValue();
    s.obj->FindOrAddVar(Variable_FindId("hp"))[0] = Real(5);
    const bool saved = VMFast::g_VMFuse;
    for (const bool fuse : {false, true}) {
        SCOPED_TRACE(fuse ? "inline" : "one instruction at a time");
        VMFast::g_VMFuse = fuse;
        EXPECT_EQ(RealOf(Run(0, a, b, {s})), 11);
        EXPECT_EQ(LastError(), "");
        EXPECT_EQ(g_VMCurrentFrame, nullptr);
    }
    VMFast::g_VMFuse = saved;
}

// Locals read and stored through a level's slots are the cells of its locals
// object: a caller-supplied object sees every store, and each level of a
// recursion keeps its own.
TEST_F(VMProgram, LocalsInSlotsStayTheLevelsOwn) {
    ASSERT_TRUE(Build({{"push.v arg.#{A0}\npop.v.v local.x\npushl.v local.x\npush.d 0\nset.d.v gt\nbf done\n"
                        "pushl.v local.x\npush.d 1\nsub.d.v\ncall 100000 1\npop.v.v local.y\ndone:\n"
                        "pushl.v local.x\nret.v",
                        1},
                       {"pushl.v local.x\npush.d 1\nadd.d.v\npop.v.v local.x\npushl.v local.x\npush.d 2\nmul.d.v\n"
                        "pop.v.v local.x\npushl.v local.x\nret.v"}}));
    HeldValue r = Run(0, nullptr, nullptr, {Real(6)});
    EXPECT_EQ(LastError(), "");
    EXPECT_EQ(RValue_ToReal(&r), 6);

    ZZObjectBase* locals = Locals_Create(4);
    GC_PushRoot(locals);
    const int32_t x = Variable_FindId("x");
    ASSERT_GE(x, 0);
    RValue five = Real(5);
    RValue_Assign(locals->FindOrAddVar(x), &five);
    HeldValue s;
    VM_Execute(Script_GetByIndex(1)->code, nullptr, nullptr, &s, locals, 0, nullptr);
    EXPECT_EQ(RValue_ToReal(&s), 12);
    EXPECT_EQ(RValue_ToReal(locals->FindSlot(x)), 12);
    GC_PopRoots(1);
}

// A struct stored into a local of an old locals object (one its caller keeps)
// over what the local held (a number, a struct, nothing, a string, an array):
// the locals keep it through the next young collection, whichever route
// stored it, and the local reads it back.
TEST_F(VMProgram, AStructStoredIntoOldLocalsOutlivesTheYoungCollection) {
    ASSERT_TRUE(Build({{"call {@@NewKVLObject@@} 0\npop.v.v local.t\nexit.i"},
                       {"pushl.v local.t\nret.v"}}));
    const int32_t t = Variable_FindOrAddId("t");
    HeldValue text = Str("before"), array = StrArray({"x"});
    GC_GetGlobalObject()->AddRValueByName("kept_array", &array);  // its holder outlives the collections
    const bool saved = VMFast::g_VMFuse;
    for (const bool fuse : {true, false}) {
        VMFast::g_VMFuse = fuse;
        for (int k = 0; k < 5; ++k) {
            GC_SetAllocationGeneration(2);
            ZZObjectBase* locals = Locals_Create(4);
            ZZObjectBase* old = Locals_Create(1);
            GC_SetAllocationGeneration(0);
            GC_GetGlobalObject()->AddObjectByName("kept_locals", locals);
            const RValue before[] = {Real(1.5), Obj(old),
                                     Kind(KIND_UNDEFINED), text, array};
            RValue_Assign(locals->FindOrAddVar(t), &before[k]);
            SCOPED_TRACE(std::string(fuse ? "fused" : "unfused") + " over kind " + std::to_string(before[k].kind));
            HeldValue ignored;
            VM_Execute(Script_GetByIndex(0)->code, nullptr, nullptr, &ignored, locals, 0, nullptr);
            EXPECT_EQ(LastError(), "");
            const RValue stored = *locals->FindSlot(t);
            ASSERT_EQ(stored.kind, KIND_OBJECT);
            GC_Collect(0);
            EXPECT_GE(stored.obj->tableIndex, 0);
            EXPECT_EQ(GCObjectTable_Get(stored.obj->tableIndex), stored.obj);
            HeldValue r;
            VM_Execute(Script_GetByIndex(1)->code, nullptr, nullptr, &r, locals, 0, nullptr);
            EXPECT_EQ(r.kind, KIND_OBJECT);
            EXPECT_EQ(r.obj, stored.obj);
        }
    }
    VMFast::g_VMFuse = saved;
}

// A struct literal whose constructor the inline loop runs as a level of the
// calling frame gives what the literal's builtin gives when it runs the
// constructor in a frame of its own (the route without fusing): the struct
// and its fields, its class and statics, the constructor's value ignored,
// literals and parent constructors inside, its call stack, and an
// error's message, script, long message and stack trace, caught by the
// caller or not; nothing is left behind (the pending-new counter, the
// stack-trace records, the frames). f1 and f2 are constructors.
TEST_F(VMProgram, AStructLiteralsConstructorRunsAsTheBuiltinRunsIt) {
    const std::string literal = "push.v arg.#{A0}\npush.i 100001\nconv.i.v\ncall {@@NewKVLObject@@} 2\n";
    const std::string tryOpen = "pushi -1\nconv.i.v\npush.i {catch}\nconv.i.v\ncall {@@try_hook@@} 2\npopz.v\n";
    // The catch leaves its try and makes a second literal of the caught value.
    const std::string tryClose = "call {@@try_unhook@@} 0\npopz.v\nret.v\ncatch:\ncall {@@finish_catch@@} 0\npopz.v\n"
                                 "call {@@try_unhook@@} 0\npopz.v\npop.v.v local.e\npushl.v local.e\n"
                                 "push.i 100001\nconv.i.v\ncall {@@NewKVLObject@@} 2\nret.v";
    const std::string depth = "call {test_depth} 0\npop.v.v self.depth\n";
    const std::string stores = "push.v arg.#{A0}\npop.v.v self.v\n" + depth;
    const std::string inner = "push.d 5\nconv.d.v\npush.i 100002\nconv.i.v\ncall {@@NewKVLObject@@} 2\npop.v.v self.inner\n";
    const std::string parent = "push.v arg.#{A0}\npop.v.v self.w\nexit.i";
    // The constructor does `what` for the first literal (of 3) alone, then `rest`.
    auto firstOnly = [](const std::string& what, const std::string& rest) {
        return "push.v arg.#{A0}\npush.d 3\nconv.d.v\nset.v.v eq\nbf rest\n" + what + "rest:\n" + rest;
    };
    const struct {
        const char* what;
        std::string caller, constructor;
        const char* shows;  // in the builtin's outcome: the case does what it says
    } cases[] = {
        {"one field", literal + "ret.v", stores + "exit.i", "v=3"},
        {"its own value ignored", literal + "ret.v", stores + "push.d 7\nconv.d.v\nret.v", "v=3"},
        {"a local", literal + "ret.v",
         "push.v arg.#{A0}\npush.d 2\nconv.d.v\nmul.v.v\npop.v.v local.t\npushl.v local.t\npop.v.v self.v\n" + depth +
             "exit.i",
         "v=6"},
        {"a literal inside", literal + "ret.v", inner + stores + "exit.i", "inner={f2 statics of f2 w=5}"},
        {"a parent constructor", literal + "ret.v", "push.v arg.#{A0}\ncall 100002 1\npopz.v\n" + stores + "exit.i",
         "w=3"},
        {"its call stack", literal + "ret.v", "call {debug_get_callstack} 0\npop.v.v self.v\n" + depth + "exit.i",
         "v=[ \"debug_get_callstack\",\"@@NewKVLObject@@\","},
        {"raising", literal + "ret.v", depth + "call {test_raise} 0\npopz.v\nexit.i",
         "message=deep failure script=f1 longMessage=ERROR in action number 1\nof <undefined> for object <undefined>:\n"
         "deep failure\nat f1\n line=0 stacktrace=[ \"test_raise\",\"@@NewKVLObject@@\" ]"},
        {"raising in the caller's try", tryOpen + literal + tryClose,
         firstOnly("call {test_raise} 0\npopz.v\n", stores), "v={ZZKVLException"},
        {"throwing to the caller's catch", tryOpen + literal + tryClose,
         firstOnly("push.s \"thrown\"\nconv.s.v\ncall {@@throw@@} 1\npopz.v\n", stores), "v=thrown"},
        {"the call stack after a catch", tryOpen + literal + tryClose,
         firstOnly("push.s \"thrown\"\nconv.s.v\ncall {@@throw@@} 1\npopz.v\n",
                   "call {debug_get_callstack} 0\npop.v.v self.v\n" + depth + "exit.i"),
         "v=[ \"debug_get_callstack\",\"@@NewKVLObject@@\","},
        // Between two literals of f1 its global is given f2's method (made by
        // a literal of f2), then given back: the second literal runs f2.
        // Between two literals of f1 its global is given f2's method (made by
        // a literal of f2), then given back: the second literal runs f2's.
        {"its global replaced between two literals",
         "push.d 5\nconv.d.v\npush.i 100002\nconv.i.v\ncall {@@NewKVLObject@@} 2\npopz.v\n" + literal +
             "popz.v\npush.v global.f1\npush.v global.f2\npop.v.v global.f1\n" + literal +
             "pop.v.v local.made\npop.v.v global.f1\n" + literal + "popz.v\npushl.v local.made\nret.v",
         stores + "exit.i", "statics of f2"},
        // The collection frees what the last run left in the pool's way; the
        // literals after it take structs from the pool.
        {"a young collection, then more literals", literal + "ret.v",
         "call {test_collect} 0\npopz.v\n" + inner + inner + stores + "exit.i", "inner={f2 statics of f2 w=5}"},
    };
    ErrorServices services{};
    services.interpretedCode = VM_CurrentPosition;
    Error_SetServices(services);
    Error_SetThrowing(true);
    // A struct that holds itself (a struct reused while still held) shows as "{cycle}".
    std::vector<const ZZObjectBase*> open;
    std::function<std::string(const RValue&)> describe = [&](const RValue& v) -> std::string {
        if (RValue_GetKind(&v) != KIND_OBJECT || !v.obj) return TextOf(v);
        const ZZObjectBase* o = v.obj;
        if (std::find(open.begin(), open.end(), o) != open.end()) return "{cycle}";
        open.push_back(o);
        std::string text = std::string("{") + (o->className ? o->className : "?");
        if (o->prototype) text += std::string(" statics of ") + (o->prototype->className ? o->prototype->className : "?");
        for (const char* name : {"v", "w", "inner", "message", "script", "longMessage", "line", "stacktrace"})
            if (const RValue* f = o->FindVarByName(name)) text += std::string(" ") + name + "=" + describe(*f);
        open.pop_back();
        return text + "}";
    };
    double depthSeen = 0;
    auto outcome = [&] {
        std::string out;
        ScriptStackFrame* const head = g_StackTraceHead;
        depthSeen = 0;
        try {
            RValue three = Real(3);
            HeldValue r = Run(0, nullptr, nullptr, {three});
            depthSeen = RValue_GetKind(&r) == KIND_OBJECT ? Var(r.obj, "depth") : -1;
            out = "returned " + describe(r);
        } catch (const ZZKVLException& ex) {
            out = "raised " + describe(ex.value);
        }
        EXPECT_EQ(g_VMCurrentFrame, nullptr);
        EXPECT_EQ(g_StackTraceHead, head);
        EXPECT_EQ(g_PendingNewCounter, 0);
        return out;
    };
    const bool saved = VMFast::g_VMFuse;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Build({{c.caller, 1}, {c.constructor, 1, 4, true}, {parent, 1, 4, true}}));
        std::string results[2];
        double depths[2] = {};
        // Twice each: the first literal names the constructor as a global.
        for (int fuse = 0; fuse < 2; ++fuse) {
            VMFast::g_VMFuse = fuse == 1;
            for (int run = 0; run < 2; ++run) results[fuse] = outcome();
            depths[fuse] = depthSeen;
        }
        VMFast::g_VMFuse = saved;
        EXPECT_NE(results[0].find(c.shows), std::string::npos) << results[0];
        EXPECT_EQ(results[1], results[0]);
        // The inline loop ran the constructor in the caller's frame.
        if (depths[0] > 0) {
            EXPECT_EQ(depths[0], 2);
            EXPECT_EQ(depths[1], 1);
        }
        WadFixture::Reset();
    }
    VMFast::g_VMFuse = saved;
}

// An interpreter error inside a constructor the inline loop runs stops the
// frame with the constructor's level open: its report names the constructor,
// and the level's records and counter go with the frame.
TEST_F(VMProgram, AnInterpreterErrorInsideAStructLiteralsConstructorLeavesNothingBehind) {
    ASSERT_TRUE(Build({{"push.v arg.#{A0}\npush.i 100001\nconv.i.v\ncall {@@NewKVLObject@@} 2\nret.v", 1},
                       {"call {test_stop} 0\npopz.v\nexit.i", 1, 4, true}}));
    const bool saved = VMFast::g_VMFuse;
    std::string reports[2];
    for (int fuse = 0; fuse < 2; ++fuse) {
        VMFast::g_VMFuse = fuse == 1;
        ScriptStackFrame* const head = g_StackTraceHead;
        for (int run = 0; run < 2; ++run) {
            Error_ClearPending();
            RValue three = Real(3);
            Run(0, nullptr, nullptr, {three});
            reports[fuse] = LastError();
        }
        EXPECT_EQ(g_StackTraceHead, head);
        EXPECT_EQ(g_PendingNewCounter, 0);
        EXPECT_EQ(g_VMCurrentFrame, nullptr);
    }
    VMFast::g_VMFuse = saved;
    EXPECT_NE(reports[0].find("stopped by a builtin"), std::string::npos) << reports[0];
    EXPECT_EQ(reports[1], reports[0]);
}

