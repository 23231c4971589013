// The system family's registration (its bound names in their order, then
// the stub families), what the stubs answer and log, and the video wrappers
// driven over a player whose decoder the test plays.
#include "runner/run/platform_functions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "runner/code/builtins.h"
#include "runner/core/array.h"
#include "runner/core/reftype.h"
#include "runner/run/main_entry.h"
#include "runner/video/video_player.h"
#include "support/builtin_call.h"
#include "support/capture.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace {

class PlatformFamily : public ::testing::Test {
protected:
    void SetUp() override { RuntimeState_Reset(); }
    void TearDown() override {
        VideoFunctions_Reset();
        Video_SetPlayerFactory(nullptr);
        RuntimeState_Reset();
    }
};

TEST_F(PlatformFamily, RegistersEveryNameOnceBoundNamesFirstInTheirOrder) {
    const int32_t before = g_BuiltinFunctionCount;
    ZuzoFunctions_Register();
    ASSERT_EQ(g_BuiltinFunctionCount - before, kSystemFamilyBound + kSystemFamilyStubs);
    const auto order = ZuzoFunctions_Order();
    ASSERT_EQ(int32_t(order.size()), kSystemFamilyBound);
    for (int32_t i = 0; i < kSystemFamilyBound; ++i) EXPECT_EQ(Function_FindBuiltin(order[i]), before + i) << order[i];
    std::set<std::string> names;
    for (int32_t i = before; i < g_BuiltinFunctionCount; ++i) names.insert(g_BuiltinFunctions[i].name);
    EXPECT_EQ(int32_t(names.size()), kSystemFamilyBound + kSystemFamilyStubs) << "a name registered twice";

    // Each stub family holds its count of names.
    const struct {
        const char* prefix;
        int32_t count;
    } families[] = {{"push_", 6},     {"clickable_", 7},      {"analytics_", 2}, {"winphone_", 17}, {"ps4_", 5},
                    {"ps5_", 13},     {"psn_", 42},           {"xboxone_", 79},  {"xboxseriesxs_", 3},
                    {"xboxlive_", 67}, {"matchmaking_", 21}, {"switch_", 164}, {"uwp_", 6}};
    for (const auto& f : families) {
        int32_t n = 0;
        for (const std::string& name : names) n += name.rfind(f.prefix, 0) == 0;
        EXPECT_EQ(n, f.count) << f.prefix;
    }
    int32_t anyCount = 0;
    for (int32_t i = before + kSystemFamilyBound; i < g_BuiltinFunctionCount; ++i)
        if (g_BuiltinFunctions[i].function == Stub_ReturnMinusOne) anyCount += g_BuiltinFunctions[i].argCount == -1;
    EXPECT_EQ(anyCount, 23) << "console names registered for any number of arguments";

    const int32_t store = g_BuiltinFunctionCount;
    Win8Functions_Register();
    EXPECT_EQ(g_BuiltinFunctionCount - store, kWindowsStoreStubs);
    EXPECT_EQ(Function_FindBuiltin("win8_livetile_tile_notification"), store);
    EXPECT_EQ(Function_FindBuiltin("uwp_livetile_tile_clear"), store + 33);
}

TEST_F(PlatformFamily, StartUpRegistersTheFamiliesOnce) {
    InitKVLFunctions();
    for (const char* name : {"video_draw", "os_get_info", "date_current_datetime", "gc_get_stats", "debug_event",
                             "show_debug_overlay", "win8_share_url", "external_define", "extension_exists"})
        EXPECT_GE(Function_FindBuiltin(name), 0) << name;
    // The GIF writer's names sit between the external calls and debug_event.
    EXPECT_EQ(Function_FindBuiltin("extension_get_option_value") + 1, Function_FindBuiltin("external_define"));
    EXPECT_EQ(Function_FindBuiltin("external_free") + 1, Function_FindBuiltin("gif_open"));
    EXPECT_EQ(Function_FindBuiltin("gif_save_buffer") + 1, Function_FindBuiltin("debug_event"));
}

TEST_F(PlatformFamily, StubsAnswerTheirValueWhateverTheArguments) {
    ZuzoFunctions_Register();
    Win8Functions_Register();
    const struct {
        const char* name;
        bool text;
        double real;
        const char* logged;
    } cases[] = {
        {"xboxone_get_user_count", false, -1, nullptr},
        {"achievement_login", false, 0, nullptr},
        {"extension_stubfunc_string", true, 0, nullptr},
        {"win8_appbar_enable", false, 0, "Windows8 functionality not supported"},
        {"uwp_appbar_enable", false, 0, "Windows UWP functionality not supported"},
    };
    for (const auto& c : cases) {
        for (size_t argc : {size_t(0), size_t(1), size_t(9)}) {
            ConsoleCapture capture;
            HeldValue x = Str("x");
            std::vector<RValue> args(argc, x);
            HeldValue r = CallBuiltin(c.name, args);
            if (c.text) {
                EXPECT_EQ(StringText(&r), "") << c.name;
            } else {
                EXPECT_EQ(RValue_GetKind(&r), KIND_REAL) << c.name;
                EXPECT_EQ(r.real, c.real) << c.name;
            }
            EXPECT_EQ(c.logged != nullptr && capture.contains(c.logged), c.logged != nullptr) << c.name;
        }
    }
}

