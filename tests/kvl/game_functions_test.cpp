// Three functions of the kinds the game is made of, written with kvl next to
// their script: a with-statement over instances writing variables of other
// objects, a constructor with a struct literal and a bound method, and string
// and array work through builtins. Each runs against a small world, and the
// layer's own promises are checked on the way: what a bool stores, arguments
// that belong to the callee, literals and constructors that leak nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kvl/kvl.h"
#include "kvl/raw.h"
#include "runner/base/memory.h"
#include "runner/builtins/type_functions.h"
#include "runner/code/args.h"
#include "runner/code/methods.h"
#include "runner/code/scripts.h"
#include "runner/core/gc.h"
#include "runner/core/variables.h"
#include "runner/world/struct_functions.h"
#include "runner/world/variable_access.h"
#include "support/value_text.h"
#include "world/world_fixture.h"

namespace {

// ---- the game's references (bound by the fixture as the loader would) -----------------------

enum : int32_t { kObjStep = 1, kObjInput = 2, kObjTutorial = 3 };

CodeLinkVarRef v_active{"active", -1}, v_text{"text", -1}, v_message{"message", -1}, v_shown{"shown", -1},
    v_waiting_console{"waiting_console", -1}, v_name{"name", -1}, v_lines{"lines", -1}, v_style{"style", -1},
    v_colour{"colour", -1}, v_size{"size", -1}, v_index{"index", -1}, v_next{"next", -1}, v_width{"width", -1},
    v_grow{"grow", -1};
CodeLinkVarRef r_Dialogue{"kvl_Script_Dialogue", -1}, r_Failing{"kvl_Script_Failing", -1};
CodeLinkBuiltinRef b_array_length{"test_array_length", 0}, b_array_push{"test_array_push", 0},
    b_string_upper{"test_string_upper", 0}, b_string_length{"test_string_length", 0},
    b_string_join{"test_string_join", 0};

// Each is written as the game's functions are: one statement per line, each
// starting with its script line (`f.Line(n), ...`), so that an error inside
// reports the script's line, and the function stays within 1.5 times its
// script's lines (12 for 10, 15 for 10, 10 for 8).

// ---- 1. with over instances, variables of other objects ----------------------------------------
// function tutorial_advance() {
//     with (obj_step) {
//         if (active) {
//             obj_input.message = text;
//             active = false;
//             global.shown += 1;
//         }
//     }
//     obj_tutorial.waiting_console = -1;
// }
KVL_SCRIPT(kvl_Script_tutorial_advance) {
    kvl::Frame f(self, other, result);
    for (auto step : (f.Line(2), f.With(kObjStep))) {
        if (f.Line(3), f.Self(v_active)) {
            f.Line(4), f.Of(kObjInput, v_message) = f.Self(v_text);
            f.Line(5), f.Self(v_active) = false;
            f.Line(6), kvl::Global(v_shown) += 1;
        }
    }
    f.Line(9), f.Of(kObjTutorial, v_waiting_console) = -1;
    return f.Return();
}

// ---- 2. a constructor with a struct literal and a bound method -------------------------------------
// function Dialogue(_name, _lines) constructor {
//     name = _name;
//     lines = _lines;
//     style = { colour: c_white, size: 12 };
//     index = 0;
//     next = function() {
//         index += 1;
//         return lines[index - 1];
//     };
// }
KVL_SCRIPT(kvl_Script_Dialogue_next) {
    kvl::Frame f(self, other, result);
    f.Line(7), f.Self(v_index) += 1;
    return f.Line(8), f.Return(kvl::At(f.Self(v_lines), f.Self(v_index) - 1));
}
KVL_SCRIPT(kvl_Script_Dialogue) {
    kvl::Constructor<r_Dialogue> f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Line(2), f.Self(v_name) = args[0];
    f.Line(3), f.Self(v_lines) = args[1];
    f.Line(4), f.Self(v_style) = f.Struct(v_colour, 16777215, v_size, 12);
    f.Line(5), f.Self(v_index) = 0;
    f.Line(6), f.Self(v_next) = f.Method(kvl_Script_Dialogue_next);
    return f.Return();
}

// ---- 3. strings and arrays through builtins --------------------------------------------------------
// function shout_names(names) {
//     var out = [];
//     for (var i = 0; i < array_length(names); i++) {
//         var n = string_upper(names[i]);
//         if (string_length(n) > 3) array_push(out, n + "!");
//     }
//     return string_join(", ", out);
// }
KVL_SCRIPT(kvl_Script_shout_names) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value out = (f.Line(2), f.Array());
    for (kvl::Value i = 0; f.Line(3), i < f.Call(b_array_length, args[0]); ++i) {
        kvl::Value n = (f.Line(4), f.Call(b_string_upper, kvl::At(args[0], i)));
        if (f.Line(5), f.Call(b_string_length, n) > 3) f.Call(b_array_push, out, n + "!"_k);
    }
    return f.Line(7), f.Return(f.Call(b_string_join, ", "_k, out));
}

