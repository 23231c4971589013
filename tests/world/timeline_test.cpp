// Timelines: moment order and lookups, the table's indices and names, and the
// TMLN loader on good and hostile chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runner/base/memory.h"
#include "runner/code/code.h"
#include "runner/code/code_runner.h"
#include "runner/code/link_table.h"
#include "runner/data/wad.h"
#include "runner/run/game_load.h"
#include "runner/world/event.h"
#include "runner/world/timeline.h"
#include "support/link_table_builder.h"
#include "support/words.h"
#include "wadkit.h"

namespace {

// The program's compiled code: three entries, so that a loaded moment's
// handler shows which code index its event record names.
void NoCode(ZZObjectBase*, ZZObjectBase*) {}
// The code index of a loaded moment's handler; -1 when it has no code.
int64_t CodeOf(TimeLineEntry e) {
    const CCode* code = reinterpret_cast<const CEvent*>(e)->Code();
    return code ? code->index : -1;
}

class TimeLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The table a load would take over from the program (Wad_Free frees it).
        for (const char* name : {"kvl_Object_a_Other_10", "kvl_Object_a_Other_11", "kvl_Object_a_Other_12"})
            builder_.Code(name, NoCode);
        g_CodeLinkTable = static_cast<CodeLinkTable*>(KV_ALLOC(sizeof(CodeLinkTable), false));
        *g_CodeLinkTable = builder_.Build();
        TimeLine_Init();
        Wad_ResetError();
    }
    void TearDown() override {
        TimeLine_Free();
        CCode_FreeTable();
        Wad_Free();
        Wad_ResetError();
    }

    // Steps and actions of a timeline, in moment order (scripts as -script - 1,
    // loaded events as their code index).
    static std::vector<std::pair<int32_t, int64_t>> Moments(const CTimeLine& t) {
        std::vector<std::pair<int32_t, int64_t>> m;
        for (int32_t i = 0; i < t.GetMomentCount(); ++i) {
            const TimeLineEntry e = t.GetMomentEvent(i);
            m.emplace_back(t.GetMomentTime(i),
                           TimeLine_IsScriptEntry(e) ? -int64_t(TimeLine_EntryScript(e)) - 1 : CodeOf(e));
        }
        return m;
    }
    using M = std::vector<std::pair<int32_t, int64_t>>;
    static int64_t S(int32_t script) { return -int64_t(script) - 1; }

    CLinkTableBuilder builder_;
};

// A TMLN payload at offset 0 of the image; returns the image.
struct Chunk {
    std::vector<uint8_t> bytes;
    uint32_t Here() const { return static_cast<uint32_t>(bytes.size()); }
    void Word(uint32_t w) {
        const auto b = Words({w});
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    uint32_t Text(const char* s) {
        const uint32_t at = Here();
        bytes.insert(bytes.end(), s, s + std::strlen(s) + 1);
        while (bytes.size() % 4) bytes.push_back(0);
        return at;
    }
};

bool Load(const std::vector<uint8_t>& image) {
    Wad_SetImage(image.data(), static_cast<uint32_t>(image.size()));
    return TimeLine_Load(g_Wad.image, g_Wad.size);
}

// Slots: {0, timeline "tl_a" with moments (5, r1), (40, r2)}, {empty},
// {timeline "tl_b" with no moments}. Event records {subtype, action count,
// action offset, 0}: r1's action names code 0, r2's code 1.
struct GoodChunk {
    Chunk c;
    uint32_t slotAt = 4, entryA = 0, entryB = 0, momentsA = 0, r1 = 0, r2 = 0, nameA = 0;
    static constexpr int64_t kCode1 = 0, kCode2 = 1;
    GoodChunk() {
        c.Word(3);
        c.Word(0), c.Word(0), c.Word(0);
        uint32_t actions[2];
        for (uint32_t code : {0u, 1u}) {
            actions[code] = c.Here();
            for (int i = 0; i < 8; ++i) c.Word(0);
            c.Word(code);  // the code index at byte 32
        }
        r1 = c.Here();
        c.Word(0), c.Word(1), c.Word(actions[0]), c.Word(0);
        r2 = c.Here();
        c.Word(0), c.Word(1), c.Word(actions[1]), c.Word(0);
        nameA = c.Text("tl_a");
        const uint32_t nameB = c.Text("tl_b");
        entryA = c.Here();
        c.Word(nameA), c.Word(2);
        momentsA = c.Here();
        c.Word(5), c.Word(r1), c.Word(40), c.Word(r2);
        entryB = c.Here();
        c.Word(nameB), c.Word(0);
        Put32(c.bytes, 4, entryA);
        Put32(c.bytes, 12, entryB);
    }
};

TEST_F(TimeLineTest, AddedTimelinesTakeTheNextIndexWhichIsNeverReused) {
    GoodChunk g;
    ASSERT_TRUE(Load(g.c.bytes)) << Wad_LastError();
    EXPECT_EQ(TimeLine_Number(), 3);
    EXPECT_EQ(TimeLine_Count(), 2);
    EXPECT_EQ(TimeLine_Add(), 3);
    EXPECT_STREQ(TimeLine_GetName(3), "__newtimeline3");
    EXPECT_TRUE(TimeLine_Delete(3));
    EXPECT_FALSE(TimeLine_Exists(3));
    EXPECT_EQ(TimeLine_Number(), 4);
    EXPECT_EQ(TimeLine_Add(), 4);
    EXPECT_STREQ(TimeLine_GetName(4), "__newtimeline4");
    EXPECT_EQ(TimeLine_Count(), 3);

    std::vector<int32_t> ids{99};
    TimeLine_GetIds(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{99, 0, 2, 4}));
    EXPECT_EQ(TimeLine_FindByName("tl_b"), 2);
    EXPECT_EQ(TimeLine_FindByName("__newtimeline4"), 4);
    EXPECT_EQ(TimeLine_FindByName("__newtimeline3"), -1);  // deleted
    EXPECT_EQ(TimeLine_FindByName("TL_B"), -1);
}

