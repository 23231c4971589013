// The INI and VDF readers over bytes: the results of the formats' cases,
// their errors, and the pairs whose names begin outside their own bytes.
#include <string>

#include "lib/plume/ini_reader.h"
#include "lib/plume/vdf_reader.h"
#include "text_fixture.h"

namespace {

struct Read {
    std::string value;  // "" when an error was raised
    std::string error;
    int64_t end = -1;
};

Read ReadIni(const std::string& text, bool tryReal = true) {
    Read r;
    HeldValue out;
    out.kind = KIND_UNDEFINED;
    r.error = RaisedMessage([&] {
        PlumeIni_Read(reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()), 0, int64_t(text.size()),
                      tryReal, &out);
    });
    if (r.error.empty()) r.value = Describe(out);
    return r;
}

Read ReadVdf(const std::string& text, int64_t start = 0) {
    Read r;
    HeldValue out;
    out.kind = KIND_UNDEFINED;
    r.error = RaisedMessage([&] {
        PlumeVdf_Read(reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()), start,
                      int64_t(text.size()), &out, &r.end);
    });
    if (r.error.empty()) r.value = Describe(out);
    return r;
}

class PlumeIni : public PlumeTextTest {};
class PlumeVdf : public PlumeTextTest {};

TEST_F(PlumeIni, ReadsSectionsAndPairs) {
    const std::string z(1, '\0');
    const struct {
        std::string text, value;
    } cases[] = {
        {"[a]\nx=1\ny = hello world \n" + z, R"({a:{x:1,y:"hello world"}})"},
        {"x=1\n[a]\ny=2\n", "{a:{y:2}}"},
        {"[a]\nx=1\n[b]\n[a]\ny=2\nx=3\n", "{a:{x:3,y:2},b:{}}"},
        {"[a]\nq=\"1\"\nw=abc\n", R"({a:{q:"1",w:"abc"}})"},
        {"[a]\np=C:\\\\dir\nq=\"say \\\"hi\\\"\"\n", R"({a:{p:"C:\\dir",q:"say \"hi\""}})"},
        {"[a]\nq=\"a;b\"\n", R"({a:{q:"a"}})"},
        {"[a]\nx=\ny=2\n", R"({a:{x:"y=2"}})"},
        {"\xEF\xBB\xBF[a]\r\nx=1 ; note\r\n", "{a:{x:1}}"},
        {"[ a ]\nx=1\n", "{ a :{x:1}}"},
        {"[a]\nz=5", "{a:{}}"},
        {"[a]\nz=5" + z, "{a:{z:5}}"},
        {"[a]\ne=\\ x\\ \n", R"({a:{e:" x "}})"},
        // A value that starts with ";" is empty; nothing before the pair is read.
        {"[a]\nx=;c\ny=2\n", R"({a:{x:"",y:2}})"},
        {"[a]\nx= \n ; c\ny=2\n", R"({a:{x:"",y:2}})"},
    };
    for (const auto& c : cases) {
        const Read r = ReadIni(c.text);
        EXPECT_EQ(r.value, c.value) << c.text << " raised " << r.error;
    }
    EXPECT_EQ(ReadIni("[a]\nx=1\n", false).value, R"({a:{x:"1"}})");
}

TEST_F(PlumeIni, RaisesTheStoreAndReadErrors) {
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"[]\nx=1\n", "variable_struct_set: illegal to use empty names"},
        {"[a]\n@@x=1\n", "illegal to use internal names (names that start with @@)"},
        // A key with nothing before its "=" is the empty name, not bytes from elsewhere.
        {"k=v\n[a]\n=5\n", "variable_struct_set: illegal to use empty names"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadIni(c.text).error, c.error) << c.text;
    HeldValue out;
    out.kind = KIND_UNDEFINED;
    const std::string text = "[a]";
    EXPECT_EQ(RaisedMessage([&] {
                  PlumeIni_Read(reinterpret_cast<const uint8_t*>(text.data()), 3, 0, 5, true, &out);
              }),
              "Attempting to read from outside the buffer, returning 0");
}

TEST_F(PlumeVdf, ReadsStringsAndBlocks) {
    const struct {
        std::string text, value;
    } cases[] = {
        {R"("a" "1")", R"({a:"1"})"},
        {"\"a\" {\r\n\t\"b\" \"c\"\r\n}\r\n", R"({a:{b:"c"}})"},
        {R"("a" {"b" "c"} "a" "d")", R"({a:"d"})"},
        {R"("a" "x" "a" {"b" "c"})", R"({a:{b:"c"}})"},
        {"// c\n\"a\" /* x **/ \"b\" */ \"1\"", R"({a:"1"})"},
        {"\"a\" / \"1\"", R"({a:"1"})"},
        {R"("a" "x\ny\tz\"q\\\w")", R"({a:"x\ny\tz\"q\\w"})"},
        {R"("a" "\u00e9\u20ac\u0041" "b" "\ud83d\ude00")", R"({a:"\xC3\xA9\xE2\x82\xACA",b:"\xF0\x9F\x98\x80"})"},
        {R"("a" "\u0041b\u0042" "c" "d")", R"({a:"AbB",c:"d"})"},
        {std::string("\"a\" \"1\"\0\"b\" \"2\"", 15), R"({a:"1"})"},
        {R"("a" {"k" })", "{a:{}}"},
        // A block may open on a line of its own (a comment before it too).
        {"\"a\"\n{\n\t\"b\" \"c\"\n}\n", R"({a:{b:"c"}})"},
        {"\"a\" // c\r\n\r\n{ \"b\"\n{\n}\n}", "{a:{b:{}}}"},
    };
    for (const auto& c : cases) {
        const Read r = ReadVdf(c.text);
        EXPECT_EQ(r.value, c.value) << c.text << " raised " << r.error;
    }
}

TEST_F(PlumeVdf, RaisesEachErrorText) {
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {R"({"a" "1"})", "Plume:\nCannot use a struct as a struct key\n "},
        {"\"a\" b", "Plume:\nKeys and values must be strings\n "},
        {"\"a\" \"1\" [$WIN32]", "Plume:\nKeys and values must be strings\n "},
        {"\xEF\xBB\xBF\"a\" \"1\"", "Plume:\nKeys and values must be strings\n "},
        {"\"a\"\n\"1\"", "Plume:\nWas expecting a value, found a newline instead\n "},
        {"\"a\" // c\r\n \"1\"", "Plume:\nWas expecting a value, found a newline instead\n "},
        {R"("a" {"b" "c")", "Plume:\nOne or more VDF objects not terminataed\n "},
        {R"("a" "1" } "b" "2")", "Plume:\nFound unexpected }\n "},
        {R"("" "1")", "variable_struct_set: illegal to use empty names"},
        {"\"a\" \"x\\", "Attempting to read from outside the buffer, returning 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadVdf(c.text).error, c.error) << c.text;
}

TEST_F(PlumeVdf, StopsAtTheRangeOrAfterAZero) {
    EXPECT_EQ(ReadVdf(std::string("\"a\" \"1\"\0 junk", 13)).end, 8);
    EXPECT_EQ(ReadVdf("xx\"a\" \"1\"", 2).end, 9);
    // A zero among the four bytes after \u ends the text there.
    const Read r = ReadVdf(std::string("\"a\" \"\\u4\0\"", 10));
    EXPECT_EQ(r.value, "{}");
    EXPECT_EQ(r.end, 9);
}

}  // namespace
