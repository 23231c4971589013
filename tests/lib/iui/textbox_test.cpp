// Text boxes through the library's global functions, in a font whose
// characters are all 10 pixels wide: one table of pointer and key sequences
// for the text box and the number box (typing, the caret's moves and the
// scroll, "#" kept escaped, backspace, focus taken and lost, what the number
// box takes), then what they draw.
#include <cmath>

#include "lib/iui/iui_fixture.h"

// function t_trim(text, width): a stand-in for the game's strTrim_nodots,
// which the number box shortens an overflowing text with: it shows what it
// was given.
KVL_SCRIPT(kvl_Script_t_trim) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    std::string seen = "[" + std::string(args[0].Text() ? args[0].Text() : "?") + " in " +
                       std::to_string(args[1].AsInt()) + "]";
    return f.Return(kvl::String(seen.c_str()));
}

namespace {

using namespace iui;

class IuiTextBox : public IuiTest {
protected:
    static constexpr int32_t kBackspace = 8, kEscape = 27, kLeft = 37, kRight = 39;
    CInstance* Host() {
        CInstance* h = InitHost();
        Builtin(h, "draw_set_font", kEvenFont);
        return h;
    }
    double Kept(CInstance* h, const char* what) {
        const std::string key = std::string("0_") + what;
        return Builtin(h, "ds_map_find_value", kvl::Field(h, v_iui_varmap), kvl::String(key.c_str())).AsReal();
    }
};

TEST_F(IuiTextBox, KeySequences) {
    Start();
    // Each step: a press at a place across the box (its x is 10, the text
    // starts 10 pixels in), a typed character, or a key alone; then the text,
    // the caret and the scroll after that frame.
    enum Kind { kClick, kType, kKey };
    struct Step {
        Kind kind;
        int32_t what;  // the pointer's x, the character or the key
        const char* text;
        double caret, scroll;
    };
    struct Case {
        const char* what;
        bool numbers;
        double width;
        const char* start;
        std::vector<Step> steps;
    } cases[] = {
        {"typing at the start", false, 204, "Hello", {{kClick, 10, "Hello", 0, 0}, {kType, 'a', "aHello", 1, 0}}},
        {"typing in the middle after a click between two characters",
         false,
         204,
         "Hello",
         {{kClick, 40, "Hello", 2, 0}, {kType, 'x', "Hexllo", 3, 0}}},
        {"a click past the end puts the caret at the end", false, 204, "Hello", {{kClick, 180, "Hello", 5, 0}}},
        {"the keys before the focus do nothing", false, 204, "abc", {{kType, 'x', "abc", 0, 0}, {kKey, kBackspace, "abc", 0, 0}}},
        {"a hash sign kept escaped, one backspace takes both",
         false,
         204,
         "",
         {{kClick, 20, "", 0, 0}, {kType, '#', "\\#", 2, 0}, {kKey, kBackspace, "", 0, 0}}},
        {"the escaped pair in the middle goes with the caret before it",
         false,
         204,
         "ab\\#cd",
         {{kClick, 200, "ab\\#cd", 6, 0},
          {kKey, kLeft, "ab\\#cd", 5, 0},
          {kKey, kLeft, "ab\\#cd", 4, 0},
          {kKey, kBackspace, "abcd", 2, 0},
          {kKey, kBackspace, "acd", 1, 0}}},
        {"a hash sign without its backslash goes alone", false, 204, "a#", {{kClick, 200, "a#", 2, 0}, {kKey, kBackspace, "a", 1, 0}}},
        {"backspace in the middle", false, 204, "Hello", {{kClick, 40, "Hello", 2, 0}, {kKey, kBackspace, "Hllo", 1, 0}}},
        {"backspace at the start deletes nothing",
         false,
         204,
         "Hello",
         {{kClick, 10, "Hello", 0, 0}, {kKey, kBackspace, "Hello", 0, 0}, {kType, 'a', "aHello", 1, 0}}},
        {"right at the end stays, left at the start stays",
         false,
         204,
         "abc",
         {{kClick, 200, "abc", 3, 0},
          {kKey, kRight, "abc", 3, 0},
          {kKey, kLeft, "abc", 2, 0},
          {kKey, kLeft, "abc", 1, 0},
          {kKey, kLeft, "abc", 0, 0},
          {kKey, kLeft, "abc", 0, 0},
          {kKey, kRight, "abc", 1, 0}}},
        {"escape drops the focus and keeps the text",
         false,
         204,
         "abc",
         {{kClick, 200, "abc", 3, 0}, {kKey, kEscape, "abc", 3, 0}, {kType, 'x', "abc", 3, 0}}},
        {"a press outside drops the focus",
         false,
         204,
         "abc",
         {{kClick, 200, "abc", 3, 0}, {kClick, 400, "abc", 3, 0}, {kType, 'x', "abc", 3, 0}}},
        // 6 characters fit a box 64 wide; once the text overflows, three of
        // them go to the fading tail and the view scrolls one character for
        // each typed.
        {"typing at the right edge scrolls",
         false,
         64,
         "",
         {{kClick, 20, "", 0, 0},
          {kType, 'a', "a", 1, 0},
          {kType, 'b', "ab", 2, 0},
          {kType, 'c', "abc", 3, 0},
          {kType, 'd', "abcd", 4, 0},
          {kType, 'e', "abcde", 5, 0},
          {kType, 'f', "abcdef", 6, 0},
          {kType, 'g', "abcdefg", 7, 1},
          {kType, 'h', "abcdefgh", 8, 2}}},
        {"the number box ignores letters and hash signs",
         true,
         204,
         "",
         {{kClick, 20, "", 0, 0}, {kType, 'a', "", 0, 0}, {kType, '#', "", 0, 0}, {kType, '1', "1", 1, 0},
          {kType, '2', "12", 2, 0}}},
        {"the number box takes one full stop",
         true,
         204,
         "1",
         {{kClick, 200, "1", 1, 0},
          {kType, '.', "1.", 2, 0},
          {kType, '.', "1.", 2, 0},
          {kKey, kBackspace, "1", 1, 0},
          {kType, '.', "1.", 2, 0}}},
        {"the number box takes a minus at the start only",
         true,
         204,
         "5",
         {{kClick, 200, "5", 1, 0},
          {kType, '-', "5", 1, 0},
          {kKey, kLeft, "5", 0, 0},
          {kType, '-', "-5", 1, 0},
          {kType, '-', "-5", 1, 0}}},
        {"the number box takes a digit while the text has 13 characters or fewer",
         true,
         204,
         "1234567890123",
         {{kClick, 200, "1234567890123", 13, 0}, {kType, '4', "12345678901234", 14, 0}, {kType, '5', "12345678901234", 14, 0}}},
        {"the number box's backspace takes one character", true, 204, "1.5", {{kClick, 200, "1.5", 3, 0}, {kKey, kBackspace, "1.", 2, 0}}},
    };
    for (const Case& c : cases) {
        CInstance* h = Host();
        IO_Clear();
        kvl::Value text = kvl::String(c.start);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            int32_t key = 0;
            if (s.kind == kClick) {
                MouseAt(s.what, 20);
                Press(s.what, 20);
            } else {
                // A typed character comes with the key it is on.
                key = s.kind == kKey ? s.what : s.what >= 'a' && s.what <= 'z' ? s.what - 32 : s.what;
                KeyDown(key);
                if (s.kind == kType) Type(uint16_t(s.what));
            }
            HostFrame(h, [&] {
                text = Call(h, c.numbers ? v_iui_textbox_numberonly : v_iui_textbox, 10, 10, c.width, 30, text, "box"_k);
            });
            const std::string at = std::string(c.what) + ", step " + std::to_string(i);
            EXPECT_EQ(Text(text), s.text) << at;
            EXPECT_EQ(Kept(h, "cursorpos"), s.caret) << at;
            EXPECT_EQ(Kept(h, "showpos"), s.scroll) << at;
            if (s.kind == kClick) Release(s.what, 20);
            else KeyUp(key);
            HostFrame(h, [&] {});
        }
    }
}

