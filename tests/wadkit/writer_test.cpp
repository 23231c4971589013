// Round trips: files built with the writer, read back with the test's own
// reader (wad_reader.h) the way the loader reads them.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/words.h"
#include "wad_reader.h"
#include "wadkit.h"

namespace {

// Instructions at 0 (push.v), 8 (push.i), 12 (pop.v), 20 (call), 28 (push.v),
// 36 (pushref), 44 (ret); the variable operands carry their flag bits.
std::vector<uint8_t> SampleBytecode() {
    return Words({0xC005FFFF, 0xA0000000, 0x84000005, 0x4555FFFF, 0xB0000000, 0xD9020000, 0x00000002,
                  0xC005FFFF, 0x90000000, 0xFF02FFF5, 0x00000000, 0x9C000000});
}

CWadPayload RawPayload(std::initializer_list<uint8_t> bytes) {
    CWadPayload p;
    for (uint8_t b : bytes) p.U8(b);
    return p;
}

TEST(WadWriter, ContainerKeepsChunkOrderAndZeroLengthChunks) {
    CWadWriter w;
    w.AddChunk("TPAG", RawPayload({1, 2, 3}));
    w.AddChunk("AUDO", CWadPayload{});
    w.AddChunk("GLOB", RawPayload({0, 0, 0, 0}));
    w.AddChunk("STAT", CWadPayload{});  // zero-length last chunk
    WadImage img = w.Build();
    CTestWad r(img.bytes);
    EXPECT_EQ(std::string(img.bytes.begin(), img.bytes.begin() + 4), "FORM");
    EXPECT_EQ(r.U32(4), img.bytes.size() - 8);
    auto chunks = r.Walk();
    ASSERT_EQ(chunks.size(), 4u);
    const char* tags[] = {"TPAG", "AUDO", "GLOB", "STAT"};
    const uint32_t lengths[] = {3, 0, 4, 0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(chunks[i].tag, tags[i]);
        EXPECT_EQ(chunks[i].length, lengths[i]);
        EXPECT_EQ(img.chunks[i].payload, chunks[i].payload);
    }
    EXPECT_EQ(chunks[1].header, chunks[0].payload + 3);  // no padding between chunks
    EXPECT_EQ(r.U32(chunks[0].header), 0x47415054u);     // tag read as a little-endian u32
    EXPECT_EQ(Wad_Tag("GEN8"), 0x384E4547u);
}

TEST(WadWriter, StringsAreInternedAndReferencesPointAtTheirText) {
    CWadWriter w;
    WadString a = w.Str("alpha");
    WadString empty = w.Str("");
    EXPECT_EQ(w.Str("alpha").id, a.id);
    CWadPayload p;
    p.String(a);
    p.String(WadString{});
    p.String(empty);
    p.String(w.Str("\xC3\xA9t\xC3\xA9"));  // UTF-8 bytes counted as bytes
    w.AddChunk("FEAT", std::move(p));
    w.AddStrings();
    WadImage img = w.Build();
    CTestWad r(img.bytes);
    auto feat = r.Find("FEAT");
    auto strg = r.Find("STRG");
    EXPECT_EQ(r.Str(r.U32(feat.payload)), "alpha");
    EXPECT_EQ(r.U32(feat.payload + 4), 0u);
    EXPECT_EQ(r.Str(r.U32(feat.payload + 8)), "");
    EXPECT_EQ(r.Str(r.U32(feat.payload + 12)), "\xC3\xA9t\xC3\xA9");

    // STRG: every list entry is {u32 length, text, NUL}; references point at the text.
    auto list = r.List(strg.payload);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(r.U32(feat.payload), list[a.id] + 4);
    const char* texts[] = {"alpha", "", "\xC3\xA9t\xC3\xA9"};
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_GE(list[i], strg.payload);
        EXPECT_LT(list[i], strg.payload + strg.length);
        EXPECT_EQ(r.U32(list[i]), std::string(texts[i]).size());
        EXPECT_EQ(r.Str(list[i] + 4), texts[i]);
    }
}