TEST_F(TimeLineTest, IndicesWithoutATimelineAreRefusedAlike) {
    GoodChunk g;
    ASSERT_TRUE(Load(g.c.bytes)) << Wad_LastError();
    for (int32_t index : {-1, 1, 3, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(TimeLine_Find(index), nullptr);
        EXPECT_FALSE(TimeLine_Exists(index));
        EXPECT_FALSE(TimeLine_Delete(index));
        EXPECT_STREQ(TimeLine_GetName(index), "<undefined>");
    }
    // A loaded timeline's name lies in the image; deleting the timeline leaves the text alone.
    EXPECT_EQ(TimeLine_GetName(0), reinterpret_cast<const char*>(g_Wad.image + g.nameA));
    EXPECT_TRUE(TimeLine_Delete(0));
    EXPECT_FALSE(TimeLine_Delete(0));
    EXPECT_STREQ(reinterpret_cast<const char*>(g_Wad.image + g.nameA), "tl_a");
}

TEST_F(TimeLineTest, ScriptsAreInsertedInStepOrderOneActionPerStep) {
    CTimeLine* t = TimeLine_Find(TimeLine_Add());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->self, t);
    t->AddScript(30, 3);
    t->AddScript(10, 1);
    t->AddScript(20, 2);
    t->AddScript(-5, 0);
    EXPECT_EQ(Moments(*t), (M{{-5, S(0)}, {10, S(1)}, {20, S(2)}, {30, S(3)}}));
    t->AddScript(20, 7);  // a step that has a moment keeps it
    EXPECT_EQ(Moments(*t), (M{{-5, S(0)}, {10, S(1)}, {20, S(2)}, {30, S(3)}}));
    t->SetMomentScript(20, 7);
    t->SetMomentScript(25, 8);  // no moment there
    EXPECT_EQ(Moments(*t), (M{{-5, S(0)}, {10, S(1)}, {20, S(7)}, {30, S(3)}}));
    EXPECT_EQ(t->FindMoment(20), 2);
    EXPECT_EQ(t->FindMoment(21), -1);
    EXPECT_EQ(t->GetMomentTime(4), 0);
    EXPECT_EQ(t->GetMomentEvent(-1), 0u);
}

TEST_F(TimeLineTest, ClearingAMomentKeepsEachStepWithItsAction) {
    struct Case {
        std::vector<int32_t> steps;
        int32_t clear;
        M after;
    } cases[] = {
        {{10, 20, 30}, 20, {{10, S(10)}, {30, S(30)}}},
        {{10, 20, 30}, 25, {{10, S(10)}, {20, S(20)}, {30, S(30)}}},
        {{10, 20, 30}, 31, {{10, S(10)}, {20, S(20)}, {30, S(30)}}},
        {{10, 20, 30}, 5, {{10, S(10)}, {20, S(20)}, {30, S(30)}}},
        {{10, 20, 30}, 30, {{10, S(10)}, {20, S(20)}}},
        {{10, 20, 30}, 10, {{20, S(20)}, {30, S(30)}}},
        {{10}, 10, {}},
        {{}, 0, {}},
        {{}, 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clear);
        CTimeLine t;
        for (int32_t s : c.steps) t.AddScript(s, s);
        t.ClearMoment(c.clear);
        EXPECT_EQ(Moments(t), c.after);
    }
}

