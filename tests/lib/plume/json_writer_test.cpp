// The JSON writer in both forms: the texts of the edge cases, the pieces and
// the seek back over the last separator in buffers of alignment 1 and 4, and
// json-c, which parses every text it writes. Rows marked "mended" differ
// from what the library wrote: unescaped keys, raw control characters and
// NaN texts made invalid JSON.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <limits>

#include "runner/core/reftype.h"
#include "support/record_writer.h"
#include "writer_fixture.h"

namespace {

using kvl::Value;
using W = RecordWriter;
using namespace writer_test;

// A member a holding [1, 2] and a member b holding {}.
Value Example() { return Obj({{"a", Arr({Value(1), Value(2)})}, {"b", Obj({})}}); }

TEST_F(PlumeWriterTest, JsonTexts) {
    struct Case {
        const char* what;
        Value value;
        std::vector<Value> options;  // pretty, alphabetizeStructs, accurateFloats
        const char* text;
        const char* error = "";
    };
    const Value method = Global(plume::v_PlumeMD5);
    RValue ref{};
    RValue_InitRef(&ref, REFTYPE_BUFFER, 7);
    const std::string methodText = "\"" + StringOf(method) + "\"";
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const Case kCases[] = {
        {"compact", Example(), {Value(false), Value(true)}, R"({"a":[1,2],"b":{}})"},
        {"pretty", Example(), {Value(true), Value(true)}, "{\n\t\"a\" : [\n\t\t1,\n\t\t2\n\t],\n\t\"b\" : {}\n}"},
        {"pretty 0 is compact, undefined too", Example(), {Value(0), Value(true)}, R"({"a":[1,2],"b":{}})"},
        {"empty array", Arr({}), {}, "[]"},
        {"empty struct, pretty", Obj({}), {Value(true)}, "{}"},
        {"a root string", Str("ab"), {}, "\"ab\""},
        {"undefined", Value(), {}, "null"},
        {"true", Value(true), {}, "true"},
        {"false", Value(false), {}, "false"},
        {"a number: string's form", Value(1.5), {}, "1.50"},
        {"accurate", Value(1.5), {Value(), Value(), Value(true)}, "1.5"},
        {"integers", Arr({I32(-3), I64(5)}), {}, "[-3,5]"},
        {"members sorted at every level, arrays in order",
         Obj({{"z", Arr({Obj({{"y", Value(1)}, {"x", Value(2)}}), Value(0)})}, {"B", Value(3)}}),
         {Value(false), Value(true)},
         R"({"B":3,"z":[{"x":2,"y":1},0]})"},
        {"nested pretty", Arr({Arr({Value(1)})}), {Value(true)}, "[\n\t[\n\t\t1\n\t]\n]"},
        {"the five escapes", Str("\\\n\r\t\""), {}, R"("\\\n\r\t\"")"},
        {"slash and non-ASCII as they are", Str("a/\xC3\xA9"), {}, "\"a/\xC3\xA9\""},
        {"mended: other control characters as \\u00XX", Str("\x01\x0c\x1f"), {}, R"("\u0001\u000c\u001f")"},
        {"mended: keys escaped as values are", Obj({{"a\"b\\", Value(1)}}), {}, R"({"a\"b\\":1})"},
        {"mended: a NaN raises", Arr({Value(nan)}), {}, "[", "Plume:\nNaN has no JSON form\n "},
        {"mended: an infinity raises", Value(-inf), {}, "", "Plume:\nAn infinity has no JSON form\n "},
        {"a method: its text, quoted", method, {}, methodText.c_str()},
        {"a pointer: sixteen digits, quoted", Ptr(0x12AB), {}, "\"00000000000012AB\""},
        {"a reference: its number", Value(ref), {}, "7"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<Value> args{c.value};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string error;
        Value returned;
        const std::vector<uint8_t> bytes =
            Written(plume::v_PlumeBufferWriteJSON, args, &error, 1, 1, 16, 0, &returned);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.text);
        EXPECT_EQ(error, c.error);
        if (error.empty()) {
            EXPECT_EQ(Show(returned).rfind("ref ", 0), 0u) << "the buffer comes back";
            // json-c reads every text the writer makes.
            // (The terminator ends a bare number.)
            const std::string text(bytes.begin(), bytes.end());
            json_tokener* tok = json_tokener_new();
            json_object* parsed = json_tokener_parse_ex(tok, text.c_str(), int(text.size()) + 1);
            EXPECT_EQ(json_tokener_get_error(tok), json_tokener_success) << std::string(bytes.begin(), bytes.end());
            json_object_put(parsed);
            json_tokener_free(tok);
        }
    }
    RValue_Release(&ref);
    // A key json-c reads back as it was written.
    const std::vector<uint8_t> keyed = Written(plume::v_PlumeBufferWriteJSON, {Obj({{"q\"\x02", Str("v")}})});
    json_object* parsed = json_tokener_parse(std::string(keyed.begin(), keyed.end()).c_str());
    ASSERT_NE(parsed, nullptr);
    json_object* v = nullptr;
    EXPECT_TRUE(json_object_object_get_ex(parsed, "q\"\x02", &v));
    json_object_put(parsed);
}

