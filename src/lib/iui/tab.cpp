// Tabs: a row of tabs from an array of captions, left to right, each tab
// starting where the one before ends. A tab is selected by the press itself,
// not by a click; the selected one stands 5 pixels higher and always widens to
// fit its caption, the others shorten theirs or widen as the overflow mode
// says. The caller keeps the selected index and passes it in again.
#include <vector>

#include "lib/iui/iui.h"

using namespace iui;

namespace {
constexpr int32_t kShorten = 1, kWiden = 2;  // overflow modes
}  // namespace

// function iui_tab(x, y, w, h, captions, current, overflow): the index of
// the tab pressed in this call, else current as passed.
KVL_SCRIPT(kvl_Script_iui_tab) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 7);
    kvl::Value current = (f.Line(2), args[5]);
    const int32_t n = (f.Line(3), f.Call(b_array_length_1d, args[4]).AsInt());
    // Every caption's id and shown text, before anything is drawn.
    std::vector<kvl::Value> ids, texts;
    for (int32_t i = 0; i < n; ++i) {
        kvl::Value caption = (f.Line(5), kvl::At(args[4], i));
        kvl::Value all = f.Call(kvl_Script_iui_get_all, caption);
        ids.push_back(kvl::At(all, 0));
        f.Line(6), texts.push_back(kvl::At(all, 1));
    }
    f.Line(8), f.Call(kvl_Script_iui_align_center);
    kvl::Value cx = (f.Line(9), args[0]);
    for (int32_t i = 0; i < n; ++i) {
        kvl::Value ty = (f.Line(11), args[1]);
        kvl::Value tw = (f.Line(12), args[2]);
        kvl::Value th = (f.Line(13), args[3]);
        kvl::Value text = texts[size_t(i)];
        kvl::Value shown = (f.Line(14), f.Call(b_string_hash_to_newline, text));
        kvl::Value lw = f.Call(b_string_width, shown);
        if (f.Line(15), lw > tw) {
            if (f.Line(16), current != i) {
                if (f.Line(17), args[6] == kShorten) f.Line(18), text = f.Call(kvl_Script_iui_strTrim, text, args[2]);
                else if (f.Line(19), args[6] == kWiden) f.Line(20), tw = lw + 20;
            } else {
                f.Line(22), tw = lw + 20;
            }
        }
        kvl::Value right = (f.Line(24), cx + tw);
        kvl::Value bottom = ty + th;
        const Press p = Element_Press(f, ids[size_t(i)], cx, ty, right, bottom);
        if (p.took) f.Line(25), current = i;
        kvl::Value k = (f.Line(26), kvl::Value(i) % f.Self(v_iuiColTabNum));
        kvl::Value body = (f.Line(27), kvl::At(f.Self(v_iuiColTab), k));
        kvl::Value accent = (f.Line(28), kvl::At(f.Self(v_iuiColTabAccent), k));
        if (f.Line(29), current == i) {
            f.Line(30), body = f.Self(v_iuiColTabCurrent);
            f.Line(31), accent = f.Self(v_iuiColTabCurrentAccent);
            f.Line(32), ty -= 5;
            f.Line(33), th += 5;
        } else if (p.inside) {
            f.Line(35), body = f.Self(v_iuiColTabHot);
            f.Line(36), accent = f.Self(v_iuiColTabHotAccent);
        }
        f.Line(38), f.Call(kvl_Script_iui_rect, cx, ty, tw, th, body);
        f.Line(39), f.Call(kvl_Script_iui_rect, cx, ty, tw, 5, accent);
        // The caption at the tab's centre: the sizes truncated and halved by
        // the shifts.
        kvl::Value lx = (f.Line(40), cx + kvl::Int64(tw.AsInt64() >> 1));
        kvl::Value ly = ty + kvl::Int64(th.AsInt64() >> 1);
        f.Call(kvl_Script_iui_label, lx, ly, text, f.Self(v_iuiColTabLabel));
        f.Line(41), cx += tw;
    }
    f.Line(43), f.Call(kvl_Script_iui_align_pop);
    return f.Line(44), f.Return(current);
}
