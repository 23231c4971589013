#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "runner/base/utf8.h"
#include "runner/builtins/string_search_functions.h"
#include "runner/builtins/value_functions.h"
#include "runner/code/builtins.h"
#include "runner/core/array.h"
#include "support/builtin_call.h"
#include "support/capture.h"
#include "support/runtime_state.h"
#include "support/value_text.h"
#include "support/values.h"

namespace {

// A string result's text.
std::string Own(HeldValue v) { return StringText(&v); }

class StringSearch : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        RuntimeState_MakeGlobals();
        ValueFunctions_Register();
        Error_ClearPending();
    }
    void TearDown() override { RuntimeState_Reset(); }

    // Calls a builtin through the table as running code does; the arguments
    // (values holding their own references) are released afterwards.
    static HeldValue Call(const char* name, std::vector<RValue> args) {
        HeldValue result = CallBuiltin(name, args);
        for (RValue& a : args) RValue_Release(&a);
        return result;
    }

    // An array of the given values (taken over).
    static RValue Array(std::vector<RValue> elements) {
        RValue v{};
        v.arr = Array_New();
        v.kind = KIND_ARRAY;
        for (RValue& e : elements) {
            ArrayRecord_Append(v.arr, &e);
            RValue_Release(&e);
        }
        return v;
    }
    static RValue Strings(std::vector<const char*> texts) {
        std::vector<RValue> elements;
        for (const char* t : texts) elements.push_back(Str(t));
        return Array(std::move(elements));
    }
};

// ---- search ----------------------------------------------------------------------------

struct SearchCase {
    const char* builtin;
    const char* needle;
    const char* text;
    int start;  // -1000: not passed
    double expected;
};

constexpr int kNoStart = -1000;

TEST_F(StringSearch, PositionsAndCounts) {
    const SearchCase cases[] = {
        {"string_pos", "lo", "hello", kNoStart, 4},
        {"string_pos", "", "hello", kNoStart, 1},
        {"string_pos", "", "", kNoStart, 1},
        {"string_pos", "hello!", "hello", kNoStart, 0},
        {"string_pos", "a", "", kNoStart, 0},
        {"string_pos", "\xC3\x9F", "stra\xC3\x9F" "e", kNoStart, 5},  // ß counts as one character
        {"string_pos", "b", "\xE6\x97\xA5\xE6\x9C\xAC" "b", kNoStart, 3},
        // A byte match inside a character is no match; the next one that
        // starts a character (a stray continuation byte does) is.
        {"string_pos", "\xA9", "\xC3\xA9", kNoStart, 0},
        {"string_pos", "\xA9", "\xC3\xA9\xA9", kNoStart, 2},
        {"string_pos", "!", "0123456789abcdefghijklmnopqrstuvwxyz\xC3\xA9!", kNoStart, 38},

        {"string_pos_ext", "l", "hello", 4, 4},
        {"string_pos_ext", "l", "hello", 5, 0},
        {"string_pos_ext", "l", "hello", 0, 3},
        {"string_pos_ext", "l", "hello", 1, 3},
        {"string_pos_ext", "l", "hello", -1, 0},
        {"string_pos_ext", "", "abc", 10, 4},
        {"string_pos_ext", "", "abc", 2, 2},
        {"string_pos_ext", "c", "abc", 10, 0},
        {"string_pos_ext", "\xC3\xA9", "a\xC3\xA9\xC3\xA9", 3, 3},

        {"string_last_pos", "l", "hello", kNoStart, 4},
        {"string_last_pos", "", "abc", kNoStart, 3},
        {"string_last_pos", "a", "", kNoStart, 0},
        {"string_last_pos", "", "", kNoStart, 0},
        {"string_last_pos", "hello!", "hello", kNoStart, 0},
        {"string_last_pos", "\xC3\xA9", "\xC3\xA9" "a\xC3\xA9" "b", kNoStart, 3},
        {"string_last_pos", "\xA9", "\xC3\xA9", kNoStart, 0},

        {"string_last_pos_ext", "l", "hello", 3, 3},
        {"string_last_pos_ext", "l", "hello", 2, 0},
        {"string_last_pos_ext", "l", "hello", 10, 4},
        {"string_last_pos_ext", "l", "hello", 0, 0},
        {"string_last_pos_ext", "l", "hello", -3, 0},
        {"string_last_pos_ext", "", "abc", 10, 4},
        {"string_last_pos_ext", "\xC3\xA9", "\xC3\xA9\xC3\xA9\xC3\xA9", 2, 2},

        {"string_count", "aa", "aaaa", kNoStart, 3},
        {"string_count", "", "abc", kNoStart, 3},
        {"string_count", "", "\xE6\x97\xA5\xE6\x9C\xAC", kNoStart, 2},
        {"string_count", "a", "", kNoStart, 0},
        {"string_count", "abcd", "abc", kNoStart, 0},
        {"string_count", "\xC3\xA9", "\xC3\xA9" "a\xC3\xA9", kNoStart, 2},
        {"string_count", "\xA9", "\xC3\xA9\xC3\xA9", kNoStart, 0},
    };
    for (const SearchCase& c : cases) {
        std::vector<RValue> args = {Str(c.needle), Str(c.text)};
        if (c.start != kNoStart) args.push_back(Real(c.start));
        HeldValue r = Call(c.builtin, std::move(args));
        EXPECT_EQ(RValue_GetKind(&r), KIND_REAL) << c.builtin;
        EXPECT_EQ(r.real, c.expected) << c.builtin << "(\"" << c.needle << "\", \"" << c.text << "\", " << c.start << ")";
    }
}

