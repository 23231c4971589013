// The QML-like reader through its global method value: bare tokens and their
// typing, escapes, quoted strings, comments, class-named structs made by the
// test's constructors with their children, arrays, the errors of each place,
// the asset fallback (constructor scripts only), the nesting limit and where
// the position ends.
#include <gtest/gtest.h>

#include "plume_fixture.h"
#include "runner/core/gc.h"
#include "runner/run/asset_functions.h"

namespace {

using kvl::Value;

// The test's constructors and a plain script, as script assets.
CodeLinkVarRef r_t_Window = {"t_Window", -1};
CodeLinkVarRef r_t_Button = {"t_Button", -1};
CodeLinkVarRef r_t_Panel = {"t_Panel", -1};
CodeLinkVarRef r_t_helper = {"t_helper", -1};
CodeLinkVarRef r_t_Shrink = {"t_Shrink", -1};
CodeLinkVarRef tv_kind = {"kind", -1};
CodeLinkVarRef tv_title = {"title", -1};
CodeLinkVarRef tv_children = {"children", -1};
CodeLinkVarRef tv_helped = {"t_helped", -1};
CodeLinkVarRef tv_buffer = {"t_buffer", -1};
CodeLinkBuiltinRef tb_set = {"variable_struct_set", 0};
CodeLinkBuiltinRef tb_buffer_resize = {"buffer_resize", 0};

// function t_Window() constructor { kind = "window"; title = "untitled"; }
KVL_SCRIPT(kvl_Script_t_Window) {
    kvl::Constructor<r_t_Window> f(self, other, result);
    f.Line(1), f.Self(tv_kind) = "window"_k;
    f.Line(2), f.Self(tv_title) = "untitled"_k;
    return f.Return();
}

// function t_Button() constructor {}
KVL_SCRIPT(kvl_Script_t_Button) {
    kvl::Constructor<r_t_Button> f(self, other, result);
    return f.Return();
}

// function t_Panel() constructor { children = ["first"]; }
KVL_SCRIPT(kvl_Script_t_Panel) {
    kvl::Constructor<r_t_Panel> f(self, other, result);
    f.Line(1), f.Self(tv_children) = f.Array("first"_k);
    return f.Return();
}

// function t_helper() { global.t_helped = true; }
KVL_SCRIPT(kvl_Script_t_helper) {
    kvl::Frame f(self, other, result);
    f.Line(1), kvl::Global(tv_helped) = true;
    return f.Return();
}

// function t_Shrink() constructor { buffer_resize(global.t_buffer, 2); }
KVL_SCRIPT(kvl_Script_t_Shrink) {
    kvl::Constructor<r_t_Shrink> f(self, other, result);
    kvl::Value buffer = (f.Line(1), kvl::Global(tv_buffer));
    f.Call(tb_buffer_resize, buffer, 2);
    return f.Return();
}

constexpr const char* kAssets =
    "code kvl_Script_t_Window\n"
    "code kvl_Script_t_Button\n"
    "code kvl_Script_t_Panel\n"
    "code kvl_Script_t_helper\n"
    "code kvl_Script_t_Shrink\n"
    "script t_Window kvl_Script_t_Window constructor\n"
    "script t_Button kvl_Script_t_Button constructor\n"
    "script t_Panel kvl_Script_t_Panel constructor\n"
    "script t_helper kvl_Script_t_helper\n"
    "script t_Shrink kvl_Script_t_Shrink constructor\n"
    "path p_walk point=0,0\n";

class PlumeQmlTest : public PlumeTest {
protected:
    PlumeQmlTest() {
        assets_ = kAssets;
        links_ = [](CLinkTableBuilder& b) {
            b.Global(&tv_helped).Global(&tv_buffer).Variable(&tv_kind).Variable(&tv_title).Variable(&tv_children);
            b.Builtin(&tb_set).Builtin(&tb_buffer_resize);
            b.Code("kvl_Script_t_Window", kvl_Script_t_Window, &r_t_Window);
            b.Code("kvl_Script_t_Button", kvl_Script_t_Button, &r_t_Button);
            b.Code("kvl_Script_t_Panel", kvl_Script_t_Panel, &r_t_Panel);
            b.Code("kvl_Script_t_helper", kvl_Script_t_helper, &r_t_helper);
            b.Code("kvl_Script_t_Shrink", kvl_Script_t_Shrink, &r_t_Shrink);
        };
    }
    void SetUp() override {
        PlumeTest::SetUp();
        AssetFunctions_InstallLookups();  // as the game's start-up does
    }

