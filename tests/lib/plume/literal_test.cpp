// The KVL literal reader through its global method value: statements, struct
// and array literals, tokens and comments, names that stand for assets and
// constants, and the error for a token the grammar has no place for.
#include <gtest/gtest.h>

#include "plume_fixture.h"
#include "runner/run/asset_functions.h"

namespace {

using kvl::Value;

// The error text for a token: its line, its text and its three flags.
std::string Unexpected(int line, const std::string& token, bool str, bool real, bool symbol) {
    return "Plume:\n\nLine " + std::to_string(line) + ", unexpected token " + token +
           "\nis_string = " + (str ? "1" : "0") + "\nis_real = " + (real ? "1" : "0") +
           "\nis_symbol = " + (symbol ? "1" : "0") + "\n ";
}

// Each text is read whole (offset 0, size the buffer's size).
TEST_F(PlumeTest, KvlLiteralStatements) {
    AssetFunctions_InstallLookups();  // as the game's start-up does
    struct Case {
        std::string text;
        std::string value;
    };
    const Case kCases[] = {
        // statements and separators
        {"a = 1;\n", "{a:1}"},
        {"a=1;", "{a:1}"},
        {"a = 1 b = \"x\" ", R"({a:1,b:"x"})"},
        {";;a=1;;", "{a:1}"},
        {"x = 1\nx = 2\n", "{x:2}"},
        {"", "{}"},
        // struct and array literals
        {"a = {x: 1, y: [1, 2,], z: true}", "{a:{x:1,y:[1,2],z:true}}"},
        {"s = {b: 1 c: 2}", "{s:{b:1,c:2}}"},
        {"s = {,b: 1,, c: 2,}", "{s:{b:1,c:2}}"},
        {"v = [] s = {}", "{s:{},v:[]}"},
        {"s = {k: }", "{s:{}}"},
        {"a = [", "{a:[]}"},
        {"a = {", "{a:{}}"},
        {"a = [[1], {b: [2]}]\n", "{a:[[1],{b:[2]}]}"},
        // values
        {"n = -5; m = 1e3; h = 0x1F;", "{h:31,m:1000,n:-5}"},
        {"a = 007; b = 999999999999999; c = 12345678901234567890; i = INF;",
         "{a:7,b:999999999999999,c:1.2345678901234567e+19,i:inf}"},
        {"t = true f = false u = undefined ", "{f:false,t:true,u:undefined}"},
        {"s = \"\";", R"({s:""})"},
        {"s = \"x\\\"y\";", "{s:\"x\"y\"}"},
        {"s = \"a\\\nb\";", "{s:\"a\nb\"}"},  // backslash, real line feed: the line feed
        {"s = \"a\\tb\";", "{s:\"a\\tb\"}"},  // backslash, letter t: both stay
        {"s = \"a\\\\b\";", "{s:\"a\\b\"}"},
        {"s = \"C:\\\" x\";", "{s:\"C:\" x\"}"},  // a quote after a backslash does not end it
        {"s = \"a b; c\";", R"({s:"a b; c"})"},
        // names
        {"c = c_red; p = pi; k = fa_center;", "{c:255,k:1,p:3.1415926535897931}"},
        {"r = rm_first;", "{r:ref 1000003:0}"},
        // comments and white space
        {"a = 1; // b = 2\nc = 3;", "{a:1,c:3}"},
        {"a = /* b = 2; */ 1;", "{a:1}"},
        {"/*/ a = 1;", "{a:1}"},           // the "/" ends the comment it opened
        {"a = 1; // \r b = 2;", "{a:1}"},  // a carriage return does not end a line comment
        {std::string("a\0=\0"
                     "1;",
                     6),
         "{a:1}"},  // a zero byte is white space
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\"");
        const int32_t id = NewBuffer(c.text, 1 < c.text.size() ? 1 : 0);
        KeepsBuffer keep(id);
        std::string error;
        const Value v = Call(plume::v_PlumeBufferReadKVL, {Ref(id), Value(0), Value(double(c.text.size()))}, &error);
        EXPECT_EQ(error.empty() ? Show(v) : error, c.value);
        keep.Check();
    }
}

