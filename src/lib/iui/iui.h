// What every source of the immediate-mode UI library includes: kvl, the
// library's references, the markers its element ids take, the press protocol
// every interactive element follows, and the binder of a function.
#pragma once
#include <cstdint>

#include "kvl/kvl.h"
#include "lib/iui/refs.h"

namespace iui {

// iui_activeItem while the button is held after a press that landed on no
// element (a 64-bit integer no element id can equal); -1 in the id variables
// is none.
constexpr int64_t kPressedOnNothing = -3735928559;

// What an interactive element finds in its own call: whether the pointer is
// inside its rectangle, whether it took the press in this call, whether it is
// hot (under the pointer in this frame), held (it took the press and the
// button went up at no end of frame since) and clicked (hot and held while the
// button is up: the release over the element that took the press).
struct Press {
    bool inside = false;
    bool took = false;
    bool hot = false;
    bool held = false;
    bool clicked = false;
};

// The press protocol, run by an interactive element inside its own call and
// before it draws, on the caller's state: the pointer inside the rectangle
// from (x1, y1) to (x2, y2), edges included, makes the element hot, and it
// takes the press when no element holds one and the button is down (an
// element that takes the keyboard focus with the press, a text box, also
// takes the focus then).
Press Element_Press(const kvl::Frame& f, const kvl::Value& id, const kvl::Value& x1, const kvl::Value& y1,
                    const kvl::Value& x2, const kvl::Value& y2, bool takesFocus = false);

}  // namespace iui

// The start-up binder of a function: stores it in the global of its name as
// an unbound method, so that a call runs with the caller's self, where the
// library's state lives.
#define IUI_BINDER(name)                                                     \
    KVL_SCRIPT(kvl_GlobalScript_##name) {                                    \
        kvl::Frame f(self, other, result);                                   \
        f.Line(1), kvl::Global(iui::v_##name) = kvl::Method(kvl_Script_##name); \
        return f.Return();                                                   \
    }
