#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/value_objects.h"
#include "support/capture.h"
#include "test_values.h"

namespace {

RValue Undefined() { return Kind(KIND_UNDEFINED); }

// No collection runs here: each test gives up the references it made, and the
// collector's restart at the end frees every holder.
class Arrays : public ::testing::Test {
protected:
    void SetUp() override {
        g_CopyOnWrite = true;
        g_CurrentArrayOwner = nullptr;
        g_ArrayReferencedHolder = nullptr;
        PendingIndexError = {};
        ClearError();
    }
    void TearDown() override {
        GC_Init();
        g_CopyOnWrite = true;
        g_CurrentArrayOwner = nullptr;
        g_ArrayReferencedHolder = nullptr;
        PendingIndexError = {};
        ClearError();
    }

    // Element i as a script reads it; NaN marks a failed read.
    static double Read(RValue* array, int32_t i) {
        RValue r = Undefined();
        const bool ok = Array_GetElement(&r, array, nullptr, i, false, false);
        const double x = ok && RValue_GetKind(&r) == KIND_REAL ? r.real : std::nan("");
        RValue_Release(&r);
        return x;
    }

    static void Store(RValue* array, int32_t i, double x) {
        RValue v = Real(x);
        Array_SetElement(array, &v, nullptr, i);
    }
};

TEST_F(Arrays, HolderIsKindFiveAndOwnsItsRecord) {
    ArrayRecord* a = Array_New();
    ASSERT_NE(a->holder, nullptr);
    EXPECT_EQ(a->holder->record, a);
    EXPECT_EQ(a->holder->objectKind, OBJECT_KIND_ARRAY_HOLDER);
    EXPECT_EQ(uint32_t(a->holder->newVarKind), KIND_UNSET);
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(a->owner, nullptr);
    ArrayRecord_Release(a);

    g_CopyOnWrite = false;
    a = Array_New();
    EXPECT_EQ(a->refCount, 0);
    ArrayRecord_Release(a);
}

TEST_F(Arrays, DeletingTheHolderReleasesTheElements) {
    RValue s = Str("kept");
    RValue arr = ArrayOf({});
    RValue_ArrayPush(&arr, &s);
    RValue_ArrayPush(&arr, &s);
    EXPECT_EQ(RefString_GetRefCount(s.str), 3);
    arr.arr->holder->Free(false);  // releases the elements and deletes itself
    EXPECT_EQ(RefString_GetRefCount(s.str), 1);
    RValue_Release(&s);
}

TEST_F(Arrays, WritingPastTheEndGrowsAndZeroFills) {
    RValue v = Undefined();
    RValue* slot = Array_GetElementForWrite(&v, 5);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(RValue_GetKind(&v), KIND_ARRAY);
    EXPECT_EQ(RValue_ArrayLength(&v), 6);
    EXPECT_EQ(v.arr->capacity, 6);
    EXPECT_EQ(slot, &v.arr->elements[5]);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(Read(&v, i), 0.0) << i;
    ArrayRecord_Release(v.arr);
}

TEST_F(Arrays, GrowthSteps) {
    enum Path { ForWrite, SetElement, ByReference, Append };
    struct Case {
        Path path;
        int32_t index;
        int32_t length, capacity;
    };
    // Each array starts with length and capacity 8; the flag changes nothing.
    const Case cases[] = {
        {ForWrite, 10, 11, 16},    {SetElement, 10, 11, 16},    {ByReference, 10, 11, 16},  // doubled
        {ForWrite, 8, 9, 16},      {SetElement, 8, 9, 16},      {ByReference, 8, 9, 16},     {Append, 8, 9, 16},
        {ForWrite, 20, 21, 21},    {SetElement, 20, 21, 21},    {ByReference, 20, 21, 21},  // never below the length
        {ForWrite, 3, 8, 8},       {SetElement, 3, 8, 8},       {ByReference, 3, 8, 8},      // inside: nothing moves
    };
    for (const bool growFlag : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "path " << c.path << " index " << c.index << " flag " << growFlag);
            RValue v = Undefined();
            ASSERT_NE(Array_GetElementForWrite(&v, 7), nullptr);
            ASSERT_EQ(v.arr->capacity, 8);
            if (growFlag) v.arr->flags |= ARRAY_FLAG_GROW;
            RValue ref = Undefined();
            RValue one = Real(1);
            switch (c.path) {
                case ForWrite: ASSERT_NE(Array_GetElementForWrite(&v, c.index), nullptr); break;
                case SetElement: Store(&v, c.index, 1); break;
                case ByReference: ASSERT_TRUE(Array_GetElement(&ref, &v, nullptr, c.index, true, true)); break;
                case Append: RValue_ArrayPush(&v, &one); break;
            }
            EXPECT_EQ(v.arr->length, c.length);
            EXPECT_EQ(v.arr->capacity, c.capacity);
            for (int32_t i = 8; i < c.length - 1; ++i) EXPECT_EQ(Read(&v, i), 0.0) << i;
            // Growing again inside the spare storage: the new elements are
            // zero whatever the storage held.
            if (c.capacity > c.length + 2) {
                ASSERT_NE(Array_GetElementForWrite(&v, c.length + 2), nullptr);
                EXPECT_EQ(v.arr->capacity, c.capacity);
                for (int32_t i = c.length; i < c.length + 2; ++i) {
                    EXPECT_EQ(RValue_GetKind(&v.arr->elements[i]), KIND_REAL) << i;
                    EXPECT_EQ(Read(&v, i), 0.0) << i;
                }
            }
            ArrayRecord_Release(v.arr);
        }
    }
}

