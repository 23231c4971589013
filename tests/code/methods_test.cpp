#include <vector>

#include "code/struct_support.h"
#include "runner/core/array.h"
#include "runner/core/reftype.h"

namespace {

using Methods = StructRuntimeTest;

struct CallRecord {
    ZZObjectBase* self;
    ZZObjectBase* other;
    std::vector<double> args;
};
std::vector<CallRecord> g_calls;

void Record(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    CallRecord r{reinterpret_cast<ZZObjectBase*>(self), reinterpret_cast<ZZObjectBase*>(other), {}};
    for (int i = 0; i < argc; ++i) r.args.push_back(RValue_GetKind(&args[i]) == KIND_REAL ? args[i].real : -999);
    g_calls.push_back(r);
    RValue_InitReal(&result, argc);
}

// A compiled constructor: its prologue reports a call made without new.
RValue* CompiledConstructor(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    Script_ConstructorPrologue(self, nullptr);
    return result;
}

int32_t BuiltinId(const char* name) {
    int32_t id = -1;
    Function_Find(name, &id);
    return id;
}

TEST_F(Methods, CacheGivesOneObjectPerUnboundFunction) {
    Function_Add("recorder", Record, 2, 1);
    RValue args[2] = {Unset(), Real(BuiltinId("recorder"))};
    args[0].kind = KIND_UNDEFINED;
    RValue a = Call("method", 2, args), b = Call("method", 2, args);
    ASSERT_EQ(RValue_GetKind(&a), KIND_OBJECT);
    EXPECT_EQ(a.obj, b.obj);
    EXPECT_EQ(MethodCache_Find(BuiltinId("recorder")), a.obj);
    EXPECT_EQ(a.obj->prototype, Method_GetPrototype());
    RValue length;
    JS_GetProperty(a.obj, &length, "length");
    EXPECT_EQ(RValue_ToInt32(&length), 2);

    ZZObjectBase* ctx = Struct();
    RValue bound[2] = {Obj(ctx), args[1]};
    RValue c = Call("method", 2, bound), d = Call("method", 2, bound);
    EXPECT_NE(c.obj, d.obj);
    EXPECT_NE(c.obj, a.obj);
    EXPECT_EQ(static_cast<CScriptRef*>(c.obj)->boundSelf.obj, ctx);

    // A method around a builtin comes back as it is, not rebound.
    RValue again[2] = {Obj(ctx), a};
    RValue e = Call("method", 2, again);
    EXPECT_EQ(e.obj, a.obj);
    EXPECT_EQ(RValue_GetKind(&static_cast<CScriptRef*>(a.obj)->boundSelf), KIND_UNSET);

    RValue unknown[2] = {args[0], Real(-1)};
    RValue f = Call("method", 2, unknown);
    EXPECT_EQ(RValue_GetKind(&f), KIND_UNDEFINED);
}

TEST_F(Methods, BoundCallsUseTheBoundSelf) {
    ZZObjectBase* caller = Struct();
    ZZObjectBase* callerOther = Struct();
    ZZObjectBase* target = Struct();
    CScriptRef* unbound = JS_NewFunction(Record, 0, false);
    CScriptRef* bound = JS_NewFunction(Record, 0, false);
    RValue_InitObject(&bound->boundSelf, target);
    RValue u = Obj(unbound), b = Obj(bound), r = Unset(), arg = Real(5);
    g_calls.clear();
    EXPECT_EQ(Method_CallBound(caller, callerOther, &r, &u, 1, &arg), 0);
    EXPECT_EQ(Method_CallBound(caller, callerOther, &r, &b, 1, &arg), 0);
    EXPECT_EQ(Method_CallBoundSelf(caller, &r, &u, 0, nullptr), 0);
    EXPECT_EQ(Method_CallBoundSelf(caller, &r, &b, 0, nullptr), 0);
    RValue notMethod = Obj(caller);
    EXPECT_EQ(Method_CallBound(caller, caller, &r, &notMethod, 0, nullptr), 1);
    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_EQ(g_calls[0].self, caller);
    EXPECT_EQ(g_calls[0].other, callerOther);
    EXPECT_EQ(g_calls[0].args, std::vector<double>{5});
    EXPECT_EQ(g_calls[1].self, target);
    EXPECT_EQ(g_calls[1].other, caller);
    EXPECT_EQ(g_calls[2].other, caller);
    EXPECT_EQ(g_calls[3].self, target);
    EXPECT_EQ(g_calls[3].other, target);
}

TEST_F(Methods, MethodCallTakesItsRangeFromTheArray) {
    RValue f = Obj(JS_NewFunction(Record, 0, false));
    const struct {
        int argc;
        double offset, length;
        std::vector<double> expected;
    } cases[] = {
        {2, 0, 0, {1, 2, 3}},
        {3, 1, 0, {2, 3}},
        {4, -1, -2, {3, 2}},
        {4, 0, 10, {1, 2, 3}},
        {4, 5, 1, {}},
        {4, -10, -2, {1}},  // kept inside the array
        {4, 2, -2147483648.0, {3, 2, 1}},  // the most negative count stays whole
        {4, 0, 2147483647.0, {1, 2, 3}},
        {-4, 0, -2147483648.0, {}},  // the same on an empty array
    };
    for (const auto& c : cases) {
        RValue args[4];
        args[0] = f;
        if (c.argc < 0) RValue_CreateRealArray(&args[1], 0);
        else RValue_CreateRealArray(&args[1], 3, 1.0, 2.0, 3.0);
        args[2] = Real(c.offset);
        args[3] = Real(c.length);
        g_calls.clear();
        RValue result = Call("method_call", c.argc < 0 ? -c.argc : c.argc, args);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].args, c.expected);
        RValue_Release(&args[1]);
        RValue_Release(&result);
    }
    RValue notArray[2] = {f, Real(1)};
    Call("method_call", 2, notArray);
    EXPECT_EQ(LastError(), "method_call : argument 1 must be an array");
    Error_ClearPending();
    Call("method_call", 0, nullptr);
    EXPECT_EQ(LastError(), "method_call : wrong number of arguments");
}

