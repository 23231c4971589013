// Writers and their readers as one table: each value is written into a
// buffer and read back from offset 0. Most rows read back what was written;
// the rows marked "break" read back something else, by the rule the row
// names (the formats cannot say more, or a reader reads its text its own way).
#include <gtest/gtest.h>

#include <string>

#include "writer_fixture.h"

namespace {

using kvl::Value;
using namespace writer_test;

enum class Read { kOffset, kToEnd };

struct Pair {
    const char* what;
    CodeLinkVarRef* writer;
    std::vector<Value> args;  // after the buffer; the first is the value
    CodeLinkVarRef* reader;
    Read read;
    const char* back;  // Show of what is read back; null: Show of the value written
};

TEST_F(PlumeWriterTest, RoundTrips) {
    using namespace plume;
    const Value tree = Obj({{"n", Value(2.25)},
                            {"s", Str("q\"\\\n\r\t\x01 \xC3\xA9")},
                            {"flags", Arr({Value(true), Value(false), Value()})},
                            {"nested", Obj({{"empty", Arr({})}, {"none", Obj({})}, {"list", Arr({Value(-1), Str("")})}})}});
    const Value kinds = Arr({I32(-7), I64(int64_t(1) << 40), Ptr(0xBEEF), Value(0.1)});
    const Value method = Global(v_PlumeMD5);
    const std::string methodBack = "[\"" + StringOf(method) + "\"]";
    const Pair kPairs[] = {
        // The binary format keeps every kind.
        {"binary: a tree", &v_PlumeBufferWriteBinary, {tree}, &v_PlumeBufferReadBinary, Read::kOffset, nullptr},
        {"binary: integers, a pointer", &v_PlumeBufferWriteBinary, {kinds, Value(true)}, &v_PlumeBufferReadBinary,
         Read::kOffset, nullptr},
        {"break (by the format): a method comes back as its text", &v_PlumeBufferWriteBinary, {Arr({method})},
         &v_PlumeBufferReadBinary, Read::kOffset, methodBack.c_str()},
        // JSON, compact and pretty, with numbers in the accurate form.
        {"JSON compact", &v_PlumeBufferWriteJSON, {tree, Value(false), Value(false), Value(true)},
         &v_PlumeBufferReadJSON, Read::kOffset, nullptr},
        {"JSON pretty, sorted", &v_PlumeBufferWriteJSON, {tree, Value(true), Value(true), Value(true)},
         &v_PlumeBufferReadJSON, Read::kOffset, nullptr},
        {"break (rule: the default number text is string's, two decimals)", &v_PlumeBufferWriteJSON,
         {Arr({Value(0.123)})}, &v_PlumeBufferReadJSON, Read::kOffset, "[0.12]"},
        {"break (by the format): JSON numbers read back as reals", &v_PlumeBufferWriteJSON, {Arr({I32(3), I64(4)})},
         &v_PlumeBufferReadJSON, Read::kOffset, "[3,4]"},
        // CSV: cells read back as texts.
        {"CSV: quotes, delimiters and line ends inside cells", &v_PlumeBufferWriteCSV,
         {Rows({{Str("a,b"), Str("say \"hi\"")}, {Str("two\nlines"), Str("cr\rhere"), Str("")}})},
         &v_PlumeBufferReadCSV, Read::kOffset, nullptr},
        {"break (by the format): CSV numbers read back as texts", &v_PlumeBufferWriteCSV,
         {Rows({{Value(1.5), Value(2)}}), Value(), Value(), Value(true)}, &v_PlumeBufferReadCSV, Read::kOffset,
         R"([["1.5","2"]])"},
        {"break (CSV line ends: a row ends at its carriage return; an empty row is one empty cell)",
         &v_PlumeBufferWriteCSV, {Rows({{Str("a")}, {}, {Str("b")}})}, &v_PlumeBufferReadCSV, Read::kOffset,
         R"([["a"],["b"]])"},
        // The typed 2D-array record in types that keep the values.
        {"2D array of f64", &v_PlumeBufferWrite2DArray, {Rows({{Value(1.5), Value(-2)}, {Value(3), Value(0.25)}}), Value(9)},
         &v_PlumeBufferRead2DArray, Read::kOffset, nullptr},
        {"2D array of strings", &v_PlumeBufferWrite2DArray, {Rows({{Str("a")}, {Str("")}}), Value(11)},
         &v_PlumeBufferRead2DArray, Read::kOffset, nullptr},
        {"break (by the format): u8 cells read back as int32", &v_PlumeBufferWrite2DArray,
         {Rows({{Value(1), Value(2)}}), Value(1)}, &v_PlumeBufferRead2DArray, Read::kOffset, "[[1i,2i]]"},
        // NSV.
        {"NSV of full rows", &v_PlumeBufferWriteNSV, {Rows({{Str("a"), Str("b")}, {Str(""), Str("d")}})},
         &v_PlumeBufferReadNSV, Read::kOffset, nullptr},
        {"break (NSV width: every row reads back as wide as the widest)", &v_PlumeBufferWriteNSV,
         {Rows({{Str("a")}, {Str("b"), Str("c")}})}, &v_PlumeBufferReadNSV, Read::kOffset, R"([["a",""],["b","c"]])"},
        // KVL literal text.
        {"KVL: a struct of plain values", &v_PlumeBufferWriteKVL,
         {Obj({{"n", Value(2.25)}, {"s", Str("plain")}, {"l", Arr({Value(true), Value(), Obj({{"k", Value(-1)}})})}})},
         &v_PlumeBufferReadKVL, Read::kToEnd, nullptr},
        {"break (escapes: the writer writes a backslash and the letters n, r, t; the reader keeps them)",
         &v_PlumeBufferWriteKVL, {Obj({{"s", Str("a\nb\tc\"d")}})}, &v_PlumeBufferReadKVL, Read::kToEnd,
         R"({s:"a\nb\tc"d"})"},
        // YAML: what the reader would take for another kind is quoted.
        {"YAML: strings that read as other kinds", &v_PlumeBufferWriteYAML,
         {Obj({{"a", Arr({Str("true"), Str("123"), Str("null"), Str("-x"), Str("a:b"), Str("q\"")})},
               {"b", Obj({{"n", Value(2.5)}, {"f", Value(false)}})}}),
          Value(true), Value(true)},
         &v_PlumeBufferReadYAML, Read::kOffset, nullptr},
        {"YAML: the empty string and escaped controls", &v_PlumeBufferWriteYAML,
         {Arr({Str(""), Str("t\tq\r\n\\n\"")})}, &v_PlumeBufferReadYAML, Read::kOffset, nullptr},
        // VDF: blocks on lines of their own, escaped keys and values.
        {"VDF: nested blocks", &v_PlumeBufferWriteVDF,
         {Obj({{"a", Str("1")}, {"b q", Obj({{"c\"", Str("x\ty\\")}, {"d", Obj({})}})}})}, &v_PlumeBufferReadVDF,
         Read::kToEnd, nullptr},
    };
    for (const Pair& p : kPairs) {
        SCOPED_TRACE(p.what);
        const int32_t id = NewBuffer(std::vector<uint8_t>(), 0);
        std::vector<Value> args{Ref(id)};
        args.insert(args.end(), p.args.begin(), p.args.end());
        Call(*p.writer, args);
        const uint32_t written = Buf(id)->position;
        std::vector<Value> readArgs{Ref(id), Value(0)};
        if (p.read == Read::kToEnd) readArgs.push_back(Value(written));
        const Value back = Call(*p.reader, readArgs);
        EXPECT_EQ(Show(back), p.back ? std::string(p.back) : Show(p.args[0]));
    }
}

}  // namespace