// Appending one at a time: every element arrives whatever its kind, across the
// growth steps, and an element of the array itself is read before its storage moves.
TEST_F(Arrays, AppendingThroughTheGrowthSteps) {
    RValue text = Str("t");
    RValue a = ArrayOf({});
    for (int32_t i = 0; i < 40; ++i) {
        const int32_t length = a.arr->length;
        if (i % 3 == 0) {
            RValue x = Real(i);
            RValue_ArrayPush(&a, &x);
        } else if (i % 3 == 1) {
            RValue_ArrayPush(&a, &text);
        } else {
            RValue_ArrayPush(&a, &a.arr->elements[length - 1]);  // a string
        }
        ASSERT_EQ(a.arr->length, length + 1);
        ASSERT_GE(a.arr->capacity, a.arr->length);
    }
    for (int32_t i = 0; i < 40; ++i) {
        if (i % 3 == 0) {
            EXPECT_EQ(Read(&a, i), double(i)) << i;
        } else {
            ASSERT_EQ(RValue_GetKind(&a.arr->elements[i]), KIND_STRING) << i;
            EXPECT_STREQ(RValue_StringText(&a.arr->elements[i]), "t") << i;
        }
    }
    EXPECT_EQ(RefString_GetRefCount(text.str), 1 + 26);
    // A number of the array itself, appended when the storage is full.
    RValue n = ArrayOf({Real(7)});
    for (int32_t i = 0; i < 5; ++i) RValue_ArrayPush(&n, &n.arr->elements[n.arr->length - 1]);
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(Read(&n, i), 7.0) << i;
    ArrayRecord_Release(n.arr);
    ArrayRecord_Release(a.arr);
    RValue_Release(&text);
}

