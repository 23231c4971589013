// The struct and variable builtins on structs, instances and the global
// object, and instance_copy's deep copy of variables.
#include "runner/world/struct_functions.h"

#include <array>
#include <string>
#include <vector>

#include "runner/builtins/clone_functions.h"
#include "runner/builtins/value_functions.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/global_vars.h"
#include "runner/code/js_object.h"
#include "runner/code/methods.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/object_kinds.h"
#include "runner/core/value_helpers.h"
#include "runner/core/variables.h"
#include "runner/world/instance_commands.h"
#include "support/builtin_call.h"
#include "support/value_text.h"
#include "support/values.h"
#include "world_fixture.h"

namespace {

std::string Numbered(int i) { return std::string("v").append(std::to_string(i)); }

// What struct_foreach's callback saw.
std::vector<std::string> g_seen;

class StructFunctions : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        global_ = RuntimeState_MakeGlobals();
        Variable_Global_Init();
        ValueFunctions_Register();
        for (const BuiltinFunctionEntry& b : StructFunctions_Builtins()) Function_Add(b.name, b.function, b.argCount, 1);
        for (const BuiltinFunctionEntry& b : CloneFunctions_Builtins()) Function_Add(b.name, b.function, b.argCount, 1);
        Error_ClearPending();
        g_seen.clear();
    }

    template <class... T>
    HeldValue Call(const char* name, const T&... given) {
        return CallBuiltinReporting(name, &error_, given...);
    }
    std::string Shown(const char* name, const RValue& a, const RValue& b) { return Show(Call(name, a, b)); }
    static std::string Show(const RValue& v) {
        if (v.kind == KIND_BOOL) return v.real != 0 ? "true" : "false";
        if (v.kind == KIND_UNDEFINED) return "undefined";
        if (v.kind == KIND_STRING) {
            std::string text(1, '\'');
            text += StringText(&v);
            text += '\'';
            return text;
        }
        return TextOf(v);
    }
    static ZZObjectBase* NewStruct() {
        ZZObjectBase* s = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
        Struct_InitObjectPrototype(s);
        ObjectContainer_Add(s);
        return s;
    }
    // A string argument held for the test.
    const RValue& S(const char* text) { return strings_.emplace_back(Str(text)); }

    ZZObjectBase* global_ = nullptr;
    std::string error_;
    std::vector<HeldValue> strings_ = std::vector<HeldValue>();
};

