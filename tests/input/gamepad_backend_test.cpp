// The gamepad table over SDL's virtual joysticks, in-process: Xbox-style pads
// in slots 0-3 with their stick conversion and rumble, other controllers in
// the pool slots with reuse of a freed slot, hats, mapped pads, connection
// events, "-nodirectinput" and the gamepad builtins on those devices.
#include <gtest/gtest.h>

#include <cmath>

#include "input/gamepad_fixture.h"
#include "platform/gamepad/gamepad.h"
#include "runner/data/command_line.h"
#include "runner/input/gamepad_device.h"
#include "runner/window/window.h"

namespace {

class GamepadBackendTest : public GamepadTest {
protected:
    void SetUp() override {
        GamepadTest::SetUp();
        g_RunSettings.noDirectInput = false;
        g_pWindowState->hasFocus = 1;  // the Xbox-style pads are read while the game window has the focus
    }
    void TearDown() override {
        for (int32_t id : attached_) PlatformPad_DetachVirtual(id);
        g_RunSettings.noDirectInput = false;
        g_pWindowState->hasFocus = 0;
        GamepadTest::TearDown();
    }
    int32_t AttachXbox() {
        PlatformVirtualPad p;
        p.gamepad = true;
        p.axes = 6;
        p.buttons = 15;
        p.vendor = 0x045E;
        p.product = 0x028E;
        p.name = "Virtual Xbox pad";
        return Attach(p);
    }
    int32_t AttachStick(int32_t buttons = 12, int32_t axes = 4, int32_t hats = 1, const char* name = "Virtual stick") {
        PlatformVirtualPad p;
        p.axes = axes;
        p.buttons = buttons;
        p.hats = hats;
        p.vendor = 0x1234;
        p.product = 0x5678;
        p.name = name;
        return Attach(p);
    }
    int32_t Attach(const PlatformVirtualPad& p) {
        const int32_t id = PlatformPad_AttachVirtual(p);
        EXPECT_GE(id, 0);
        attached_.push_back(id);
        return id;
    }
    void Detach(int32_t id) {
        PlatformPad_DetachVirtual(id);
        std::erase(attached_, id);
    }
    std::vector<int32_t> attached_;
};

TEST_F(GamepadBackendTest, AnXboxStylePadTakesSlotZeroWithItsSticksConvertedAndRumbleSent) {
    Gamepad_Start();
    ASSERT_TRUE(Gamepad_IsSupported());
    EXPECT_EQ(Gamepad_DeviceCount(), 12);
    const int32_t pad = AttachXbox();
    Gamepad_OnDeviceChange();
    EXPECT_EQ(Delivered(), std::vector<std::string>{"gamepad discovered 0"});
    GamepadDevice* d = Gamepad_Device(0);
    ASSERT_TRUE(d->connected);
    EXPECT_STREQ(d->description, "XInput STANDARD GAMEPAD");
    EXPECT_EQ(d->GetGUID(), nullptr);

    Gamepad_Update();
    // SDL's y grows downwards: the stick pulled fully down.
    PlatformPad_SetVirtualAxis(pad, 0, -32768);
    PlatformPad_SetVirtualAxis(pad, 1, 32767);
    PlatformPad_SetVirtualAxis(pad, 2, 0);
    PlatformPad_SetVirtualAxis(pad, 5, 32767);  // right trigger
    PlatformPad_SetVirtualButton(pad, 0, true);  // A
    Gamepad_Update();
    EXPECT_FLOAT_EQ(d->GetAxisValue(0), -1.0f);
    EXPECT_NEAR(d->GetAxisValue(1), -1.0f, 1e-4);
    EXPECT_NEAR(d->GetAxisValue(Gamepad_MapAxisConstant(0, 32786)), 1.0f, 1e-4);
    EXPECT_NEAR(d->GetAxisValue(2), 0.0000153, 1e-7);
    EXPECT_FLOAT_EQ(d->GetButtonValue(11), 1.0f);
    EXPECT_TRUE(d->IsButtonDown(Gamepad_MapButtonConstant(0, 32769)));
    EXPECT_TRUE(d->IsButtonDown(12));
    EXPECT_TRUE(d->IsButtonPressed(12));

    d->SetVibration(0.5f, 1.0f);
    Gamepad_Update();
    uint16_t low = 0, high = 0;
    PlatformPad_VirtualRumble(pad, &low, &high);
    EXPECT_EQ(low, 32767);
    EXPECT_EQ(high, 65535);
    EXPECT_FALSE(d->IsButtonPressed(12));
    // Another window has the focus: the pad is not read.
    g_pWindowState->hasFocus = 0;
    PlatformPad_SetVirtualButton(pad, 0, false);
    Gamepad_Update();
    EXPECT_TRUE(d->IsButtonDown(12));
    g_pWindowState->hasFocus = 1;

    // Pulled out: the next frame's read fails, once.
    Detach(pad);
    Gamepad_Update();
    Gamepad_Update();
    Gamepad_OnDeviceChange();
    EXPECT_EQ(Delivered(), std::vector<std::string>{"gamepad lost 0"});
    EXPECT_STREQ(d->description, "");
    EXPECT_FALSE(d->IsButtonDown(12));
}

TEST_F(GamepadBackendTest, OtherControllersTakePoolSlotsAndAFreedSlotIsTakenFirst) {
    const int32_t first = AttachStick();
    Gamepad_Start();
    const int32_t second = AttachStick(12, 4, 1, "Second stick");
    Gamepad_OnDeviceChange();
    Gamepad_Update();
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"gamepad discovered 4", "gamepad discovered 5"}));
    GamepadDevice* d = Gamepad_Device(4);
    EXPECT_EQ(d->GetButtonCount(), 12);
    EXPECT_EQ(d->GetAxisCount(), 4);
    EXPECT_EQ(d->GetHatCount(), 1);
    EXPECT_STREQ(Gamepad_Device(5)->description, "Second stick");
    ASSERT_NE(d->GetGUID(), nullptr);
    EXPECT_EQ(std::strlen(d->GetGUID()), 32u);

    PlatformPad_SetVirtualHat(first, 0, 2 | 4);  // right and down
    PlatformPad_SetVirtualAxis(first, 1, 32767);
    PlatformPad_SetVirtualButton(first, 3, true);
    Gamepad_Update();
    EXPECT_EQ(d->GetHatValue(0), 6);
    EXPECT_FLOAT_EQ(d->GetAxisValue(1), 1.0f);  // no negation on these slots
    EXPECT_TRUE(d->IsButtonDown(3));

    Detach(second);
    Gamepad_OnDeviceChange();
    EXPECT_EQ(Delivered(), std::vector<std::string>{"gamepad lost 5"});
    AttachStick(12, 4, 1, "Third stick");
    Gamepad_OnDeviceChange();
    Gamepad_Update();
    EXPECT_EQ(Delivered(), std::vector<std::string>{"gamepad discovered 5"});
    EXPECT_STREQ(Gamepad_Device(5)->description, "Third stick");
}