    // Window: a method value; Button and Panel: script indexes; Bad: a text;
    // Gone: the index of no script.
    Value Table() {
        ZZObjectBase* g = GC_GetGlobalObject();
        RValue scratch{};
        scratch.kind = KIND_UNDEFINED;
        kvl::Frame f(g, g, &scratch);
        Value table = kvl::NewStruct();
        f.Call(tb_set, table, "Window"_k, kvl::Method(kvl_Script_t_Window));
        f.Call(tb_set, table, "Button"_k, double(r_t_Button.id));
        f.Call(tb_set, table, "Panel"_k, double(r_t_Panel.id));
        f.Call(tb_set, table, "Bad"_k, "text"_k);
        f.Call(tb_set, table, "Gone"_k, 123456);
        f.Call(tb_set, table, "Shrink"_k, kvl::Method(kvl_Script_t_Shrink));
        return table;
    }

    struct Case {
        std::string text;
        std::string value;  // Show of the result, or the error's message
    };
    // Each text read whole from offset 0 (position elsewhere, put back).
    void Run(const std::vector<Case>& cases, bool fallback = false) {
        const Value table = Table();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "text \"" << c.text.substr(0, 60) << "\"");
            const int32_t id = NewBuffer(c.text, c.text.empty() ? 0 : 1);
            KeepsBuffer keep(id);
            std::string error;
            const Value v = Call(plume::v_PlumeBufferReadQML, {Ref(id), table, fallback, Value(0)}, &error);
            EXPECT_EQ(error.empty() ? Show(v) : error, c.value);
            keep.Check();
        }
    }
};

std::string Unexpected(const std::string& character, int decimal, const std::string& expecting) {
    return "Plume:\nFound unexpected character " + character + " (decimal=" + std::to_string(decimal) + ")\n" +
           expecting + "\n ";
}

const std::string kCommaEtc = "Was expecting comma, newline, or closing bracket";

// A root that is a bare token: its typing, blanks, escapes and what ends it.
TEST_F(PlumeQmlTest, BareTokens) {
    Run({
        {"true\n", "true"},
        {"false\n", "false"},
        {"null\n", "undefined"},
        {"True\n", "\"True\""},
        {"NULL\n", "\"NULL\""},
        {"42\n", "42"},
        {"0x1F;", "31"},
        {"42", "Plume:\nFound unterminated value\n "},
        {"hello world\n", "\"hello world\""},
        {"hello   ;", "\"hello\""},
        {"  \t hi\r", "\"hi\""},
        {"a,b\n", "\"a,b\""},  // a comma is a token byte
        // escapes: a token with one is a string, never typed
        {"1\\n;", "\"1\n\""},
        {"a\\tb;", "\"a\tb\""},
        {"\\n;", "\"\\n\""},  // from the second byte on only
        {"x\\:y;", "\"x:y\""},
        {"x\\u00e9;", "\"x\xC3\xA9\""},
        {"x\\u20ac;", "\"x\xE2\x82\xAC\""},
        {"x\\u0041;", "\"xA\""},
        {"x\\\xC3\xA9y;", "\"x\xC3\xA9y\""},
        {"a\\u0000b;", "\"a\""},
        {"x\\ud83d\\ude00;", "\"x\xF0\x9F\x98\x80\""},  // an escaped pair is one character
        {"x\\ud83d;", "\"x\xEF\xBF\xBD\""},             // a lone half is none
        // comments: "//" is token text, a block comment ends the token
        {"5 // note\n", "\"5 // note\""},
        {"5 /* note */\n", "5"},
        // nothing to read
        {"", "undefined"},
        {"  // c\n /* d */ ", "undefined"},
        {"/* never closed", "undefined"},
        {"[1]", Unexpected("[", 91, "Was expecting struct class name")},
        {"{ a: 1 }", Unexpected("{", 123, "Was expecting struct class name")},
    });
}

