// The input state: what the window's messages write between frames, what a
// frame reads after IO_Update, and the clears and accessors.
#include <gtest/gtest.h>

#include <string>

#include "runner/input/input_state.h"
#include "runner/window/window.h"

namespace {

struct InputStateTest : ::testing::Test {
    void SetUp() override {
        IO_Init();
        IO_SetSystemKeyReader(NoSystemKeys);
        // The first frame seeds the pending copy from the frame's.
        IO_Update();
    }
    void TearDown() override {
        IO_SetSystemKeyReader(nullptr);
        Window_SetMouseLocked(false);
        Window_SetMouseLockCountdown(0);
        IO_Shutdown();
    }
    static bool NoSystemKeys(int32_t) { return false; }
    static void Type(std::initializer_list<uint16_t> units) {
        for (uint16_t u : units) IO_OnChar(u);
    }
    static std::string Text() { return IO_GetKeyboardString(); }
};

TEST_F(InputStateTest, TypedTextReadsAsUtf8WithoutControlCharacters) {
    // a, e acute, a face beyond the BMP (a surrogate pair), Enter, Tab.
    Type({'a', 0xE9, 0xD83D, 0xDE00, 0x0D, 0x09});
    EXPECT_EQ(Text(), "");  // nothing until the frame takes it
    IO_Update();
    EXPECT_EQ(Text(), "a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(IO_GetLastChar(), 0x09);  // the last character, though not text
    Type({0x08, 0x08});  // backspace takes code units
    IO_Update();
    EXPECT_EQ(Text(), "a\xC3\xA9");
    Type({0xDC00});  // half a pair reads as the replacement character
    IO_Update();
    EXPECT_EQ(Text(), "a\xC3\xA9\xEF\xBF\xBD");
}

TEST_F(InputStateTest, TypingBackspaceAndControlCharacters) {
    struct Case {
        const char* name;
        std::initializer_list<uint16_t> units;
        const char* text;
        int32_t lastChar;
    } cases[] = {
        {"ab, backspace, c", {'a', 'b', 8, 'c'}, "ac", 'c'},
        {"backspace on empty text", {8}, "", 8},
        {"Return and Escape", {'x', 13, 27}, "x", 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IO_Clear();
        Type(c.units);
        IO_Update();
        EXPECT_EQ(Text(), c.text);
        EXPECT_EQ(IO_GetLastChar(), c.lastChar);
    }
}

TEST_F(InputStateTest, TheTextRestartsAfter1023CharactersKeepingItsLastOne) {
    for (int32_t i = 0; i < 1022; ++i) IO_OnChar('x');
    IO_OnChar('z');
    EXPECT_EQ(g_IOTypedLength, 1023);
    IO_Update();
    EXPECT_EQ(Text(), std::string(1022, 'x') + "z");
    // The next character restarts the text from the last one, so what is
    // typed after the restart stays readable.
    IO_OnChar('y');
    EXPECT_EQ(g_IOTypedLength, 2);
    IO_Update();
    EXPECT_EQ(Text(), "zy");
}

TEST_F(InputStateTest, KeyboardStringSetterKeepsWholeCharactersUpToTheLimit) {
    IO_SetKeyboardString("h\xC3\xA9llo");
    EXPECT_EQ(Text(), "h\xC3\xA9llo");
    IO_Update();  // a set text is the pending text as well
    EXPECT_EQ(Text(), "h\xC3\xA9llo");
    // 1023 units and a pair: the pair would be cut, so it is left out.
    std::string text(1023, 'x');
    text += "\xF0\x9F\x98\x80";
    IO_SetKeyboardString(text.c_str());
    EXPECT_EQ(g_IOTypedLength, 1023);
    EXPECT_EQ(Text(), std::string(1023, 'x'));
    IO_SetKeyboardString(nullptr);
    EXPECT_EQ(Text(), "");
}

TEST_F(InputStateTest, KeysHeldPressedAndReleasedFrameByFrame) {
    struct Step {
        const char* name;
        void (*messages)();
        bool held, pressed, released;
    } steps[] = {
        {"first down", [] { IO_OnKeyDown('K', false); }, true, true, false},
        {"auto-repeat and a second down", [] { IO_OnKeyDown('K', true); IO_OnKeyDown('K', false); }, true, false, false},
        {"nothing new", [] {}, true, false, false},
        {"up", [] { IO_OnKeyUp('K'); }, false, false, true},
        {"down and up between two frames", [] { IO_OnKeyDown('K', false); IO_OnKeyUp('K'); }, false, true, true},
        {"a frame later", [] {}, false, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.messages();
        IO_Update();
        EXPECT_EQ(IO_KeyIsDown('K'), s.held);
        EXPECT_EQ(IO_KeyPressed('K'), s.pressed);
        EXPECT_EQ(IO_KeyReleased('K'), s.released);
    }
}

TEST_F(InputStateTest, TheCurrentKeyFallsBackToTheKeyBeforeIt) {
    IO_OnKeyDown('A', false);
    IO_OnKeyDown('B', false);
    IO_OnKeyUp('B');
    EXPECT_EQ(IO_GetKey(), 0);  // nothing until the frame takes it
    IO_Update();
    EXPECT_EQ(IO_GetKey(), 'A');  // B let go: back to A, still held
    EXPECT_EQ(IO_GetLastKey(), 'B');
    IO_OnKeyDown('C', false);
    IO_OnKeyUp('A');  // not the current key: C stays
    IO_Update();
    EXPECT_EQ(IO_GetKey(), 'C');
    IO_OnKeyUp('C');  // the key before C is no longer held
    IO_Update();
    EXPECT_EQ(IO_GetKey(), 0);
    EXPECT_EQ(IO_GetLastKey(), 'C');

    IO_SetKey(300);  // outside 0..255 keeps the key
    EXPECT_EQ(IO_GetKey(), 0);
    IO_SetKey(200);
    EXPECT_EQ(IO_GetKey(), 200);
    IO_Update();  // a set current key lasts the frame
    EXPECT_EQ(IO_GetKey(), 0);

    // The last key and character outlive the frame; setting the last key
    // forgets the key held now.
    IO_OnKeyDown('D', false);
    IO_SetLastKey(7);
    IO_SetLastChar(0xE9);
    IO_Update();
    EXPECT_EQ(IO_GetLastKey(), 7);
    EXPECT_EQ(IO_GetKey(), 0);
    EXPECT_EQ(IO_GetLastChar(), int8_t(0xE9));
}

TEST_F(InputStateTest, TheKeyMapStoresKeysUnderTheirMappedCode) {
    IO_SetKeyMap('A', 'B');
    IO_SetKeyMap('Z', 300);  // a code outside the key arrays is dropped
    IO_SetKeyMap(300, 'A');  // outside 0..255: ignored
    EXPECT_EQ(IO_GetKeyMap(300), 300);
    IO_OnKeyDown('A', false);
    IO_OnKeyDown('Z', false);
    IO_Update();
    EXPECT_TRUE(IO_KeyIsDown('B'));
    EXPECT_FALSE(IO_KeyIsDown('A'));
    EXPECT_FALSE(IO_KeyIsDown('Z'));
    EXPECT_EQ(IO_GetKey(), 'B');
    IO_ResetKeyMap();
    EXPECT_EQ(IO_GetKeyMap('A'), 'A');
}

TEST_F(InputStateTest, LeftAndRightShiftComeFromTheSystemWhileShiftIsHeld) {
    static bool leftDown;
    IO_SetSystemKeyReader([](int32_t vk) { return vk == 0xA0 && leftDown; });
    leftDown = true;
    IO_OnKeyDown(0x10, false);
    IO_Update();
    EXPECT_TRUE(IO_KeyIsDown(0xA0));
    EXPECT_TRUE(IO_KeyPressed(0xA0));
    EXPECT_FALSE(IO_KeyIsDown(0xA1));
    EXPECT_FALSE(IO_KeyReleased(0xA1));
    IO_Update();
    EXPECT_TRUE(IO_KeyIsDown(0xA0));
    EXPECT_FALSE(IO_KeyPressed(0xA0));
    leftDown = false;
    IO_OnKeyUp(0x10);
    IO_Update();
    EXPECT_FALSE(IO_KeyIsDown(0xA0));
    EXPECT_TRUE(IO_KeyReleased(0xA0));
    // The system's shift down without the window's shift key: no key, and no
    // release of a side that was never held.
    leftDown = true;
    IO_Update();
    EXPECT_FALSE(IO_KeyIsDown(0xA0));
    EXPECT_FALSE(IO_KeyReleased(0xA0));
}

TEST_F(InputStateTest, MouseButtonsOfDevicesOneToFiveOnly) {
    IO_OnMouseButtonDown(2, 10, 20);
    IO_Update();
    EXPECT_EQ(IO_GetMouseButton(0), 2);
    EXPECT_EQ(IO_GetMouseLastButton(0), 2);
    const struct {
        int32_t button, device;
        bool kept;
    } cases[] = {{3, 0, true}, {0, 0, false}, {6, 0, false}, {4, 9, true}, {4, 10, false}, {4, -1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.button << " on " << c.device);
        const int32_t before = IO_GetMouseLastButton(c.device);
        IO_SetMouseLastButton(c.button, c.device);
        EXPECT_EQ(IO_GetMouseLastButton(c.device), c.kept ? c.button : before);
    }
    EXPECT_EQ(IO_GetMouseButton(10), 0);
    IO_OnMouseButtonUp(2, 10, 20);
    IO_Update();
    EXPECT_EQ(IO_GetMouseButton(0), 0);  // any release clears the button
    EXPECT_TRUE(IO_MouseButtonReleased(2, 0));
}

TEST_F(InputStateTest, ALeftClickShorterThanAFrameReportsOnlyARelease) {
    IO_OnMouseButtonDown(1, 5, 5);
    IO_OnMouseButtonUp(1, 5, 5);
    IO_Update();
    EXPECT_FALSE(IO_MouseButtonPressed(1, 0));
    EXPECT_FALSE(IO_MouseButtonDown(1, 0));
    EXPECT_TRUE(IO_MouseButtonReleased(1, 0));
}

TEST_F(InputStateTest, TheLeftButtonDrivesAPointerSlotAndItsTouchWord) {
    IO_OnMouseMove(40, 30);
    IO_OnMouseButtonDown(1, 40, 30);
    EXPECT_EQ(g_PointerTable[0].state, kPointerDown);
    EXPECT_EQ(g_PointerTable[0].id, 0);
    IO_Update();
    EXPECT_TRUE(IO_MouseButtonPressed(1, 0));
    EXPECT_TRUE(IO_MouseButtonDown(1, 0));
    EXPECT_EQ(g_PointerTable[0].state, kPointerMoved);  // seen again by the frame
    IO_OnMouseMove(50, 35);
    IO_Update();
    EXPECT_EQ(g_PointerTable[0].x, 50);
    EXPECT_FALSE(IO_MouseButtonPressed(1, 0));
    EXPECT_TRUE(IO_MouseButtonDown(1, 0));
    IO_OnMouseButtonUp(1, 50, 35);
    IO_Update();
    EXPECT_FALSE(IO_MouseButtonDown(1, 0));
    EXPECT_TRUE(IO_MouseButtonReleased(1, 0));
    EXPECT_EQ(g_PointerTable[0].state, 0);
}

TEST_F(InputStateTest, MouseClearOfAHeldButtonHidesItAndItsRelease) {
    struct Input {
        const char* name;
        void (*down)();
        void (*up)();
        int32_t device;
    } inputs[] = {
        {"the mouse's left button", [] { IO_OnMouseButtonDown(1, 1, 1); }, [] { IO_OnMouseButtonUp(1, 1, 1); }, 0},
        {"a finger on device 1",
         [] { IO_OnMouseButtonDown(1, 1, 1); IO_OnPointerDown(77, 9, 9); },
         [] { IO_OnPointerUp(77, 9, 9); }, 1},
    };
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.name);
        IO_Init();
        IO_Update();
        in.down();
        IO_Update();
        ASSERT_TRUE(IO_MouseButtonDown(1, in.device));
        IO_MouseClearButton(1, in.device);
        EXPECT_FALSE(IO_MouseButtonDown(1, in.device));
        IO_Update();
        EXPECT_FALSE(IO_MouseButtonDown(1, in.device));
        EXPECT_FALSE(IO_MouseButtonReleased(1, in.device));
        in.up();
        IO_Update();
        EXPECT_FALSE(IO_MouseButtonReleased(1, in.device));
        EXPECT_FALSE(IO_MouseButtonDown(1, in.device));
    }
}

TEST_F(InputStateTest, PointersFillSlotsAndFeedTheFirstTenDevices) {
    // The mouse is up, so slot 0 takes the first finger.
    ASSERT_TRUE(IO_OnPointerDown(11, 100, 200));
    ASSERT_TRUE(IO_OnPointerDown(12, 300, 400));
    IO_Update();
    int32_t x, y;
    IO_GetDevicePosition(1, &x, &y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 400);
    EXPECT_TRUE(IO_MouseButtonPressed(1, 1));
    EXPECT_TRUE(IO_MouseButtonDown(1, 0));
    ASSERT_TRUE(IO_OnPointerUpdate(12, 310, 410));
    EXPECT_EQ(g_PointerTable[1].state, kPointerMoved);
    EXPECT_FALSE(IO_OnPointerUpdate(99, 0, 0));  // unknown pointers go to the system
    ASSERT_TRUE(IO_OnPointerUp(12, 320, 420));
    EXPECT_EQ(g_PointerTable[1].id, -1);
    IO_Update();
    EXPECT_TRUE(IO_MouseButtonReleased(1, 1));
    EXPECT_FALSE(IO_MouseButtonDown(1, 1));
    IO_GetDevicePosition(1, &x, &y);
    EXPECT_EQ(x, 320);

    // Slots beyond the tenth feed no device; with all 128 taken a pointer
    // goes to the system.
    for (int32_t id = 100; id < 100 + kPointerSlots - 1; ++id) ASSERT_TRUE(IO_OnPointerDown(id, 1, 1));
    EXPECT_FALSE(IO_OnPointerDown(999, 1, 1));
    IO_ReleaseAllPointers();
    for (const PointerSlot& s : g_PointerTable) EXPECT_EQ(s.state, 0);
}

TEST_F(InputStateTest, WheelFlagsAndDeltasLastOneFrame) {
    IO_OnWheel(2.0f);
    IO_Update();
    EXPECT_TRUE(IO_WheelUp(0));
    EXPECT_FALSE(IO_WheelDown(0));
    EXPECT_EQ(IO_GetWheelDeltaY(0), 2.0f);
    EXPECT_EQ(IO_GetWheelDeltaX(0), 0.0f);
    IO_OnWheel(-1.0f);
    IO_Update();
    EXPECT_FALSE(IO_WheelUp(0));
    EXPECT_TRUE(IO_WheelDown(0));
    IO_Update();
    EXPECT_FALSE(IO_WheelDown(0));
    EXPECT_EQ(IO_GetWheelDeltaY(0), 0.0f);
}

TEST_F(InputStateTest, ALockedMouseIsQuietForItsCountdownThenMeasuredFromTheCentre) {
    Window_SetMouseLocked(true);  // sets the countdown to 10
    IO_OnMouseMove(30, 20);
    for (int32_t frame = 0; frame < 10; ++frame) {
        IO_Update();
        EXPECT_EQ(Window_GetMouseDeltaX(), 0) << frame;
    }
    EXPECT_EQ(g_IOFrame.lockCountdown, 0);
    IO_Update();
    // No window here: the centre of an empty client is (0, 0).
    EXPECT_EQ(Window_GetMouseDeltaX(), 30);
    EXPECT_EQ(Window_GetMouseDeltaY(), 20);
    Window_SetMouseLocked(false);
    IO_OnMouseMove(35, 10);
    IO_Update();
    EXPECT_EQ(Window_GetMouseDeltaX(), 5);
    EXPECT_EQ(Window_GetMouseDeltaY(), -10);
}

TEST_F(InputStateTest, BadIndicesReadNothingAndWriteNothing) {
    IO_OnKeyDown(300, false);  // outside the arrays: dropped
    IO_OnKeyDown(-5, false);
    IO_OnMouseButtonDown(0, 1, 1);
    IO_OnMouseButtonDown(6, 1, 1);
    IO_Update();
    EXPECT_EQ(IO_GetKey(), 0);
    EXPECT_EQ(IO_GetMouseButton(0), 0);
    for (int32_t key : {-1, 256, 1000}) {
        EXPECT_FALSE(IO_KeyIsDown(key));
        EXPECT_FALSE(IO_KeyPressed(key));
        EXPECT_FALSE(IO_KeyReleased(key));
        IO_ClearKey(key);
    }
    for (int32_t device : {-1, 10}) {
        EXPECT_FALSE(IO_MouseButtonDown(1, device));
        EXPECT_FALSE(IO_WheelUp(device));
        EXPECT_EQ(IO_GetWheelDeltaY(device), 0.0f);
        int32_t x = 5, y = 5;
        IO_GetDevicePosition(device, &x, &y);
        EXPECT_EQ(x, 0);
        IO_ClearMouseDevice(device);
        IO_MouseClearButton(1, device);
    }
}

TEST_F(InputStateTest, ClearsForgetTheirPartInBothCopies) {
    Type({'h', 'i'});
    IO_OnKeyDown('K', false);
    IO_OnMouseButtonDown(1, 0, 0);
    IO_Update();
    IO_ClearKeyboard();  // the typed text stays
    EXPECT_FALSE(IO_KeyIsDown('K'));
    EXPECT_EQ(IO_GetKey(), 0);
    IO_Update();
    EXPECT_FALSE(IO_KeyIsDown('K'));
    EXPECT_EQ(Text(), "hi");
    EXPECT_TRUE(IO_MouseButtonDown(1, 0));

    IO_OnKeyDown('K', false);
    IO_Update();
    IO_Clear();
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(IO_GetKey(), 0);
    EXPECT_EQ(IO_GetLastKey(), 0);
    EXPECT_EQ(IO_GetLastChar(), 0);
    EXPECT_EQ(IO_GetMouseButton(0), 0);
    EXPECT_EQ(IO_GetMouseLastButton(0), 0);
    EXPECT_FALSE(IO_MouseButtonDown(1, 0));
    IO_Update();  // the pending copy was cleared too
    EXPECT_EQ(Text(), "");
    EXPECT_FALSE(IO_KeyIsDown('K'));
    EXPECT_EQ(IO_GetMouseLastButton(0), 0);
}

}  // namespace
