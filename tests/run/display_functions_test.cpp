// The window and display builtins: each under its name, with its registered
// argument count and the kind of what it answers, in the graphics family's
// groups; the ones that do nothing, the checks before a read, the cursor id
// kept apart from the cursor shown, and the timing methods.
#include "runner/run/display_functions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/time/timing.h"
#include "platform/window/window.h"
#include "runner/code/builtins.h"
#include "runner/core/array.h"
#include "runner/data/game_header.h"
#include "runner/gfx/device.h"
#include "runner/run/frame_loop.h"
#include "runner/run/game_functions.h"
#include "runner/window/display_state.h"
#include "runner/window/window.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace {

class DisplayFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        RuntimeState_Reset();
        Window_Reset();
        DisplayState_Reset();
        FrameLoop_Reset();
        GraphicsFunctions_Register();
    }
    void TearDown() override {
        Window_Reset();
        DisplayState_Reset();
        FrameLoop_Reset();
        Timing_SetSleepMargin(10);
        RuntimeState_Reset();
    }
    static int32_t Id(const char* name) {
        int32_t id = -1;
        Function_Find(name, &id);
        return id;
    }
    static HeldValue Call(const char* name, std::vector<RValue> args = {}) { return CallBuiltin(name, args); }
};

enum Answer { kReal, kBool, kUndefined, kString, kArray };

TEST_F(DisplayFunctionsTest, EveryBuiltinWithItsCountAndAnswer) {
    struct Name {
        const char* name;
        const char* twin;  // the other spelling on the same function, or null
        int32_t args;
        Answer answer;
    };
    // In registration order: the first group, then the third.
    const Name names[] = {
        {"display_get_width", nullptr, 0, kReal},
        {"display_get_height", nullptr, 0, kReal},
        {"display_get_frequency", nullptr, 0, kReal},
        {"display_get_orientation", nullptr, 0, kReal},
        {"window_get_visible_rects", nullptr, 4, kArray},
        {"display_mouse_get_x", nullptr, 0, kReal},
        {"display_mouse_get_y", nullptr, 0, kReal},
        {"display_mouse_set", nullptr, 2, kUndefined},
        {"display_set_windows_alternate_sync", nullptr, 1, kReal},
        {"display_set_ui_visibility", nullptr, 1, kReal},
        {"display_reset", nullptr, 1, kUndefined},
        {"display_set_timing_method", nullptr, 1, kUndefined},
        {"display_get_timing_method", nullptr, 0, kReal},
        {"display_set_sleep_margin", nullptr, 1, kUndefined},
        {"display_get_sleep_margin", nullptr, 0, kReal},
        {"window_set_visible", nullptr, 1, kUndefined},
        {"window_get_visible", nullptr, 0, kReal},
        {"window_set_fullscreen", nullptr, 1, kUndefined},
        {"window_get_fullscreen", nullptr, 0, kReal},
        {"window_enable_borderless_fullscreen", nullptr, 1, kUndefined},
        {"window_get_borderless_fullscreen", nullptr, 0, kReal},
        {"window_set_showborder", nullptr, 1, kUndefined},
        {"window_get_showborder", nullptr, 0, kReal},
        {"window_set_showicons", nullptr, 1, kUndefined},
        {"window_get_showicons", nullptr, 0, kReal},
        {"window_set_stayontop", nullptr, 1, kUndefined},
        {"window_get_stayontop", nullptr, 0, kReal},
        {"window_set_sizeable", nullptr, 1, kUndefined},
        {"window_get_sizeable", nullptr, 0, kReal},
        {"window_set_caption", nullptr, 1, kUndefined},
        {"window_get_caption", nullptr, 0, kString},
        {"window_set_cursor", nullptr, 1, kUndefined},
        {"window_get_cursor", nullptr, 0, kReal},
        {"window_set_colour", "window_set_color", 1, kUndefined},
        {"window_get_colour", "window_get_color", 0, kReal},
        {"window_set_position", nullptr, 2, kUndefined},
        {"window_set_size", nullptr, 2, kUndefined},
        {"window_set_rectangle", nullptr, 4, kUndefined},
        {"window_center", nullptr, 0, kUndefined},
        {"window_default", nullptr, 0, kUndefined},
        {"window_get_x", nullptr, 0, kReal},
        {"window_get_y", nullptr, 0, kReal},
        {"window_get_width", nullptr, 0, kReal},
        {"window_get_height", nullptr, 0, kReal},
        {"window_set_min_width", nullptr, 1, kUndefined},
        {"window_set_max_width", nullptr, 1, kUndefined},
        {"window_set_min_height", nullptr, 1, kUndefined},
        {"window_set_max_height", nullptr, 1, kUndefined},
        {"window_minimise", "window_minimize", 0, kUndefined},
        {"window_restore", nullptr, 0, kUndefined},
        {"window_mouse_get_x", nullptr, 0, kReal},
        {"window_mouse_get_y", nullptr, 0, kReal},
        {"window_mouse_set", nullptr, 2, kUndefined},
        {"window_mouse_get_delta_x", nullptr, 0, kReal},
        {"window_mouse_get_delta_y", nullptr, 0, kReal},
        {"window_mouse_get_locked", nullptr, 0, kBool},
        {"window_mouse_set_locked", nullptr, 1, kUndefined},
        {"window_view_mouse_get_x", nullptr, 1, kReal},
        {"window_view_mouse_get_y", nullptr, 1, kReal},
        {"window_view_mouse_set", nullptr, 3, kUndefined},
        {"window_views_mouse_get_x", nullptr, 0, kReal},
        {"window_views_mouse_get_y", nullptr, 0, kReal},
        {"window_views_mouse_set", nullptr, 2, kUndefined},
    };
    int32_t count = 0, previous = -1;
    for (const Name& n : names) {
        const int32_t id = Id(n.name);
        ASSERT_GE(id, 0) << n.name;
        EXPECT_GT(id, previous) << n.name << " out of order";
        previous = id;
        BuiltinFunction function = nullptr;
        int32_t args = -2;
        Function_GetByIndex(id, nullptr, &function, &args);
        EXPECT_EQ(args, n.args) << n.name;
        count += 1;
        if (n.twin) {
            const int32_t twin = Id(n.twin);
            BuiltinFunction twinFunction = nullptr;
            int32_t twinArgs = -2;
            Function_GetByIndex(twin, nullptr, &twinFunction, &twinArgs);
            EXPECT_EQ(twinFunction, function) << n.twin;
            EXPECT_EQ(twinArgs, n.args) << n.twin;
            EXPECT_EQ(twin, previous + 1) << n.twin << " beside its twin";
            previous = twin;
            count += 1;
        }
        // Called with as many values as it takes (a caption for the caption).
        std::vector<RValue> values(size_t(n.args), Real(0));
        if (std::string(n.name) == "window_set_caption") values[0] = Str("caption");
        HeldValue result = CallBuiltin(n.name, values);
        for (RValue& v : values) RValue_Release(&v);
        const uint32_t kinds[] = {KIND_REAL, KIND_BOOL, KIND_UNDEFINED, KIND_STRING, KIND_ARRAY};
        EXPECT_EQ(RValue_GetKind(&result), kinds[n.answer]) << n.name;
    }
    // The first group holds 8 names, the third 58 (twins included).
    EXPECT_EQ(Id("display_mouse_set") - Id("display_get_width") + 1, 8);
    EXPECT_EQ(Id("window_views_mouse_set") - Id("display_set_windows_alternate_sync") + 1, 58);
    EXPECT_EQ(count, 66);
}