// Structs made by their constructors, members, children and arrays.
TEST_F(PlumeQmlTest, Structure) {
    Run({
        {"Window {\ntitle: \"Main\"\nwidth: 640\nButton { label: Start }\n}",
         R"({children:[{label:"Start"}],kind:"window",title:"Main",width:640})"},
        {"Window {}", R"({kind:"window",title:"untitled"})"},
        {"Button { a: 1; b: 2 }", "{a:1,b:2}"},
        {"Button {\r\n a: 1\r\n b: 2;\n}", "{a:1,b:2}"},
        {"Button { a: 1; a: 2; }", "{a:2}"},
        {"Button { v: [1\n2\n3]; w: []; x: [1, 2, 3] }",
         "{v:[1,2,3],w:[],x:[\"1, 2, 3\"]}"},  // a comma separates nothing
        {"Button { v: [\"x\"; Button { a: 1 }; [2]] }", R"({v:["x",{a:1},[2]]})"},
        {"Window { Button {}\n n: 1\n Button { m: 2 } }",
         R"({children:[{},{m:2}],kind:"window",n:1,title:"untitled"})"},
        {"Panel { Button {} }", R"({children:["first",{}]})"},
        {"Window { item: Button { } }", R"({item:{},kind:"window",title:"untitled"})"},
        {"Button { \"my key\": 1 }", "{my key:1}"},
        // quoted strings: never typed, any byte but the quote
        {"Button { s: \"a:{b}\nc\"; t: \"true\"; u: \" x \" }", "{s:\"a:{b}\nc\",t:\"true\",u:\" x \"}"},
        {"Button { s: \"x\\\"y\\u00e9\" }", "{s:\"x\"y\xC3\xA9\"}"},
        // comments in a body
        {"Button { // c\n a: 1 /* d */ }", "{a:1}"},
        {"Button { /*/ a: 1 }", "{a:1}"},
        {"Button { a: 5 // note\n}", "{a:\"5 // note\"}"},
        {"Button { k // c\n: 1 }", "{k // c:1}"},
        {"Button { a: /* c */ 1 }", "{a:1}"},
    });
}

