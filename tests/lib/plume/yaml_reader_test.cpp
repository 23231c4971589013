// The YAML tokenizer's token lists and the builder's values, options and
// failures.
#include "lib/plume/yaml_reader.h"

#include <string>

#include "text_fixture.h"

namespace {

std::string Tokens(const std::string& text, int64_t* end = nullptr) {
    static const char* const kNames[] = {"INDENT",    "NEWLINE",     "DASH",       "COLON",
                                         "SCALAR",    "QUOTED",      "ARRAY_START", "ARRAY_END",
                                         "STRUCT_START", "STRUCT_END", "COMMA",      "FLOW_COLON"};
    YamlTokens tokens;
    int64_t stop = 0;
    PlumeYaml_Tokenize(reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()), 0, &tokens, &stop);
    if (end) *end = stop;
    std::string d;
    for (const YamlToken& t : tokens.tokens) {
        if (!d.empty()) d += ' ';
        d += kNames[t.kind];
        if (t.hasText) d += ":'" + std::string(tokens.Text(t)) + "'";
    }
    return d;
}

struct Built {
    std::string value, error;
};

Built Build(const std::string& text, YamlOptions options = {}) {
    Built b;
    YamlTokens tokens;
    int64_t end = 0;
    PlumeYaml_Tokenize(reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()), 0, &tokens, &end);
    HeldValue out;
    out.kind = KIND_UNDEFINED;
    Error_SetThrowing(true);
    try {
        PlumeYaml_Build(tokens, options, &out);
        b.value = Describe(out);
    } catch (ZZKVLException& ex) {
        const RValue* e = Exception_ValueOf(&ex);
        if (RValue_GetKind(e) == KIND_STRING) {
            b.error = "throw " + StringText(e);
        } else {
            const int32_t id = Variable_FindId("message");
            b.error = StringText(id < 0 ? nullptr : e->obj->FindSlot(id));
        }
    }
    Error_SetThrowing(false);
    return b;
}

class PlumeYaml : public PlumeTextTest {};

