// variable_clone: what is copied and what shared, sharing and cycles kept,
// depths, methods rebound onto the copies, and the kinds refused.
#include "runner/builtins/clone_functions.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "runner/builtins/value_functions.h"
#include "runner/code/js_object.h"
#include "runner/code/methods.h"
#include "runner/core/array.h"
#include "runner/core/object_kinds.h"
#include "runner/core/value_helpers.h"
#include "support/builtin_call.h"
#include "support/capture.h"
#include "support/runtime_state.h"
#include "support/value_text.h"
#include "support/values.h"

namespace {

class VariableClone : public ::testing::Test {
public:
    void SetUp() override {
        RuntimeState_Reset();
        RuntimeState_MakeGlobals();
        for (const BuiltinFunctionEntry& b : CloneFunctions_Builtins()) Function_Add(b.name, b.function, b.argCount, 1);
        Error_ClearPending();
    }
    void TearDown() override {
        Error_ClearPending();
        RuntimeState_Reset();
    }

    template <class... T>
    HeldValue Clone(const T&... given) {
        return CallBuiltinReporting("variable_clone", &error_, given...);
    }

    // A plain struct kept alive by the global container.
    static ZZObjectBase* NewStruct() {
        ZZObjectBase* s = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
        Struct_InitObjectPrototype(s);
        ObjectContainer_Add(s);
        return s;
    }
    static RValue* Var(ZZObjectBase* o, const char* name) { return o->FindVarByName(name); }
    static void Set(ZZObjectBase* o, const char* name, const RValue& v) { o->AddRValueByName(name, &v); }
    static HeldValue NewArray() {
        HeldValue a;
        RValue_NewOwnedArray(&a);
        return a;
    }

