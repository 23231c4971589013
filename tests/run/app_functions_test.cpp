// The application, GUI and device builtins on the recording device: the GUI
// size and its maximised form, device positions raw and mapped to the GUI,
// the application-surface switches and the one-frame pause event.
#include "runner/run/app_functions.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/window/window.h"
#include "runner/gfx/device.h"
#include "runner/gfx/texture_page.h"
#include "runner/input/input_state.h"
#include "runner/run/room_views.h"
#include "runner/window/display_state.h"
#include "runner/window/window.h"
#include "support/builtin_call.h"
#include "support/capture.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace {

constexpr int32_t kWindowWidth = 640, kWindowHeight = 480;

class AppBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        for (const BuiltinFunctionEntry& b : AppFunctions_Builtins()) Function_Add(b.name, b.function, b.argCount, 0);
        g_DisplayState = DisplayState{};
        Display_SetBackend(kGfxBackend_Record);
        ASSERT_TRUE(GR_D3D_Init(kWindowWidth, kWindowHeight, 0));
        RoomViews_Reset();
        AppFunctions_Reset();
    }
    void TearDown() override {
        RoomViews_Reset();
        AppFunctions_Reset();
        g_IOFrame = IOFrameState{};
        Graphics_Shutdown();
        Texture_FreeAll();
        Display_SetBackend(kGfxBackend_GL);
        g_DisplayState = DisplayState{};
        RuntimeState_Reset();
    }
    static HeldValue Call(const char* name, std::vector<RValue> args = {}) { return CallBuiltin(name, args); }
    static double CallReal(const char* name, std::vector<RValue> args = {}) { return RealOf(Call(name, args)); }
};

TEST_F(AppBuiltins, MaximiseArgumentsAndTheGuiSize) {
    const struct {
        std::vector<double> args;
        float scaleX, scaleY;
        bool offsetGiven;
        double width, height;  // display_get_gui_width/height afterwards
    } cases[] = {
        {{-1, -1}, 1, 1, false, 640, 480},  // the pair -1, -1 means scale 1
        {{-1, 2}, -1, 2, false, -640, 240},
        {{}, 1, 1, false, 640, 480},
        {{2, 2}, 2, 2, false, 320, 240},
        {{0, 4, 10, 20}, 0, 4, true, 640, 120},  // a scale of 0 counts as 1
    };
    for (const auto& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(Real(a));
        Call("display_set_gui_maximise", args);
        EXPECT_TRUE(g_Gui.maximise);
        EXPECT_EQ(g_Gui.width, -1);
        EXPECT_EQ(g_Gui.scaleX, c.scaleX) << c.args.size();
        EXPECT_EQ(g_Gui.scaleY, c.scaleY) << c.args.size();
        EXPECT_EQ(g_Gui.offsetX != 2147483648.0f, c.offsetGiven) << c.args.size();
        EXPECT_EQ(CallReal("display_get_gui_width"), c.width) << c.args.size();
        EXPECT_EQ(CallReal("display_get_gui_height"), c.height) << c.args.size();
    }
    EXPECT_EQ(CallReal("display_set_gui_size", {Real(100), Real(50)}), 0);
    EXPECT_FALSE(g_Gui.maximise);
    EXPECT_EQ(CallReal("display_get_gui_width"), 100);
    EXPECT_EQ(CallReal("display_get_gui_height"), 50);
    Call("display_set_gui_maximize", {Real(4), Real(4)});
    EXPECT_EQ(CallReal("display_get_gui_width"), 160) << "the twin spelling";
}

