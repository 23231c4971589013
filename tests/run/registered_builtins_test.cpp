// Bytecode in a data file reaching builtins by name: the file is built with
// wadkit's assembler (where "@" before a name marks a function reference, so
// "@@@string@@" names "@@string@@"), loaded by the real loader with the registration start-up
// installs (InitKVLFunctions at the header, the hooks of Runner_InstallHooks),
// so a builtin that is not registered fails the load ("Unable to find
// function"). Each program then runs through Script_Perform with the
// arguments it is given, and what the builtin did is checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "asm.h"
#include "runner/code/code.h"
#include "runner/code/code_runner.h"
#include "runner/code/methods.h"
#include "runner/room/room.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/run/frame_loop.h"
#include "runner/run/main_entry.h"
#include "runner/run/process.h"
#include "runner/run/run_state.h"
#include "runner/sprite/sprite.h"
#include "runner/vm/vm.h"
#include "runner/world/instance.h"
#include "support/runtime_state.h"
#include "support/value_text.h"
#include "support/values.h"
#include "support/wad_fixture.h"

namespace {

// Test builtins the programs call beside the registered ones.
void TestUnset(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_InitUnset(&result); }

int32_t g_invokeResult = -1;
// Invokes its argument, a method, with no arguments and records what
// Method_InvokeObject answered.
void TestInvoke(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 1 || RValue_GetKind(&args[0]) != KIND_OBJECT) return;
    g_invokeResult = Method_InvokeObject(reinterpret_cast<ZZObjectBase*>(self), reinterpret_cast<ZZObjectBase*>(other),
                                         &result, static_cast<CScriptRef*>(args[0].obj), 0, nullptr);
}

struct Program {
    std::string text;
    uint16_t args = 0;
    uint8_t flags = 0;
};

class RegisteredBuiltins : public WadFixture {
protected:
    void SetUp() override {
        WadFixture::SetUp();
        RuntimeState_Reset();
        World();
        Runner_InstallHooks();
        BuiltinVar_InstallFamilies();
        BuiltinVar_Init();
        RunState_Reset();
        g_invokeResult = -1;
    }
    void TearDown() override {
        Error_SetThrowing(false);
        Room_SetCurrent(nullptr, -1);
        delete room_;
        Timing_SetSchedulerResolution(0);
        Runner_SetReleaseMode(true);
        World();
        RuntimeState_Reset();
        RunState_Reset();
        WadFixture::TearDown();
    }
    static void World() {
        Room_FreeAll();
        Instance_ResetAll();
        Sprite_FreeAll();
        VM_Reset();
    }

    // "%label%" in an operand stands for the label's byte offset.
    static AsmProgram Assemble(CWadWriter& w, const std::string& text) {
        auto substitute = [&](const AsmProgram* labelled) {
            std::string out;
            size_t from = 0;
            for (size_t at; (at = text.find('%', from)) != std::string::npos;) {
                const size_t end = text.find('%', at + 1);
                out.append(text, from, at - from);
                std::string offset = "0";
                if (labelled) {
                    const auto it = labelled->labels.find(text.substr(at + 1, end - at - 1));
                    if (it != labelled->labels.end()) offset = std::to_string(it->second);
                }
                out += offset;
                from = end + 1;
            }
            return out + text.substr(from);
        };
        const AsmProgram first = Asm_Assemble(substitute(nullptr), Asm_WriterOptions(w));
        return Asm_Assemble(substitute(&first), Asm_WriterOptions(w));
    }