// Growing a shared array: appending goes to the one record every value sees
// (appends make no copy), while a write past the end by another owner copies
// first, even when the shared record has spare storage for it.
TEST_F(Arrays, GrowingASharedArray) {
    TestObject other;
    RValue a = ArrayOf({});
    for (int32_t i = 0; i < 5; ++i) {
        RValue x = Real(i);
        RValue_ArrayPush(&a, &x);
    }
    ASSERT_EQ(a.arr->capacity, 8);
    RValue b = Undefined();
    RValue_Assign(&b, &a);
    ASSERT_EQ(a.arr->refCount, 2);
    RValue x = Real(5);
    RValue_ArrayPush(&b, &x);
    EXPECT_EQ(a.arr, b.arr);
    EXPECT_EQ(RValue_ArrayLength(&a), 6);
    EXPECT_EQ(Read(&a, 5), 5.0);

    g_CurrentArrayOwner = &other;
    RValue* slot = Array_GetElementForWrite(&b, 6);
    ASSERT_NE(slot, nullptr);
    EXPECT_NE(a.arr, b.arr);
    EXPECT_EQ(RValue_ArrayLength(&a), 6);
    EXPECT_EQ(RValue_ArrayLength(&b), 7);
    Store(&b, 7, 9);
    EXPECT_EQ(RValue_ArrayLength(&a), 6);
    EXPECT_EQ(Read(&b, 7), 9.0);
    g_CurrentArrayOwner = nullptr;
    ArrayRecord_Release(a.arr);
    ArrayRecord_Release(b.arr);
}

TEST_F(Arrays, StoringAnElementBeyondTheCapacityReadsItBeforeTheStorageMoves) {
    RValue text = Str("first");
    RValue a = ArrayOf({});
    RValue_ArrayPush(&a, &text);
    RValue_Release(&text);

    Array_StoreElement(&a, &a.arr->elements[0], nullptr, 100);
    ASSERT_EQ(a.arr->length, 101);
    EXPECT_EQ(std::string(RValue_StringText(&a.arr->elements[100])), "first");
    EXPECT_EQ(RefString_GetRefCount(a.arr->elements[0].str), 2);

    Array_SetElement(&a, &a.arr->elements[100], nullptr, 300);
    EXPECT_EQ(std::string(RValue_StringText(&a.arr->elements[300])), "first");

    ASSERT_EQ(a.arr->capacity, a.arr->length);
    ArrayRecord_Append(a.arr, &a.arr->elements[0]);  // the storage is full: it moves
    ASSERT_EQ(a.arr->length, 302);
    EXPECT_EQ(std::string(RValue_StringText(&a.arr->elements[301])), "first");
    EXPECT_EQ(RefString_GetRefCount(a.arr->elements[0].str), 4);
    ArrayRecord_Release(a.arr);
}

TEST_F(Arrays, CopyOnWrite) {
    TestObject caller, callee;
    enum Path { ForWrite, SetElement, ByReference };
    struct Case {
        const char* what;
        Path path;
        bool copyOnWrite;
        bool shared;          // a second value holds the array
        bool writerIsOwner;   // the writer made the array
        bool copied;
    };
    const Case cases[] = {
        {"shared, other owner", ForWrite, true, true, false, true},
        {"shared, other owner", SetElement, true, true, false, true},
        {"sole holder", ForWrite, true, false, false, false},
        {"sole holder", SetElement, true, false, false, false},
        {"owner writes shared", SetElement, true, true, true, false},
        {"copy-on-write off", ForWrite, false, true, false, false},
        {"copy-on-write off", SetElement, false, true, false, false},
        {"by reference, sole holder", ByReference, true, false, false, true},  // no count test here
        {"by reference, owner", ByReference, true, true, true, false},
    };
    for (const Case& c : cases) {
        g_CopyOnWrite = c.copyOnWrite;
        g_CurrentArrayOwner = &caller;
        RValue mine = Undefined();
        Store(&mine, 0, 1);
        Store(&mine, 1, 2);
        ArrayRecord* original = mine.arr;
        RValue theirs;
        RValue_Copy(&theirs, &mine);
        if (!c.shared) {
            RValue_Release(&mine);
            mine.kind = KIND_UNDEFINED;
        }
        if (!c.writerIsOwner) g_CurrentArrayOwner = &callee;

        switch (c.path) {
        case ForWrite: *Array_GetElementForWrite(&theirs, 0) = Real(9); break;
        case SetElement: Store(&theirs, 0, 9); break;
        case ByReference: {
            RValue ref = Undefined();
            ASSERT_TRUE(Array_GetElement(&ref, &theirs, nullptr, 4, true, true));
            break;
        }
        }
        EXPECT_EQ(theirs.arr != original, c.copied) << c.what << " " << c.path;
        if (c.copied) {
            EXPECT_EQ(theirs.arr->owner, g_CurrentArrayOwner);
            EXPECT_EQ(theirs.arr->refCount, 1);
            EXPECT_EQ(original->refCount, c.shared ? 1 : 0) << c.what;
            // The original keeps its elements and its length.
            EXPECT_EQ(original->length, 2) << c.what;
            EXPECT_EQ(original->elements[0].real, 1.0);
            EXPECT_EQ(original->elements[1].real, 2.0);
        }
        if (c.path != ByReference) {
            EXPECT_EQ(theirs.arr->elements[0].real, 9.0) << c.what;
            // A write that copied nothing lands in the array every holder sees.
            EXPECT_EQ(original->elements[0].real, c.copied ? 1.0 : 9.0) << c.what;
        }

        if (theirs.arr != original) ArrayRecord_Release(theirs.arr);
        ArrayRecord_Release(original);
    }
}