TEST_F(DisplayFunctionsTest, SettersThatDoNothingLeaveTheirGettersAlone) {
    for (const char* setter : {"window_set_showicons", "window_set_sizeable", "window_set_stayontop", "window_set_visible"})
        Call(setter, {Real(1)});
    for (const char* getter : {"window_get_showicons", "window_get_sizeable", "window_get_stayontop"})
        EXPECT_EQ(RealOf(Call(getter)), 0.0) << getter;
    Call("window_set_visible", {Real(0)});
    EXPECT_EQ(RealOf(Call("window_get_visible")), 1.0);
    EXPECT_EQ(RealOf(Call("display_set_ui_visibility", {Real(1)})), 0.0);
    EXPECT_EQ(RealOf(Call("display_get_orientation")), 0.0);
}

TEST_F(DisplayFunctionsTest, CursorIdIsKeptEvenWhenNoCursorIsShownForIt) {
    g_GameOptions.showCursor = true;
    Call("window_set_cursor", {Real(-3)});
    const int32_t shown = Window_CurrentCursorEntry();
    EXPECT_EQ(shown, kCursor_Cross);
    Call("window_set_cursor", {Real(-20)});
    EXPECT_EQ(RealOf(Call("window_get_cursor")), -20.0);
    EXPECT_EQ(Window_CurrentCursorEntry(), shown);
    // Locked, every id shows none; unlocked, the id's cursor comes back.
    Call("window_set_cursor", {Real(-4)});
    Call("window_mouse_set_locked", {Real(1)});
    HeldValue locked = Call("window_mouse_get_locked");
    EXPECT_EQ(RValue_GetKind(&locked), uint32_t(KIND_BOOL));
    EXPECT_EQ(Window_CurrentCursorEntry(), kCursor_None);
    Call("window_mouse_set_locked", {Real(0)});
    EXPECT_EQ(Window_CurrentCursorEntry(), kCursor_IBeam);
}