// The callee owns what it is given: it may overwrite an argument or throw
// without touching the array the arguments came from.
void OverwriteFirst(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    RValue one = Real(1);
    RValue_Assign(&args[0], &one);
}
void Throwing(RValue&, CInstance*, CInstance*, int, RValue*) { Error_Raise("callee failed"); }

TEST_F(Methods, MethodCallArgumentsAreTheCalleesOwn) {
    RValue args[2];
    RValue_CreateRealArray(&args[1], 1, 0.0);
    RValue text = Str("kept");
    RValue_Assign(const_cast<RValue*>(RValue_ArrayElementPtr(&args[1], 0)), &text);
    RValue_Release(&text);

    args[0] = Obj(JS_NewFunction(OverwriteFirst, 1, false));
    RValue result = Call("method_call", 2, args);
    EXPECT_STREQ(RValue_StringText(RValue_ArrayElementPtr(&args[1], 0)), "kept");

    args[0] = Obj(JS_NewFunction(Throwing, 1, false));
    Error_SetThrowing(true);
    try {
        Call("method_call", 2, args);
        ADD_FAILURE() << "no throw";
    } catch (ZZKVLException&) {
    }
    Error_SetThrowing(false);
    EXPECT_STREQ(RValue_StringText(RValue_ArrayElementPtr(&args[1], 0)), "kept");
    RValue_Release(&args[1]);
    RValue_Release(&result);
}

