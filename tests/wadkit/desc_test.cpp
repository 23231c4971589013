// The CLI's description files: the sample builds the file it describes, and
// bad descriptions are refused with the line at fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "wad_desc.h"
#include "wad_reader.h"

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Built {
    WadImage game, side;
    bool hasSide = false;
};

Built BuildText(const std::string& text, const std::string& base = WADKIT_SAMPLE_DIR) {
    WadDescription desc;
    std::string error;
    Built b;
    EXPECT_TRUE(WadDesc_Parse(text, base, desc, error)) << error;
    EXPECT_TRUE(WadDesc_Build(desc, b.game, b.side, error)) << error;
    b.hasSide = desc.hasSide;
    return b;
}

TEST(WadDesc, SampleBuildsTheFileItDescribes) {
    const std::string text = ReadText(std::string(WADKIT_SAMPLE_DIR) + "/sample.wadkit");
    ASSERT_FALSE(text.empty());
    Built b = BuildText(text);
    CTestWad r(b.game.bytes);
    auto chunks = r.Walk();
    std::vector<std::string> tags;
    for (const auto& c : chunks) tags.push_back(c.tag);
    EXPECT_EQ(tags, (std::vector<std::string>{"GEN8", "OPTN", "LANG", "SCPT", "GLOB", "ROOM", "CODE", "VARI", "FUNC",
                                              "FEAT", "TAGS", "DAFL", "STRG"}));

    const uint32_t g = r.Find("GEN8").payload;
    EXPECT_EQ(r.U8(g + 1), 17);
    EXPECT_EQ(r.Str(r.U32(g + 40)), "wadkit_sample");
    EXPECT_EQ(r.Str(r.U32(g + 100)), "Wadkit Sample");
    EXPECT_EQ(r.U32(g + 60), 640u);
    EXPECT_EQ(r.List(g + 128), std::vector<uint32_t>{0});
    EXPECT_EQ(r.F32(g + 176), 60.0f);

    const uint32_t o = r.Find("OPTN").payload;
    EXPECT_EQ(r.U64(o + 8), 0x20000010u);
    EXPECT_EQ(r.U32(o + 20), 0x336699u);
    ASSERT_EQ(r.U32(o + 60), 2u);
    EXPECT_EQ(r.Str(r.U32(o + 64)), "@@SleepMargin");
    EXPECT_EQ(r.Str(r.U32(o + 76)), "hello world");

    const uint32_t l = r.Find("LANG").payload;
    EXPECT_EQ(r.U32(l + 4), 2u);
    EXPECT_EQ(r.Str(r.U32(l + 12 + 8 + 16 + 8)), "Beispiel");
    EXPECT_EQ(r.U32(l + 12 + 8 + 16 + 12), 0u);  // "-" is no text

    auto scripts = r.List(r.Find("SCPT").payload);
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[1], 0u);
    EXPECT_EQ(r.U32(scripts[2] + 4), 0x80000001u);

    auto code = r.List(r.Find("CODE").payload);
    ASSERT_EQ(code.size(), 2u);
    EXPECT_EQ(r.Str(r.U32(code[0])), "kvl_GlobalScript_init");
    EXPECT_EQ(r.U32(code[0] + 4), 28u);
    EXPECT_EQ(r.U16(code[0] + 8), 1u);
    EXPECT_EQ(r.U32(code[1] + 4), 0u);
    EXPECT_EQ(r.U16(code[1] + 10), 2u | (4u << 13));
    const uint32_t bytecode = code[0] + 12 + r.U32(code[0] + 12);

    const uint32_t v = r.Find("VARI").payload;
    EXPECT_EQ(r.U32(v), 1u);
    EXPECT_EQ(r.U32(v + 4), 1u);
    EXPECT_EQ(r.Chain(r.U32(v + 28), r.U32(v + 24), 4, 28), (std::vector<uint32_t>{bytecode, bytecode + 8}));
    const uint32_t f = r.Find("FUNC").payload;
    EXPECT_EQ(r.Chain(r.U32(f + 12), r.U32(f + 8), 0, 32), std::vector<uint32_t>{bytecode + 20});

    auto dafl = r.Find("DAFL");
    auto payload = r.Bytes(dafl.payload, dafl.length);
    EXPECT_EQ(std::string(payload.begin(), payload.end()), "payload from a file\n");
    EXPECT_EQ(r.Find("TAGS").length, 0u);
    EXPECT_EQ(r.Find("FEAT").length, 4u);

    ASSERT_TRUE(b.hasSide);
    CTestWad s(b.side.bytes);
    auto side = s.Walk();
    ASSERT_EQ(side.size(), 3u);
    EXPECT_EQ(side[0].tag, "SCPT");
    EXPECT_EQ(s.Str(s.U32(s.U32(side[0].payload + 4))), "x = 1;\nshow_debug_message(x);");
    EXPECT_EQ(side[1].tag, "DBGI");
    EXPECT_EQ(side[2].tag, "INST");
}