TEST_F(StructFunctions, ReadTestAndStoreByName) {
    strings_.reserve(64);
    ZZObjectBase* s = NewStruct();
    const RValue sv = Obj(s);
    Call("struct_set", sv, S("a"), Real(1));
    Call("variable_struct_set", sv, S("u"), Kind(KIND_UNDEFINED));
    Call("struct_set", sv, S("@single"), Real(2));
    struct Case {
        const char* call;
        const char* name;
        const char* shown;
    };
    const Case cases[] = {
        {"struct_get", "a", "1"},
        {"variable_struct_get", "missing", "undefined"},
        {"struct_exists", "u", "true"},  // holding undefined still exists
        {"struct_exists", "never", "false"},
        {"variable_struct_exists", "@single", "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(Shown(c.call, sv, S(c.name)), c.shown) << c.call << " " << c.name;
    EXPECT_EQ(Shown("struct_get", Real(-4), S("a")), "undefined") << "no target";
    Call("struct_set", sv, S("@@hidden"), Real(1));
    EXPECT_EQ(error_, "illegal to use internal names (names that start with @@)");
    Call("struct_set", sv, S(""), Real(1));
    EXPECT_EQ(error_, "variable_struct_set: illegal to use empty names");
    Call("variable_struct_set_pre", sv, S(""), Real(1));
    EXPECT_EQ(error_, "illegal to use empty names");
    EXPECT_EQ(Show(Call("variable_struct_set_post", sv, S("a"), Real(5))), "1");
    EXPECT_EQ(Show(Call("variable_struct_set_pre", sv, S("a"), Real(6))), "6");
    EXPECT_EQ(Show(Call("variable_struct_set_post", sv, S("fresh"), Real(7))), "undefined");
    EXPECT_EQ(Shown("struct_get", sv, S("fresh")), "7");
    EXPECT_EQ(Show(Call("struct_get_names", sv)), "[ \"a\",\"u\",\"@single\",\"fresh\" ]");
    EXPECT_EQ(Show(Call("struct_names_count", sv)), "4");
}

TEST_F(StructFunctions, ThePrototypeChainIsReadButNotListed) {
    strings_.reserve(16);
    ZZObjectBase* statics = NewStruct();
    statics->AddRealByName("shared", 3);
    statics->AddInt(JS_HIDDEN_VARIABLE_ID, 1);  // the statics' initialised marker
    ZZObjectBase* s = NewStruct();
    s->prototype = statics;
    s->AddRealByName("own", 1);
    const RValue sv = Obj(s), st = Obj(statics);
    EXPECT_EQ(Shown("struct_exists", sv, S("shared")), "true");
    EXPECT_EQ(Shown("struct_get", sv, S("shared")), "3");
    EXPECT_EQ(Show(Call("struct_get_names", sv)), "[ \"own\" ]");
    // The marker is counted but never listed.
    EXPECT_EQ(Show(Call("struct_get_names", st)), "[ \"shared\" ]");
    EXPECT_EQ(Show(Call("struct_names_count", st)), "2");
}

TEST_F(StructFunctions, HashesAreVariableIds) {
    strings_.reserve(16);
    ZZObjectBase* s = NewStruct();
    const RValue sv = Obj(s);
    EXPECT_EQ(Show(Call("variable_get_hash", S("@@Dispose@@"))), "-1");
    const int32_t before = Variable_UserCount();
    const HeldValue h = Call("variable_get_hash", S("brand_new"));
    EXPECT_EQ(Variable_UserCount(), before + 1) << "a new name gets its user id";
    EXPECT_EQ(RealOf(h), VARIABLE_USER_BASE + before);
    Call("struct_set", sv, S("brand_new"), Real(9));
    EXPECT_EQ(Show(Call("struct_get_from_hash", sv, h)), "9");
    EXPECT_EQ(Show(Call("struct_exists_from_hash", sv, h)), "true");
    EXPECT_EQ(Show(Call("struct_exists_from_hash", sv, Real(-3))), "false");
    Call("struct_set_from_hash", sv, h, Real(10));
    EXPECT_EQ(Shown("struct_get", sv, S("brand_new")), "10");
    Call("struct_set_from_hash", sv, Real(-3), Real(10));
    EXPECT_EQ(Show(Call("struct_names_count", sv)), "1") << "a negative hash stores nothing";
    // A builtin variable's name reaches the variable its name stores.
    const HeldValue x = Call("variable_get_hash", S("x"));
    Call("struct_set", sv, S("x"), Real(4));
    EXPECT_EQ(Show(Call("struct_get_from_hash", sv, x)), "4");
    Call("struct_remove_from_hash", sv, h);
    EXPECT_EQ(Shown("struct_exists", sv, S("brand_new")), "false");
}

TEST_F(StructFunctions, RemovingTakesTheVariableOut) {
    strings_.reserve(64);
    ZZObjectBase* s = NewStruct();
    const RValue sv = Obj(s);
    // Enough variables that the map has grown and removal shifts entries back.
    for (int i = 0; i < 20; ++i) Call("struct_set", sv, S(Numbered(i).c_str()), Real(i));
    for (int i = 0; i < 20; i += 2) Call("struct_remove", sv, S(Numbered(i).c_str()));
    Call("variable_struct_remove", sv, S("nothing"));
    EXPECT_EQ(Show(Call("struct_names_count", sv)), "10");
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Shown("struct_exists", sv, S(Numbered(i).c_str())), i % 2 ? "true" : "false") << i;
    EXPECT_EQ(Shown("struct_get", sv, S("v13")), "13");
    EXPECT_EQ(s->varMap->count, 10);
}

TEST_F(StructFunctions, InstancesAndObjectsAsTargets) {
    strings_.reserve(16);
    AddObject(0, -1, "obj_base");
    AddObject(1, 0, "obj_child");
    CInstance* a = Make(1);
    CInstance* b = Make(1);
    b->AddRealByName("hp", 7);
    const RValue objectIndex = Real(0), noone = Real(-4);
    EXPECT_EQ(Shown("variable_instance_exists", objectIndex, S("hp")), "true") << "any instance of the object";
    b->flags |= INSTANCE_FLAG_DEACTIVATED;
    EXPECT_EQ(Shown("variable_instance_exists", objectIndex, S("hp")), "false") << "the event passes skip it";
    b->flags &= ~uint32_t(INSTANCE_FLAG_DEACTIVATED);
    Call("variable_instance_set", Real(a->id), S("hp"), Real(3));
    EXPECT_EQ(Shown("variable_instance_get", Real(a->id), S("hp")), "3");
    EXPECT_EQ(Show(Call("variable_instance_names_count", noone)), "-1");
    EXPECT_EQ(Show(Call("variable_instance_get_names", Real(b->id))), "[ \"hp\" ]");
}

TEST_F(StructFunctions, GlobalVariables) {
    strings_.reserve(16);
    global_->varCountHint = 8;  // the game has global variables
    Call("variable_global_set", S("lives"), Real(3));
    EXPECT_EQ(Show(Call("variable_global_get", S("lives"))), "3");
    EXPECT_EQ(Show(Call("variable_global_exists", S("lives"))), "true");
    EXPECT_EQ(Show(Call("variable_global_exists", S("nope"))), "false");
    EXPECT_EQ(Show(Call("variable_global_get", S("nope"))), "undefined");
    const RValue global = Real(-5);
    EXPECT_EQ(Shown("struct_get", global, S("lives")), "3") << "the global object as a target";
}

TEST_F(StructFunctions, StaticsAreReadAndSet) {
    strings_.reserve(8);
    ZZObjectBase* a = NewStruct();
    ZZObjectBase* b = NewStruct();
    const RValue av = Obj(a), bv = Obj(b);
    Call("static_set", av, bv);
    EXPECT_EQ(error_, "");
    EXPECT_EQ(Call("static_get", av).obj, b);
    Call("static_set", bv, av);
    EXPECT_EQ(error_, "static_set :: infinite loop detected, unable to set");
    EXPECT_NE(b->prototype, a) << "nothing changed";
    Call("static_set", av, av);
    EXPECT_EQ(error_, "static_set :: infinite loop detected, unable to set");
    Call("static_set", av, Real(1));
    EXPECT_EQ(error_, "static_set argument 2 incorrect type (number) needs to be a struct");
    // A method answers the statics of its function.
    CScriptRef* m = JS_NewFunction([](RValue&, CInstance*, CInstance*, int, RValue*) {}, 0, false);
    m->className = "method";
    m->statics = b;
    EXPECT_EQ(Call("static_get", Obj(m)).obj, b);
    EXPECT_EQ(Show(Call("static_get", Real(100000 + 77))), "undefined") << "no such script";
}

void SeeEntry(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc == 2) g_seen.push_back(StringText(&args[0]).append("=").append(TextOf(args[1])));
    RValue_InitReal(&result, 99);  // ignored
}

