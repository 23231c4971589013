// The two passes over the data file's chunks, the occurrence chains and
// refusing malformed files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runner/code/code.h"
#include "runner/data/game_header.h"
#include "runner/data/language.h"
#include "runner/run/game_load.h"
#include "support/capture.h"
#include "support/wad_fixture.h"

namespace {

void Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

RValue* ScriptS(ZZObjectBase*, ZZObjectBase*, RValue* result, int32_t, RValue**) { return result; }

// Builtins the test file's FUNC chunk names; "f" gets id 2 so that a patched
// word never reads as an untouched zero.
void RegisterBuiltins() {
    Function_Add("b0", Nothing, 0, 0);
    Function_Add("b1", Nothing, 0, 0);
    Function_Add("f", Nothing, -1, 0);
}

// One instance of everything the loader reads itself, at a bytecode version.
// The blob: a push with a variable operand (twice), two calls, one of them
// with 0xFFF5 in the low half of its instruction word.
WadImage GoodFile(uint8_t version) {
    CWadWriter w;
    WadHeader h;
    h.version = version;
    h.project = "loader";
    h.rooms = {0};
    w.AddHeader(h);
    WadOptions o;
    o.constants = {{"a", "1"}};
    w.AddOptions(o);
    WadLanguages l;
    l.entries = {"a"};
    l.languages = {{"English", "en", {"A"}}};
    w.AddLanguages(l);
    w.AddScripts({{false, "kvl_Script_s", 0, false}});
    w.AddGlobalScripts({0});
    const uint32_t blob = w.AddBlob(Words(
        {0xC005FFFF, 0xA0000000, 0x4555FFFF, 0xB0000000, 0xD9020000, 0x00000000, 0xD902FFF5, 0x00000000, 0x9C000000}));
    w.AddCode({{"kvl_Script_s", blob}});
    WadVariables vars;
    vars.vars = {{"x", -1, 0, {{blob, 0}, {blob, 8}}}, {"y", -1, 0, {}}, {"z", -5, 0, {}}};
    w.AddVariables(vars);
    w.AddFunctions({{"f", {{blob, 16}, {blob, 24}}}});
    w.AddStrings();
    return w.Build();
}

class WadLoadTest : public WadFixture {
protected:
    void UseCompiledCode(bool compiled) {
        if (!compiled) return;
        ref_ = {"kvl_Script_s", 100000};
        entry_ = {"kvl_Script_s", reinterpret_cast<void*>(&ScriptS), &ref_};
        vars_[0] = nullptr;
        builtins_[0] = nullptr;
        table_ = {nullptr, 0, 0, 0, 1, vars_, builtins_, &entry_, nullptr};
        CodeLink_SetProgramTable(&table_);
    }

