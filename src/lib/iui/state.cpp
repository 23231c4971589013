// The library's state in the host instance, its frame cycle and the press
// protocol: iui_init makes the state, iui_update_io samples pointer, button and
// keyboard each frame, iui_begin and iui_end bracket the frame's elements,
// iui_reset forgets every element. All of it lives in variables of the
// instance that calls the library, so each instance that runs iui_init has an
// interface of its own.
#include "lib/iui/iui.h"

using namespace iui;

namespace {
constexpr int32_t kKeyAny = 1, kKeyShift = 16, kKeyControl = 17, kKeyAlt = 18, kKeyEscape = 27;
constexpr int32_t kMouseLeft = 1;
constexpr int64_t kModShift = 1, kModControl = 2, kModAlt = 4;

// uiBigMsg = string(iui_keyChar + " (" + string(ord(iui_keyChar)) + ")");
// uiBigMsgCtr = 50;: the typed character echoed with its code.
void EchoKey(kvl::Frame& f, int32_t line) {
    kvl::Value typed = (f.Line(line), f.Self(v_iui_keyChar));
    kvl::Value code = f.Call(b_ord, typed);
    kvl::Value codeText = f.Call(b_string, code);
    kvl::Value echo = typed + " ("_k + codeText + ")"_k;
    f.Self(v_uiBigMsg) = f.Call(b_string, echo);
    f.Line(line + 1), f.Self(v_uiBigMsgCtr) = 50;
}
}  // namespace

// function iui_init(): the state, then the style and the theme over it.
KVL_SCRIPT(kvl_Script_iui_init) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Self(v_iui_inputX) = 0;
    f.Line(3), f.Self(v_iui_inputY) = 0;
    f.Line(4), f.Self(v_iui_inputDown) = false;
    f.Line(5), f.Self(v_iui_keyPress) = 0;
    f.Line(6), f.Self(v_iui_keyChar) = ""_k;
    f.Line(7), f.Self(v_iui_keyMod) = 0;
    f.Line(8), f.Self(v_iui_varmap) = f.Call(b_ds_map_create);
    f.Line(9), f.Self(v_iui_kbFocusItem) = -1;
    f.Line(10), f.Self(v_iui_activeItem) = -1;
    f.Line(11), f.Self(v_iui_hotItem) = -1;
    f.Line(12), f.Self(v_iui_idMap) = f.Call(b_ds_map_create);
    f.Line(13), f.Self(v_iui_idx) = 0;
    f.Line(14), f.Self(v_iui_alignStack) = f.Call(b_ds_stack_create);
    f.Line(15), f.Self(v_iui_halign) = 0;
    f.Line(16), f.Self(v_iui_valign) = 0;
    f.Line(17), f.Self(v_IUI_SINE_LUT_45DEG) = 0.7071069696969697;
    f.Line(18), f.Call(kvl_Script_iui_style);
    f.Line(19), f.Call(kvl_Script_iui_init_vars);
    f.Line(20), f.Self(v_iuiAnimTime) = 0;
    return f.Return();
}