// Read back with the test reader: the record's fields, an empty slot, the
// views list and its records, the instances and the creation order.
TEST(WadDesc, RoomDirectiveWritesRecordsWithTheirLists) {
    Built b = BuildText(
        "room rm_a caption=\"Hall\" width=1280 height=720 speed=60 persistent code=3 views=1 version=2 "
        "view=10,20,320,240,0,0,640,480 instance=5,6,7,100001,2 instance=8,9,1,100002,-1,4 order=100002,100001\n"
        "room -\n"
        "room rm_b flags=6\n");
    CTestWad r(b.game.bytes);
    const uint32_t p = r.Find("ROOM").payload;
    const std::vector<uint32_t> rooms = r.List(p);
    ASSERT_EQ(rooms.size(), 3u);
    EXPECT_EQ(rooms[1], 0u);

    const uint32_t a = rooms[0];
    EXPECT_EQ(r.Str(r.U32(a)), "rm_a");
    EXPECT_EQ(r.Str(r.U32(a + 4)), "Hall");
    EXPECT_EQ(r.U32(a + 8), 1280u);
    EXPECT_EQ(r.U32(a + 12), 720u);
    EXPECT_EQ(r.U32(a + 16), 60u);
    EXPECT_EQ(r.U32(a + 20), 1u);
    EXPECT_EQ(r.U32(a + 32), 3u);
    EXPECT_EQ(r.U16(a + 36), 1u);
    EXPECT_EQ(r.U16(a + 38), 2u);
    EXPECT_EQ(r.List(r.U32(a + 40)).size(), 0u);
    EXPECT_EQ(r.List(r.U32(a + 52)).size(), 0u);
    EXPECT_EQ(r.List(r.U32(a + 92)).size(), 0u);
    EXPECT_EQ(r.List(r.U32(a + 96)).size(), 0u);

    const std::vector<uint32_t> views = r.List(r.U32(a + 44));
    ASSERT_EQ(views.size(), 1u);
    const uint32_t expected[14] = {1, 10, 20, 320, 240, 0, 0, 640, 480, 32, 32, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    for (uint32_t i = 0; i < 14; ++i) EXPECT_EQ(r.U32(views[0] + 4 * i), expected[i]) << "view word " << i;

    const std::vector<uint32_t> instances = r.List(r.U32(a + 48));
    ASSERT_EQ(instances.size(), 2u);
    EXPECT_EQ(r.U32(instances[0] + 8), 7u);
    EXPECT_EQ(r.U32(instances[0] + 12), 100001u);
    EXPECT_EQ(r.U32(instances[0] + 16), 2u);
    EXPECT_EQ(r.U32(instances[0] + 44), 0xFFFFFFFFu);
    EXPECT_EQ(r.F32(instances[0] + 20), 1.0f);
    EXPECT_EQ(r.U32(instances[1]), 8u);
    EXPECT_EQ(r.U32(instances[1] + 44), 4u);
    EXPECT_EQ(r.List(r.U32(a + 56)), (std::vector<uint32_t>{100002, 100001}));

    const uint32_t c = rooms[2];
    EXPECT_EQ(r.Str(r.U32(c)), "rm_b");
    EXPECT_EQ(r.U32(c + 4), 0u);  // no caption
    EXPECT_EQ(r.U32(c + 8), 640u);
    EXPECT_EQ(r.U32(c + 32), 0xFFFFFFFFu);
    EXPECT_EQ(r.U16(c + 36), 6u);
    EXPECT_EQ(r.U16(c + 38), 4u);
    EXPECT_EQ(r.List(r.U32(c + 44)).size(), 0u);
}

TEST(WadDesc, TimelineDirectiveWritesMomentsInTheOrderGiven) {
    Built b = BuildText("timeline -\ntimeline tl_a moment=30,4 moment=10,-1 moment=30,7\ntimeline tl_b\n");
    CTestWad r(b.game.bytes);
    const std::vector<uint32_t> slots = r.List(r.Find("TMLN").payload);
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_EQ(slots[0], 0u);
    const uint32_t a = slots[1];
    EXPECT_EQ(r.Str(r.U32(a)), "tl_a");
    ASSERT_EQ(r.U32(a + 4), 3u);
    const uint32_t steps[] = {30, 10, 30}, codes[] = {4, 0xFFFFFFFF, 7};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.U32(a + 8 + 8 * i), steps[i]);
        const uint32_t handler = r.U32(a + 12 + 8 * i);
        EXPECT_EQ(r.U32(handler), 0u);
        EXPECT_EQ(r.U32(handler + 4), 1u);
        EXPECT_EQ(r.U32(r.U32(handler + 8) + 32), codes[i]);
    }
    EXPECT_EQ(r.Str(r.U32(slots[2])), "tl_b");
    EXPECT_EQ(r.U32(slots[2] + 4), 0u);
}