    // One script per program (f0, f1, ...), rooms r0..r2 in that order; loads
    // it with start-up's registration and prepares the scripts.
    bool Build(const std::vector<Program>& programs) {
        CWadWriter w;
        WadHeader h;
        h.rooms = {0, 1, 2};
        w.AddHeader(h);
        std::vector<WadVariable> vars;
        std::vector<WadFunction> funcs;
        std::vector<WadCodeEntry> entries;
        std::vector<WadScript> scripts;
        for (size_t i = 0; i < programs.size(); ++i) {
            const AsmProgram p = Assemble(w, programs[i].text);
            char name[32];
            std::snprintf(name, sizeof name, "f%zu", i);
            WadCodeEntry e{name, Asm_AddBlob(w, p, vars, funcs), 4, programs[i].args};
            e.flags = programs[i].flags;
            entries.push_back(e);
            scripts.push_back({false, name, uint32_t(i), false});
        }
        w.AddCode(entries);
        w.AddScripts(scripts);
        WadVariables vv;
        vv.vars = vars;
        w.AddVariables(vv);
        w.AddFunctions(funcs);
        std::vector<WadRoom> rooms(3);
        for (size_t i = 0; i < rooms.size(); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "r%zu", i);
            rooms[i].name = name;
        }
        w.AddRooms(rooms);
        image_ = w.Build().bytes;
        Wad_SetLoadSteps({.registerBuiltins = true});
        if (!LoadFirst(image_)) {
            ADD_FAILURE() << Wad_LastError();
            return false;
        }
        Function_Add("test_unset", TestUnset, 0, 0);
        Function_Add("test_invoke", TestInvoke, 1, 0);
        if (!LoadGameData()) {
            ADD_FAILURE() << Wad_LastError();
            return false;
        }
        RuntimeState_MakeGlobals();
        Script_SetRuntimeHooks({Run_GameEnding});
        if (!Script_Prepare()) return false;
        room_ = new CRoom();
        Room_SetCurrent(room_, 1);
        return true;
    }

    // Runs script i with self, other and the arguments; the result is what it returned.
    static HeldValue Run(int32_t i, ZZObjectBase* self = nullptr, std::vector<RValue> args = {}) {
        HeldValue result;
        RValue_InitUnset(&result);
        EXPECT_TRUE(Script_Perform(CALLABLE_SCRIPT_BASE + i, reinterpret_cast<CInstance*>(self),
                                   reinterpret_cast<CInstance*>(self), int32_t(args.size()), &result, args.data()));
        return result;
    }

    CInstance* Make(float x, float y, int32_t sprite = -1) {
        CInstance* i = room_->CreateInstance(x, y, -1);
        i->flags |= INSTANCE_FLAG_CREATED;
        if (sprite >= 0) i->SetSpriteIndex(sprite);
        return i;
    }
    // A 32 x 16 sprite whose collision box covers it, origin at its top-left.
    static int32_t AddSprite() {
        auto* s = new CSprite();
        s->width = 32;
        s->height = 16;
        s->bboxRight = 31;
        s->bboxBottom = 15;
        s->numFrames = 1;
        return Sprite_Add(s);
    }
    static std::string LastError() { return Error_GetLastErrorText() ? Error_GetLastErrorText() : ""; }

    std::vector<uint8_t> image_;
    CRoom* room_ = nullptr;
};

ZZObjectBase* StructOf(const RValue& v) { return RValue_GetKind(&v) == KIND_OBJECT ? v.obj : nullptr; }
ZZObjectBase* NewPlainStruct() {
    ZZObjectBase* s;
    JS_NewStruct(&s);
    return s;
}

// ---- game control and the room order ------------------------------------------------------------------

TEST_F(RegisteredBuiltins, GameControlAndTheRoomOrderSetThePendingChange) {
    struct Case {
        const char* text;
        int32_t current;  // the current room's number
        int32_t code;     // the pending room-change code afterwards
        const char* error;
    } cases[] = {
        {"call game_restart 0\npopz.v", 1, kRoomChange_Restart, ""},
        {"call room_goto_next 0\npopz.v", 1, 2, ""},
        {"call room_goto_previous 0\npopz.v", 1, 0, ""},
        {"call room_goto_next 0\npopz.v", 2, kRoomChange_Abort, "Moving to next room after the last room."},
        {"call room_goto_previous 0\npopz.v", 0, kRoomChange_Abort, "Moving to previous room before the first room."},
    };
    std::vector<Program> programs;
    for (const Case& c : cases) programs.push_back({c.text});
    ASSERT_TRUE(Build(programs));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        Error_ClearPending();
        Error_SetLastErrorText("");
        RoomChangeCode = kRoomChange_None;
        Room_SetCurrent(room_, cases[i].current);
        Run(int32_t(i));
        EXPECT_EQ(RoomChangeCode, cases[i].code);
        EXPECT_NE(LastError().find(cases[i].error), std::string::npos) << LastError();
    }
}

