// Colours and style: the library writes its colours as 0xRRGGBB and turns
// them into the engine's colours (red in the low byte) with iui_col16;
// iui_colLighter moves each channel, red fastest. iui_style sets the palette
// and every element's look; iui_init_vars lays the theme over part of it and
// sets the values for the host. The style variables hold copies: a palette
// entry changed later changes none of them.
#include "lib/iui/iui.h"

using namespace iui;

namespace {
// col16 of a constant.
kvl::Value Col16(const kvl::Frame& f, int64_t rgb) { return f.Call(kvl_Script_iui_col16, rgb); }
}  // namespace

// function iui_col16(c): the low and the third byte change places.
KVL_SCRIPT(kvl_Script_iui_col16) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    const int64_t c = (f.Line(2), args[0].AsInt64());
    return f.Return(kvl::Int64(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF)));
}

// function iui_colLighter_adv(colour, amount, fr, fg, fb): each channel moved
// by amount times its factor, clamped to 0..255, then truncated.
KVL_SCRIPT(kvl_Script_iui_colLighter_adv) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    const int64_t c = (f.Line(2), args[0].AsInt64());
    kvl::Value red = c & 0xFF, green = (c >> 8) & 0xFF, blue = (c >> 16) & 0xFF;
    // blue first, as the script moves them
    kvl::Value moved = (f.Line(5), blue + args[1] * args[4]);
    kvl::Value low = f.Call(b_max, moved, 0);
    blue = f.Call(b_min, low, 255);
    moved = (f.Line(6), green + args[1] * args[3]);
    low = f.Call(b_max, moved, 0);
    green = f.Call(b_min, low, 255);
    moved = (f.Line(7), red + args[1] * args[2]);
    low = f.Call(b_max, moved, 0);
    red = f.Call(b_min, low, 255);
    const int64_t r = red.AsInt64(), g = green.AsInt64(), b = blue.AsInt64();
    return f.Line(8), f.Return(kvl::Int64(r | (g << 8) | (b << 16)));
}

// function iui_colLighter(colour, amount): green 1.3 and red 1.5 times as far
// as blue.
KVL_SCRIPT(kvl_Script_iui_colLighter) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    return f.Line(2), f.Return(f.Call(kvl_Script_iui_colLighter_adv, args[0], args[1], 1.5, 1.3, 1));
}