// A player the test drives: its state, frame size and what CopyFrame answers.
class FakePlayer : public VideoPlayer {
public:
    int32_t width = 0, height = 0, copyAnswer = 1, endState = 0, copies = 0;
    double volume = 1, seekedTo = -1;
    int32_t Width() override { return width; }
    int32_t Height() override { return height; }
    int32_t CopyFrame(uint8_t*, int32_t, int32_t) override {
        ++copies;
        return copyAnswer;
    }
    void SeekTo(double ms) override { seekedTo = ms; }
    void SetVolume(double v) override { volume = v; }
    double Volume() override { return volume; }
    int32_t EndState() override { return endState; }
};

FakePlayer* g_made = nullptr;
VideoPlayer* MakeFake(const char*) { return g_made = new FakePlayer(); }

// Releases the values it is handed: the callers make them for the call.
double CallReal(const char* name, std::vector<RValue> args = {}) {
    const double r = RealOf(CallBuiltin(name, args));
    for (RValue& a : args) RValue_Release(&a);
    return r;
}

// video_draw's [status, surface, surface2] as (status, surface index, second index).
std::vector<double> Draw() {
    std::vector<RValue> none;
    HeldValue r = CallBuiltin("video_draw", none);
    EXPECT_EQ(RValue_GetKind(&r), KIND_ARRAY);
    std::vector<double> out;
    for (int32_t i = 0; i < RValue_ArrayLength(&r); ++i) {
        const RValue* e = RValue_ArrayElementPtr(&r, i);
        if (i > 0) {
            EXPECT_EQ(RValue_GetKind(e), KIND_REF) << "element " << i;
            EXPECT_EQ(RefValue_Type(e->i64), REFTYPE_SURFACE) << "element " << i;
        }
        out.push_back(i == 0 ? e->real : double(RefValue_Index(e->i64)));
    }
    return out;
}

TEST_F(PlatformFamily, VideoStateMovesOnlyByItsExchanges) {
    ZuzoFunctions_Register();
    Video_SetPlayerFactory(MakeFake);
    CallReal("video_open", {Str("intro.mp4")});
    ASSERT_NE(g_made, nullptr);
    FakePlayer& p = *g_made;

    const struct {
        int32_t state;
        const char* builtin;
        int32_t after;
        double status;  // video_get_status afterwards
    } cases[] = {
        {VIDEO_OPENING, "video_pause", VIDEO_OPENING, 1},  // pausing while opening leaves it opening
        {VIDEO_PLAYING, "video_pause", VIDEO_PAUSED, 3},
        {VIDEO_PLAYING, "video_resume", VIDEO_PLAYING, 2},  // resuming a playing video does nothing
        {VIDEO_PAUSED, "video_resume", VIDEO_PLAYING, 2},
        {VIDEO_PLAYING, "video_close", VIDEO_STOPPING, 0},
        {VIDEO_STOPPED, "video_close", VIDEO_STOPPED, 0},
    };
    for (const auto& c : cases) {
        p.state = c.state;
        EXPECT_EQ(CallReal(c.builtin), 0) << c.builtin;
        EXPECT_EQ(p.state.load(), c.after) << c.builtin << " from " << c.state;
        EXPECT_EQ(CallReal("video_get_status"), c.status) << c.builtin << " from " << c.state;
    }

    p.duration = 123450000;  // 12.345 s in 100 ns units
    p.position = 20000;
    EXPECT_EQ(CallReal("video_get_duration"), 12345);
    EXPECT_EQ(CallReal("video_get_position"), 2);
    CallReal("video_enable_loop", {Real(0.6)});
    EXPECT_EQ(CallReal("video_is_looping"), 1);
    CallReal("video_seek_to", {Real(1500)});
    EXPECT_EQ(p.seekedTo, 1500);
    CallReal("video_set_volume", {Real(0.25)});
    EXPECT_EQ(CallReal("video_get_volume"), 0.25);
    EXPECT_EQ(CallReal("video_get_format"), 0);
}

TEST_F(PlatformFamily, VideoDrawWithoutAVideoAndWhilePaused) {
    ZuzoFunctions_Register();
    EXPECT_EQ(CallReal("video_get_volume"), 1) << "no player";
    EXPECT_EQ(CallReal("video_get_duration"), 0);
    EXPECT_EQ(Draw(), (std::vector<double>{-1, -1, -1}));
    EXPECT_EQ(Draw(), (std::vector<double>{-1, -1, -1})) << "every frame alike";

    Video_SetPlayerFactory(MakeFake);
    {
        ConsoleCapture capture;
        CallReal("video_open", {Str("not_in_the_bundle.mp4")});
        EXPECT_TRUE(capture.contains("Unable to find file in bundle, passing to video open as-is"));
    }
    g_made->state = VIDEO_PAUSED;
    // Paused: the last frame stands and nothing is copied (no surface was made yet).
    EXPECT_EQ(Draw(), (std::vector<double>{0, -1, -1}));
    EXPECT_EQ(g_made->copies, 0);
    // Ended: the frame state goes and the end state is answered.
    g_made->state = VIDEO_PLAYING;
    g_made->endState = 1;
    EXPECT_EQ(Draw(), (std::vector<double>{1, -1, -1}));
}

}  // namespace
