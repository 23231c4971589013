// Colours and style through the library's global functions: the byte swap
// and the channel moves as one table, the defaults iui_init leaves (the
// style, then the theme over it), copies that later palette changes do not
// reach, and what iui_reset lays on again.
#include "lib/iui/iui_fixture.h"

namespace {

using namespace iui;

class IuiStyle : public IuiTest {};

TEST_F(IuiStyle, ColourHelpers) {
    Start();
    CInstance* h = InitHost();
    auto col16 = [&](double c) { return Call(h, v_iui_col16, c); };
    struct Case {
        const char* what;
        kvl::Value got;
        int64_t want;
    } cases[] = {
        {"col16 swaps the low and third bytes", col16(0x112233), 0x332211},
        {"col16 of pure red is the engine's red", col16(0xFF0000), 0x0000FF},
        {"col16 drops what is above the colour", col16(0x1112233), 0x332211},
        {"lighter darkens, red fastest (29.5, 29.5, 34 truncated)",
         Call(h, v_iui_colLighter, col16(0x252427), -5), 0x221D1D},
        {"lighter saturates at white", Call(h, v_iui_colLighter, 0xFFFFFF, 10), 0xFFFFFF},
        {"lighter saturates at black", Call(h, v_iui_colLighter, 0, -10), 0},
        {"lighter lightens", Call(h, v_iui_colLighter, 0x101010, 10), 0x1A1D1F},
        {"the underline's shade of white", Call(h, v_iui_colLighter_adv, 0xFFFFFF, -42, 1.15, 1.3, 1.05), 0xD2C8CE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got.Kind(), uint32_t(KIND_INT64)) << c.what;
        EXPECT_EQ(c.got.AsInt64(), c.want) << c.what << ": " << std::hex << c.got.AsInt64();
    }
}

TEST_F(IuiStyle, InitLeavesTheStyleWithTheThemeOverIt) {
    Start();
    CInstance* h = InitHost();
    auto col16 = [&](double c) { return Call(h, v_iui_col16, c).AsInt64(); };
    auto lighter = [&](int64_t c, double n) { return Call(h, v_iui_colLighter, c, n).AsInt64(); };
    const int64_t hellaDark = col16(0x191817), cream = col16(0xEFE8C4);
    const int64_t base = col16(0x252427);
    struct Case {
        const CodeLinkVarRef& variable;
        double want;
    } cases[] = {
        {v_iuHellaDark, double(hellaDark)},
        {v_iuDark, double(col16(0x313435))},
        {v_iuBrown, double(col16(0x5A4D48))},
        // the theme where iui_init_vars sets a variable, the style elsewhere
        {v_iuiColButtonBackdrop, double(base)},
        {v_iuiColButtonShadow, double(hellaDark)},
        {v_iuiColButtonHotBackdropTop, double(col16(0xEF6E3E))},
        {v_iuiColTabLabel, double(col16(0xFFF1C1))},
        {v_iuiColButtonLabel, double(col16(0xFFF1C1))},
        {v_iuiColTabNum, 2},
        {v_iuiColTextBoxFill, double(lighter(hellaDark, 5))},
        {v_iuiColTextBoxHotFill, double(lighter(hellaDark, 7))},
        {v_iuiColTextBoxText, double(cream)},
        {v_iuiSliderHWid, 8},
        {v_iuiSliderHHei, 16},
        {v_iuiSliderVWid, 42},
        {v_iuiSliderVHei, 20},
        {v_iuiSliderThick, 8},
        {v_iuiColSliderLine, double(lighter(base, -10))},
        {v_iuiColSliderHot, double(col16(0xEF6E3E))},
        {v_iuiColCheckboxFG, double(col16(0x25CDA3))},
        {v_UI_TAB_IDX, 0},
        {v_UI_BASE_COL, double(0x221D1D)},
        {v_UI_ACCENT_COL, double(col16(0xFF6148))},
        {v_iui_idx, 0},
        {v_iui_activeItem, -1},
        {v_iuiAnimTime, 0},
        {v_IUI_SINE_LUT_45DEG, 0.7071069696969697},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kvl::Value(kvl::Field(h, c.variable)).AsReal(), c.want) << c.variable.name;
    EXPECT_EQ(kvl::Value(kvl::Field(h, v_iuiButtonShadow)).Kind(), uint32_t(KIND_BOOL));
    EXPECT_FALSE(kvl::Value(kvl::Field(h, v_iuiButtonShadow)));
    EXPECT_TRUE(kvl::Value(kvl::Field(h, v_iuiTextBoxRainbow)));
    EXPECT_EQ(Text(kvl::Field(h, v_UI_DOWNSCALE_FACTOR)), "0");
    EXPECT_EQ(Numbers(kvl::Field(h, v_iuiColTab)), (std::vector<double>{double(base), double(lighter(base, -5))}));
    const int64_t accent = col16(0xB58879);
    EXPECT_EQ(Numbers(kvl::Field(h, v_iuiColTabAccent)),
              (std::vector<double>{double(accent), double(lighter(accent, -5))}));
    kvl::Value tabs = kvl::Field(h, v_UI_TAB_ELEMENTS);
    std::vector<std::string> captions;
    for (int32_t i = 0; i < kvl::Length(tabs).AsInt(); ++i) captions.push_back(Text(kvl::At(tabs, i)));
    EXPECT_EQ(captions, (std::vector<std::string>{"MAIN", "ADJUST CRT.", "ADJUST CRT. \\#2", "ADJUST POST PROCESSING.",
                                                  "VIEW"}));
    // The caption's escaped hash draws as a hash, not a new line.
    EXPECT_EQ(Text(Builtin(h, "string_hash_to_newline", kvl::At(tabs, 2))), "ADJUST CRT. #2");
}

TEST_F(IuiStyle, StyleHoldsCopiesAndResetLaysTheThemeOnAgain) {
    Start();
    CInstance* h = InitHost();
    const double text = kvl::Value(kvl::Field(h, v_iuiColTextBoxText)).AsReal();
    const double backdrop = kvl::Value(kvl::Field(h, v_iuiColButtonBackdrop)).AsReal();
    kvl::Field(h, v_iuCream) = 0x123456;
    EXPECT_EQ(kvl::Value(kvl::Field(h, v_iuiColTextBoxText)).AsReal(), text) << "a copy taken by iui_style";

    kvl::Field(h, v_iuiColButtonBackdrop) = 1;  // a variable of the theme
    kvl::Field(h, v_iuiColTextBoxText) = 2;     // one only the style sets
    kvl::Field(h, v_iuiSliderVWid) = 3;
    Call(h, v_iui_reset);
    EXPECT_EQ(kvl::Value(kvl::Field(h, v_iuiColButtonBackdrop)).AsReal(), backdrop);
    EXPECT_EQ(kvl::Value(kvl::Field(h, v_iuiColTextBoxText)).AsReal(), 2);
    EXPECT_EQ(kvl::Value(kvl::Field(h, v_iuiSliderVWid)).AsReal(), 3);
    EXPECT_EQ(kvl::Value(kvl::Field(h, v_iuCream)).AsReal(), 0x123456);
}

}  // namespace