TEST_F(Arrays, CopyRangeClipsAndMovesTheReference) {
    TestObject owner;
    RValue s = Str("x");
    RValue a = ArrayOf({Real(0), Real(1), s, Real(3)});
    struct Case {
        int32_t start, count;
        std::vector<double> expected;  // -1 for the string
    };
    const Case cases[] = {
        {0, 0x7FFFFFFF, {0, 1, -1, 3}},
        {1, 2, {1, -1}},
        {3, 10, {3}},
        {-5, 1, {0}},
        {9, 1, {}},
        {2, 0, {}},
        {2, -4, {}},
    };
    for (const Case& c : cases) {
        ++a.arr->refCount;  // the copy takes one reference away
        ArrayRecord* copy = Array_CopyRange(a.arr, &owner, c.start, c.count);
        EXPECT_EQ(a.arr->refCount, 1);
        EXPECT_EQ(copy->owner, &owner);
        EXPECT_EQ(copy->refCount, 1);
        ASSERT_EQ(copy->length, int32_t(c.expected.size())) << c.start << "," << c.count;
        EXPECT_EQ(copy->capacity, copy->length);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            if (c.expected[i] < 0) EXPECT_EQ(copy->elements[i].str, s.str);
            else EXPECT_EQ(copy->elements[i].real, c.expected[i]);
        }
        copy->holder->Free(false);  // as the collector frees an unreachable copy
    }
    EXPECT_EQ(RefString_GetRefCount(s.str), 1);  // every copy released its reference
    ArrayRecord_Release(a.arr);

    ArrayRecord* empty = Array_CopyRange(nullptr, &owner, 0, 0x7FFFFFFF);
    EXPECT_EQ(empty->length, 0);
    ArrayRecord_Release(empty);
}