// ---- 4. a struct literal with a method ----------------------------------------------------------------
// function make_box(w) {
//     name = "caller";
//     return { name: "box", width: w, grow: function(by) { width += by; return name; } };
// }
KVL_SCRIPT(kvl_Script_make_box_grow) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(3), f.Self(v_width) += args[0];
    return f.Return(f.Self(v_name));
}
KVL_SCRIPT(kvl_Script_make_box) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(2), f.Self(v_name) = "caller"_k;
    return f.Line(3), f.Return(f.Struct(v_name, "box"_k, v_width, args[0], v_grow, f.Method(kvl_Script_make_box_grow)));
}
// The same literal given a method value made before it (var grow = function(by) {...};
// return { ..., grow: grow };): a value keeps the self it was made with.
KVL_SCRIPT(kvl_Script_make_box_from_value) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(2), f.Self(v_name) = "caller"_k;
    kvl::Value grow = f.Method(kvl_Script_make_box_grow);
    return f.Line(3), f.Return(f.Struct(v_name, "box"_k, v_width, args[0], v_grow, grow));
}

// ---- the layer's promises ----------------------------------------------------------------------------

// function rename(who) { who = "x"; return who; }: the argument is the callee's own.
KVL_SCRIPT(kvl_Script_rename) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    args[0] = "x"_k;
    return f.Return(args[0]);
}

// function echo(v) { return v; }
KVL_SCRIPT(kvl_Script_echo) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    return f.Return(args[0]);
}
// function echo_marked(v) { return echo(v + "!"); }: a temporary handed to a
// call, and a temporary returned.
KVL_SCRIPT(kvl_Script_echo_marked) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    return f.Return(f.Call(kvl_Script_echo, args[0] + "!"_k));
}
// function throw_back(v) { throw v; }
KVL_SCRIPT(kvl_Script_throw_back) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Throw(args[0]);
}

// function args_text2(a, b) / args_text10(a, ..., j): argument_count, then
// each parameter and passed argument as text; the last one read is then
// replaced by a string of the callee's own (released with the arguments).
std::string ArgsText(kvl::Args& args, int32_t declared) {
    const int32_t n = std::max(args.count().AsInt(), declared);
    std::string text = std::to_string(args.count().AsInt()) + ":";
    for (int32_t i = 0; i < n; ++i) text += " " + TextOf(kvl::raw::Get(args[i]));
    if (n > 0) args[n - 1] = kvl::String("own");
    return text;
}
KVL_SCRIPT(kvl_Script_args_text2) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    return f.Return(kvl::String(ArgsText(args, 2).c_str()));
}
KVL_SCRIPT(kvl_Script_args_text10) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 10);
    return f.Return(kvl::String(ArgsText(args, 10).c_str()));
}

// function shout_tenth(a, ..., j) { return string_upper(j); } (line 2)
KVL_SCRIPT(kvl_Script_shout_tenth) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 10);
    return f.Line(2), f.Return(f.Call(b_string_upper, args[9]));
}

// function label() { return "label"; }
KVL_SCRIPT(kvl_Script_label) {
    kvl::Frame f(self, other, result);
    return f.Return("label"_k);
}

// function Failing(...) constructor { throw "no"; }
KVL_SCRIPT(kvl_Script_Failing) {
    kvl::Constructor<r_Failing> f(self, other, result);
    kvl::Throw("no"_k);
}

// ---- the test's builtins ---------------------------------------------------------------------------

