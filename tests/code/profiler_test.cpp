// The frame profiler: its call tree of markers, the time its bookkeeping
// takes out, long intervals, the text report as a reader checks it, and the
// debugger's block.
#include "runner/code/profiler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "runner/core/buffer.h"
#include "support/fake_clock.h"
#include "support/profile_report.h"

namespace {

class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override { Profiler_Init(nullptr, 0, "game.win", 6); }
    void TearDown() override { Profiler_Free(); }
    // Profiling on, as a debugger's status request turns it on.
    void Enable() { Profiler_SetEnabled(true); }
    const ProfilerRecord* Record(uint32_t key) {
        for (const ProfilerRecord& r : Profiler_Records())
            if (r.key == key) return &r;
        return nullptr;
    }
};

TEST_F(ProfilerTest, IdleUntilEnabledAndPausedStopsTheFrame) {
    CFakeClock clock(0);
    Profiler_BeginFrame();
    EXPECT_FALSE(g_ProfilerActive.load());
    Enable();
    Profiler_BeginFrame();
    EXPECT_TRUE(g_ProfilerActive.load());
    Profiler_PushMarker(PROFILER_KIND_STAGE, PROFILE_HANDLE_STEP);
    // A pause in the middle of a frame: no more bookkeeping in it.
    Profiler_SetPaused(true);
    EXPECT_FALSE(g_ProfilerActive.load());
    Profiler_PopIfEnabled();
    Profiler_EndFrame();
    EXPECT_EQ(Profiler_FrameCount(), 0);
    Profiler_SetPaused(false);
    // The next frame starts with an empty stack: its marker is the root's child.
    Profiler_BeginFrame();
    EXPECT_EQ(Profiler_Depth(), 0);
    Profiler_PushMarker(PROFILER_KIND_STAGE, PROFILE_HANDLE_ALARM);
    clock.Advance(7);
    Profiler_PopMarker();
    Profiler_EndFrame();
    EXPECT_EQ(Profiler_FrameCount(), 1);
    const ProfilerRecord* alarm = Record(Profiler_Key(6, PROFILE_HANDLE_ALARM));
    ASSERT_NE(alarm, nullptr);
    EXPECT_EQ(alarm->calls, 1u);
    EXPECT_EQ(alarm->total, 7u);
}

TEST_F(ProfilerTest, CallTreeAndBookkeepingTakenOut) {
    Enable();
    CFakeClock clock(0);
    Profiler_BeginFrame();
    // Every clock read costs 10 µs: the two reads of each push are the
    // profiler's own time, taken out of every marker open around them.
    clock.SetStep(10);
    Profiler_PushMarker(1, 5);
    Profiler_PushMarker(0, 3);
    Profiler_PopMarker();
    Profiler_PopMarker();
    clock.SetStep(0);
    // The same builtin under the root: a record of its own.
    Profiler_PushMarker(0, 3);
    Profiler_PopMarker();
    const auto& records = Profiler_Records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].key, 0u);
    EXPECT_EQ(records[1].key, Profiler_Key(1, 5));
    EXPECT_EQ(records[2].key, Profiler_Key(0, 3));
    EXPECT_EQ(records[0].firstChild, 1);
    EXPECT_EQ(records[1].firstChild, 2);
    EXPECT_EQ(records[1].nextSibling, 3);
    EXPECT_EQ(records[3].key, Profiler_Key(0, 3));
    EXPECT_EQ(records[1].total, 30u);  // 50 µs open, 20 of them pushes
    EXPECT_EQ(records[2].total, 10u);  // 20 µs open, 10 its own push
    // Ids keep 28 bits, kinds 4.
    EXPECT_EQ(Profiler_Key(6, 0x1FFFFFFF), 0x6FFFFFFFu);
}