    std::string error_;
};

RValue Recorder(ZZObjectBase* self) {
    CScriptRef* m = JS_NewFunction(
        [](RValue& r, CInstance* self, CInstance*, int, RValue*) {
            // Counts its calls in the struct it runs on.
            ZZObjectBase* s = Object_FromInstance(self);
            RValue* n = s->FindVarByName("calls");
            const double calls = n ? RValue_ToReal(n) + 1 : 1;
            s->AddRealByName("calls", calls);
            RValue_InitReal(&r, calls);
        },
        0, false);
    RValue_InitObject(&m->boundSelf, self);
    return Obj(m);
}

TEST_F(VariableClone, PlainValuesAreCopiedOrShared) {
    EXPECT_EQ(RealOf(Clone(Real(5))), 5);
    HeldValue text = Str("abc");
    HeldValue copy = Clone(text);
    EXPECT_EQ(copy.str, text.str) << "a string is shared by its count";
    EXPECT_EQ(Clone(Kind(KIND_UNDEFINED)).kind, uint32_t(KIND_UNDEFINED));
    EXPECT_EQ(Clone(Kind(KIND_INT64, 7)).i64, 7);
    EXPECT_EQ(Clone(Kind(KIND_NULL)).kind, uint32_t(KIND_UNDEFINED)) << "null leaves the result untouched";
    Clone(Kind(KIND_UNSET));
    EXPECT_EQ(error_, "variable_clone :: argument is unset");
    EXPECT_EQ(Clone().kind, uint32_t(KIND_UNDEFINED)) << "no argument: nothing to copy";
}

TEST_F(VariableClone, SharingAndCyclesStayAsTheyWere) {
    HeldValue inner = NewArray(), outer = NewArray();
    const RValue one = Real(1);
    RValue_ArrayPush(&inner, &one);
    RValue_ArrayPush(&outer, &inner);
    RValue_ArrayPush(&outer, &inner);
    RValue_ArrayPush(&outer, &outer);  // the array holds itself
    HeldValue copy = Clone(outer);
    ASSERT_EQ(RValue_GetKind(&copy), KIND_ARRAY);
    ASSERT_EQ(copy.arr->length, 3);
    const RValue* e = copy.arr->elements;
    EXPECT_NE(copy.arr, outer.arr);
    EXPECT_NE(e[0].arr, inner.arr) << "the sub-array is copied";
    EXPECT_EQ(e[0].arr, e[1].arr) << "once, and shared by both places";
    EXPECT_EQ(e[2].arr, copy.arr) << "the copy holds itself, not the source";
}

TEST_F(VariableClone, DepthDecidesWhatIsCopied) {
    ZZObjectBase* s = NewStruct();
    ZZObjectBase* child = NewStruct();
    HeldValue array = NewArray();
    ZZObjectBase* deep = NewStruct();
    Set(child, "deep", Obj(deep));
    Set(s, "child", Obj(child));
    Set(s, "list", array);
    struct Case {
        std::vector<RValue> depth;
        bool childCopied, deepCopied;
    };
    const Case cases[] = {
        {{Real(0)}, false, false}, {{Real(-5)}, false, false},  // below 0 counts as 0
        {{Real(1)}, true, false},  {{}, true, true},             // 128 by default
    };
    for (const Case& c : cases) {
        HeldValue copy = c.depth.empty() ? Clone(Obj(s)) : Clone(Obj(s), c.depth[0]);
        ASSERT_EQ(RValue_GetKind(&copy), KIND_OBJECT);
        EXPECT_NE(copy.obj, s) << "the top value is always copied";
        ZZObjectBase* childCopy = Var(copy.obj, "child")->obj;
        EXPECT_EQ(childCopy != child, c.childCopied);
        EXPECT_EQ(Var(copy.obj, "list")->arr != array.arr, c.childCopied);
        EXPECT_EQ(Var(childCopy, "deep")->obj != deep, c.deepCopied);
    }
}

TEST_F(VariableClone, MethodsBoundToACopiedStructAreBoundToItsCopy) {
    ZZObjectBase* s = NewStruct();
    Set(s, "bump", Recorder(s));
    ZZObjectBase* other = NewStruct();
    Set(s, "foreign", Recorder(other));
    HeldValue copy = Clone(Obj(s));
    auto* m = static_cast<CScriptRef*>(Var(copy.obj, "bump")->obj);
    EXPECT_NE(m, Var(s, "bump")->obj) << "a new method";
    EXPECT_EQ(m->boundSelf.obj, copy.obj) << "bound to the copy";
    EXPECT_EQ(static_cast<CScriptRef*>(Var(copy.obj, "foreign")->obj)->boundSelf.obj, other)
        << "a struct that was not copied keeps its methods";
    // Calling it changes the copy, not the source.
    RValue r;
    r.kind = KIND_UNDEFINED;
    Method_CallBoundSelf(nullptr, &r, Var(copy.obj, "bump"), 0, nullptr);
    EXPECT_NE(Var(copy.obj, "calls"), nullptr);
    EXPECT_EQ(Var(s, "calls"), nullptr);
}

TEST_F(VariableClone, ConstructedStructsKeepTheirPrototype) {
    ZZObjectBase* statics = NewStruct();
    statics->className = "kvl_Script_Vec";
    ZZObjectBase* s = NewStruct();
    s->prototype = statics;
    Set(s, "x", Real(3));
    HeldValue copy = Clone(Obj(s));
    EXPECT_EQ(copy.obj->prototype, statics);
    EXPECT_EQ(RealOf(*Var(copy.obj, "x")), 3);
}

TEST_F(VariableClone, OtherObjectsAreSharedOrRefused) {
    auto* weak = new CWeakRef();
    ObjectContainer_Add(weak);
    {
        ConsoleCapture console;
        HeldValue copy = Clone(Obj(weak));
        EXPECT_EQ(copy.obj, weak);
        EXPECT_EQ(console.all(),
                  "variable_clone(): Trying to clone unsupported object type - object will only be shallow copied\n");
    }
    ZZObjectBase* prototype = NewStruct();
    prototype->objectKind = OBJECT_KIND_SHARED_PROTOTYPE;
    Clone(Obj(prototype));
    EXPECT_EQ(error_, "variable_clone(): Unable to clone a static structure");
    Clone(Obj(nullptr));
    EXPECT_EQ(error_, "variable_clone(): Trying to clone variable of object type but object pointer is null");
    // Kinds without a copy become unset where they stood.
    HeldValue array = NewArray();
    const RValue vector = Kind(KIND_VEC3);
    RValue_ArrayPush(&array, &vector);
    HeldValue copy = Clone(array);
    EXPECT_EQ(RValue_GetKind(&copy.arr->elements[0]), KIND_UNSET);
}

TEST_F(VariableClone, TheFixUpStopsAtTheNestingLimitInsideSharedObjects) {
    // The fix-up pass also walks what the copy shares (instances and the
    // like; a weak reference stands in): a deep array in one of its variables
    // raises at the limit however deep the copy was asked to go.
    auto* weak = new CWeakRef();
    ObjectContainer_Add(weak);
    HeldValue deep = NewArray();
    for (int32_t i = 0; i < 200000; ++i) {
        HeldValue outer = NewArray();
        RValue_ArrayPush(&outer, &deep);
        deep = std::move(outer);
    }
    Set(weak, "deep", deep);
    HeldValue holder = NewArray();
    const RValue shared = Obj(weak);
    RValue_ArrayPush(&holder, &shared);
    ConsoleCapture console;
    HeldValue copy = Clone(holder, Real(1000000));
    EXPECT_EQ(error_, "variable_clone :: arrays and structs nested deeper than 512");
    ASSERT_EQ(RValue_GetKind(&copy), KIND_ARRAY);
    EXPECT_EQ(copy.arr->elements[0].obj, weak) << "the copy pass shared it";
}

}  // namespace