void ArrayLength(RValue& r, CInstance*, CInstance*, int, RValue* args) { RValue_InitReal(&r, RValue_ArrayLength(&args[0])); }
void ArrayPush(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Array_SetElement(&args[0], &args[1], nullptr, RValue_ArrayLength(&args[0]));
}
void StringUpper(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    if (RValue_GetKind(&args[0]) != KIND_STRING) {
        Error_Raise("string_upper: not a string");
        return;
    }
    std::string s = RValue_StringText(&args[0]);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    RValue_NewStringRef(&r, s.c_str());
}
void StringLength(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    RValue_InitReal(&r, double(std::string(RValue_StringText(&args[0])).size()));
}
void StringJoin(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    std::string s;
    for (int32_t i = 0; i < RValue_ArrayLength(&args[1]); ++i) {
        if (i) s += RValue_StringText(&args[0]);
        s += RValue_StringText(Array_ElementPtr(args[1].arr, i));
    }
    RValue_NewStringRef(&r, s.c_str());
}

class KvlGameFunctions : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        RuntimeState_MakeGlobals();
        RuntimeState_RegisterBuiltins();
        const struct {
            CodeLinkBuiltinRef* ref;
            KVLBuiltinFn fn;
        } builtins[] = {{&b_array_length, ArrayLength}, {&b_array_push, ArrayPush}, {&b_string_upper, StringUpper},
                        {&b_string_length, StringLength}, {&b_string_join, StringJoin}};
        for (const auto& b : builtins) {
            Function_Add(b.ref->name, b.fn, -1, 0);
            ASSERT_TRUE(Function_Find(b.ref->name, &b.ref->index));
        }
        for (CodeLinkVarRef* v : {&v_active, &v_text, &v_message, &v_shown, &v_waiting_console, &v_name, &v_lines,
                                  &v_style, &v_colour, &v_size, &v_index, &v_next, &v_width, &v_grow})
            v->id = Variable_FindOrAddId(v->name);
        Error_SetThrowing(true);
    }

    // A constructor as a method value (the game's scripts come from its data
    // file; these tests have none).
    static kvl::Value Constructor(KVLScriptFunction fn) {
        kvl::Value c = kvl::Method(fn);
        static_cast<CScriptRef*>(c.AsObject())->flags |= METHOD_FLAG_CONSTRUCTOR;
        return c;
    }

    static kvl::Value Run(KVLScriptFunction fn, std::vector<kvl::Value> args = {}) {
        std::vector<RValue*> argv;
        for (kvl::Value& a : args) argv.push_back(kvl::raw::Slot(a));
        kvl::Value r;
        fn(nullptr, nullptr, kvl::raw::Slot(r), int32_t(argv.size()), argv.data());
        return r;
    }
    static std::string Text(const kvl::Value& v) { return TextOf(kvl::raw::Get(v)); }
};

TEST_F(KvlGameFunctions, WithOverInstancesWritesOtherObjects) {
    AddObject(kObjStep, -1, "obj_step");
    AddObject(kObjInput, -1, "obj_input");
    AddObject(kObjTutorial, -1, "obj_tutorial");
    CInstance* waiting = Make(kObjStep);
    CInstance* done = Make(kObjStep);
    CInstance* input = Make(kObjInput);
    CInstance* tutorials[] = {Make(kObjTutorial), Make(kObjTutorial)};
    kvl::Field(waiting, v_active) = true;
    kvl::Field(waiting, v_text) = "Type the answer"_k;
    kvl::Field(done, v_active) = false;
    kvl::Global(v_shown) = 0;

    Run(kvl_Script_tutorial_advance);

    EXPECT_EQ(Text(kvl::Field(input, v_message)), "Type the answer");
    // `active = false` stores a bool, not the number 0.
    EXPECT_EQ(kvl::Value(kvl::Field(waiting, v_active)).Kind(), uint32_t(KIND_BOOL));
    EXPECT_FALSE(kvl::Field(waiting, v_active).AsBool());
    EXPECT_EQ(kvl::Global(v_shown).AsReal(), 1.0);
    for (CInstance* t : tutorials) EXPECT_EQ(kvl::Field(t, v_waiting_console).AsReal(), -1.0);
    EXPECT_EQ(g_StackTraceHead, nullptr);
}