TEST_F(IuiTextBox, WhatItDraws) {
    Start();
    CInstance* h = Host();
    kvl::Field(h, v_iuiColTextBoxText) = 0x000011;
    kvl::Field(h, v_iuiColTextBoxFill) = 0x000022;
    kvl::Field(h, v_iuiColTextBoxBorder) = 0x000033;
    kvl::Field(h, v_iuiColTextBoxHotText) = 0x000044;
    kvl::Field(h, v_iuiColTextBoxHotFill) = 0x000055;
    kvl::Field(h, v_iuiColTextBoxHotBorder) = 0x000066;
    kvl::Field(h, v_iuiColTextBoxActiveText) = 0x000077;
    kvl::Field(h, v_iuiColTextBoxActiveFill) = 0x000088;
    kvl::Field(h, v_iuiColTextBoxActiveBorder) = 0x000099;
    kvl::Field(h, v_iuiTextBoxRainbow) = false;
    auto frame = [&](const char* text, bool numbers) {
        std::vector<Quad> q;
        HostFrame(h, [&] {
            q = Quads(DrawnBy([&] {
                Call(h, numbers ? v_iui_textbox_numberonly : v_iui_textbox, 10, 10, 104, 40, kvl::String(text), "box"_k);
            }));
        });
        return q;
    };
    // Idle: the two-pixel frame, the fill, the text's glyphs; no caret.
    MouseAt(500, 500);
    std::vector<Quad> q = frame("abc", false);
    ASSERT_EQ(q.size(), 5u);
    EXPECT_EQ(q[0], (Quad{10, 10, 114, 50, 0xFF000033}));
    EXPECT_EQ(q[1], (Quad{12, 12, 112, 48, 0xFF000022}));
    EXPECT_EQ(q[2].colour, 0xFF000011u);
    EXPECT_EQ(q[2].x1, 20) << "the text starts 10 pixels in";
    // Hot.
    MouseAt(50, 20);
    q = frame("abc", false);
    ASSERT_EQ(q.size(), 5u);
    EXPECT_EQ(q[0].colour, 0xFF000066u);
    EXPECT_EQ(q[1].colour, 0xFF000055u);
    EXPECT_EQ(q[2].colour, 0xFF000044u);
    // Focused: the active look and, after the text, the caret: 4 wide, 10
    // in from top and bottom, at the caret's place, its alpha the sine of the
    // animation clock.
    MouseAt(40, 20);
    Press(40, 20);
    q = frame("abc", false);
    Release(40, 20);
    ASSERT_EQ(q.size(), 6u);
    EXPECT_EQ(q[0].colour, 0xFF000099u);
    EXPECT_EQ(q[1].colour, 0xFF000088u);
    EXPECT_EQ(q[2].colour, 0xFF000077u);
    const double pulse = std::sin(kvl::Value(kvl::Field(h, v_iuiAnimTime)).AsReal() * 0.1);
    const uint32_t alpha = uint32_t(std::lround(std::clamp(pulse, 0.0, 1.0) * 255));
    EXPECT_EQ(q[5].x1, 10 + 20 + 8) << "two characters before the caret";
    EXPECT_EQ(q[5].x2 - q[5].x1, 4);
    EXPECT_EQ(q[5].y1, 20);
    EXPECT_EQ(q[5].y2, 40);
    EXPECT_NEAR(double(q[5].colour >> 24), double(alpha), 1);
    // The rainbow border follows the clock.
    kvl::Field(h, v_iuiTextBoxRainbow) = true;
    q = frame("abc", false);
    const kvl::Value hsv =
        Builtin(h, "make_colour_hsv", kvl::Value(kvl::Field(h, v_iuiAnimTime)).AsReal(), 222, 255);
    EXPECT_EQ(q[0].colour, Opaque(hsv));
    KeyDown(kEscape);
    frame("abc", false);
    KeyUp(kEscape);

    // An overflowing text: the visible characters, then three more fading
    // out in the idle text colour whatever the state.
    MouseAt(500, 500);
    q = frame("abcdefghijklmnop", false);
    // 100 wide inside: 10 fit, 3 of them go to the tail; 6 shown, 3 fading.
    ASSERT_EQ(q.size(), 2u + 6 + 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(q[8 + i].colour & 0xFFFFFF, 0x000011u);
    EXPECT_EQ(q[8].colour >> 24, 191u);
    EXPECT_EQ(q[9].colour >> 24, 128u);
    EXPECT_EQ(q[10].colour >> 24, 64u);

    // The number box draws its text in the palette's cream at full alpha,
    // even where the state's text colour is black.
    for (const CodeLinkVarRef* v : {&v_iuiColTextBoxText, &v_iuiColTextBoxHotText, &v_iuiColTextBoxActiveText})
        kvl::Field(h, *v) = 0;
    q = frame("123", true);
    ASSERT_EQ(q.size(), 5u);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(q[i].colour, Opaque(kvl::Field(h, v_iuCream))) << "digit " << i - 2;
    // Overflowing, it shortens the visible text with the game's
    // strTrim_nodots to the inner width less 8.
    kvl::Global(v_strTrim_nodots) = kvl::Method(kvl_Script_t_trim);
    std::vector<DrawnBatch> shown;
    HostFrame(h, [&] {
        shown = DrawnBy([&] { Call(h, v_iui_textbox_numberonly, 10, 10, 104, 40, "1234567890123"_k, "num"_k); });
    });
    const std::vector<DrawnVertex> want = All(DrawnBy([&] {
        Call(h, v_iui_align_push, 0, 1);
        Builtin(h, "draw_text_transformed_colour", 20, 30, "[1234567890123 in 92]"_k, 1, 1, 0,
                kvl::Field(h, v_iuCream), kvl::Field(h, v_iuCream), kvl::Field(h, v_iuCream), kvl::Field(h, v_iuCream), 1);
        Call(h, v_iui_align_pop);
    }));
    const std::vector<DrawnVertex> all = All(shown);
    ASSERT_GE(all.size(), 12 + want.size());
    EXPECT_TRUE(Same({all.begin() + 12, all.begin() + 12 + long(want.size())}, want));

    // A font whose "M" has no width leaves room for no character, without
    // dividing by it.
    Builtin(h, "draw_set_font", kNoWidthFont);
    EXPECT_EQ(Raised(h, v_iui_textbox, 10, 10, 104, 40, "abc"_k, "box"_k), "");
}

}  // namespace
