#include <cmath>
#include <limits>

#include "code/struct_support.h"
#include "runner/core/object_kinds.h"
#include "runner/core/value_objects.h"
#include "runner/core/value_text.h"
#include "runner/core/variables.h"

namespace {

using StructRuntime = StructRuntimeTest;

// A builtin answering a fixed number: "valueOf" of the conversion tests.
void ValueOf42(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_InitReal(&result, 42); }
void TextTwelve(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_SetStringCopy(&result, "12"); }
void ReturnsStruct(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    RValue_InitObject(&result, reinterpret_cast<ZZObjectBase*>(self));
}

int g_setterCalls = 0;
double g_setterValue = 0;
void Setter(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    ++g_setterCalls;
    g_setterValue = argc ? args[0].real : -1;
}

void AddMethod(ZZObjectBase* s, const char* name, KVLBuiltinFn fn, uint32_t flags = VARIABLE_FLAGS_DEFAULT) {
    s->AddObjectByName(name, JS_NewFunction(fn, 0, false), flags);
}

TEST_F(StructRuntime, NewStructHasTheSharedPrototypeAndHiddenToString) {
    ZZObjectBase* s = Struct();
    EXPECT_EQ(s->prototype, JS_GetFunctionPrototype());
    EXPECT_STREQ(s->className, "struct");
    EXPECT_EQ(s->prototype->objectKind, OBJECT_KIND_SHARED_PROTOTYPE);
    RValue own, deep;
    JS_GetProperty(s, &own, "toString");
    JS_GetPropertyDeep(s, &deep, "toString");
    EXPECT_EQ(RValue_GetKind(&own), KIND_UNSET);  // not the struct's own
    ASSERT_TRUE(JS_IsCallable(&deep));
    EXPECT_EQ(deep.flags, JS_ATTR_CONFIGURABLE | JS_ATTR_WRITABLE);
    EXPECT_TRUE(JS_HasProperty(s, "toString"));
    EXPECT_FALSE(JS_HasProperty(s, "nothing"));
}

TEST_F(StructRuntime, PutDefinesWithAllAttributesAndKeepsThem) {
    ZZObjectBase* s = Struct();
    RValue one = Real(1), two = Real(2);
    JS_Put(s, &one, "a", false);
    RValue got;
    JS_GetProperty(s, &got, "a");
    EXPECT_EQ(got.real, 1);
    EXPECT_EQ(got.flags, VARIABLE_FLAGS_DEFAULT);
    s->FindVarByName("a")->flags = JS_ATTR_ENUMERABLE | JS_ATTR_CONFIGURABLE;  // read-only now
    JS_Put(s, &two, "a", false);
    JS_GetProperty(s, &got, "a");
    EXPECT_EQ(got.real, 1);
    EXPECT_FALSE(Error_Pending());
    JS_Put(s, &two, "a", true);
    EXPECT_EQ(LastError(), "NoMessage");
}

TEST_F(StructRuntime, DeleteFollowsTheConfigurableBit) {
    const struct {
        uint32_t flags;
        bool strict;
        bool deleted;
        const char* error;
    } cases[] = {
        {7, false, true, ""},
        {6, true, true, ""},
        {5, false, false, ""},
        {5, true, false, "Trying to delete a non-configurable variable in a strict mode script."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        Error_ClearPending();
        ZZObjectBase* s = Struct();
        s->AddRealByName("v", 3, c.flags);
        EXPECT_EQ(JS_DeleteProperty(s, "v", c.strict), c.deleted);
        EXPECT_EQ(LastError(), c.error);
        RValue got;
        JS_GetProperty(s, &got, "v");
        EXPECT_EQ(RValue_GetKind(&got) == KIND_UNSET, c.deleted);
    }
    EXPECT_TRUE(JS_DeleteProperty(Struct(), "neverSeen", true));
}

TEST_F(StructRuntime, DefineRefusesChangesToLockedProperties) {
    ZZObjectBase* s = Struct();
    s->AddRealByName("k", 1, JS_ATTR_ENUMERABLE);  // neither configurable nor writable
    RValue same = Real(1), other = Real(2);
    same.flags = JS_ATTR_ENUMERABLE;
    other.flags = JS_ATTR_ENUMERABLE;
    EXPECT_EQ(JS_DefineOwnProperty(s, "k", &same, true), 1);
    EXPECT_EQ(JS_DefineOwnProperty(s, "k", &other, false), 0);
    EXPECT_EQ(JS_DefineOwnProperty(s, "k", &other, true), 2);
    other.flags = JS_ATTR_ENUMERABLE | JS_ATTR_CONFIGURABLE;
    EXPECT_EQ(JS_DefineOwnProperty(s, "k", &other, false), 0);
    EXPECT_EQ(s->FindVarByName("k")->real, 1);
    s->flags &= ~OBJECT_FLAG_LIVE;  // not extensible
    EXPECT_EQ(JS_DefineOwnProperty(s, "fresh", &other, false), 0);
    EXPECT_FALSE(JS_CanPut(s, "fresh"));
}

TEST_F(StructRuntime, PrototypeChainReadsAndInheritedReadOnly) {
    ZZObjectBase* base = Struct();
    ZZObjectBase* derived = Struct();
    derived->prototype = base;
    base->AddRealByName("shared", 5, JS_ATTR_ENUMERABLE);  // not writable
    base->AddRealByName("open", 6);
    RValue got;
    JS_GetPropertyDeep(derived, &got, "shared");
    EXPECT_EQ(got.real, 5);
    EXPECT_FALSE(JS_CanPut(derived, "shared"));
    EXPECT_TRUE(JS_CanPut(derived, "open"));
    RValue seven = Real(7);
    JS_Put(derived, &seven, "open", false);  // lands on derived, base unchanged
    EXPECT_EQ(derived->FindVarByName("open")->real, 7);
    EXPECT_EQ(base->FindVarByName("open")->real, 6);
}

TEST_F(StructRuntime, AccessorReadsAndWritesThroughItsFunctions) {
    ZZObjectBase* s = Struct();
    RValue parts[2] = {Obj(JS_NewFunction(Setter, 1, false)), Obj(JS_NewFunction(ValueOf42, 0, false))};
    RValue property = Call("@@NewProperty@@", 2, parts);  // (setter, getter)
    s->AddRValueByName("p", &property);
    RValue got;
    JS_GetPropertyValue(s, &got, "p");
    EXPECT_EQ(got.real, 42);
    g_setterCalls = 0;
    RValue nine = Real(9);
    EXPECT_TRUE(JS_CanPut(s, "p"));
    JS_Put(s, &nine, "p", true);
    EXPECT_EQ(g_setterCalls, 1);
    EXPECT_EQ(g_setterValue, 9);
    EXPECT_FALSE(Error_Pending());
}

TEST_F(StructRuntime, ConversionsToNumberAndText) {
    ZZObjectBase* withValueOf = Struct();
    AddMethod(withValueOf, "valueOf", ValueOf42);
    ZZObjectBase* withText = Struct();
    AddMethod(withText, "toString", TextTwelve);
    ZZObjectBase* objectOnly = Struct();  // both answer a struct: no primitive
    AddMethod(objectOnly, "valueOf", ReturnsStruct);
    AddMethod(objectOnly, "toString", ReturnsStruct);
    ZZObjectBase* bare = Struct();
    bare->prototype = nullptr;

    const struct {
        ZZObjectBase* object;
        int32_t status;
        double number;
        const char* text;
    } cases[] = {
        {withValueOf, JS_CONVERT_OK, 42, "{ valueOf : function }"},
        {withText, JS_CONVERT_OK, 12, "12"},
        {objectOnly, JS_CONVERT_FAILED, 0, "<none>"},
        {bare, JS_CONVERT_FAILED, 0, "<none>"},
    };
    for (const auto& c : cases) {
        RValue v = Obj(c.object), n;
        EXPECT_EQ(JS_ToNumber(&n, &v, false), c.status);
        if (c.status == JS_CONVERT_OK) {
            EXPECT_EQ(n.real, c.number);
        }
        EXPECT_EQ(Text(v), c.text);
    }
    RValue none = Obj(nullptr), n;
    EXPECT_EQ(JS_ToNumber(&n, &none, false), JS_CONVERT_FAILED);
    RValue out = Unset();
    EXPECT_EQ(JS_OrdinaryToPrimitive(bare, &out, 0), JS_CONVERT_FAILED);
}

TEST_F(StructRuntime, ToStringOfPrimitives) {
    RValue i64;
    RValue_InitInt64(&i64, 1234567890123LL);
    RValue t, f, u, nul, str, nullStr;
    RValue_InitBool(&t, true);
    RValue_InitBool(&f, false);
    u.i64 = 0, u.flags = 0, u.kind = KIND_UNDEFINED;
    nul = u, nul.kind = KIND_NULL;
    RValue_NewStringRef(&str, "abc");
    nullStr.str = nullptr, nullStr.flags = 0, nullStr.kind = KIND_STRING;
    RValue arr;
    arr.arr = nullptr, arr.flags = 0, arr.kind = KIND_ARRAY;
    const struct {
        RValue v;
        const char* text;
    } cases[] = {
        {Real(NAN), "NaN"}, {Real(INFINITY), "Infinity"}, {Real(-INFINITY), "-Infinity"}, {Real(-0.0), "0"},
        {Real(1.5), "1.5"}, {i64, "1234567890123"}, {t, "true"}, {f, "false"}, {u, "undefined"},
        {nul, "null"}, {str, "abc"}, {nullStr, ""}, {arr, "[[unknown]]"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.v), c.text);
    RValue_Release(&str);
}

TEST_F(StructRuntime, StructTextThroughToString) {
    ZZObjectBase* empty = Struct();
    EXPECT_EQ(Text(Obj(empty)), "{  }");
    ZZObjectBase* s = Struct();
    s->AddRealByName("x", 1);
    RValue undef;
    undef.i64 = 0, undef.flags = 7, undef.kind = KIND_UNDEFINED;
    s->AddRValueByName("y", &undef);
    s->AddRealByName("@@hidden@@", 3);
    s->AddReal(JS_HIDDEN_VARIABLE_ID, 4);
    const std::string text = Text(Obj(s));
    EXPECT_TRUE(text == "{ x : 1, y : undefined }" || text == "{ y : undefined, x : 1 }") << text;

    ZZObjectBase* loop = Struct();
    loop->AddObjectByName("me", loop);
    EXPECT_EQ(Text(Obj(loop)), "{ me : \"Warning: recursive struct found\" }");
    RValue none = Unset();
    Struct_ToText(&none, nullptr);
    EXPECT_STREQ(RValue_StringText(&none), "{  }");
    RValue_Release(&none);
}

TEST_F(StructRuntime, SameValue) {
    RValue t1, t2, f, s1, s2, i32;
    RValue_InitBool(&t1, true);
    RValue_InitBool(&t2, true);
    RValue_InitBool(&f, false);
    RValue_NewStringRef(&s1, "k");
    RValue_NewStringRef(&s2, "k");
    RValue_InitInt32(&i32, 1);
    ZZObjectBase* a = Struct();
    const struct {
        RValue x, y;
        bool same;
    } cases[] = {
        {Real(1), Real(1), true}, {Real(1), i32, false}, {t1, t2, true}, {t1, f, false},
        {s1, s2, true}, {Obj(a), Obj(a), true}, {Obj(a), Obj(Struct()), false}, {Unset(), Unset(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(JS_SameValue(&c.x, &c.y), c.same);
    RValue copy;
    RValue_CopyForRuntime(&copy, &s1);
    EXPECT_EQ(RefString_GetRefCount(s1.str), 2);
    RValue_Release(&copy);
    RValue_Release(&s1);
    RValue_Release(&s2);
}

TEST_F(StructRuntime, ServicesInstalled) {
    EXPECT_NE(g_ObjectServices.createAccessor, nullptr);
    EXPECT_NE(g_ObjectServices.newFunctionObject, nullptr);
    EXPECT_NE(g_StructToStringHook, nullptr);
    ZZObjectBase* f = g_ObjectServices.newFunctionObject();
    EXPECT_STREQ(f->className, "[[Method]]");
    EXPECT_EQ(f->prototype, JS_GetFunctionPrototype());
}

}  // namespace

// Builtins that return information structs turn a fresh object into a plain
// struct: one shared "___struct___" prototype whose hidden "toString" gives
// the struct text.
TEST_F(StructRuntime, InfoStructsShareThePlainStructPrototype) {
    ZZObjectBase* a = Struct_AllocPooled(2, KIND_UNSET, OBJECT_KIND_STRUCT);
    ZZObjectBase* b = Struct_AllocPooled(2, KIND_UNSET, OBJECT_KIND_STRUCT);
    GC_GetGlobalObject()->AddObjectByName("a", a);
    GC_GetGlobalObject()->AddObjectByName("b", b);
    Struct_InitObjectPrototype(a);
    Struct_InitObjectPrototype(b);
    ASSERT_NE(a->prototype, nullptr);
    EXPECT_EQ(a->prototype, b->prototype);
    EXPECT_STREQ(a->prototype->className, "___struct___");
    EXPECT_STREQ(a->className, "Object");
    a->AddRealByName("x", 2);
    RValue own;
    JS_GetProperty(a, &own, "toString");
    EXPECT_EQ(RValue_GetKind(&own), KIND_UNSET);
    EXPECT_EQ(Text(Obj(a)), "{ x : 2 }");
    Struct_ForgetObjectPrototype();
}

// A weak reference's "ref" is a real accessor once the struct runtime is in;
// made as weak_ref_create makes it, a plain struct of class "WeakRef".
TEST_F(StructRuntime, WeakRefReadsItsTargetThroughTheRefAccessor) {
    auto* weak = new CWeakRef();
    Struct_InitObjectPrototype(weak);
    weak->className = "WeakRef";
    ZZObjectBase* target = Struct();
    GC_GetGlobalObject()->AddObjectByName("w", weak);
    GC_GetGlobalObject()->AddObjectByName("t", target);
    weak->Bind(target);
    // Compiled code reads w.ref through the variable, which runs the getter.
    const int32_t ref = Variable_FindId("ref");
    ASSERT_GE(ref, 0);
    RValue* read = weak->GetVarRef(ref);
    ASSERT_EQ(RValue_GetKind(read), KIND_OBJECT);
    EXPECT_EQ(read->obj, target);
    GC_GetGlobalObject()->AddRealByName("t", 0);
    GC_CollectFull();
    EXPECT_EQ(weak->target, nullptr);
    EXPECT_EQ(RValue_GetKind(weak->GetVarRef(ref)), KIND_UNDEFINED);
    Struct_ForgetObjectPrototype();
}

namespace {
double g_accessorValue = 0;
RValue* ReadAccessorValue(ZZObjectBase*, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    result->kind = KIND_REAL;
    result->real = g_accessorValue;
    return result;
}
RValue* WriteAccessorValue(ZZObjectBase*, ZZObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (argc > 0) g_accessorValue = args[0]->real;
    return result;
}
}  // namespace

// Proxies of engine objects share one prototype of accessor properties,
// built on the first proxy and reused by every later one.
TEST_F(StructRuntime, AccessorPrototypeIsBuiltOnceAndReadsThroughItsGetters) {
    static const AccessorTableRow rows[] = {{"proxy_value", ReadAccessorValue, WriteAccessorValue}};
    ZZObjectBase* holder = nullptr;
    ZZObjectBase* a = Struct_AllocPooled(1, KIND_UNSET, OBJECT_KIND_STRUCT);
    ZZObjectBase* b = Struct_AllocPooled(1, KIND_UNSET, OBJECT_KIND_STRUCT);
    GC_GetGlobalObject()->AddObjectByName("a", a);
    GC_GetGlobalObject()->AddObjectByName("b", b);
    ZZObjectBase::SetupAccessorPrototype(a, &holder, "Proxy", "[[Proxy]]", rows, 1);
    ZZObjectBase::SetupAccessorPrototype(b, &holder, "Proxy", "[[Proxy]]", rows, 1);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(a->prototype, holder);
    EXPECT_EQ(b->prototype, holder);
    EXPECT_EQ(holder->objectKind, OBJECT_KIND_SHARED_PROTOTYPE);
    EXPECT_STREQ(holder->className, "[[Proxy]]");
    EXPECT_STREQ(a->className, "Proxy");
    g_accessorValue = 42;
    RValue* read = a->GetVarRef(Variable_FindId("proxy_value"));
    ASSERT_EQ(RValue_GetKind(read), KIND_REAL);
    EXPECT_EQ(read->real, 42);
    GC_CollectFull();  // the container keeps the prototype alive
    EXPECT_EQ(b->prototype, holder);
    EXPECT_EQ(b->GetVarRef(Variable_FindId("proxy_value"))->real, 42);
}

namespace {
// Getters of an engine struct's properties: each answers from the struct it
// is read on (its hidden "@@value@@"), as the engine's own getters do.
RValue* ReadOwnValue(ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    if (const RValue* v = self ? self->FindVarByName("@@value@@") : nullptr) RValue_Assign(result, v);
    return result;
}
RValue* ReadOwnValueInList(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int32_t argc, RValue** args) {
    RValue element;
    RValue_InitUnset(&element);
    ReadOwnValue(self, other, &element, argc, args);
    ArrayRecord* list = RValue_NewOwnedArray(result);
    ArrayRecord_Append(list, &element);
    RValue_Release(&element);
    return result;
}
RValue* RaisingGetter(ZZObjectBase*, ZZObjectBase*, RValue* result, int32_t, RValue**) {
    Error_Raise("property read refused");
    return result;
}
}  // namespace

// string() of an engine struct shows each accessor property as a script reads
// it: the getter's answer for that struct, not the accessor object.
TEST_F(StructRuntime, StructTextReadsAccessorPropertiesThroughTheirGetters) {
    static const AccessorTableRow rows[] = {{"probe_value", ReadOwnValue, nullptr}};
    static const AccessorTableRow listRows[] = {{"probe_list", ReadOwnValueInList, nullptr}};
    static const AccessorTableRow raisingRows[] = {{"probe_refused", RaisingGetter, nullptr}};
    ZZObjectBase* holder = nullptr;
    ZZObjectBase* listHolder = nullptr;
    ZZObjectBase* raisingHolder = nullptr;
    const auto make = [](ZZObjectBase** h, const AccessorTableRow* r, const char* name) {
        ZZObjectBase* s = Struct_AllocPooled(1, KIND_UNSET, OBJECT_KIND_STRUCT);
        GC_GetGlobalObject()->AddObjectByName(name, s);
        ZZObjectBase::SetupAccessorPrototype(s, h, "Probe", "[[Probe]]", r, 1);
        return s;
    };
    ZZObjectBase* number = make(&holder, rows, "number");
    number->AddRealByName("@@value@@", 2.5);
    ZZObjectBase* text = make(&holder, rows, "text");
    RValue abc;
    RValue_SetStringCopy(&abc, "abc");
    text->AddRValueByName("@@value@@", &abc);
    RValue_Release(&abc);
    ZZObjectBase* shadowed = make(&holder, rows, "shadowed");
    shadowed->AddRealByName("@@value@@", 1);
    shadowed->AddRealByName("probe_value", 7);  // an own variable hides the accessor
    ZZObjectBase* inner = make(&holder, rows, "inner");
    inner->AddRealByName("@@value@@", 4);
    ZZObjectBase* outer = make(&listHolder, listRows, "outer");
    outer->AddObjectByName("@@value@@", inner);
    ZZObjectBase* looped = make(&listHolder, listRows, "looped");
    looped->AddObjectByName("@@value@@", looped);
    ZZObjectBase* refused = make(&raisingHolder, raisingRows, "refused");

    struct Case {
        const char* name;
        ZZObjectBase* object;
        const char* text;
    };
    const Case cases[] = {
        {"a number", number, "{ probe_value : 2.50 }"},
        {"a string, quoted", text, "{ probe_value : \"abc\" }"},
        {"own variable first, once", shadowed, "{ probe_value : 7 }"},
        {"an array of engine structs", outer, "{ probe_list : [ { probe_value : 4 } ] }"},
        {"a getter answering the struct itself", looped, "{ probe_list : [ \"Warning: recursive struct found\" ] }"},
        {"the shared prototype itself", holder, "{ probe_value : undefined }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextOf(Obj(c.object)), c.text);
        EXPECT_EQ(Text(Obj(c.object)), c.text);
    }
    // A getter that raises leaves no trace: the struct prints again afterwards
    // and is not taken for one being printed further out.
    for (int round = 0; round < 2; ++round) {
        try {
            TextOf(Obj(refused));
        } catch (...) {
        }
        Error_ClearPending();
        EXPECT_FALSE(PtrRegistry_Contains(refused));
        EXPECT_EQ(g_TextQuoteDepth, 0);
    }
    EXPECT_EQ(TextOf(Obj(number)), "{ probe_value : 2.50 }");
}
