// The entry points of compiled code: builtin calls by index, calls of callable
// values, statics, the constructor prologue, method and struct makers, string
// building and the failed-read report.
#include "runner/code/compiled_runtime.h"

#include <gtest/gtest.h>

#include "runner/world/variable_access.h"

#include <string>
#include <vector>

#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/world/object.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace {

// What the recording callees saw.
struct Seen {
    int calls = 0;
    ZZObjectBase* self = nullptr;
    ZZObjectBase* other = nullptr;
    std::vector<double> args;
    BuiltinFunctionEntry* current = nullptr;
    uint32_t resultKindOnEntry = 0;
    int32_t roots = 0;
} g_seen;

void Record(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    ++g_seen.calls;
    g_seen.self = reinterpret_cast<ZZObjectBase*>(self);
    g_seen.other = reinterpret_cast<ZZObjectBase*>(other);
    g_seen.current = g_CurrentBuiltin;
    g_seen.resultKindOnEntry = result.kind;
    g_seen.roots = GCContextStack_Count();
    g_seen.args.clear();
    for (int i = 0; i < argc; ++i) g_seen.args.push_back(RValue_GetKind(&args[i]) == KIND_REAL ? args[i].real : -1);
    if (argc > 0) args[0].real = -99;  // the builtin's own copy
    result.kind = KIND_REAL;
    result.real = argc;
}
void Raises(RValue&, CInstance*, CInstance*, int, RValue*) { Error_Raise("inside"); }

RValue* CompiledRecord(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int32_t argc, RValue** args) {
    ++g_seen.calls;
    g_seen.self = self;
    g_seen.other = other;
    g_seen.resultKindOnEntry = result->kind;
    g_seen.args.clear();
    for (int i = 0; i < argc; ++i) g_seen.args.push_back(args[i]->real);
    result->kind = KIND_REAL;
    result->real = 100 + argc;
    return result;
}

class CompiledRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        g_seen = {};
        RuntimeState_MakeGlobals();
        Function_Add("record", Record, -1, 0);  // id 0
        Function_Add("raises", Raises, 0, 0);   // id 1
        self_ = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
        other_ = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    }
    void TearDown() override { RuntimeState_Reset(); }

    RValue& CallValue(const RValue& callable, RValue& result, std::vector<RValue>& args) {
        std::vector<RValue*> ptrs;
        for (RValue& a : args) ptrs.push_back(&a);
        return Method_CallValue(self_, other_, result, int32_t(ptrs.size()), callable, ptrs.data());
    }

    ZZObjectBase* self_ = nullptr;
    ZZObjectBase* other_ = nullptr;
};

// ---- Function_CallByIndex -------------------------------------------------------------------

TEST_F(CompiledRuntime, CallByIndexPassesBitwiseCopiesOfEveryArgument) {
    for (int argc : {0, 1, 3, 16, 17, 40}) {
        g_seen = {};
        std::vector<RValue> values;
        for (int i = 0; i < argc; ++i) values.push_back(Real(i * 1.5));
        std::vector<RValue*> ptrs;
        for (RValue& v : values) ptrs.push_back(&v);
        RValue result;
        RValue_NewStringRef(&result, "released first");
        Function_CallByIndex(reinterpret_cast<CInstance*>(self_), reinterpret_cast<CInstance*>(other_), result, argc,
                             0, ptrs.data());
        ASSERT_EQ(g_seen.calls, 1) << argc;
        ASSERT_EQ(int(g_seen.args.size()), argc);
        for (int i = 0; i < argc; ++i) EXPECT_EQ(g_seen.args[i], i * 1.5);
        if (argc > 0) {
            EXPECT_EQ(values[0].real, 0.0) << "the caller's value changed";
        }
        EXPECT_EQ(g_seen.resultKindOnEntry, uint32_t(KIND_UNDEFINED));
        EXPECT_EQ(g_seen.self, self_);
        EXPECT_EQ(g_seen.other, other_);
        EXPECT_EQ(g_seen.current, &g_BuiltinFunctions[0]);
        EXPECT_EQ(result.real, argc);
    }
    EXPECT_EQ(g_CurrentBuiltin, nullptr);

    // A string argument is copied without a new reference.
    RValue s;
    RValue_NewStringRef(&s, "text");
    RValue* one[] = {&s};
    RValue result = Real(0);
    Function_CallByIndex(nullptr, nullptr, result, 1, 0, one);
    EXPECT_EQ(RefString_GetRefCount(s.str), 1);
    RValue_Release(&s);
}