TEST_F(StringSearch, StartsAndEndsWithAnswerBools) {
    struct Case {
        const char* builtin;
        const char* text;
        const char* affix;
        bool expected;
    } cases[] = {
        {"string_starts_with", "hello", "he", true},   {"string_starts_with", "hello", "lo", false},
        {"string_starts_with", "he", "hello", false},  {"string_starts_with", "abc", "", true},
        {"string_starts_with", "", "", true},          {"string_ends_with", "hello", "lo", true},
        {"string_ends_with", "hello", "he", false},    {"string_ends_with", "lo", "hello", false},
        {"string_ends_with", "abc", "", true},
        // Bytes, not characters: the tail of a character is a suffix too.
        {"string_ends_with", "\xC3\xA9", "\xA9", true},
    };
    for (const Case& c : cases) {
        HeldValue r = Call(c.builtin, {Str(c.text), Str(c.affix)});
        EXPECT_EQ(RValue_GetKind(&r), KIND_BOOL) << c.builtin;
        EXPECT_EQ(r.real, c.expected ? 1.0 : 0.0) << c.builtin << "(\"" << c.text << "\", \"" << c.affix << "\")";
    }
}

// Missing arguments read as empty texts: the search gives 0 and never reads
// past the arguments it was given.
TEST_F(StringSearch, MissingArgumentsReadAsEmpty) {
    EXPECT_EQ(Call("string_pos", {Str("a")}).real, 0);
    EXPECT_EQ(Call("string_pos", {}).real, 1);
    EXPECT_EQ(Call("string_last_pos_ext", {Str("a"), Str("a")}).real, 0);
    EXPECT_EQ(Own(Call("string_replace", {Str("abc"), Str("b")})), "ac");
}

// Numbers and other values are searched as the text they show as.
TEST_F(StringSearch, NonStringArgumentsAreSearchedAsText) {
    EXPECT_EQ(Call("string_pos", {Real(3), Real(1234)}).real, 3);
    EXPECT_EQ(Call("string_count", {Str("0"), Real(0.5)}).real, 2);  // "0.50"
}

// ---- replace ---------------------------------------------------------------------------