// function iui_style(): the palette, then the buttons', tabs', text boxes',
// sliders' and checkboxes' look.
KVL_SCRIPT(kvl_Script_iui_style) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Self(v_iuHellaDark) = Col16(f, 0x191817);
    f.Line(3), f.Self(v_iuDark) = Col16(f, 0x313435);
    f.Line(4), f.Self(v_iuDark2) = Col16(f, 0x3F494F);
    f.Line(5), f.Self(v_iuNormal) = Col16(f, 0x637674);
    f.Line(6), f.Self(v_iuCream) = Col16(f, 0xEFE8C4);
    f.Line(7), f.Self(v_iuCreamDark) = Col16(f, 0xE0D3A7);
    f.Line(8), f.Self(v_iuMint) = Col16(f, 0x25CDA3);
    f.Line(9), f.Self(v_iuSky) = Col16(f, 0x68B9C8);
    f.Line(10), f.Self(v_iuRed) = Col16(f, 0xED3255);
    f.Line(11), f.Self(v_iuPiss) = Col16(f, 0xEABF11);
    f.Line(12), f.Self(v_iuBrown) = Col16(f, 0x5A4D48);

    f.Line(14), f.Self(v_iuiButtonShadow) = false;
    f.Line(15), f.Self(v_iuiColButtonShadow) = f.Self(v_iuHellaDark);
    f.Line(16), f.Self(v_iuiColButtonBackdrop) = f.Self(v_iuDark2);
    f.Line(17), f.Self(v_iuiColButtonBackdropTop) = f.Self(v_iuMint);
    f.Line(18), f.Self(v_iuiColButtonActiveBackdrop) = f.Self(v_iuHellaDark);
    f.Line(19), f.Self(v_iuiColButtonActiveBackdropTop) = f.Self(v_iuMint);
    f.Line(20), f.Self(v_iuiColButtonActiveBackdropTop2) = f.Self(v_iuPiss);
    f.Line(21), f.Self(v_iuiColButtonHotBackdrop) = f.Self(v_iuNormal);
    f.Line(22), f.Self(v_iuiColButtonHotBackdropTop) = f.Self(v_iuMint);
    f.Line(23), f.Self(v_iuiColButtonLabel) = f.Self(v_iuCreamDark);

    f.Line(25), f.Self(v_iuiColTabLabel) = f.Self(v_iuCream);
    f.Line(26), f.Self(v_iuiColTabHot) = f.Self(v_iuNormal);
    f.Line(27), f.Self(v_iuiColTabHotAccent) = f.Self(v_iuPiss);
    f.Line(28), f.Self(v_iuiColTabCurrent) = f.Self(v_iuHellaDark);
    f.Line(29), f.Self(v_iuiColTabCurrentAccent) = f.Self(v_iuMint);
    f.Line(30), f.Self(v_iuiColTabNum) = 2;
    // Each array made anew: the number becomes a new array at its first element.
    f.Line(31), f.Self(v_iuiColTab) = 0;
    f.Line(32), f.SelfAt(v_iuiColTab, 0) = f.Self(v_iuDark);
    kvl::Value shade = (f.Line(33), f.Call(kvl_Script_iui_colLighter, f.Self(v_iuDark), -5));
    f.SelfAt(v_iuiColTab, 1) = shade;
    f.Line(34), f.Self(v_iuiColTabAccent) = 0;
    f.Line(35), f.SelfAt(v_iuiColTabAccent, 0) = f.Self(v_iuNormal);
    shade = (f.Line(36), f.Call(kvl_Script_iui_colLighter, f.Self(v_iuNormal), -5));
    f.SelfAt(v_iuiColTabAccent, 1) = shade;

    f.Line(38), f.Self(v_iuiTextBoxRainbow) = true;
    f.Line(39), f.Self(v_iuiColTextBoxFill) = f.Call(kvl_Script_iui_colLighter, f.Self(v_iuHellaDark), 5);
    f.Line(40), f.Self(v_iuiColTextBoxText) = f.Self(v_iuCream);
    f.Line(41), f.Self(v_iuiColTextBoxBorder) = f.Self(v_iuSky);
    f.Line(42), f.Self(v_iuiColTextBoxActiveFill) = f.Self(v_iuHellaDark);
    f.Line(43), f.Self(v_iuiColTextBoxActiveBorder) = f.Self(v_iuHellaDark);
    f.Line(44), f.Self(v_iuiColTextBoxActiveText) = f.Self(v_iuCream);
    f.Line(45), f.Self(v_iuiColTextBoxHotFill) = f.Call(kvl_Script_iui_colLighter, f.Self(v_iuHellaDark), 7);
    f.Line(46), f.Self(v_iuiColTextBoxHotBorder) = f.Self(v_iuMint);
    f.Line(47), f.Self(v_iuiColTextBoxHotText) = f.Self(v_iuCream);

    f.Line(49), f.Self(v_iuiSliderDisplayValue) = true;
    f.Line(50), f.Self(v_iuiSliderHWid) = 20;
    f.Line(51), f.Self(v_iuiSliderHHei) = 42;
    f.Line(52), f.Self(v_iuiSliderVWid) = 42;
    f.Line(53), f.Self(v_iuiSliderVHei) = 20;
    f.Line(54), f.Self(v_iuiSliderThick) = 8;
    f.Line(55), f.Self(v_iuiColSliderLine) = f.Self(v_iuHellaDark);
    f.Line(56), f.Self(v_iuiColSlider) = f.Self(v_iuNormal);
    f.Line(57), f.Self(v_iuiColSliderActive) = f.Self(v_iuDark2);
    f.Line(58), f.Self(v_iuiColSliderHot) = f.Call(kvl_Script_iui_colLighter, f.Self(v_iuNormal), 10);

    f.Line(60), f.Self(v_iuiColCheckboxBorder) = f.Self(v_iuCream);
    f.Line(61), f.Self(v_iuiColCheckboxBG) = f.Self(v_iuHellaDark);
    f.Line(62), f.Self(v_iuiColCheckboxFG) = f.Self(v_iuMint);
    return f.Return();
}