TEST_F(Arrays, BadIndexesLeaveAPendingError) {
    RValue a = ArrayOf({Real(10), Real(11), Real(12)});
    struct Case {
        int32_t index;
        bool byReference, create;
    };
    const Case cases[] = {{-1, false, false}, {3, false, false}, {1000, false, false},
                          {-1, true, true},   {3, true, false},  {INT32_MIN + 1, false, false}};
    for (const Case& c : cases) {
        PendingIndexError = {};
        RValue r = Str("old");
        EXPECT_FALSE(Array_GetElement(&r, &a, nullptr, c.index, c.byReference, c.create)) << c.index;
        EXPECT_EQ(RValue_GetKind(&r), KIND_REAL);
        EXPECT_EQ(r.real, 0.0);
        EXPECT_EQ(PendingIndexError.pending, 1);
        EXPECT_EQ(PendingIndexError.index, c.index);
        EXPECT_EQ(PendingIndexError.zero, 0);
        EXPECT_EQ(PendingIndexError.length, 3);
        EXPECT_EQ(PendingIndexError.minusOne, -1);
    }
    EXPECT_EQ(a.arr->length, 3);

    // A negative store reports the length too and stores nothing.
    PendingIndexError = {};
    Store(&a, -2, 5);
    EXPECT_EQ(PendingIndexError.pending, 1);
    EXPECT_EQ(PendingIndexError.index, -2);
    EXPECT_EQ(PendingIndexError.length, 3);
    // The write path of compiled code leaves the report to its caller.
    PendingIndexError = {};
    EXPECT_EQ(Array_GetElementForWrite(&a, -1), nullptr);
    EXPECT_EQ(PendingIndexError.pending, 0);
    ArrayRecord_Release(a.arr);

    // An array value without a record reports length 0.
    RValue none = Kind(KIND_ARRAY);
    RValue r = Undefined();
    EXPECT_FALSE(Array_GetElement(&r, &none, nullptr, 0, false, false));
    EXPECT_EQ(PendingIndexError.length, 0);
    EXPECT_EQ(LastError(), "");
}

TEST_F(Arrays, IndexingSomethingElse) {
    RValue number = Real(4);
    RValue r = Undefined();
    EXPECT_TRUE(Array_GetElement(&r, &number, nullptr, 0, false, false));
    EXPECT_EQ(LastError(), "trying to index a variable which is not an array");
    ClearError();

    // By reference, the value becomes an empty array.
    EXPECT_FALSE(Array_GetElement(&r, &number, nullptr, 0, true, false));
    ASSERT_EQ(RValue_GetKind(&number), KIND_ARRAY);
    EXPECT_EQ(RValue_ArrayLength(&number), 0);
    EXPECT_EQ(LastError(), "");
    ArrayRecord_Release(number.arr);

    // A store into a string makes it an array and lets the string go.
    RValue text = Str("gone");
    RefString* record = text.str;
    RefString_AddRef(record);
    Store(&text, 1, 7);
    ASSERT_EQ(RValue_GetKind(&text), KIND_ARRAY);
    EXPECT_EQ(RefString_GetRefCount(record), 1);
    EXPECT_EQ(Read(&text, 1), 7.0);
    RefString_Release(record);
    ArrayRecord_Release(text.arr);

    // Storing a value into an element of itself keeps what it held.
    RValue self = Str("me");
    Array_SetElement(&self, &self, nullptr, 0);
    ASSERT_EQ(RValue_GetKind(&self), KIND_ARRAY);
    EXPECT_EQ(std::string(RValue_StringText(&self.arr->elements[0])), "me");
    ArrayRecord_Release(self.arr);

    // Appending to something else does nothing.
    RValue n = Real(1);
    RValue_ArrayPush(&n, &n);
    EXPECT_EQ(RValue_GetKind(&n), KIND_REAL);
    EXPECT_EQ(RValue_ArrayLength(&n), -1);
}

TEST_F(Arrays, WholeValueIndex) {
    TestObject owner;
    g_CurrentArrayOwner = &owner;
    RValue a = ArrayOf({Real(1)});
    a.arr->owner = nullptr;
    RValue r = Undefined();
    EXPECT_TRUE(Array_GetElement(&r, &a, nullptr, ARRAY_WHOLE_VALUE_INDEX, false, false));
    EXPECT_EQ(r.arr, a.arr);
    EXPECT_EQ(a.arr->owner, &owner);
    EXPECT_EQ(a.arr->refCount, 2);

    RValue seven = Real(7);
    Array_SetElement(&r, &seven, nullptr, ARRAY_WHOLE_VALUE_INDEX);  // replaces the whole value
    EXPECT_EQ(RValue_GetKind(&r), KIND_REAL);
    EXPECT_EQ(a.arr->refCount, 1);
    ArrayRecord_Release(a.arr);
}