TEST_F(StringSearch, ReplaceFirstAndAll) {
    struct Case {
        const char* text;
        const char* needle;
        const char* with;
        const char* first;
        const char* all;
    } cases[] = {
        {"hello", "l", "L", "heLlo", "heLLo"},
        {"aaa", "a", "aa", "aaaa", "aaaaaa"},  // the replacement is not searched again
        {"abc", "", "x", "abc", "abc"},
        {"abc", "abcd", "x", "abc", "abc"},
        {"", "a", "b", "", ""},
        {"a.b.c", ".", "", "ab.c", "abc"},
        {"aaaa", "aa", "b", "baa", "bb"},
        {"stra\xC3\x9F" "e", "\xC3\x9F", "ss", "strasse", "strasse"},
        // The byte inside é is not replaced; the stray continuation byte after it is.
        {"\xC3\xA9\xA9", "\xA9", "x", "\xC3\xA9x", "\xC3\xA9x"},
    };
    for (const Case& c : cases) {
        HeldValue first = Call("string_replace", {Str(c.text), Str(c.needle), Str(c.with)});
        HeldValue all = Call("string_replace_all", {Str(c.text), Str(c.needle), Str(c.with)});
        EXPECT_EQ(StringText(&first), c.first) << c.text << " / " << c.needle;
        EXPECT_EQ(StringText(&all), c.all) << c.text << " / " << c.needle;
        // Every answer is a string of its own, its recorded length that of its text.
        ASSERT_EQ(RValue_GetKind(&all), KIND_STRING);
        EXPECT_EQ(RefString_Length(all.str), std::strlen(c.all));
        EXPECT_EQ(RefString_GetRefCount(all.str), 1);
    }
}

// The output block grows from its first size many times over.
TEST_F(StringSearch, ReplaceAllGrowsPastItsFirstBlock) {
    std::string text, expected;
    for (int i = 0; i < 2000; ++i) {
        text += i % 3 ? "a" : "b\xC3\xA9";
        expected += i % 3 ? "<replacement>" : "b\xC3\xA9";
    }
    HeldValue r = Call("string_replace_all", {Str(text.c_str()), Str("a"), Str("<replacement>")});
    EXPECT_EQ(StringText(&r), expected);
    EXPECT_EQ(RefString_Length(r.str), expected.size());
}

// ---- split -----------------------------------------------------------------------------

struct SplitCase {
    const char* builtin;
    std::vector<RValue> (*args)();
    const char* expected;  // the array as it shows
};

TEST_F(StringSearch, SplitTable) {
    const SplitCase cases[] = {
        {"string_split", [] { return std::vector<RValue>{Str("a,,b"), Str(",")}; }, R"([ "a","","b" ])"},
        {"string_split", [] { return std::vector<RValue>{Str("a,,b"), Str(","), Bool(true)}; }, R"([ "a","b" ])"},
        {"string_split", [] { return std::vector<RValue>{Str("a,,b"), Str(","), Bool(false), Real(1)}; },
         R"([ "a",",b" ])"},
        {"string_split", [] { return std::vector<RValue>{Str(",a,"), Str(",")}; }, R"([ "","a","" ])"},
        {"string_split", [] { return std::vector<RValue>{Str("a--b---c"), Str("--")}; }, R"([ "a","b","-c" ])"},
        // A removed empty piece still counts as a split.
        {"string_split", [] { return std::vector<RValue>{Str("a,,b,c"), Str(","), Bool(true), Real(2)}; },
         R"([ "a","b,c" ])"},
        {"string_split", [] { return std::vector<RValue>{Str(""), Str(",")}; }, R"([ "" ])"},
        {"string_split", [] { return std::vector<RValue>{Str(""), Str(","), Bool(true)}; }, "[  ]"},
        {"string_split", [] { return std::vector<RValue>{Str("abc"), Str("abcd")}; }, R"([ "abc" ])"},
        // The empty delimiter or a maximum of 0 gives the first argument itself.
        {"string_split", [] { return std::vector<RValue>{Str("a,b"), Str("")}; }, R"([ "a,b" ])"},
        {"string_split", [] { return std::vector<RValue>{Real(12), Str("")}; }, "[ 12 ]"},
        {"string_split", [] { return std::vector<RValue>{Real(121), Str("2"), Bool(false), Real(0)}; }, "[ 121 ]"},
        {"string_split", [] { return std::vector<RValue>{Real(121), Str("2")}; }, R"([ "1","1" ])"},
        {"string_split", [] { return std::vector<RValue>{Str("\xC3\xA9,\xC3\xA9"), Str(",")}; },
         "[ \"\xC3\xA9\",\"\xC3\xA9\" ]"},

        {"string_split_ext", [] { return std::vector<RValue>{Str("a-b+c"), Strings({"-", "+"})}; },
         R"([ "a","b","c" ])"},
        {"string_split_ext", [] { return std::vector<RValue>{Str("a-b+c"), Strings({})}; }, R"([ "a-b+c" ])"},
        {"string_split_ext", [] { return std::vector<RValue>{Str("a-b"), Strings({"", "-"})}; }, R"([ "a","b" ])"},
        // The first delimiter in array order wins, not the longest.
        {"string_split_ext", [] { return std::vector<RValue>{Str("a--b"), Strings({"-", "--"})}; },
         R"([ "a","","b" ])"},
        {"string_split_ext", [] { return std::vector<RValue>{Str("a--b"), Strings({"--", "-"})}; },
         R"([ "a","b" ])"},
        {"string_split_ext", [] { return std::vector<RValue>{Str("ab"), Strings({"abc", "b"})}; }, R"([ "a","" ])"},
        {"string_split_ext", [] { return std::vector<RValue>{Str("1020"), Array({Real(0)})}; }, R"([ "1","2","" ])"},
        {"string_split_ext",
         [] { return std::vector<RValue>{Str("a;b,,c"), Strings({",", ";"}), Bool(true), Real(2)}; },
         R"([ "a","b",",c" ])"},
        {"string_split_ext", [] { return std::vector<RValue>{Real(5), Strings({","}), Bool(false), Real(-1)}; },
         "[ 5 ]"},
    };
    for (const SplitCase& c : cases) {
        HeldValue r = Call(c.builtin, c.args());
        EXPECT_EQ(TextOf(r), c.expected) << c.builtin;
        EXPECT_EQ(LastError(), "");
    }
}