TEST(WadWriter, StringAreaGoesLastWhenNotPlacedAndNowhereWithoutStrings) {
    CWadWriter w;
    w.AddScripts({{false, "kvl_Script_a", 0, false}});
    auto chunks = CTestWad(w.Build().bytes).Walk();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks.back().tag, "STRG");

    CWadWriter none;
    none.AddChunk("DAFL", CWadPayload{});
    auto only = CTestWad(none.Build().bytes).Walk();
    ASSERT_EQ(only.size(), 1u);
}

TEST(WadWriter, ReservedSlotLetsAChunkPointAtALaterOne) {
    CWadWriter w;
    uint32_t later = w.ReserveChunk();
    CWadPayload p;
    p.Count(1);
    p.Offset(WadTarget::Chunk(later + 1, 4));
    w.SetChunk(later, "TPAG", std::move(p));
    w.AddChunk("TXTR", RawPayload({9, 9, 9, 9, 7, 7, 7, 7}));
    WadImage img = w.Build();
    CTestWad r(img.bytes);
    auto list = r.List(r.Find("TPAG").payload);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], r.Find("TXTR").payload + 4);
    EXPECT_EQ(r.U32(list[0]), 0x07070707u);
}

// The room order and the fields after it move with the bytecode version.
TEST(WadWriter, HeaderLayoutFollowsTheVersion) {
    struct Case {
        uint8_t v;
        uint32_t roomAt;
    };
    const Case cases[] = {{7, 44}, {8, 100}, {9, 100}, {10, 104}, {11, 112}, {12, 120},
                          {13, 124}, {14, 128}, {15, 128}, {17, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.v));
        CWadWriter w;
        WadHeader h;
        h.version = c.v;
        h.quiet = 1;
        h.config = "Default";
        h.project = "driftglass";
        h.display = "Driftglass";
        h.gameId = 77;
        h.lastInstanceId = 100123;
        h.lastTileId = 10000456;
        h.width = 1280;
        h.height = 720;
        h.flags = 0x1001;
        h.value104 = 0x1111;
        h.value112 = 0x2222;
        h.word120 = 0x3333;
        h.rooms = {3, 1, 2};
        h.gameSpeed = 30.0f;
        w.AddHeader(h);
        EXPECT_EQ(w.Version(), c.v);
        WadImage img = w.Build();
        CTestWad r(img.bytes);
        const uint32_t g = r.Find("GEN8").payload;
        EXPECT_EQ(r.U8(g), 1);
        EXPECT_EQ(r.U8(g + 1), c.v);
        EXPECT_EQ(r.Str(r.U32(g + 8)), "Default");
        EXPECT_EQ(r.U32(g + 12), 100123u);
        EXPECT_EQ(r.U32(g + 16), 10000456u);
        EXPECT_EQ(r.U32(g + 20), 77u);
        EXPECT_EQ(r.Str(r.U32(g + 40)), "driftglass");
        EXPECT_EQ(r.List(g + c.roomAt), (std::vector<uint32_t>{3, 1, 2}));
        if (c.v >= 8) {
            EXPECT_EQ(r.U32(g + 60), 1280u);
            EXPECT_EQ(r.U32(g + 64), 720u);
            EXPECT_EQ(r.U32(g + 68), 0x1001u);
        }
        if (c.v >= 10) {
            EXPECT_EQ(r.Str(r.U32(g + 100)), "Driftglass");
        }
        if (c.v >= 11) {
            EXPECT_EQ(r.U64(g + 104), 0x1111u);
        }
        if (c.v >= 12) {
            EXPECT_EQ(r.U64(g + 112), 0x2222u);
        }
        if (c.v >= 13) {
            EXPECT_EQ(r.U32(g + 120), 0x3333u);
        }
        if (c.v >= 14) {
            EXPECT_EQ(r.U32(g + 124), 6502u);
            EXPECT_EQ(r.F32(g + 184), 30.0f);  // 172 + 4 * 3 rooms
            EXPECT_EQ(r.Find("GEN8").length, 188u);
        } else {
            EXPECT_EQ(r.Find("GEN8").length, c.roomAt + 16);
        }
    }
}