// ---- motion, point tests and the bounding box -------------------------------------------------------------

TEST_F(RegisteredBuiltins, MoveSnapPositionEmptyAndTheBoundingBox) {
    ASSERT_TRUE(Build({
        {"push.d 10\nconv.d.v\npush.d 10\nconv.d.v\ncall move_snap 2\npopz.v"},
        // position_empty(argument1, argument0): the last argument is pushed first.
        {"push.v builtin.argument1\npush.v builtin.argument0\ncall position_empty 2\nret.v"},
        {"pushb.v builtin.bbox_bottom\npushb.v builtin.bbox_right\npushb.v builtin.bbox_top\npushb.v "
         "builtin.bbox_left\n"
         "call @@@NewKVLArray@@ 4\nret.v"},
    }));
    CInstance* walker = Make(13, 27);
    Run(0, walker);
    EXPECT_EQ(walker->x, 10);
    EXPECT_EQ(walker->y, 30);
    // Halves go to the even multiple.
    walker->SetPosition(15, 25);
    Run(0, walker);
    EXPECT_EQ(walker->x, 20);
    EXPECT_EQ(walker->y, 20);

    const int32_t sprite = AddSprite();
    CInstance* block = Make(100, 50, sprite);
    const struct {
        double x, y;
        bool empty;
    } points[] = {{100, 50, false}, {131, 65, false}, {132, 50, true}, {99, 50, true}, {110, 66, true}};
    for (const auto& p : points) {
        HeldValue r = Run(1, block, {Real(p.x), Real(p.y)});
        // Like every test of the game-world family: a number, 0 or 1.
        EXPECT_EQ(RValue_GetKind(&r), uint32_t(KIND_REAL)) << p.x << "," << p.y;
        EXPECT_EQ(RValue_ToBool(&r), p.empty) << p.x << "," << p.y;
    }

    // bbox_left, top, right, bottom: the mask box placed (right and bottom
    // exclusive, fractions kept), recomputed after a move.
    EXPECT_EQ(TextOf(Run(2, block)), "[ 100,50,132,66 ]");
    block->SetPosition(10.5f, 20);
    block->image_xscale = 2;
    block->MarkBBoxDirty();
    EXPECT_EQ(TextOf(Run(2, block)), "[ 10.50,20,74.50,36 ]");
    // Without a sprite the box is the position itself.
    EXPECT_EQ(TextOf(Run(2, Make(7.5f, 3))), "[ 7.50,3,7.50,3 ]");
}

// ---- process services --------------------------------------------------------------------------------

TEST_F(RegisteredBuiltins, ProcessServicesAnswerThroughTheirBuiltins) {
    ASSERT_TRUE(Build({
        {"call display_get_frequency 0\nret.v"},
        {"call scheduler_resolution_get 0\nret.v"},
        {"push.v builtin.argument0\ncall kvl_release_mode 1\npopz.v"},
    }));
    HeldValue hz = Run(0);
    EXPECT_EQ(RValue_GetKind(&hz), uint32_t(KIND_REAL));
    EXPECT_GE(hz.real, 0.0);

    EXPECT_EQ(RealOf(Run(1)), -1);
    Timing_SetSchedulerResolution(2);
    EXPECT_EQ(RealOf(Run(1)), 2);

    EXPECT_TRUE(Runner_DebugChecks());
    Run(2, nullptr, {Real(1)});
    EXPECT_FALSE(Runner_DebugChecks());
    Run(2, nullptr, {Real(0.4)});
    EXPECT_TRUE(Runner_DebugChecks());
}