TEST_F(StringSearch, SplitArrayBelongsToTheRunningCode) {
    ZZObjectBase* owner = reinterpret_cast<ZZObjectBase*>(0x1000);
    g_CurrentArrayOwner = owner;
    HeldValue r = Call("string_split", {Str("a b"), Str(" ")});
    ASSERT_EQ(RValue_GetKind(&r), KIND_ARRAY);
    EXPECT_EQ(r.arr->owner, owner);
    ASSERT_EQ(r.arr->length, 2);
    EXPECT_EQ(RefString_GetRefCount(r.arr->elements[1].str), 1);
    g_CurrentArrayOwner = nullptr;
}

TEST_F(StringSearch, SplitExtRefusesWhatIsNoArray) {
    HeldValue r = Call("string_split_ext", {Str("a,b"), Str(",")});
    EXPECT_EQ(LastError(), "string_split_ext :: argument 1 is not an array");
    EXPECT_EQ(RValue_GetKind(&r), KIND_UNDEFINED);
}

// ---- trim ------------------------------------------------------------------------------

struct TrimCase {
    const char* builtin;
    const char* text;
    std::vector<const char*> substrings;  // empty: one argument
    const char* expected;
};

TEST_F(StringSearch, TrimTable) {
    const TrimCase cases[] = {
        {"string_trim", "\t x \xC2\xA0", {}, "x"},
        {"string_trim_start", "  x  ", {}, "x  "},
        {"string_trim_end", "  x  ", {}, "  x"},
        {"string_trim", " \n\r\v\f ", {}, ""},
        {"string_trim", "", {}, ""},
        // U+3000, U+2028 and U+FEFF are whitespace; U+200E is not.
        {"string_trim", "\xE3\x80\x80x y\xE2\x80\xA8\xEF\xBB\xBF", {}, "x y"},
        {"string_trim", "\xE2\x80\x8Ex\xE2\x80\x8E", {}, "\xE2\x80\x8Ex\xE2\x80\x8E"},
        {"string_trim_end", "x\xC2\xA0\xC2\xA0", {}, "x"},
        {"string_trim_end", "\xC3\xA9 ", {}, "\xC3\xA9"},

        {"string_trim", "xxAxx", {"x"}, "A"},
        {"string_trim_start", "abcabcX", {"abc"}, "X"},
        {"string_trim_end", "Xabab", {"ab"}, "X"},
        {"string_trim_start", "ab", {"a", "ab"}, "b"},  // the first that matches, in array order
        {"string_trim_start", "abab", {"ab", "a"}, ""},
        {"string_trim", "xAx", {"", "x"}, "A"},  // an empty string matches nothing
        {"string_trim", "xx", {"x"}, ""},
        {"string_trim", "-=A=-", {"-", "="}, "A"},
        {"string_trim", "A", {"B"}, "A"},
        // Cut as bytes: the tail of é goes with a suffix that is only its last byte.
        {"string_trim_end", "a\xC3\xA9", {"\xA9"}, "a\xC3"},
    };
    for (const TrimCase& c : cases) {
        std::vector<RValue> args = {Str(c.text)};
        if (!c.substrings.empty()) args.push_back(Strings(c.substrings));
        HeldValue r = Call(c.builtin, std::move(args));
        EXPECT_EQ(StringText(&r), c.expected) << c.builtin << "(\"" << c.text << "\")";
        EXPECT_EQ(LastError(), "") << c.builtin;
    }
    // An empty array of substrings trims nothing.
    EXPECT_EQ(Own(Call("string_trim", {Str(" a "), Strings({})})), " a ");
}

