// The text readers as a game calls them: each through the global method
// value its binder made, on buffers checked byte for byte around every call,
// with the offset patterns, raised errors and a property run of mutated
// texts; the YAML objects made with `new`.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "plume_fixture.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"
#include "runner/core/variables.h"

namespace {

using kvl::Value;

constexpr uint32_t kAfter = 0xFFFFFFFF;  // "the position is left where reading stopped", checked apart

struct Case {
    const char* what;
    CodeLinkVarRef* reader;
    std::string text;
    uint32_t position;              // before the call
    std::vector<Value> extra;       // arguments after the buffer
    std::string result;             // Show() of the result
    uint32_t after;                 // the position after the call
};

// The message of a script error (its `message`), or "throw " and the text
// of a thrown string, as a catch in a script sees them.
std::string Caught(kvl::Frame&, const kvl::Exception& e) {
    if (RValue_GetKind(&e.value) == KIND_STRING) return std::string("throw ") + RValue_StringText(&e.value);
    const int32_t id = Variable_FindId("message");
    const RValue* text = RValue_GetKind(&e.value) == KIND_OBJECT && id >= 0 ? e.value.obj->FindSlot(id) : nullptr;
    return text && RValue_GetKind(text) == KIND_STRING ? RValue_StringText(text) : "<no message>";
}

class PlumeTextReaders : public PlumeTest {
protected:
    // The reader called with the arguments; what it raised lands in *error
    // (empty when nothing).
    Value Read(CodeLinkVarRef& global, const std::vector<Value>& args, std::string* error) {
        ZZObjectBase* g = GC_GetGlobalObject();
        RValue scratch{};
        scratch.kind = KIND_UNDEFINED;
        kvl::Frame f(g, g, &scratch);
        Value method = kvl::Global(global);
        error->clear();
        try {
            kvl::TryBlock block;
            switch (args.size()) {
                case 1: return f.CallMethod(method, args[0]);
                case 2: return f.CallMethod(method, args[0], args[1]);
                case 3: return f.CallMethod(method, args[0], args[1], args[2]);
                case 4: return f.CallMethod(method, args[0], args[1], args[2], args[3]);
                default: return f.CallMethod(method, args[0], args[1], args[2], args[3], args[4]);
            }
        } catch (const kvl::Exception& e) {
            *error = Caught(f, e);
            return Value();
        }
    }
};

TEST_F(PlumeTextReaders, ReadThroughTheirGlobalMethodValues) {
    const Case kCases[] = {
        {"JSON at the position", &plume::v_PlumeBufferReadJSON, R"(xx{"a":[1,2,{"b":null}],"c":"x\ty"} )", 2, {},
         "{a:[1,2,{b:undefined}],c:\"x\ty\"}", 36},
        {"JSON stops after a 0", &plume::v_PlumeBufferReadJSON, std::string("[1]\0[2]", 7), 0, {}, "[1]", 4},
        {"JSON from an offset", &plume::v_PlumeBufferReadJSON, "ab[true]", 1, {Value(2)}, "[true]", 1},
        {"INI", &plume::v_PlumeBufferReadINI, std::string("[a]\nx=1\ny = hello world \n\0", 25), 3,
         {Value(0), Value(25)}, "{a:{x:1,y:\"hello world\"}}", 3},
        {"INI without conversion", &plume::v_PlumeBufferReadINI, "[a]\nx=1\n", 0, {Value(0), Value(8), Value(false)},
         "{a:{x:\"1\"}}", 0},
        {"VDF to the end", &plume::v_PlumeBufferReadVDF, R"("a" {"b" "1"})", 0, {}, "{a:{b:\"1\"}}", 13},
        {"VDF from an offset, a size", &plume::v_PlumeBufferReadVDF, R"(--"k" "v" "x")", 5,
         {Value(2), Value(9)}, "{k:\"v\"}", 5},
        {"XML of size 0", &plume::v_PlumeBufferReadXML, "<a/>", 2, {Value(0), Value(0)}, "{type:\"root\"}", 2},
        {"XML", &plume::v_PlumeBufferReadXML, R"(<?xml version="1.0"?><a x="1">t</a>)", 1, {Value(0), Value(35)},
         "{children:[{attributes:{x:\"1\"},text:\"t\",type:\"a\"}],prolog:{attributes:{version:\"1.0\"},type:\"prolog\"},"
         "type:\"root\"}",
         1},
        {"YAML at the position", &plume::v_PlumeBufferReadYAML, "a: 1\nb: [x, y]\nc:\n  - true\n  - null\n", 0, {},
         "{a:1,b:[\"x\",\"y\"],c:[true,undefined]}", 36},
        {"YAML from an offset, its options", &plume::v_PlumeBufferReadYAML, "##t: true\nb: 1", 3,
         {Value(2), Value(false), Value(true)}, "{__plumeFieldOrder:[\"t\",\"b\"],b:1,t:\"true\"}", 3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const int32_t id = NewBuffer(c.text, c.position);
        KeepsBuffer keep(id);
        std::vector<Value> args{Ref(id)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(Show(Call(*c.reader, args)), c.result);
        EXPECT_EQ(Buf(id)->position, c.after);
        keep.Check(false);
    }
}

TEST_F(PlumeTextReaders, RaiseTheirErrorsAndKeepTheBuffer) {
    const Case kCases[] = {
        {"JSON", &plume::v_PlumeBufferReadJSON, "[1 2]", 0, {}, "Plume:\nWas expecting comma\n ", 0},
        {"JSON, \\u holding a 0", &plume::v_PlumeBufferReadJSON, std::string("[\"\\u0\0\"", 7), 0, {Value(0)},
         "Plume:\nOne or more JSON objects/arrays not terminataed\n ", 0},
        {"INI", &plume::v_PlumeBufferReadINI, "[]\nx=1\n", 0, {Value(0), Value(7)},
         "variable_struct_set: illegal to use empty names", 0},
        {"INI past the end", &plume::v_PlumeBufferReadINI, "[a]", 0, {Value(0), Value(9)},
         "Attempting to read from outside the buffer, returning 0", 0},
        {"VDF", &plume::v_PlumeBufferReadVDF, R"({"a" "1"})", 0, {}, "Plume:\nCannot use a struct as a struct key\n ",
         0},
        {"VDF, \\u holding a 0", &plume::v_PlumeBufferReadVDF, std::string("\"a\" {\"b\" \"\\u4\0\"", 15), 0, {},
         "Plume:\nOne or more VDF objects not terminataed\n ", 0},
        {"XML", &plume::v_PlumeBufferReadXML, R"(<a @@b="1">)", 0, {Value(0), Value(11)},
         "illegal to use internal names (names that start with @@)", 0},
        {"YAML", &plume::v_PlumeBufferReadYAML, "", 0, {}, "Plume:\nYAML text holds no value\n ", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const int32_t id = NewBuffer(c.text, c.position);
        KeepsBuffer keep(id);
        std::vector<Value> args{Ref(id)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        std::string error;
        Read(*c.reader, args, &error);
        EXPECT_EQ(error, c.result);
        keep.Check(false);
    }
    std::string error;
    Read(plume::v_PlumeBufferReadXML, {Ref(NewBuffer("<a/>")), Value()}, &error);
    EXPECT_NE(error, "") << "a missing offset reaches buffer_seek";
    Read(plume::v_PlumeBufferReadJSON, {Value(77)}, &error);
    EXPECT_NE(error.find("77"), std::string::npos) << error;
    Read(plume::v_PlumeBufferReadYAML, {Ref(NewBuffer("[, 1]"))}, &error);
    EXPECT_EQ(error, "throw Unexpected error");
}

// Every text of a small corpus and thousands of byte mutations of it: the
// caller's bytes and size are as they were after every call, raised errors
// included, and the position too where the reader restores it.
TEST_F(PlumeTextReaders, MutatedTextsNeverChangeTheCallersBuffer) {
    struct Reader {
        CodeLinkVarRef* global;
        std::vector<std::string> corpus;
        bool restores;  // with the arguments below
    };
    const Reader kReaders[] = {
        {&plume::v_PlumeBufferReadJSON, {R"({"a":[1,{"b":"\u00e9\ud83d\ude00\t"}],"c":null} // x)", "[1, /* c */ 2,]"},
         true},
        {&plume::v_PlumeBufferReadINI, {"[a]\nx=1 ; c\ny=\"q\\\"\"\n[b]\np=C:\\\\d\n", "=v\n[s]\nk=;c\n"}, true},
        {&plume::v_PlumeBufferReadVDF, {"\"a\" {\n\t\"b\" \"c\\n\\u00e9\"\n}\n/* c */\"d\" \"e\""}, true},
        {&plume::v_PlumeBufferReadXML, {R"(<?xml version="1.0"?><a x="&amp;lt;"><b/>t</a><!-- c -->)", "<a =\"1\">"},
         true},
        {&plume::v_PlumeBufferReadYAML, {"a: 1\nb: [x, \"y\\\"\"]\nc:\n  - true\n  - {k: v}\n# c\n"}, true},
    };
    std::mt19937 random(1032);
    int raised = 0, read = 0;
    for (const Reader& r : kReaders) {
        SCOPED_TRACE(r.global->name);
        for (const std::string& text : r.corpus) {
            for (int round = 0; round < 200; ++round) {
                std::string m = text;
                for (int e = round ? 1 + int(random() % 3) : 0; e > 0; --e) {
                    const size_t at = random() % m.size();
                    if (random() % 2) m[at] = char(random());
                    else m.insert(at, 1, "\"\\{}[]<>/=:;-#* \n\0"[random() % 18]);
                }
                const int32_t id = NewBuffer(m, 1);
                KeepsBuffer keep(id);
                std::vector<Value> args{Ref(id), Value(0)};
                if (r.global == &plume::v_PlumeBufferReadINI || r.global == &plume::v_PlumeBufferReadXML)
                    args.push_back(Value(int(m.size())));
                std::string error;
                Read(*r.global, args, &error);
                ++(error.empty() ? read : raised);
                keep.Check(error.empty() && r.restores);
                if (HasFailure()) return;
            }
        }
    }
    EXPECT_GT(read, 100);
    EXPECT_GT(raised, 100);
}

TEST_F(PlumeTextReaders, YamlObjectsMadeWithNew) {
    ZZObjectBase* g = GC_GetGlobalObject();
    RValue scratch{};
    scratch.kind = KIND_UNDEFINED;
    kvl::Frame f(g, g, &scratch);
    const int32_t id = NewBuffer("a: [1, \"q\"]", 0);
    const Value buffer = Ref(id);
    const Value makeTokenizer = Global(plume::v___PlumeFromYAMLBufferTokenizer);
    const Value makeBuilder = Global(plume::v___PlumeFromYAMLBufferBuilder);
    Value tokenizer;
    try {
        kvl::TryBlock block;
        tokenizer = f.New(makeTokenizer, buffer);
    } catch (const kvl::Exception& e) {
        FAIL() << Caught(f, e);
    }
    Value tokens = f.Of(tokenizer, plume::v_result);
    EXPECT_EQ(Show(tokens),
              "[[0L,\"\"],[4L,\"a\"],[3L],[6L],[4L,\"1\"],[10L],[5L,\"q\"],[7L],[1L]]");
    EXPECT_EQ(Buf(id)->position, 11u);
    Value builder = f.New(makeBuilder, tokens, true, false, 2);
    EXPECT_EQ(Show(f.Of(builder, plume::v_result)), "{a:[1,\"q\"]}");
    EXPECT_EQ(Show(f.Of(builder, plume::v_token_count)), "9");
    // Both constructors are held unbound.
    for (CodeLinkVarRef* c : {&plume::v___PlumeFromYAMLBufferTokenizer, &plume::v___PlumeFromYAMLBufferBuilder}) {
        const Value v = Global(*c);
        const RValue& r = kvl::raw::Get(v);
        ASSERT_EQ(RValue_GetKind(&r), KIND_OBJECT);
        EXPECT_NE(RValue_GetKind(&static_cast<const CScriptRef*>(r.obj)->boundSelf), KIND_OBJECT) << c->name;
    }
}

}  // namespace