TEST_F(Arrays, ReadingByReference) {
    RValue_InitReferenceStamp();
    RValue a = ArrayOf({Real(1), Real(2)});
    RValue ref = Undefined();
    ASSERT_TRUE(Array_GetElement(&ref, &a, nullptr, 1, true, false));
    EXPECT_EQ(RValue_GetKind(&ref), KIND_PTR);
    EXPECT_EQ(ref.ptr, &a.arr->elements[1]);
    EXPECT_EQ(ref.flags, RValue_GetReferenceStamp());
    EXPECT_EQ(g_ArrayReferencedHolder, a.arr->holder);
    // The element was no array, so it became an empty one for the next index.
    EXPECT_EQ(RValue_ArrayLength(&a.arr->elements[1]), 0);

    RValue plain = Undefined();
    ASSERT_TRUE(Array_GetElement(&plain, &a, nullptr, 0, false, false));
    EXPECT_EQ(g_ArrayReferencedHolder, nullptr);
    ArrayRecord_Release(a.arr);
}

TEST_F(Arrays, ImmutableArraysRefuseWrites) {
    RValue a = ArrayOf({Real(1)});
    a.arr->flags |= ARRAY_FLAG_IMMUTABLE;
    const std::string message = "Unable to write to immutable array";

    EXPECT_EQ(Array_GetElementForWrite(&a, 0), nullptr);
    EXPECT_EQ(LastError(), message);
    ClearError();
    Store(&a, 0, 2);
    EXPECT_EQ(LastError(), message);
    ClearError();
    Store(&a, 3, 2);
    EXPECT_EQ(LastError(), message);
    ClearError();
    EXPECT_EQ(a.arr->length, 1);
    EXPECT_EQ(a.arr->elements[0].real, 1.0);

    RValue two = Real(2);
    RValue_ArrayPush(&a, &two);  // appending makes no immutable test
    EXPECT_EQ(a.arr->length, 2);
    EXPECT_EQ(LastError(), "");
    ArrayRecord_Release(a.arr);
}

TEST_F(Arrays, AnIndexBeyondAnySaneSizeFailsWithoutAllocating) {
    const std::vector<int32_t> indexes = {kArrayMaxLength, 1000000000, INT32_MAX};
    for (int32_t index : indexes) {
        const MemoryStatistics before = MemoryManager_GetStatistics();
        const std::string expected = "Memory allocation failed: Attempting to allocate " +
                                     std::to_string((uint64_t(index) + 1) * 16) + " bytes\n";
        RValue a = ArrayOf({Real(1)});
        a.arr->flags |= ARRAY_FLAG_GROW;
        {
            ConsoleCapture quiet;
            ClearError();
            EXPECT_EQ(Array_GetElementForWrite(&a, index), nullptr);
            EXPECT_EQ(LastError(), expected);
            ClearError();
            Store(&a, index, 5);
            EXPECT_EQ(LastError(), expected);
            ClearError();
            RValue ref = Undefined();
            EXPECT_FALSE(Array_GetElement(&ref, &a, nullptr, index, true, true));
            EXPECT_EQ(LastError(), expected);
            ClearError();
        }
        EXPECT_EQ(a.arr->length, 1);
        EXPECT_EQ(a.arr->capacity, 1);
        EXPECT_LT(MemoryManager_GetStatistics().peak, before.peak + (64u << 20));
        ArrayRecord_Release(a.arr);
    }
}

// An accessor object for array elements: variables 0, 1, 2 are its store,
// getter and setter; it records what they receive.
class TestAccessor : public ZZObjectBase {
public:
    TestAccessor(ZZObjectBase* store, KVLScriptFunction getter, KVLScriptFunction setter) : ZZObjectBase(3, KIND_UNSET) {
        objectKind = OBJECT_KIND_ACCESSOR;
        void* parts[3] = {store, reinterpret_cast<void*>(getter), reinterpret_cast<void*>(setter)};
        for (int i = 0; i < 3; ++i) {
            cells[i].ptr = parts[i];
            cells[i].flags = 0;
            cells[i].kind = KIND_PTR;
        }
    }
    RValue* GetVarRef(int32_t id) override { return id >= 0 && id < 3 ? &cells[id] : nullptr; }
    RValue* GetVarRefForWrite(int32_t id) override { return GetVarRef(id); }
    RValue value() {
        RValue v{};
        v.obj = this;
        v.kind = KIND_OBJECT;
        return v;
    }
    RValue cells[3];