TEST_F(CompiledRuntime, CallByIndexRestoresTheCurrentBuiltinWhenItThrows) {
    Error_SetThrowing(true);
    RValue result = Real(0);
    EXPECT_THROW(Function_CallByIndex(nullptr, nullptr, result, 0, 1, nullptr), ZZKVLException);
    EXPECT_EQ(g_CurrentBuiltin, nullptr);
}

// ---- Method_CallValue ---------------------------------------------------------------------------

TEST_F(CompiledRuntime, NumbersNamingABuiltinCallItUnbound) {
    const RValue callables[] = {Real(0), Kind(KIND_INT32, 0), Kind(KIND_INT64, 0), Kind(KIND_BOOL, 0)};
    for (const RValue& c : callables) {
        g_seen = {};
        std::vector<RValue> args = {Real(4), Real(5)};
        RValue result = Real(-1);
        CallValue(c, result, args);
        EXPECT_EQ(g_seen.calls, 1) << c.kind;
        EXPECT_EQ(g_seen.self, self_);
        EXPECT_EQ(g_seen.other, other_);
        EXPECT_EQ(g_seen.args, (std::vector<double>{4, 5}));
        EXPECT_EQ(result.real, 2.0);
    }
}

TEST_F(CompiledRuntime, UncallableValuesRaiseAndLeaveTheResult) {
    RValue text;
    RValue_NewStringRef(&text, "f");
    const char* notMethod = "argument is not a method, unable to call";
    struct Case {
        RValue callable;
        const char* error;  // the one thrown
    } cases[] = {
        {Kind(KIND_UNDEFINED, 0), notMethod},
        {text, notMethod},
        {Kind(KIND_OBJECT, 0), notMethod},
        {Kind(KIND_OBJECT, reinterpret_cast<intptr_t>(self_)), notMethod},  // a struct, not a method
        {Kind(KIND_REF, RefValue_Make(REFTYPE_SPRITE, 0)), notMethod},
        {Real(2), "attempting to call invalid function with script index 2"},
        {Kind(KIND_REF, RefValue_Make(REFTYPE_SCRIPT, 3)), "attempting to call invalid function with script index 3"},
        {Kind(KIND_INT32, 100000), "attempting to call invalid function with script index 100000"},
        {Kind(KIND_INT64, 500001), "attempting to call invalid function with script index 500001"},
        {Real(-1), "attempting to call invalid function with script index -1"},
    };
    Error_SetThrowing(true);
    for (const Case& c : cases) {
        std::vector<RValue> args;
        RValue result = Real(42);
        try {
            CallValue(c.callable, result, args);
            ADD_FAILURE() << "no throw for " << c.error;
        } catch (ZZKVLException& ex) {
            const RValue* message = Exception_ValueOf(&ex)->obj->FindSlot(Variable_FindId("message"));
            EXPECT_STREQ(RValue_StringText(message), c.error);
        }
        EXPECT_EQ(result.real, 42.0);
        EXPECT_EQ(g_seen.calls, 0);
    }
    // Without throwing, an invalid id reports both errors in turn.
    Error_SetThrowing(false);
    std::vector<RValue> args;
    RValue result = Real(42);
    CallValue(Real(7), result, args);
    EXPECT_STREQ(Error_LastText(), "argument is not a method, unable to call");
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("script index 7"), std::string::npos);
    EXPECT_EQ(result.real, 42.0);
    RValue_Release(&text);
}

// A value is callable exactly when a call of it reaches a callee: the callability
// test and the call of values read ids one way, up to the extension range.
TEST_F(CompiledRuntime, TheCallabilityTestAgreesWithTheCall) {
    std::vector<RValue> values = {Kind(KIND_INT64, int64_t(1) << 32), Kind(KIND_BOOL, 0),
                                  Kind(KIND_REF, RefValue_Make(REFTYPE_SCRIPT, 1))};
    for (double id : {0.0, 1.0, 2.0, -1.0, 99999.0, 100000.0, 499999.0, 500000.0, 500001.0, 0.75, 1e12})
        values.push_back(Real(id));
    Error_SetThrowing(true);
    for (const RValue& v : values) {
        g_seen = {};
        std::vector<RValue> args;
        RValue result = Real(0);
        bool called = true;
        try {
            CallValue(v, result, args);
        } catch (ZZKVLException&) {
            // "raises" throws too: it was reached.
            called = RValue_ToInt32(&v) == 1;
        }
        EXPECT_EQ(Value_IsCallable(&v), called) << v.kind << " " << v.i64;
        RValue_Release(&result);
    }
}

