#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/core/buffer.h"
#include "runner/core/value.h"
#include "test_values.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Written(IBuffer* b) { return Bytes(b->data, b->data + b->position); }

Bytes Encode(const RValue& v) {
    IBuffer b(0, BUFFER_GROW, 1);
    EXPECT_TRUE(RValue_WriteToBuffer(&v, &b));
    return Written(&b);
}

// Reads one value from the bytes; the buffer is a fixed one of exactly that size.
bool Decode(const Bytes& bytes, RValue* out, int32_t type = BUFFER_FIXED) {
    IBuffer b(uint32_t(bytes.size()), type, 1);
    if (!bytes.empty()) std::memcpy(b.data, bytes.data(), bytes.size());
    return RValue_ReadFromBuffer(out, &b);
}

void FreeRead(RValue* v) {
    if (RValue_GetKind(v) == KIND_ARRAY) ArrayRecord_Release(v->arr);
    else RValue_Release(v);
    v->kind = KIND_UNDEFINED;
}

template <class T>
void Append(Bytes* b, T x) {
    const auto* p = reinterpret_cast<const uint8_t*>(&x);
    b->insert(b->end(), p, p + sizeof x);
}

TEST(BinaryForm, DocumentedExamples) {
    RValue arr = ArrayOf({Real(1), Str("a")});
    const Bytes expected = {2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 1, 0, 0, 0, 'a', 0};
    EXPECT_EQ(Encode(arr), expected);

    RValue back = Kind(KIND_UNDEFINED);
    back.flags = 5;
    ASSERT_TRUE(Decode(expected, &back));
    EXPECT_EQ(back.flags, 5u);  // the flags word is left as it was
    ASSERT_EQ(back.kind, KIND_ARRAY);
    ASSERT_EQ(back.arr->length, 2);
    EXPECT_EQ(back.arr->capacity, 2);
    EXPECT_EQ(back.arr->elements[0].kind, KIND_REAL);
    EXPECT_EQ(back.arr->elements[0].real, 1.0);
    EXPECT_EQ(back.arr->elements[1].kind, KIND_STRING);
    EXPECT_STREQ(RValue_StringText(&back.arr->elements[1]), "a");
    FreeRead(&back);
    ArrayRecord_Release(arr.arr);

    TestObject obj;
    RValue s = Kind(KIND_OBJECT, int64_t(&obj));
    EXPECT_EQ(Encode(s), (Bytes{6, 0, 0, 0}));
    ASSERT_TRUE(Decode({6, 0, 0, 0}, &back));
    EXPECT_EQ(back.kind, KIND_OBJECT);
    EXPECT_EQ(back.obj, nullptr);
}

TEST(BinaryForm, EveryKindReadsBack) {
    struct Case {
        RValue value;
        size_t size;
    };
    RValue nested = ArrayOf({ArrayOf({Kind(KIND_INT32, -3)}), ArrayOf({}), Str("")});
    Case cases[] = {
        {Real(-2.5), 12},
        {Kind(KIND_BOOL, int64_t(0x3FF0000000000000)), 12},
        {Kind(KIND_INT32, -7), 8},
        {Kind(KIND_INT64, INT64_MIN), 12},
        {Kind(KIND_REF, int64_t(0x0100000100000003)), 12},
        {Kind(KIND_UNDEFINED), 4},
        {Kind(KIND_UNSET), 4},
        {Kind(KIND_NULL), 4},
        {Kind(KIND_VEC3), 4},
        {Kind(KIND_ACCESSOR, 1234), 4},
        {Str("text with ünïcode"), 4 + 20},
        {Kind(KIND_STRING), 5},  // no record: the empty text
        {nested, 4 + 4 + (4 + 4 + 8) + (4 + 4) + (4 + 1)},
    };
    for (const Case& c : cases) {
        const Bytes bytes = Encode(c.value);
        EXPECT_EQ(bytes.size(), c.size) << RValue_KindName(&c.value);
        RValue back = Kind(KIND_UNDEFINED);
        ASSERT_TRUE(Decode(bytes, &back)) << RValue_KindName(&c.value);
        EXPECT_EQ(back.kind, c.value.kind);
        EXPECT_EQ(Encode(back), bytes) << RValue_KindName(&c.value);  // same bytes again
        switch (RValue_GetKind(&c.value)) {
        case KIND_STRING:
            EXPECT_STREQ(RValue_StringText(&back), RValue_StringText(&c.value));
            break;
        case KIND_ARRAY:
        case KIND_ACCESSOR:
            break;
        case KIND_INT32:
            EXPECT_EQ(back.i32, c.value.i32);
            break;
        default:
            if (RValue_GetKind(&c.value) <= KIND_REF && bytes.size() > 4) {
                EXPECT_EQ(back.i64, c.value.i64);
            }
        }
        FreeRead(&back);
    }
    RValue_Release(&cases[10].value);
    ArrayRecord_Release(nested.arr);
}