TEST(WadWriter, HeaderNullStringsAndEmptyRoomOrder) {
    CWadWriter w;
    WadHeader h;
    h.version = 14;
    w.AddHeader(h);
    WadImage img = w.Build();
    CTestWad r(img.bytes);
    const uint32_t g = r.Find("GEN8").payload;
    EXPECT_EQ(r.U32(g + 8), 0u);
    EXPECT_EQ(r.U32(g + 40), 0u);
    EXPECT_EQ(r.U32(g + 100), 0u);
    EXPECT_EQ(r.U32(g + 128), 0u);
    EXPECT_EQ(r.F32(g + 172), 60.0f);
}

TEST(WadWriter, OptionsChunk) {
    CWadWriter w;
    WadOptions o;
    o.flags = (1ull << 29) | (1ull << 35) | 1;
    o.backgroundColour = 0x123456;
    o.constants = {{"@@SleepMargin", "4"}, {"@@DrawColour", "0xFF00FF"}, {"greeting", "hello"}};
    w.AddOptions(o);
    WadImage img = w.Build();
    CTestWad r(img.bytes);
    const uint32_t p = r.Find("OPTN").payload;
    EXPECT_LT(static_cast<int32_t>(r.U32(p)), 0);
    EXPECT_EQ(r.U32(p + 4), 2u);
    EXPECT_EQ(r.U64(p + 8), o.flags);
    EXPECT_EQ(r.U32(p + 20), 0x123456u);
    ASSERT_EQ(r.U32(p + 60), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.Str(r.U32(p + 64 + 8 * i)), o.constants[i].first);
        EXPECT_EQ(r.Str(r.U32(p + 68 + 8 * i)), o.constants[i].second);
    }
    EXPECT_EQ(r.Find("OPTN").length, 64u + 24u);
}

TEST(WadWriter, LanguageTable) {
    CWadWriter w;
    WadLanguages l;
    l.entries = {"title", "quit"};
    l.languages = {{"English", "en", {"Driftglass", "Quit"}}, {"Deutsch", "de", {"Treibglas", std::nullopt}}};
    w.AddLanguages(l);
    WadImage img = w.Build();
    CTestWad r(img.bytes);
    const uint32_t p = r.Find("LANG").payload;
    const uint32_t L = r.U32(p + 4), E = r.U32(p + 8);
    ASSERT_EQ(L, 2u);
    ASSERT_EQ(E, 2u);
    EXPECT_EQ(r.Str(r.U32(p + 12)), "title");
    EXPECT_EQ(r.Str(r.U32(p + 16)), "quit");
    auto lang = [&](uint32_t i) { return p + 12 + 4 * E + i * (8 + 4 * E); };
    EXPECT_EQ(r.Str(r.U32(lang(1))), "Deutsch");
    EXPECT_EQ(r.Str(r.U32(lang(1) + 4)), "de");
    EXPECT_EQ(r.Str(r.U32(lang(1) + 8)), "Treibglas");
    EXPECT_EQ(r.U32(lang(1) + 12), 0u);  // a missing text is offset 0, not ""
    EXPECT_EQ(r.Str(r.U32(lang(0) + 12)), "Quit");

    CWadWriter none;
    none.AddLanguages({});
    WadImage e = none.Build();
    CTestWad re(e.bytes);
    EXPECT_EQ(re.Find("LANG").length, 12u);
    EXPECT_EQ(re.U32(re.Find("LANG").payload + 4), 0u);

    WadLanguages bad;
    bad.entries = {"a"};
    bad.languages = {{"x", "y", {}}};
    EXPECT_THROW(CWadWriter().AddLanguages(bad), std::runtime_error);
}

