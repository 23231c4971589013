// The library's boxes and sprites. A box is a one-pixel piece of the host's
// white sprite (spr_uiwhitepixel) stretched to the box and blended with the
// colour: the axis-aligned ones take the piece whose top-left is (1, 1), the
// rotated ones the piece at (2, 2), turned about its own top-left corner by
// the draw.
#include "lib/iui/iui.h"

using namespace iui;

namespace {
// draw_sprite_part_ext(spr_uiwhitepixel, 0, 1, 1, 1, 1, x, y, w, h, colour,
// alpha);
void Box(const kvl::Frame& f, const kvl::Value& x, const kvl::Value& y, const kvl::Value& w, const kvl::Value& h,
         const kvl::Value& colour, const kvl::Value& alpha) {
    f.Call(b_draw_sprite_part_ext, f.Self(v_spr_uiwhitepixel), 0, 1, 1, 1, 1, x, y, w, h, colour, alpha);
}

// draw_sprite_general(spr_uiwhitepixel, 0, 2, 2, 1, 1, x, y, w, h, angle,
// colour, colour, colour, colour, 1);: the box turned about (x, y).
void TurnedBox(const kvl::Frame& f, const kvl::Value& x, const kvl::Value& y, const kvl::Value& w,
               const kvl::Value& h, const kvl::Value& colour, const kvl::Value& angle) {
    f.Call(b_draw_sprite_general, f.Self(v_spr_uiwhitepixel), 0, 2, 2, 1, 1, x, y, w, h, angle, colour, colour, colour,
           colour, 1);
}
}  // namespace

// function iui_rect(x, y, w, h, colour): a w by h box with its top-left at
// (x, y), alpha 1.
KVL_SCRIPT(kvl_Script_iui_rect) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    f.Line(2), Box(f, args[0], args[1], args[2], args[3], args[4], 1);
    return f.Return();
}

// function iui_rect_alpha(x, y, w, h, colour, alpha).
KVL_SCRIPT(kvl_Script_iui_rect_alpha) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 6);
    f.Line(2), Box(f, args[0], args[1], args[2], args[3], args[4], args[5]);
    return f.Return();
}

// function iui_rect_pos(x1, y1, x2, y2, colour, alpha): the box the two
// corners span, whatever their order.
KVL_SCRIPT(kvl_Script_iui_rect_pos) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 6);
    kvl::Value left = (f.Line(2), f.Call(b_min, args[0], args[2]));
    kvl::Value top = (f.Line(3), f.Call(b_min, args[1], args[3]));
    kvl::Value across = (f.Line(4), args[2] - args[0]);
    kvl::Value w = f.Call(b_abs, across);
    kvl::Value down = (f.Line(5), args[3] - args[1]);
    kvl::Value h = f.Call(b_abs, down);
    f.Line(6), Box(f, left, top, w, h, args[4], args[5]);
    return f.Return();
}

// function iui_rect_rot(x, y, w, h, colour, angle): turned about its top-left
// corner, which stays at (x, y).
KVL_SCRIPT(kvl_Script_iui_rect_rot) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 6);
    f.Line(2), TurnedBox(f, args[0], args[1], args[2], args[3], args[4], args[5]);
    return f.Return();
}

// function iui_rect_rot_origin(x, y, w, h, colour, angle, ox, oy): turned
// about the pivot (x, y), which lies at (ox, oy) inside the unturned box. The
// corner the draw turns about is the box's top-left turned about the pivot;
// its terms are lengthdir_x and lengthdir_y as compiled code has them, joined
// in single precision.
KVL_SCRIPT(kvl_Script_iui_rect_rot_origin) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 8);
    kvl::Value oxX = (f.Line(2), f.Call(b_lengthdir_x, args[6], args[5]));
    kvl::Value oyY = f.Call(b_lengthdir_y, args[7], args[5]);
    const float dx = float(oxX.AsReal()) - float(oyY.AsReal());
    kvl::Value oyX = (f.Line(3), f.Call(b_lengthdir_x, args[7], args[5]));
    kvl::Value oxY = f.Call(b_lengthdir_y, args[6], args[5]);
    const float dy = float(oyX.AsReal()) + float(oxY.AsReal());
    kvl::Value cornerX = (f.Line(4), args[0] - double(dx));
    kvl::Value cornerY = args[1] - double(dy);
    f.Line(5), TurnedBox(f, cornerX, cornerY, args[2], args[3], args[4], args[5]);
    return f.Return();
}

// function iui_rect_rot_center(x, y, w, h, colour, angle): centred on (x, y)
// and turned about its centre.
KVL_SCRIPT(kvl_Script_iui_rect_rot_center) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 6);
    kvl::Value ox = (f.Line(2), args[2] / 2);
    kvl::Value oy = args[3] / 2;
    f.Call(kvl_Script_iui_rect_rot_origin, args[0], args[1], args[2], args[3], args[4], args[5], ox, oy);
    return f.Return();
}

// function iui_sprite(sprite, subimage, x, y, colour, alpha): the frame at its
// origin, unscaled and unturned, blended with the colour.
KVL_SCRIPT(kvl_Script_iui_sprite) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 6);
    f.Line(2), f.Call(b_draw_sprite_ext, args[0], args[1], args[2], args[3], 1, 1, 0, args[4], args[5]);
    return f.Return();
}

// function iui_sprite_shadow(sprite, subimage, x, y, colour, alpha, sx, sy,
// shadow): the frame in the shadow colour at the offset, then over it as
// iui_sprite draws it; both with the one alpha.
KVL_SCRIPT(kvl_Script_iui_sprite_shadow) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 9);
    kvl::Value sx = (f.Line(2), args[2] + args[6]);
    kvl::Value sy = args[3] + args[7];
    f.Call(b_draw_sprite_ext, args[0], args[1], sx, sy, 1, 1, 0, args[8], args[5]);
    f.Line(3), f.Call(kvl_Script_iui_sprite, args[0], args[1], args[2], args[3], args[4], args[5]);
    return f.Return();
}
