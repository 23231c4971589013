// The CSV reader through its global method value: the grammar's cases (with
// the apostrophe as string delimiter, as the default double quote behaves),
// line ends, limits and delimiters, and where it leaves the position.
#include <gtest/gtest.h>

#include "plume_fixture.h"

namespace {

using kvl::Value;

TEST_F(PlumeTest, CsvGrammar) {
    struct Case {
        std::string text;
        const char* rows;
    };
    const Case kCases[] = {
        {"a,b\nc,d", R"([["a","b"],["c","d"]])"},
        {"a,b\r\nc,d", R"([["a","b"],["c","d"]])"},
        {"a,b\rc,d", R"([["a","b"],["c","d"]])"},
        {"a,b\nc,d\n", R"([["a","b"],["c","d"]])"},
        {"a,b\r\nc,d\r\n", R"([["a","b"],["c","d"]])"},
        {"a\n\n\nb", R"([["a"],["b"]])"},
        {"a,,b", R"([["a","","b"]])"},
        {",a", R"([["","a"]])"},
        {",", R"([[""]])"},
        {"a,\nb", R"([["a"],["b"]])"},
        {"a,b,", R"([["a","b"]])"},
        {"'a,b',c", R"([["a,b","c"]])"},
        {"'x\ny',z", "[[\"x\ny\",\"z\"]]"},
        {"'say ''hi'''", R"([["say 'hi'"]])"},
        {"a''b", R"([["a'b"]])"},
        {"''", R"([[""]])"},
        {"x'a,b'y", R"([["x'a,b'y"]])"},
        {"'abc", R"([["'abc"]])"},
        {"1,2.5", R"([["1","2.5"]])"},
        {"a,b,c\nd\ne,f", R"([["a","b","c"],["d"],["e","f"]])"},  // rows keep their lengths
        {std::string("a\0b,c", 5), R"([["a"]])"},                 // a zero byte ends the data
        {"", "[]"},                                               // empty data: no rows
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\"");
        const int32_t id = NewBuffer(c.text);
        KeepsBuffer keep(id);
        EXPECT_EQ(Show(Call(plume::v_PlumeBufferReadCSV, {Ref(id), Value(0), Value(), Value(), "'"_k})), c.rows);
        keep.Check();
    }
}

// The table files the game reads: a byte-order mark, CRLF, cells in Chinese,
// the default delimiters and a quoted cell holding a comma.
TEST_F(PlumeTest, CsvTutorialTable) {
    const std::string text =
        "\xEF\xBB\xBFkey,text\r\nwelcome,\xE6\xAC\xA2\xE8\xBF\x8E\r\nmove,\"\xE7\xA7\xBB\xE5\x8A\xA8, "
        "\"\"WASD\"\"\"\r\n";
    const int32_t id = NewBuffer(text);
    KeepsBuffer keep(id);
    EXPECT_EQ(Show(Call(plume::v_PlumeBufferReadBOM, {Ref(id)})), "true");
    EXPECT_EQ(Show(Call(plume::v_PlumeBufferReadCSV, {Ref(id)})),
              "[[\"key\",\"text\"],[\"welcome\",\"\xE6\xAC\xA2\xE8\xBF\x8E\"],"
              "[\"move\",\"\xE7\xA7\xBB\xE5\x8A\xA8, \"WASD\"\"]]");
    keep.Check(false);
    // Read to the end of the buffer without an offset: a script grows the
    // buffer by a byte for its terminator and shrinks it again, which puts
    // the position back to 0.
    EXPECT_EQ(Buf(id)->position, 0u);
}

// Offsets, limits and delimiters: text, position before, then the arguments
// after the buffer -> rows, position after.
TEST_F(PlumeTest, CsvPositionsLimitsAndDelimiters) {
    struct Case {
        const char* what;
        std::string text;
        uint32_t before;
        std::vector<Value> args;
        const char* rows;
        uint32_t after;
    };
    const Case kCases[] = {
        {"offset given: the position comes back", "xx,a,b\nc", 5, {Value(3)}, R"([["a","b"],["c"]])", 5},
        {"no offset: from the position, left after the terminator", "a,b\nc,d", 4, {}, R"([["c","d"]])", 0},
        {"byte_count stops the data", "a,b\nc,d", 0, {Value(0), Value(3)}, R"([["a","b"]])", 0},
        {"no offset, byte_count short of the end: after the limit",
         "a,b\nc,d",
         0,
         {Value(), Value(3)},
         R"([["a","b"]])",
         4},
        {"no offset, ended by a zero byte", std::string("a\0bc", 4), 0, {}, R"([["a"]])", 2},
        {"tab-separated", "a\tb\nc\td", 0, {Value(0), Value(), "\t"_k}, R"([["a","b"],["c","d"]])", 0},
        {"a delimiter code above 255 matches no byte",
         "a\xC4\x80"
         "b",
         0,
         {Value(0), Value(), "\xC4\x80"_k},
         "[[\"a\xC4\x80"
         "b\"]]",
         0},
        {"a code from 128 to 255 matches that byte",
         "a\xE9"
         "b",
         0,
         {Value(0), Value(), "\xC3\xA9"_k},
         R"([["a","b"]])",
         0},
        {"... inside a character too",
         "a\xC3\xA9"
         "b",
         0,
         {Value(0), Value(), "\xC2\xA9"_k},
         "[[\"a\xC3\",\"b\"]]",
         0},
        {"empty data at a later position", "a,b", 3, {}, "[]", 0},
        {"empty data by byte_count", "a,b", 1, {Value(1), Value(0)}, "[]", 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const int32_t id = NewBuffer(c.text, c.before);
        KeepsBuffer keep(id);
        std::vector<Value> args{Ref(id)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(Show(Call(plume::v_PlumeBufferReadCSV, args)), c.rows);
        EXPECT_EQ(Buf(id)->position, c.after);
        keep.Check(false);
    }
    std::string error;
    Call(plume::v_PlumeBufferReadCSV, {Value(30)}, &error);
    EXPECT_EQ(error, "Illegal Buffer Index 30");
}

}  // namespace