TEST_F(StringSearch, TrimRefusals) {
    struct Case {
        const char* builtin;
        std::vector<RValue> (*args)();
        const char* error;
    } cases[] = {
        {"string_trim_start", [] { return std::vector<RValue>{Str("1a"), Array({Real(1)})}; },
         "string_trim_start :: argument1 should be an array of strings"},
        {"string_trim", [] { return std::vector<RValue>{Str("a"), Array({Str("x"), Real(1)})}; },
         "string_trim :: argument1 should be an array of strings"},
        {"string_trim_end", [] { return std::vector<RValue>{Str("a"), Array({Bool(true)})}; },
         "string_trim_end :: argument1 should be an array of strings"},
        {"string_trim", [] { return std::vector<RValue>{Str("a"), Strings({"a"}), Str("b")}; },
         "string_trim :: function expects either 1 or 2 arguments"},
        {"string_trim_start", [] { return std::vector<RValue>{}; },
         "string_trim_start:: function expects either 1 or 2 arguments"},
        {"string_trim_end", [] { return std::vector<RValue>{Str("a"), Str("b"), Str("c")}; },
         "string_trim_end :: function expects either 1 or 2 arguments"},
        {"string_trim_end", [] { return std::vector<RValue>{Str("a"), Real(5)}; },
         "string_trim_end :: argument 1 is not an array"},
    };
    for (const Case& c : cases) {
        Error_ClearPending();
        HeldValue r = Call(c.builtin, c.args());
        EXPECT_EQ(LastError(), c.error);
        EXPECT_EQ(RValue_GetKind(&r), KIND_UNDEFINED) << c.error;
    }
}

// ---- case and filters ------------------------------------------------------------------

