// Each deliberately malformed variant breaks the rule it names, and only
// that: the reader finds the fault where it was put.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "wad_reader.h"
#include "wadkit.h"

namespace {

std::vector<uint8_t> Bytecode() {
    const uint32_t words[] = {0xC005FFFF, 0xA0000000, 0x4555FFFF, 0xB0000000, 0xD9020000, 0x00000000, 0x9C000000};
    std::vector<uint8_t> b;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return b;
}

WadImage GoodFile(uint8_t version) {
    CWadWriter w;
    WadHeader h;
    h.version = version;
    h.project = "faults";
    w.AddHeader(h);
    w.AddOptions({});
    WadLanguages l;
    l.entries = {"a"};
    l.languages = {{"English", "en", {"A"}}};
    w.AddLanguages(l);
    w.AddScripts({{false, "kvl_Script_s", 0, false}});
    w.AddGlobalScripts({0});
    uint32_t blob = w.AddBlob(Bytecode());
    w.AddCode({{"kvl_Script_s", blob}});
    WadVariables vars;
    vars.vars = {{"x", -1, 0, {{blob, 0}, {blob, 8}}}};
    w.AddVariables(vars);
    w.AddFunctions({{"f", {{blob, 16}}}});
    w.AddStrings();
    return w.Build();
}

// Where the chain of the first record of VARI or FUNC starts, by format.
struct ChainAt {
    uint32_t count, first;
    int wordOffset, bits;
};

ChainAt FirstChain(const CTestWad& r, const std::string& tag, bool modern) {
    const uint32_t p = r.Find(tag).payload;
    if (tag == "VARI") return modern ? ChainAt{p + 24, p + 28, 4, 28} : ChainAt{p + 4, p + 8, 4, 29};
    return modern ? ChainAt{p + 8, p + 12, 0, 32} : ChainAt{p + 4, p + 8, 4, 32};
}

std::vector<uint32_t> WalkChain(const CTestWad& r, const std::string& tag, bool modern) {
    ChainAt c = FirstChain(r, tag, modern);
    return r.Chain(r.U32(c.first), r.U32(c.count), c.wordOffset, c.bits);
}

struct Case {
    EWadFault fault;
    const char* tag;
    std::function<void(const CTestWad& good, const CTestWad& bad, bool modern)> check;
};

size_t Differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t n = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
    return n;
}