TEST_F(GamepadBackendTest, AMappedControllerShowsTheStandardLayoutThenItsUnboundRawInputs) {
    const int32_t stick = AttachStick(12, 4, 1);
    PlatformPadInfo info[8];
    ASSERT_GE(PlatformPad_Enumerate(info, 8), 1);
    uint8_t guid[16];
    std::memcpy(guid, info[0].guid, 16);
    // The line names the GUID without the name's checksum, as databases do.
    guid[2] = guid[3] = 0;
    const std::string line = Gamepad_GuidText(guid) +
                             ",Mapped stick,a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,rightshoulder:b5,back:b6,start:b7,"
                             "leftstick:b8,rightstick:b9,leftx:a0,lefty:a1,dpup:h0.1,dpright:h0.2,platform:Linux";
    GamepadDB_Enter(GamepadMapping_ParseOne(line.c_str()));
    Gamepad_Start();
    GamepadDevice* d = Gamepad_Device(4);
    ASSERT_NE(d->mapping, nullptr);
    EXPECT_STREQ(d->description, "Mapped stick");
    PlatformPad_SetVirtualButton(stick, 1, true);
    PlatformPad_SetVirtualButton(stick, 11, true);
    PlatformPad_SetVirtualHat(stick, 0, 1);
    PlatformPad_SetVirtualAxis(stick, 3, -32767);
    Gamepad_Update();
    // 28 standard buttons and raw buttons 10 and 11; 4 standard axes and raw axes 2 and 3.
    EXPECT_EQ(d->GetButtonCount(), 30);
    EXPECT_EQ(d->GetAxisCount(), 6);
    EXPECT_TRUE(d->IsButtonDown(Gamepad_MapButtonConstant(4, 32770)));
    EXPECT_TRUE(d->IsButtonDown(Gamepad_MapButtonConstant(4, 32781)));
    EXPECT_FALSE(d->IsButtonDown(Gamepad_MapButtonConstant(4, 32784)));
    EXPECT_TRUE(d->IsButtonDown(29));
    EXPECT_FALSE(d->IsButtonDown(28));
    EXPECT_FLOAT_EQ(d->GetAxisValue(5), -1.0f);
}

TEST_F(GamepadBackendTest, WithoutThePoolThereAreFourSlotsAndOtherControllersStayOut) {
    g_RunSettings.noDirectInput = true;
    AttachStick();
    Gamepad_Start();
    Gamepad_Update();
    EXPECT_EQ(Gamepad_DeviceCount(), 4);
    EXPECT_TRUE(Delivered().empty());
}

}  // namespace
