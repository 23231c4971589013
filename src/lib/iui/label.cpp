// Labels: text drawn in the current font and draw alignment, the colour given
// for all four corners; "#" in a text starts a new line. A label has no id and
// takes no input. The underlined forms place their line below the first line
// of the text (one "M" high plus the gap), the cheap one after the library's
// alignment, the outlined one at the text's position whatever it is.
#include "lib/iui/iui.h"

using namespace iui;

namespace {
constexpr int32_t kCentre = 1, kFar = 2;  // centre or middle; right or bottom

// string_height(string_hash_to_newline("M")) + gap: where an underline sits
// below y.
kvl::Value LineOffset(const kvl::Frame& f, const kvl::Value& gap) {
    kvl::Value m = f.Call(b_string_hash_to_newline, "M"_k);
    kvl::Value height = f.Call(b_string_height, m);
    return height + gap;
}
}  // namespace

// function iui_label(x, y, text, colour).
KVL_SCRIPT(kvl_Script_iui_label) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    kvl::Value text = (f.Line(2), f.Call(b_string_hash_to_newline, args[2]));
    f.Call(b_draw_text_colour, args[0], args[1], text, args[3], args[3], args[3], args[3], 1);
    return f.Return();
}

// function iui_label_alpha(x, y, text, colour, alpha).
KVL_SCRIPT(kvl_Script_iui_label_alpha) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    kvl::Value text = (f.Line(2), f.Call(b_string_hash_to_newline, args[2]));
    f.Call(b_draw_text_colour, args[0], args[1], text, args[3], args[3], args[3], args[3], args[4]);
    return f.Return();
}

// function iui_label_ext(x, y, text, colour, alpha, separation, width): with
// a line separation and a wrapping width.
KVL_SCRIPT(kvl_Script_iui_label_ext) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 7);
    kvl::Value text = (f.Line(2), f.Call(b_string_hash_to_newline, args[2]));
    f.Call(b_draw_text_ext_colour, args[0], args[1], text, args[5], args[6], args[3], args[3], args[3], args[3],
           args[4]);
    return f.Return();
}

// function iui_label_transform(x, y, text, xscale, yscale, angle, colour,
// alpha): scaled and turned by the angle in degrees.
KVL_SCRIPT(kvl_Script_iui_label_transform) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 8);
    kvl::Value text = (f.Line(2), f.Call(b_string_hash_to_newline, args[2]));
    f.Call(b_draw_text_transformed_colour, args[0], args[1], text, args[3], args[4], args[5], args[6], args[6],
           args[6], args[6], args[7]);
    return f.Return();
}

// function iui_label_shadow(x, y, text, colour, sx, sy, shadow): the shadow
// at the offset first, then the text over it.
KVL_SCRIPT(kvl_Script_iui_label_shadow) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 7);
    kvl::Value text = (f.Line(2), f.Call(b_string_hash_to_newline, args[2]));
    kvl::Value sx = (f.Line(3), args[0] + args[4]);
    kvl::Value sy = args[1] + args[5];
    f.Call(b_draw_text_colour, sx, sy, text, args[6], args[6], args[6], args[6], 1);
    f.Line(4), f.Call(b_draw_text_colour, args[0], args[1], text, args[3], args[3], args[3], args[3], 1);
    return f.Return();
}

// function iui_label_underline(x, y, text, colour, thickness, gap): a darker
// line 2 pixels longer than the text at each end, placed after the library's
// alignment, then the text.
KVL_SCRIPT(kvl_Script_iui_label_underline) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 6);
    kvl::Value text = (f.Line(2), f.Call(b_string_hash_to_newline, args[2]));
    kvl::Value width = f.Call(b_string_width, text);
    kvl::Value offset = (f.Line(3), LineOffset(f, args[5]));
    kvl::Value shift = (f.Line(4), 0);
    kvl::Value down = (f.Line(5), offset);
    if (f.Line(6), f.Self(v_iui_halign) == kCentre) f.Line(7), shift = -(width / 2);
    else if (f.Line(8), f.Self(v_iui_halign) == kFar) f.Line(9), shift = -width;
    if (f.Line(10), f.Self(v_iui_valign) == kCentre) f.Line(11), down -= offset / 2;
    else if (f.Line(12), f.Self(v_iui_valign) == kFar) f.Line(13), down -= offset;
    kvl::Value shade = (f.Line(14), f.Call(kvl_Script_iui_colLighter_adv, args[3], -42, 1.15, 1.3, 1.05));
    kvl::Value lineX = args[0] - 2 + shift;
    kvl::Value lineY = args[1] + down;
    f.Call(kvl_Script_iui_rect, lineX, lineY, width + 4, args[4], shade);
    f.Line(15), f.Call(kvl_Script_iui_label, args[0], args[1], args[2], args[3]);
    return f.Return();
}

// function iui_label_underline_expensive(x, y, text, colour, thickness, gap,
// outline): the line in the colour at the text's position, the text five
// times in the outline colour around it (left, below and right; none above),
// then the text on top.
KVL_SCRIPT(kvl_Script_iui_label_underline_expensive) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 7);
    kvl::Value text = (f.Line(2), f.Call(b_string_hash_to_newline, args[2]));
    kvl::Value width = f.Call(b_string_width, text);
    kvl::Value offset = (f.Line(3), LineOffset(f, args[5]));
    kvl::Value lineX = (f.Line(4), args[0] - 2);
    kvl::Value lineY = args[1] + offset;
    f.Call(kvl_Script_iui_rect, lineX, lineY, width + 4, args[4], args[3]);
    const struct {
        int32_t dx, dy;
    } around[] = {{-2, 0}, {-2, 2}, {0, 2}, {2, 2}, {2, 0}};
    int32_t line = 5;
    for (const auto& o : around) {
        kvl::Value ox = (f.Line(line++), args[0] + o.dx);
        kvl::Value oy = args[1] + o.dy;
        f.Call(kvl_Script_iui_label, ox, oy, args[2], args[6]);
    }
    f.Line(10), f.Call(kvl_Script_iui_label, args[0], args[1], args[2], args[3]);
    return f.Return();
}
