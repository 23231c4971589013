// Play scripts: what each frame of a compiled script holds, read back through
// the runner's own reader of raw playback frames, and the lines a bad script
// is refused at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playscript.h"
#include "runner/input/input_record.h"
#include "runner/input/input_state.h"

namespace {

std::vector<IOFrameState> Replayed(const std::string& text) {
    PlayScript script;
    std::string error;
    EXPECT_TRUE(PlayScript_Compile(text, script, error)) << error;
    const std::vector<uint8_t> bytes = PlayScript_AllFrames(script);
    EXPECT_EQ(bytes.size(), size_t(script.frameCount) * kRawFrameSize);
    std::vector<IOFrameState> frames(size_t(script.frameCount));
    for (size_t i = 0; i < frames.size(); ++i) RawFrame_Decode(bytes.data() + i * kRawFrameSize, &frames[i]);
    return frames;
}

std::u16string Typed(const IOFrameState& f) {
    std::u16string s;
    for (int32_t i = 0; i < kTypedTextSlots && f.typedText[i] != 0; ++i) s += char16_t(f.typedText[i]);
    return s;
}

// Typing, a key tapped while another is held, the mouse, a click and the
// wheel: frame by frame, what lasts one frame and what is carried on.
TEST(PlayScript, FramesHoldWhatTheScriptDidWhenItDidIt) {
    const auto f = Replayed(
        "# a name, then Enter while shift is held\n"
        "type \"ab\"          # frames 0 and 1\n"
        "key down 16\n"
        "key tap 13           # frames 2 and 3\n"
        "key up 16            # frame 4: shift was the current key again on frame 3\n"
        "mouse 40 30\n"
        "wait 2\n"
        "button click 1       # frames 6 and 7\n"
        "wheel down\n"
        "at 10\n");
    ASSERT_EQ(f.size(), 10u);
    struct Row {
        size_t frame;
        std::u16string typed;
        int32_t lastChar, currentKey, lastKey;
        bool enterPressed, enterHeld, enterReleased, shiftHeld, shiftReleased;
        int32_t mouseX, mouseY, button, lastButton;
        bool leftPressed, leftHeld, leftReleased, wheelDown;
    };
    const Row rows[] = {
        {0, u"a", 'a', 0, 0, false, false, false, false, false, 0, 0, 0, 0, false, false, false, false},
        {1, u"ab", 'b', 0, 0, false, false, false, false, false, 0, 0, 0, 0, false, false, false, false},
        {2, u"ab", 'b', 13, 13, true, true, false, true, false, 0, 0, 0, 0, false, false, false, false},
        {3, u"ab", 'b', 16, 13, false, false, true, true, false, 0, 0, 0, 0, false, false, false, false},
        {4, u"ab", 'b', 0, 13, false, false, false, false, true, 40, 30, 0, 0, false, false, false, false},
        {5, u"ab", 'b', 0, 13, false, false, false, false, false, 40, 30, 0, 0, false, false, false, false},
        {6, u"ab", 'b', 0, 13, false, false, false, false, false, 40, 30, 1, 1, true, true, false, false},
        {7, u"ab", 'b', 0, 13, false, false, false, false, false, 40, 30, 0, 1, false, false, true, false},
        {8, u"ab", 'b', 0, 13, false, false, false, false, false, 40, 30, 0, 1, false, false, false, true},
        {9, u"ab", 'b', 0, 13, false, false, false, false, false, 40, 30, 0, 1, false, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("frame " + std::to_string(r.frame));
        const IOFrameState& s = f[r.frame];
        EXPECT_EQ(Typed(s), r.typed);
        EXPECT_EQ(s.lastChar, r.lastChar);
        EXPECT_EQ(s.currentKey, r.currentKey);
        EXPECT_EQ(s.lastKey, r.lastKey);
        EXPECT_EQ(bool(s.keyPressed[13]), r.enterPressed);
        EXPECT_EQ(bool(s.keyHeld[13]), r.enterHeld);
        EXPECT_EQ(bool(s.keyReleased[13]), r.enterReleased);
        EXPECT_EQ(bool(s.keyHeld[16]), r.shiftHeld);
        EXPECT_EQ(bool(s.keyReleased[16]), r.shiftReleased);
        EXPECT_EQ(s.mouseX, r.mouseX);
        EXPECT_EQ(s.mouseY, r.mouseY);
        EXPECT_EQ(s.mouseButton[0], r.button);
        EXPECT_EQ(s.mouseLastButton[0], r.lastButton);
        EXPECT_EQ(bool(s.buttonPressed[IO_ButtonIndex(0, 1)]), r.leftPressed);
        EXPECT_EQ(bool(s.buttonHeld[IO_ButtonIndex(0, 1)]), r.leftHeld);
        EXPECT_EQ(bool(s.buttonReleased[IO_ButtonIndex(0, 1)]), r.leftReleased);
        EXPECT_EQ(bool(s.wheelDown[0]), r.wheelDown);
        EXPECT_FALSE(s.wheelUp[0]);
    }
}

// Characters past the basic plane arrive as a pair on one frame; a
// backspace takes back one unit; the text starts again from its last
// character when it fills up, as typed text does in the runner.
TEST(PlayScript, TypedTextFollowsTheRunnersRules) {
    const auto f = Replayed("type \"\xE4\xB8\xAD\xF0\x9F\x98\x80x\"\ntype \"\b\"\n");
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(Typed(f[0]), u"\u4E2D");
    EXPECT_EQ(Typed(f[1]), u"\u4E2D\U0001F600");
    EXPECT_EQ(f[1].lastChar, 0xDE00);
    EXPECT_EQ(Typed(f[2]), u"\u4E2D\U0001F600x");
    EXPECT_EQ(Typed(f[3]), u"\u4E2D\U0001F600");
    EXPECT_EQ(f[3].lastChar, 8);

    const auto full = Replayed("type \"" + std::string(kTypedTextRestart, 'a') + "b\"\n");
    EXPECT_EQ(Typed(full[kTypedTextRestart - 1]), std::u16string(kTypedTextRestart, u'a'));
    EXPECT_EQ(Typed(full.back()), u"ab");
}

TEST(PlayScript, BadScriptsAreRefusedWithTheirLine) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"wait 5\nat 3", "line 2: frame 3 comes before frame 5, where the script already is"},
        {"type \"ab\"\nat 1", "line 2: frame 1 comes before frame 2"},
        {"\n\nkey down 256", "line 3: \"256\" is out of range (0 to 255)"},
        {"key tap -1", "line 1: \"-1\" is out of range"},
        {"key press 13", "line 1: usage: key down|up|tap CODE"},
        {"key down enter", "line 1: \"enter\" is not a number"},
        {"type \"\xC3\"", "line 1: the text is not UTF-8"},
        {"type \"\xC0\xAF\"", "line 1: the text is not UTF-8"},
        {"type \"\xED\xA0\x80\"", "line 1: the text is not UTF-8"},
        {"type \"\xF4\x90\x80\x80\"", "line 1: the text is not UTF-8"},
        {"type ab", "line 1: type takes a quoted text"},
        {"type \"ab", "line 1: unterminated quoted text"},
        {"type \"a\\nb\"", "line 1: only \\\" and \\\\ are escapes"},
        {"mouse 1", "line 1: usage: mouse X Y"},
        {"mouse 1 2.5", "line 1: \"2.5\" is not a number"},
        {"button click 6", "line 1: \"6\" is out of range (1 to 5)"},
        {"wheel left", "line 1: usage: wheel up|down"},
        {"wait 1000001", "line 1: \"1000001\" is out of range"},
        {"wait 999999\nkey tap 1", "line 2: the script runs past 1000000 frames"},
        {"jump", "line 1: unknown directive \"jump\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PlayScript script;
        std::string error;
        EXPECT_FALSE(PlayScript_Compile(c.text, script, error));
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
    }
}

}  // namespace
