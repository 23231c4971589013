// Sliders: a track with a handle dragged to pick a number from min to max.
// The handle's place along the track (0 at its start, 1 at its end) is kept
// in the value map under "<id>_relativepos" from one call to the next; the
// handle is drawn where the call before left it, so while held it trails the
// pointer by a frame. Only the handle takes the press; while it is held the
// value follows the pointer, clamped to the track, else the value comes back
// as passed. With iuiSliderDisplayValue the slider shows its numbers while it
// is under the pointer or held.
#include "lib/iui/iui.h"

using namespace iui;

namespace {

// clamp(num / den, 0, 1) as the runtime clamps (max with the lower bound,
// then min with the upper). A zero den, a slider whose min equals its max or a
// track of no length, has only its start: 0, where the division would give an
// infinity or not-a-number that the clamp lets through.
kvl::Value Clamp01(const kvl::Frame& f, const kvl::Value& num, const kvl::Value& den) {
    if (den.AsReal() == 0) return 0;
    kvl::Value q = num / den;
    kvl::Value low = f.Call(b_max, 0, q);
    return f.Call(b_min, 1, low);
}

// iui_label(x, y, string(n), colour);
void Number(const kvl::Frame& f, const kvl::Value& x, const kvl::Value& y, const kvl::Value& n,
            const CodeLinkVarRef& colour) {
    kvl::Value text = f.Call(b_string, n);
    f.Call(kvl_Script_iui_label, x, y, text, f.Self(colour));
}

// iui_slider_h and iui_slider_v(x, y, value, length, min, max, label): the
// horizontal slider's track starts at (x, y) with y its centre line, the
// vertical one's at (x, y) with x its centre line, min at the top.
kvl::Value Slider(kvl::Frame& f, kvl::Args& args, bool vertical) {
    const kvl::Value& x = args[0];
    const kvl::Value& y = args[1];
    const kvl::Value& length = args[3];
    const kvl::Value& low = args[4];
    const kvl::Value& high = args[5];
    kvl::Value value = (f.Line(2), args[2]);
    kvl::Value id = (f.Line(3), f.Call(kvl_Script_iui_get_id, args[6]));
    kvl::Value idText = (f.Line(4), f.Call(b_string, id));
    kvl::Value key = idText + "_relativepos"_k;
    kvl::Value p0 = (f.Line(5), f.Call(b_ds_map_find_value, f.Self(v_iui_varmap), key));
    if (f.Line(6), p0.IsUndefined()) p0 = 0;
    kvl::Value hw = (f.Line(7), f.Self(vertical ? v_iuiSliderVWid : v_iuiSliderHWid));
    kvl::Value hh = (f.Line(8), f.Self(vertical ? v_iuiSliderVHei : v_iuiSliderHHei));
    kvl::Value th = (f.Line(9), f.Self(v_iuiSliderThick));
    kvl::Value hx = (f.Line(10), vertical ? x - hw / 2 : x + p0 * length - hw / 2);
    kvl::Value hy = (f.Line(11), vertical ? y + p0 * length - hh / 2 : y - hh / 2);
    kvl::Value hx2 = (f.Line(12), hx + hw);
    kvl::Value hy2 = hy + hh;
    const Press press = Element_Press(f, id, hx, hy, hx2, hy2);
    kvl::Value range = (f.Line(13), high - low);
    kvl::Value p;
    if (press.held) {
        kvl::Value along = (f.Line(14), vertical ? f.Self(v_iui_inputY) - y : f.Self(v_iui_inputX) - x);
        p = Clamp01(f, along, length);
        f.Line(15), value = p * range + low;
    } else {
        kvl::Value above = (f.Line(17), value - low);
        p = Clamp01(f, above, range);
    }
    // The track, th thick, centred on the centre line.
    kvl::Value trackX = (f.Line(19), vertical ? x - th / 2 : x);
    kvl::Value trackY = vertical ? y : y - th / 2;
    kvl::Value trackW = vertical ? th : length;
    kvl::Value trackH = vertical ? length : th;
    f.Call(kvl_Script_iui_rect, trackX, trackY, trackW, trackH, f.Self(v_iuiColSliderLine));
    const bool hot = (f.Line(20), static_cast<bool>(f.Self(v_iui_hotItem) == id));
    const CodeLinkVarRef& look = press.held ? v_iuiColSliderActive : hot ? v_iuiColSliderHot : v_iuiColSlider;
    const bool display = (f.Line(21), static_cast<bool>(f.Self(v_iuiSliderDisplayValue)));
    if (press.held && display) {
        f.Line(22), f.Call(kvl_Script_iui_align_center);
        if (vertical) {
            kvl::Value cx = (f.Line(23), x - th / 2 + th / 2);
            kvl::Value above = y - 32;
            Number(f, cx, above, low, v_iuMint);
            kvl::Value below = (f.Line(24), y + length + 32);
            Number(f, cx, below, high, v_iuRed);
            kvl::Value vx = (f.Line(25), x - th / 2);
            kvl::Value vy = hy - 20;
            Number(f, vx, vy, value, v_iuCream);
        } else {
            kvl::Value cy = (f.Line(23), y - th / 2 + th / 2);
            kvl::Value m = f.Call(b_string_hash_to_newline, "M"_k);
            kvl::Value mh = f.Call(b_string_height, m);
            kvl::Value bh = mh + 8;
            kvl::Value bx = (f.Line(24), x - 42);
            kvl::Value by = cy - bh * 0.5;
            kvl::Value bw = length + 84;
            f.Call(kvl_Script_iui_rect, bx, by, bw, bh, f.Self(v_iuHellaDark));
            kvl::Value minX = (f.Line(25), x - 32);
            Number(f, minX, cy, low, v_iuMint);
            kvl::Value maxX = (f.Line(26), x + length + 32);
            Number(f, maxX, cy, high, v_iuRed);
            kvl::Value s = (f.Line(27), f.Call(b_string, value));
            kvl::Value shown = f.Call(b_string_hash_to_newline, s);
            kvl::Value sw = f.Call(b_string_width, shown);
            kvl::Value vw = sw + 16;
            shown = (f.Line(28), f.Call(b_string_hash_to_newline, s));
            kvl::Value sh = f.Call(b_string_height, shown);
            kvl::Value vh = sh + 8;
            kvl::Value cx = (f.Line(29), hx + hw / 2);
            kvl::Value vy = (f.Line(30), y - th / 2 + hh / 2 + 10);
            kvl::Value boxX = (f.Line(31), cx - vw * 0.5);
            kvl::Value boxY = vy - vh * 0.5;
            f.Call(kvl_Script_iui_rect, boxX, boxY, vw, vh, 0);
            f.Line(32), f.Call(kvl_Script_iui_label, cx, vy, s, f.Self(v_iuCream));
        }
        f.Line(33), f.Call(kvl_Script_iui_align_pop);
    } else if (hot && display) {
        f.Line(35), f.Call(kvl_Script_iui_align_center);
        kvl::Value vx = (f.Line(36), vertical ? x - th / 2 : hx + hw / 2);
        kvl::Value vy = vertical ? hy - 20 : y - th / 2 + hh;
        Number(f, vx, vy, value, v_iuCream);
        f.Line(37), f.Call(kvl_Script_iui_align_pop);
    }
    // The handle over the numbers.
    f.Line(39), f.Call(kvl_Script_iui_rect, hx, hy, hw, hh, f.Self(look));
    f.Line(40), f.Call(b_ds_map_set, f.Self(v_iui_varmap), key, p);
    return value;
}

}  // namespace

// function iui_slider_h(x, y, value, length, min, max, label): the new value.
KVL_SCRIPT(kvl_Script_iui_slider_h) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 7);
    kvl::Value value = Slider(f, args, false);
    return f.Line(41), f.Return(value);
}

// function iui_slider_v(x, y, value, length, min, max, label): the new value.
KVL_SCRIPT(kvl_Script_iui_slider_v) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 7);
    kvl::Value value = Slider(f, args, true);
    return f.Line(41), f.Return(value);
}
