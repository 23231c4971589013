#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "runner/base/utf8.h"
#include "runner/builtins/string_functions.h"
#include "runner/builtins/value_functions.h"
#include "runner/code/builtins.h"
#include "runner/code/error.h"
#include "runner/core/array.h"
#include "runner/core/refstring.h"
#include "support/builtin_call.h"
#include "support/capture.h"
#include "support/runtime_state.h"
#include "support/value_text.h"
#include "support/values.h"

namespace {

class StringBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        ValueFunctions_Register();
        // As in a running game: an error throws and ends the builtin there.
        Error_SetThrowing(true);
    }
    void TearDown() override {
        for (RValue& v : held_) RValue_Release(&v);
        held_.clear();
        Error_ClearPending();
        RuntimeState_Reset();
    }

    // Values the test keeps until tear-down (arguments).
    RValue S(const char* text) { return Keep(Str(text)); }
    RValue A(std::initializer_list<RValue> elements) {
        RValue v = Kind(KIND_ARRAY);
        v.arr = Array_New();
        for (const RValue& e : elements) ArrayRecord_Append(v.arr, &e);
        return Keep(v);
    }
    RValue Keep(RValue v) {
        held_.push_back(v);
        return v;
    }

    // Calls the builtin through the table, as running code does.
    HeldValue Call(const char* name, std::vector<RValue> args) {
        HeldValue result = CallBuiltinCatching(name, args, &error_);
        return result;
    }
    std::string Text(const char* name, std::vector<RValue> args) {
        HeldValue r = Call(name, std::move(args));
        EXPECT_EQ(error_, "") << name;
        return StringText(&r);
    }
    double Number(const char* name, std::vector<RValue> args) {
        HeldValue r = Call(name, std::move(args));
        EXPECT_EQ(error_, "") << name;
        EXPECT_EQ(r.kind, uint32_t(KIND_REAL)) << name;
        return r.real;
    }
    // The error a call raises ("" for none).
    std::string Error(const char* name, std::vector<RValue> args) {
        Call(name, std::move(args));
        return error_;
    }

private:
    std::vector<RValue> held_;
    std::string error_;
};

RValue U() { return Kind(KIND_UNDEFINED); }