TEST_F(ProfilerTest, ScopesCloseWhatAnExceptionLeftOpen) {
    Enable();
    CFakeClock clock(0);
    Profiler_BeginFrame();
    try {
        const ProfilerScope outer(PROFILE_HANDLE_STEP);
        Profiler_PushMarker(1, 9);  // a bytecode level the exception leaves
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(Profiler_Depth(), 0);
    EXPECT_EQ(Record(Profiler_Key(1, 9))->calls, 1u);
    EXPECT_EQ(Record(Profiler_Key(6, PROFILE_HANDLE_STEP))->calls, 1u);
    // A scope that is told not to open leaves the stack alone.
    { const ProfilerScope none(0, 1, false); }
    Profiler_PushMarker(0, 1);
    { const ProfilerScope none(0, 1, false); }
    EXPECT_EQ(Profiler_Depth(), 1);
}

TEST_F(ProfilerTest, LongIntervalsAddUp) {
    Enable();
    CFakeClock clock(0);
    const int64_t hour = int64_t(3600) * 1000000;
    for (int frame = 0; frame < 2; ++frame) {
        Profiler_BeginFrame();
        Profiler_BeginStep();
        Profiler_PushMarker(PROFILER_KIND_STAGE, PROFILE_HANDLE_STEP);
        clock.Advance(3000 * int64_t(1000000));  // 3000 s: past a signed 32-bit product
        Profiler_PopMarker();
        Profiler_EndStep();
        clock.Advance(hour - 3000 * int64_t(1000000));
        Profiler_EndFrame();
    }
    const ProfilerRecord* step = Record(Profiler_Key(6, PROFILE_HANDLE_STEP));
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->total, 6000ull * 1000000);
    ProfileReport report;
    std::string why;
    ASSERT_TRUE(ProfileReport_Parse(Profiler_ReportText(), &report, &why)) << why;
    EXPECT_EQ(report.frameCount, 2);
    EXPECT_EQ(report.frameTotalMs, 7200000);  // two hours: past 32-bit microseconds
    EXPECT_DOUBLE_EQ(report.averageStepMs, 3000000.0);
}

TEST_F(ProfilerTest, ReportMergesSortsAndReadsBack) {
    Enable();
    CFakeClock clock(0);
    Profiler_BeginFrame();
    // One stage reached from two parents: two records, one line with both sums.
    Profiler_PushMarker(1, 0);
    Profiler_PushMarker(6, PROFILE_UPDATE_ACTIVE_LISTS);
    clock.Advance(2000);
    Profiler_PopMarker();
    Profiler_PopMarker();
    Profiler_PushMarker(6, PROFILE_HANDLE_OTHER);
    Profiler_PushMarker(6, PROFILE_UPDATE_ACTIVE_LISTS);
    clock.Advance(1000);
    Profiler_PopMarker();
    clock.Advance(5000);
    Profiler_PopMarker();
    Profiler_PushMarker(0, 123456);  // no such builtin
    Profiler_PopMarker();
    Profiler_EndFrame();
    EXPECT_EQ(Profiler_Records().size(), 6u);
    const std::string text = Profiler_ReportText();
    ProfileReport report;
    std::string why;
    ASSERT_TRUE(ProfileReport_Parse(text, &report, &why)) << why << "\n" << text;
    EXPECT_EQ(report.head, "game.win (Linux)");
    ASSERT_EQ(report.rows.size(), 4u) << text;
    EXPECT_EQ(report.rows[0].name, "[HandleOther]");
    EXPECT_EQ(report.rows[1].name, "[UpdateActiveLists]");
    EXPECT_DOUBLE_EQ(report.rows[1].msPerFrame, 3.0);
    EXPECT_DOUBLE_EQ(report.rows[1].callsPerFrame, 2.0);
    EXPECT_DOUBLE_EQ(report.rows[1].msPerCall, 1.5);
    // Code index 0 has no entry here, nor builtin 123456.
    EXPECT_EQ(report.rows[2].name, "<?>");
    EXPECT_EQ(report.rows[3].name, "<?>");

    // The reader refuses what is not the report's layout.
    for (const auto& [from, to] : std::initializer_list<std::pair<std::string, std::string>>{
             {"Frame Count:                   1", "Frame Count: 1"},
             {"[UpdateActiveLists]                                3.000", "[UpdateActiveLists] 3.000"},
             {"CALLS/FRAME", "CALLS"},
         }) {
        std::string bad = text;
        const size_t at = bad.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        bad.replace(at, from.size(), to);
        EXPECT_FALSE(ProfileReport_Parse(bad, &report, &why)) << to;
    }
    std::string swapped = text;
    const size_t first = swapped.find("[HandleOther]");
    const size_t second = swapped.find("[UpdateActiveLists]");
    const std::string a = swapped.substr(first, swapped.find('\n', first) + 1 - first);
    const std::string b = swapped.substr(second, swapped.find('\n', second) + 1 - second);
    swapped.replace(first, a.size() + b.size(), b + a);
    EXPECT_FALSE(ProfileReport_Parse(swapped, &report, &why));
}

