// Type tests, typeof and instanceof, conversions, handle_parse and weak
// references, called through the builtin table.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/base/asset.h"
#include "runner/builtins/value_functions.h"
#include "runner/code/scripts.h"
#include "runner/core/array.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_map.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"
#include "support/value_text.h"
#include "support/values.h"

namespace {

class TypeBuiltins : public ::testing::Test {
public:
    void SetUp() override {
        RuntimeState_Reset();
        global_ = RuntimeState_MakeGlobals();
        ValueFunctions_Register();
        Error_ClearPending();
    }
    void TearDown() override {
        Error_ClearPending();
        Asset_ClearLookups();
        Ref_ClearValidators();
        RuntimeState_Reset();
    }

    template <class... T>
    HeldValue Call(const char* name, const T&... given) {
        return CallBuiltinReporting(name, &error_, given...);
    }
    static std::string Shown(const RValue& v) {
        if (v.kind == KIND_BOOL) return v.real != 0 ? "true" : "false";
        if (v.kind == KIND_UNDEFINED) return "undefined";
        return TextOf(v);
    }
    static ZZObjectBase* NewStruct(const char* className = nullptr, ZZObjectBase* prototype = nullptr) {
        ZZObjectBase* s = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
        s->className = className;
        s->prototype = prototype;
        return s;
    }