TEST_F(StringSearch, CaseAndFilters) {
    struct Case {
        const char* builtin;
        const char* text;
        const char* expected;
    } cases[] = {
        {"string_upper", "abc", "ABC"},
        {"string_lower", "\xC3\x80" "B", "\xC3\xA0" "b"},  // ÀB -> àb
        {"string_upper", "stra\xC3\x9F" "e", "STRA\xC3\x9F" "E"},  // ß has no one-character upper case
        {"string_upper", "\xCF\x83\xCF\x82", "\xCE\xA3\xCE\xA3"},   // σς -> ΣΣ
        {"string_lower", "\xD0\x9F\xD1\x80\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},  // ПрИ -> при
        // Mapped forms of another byte length: Ⱥ (2 bytes) -> ⱥ (3), ı (2) -> I (1), İ (2) -> i (1).
        {"string_lower", "\xC8\xBA", "\xE2\xB1\xA5"},
        {"string_upper", "\xC4\xB1", "I"},
        {"string_lower", "\xC4\xB0", "i"},
        // Above U+FFFF nothing is mapped: the emoji and Deseret's small long I stay.
        {"string_upper", "\xF0\x9F\x98\x80" "a\xF0\x90\x90\xA8", "\xF0\x9F\x98\x80" "A\xF0\x90\x90\xA8"},
        {"string_lower", "", ""},

        {"string_digits", "a1b2\xC3\xA9" "3", "123"},
        {"string_letters", "a1b2\xC3\xA9" "3", "ab"},
        {"string_lettersdigits", "a1b2\xC3\xA9" "3_Z!", "a1b23Z"},
        {"string_letters", "@[`{AZaz", "AZaz"},
        // A lead byte takes the bytes after it along, ASCII or not.
        {"string_letters", "\xE3" "ab" "c", "c"},
        {"string_digits", "", ""},
    };
    for (const Case& c : cases) {
        HeldValue r = Call(c.builtin, {Str(c.text)});
        EXPECT_EQ(StringText(&r), c.expected) << c.builtin << "(\"" << c.text << "\")";
        ASSERT_EQ(RValue_GetKind(&r), KIND_STRING);
        EXPECT_EQ(RefString_Length(r.str), std::strlen(c.expected));
    }
}

// Whatever the process's LC_CTYPE, the mapping is the UTF-8 locale's.
TEST_F(StringSearch, CaseDoesNotDependOnTheProcessLocale) {
    // Tests run in the "C" locale, where the wide mapping knows only ASCII.
    EXPECT_EQ(Own(Call("string_upper", {Str("\xC3\xA9")})), "\xC3\x89");
}

// ---- foreach ---------------------------------------------------------------------------

std::vector<std::pair<std::string, double>> g_visits;

void RecordVisit(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    g_visits.emplace_back(argc > 0 ? StringText(&args[0]) : "", argc > 1 ? args[1].real : -1);
    result.real = 99;
    result.kind = KIND_REAL;
}

TEST_F(StringSearch, ForeachVisitsTheChosenCharacters) {
    Function_Add("record_visit", RecordVisit, 2, 0);
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("record_visit", &id));
    using Visits = std::vector<std::pair<std::string, double>>;
    struct Case {
        const char* text;
        std::vector<double> range;  // position, length as given
        Visits expected;
    } cases[] = {
        {"abc", {}, {{"a", 1}, {"b", 2}, {"c", 3}}},
        {"abc", {-1, -2}, {{"c", 3}, {"b", 2}}},
        {"abc", {3, -10}, {{"c", 3}, {"b", 2}, {"a", 1}}},
        {"abc", {2, 10}, {{"b", 2}, {"c", 3}}},
        {"abc", {0, 2}, {{"a", 1}, {"b", 2}}},
        {"abc", {1, 0}, {}},
        {"a\xC3\xA9" "c", {2, 2}, {{"\xC3\xA9", 2}, {"c", 3}}},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", {-1, -3}, {{"\xE8\xAA\x9E", 3}, {"\xE6\x9C\xAC", 2}, {"\xE6\x97\xA5", 1}}},
    };
    for (const Case& c : cases) {
        g_visits.clear();
        std::vector<RValue> args = {Str(c.text), Real(id)};
        for (double x : c.range) args.push_back(Real(x));
        HeldValue r = Call("string_foreach", std::move(args));
        EXPECT_EQ(RValue_GetKind(&r), KIND_UNDEFINED);
        EXPECT_EQ(g_visits, c.expected) << c.text;
    }
}

TEST_F(StringSearch, ForeachOutsideTheTextWarnsAndCallsNothing) {
    Function_Add("record_visit", RecordVisit, 2, 0);
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("record_visit", &id));
    const std::pair<const char*, double> cases[] = {{"abc", 4}, {"abc", -4}, {"", 1}};
    for (const auto& [text, position] : cases) {
        g_visits.clear();
        ConsoleCapture console;
        Call("string_foreach", {Str(text), Real(id), Real(position)});
        EXPECT_TRUE(g_visits.empty());
        EXPECT_TRUE(console.contains("string_foreach :: index is not within the string bounds.")) << console.all();
    }

    Call("string_foreach", {Str("abc"), Str("not a function")});
    EXPECT_EQ(LastError(), "string_foreach :: argument 1 is neither a method or a function");
}

