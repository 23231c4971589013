// What the keyboard and mouse variables read and write of the input block:
// the frame's copy, the typed text as UTF-8, and what outlives a snapshot.
#include <gtest/gtest.h>

#include <string>

#include "runner/window/input_block.h"

namespace {

struct InputBlockTest : ::testing::Test {
    void SetUp() override { IO_ResetBlock(); }
    void TearDown() override { IO_ResetBlock(); }
    static void Type(std::initializer_list<uint16_t> units) {
        for (uint16_t u : units) IO_CharInput(u);
    }
};

TEST_F(InputBlockTest, TypedTextReadsAsUtf8WithoutControlCharacters) {
    // a, e acute, a face beyond the BMP (a surrogate pair), Enter, Tab.
    Type({'a', 0xE9, 0xD83D, 0xDE00, 0x0D, 0x09});
    EXPECT_STREQ(IO_GetKeyboardString(), "a\xC3\xA9\xF0\x9F\x98\x80");
    IO_TakeSnapshot();
    EXPECT_EQ(IO_GetLastChar(), 0x09);  // the last character, though not text
    Type({0x08, 0x08});  // backspace takes code units
    EXPECT_STREQ(IO_GetKeyboardString(), "a\xC3\xA9");
    Type({0xDC00});  // half a pair reads as the replacement character
    EXPECT_STREQ(IO_GetKeyboardString(), "a\xC3\xA9\xEF\xBF\xBD");
}

TEST_F(InputBlockTest, KeyboardStringSetterKeepsWholeCharactersUpToTheLimit) {
    IO_SetKeyboardString("h\xC3\xA9llo");
    EXPECT_STREQ(IO_GetKeyboardString(), "h\xC3\xA9llo");
    // 1023 units and a pair: the pair would be cut, so it is left out.
    std::string text(kTypedTextMax - 1, 'x');
    text += "\xF0\x9F\x98\x80";
    IO_SetKeyboardString(text.c_str());
    EXPECT_EQ(IO_TypedLength(), kTypedTextMax - 1);
    EXPECT_EQ(std::string(IO_GetKeyboardString()), std::string(kTypedTextMax - 1, 'x'));
    IO_SetKeyboardString(nullptr);
    EXPECT_STREQ(IO_GetKeyboardString(), "");
}

TEST_F(InputBlockTest, KeyHeldNowAndKeyLastPressedReadTheFramesCopy) {
    IO_KeyDown('A', false);
    IO_KeyDown('B', false);
    IO_KeyUp('B');
    EXPECT_EQ(IO_GetKeyboardKey(), 0);  // nothing until the frame's snapshot
    IO_TakeSnapshot();
    EXPECT_EQ(IO_GetKeyboardKey(), 'A');  // B let go: back to A, still held
    EXPECT_EQ(IO_GetLastKey(), 'B');
    IO_KeyUp('A');
    IO_TakeSnapshot();
    EXPECT_EQ(IO_GetKeyboardKey(), 0);
    EXPECT_EQ(IO_GetLastKey(), 'B');

    IO_SetKeyboardKey(300);  // 256 and above keep the key
    EXPECT_EQ(IO_GetKeyboardKey(), 0);
    IO_SetKeyboardKey(200);
    EXPECT_EQ(IO_GetKeyboardKey(), 200);
    IO_TakeSnapshot();  // a set current key lasts the frame
    EXPECT_EQ(IO_GetKeyboardKey(), 0);

    // The last key and character outlive the snapshot; setting the last key
    // forgets the key held now.
    IO_KeyDown('C', false);
    IO_SetLastKey(7);
    IO_SetLastChar(0xE9);
    IO_TakeSnapshot();
    EXPECT_EQ(IO_GetLastKey(), 7);
    EXPECT_EQ(IO_GetKeyboardKey(), 0);
    EXPECT_EQ(IO_GetLastChar(), int8_t(0xE9));
}

TEST_F(InputBlockTest, MouseButtonsOfDevicesOneToFiveOnly) {
    IO_MouseButtonDown(2, 10, 20);
    IO_TakeSnapshot();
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
}

TEST_F(InputBlockTest, ClearForgetsTextKeysAndButtonsInBothCopies) {
    Type({'h', 'i'});
    IO_KeyDown('K', false);
    IO_MouseButtonDown(1, 0, 0);
    IO_TakeSnapshot();
    IO_Clear();
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    EXPECT_EQ(IO_GetKeyboardKey(), 0);
    EXPECT_EQ(IO_GetLastKey(), 0);
    EXPECT_EQ(IO_GetLastChar(), 0);
    EXPECT_EQ(IO_GetMouseButton(0), 0);
    EXPECT_EQ(IO_GetMouseLastButton(0), 0);
    EXPECT_FALSE(InputSnapshot.keyHeld['K']);
    IO_TakeSnapshot();  // the live block was cleared too
    EXPECT_EQ(IO_GetKeyboardKey(), 0);
    EXPECT_FALSE(InputSnapshot.buttonHeld[0][1]);
}

}  // namespace
