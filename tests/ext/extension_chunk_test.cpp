// The EXTN chunk as wadkit writes it, read into the package table: the
// lookups by name, id and index, the options' decoding, the kept argument
// types and the checks that refuse a chunk whose offsets or counts leave it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "runner/builtins/extension_functions.h"
#include "runner/data/wad.h"
#include "runner/ext/extension_chunk.h"
#include "support/runtime_state.h"
#include "support/values.h"
#include "wadkit.h"

namespace {

// Package 0 with three files (one an empty slot, one of kind 5) and the
// options of every type; an empty package slot; a second package that has a
// function of the first one's name.
WadImage Fixture() {
    WadExtension frame;
    frame.origin = "temp17";
    frame.name = "Frame";
    frame.version = "1.4.0";
    frame.extraName = "frame_extra";
    WadExtensionFile lib;
    lib.name = "frame.dll";
    lib.initName = "frame_init";
    lib.finalName = "frame_final";
    WadExtensionFunction caption;
    caption.name = "frame_caption";
    caption.externalName = "wf_caption";
    caption.id = 0;
    caption.argTypes = {1};
    WadExtensionFunction wide;
    wide.name = "wide";
    wide.externalName = "wide";
    wide.id = 3;
    wide.resultType = 1;
    for (int i = 0; i < 20; ++i) wide.argTypes.push_back(i % 2 ? 2 : 1);
    lib.functions = {caption, wide};
    WadExtensionFile js;
    js.name = "frame.js";
    js.kind = 5;
    WadExtensionFunction jsOnly;
    jsOnly.name = "js_only";
    jsOnly.externalName = "js_only";
    jsOnly.id = 4;
    js.functions = {jsOnly};
    WadExtensionFile none;
    none.empty = true;
    frame.files = {lib, none, js};
    auto option = [](const char* name, const char* text, int32_t type) {
        WadExtensionOption o;
        o.name = name;
        o.value = Wad_Base64(text);
        o.type = type;
        return o;
    };
    frame.options = {option("debug", "True", 0), option("quiet", "true", 0), option("rate", "2.5", 1),
                     option("word", "abc", 1),   option("title", "Drift", 2), option("odd", "x", 7)};
    WadExtension gap;
    gap.empty = true;
    WadExtension second;
    second.name = "Second";
    second.version = "0.1";
    WadExtensionFile other;
    other.name = "second.dll";
    WadExtensionFunction dup;
    dup.name = "frame_caption";
    dup.externalName = "sc_caption";
    dup.id = 9;
    other.functions = {dup};
    second.files = {other};
    CWadWriter w;
    w.AddExtensions({frame, gap, second});
    return w.Build();
}

class ExtensionChunk : public ::testing::Test {
protected:
    void SetUp() override { RuntimeState_Reset(); }
    void TearDown() override {
        ExtensionPackages_Clear();
        Wad_FreeImage();
        RuntimeState_Reset();
    }
    // Reads the chunk of the image (changed first by `mutate`, given the
    // payload's file offset); the reason when it is refused.
    static bool Load(WadImage image, const char** why = nullptr,
                     const std::function<void(std::vector<uint8_t>&, uint32_t)>& mutate = {}, uint32_t cut = 0) {
        const WadChunkInfo* chunk = image.Find("EXTN");
        if (mutate) mutate(image.bytes, chunk->payload);
        Wad_SetImage(image.bytes.data(), uint32_t(image.bytes.size()));
        const char* reason = nullptr;
        const bool ok = Extension_LoadChunk(g_Wad.image + chunk->payload, chunk->length - cut, &reason);
        if (why) *why = reason;
        return ok;
    }
};

TEST_F(ExtensionChunk, LookupsByNameIdAndIndex) {
    ASSERT_TRUE(Load(Fixture()));
    ASSERT_EQ(ExtensionPackages_Count(), 3);
    EXPECT_EQ(ExtensionPackages_At(1), nullptr) << "the empty slot";
    EXPECT_EQ(ExtensionPackages_At(3), nullptr);
    EXPECT_EQ(Extension_FindPackage("Frame"), 0);
    EXPECT_EQ(Extension_FindPackage("Second"), 2) << "later packages keep their index";
    EXPECT_EQ(Extension_FindPackage("frame"), -1);

    struct Case {
        const char* name;
        int32_t id;
    } const ids[] = {{"wf_caption", 0}, {"frame_caption", 0}, {"sc_caption", 9}, {"js_only", 4}, {"nothing", -1}};
    for (const Case& c : ids) EXPECT_EQ(Extension_FindFunctionId(c.name), c.id) << c.name;
    EXPECT_STREQ(Extension_GetFunctionName(3), "wide");
    EXPECT_STREQ(Extension_GetFunctionName(9), "frame_caption");
    EXPECT_EQ(Extension_GetFunctionName(7), nullptr);

    const CExtensionPackage* frame = ExtensionPackages_At(0);
    EXPECT_EQ(frame->origin, "temp17");
    EXPECT_EQ(frame->version, "1.4.0");
    EXPECT_EQ(frame->extraName, "frame_extra");
    ASSERT_EQ(frame->files.size(), 3u);
    EXPECT_EQ(frame->files[0].initName, "frame_init");
    EXPECT_EQ(frame->files[0].finalName, "frame_final");
    EXPECT_EQ(frame->files[1].fileName, "") << "an empty file slot keeps its default record";
    EXPECT_EQ(frame->files[1].kind, 0);
    EXPECT_EQ(frame->files[2].kind, 5);
    HeldValue version;
    Extension_GetVersion(2, &version);
    EXPECT_STREQ(RValue_StringText(&version), "0.1");
    Extension_GetVersion(1, &version);
    EXPECT_EQ(RValue_GetKind(&version), KIND_UNDEFINED);
}

TEST_F(ExtensionChunk, TwentyArgumentTypesKeepSixteen) {
    ASSERT_TRUE(Load(Fixture()));
    const CExtensionFunction* wide = ExtensionPackages_At(0)->FindFunction("wide");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->argCount, 20);
    EXPECT_EQ(wide->resultType, 1);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(wide->ArgType(i), i < 16 ? (i % 2 ? 2 : 1) : 2) << i;
}