TEST_F(StringBuiltins, StringOfOneValueIsItsText) {
    struct Case {
        RValue value;
        const char* text;
    };
    const Case cases[] = {
        {Real(0.5), "0.50"},       {Real(3), "3"},
        {Real(-0.0), "0"},         {Real(1e20), "100000000000000000000.00"},
        {Real(-2.25), "-2.25"},    {Real(NAN), "NaN"},
        {Real(-INFINITY), "-inf"}, {Bool(true), "1"},
        {U(), "undefined"},        {A({Real(1), S("a")}), "[ 1,\"a\" ]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text("string", {c.value}), c.text);
        EXPECT_EQ(Text("@@string@@", {c.value}), c.text);
    }
    // A first argument that is not a string is the whole result.
    EXPECT_EQ(Text("string", {Real(5), S("x")}), "5");
    EXPECT_EQ(Text("string", {}), "");
    EXPECT_EQ(Error("string", {Kind(KIND_UNSET)}), "STRING argument is unset");
}

TEST_F(StringBuiltins, ALoneStringComesBackShared) {
    for (const char* name : {"string", "@@string@@", "string_concat"}) {
        const RValue s = S("shared");
        const int32_t before = RefString_GetRefCount(s.str);
        HeldValue r = Call(name, {s});
        EXPECT_EQ(r.str, s.str) << name;
        EXPECT_EQ(RefString_GetRefCount(s.str), before + 1) << name;
    }
}

TEST_F(StringBuiltins, PlaceholdersAndDoubledBraces) {
    struct Case {
        const char* format;
        std::vector<const char*> values;
        const char* escaped;    // string
        const char* unescaped;  // @@string@@
    };
    const Case cases[] = {
        {"{1} and {0}", {"a", "b"}, "b and a", "b and a"},
        {"{0}{0}", {"x"}, "xx", "xx"},
        {"{2}", {"x"}, "{2}", "{2}"},
        {"{{0}}", {"a"}, "{0}", "{a}"},
        {"{{}}{{", {"a"}, "{}{", "{{}}{{"},
        {"{ {0 } {0", {"a"}, "{ {0 } {0", "{ {0 } {0"},
        {"{01}{-0}{+0}{0x}", {"a", "b"}, "{01}{-0}{+0}{0x}", "{01}{-0}{+0}{0x}"},
        {"{10}{1}", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"}, "ten1", "ten1"},
        {"\xC3\xA9{0}\xE2\x82\xAC", {"\xC3\x9F"}, "\xC3\xA9\xC3\x9F\xE2\x82\xAC", "\xC3\xA9\xC3\x9F\xE2\x82\xAC"},
        {"{0}", {""}, "", ""},
        {"", {"a"}, "", ""},
        // A lead byte cut short by the terminator ends the walk there.
        {"{0}\xF0", {"a"}, "a\xF0", "a\xF0"},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args = {S(c.format)};
        for (const char* v : c.values) args.push_back(S(v));
        EXPECT_EQ(Text("string", args), c.escaped) << c.format;
        EXPECT_EQ(Text("@@string@@", args), c.unescaped) << c.format;
    }
    // Values of any kind give their text.
    EXPECT_EQ(Text("string", {S("{0}|{1}|{2}"), Real(2.5), Bool(false), A({S("q")})}), "2.50|0|[ \"q\" ]");
}

TEST_F(StringBuiltins, StringExtFillsFromAnArray) {
    EXPECT_EQ(Text("string_ext", {S("{1}-{0}-{2}"), A({S("a"), Real(7)})}), "7-a-{2}");
    EXPECT_EQ(Text("string_ext", {S("{{0}}"), A({S("a")})}), "{0}");
    // No values: the format as it is, escapes included.
    EXPECT_EQ(Text("string_ext", {S("{{"), A({})}), "{{");
    EXPECT_EQ(Error("string_ext", {Real(1), A({})}), "string_ext :: argument 0 is not a string");
    EXPECT_EQ(Error("string_ext", {S("{0}"), S("x")}), "string_ext :: argument 1 is not an array");
    EXPECT_EQ(Error("string_ext", {S("{0}")}), "string_ext :: argument 1 is not an array");
}

TEST_F(StringBuiltins, StringFormat) {
    struct Case {
        RValue value;
        double digits, decimals;
        const char* text;
    };
    const Case cases[] = {
        {Real(3.14159), 3, 2, "  3.14"}, {Real(2), 0, 0, "2"},       {Real(-2.5), 1, 1, "-2.5"},
        {Real(42), 5, 0, "   42"},       {Real(1.5), -3, -1, "2"},  // negative counts are 0
        {Real(0.125), 0, 3, "0.125"},    {Bool(true), 2, 1, " 1.0"}, {S("kept"), 9, 9, "kept"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text("string_format", {c.value, Real(c.digits), Real(c.decimals)}), c.text) << c.text;

    // The output is bounded, and a number never loses digits to the bound.
    const std::string huge = Text("string_format", {Real(1e300), Real(2e9), Real(2e9)});
    EXPECT_LE(huge.size(), 1400u);
    EXPECT_EQ(huge.substr(0, 4), "1000");
    EXPECT_EQ(Text("string_format", {Real(-1e308), Real(0), Real(2)}).size(), 1 + 309 + 3u);
    EXPECT_EQ(Error("string_format", {Real(1), Real(1)}),  // missing decimals read as undefined
              "string_format argument 3 incorrect type (undefined) expecting a Number (ZZGI32)");
    EXPECT_EQ(Error("string_format", {Real(1), S("x"), Real(0)}),
              "string_format argument 2 incorrect type (string) expecting a Number (ZZGI32)");
}

TEST_F(StringBuiltins, CharactersAndCodePoints) {
    EXPECT_EQ(Text("chr", {Real(0x20AC)}), "\xE2\x82\xAC");
    EXPECT_EQ(Text("chr", {Real(0x41)}), "A");
    EXPECT_EQ(Text("chr", {Real(0x1F600)}), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Text("chr", {Real(0)}), "");
    EXPECT_EQ(Text("ansi_char", {Real(0x1E9)}), "\xE9");
    EXPECT_EQ(Text("ansi_char", {Real(0x100)}), "");
    EXPECT_EQ(Number("ord", {S("")}), 0);
    EXPECT_EQ(Number("ord", {S("\xE2\x82\xAC!")}), 0x20AC);
    EXPECT_EQ(Number("ord", {Real(7)}), '7');
    EXPECT_EQ(Number("string_length", {S("a\xC3\xA9\xE2\x82\xAC")}), 3);
    EXPECT_EQ(Number("string_length", {Real(12.5)}), 5);  // "12.50"
    EXPECT_EQ(Number("string_byte_length", {S("a\xC3\xA9\xE2\x82\xAC")}), 6);
    EXPECT_EQ(Number("string_byte_length", {S("")}), 0);
}

TEST_F(StringBuiltins, CharAndOrdAtPositions) {
    const char* text = "a\xC3\xA9z";  // three characters: a, U+00E9, z
    struct Case {
        double position;
        const char* character;
        double ord;
    };
    const Case cases[] = {
        {-5, "a", 'a'}, {0, "a", 'a'}, {1, "a", 'a'}, {2, "\xC3\xA9", 0xE9},   {3, "z", 'z'},
        {4, "", 0},     {5, "", -1},   {9, "", -1},   {2.9, "\xC3\xA9", 0xE9},  // positions are truncated
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text("string_char_at", {S(text), Real(c.position)}), c.character) << c.position;
        EXPECT_EQ(Number("string_ord_at", {S(text), Real(c.position)}), c.ord) << c.position;
    }
    EXPECT_EQ(Text("string_char_at", {S(""), Real(1)}), "");
    EXPECT_EQ(Number("string_ord_at", {S(""), Real(1)}), 0);
}

TEST_F(StringBuiltins, BytesAreReadClampedAndWrittenChecked) {
    struct Case {
        const char* text;
        double position;
        double byte;
    };
    const Case cases[] = {
        {"abc", 0, 97},  {"abc", 1, 97},  {"abc", 3, 99},
        {"abc", 10, 99}, {"abc", -4, 97}, {"\xC3\xA9", 2, 0xA9},  // bytes, not characters
        {"", 1, 0},                                               // nothing to read: 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Number("string_byte_at", {S(c.text), Real(c.position)}), c.byte) << c.text << " " << c.position;
        EXPECT_EQ(String_ByteAt(c.text, int32_t(c.position)), c.byte) << c.text << " " << c.position;
    }

    EXPECT_EQ(Text("string_set_byte_at", {S("abc"), Real(2), Real(0x5A)}), "aZc");
    EXPECT_EQ(Text("string_set_byte_at", {S("abc"), Real(3), Real(0x178)}), "abx");  // low 8 bits
    {
        // A zero byte ends the text, and the record's length says so.
        const RValue original = S("abc");
        HeldValue cut = Call("string_set_byte_at", {original, Real(2), Real(0)});
        EXPECT_EQ(StringText(&cut), "a");
        EXPECT_EQ(RefString_Length(cut.str), 1u);
        EXPECT_EQ(Number("string_byte_length", {cut}), 1);
        EXPECT_STREQ(RValue_StringText(&original), "abc");  // the argument is untouched
    }
    for (double position : {4.0, 0.0, -1.0, 1e10})
        EXPECT_EQ(Error("string_set_byte_at", {S("abc"), Real(position), Real(65)}),
                  "string_set_byte_at : index beyond end of string")
            << position;
    EXPECT_EQ(Error("string_set_byte_at", {S(""), Real(1), Real(65)}),
              "string_set_byte_at : index beyond end of string");
}

TEST_F(StringBuiltins, CopyInsertRepeat) {
    struct Copy {
        const char* text;
        double position, count;
        const char* out;
    };
    const Copy copies[] = {
        {"hello", 2, 3, "ell"},
        {"hello", 2, -1, ""},
        {"hello", 9, 1, ""},
        {"hello", 0, 2, "he"},
        {"hello", -3, 99, "hello"},
        {"hello", 5, 1, "o"},
        {"hello", 6, 1, ""},
        {"h\xC3\xA9llo", 2, 2, "\xC3\xA9l"},
        {"", 1, 1, ""},
    };
    for (const Copy& c : copies)
        EXPECT_EQ(Text("string_copy", {S(c.text), Real(c.position), Real(c.count)}), c.out)
            << c.text << " " << c.position << " " << c.count;

    struct Insert {
        const char* insertion;
        const char* text;
        double position;
        const char* out;
    };
    const Insert inserts[] = {
        {"XY", "abc", 2, "aXYbc"},
        {"XY", "abc", 99, "abcXY"},
        {"XY", "abc", 1, "XYabc"},
        {"XY", "abc", -7, "XYabc"},
        {"XY", "abc", 4, "abcXY"},
        {"", "abc", 2, "abc"},
        {"\xC3\xA9", "\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"XY", "", 1, "XY"},
    };
    for (const Insert& c : inserts)
        EXPECT_EQ(Text("string_insert", {S(c.insertion), S(c.text), Real(c.position)}), c.out);
    EXPECT_EQ(Text("string_insert", {Real(1), Real(23), Real(2)}), "213");

    EXPECT_EQ(Text("string_repeat", {S("ab"), Real(3)}), "ababab");
    EXPECT_EQ(Text("string_repeat", {S("ab"), Real(1)}), "ab");
    EXPECT_EQ(Text("string_repeat", {S("ab"), Real(0)}), "");
    EXPECT_EQ(Text("string_repeat", {S("ab"), Real(-2)}), "");
    EXPECT_EQ(Text("string_repeat", {S(""), Real(1000)}), "");
    EXPECT_EQ(Text("string_repeat", {S("xyz"), Real(1000)}).size(), 3000u);
    EXPECT_EQ(Text("string_repeat", {S("\xE2\x82\xAC"), Real(5)}),
              "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");
    EXPECT_EQ(Error("string_repeat", {S("0123456789"), Real(1e9)}), "string of 10000000000 bytes is too long");
    // Counts no int holds are refused as given, never wrapped into another count.
    EXPECT_EQ(Error("string_repeat", {S("x"), Real(1e10)}), "string_repeat :: invalid count 10000000000");
    EXPECT_EQ(Error("string_repeat", {S("x"), Real(std::nan(""))}), "string_repeat :: invalid count NaN");
}

// Positions over long texts, where the walk steps whole words: every cut
// agrees with a walk one character at a time.
TEST_F(StringBuiltins, LongTextsCutWhereACharacterWalkDoes) {
    // Each repeated to a few hundred bytes, so that whole blocks are stepped.
    const std::string pieces[] = {
        "abcdefghijklmnopqrstuvwxyz0123456789",
        "\xC3"
        "A\xC3"
        "B\xC3"
        "C\xC3"
        "D\xC3\xA9xyz",  // two-byte leads before ASCII: one character each
        "abcdefg\xC3\xA9hijklmn\xE2\x82\xACopq\xF0\x9F\x98\x80rstuvwxyz\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
        "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
        "abcdefgh\x80\xBF\xFF\xF8"
        "abcdefgh\x80\x80\x80\x80\x80\x80\x80\x80\xF0",  // malformed; the last ends cut short
    };
    for (const std::string& piece : pieces) {
        std::string text;
        for (int i = 0; i < 6; ++i) text += piece;
        // The byte offset of each character start, by the one-at-a-time walk.
        std::vector<size_t> starts;
        for (const char* p = text.c_str(); *p; p += Utf8_CharLength(p)) starts.push_back(size_t(p - text.c_str()));
        const size_t n = starts.size();
        starts.push_back(text.size());
        for (size_t position = 1; position <= n + 2; ++position) {
            for (size_t count : {0u, 1u, 3u, 9u, 100u}) {
                const size_t from = starts[std::min(position - 1, n)];
                const size_t to = starts[std::min(position - 1 + count, n)];
                EXPECT_EQ(Text("string_copy", {S(text.c_str()), Real(double(position)), Real(double(count))}),
                          position - 1 > n ? "" : text.substr(from, to - from))
                    << text << " " << position << " " << count;
            }
            const std::string inserted = Text("string_insert", {S("+"), S(text.c_str()), Real(double(position))});
            const size_t at = starts[std::min(position - 1, n)];
            EXPECT_EQ(inserted, text.substr(0, at) + "+" + text.substr(at)) << text << " " << position;
        }
    }
}

// A record may hold bytes past a zero byte (buffers make such strings): the
// walks end at the zero, as for any text.
TEST_F(StringBuiltins, WalksStopAtAZeroInsideTheRecord) {
    std::string bytes = std::string(100, 'a') + '\0' + std::string(99, 'b');
    auto* record = new RefString{};
    RefString_NewBuffer(record, uint32_t(bytes.size()));
    std::memcpy(const_cast<char*>(record->text), bytes.data(), bytes.size());
    RValue v = Kind(KIND_STRING);
    v.str = record;
    Keep(v);
    EXPECT_EQ(Text("string_copy", {v, Real(3), Real(1000)}), std::string(98, 'a'));
    EXPECT_EQ(Text("string_char_at", {v, Real(101)}), "");
    EXPECT_EQ(Number("string_ord_at", {v, Real(101)}), 0);
    EXPECT_EQ(Number("string_ord_at", {v, Real(102)}), -1);
    EXPECT_EQ(Text("string_insert", {S("+"), v, Real(150)}), std::string(100, 'a') + "+");  // then the zero
}

TEST_F(StringBuiltins, DeleteCountsFromEitherEnd) {
    struct Case {
        const char* text;
        double position, count;
        const char* out;
        bool warns;
    };
    const Case cases[] = {
        {"hello", 2, 2, "hlo", false},
        {"hello", -1, 1, "hell", false},
        {"hello", 3, -2, "hlo", false},
        {"hello", 1, 99, "", false},
        {"hello", 0, 1, "ello", false},
        {"hello", 5, 3, "hell", false},
        {"hello", -5, 2, "llo", false},
        {"hello", 1, -9, "ello", false},
        {"hello", 2, 0, "hello", false},
        {"hello", 5, -9, "", false},
        {"h\xC3\xA9llo", 2, 1, "hllo", false},
        {"hello", 6, 1, "hello", true},
        {"hello", -6, 1, "hello", true},
        {"", 1, 1, "", true},
        {"", 0, 1, "", true},
    };
    for (const Case& c : cases) {
        ConsoleCapture capture;
        EXPECT_EQ(Text("string_delete", {S(c.text), Real(c.position), Real(c.count)}), c.out)
            << c.text << " " << c.position << " " << c.count;
        EXPECT_EQ(capture.contains("string_delete :: index is not within the string bounds."), c.warns)
            << c.text << " " << c.position << " " << c.count;
    }
}

TEST_F(StringBuiltins, ConcatAndJoin) {
    EXPECT_EQ(Text("string_concat", {S("a"), Real(1), S("\xC3\xA9"), Bool(true)}),
              "a1\xC3\xA9"
              "1");
    EXPECT_EQ(Text("string_concat", {Real(2.5)}), "2.50");
    EXPECT_EQ(Error("string_concat", {}), "string_concat :: needs at least 1 argument to operate on");
    std::vector<RValue> many;
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        many.push_back(Real(i));
        expected += std::to_string(i);
    }
    EXPECT_EQ(Text("string_concat", many), expected);

    EXPECT_EQ(Text("string_join", {S(","), Real(1), S("a"), Real(2.5)}), "1,a,2.50");
    EXPECT_EQ(Text("string_join", {S(", "), S("only")}), "only");
    EXPECT_EQ(Text("string_join", {S(",")}), "");
    EXPECT_EQ(Text("string_join", {}), "");
    EXPECT_EQ(Text("string_join", {Real(0), S("a"), S("b")}), "a0b");
}

TEST_F(StringBuiltins, ArrayRangesOfConcatAndJoinExt) {
    const RValue abc = A({S("a"), S("b"), S("c")});
    struct Case {
        std::vector<double> range;  // offset, length as given
        const char* concat;
        const char* join;
    };
    const Case cases[] = {
        {{}, "abc", "a-b-c"},       {{1}, "bc", "b-c"},     {{2, -2}, "cb", "c-b"}, {{-1}, "c", "c"},
        {{-1, -3}, "cba", "c-b-a"}, {{-3, 2}, "ab", "a-b"}, {{0, 0}, "", ""},       {{1, 99}, "bc", "b-c"},
        {{1, -99}, "ba", "b-a"},    {{1.7, 1.9}, "b", "b"},  // truncated
        {{NAN, NAN}, "", ""},
    };
    for (const Case& c : cases) {
        std::vector<RValue> concat = {abc};
        std::vector<RValue> join = {S("-"), abc};
        for (double x : c.range) {
            concat.push_back(Real(x));
            join.push_back(Real(x));
        }
        EXPECT_EQ(Text("string_concat_ext", concat), c.concat);
        EXPECT_EQ(Text("string_join_ext", join), c.join);
    }
    // Elements of any printable kind; nested strings quoted as printing does.
    EXPECT_EQ(Text("string_join_ext", {S(", "), A({Real(1), Real(0.5), A({S("x")}), U()})}),
              "1, 0.50, [ \"x\" ], undefined");
    EXPECT_EQ(Text("string_concat_ext", {A({})}), "");
    EXPECT_EQ(Text("string_join_ext", {S("-")}), "");

    // An offset outside the array warns and gives undefined.
    for (double offset : {5.0, 3.0, -4.0}) {
        ConsoleCapture capture;
        HeldValue r = Call("string_concat_ext", {A({S("a"), S("b"), S("c")}), Real(offset)});
        EXPECT_EQ(r.kind, uint32_t(KIND_UNDEFINED)) << offset;
        EXPECT_TRUE(capture.contains("string_concat_ext :: index is not within the array bounds.")) << offset;
        HeldValue j = Call("string_join_ext", {S("-"), A({S("a"), S("b"), S("c")}), Real(offset)});
        EXPECT_EQ(j.kind, uint32_t(KIND_UNDEFINED)) << offset;
        EXPECT_TRUE(capture.contains("string_join_ext :: index is not within the array bounds.")) << offset;
    }
    {
        ConsoleCapture capture;
        HeldValue r = Call("string_concat_ext", {A({}), Real(1)});
        EXPECT_EQ(r.kind, uint32_t(KIND_UNDEFINED));
    }
    EXPECT_EQ(Error("string_concat_ext", {S("abc")}), "string_concat_ext :: argument 0 is not an array");
    EXPECT_EQ(Error("string_join_ext", {S("-"), S("abc")}), "string_join_ext :: argument 1 is not an array");
    EXPECT_NE(Error("string_concat_ext", {A({S("a"), Kind(KIND_NULL)})}).find("expecting a String (ZZGS)"),
              std::string::npos);
}

TEST_F(StringBuiltins, HashToNewline) {
    struct Case {
        const char* text;
        const char* out;
    };
    const Case cases[] = {
        {"a#b\\#c", "a\r\nb#c"}, {"#", "\r\n"},     {"\\#", "#"},
        {"\\\\#", "\\#"},        {"\\##", "#\r\n"}, {"\\", "\\"},
        {"a\\b", "a\\b"},        {"", ""},          {"\xC3\xA9#", "\xC3\xA9\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text("string_hash_to_newline", {S(c.text)}), c.out) << c.text;
}

TEST_F(StringBuiltins, MissingArgumentsReadAsUndefined) {
    // Bytecode can pass fewer arguments than a builtin reads.
    EXPECT_EQ(Error("string_copy", {S("abc")}),
              "string_copy argument 2 incorrect type (undefined) expecting a Number (ZZGI32)");
    EXPECT_EQ(Error("string_char_at", {S("abc")}),
              "string_char_at argument 2 incorrect type (undefined) expecting a Number (ZZGI32)");
    EXPECT_EQ(Number("string_length", {}), 9);  // "undefined"
}

// A string record over text whose terminator is the last byte before an
// inaccessible page: any read past the terminator faults.
class GuardedString {
public:
    explicit GuardedString(const std::string& bytes) {
        page_ = size_t(sysconf(_SC_PAGESIZE));
        map_ = static_cast<char*>(mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(map_ + page_, page_, PROT_NONE);
        char* text = map_ + page_ - (bytes.size() + 1);
        std::memcpy(text, bytes.c_str(), bytes.size() + 1);
        String_FromLiteral(&value_, text);
    }
    ~GuardedString() {
        RValue_Release(&value_);
        munmap(map_, 2 * page_);
    }
    GuardedString(const GuardedString&) = delete;
    GuardedString& operator=(const GuardedString&) = delete;
    RValue value() const { return value_; }

private:
    size_t page_ = 0;
    char* map_ = nullptr;
    RValue value_{};
};

TEST_F(StringBuiltins, MalformedTextIsNeverReadPastItsTerminator) {
    for (const char* bytes : {"ab\xE2", "\xF0", "\xF0\x9F\x98", "x\xC3", "\x80\x80", "#\xFF", "{0}\xE2\x82"}) {
        GuardedString g(bytes);
        const RValue s = g.value();
        for (double position : {-1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 9.0}) {
            Text("string_char_at", {s, Real(position)});
            Number("string_ord_at", {s, Real(position)});
            Number("string_byte_at", {s, Real(position)});
            Text("string_copy", {s, Real(position), Real(9)});
            Text("string_insert", {S("+"), s, Real(position)});
            ConsoleCapture quiet;
            Text("string_delete", {s, Real(position), Real(2)});
            Text("string_delete", {s, Real(position), Real(-2)});
        }
        Number("string_length", {s});
        Number("ord", {s});
        Text("string_hash_to_newline", {s});
        Text("string", {s, S("x")});
        Text("string", {S("{0}"), s});
        EXPECT_EQ(Text("string_repeat", {s, Real(2)}), std::string(bytes) + bytes);
        EXPECT_EQ(Text("string_concat", {s, s}), std::string(bytes) + bytes);
    }
    // The character at a cut-short lead byte is what is left of it.
    EXPECT_EQ(Text("string_char_at", {S("ab\xE2"), Real(3)}), "\xE2");
    EXPECT_EQ(Text("string_copy", {S("a\xF0\x9F"), Real(2), Real(5)}), "\xF0\x9F");
}

}  // namespace
