#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runner/core/refstring.h"
#include "test_values.h"

namespace {

TEST(RefString, LiteralsAreNeverFreed) {
    static const char kText[] = "hello";
    RValue v{};
    RefString* s = String_FromLiteral(&v, kText);
    EXPECT_EQ(v.kind, KIND_STRING);
    EXPECT_EQ(v.str, s);
    EXPECT_EQ(s->length, 0x80000005u);
    EXPECT_EQ(RefString_Length(s), 5u);
    EXPECT_FALSE(RefString_OwnsText(s));
    EXPECT_EQ(s->text, kText);

    RValue copy;
    RValue_Copy(&copy, &v);
    RValue_Release(&copy);
    RValue_Release(&v);  // the last reference: the record goes, the text stays
    EXPECT_EQ(v.str, nullptr);
    EXPECT_STREQ(kText, "hello");

    RValue n{};
    RefString* empty = String_FromLiteral(&n, nullptr);
    EXPECT_EQ(empty->length, 0u);
    EXPECT_STREQ(RValue_StringText(&n), "");
    RValue_Release(&n);
}

TEST(RefString, CopiesOwnTheirText) {
    struct Case {
        const char* text;
        bool nullText;
        uint32_t length;
    };
    const Case cases[] = {{"", false, 0}, {nullptr, true, 0}, {"abc", false, 3}, {"ü", false, 2}};
    for (const Case& c : cases) {
        RValue v = Kind(KIND_REAL, 0);
        RValue_SetStringCopy(&v, c.text);
        ASSERT_EQ(v.kind, KIND_STRING);
        EXPECT_EQ(v.str->text == nullptr, c.nullText);
        EXPECT_TRUE(RefString_OwnsText(v.str));
        EXPECT_EQ(RefString_Length(v.str), c.length);
        EXPECT_EQ(RefString_GetRefCount(v.str), 1);
        EXPECT_STREQ(RValue_StringText(&v), c.text ? c.text : "");
        if (c.text) {
            EXPECT_NE(v.str->text, c.text);
        }
        RValue_Release(&v);
    }
}

TEST(RefString, SetStringCopyReleasesTheOldStringAfterCopying) {
    RValue v = Str("its own text");
    RValue_SetStringCopy(&v, v.str->text);  // the source dies with the old record
    EXPECT_STREQ(RValue_StringText(&v), "its own text");

    RValue shared;
    RValue_Copy(&shared, &v);
    RValue_SetStringCopy(&v, "new");
    EXPECT_EQ(RefString_GetRefCount(shared.str), 1);
    RValue_Release(&v);
    RValue_Release(&shared);
}

// The record makers compiled code calls: records filled in place, a value
// taking a record it shares, and the text of any value.
TEST(RefString, RecordsFilledInPlaceAndShared) {
    RefString copy{};
    RefString_NewCopy(&copy, "abc");
    EXPECT_STREQ(copy.text, "abc");
    EXPECT_EQ(copy.length, 3u);
    EXPECT_EQ(copy.refCount, 1);
    RefString none{};
    RefString_NewCopy(&none, nullptr);
    EXPECT_EQ(none.text, nullptr);
    EXPECT_EQ(none.length, 0u);

    auto* buffer = new RefString{};
    RefString_NewBuffer(buffer, 4);
    EXPECT_EQ(buffer->length, 4u);
    EXPECT_EQ(buffer->text[4], '\0');
    std::memcpy(const_cast<char*>(buffer->text), "wxyz", 4);

    // The value takes a reference of its own; the record lives until both let go.
    RValue v = Real(1);
    RValue_SetStringRecord(&v, buffer);
    EXPECT_EQ(v.kind, KIND_STRING);
    EXPECT_EQ(RefString_GetRefCount(buffer), 2);
    RValue_SetStringRecord(&v, buffer);  // its own record again
    EXPECT_EQ(RefString_GetRefCount(buffer), 2);
    RefString_Release(buffer);
    EXPECT_STREQ(RValue_TextOrEmpty(&v), "wxyz");
    RValue_Release(&v);

    const RValue notText = Real(5);
    EXPECT_STREQ(RValue_TextOrEmpty(&notText), "");
    const RValue noRecord = Kind(KIND_STRING, 0);
    EXPECT_STREQ(RValue_TextOrEmpty(&noRecord), "");
    KV_FREE(const_cast<char*>(copy.text));
}

TEST(RefString, DeletingReleaseFreesOnlyWhenAsked) {
    RefString* s = new RefString{nullptr, 1, 0};
    RefString_DeletingRelease(s, 0);
    EXPECT_EQ(s->refCount, 0);
    RefString_DeletingRelease(s, 1);  // deleted now; the sanitizer build checks it
}

TEST(RefString, ConcurrentReleasesDeleteOnce) {
    RValue v = Str("shared");
    RefString* s = v.str;
    constexpr int kThreads = 4, kEach = 5000;
    for (int i = 0; i < kThreads * kEach; ++i) RefString_AddRef(s);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([s] {
            for (int i = 0; i < kEach; ++i) RefString_Release(s);
        });
    for (int i = 0; i < kThreads * kEach; ++i) RefString_AddRef(s);  // meanwhile, on this thread
    for (auto& t : threads) t.join();
    EXPECT_EQ(RefString_GetRefCount(s), 1 + kThreads * kEach);
    for (int i = 0; i < kThreads * kEach; ++i) RefString_Release(s);
    EXPECT_EQ(RefString_GetRefCount(s), 1);
    RValue_Release(&v);
}

TEST(StringBuilder, AppendIntAndGrowth) {
    StringBuilder b;
    for (int32_t n : {-12, 0, 7, INT32_MIN, INT32_MAX}) b.AppendInt(n);
    ASSERT_NE(b.data, nullptr);
    EXPECT_STREQ(b.data, "-1207-21474836482147483647");
    EXPECT_EQ(b.length, std::strlen(b.data));
    EXPECT_GT(b.capacity, b.length);

    // The smallest requests still leave room for the bytes and the terminator.
    for (uint32_t n : {0u, 1u}) {
        StringBuilder small;
        char* at = ByteBuffer_Reserve(&small, n);
        ASSERT_NE(at, nullptr);
        EXPECT_GE(small.capacity, n + 1);
        std::memset(at, 'x', n);
        at[n] = '\0';
    }
}

TEST(StringRepeat, RepeatsByTheCount) {
    struct Case {
        RValue count;
        RValue text;
        const char* result;
    };
    Case cases[] = {
        {Real(3), Str("ab"), "ababab"},
        {Real(0), Str("ab"), ""},
        {Real(-2), Str("ab"), ""},
        {Real(2.9), Str("ab"), "abab"},
        {Kind(KIND_INT32, 2), Str("xyz"), "xyzxyz"},
        {Str("2"), Str("q"), "qq"},
        {Real(4), Real(5), ""},  // not a string: the empty text
        {Real(1000000), Str(""), ""},
    };
    for (Case& c : cases) {
        String_Repeat(&c.count, &c.text);
        ASSERT_EQ(c.count.kind, KIND_STRING);
        EXPECT_STREQ(RValue_StringText(&c.count), c.result);
        EXPECT_TRUE(RefString_OwnsText(c.count.str));
        RValue_Release(&c.count);
        RValue_Release(&c.text);
    }

    // The count and the text may be the same value.
    RValue both = Str("3");
    String_Repeat(&both, &both);
    EXPECT_STREQ(RValue_StringText(&both), "333");
    RValue_Release(&both);
}

TEST(StringRepeat, ResultTooLongIsRefused) {
    RValue count = Kind(KIND_INT32, 0x7FFFFFFF);
    RValue text = Str("ab");
    ClearError();
    String_Repeat(&count, &text);
    EXPECT_NE(LastError().find("too long"), std::string::npos);
    EXPECT_STREQ(RValue_StringText(&count), "");
    ClearError();
    RValue_Release(&count);
    RValue_Release(&text);
}

}  // namespace