TEST_F(Methods, GetIndexAndGetSelf) {
    Function_Add("recorder", Record, 0, 1);
    CScriptRef* m = JS_NewFunction(Record, 0, false);
    RValue v = Obj(m);
    RValue index = Call("method_get_index", 1, &v);
    ASSERT_EQ(RValue_GetKind(&index), KIND_REF);
    EXPECT_EQ(RefValue_Type(index.i64), REFTYPE_SCRIPT);
    EXPECT_EQ(RefValue_Index(index.i64), BuiltinId("recorder"));
    RValue self = Call("method_get_self", 1, &v);
    EXPECT_EQ(RValue_GetKind(&self), KIND_UNDEFINED);
    ZZObjectBase* target = Struct();
    RValue_InitObject(&m->boundSelf, target);
    self = Call("method_get_self", 1, &v);
    EXPECT_EQ(self.obj, target);
    RValue number = Real(3);
    RValue noIndex = Call("method_get_index", 1, &number);
    EXPECT_EQ(RValue_GetKind(&noIndex), KIND_UNDEFINED);
}

TEST_F(Methods, TypeOf) {
    RValue i64, b, nul, undef, str, arr;
    RValue_InitInt64(&i64, 5);
    RValue_InitBool(&b, true);
    nul.i64 = 0, nul.flags = 0, nul.kind = KIND_NULL;
    undef = nul, undef.kind = KIND_UNDEFINED;
    RValue_NewStringRef(&str, "s");
    RValue_CreateRealArray(&arr, 1, 1.0);
    const struct {
        RValue v;
        const char* name;
    } cases[] = {
        {Real(1), "number"}, {i64, "number"}, {str, "string"}, {undef, "undefined"}, {Unset(), "undefined"},
        {Obj(JS_NewFunction(Record, 0, false)), "function"}, {Obj(Struct()), "object"}, {Obj(nullptr), "object"},
        {nul, "object"}, {b, "boolean"}, {arr, "[[unknown]]"},
    };
    for (const auto& c : cases) {
        RValue arg = c.v;
        RValue r = Call("@@typeof@@", 1, &arg);
        EXPECT_STREQ(RValue_StringText(&r), c.name);
        RValue_Release(&r);
    }
    RValue_Release(&str);
    RValue_Release(&arr);
}

TEST_F(Methods, InstanceOf) {
    CScriptRef* ctor = JS_NewFunction(Record, 0, true);
    ZZObjectBase* proto = Struct();
    ctor->AddObject(0, proto);
    ZZObjectBase* made = Struct();
    made->prototype = proto;
    CScriptRef* noProto = JS_NewFunction(Record, 0, true);
    CScriptRef* noHook = JS_NewFunction(Record, 0, true);
    noHook->extra[0] = nullptr;
    const struct {
        RValue right, left;
        bool result;
        const char* error;
    } cases[] = {
        {Obj(ctor), Obj(made), true, ""},
        {Obj(ctor), Obj(Struct()), false, ""},
        {Obj(ctor), Real(1), false, ""},
        {Obj(nullptr), Obj(made), false, ""},
        {Obj(noProto), Obj(made), false, "Left-hand side of instanceof is not an object"},
        {Obj(noHook), Obj(made), false, "Trying to find instances of something which isn't a function (1)"},
        {Obj(made), Obj(made), false, "Trying to find instances of something which isn't a function (2)"},
        {Real(1), Obj(made), false, "Trying to look for instances of something which isn't an object"},
    };
    for (const auto& c : cases) {
        Error_ClearPending();
        RValue args[2] = {c.right, c.left};
        RValue r = Call("@@instanceof@@", 2, args);
        EXPECT_EQ(RValue_GetKind(&r), KIND_BOOL);
        EXPECT_EQ(r.real != 0, c.result);
        EXPECT_EQ(LastError(), c.error);
    }
    RValue unsetLeft[2] = {Obj(ctor), Unset()};
    Call("@@instanceof@@", 2, unsetLeft);
    EXPECT_NE(LastError().find("lhs of instanceof does not exist"), std::string::npos);
}