TEST_F(StructFunctions, ForeachCallsTheFunctionWithEveryNameAndValue) {
    strings_.reserve(8);
    ZZObjectBase* s = NewStruct();
    s->AddRealByName("a", 1);
    s->AddStringByName("b", "two");
    CScriptRef* f = JS_NewFunction(SeeEntry, 2, false);
    const HeldValue r = Call("struct_foreach", Obj(s), Obj(f));
    EXPECT_EQ(Show(r), "undefined");
    EXPECT_EQ(g_seen, (std::vector<std::string>{"a=1", "b=two"}));
    Call("struct_foreach", Real(3), Obj(f));
    EXPECT_EQ(error_, "struct_foreach :: argument 0 should be of type struct");
}

TEST_F(StructFunctions, CompiledEntriesBehaveAsTheBuiltins) {
    strings_.reserve(8);
    ZZObjectBase* s = NewStruct();
    const RValue sv = Obj(s);
    Variable_StructSet(nullptr, nullptr, &sv, &S("k"), &S("v"));
    EXPECT_EQ(Shown("struct_get", sv, S("k")), "'v'");
    Variable_StructRemove(nullptr, nullptr, &sv, &S("k"));
    EXPECT_EQ(Shown("struct_exists", sv, S("k")), "false");
}

// instance_copy: variables cloned to depth 1, methods bound to the source
// rebound to the copy.
TEST_F(StructFunctions, InstanceCopyClonesVariablesToDepthOne) {
    AddObject(0, -1, "obj_thing");
    CInstance* source = Make(0);
    ZZObjectBase* inner = NewStruct();
    ZZObjectBase* innerInner = NewStruct();
    ZZObjectBase* deepest = NewStruct();
    innerInner->AddObjectByName("deepest", deepest);
    inner->AddObjectByName("deeper", innerInner);
    source->AddObjectByName("inner", inner);
    CScriptRef* m = JS_NewFunction([](RValue&, CInstance*, CInstance*, int, RValue*) {}, 0, false);
    RValue_InitObject(&m->boundSelf, source);
    source->AddObjectByName("act", m);
    source->AddRealByName("hp", 4);
    CInstance* copy = Command_InstanceCopy(source, false);
    ASSERT_NE(copy, nullptr);
    ZZObjectBase* innerCopy = copy->FindVarByName("inner")->obj;
    EXPECT_NE(innerCopy, inner) << "the variables are copied at depth 1";
    ZZObjectBase* deeperCopy = innerCopy->FindVarByName("deeper")->obj;
    EXPECT_NE(deeperCopy, innerInner) << "what they hold at depth 0";
    EXPECT_EQ(deeperCopy->FindVarByName("deepest")->obj, deepest) << "and below that it is shared";
    auto* mc = static_cast<CScriptRef*>(copy->FindVarByName("act")->obj);
    EXPECT_NE(mc, m);
    EXPECT_EQ(mc->boundSelf.obj, copy) << "rebound to the copy";
    EXPECT_EQ(m->boundSelf.obj, source) << "the source's method stays";
    EXPECT_EQ(RealOf(*copy->FindVarByName("hp")), 4);
}

}  // namespace