// ---- strings, instances by target and statics -----------------------------------------------------------

TEST_F(RegisteredBuiltins, StringFormatsItsPlaceholders) {
    ASSERT_TRUE(Build({
        {"push.s \"two\"\nconv.s.v\npush.d 1\nconv.d.v\npush.s \"{0} and {1}, {0}\"\nconv.s.v\n"
         "call @@@string@@ 3\nret.v"},
        {"push.d 2.5\nconv.d.v\ncall @@@string@@ 1\nret.v"},
    }));
    EXPECT_EQ(TextOf(Run(0)), "1 and two, 1");
    HeldValue text = Run(1);
    EXPECT_EQ(RValue_GetKind(&text), uint32_t(KIND_STRING));
    EXPECT_EQ(TextOf(text), "2.50");

    // The compiled-code entry reaches the same builtin.
    RValue value = Real(7);
    RValue* args[] = {&value};
    HeldValue r;
    RValue_InitUnset(&r);
    String_FromValues(nullptr, nullptr, r, 1, args);
    EXPECT_EQ(TextOf(r), "7");
}

TEST_F(RegisteredBuiltins, GetInstanceAndMethodTargets) {
    ASSERT_TRUE(Build({
        {"push.v builtin.argument0\ncall @@@GetInstance@@ 1\nret.v"},
        // method(argument0, script 0)
        {"push.i 100000\nconv.i.v\npush.v builtin.argument0\ncall method 2\nret.v"},
    }));
    // The room's first instance is destroyed: the first live one answers.
    CInstance* gone = Make(0, 0);
    gone->flags |= INSTANCE_FLAG_DESTROYED;
    CInstance* first = Make(0, 0);
    Make(0, 0);
    ZZObjectBase* self = NewPlainStruct();
    const struct {
        int32_t target;
        ZZObjectBase* expected;
    } cases[] = {{-1, self}, {-3, first}, {-4, nullptr}, {-5, GC_GetGlobalObject()}, {-7, nullptr}};
    for (const auto& c : cases) {
        HeldValue r = Run(0, self, {Real(c.target)});
        EXPECT_EQ(RValue_GetKind(&r), uint32_t(KIND_OBJECT)) << c.target;
        EXPECT_EQ(r.obj, c.expected) << c.target;
    }
    for (const auto& c : cases) {
        if (!c.expected) continue;
        HeldValue m = Run(1, self, {Real(c.target)});
        ASSERT_TRUE(StructOf(m) && ZZObjectBase::IsMethod(m.obj)) << c.target;
        const RValue& bound = static_cast<CScriptRef*>(m.obj)->boundSelf;
        EXPECT_EQ(bound.obj, c.expected) << c.target;
    }
    Error_ClearPending();
    Run(1, self, {Real(-4)});
    EXPECT_NE(LastError().find("Unable to find instance for id -4"), std::string::npos) << LastError();
}

TEST_F(RegisteredBuiltins, StaticsLinksOfConstructors) {
    const char* copy = "push.v builtin.argument0\ncall @@@CopyStatic@@ 1\npopz.v";
    ASSERT_TRUE(Build({{copy}, {copy}, {"call @@@SetStatic@@ 0\npopz.v"}}));
    ZZObjectBase* made = NewPlainStruct();
    Run(2, made);
    CCode* setter = Script_GetByIndex(2)->code;
    ASSERT_NE(setter->statics, nullptr);
    EXPECT_EQ(made->prototype, setter->statics);
    EXPECT_STREQ(setter->statics->className, "f2");
    EXPECT_EQ(Script_GetByIndex(2)->statics, setter->statics);

    // By script id or by index.
    CCode* base = Script_GetByIndex(0)->code;
    CCode* derived = Script_GetByIndex(1)->code;
    for (double n : {100000.0, 0.0}) {
        Run(1, nullptr, {Real(n)});
        ASSERT_NE(derived->statics, nullptr);
        ASSERT_NE(base->statics, nullptr);
        EXPECT_EQ(derived->statics->prototype, base->statics) << n;
    }
    // A link back to itself, or one closing a loop through the other, is not made.
    Run(1, nullptr, {Real(1)});
    EXPECT_EQ(derived->statics->prototype, base->statics);
    ZZObjectBase* before = base->statics->prototype;
    Run(0, nullptr, {Real(1)});
    EXPECT_EQ(base->statics->prototype, before);
}

