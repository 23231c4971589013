// Strings as whole files through the file builtins (a save area of the
// test's own), with and without a byte-order mark, a zero byte inside and a
// file of the three mark bytes alone; and PlumeStringify's one line, with
// structs and arrays met again written as the path they were first met under.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "runner/data/game_header.h"
#include "runner/io/file_sandbox.h"
#include "runner/world/struct_functions.h"
#include "support/files.h"
#include "writer_fixture.h"

namespace {

using kvl::Value;
using namespace writer_test;
namespace fs = std::filesystem;

class PlumeTextFileTest : public PlumeWriterTest {
protected:
    void SetUp() override {
        PlumeWriterTest::SetUp();
        char pattern[] = "/tmp/korvane-plume-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        area_ = root_ + "/save/";
        fs::create_directories(area_);
        fs::create_directories(root_ + "/game");
        Folders() = {area_, root_ + "/game/"};
        LoadSave_SetFolderSources({[] { return Folders()[0].c_str(); }, [] { return Folders()[1].c_str(); },
                                   [] { return g_GameOptions.sandboxOff; }});
        LoadSave_ClearAllowLists();
    }
    void TearDown() override {
        LoadSave_ClearAllowLists();
        LoadSave_SetFolderSources({});
        std::error_code ec;
        fs::remove_all(root_, ec);
        PlumeWriterTest::TearDown();
    }
    static std::vector<std::string>& Folders() {
        static std::vector<std::string> f(2);
        return f;
    }
    void Put(const std::string& name, const std::string& bytes) { std::ofstream(area_ + name, std::ios::binary) << bytes; }
    std::string root_, area_;
};

TEST_F(PlumeTextFileTest, StringToFile) {
    struct Case {
        const char* what;
        const char* text;
        std::vector<Value> bom;  // left out when empty
        std::string file;
    };
    const Case kCases[] = {
        {"the text's bytes alone", "h\xC3\xA9llo", {}, "h\xC3\xA9llo"},
        {"addBOM undefined", "x", {Value()}, "x"},
        {"with the mark", "h\xC3\xA9llo", {Value(true)}, "\xEF\xBB\xBFh\xC3\xA9llo"},
        {"the mark alone", "", {Value(true)}, "\xEF\xBB\xBF"},
        {"an empty file", "", {Value(false)}, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<Value> args{Str(c.text), "out.txt"_k};
        args.insert(args.end(), c.bom.begin(), c.bom.end());
        EXPECT_EQ(Show(Call(plume::v_PlumeStringToFile, args)), "0") << "buffer_save's answer";
        EXPECT_EQ(ReadFile(area_ + "out.txt"), c.file);
    }
    // The file rules are buffer_save's: no file outside the game's folders.
    Call(plume::v_PlumeStringToFile, {Str("x"), "/tmp/korvane-plume-never"_k});
    EXPECT_FALSE(fs::exists("/tmp/korvane-plume-never"));
    EXPECT_TRUE(console()->contains("Error! not allowing file operation with filename '/tmp/korvane-plume-never'."));
}

TEST_F(PlumeTextFileTest, StringFromFile) {
    struct Case {
        const char* what;
        std::string file;
        std::vector<Value> remove;  // left out when empty
        std::string text;
    };
    const Case kCases[] = {
        {"the mark is dropped", "\xEF\xBB\xBFhi", {}, "hi"},
        {"removeBOM undefined", "\xEF\xBB\xBFhi", {Value()}, "hi"},
        {"kept when asked", "\xEF\xBB\xBFhi", {Value(false)}, "\xEF\xBB\xBFhi"},
        {"the three mark bytes alone are never tested", "\xEF\xBB\xBF", {}, "\xEF\xBB\xBF"},
        {"no mark", "plain", {}, "plain"},
        {"up to a zero byte", std::string("ab\0cd", 5), {}, "ab"},
        // Mended: buffer_read raised at the end of an empty buffer.
        {"an empty file", "", {}, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Put("in.txt", c.file);
        std::vector<Value> args{"in.txt"_k};
        args.insert(args.end(), c.remove.begin(), c.remove.end());
        const Value text = Call(plume::v_PlumeStringFromFile, args);
        ASSERT_NE(text.Text(), nullptr);
        EXPECT_EQ(std::string(text.Text()), c.text);
    }
    const int32_t live = Buffer_GetStats(nullptr, nullptr);
    std::string error;
    Call(plume::v_PlumeStringFromFile, {"missing.txt"_k}, &error);
    EXPECT_NE(error.find("invalid reference to (buffer)"), std::string::npos) << error;
    EXPECT_TRUE(console()->contains("ERROR!!! :: Failed to open file: missing.txt for buffer_load()"));
    EXPECT_EQ(Buffer_GetStats(nullptr, nullptr), live);

    // What one writes the other reads.
    Call(plume::v_PlumeStringToFile, {Str("round\ntrip"), "both.txt"_k, Value(true)});
    EXPECT_STREQ(Call(plume::v_PlumeStringFromFile, {"both.txt"_k}).Text(), "round\ntrip");
}

TEST_F(PlumeWriterTest, Stringify) {
    const Value shared = Obj({{"s", Value(1)}});
    Value loop = Obj({});
    Variable_StructSet(nullptr, nullptr, &kvl::raw::Get(loop), &kvl::raw::Get(Str("me")), &kvl::raw::Get(loop));
    // Members come in variable_struct_get_names's order.
    const Value pair = Obj({{"a", Value(1)}, {"b", Arr({Str("x"), Value(true)})}});
    const bool aFirst = WrittenText(plume::v_PlumeBufferWriteKVL, {pair}).rfind("a = ", 0) == 0;
    const std::string pairText = aFirst ? "{ a : 1, b : [ \"x\",1 ] }" : "{ b : [ \"x\",1 ], a : 1 }";
    struct Case {
        const char* what;
        Value value;
        const char* text;
    };
    const Case kCases[] = {
        {"a struct and an array", pair, pairText.c_str()},
        {"an empty struct", Obj({}), "{  }"},
        {"an empty array", Arr({}), "[  ]"},
        {"the same struct twice", Arr({shared, shared}), "[ { s : 1 },<origin>[0] ]"},
        {"a path through members and elements", Obj({{"list", Arr({Value(0), shared, Obj({{"again", Arr({shared})}})})}}),
         "{ list : [ 0,{ s : 1 },{ again : [ <origin>.list[1] ] } ] }"},
        {"a struct that holds itself", loop, "{ me : <origin> }"},
        {"strings as they are", Str("a\"b\nc"), "\"a\"b\nc\""},
        {"scalars as string gives them", Arr({Value(), I64(5), Value(0.5)}), "[ undefined,5,0.50 ]"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const Value text = Call(plume::v_PlumeStringify, {c.value});
        ASSERT_NE(text.Text(), nullptr);
        EXPECT_EQ(std::string(text.Text()), c.text);
    }
    // Deeper than the limit without a cycle: raises, its map and buffer gone.
    Value deep = Value(1);
    for (int i = 0; i < 600; ++i) deep = Arr({deep});
    const int32_t live = Buffer_GetStats(nullptr, nullptr);
    std::string error;
    Call(plume::v_PlumeStringify, {deep}, &error);
    EXPECT_EQ(error, "Plume:\nValue nested deeper than 512 levels (a struct or array that holds itself?)\n ");
    EXPECT_EQ(Buffer_GetStats(nullptr, nullptr), live);
    Variable_StructSet(nullptr, nullptr, &kvl::raw::Get(loop), &kvl::raw::Get(Str("me")), &kvl::raw::Get(Value()));
}

}  // namespace
