// The text helpers through the library's global functions: the ellipsis
// estimate over a font of fixed widths and over one whose "M" has no width,
// and the shifted and unshifted characters of a key.
#include "lib/iui/iui_fixture.h"

namespace {

using namespace iui;

class IuiText : public IuiTest {};

TEST_F(IuiText, TrimEstimatesEveryCharacterAsWideAsM) {
    Start();
    CInstance* h = InitHost();
    struct Case {
        int32_t font;
        const char* text;
        double width;
        const char* want;
    } cases[] = {
        {kEvenFont, "Hello", 50, "Hello"},  // 5 x 10 is not more than 50
        {kEvenFont, "Hello", 49, "H..."},   // 49 div 10 - 3 characters kept
        {kEvenFont, "Hello world", 70.9, "Hell..."},
        {kEvenFont, "Hello", 39, "..."},
        {kEvenFont, "Hello", -5, "..."},
        {kEvenFont, "", 0, ""},
        // No width to divide by: nothing fits a width below 0, so only the dots.
        {kNoWidthFont, "Hello", -1, "..."},
        {kNoWidthFont, "Hello", 0, "Hello"},
    };
    for (const Case& c : cases) {
        Builtin(h, "draw_set_font", c.font);
        EXPECT_EQ(Text(Call(h, v_iui_strTrim, kvl::String(c.text), c.width)), c.want)
            << c.text << " in " << c.width << ", font " << c.font;
    }
}

TEST_F(IuiText, ShiftedAndUnshiftedCharactersOfAKey) {
    Start();
    CInstance* h = InitHost();
    auto shift = [&](double c) { return Call(h, v_iui_asciiShift, c).AsReal(); };
    auto unshift = [&](double c) { return Call(h, v_asciiUnShift, c).AsReal(); };
    struct Case {
        double code, shifted, unshifted;
    } cases[] = {
        {'a', 'A', 'a'}, {'z', 'Z', 'z'}, {'A', 'A', 'a'},  {'2', '@', '2'},  {'@', '@', '2'},  {'0', ')', '0'},
        {'9', '(', '9'}, {'`', '~', '`'}, {'|', '|', '\\'}, {'\\', '|', '\\'}, {',', '<', ','}, {'<', '<', ','},
        {'/', '?', '/'}, {' ', ' ', ' '}, {10, 10, 10},     {127, 127, 127},  {200, 200, 200},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shift(c.code), c.shifted) << c.code;
        EXPECT_EQ(unshift(c.code), c.unshifted) << c.code;
    }
    // Inverse on the 47 keys: each leaves the other column as it is.
    const std::string unshifted = "abcdefghijklmnopqrstuvwxyz0123456789`-=[]\\;',./";
    const std::string shifted = "ABCDEFGHIJKLMNOPQRSTUVWXYZ)!@#$%^&*(~_+{}|:\"<>?";
    ASSERT_EQ(unshifted.size(), 47u);
    for (size_t i = 0; i < unshifted.size(); ++i) {
        EXPECT_EQ(shift(unshifted[i]), shifted[i]) << unshifted[i];
        EXPECT_EQ(unshift(shifted[i]), unshifted[i]) << shifted[i];
        EXPECT_EQ(shift(shifted[i]), shifted[i]) << shifted[i];
        EXPECT_EQ(unshift(unshifted[i]), unshifted[i]) << unshifted[i];
    }
}

}  // namespace