    struct Call {
        ZZObjectBase* self;
        ZZObjectBase* other;
        int32_t argc;
        double value;
        int64_t index;
    };
    static inline std::vector<Call> calls;

    static RValue* Getter(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int32_t argc, RValue** args) {
        calls.push_back({self, other, argc, 0, args[0]->i64});
        RValue_Release(result);
        result->real = 100.0 + double(args[0]->i64);
        result->kind = KIND_REAL;
        return result;
    }
    static RValue* Setter(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int32_t argc, RValue** args) {
        calls.push_back({self, other, argc, args[0]->real, args[1]->i64});
        EXPECT_EQ(RValue_GetKind(args[1]), KIND_INT64);
        return result;
    }
};

TEST_F(Arrays, AccessorElementsAnswerThroughTheirGetterAndSetter) {
    TestObject store, self;
    TestAccessor accessor(&store, &TestAccessor::Getter, &TestAccessor::Setter);
    RValue a = ArrayOf({Real(0), accessor.value()});
    TestAccessor::calls.clear();

    EXPECT_EQ(Read(&a, 1), 101.0);
    ASSERT_EQ(TestAccessor::calls.size(), 1u);
    EXPECT_EQ(TestAccessor::calls[0].self, &store);
    EXPECT_EQ(TestAccessor::calls[0].other, &store);
    EXPECT_EQ(TestAccessor::calls[0].argc, 1);
    EXPECT_EQ(TestAccessor::calls[0].index, 1);

    Store(&a, 1, 42);
    ASSERT_EQ(TestAccessor::calls.size(), 2u);
    EXPECT_EQ(TestAccessor::calls[1].argc, 1);  // the index follows the counted argument
    EXPECT_EQ(TestAccessor::calls[1].value, 42.0);
    EXPECT_EQ(TestAccessor::calls[1].index, 1);
    EXPECT_EQ(a.arr->elements[1].obj, &accessor);  // still the accessor

    // A value that is an accessor answers indexed and whole reads.
    RValue whole = accessor.value();
    RValue r = Undefined();
    EXPECT_TRUE(Array_GetElement(&r, &whole, &self, 3, false, false));
    EXPECT_EQ(r.real, 103.0);
    EXPECT_TRUE(Array_GetElement(&r, &whole, &self, ARRAY_WHOLE_VALUE_INDEX, false, false));
    EXPECT_EQ(TestAccessor::calls.back().index, int64_t(INT32_MIN));
    RValue nine = Real(9);
    Array_SetElement(&whole, &nine, &self, ARRAY_WHOLE_VALUE_INDEX);
    EXPECT_EQ(TestAccessor::calls.back().value, 9.0);
    EXPECT_EQ(LastError(), "");
    ArrayRecord_Release(a.arr);
}