TEST_F(PlumeTest, KvlLiteralErrors) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case kCases[] = {
        {"a = 1", Unexpected(1, "undefined", false, false, false)},  // the 1 has no delimiter
        {"v = [1 2]", Unexpected(1, "2", false, true, false)},
        {"v = [1,,2]", Unexpected(1, ",", false, false, true)},
        {"v = [,1]", Unexpected(1, ",", false, false, true)},
        {"a = 1; b = ", Unexpected(1, "undefined", false, false, false)},  // the range ends in the value
        {"a = [1", Unexpected(1, "undefined", false, false, false)},
        {"\"a\" = 1;", Unexpected(1, "a", true, false, false)},
        {"1 = 2;", Unexpected(1, "1", false, true, false)},
        {"s = {\"k\": 1}", Unexpected(1, "k", true, false, false)},
        {"s = {0x10: 1}", Unexpected(1, "16", false, true, false)},
        {"{a: 1}", Unexpected(1, "{", false, false, true)},
        {"a 1;", Unexpected(1, "1", false, true, false)},
        {"a = ;", Unexpected(1, ";", false, false, true)},
        {"s = {a 1}", Unexpected(1, "1", false, true, false)},
        {"w = \xE2\x82\xAC;", Unexpected(1, "\xE2\x82\xAC", false, false, false)},  // UTF-8 is one word
        {"n = TRUE;", Unexpected(1, "TRUE", false, false, false)},
        {"a = 1;\n\n// x\nb = nothing_named_so;", Unexpected(4, "nothing_named_so", false, false, false)},
        {"a = \"x\ny\";\nb = zz;", Unexpected(3, "zz", false, false, false)},
        {"a = 1\nb = zz;", Unexpected(2, "zz", false, false, false)},  // the line feed after 1 counts once
        {"a = /* \n */ zz;", Unexpected(2, "zz", false, false, false)},
        {std::string(600, '[').insert(0, "a = "), "Plume:\nData nested deeper than 512 levels (position = 517)\n "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "text \"" << c.text.substr(0, 40) << "\"");
        const int32_t id = NewBuffer(c.text);
        std::string error;
        Call(plume::v_PlumeBufferReadKVL, {Ref(id), Value(0), Value(double(c.text.size()))}, &error);
        EXPECT_EQ(error, c.error);
    }
}

// Where reading starts and stops: the offset, an end position short of the
// buffer's end, none at all; the position comes back whatever the offset.
TEST_F(PlumeTest, KvlLiteralRange) {
    const std::string text = "xx a = 1; b = 2; c = 3;";
    struct Case {
        const char* what;
        std::vector<Value> args;
        const char* value;
    };
    const Case kCases[] = {
        {"from the offset to the end", {Value(3), Value(23)}, "{a:1,b:2,c:3}"},
        {"size is an end position, not a length", {Value(10), Value(16)}, "{b:2}"},
        {"a range ending inside a statement drops it", {Value(3), Value(13)}, "{a:1}"},
        {"no size: nothing is read", {Value(3)}, "{}"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const int32_t id = NewBuffer(text, 5);
        KeepsBuffer keep(id);
        std::vector<Value> args{Ref(id)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(Show(Call(plume::v_PlumeBufferReadKVL, args)), c.value);
        keep.Check();
    }
    // A size past the buffer's end meets the read error.
    const int32_t id = NewBuffer("a = 1");
    std::string error;
    Call(plume::v_PlumeBufferReadKVL, {Ref(id), Value(0), Value(9)}, &error);
    EXPECT_EQ(error, "Attempting to read from outside the buffer, returning 0");
}

// The constants bare names stand for are a table scripts can read too.
TEST_F(PlumeTest, KvlConstantsTable) {
    const Value table = Call(plume::v___PlumeKVLConstants, {});
    const std::string shown = Show(table);
    for (const char* member : {"c_white:16777215", "fa_middle:1", "pi:3.1415926535897931", "buffer_u8:1"})
        EXPECT_NE(shown.find(member), std::string::npos) << member;
}

}  // namespace