    ZZObjectBase* global_ = nullptr;
    std::string error_;
};

TEST_F(TypeBuiltins, IsTestsLookAtTheWholeKindWord) {
    HeldValue text = Str("12"), array;
    RValue_CreateRealArray(&array, 1, 1.0);
    ZZObjectBase* s = NewStruct();
    CScriptRef* m = JS_NewFunction([](RValue&, CInstance*, CInstance*, int, RValue*) {}, 0, false);
    RValue marked = Real(1);
    marked.kind |= 0x80000000u;  // a flag bit above the kind
    struct Case {
        const char* what;
        RValue value;
        const char* trueFor;  // the tests that answer true, in the order of kTests
    };
    const char* kTests[] = {"is_real", "is_string", "is_array", "is_ptr", "is_undefined", "is_int32", "is_int64",
                            "is_bool", "is_struct", "is_method", "is_handle", "is_numeric", "is_callable"};
    const Case cases[] = {
        {"number", Real(1), "is_real is_numeric is_callable"},
        {"string", text, "is_string"},
        {"array", array, "is_array"},
        {"ptr", Kind(KIND_PTR, 8), "is_ptr"},
        {"undefined", Kind(KIND_UNDEFINED), "is_undefined"},
        {"int32", Kind(KIND_INT32, 3), "is_int32 is_numeric is_callable"},
        {"int64", Kind(KIND_INT64, 3), "is_int64 is_numeric is_callable"},
        {"bool", Bool(true), "is_bool is_numeric is_callable"},
        {"struct", Obj(s), "is_struct"},
        {"method", Obj(m), "is_struct is_method is_callable"},
        {"ref", Kind(KIND_REF, RefValue_Make(REFTYPE_DS_LIST, 0)), "is_handle is_numeric"},
        {"a number with a flag bit", marked, "is_numeric is_callable"},
    };
    for (const Case& c : cases) {
        std::string got;
        for (const char* t : kTests)
            if (Call(t, c.value).real != 0) got += got.empty() ? t : std::string(" ") + t;
        EXPECT_EQ(got, c.trueFor) << c.what;
    }
}

TEST_F(TypeBuiltins, NanAndInfinity) {
    HeldValue abc = Str("abc"), twelve = Str("12"), array;
    RValue_CreateRealArray(&array, 0);
    struct Case {
        RValue value;
        bool nan, infinity;
    };
    const Case cases[] = {
        {abc, true, false},          {twelve, false, false},   {Kind(KIND_UNDEFINED), true, false},
        {array, true, false},        {Obj(NewStruct()), true, false}, {Real(NAN), true, false},
        {Real(-INFINITY), false, true}, {Kind(KIND_PTR, 1), false, false}, {Bool(true), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call("is_nan", c.value).real != 0, c.nan) << TextOf(c.value);
        EXPECT_EQ(Call("is_infinity", c.value).real != 0, c.infinity) << TextOf(c.value);
        EXPECT_EQ(error_, "") << "errors stay silent";
    }
    EXPECT_FALSE(Error_Pending());
}

TEST_F(TypeBuiltins, TypeofNamesTheKind) {
    CScriptRef* m = JS_NewFunction([](RValue&, CInstance*, CInstance*, int, RValue*) {}, 0, false);
    auto* weak = new CWeakRef();
    const std::pair<RValue, const char*> cases[] = {
        {Real(1), "number"}, {Obj(m), "method"}, {Obj(weak), "struct"}, {Kind(KIND_INT64), "int64"},
        {Bool(false), "bool"}, {Kind(KIND_REF), "ref"}, {Kind(KIND_NULL), "null"}, {Kind(KIND_UNDEFINED), "undefined"},
    };
    for (const auto& [value, name] : cases) EXPECT_EQ(Shown(Call("typeof", value)), name);
    EXPECT_EQ(Shown(Call("typeof", Kind(KIND_UNSET))), "undefined");
    EXPECT_EQ(error_, "typeof : argument is unset");
}

TEST_F(TypeBuiltins, InstanceofNamesTheConstructor) {
    ZZObjectBase* statics = NewStruct("kvl_Script_Vec");
    ZZObjectBase* literalPrototype = NewStruct("___struct___12");
    CScriptRef* m = JS_NewFunction([](RValue&, CInstance*, CInstance*, int, RValue*) {}, 0, false);
    struct Case {
        RValue value;
        const char* shown;
    };
    const Case cases[] = {
        {Obj(NewStruct("Object", statics)), "Vec"},
        {Obj(NewStruct(nullptr, literalPrototype)), "struct"},
        {Obj(NewStruct("Thing")), "Thing"},  // no prototype: its own name
        {Obj(NewStruct()), "<unknown>"},
        {Obj(m), "function"},
        {Obj(new CWeakRef()), "weakref"},
        {Real(3), "undefined"},
        {Obj(nullptr), "undefined"},
    };
    for (const Case& c : cases) EXPECT_EQ(Shown(Call("instanceof", c.value)), c.shown);
    EXPECT_EQ(Shown(Call("instanceof", Obj(global_))), "global");
    Call("instanceof", Real(1), Real(2));
    EXPECT_EQ(error_, "too many arguments to instanceof");
}

TEST_F(TypeBuiltins, IsInstanceofWalksThePrototypeChain) {
    CScript base("Base"), child("Child"), other("Other");
    auto constructor = [](CScript* script) {
        CScriptRef* m = JS_NewFunction([](RValue&, CInstance*, CInstance*, int, RValue*) {}, 0, false);
        m->script = script;
        return Obj(m);
    };
    ZZObjectBase* baseStatics = NewStruct("Base");
    ZZObjectBase* childStatics = NewStruct("Child", baseStatics);
    const RValue made = Obj(NewStruct("Object", childStatics));
    const RValue plain = Obj(NewStruct("Base"));  // its own name is not looked at
    const RValue b = constructor(&base), c = constructor(&child), o = constructor(&other);
    EXPECT_EQ(Shown(Call("is_instanceof", made, b)), "true");
    EXPECT_EQ(Shown(Call("is_instanceof", made, c)), "true");
    EXPECT_EQ(Shown(Call("is_instanceof", made, o)), "false");
    EXPECT_EQ(Shown(Call("is_instanceof", plain, b)), "false");
    EXPECT_EQ(Shown(Call("is_instanceof", made, Real(-1))), "false");
    EXPECT_EQ(Shown(Call("is_instanceof", Real(3), b)), "false");
    EXPECT_EQ(Shown(Call("is_instanceof", made, Obj(NewStruct()))), "false") << "a struct that is no method";
    const RValue weak = Obj(new CWeakRef());
    int32_t typeofId = -1;
    Function_Find("typeof", &typeofId);
    EXPECT_EQ(Shown(Call("is_instanceof", weak, Real(typeofId))), "false");
}

TEST_F(TypeBuiltins, ConversionsAndTheirErrors) {
    HeldValue hex = Str("0x1F"), bin = Str("0b101"), abc = Str("abc"), upper = Str("TRUE");
    EXPECT_EQ(Shown(Call("real", hex)), "31");
    EXPECT_EQ(Shown(Call("real", bin)), "5");
    Call("real", abc);
    EXPECT_EQ(error_, "unable to convert string \"abc\" to number");
    EXPECT_EQ(Shown(Call("bool", upper)), "true");
    const HeldValue i = Call("int64", Real(2.9)), j = Call("int64", Real(-2.9));
    EXPECT_EQ(i.kind, uint32_t(KIND_INT64));
    EXPECT_EQ(i.i64, 2);
    EXPECT_EQ(j.i64, -2);
    Call("bool", Kind(KIND_UNSET));
    EXPECT_EQ(error_, "bool argument is unset");
    Call("ptr", Kind(KIND_UNDEFINED));
    EXPECT_EQ(error_, "PTR argument is undefined");
}

TEST_F(TypeBuiltins, APtrMadeFromANumberIsNeverFollowedAsAnElement) {
    HeldValue array;
    RValue_CreateRealArray(&array, 3, 1.0, 2.0, 3.0);
    // The address of the array value itself, as a script could compute it.
    HeldValue p = Call("ptr", Kind(KIND_INT64, reinterpret_cast<int64_t>(&array)));
    ASSERT_EQ(p.kind, uint32_t(KIND_PTR));
    EXPECT_EQ(p.flags, 0u);
    EXPECT_EQ(ElementRef_Follow(&p), nullptr);
}

// Fake asset tables: sprites 0 and 3 exist, named "spr_a" and "spr_d".
const char* SpriteName(int32_t i) { return i == 0 ? "spr_a" : i == 3 ? "spr_d" : "<undefined>"; }
int32_t SpriteFind(const char* name) {
    if (std::strcmp(name, "spr_a") == 0) return 0;
    if (std::strcmp(name, "spr_d") == 0) return 3;
    return -1;
}

TEST_F(TypeBuiltins, HandleParseReadsTypeAndIndexOrName) {
    Asset_SetLookup(1, {SpriteName, SpriteFind});
    Ds_ResetTables();
    Ds_InstallRefValidators();
    DsMap_ReserveId(new CDS_Map());
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        // A reference to an asset shows its asset's name.
        {"ref sprite 3", "ref sprite spr_d"},
        {"ref sprite 2", "ref sprite -1"},
        {"ref sprite spr_d", "ref sprite spr_d"},
        {"ref sprite spr_a trailing", "ref sprite spr_a"},
        {"ref sprite nothing", "ref sprite -1"},
        {"ref sprite +3", "ref sprite spr_d"},
        {"ref instance 5", "ref instance -4"},
        {"ref ds_map 0", "ref ds_map 0"},
        {"ref ds_map 1", "ref ds_map -1"},
        {"ref ds_grid 0", "ref ds_grid -1"},
        {"ref buffer -2", "ref buffer -2"},  // no table: only negative indexes pass
        {"ref layer 7", "ref layer 7"},      // nothing to check
        {"sprite 3", "undefined"},
        {"ref sprite", "undefined"},
        {"ref nonsense 1", "undefined"},
    };
    for (const Case& c : cases) {
        HeldValue text = Str(c.text);
        EXPECT_EQ(Shown(Call("handle_parse", text)), c.shown) << c.text;
    }
    Ds_DestroyAll();
    Ds_ResetTables();
}

