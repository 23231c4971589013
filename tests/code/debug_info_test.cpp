// Debug information: the side file's line tables and source texts read with
// bounds, a bytecode offset mapped to its source line and file through the
// "#line" directives, the text of a line, and the bytecode listing.
#include "runner/code/debug_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "runner/base/console.h"
#include "runner/code/code.h"
#include "runner/data/wad.h"

namespace {

// A ".zzdebug" image: the container, DBGI with one line table per code
// index, SCPT with one source text per code index, and what a case breaks.
struct SideSpec {
    std::vector<std::string> sources;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> tables;
    bool emptyChunk = false;    // a chunk of size 0 before the others
    bool unknownChunk = false;  // a chunk of a tag the reader does not know
    bool wrongSize = false;     // the container's size word one too large
    // The SCPT entry of this code index is 0, and the container's tag (any
    // value is accepted) is the offset of the last text.
    int zeroScript = -1;
    int tableOffsetPast = -1;   // this line table's offset lies past the end
    int tableWordsPast = -1;    // this line table's word count runs past the end
};

struct Bytes {
    std::vector<uint8_t> b;
    size_t Put(uint32_t v) {
        const size_t at = b.size();
        b.resize(at + 4);
        std::memcpy(b.data() + at, &v, 4);
        return at;
    }
    void Patch(size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
    uint32_t Here() const { return static_cast<uint32_t>(b.size()); }
    void Tag(const char* t) { Put(static_cast<uint32_t>(t[0]) | t[1] << 8 | t[2] << 16 | static_cast<uint32_t>(t[3]) << 24); }
};

std::vector<uint8_t> MakeSideFile(const SideSpec& spec) {
    Bytes f;
    f.Tag("KDBG");
    const size_t total = f.Put(0);
    auto chunk = [&](const char* tag) {
        f.Tag(tag);
        return f.Put(0);
    };
    auto close = [&](size_t sizeAt) { f.Patch(sizeAt, f.Here() - static_cast<uint32_t>(sizeAt) - 4); };
    if (spec.emptyChunk) close(chunk("INST"));
    if (spec.unknownChunk) {
        const size_t at = chunk("ABCD");
        f.Put(0xDEADBEEF);
        close(at);
    }
    size_t at = chunk("DBGI");
    f.Put(static_cast<uint32_t>(spec.tables.size()));
    for (size_t i = 0; i < spec.tables.size(); ++i) f.Put(static_cast<uint32_t>(i));
    f.Put(static_cast<uint32_t>(spec.tables.size()));
    std::vector<size_t> offsets;
    for (size_t i = 0; i < spec.tables.size(); ++i) offsets.push_back(f.Put(0));
    for (size_t i = 0; i < spec.tables.size(); ++i) {
        f.Patch(offsets[i], static_cast<int>(i) == spec.tableOffsetPast ? 0x7FFFFF00u : f.Here());
        f.Put(static_cast<int>(i) == spec.tableWordsPast ? 0x40000000u : static_cast<uint32_t>(2 * spec.tables[i].size()));
        for (const auto& [offset, position] : spec.tables[i]) {
            f.Put(offset);
            f.Put(position);
        }
    }
    close(at);
    at = chunk("SCPT");
    f.Put(static_cast<uint32_t>(spec.sources.size()));
    std::vector<size_t> entries, records;
    uint32_t lastText = 0;
    for (size_t i = 0; i < spec.sources.size(); ++i) entries.push_back(f.Put(0));
    for (size_t i = 0; i < spec.sources.size(); ++i) {
        if (static_cast<int>(i) != spec.zeroScript) f.Patch(entries[i], f.Here());
        records.push_back(f.Put(0));
    }
    for (size_t i = 0; i < spec.sources.size(); ++i) {
        f.Patch(records[i], lastText = f.Here());
        f.b.insert(f.b.end(), spec.sources[i].begin(), spec.sources[i].end());
        f.b.push_back(0);
    }
    while (f.b.size() % 4) f.b.push_back(0);
    close(at);
    f.Patch(total, f.Here() - 8 + (spec.wrongSize ? 1 : 0));
    if (spec.zeroScript >= 0) f.Patch(0, lastText);
    return f.b;
}

// What a line of a code entry maps to, as the interpreter asks.
struct Mapped {
    int32_t line = -1;
    std::string file;
    std::string text;
};

class DebugInfoTest : public ::testing::Test {
protected:
    void TearDown() override {
        Wad_FreeSideFile();
        DebugInfo_FreeLineMaps();
    }
    void Load(const SideSpec& spec) {
        const std::vector<uint8_t> bytes = MakeSideFile(spec);
        const std::string path = ::testing::TempDir() + "debug_info_test.zzdebug";
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        Wad_ReadSideFile(path.c_str());
        std::remove(path.c_str());
    }
    // Null text: the code entry gets no source or no line table.
    bool Map(int32_t code, uint32_t offset, Mapped* m) {
        const char* source = DebugSideFile_GetSource(code);
        uint32_t words = 0;
        const uint8_t* lines = DebugSideFile_GetLineTable(code, &words);
        if (!source || !lines) return false;
        VMBuffer table;
        table.code = lines;
        table.size = static_cast<int32_t>(words * 4);
        DebugLineEntry entry;
        const bool found = DebugInfo_FindLineEntry(&table, offset, &entry);
        m->line = DebugInfo_MapSourceLine(found ? &entry : nullptr, source, &m->file);
        m->text = DebugInfo_SourceLineText(found ? &entry : nullptr, source);
        return true;
    }
};

// Line 2 holds multibyte text, so that positions count code points, not bytes.
const char* const kSource = "a = 1;\nb = \"\xc3\xa9\xe2\x82\xac\";\n#line other.kvl 40\nc = 3;\nd = 4;";

SideSpec GoodSpec() {
    SideSpec s;
    s.sources = {kSource, "x = 1;\ny = 2;"};
    // Offsets 0, 8, 16, 24, 32 at the start of lines 1 to 5 (in code points:
    // 0, 7, 17, 36, 43; the text has 49), 40 past its end.
    s.tables = {{{0, 0}, {8, 7}, {16, 17}, {24, 36}, {32, 43}, {40, 60}}, {{4, 0}, {12, 9}}};
    return s;
}

TEST_F(DebugInfoTest, SideFilesMapOffsetsToLinesAndFiles) {
    struct Case {
        const char* what;
        SideSpec spec;
        int32_t code;
        uint32_t offset;
        bool loads;  // the code entry has a source and a line table
        int32_t line;
        const char* file;
        const char* text;
    };
    SideSpec empty = GoodSpec(), unknown = GoodSpec(), wrong = GoodSpec(), zero = GoodSpec(), past = GoodSpec(),
             words = GoodSpec();
    empty.emptyChunk = true;
    unknown.unknownChunk = true;
    wrong.wrongSize = true;
    zero.zeroScript = 0;
    past.tableOffsetPast = 0;
    words.tableWordsPast = 0;
    const Case cases[] = {
        {"first line", GoodSpec(), 0, 0, true, 1, "", "a = 1;"},
        {"an offset inside the first line's range", GoodSpec(), 0, 7, true, 1, "", "a = 1;"},
        {"multibyte text", GoodSpec(), 0, 8, true, 2, "", "b = \"\xc3\xa9\xe2\x82\xac\";"},
        {"the directive's own line", GoodSpec(), 0, 16, true, 40, "other.kvl", "#line other.kvl 40"},
        {"the line after it", GoodSpec(), 0, 24, true, 41, "other.kvl", "c = 3;"},
        {"a position past the end", GoodSpec(), 0, 40, true, -1, "", "d = 4;"},
        {"before the first entry", GoodSpec(), 1, 0, true, -1, "", "<unknown source line>"},
        {"the second code entry", GoodSpec(), 1, 12, true, 2, "", "y = 2;"},
        {"a code index outside the tables", GoodSpec(), 2, 0, false, 0, "", ""},
        {"a size-0 chunk", empty, 0, 24, true, 41, "other.kvl", "c = 3;"},
        {"an unknown chunk", unknown, 0, 8, true, 2, "", "b = \"\xc3\xa9\xe2\x82\xac\";"},
        {"a wrong total size", wrong, 0, 0, false, 0, "", ""},
        {"an SCPT entry of offset 0", zero, 0, 0, false, 0, "", ""},
        {"a line table past the end", past, 0, 0, false, 0, "", ""},
        {"a word count past the end", words, 0, 0, false, 0, "", ""},
    };
    for (const Case& c : cases) {
        Load(c.spec);
        Mapped m;
        ASSERT_EQ(Map(c.code, c.offset, &m), c.loads) << c.what;
        if (!c.loads) continue;
        EXPECT_EQ(m.line, c.line) << c.what;
        EXPECT_EQ(m.file, c.file) << c.what;
        EXPECT_EQ(m.text, c.text) << c.what;
    }
    // The broken entries' neighbours: only the broken one is lost.
    Load(past);
    Mapped m;
    EXPECT_TRUE(Map(1, 12, &m));
    EXPECT_EQ(m.line, 2);
    Load(zero);
    EXPECT_TRUE(Map(1, 12, &m));
}

TEST_F(DebugInfoTest, LineTextsWithoutTheSideFile) {
    const DebugLineEntry start{0, 0};
    EXPECT_EQ(DebugInfo_MapSourceLine(nullptr, kSource, nullptr), -1);
    EXPECT_STREQ(DebugInfo_SourceLineText(nullptr, kSource), "<unknown source line>");
    EXPECT_STREQ(DebugInfo_SourceLineText(&start, nullptr), "<unknown source line>");
    // A text without "#line": every line its own number, no file.
    std::string file = "x";
    const DebugLineEntry third{0, 10};
    EXPECT_EQ(DebugInfo_MapSourceLine(&third, "one\ntwo\nthree\nfour", &file), 3);
    EXPECT_EQ(file, "");
    // A line longer than 255 bytes is cut at whole characters within 255.
    const std::string longLine = "\xc3\xa9" + std::string(300, 'x');
    const char* cut = DebugInfo_SourceLineText(&start, longLine.c_str());
    EXPECT_EQ(std::strlen(cut), 255u);
    EXPECT_EQ(std::string(cut, 2), "\xc3\xa9");
    const std::string multibyte = std::string(254, 'x') + "\xe2\x82\xac";
    EXPECT_EQ(std::strlen(DebugInfo_SourceLineText(&start, multibyte.c_str())), 254u);
    // A directive without a number or a file.
    const DebugLineEntry second{0, 5};
    EXPECT_EQ(DebugInfo_MapSourceLine(&second, "abcd\n#line \nz", &file), 0);
    EXPECT_EQ(DebugInfo_MapSourceLine(&start, "", &file), -1);
    EXPECT_STREQ(DebugInfo_SourceLineText(&start, ""), "");
}

struct Collect : tagIConsole {
    std::vector<std::string> lines;
    int Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        char text[8192];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        lines.emplace_back(text);
        return 0;
    }
};

void Put(std::vector<uint8_t>* code, uint32_t word) {
    const size_t at = code->size();
    code->resize(at + 4);
    std::memcpy(code->data() + at, &word, 4);
}

TEST_F(DebugInfoTest, ListingOfAShortFunction) {
    std::vector<uint8_t> code;
    Put(&code, 0x840F0005);  // push.i 5 (type 15: the 16-bit field)
    Put(&code, 0x07520000);  // conv.i.v
    Put(&code, 0xC0000000);  // push.d 1.5
    const double d = 1.5;
    code.resize(code.size() + 8);
    std::memcpy(code.data() + code.size() - 8, &d, 8);
    Put(&code, 0xC3040000);  // push.b true
    Put(&code, 1);
    Put(&code, 0xB8000002);  // bf two words on
    Put(&code, 0xB6FFFFFE);  // b two words back
    Put(&code, 0xFFFFFFF6);  // isnullish
    Put(&code, 0x9D020000);  // exit.i
    Put(&code, 0x03000000);  // no such opcode
    Put(&code, 0xC0000000);  // push.d whose operand the code cuts short
    Put(&code, 0);
    Collect console;
    DebugInfo_ListCode(&console, code.data(), static_cast<uint32_t>(code.size()));
    const char* const expected[] = {
        "00000000 : 05000f84                 push.i.e  5",
        "00000004 : 00005207                 conv.i.v  ",
        "00000008 : 000000c0000000000000f83f push.d    1.500000",
        "00000014 : 000004c301000000         push.b.b  true",
        "0000001c : 020000b8                 bf        0x00000024",
        "00000020 : feffffb6                 b         0x00000018",
        "00000024 : f6ffffff                 isnullish -10",
        "00000028 : 0000029d                 exit.i    ",
        "0000002c : 00000003                 unknown.d.d",
        "00000030 : 000000c000000000         push.d    <truncated>",
    };
    ASSERT_EQ(console.lines.size(), std::size(expected));
    const std::regex address(R"(^\[[0-9a-f]{8}\] (.*)\n$)");
    for (size_t i = 0; i < console.lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(console.lines[i], m, address)) << console.lines[i];
        EXPECT_EQ(m[1].str(), expected[i]) << i;
    }
    // A word cut short by the end.
    Collect tail;
    const uint8_t two[] = {0x84, 0x00};
    EXPECT_EQ(DebugInfo_ListInstruction(&tail, two, 2, 0), 2u);
    EXPECT_NE(tail.lines[0].find("<truncated>"), std::string::npos);
    // Sizes and suffixes by data type.
    EXPECT_EQ(DebugInfo_TypeSize(0), 8);
    EXPECT_EQ(DebugInfo_TypeSize(3), 8);
    EXPECT_EQ(DebugInfo_TypeSize(6), 4);
    EXPECT_EQ(DebugInfo_TypeSize(7), 0);
    EXPECT_EQ(DebugInfo_TypeSize(0x13), 8);  // low 4 bits
    EXPECT_STREQ(DebugInfo_TypeSuffix(7), ".ds");
    EXPECT_STREQ(DebugInfo_TypeSuffix(15), ".e");
    EXPECT_STREQ(DebugInfo_TypeSuffix(11), "");
    EXPECT_STREQ(DebugInfo_OpcodeName(0xFF, 0xFFFF0000), "break");
    EXPECT_STREQ(DebugInfo_OpcodeName(0xFF, 0xFFFFFFF5), "pushref");
}

}  // namespace
