// Text boxes: a one-line field that a press focuses, that takes the typed
// characters, backspace and the two arrow keys while focused, and scrolls by
// whole characters when its text is longer than the field. Its scroll place
// ("<id>_showpos", characters scrolled off the left edge) and caret
// ("<id>_cursorpos", characters before it) are kept in the value map from one
// call to the next. Every character is taken to be as wide as an "M" of the
// current font where the field counts what fits. The drawing functions turn
// "#" into a new line, so a typed "#" is kept as "\#", and one backspace takes
// both. The number box takes only digits, one full stop and a leading minus.
#include "lib/iui/iui.h"

using namespace iui;

namespace {
constexpr int32_t kKeyBackspace = 8, kKeyLeft = 37, kKeyRight = 39;
constexpr int32_t kHash = 35, kBackslash = 92, kMinus = 45, kStop = 46, kDigit0 = 48, kDigit9 = 57;

// string_width(string_hash_to_newline(text))
kvl::Value Width(const kvl::Frame& f, const kvl::Value& text) {
    kvl::Value shown = f.Call(b_string_hash_to_newline, text);
    return f.Call(b_string_width, shown);
}

// iui_textbox and iui_textbox_numberonly(x, y, w, h, text, label): the text
// after this frame's edits.
kvl::Value TextBox(kvl::Frame& f, kvl::Args& args, bool numbers) {
    const kvl::Value& x = args[0];
    const kvl::Value& y = args[1];
    const kvl::Value& w = args[2];
    const kvl::Value& h = args[3];
    kvl::Value tw = (f.Line(2), w - 4);
    kvl::Value cw = (f.Line(3), Width(f, "M"_k));
    // A font whose M is under a pixel wide leaves room for no character
    // instead of dividing by zero.
    kvl::Value n = 0;
    if (f.Line(4), cw.AsInt64() != 0) n = kvl::Div(tw, cw);
    kvl::Value m = (f.Line(5), n + 1);
    kvl::Value id = (f.Line(6), f.Call(kvl_Script_iui_get_id, args[5]));
    kvl::Value idText = (f.Line(7), f.Call(b_string, id));
    kvl::Value showKey = idText + "_showpos"_k;
    kvl::Value caretKey = idText + "_cursorpos"_k;
    kvl::Value s = (f.Line(8), f.Call(b_ds_map_find_value, f.Self(v_iui_varmap), showKey));
    kvl::Value c = (f.Line(9), f.Call(b_ds_map_find_value, f.Self(v_iui_varmap), caretKey));
    if (f.Line(10), s.IsUndefined()) {
        f.Line(11), s = 0;
        f.Line(12), c = 0;
    }
    kvl::Value t = (f.Line(14), args[4]);
    kvl::Value len = (f.Line(15), f.Call(b_string_length, t));
    kvl::Value visible = (f.Line(16), f.Call(b_string_delete, t, 1, s));
    kvl::Value visibleWidth = (f.Line(17), Width(f, visible));
    const bool overflow = static_cast<bool>(visibleWidth > tw - 8);
    kvl::Value left = (f.Line(18), len - s);
    n = f.Call(b_min, left, n);
    if (f.Line(19), overflow) {
        f.Line(20), n -= 3;
        f.Line(21), m -= 3;
    }

    // The pointer: a press on the box focuses it and puts the caret where it
    // landed; a press anywhere else while it is focused takes the focus away.
    kvl::Value x2 = (f.Line(24), x + w);
    kvl::Value y2 = y + h;
    const Press press = Element_Press(f, id, x, y, x2, y2, true);
    if (press.took) {
        kvl::Value px = (f.Line(25), 12);
        kvl::Value i = (f.Line(26), 0);
        kvl::Value target = (f.Line(27), f.Self(v_iui_inputX) - x + cw / 2);
        while (f.Line(28), px < target && i <= n && px < w) {
            f.Line(29), i += 1;
            kvl::Value ch = (f.Line(30), f.Call(b_string_char_at, visible, i));
            px += Width(f, ch);
        }
        if (f.Line(32), overflow) i = f.Call(b_min, i, n);
        kvl::Value before = (f.Line(33), i - 1);
        kvl::Value walked = f.Call(b_max, before, 0);
        c = s + walked;
    } else if (!press.inside) {
        if (f.Line(35), f.Self(v_iui_inputDown) && f.Self(v_iui_kbFocusItem) == id)
            f.Line(36), f.Self(v_iui_kbFocusItem) = -1;
    }
    const bool active = (f.Line(38), static_cast<bool>(f.Self(v_iui_activeItem) == id));
    const bool hot = (f.Line(39), static_cast<bool>(f.Self(v_iui_hotItem) == id));
    const bool focused = (f.Line(40), static_cast<bool>(f.Self(v_iui_kbFocusItem) == id));
    kvl::Value k = (f.Line(41), f.Call(b_ord, f.Self(v_iui_keyChar)));

    // The keyboard, while focused.
    if (focused) {
        const kvl::Value key = (f.Line(44), f.Self(v_iui_keyPress));
        const int32_t dir = key == kKeyRight ? 1 : key == kKeyLeft ? -1 : 0;
        if (f.Line(45), key == kKeyBackspace) {
            // With the caret at the start there is nothing before it to take
            // (string_delete would take the first character after it).
            if (f.Line(46), c >= 1) {
                kvl::Value before = (f.Line(47), f.Call(b_string_ord_at, t, c));
                bool escaped = !numbers && before == kHash && c >= 2;
                if (escaped) {
                    kvl::Value from = (f.Line(48), c - 1);
                    kvl::Value mark = f.Call(b_string_ord_at, t, from);
                    escaped = mark == kBackslash;
                }
                if (escaped) {
                    // The escaping backslash goes with the hash sign, and the
                    // caret moves back over both. A hash sign without one (in
                    // a text the caller passed) goes alone: the character
                    // before it is the caller's.
                    kvl::Value from = (f.Line(49), c - 1);
                    t = f.Call(b_string_delete, t, from, 2);
                    f.Line(50), c -= 1;
                } else {
                    f.Line(51), t = f.Call(b_string_delete, t, c, 1);
                }
                f.Line(53), c -= 1;
                if (f.Line(54), c < s + 1) {
                    f.Line(55), s -= 1;
                    if (f.Line(56), s < 0) {
                        f.Line(57), s = 0;
                        f.Line(58), c = 0;
                    }
                }
            }
        } else if (dir == 0) {
            // Typing: the number box takes a digit while the text is short
            // enough, a minus only at the start and one full stop.
            bool take = k >= 32 && k <= 255, scrolls = true;
            if (numbers) {
                const bool digit = k >= kDigit0 && k <= kDigit9;
                if (digit) {
                    take = static_cast<bool>((f.Line(62), len <= 13));
                } else if (k == kMinus) {
                    take = static_cast<bool>((f.Line(63), c == 0));
                    scrolls = false;
                } else if (k == kStop) {
                    kvl::Value stop = (f.Line(64), f.Call(b_string_pos, "."_k, t));
                    take = static_cast<bool>(stop == 0);
                    scrolls = false;
                } else {
                    take = false;
                }
            }
            if (take) {
                kvl::Value at = (f.Line(66), c + 1);
                if (!numbers && k == kHash) {
                    f.Line(67), t = f.Call(b_string_insert, "\\#"_k, t, at);
                    f.Line(68), c += 1;
                } else {
                    f.Line(70), t = f.Call(b_string_insert, f.Self(v_iui_keyChar), t, at);
                }
                f.Line(72), c += 1;
                if (scrolls && (f.Line(73), c > s + m - 1)) f.Line(74), s += 1;
            }
        } else {
            f.Line(77), c += dir;
            if (f.Line(78), c < s || c >= s + n) {
                f.Line(79), s += dir;
                if (f.Line(80), s < 0) {
                    f.Line(81), s = 0;
                    f.Line(82), c = 0;
                } else if (f.Line(83), s > len - n) {
                    f.Line(84), s = len - n;
                    f.Line(85), c = len + 1;
                }
            }
            if (f.Line(87), c > len) f.Line(88), c = len;
        }
    }

    // The look of its state, then the frame, the fill and the text.
    kvl::Value text = (f.Line(92), f.Self(v_iuiColTextBoxText));
    kvl::Value fill = (f.Line(93), f.Self(v_iuiColTextBoxFill));
    kvl::Value border = (f.Line(94), f.Self(v_iuiColTextBoxBorder));
    if (active || focused) {
        f.Line(96), fill = f.Self(v_iuiColTextBoxActiveFill);
        f.Line(97), text = f.Self(v_iuiColTextBoxActiveText);
        if (f.Line(98), f.Self(v_iuiTextBoxRainbow)) f.Line(99), border = f.Call(b_make_colour_hsv, f.Self(v_iuiAnimTime), 222, 255);
        else f.Line(100), border = f.Self(v_iuiColTextBoxActiveBorder);
    } else if (hot) {
        f.Line(102), text = f.Self(v_iuiColTextBoxHotText);
        f.Line(103), fill = f.Self(v_iuiColTextBoxHotFill);
        f.Line(104), border = f.Self(v_iuiColTextBoxHotBorder);
    }
    f.Line(106), f.Call(kvl_Script_iui_rect, x, y, w, h, border);
    kvl::Value innerX = (f.Line(107), x + 2);
    kvl::Value innerY = y + 2;
    kvl::Value innerH = h - 4;
    f.Call(kvl_Script_iui_rect, innerX, innerY, tw, innerH, fill);
    if (f.Line(108), overflow) {
        if (numbers) {
            kvl::Value room = (f.Line(109), tw - 8);
            visible = f.CallMethod(kvl::Global(v_strTrim_nodots), visible, room);
        } else {
            kvl::Value count = (f.Line(111), n - 1);
            visible = f.Call(b_string_copy, visible, 1, count);
        }
    }
    f.Line(113), f.Call(kvl_Script_iui_align_push, 0, 1);
    kvl::Value lx = (f.Line(114), x + 10);
    kvl::Value my = y + kvl::Int64(h.AsInt64() >> 1);
    if (numbers)
        // In the palette's cream, at full alpha (the state's colour is no
        // alpha).
        f.Call(kvl_Script_iui_label_transform, lx, my, visible, 1, 1, 0, f.Self(v_iuCream), 1);
    else
        f.Call(kvl_Script_iui_label, lx, my, visible, text);
    if (f.Line(115), overflow) {
        // The fading tail: the three characters after the visible ones, each
        // fainter and bobbing further.
        kvl::Value count = (f.Line(116), n - 1);
        kvl::Value head = f.Call(b_string_copy, t, 1, count);
        kvl::Value headWidth = Width(f, head);
        kvl::Value tx = x + 10 + headWidth;
        kvl::Value a = (f.Line(117), f.Self(v_iuiAnimTime) * 0.1);
        const struct {
            int32_t after, phase, swing;
            double alpha;
        } tail[] = {{0, 0, 2, 0.75}, {1, 42, 4, 0.5}, {2, 84, 6, 0.25}};
        int32_t line = 118;
        for (const auto& step : tail) {
            kvl::Value at = (f.Line(line), s + n + step.after);
            kvl::Value ch = f.Call(b_string_char_at, t, at);
            kvl::Value angle = a + step.phase;
            kvl::Value bob = f.Call(b_sin, angle);
            kvl::Value cy = my + bob * step.swing;
            f.Line(line + 1), f.Call(kvl_Script_iui_label_alpha, tx, cy, ch, f.Self(v_iuiColTextBoxText), step.alpha);
            kvl::Value chWidth = (f.Line(line + 2), Width(f, ch));
            tx += chWidth;
            line += 3;
        }
    }
    f.Line(127), f.Call(kvl_Script_iui_align_pop);
    if (focused) {
        // The caret, pulsing with the animation clock.
        kvl::Value count = (f.Line(129), c - s);
        kvl::Value head = f.Call(b_string_copy, t, 1, count);
        kvl::Value caretX = Width(f, head);
        kvl::Value bx = (f.Line(130), x + caretX + 8);
        kvl::Value by = y + 10;
        kvl::Value bh = h - 20;
        kvl::Value phase = f.Self(v_iuiAnimTime) * 0.1;
        kvl::Value pulse = f.Call(b_sin, phase);
        f.Call(kvl_Script_iui_rect_alpha, bx, by, 4, bh, text, pulse);
    }
    f.Line(132), f.Call(b_ds_map_set, f.Self(v_iui_varmap), showKey, s);
    f.Line(133), f.Call(b_ds_map_set, f.Self(v_iui_varmap), caretKey, c);
    return t;
}

}  // namespace

// function iui_textbox(x, y, w, h, text, label): any printable character.
KVL_SCRIPT(kvl_Script_iui_textbox) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 6);
    kvl::Value t = TextBox(f, args, false);
    return f.Line(134), f.Return(t);
}

// function iui_textbox_numberonly(x, y, w, h, text, label): the characters
// of a number only.
KVL_SCRIPT(kvl_Script_iui_textbox_numberonly) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 6);
    kvl::Value t = TextBox(f, args, true);
    return f.Line(134), f.Return(t);
}
