#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runner/core/gc.h"
#include "runner/core/value.h"
#include "support/capture.h"
#include "test_values.h"

namespace {

TEST(RValue, KindNamesAndCountedKinds) {
    TestObject plain;
    TestObject method(OBJECT_KIND_METHOD);
    struct Case {
        RValue value;
        const char* name;
        bool counted;
    };
    const Case cases[] = {
        {Kind(KIND_REAL), "number", false},
        {Kind(KIND_STRING), "string", true},
        {Kind(KIND_ARRAY), "array", true},
        {Kind(KIND_PTR), "ptr", false},
        {Kind(KIND_VEC3), "vec3", false},
        {Kind(KIND_UNDEFINED), "undefined", false},
        {Kind(KIND_OBJECT, int64_t(&plain)), "struct", true},
        {Kind(KIND_OBJECT, int64_t(&method)), "method", true},
        {Kind(KIND_OBJECT), "struct", true},
        {Kind(KIND_INT32), "int32", false},
        {Kind(KIND_VEC4), "vec4", false},
        {Kind(KIND_VEC44), "vec44", false},
        {Kind(KIND_INT64), "int64", false},
        {Kind(KIND_ACCESSOR), "accessor", false},
        {Kind(KIND_NULL), "null", false},
        {Kind(KIND_BOOL), "bool", false},
        {Kind(KIND_ITERATOR), "iterator", false},
        {Kind(KIND_REF), "ref", false},
        {Kind(16), "unknown", false},
        {Kind(KIND_UNSET), "unknown", false},
        {Kind(0x01000001), "string", true},  // the top byte of the kind word is not the kind
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(RValue_KindName(&c.value), c.name) << std::hex << c.value.kind;
        EXPECT_EQ(RValue_IsCounted(&c.value), c.counted) << std::hex << c.value.kind;
    }
}

TEST(RValue, CopyAndAssignCountStringReferences) {
    RValue a = Str("hello");
    RValue b;
    RValue_Copy(&b, &a);
    EXPECT_EQ(a.str, b.str);
    EXPECT_EQ(RefString_GetRefCount(a.str), 2);

    RValue c = Str("other");
    RefString* other = c.str;
    RefString_AddRef(other);  // keep it observable
    RValue_Assign(&c, &a);
    EXPECT_EQ(RefString_GetRefCount(a.str), 3);
    EXPECT_EQ(RefString_GetRefCount(other), 1);  // the target's old string was released
    RefString_Release(other);

    RValue n = Real(4);
    n.flags = 7;
    RValue_Assign(&c, &n);  // a number over a string drops the reference and takes the flags
    EXPECT_EQ(RefString_GetRefCount(a.str), 2);
    EXPECT_EQ(c.kind, KIND_REAL);
    EXPECT_EQ(c.flags, 7u);
    RValue_Release(&a);
    RValue_Release(&b);
}

TEST(RValue, SelfAssignChangesNothing) {
    RValue s = Str("self");
    RValue arr = ArrayOf({Real(1)});
    for (RValue* v : {&s, &arr}) {
        const RValue before = *v;
        RValue_Assign(v, v);
        EXPECT_EQ(std::memcmp(v, &before, sizeof before), 0);
    }
    EXPECT_EQ(RefString_GetRefCount(s.str), 1);
    EXPECT_EQ(arr.arr->refCount, 1);
    // The extension entry has no self test; a sole reference must still survive it.
    RValue_CopyAssign(&s, &s);
    ASSERT_EQ(s.kind, KIND_STRING);
    EXPECT_STREQ(RValue_StringText(&s), "self");
    EXPECT_EQ(RefString_GetRefCount(s.str), 1);
    RValue_Release(&s);
    ArrayRecord_Release(arr.arr);
}

// The target is the only holder of an array whose element is assigned to it.
TEST(RValue, AssigningAnElementOfTheTargetsOwnArray) {
    RValue inner = ArrayOf({Real(7), Str("x")});
    RValue outer = ArrayOf({inner, Str("s")});  // inner is now held only through outer[0]
    ArrayRecord* innerRec = outer.arr->elements[0].arr;
    ArrayRecord* outerRec = outer.arr;
    ASSERT_EQ(innerRec->refCount, 1);

    RValue target = outer;  // target takes over outer's only reference
    RValue_Assign(&target, &outerRec->elements[0]);
    ASSERT_EQ(target.kind, KIND_ARRAY);
    EXPECT_EQ(target.arr, innerRec);
    EXPECT_EQ(innerRec->refCount, 2);
    EXPECT_EQ(outerRec->refCount, 0);
    EXPECT_EQ(innerRec->elements[0].real, 7);
    EXPECT_STREQ(RValue_StringText(&innerRec->elements[1]), "x");

    // The same with a string element held only by the array.
    RValue holder = ArrayOf({Str("only")});
    RefString* only = holder.arr->elements[0].str;
    ASSERT_EQ(RefString_GetRefCount(only), 1);
    RValue t2 = holder;
    RValue_Assign(&t2, &holder.arr->elements[0]);
    EXPECT_STREQ(RValue_StringText(&t2), "only");
    EXPECT_EQ(RefString_GetRefCount(only), 2);
    RValue_Release(&t2);

    ArrayRecord_Release(outerRec);
    ArrayRecord_Release(innerRec);
    ArrayRecord_Release(holder.arr);
}

TEST(RValue, UndefinedOverACollectedValueReportsItsGeneration) {
    TestObject structObj(OBJECT_KIND_STRUCT, 3);
    TestObject accessorObj(OBJECT_KIND_ACCESSOR, 2);
    GC_SetAllocationGeneration(4);
    RValue arr = ArrayOf({});
    GC_SetAllocationGeneration(0);
    struct Case {
        RValue old;
        RValue incoming;
        int32_t generation;
    };
    const Case cases[] = {
        {Kind(KIND_OBJECT, int64_t(&structObj)), Kind(KIND_UNDEFINED), 3},
        {Kind(KIND_ACCESSOR, int64_t(&accessorObj)), Kind(KIND_UNDEFINED), 2},
        {arr, Kind(KIND_UNDEFINED), 4},
        {arr, Real(1), -1},
        {Kind(KIND_OBJECT, int64_t(&structObj)), Kind(KIND_NULL), -1},
        {Kind(KIND_PTR, int64_t(&structObj)), Kind(KIND_UNDEFINED), -1},
    };
    for (const Case& c : cases) {
        GC_ResetHighestTouchedGeneration();
        RValue target;
        RValue_Copy(&target, &c.old);
        RValue_Assign(&target, &c.incoming);
        EXPECT_EQ(GC_GetHighestTouchedGeneration(), c.generation) << RValue_KindName(&c.old);
        EXPECT_EQ(target.kind, c.incoming.kind);
    }
    GC_ResetHighestTouchedGeneration();
    ArrayRecord_Release(arr.arr);
}

TEST(RValue, ArrayCountsFollowCopyOnWrite) {
    TestObject owner;
    ZZObjectBase* const saved = g_CurrentArrayOwner;
    g_CurrentArrayOwner = &owner;
    RValue a = ArrayOf({});
    RValue b;
    RValue_Copy(&b, &a);
    EXPECT_EQ(a.arr->refCount, 2);
    EXPECT_EQ(a.arr->owner, &owner);  // the first holder without an owner gives it one
    RValue_Release(&b);
    EXPECT_EQ(a.arr->refCount, 1);

    g_CopyOnWrite = false;
    RValue_Copy(&b, &a);
    EXPECT_EQ(a.arr->refCount, 1);
    RValue_Release(&b);
    EXPECT_EQ(a.arr->refCount, 1);  // counts are kept only with copy-on-write on
    g_CopyOnWrite = true;
    g_CurrentArrayOwner = saved;
    ArrayRecord_Release(a.arr);
}

TEST(RValue, OnlyOwnedPointersAreDestroyedByFree) {
    RValue_InitReferenceStamp();
    const uint32_t stamp = RValue_GetReferenceStamp();
    EXPECT_NE(stamp & RVALUE_STAMP_BIT, 0u);
    struct Case {
        uint32_t flags;
        bool destroyed;
    };
    const Case cases[] = {
        {RVALUE_FLAG_OWNED_PTR, true},
        {RVALUE_FLAG_OWNED_PTR | 7, true},  // attribute bits beside the tag
        {stamp, false},
        {RVALUE_STAMP_BIT | RVALUE_FLAG_OWNED_PTR, false},  // a stamp with bit 3 set is still a stamp
        {0, false},
    };
    for (const Case& c : cases) {
        auto* obj = new TestObject;
        RValue v = Kind(KIND_PTR, int64_t(obj));
        v.flags = c.flags;
        TestObject::destroyed = 0;
        RValue_Release(&v);  // ptr is not a counted kind: release never destroys
        EXPECT_EQ(TestObject::destroyed, 0);
        RValue_Free(&v);
        EXPECT_EQ(TestObject::destroyed, c.destroyed ? 1 : 0) << std::hex << c.flags;
        if (c.destroyed) {
            EXPECT_EQ(v.ptr, nullptr);
            RValue_Free(&v);  // a second free finds nothing to destroy
        } else {
            delete obj;
        }
    }
}

TEST(RValue, Hashes) {
    RefString noText{nullptr, 1, 0};
    RValue abc = Str("abc");
    RValue arr = ArrayOf({Real(1)});
    struct Case {
        RValue value;
        uint64_t hash;
        uint32_t hash32;
    };
    const Case cases[] = {
        {abc, 0xCADBBE3Du, 0xCADBBE3Du},
        {Kind(KIND_STRING, int64_t(&noText)), 0xFFFFFFFFu, 0xFFFFFFFFu},
        {Kind(KIND_STRING), 0, 0},
        {Kind(KIND_UNDEFINED, 99), 1, 1},
        {Kind(KIND_INT32, 0x12345678FFFFFFFFll), 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFu},
        {Real(3.7), 0x400D99999999999Aull, 3},
        {Real(-1.5), 0xBFF8000000000000ull, 0xFFFFFFFFu},
        {Real(1e10), 0x4202A05F20000000ull, 0x80000000u},
        {Kind(KIND_INT64, 0x1122334455667788ll), 0x1122334455667788ull, 0x55667788u},
        {arr, uint64_t(int64_t(arr.arr)), uint32_t(uintptr_t(arr.arr->elements))},
        {Kind(KIND_ARRAY), 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RValue_ToHash(&c.value), c.hash) << RValue_KindName(&c.value);
        EXPECT_EQ(RValue_ToHash32(&c.value), c.hash32) << RValue_KindName(&c.value);
    }
    ClearError();
    RValue unset = Kind(KIND_UNSET);
    EXPECT_EQ(RValue_ToHash(&unset), 0u);
    EXPECT_EQ(LastError(), "HASH argument is unset");
    ClearError();
    EXPECT_EQ(RValue_ToHash32(&unset), 0u);
    EXPECT_EQ(LastError(), "HASH argument is unset");
    ClearError();
    RValue_Release(&abc);
    ArrayRecord_Release(arr.arr);
}

}  // namespace
