// The legacy joysticks' Mouse events from a virtual joystick: directions and
// buttons of joystick 1, nothing for a centred stick, nothing with
// "-nodirectinput".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/input_world_fixture.h"
#include "platform/gamepad/gamepad.h"
#include "runner/input/joystick_events.h"

namespace {

std::vector<int32_t> g_subtypes;

void Record(ZZObjectBase*, ZZObjectBase*) { g_subtypes.push_back(g_ErrorContext.eventSubtype); }

class JoystickEventsTest : public InputWorldTest {
protected:
    void SetUp() override {
        InputWorldTest::SetUp();
        g_subtypes.clear();
        EXPECT_EQ(builder_.Code("kvl_Object_o_Record_0", Record), 0);
        BindCodes();
        AddObject(0, -1, "joy");
        for (int32_t s = 16; s <= 43; ++s) Handle(0, EVENT_MOUSE, s, 0);
        g_ObjectCount = 1;
        Object_BuildEventLists();
        Box(0, 10, 10);
        ASSERT_TRUE(PlatformPad_Init());
        PlatformVirtualPad p;
        p.axes = 2;
        p.buttons = 8;
        p.name = "Legacy stick";
        stick_ = PlatformPad_AttachVirtual(p);
        ASSERT_GE(stick_, 0);
        Joystick_Reset();
    }
    void TearDown() override {
        PlatformPad_DetachVirtual(stick_);
        PlatformPad_Quit();
        Joystick_Reset();
        g_RunSettings.noDirectInput = false;
        InputWorldTest::TearDown();
    }
    std::vector<int32_t> Frame() {
        g_subtypes.clear();
        Joystick_SendEvents();
        return g_subtypes;
    }
    int32_t stick_ = -1;
};

TEST_F(JoystickEventsTest, DirectionsAndHeldButtonsOfJoystickOneFireEveryFrame) {
    EXPECT_TRUE(Frame().empty());  // centred, nothing held
    PlatformPad_SetVirtualAxis(stick_, 0, -32768);
    PlatformPad_SetVirtualAxis(stick_, 1, 32767);
    PlatformPad_SetVirtualButton(stick_, 0, true);
    PlatformPad_SetVirtualButton(stick_, 2, true);
    EXPECT_EQ(Frame(), (std::vector<int32_t>{16, 19, 21, 23}));
    EXPECT_EQ(Frame(), (std::vector<int32_t>{16, 19, 21, 23}));
    PlatformPad_SetVirtualAxis(stick_, 0, 32767);
    PlatformPad_SetVirtualAxis(stick_, 1, -32768);
    PlatformPad_SetVirtualButton(stick_, 0, false);
    PlatformPad_SetVirtualButton(stick_, 2, false);
    PlatformPad_SetVirtualButton(stick_, 7, true);
    EXPECT_EQ(Frame(), (std::vector<int32_t>{17, 18, 28}));
}

TEST_F(JoystickEventsTest, WithoutThePoolNoJoystickEventFires) {
    g_RunSettings.noDirectInput = true;
    PlatformPad_SetVirtualAxis(stick_, 0, -32768);
    EXPECT_TRUE(Frame().empty());
}

}  // namespace