TEST(BinaryForm, PointersReadBackAsPlainIntegers) {
    int local = 0;
    RValue p = Kind(KIND_PTR, int64_t(&local));
    p.flags = RVALUE_FLAG_OWNED_PTR;
    const Bytes bytes = Encode(p);
    ASSERT_EQ(bytes.size(), 12u);
    RValue back = Kind(KIND_PTR);
    back.flags = RVALUE_FLAG_OWNED_PTR;  // even over an owned-pointer flags word
    ASSERT_TRUE(Decode(bytes, &back));
    EXPECT_EQ(back.kind, KIND_INT64);
    EXPECT_EQ(back.i64, int64_t(&local));
    EXPECT_FALSE(RValue_IsOwnedPtr(&back));
    RValue_Free(&back);  // nothing to destroy
}

TEST(BinaryForm, ReadingReleasesWhatTheTargetHeld) {
    RValue target = Str("old");
    RefString* old = target.str;
    RefString_AddRef(old);
    ASSERT_TRUE(Decode(Encode(Real(3)), &target));
    EXPECT_EQ(RefString_GetRefCount(old), 1);
    RefString_Release(old);
}

TEST(BinaryForm, ACycleIsWrittenAsUndefined) {
    RValue arr = ArrayOf({Real(1), Kind(KIND_UNDEFINED)});
    arr.arr->elements[1] = arr;  // the array holds itself
    Bytes expected;
    Append<uint32_t>(&expected, KIND_ARRAY);
    Append<int32_t>(&expected, 2);
    Append<uint32_t>(&expected, KIND_REAL);
    Append<double>(&expected, 1);
    Append<uint32_t>(&expected, KIND_UNDEFINED);
    EXPECT_EQ(Encode(arr), expected);
    arr.arr->elements[1].kind = KIND_UNDEFINED;
    ArrayRecord_Release(arr.arr);
}

TEST(BinaryForm, ArraysNestedPastTheLimitAreWrittenAsUndefinedAndReadBack) {
    RValue chain = ArrayOf({});
    for (int32_t i = 1; i < kValueMaxNesting + 3; ++i) chain = ArrayOf({chain});
    RValue back = Kind(KIND_UNDEFINED);
    ASSERT_TRUE(Decode(Encode(chain), &back));
    int32_t levels = 0;
    const RValue* v = &back;
    for (; RValue_GetKind(v) == KIND_ARRAY; v = &v->arr->elements[0]) ++levels;
    EXPECT_EQ(levels, kValueMaxNesting);
    EXPECT_EQ(RValue_GetKind(v), KIND_UNDEFINED) << "where the nesting passed the limit";
    FreeRead(&back);
    ArrayRecord_Release(chain.arr);
}

TEST(BinaryForm, AFullFixedBufferRefusesTheWrite) {
    IBuffer b(6, BUFFER_FIXED, 1);
    RValue v = Real(1);
    EXPECT_FALSE(RValue_WriteToBuffer(&v, &b));
}

TEST(BinaryForm, AlignedBufferPadsEachField) {
    IBuffer b(0, BUFFER_GROW, 8);
    RValue v = Kind(KIND_INT32, 5);
    ASSERT_TRUE(RValue_WriteToBuffer(&v, &b));
    EXPECT_EQ(b.position, 12u);  // kind at 0, the integer at 8
    b.Seek(0, 0);
    RValue back = Kind(KIND_UNDEFINED);
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &b));
    EXPECT_EQ(back.kind, KIND_INT32);
    EXPECT_EQ(back.i32, 5);
}

Bytes Truncated(Bytes b, size_t n) { return Bytes(b.begin(), b.begin() + n); }