// Objects by name (parents, collision subtypes, room instances), flags, the
// physics block of the header's version and handlers grouped by type.
TEST(WadDesc, ObjectDirectiveWritesRecordsAndHandlers) {
    Built b = BuildText(
        "header version=8 rooms=0\n"
        "room rm instance=4,5,obj_wall,100001\n"
        "object obj_base solid depth=-3 event=step,0,kvl_a event=collision,obj_wall,-1 event=3,2,7\n"
        "object -\n"
        "object obj_wall parent=obj_base sprite=0x80000002 visible=0 managed physics friction=0.5 point=1,2 "
        "point=3,4 event=create,0,kvl_b\n"
        "code kvl_a\ncode kvl_b\n");
    CTestWad r(b.game.bytes);
    EXPECT_EQ(r.U32(r.List(r.U32(r.List(r.Find("ROOM").payload)[0] + 48))[0] + 8), 2u);  // obj_wall
    const std::vector<uint32_t> objects = r.List(r.Find("OBJT").payload);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[1], 0u);

    const uint32_t base = objects[0], wall = objects[2];
    EXPECT_EQ(r.Str(r.U32(base)), "obj_base");
    EXPECT_EQ(r.U32(base + 4), 0xFFFFFFFFu);
    EXPECT_EQ(r.U32(base + 8), 1u);   // visible
    EXPECT_EQ(r.U32(base + 16), 1u);  // solid
    EXPECT_EQ(r.U32(base + 20), uint32_t(-3));
    EXPECT_EQ(r.U32(base + 28), 0xFFFFFFFFu);
    EXPECT_EQ(r.U32(base + 36), 0u);  // no physics
    EXPECT_EQ(r.U32(base + 68), 0u);  // no points: the table follows the 72 bytes of format 8
    const uint32_t table = base + 72;
    ASSERT_EQ(r.U32(table), 15u);
    const std::vector<uint32_t> step = r.List(r.U32(table + 4 + 4 * 3));
    ASSERT_EQ(step.size(), 2u);
    EXPECT_EQ(r.U32(step[0]), 0u);
    EXPECT_EQ(r.U32(step[0] + 4), 1u);
    EXPECT_EQ(r.U32(r.U32(step[0] + 8) + 32), 0u);  // kvl_a
    EXPECT_EQ(r.U32(step[1]), 2u);
    EXPECT_EQ(r.U32(r.U32(step[1] + 8) + 32), 7u);
    const std::vector<uint32_t> collision = r.List(r.U32(table + 4 + 4 * 4));
    ASSERT_EQ(collision.size(), 1u);
    EXPECT_EQ(r.U32(collision[0]), 2u);  // obj_wall
    EXPECT_EQ(r.U32(r.U32(collision[0] + 8) + 32), 0xFFFFFFFFu);
    EXPECT_TRUE(r.List(r.U32(table + 4)).empty());

    EXPECT_EQ(r.U32(wall + 4), 0x80000002u);
    EXPECT_EQ(r.U32(wall + 8), 0u);
    EXPECT_EQ(r.U32(wall + 12), 1u);  // managed
    EXPECT_EQ(r.U32(wall + 28), 0u);  // parent obj_base
    EXPECT_EQ(r.U32(wall + 36), 1u);
    ASSERT_EQ(r.U32(wall + 68), 2u);
    EXPECT_EQ(r.F32(wall + 72), 1.0f);  // points at once: no friction before format 9
    EXPECT_EQ(r.F32(wall + 84), 4.0f);
    const std::vector<uint32_t> create = r.List(r.U32(wall + 88 + 4));
    ASSERT_EQ(create.size(), 1u);
    EXPECT_EQ(r.U32(r.U32(create[0] + 8) + 32), 1u);  // kvl_b
}

// Every directive that takes a code index takes a code entry's name instead,
// before or after the entry: the file is the one the numbers give.
// Entries after the list: name, kind, closed, precision, count, points.
TEST(WadDesc, PathDirectiveWritesEntriesAndEmptySlots) {
    Built b = BuildText(
        "path pth_a smooth closed precision=2 point=0,0 point=12.5,-3,50\n"
        "path -\n"
        "path pth_b kind=7\n");
    CTestWad r(b.game.bytes);
    const std::vector<uint32_t> paths = r.List(r.Find("PATH").payload);
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[1], 0u);

    const uint32_t a = paths[0];
    EXPECT_EQ(r.Str(r.U32(a)), "pth_a");
    EXPECT_EQ(r.U32(a + 4), 1u);
    EXPECT_EQ(r.U32(a + 8), 1u);
    EXPECT_EQ(r.U32(a + 12), 2u);
    ASSERT_EQ(r.U32(a + 16), 2u);
    const float points[6] = {0, 0, 100, 12.5f, -3, 50};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(r.F32(a + 20 + 4 * i), points[i]) << "point word " << i;

    const uint32_t p = paths[2];
    EXPECT_EQ(r.Str(r.U32(p)), "pth_b");
    EXPECT_EQ(r.U32(p + 4), 7u);
    EXPECT_EQ(r.U32(p + 8), 0u);
    EXPECT_EQ(r.U32(p + 12), 4u);
    EXPECT_EQ(r.U32(p + 16), 0u);
}