TEST_F(Methods, NewAndConstructors) {
    RValue none = Call("@@NewKVLObject@@", 0, nullptr);
    ASSERT_EQ(RValue_GetKind(&none), KIND_OBJECT);
    EXPECT_EQ(none.obj->prototype, JS_GetFunctionPrototype());
    EXPECT_EQ(none.obj->varMap == nullptr || none.obj->varMap->count == 0, true);

    // A method without the constructor bit: reported, and still run.
    g_calls.clear();
    RValue plain[2] = {Obj(JS_NewFunction(Record, 0, false)), Real(4)};
    RValue made = Call("@@NewKVLObject@@", 2, plain);
    EXPECT_EQ(LastError(), "target function for 'new' must be a constructor");
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].self, made.obj);
    EXPECT_EQ(g_calls[0].args, std::vector<double>{4});

    // A constructor through new reports nothing; called directly, once per call.
    Error_ClearPending();
    RValue ctor;
    Method_Create(&ctor, CompiledConstructor, nullptr);
    ctor.obj->flags |= METHOD_FLAG_CONSTRUCTOR;
    Call("@@NewKVLObject@@", 1, &ctor);
    Call("@@NewKVLObject@@", 1, &ctor);
    EXPECT_FALSE(Error_Pending());
    EXPECT_EQ(g_PendingNewCounter, 0);
    RValue r = Unset();
    Method_CallBoundSelf(Struct(), &r, &ctor, 0, nullptr);
    EXPECT_EQ(LastError(), "calling a constructor directly - constructors should only be called using new\n");

    Error_ClearPending();
    RValue notFunction = Obj(Struct());
    Call("@@NewKVLObject@@", 1, &notFunction);
    EXPECT_EQ(LastError(), "Trying to construct something that isn't a function");

    // new through a function object's construct hook.
    Error_ClearPending();
    RValue hooked = Obj(JS_NewFunction(Record, 0, true));
    RValue viaHook = Call("@@new@@", 1, &hooked);
    EXPECT_EQ(RValue_GetKind(&viaHook), KIND_OBJECT);
    EXPECT_FALSE(Error_Pending());
    const struct {
        RValue arg;
        const char* error;
    } bad[] = {
        {Real(1), "Trying to construct something which isn't an object"},
        {Obj(Struct()), "Trying to construct something that isn't a function"},
        {Obj(JS_NewFunction(Record, 0, false)), "Trying to construct something that does not have a constructor"},
    };
    for (const auto& c : bad) {
        Error_ClearPending();
        RValue arg = c.arg;
        Call("@@new@@", 1, &arg);
        EXPECT_EQ(LastError(), c.error);
    }
}

// A struct made through its constructor belongs to nothing but what stores it:
// dropped, it goes with the next young collection, though the constructor
// and the calling self are old (as a game's are).
TEST_F(Methods, ADroppedConstructedStructGoesWithTheYoungCollection) {
    GC_SetAllocationGeneration(2);
    RValue ctor;
    Method_Create(&ctor, CompiledConstructor, nullptr);
    ctor.obj->flags |= METHOD_FLAG_CONSTRUCTOR;
    global->AddObjectByName("ctor", ctor.obj);
    ZZObjectBase* caller = Struct();
    global->AddObjectByName("caller", caller);
    GC_SetAllocationGeneration(0);
    RValue kept = Call("@@NewKVLObject@@", 1, &ctor, caller);
    RValue dropped = Call("@@NewKVLObject@@", 1, &ctor, caller);
    ASSERT_EQ(RValue_GetKind(&dropped), KIND_OBJECT);
    EXPECT_FALSE(Error_Pending());
    global->AddObjectByName("kept", kept.obj);
    GC_Collect(0);
    EXPECT_TRUE(Registered(kept.obj));
    EXPECT_TRUE(Registered(ctor.obj));
    EXPECT_FALSE(Registered(dropped.obj));
}

