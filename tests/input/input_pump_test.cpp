// Events of the windowing system pushed on the offscreen driver, through the
// real message pump, into the state a frame reads.
#include <cstring>

#include "runner/input/input_state.h"
#include "window/window_fixture.h"

namespace {

class InputPumpTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        IO_SetSystemKeyReader([](int32_t) { return false; });
        Create(640, 360);
        IO_Update();  // the first frame
    }
    void TearDown() override {
        IO_SetSystemKeyReader(nullptr);
        WindowTest::TearDown();
    }
    static void Push(SDL_Event e) {
        SDL_PushEvent(&e);
    }
    // The pump, then the frame's update.
    static void Frame() {
        Window_ProcessMessages();
        IO_Update();
    }
    static SDL_Event Text(const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = WindowId();
        strncpy(e.text.text, utf8, sizeof e.text.text - 1);
        return e;
    }
    static SDL_Event Button(bool down, uint8_t button, int32_t x, int32_t y) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = WindowId();
        e.button.button = button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        return e;
    }
    static SDL_Event Motion(int32_t x, int32_t y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = WindowId();
        e.motion.x = x;
        e.motion.y = y;
        return e;
    }
    static SDL_Event Finger(uint32_t type, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.windowID = WindowId();
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x = x;
        e.tfinger.y = y;
        return e;
    }
};

TEST_F(InputPumpTest, TypedTextOfAnyScriptBecomesKeyboardString) {
    // Chinese from an input method, then a character beyond the BMP (a pair
    // of UTF-16 units), then a backspace key that takes the last unit of the pair
    // and another that takes the first, then Return.
    Push(Text("\xE7\xAD\x94\xE6\xA1\x88"));  // two CJK characters
    Push(Text("\xF0\x9F\x98\x80"));
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "\xE7\xAD\x94\xE6\xA1\x88\xF0\x9F\x98\x80");
    EXPECT_EQ(g_IOTypedLength, 4);
    EXPECT_EQ(IO_GetLastChar(), 0xDE00);
    Push(Key(true, SDL_SCANCODE_BACKSPACE));
    Push(Key(true, SDL_SCANCODE_BACKSPACE, 0, true));  // held: the repeat erases too
    Push(Key(false, SDL_SCANCODE_BACKSPACE));
    Push(Key(true, SDL_SCANCODE_RETURN));
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "\xE7\xAD\x94\xE6\xA1\x88");
    EXPECT_EQ(IO_GetLastChar(), 13);
    EXPECT_TRUE(IO_KeyPressed(0x0D));
    EXPECT_TRUE(IO_KeyReleased(0x08));
}

TEST_F(InputPumpTest, ControlAndAltReportTheSharedKeyAndTheirSide) {
    const struct {
        SDL_Scancode scancode;
        int32_t shared, side;
    } cases[] = {
        {SDL_SCANCODE_LCTRL, 17, 162}, {SDL_SCANCODE_RCTRL, 17, 163},
        {SDL_SCANCODE_LALT, 18, 164},  {SDL_SCANCODE_RALT, 18, 165},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        Push(Key(true, c.scancode));
        Frame();
        EXPECT_TRUE(IO_KeyIsDown(c.shared));
        EXPECT_TRUE(IO_KeyPressed(c.side));
        EXPECT_EQ(IO_GetKey(), c.side);
        Push(Key(false, c.scancode));
        Frame();
        EXPECT_FALSE(IO_KeyIsDown(c.shared));
        EXPECT_TRUE(IO_KeyReleased(c.side));
        EXPECT_EQ(IO_GetKey(), 0);
        EXPECT_EQ(IO_GetLastKey(), c.side);
    }
}

TEST_F(InputPumpTest, MouseButtonsWheelAndPosition) {
    Push(Motion(100, 50));
    Push(Button(true, SDL_BUTTON_RIGHT, 100, 50));
    Frame();
    EXPECT_TRUE(IO_MouseButtonPressed(2, 0));
    EXPECT_EQ(IO_GetMouseButton(0), 2);
    int32_t x, y;
    IO_GetDevicePosition(0, &x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = WindowId();
    wheel.wheel.y = -1;
    wheel.wheel.preciseY = -1.0f;
    Push(wheel);
    Push(Button(false, SDL_BUTTON_RIGHT, 100, 50));
    Frame();
    EXPECT_TRUE(IO_WheelDown(0));
    EXPECT_EQ(IO_GetWheelDeltaY(0), -1.0f);
    EXPECT_TRUE(IO_MouseButtonReleased(2, 0));
    EXPECT_EQ(IO_GetMouseButton(0), 0);
    EXPECT_EQ(IO_GetMouseLastButton(0), 2);
}

TEST_F(InputPumpTest, FingersBecomeDevicesAndLosingFocusFreesThem) {
    Push(Finger(SDL_FINGERDOWN, 5, 0.5f, 0.5f));
    Push(Finger(SDL_FINGERDOWN, 6, 0.25f, 0.25f));
    Frame();
    EXPECT_TRUE(IO_MouseButtonPressed(1, 0));
    EXPECT_TRUE(IO_MouseButtonPressed(1, 1));
    int32_t x, y;
    IO_GetDevicePosition(1, &x, &y);
    EXPECT_EQ(x, 160);
    EXPECT_EQ(y, 90);
    Push(Finger(SDL_FINGERUP, 6, 0.25f, 0.25f));
    Frame();
    EXPECT_TRUE(IO_MouseButtonReleased(1, 1));
    EXPECT_TRUE(IO_MouseButtonDown(1, 0));
    Push(WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
    Window_ProcessMessages();
    for (const PointerSlot& s : g_PointerTable) EXPECT_GE(s.state, 0);
}

}  // namespace