TEST(WadFaults, EachVariantIsMalformedAsNamed) {
    const Case cases[] = {
        {EWadFault::FormSizePlusOne, "",
         [](const CTestWad& g, const CTestWad& b, bool) {
             EXPECT_EQ(b.U32(4), g.Size() - 8 + 1);
             EXPECT_THROW(b.Walk(), std::out_of_range);
         }},
        {EWadFault::FormSizeMinusOne, "",
         [](const CTestWad& g, const CTestWad& b, bool) { EXPECT_EQ(b.U32(4), g.Size() - 8 - 1); }},
        {EWadFault::ChunkPastEnd, "",
         [](const CTestWad& g, const CTestWad& b, bool) {
             const auto last = g.Walk().back();
             EXPECT_EQ(uint64_t(last.payload) + b.U32(last.header + 4), b.Size() + 1);
             EXPECT_THROW(b.Walk(), std::out_of_range);
         }},
        {EWadFault::ChunkPastEnd, "SCPT",
         [](const CTestWad& g, const CTestWad& b, bool) {
             const auto scpt = g.Find("SCPT");
             EXPECT_EQ(uint64_t(scpt.payload) + b.U32(scpt.header + 4), b.Size() + 1);
             EXPECT_THROW(b.Walk(), std::out_of_range);
         }},
        {EWadFault::ChunkHeaderCut, "",
         [](const CTestWad& g, const CTestWad& b, bool) {
             EXPECT_EQ(b.Size(), g.Size() + 4);
             EXPECT_EQ(b.U32(4), b.Size() - 8);
             EXPECT_THROW(b.Walk(), std::out_of_range);
         }},
        {EWadFault::Truncated, "",
         [](const CTestWad& g, const CTestWad& b, bool) {
             EXPECT_LT(b.Size(), g.Size());
             EXPECT_GT(b.Size(), g.Walk().back().payload);  // inside the last chunk's payload
             EXPECT_EQ(b.U32(4), g.Size() - 8);
         }},
        {EWadFault::StringOffsetPastEnd, "SCPT",
         [](const CTestWad&, const CTestWad& b, bool) {
             const uint32_t rec = b.List(b.Find("SCPT").payload)[0];
             EXPECT_EQ(b.U32(rec), b.Size());
             EXPECT_THROW(b.Str(b.U32(rec)), std::out_of_range);
         }},
        {EWadFault::StringOffsetPastEnd, "GEN8",
         [](const CTestWad&, const CTestWad& b, bool) {
             EXPECT_EQ(b.U32(b.Find("GEN8").payload + 40), b.Size());  // the project name, the first set string
         }},
        {EWadFault::ListOffsetPastEnd, "CODE",
         [](const CTestWad&, const CTestWad& b, bool) {
             EXPECT_EQ(b.List(b.Find("CODE").payload)[0], b.Size());
         }},
        {EWadFault::NegativeCount, "SCPT",
         [](const CTestWad&, const CTestWad& b, bool) {
             EXPECT_EQ(static_cast<int32_t>(b.U32(b.Find("SCPT").payload)), -1);
             EXPECT_THROW(b.List(b.Find("SCPT").payload), std::out_of_range);
         }},
        {EWadFault::HugeCount, "LANG",
         [](const CTestWad&, const CTestWad& b, bool) {
             EXPECT_EQ(b.U32(b.Find("LANG").payload + 4), 0x40000000u);
         }},
        {EWadFault::NegativeCount, "STRG",
         [](const CTestWad&, const CTestWad& b, bool) {
             EXPECT_EQ(b.U32(b.Find("STRG").payload), 0xFFFFFFFFu);
         }},
        {EWadFault::ChainLoop, "VARI",
         [](const CTestWad& g, const CTestWad& b, bool modern) {
             EXPECT_NO_THROW(WalkChain(g, "VARI", modern));
             EXPECT_THROW(WalkChain(b, "VARI", modern), std::logic_error);
         }},
        {EWadFault::ChainLoop, "FUNC",
         [](const CTestWad&, const CTestWad& b, bool modern) {
             EXPECT_THROW(WalkChain(b, "FUNC", modern), std::logic_error);
         }},
        {EWadFault::ChainFirstOutside, "VARI",
         [](const CTestWad&, const CTestWad& b, bool modern) {
             EXPECT_EQ(b.U32(FirstChain(b, "VARI", modern).first), b.Size());
             EXPECT_THROW(WalkChain(b, "VARI", modern), std::out_of_range);
         }},
        {EWadFault::ChainLinkOutside, "VARI",
         [](const CTestWad& g, const CTestWad& b, bool modern) {
             ChainAt c = FirstChain(b, "VARI", modern);
             EXPECT_EQ(b.U32(c.count), g.U32(c.count) + 1);
             EXPECT_THROW(WalkChain(b, "VARI", modern), std::out_of_range);
         }},
        {EWadFault::ChainLinkOutside, "FUNC",
         [](const CTestWad&, const CTestWad& b, bool modern) {
             EXPECT_THROW(WalkChain(b, "FUNC", modern), std::out_of_range);
         }},
        {EWadFault::UnknownTag, "",
         [](const CTestWad& g, const CTestWad& b, bool) {
             auto chunks = b.Walk();
             EXPECT_EQ(chunks.size(), g.Walk().size() + 1);
             EXPECT_EQ(chunks.back().tag, "KVZZ");
             EXPECT_EQ(chunks.back().length, 4u);
         }},
        {EWadFault::UnknownTag, "GEN7",
         [](const CTestWad&, const CTestWad& b, bool) { EXPECT_EQ(b.Walk().back().tag, "GEN7"); }},
    };
    for (uint8_t version : {uint8_t(14), uint8_t(17)}) {
        const WadImage good = GoodFile(version);
        const CTestWad g(good.bytes);
        ASSERT_NO_THROW(g.Walk());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(WadFault_Name(c.fault)) + " " + c.tag + " v" + std::to_string(version));
            WadImage bad = good;
            Wad_Malform(bad, c.fault, c.tag);
            const CTestWad b(bad.bytes);
            c.check(g, b, version >= 15);
            // Faults that rewrite in place touch one field and, for chains, one link.
            if (bad.bytes.size() == good.bytes.size()) {
                EXPECT_LE(Differences(good.bytes, bad.bytes), 8u);
            }
        }
    }
}

TEST(WadFaults, NamesRoundTripAndImpossibleFaultsAreRefused) {
    for (int f = 0; f <= static_cast<int>(EWadFault::UnknownTag); ++f) {
        EWadFault back;
        ASSERT_TRUE(WadFault_FromName(WadFault_Name(static_cast<EWadFault>(f)), back));
        EXPECT_EQ(static_cast<int>(back), f);
    }
    EWadFault unused;
    EXPECT_FALSE(WadFault_FromName("form-size", unused));

    WadImage img = GoodFile(17);
    EXPECT_THROW(Wad_Malform(img, EWadFault::ChunkPastEnd, "ROOM"), std::runtime_error);      // no such chunk
    EXPECT_THROW(Wad_Malform(img, EWadFault::ListOffsetPastEnd, "GLOB"), std::runtime_error);  // indexes only
}

}  // namespace
