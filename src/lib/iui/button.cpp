// Buttons and the checkbox: each runs the press protocol on its rectangle
// from (x, y) to (x + w, y + h) and is clicked by the release over it of the
// press it took. The button draws a body and a top strip in the look of its
// state and its caption centred on it; the invisible button gives only the
// click; the checkbox flips its value on the click and draws a framed box,
// with the host's tick sprite (spr_uicheck) stretched over it while true.
#include "lib/iui/iui.h"

using namespace iui;

namespace {
// The look of a button in one state: body, top strip and the strip's height.
struct Look {
    const CodeLinkVarRef& body;
    const CodeLinkVarRef& top;
    int32_t topHeight;
};
}  // namespace

// function iui_button(x, y, w, h, label): true on the frame of its click.
KVL_SCRIPT(kvl_Script_iui_button) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    kvl::Value all = (f.Line(2), f.Call(kvl_Script_iui_get_all, args[4]));
    kvl::Value id = (f.Line(3), kvl::At(all, 0));
    kvl::Value shown = (f.Line(4), kvl::At(all, 1));
    kvl::Value x2 = (f.Line(5), args[0] + args[2]);
    kvl::Value y2 = args[1] + args[3];
    const Press p = Element_Press(f, id, args[0], args[1], x2, y2);
    if (f.Line(6), f.Self(v_iuiButtonShadow)) {
        kvl::Value sx = (f.Line(7), args[0] + 8);
        kvl::Value sy = args[1] + 8;
        f.Call(kvl_Script_iui_rect, sx, sy, args[2], args[3], f.Self(v_iuiColButtonShadow));
    }
    const Look look = p.hot && p.held ? Look{v_iuiColButtonActiveBackdrop, v_iuiColButtonActiveBackdropTop, 9}
                      : p.hot         ? Look{v_iuiColButtonHotBackdrop, v_iuiColButtonHotBackdropTop, 9}
                      : p.held        ? Look{v_iuiColButtonActiveBackdrop, v_iuiColButtonActiveBackdropTop2, 9}
                                      : Look{v_iuiColButtonBackdrop, v_iuiColButtonBackdropTop, 5};
    f.Line(9), f.Call(kvl_Script_iui_rect, args[0], args[1], args[2], args[3], f.Self(look.body));
    f.Line(10), f.Call(kvl_Script_iui_rect, args[0], args[1], args[2], look.topHeight, f.Self(look.top));
    f.Line(11), f.Call(kvl_Script_iui_align_center);
    // x + (w >> 1): the size truncated to an integer and halved by the shift.
    kvl::Value cx = (f.Line(12), args[0] + kvl::Int64(args[2].AsInt64() >> 1));
    kvl::Value cy = args[1] + kvl::Int64(args[3].AsInt64() >> 1);
    kvl::Value text = f.Call(b_string_hash_to_newline, shown);
    kvl::Value colour = f.Self(v_iuiColButtonLabel);
    f.Call(b_draw_text_colour, cx, cy, text, colour, colour, colour, colour, 1);
    f.Line(13), f.Call(kvl_Script_iui_align_pop);
    return f.Line(14), f.Return(p.clicked);
}

// function iui_button_nodraw(x, y, w, h, label): the button's click over a
// rectangle it does not draw.
KVL_SCRIPT(kvl_Script_iui_button_nodraw) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    kvl::Value id = (f.Line(2), f.Call(kvl_Script_iui_get_id, args[4]));
    kvl::Value x2 = (f.Line(3), args[0] + args[2]);
    kvl::Value y2 = args[1] + args[3];
    const Press p = Element_Press(f, id, args[0], args[1], x2, y2);
    return f.Line(4), f.Return(p.clicked);
}

// function iui_checkbox(x, y, w, h, value, label): the value negated on the
// frame of a click, else as passed.
KVL_SCRIPT(kvl_Script_iui_checkbox) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 6);
    kvl::Value all = (f.Line(2), f.Call(kvl_Script_iui_get_all, args[5]));
    kvl::Value id = (f.Line(3), kvl::At(all, 0));
    kvl::Value value = (f.Line(4), args[4]);
    kvl::Value x2 = (f.Line(5), args[0] + args[2]);
    kvl::Value y2 = args[1] + args[3];
    const Press p = Element_Press(f, id, args[0], args[1], x2, y2);
    if (p.clicked) f.Line(6), value = !value;
    kvl::Value fx = (f.Line(7), args[0] - 2);
    kvl::Value fy = args[1] - 2;
    kvl::Value fw = args[2] + 4;
    kvl::Value fh = args[3] + 4;
    f.Call(kvl_Script_iui_rect, fx, fy, fw, fh, f.Self(v_iuiColCheckboxBorder));
    f.Line(8), f.Call(kvl_Script_iui_rect, args[0], args[1], args[2], args[3], f.Self(v_iuiColCheckboxBG));
    if (f.Line(9), value)
        f.Line(10), f.Call(b_draw_sprite_stretched_ext, f.Self(v_spr_uicheck), 0, args[0], args[1], args[2], args[3],
                           f.Self(v_iuiColCheckboxFG), 1);
    return f.Line(11), f.Return(value);
}