// The search walks eight bytes at a time where it can; on random mixes of
// whole characters and stray bytes of every kind it must find the character
// starts a plain walk by lead bytes finds.
TEST_F(StringSearch, SearchAgreesWithAPlainWalkOnRandomBytes) {
    const char* pieces[] = {"a", " ", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xD0\xB1"};
    const unsigned char strays[] = {0x80, 0xA9, 0xBF, 0xC3, 0xE3, 0xF0, 0xF8, 0xFF};
    std::mt19937 rng(5);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const int n = 1 + int(rng() % 30);
        for (int i = 0; i < n; ++i) {
            if (rng() % 6 == 0) text += char(strays[rng() % std::size(strays)]);
            else text += pieces[rng() % std::size(pieces)];
        }
        std::vector<size_t> starts;
        for (size_t i = 0; i < text.size();
             i += std::min<size_t>(size_t(Utf8_LeadLength(static_cast<unsigned char>(text[i]))), text.size() - i))
            starts.push_back(i);
        const size_t at = rng() % text.size();
        const std::string needle = text.substr(at, 1 + rng() % 3);
        const int from = int(rng() % (starts.size() + 2));
        double first = 0, firstFrom = 0;
        for (size_t k = 0; k < starts.size(); ++k) {
            if (text.compare(starts[k], needle.size(), needle) != 0 || starts[k] + needle.size() > text.size()) continue;
            if (first == 0) first = double(k + 1);
            if (firstFrom == 0 && int(k + 1) >= std::max(from, 1)) firstFrom = double(k + 1);
        }
        SCOPED_TRACE(testing::PrintToString(text) + " / " + testing::PrintToString(needle));
        ASSERT_EQ(Call("string_count", {Str(""), Str(text.c_str())}).real, double(starts.size()));
        ASSERT_EQ(Call("string_pos", {Str(needle.c_str()), Str(text.c_str())}).real, first);
        ASSERT_EQ(Call("string_pos_ext", {Str(needle.c_str()), Str(text.c_str()), Real(from)}).real, firstFrom) << from;
    }
}

// ---- hostile text ----------------------------------------------------------------------

// Characters cut short by the terminator and stray continuation bytes: every
// builtin of the family walks them without reading past the text (the
// sanitizer build checks the reads; here the results stay inside the text).
TEST_F(StringSearch, MalformedTextNeverLeadsPastTheTerminator) {
    Function_Add("record_visit", RecordVisit, 2, 0);
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("record_visit", &id));
    const char* texts[] = {"\xC3", "a\xE3\x80", "\xF0\x9F\x98", "\xFF", "\x80\x80", "ab\xF7", "\xE3" "a", " \xE3\x80"};
    for (const char* t : texts) {
        const std::string text = t;
        SCOPED_TRACE(testing::PrintToString(text));
        const double n = double(text.size());
        EXPECT_LE(Call("string_pos", {Str("a"), Str(t)}).real, n);
        EXPECT_LE(Call("string_pos_ext", {Str(""), Str(t), Real(9)}).real, n + 1);
        EXPECT_LE(Call("string_last_pos", {Str("\x80"), Str(t)}).real, n);
        EXPECT_LE(Call("string_last_pos_ext", {Str(""), Str(t), Real(9)}).real, n + 1);
        EXPECT_LE(Call("string_count", {Str(""), Str(t)}).real, n);
        EXPECT_LE(Own(Call("string_replace_all", {Str(t), Str("\x80"), Str("")})).size(), text.size());
        EXPECT_LE(TextOf(Call("string_split", {Str(t), Str("\x80")})).size(), text.size() + 16);
        EXPECT_LE(TextOf(Call("string_split_ext", {Str(t), Strings({"a", "\x80"})})).size(), text.size() + 16);
        EXPECT_LE(Own(Call("string_trim", {Str(t)})).size(), text.size());
        EXPECT_LE(Own(Call("string_upper", {Str(t)})).size(), text.size() * 3);
        EXPECT_LE(Own(Call("string_lower", {Str(t)})).size(), text.size() * 3);
        EXPECT_LE(Own(Call("string_lettersdigits", {Str(t)})).size(), text.size());
        g_visits.clear();
        Call("string_foreach", {Str(t), Real(id)});
        Call("string_foreach", {Str(t), Real(id), Real(-1), Real(-9)});
        size_t visited = 0;
        for (const auto& v : g_visits) visited += v.first.size();
        EXPECT_LE(visited, text.size() * 2);
    }
}

}  // namespace
