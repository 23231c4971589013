// Text wrapped to a width: lines break between any two characters, spaced by
// the caller's line step. The steps are the string's length, and each break
// spends one, so what is left when they run out is drawn as the last line
// whatever its width.
#include "game/effects/effects.h"

namespace {

// The wrapping walk over text (the caller's copy): each full line is drawn
// when draw is set; the vertical offset the breaks added.
kvl::Value Wrap(kvl::Frame& f, kvl::Value& text, const kvl::Value& x, const kvl::Value& y, const kvl::Value& sep,
                const kvl::Value& width, bool draw) {
    kvl::Value len = (f.Line(2), f.Call(b_string_length, text));
    int32_t j = 1;
    kvl::Value yoff = 0;
    for (int64_t step = 0, steps = len.AsInt64(); step < steps; ++step) {
        kvl::Value head = (f.Line(4), f.Call(b_string_copy, text, 1, j));
        kvl::Value w = f.Call(b_string_width, head);
        if (w > width) {
            const int32_t cut = j - 1 > 1 ? j - 1 : 1;
            if (draw) {
                kvl::Value line = (f.Line(6), f.Call(b_string_copy, text, 1, cut));
                kvl::Value at = y + yoff;
                f.Call(b_draw_text, x, at, line);
            }
            kvl::Value rest = (f.Line(7), f.Call(b_string_delete, text, 1, cut));
            text = rest;
            f.Line(8), yoff += sep;
            j = 0;
        }
        ++j;
    }
    return yoff;
}

}  // namespace

// function draw_text_warp(x, y, string, sep, width)
KVL_SCRIPT(kvl_Script_draw_text_warp) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    kvl::Value text = args[2];
    kvl::Value yoff = Wrap(f, text, args[0], args[1], args[3], args[4], true);
    kvl::Value at = (f.Line(12), args[1] + yoff);
    f.Call(b_draw_text, args[0], at, text);
    return f.Line(13), f.Return(yoff);
}

// function string_height_warp(string, sep, width): the height of the whole
// string unbroken, plus the breaks' offset.
KVL_SCRIPT(kvl_Script_string_height_warp) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value text = args[0];
    kvl::Value h = (f.Line(2), f.Call(b_string_height, text));
    kvl::Value none;
    kvl::Value yoff = Wrap(f, text, none, none, args[1], args[2], false);
    return f.Line(13), f.Return(yoff + h);
}

// scrDraw's initialiser binds the stretch of a surface and the two text scripts.
KVL_SCRIPT(kvl_GlobalScript_scrDraw) {
    kvl::Frame f(self, other, result);
    f.Line(1),
        kvl::Global(v_better_scaling_draw_surface_normal) = kvl::Method(kvl_Script_better_scaling_draw_surface_normal);
    f.Line(2), kvl::Global(v_draw_text_warp) = kvl::Method(kvl_Script_draw_text_warp);
    f.Line(3), kvl::Global(v_string_height_warp) = kvl::Method(kvl_Script_string_height_warp);
    return f.Return();
}