    CodeLinkVarRef ref_{};
    CodeLinkEntry entry_{};
    CodeLinkVarRef* vars_[1] = {};
    CodeLinkBuiltinRef* builtins_[1] = {};
    CodeLinkTable table_{};
};

struct Mode {
    uint8_t version;
    bool compiled;
};
constexpr Mode kModes[] = {{14, false}, {14, true}, {17, false}, {17, true}};

TEST_F(WadLoadTest, GoodFileLoadsAndPatchesItsReferences) {
    for (const Mode m : kModes) {
        SCOPED_TRACE(testing::Message() << "version " << int(m.version) << (m.compiled ? " compiled" : " interpreted"));
        Reset();
        RegisterBuiltins();
        UseCompiledCode(m.compiled);
        const WadImage img = GoodFile(m.version);
        ASSERT_TRUE(Load(img.bytes)) << Wad_LastError();
        EXPECT_STREQ(Wad_LastError(), "");

        EXPECT_EQ(g_Wad.newReferenceFormat, m.version >= 15);
        EXPECT_EQ(Script_GetCount(), 1);
        EXPECT_EQ(g_Wad.globalScriptCount, 1u);
        EXPECT_EQ(g_Languages.current, 0);
        EXPECT_EQ(g_GameOptions.constantCount, 1);
        const char* text = nullptr;
        uint32_t length = 0;
        ASSERT_TRUE(Wad_GetStringEntry(0, &text, &length));
        EXPECT_EQ(std::strlen(text), length);
        EXPECT_EQ(Code_EntryCount(), 1);

        // "x" is the first name the VARI chunk gives an id. With compiled code
        // the link table's pass starts the variable tables again; the
        // bytecode keeps the id it was given.
        const int32_t x = VARIABLE_USER_BASE;
        if (!m.compiled) {
            EXPECT_EQ(Variable_FindId("x"), x);
        }
        int32_t f = -1;
        ASSERT_TRUE(Function_Find("f", &f));
        int varWords = 0, funcWords = 0;
        for (const WadChainInfo& c : img.chains) {
            for (uint32_t occ : c.occurrences) {
                const uint32_t word = Wad_Get32(g_Wad.image + occ + c.wordOffset);
                if (c.linkBits != 32) {
                    ++varWords;
                    EXPECT_EQ(word & 0x7FFFFFFu, uint32_t(x));
                    EXPECT_EQ(word >> 27, Wad_Get32(&img.bytes[occ + c.wordOffset]) >> 27) << "the flag bits stay";
                } else {
                    ++funcWords;
                    const bool marked = m.version >= 15 && Wad_Get16(g_Wad.image + occ - 4) == 0xFFF5;
                    EXPECT_EQ(word, uint32_t(f) | (marked ? 0x05000000u : 0));
                }
            }
        }
        EXPECT_EQ(varWords, 2);
        EXPECT_EQ(funcWords, 2);
    }
}

// Every variant wadkit breaks on purpose fails the load with a clear reason,
// in both reference formats and with or without compiled code.
TEST_F(WadLoadTest, EveryMalformedVariantIsRefused) {
    struct Case {
        EWadFault fault;
        const char* tag;
        const char* reason;  // part of the error text
    };
    const Case cases[] = {
        {EWadFault::FormSizePlusOne, "", "is cut short"},
        {EWadFault::FormSizeMinusOne, "", "past the end of its container"},
        {EWadFault::ChunkPastEnd, "", "runs past the end"},
        {EWadFault::ChunkPastEnd, "GEN8", "runs past the end"},
        {EWadFault::ChunkHeaderCut, "", "cut off"},
        {EWadFault::Truncated, "", "is cut short"},
        {EWadFault::Truncated, "CODE", "is cut short"},
        {EWadFault::StringOffsetPastEnd, "GEN8", "GEN8"},
        {EWadFault::StringOffsetPastEnd, "OPTN", "OPTN"},
        {EWadFault::StringOffsetPastEnd, "LANG", "LANG"},
        {EWadFault::StringOffsetPastEnd, "SCPT", "script record"},
        {EWadFault::StringOffsetPastEnd, "CODE", "CODE"},
        {EWadFault::StringOffsetPastEnd, "VARI", "VARI"},
        {EWadFault::StringOffsetPastEnd, "FUNC", "FUNC"},
        {EWadFault::ListOffsetPastEnd, "STRG", "STRG"},
        {EWadFault::ListOffsetPastEnd, "SCPT", "script record"},
        {EWadFault::ListOffsetPastEnd, "CODE", "CODE"},
        {EWadFault::NegativeCount, "GEN8", "rooms"},
        {EWadFault::NegativeCount, "OPTN", "OPTN"},
        {EWadFault::NegativeCount, "SCPT", "SCPT"},
        {EWadFault::NegativeCount, "GLOB", "GLOB"},
        {EWadFault::NegativeCount, "CODE", "CODE"},
        {EWadFault::NegativeCount, "STRG", "STRG"},
        {EWadFault::NegativeCount, "VARI", "VARI"},
        {EWadFault::NegativeCount, "FUNC", "FUNC"},
        {EWadFault::HugeCount, "GEN8", "rooms"},
        {EWadFault::HugeCount, "LANG", "LANG"},
        {EWadFault::HugeCount, "SCPT", "SCPT"},
        {EWadFault::HugeCount, "GLOB", "GLOB"},
        {EWadFault::HugeCount, "CODE", "CODE"},
        {EWadFault::HugeCount, "STRG", "STRG"},
        {EWadFault::HugeCount, "VARI", "VARI"},
        {EWadFault::HugeCount, "FUNC", "FUNC"},
        {EWadFault::ChainLoop, "VARI", "loop"},
        {EWadFault::ChainLoop, "FUNC", "loop"},
        {EWadFault::ChainFirstOutside, "VARI", "leave the code"},
        {EWadFault::ChainFirstOutside, "FUNC", "leave the code"},
        {EWadFault::ChainLinkOutside, "VARI", "leave the code"},
        {EWadFault::ChainLinkOutside, "FUNC", "leave the code"},
        {EWadFault::UnknownTag, "", "unknown Chunk KVZZ"},
    };
    for (const Mode m : kModes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << WadFault_Name(c.fault) << " " << c.tag << " version " << int(m.version)
                                            << (m.compiled ? " compiled" : " interpreted"));
            Reset();
            RegisterBuiltins();
            UseCompiledCode(m.compiled);
            WadImage img = GoodFile(m.version);
            Wad_Malform(img, c.fault, c.tag);
            EXPECT_FALSE(Load(img.bytes));
            const std::string why = Wad_LastError();
            // Below version 15 VARI and FUNC have no header: their first count is a chain's.
            const bool chainCount = m.version < 15 && (std::string(c.tag) == "VARI" || std::string(c.tag) == "FUNC") &&
                                    (c.fault == EWadFault::NegativeCount || c.fault == EWadFault::HugeCount);
            EXPECT_NE(why.find(chainCount ? "leave the code" : c.reason), std::string::npos) << why;
        }
    }
}