TEST_F(KvlGameFunctions, AConstructorWithAStructLiteralAndABoundMethod) {
    kvl::Value self = kvl::NewStruct();
    kvl::Frame caller(self.AsObject(), nullptr, "kvl_Object_obj_story_Create_0");
    kvl::Value lines = caller.Array("Hello"_k, "Bye"_k);
    kvl::Value d = caller.New(Constructor(kvl_Script_Dialogue), "Mara"_k, lines);
    ASSERT_EQ(d.Kind(), uint32_t(KIND_OBJECT));
    EXPECT_EQ(Text(kvl::Field(d.AsObject(), v_name)), "Mara");
    kvl::Value style = kvl::Field(d.AsObject(), v_style);
    EXPECT_EQ(kvl::Field(style.AsObject(), v_colour).AsReal(), 16777215.0);
    EXPECT_EQ(kvl::Field(style.AsObject(), v_size).AsReal(), 12.0);
    // The method is bound to the new struct: each call moves its own index.
    kvl::Value next = kvl::Field(d.AsObject(), v_next);
    EXPECT_EQ(Text(caller.CallMethod(next)), "Hello");
    EXPECT_EQ(Text(caller.CallMethod(next)), "Bye");
    EXPECT_EQ(kvl::Field(d.AsObject(), v_index).AsReal(), 2.0);
    EXPECT_EQ(GCContextStack_Count(), 0);
}

TEST_F(KvlGameFunctions, StringsAndArraysThroughBuiltins) {
    kvl::Value self = kvl::NewStruct();
    kvl::Frame caller(self.AsObject(), nullptr, "kvl_Script_caller");
    kvl::Value names = caller.Array("ann"_k, "bertha"_k, "cy"_k, "dorian"_k);
    EXPECT_EQ(Text(Run(kvl_Script_shout_names, {names})), "BERTHA!, DORIAN!");
    EXPECT_EQ(Text(Run(kvl_Script_shout_names, {caller.Array()})), "");
}

TEST_F(KvlGameFunctions, ArgumentsAreTheCalleesOwn) {
    kvl::Value name = kvl::String("keep");
    kvl::Value renamed = Run(kvl_Script_rename, {name});
    EXPECT_EQ(Text(name), "keep");
    EXPECT_EQ(Text(renamed), "x");
    // More than fit inside the arguments object, none passed, and the caller's
    // string counted once more only while the callee holds it.
    std::vector<kvl::Value> many(12, kvl::Value(name));
    EXPECT_EQ(Text(Run(kvl_Script_rename, many)), "x");
    EXPECT_EQ(Text(Run(kvl_Script_rename)), "x");
    many.clear();
    EXPECT_EQ(RefString_GetRefCount(kvl::raw::Get(name).str), 1);
}

TEST_F(KvlGameFunctions, TemporariesHandedToCallsAndReturnedAreCountedOnce) {
    kvl::Value self = kvl::NewStruct();
    kvl::Frame caller(self.AsObject(), nullptr, "kvl_Script_caller");
    kvl::Value name = kvl::String("keep");
    const auto count = [](const kvl::Value& v) { return RefString_GetRefCount(kvl::raw::Get(v).str); };
    // A copy made for the call: the callee changes its own, the copy is
    // released when the call returns, and the caller's value stays as it was.
    EXPECT_EQ(Text(caller.Call(kvl_Script_rename, kvl::Value(name))), "x");
    EXPECT_EQ(Text(name), "keep");
    EXPECT_EQ(count(name), 1);
    {
        kvl::Value echoed = caller.Call(kvl_Script_echo, kvl::Value(name));
        EXPECT_EQ(count(name), 2);  // the result's count alone
    }
    EXPECT_EQ(count(name), 1);
    // Made inside a function, handed on and returned twice: one count, the result's.
    for (const kvl::Value& marked : {Run(kvl_Script_echo_marked, {name}), caller.Call(kvl_Script_echo_marked, name)}) {
        EXPECT_EQ(Text(marked), "keep!");
        EXPECT_EQ(count(marked), 1);
    }
    // A callee that throws: the temporary is released on the way out.
    try {
        caller.Call(kvl_Script_throw_back, kvl::Value(name));
        ADD_FAILURE() << "no exception";
    } catch (const kvl::Exception& e) {
        EXPECT_EQ(TextOf(e.value), "keep");
    }
    EXPECT_EQ(count(name), 1);
}