TEST_F(Methods, StructLiteralAndSimpleBuiltins) {
    RValue pairs[4];
    RValue_NewStringRef(&pairs[0], "a");
    pairs[1] = Real(1);
    RValue_NewStringRef(&pairs[2], "b");
    pairs[3] = Real(2);
    RValue s = Call("@@NewObject@@", 4, pairs);
    ASSERT_EQ(RValue_GetKind(&s), KIND_OBJECT);
    EXPECT_EQ(s.obj->varMap->count, 2);
    EXPECT_EQ(s.obj->FindVarByName("a")->flags, VARIABLE_FLAGS_DEFAULT);
    EXPECT_EQ(s.obj->FindVarByName("b")->real, 2);
    RValue_Release(&pairs[0]);
    RValue_Release(&pairs[2]);

    ZZObjectBase* self = Struct();
    EXPECT_EQ(Call("@@This@@", 0, nullptr, self).obj, self);
    EXPECT_EQ(Call("@@Global@@", 0, nullptr).obj, global);
    RValue nul = Call("@@Null@@", 0, nullptr);
    EXPECT_EQ(RValue_GetKind(&nul), KIND_NULL);
    RValue nullObject = Call("@@NullObject@@", 0, nullptr);
    EXPECT_EQ(RValue_GetKind(&nullObject), KIND_OBJECT);
    EXPECT_EQ(nullObject.obj, nullptr);
    RValue text;
    RValue_NewStringRef(&text, "boom");
    Call("$FAIL", 1, &text);
    EXPECT_EQ(LastError(), "boom");
    RValue_Release(&text);
}

TEST_F(Methods, ArrayLiteral) {
    for (const bool copyOnWrite : {true, false}) {
        const bool saved = g_CopyOnWrite;
        g_CopyOnWrite = copyOnWrite;
        RValue elements[3];
        elements[0] = Real(1);
        RValue_NewStringRef(&elements[1], "two");
        elements[2] = Real(3);
        RValue a = Call("@@NewKVLArray@@", 3, elements);
        ASSERT_EQ(RValue_GetKind(&a), KIND_ARRAY);
        ASSERT_EQ(RValue_ArrayLength(&a), 3);
        EXPECT_EQ(RValue_ArrayElementPtr(&a, 0)->real, 1);
        EXPECT_STREQ(RValue_StringText(RValue_ArrayElementPtr(&a, 1)), "two");
        EXPECT_EQ(RValue_ArrayElementPtr(&a, 2)->real, 3);
        EXPECT_EQ(a.arr->refCount, copyOnWrite ? 2 : 1);
        RValue_Release(&elements[1]);
        RValue_Release(&a);
        g_CopyOnWrite = saved;
    }
}

TEST_F(Methods, ArgumentsObject) {
    CScriptRef* m = JS_NewFunction(Record, 3, false);
    RValue values[1] = {Real(8)};
    RValue a;
    JS_MakeArguments(&a, m, 1, values, false);
    ASSERT_EQ(RValue_GetKind(&a), KIND_OBJECT);
    EXPECT_STREQ(a.obj->className, "Arguments");
    RValue got;
    JS_GetProperty(a.obj, &got, "0");
    EXPECT_EQ(got.real, 8);
    JS_GetProperty(a.obj, &got, "length");
    EXPECT_EQ(RValue_ToInt32(&got), 1);
    JS_GetProperty(a.obj, &got, "callee");
    EXPECT_EQ(got.obj, m);
    RValue nine = Real(9);
    JS_Put(a.obj, &nine, "0", false);
    JS_GetProperty(a.obj, &got, "0");
    EXPECT_EQ(got.real, 9);
    EXPECT_TRUE(JS_DeleteProperty(a.obj, "2", false));  // inside the backing size (3)
    EXPECT_FALSE(JS_DeleteProperty(a.obj, "7", false));
    EXPECT_EQ(Locals_Create(0), nullptr);
    ZZObjectBase* locals = Locals_Create(4);
    ASSERT_NE(locals, nullptr);
    EXPECT_STREQ(locals->className, "Locals");
}

}  // namespace