TEST(WadWriter, ScriptsAndGlobalScripts) {
    CWadWriter w;
    w.AddScripts({{false, "kvl_Script_init", 4, false}, {true, "", 0, false}, {false, "Vec2", 9, true}});
    w.AddGlobalScripts({4, 0});
    WadImage img = w.Build();
    CTestWad r(img.bytes);
    auto scpt = r.Find("SCPT");
    auto list = r.List(scpt.payload);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1], 0u);
    EXPECT_EQ(r.Str(r.U32(list[0])), "kvl_Script_init");
    EXPECT_EQ(r.U32(list[0] + 4), 4u);
    EXPECT_EQ(r.Str(r.U32(list[2])), "Vec2");
    EXPECT_EQ(r.U32(list[2] + 4), 0x80000009u);
    for (uint32_t rec : {list[0], list[2]}) {
        EXPECT_GE(rec, scpt.payload);
        EXPECT_LE(rec + 8, scpt.payload + scpt.length);
    }
    EXPECT_EQ(r.List(r.Find("GLOB").payload), (std::vector<uint32_t>{4, 0}));
}

// A code entry's bytecode as the loader finds it, by format.
struct ReadEntry {
    std::string name;
    uint32_t length, code, locals, argField, start;
};

ReadEntry ReadCode(const CTestWad& r, uint32_t entry, bool modern) {
    ReadEntry e{*r.Str(r.U32(entry)), r.U32(entry + 4), 0, 0, 0, 0};
    if (modern) {
        e.locals = r.U16(entry + 8);
        e.argField = r.U16(entry + 10);
        e.code = static_cast<uint32_t>(entry + 12 + static_cast<int32_t>(r.U32(entry + 12)));
        e.start = r.U32(entry + 16);
    } else {
        e.code = entry + 8;
    }
    return e;
}

TEST(WadWriter, CodeEntriesShareBytecodeFromVersion15) {
    CWadWriter w;
    const std::vector<uint8_t> bytecode = SampleBytecode();
    uint32_t blob = w.AddBlob(bytecode);
    w.AddCode({{"kvl_Script_main", blob, 3, 2, 0, 0},
               {"kvl_Script_main_inner", blob, 1, 0x1FFF, 5, 28},
               {"kvl_Object_obj_Create_0", std::nullopt, 0, 0, 0, 0}});
    WadImage img = w.Build();
    CTestWad r(img.bytes);
    auto code = r.Find("CODE");
    auto list = r.List(code.payload);
    ASSERT_EQ(list.size(), 3u);
    ReadEntry a = ReadCode(r, list[0], true), b = ReadCode(r, list[1], true), c = ReadCode(r, list[2], true);
    EXPECT_EQ(a.name, "kvl_Script_main");
    EXPECT_EQ(a.length, bytecode.size());
    EXPECT_EQ(r.Bytes(a.code, a.length), bytecode);
    EXPECT_EQ(a.locals, 3u);
    EXPECT_EQ(a.argField, 2u);
    EXPECT_EQ(b.code, a.code);  // one copy of the shared bytecode
    EXPECT_EQ(b.start, 28u);
    EXPECT_EQ(b.argField, 0x1FFFu | (5u << 13));
    EXPECT_EQ(c.length, 0u);  // compiled-only entry
    EXPECT_GE(c.code, code.payload);
    EXPECT_LE(c.code, code.payload + code.length);
    EXPECT_GE(a.code, code.payload);
    EXPECT_LE(a.code + a.length, code.payload + code.length);
}

TEST(WadWriter, CodeBytecodeIsInlineBeforeVersion15) {
    CWadWriter w;
    w.SetVersion(14);
    const std::vector<uint8_t> bytecode = SampleBytecode();
    uint32_t blob = w.AddBlob(bytecode);
    w.AddCode({{"kvl_Script_old", std::nullopt}, {"kvl_Script_main", blob}});
    WadImage img = w.Build();
    CTestWad r(img.bytes);
    auto list = r.List(r.Find("CODE").payload);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(ReadCode(r, list[0], false).length, 0u);
    ReadEntry e = ReadCode(r, list[1], false);
    EXPECT_EQ(e.name, "kvl_Script_main");
    EXPECT_EQ(r.Bytes(e.code, e.length), bytecode);

    CWadWriter shared;
    shared.SetVersion(14);
    uint32_t b = shared.AddBlob(bytecode);
    shared.AddCode({{"a", b}, {"b", b}});
    EXPECT_THROW(shared.Build(), std::runtime_error);
}