// ---- ReferenceError -------------------------------------------------------------------------------------

// Each program runs its body inside a try whose catch returns what was thrown.
std::string Caught(const char* body) {
    return std::string(R"(
        pushi -1
        conv.i.v
        push.i %catch%
        conv.i.v
        call @@@try_hook@@ 2
        popz.v
    )") + body +
           R"(
        call @@@try_unhook@@ 0
        popz.v
        push.s "nothing thrown"
        conv.s.v
        ret.v
    catch:
        call @@@finish_catch@@ 0
        popz.v
        ret.v
    )";
}

TEST_F(RegisteredBuiltins, UnsetValuesThrowAReferenceErrorThatACatchTakes) {
    const struct {
        const char* body;
        const char* message;
    } cases[] = {
        {"call test_unset 0\npopz.v", "DoPopNull : Could not find variable"},
        // A pop in delete mode (value type 8) through an unset stack target.
        {"call test_unset 0\npop.v.~ target.hp\npopz.v", "Cannot find variable to delete"},
        {"call test_unset 0\ncall @@@new@@ 1\npopz.v", "Trying to find a constructor which does not exist"},
        {"call test_unset 0\ncall @@@NewKVLObject@@ 1\npopz.v", "Trying to find a constructor which does not exist"},
        // @@instanceof@@ (right, left): the left side is pushed first.
        {"call test_unset 0\ncall @@@Null@@ 0\ncall @@@instanceof@@ 2\npopz.v", "lhs of instanceof does not exist"},
        {"call @@@Null@@ 0\ncall test_unset 0\ncall @@@instanceof@@ 2\npopz.v", "rhs of instanceof does not exist"},
    };
    std::vector<Program> programs;
    for (const auto& c : cases) programs.push_back({Caught(c.body)});
    programs.push_back({"call test_unset 0\npopz.v\npush.d 1\nconv.d.v\nret.v"});
    ASSERT_TRUE(Build(programs));
    Error_SetThrowing(true);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].body);
        HeldValue r;
        try {
            r = Run(int32_t(i));
        } catch (const ZZKVLException& e) {
            ADD_FAILURE() << TextOf(*e.value.obj->FindVarByName("message"));
            continue;
        }
        ZZObjectBase* error = StructOf(r);
        ASSERT_NE(error, nullptr) << TextOf(r);
        EXPECT_STREQ(error->className, "Error");
        EXPECT_EQ(error->prototype, JS_GetErrorPrototype());
        EXPECT_EQ(TextOf(*error->FindVarByName("name")), "ReferenceError");
        EXPECT_EQ(TextOf(*error->FindVarByName("message")), cases[i].message);
        EXPECT_EQ(TextOf(*error->FindVarByName("callstack")), "");
        const RValue* holder = error->FindSlot(0);
        ASSERT_TRUE(holder && StructOf(*holder));
        const RValue* constructor = holder->obj->FindVarByName("constructor");
        ASSERT_NE(constructor, nullptr);
        EXPECT_EQ(constructor->obj, error);
    }
    // Without a catch it leaves the interpreter as a runtime error.
    std::string message;
    try {
        Run(int32_t(std::size(cases)));
    } catch (const ZZKVLException& e) {
        message = TextOf(*e.value.obj->FindVarByName("message"));
    }
    EXPECT_NE(message.find("Unable to find a handler for exception"), std::string::npos) << message;
    EXPECT_NE(message.find("ReferenceError"), std::string::npos) << message;
}

// ---- script calls and method invocation -------------------------------------------------------------------

