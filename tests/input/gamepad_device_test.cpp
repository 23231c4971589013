// A gamepad slot's device: dead zone, threshold and edges, axes read as
// buttons, the engine constants, and connection events.
#include <gtest/gtest.h>

#include <cmath>

#include "input/gamepad_fixture.h"
#include "runner/input/gamepad_device.h"

namespace {

using GamepadDeviceTest = GamepadTest;

// A connected device with the given first axis or button values.
struct Pad {
    GamepadDevice d{4, 4};
    Pad() { d.connected = true; }
    void Axes(float a0, float a1 = 0.0f) {
        const float a[4] = {a0, a1, 0.0f, 0.0f};
        d.UpdateState(nullptr, a);
    }
    void Button0(float v) {
        const float b[4] = {v, 0.0f, 0.0f, 0.0f};
        d.UpdateState(b, nullptr);
    }
};

TEST_F(GamepadDeviceTest, TheDeadZoneRescalesWhatLiesOutsideIt) {
    struct Row {
        float deadZone, raw, read;
    } rows[] = {
        {0.0f, 0.3f, 0.3f},   {0.0f, -0.7f, -0.7f}, {0.2f, 0.6f, 0.5f}, {0.2f, -0.1f, 0.0f},
        {0.2f, -0.6f, -0.5f}, {1.0f, 1.0f, 1.0f},   {1.0f, -1.0f, -1.0f}, {1.0f, 0.99f, 0.0f},
    };
    for (const Row& r : rows) {
        Pad p;
        p.d.axisDeadZone = r.deadZone;
        p.Axes(r.raw);
        EXPECT_NEAR(p.d.GetAxisValue(0), r.read, 1e-6) << r.deadZone << " " << r.raw;
        // Bit 15 negates.
        EXPECT_NEAR(p.d.GetAxisValue(0 | 32768), -r.read, 1e-6);
    }
    Pad p;
    EXPECT_EQ(p.d.GetAxisValue(-1), 0.0f);
    EXPECT_EQ(p.d.GetAxisValue(4), 0.0f);
}

TEST_F(GamepadDeviceTest, ButtonsAreDownAtTheThresholdAndPressedOnlyInTheUpdateThatCrossesIt) {
    Pad p;
    p.Button0(0.4f);
    EXPECT_FALSE(p.d.IsButtonDown(0));
    p.Button0(0.5f);
    EXPECT_TRUE(p.d.IsButtonDown(0));
    EXPECT_TRUE(p.d.IsButtonPressed(0));
    EXPECT_FALSE(p.d.IsButtonReleased(0));
    p.Button0(0.5f);
    EXPECT_TRUE(p.d.IsButtonDown(0));
    EXPECT_FALSE(p.d.IsButtonPressed(0));
    p.Button0(0.1f);
    EXPECT_TRUE(p.d.IsButtonReleased(0));
    EXPECT_FLOAT_EQ(p.d.GetButtonValue(0), 0.1f);
    for (int32_t code : {-1, 4, 99})
        EXPECT_FALSE(p.d.IsButtonDown(code) || p.d.IsButtonPressed(code) || p.d.IsButtonReleased(code)) << code;
}

TEST_F(GamepadDeviceTest, AnAxisReadAsAButtonUsesOneHalf) {
    Pad p;
    p.d.axisDeadZone = 0.1f;
    p.Axes(0.0f, 0.7f);
    EXPECT_TRUE(p.d.IsButtonDown(4096 + 1));
    EXPECT_TRUE(p.d.IsButtonPressed(4096 + 1));
    EXPECT_FALSE(p.d.IsButtonDown(4096 + 8192 + 1));
    EXPECT_FLOAT_EQ(p.d.GetButtonValue(4096 + 1), 0.7f);
    p.Axes(0.0f, -0.7f);
    EXPECT_FALSE(p.d.IsButtonDown(4096 + 1));
    EXPECT_TRUE(p.d.IsButtonReleased(4096 + 1));
    EXPECT_TRUE(p.d.IsButtonDown(4096 + 8192 + 1));
    EXPECT_FLOAT_EQ(p.d.GetButtonValue(4096 + 8192 + 1), 0.7f);
    // An axis that does not exist reads nothing.
    EXPECT_EQ(p.d.GetButtonValue(4096 + 8192 + 30), 0.0f);
}

TEST_F(GamepadDeviceTest, EngineConstantsMapByLayout) {
    struct Row {
        int32_t code, xpad, other;
    } buttons[] = {
        {32769, 12, 0}, {32772, 15, 3},  {32773, 8, 4},   {32776, 11, 7},  {32777, 5, 8},   {32778, 4, 9},
        {32780, 7, 11}, {32781, 0, 12},  {32784, 3, 15},  {32799, -1, 16}, {32803, -1, 20}, {32808, -1, 25},
        {32810, -1, 27}, {32790, -1, 32790}, {12, 12, 12},
    };
    for (const Row& r : buttons) {
        EXPECT_EQ(Gamepad_MapButtonConstant(0, r.code), r.xpad) << r.code;
        EXPECT_EQ(Gamepad_MapButtonConstant(5, r.code), r.other) << r.code;
    }
    Row axes[] = {{32785, 0, 0}, {32786, 32769, 1}, {32787, 2, 2}, {32788, 32771, 3}, {32790, 0, 32790}, {3, 3, 3}};
    for (const Row& r : axes) {
        EXPECT_EQ(Gamepad_MapAxisConstant(3, r.code), r.xpad) << r.code;
        EXPECT_EQ(Gamepad_MapAxisConstant(4, r.code), r.other) << r.code;
    }
    // The stick pushed up reads -1 through the constant on a pad slot.
    Pad p;
    p.Axes(0.0f, 1.0f);
    EXPECT_FLOAT_EQ(p.d.GetAxisValue(Gamepad_MapAxisConstant(0, 32786)), -1.0f);
    EXPECT_FLOAT_EQ(p.d.GetAxisValue(1), 1.0f);
    EXPECT_FALSE(p.d.IsButtonDown(Gamepad_MapButtonConstant(0, 32799)));
}

TEST_F(GamepadDeviceTest, ConnectionChangesPostOnceAndADisconnectedPadReadsNothing) {
    Gamepad_SetDeviceCount(2);
    auto* d = new GamepadDevice(4, 4);
    Gamepad_SetDevice(1, d);
    d->SetConnected(true);
    d->hatCount = 0;
    const float b[4] = {1, 1, 1, 1}, a[4] = {1, 1, 1, 1};
    d->UpdateState(b, a);
    d->UpdateState(b, a);
    EXPECT_EQ(d->GetButtonCount(), 4);
    EXPECT_EQ(Delivered(), std::vector<std::string>{"gamepad discovered 1"});
    d->SetConnected(false);
    d->SetConnected(false);
    EXPECT_EQ(Delivered(), std::vector<std::string>{"gamepad lost 1"});
    EXPECT_EQ(d->GetButtonCount() + d->GetAxisCount() + d->GetHatCount(), 0);
    EXPECT_FALSE(d->IsButtonDown(0));
    EXPECT_EQ(d->GetAxisValue(0), 0.0f);
    d->SetConnected(true);
    Gamepad_PostDiscoveredForAll();
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"gamepad discovered 1", "gamepad discovered 1"}));
    // A device in no slot reports -1.
    GamepadDevice loose(1, 1);
    loose.SetConnected(true);
    EXPECT_EQ(Delivered(), std::vector<std::string>{"gamepad discovered -1"});
    delete d;
    Gamepad_SetDeviceCount(0);
}

TEST_F(GamepadDeviceTest, DescriptionsAreCutAndVibrationClamped) {
    GamepadDevice d(1, 1);
    d.SetDescription(std::string(600, 'x').c_str());
    EXPECT_EQ(std::strlen(d.description), 511u);
    d.SetDescription(nullptr);
    EXPECT_EQ(std::strlen(d.description), 511u);
    d.SetVibration(-1.0f, 2.0f);
    EXPECT_EQ(d.vibrationLeft, 0.0f);
    EXPECT_EQ(d.vibrationRight, 1.0f);
    EXPECT_EQ(d.FindOption("x"), nullptr);
    EXPECT_EQ(d.FindOption(nullptr), nullptr);
}

}  // namespace