TEST(BinaryForm, BadInputIsRefused) {
    RValue arr = ArrayOf({Real(1), Str("ab"), ArrayOf({Kind(KIND_INT64, 9)})});
    const Bytes good = Encode(arr);
    ArrayRecord_Release(arr.arr);

    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;
    };
    std::vector<Case> cases;
    // Cut short anywhere: the reader notices where the bytes end, or that a
    // count promises more elements than the bytes left can hold.
    for (size_t n = 0; n < good.size(); ++n) cases.push_back({"truncated", Truncated(good, n), ""});
    cases.push_back({"cut in a field", Truncated(good, 42), "ends inside the value"});
    cases.push_back({"cut in a string", Truncated(good, 26), "without its terminating zero"});
    cases.push_back({"count beyond the bytes", Truncated(good, 37), "array count 1 exceeds"});
    Bytes unknown;
    Append<uint32_t>(&unknown, 16);
    cases.push_back({"unknown kind 16", unknown, "unknown kind 16"});
    Bytes unknownBig;
    Append<uint32_t>(&unknownBig, 0x00FFFFFE);
    cases.push_back({"unknown kind", unknownBig, "unknown kind 16777214"});
    Bytes negative;
    Append<uint32_t>(&negative, KIND_ARRAY);
    Append<int32_t>(&negative, -1);
    cases.push_back({"negative count", negative, "negative array count -1"});
    Bytes huge;
    Append<uint32_t>(&huge, KIND_ARRAY);
    Append<int32_t>(&huge, 0x7FFFFFFF);  // 32 GiB of elements: must not be allocated
    Append<uint32_t>(&huge, KIND_UNDEFINED);
    cases.push_back({"huge count", huge, "array count 2147483647 exceeds"});
    Bytes deep;
    for (int i = 0; i < 600; ++i) {
        Append<uint32_t>(&deep, KIND_ARRAY);
        Append<int32_t>(&deep, 1);
    }
    Append<uint32_t>(&deep, KIND_UNDEFINED);
    cases.push_back({"deep", deep, "nested more than 512 deep"});
    Bytes badElement;
    Append<uint32_t>(&badElement, KIND_ARRAY);
    Append<int32_t>(&badElement, 2);
    Append<uint32_t>(&badElement, KIND_STRING);
    badElement.push_back('x');
    badElement.push_back(0);
    Append<uint32_t>(&badElement, 99);
    cases.push_back({"bad second element", badElement, "unknown kind 99"});

    for (const Case& c : cases) {
        ClearError();
        RValue target = Str("previous");
        target.flags = 3;
        EXPECT_FALSE(Decode(c.bytes, &target)) << c.name << " " << c.bytes.size();
        EXPECT_EQ(target.kind, KIND_UNDEFINED) << c.name;
        EXPECT_EQ(target.flags, 3u);
        const std::string error = LastError();
        EXPECT_NE(error.find("Unable to read value from buffer"), std::string::npos) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
    ClearError();
}

TEST(BinaryForm, AWrapBufferIsReadAtMostOnceAround) {
    // An array of one element whose element is the same array again, forever.
    Bytes loop;
    Append<uint32_t>(&loop, KIND_ARRAY);
    Append<int32_t>(&loop, 1);
    RValue target = Kind(KIND_UNDEFINED);
    ClearError();
    EXPECT_FALSE(Decode(loop, &target, BUFFER_WRAP));
    EXPECT_NE(LastError().find("array count 1 exceeds"), std::string::npos);
    Append<uint32_t>(&loop, KIND_ARRAY);  // now the element fits, but its own element does not
    ClearError();
    EXPECT_FALSE(Decode(loop, &target, BUFFER_WRAP));
    EXPECT_NE(LastError().find("Unable to read value from buffer"), std::string::npos);

    // A value that continues across the end of a wrap buffer is fine.
    IBuffer b(12, BUFFER_WRAP, 1);
    b.Seek(0, 8);
    RValue v = Real(6.25);
    ASSERT_TRUE(RValue_WriteToBuffer(&v, &b));
    EXPECT_EQ(b.position, 8u);
    RValue back = Kind(KIND_UNDEFINED);
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &b));
    EXPECT_EQ(back.real, 6.25);
    ClearError();
}

}  // namespace