TEST_F(RegisteredBuiltins, AScriptRunsWithTheArgumentsItIsGiven) {
    ASSERT_TRUE(Build({{"push.v builtin.argument0\npush.v builtin.argument1\nsub.v.v\nret.v", 2}}));
    // The caller's own arguments are current while it calls.
    RValue callers[2] = {Real(1000), Real(1)};
    g_CurrentArguments = {2, callers};
    EXPECT_EQ(RealOf(Run(0, nullptr, {Real(50), Real(8)})), 42);
    EXPECT_EQ(g_CurrentArguments.values, callers);
    EXPECT_EQ(g_CurrentArguments.count, 2);
    g_CurrentArguments = {0, nullptr};
}

TEST_F(RegisteredBuiltins, InvokedBytecodeMethodsPadTheirArgumentsAndFreeTheirLocals) {
    ASSERT_TRUE(Build({
        {"push.v builtin.argument_count\nret.v"},
        {"push.s \"boom\"\nconv.s.v\ncall @@@throw@@ 1\npopz.v\nexit"},
        {Caught("push.v builtin.argument0\ncall test_invoke 1\npopz.v")},
        // Codes that keep their locals: one reading its arguments object, one
        // whose locals stay with the caller.
        {"push.v builtin.argument_count\nret.v", 0, 1},
        {"push.v builtin.argument_count\nret.v", 0, 2},
    }));
    auto method = [](int32_t script) {
        RValue call[2] = {Kind(KIND_UNDEFINED), Real(CALLABLE_SCRIPT_BASE + script)};
        HeldValue made;
        RValue_InitUnset(&made);
        F_Method(made, nullptr, nullptr, 2, call);
        return made;
    };
    HeldValue counting = method(0);
    auto* m = static_cast<CScriptRef*>(counting.obj);
    // The method's length pads the call with undefined values.
    m->AddRealByName("length", 3);
    RValue one = Real(1);
    HeldValue r;
    RValue_InitUnset(&r);
    const int32_t pooled = StructPool_Count(OBJECT_KIND_STRUCT);
    EXPECT_EQ(Method_InvokeObject(nullptr, nullptr, &r, m, 1, &one), 0);
    EXPECT_EQ(RealOf(r), 3);
    // The locals went back to their pool; a code that keeps them leaves them be.
    EXPECT_EQ(StructPool_Count(OBJECT_KIND_STRUCT), pooled + 1);
    // A length no declared argument count reaches pads only as far as one can.
    m->AddRealByName("length", 1e9);
    RValue_Release(&r);
    RValue_InitUnset(&r);
    Method_InvokeObject(nullptr, nullptr, &r, m, 1, &one);
    EXPECT_EQ(RealOf(r), 0x1FFF);
    m->AddRealByName("length", 3);
    for (int32_t keeps : {4, 3}) {
        HeldValue keeping = method(keeps);
        RValue_Release(&r);
        RValue_InitUnset(&r);
        Method_InvokeObject(nullptr, nullptr, &r, m, 1, &one);  // puts a struct in the pool
        const int32_t before = StructPool_Count(OBJECT_KIND_STRUCT);
        ASSERT_GT(before, 0);
        RValue_Release(&r);
        RValue_InitUnset(&r);
        Method_InvokeObject(nullptr, nullptr, &r, static_cast<CScriptRef*>(keeping.obj), 1, &one);
        EXPECT_EQ(RealOf(r), 1);
        // The one that only keeps its locals took one struct from the pool and left it out.
        if (keeps == 4) {
            EXPECT_EQ(StructPool_Count(OBJECT_KIND_STRUCT), before - 1);
        }
    }

    // A throw inside the method that an interpreted catch outside takes: the
    // invocation reports 2 and the catch receives the value.
    HeldValue thrower = method(1);
    HeldValue caught = Run(2, nullptr, {thrower});
    EXPECT_EQ(g_invokeResult, 2);
    EXPECT_EQ(TextOf(caught), "boom");
}

}  // namespace