TEST_F(Arrays, AccessorFailures) {
    TestObject self;
    TestObject prototype(kObjectKindSharedPrototype);
    TestAccessor unbound(nullptr, &TestAccessor::Getter, &TestAccessor::Setter);
    TestAccessor noGetter(&self, nullptr, nullptr);
    TestAccessor onPrototype(&prototype, &TestAccessor::Getter, &TestAccessor::Setter);
    TestAccessor incomplete(&self, &TestAccessor::Getter, &TestAccessor::Setter);
    incomplete.cells[2].kind = KIND_UNSET;
    TestAccessor::calls.clear();
    RValue seven = Real(7);

    struct Case {
        const char* what;
        TestAccessor* accessor;
        ZZObjectBase* self;
        const char* readError;
        const char* writeError;
        size_t calls;  // getter and setter calls made
        ZZObjectBase* boundTo;
    };
    const Case cases[] = {
        {"store null: the current self", &unbound, &self, "", "", 2, &self},
        {"no store, no self", &unbound, nullptr, "Dynamically bound property called with NULL self",
         "Dynamically bound property called with NULL self", 0, nullptr},
        {"null getter and setter", &noGetter, &self, "Unable to get property", "Unable to set property", 0, nullptr},
        {"bound to a shared prototype", &onPrototype, &self, "", "", 1, &prototype},  // reads call nothing
        {"setter missing", &incomplete, &self, "", "", 1, &self},                     // writes do nothing
    };
    for (const Case& c : cases) {
        TestAccessor::calls.clear();
        RValue cell = c.accessor->value();
        RValue result = Str("left alone");
        ClearError();
        RValue_LoadOrGet(&result, &cell, c.self, 0);
        EXPECT_EQ(LastError(), c.readError) << c.what;
        ClearError();
        RValue_StoreOrSet(&cell, &seven, c.self, 0);
        EXPECT_EQ(LastError(), c.writeError) << c.what;
        EXPECT_EQ(TestAccessor::calls.size(), c.calls) << c.what;
        for (const auto& call : TestAccessor::calls) EXPECT_EQ(call.self, c.boundTo) << c.what;
        if (RValue_GetKind(&result) == KIND_STRING) {
            EXPECT_EQ(std::string(RValue_StringText(&result)), "left alone");
        }
        RValue_Release(&result);
    }
    ClearError();
}

TEST_F(Arrays, HelpersOfBuiltins) {
    RValue a;
    RValue_CreateRealArray(&a, 3, 1.5, -2.0, 4.0);
    ASSERT_EQ(RValue_ArrayLength(&a), 3);
    EXPECT_EQ(a.arr->capacity, 3);
    EXPECT_EQ(RValue_ArrayElementPtr(&a, 1)->real, -2.0);
    EXPECT_EQ(RValue_GetKind(RValue_ArrayElementPtr(&a, 2)), KIND_REAL);
    EXPECT_EQ(RValue_ArrayElementPtr(&a, 3), nullptr);
    EXPECT_EQ(RValue_ArrayElementPtr(&a, -1), nullptr);
    RValue number = Real(1);
    EXPECT_EQ(RValue_ArrayElementPtr(&number, 0), nullptr);
    EXPECT_EQ(LastError(), "");
    RValue unset = Kind(KIND_UNSET);
    EXPECT_EQ(RValue_ArrayElementPtr(&unset, 0), nullptr);
    EXPECT_EQ(LastError(), "ARRAY argument is unset");
    ArrayRecord_Release(a.arr);

    RValue none;
    RValue_CreateRealArray(&none, 0);
    EXPECT_EQ(RValue_ArrayLength(&none), 0);
    ArrayRecord_Release(none.arr);
}

}  // namespace

// A store of an object into an element must see the array as its container:
// the rooted write path pushes the holder, one entry whatever happens.
TEST_F(Arrays, RootedWritePushesTheHolderOnceEvenWhenTheWriteFails) {
    GC_Init();
    ZZObjectBase* before = GCContextStack_Top();
    RValue a = Undefined();
    RValue* slot = Array_GetElementForWriteRooted(&a, 2);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(RValue_GetKind(&a), KIND_ARRAY);
    EXPECT_EQ(GCContextStack_Top(), a.arr->holder);
    GC_PopRoots(1);
    EXPECT_EQ(GCContextStack_Top(), before);

    EXPECT_EQ(Array_GetElementForWriteRooted(&a, -1), nullptr);
    EXPECT_EQ(GCContextStack_Top(), a.arr->holder);
    GC_PopRoots(1);
    EXPECT_EQ(GCContextStack_Top(), before);
    RValue_Release(&a);
}