TEST(WadDesc, CodeEntryNamesAreTheirIndexes) {
    const std::string entries =
        "code kvl_GlobalScript_a\n"
        "code kvl_Script_b\n"
        "code kvl_RoomCC_r_0_Create\n";
    const std::string uses =
        "script b {1} constructor\n"
        "glob {1} {0}\n"
        "room r code={2} instance=1,2,3,100001,{1},{0} instance=4,5,6,100002,{2}\n"
        "debug_source {1} \"b();\"\n"
        "debug_lines {2} 0:0\n";
    // "{i}" becomes values[i].
    auto fill = [](const std::string& text, const std::vector<std::string>& values) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '{' && i + 2 < text.size() && text[i + 2] == '}') {
                out += values.at(size_t(text[i + 1] - '0'));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    const Built numbers = BuildText(entries + fill(uses, {"0", "1", "2"}));
    const Built names =
        BuildText(fill(uses, {"kvl_GlobalScript_a", "kvl_Script_b", "kvl_RoomCC_r_0_Create"}) + entries);
    const Built before =
        BuildText(entries + fill(uses, {"kvl_GlobalScript_a", "kvl_Script_b", "kvl_RoomCC_r_0_Create"}));
    CTestWad r(before.game.bytes);
    EXPECT_EQ(r.List(r.Find("GLOB").payload), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(before.game.bytes, numbers.game.bytes);
    EXPECT_EQ(before.side.bytes, numbers.side.bytes);
    // Declared after their uses, the entries are mentioned later: CODE moves
    // behind ROOM, everything else is the same.
    CTestWad n(names.game.bytes);
    EXPECT_EQ(n.List(n.Find("GLOB").payload), (std::vector<uint32_t>{1, 0}));
    const uint32_t room = n.List(n.Find("ROOM").payload)[0];
    EXPECT_EQ(n.U32(room + 32), 2u);
    const std::vector<uint32_t> instances = n.List(n.U32(room + 48));
    ASSERT_EQ(instances.size(), 2u);
    EXPECT_EQ(n.U32(instances[0] + 16), 1u);
    EXPECT_EQ(n.U32(instances[0] + 44), 0u);
    EXPECT_EQ(n.U32(instances[1] + 16), 2u);
    EXPECT_EQ(n.U32(instances[1] + 44), 0xFFFFFFFFu);
    EXPECT_EQ(n.U32(n.List(n.Find("SCPT").payload)[0] + 4), 0x80000001u);
    EXPECT_EQ(names.side.bytes, numbers.side.bytes);
}

// Assembly in a description: the entry's bytecode, its strings in STRG, its
// variables and functions in the VARI and FUNC chains beside the
// description's own; a blob shared by entries; the older numbering.
TEST(WadDesc, AssemblyBlocksBecomeBytecodeWithTheirReferences) {
    const Built b = BuildText(
        "header version=17 rooms=0\n"
        "var hp kind=-1\n"
        "code kvl_GlobalScript_a locals=1 asm\n"
        "        push.s \"hi\"          ; a string of the data file\n"
        "        conv.s.v\n"
        "        call show_debug_message 1\n"
        "        popz.v\n"
        "        push.v self.hp\n"
        "        pop.v.v self.hp\n"
        "end\n"
        "asm shared\n"
        "        exit.i\n"
        "f:      exit.i\n"
        "  end  # closes the block as well\n"
        "code kvl_Script_f blob=shared start=4\n"
        "code kvl_Script_g blob=shared\n");
    CTestWad r(b.game.bytes);
    const std::vector<uint32_t> entries = r.List(r.Find("CODE").payload);
    ASSERT_EQ(entries.size(), 3u);
    // {name, length, locals, args, bytecode offset from this field, start}
    auto code = [&](size_t i) { return entries[i] + 12 + r.U32(entries[i] + 12); };
    EXPECT_EQ(r.Str(r.U32(entries[0])), "kvl_GlobalScript_a");
    EXPECT_EQ(r.U32(entries[0] + 4), 40u);
    EXPECT_EQ(r.U16(entries[0] + 8), 1u);
    EXPECT_EQ(r.U32(code(0)), 0xC0060000u);
    const std::vector<uint32_t> strings = r.List(r.Find("STRG").payload);
    ASSERT_LT(r.U32(code(0) + 4), strings.size());
    EXPECT_EQ(r.Str(strings[r.U32(code(0) + 4)] + 4), "hi");
    EXPECT_EQ(code(1), code(2));
    EXPECT_EQ(r.U32(entries[1] + 16), 4u);
    EXPECT_EQ(r.U32(code(1)), 0x9D020000u);

    // VARI: {3 counts}, then {name, kind, id, count, first}: one record for
    // hp, holding the var line and both references.
    const CTestWad::Chunk vari = r.Find("VARI");
    ASSERT_EQ(vari.length, 12u + 20u);
    EXPECT_EQ(r.Str(r.U32(vari.payload + 12)), "hp");
    EXPECT_EQ(r.U32(vari.payload + 24), 2u);
    EXPECT_EQ(r.Chain(r.U32(vari.payload + 28), 2, 4, 28), (std::vector<uint32_t>{code(0) + 24, code(0) + 32}));
    // FUNC: {count, then name, count, first}; the occurrence is the operand.
    const CTestWad::Chunk func = r.Find("FUNC");
    EXPECT_EQ(r.U32(func.payload), 1u);
    EXPECT_EQ(r.Str(r.U32(func.payload + 4)), "show_debug_message");
    EXPECT_EQ(r.U32(func.payload + 12), code(0) + 16);

    // Below version 15 the opcodes are the older ones; assembly that refers
    // to nothing adds no VARI or FUNC chunk.
    const Built old = BuildText("version 14\ncode a asm\n  conv.i.v\nend\n");
    CTestWad o(old.game.bytes);
    for (const CTestWad::Chunk& c : o.Walk()) EXPECT_TRUE(c.tag != "VARI" && c.tag != "FUNC") << c.tag;
    const uint32_t entry = o.List(o.Find("CODE").payload)[0];
    EXPECT_EQ(o.U32(entry + 8), 0x03520000u);
}

// A folder of description files for the include tests, removed afterwards.
class WadDescFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("wadkit_include_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Write(const std::string& name, const std::string& text) {
        const std::filesystem::path path = dir_ / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    std::string Dir(const std::string& sub = "") const { return (dir_ / sub).string(); }

    std::filesystem::path dir_;
};

// An included file's lines stand in place of the include; relative names
// (further includes, raw chunk files) are relative to the file that names
// them, then to the include folders.
TEST_F(WadDescFiles, IncludedLinesStandInPlace) {
    Write("parts/codes.wadkit", "code kvl_GlobalScript_a\ninclude more.wadkit\nchunk DAFL file payload.txt\n");
    Write("parts/more.wadkit", "code kvl_Script_b\n");
    Write("parts/payload.txt", "beside the included file");
    Write("generated/late.wadkit", "code kvl_Script_c\n");
    WadDescOptions options;
    options.includeDirs = {Dir("nothing_here"), Dir("generated")};
    WadDescription desc;
    std::string error;
    ASSERT_TRUE(WadDesc_Parse("header version=17\ninclude parts/codes.wadkit\ninclude late.wadkit\nglob kvl_Script_c\n",
                              Dir(), desc, error, options))
        << error;
    Built b;
    ASSERT_TRUE(WadDesc_Build(desc, b.game, b.side, error)) << error;
    CTestWad r(b.game.bytes);
    std::vector<std::string> tags;
    for (const auto& c : r.Walk()) tags.push_back(c.tag);
    EXPECT_EQ(tags, (std::vector<std::string>{"GEN8", "CODE", "DAFL", "GLOB", "STRG"}));
    const std::vector<uint32_t> code = r.List(r.Find("CODE").payload);
    ASSERT_EQ(code.size(), 3u);
    EXPECT_EQ(r.Str(r.U32(code[1])), "kvl_Script_b");
    EXPECT_EQ(r.List(r.Find("GLOB").payload), std::vector<uint32_t>{2});
    auto dafl = r.Find("DAFL");
    auto payload = r.Bytes(dafl.payload, dafl.length);
    EXPECT_EQ(std::string(payload.begin(), payload.end()), "beside the included file");
}

TEST_F(WadDescFiles, BadIncludesNameTheFileAndLine) {
    const std::string loop = Write("loop.wadkit", "code a\ninclude loop.wadkit\n");
    const std::string bad = Write("bad.wadkit", "code a\n\nglob b\n");
    const std::string bent = Write("bent.wadkit", "code a\nheader width=wide\n");
    struct Case {
        std::string text, expected;
    };
    const Case cases[] = {
        {"include loop.wadkit", loop + " line 2: \"loop.wadkit\" includes itself"},
        {"\ninclude bent.wadkit", bent + " line 2: \"wide\" is not a number"},
        {"include bad.wadkit", bad + " line 3: no code entry named \"b\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WadDescription desc;
        std::string error;
        EXPECT_FALSE(WadDesc_Parse(c.text, Dir(), desc, error));
        EXPECT_EQ(error, c.expected);
    }
}

// An included file is a source file's bytes under a path beside the data
// file, at any depth; a path that could end anywhere else is refused with its
// line.
TEST_F(WadDescFiles, IncludedFilesStayBesideTheDataFile) {
    Write("src/table.csv", "a,b\n1,2\n");
    WadDescription desc;
    std::string error;
    ASSERT_TRUE(WadDesc_Parse("included_file scripts/table.csv file=src/table.csv\n"
                              "included_file tutorial/en/deep/t.csv file=src/table.csv\n"
                              "included_file top.csv file=src/table.csv\n",
                              Dir(), desc, error))
        << error;
    ASSERT_EQ(desc.besideFiles.size(), 3u);
    const std::vector<uint8_t> bytes = {'a', ',', 'b', '\n', '1', ',', '2', '\n'};
    const char* paths[] = {"scripts/table.csv", "tutorial/en/deep/t.csv", "top.csv"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(desc.besideFiles[i].first, paths[i]);
        EXPECT_EQ(desc.besideFiles[i].second, bytes) << paths[i];
    }
    for (const char* bad : {"../up.csv", "scripts/../../up.csv", "/etc/x.csv", "scripts//x.csv", "scripts/",
                            "./x.csv", "scripts/./x.csv", "\"\""}) {
        SCOPED_TRACE(bad);
        WadDescription d;
        std::string why;
        EXPECT_FALSE(WadDesc_Parse(std::string("\nincluded_file ") + bad + " file=src/table.csv", Dir(), d, why));
        EXPECT_NE(why.find("line 2: included_file takes a relative PATH"), std::string::npos) << why;
    }
    for (const char* bad : {"included_file x.csv", "included_file x.csv src=src/table.csv",
                            "included_file x.csv file=src/none.csv"}) {
        WadDescription d;
        std::string why;
        EXPECT_FALSE(WadDesc_Parse(bad, Dir(), d, why)) << bad;
    }
}

// A sound's file= is read and becomes its data in AUDO, in the default audio
// group (made when the description names none): its kind and length from the
// file's headers, unless given; a streamed sound's file= stays a name; what
// is not a sound file, or a file= that names a block too, is refused with
// its line.
TEST_F(WadDescFiles, SoundsTakeTheirDataFromTheirFiles) {
    const std::vector<uint8_t> wav = Wad_MakeWav(22050, 1, 16, 11025);  // half a second
    Write("beep.wav", std::string(wav.begin(), wav.end()));
    // An Ogg stream's first page (its identification header: 48 kHz) and a
    // last page ending at sample 12000, a quarter of a second.
    std::string ogg = std::string("OggS\0\2", 6) + std::string(20, '\0') + "\x01\x1e\x01vorbis";
    ogg += std::string("\0\0\0\0\x01\x80\xbb\0\0", 9) + std::string(14, '\0');
    ogg += std::string("OggS\0\4\xe0\x2e", 8) + std::string(19, '\0');
    Write("tone.ogg", ogg);
    Write("notes.txt", "not a sound");
    WadDescription desc;
    std::string error;
    ASSERT_TRUE(WadDesc_Parse("sound snd_beep file=beep.wav\n"
                              "sound snd_tone file=tone.ogg gain=0.5\n"
                              "sound snd_music kind=100 file=music.ogg\n"
                              "sound snd_long file=beep.wav kind=103 duration=2\n",
                              Dir(), desc, error))
        << error;
    Built b;
    ASSERT_TRUE(WadDesc_Build(desc, b.game, b.side, error)) << error;
    CTestWad r(b.game.bytes);
    std::vector<std::string> tags;
    for (const auto& c : r.Walk()) tags.push_back(c.tag);
    EXPECT_EQ(tags, (std::vector<std::string>{"SOND", "AGRP", "AUDO", "STRG"}));
    const std::vector<uint32_t> groups = r.List(r.Find("AGRP").payload);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(r.Str(r.U32(groups[0])), "audiogroup_default");
    const std::vector<uint32_t> sounds = r.List(r.Find("SOND").payload);
    const std::vector<uint32_t> blocks = r.List(r.Find("AUDO").payload);
    ASSERT_EQ(sounds.size(), 4u);
    ASSERT_EQ(blocks.size(), 3u);
    const struct {
        const char* name;
        int32_t kind;
        const char* file;
        int32_t index;
        float duration;
    } expected[] = {
        {"snd_beep", 101, "beep.wav", 0, 0.5f},
        {"snd_tone", 102, "tone.ogg", 1, 0.25f},
        {"snd_music", 100, "music.ogg", 0, -1.0f},
        {"snd_long", 103, "beep.wav", 2, 2.0f},
    };
    for (size_t i = 0; i < sounds.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        const uint32_t e = sounds[i];
        EXPECT_EQ(r.Str(r.U32(e)), expected[i].name);
        EXPECT_EQ(int32_t(r.U32(e + 4)), expected[i].kind);
        EXPECT_EQ(r.Str(r.U32(e + 12)), expected[i].file);
        EXPECT_EQ(int32_t(r.U32(e + 28)), 0);  // group
        EXPECT_EQ(int32_t(r.U32(e + 32)), expected[i].index);
        EXPECT_FLOAT_EQ(r.F32(e + 36), expected[i].duration);
    }
    EXPECT_FLOAT_EQ(r.F32(sounds[1] + 20), 0.5f);  // gain
    EXPECT_EQ(r.U32(blocks[0]), wav.size());
    EXPECT_EQ(r.Bytes(blocks[0] + 4, wav.size()), wav);
    EXPECT_EQ(r.U32(blocks[1]), ogg.size());

    // An audio_group line, before or after, is the only group.
    for (const char* text : {"audio_group sfx\nsound s file=beep.wav", "sound s file=beep.wav\naudio_group sfx"}) {
        SCOPED_TRACE(text);
        WadDescription d;
        ASSERT_TRUE(WadDesc_Parse(text, Dir(), d, error)) << error;
        Built g;
        ASSERT_TRUE(WadDesc_Build(d, g.game, g.side, error)) << error;
        CTestWad gr(g.game.bytes);
        const std::vector<uint32_t> only = gr.List(gr.Find("AGRP").payload);
        ASSERT_EQ(only.size(), 1u);
        EXPECT_EQ(gr.Str(gr.U32(only[0])), "sfx");
    }

    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"\nsound s file=notes.txt", "line 2: \"notes.txt\" is neither a WAV nor an Ogg Vorbis file"},
        {"sound s file=beep.wav index=0", "line 1: a sound with file= takes its data from the file"},
        {"sound s group=1 file=beep.wav", "line 1: a sound with file= takes its data from the file"},
        {"sound s file=missing.wav", "cannot read"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        WadDescription d;
        std::string why;
        EXPECT_FALSE(WadDesc_Parse(c.text, Dir(), d, why));
        EXPECT_NE(why.find(c.error), std::string::npos) << why;
    }
}

// The asset header: one constant per named asset by kind, empty slots
// counted; names it cannot write are refused with their line.
TEST(WadDesc, AssetHeaderNamesEveryAsset) {
    WadDescription desc;
    std::string error, text;
    ASSERT_TRUE(
        WadDesc_Parse("room rm_title\nroom -\ncode c\nscript -\nscript scr_move c\nroom rm_play\nshader -\nshader sh_glow\n",
                      "", desc, error))
        << error;
    ASSERT_TRUE(WadDesc_AssetHeader(desc, "game.wadkit", text, error)) << error;
    EXPECT_EQ(text,
              "// Generated by wadkit from game.wadkit: the index of each named asset.\n"
              "// Do not edit; change the description instead.\n"
              "#pragma once\n"
              "#include <cstdint>\n"
              "\nnamespace assets {\n"
              "\n// rooms\n"
              "constexpr int32_t rm_title = 0;\n"
              "constexpr int32_t rm_play = 2;\n"
              "\n// scripts\n"
              "constexpr int32_t scr_move = 1;\n"
              "\n// shaders\n"
              "constexpr int32_t sh_glow = 1;\n"
              "\n}  // namespace assets\n"
              "using namespace assets;\n");

    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"room \"rm title\"", "line 1: room name \"rm title\" is not a C++ identifier"},
        {"code c\nscript 2d c", "line 2: script name \"2d\" is not a C++ identifier"},
        {"room twice\ncode c\nscript twice c", "line 3: script name \"twice\" is already the name of a room (line 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WadDescription bad;
        ASSERT_TRUE(WadDesc_Parse(c.text, "", bad, error)) << error;
        EXPECT_FALSE(WadDesc_AssetHeader(bad, "game.wadkit", text, error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

TEST(WadDesc, QuotingVersionsAndFaults) {
    Built b = BuildText(
        "version 14\n"
        "header version=14 project=\"a b=c\" config=- rooms=2,1\n"
        "constant \"tab\\there\" \"q\\\"\\x41\"  # trailing comment\n"
        "fault form-size-minus-one\n"
        "fault unknown-tag KVXX\n");
    CTestWad r(b.game.bytes);
    EXPECT_FALSE(b.hasSide);
    EXPECT_EQ(r.U32(4), b.game.bytes.size() - 8 - 1);  // still one short after the appended chunk
    const uint32_t g = 16;  // first chunk's payload
    EXPECT_EQ(r.U8(g + 1), 14);
    EXPECT_EQ(r.Str(r.U32(g + 40)), "a b=c");
    EXPECT_EQ(r.U32(g + 8), 0u);
    EXPECT_EQ(r.List(g + 128), (std::vector<uint32_t>{2, 1}));
    const uint32_t o = b.game.Find("OPTN")->payload;
    EXPECT_EQ(r.Str(r.U32(o + 64)), "tab\there");
    EXPECT_EQ(r.Str(r.U32(o + 68)), "q\"A");
    EXPECT_EQ(Wad_TagText(r.U32(b.game.bytes.size() - 12)), "KVXX");
}

TEST(WadDesc, BadDescriptionsNameTheLine) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"frobnicate 1", "line 1: unknown directive \"frobnicate\""},
        {"\nheader version=300", "line 2: \"300\" is out of range"},
        {"header width=12px", "\"12px\" is not a number"},
        {"header colour=1", "unknown header key \"colour\""},
        {"constant a", "usage: constant NAME VALUE"},
        {"lang_entries a b\nlanguage en en x", "line 2: a language needs one text per"},
        {"script s 0 ctor", "usage: script NAME CODEINDEX [constructor]"},
        {"blob b 0a0", "odd number of digits"},
        {"blob b zz", "\"zz\" is not hex"},
        {"code c blob=nowhere", "line 1: no blob named \"nowhere\""},
        {"var v at=main", "is not BLOB:OFFSET"},
        {"chunk GEN 00", "not four characters"},
        {"chunk ABCD base64 00", "must be hex, file or empty"},
        {"chunk ABCD file does/not/exist", "cannot read"},
        {"fault overflow", "unknown fault \"overflow\""},
        {"constant \"open", "unterminated quoted text"},
        {"version 15\nheader version=17", "version and header version differ"},
        {"header\nheader", "line 2: a second header"},
        {"debug_lines 0 5", "is not OFFSET:POSITION"},
        {"room", "usage: room NAME"},
        {"room r big", "usage: room NAME"},
        {"room r depth=3", "unknown room key \"depth\""},
        {"room r view=0,0,320,240", "view takes X,Y,W,H,PX,PY,PW,PH"},
        {"room r instance=1,2,3", "instance takes X,Y,OBJECT,ID"},
        {"timeline", "usage: timeline NAME"},
        {"timeline t step=3", "usage: timeline NAME"},
        {"timeline t moment=3", "moment takes STEP,CODE"},
        {"timeline t moment=3,1,2", "moment takes STEP,CODE"},
        {"room r views=2", "\"2\" is out of range"},
        {"path", "usage: path NAME"},
        {"path p curvy", "usage: path NAME"},
        {"path p speed=3", "unknown path key \"speed\""},
        {"path p point=1", "point takes X,Y[,SPEED]"},
        {"path p point=1,2,3,4", "point takes X,Y[,SPEED]"},
        {"path p point=1,two", "\"two\" is not a number"},
        {"path p precision=-1", "\"-1\" is out of range"},
        {"code a\nglob a nowhere", "line 2: no code entry named \"nowhere\""},
        {"code a\nroom r instance=1,2,3,100001,a,b", "line 2: no code entry named \"b\""},
        {"code a\ncode a\nscript s a", "line 3: more than one code entry is named \"a\""},
        {"glob 0x", "\"0x\" is not a number"},
        {"include", "usage: include PATH"},
        {"\ninclude nowhere.wadkit", "line 2: cannot find included file \"nowhere.wadkit\""},
        {"code a asm\n  exit.i", "line 1: the assembly of \"a\" has no \"end\" line"},
        {"code a asm\n  exit.i\n  frob\nend", "line 3: unknown instruction \"frob\""},
        {"code a asm\n  b nowhere\nend", "line 2: unknown label \"nowhere\""},
        {"code a blob=b asm\nend", "line 1: code with asm takes no blob"},
        {"code a asm x=1\nend", "line 1: code takes key=value options after the name, and asm last"},
        {"blob a 00000000\ncode a asm\nend", "line 2: blob \"a\" is given both as hex and as assembly"},
        {"asm a\nend\nasm a\nend", "line 3: blob \"a\" is already given as assembly"},
        {"asm", "usage: asm NAME"},
        {"object", "usage: object NAME"},
        {"object o shiny", "usage: object NAME"},
        {"object o colour=3", "unknown object key \"colour\""},
        {"object o event=3,0", "event takes TYPE,SUBTYPE,CODE"},
        {"object o event=jump,0,-1", "\"jump\" is not a number"},
        {"object o point=1", "point takes X,Y"},
        {"object o solid=2", "\"2\" is out of range"},
        {"object o\nobject p parent=q", "line 2: no object named \"q\""},
        {"object o\nobject o\nroom r instance=0,0,o,100001", "line 3: more than one object is named \"o\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WadDescription desc;
        std::string error;
        EXPECT_FALSE(WadDesc_Parse(c.text, WADKIT_SAMPLE_DIR, desc, error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }

    // Refused when built: the occurrence's operand word is outside its blob.
    WadDescription desc;
    std::string error;
    ASSERT_TRUE(WadDesc_Parse("blob b 0xC005FFFF\ncode c blob=b\nvar v at=b:0\n", "", desc, error)) << error;
    WadImage game, side;
    EXPECT_FALSE(WadDesc_Build(desc, game, side, error));
    EXPECT_NE(error.find("occurrence"), std::string::npos) << error;
}

}  // namespace
