#include <gtest/gtest.h>

#include <cstring>

#include "runner/base/memory.h"
#include "runner/code/stacktrace.h"
#include "runner/core/gc.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "test_values.h"

namespace {

TEST(ValueHelpers, PaddedArgumentsReadMissingOnesAsUndefined) {
    RValue s = Str("arg");
    TestObject obj;
    RValue a0 = s, a1 = Real(2), a2 = Kind(KIND_OBJECT, int64_t(&obj)), a3 = Kind(KIND_INT32, 4), a4 = Real(5);
    RValue* passed[] = {&a0, &a1, &a2, &a3, &a4};
    struct Case {
        int32_t argc, declared, count;
    };
    for (const Case& c : {Case{1, 3, 3}, Case{5, 3, 5}, Case{0, 0, 0}, Case{0, 2, 2}}) {
        ScriptArgs vec;
        ScriptArgs_Build(&vec, c.argc, c.declared, passed);
        ASSERT_EQ(vec.count, c.count);
        for (int32_t i = 0; i < vec.count; ++i) {
            RValue* v = vec.args()[i];
            if (i < c.argc) {
                EXPECT_EQ(v->kind, passed[i]->kind);
                EXPECT_EQ(v->i64, passed[i]->i64);
            } else {
                EXPECT_EQ(v->kind, KIND_UNDEFINED);
                EXPECT_EQ(v->i64, 0);
                EXPECT_EQ(v->flags, 0u);
            }
        }
        if (c.argc > 0) {
            EXPECT_EQ(RefString_GetRefCount(s.str), 2);  // one more during the call
        }
        ScriptArgs_Free(&vec);
        EXPECT_EQ(RefString_GetRefCount(s.str), 1);
        EXPECT_EQ(vec.block, nullptr);
    }
    RValue_Release(&s);
}

TEST(ValueHelpers, RefFromPackedAssetId) {
    struct Case {
        uint32_t id;
        int32_t type, index;
    };
    const Case cases[] = {
        {(14u << 24) | 100005, 0x4000001, 100005},
        {(15u << 24) | 7, 0x4000004, 7},
        {(3u << 24) | 12, 0x1000003, 12},
        {(1u << 24) | 0xFFFFFF, 0x1000001, 0xFFFFFF},
        {0, 0x1000000, 0},
    };
    for (const Case& c : cases) {
        RValue v{};
        RValue_InitRefFromAssetId(&v, c.id);
        EXPECT_EQ(v.kind, KIND_REF);
        EXPECT_EQ(RefValue_Type(v.i64), c.type) << std::hex << c.id;
        EXPECT_EQ(RefValue_Index(v.i64), c.index) << std::hex << c.id;
    }
}

TEST(ValueHelpers, ConstructionAndTypedAssignment) {
    RValue v;
    v.i64 = 0x1111111122222222;
    v.flags = 6;
    RValue_InitInt32(&v, -1);
    EXPECT_EQ(v.kind, KIND_INT32);
    EXPECT_EQ(uint64_t(v.i64), 0x11111111FFFFFFFFull);  // only the low half is written
    EXPECT_EQ(v.flags, 6u);

    RValue_InitBool(&v, true);
    EXPECT_EQ(v.kind, KIND_BOOL);
    EXPECT_EQ(v.real, 1.0);

    // Each typed assignment drops the string it overwrites and keeps the flags.
    RValue keep = Str("kept");
    TestObject obj;
    using Assign = void (*)(RValue*, TestObject*);
    const Assign assigns[] = {
        [](RValue* t, TestObject*) { RValue_AssignReal(t, 1.5); },
        [](RValue* t, TestObject*) { RValue_AssignRealFromInt(t, 3); },
        [](RValue* t, TestObject*) { RValue_AssignRealFromFloat(t, 0.25f); },
        [](RValue* t, TestObject*) { RValue_AssignInt64(t, -9); },
        [](RValue* t, TestObject*) { RValue_AssignBool(t, false); },
        [](RValue* t, TestObject* o) { RValue_AssignObject(t, o); },
    };
    const uint32_t kinds[] = {KIND_REAL, KIND_REAL, KIND_REAL, KIND_INT64, KIND_BOOL, KIND_OBJECT};
    for (size_t i = 0; i < std::size(assigns); ++i) {
        RValue target;
        RValue_Copy(&target, &keep);
        target.flags = 7;
        assigns[i](&target, &obj);
        EXPECT_EQ(target.kind, kinds[i]);
        EXPECT_EQ(target.flags, 7u);
        EXPECT_EQ(RefString_GetRefCount(keep.str), 1) << i;
    }
    RValue_Release(&keep);

    RValue r = Str("2.5");
    EXPECT_EQ(RValue_AsReal(&r), 2.5);
    RValue_Release(&r);
}

TEST(ValueHelpers, ToObject) {
    TestObject obj;
    RValue s = Str("x");
    RValue arr = ArrayOf({});
    RValue structValue = Kind(KIND_OBJECT, int64_t(&obj));
    EXPECT_EQ(RValue_ToObject(&structValue), &obj);
    EXPECT_EQ(RValue_ToObject(&s), nullptr);
    EXPECT_EQ(RValue_ToObject(&arr), nullptr);
    RValue spriteRef = Kind(KIND_REF, RefValue_Make(REFTYPE_SPRITE, 0));
    EXPECT_EQ(RValue_ToObject(&spriteRef), nullptr);
    RValue_Release(&s);
    ArrayRecord_Release(arr.arr);
}

TEST(ValueHelpers, StackTraceAndArrayOwner) {
    ASSERT_EQ(g_StackTraceHead, nullptr);
    ScriptStackFrame outer, inner;
    StackTrace_Push(&outer, "kvl_Script_outer", 1);
    EXPECT_EQ(StackTrace_Push(&inner, "kvl_Script_inner", 0), &inner);
    EXPECT_EQ(g_StackTraceHead, &inner);
    EXPECT_EQ(inner.previous, &outer);
    StackTrace_Pop(&inner);
    EXPECT_EQ(g_StackTraceHead, &outer);
    StackTrace_Pop(&outer);
    EXPECT_EQ(g_StackTraceHead, nullptr);

    TestObject self;
    ZZObjectBase* saved;
    ArrayOwner_Get(&saved);
    g_CurrentArrayOwner = &self;
    ArrayOwner_Restore(&saved);
    EXPECT_EQ(g_CurrentArrayOwner, saved);
}

TEST(ValueHelpers, MemoryHelpers) {
    void* rec[3] = {KV_ALLOC(32, false), reinterpret_cast<void*>(32), KV_ALLOC(8, false)};
    void* third = rec[2];
    OwnedBlock_Free(rec);
    EXPECT_EQ(rec[0], nullptr);
    EXPECT_EQ(rec[1], nullptr);
    EXPECT_EQ(rec[2], third);
    OwnedBuffer_Free(rec);
    EXPECT_EQ(rec[2], nullptr);
}

}  // namespace