TEST_F(CompiledRuntime, BoundMethodsGetTheirObjectAsSelf) {
    for (bool keepOther : {false, true}) {
        g_GameOptions.flags = keepOther ? uint64_t(OPTION_BUILTIN_CALL) : 0;
        ZZObjectBase* bound = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
        RValue method;
        Method_Create(&method, CompiledRecord, bound);
        g_seen = {};
        std::vector<RValue> args = {Real(1), Real(2), Real(3)};
        RValue result = Real(0);
        CallValue(method, result, args);
        EXPECT_EQ(g_seen.self, bound);
        EXPECT_EQ(g_seen.other, keepOther ? other_ : self_);
        EXPECT_EQ(g_seen.resultKindOnEntry, uint32_t(KIND_UNDEFINED));
        EXPECT_EQ(result.real, 103.0);

        // Unbound: self and other stay the caller's.
        Method_Create(&method, CompiledRecord, nullptr);
        CallValue(method, result, args);
        EXPECT_EQ(g_seen.self, self_);
        EXPECT_EQ(g_seen.other, other_);
    }
}

TEST_F(CompiledRuntime, BuiltinMethodsGetCopiesWithSelfRooted) {
    RValue method;
    RValue_NewMethodRef(&method);
    static_cast<CScriptRef*>(method.obj)->builtin = Record;
    RValue s;
    RValue_NewStringRef(&s, "argument");
    std::vector<RValue> args = {Real(8), s};
    RValue result = Real(0);
    const int32_t roots = GCContextStack_Count();
    CallValue(method, result, args);
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.args[0], 8.0);
    EXPECT_EQ(g_seen.roots, roots + 1);
    EXPECT_EQ(GCContextStack_Count(), roots);
    EXPECT_EQ(args[0].real, 8.0);                 // the copies were the builtin's
    EXPECT_EQ(RefString_GetRefCount(s.str), 1);  // and were released
    RValue_Release(&s);
}

// ---- statics, constructors, makers ------------------------------------------------------------

TEST_F(CompiledRuntime, StaticsOfCodeEntriesAreMadeOnceAndCached) {
    CodeLinkEntry entries[3] = {{"kvl_Script_a", nullptr, nullptr},
                                {"kvl_Script_b", nullptr, nullptr},
                                {"kvl_Script_c", nullptr, nullptr}};
    CodeLinkTable table{};
    table.codeCount = 3;
    table.codeEntries = entries;
    g_CodeLinkTable = &table;
    CCode_Register(1, 1);

    EXPECT_EQ(Script_GetStaticObject(5), nullptr);  // a builtin id
    EXPECT_EQ(Script_GetStaticObject(-1), nullptr);
    ZZObjectBase* statics = Script_GetStaticObject(100001);
    ASSERT_NE(statics, nullptr);
    EXPECT_STREQ(statics->className, "[[Method]]");
    EXPECT_TRUE(GC_GetObjectContainer()->Contains(statics));
    EXPECT_EQ(Script_GetStaticObject(100001), statics);
    EXPECT_EQ(CCode_GetByIndex(0)->statics, statics);
    EXPECT_EQ(Script_GetStaticObject(100002), nullptr);  // no code entry was made for it

    // Another run starts without the cache.
    const uint32_t run = CompiledRuntime_RunId();
    CompiledRuntime_Reset();
    EXPECT_NE(CompiledRuntime_RunId(), run);
    EXPECT_EQ(Script_GetStaticObject(100001), statics);  // still the entry's
    CCode_FreeTable();
    g_CodeLinkTable = nullptr;
}

TEST_F(CompiledRuntime, ConstructorPrologueCountsPendingNews) {
    ZZObjectBase* statics = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    // Two constructions through new in a row: no report.
    for (int i = 0; i < 2; ++i) {
        const int32_t saved = g_PendingNewCounter;
        g_PendingNewCounter = 1;
        ZZObjectBase* made = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
        Script_ConstructorPrologue(made, statics);
        EXPECT_EQ(made->prototype, statics);
        EXPECT_EQ(g_PendingNewCounter, 0);
        g_PendingNewCounter = saved;
    }
    EXPECT_FALSE(Error_Pending());
    // A direct call reports, keeps the lowered count and still sets the prototype.
    ZZObjectBase* direct = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    Script_ConstructorPrologue(direct, statics);
    EXPECT_STREQ(Error_LastText(), "calling a constructor directly - constructors should only be called using new\n");
    EXPECT_EQ(g_PendingNewCounter, -1);
    EXPECT_EQ(direct->prototype, statics);
}