// Many chains at once, threaded through each other in the bytecode (also
// over many 4 KiB blocks, some chains running backwards): each reference gets
// its own name's id, and when two chains share an occurrence the failure
// names the chain a walk in record order finds it in (the later one),
// whatever order the chains' steps were taken in.
TEST_F(WadLoadTest, ManyChainsGetTheirOwnIdsAndASharedOccurrenceBlamesTheLaterChain) {
    constexpr uint32_t kNames = 40, kEach = 4;
    struct Case {
        const char* what;
        bool share;       // variable 30's first occurrence is variable 5's third
        uint32_t spread;  // pairs between one occurrence and the next
        bool backward;    // odd names' chains run from the last occurrence to the first
        const char* failure;
    };
    const Case cases[] = {
        {"every chain its own", false, 1, false, nullptr},
        {"variable 30 shares variable 5's third occurrence", true, 1, false, "The references of variable v30 loop"},
        {"over many blocks, some backwards", false, 40, true, nullptr},
        {"over many blocks, a shared occurrence", true, 40, true, "The references of variable v30 loop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        RegisterBuiltins();
        CWadWriter w;
        WadHeader h;
        h.version = 17;
        h.rooms = {0};
        w.AddHeader(h);
        // Occurrence k of name n at pair (k x kNames + n) x spread: the chains interleave.
        std::vector<uint32_t> words;
        for (uint32_t i = 0; i < kNames * kEach * c.spread; ++i) words.insert(words.end(), {0xC005FFFFu, 0xA0000000u});
        words.push_back(0x9C000000u);
        std::vector<uint8_t> bytes;
        for (uint32_t word : words)
            for (int b = 0; b < 4; ++b) bytes.push_back(uint8_t(word >> (8 * b)));
        const uint32_t blob = w.AddBlob(bytes);
        w.AddCode({{"kvl_Script_s", blob}});
        WadVariables vars;
        for (uint32_t n = 0; n < kNames; ++n) {
            WadVariable v{"v" + std::to_string(n), -1, 0, {}};
            for (uint32_t j = 0; j < kEach; ++j) {
                const uint32_t k = c.backward && n % 2 ? kEach - 1 - j : j;
                v.occurrences.push_back({blob, 8 * (k * kNames + n) * c.spread});
            }
            vars.vars.push_back(v);
        }
        w.AddVariables(vars);
        w.AddStrings();
        WadImage img = w.Build();
        ASSERT_EQ(img.chains.size(), size_t(kNames));
        if (c.share) {
            // wadkit threads no shared occurrence: the record is bent after.
            const uint32_t third = img.chains[5].occurrences[2];
            for (int b = 0; b < 4; ++b) img.bytes[img.chains[30].firstAt + b] = uint8_t(third >> (8 * b));
        }
        const std::vector<uint8_t>& file = img.bytes;
        const bool loaded = Load(file);
        if (c.failure) {
            EXPECT_FALSE(loaded);
            EXPECT_NE(std::string(Wad_LastError()).find(c.failure), std::string::npos) << Wad_LastError();
            continue;
        }
        ASSERT_TRUE(loaded) << Wad_LastError();
        const uint8_t* code = nullptr;
        for (uint32_t i = 0; i < g_Wad.codeRecordCount; ++i) code = g_Wad.codeRecords[i].code;
        ASSERT_NE(code, nullptr);
        for (uint32_t n = 0; n < kNames; ++n)
            for (uint32_t k = 0; k < kEach; ++k)
                EXPECT_EQ(Wad_Get32(code + 8 * (k * kNames + n) * c.spread + 4) & 0x7FFFFFFu,
                          uint32_t(Variable_FindId(("v" + std::to_string(n)).c_str())))
                    << "v" << n << " occurrence " << k;
    }
}

// The language count is signed and a count of 0 or less means "no table".
TEST_F(WadLoadTest, NegativeLanguageCountMeansNoTable) {
    RegisterBuiltins();
    WadImage img = GoodFile(17);
    Wad_Malform(img, EWadFault::NegativeCount, "LANG");
    ASSERT_TRUE(Load(img.bytes)) << Wad_LastError();
    EXPECT_EQ(g_Languages.current, -1);
    EXPECT_EQ(g_Languages.languageCount, 0);
}

TEST_F(WadLoadTest, UnknownChunkIsLoggedAndTheWalkGoesOn) {
    CWadWriter w;
    w.AddHeader({});
    CWadPayload junk;
    junk.U32(7);
    w.AddChunk("KVZZ", junk);
    CWadPayload oldHeader;  // version 0: its fields end at 48
    oldHeader.Zeros(48);
    w.AddChunk("GEN7", oldHeader);  // read by the first pass only
    WadLanguages l;
    l.entries = {"a"};
    l.languages = {{"English", "en", {"A"}}};
    w.AddLanguages(l);
    const WadImage img = w.Build();
    ConsoleCapture capture;
    EXPECT_FALSE(Load(img.bytes));
    char expected[64];
    std::snprintf(expected, sizeof expected, "unknown Chunk KVZZ:%d\n", static_cast<int32_t>(Wad_Tag("KVZZ")));
    EXPECT_TRUE(capture.contains(expected)) << capture.all();
    std::snprintf(expected, sizeof expected, "unknown Chunk GEN7:%d\n", static_cast<int32_t>(Wad_Tag("GEN7")));
    EXPECT_TRUE(capture.contains(expected)) << capture.all();
    EXPECT_EQ(g_Languages.current, 0) << "the chunk after the unknown ones was still loaded";
}

TEST_F(WadLoadTest, EmptyChunksAreSkippedAndLaterOwnersKeepTheirs) {
    CWadWriter w;
    w.AddHeader({});
    CWadPayload sprites;
    sprites.U32(1);
    sprites.U32(0);  // an empty slot: the chunk is read now
    w.AddChunk("SPRT", sprites);
    for (const char* skipped : {"DAFL", "HELP", "RASP", "PSPS", "STAT"}) w.AddChunk(skipped, sprites);
    w.AddChunk("NINE", sprites);
    w.AddChunk("ROOM", {});
    w.AddChunk("KVZZ", {});  // empty: its tag is never looked at
    const WadImage img = w.Build();
    ConsoleCapture capture;
    ASSERT_TRUE(Load(img.bytes)) << Wad_LastError();
    EXPECT_TRUE(capture.contains("Nine-slice resource type not handled yet\n"));
    const WadChunk* kept = Wad_FindKeptChunk(Wad_Tag("SPRT"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->payload, g_Wad.image + img.Find("SPRT")->payload);
    EXPECT_EQ(kept->length, 8u);
    EXPECT_EQ(Wad_FindKeptChunk(Wad_Tag("ROOM")), nullptr);
}

// Chunks before the header still follow the header's formats.
TEST_F(WadLoadTest, VersionAppliesToChunksBeforeTheHeader) {
    RegisterBuiltins();
    CWadWriter w;
    const uint32_t blob = w.AddBlob(Words({0xC005FFFF, 0xA0000000, 0x9C000000}));
    w.AddCode({{"a", blob}});
    WadVariables vars;
    vars.vars = {{"x", -1, 0, {{blob, 0}}}, {"y", -1, 0, {}}};
    w.AddVariables(vars);
    WadHeader h;
    h.version = 17;
    w.AddHeader(h);
    const WadImage img = w.Build();
    ASSERT_TRUE(Load(img.bytes)) << Wad_LastError();
    EXPECT_EQ(Wad_Get32(g_Wad.image + img.chains[0].occurrences[0] + 4) & 0x7FFFFFF, uint32_t(Variable_FindId("x")));
}

TEST_F(WadLoadTest, UnresolvedReferencesFailTheLoad) {
    // "f" is not registered: the message names the entry whose call comes
    // first and the call's offset in its bytecode, in both reference formats.
    for (const uint8_t version : {uint8_t(17), uint8_t(14)}) {
        SCOPED_TRACE(int(version));
        Reset();
        const WadImage img = GoodFile(version);
        EXPECT_FALSE(Load(img.bytes));
        EXPECT_STREQ(Wad_LastError(),
                     "Error on load\nUnable to find function f\ncalled by code entry kvl_Script_s at offset 16\n");
    }
    {
        // A function nothing calls has no caller to name.
        Reset();
        CWadWriter w;
        WadHeader h;
        h.version = 17;
        w.AddHeader(h);
        w.AddFunctions({{"nobody_calls_me", {}}});
        const WadImage img = w.Build();
        EXPECT_FALSE(Load(img.bytes));
        EXPECT_STREQ(Wad_LastError(), "Error on load\nUnable to find function nobody_calls_me\n");
    }
    Reset();
    CWadWriter w;
    w.SetVersion(10);
    WadHeader h;
    h.version = 10;
    w.AddHeader(h);
    WadVariables vars;
    vars.vars = {{"x", -1, 0, {}}, {"", -1, 0, {}}, {"y", -1, 0, {}}};
    w.AddVariables(vars);
    WadImage img = w.Build();
    // The second record's name is "no string" in the old format.
    const uint32_t vari = img.Find("VARI")->payload;
    std::memset(&img.bytes[vari + 12], 0, 4);
    EXPECT_FALSE(Load(img.bytes));
    EXPECT_NE(std::string(Wad_LastError()).find("Unable to find variable"), std::string::npos);
}

// A data file runs the compiled code linked into the program only when it was
// built for it (no code entries, or exactly the link table's by name); any
// other is an interpreted game whose entries carry their own bytecode.
TEST_F(WadLoadTest, OnlyAFileBuiltForTheProgramBindsItsCompiledCode) {
    struct Case {
        const char* what;
        std::vector<const char*> names;  // the file's code entries
        bool compiled;
    };
    const Case cases[] = {
        {"the link table's entries", {"kvl_Script_s"}, true},
        {"no code entries", {}, true},
        {"another name", {"gs_main"}, false},
        {"one entry more", {"kvl_Script_s", "gs_main"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        RegisterBuiltins();
        UseCompiledCode(true);
        CWadWriter w;
        w.AddHeader({});
        const uint32_t blob = w.AddBlob(Words({0x9D000000}));
        std::vector<WadCodeEntry> entries;
        for (const char* name : c.names) entries.push_back({name, blob});
        if (!entries.empty()) w.AddCode(entries);
        const WadImage img = w.Build();
        ConsoleCapture capture;
        ASSERT_TRUE(Load(img.bytes)) << Wad_LastError();
        EXPECT_EQ(g_CodeLinkTable != nullptr, c.compiled);
        EXPECT_TRUE(capture.contains(c.compiled ? "Game code: the compiled code linked into this executable"
                                                : "Game code: the data file's bytecode, interpreted"))
            << capture.all();
        CCode code(0, 0);
        EXPECT_EQ(code.linkEntry != nullptr, c.compiled);
        EXPECT_EQ(code.bytecode != nullptr, !c.compiled);
    }
}

// Older bytecode gets its opcodes renumbered when the game's code is interpreted.
TEST_F(WadLoadTest, OldBytecodeIsRenumbered) {
    CWadWriter w;
    WadHeader h;
    h.version = 14;
    w.AddHeader(h);
    // compare (old 17) -> 21 kind 1; old 31 stays; old 0 stays; the operand of
    // a push with an operand is not an instruction.
    const uint32_t blob = w.AddBlob(Words({0x11000000, 0x1F000000, 0x00000000, 0x40020000, 0x11111111, 0x16000000}));
    w.AddCode({{"a", blob}});
    const WadImage img = w.Build();
    ASSERT_TRUE(Load(img.bytes)) << Wad_LastError();
    const std::vector<uint32_t> expected = {0x15000100, 0x1F000000, 0x00000000, 0x40020000, 0x11111111, 0x15000600};
    CCode code(0, 0);
    ASSERT_NE(code.bytecode, nullptr);
    ASSERT_EQ(code.bytecode->size, 24);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Wad_Get32(code.bytecode->code + 4 * i), expected[i]) << "word " << i;
}

TEST_F(WadLoadTest, CodeEntriesAreReadFromTheCodeChunk) {
    struct Case {
        uint8_t version;
        int32_t locals, args, start;
        uint32_t flags;
    };
    for (const Case c : {Case{17, 3, 2, 4, 5}, Case{14, 0, 0, 0, 0}}) {
        SCOPED_TRACE(int(c.version));
        Reset();
        CWadWriter w;
        WadHeader h;
        h.version = c.version;
        w.AddHeader(h);
        const uint32_t blob = w.AddBlob(Words({0x00000000, 0x9C000000}));
        w.AddCode({{"kvl_Script_a", blob, 3, 2, 5, c.version >= 15 ? 4u : 0u}});
        const WadImage img = w.Build();
        ASSERT_TRUE(Load(img.bytes)) << Wad_LastError();
        CCode code(0x80000000u, 1);
        EXPECT_STREQ(code.name, "kvl_Script_a");
        EXPECT_EQ(code.kind, 2);
        EXPECT_EQ(code.index, 0);
        EXPECT_EQ(code.localsCount, c.locals);
        EXPECT_EQ(code.argumentCount, c.args);
        EXPECT_EQ(code.start, uint32_t(c.start));
        EXPECT_EQ(code.flags, c.flags | 0x80000000u);
        ASSERT_NE(code.bytecode, nullptr);
        EXPECT_EQ(code.bytecode->size, 8);
        EXPECT_EQ(code.bytecode->code, g_Wad.image + img.Find("CODE")->payload + (c.version >= 15 ? 28u : 16u));
        EXPECT_EQ(code.source, nullptr) << "no side file";

        CCode beyond(1, 0);
        EXPECT_EQ(beyond.name, nullptr);
        EXPECT_EQ(beyond.bytecode, nullptr);
        EXPECT_STREQ(beyond.source, "");
    }
}

}  // namespace