// function iui_update_io(): this frame's pointer (window coordinates), left
// button, modifiers, and the key and character that came this frame.
KVL_SCRIPT(kvl_Script_iui_update_io) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Self(v_iuiAnimTime) += 1;
    f.Line(3), f.Self(v_iui_inputX) = f.Call(b_window_mouse_get_x);
    f.Line(4), f.Self(v_iui_inputY) = f.Call(b_window_mouse_get_y);
    f.Line(5), f.Self(v_iui_inputDown) = f.Call(b_mouse_check_button, kMouseLeft);
    f.Line(6), f.Self(v_iui_keyMod) = 0;
    int64_t mods = 0;
    if (f.Line(7), f.Call(b_keyboard_check, kKeyShift)) mods |= kModShift;
    if (f.Call(b_keyboard_check, kKeyControl)) mods |= kModControl;
    if (f.Call(b_keyboard_check, kKeyAlt)) mods |= kModAlt;
    f.Self(v_iui_keyMod) = kvl::Int64(mods);
    if (f.Line(8), f.Call(b_keyboard_check_pressed, kKeyAny)) {
        f.Line(9), f.Self(v_iui_keyPress) = f.Self(v_keyboard_lastkey);
        // With alt held the character comes when alt is released (below).
        const kvl::Value held = (f.Line(10), f.Self(v_iui_keyMod));
        if (!(held.AsInt64() & kModAlt)) {
            f.Line(11), f.Self(v_iui_keyChar) = f.Self(v_keyboard_lastchar);
            f.Line(12), f.Self(v_keyboard_lastchar) = ""_k;
        }
        EchoKey(f, 14);
    }
    if (f.Line(17), f.Call(b_keyboard_check_released, kKeyAlt)) {
        f.Line(18), f.Self(v_iui_keyChar) = f.Self(v_keyboard_lastchar);
        f.Line(19), f.Self(v_keyboard_lastchar) = ""_k;
        EchoKey(f, 20);
    }
    if (f.Line(23), f.Call(b_keyboard_check_pressed, kKeyEscape) && f.Self(v_iui_kbFocusItem) != -1)
        f.Line(24), f.Self(v_iui_kbFocusItem) = -1;
    return f.Return();
}

// function iui_begin(): no element is hot yet in this frame.
KVL_SCRIPT(kvl_Script_iui_begin) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Self(v_iui_hotItem) = -1;
    return f.Return();
}

// function iui_end(): a press that no element took is parked until the
// button is released; the frame's key and character are spent.
KVL_SCRIPT(kvl_Script_iui_end) {
    kvl::Frame f(self, other, result);
    if (f.Line(2), f.Self(v_iui_inputDown)) {
        if (f.Line(3), f.Self(v_iui_activeItem) == -1) f.Line(4), f.Self(v_iui_activeItem) = kvl::Int64(kPressedOnNothing);
    } else {
        f.Line(7), f.Self(v_iui_activeItem) = -1;
    }
    f.Line(9), f.Self(v_iui_keyPress) = 0;
    f.Line(10), f.Self(v_iui_keyChar) = ""_k;
    return f.Return();
}

// function iui_reset(): ids, per-element values and saved alignments are
// forgotten and the theme laid on again; ids keep counting on.
KVL_SCRIPT(kvl_Script_iui_reset) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Call(b_ds_map_clear, f.Self(v_iui_idMap));
    f.Line(3), f.Call(b_ds_map_clear, f.Self(v_iui_varmap));
    f.Line(4), f.Call(b_ds_stack_clear, f.Self(v_iui_alignStack));
    f.Line(5), f.Call(kvl_Script_iui_init_vars);
    return f.Return();
}

namespace iui {

Press Element_Press(const kvl::Frame& f, const kvl::Value& id, const kvl::Value& x1, const kvl::Value& y1,
                    const kvl::Value& x2, const kvl::Value& y2, bool takesFocus) {
    kvl::Value inside =
        f.Call(b_point_in_rectangle, f.Self(v_iui_inputX), f.Self(v_iui_inputY), x1, y1, x2, y2);
    Press p;
    if (inside) {
        p.inside = true;
        f.Self(v_iui_hotItem) = id;
        if (f.Self(v_iui_activeItem) == -1 && f.Self(v_iui_inputDown)) {
            p.took = true;
            f.Self(v_iui_activeItem) = id;
            if (takesFocus) f.Self(v_iui_kbFocusItem) = id;
        }
    }
    p.hot = static_cast<bool>(f.Self(v_iui_hotItem) == id);
    p.held = static_cast<bool>(f.Self(v_iui_activeItem) == id);
    p.clicked = p.hot && p.held && !f.Self(v_iui_inputDown);
    return p;
}

}  // namespace iui