TEST_F(AppBuiltins, DevicePositionsRawAndInGuiSpace) {
    g_IOFrame.deviceX[3] = 100;
    g_IOFrame.deviceY[3] = 60;
    EXPECT_EQ(CallReal("device_mouse_raw_x", {Real(3)}), 100);
    EXPECT_EQ(CallReal("device_mouse_raw_y", {Real(3)}), 60);
    for (double outside : {-1.0, 10.0}) {
        EXPECT_EQ(CallReal("device_mouse_raw_x", {Real(outside)}), 0) << outside;
        HeldValue r = Call("device_mouse_x_to_gui", {Real(outside)});
        EXPECT_EQ(RValue_GetKind(&r), KIND_UNDEFINED) << outside;
    }
    Call("display_set_gui_maximise", {Real(2), Real(2)});
    EXPECT_EQ(CallReal("device_mouse_x_to_gui", {Real(3)}), 50);
    EXPECT_EQ(CallReal("device_mouse_y_to_gui", {Real(3)}), 30);
    g_IOFrame.deviceX[3] = 101;
    EXPECT_EQ(CallReal("device_mouse_x_to_gui", {Real(3)}), 50) << "floored";
    float gx = 0, gy = 0;
    Gui_FromWindow(101, 61, &gx, &gy);
    EXPECT_FLOAT_EQ(gx, 50.5f) << "unfloored";
    EXPECT_FLOAT_EQ(gy, 30.5f);
}

TEST_F(AppBuiltins, ApplicationSurfaceSwitches) {
    g_DisplayState.appSurfaceWidth = 320;
    g_DisplayState.appSurfaceHeight = 200;
    Call("application_surface_enable", {Real(0.4)});
    EXPECT_EQ(CallReal("application_surface_is_enabled"), 0);
    EXPECT_EQ(g_DisplayState.appSurfaceSavedWidth, 320) << "the size kept for when it comes back";
    g_DisplayState.appSurfaceWidth = 1;
    Call("application_surface_enable", {Real(0)});
    EXPECT_EQ(g_DisplayState.appSurfaceSavedWidth, 320) << "switching off again keeps the first size";
    Call("application_surface_enable", {Real(1)});
    EXPECT_EQ(CallReal("application_surface_is_enabled"), 1);
    Call("application_surface_draw_enable", {Real(0)});
    EXPECT_EQ(CallReal("application_surface_is_draw_enabled"), 0);
    EXPECT_FALSE(g_DisplayState.appSurfaceDrawEnable);
    HeldValue position = Call("application_get_position");
    EXPECT_EQ(RValue_ArrayLength(&position), 4);
}

TEST_F(AppBuiltins, ADeactivationIsSeenForExactlyOneFrame) {
    EXPECT_EQ(CallReal("os_is_paused"), 0);
    Window_HandleThreadMessage(kMsg_Activate, 0, 0);
    std::vector<double> seen;
    ConsoleCapture capture;
    for (int frame = 0; frame < 3; ++frame) {
        OS_UpdatePauseEvent();
        seen.push_back(CallReal("os_is_paused"));
    }
    EXPECT_EQ(seen, (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(capture.all(), "Pause event has been registered for this frame\nPause event has been unregistered\n");
    // A second deactivation while paused registers it for one more frame.
    Window_HandleThreadMessage(kMsg_Activate, 0, 0);
    OS_UpdatePauseEvent();
    Window_HandleThreadMessage(kMsg_Activate, 0, 0);
    OS_UpdatePauseEvent();
    EXPECT_EQ(CallReal("os_is_paused"), 1);
    OS_UpdatePauseEvent();
    EXPECT_EQ(CallReal("os_is_paused"), 0);
}

TEST_F(AppBuiltins, FixedAnswersOfThisPlatform) {
    for (const char* name : {"device_get_tilt_x", "device_get_tilt_y", "device_get_tilt_z", "device_is_keypad_open",
                             "Zuzo_IsKeypadOpen"})
        EXPECT_EQ(CallReal(name), 0) << name;
    EXPECT_EQ(CallReal("code_is_compiled"), 1);
    const double t0 = CallReal("get_timer");
    EXPECT_GE(CallReal("get_timer"), t0);
    EXPECT_GT(CallReal("display_get_dpi_x"), 0);
}

}  // namespace