TEST_F(TimeLineTest, PositionLookupsFindTheNeighbouringMoments) {
    CTimeLine t, empty;
    for (int32_t s : {10, 20, 30}) t.AddScript(s, 0);
    struct Case {
        double position;
        int32_t atOrAfter, atOrBefore;
    } cases[] = {
        {10.5, 1, 0}, {31, 3, 2},  {9, 0, -1},  {30, 2, 2},       {10, 0, 0},
        {-1e300, 0, -1}, {1e300, 3, 2}, {19.999, 1, 0}, {20.0001, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(t.FindMomentAtOrAfter(c.position), c.atOrAfter);
        EXPECT_EQ(t.FindMomentAtOrBefore(c.position), c.atOrBefore);
        EXPECT_EQ(empty.FindMomentAtOrAfter(c.position), 0);
        EXPECT_EQ(empty.FindMomentAtOrBefore(c.position), -1);
    }
}

TEST_F(TimeLineTest, LoadedEventsAreDeletedOnceAndScriptsNever) {
    GoodChunk g;
    ASSERT_TRUE(Load(g.c.bytes)) << Wad_LastError();
    CTimeLine* t = TimeLine_Find(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Moments(*t), (M{{5, g.kCode1}, {40, g.kCode2}}));
    EXPECT_EQ(TimeLine_Find(2)->GetMomentCount(), 0);

    // A handler deleted twice, or never, shows in the sanitizer builds.
    t->AddScript(20, 4);
    t->SetMomentScript(5, 9);  // replaces a loaded event
    EXPECT_EQ(Moments(*t), (M{{5, S(9)}, {20, S(4)}, {40, g.kCode2}}));
    t->ClearMoment(20);
    t->ClearMoment(40);
    EXPECT_EQ(Moments(*t), (M{{5, S(9)}}));
    t->Clear();
    EXPECT_EQ(t->GetMomentCount(), 0);
}

// What wadkit writes is what the loader reads: each moment's event record is
// handed to the event owner, and a file with unsorted steps is refused.
TEST_F(TimeLineTest, WrittenTimelinesLoadAsWritten) {
    struct Case {
        std::vector<WadTimelineMoment> moments;
        bool loads;
    } cases[] = {
        {{{-3, 1}, {0, -1}, {12, 2}}, true},
        {{}, true},
        {{{12, 2}, {-3, 1}}, false},
        {{{4, 2}, {4, 1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moments.size());
        CWadWriter w;
        w.AddTimelines({WadTimeline{true, {}, {}}, WadTimeline{false, "tl", c.moments}});
        const WadImage image = w.Build();
        Wad_SetImage(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()));
        const WadChunkInfo* chunk = image.Find("TMLN");
        ASSERT_NE(chunk, nullptr);
        Wad_ResetError();
        ASSERT_EQ(TimeLine_Load(g_Wad.image + chunk->payload, chunk->length), c.loads) << Wad_LastError();
        if (c.loads) {
            EXPECT_FALSE(TimeLine_Exists(0));
            EXPECT_STREQ(TimeLine_GetName(1), "tl");
            const CTimeLine* t = TimeLine_Find(1);
            ASSERT_NE(t, nullptr);
            ASSERT_EQ(t->GetMomentCount(), int32_t(c.moments.size()));
            for (int32_t i = 0; i < t->GetMomentCount(); ++i) {
                EXPECT_EQ(t->GetMomentTime(i), c.moments[size_t(i)].step);
                EXPECT_EQ(CodeOf(t->GetMomentEvent(i)), c.moments[size_t(i)].code);
            }
        }
        TimeLine_Free();
    }
}

TEST_F(TimeLineTest, HostileChunksFailTheLoadCleanly) {
    struct Case {
        const char* what;
        void (*spoil)(GoodChunk& g);
        const char* error;
    } cases[] = {
        {"short", [](GoodChunk& g) { g.c.bytes.resize(3); }, "hold no slot count"},
        {"huge slot count", [](GoodChunk& g) { Put32(g.c.bytes, 0, 0x40000000); }, "run past the end of the chunk"},
        {"slot past the end", [](GoodChunk& g) { Put32(g.c.bytes, g.slotAt, g.c.Here() - 4); }, "lies outside"},
        {"name past the end", [](GoodChunk& g) { Put32(g.c.bytes, g.entryA, 0xFFFFFF00); }, "name of timeline 0"},
        {"huge moment count", [](GoodChunk& g) { Put32(g.c.bytes, g.entryA + 4, 0x7FFFFFFF); }, "run past the end"},
        {"negative moment count", [](GoodChunk& g) { Put32(g.c.bytes, g.entryA + 4, 0xFFFFFFFF); }, "run past"},
        {"event past the end", [](GoodChunk& g) { Put32(g.c.bytes, g.momentsA + 12, 0xFFFFFFF0); }, "lies outside"},
        {"event offset 0", [](GoodChunk& g) { Put32(g.c.bytes, g.momentsA + 4, 0); }, "lies outside"},
        {"steps unsorted", [](GoodChunk& g) { Put32(g.c.bytes, g.momentsA + 8, 4); }, "does not follow step 5"},
        {"steps repeated", [](GoodChunk& g) { Put32(g.c.bytes, g.momentsA + 8, 5); }, "does not follow step 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GoodChunk g;
        c.spoil(g);
        Wad_ResetError();
        EXPECT_FALSE(Load(g.c.bytes));
        EXPECT_NE(std::string(Wad_LastError()).find(c.error), std::string::npos) << Wad_LastError();
        TimeLine_Free();
        EXPECT_EQ(TimeLine_Number(), 0);
    }
}

}  // namespace