// VARI and FUNC chains, both formats: the loader's walk (count links from the
// first occurrence) visits exactly the listed instructions, and the operand
// bits the link does not use are kept.
TEST(WadWriter, OccurrenceChainsLinkEveryReference) {
    for (uint8_t v : {uint8_t(14), uint8_t(17)}) {
        SCOPED_TRACE(int(v));
        const bool modern = v >= 15;
        CWadWriter w;
        WadHeader h;
        h.version = v;
        w.AddHeader(h);
        uint32_t blob = w.AddBlob(SampleBytecode());
        w.AddCode({{"kvl_Script_main", blob}});
        WadVariables vars;
        vars.vars = {{"x", -1, 0, {{blob, 28}, {blob, 0}, {blob, 12}}},  // backwards, then forwards
                     {"unused", -5, 1, {}}};
        w.AddVariables(vars);
        w.AddFunctions({{"show_debug_message", {{blob, 20}, {blob, 36}}}, {"never_called", {}}});
        WadImage img = w.Build();
        CTestWad r(img.bytes);
        const uint32_t code = ReadCode(r, r.List(r.Find("CODE").payload)[0], modern).code;

        const uint32_t vari = r.Find("VARI").payload;
        uint32_t rec = vari;
        if (modern) {
            EXPECT_EQ(r.U32(vari), 1u);      // kind -5
            EXPECT_EQ(r.U32(vari + 4), 1u);  // every other kind
            EXPECT_EQ(r.U32(vari + 8), 0u);
            rec += 12;
            EXPECT_EQ(static_cast<int32_t>(r.U32(rec + 4)), -1);
            EXPECT_EQ(r.U32(rec + 28), 1u);  // id of the second record
        }
        const uint32_t countAt = modern ? rec + 12 : rec + 4;
        EXPECT_EQ(r.Str(r.U32(rec)), "x");
        auto visited = r.Chain(r.U32(countAt + 4), r.U32(countAt), 4, modern ? 28 : 29);
        EXPECT_EQ(visited, (std::vector<uint32_t>{code + 28, code, code + 12}));
        const uint32_t keep = modern ? 0xF0000000u : 0xE0000000u;
        EXPECT_EQ(r.U32(code + 32) & keep, 0x90000000u & keep);
        EXPECT_EQ(r.U32(code + 4) & keep, 0xA0000000u & keep);
        EXPECT_EQ(r.U32(code + 16) & keep, 0xB0000000u & keep);
        const uint32_t rec2 = rec + (modern ? 20 : 12);
        EXPECT_EQ(r.Str(r.U32(rec2)), "unused");
        EXPECT_EQ(r.U32(countAt + (modern ? 20 : 12)), 0u);

        const uint32_t func = r.Find("FUNC").payload;
        const uint32_t frec = modern ? func + 4 : func;
        if (modern) {
            EXPECT_EQ(r.U32(func), 2u);
        }
        else EXPECT_EQ(r.Find("FUNC").length, 24u);  // records fill the payload
        EXPECT_EQ(r.Str(r.U32(frec)), "show_debug_message");
        auto calls = r.Chain(r.U32(frec + 8), r.U32(frec + 4), modern ? 0 : 4, 32);
        if (modern) {
            // The occurrence is the argument word; the pushref's low half 0xFFF5 sits before it.
            EXPECT_EQ(calls, (std::vector<uint32_t>{code + 24, code + 40}));
            EXPECT_EQ(r.U16(calls[1] - 4), 0xFFF5u);
        } else {
            EXPECT_EQ(calls, (std::vector<uint32_t>{code + 20, code + 36}));
        }
        EXPECT_EQ(r.U32(frec + 16), 0u);  // never_called: no occurrence
        EXPECT_EQ(img.chains.size(), 4u);
    }
}

