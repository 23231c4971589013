// The KVL-literal writer: statements for a root struct's members, literals
// below with four spaces a level and a comma after every entry, strings with
// the five escapes, reals in the accurate form, integers in sixteen
// hexadecimal digits, names as they are.
#include <gtest/gtest.h>

#include "runner/core/reftype.h"
#include "writer_fixture.h"

namespace {

using kvl::Value;
using namespace writer_test;

TEST_F(PlumeWriterTest, KvlLiteralTexts) {
    struct Case {
        const char* what;
        Value value;
        const char* text;
    };
    const Value method = Global(plume::v_PlumeMD5);
    RValue ref{};
    RValue_InitRef(&ref, REFTYPE_BUFFER, 7);
    const std::string methodText = "\"" + StringOf(method) + "\"";
    const Case kCases[] = {
        {"the example: statements, then literals",
         Obj({{"a", Value(1)}, {"b", Arr({Value(2), Str("x")})}, {"c", Obj({{"d", Value(true)}})}}),
         "a = 1;\nb = [\n    2,\n    \"x\",\n];\nc = {\n    d: true,\n};\n"},
        {"a real, accurate", Value(1.5), "1.5"},
        {"a whole real", Value(7), "7"},
        {"an int64", I64(255), "0x00000000000000FF"},
        {"an int32, sign-extended", I32(-1), "0xFFFFFFFFFFFFFFFF"},
        {"a root string", Str("a\"b\n\\"), R"("a\"b\n\\")"},
        {"a root array", Arr({Value(1), Str("x")}), "[\n    1,\n    \"x\",\n]"},
        {"an empty root struct", Obj({}), "{}"},
        {"an empty array", Arr({}), "[]"},
        {"empty members", Obj({{"e", Obj({})}, {"f", Arr({})}}), "e = {};\nf = [];\n"},
        {"a struct in an array is a literal", Arr({Obj({{"k", Value(1)}})}), "[\n    {\n        k: 1,\n    },\n]"},
        {"two levels deep", Obj({{"o", Obj({{"p", Obj({{"q", Value(1)}})}})}}),
         "o = {\n    p: {\n        q: 1,\n    },\n};\n"},
        {"names as they are", Obj({{"a b", Value()}}), "a b = undefined;\n"},
        {"a method: its text, quoted", method, methodText.c_str()},
        {"a pointer", Ptr(0x12AB), "ptr(0x00000000000012AB)"},
        {"a reference: its number", Value(ref), "7"},
        {"false", Value(false), "false"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Value returned;
        const std::vector<uint8_t> bytes =
            Written(plume::v_PlumeBufferWriteKVL, {c.value, Value(true)}, nullptr, 1, 1, 16, 0, &returned);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.text);
        EXPECT_EQ(Show(returned), "undefined");
    }
    RValue_Release(&ref);
    // Members sorted when asked, at every level.
    const Value tree = Obj({{"b", Value(1)}, {"a", Obj({{"y", Value(2)}, {"x", Value(3)}})}});
    EXPECT_EQ(WrittenText(plume::v_PlumeBufferWriteKVL, {tree, Value(true)}), "a = {\n    x: 3,\n    y: 2,\n};\nb = 1;\n");
    // The inner function: at a depth below the root a struct is a literal.
    EXPECT_EQ(WrittenText(plume::v___PlumeBufferWriteKVLInner, {Obj({{"k", Value(1)}}), Value(false), Value(1), "  "_k}),
              "{\n      k: 1,\n  }");
}

}  // namespace