// function iui_init_vars(): the values for the host, then the theme over the
// tabs', buttons' and sliders' look. iui_reset runs it again.
KVL_SCRIPT(kvl_Script_iui_init_vars) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Self(v_UI_TAB_ELEMENTS) = f.Call(kvl_Script_iui_pack, "MAIN"_k, "ADJUST CRT."_k, "ADJUST CRT. \\#2"_k,
                                                  "ADJUST POST PROCESSING."_k, "VIEW"_k);
    f.Line(3), f.Self(v_UI_TAB_IDX) = 0;
    f.Line(4), f.Self(v_UI_DOWNSCALE_FACTOR) = "0"_k;
    kvl::Value base = (f.Line(5), Col16(f, 0x252427));
    f.Self(v_UI_BASE_COL) = f.Call(kvl_Script_iui_colLighter, base, -5);
    f.Line(6), f.Self(v_UI_ACCENT_COL) = Col16(f, 0xFF6148);

    f.Line(8), f.Self(v_iuiColTabLabel) = Col16(f, 0xFFF1C1);
    f.Line(9), f.Self(v_iuiColTabHot) = Col16(f, 0x313142);
    f.Line(10), f.Self(v_iuiColTabHotAccent) = Col16(f, 0xEF6E3E);
    f.Line(11), f.Self(v_iuiColTabCurrent) = Col16(f, 0x313142);
    f.Line(12), f.Self(v_iuiColTabCurrentAccent) = Col16(f, 0xFF6148);
    f.Line(13), f.Self(v_iuiColTabNum) = 2;
    f.Line(14), f.Self(v_iuiColTab) = -1;
    f.Line(15), f.SelfAt(v_iuiColTab, 0) = Col16(f, 0x252427);
    kvl::Value first = (f.Line(16), f.SelfAt(v_iuiColTab, 0));
    f.SelfAt(v_iuiColTab, 1) = f.Call(kvl_Script_iui_colLighter, first, -5);
    f.Line(17), f.Self(v_iuiColTabAccent) = -1;
    f.Line(18), f.SelfAt(v_iuiColTabAccent, 0) = Col16(f, 0xB58879);
    first = (f.Line(19), f.SelfAt(v_iuiColTabAccent, 0));
    f.SelfAt(v_iuiColTabAccent, 1) = f.Call(kvl_Script_iui_colLighter, first, -5);

    f.Line(21), f.Self(v_iuiColButtonBackdrop) = Col16(f, 0x252427);
    f.Line(22), f.Self(v_iuiColButtonBackdropTop) = Col16(f, 0xB58879);
    f.Line(23), f.Self(v_iuiColButtonActiveBackdrop) = Col16(f, 0x313142);
    f.Line(24), f.Self(v_iuiColButtonActiveBackdropTop) = Col16(f, 0xFF6148);
    f.Line(25), f.Self(v_iuiColButtonActiveBackdropTop2) = Col16(f, 0xFF6148);
    f.Line(26), f.Self(v_iuiColButtonHotBackdrop) = Col16(f, 0x313142);
    f.Line(27), f.Self(v_iuiColButtonHotBackdropTop) = Col16(f, 0xEF6E3E);
    f.Line(28), f.Self(v_iuiColButtonLabel) = f.Self(v_iuiColTabLabel);

    f.Line(30), f.Self(v_iuiSliderHWid) = 8;
    f.Line(31), f.Self(v_iuiSliderHHei) = 16;
    kvl::Value line = (f.Line(32), Col16(f, 0x252427));
    f.Self(v_iuiColSliderLine) = f.Call(kvl_Script_iui_colLighter, line, -10);
    f.Line(33), f.Self(v_iuiColSlider) = Col16(f, 0xFF6148);
    f.Line(34), f.Self(v_iuiColSliderActive) = Col16(f, 0xEF6E3E);
    f.Line(35), f.Self(v_iuiColSliderHot) = Col16(f, 0xEF6E3E);
    return f.Return();
}