TEST_F(ProfilerTest, DumpAtIntervalAndAtExit) {
    const std::string path = ::testing::TempDir() + "profiler_test_report.txt";
    std::remove(path.c_str());
    Profiler_Free();
    Profiler_Init(path.c_str(), 3000, "game.win", 0);  // a dump path enables the profiler
    CFakeClock clock(0);
    clock.Advance(1);
    auto frame = [&](int64_t micros) {
        Profiler_BeginFrame();
        clock.Advance(micros);
        Profiler_EndFrame();
    };
    frame(1000);
    std::ifstream none(path);
    EXPECT_FALSE(none.good());
    frame(3000 * int64_t(1000000));  // not yet more than the interval
    EXPECT_FALSE(std::ifstream(path).good());
    frame(1000);
    std::ifstream dumped(path);
    ASSERT_TRUE(dumped.good());
    std::ostringstream text;
    text << dumped.rdbuf();
    ProfileReport report;
    std::string why;
    ASSERT_TRUE(ProfileReport_Parse(text.str(), &report, &why)) << why;
    EXPECT_EQ(report.frameCount, 3);
    EXPECT_EQ(report.head, "game.win (Win32)");
    frame(10);
    Profiler_DumpAtExit();
    std::ifstream last(path);
    std::ostringstream text2;
    text2 << last.rdbuf();
    ASSERT_TRUE(ProfileReport_Parse(text2.str(), &report, &why)) << why;
    EXPECT_EQ(report.frameCount, 4);
    std::remove(path.c_str());
}

TEST_F(ProfilerTest, DebugBlockLayoutAndReset) {
    Enable();
    CFakeClock clock(0);
    Buffer_Standard buffer(64, BUFFER_GROW, 1);
    // Nothing counted yet: a single 0.
    Profiler_WriteDebugBlock(&buffer);
    EXPECT_EQ(buffer.position, 4u);
    buffer.Seek(0, 0);
    Profiler_BeginFrame();
    Profiler_BeginStep();
    Profiler_PushMarker(1, 42);
    clock.Advance(1500);
    Profiler_PopMarker();
    Profiler_EndStep();
    clock.Advance(500);
    Profiler_EndFrame();
    Profiler_WriteDebugBlock(&buffer);
    // frames, three times, N = 3 records of 20 bytes, the capture flag.
    ASSERT_EQ(buffer.position, 4u + 12 + 4 + 3 * 20 + 4);
    const uint8_t* d = buffer.data;
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, d + at, 4);
        return v;
    };
    auto f32 = [&](size_t at) {
        float v;
        std::memcpy(&v, d + at, 4);
        return v;
    };
    EXPECT_EQ(u32(0), 1u);
    EXPECT_FLOAT_EQ(f32(4), 2.0f);
    EXPECT_FLOAT_EQ(f32(8), 1.5f);
    EXPECT_EQ(u32(16), 3u);
    // Root, then the step's marker (6, 21) as 600021, then the code's (1, 42).
    EXPECT_EQ(u32(20), 0u);
    EXPECT_EQ(static_cast<int32_t>(u32(32)), 1);
    EXPECT_EQ(u32(40), 600021u);
    EXPECT_EQ(u32(44), 1u);
    EXPECT_EQ(u32(48), 1500u);
    EXPECT_EQ(static_cast<int32_t>(u32(52)), 2);
    EXPECT_EQ(static_cast<int32_t>(u32(56)), -1);
    EXPECT_EQ(u32(60), 100042u);
    EXPECT_EQ(u32(80), 0u);
    // The counts start again: asked twice between two frames, the second is a single 0.
    buffer.Seek(0, 0);
    Profiler_WriteDebugBlock(&buffer);
    EXPECT_EQ(buffer.position, 4u);
    EXPECT_EQ(u32(0), 0u);
    EXPECT_EQ(Profiler_Records().size(), 1u);
}

// The debugger's thread pauses and resumes the profiler while the main
// thread runs frames: the flags they share are atomics.
TEST_F(ProfilerTest, PausedFromAnotherThread) {
    Enable();
    std::atomic<bool> done{false};
    std::thread debugger([&] {
        for (int i = 0; i < 2000; ++i) Profiler_SetPaused(i % 2 == 0);
        Profiler_SetPaused(false);
        done = true;
    });
    int frames = 0;
    while (!done.load() || frames < 50) {
        Profiler_BeginFrame();
        const ProfilerScope step(PROFILE_HANDLE_STEP);
        { const ProfilerScope code(PROFILER_KIND_CODE, 3); }
        Profiler_EndFrame();
        ++frames;
    }
    debugger.join();
    Profiler_BeginFrame();
    EXPECT_TRUE(g_ProfilerActive.load());
    Profiler_EndFrame();
}

}  // namespace