TEST_F(PlumeQmlTest, Errors) {
    std::string deepArrays = "Button { v: " + std::string(600, '[');
    std::string deepStructs = "Button {";
    for (int i = 0; i < 600; ++i) deepStructs += " c: Button {";
    Run({
        {"Button { s: \"abc }", "Plume:\nFound unterminated string\n "},
        {"Button { a: 1\n", "Plume:\nFound unterminated struct\n "},
        {"Button { a: 1", "Plume:\nFound unterminated value\n "},
        {"Button { v: [1\n", "Plume:\nFound unterminated array\n "},
        {"Button { /**/ a: 1 }", "Plume:\nFound unterminated struct\n "},  // "**/" does not close
        {"Button { : 1 }", Unexpected(":", 58, "Was expecting a key")},
        {"Button { v: [;] }", Unexpected(";", 59, "Was expecting a value")},
        {"Button { v: [\"a\", \"b\"] }", Unexpected(",", 44, kCommaEtc)},
        {"Button { v: [\"a\" \xE9] }", Unexpected("\xC3\xA9", 233, kCommaEtc)},
        {"Button { s: \"x\" // c\n}", Unexpected("/", 47, kCommaEtc)},
        {"Button { \"k\" // c\n: 1 }", Unexpected("/", 47, "Was expecting a colon")},
        {"Button { k\n{ }", Unexpected("{", 123, "Was expecting a colon")},  // a line end ends the class name
        {"Button { true: 1 }", "Plume:\nStruct keys must be strings (key was 1, typeof=bool)\n "},
        {"Button { null: 1 }", "Plume:\nStruct keys must be strings (key was undefined, typeof=undefined)\n "},
        {"Button { 12: 1 }", "Plume:\nStruct keys must be strings (key was 12, typeof=number)\n "},
        {"Button { a:", "Plume:\nCould not find start of value for key \"a\"\n "},
        {"Button { children: 5\n Button {} }",
         "Plume:\n.children variable for struct exists already but is not an array\n "},
        {"Button { a: { b: 1 } }", "Plume:\nStructs must have a class name\n "},
        {"Button { \"\": 1 }", "variable_struct_set: illegal to use empty names"},
        {"12 { }", "Plume:\nStruct class names must be strings (typeof=number)\n "},
        {"Nope { }", "Plume:\nFound undefined struct class name \"Nope\"\n "},
        {"\xEF\xBB\xBFWindow {}", "Plume:\nFound undefined struct class name \"\xEF\xBB\xBFWindow\"\n "},
        {"Bad { }", "Plume:\nFound invalid struct class name \"Bad\"\n "},
        {"Gone { }", "Plume:\nStruct class name \"Gone\" has script index 123456 but this script doesn't exist\n "},
        {deepArrays, "Plume:\nData nested deeper than 512 levels (position = 524)\n "},
        {deepStructs, "Plume:\nData nested deeper than 512 levels (position = 6152)\n "},
    });
}

// With the asset fallback a name the table lacks is looked up among the
// assets, and only a script the game marked as a constructor makes a struct:
// the data cannot run any other code.
TEST_F(PlumeQmlTest, AssetFallback) {
    Run(
        {
            {"t_Window { title: T }", R"({kind:"window",title:"T"})"},
            {"Window { t_Button { } }", R"({children:[{}],kind:"window",title:"untitled"})"},
            {"t_helper { }",
             "Plume:\nStruct class name \"t_helper\" names a script asset, not a constructor script\n "},
            {"show_debug_message { }",
             "Plume:\nStruct class name \"show_debug_message\" names a script asset, not a constructor script\n "},
            {"p_walk { }", "Plume:\nStruct class name \"p_walk\" names a path asset, not a constructor script\n "},
            {"nothing_so { }", "Plume:\nFound undefined struct class name \"nothing_so\"\n "},
        },
        true);
    EXPECT_NE(Show(Global(tv_helped)), "true") << "the plain script ran";
    // Without it the table alone names classes.
    Run({{"t_Window { }", "Plume:\nFound undefined struct class name \"t_Window\"\n "}});
}

// A constructor may run any code, even code that changes the buffer being
// read: the read goes on only over the bytes it began with.
TEST_F(PlumeQmlTest, ConstructorShrinksTheBuffer) {
    const Value table = Table();
    const int32_t id = NewBuffer(std::string("Window { Shrink { a: 1 } b: 2 }"));
    kvl::Global(tv_buffer) = Ref(id);
    std::string error;
    Call(plume::v_PlumeBufferReadQML, {Ref(id), table, false, Value(0)}, &error);
    EXPECT_EQ(error, "Attempting to read from outside the buffer, returning 0");
    EXPECT_EQ(Buf(id)->size, 2u);
    EXPECT_EQ(Buf(id)->position, 0u);
}

// Without an offset reading starts at the position and the position ends
// after the root (on a bare root's terminator, after a comment that ended
// it), an error's place included; with one it comes back.
TEST_F(PlumeQmlTest, Position) {
    const Value table = Table();
    struct Case {
        std::string text;
        uint32_t from;
        uint32_t after;
    };
    const Case kCases[] = {
        {"xx Button { a: 1 }  tail", 3, 18},
        {"42\nrest", 0, 2},
        {"5 /* c */\nrest", 0, 9},
        {"   ", 0, 3},
        {"Button { : }", 0, 10},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        const int32_t id = NewBuffer(c.text, c.from);
        KeepsBuffer keep(id);
        std::string error;
        Call(plume::v_PlumeBufferReadQML, {Ref(id), table}, &error);
        EXPECT_EQ(Buf(id)->position, c.after);
        keep.Check(false);
        Buf(id)->position = 7;
        Call(plume::v_PlumeBufferReadQML, {Ref(id), table, false, Value(int(c.from))}, &error);
        EXPECT_EQ(Buf(id)->position, 7u);
    }
}

}  // namespace

