// The YAML writer: the block texts of the examples and edge cases, and
// libyaml, which parses every text it writes. Rows marked "mended" differ
// from what the library wrote: strings that read back as numbers, booleans,
// null or nothing, or start with an indicator, went unquoted.
#include <gtest/gtest.h>
#include <yaml.h>

#include "writer_fixture.h"

namespace {

using kvl::Value;
using namespace writer_test;

// Whether libyaml parses the whole text without an error.
bool YamlParses(const std::string& text, std::string* problem) {
    yaml_parser_t parser;
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    bool ok = true;
    for (bool done = false; !done;) {
        yaml_event_t event;
        if (!yaml_parser_parse(&parser, &event)) {
            *problem = parser.problem ? parser.problem : "error";
            ok = false;
            break;
        }
        done = event.type == YAML_STREAM_END_EVENT;
        yaml_event_delete(&event);
    }
    yaml_parser_delete(&parser);
    return ok;
}

TEST_F(PlumeWriterTest, YamlTexts) {
    struct Case {
        const char* what;
        Value value;
        const char* text;
        std::vector<Value> options = {Value(true)};  // alphabetizeStructs, accurateFloats
    };
    const Case kCases[] = {
        {"the mapping example",
         Obj({{"a", Value(1)}, {"b", Arr({Value(1), Value(2)})}, {"c", Obj({{"d", Str("x:y")}, {"e", Obj({})}})}}),
         "a: 1\nb: \n- 1\n- 2\nc: \n  d: \"x:y\"\n  e: {}"},
        {"the sequence example", Arr({Obj({{"a", Value(1)}, {"b", Value(2)}}), Obj({{"c", Value(3)}})}),
         "- a: 1\n  b: 2\n- c: 3"},
        {"a plain string", Str("abc"), "abc"},
        {"a colon: quoted", Str("a:b"), "\"a:b\""},
        {"a tab: escaped and quoted", Str("a\tb"), "\"a\\tb\""},
        {"the five escapes", Str("\\\"\n\r\t"), "\"\\\\\\\"\\n\\r\\t\""},
        {"mended: true quoted", Str("true"), "\"true\""},
        {"mended: False quoted", Str("False"), "\"False\""},
        {"mended: null quoted", Str("null"), "\"null\""},
        {"mended: a number's text quoted", Str("123"), "\"123\""},
        {"mended: -1.5 quoted", Str("-1.5"), "\"-1.5\""},
        {"mended: the empty string quoted", Str(""), "\"\""},
        {"mended: a leading dash quoted", Str("-x"), "\"-x\""},
        {"mended: a leading # quoted", Str("#x"), "\"#x\""},
        {"mended: a leading [ quoted", Str("[x"), "\"[x\""},
        {"mended: a leading { quoted", Str("{x"), "\"{x\""},
        {"mended: a leading space quoted", Str(" x"), "\" x\""},
        {"a word with a dash inside stays plain", Str("a-b c"), "a-b c"},
        {"True-ish words stay plain", Str("yes"), "yes"},
        {"an undefined member: the key alone", Obj({{"a", Value()}}), "a: "},
        {"an undefined item: the dash alone", Arr({Value(), Value(1)}), "- \n- 1"},
        {"empty root array", Arr({}), "[]"},
        {"empty root struct", Obj({}), "{}"},
        {"empty containers on the key's line", Obj({{"a", Arr({})}, {"b", Obj({})}}), "a: []\nb: {}"},
        {"nested sequences", Arr({Arr({Value(1), Value(2)}), Arr({Value(3)})}), "- - 1\n  - 2\n- - 3"},
        {"three levels", Obj({{"a", Obj({{"b", Obj({{"c", Value(1)}})}})}}), "a: \n  b: \n    c: 1"},
        {"a sequence in a nested struct at its level", Obj({{"a", Obj({{"b", Arr({Value(1), Value(2)})}})}}),
         "a: \n  b: \n  - 1\n  - 2"},
        {"numbers: string's form", Arr({Value(1.5), I32(-3), I64(7)}), "- 1.50\n- -3\n- 7"},
        {"numbers: accurate", Value(1.5), "1.5", {Value(), Value(true)}},
        {"booleans", Arr({Value(true), Value(false)}), "- true\n- false"},
        {"a pointer: sixteen digits, quoted", Ptr(0x12AB), "\"00000000000012AB\""},
        {"members sorted at every level, arrays in order",
         Obj({{"z", Arr({Obj({{"y", Value(1)}, {"x", Value(2)}}), Value(0)})}, {"B", Value(3)}}),
         "B: 3\nz: \n- x: 2\n  y: 1\n- 0"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<Value> args{c.value};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string error;
        Value returned;
        const std::vector<uint8_t> bytes = Written(plume::v_PlumeBufferWriteYAML, args, &error, 1, 1, 16, 0, &returned);
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(error, "");
        EXPECT_EQ(Show(returned).rfind("ref ", 0), 0u) << "the buffer comes back";
        std::string problem;
        EXPECT_TRUE(YamlParses(text, &problem)) << problem;
    }
    // A method: its text, unquoted.
    const Value method = Global(plume::v_PlumeMD5);
    EXPECT_EQ(WrittenText(plume::v_PlumeBufferWriteYAML, {method}), StringOf(method));
}

// The root's last line feed is written and stepped back over: the next
// write replaces it. The inner function writes at the level it is given.
TEST_F(PlumeWriterTest, YamlEndsOnItsLastLineFeed) {
    const int32_t id = NewBuffer(std::vector<uint8_t>(), 0);
    Call(plume::v_PlumeBufferWriteYAML, {Ref(id), Arr({Value(1), Value(2)})});
    IBuffer* b = Buf(id);
    EXPECT_EQ(b->position, 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->data), 8), std::string("- 1\n- 2\n", 8));
    Buffer_Free(id);
    EXPECT_EQ(WrittenText(plume::v___PlumeToYAMLBufferValue, {Arr({Value(1), Value(2)}), Value(false), Value(false),
                                                              Value(1)}),
              "- 1\n  - 2");
}

}  // namespace