TEST_F(TypeBuiltins, WeakReferencesDieWithTheirTarget) {
    ZZObjectBase* target = NewStruct();
    HeldValue weak = Call("weak_ref_create", Obj(target));
    ASSERT_EQ(RValue_GetKind(&weak), KIND_OBJECT);
    EXPECT_EQ(weak.obj->objectKind, OBJECT_KIND_WEAKREF);
    // The reference is kept alive; nothing holds its target.
    ObjectContainer_Add(weak.obj);
    GC_CollectFull();
    EXPECT_EQ(Shown(Call("weak_ref_alive", weak)), "false") << "nothing held the target";
    ZZObjectBase* kept = NewStruct();
    ObjectContainer_Add(kept);
    HeldValue live = Call("weak_ref_create", Obj(kept));
    ObjectContainer_Add(live.obj);
    GC_CollectFull();
    EXPECT_EQ(Shown(Call("weak_ref_alive", live)), "true");
    EXPECT_EQ(Shown(Call("weak_ref_alive", Real(1))), "undefined");
    Call("weak_ref_alive", live, live);
    EXPECT_EQ(error_, "incorrect number of arguments to weak_ref_alive");
    Call("weak_ref_create", Real(-4));
    EXPECT_EQ(error_, "invalid argument passed to weak_ref_create");
    Call("weak_ref_create");
    EXPECT_EQ(error_, "incorrect number of arguments to weak_ref_create");

    struct Case {
        std::vector<RValue> elements;
        std::vector<double> range;  // offset, length (as many as given)
        const char* shown;
    };
    const Case cases[] = {
        {{weak, live}, {}, "true"},
        {{weak, weak}, {}, "false"},
        {{weak, Real(1), live}, {}, "undefined"},
        {{weak, live}, {2}, "undefined"},      // an offset at the end
        {{weak, live}, {1}, "true"},
        {{live, weak}, {1}, "false"},
        {{live, weak}, {-1}, "true"},          // a negative offset shortens the range
        {{live, weak}, {0, 0}, "undefined"},
        {{weak, live}, {0, 1}, "false"},
        {{weak, live}, {1, 50}, "true"},
    };
    for (const Case& c : cases) {
        HeldValue array;
        RValue_NewOwnedArray(&array);
        for (const RValue& e : c.elements) RValue_ArrayPush(&array, &e);
        HeldValue r = c.range.empty()      ? Call("weak_ref_any_alive", array)
                      : c.range.size() == 1 ? Call("weak_ref_any_alive", array, Real(c.range[0]))
                                            : Call("weak_ref_any_alive", array, Real(c.range[0]), Real(c.range[1]));
        EXPECT_EQ(Shown(r), c.shown);
    }
    Call("weak_ref_any_alive", Real(1));
    EXPECT_EQ(error_, "first argument to weak_ref_any_alive is not an array");
}

}  // namespace