TEST_F(KvlGameFunctions, ArgumentCountsAroundWhatFitsInsideTheArgumentsObject) {
    // Eight live inside the arguments object, the rest are allocated.
    const struct {
        KVLScriptFunction fn;
        int passed;
        const char* expected;
    } cases[] = {
        {kvl_Script_args_text2, 0, "0: undefined undefined"},
        {kvl_Script_args_text2, 1, "1: s0 undefined"},
        {kvl_Script_args_text2, 2, "2: s0 s1"},
        {kvl_Script_args_text2, 8, "8: s0 s1 s2 s3 s4 s5 s6 s7"},
        {kvl_Script_args_text2, 9, "9: s0 s1 s2 s3 s4 s5 s6 s7 s8"},
        {kvl_Script_args_text2, 12, "12: s0 s1 s2 s3 s4 s5 s6 s7 s8 s9 s10 s11"},
        {kvl_Script_args_text10, 0, "0: undefined undefined undefined undefined undefined undefined undefined undefined "
                                    "undefined undefined"},
        {kvl_Script_args_text10, 9, "9: s0 s1 s2 s3 s4 s5 s6 s7 s8 undefined"},
        {kvl_Script_args_text10, 10, "10: s0 s1 s2 s3 s4 s5 s6 s7 s8 s9"},
        {kvl_Script_args_text10, 11, "11: s0 s1 s2 s3 s4 s5 s6 s7 s8 s9 s10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        std::vector<kvl::Value> args;
        for (int i = 0; i < c.passed; ++i) args.push_back(kvl::String(("s" + std::to_string(i)).c_str()));
        EXPECT_EQ(Text(Run(c.fn, args)), c.expected);
        // The callee's copies and its own string are gone; the caller's
        // strings are counted by the caller alone.
        for (const kvl::Value& a : args) EXPECT_EQ(RefString_GetRefCount(kvl::raw::Get(a).str), 1);
    }
    // Called from compiled code, declared and passed alike.
    kvl::Value self = kvl::NewStruct();
    kvl::Frame caller(self.AsObject(), nullptr, "kvl_Script_caller");
    EXPECT_EQ(Text(caller.Call(kvl_Script_args_text2, "a"_k, 2)), "2: a 2");
    EXPECT_EQ(Text(caller.Call(kvl_Script_args_text10, 1, 2, 3, 4, 5, 6, 7, 8, 9, "j"_k)), "10: 1 2 3 4 5 6 7 8 9 j");
}

// A script named in a call is reached through its direct entry (the first
// argument and the result in registers); through a function pointer the same
// call goes through the runtime's entry. Both give the same result, counts,
// errors and stack trace.
TEST_F(KvlGameFunctions, TheDirectEntryAnswersAsTheRuntimesEntry) {
    kvl::Value self = kvl::NewStruct();
    kvl::Frame caller(self.AsObject(), nullptr, "kvl_Script_caller");
    kvl::Value name = kvl::String("keep");
    const auto count = [](const kvl::Value& v) { return RefString_GetRefCount(kvl::raw::Get(v).str); };
    struct Entries {
        kvl::DirectEntry* direct;
        KVLScriptFunction runtime;
    };
    const auto entries = [](kvl::DirectEntry* direct, KVLScriptFunction runtime) { return Entries{direct, runtime}; };
    // Each case calls through whichever entry it is given.
    const struct {
        const char* what;
        Entries fn;
        std::function<kvl::Value(kvl::DirectEntry*)> direct;
        std::function<kvl::Value(KVLScriptFunction)> runtime;
    } cases[] = {
#define KVL_BOTH(body) [&](kvl::DirectEntry* fn) { return body; }, [&](KVLScriptFunction fn) { return body; }
        {"none passed", entries(kvl_Script_args_text2, kvl_Script_args_text2), KVL_BOTH(caller.Call(fn))},
        {"a real", entries(kvl_Script_args_text2, kvl_Script_args_text2), KVL_BOTH(caller.Call(fn, 1.5))},
        {"a named string", entries(kvl_Script_echo, kvl_Script_echo), KVL_BOTH(caller.Call(fn, name))},
        {"a temporary string", entries(kvl_Script_echo, kvl_Script_echo), KVL_BOTH(caller.Call(fn, kvl::Value(name)))},
        {"the callee's own argument replaced", entries(kvl_Script_rename, kvl_Script_rename),
         KVL_BOTH(caller.Call(fn, name))},
        {"as declared", entries(kvl_Script_args_text2, kvl_Script_args_text2),
         KVL_BOTH(caller.Call(fn, name, kvl::Value(name)))},
        {"more than declared", entries(kvl_Script_args_text2, kvl_Script_args_text2),
         KVL_BOTH(caller.Call(fn, name, 2, kvl::Value(name)))},
        {"past the arguments object", entries(kvl_Script_args_text10, kvl_Script_args_text10),
         KVL_BOTH(caller.Call(fn, 1, 2, 3, 4, 5, 6, 7, 8, name, kvl::Value(name), 11))},
        {"a temporary made and returned inside", entries(kvl_Script_echo_marked, kvl_Script_echo_marked),
         KVL_BOTH(caller.Call(fn, name))},
        {"a thrown value", entries(kvl_Script_throw_back, kvl_Script_throw_back),
         KVL_BOTH(caller.Call(fn, kvl::Value(name)))},
        {"an error in the callee", entries(kvl_Script_shout_tenth, kvl_Script_shout_tenth),
         KVL_BOTH(caller.Call(fn, "a"_k, 2, 3, 4, 5, 6, 7, 8, "i"_k, 10))},
#undef KVL_BOTH
    };
    // The result's text and its count, or what was thrown and the innermost
    // compiled function of the trace.
    const auto outcome = [&](const std::function<kvl::Value()>& run) {
        try {
            kvl::TryBlock block;
            kvl::Value r = run();
            std::string text = Text(r);
            if (r.Kind() == KIND_STRING) text += " (" + std::to_string(count(r)) + ")";
            return text;
        } catch (const kvl::Exception& e) {
            std::string text = "threw " + TextOf(e.value);
            const int32_t id = Variable_FindId("stacktrace");
            const RValue* trace = RValue_GetKind(&e.value) == KIND_OBJECT && id >= 0 ? e.value.obj->FindSlot(id) : nullptr;
            if (trace && RValue_ArrayLength(trace) > 0) text += " at " + TextOf(*Array_ElementPtr(trace->arr, 0));
            return text;
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string direct = outcome([&] { return c.direct(c.fn.direct); });
        EXPECT_EQ(count(name), 1);
        const std::string runtime = outcome([&] { return c.runtime(c.fn.runtime); });
        EXPECT_EQ(count(name), 1);
        EXPECT_EQ(direct, runtime);
        EXPECT_STREQ(g_StackTraceHead->name, "kvl_Script_caller");
        EXPECT_EQ(GCContextStack_Count(), 0);
    }
}

TEST_F(KvlGameFunctions, LiteralsAndFailingConstructorsLeakNothing) {
    Run(kvl_Script_label);  // the literal's record is made once, on first use
    kvl::Value failing = Constructor(kvl_Script_Failing);
    kvl::Value self = kvl::NewStruct();
    kvl::Frame caller(self.AsObject(), nullptr, "kvl_Script_caller");
    const auto tryNew = [&](int n) {
        std::vector<kvl::Value> args(size_t(n), kvl::Value(1));
        try {
            kvl::TryBlock block;
            if (n == 2) caller.New(failing, args[0], args[1]);
            else caller.New(failing, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
            ADD_FAILURE() << "the constructor threw nothing";
        } catch (const kvl::Exception& e) {
            EXPECT_EQ(TextOf(e.value), "no");
        }
    };
    tryNew(2);
    tryNew(10);
    [[maybe_unused]] const MemoryStatistics before = MemoryManager_GetStatistics();
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(Text(Run(kvl_Script_label)), "label");
        tryNew(i % 2 ? 2 : 10);
    }
    // The structs the failed constructors made come from the struct pools and
    // wait for the collector; where every request is a block of the C
    // allocator (sanitizer builds) they are blocks too, and the leak checker
    // at exit stands in for this count.
#ifndef KORVANE_SYSTEM_ALLOC
    EXPECT_EQ(MemoryManager_GetStatistics().blockCount, before.blockCount);
#endif
    EXPECT_EQ(GCContextStack_Count(), 0);
    EXPECT_EQ(g_PendingNewCounter, 0);
}

// Each of the three functions raises inside a statement that shares its line
// of code with others' markers: the stack trace names the script's line.
TEST_F(KvlGameFunctions, AnErrorReportsTheScriptLineOfItsStatement) {
    AddObject(kObjStep, -1, "obj_step");
    AddObject(kObjInput, -1, "obj_input");
    AddObject(kObjTutorial, -1, "obj_tutorial");
    kvl::Value self = kvl::NewStruct();
    kvl::Frame caller(self.AsObject(), nullptr, "kvl_Script_caller");
    const struct {
        const char* expected;
        std::function<void()> run;
    } cases[] = {
        // global.shown += 1 on a string
        {"kvl_Script_tutorial_advance (line 6)",
         [&] {
             Make(kObjInput);
             CInstance* step = Make(kObjStep);
             kvl::Field(step, v_active) = true;
             kvl::Field(step, v_text) = "Next"_k;
             kvl::Global(v_shown) = "many"_k;
             Run(kvl_Script_tutorial_advance);
         }},
        // next() once more than there are lines
        {"kvl_Script_Dialogue_next (line 8)",
         [&] {
             kvl::Value lines = caller.Array("Hello"_k);
             kvl::Value d = caller.New(Constructor(kvl_Script_Dialogue), "Mara"_k, lines);
             kvl::Value next = kvl::Field(d.AsObject(), v_next);
             caller.CallMethod(next);
             caller.CallMethod(next);
         }},
        // string_upper of a number
        {"kvl_Script_shout_names (line 4)", [&] { Run(kvl_Script_shout_names, {caller.Array("ann"_k, 5)}); }},
        // the same with arguments past what fits inside the arguments object
        {"kvl_Script_shout_tenth (line 2)",
         [&] { caller.Call(kvl_Script_shout_tenth, "a"_k, 2, 3, 4, 5, 6, 7, 8, "i"_k, 10, "k"_k); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        std::string innermost = "<no error>";
        try {
            kvl::TryBlock block;
            c.run();
        } catch (const kvl::Exception& e) {
            const int32_t id = Variable_FindId("stacktrace");
            const RValue* trace = RValue_GetKind(&e.value) == KIND_OBJECT && id >= 0 ? e.value.obj->FindSlot(id) : nullptr;
            ASSERT_NE(trace, nullptr);
            for (int32_t i = RValue_ArrayLength(trace) - 1; i >= 0; --i) {
                const std::string line = RValue_StringText(Array_ElementPtr(trace->arr, i));
                if (line.rfind("kvl_Script_caller", 0) != 0 && line.rfind("kvl_", 0) == 0) innermost = line;
            }
        }
        EXPECT_EQ(innermost, c.expected);
        // The unwound functions unlinked their records.
        ASSERT_NE(g_StackTraceHead, nullptr);
        EXPECT_STREQ(g_StackTraceHead->name, "kvl_Script_caller");
    }
}

TEST_F(KvlGameFunctions, AMethodWrittenInAStructLiteralIsTheNewStructs) {
    const struct {
        KVLScriptFunction make;
        const char* grownName;  // what grow() returns: self.name
        double boxWidth, callerWidth;
    } cases[] = {
        {kvl_Script_make_box, "box", 5, 10},                // function() {...} in the literal
        {kvl_Script_make_box_from_value, "caller", 3, 12},  // a method value made before it
    };
    for (const auto& c : cases) {
        kvl::Value self = kvl::NewStruct();
        kvl::Frame caller(self.AsObject(), nullptr, "kvl_Script_caller");
        caller.Self(v_width) = 10;
        kvl::Value box = caller.Call(c.make, 3);
        ASSERT_EQ(box.Kind(), uint32_t(KIND_OBJECT));
        EXPECT_EQ(Text(caller.CallMethod(kvl::Field(box.AsObject(), v_grow), 2)), c.grownName);
        EXPECT_EQ(kvl::Field(box.AsObject(), v_width).AsReal(), c.boxWidth);
        EXPECT_EQ(caller.Self(v_width).AsReal(), c.callerWidth);
        EXPECT_EQ(Text(caller.Self(v_name)), "caller");
    }
    EXPECT_EQ(GCContextStack_Count(), 0);
}

// A name composed as C++ text reads a struct as variable_struct_get reads it,
// and what a weak reference reaches is weak_ref_alive's and ref's answer,
// for each kind of member and of value.
TEST_F(KvlGameFunctions, ComposedNamesAndWeakReferencesReadAsTheirBuiltins) {
    CodeLinkBuiltinRef b_struct_get{"variable_struct_get", 0}, b_weak_create{"weak_ref_create", 0},
        b_weak_alive{"weak_ref_alive", 0};
    CodeLinkVarRef v_ref{"ref", -1}, v_hp{"hp", -1};
    for (auto family : {StructFunctions_Builtins(), TypeFunctions_Builtins()})
        for (const BuiltinFunctionEntry& e : family) Function_Add(e.name, e.function, e.argCount, 0);
    for (CodeLinkBuiltinRef* b : {&b_struct_get, &b_weak_create, &b_weak_alive})
        ASSERT_TRUE(Function_Find(b->name, &b->index));
    for (CodeLinkVarRef* v : {&v_ref, &v_hp}) v->id = Variable_FindOrAddId(v->name);
    // Kept across the collections below by the object container, as the
    // game's objects are.
    auto kept = [](kvl::Value v) {
        ObjectContainer_Add(v.AsObject());
        return v;
    };
    kvl::Value self = kept(kvl::NewStruct());
    kvl::Frame f(self.AsObject(), nullptr, "kvl_Script_caller");
    kvl::Value target = kept(kvl::NewStruct());
    kvl::Value live = kept(f.Call(b_weak_create, target));
    kvl::Value dead = kept(f.Call(b_weak_create, kvl::NewStruct()));
    kvl::Value s = kept(kvl::NewStruct());
    kvl::Field(s.AsObject(), v_hp) = 3;
    kvl::Field(s.AsObject(), v_name) = "ann"_k;
    kvl::Field(s.AsObject(), v_lines) = f.Array(1, 2);
    kvl::Field(s.AsObject(), v_next) = live;
    GC_CollectFull();

    // The same answer, or the same error.
    auto outcome = [&](auto read) {
        try {
            kvl::Value v = read();
            return Text(v) + (v.Kind() == KIND_OBJECT ? "@" + std::to_string(uintptr_t(v.AsObject())) : "");
        } catch (const kvl::Exception& e) {
            return "raised " + Text(e.value);
        }
    };
    const struct {
        kvl::Value on;
        const char* name;
    } members[] = {
        {s, "hp"},    {s, "name"},       {s, "lines"}, {s, "next"}, {s, "never_named_anywhere"},
        {s, "text"},  {live, "ref"},     {dead, "ref"}, {12345, "hp"}, {"ann"_k, "hp"},
    };
    for (const auto& m : members) {
        SCOPED_TRACE(m.name);
        const std::string byBuiltin =
            outcome([&] { return f.Call(b_struct_get, m.on, kvl::String(m.name)); });
        EXPECT_EQ(outcome([&] { return f.StructGet(m.on, m.name); }), byBuiltin);
    }

    const struct {
        const char* what;
        kvl::Value weak;
    } weaks[] = {{"live", live}, {"dead", dead}, {"a struct", s}, {"a number", 1}, {"undefined", kvl::Value()}};
    for (const auto& w : weaks) {
        SCOPED_TRACE(w.what);
        const std::string byBuiltins = outcome([&] {
            return f.Call(b_weak_alive, w.weak) ? kvl::Value(f.Of(w.weak, v_ref)) : kvl::Value();
        });
        EXPECT_EQ(outcome([&] { return kvl::WeakRefTarget(w.weak); }), byBuiltins);
    }
    kvl::Value reached = kvl::WeakRefTarget(live);
    EXPECT_EQ(reached.AsObject(), target.AsObject());
    EXPECT_TRUE(kvl::WeakRefTarget(dead).IsUndefined());
}

}  // namespace