TEST_F(ExtensionChunk, OptionsDecodeByType) {
    ASSERT_TRUE(Load(Fixture()));
    struct Case {
        const char* option;
        uint32_t kind;
        double real;
        const char* text;
    } const cases[] = {
        {"debug", KIND_BOOL, 1, nullptr},   {"quiet", KIND_BOOL, 0, nullptr}, {"rate", KIND_REAL, 2.5, nullptr},
        {"word", KIND_REAL, 0, nullptr},    {"title", KIND_STRING, 0, "Drift"},
        {"odd", KIND_UNDEFINED, 0, nullptr}, {"missing", KIND_UNDEFINED, 0, nullptr},
    };
    for (const Case& c : cases) {
        HeldValue v;
        Extension_GetOptionValueAt(0, c.option, &v);
        EXPECT_EQ(RValue_GetKind(&v), c.kind) << c.option;
        if (c.text) EXPECT_STREQ(RValue_StringText(&v), c.text) << c.option;
        else if (c.kind == KIND_BOOL || c.kind == KIND_REAL) EXPECT_EQ(v.real, c.real) << c.option;
    }
    HeldValue outside;
    Extension_GetOptionValueAt(5, "debug", &outside);
    EXPECT_EQ(RValue_GetKind(&outside), KIND_UNDEFINED);
}

TEST_F(ExtensionChunk, OffsetsAndCountsStayInsideTheChunk) {
    auto put = [](std::vector<uint8_t>& b, uint32_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&, uint32_t)> mutate;
        uint32_t cut;
    } const cases[] = {
        {"huge package count", [&](auto& b, uint32_t p) { put(b, p, 0x40000000u); }, 0},
        {"package offset past the file", [&](auto& b, uint32_t p) { put(b, p + 4, uint32_t(b.size())); }, 0},
        {"package offset before the chunk", [&](auto& b, uint32_t p) { put(b, p + 4, 8); }, 0},
        {"huge file count",
         [&](auto& b, uint32_t p) {
             uint32_t pkg, files;
             std::memcpy(&pkg, b.data() + p + 4, 4);
             std::memcpy(&files, b.data() + pkg + 16, 4);
             put(b, files, 0xFFFFFFFFu);
         },
         0},
        {"text reference past the file",
         [&](auto& b, uint32_t p) {
             uint32_t pkg;
             std::memcpy(&pkg, b.data() + p + 4, 4);
             put(b, pkg + 4, uint32_t(b.size()) + 100);
         },
         0},
        {"cut chunk", {}, 24},
    };
    for (const Case& c : cases) {
        const char* why = nullptr;
        EXPECT_FALSE(Load(Fixture(), &why, c.mutate, c.cut)) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
        EXPECT_EQ(ExtensionPackages_Count(), 0) << c.what << ": nothing half read is kept";
        Wad_FreeImage();
    }
}

TEST_F(ExtensionChunk, EmptyChunkHasNoPackages) {
    CWadWriter w;
    w.AddExtensions({});
    ASSERT_TRUE(Load(w.Build()));
    EXPECT_EQ(ExtensionPackages_Count(), 0);
    EXPECT_EQ(Extension_FindPackage("Frame"), -1);
}

}  // namespace