TEST_F(CompiledRuntime, MethodsOfFunctionsWithoutARecordHaveNoStatics) {
    RValue method;
    Method_Create(&method, CompiledRecord, self_);
    ASSERT_EQ(RValue_GetKind(&method), uint32_t(KIND_OBJECT));
    auto* m = static_cast<CScriptRef*>(method.obj);
    EXPECT_EQ(m->objectKind, OBJECT_KIND_METHOD);
    EXPECT_EQ(m->statics, nullptr);
    EXPECT_EQ(m->flags & OBJECT_FLAG_METHOD_RUNTIME, 0u);
    EXPECT_EQ(m->boundSelf.obj, self_);

    RValue empty;
    RValue_NewMethodRef(&empty);
    EXPECT_EQ(empty.obj->objectKind, OBJECT_KIND_METHOD);
    EXPECT_EQ(RValue_GetKind(&static_cast<CScriptRef*>(empty.obj)->boundSelf), uint32_t(KIND_UNSET));

    RValue s;
    ZZObjectBase* made = RValue_NewStruct(&s);
    EXPECT_EQ(s.obj, made);
    EXPECT_STREQ(made->className, "struct");
    EXPECT_TRUE(made->IsExtensible());
    EXPECT_EQ(made->prototype, JS_GetFunctionPrototype());
}

TEST_F(CompiledRuntime, ClassNamesAreSetOnce) {
    ZZObjectBase::SetClassName(nullptr, "nothing");
    ZZObjectBase::SetClassName(self_, "kvl_Script_Point");
    ZZObjectBase::SetClassName(self_, "kvl_Script_Other");
    EXPECT_STREQ(self_->className, "kvl_Script_Point");
    self_->className = "struct";  // a plain assignment does not count
    ZZObjectBase::SetClassName(other_, "kvl_Script_Other");
    EXPECT_STREQ(other_->className, "kvl_Script_Other");
}

// ---- strings, extensions, failed reads ----------------------------------------------------------

void StringBuiltin(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    std::string text = "{" + std::to_string(argc) + "}";
    for (int i = 0; i < argc; ++i) text += std::to_string(int(args[i].real));
    RValue_NewStringRef(&result, text.c_str());
}

TEST_F(CompiledRuntime, StringFromValuesCallsTheStringBuiltin) {
    RValue a = Real(1), b = Real(2);
    RValue* args[] = {&a, &b};
    RValue result = Real(0);
    String_FromValues(nullptr, nullptr, result, 2, args);
    EXPECT_STREQ(Error_LastText(), "attempting to call invalid function with script index -1");

    for (int pass = 0; pass < 2; ++pass) {
        // A second table puts the builtin at another id.
        Function_FreeTable();
        for (int i = 0; i < pass; ++i) Function_Add("before", Record, 0, 0);
        Function_Add("@@string@@", StringBuiltin, -1, 0);
        String_FromValues(nullptr, nullptr, result, 2, args);
        EXPECT_STREQ(RValue_StringText(&result), "{2}12");
        RValue_Release(&result);
        result = Real(0);
    }
}

TEST_F(CompiledRuntime, FailedReadsReportWhatWentWrong) {
    auto* o = new CObject;
    o->SetName("obj_enemy");
    ObjectTable_Insert(4, o);
    RValue result = Real(0);
    Variable_ReportGetFailure(4, 100003, INT32_MIN, &result);
    EXPECT_STREQ(Error_LastText(), "Unable to find any instance for object index '4' name 'obj_enemy'");
    Error_ClearPending();
    Variable_ReportGetFailure(-5, 100003, INT32_MIN, &result);
    EXPECT_STREQ(Error_LastText(), "Unable to find any instance for object index '-5' name '<undefined>'");

    Error_ClearPending();
    PendingIndexError.pending = 1;
    PendingIndexError.index = 9;
    PendingIndexError.length = 3;
    Variable_ReportGetFailure(100007, 100003, 9, &result);
    EXPECT_STREQ(Error_LastText(), "Variable Index [9] out of range [3] - 100007.100003(100003,9)");
    EXPECT_EQ(PendingIndexError.pending, 0);
}

}  // namespace