// Each container ends by seeking back over its last separator: in a buffer of
// alignment 1 nothing of it survives; in one of alignment 4 every piece
// starts on a multiple of 4, and the closing piece lands where the seek put
// the position only when that is aligned.
TEST_F(PlumeWriterTest, JsonPiecesAndAlignment) {
    struct Case {
        const char* what;
        Value value;
        bool pretty;
        int32_t alignment;
        std::vector<uint8_t> bytes;
    };
    const Case kCases[] = {
        {"compact, alignment 1", Arr({Value(1), Value(2)}), false, 1, Bytes("[1,2]")},
        {"pretty, alignment 1", Arr({Value(1)}), true, 1, Bytes("[\n\t1\n]")},
        {"compact struct, alignment 1", Obj({{"k", Value(1)}}), false, 1, Bytes("{\"k\":1}")},
        {"compact, alignment 4: the bracket overwrites the last comma", Arr({Value(1), Value(2)}), false, 4,
         W().Text("[").Fill(0, 3).Text("1").Fill(0, 3).Text(",").Fill(0, 3).Text("2").Fill(0, 3).Text("]")},
        {"pretty, alignment 4: the line feed lands on the comma, the bracket after padding", Arr({Value(1)}), true, 4,
         W().Text("[\n").Fill(0, 2).Text("\t").Fill(0, 3).Text("1").Fill(0, 3).Text("\n\n").Fill(0, 2).Text("]")},
        {"compact struct, alignment 4: the key end as one u16", Obj({{"k", Value(1)}}), false, 4,
         W().Text("{").Fill(0, 3).Text("\"").Fill(0, 3).Text("k").Fill(0, 3).Text("\":").Fill(0, 2).Text("1")
             .Fill(0, 3).Text("}")},
        {"pretty key end as one u32, alignment 4", Obj({{"k", Value(1)}}), true, 4,
         W().Text("{\n").Fill(0, 2).Text("\t").Fill(0, 3).Text("\"").Fill(0, 3).Text("k").Fill(0, 3)
             .Text("\" : ").Text("1").Fill(0, 3).Text("\n\n").Fill(0, 2).Text("}")},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Written(plume::v_PlumeBufferWriteJSON, {c.value, Value(c.pretty)}, nullptr, 1, c.alignment), c.bytes);
    }
}

// The inner function writes with the indent it is given, as the levels
// already open.
TEST_F(PlumeWriterTest, JsonInnerFunctionTakesTheIndent) {
    const std::vector<uint8_t> bytes = Written(plume::v___PlumeToJSONBufferValue,
                                               {Arr({Value(1)}), Value(true), Value(false), Value(false), "\t"_k});
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "[\n\t\t1\n\t]");
}

}  // namespace