namespace {

// The writer on structs the reader made with the test's constructors, and on
// literal structs under the fallback name "struct". Rows marked "mended"
// differ from what the library wrote: a string that reads as a number went
// bare and came back a number.
TEST_F(PlumeQmlTest, Writes) {
    ZZObjectBase* g = GC_GetGlobalObject();
    RValue scratch{};
    scratch.kind = KIND_UNDEFINED;
    kvl::Frame f(g, g, &scratch);
    Value names = kvl::NewStruct();
    f.Call(tb_set, names, "Window"_k, kvl::Method(kvl_Script_t_Window));
    f.Call(tb_set, names, "Button"_k, double(r_t_Button.id));
    const Value table = Table();
    auto read = [&](const std::string& text) {
        const int32_t id = NewBuffer(text);
        return Call(plume::v_PlumeBufferReadQML, {Ref(id), table, false, Value(0)});
    };
    auto lit = [&](std::initializer_list<std::pair<const char*, Value>> members) {
        Value s = kvl::NewStruct();
        for (const auto& m : members) f.Call(tb_set, s, kvl::String(m.first), m.second);
        return s;
    };
    struct Case {
        const char* what;
        Value value;
        bool fallback;
        const char* text;
        const char* error = "";
    };
    const Case kCases[] = {
        {"the example: members sorted, a separator line, children last",
         read("Window { width: 2\nButton { text: hi } }"), false,
         "Window {\n\tkind: window\n\ttitle: untitled\n\twidth: 2\n\t\n\tButton {\n\t\ttext: hi\n\t}\n}"},
        {"only children: no separator before the first", read("Button {\nButton {}\nButton {}\n}"), false,
         "Button {\n\tButton {}\n\t\n\tButton {}\n}"},
        {"a literal struct without the fallback raises", lit({}), false, "",
         "Plume:\nFound struct with unrecognised instanceof \"struct\"\n "},
        {"with it, its name is struct", lit({}), true, "struct {}"},
        {"strings quoted where the reader would split or type them",
         lit({{"a", "true"_k}, {"b", "True"_k}, {"c", ""_k}, {"d", " x"_k}, {"e", "a;b"_k}, {"f", "\""_k},
              {"g", "a\tb"_k}, {"h", "123"_k}}),
         true, "struct {\n\ta: \"true\"\n\tb: True\n\tc: \"\"\n\td: \" x\"\n\te: \"a;b\"\n\tf: \\\"\n\tg: a\\tb\n"
               "\th: \"123\"\n}"},
        {"scalars and arrays", lit({{"a", Value()}, {"b", Value(false)}, {"c", kvl::Int32(3)}, {"d", f.Array()},
                                    {"e", f.Array(1, "x"_k)}, {"children", Value(5)}}),
         true, "struct {\n\ta: null\n\tb: false\n\tc: 3\n\tchildren: 5\n\td: []\n\te: [\n\t\t1\n\t\tx\n\t]\n}"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const int32_t id = NewBuffer(std::vector<uint8_t>(), 0);
        std::string error;
        Call(plume::v_PlumeBufferWriteQML, {Ref(id), c.value, names, Value(c.fallback)}, &error);
        IBuffer* b = Buf(id);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->data), b->position), c.text);
        EXPECT_EQ(error, c.error);
        if (error.empty() && !c.fallback) {
            // What it writes reads back as it was.
            EXPECT_EQ(Show(read(std::string(reinterpret_cast<const char*>(b->data), b->position))), Show(c.value));
        }
        Buffer_Free(id);
    }
}

}  // namespace