TEST(WadWriter, VariablesBelow32BytesAndExplicitCounts) {
    CWadWriter w;
    WadVariables vars;
    vars.globalCount = 7;
    vars.instanceCount = 0;
    vars.thirdCount = 3;
    w.AddVariables(vars);
    WadImage img = w.Build();
    CTestWad r(img.bytes);
    auto vari = r.Find("VARI");
    EXPECT_EQ(vari.length, 12u);
    EXPECT_EQ(r.U32(vari.payload), 7u);
    EXPECT_EQ(r.U32(vari.payload + 4), 0u);
    EXPECT_EQ(r.U32(vari.payload + 8), 3u);
}

TEST(WadWriter, SideFileChunks) {
    CWadWriter side;
    side.AddDebugLineTables({std::nullopt, std::vector<WadLineEntry>{{0, 0}, {12, 7}}});
    side.AddDebugSources({std::string("x = 1;\ny = 2;"), std::nullopt});
    side.AddDebugInstanceNames({"inst_1", "inst_2"});
    WadImage img = side.Build();
    CTestWad r(img.bytes);
    auto chunks = r.Walk();
    ASSERT_EQ(chunks.size(), 3u);

    const uint32_t d = r.Find("DBGI").payload;
    const uint32_t g = r.U32(d);
    ASSERT_EQ(g, 2u);
    const uint32_t t = r.U32(d + 4 + 4 * g);
    ASSERT_EQ(t, 1u);
    EXPECT_GE(r.U32(d + 4), t);  // code 0: no table
    const uint32_t table = r.U32(d + 4 + 4 * g + 4 + 4 * r.U32(d + 8));
    ASSERT_EQ(r.U32(table), 4u);  // w words = 2 entries
    EXPECT_EQ(r.U32(table + 12), 12u);
    EXPECT_EQ(r.U32(table + 16), 7u);

    const uint32_t s = r.Find("SCPT").payload;
    EXPECT_EQ(r.U32(s), 2u);
    EXPECT_EQ(r.Str(r.U32(r.U32(s + 4))), "x = 1;\ny = 2;");
    EXPECT_EQ(r.U32(r.U32(s + 8)), 0u);  // no source: a word holding 0

    const uint32_t in = r.Find("INST").payload;
    auto names = r.List(in);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(r.Str(r.U32(names[0])), "inst_1");
    EXPECT_EQ(r.Str(r.U32(names[1])), "inst_2");
}

TEST(WadWriter, SideFileName) {
    EXPECT_EQ(Wad_SideFilePath("game/data.win"), "game/data.zzdebug");
    EXPECT_EQ(Wad_SideFilePath("a.b/data"), "a.zzdebug");  // the last '.' wherever it is
    EXPECT_EQ(Wad_SideFilePath("data"), "");
}

TEST(WadWriter, MisuseIsRefused) {
    EXPECT_THROW(Wad_Tag("GEN"), std::runtime_error);
    {
        CWadWriter w;
        w.AddStrings();
        EXPECT_THROW(w.AddStrings(), std::runtime_error);
    }
    {
        CWadWriter w;
        w.ReserveChunk();
        EXPECT_THROW(w.Build(), std::runtime_error);
    }
    {
        CWadWriter w;  // the operand word of an occurrence must be inside the blob
        uint32_t b = w.AddBlob(Words({0xC005FFFF}));
        w.AddCode({{"a", b}});
        w.AddVariables({std::nullopt, std::nullopt, 0, {{"x", -1, 0, {{b, 0}}}}});
        EXPECT_THROW(w.Build(), std::runtime_error);
    }
    {
        CWadWriter w;  // two chains through one word
        uint32_t b = w.AddBlob(SampleBytecode());
        w.AddCode({{"a", b}});
        w.AddVariables({std::nullopt, std::nullopt, 0, {{"x", -1, 0, {{b, 0}}}, {"y", -1, 0, {{b, 0}}}}});
        EXPECT_THROW(w.Build(), std::runtime_error);
    }
    {
        CWadWriter w;  // chains need the CODE chunk that holds their bytecode
        uint32_t b = w.AddBlob(SampleBytecode());
        w.AddFunctions({{"f", {{b, 20}}}});
        EXPECT_THROW(w.Build(), std::runtime_error);
    }
}

}  // namespace
