// The JSON reader over bytes: results with their kinds, every error text,
// comments, escapes and where reading stops.
#include "lib/plume/json_reader.h"

#include <string>

#include "text_fixture.h"

namespace {

struct Read {
    std::string value;  // the description, or "" when an error was raised
    std::string error;
    int64_t end = -1;
};

Read ReadJson(const std::string& text, int64_t start = 0) {
    Read r;
    HeldValue out;
    out.kind = KIND_UNDEFINED;
    r.error = RaisedMessage([&] {
        PlumeJson_Read(reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()), start, &out, &r.end);
    });
    if (r.error.empty()) r.value = Describe(out);
    return r;
}

class PlumeJson : public PlumeTextTest {};

TEST_F(PlumeJson, ReadsValuesWithTheirKinds) {
    const struct {
        std::string text, value;
    } cases[] = {
        {R"({"a":[1,2,{"b":null}],"c":"x\ty"})", R"({a:[1,2,{b:undefined}],c:"x\ty"})"},
        {"[1,]", "[1]"},
        {R"({"a":1,})", "{a:1}"},
        {"[]", "[]"},
        {"{}", "{}"},
        {"[true,false,null,-2.5e1,0x10]", "[true,false,undefined,-25,16]"},
        {R"({"a":1,"a":2})", "{a:2}"},
        {"// note\n[1, /* two */ 2]", "[1,2]"},
        {"[1// note\n, 2]", "[1,2]"},
        {"[1/*x*/,2]", "[1,2]"},
        {"[1 /* **/ 2 * / 3 */ ,4]", "[1,4]"},
        {"[1,\x01\x1f\t2]", "[1,2]"},
        // Only a container at the top level is a result; a string before it is dropped.
        {R"("abc")", "undefined"},
        {"42", "undefined"},
        {"true", "undefined"},
        {"", "undefined"},
        {R"("x" [1])", "[1]"},
        // After the top level: blanks, comments, one comma and a surplus bracket of its kind pass.
        {"[1] , // c", "[1]"},
        {"[1]]", "[1]"},
        {"{}}", "{}"},
        {std::string("[1]\0[2", 6), "[1]"},
        // Strings: escapes, UTF-8 kept, control bytes as they are.
        {R"(["a\u00e9"])", R"(["a\xC3\xA9"])"},
        {R"(["\u20ac"])", R"(["\xE2\x82\xAC"])"},
        {R"(["\ud83d\ude00"])", R"(["\xF0\x9F\x98\x80"])"},
        {R"(["\ud83dx", "\ude00"])", R"(["\xEF\xBF\xBDx","\xEF\xBF\xBD"])"},
        {R"(["a\u0000b"])", R"(["a"])"},
        {R"(["\b\f\/\"\\"])", R"(["bf/\"\\"])"},
        {"[\"\\\xC3\xA9\"]", R"(["\xC3\xA9"])"},
        {R"(["\u00zz"])", R"([""])"},
        {"[\"a\nb\"]", R"(["a\nb"])"},
        {R"({"k\"ey":"v"})", R"({k"ey:"v"})"},
    };
    for (const auto& c : cases) {
        const Read r = ReadJson(c.text);
        EXPECT_EQ(r.value, c.value) << c.text << " raised " << r.error;
    }
}

TEST_F(PlumeJson, RaisesEachErrorText) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"[,1]", "Plume:\nFound unexpected comma\n "},
        {"[1]:", "Plume:\nFound unexpected colon\n "},
        {R"(["a" "b"])", "Plume:\nFound \", was expecting comma\n "},
        {R"({"a" "b"})", "Plume:\nFound \", was expecting colon\n "},
        {"1 [2]", "Plume:\nFound [, was expecting comma\n "},
        {R"({"a" [1]})", "Plume:\nFound [, was expecting colon\n "},
        {"{[1]:2}", "Plume:\nCannot use an array as a struct key\n "},
        {"{]", "Plume:\nFound unexpected ]\n "},
        {"[1] {}", "Plume:\nFound {, was expecting comma\n "},
        {R"({"a" {}})", "Plume:\nFound {, was expecting colon\n "},
        {"{{}}", "Plume:\nCannot use a struct as a struct key\n "},
        {R"({"a"})", "Plume:\nFound }, was expecting colon\n "},
        {"[}", "Plume:\nFound unexpected }\n "},
        {"[1 2]", "Plume:\nWas expecting comma\n "},
        {"[1] x", "Plume:\nWas expecting comma\n "},
        {R"({"a" 1})", "Plume:\nWas expecting colon\n "},
        {"{1:2}", "Plume:\nStruct keys must be strings\n "},
        {"[tru]", "Plume:\nCould not convert \"tru\" to numerical value\n "},
        {"[True]", "Plume:\nCould not convert \"True\" to numerical value\n "},
        {"\xEF\xBB\xBF[1]", "Plume:\nCould not convert \"\xEF\xBB\xBF[1\" to numerical value\n "},
        {"[1, 2", "Plume:\nOne or more JSON objects/arrays not terminataed\n "},
        {R"({"":1})", "variable_struct_set: illegal to use empty names"},
        {R"({"@@x":1})", "illegal to use internal names (names that start with @@)"},
        {"[\"a\\", "Attempting to read from outside the buffer, returning 0"},
        {"[1] /* *", "Attempting to read from outside the buffer, returning 0"},
        {"[1],2 ", "array_push :: argument 0 is not an array"},
    };
    for (const auto& c : cases) {
        const Read r = ReadJson(c.text);
        EXPECT_EQ(r.error, c.error) << c.text;
        EXPECT_EQ(r.value, "") << c.text;
    }
}

TEST_F(PlumeJson, StopsAfterTheZeroByteOrAtTheEnd) {
    const std::string text("xx[1]\0[2]", 9);
    EXPECT_EQ(ReadJson(text, 2).end, 6);
    EXPECT_EQ(ReadJson("[1] ", 0).end, 4);
    EXPECT_EQ(ReadJson("[1] ", 0).value, "[1]");
}

TEST_F(PlumeJson, UnicodeEscapeWithAZeroEndsTheTextThere) {
    // The four bytes after \u hold a 0: the text ends at it, as the read of
    // those bytes stops there; nothing beyond is read.
    const std::string text("[\"a\\u0\0\"]", 9);
    const Read r = ReadJson(text);
    EXPECT_EQ(r.error, "Plume:\nOne or more JSON objects/arrays not terminataed\n ");
    EXPECT_EQ(r.end, 7);
}

TEST_F(PlumeJson, NestsDeeplyWithoutRecursion) {
    const int depth = 100000;
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    HeldValue out;
    out.kind = KIND_UNDEFINED;
    int64_t end = 0;
    EXPECT_EQ(RaisedMessage([&] {
                  PlumeJson_Read(reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()), 0, &out, &end);
              }),
              "");
    int levels = 0;
    for (const RValue* v = &out; RValue_GetKind(v) == KIND_ARRAY; v = v->arr->length ? &v->arr->elements[0] : nullptr) {
        ++levels;
        if (!v->arr->length) break;
    }
    EXPECT_EQ(levels, depth);
}

}  // namespace