TEST_F(DisplayFunctionsTest, TimingMethodsAndTheFrameLimiter) {
    struct Case {
        int32_t method, stored;
        bool limiter;
    } cases[] = {{0, 0, true}, {2, 2, false}, {1, 1, true}, {5, 1, true}, {3, 3, true}, {-1, 3, true}};
    for (const Case& c : cases) {
        Call("display_set_timing_method", {Real(c.method)});
        EXPECT_EQ(RealOf(Call("display_get_timing_method")), c.stored) << c.method;
        EXPECT_EQ(g_GameSpeed.fixedStep.load() != 0, c.limiter) << c.method;
    }
    Call("display_set_sleep_margin", {Real(4)});
    EXPECT_EQ(RealOf(Call("display_get_sleep_margin")), 4.0);
}

TEST_F(DisplayFunctionsTest, DisplayResetReadsItsSecondArgumentOnlyWhenGiven) {
    Display_SetVSync(true);
    // Registered with one argument: a call with one reads no second.
    Call("display_reset", {Real(0)});
    EXPECT_FALSE(Display_GetVSync());
    EXPECT_EQ(g_DisplayState.windowResizeCountdown, 1);
    g_DisplayState.windowResizeCountdown = 0;
    Call("display_reset", {Real(0), Real(1)});
    EXPECT_TRUE(Display_GetVSync());
    EXPECT_EQ(g_DisplayState.windowResizeCountdown, 1);
    // A level the device does not support is stored as 0.
    Call("display_reset", {Real(0x1003), Real(1)});
    EXPECT_EQ(Display_GetMultisample(), Display_MultisampleMask() & 3 ? 3 : 0);
}

TEST_F(DisplayFunctionsTest, VisibleRectsGiveEightNumbersPerMonitor) {
    ASSERT_TRUE(PlatformWindow_Init());
    const int32_t monitors = PlatformDisplay_Count();
    ASSERT_GT(monitors, 0);
    PlatformRect m{};
    ASSERT_TRUE(PlatformDisplay_GetBounds(0, &m));
    struct Case {
        const char* what;
        double x1, y1, x2, y2;
        double expect[4];
    } cases[] = {
        {"inside", double(m.left) + 10, double(m.top) + 20, double(m.left) + 30, double(m.top) + 40,
         {double(m.left) + 10, double(m.top) + 20, double(m.left) + 30, double(m.top) + 40}},
        {"over the top-left corner", double(m.left) - 50, double(m.top) - 50, double(m.left) + 5, double(m.top) + 6,
         {double(m.left), double(m.top), double(m.left) + 5, double(m.top) + 6}},
        {"on no monitor", -100000, -100000, -99990, -99990, {0, 0, 0, 0}},
        {"touching the left edge only", double(m.left) - 10, double(m.top), double(m.left), double(m.top) + 10,
         {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        HeldValue result = Call("window_get_visible_rects", {Real(c.x1), Real(c.y1), Real(c.x2), Real(c.y2)});
        ASSERT_EQ(RValue_ArrayLength(&result), monitors * 8) << c.what;
        ArrayRecord* a = result.arr;
        for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Array_ElementPtr(a, i)->real, c.expect[i]) << c.what << " " << i;
        EXPECT_EQ(Array_ElementPtr(a, 4)->real, m.left) << c.what;
        EXPECT_EQ(Array_ElementPtr(a, 7)->real, m.bottom) << c.what;
    }
}

TEST_F(DisplayFunctionsTest, WindowStateThroughTheBuiltins) {
    Call("window_set_colour", {Real(0x123456)});
    EXPECT_EQ(RealOf(Call("window_get_color")), double(0x123456));
    HeldValue caption = Call("window_get_caption");
    EXPECT_EQ(StringText(&caption), "");
    RValue text = Str("Driftglass");
    Call("window_set_caption", {text});
    RValue_Release(&text);
    HeldValue after = Call("window_get_caption");
    EXPECT_EQ(StringText(&after), "Driftglass");
    Call("window_set_max_width", {Real(900)});
    Call("window_set_min_height", {Real(100)});
    EXPECT_EQ(g_pWindowState->maxWidth, 900);
    EXPECT_EQ(g_pWindowState->minHeight, 100);
    Call("window_enable_borderless_fullscreen", {Real(1)});
    EXPECT_EQ(RealOf(Call("window_get_borderless_fullscreen")), 1.0);
    // The display size as the device records it: 640 x 480 until then.
    EXPECT_EQ(RealOf(Call("display_get_width")), 640.0);
    EXPECT_EQ(RealOf(Call("display_get_height")), 480.0);
}

}  // namespace
