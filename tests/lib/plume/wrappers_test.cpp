// The string wrappers: each PlumeTo* gives its writer's text, each PlumeFrom*
// its reader's value on a buffer of the text, and no temporary buffer
// outlives a call, when the writer or reader raises included (the library
// left those buffers behind).
#include <gtest/gtest.h>

#include <cmath>

#include "runner/io/buffer_table.h"
#include "writer_fixture.h"

namespace {

using kvl::Value;
using namespace writer_test;

int32_t LiveBuffers() {
    int32_t n = 0;
    for (int32_t i = 0; i < Buffer_GetCapacity(); ++i) n += Buffer_Get(i) != nullptr;
    return n;
}

TEST_F(PlumeWriterTest, PlumeToGivesTheWritersText) {
    using namespace plume;
    struct Case {
        const char* what;
        CodeLinkVarRef* wrapper;
        CodeLinkVarRef* writer;
        std::vector<Value> args;       // the wrapper's
        std::vector<Value> writerArgs;  // the writer's after the buffer, the defaults given
    };
    const Value tree = Obj({{"a", Arr({Value(1), Str("x")})}, {"b", Obj({{"c", Value(1.5)}})}});
    const Value doc = Obj({{"children", Arr({Obj({{"type", Str("a")}, {"text", Str("t")}})})}});
    const Value rows = Rows({{Str("a"), Value(1)}, {Str("b,c"), Value(2.5)}});
    const Case kCases[] = {
        {"CSV, defaults", &v_PlumeToCSV, &v_PlumeBufferWriteCSV, {rows}, {rows, ","_k, "\""_k, Value(false)}},
        {"CSV, options", &v_PlumeToCSV, &v_PlumeBufferWriteCSV, {rows, ";"_k, "'"_k, Value(true)},
         {rows, ";"_k, "'"_k, Value(true)}},
        {"KVL", &v_PlumeToKVL, &v_PlumeBufferWriteKVL, {tree, Value(true)}, {tree, Value(true)}},
        {"JSON, undefined options as false", &v_PlumeToJSON, &v_PlumeBufferWriteJSON,
         {tree, Value(), Value(), Value()}, {tree, Value(false), Value(false), Value(false)}},
        {"JSON pretty", &v_PlumeToJSON, &v_PlumeBufferWriteJSON, {tree, Value(true), Value(true)},
         {tree, Value(true), Value(true)}},
        {"QML with the fallback", &v_PlumeToQML, &v_PlumeBufferWriteQML, {tree, Value(), Value(true)},
         {tree, Value(), Value(true)}},
        {"VDF", &v_PlumeToVDF, &v_PlumeBufferWriteVDF, {Obj({{"k", Value(1)}}), Value(true), Value(true)},
         {Obj({{"k", Value(1)}}), Value(true), Value(true)}},
        {"XML", &v_PlumeToXML, &v_PlumeBufferWriteXML, {doc}, {doc}},
        {"YAML", &v_PlumeToYAML, &v_PlumeBufferWriteYAML, {tree, Value(true)}, {tree, Value(true), Value(false)}},
    };
    const int32_t live = LiveBuffers();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const Value text = Call(*c.wrapper, c.args, &error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(Show(text), Show(kvl::String(WrittenText(*c.writer, c.writerArgs).c_str())));
        EXPECT_EQ(LiveBuffers(), live);
    }
    // A text past the first 1024 bytes comes back whole.
    const std::string longText(3000, 'z');
    EXPECT_EQ(Show(Call(v_PlumeToYAML, {Str(longText.c_str())})), Show(Str(longText.c_str())));
}

TEST_F(PlumeWriterTest, PlumeFromGivesTheReadersValue) {
    using namespace plume;
    struct Case {
        const char* what;
        CodeLinkVarRef* wrapper;
        std::vector<Value> args;
        const char* value;  // Show of the result
    };
    const Case kCases[] = {
        {"CSV", &v_PlumeFromCSV, {Str("a,\"b,c\"\r1,2")}, R"([["a","b,c"],["1","2"]])"},
        {"CSV, empty", &v_PlumeFromCSV, {Str("")}, "[]"},
        {"CSV, delimiters", &v_PlumeFromCSV, {Str("a;'b;c'"), ";"_k, "'"_k}, R"([["a","b;c"]])"},
        {"KVL", &v_PlumeFromKVL, {Str("a = 1;\nb = \"x\";")}, R"({a:1,b:"x"})"},
        {"INI", &v_PlumeFromINIString, {Str("[s]\nk=v\n")}, R"({s:{k:"v"}})"},
        {"JSON; a third argument has no effect", &v_PlumeFromJSON, {Str("{\"a\":[1,true]}"), Value(), Value(5)},
         "{a:[1,true]}"},
        {"VDF", &v_PlumeFromVDF, {Str("\"a\" \"1\"\n\"b\" {\n\t\"c\" \"x\"\n}")}, R"({a:"1",b:{c:"x"}})"},
        {"XML", &v_PlumeFromXML, {Str("<a>t</a>")}, ""},
        {"YAML, defaults", &v_PlumeFromYAML, {Str("a: 1\nb: true\nc: \"x\"")}, R"({a:1,b:true,c:"x"})"},
        {"YAML, keywords kept", &v_PlumeFromYAML, {Str("b: true"), Value(false)}, R"({b:"true"})"},
    };
    const int32_t live = LiveBuffers();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const Value v = Call(*c.wrapper, c.args, &error);
        EXPECT_EQ(error, "");
        if (*c.value) EXPECT_EQ(Show(v), c.value);
        EXPECT_EQ(LiveBuffers(), live);
    }
    // XML: the reader's value on a buffer of the same text.
    const int32_t id = NewBuffer(std::string("<a>t</a>"));
    EXPECT_EQ(Show(Call(v_PlumeFromXML, {Str("<a>t</a>")})),
              Show(Call(v_PlumeBufferReadXML, {Ref(id), Value(0), Value(8)})));
    Buffer_Free(id);
}

// A writer or reader that raises: the error reaches the caller, and the
// temporary buffer is gone.
TEST_F(PlumeWriterTest, WrappersDeleteTheirBufferWhenTheyRaise) {
    using namespace plume;
    struct Case {
        const char* what;
        CodeLinkVarRef* wrapper;
        std::vector<Value> args;
        const char* error;
    };
    const Case kCases[] = {
        {"VDF of an array", &v_PlumeToVDF, {Arr({})}, "Plume:\nTop-level data structure must be a struct\n "},
        {"CSV of a nested array", &v_PlumeToCSV, {Rows({{Arr({})}})},
         "Plume:\nArray contains a nested struct or array. This is incompatible with CSV\n "},
        {"QML of an unknown constructor", &v_PlumeToQML, {Obj({})},
         "Plume:\nFound struct with unrecognised instanceof \"struct\"\n "},
        {"JSON of a NaN", &v_PlumeToJSON, {Value(std::nan(""))}, "Plume:\nNaN has no JSON form\n "},
        {"INI of a missing file: the error, nothing returned", &v_PlumeFromINIFile, {Str("no-such-file.ini")},
         "Plume:\nPlumeFromINIFile():\nFile \"no-such-file.ini\" could not be found\n "},
    };
    const int32_t live = LiveBuffers();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string error;
        Call(*c.wrapper, c.args, &error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(LiveBuffers(), live);
    }
    std::string error;
    Call(v_PlumeFromJSON, {Str("{\"a\":")}, &error);
    EXPECT_NE(error, "");
    EXPECT_EQ(LiveBuffers(), live);
}

}  // namespace