TEST_F(PlumeYaml, CutsTextIntoTokens) {
    const struct {
        std::string text, tokens;
    } cases[] = {
        {"", "NEWLINE"},
        {std::string("\0a", 2), "NEWLINE"},
        {"a", "INDENT:'' SCALAR:'a' NEWLINE"},
        {"key: value\n", "INDENT:'' SCALAR:'key' COLON SCALAR:'value' NEWLINE NEWLINE"},
        {"  - x", "INDENT:'  ' DASH SCALAR:'x' NEWLINE"},
        {"-5", "INDENT:'' SCALAR:'-5' NEWLINE"},
        {"--5", "INDENT:'' SCALAR:'--5' NEWLINE"},
        {"- - a", "INDENT:'' DASH DASH SCALAR:'a' NEWLINE"},
        {"---\n--- text\n", "INDENT:'' NEWLINE INDENT:'' NEWLINE NEWLINE"},
        {"a: b # c\n", "INDENT:'' SCALAR:'a' COLON SCALAR:'b' NEWLINE NEWLINE"},
        {"a#b", "INDENT:'' SCALAR:'a' NEWLINE"},
        {"a:b", "INDENT:'' SCALAR:'a' COLON SCALAR:'a:b' NEWLINE"},
        {"[1, 2]", "INDENT:'' ARRAY_START SCALAR:'1' COMMA SCALAR:'2' ARRAY_END NEWLINE"},
        {"{a: 1}", "INDENT:'' STRUCT_START SCALAR:'a' FLOW_COLON SCALAR:'1' STRUCT_END NEWLINE"},
        {"[a[1]]", "INDENT:'' ARRAY_START SCALAR:'a' ARRAY_START SCALAR:'1' ARRAY_END ARRAY_END NEWLINE"},
        {"a[1] b", "INDENT:'' SCALAR:'a[1] b' NEWLINE"},
        {R"("a\"b" "")", R"(INDENT:'' QUOTED:'a\"b' QUOTED:'' NEWLINE)"},
        {"a\r\nb\r\n", "INDENT:'' SCALAR:'a' NEWLINE NEWLINE INDENT:'' SCALAR:'b' NEWLINE NEWLINE NEWLINE"},
        {"\"open", "INDENT:'' SCALAR:'\"open' NEWLINE"},
    };
    for (const auto& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
    int64_t end = 0;
    Tokens("a: 1\n", &end);
    EXPECT_EQ(end, 5);
    Tokens(std::string("a\n\0b", 4), &end);
    EXPECT_EQ(end, 3);
}

TEST_F(PlumeYaml, BuildsValues) {
    const struct {
        std::string text, value;
    } cases[] = {
        {"a: 1\nb: [x, y]\nc:\n  - true\n  - null\n", R"({a:1,b:["x","y"],c:[true,undefined]})"},
        {"[TRUE, True, NULL, yes, on, ~]", R"([true,true,undefined,"yes","on","~"])"},
        {R"(["123", "a\nb", "c\\d"])", R"(["123","a\nb","c\\d"])"},
        // YAML's escapes: the empty quoted string is a string; \\ before n
        // is a backslash and the letter; an unknown escape keeps its backslash.
        {R"(["", "t\tq\r\n", "\\n", "\q"])", R"(["","t\tq\r\n","\\n","\\q"])"},
        {"a: \"\"\nb: 1", R"({a:"",b:1})"},
        {"- \"\"\n- x", R"(["","x"])"},
        {"[\"x\\\n\", \"y\\\\\\\n\"]", R"(["x\n","y\\\n"])"},
        {"1: a", R"({1:"a"})"},
        {"a:\nb: 1", "{a:undefined,b:1}"},
        {"a:\n- x", R"({a:["x"]})"},
        {"a:\n  text", R"({a:"text"})"},
        {"- a: 1\n  b: 2\n- c: 3", "[{a:1,b:2},{c:3}]"},
        {"x\ny", R"("x")"},
        {"[0x10, -2.5]", "[16,-2.5]"},
        {"{a: 1, b: {c: [1,]}}", "{a:1,b:{c:[1]}}"},
        {"-\n- 2", "[undefined,2]"},
    };
    for (const auto& c : cases) {
        const Built b = Build(c.text);
        EXPECT_EQ(b.value, c.value) << c.text << " raised " << b.error;
    }
}

TEST_F(PlumeYaml, FollowsItsOptions) {
    YamlOptions plain;
    plain.replaceKeywords = false;
    EXPECT_EQ(Build("t: true\nn: 5", plain).value, R"({n:5,t:"true"})");
    YamlOptions order;
    order.trackFieldOrder = true;
    EXPECT_EQ(Build("b: 1\na: 2\nb: 3", order).value, R"({__plumeFieldOrder:["b","a","b"],a:2,b:3})");
    EXPECT_EQ(Build("{1: x}", order).value, R"({1:"x",__plumeFieldOrder:[1]})");
    // One tab counts tab_size columns: with 4, "\t c" (5) stays in the
    // mapping at 4; with the default 2 (3) it leaves it.
    YamlOptions tabs;
    tabs.tabSize = 4;
    EXPECT_EQ(Build("k:\n    b: 1\n\t c: 2", tabs).value, "{k:{b:1,c:2}}");
    EXPECT_EQ(Build("k:\n    b: 1\n\t c: 2").value, "{c:2,k:{b:1}}");
}

TEST_F(PlumeYaml, ReportsWhatItCannotBuild) {
    const struct {
        std::string text, error;
    } cases[] = {
        {"[, 1]", "throw Unexpected error"},
        {"[1, 2", "index out of bounds request 6 maximum size is 6"},
        {"", "Plume:\nYAML text holds no value\n "},
        {"# only\n---\n", "Plume:\nYAML text holds no value\n "},
        {"@@a: 1", "illegal to use internal names (names that start with @@)"},
        {std::string(5000, '['), "Plume:\nYAML nested too deeply\n "},
    };
    for (const auto& c : cases) EXPECT_EQ(Build(c.text).error, c.error) << c.text.substr(0, 20);
}

}  // namespace
