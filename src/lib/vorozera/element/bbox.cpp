// Where an element's text lies for a draw position, without drawing it: the
// box of the model's current page with the paddings, moved by the origin and
// turned and scaled as the element draws, kept relative to the draw point
// until something it depends on changes (__bbox_dirty). The plain case, no
// scale and no turn, is additions alone; the others transform the four
// corners in single precision as matrix_transform_vertex does.
#include <algorithm>

#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

// Undefined reads as 0; anything else goes into the arithmetic as it is.
kvl::Value OrZero(const kvl::Value& v) { return v.IsUndefined() ? kvl::Value(0) : v; }

// The box scale (scale-to-box, fit, post scale), each axis.
void BoxScale(kvl::Frame& f, const kvl::Value& model, kvl::Value& xs, kvl::Value& ys) {
    kvl::Value boxed = f.Self(v___scale_to_box_scale) * f.Of(model, v___fit_scale);
    xs = boxed * f.Self(v___post_xscale);
    ys = boxed * f.Self(v___post_yscale);
}

bool Plain(kvl::Frame& f, const kvl::Value& xs, const kvl::Value& ys) {
    return xs == 1 && ys == 1 && f.Self(v___post_angle) == 0;
}

// The four corners (left, top), (right, top), (left, bottom), (right,
// bottom) through a matrix, as matrix_transform_vertex gives them.
void TransformCorners(const kvl::Value& matrix, double l, double t, double r, double b, double cx[4],
                      double cy[4]) {
    float m[16];
    for (int32_t k : {0, 1, 4, 5, 8, 9, 12, 13}) m[k] = float(kvl::Value(kvl::At(matrix, k)).AsReal());
    const double xs[4] = {l, r, l, r}, ys[4] = {t, t, b, b};
    for (int32_t i = 0; i < 4; ++i) {
        const float x = float(xs[i]), y = float(ys[i]), z = 0;
        cx[i] = x * m[0] + y * m[4] + z * m[8] + m[12];
        cy[i] = x * m[1] + y * m[5] + z * m[9] + m[13];
    }
}

// The getters' common start: the cache brought up to date. While neither
// the box scale nor the boxes are dirty the update would return at once (its
// own first tests, and those of the box scale's update), so a getter on a
// clean cache calls no method; anything else goes through the update.
void Update(kvl::Frame& f) {
    if (!kvl::Borrow(f.Self(v___scale_to_box_dirty)) && !kvl::Borrow(f.Self(v___bbox_dirty))) return;
    kvl::Value element = f.SelfValue();
    f.CallMember(element, v___update_bbox_matrix);
}

}  // namespace

// static __update_bbox_matrix = function()
KVL_SCRIPT(kvl_Script___vorozera_class_element___update_bbox_matrix) {
    kvl::Frame f(self, other, result);
    kvl::Value element = f.SelfValue();
    f.Line(2), f.CallMember(element, v___update_scale_to_box_scale);
    if (f.Line(3), f.Self(v___bbox_dirty) != true) return f.Return();
    f.Line(4), f.Self(v___bbox_dirty) = false;
    kvl::Value model = f.CallMember(element, v___get_model, true);
    kvl::Value xo = (f.Line(5), -f.Self(v___origin_x));
    kvl::Value yo = -f.Self(v___origin_y);
    if (f.Line(6), !f.Call(b_is_struct, model)) {
        f.Line(7), f.Self(v___bbox_matrix) = f.Call(b_matrix_build, xo, yo, 0, 0, 0, 0, 1, 1, 1);
        for (const CodeLinkVarRef* field :
             {&v___bbox_aabb_left, &v___bbox_aabb_top, &v___bbox_aabb_right, &v___bbox_aabb_bottom, &v___bbox_obb_x0,
              &v___bbox_obb_y0, &v___bbox_obb_x1, &v___bbox_obb_y1, &v___bbox_obb_x2, &v___bbox_obb_y2,
              &v___bbox_obb_x3, &v___bbox_obb_y3})
            f.Line(8), f.Self(*field) = 0;
        return f.Return();
    }
    kvl::Value xs, ys;
    f.Line(10), BoxScale(f, model, xs, ys);
    kvl::Value box = (f.Line(11), f.CallMember(model, v___get_bbox, f.Self(v___page), f.Self(v___padding_l),
                                               f.Self(v___padding_t), f.Self(v___padding_r), f.Self(v___padding_b)));
    kvl::Value left = f.Of(box, v_left);
    kvl::Value top = f.Of(box, v_top);
    kvl::Value right = f.Of(box, v_right);
    kvl::Value bottom = f.Of(box, v_bottom);
    f.Line(12), f.Self(v___bbox_raw_width) = 1 + right - left;
    f.Line(13), f.Self(v___bbox_raw_height) = 1 + bottom - top;
    if (f.Line(14), Plain(f, xs, ys)) {
        f.Line(15), f.Self(v___bbox_matrix) = f.Call(b_matrix_build, xo, yo, 0, 0, 0, 0, 1, 1, 1);
        kvl::Value l = xo + left;
        kvl::Value t = yo + top;
        kvl::Value r = xo + right;
        kvl::Value b = yo + bottom;
        f.Line(16), f.Self(v___bbox_aabb_left) = l;
        f.Self(v___bbox_aabb_top) = t;
        f.Self(v___bbox_aabb_right) = r;
        f.Self(v___bbox_aabb_bottom) = b;
        f.Line(17), f.Self(v___bbox_obb_x0) = l;
        f.Self(v___bbox_obb_y0) = t;
        f.Self(v___bbox_obb_x1) = r;
        f.Self(v___bbox_obb_y1) = t;
        f.Self(v___bbox_obb_x2) = l;
        f.Self(v___bbox_obb_y2) = b;
        f.Self(v___bbox_obb_x3) = r;
        f.Self(v___bbox_obb_y3) = b;
    } else {
        kvl::Value angle = (f.Line(19), f.Self(v___post_angle));
        kvl::Value scale = f.Call(b_matrix_build, 0, 0, 0, 0, 0, 0, xs, ys, 1);
        kvl::Value rotation = (f.Line(20), f.Call(b_matrix_build, 0, 0, 0, 0, 0, angle, 1, 1, 1));
        kvl::Value translation = (f.Line(21), f.Call(b_matrix_build, xo, yo, 0, 0, 0, 0, 1, 1, 1));
        kvl::Value turned = (f.Line(22), f.Call(b_matrix_multiply, scale, rotation));
        f.Self(v___bbox_matrix) = f.Call(b_matrix_multiply, translation, turned);
        double cx[4], cy[4];
        kvl::Value matrix = (f.Line(23), f.Self(v___bbox_matrix));
        TransformCorners(matrix, left.AsReal(), top.AsReal(), right.AsReal(), bottom.AsReal(), cx, cy);
        f.Line(24), f.Self(v___bbox_obb_x0) = cx[0];
        f.Self(v___bbox_obb_y0) = cy[0];
        f.Self(v___bbox_obb_x1) = cx[1];
        f.Self(v___bbox_obb_y1) = cy[1];
        f.Self(v___bbox_obb_x2) = cx[2];
        f.Self(v___bbox_obb_y2) = cy[2];
        f.Self(v___bbox_obb_x3) = cx[3];
        f.Self(v___bbox_obb_y3) = cy[3];
        f.Line(25), f.Self(v___bbox_aabb_left) = *std::min_element(cx, cx + 4);
        f.Self(v___bbox_aabb_top) = *std::min_element(cy, cy + 4);
        f.Self(v___bbox_aabb_right) = *std::max_element(cx, cx + 4);
        f.Self(v___bbox_aabb_bottom) = *std::max_element(cy, cy + 4);
    }
    f.Line(27), f.Self(v___bbox_aabb_width) = 1 + f.Self(v___bbox_aabb_right) - f.Self(v___bbox_aabb_left);
    f.Line(28), f.Self(v___bbox_aabb_height) = 1 + f.Self(v___bbox_aabb_bottom) - f.Self(v___bbox_aabb_top);
    return f.Return();
}

// static get_left = function(x)
KVL_SCRIPT(kvl_Script___vorozera_class_element_get_left) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(2), Update(f);
    return f.Line(3), f.Return(OrZero(args[0]) + f.Self(v___bbox_aabb_left));
}

// static get_top = function(y)
KVL_SCRIPT(kvl_Script___vorozera_class_element_get_top) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(2), Update(f);
    return f.Line(3), f.Return(OrZero(args[0]) + f.Self(v___bbox_aabb_top));
}

// static get_right = function(x)
KVL_SCRIPT(kvl_Script___vorozera_class_element_get_right) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(2), Update(f);
    return f.Line(3), f.Return(OrZero(args[0]) + f.Self(v___bbox_aabb_right));
}

// static get_bottom = function(y)
KVL_SCRIPT(kvl_Script___vorozera_class_element_get_bottom) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(2), Update(f);
    return f.Line(3), f.Return(OrZero(args[0]) + f.Self(v___bbox_aabb_bottom));
}

// static get_width = function(): the size before scale and turn.
KVL_SCRIPT(kvl_Script___vorozera_class_element_get_width) {
    kvl::Frame f(self, other, result);
    f.Line(2), Update(f);
    return f.Line(3), f.Return(f.Self(v___bbox_raw_width));
}

// static get_height = function()
KVL_SCRIPT(kvl_Script___vorozera_class_element_get_height) {
    kvl::Frame f(self, other, result);
    f.Line(2), Update(f);
    return f.Line(3), f.Return(f.Self(v___bbox_raw_height));
}

// static get_bbox = function(x, y)
KVL_SCRIPT(kvl_Script___vorozera_class_element_get_bbox) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Line(2), Update(f);
    kvl::Value x = OrZero(args[0]);
    kvl::Value y = OrZero(args[1]);
    kvl::Value box = (f.Line(3), kvl::NewStruct());
    f.Call(b_variable_struct_set, box, "x"_k, x);
    f.Call(b_variable_struct_set, box, "y"_k, y);
    f.Line(4), f.Of(box, v_left) = x + f.Self(v___bbox_aabb_left);
    f.Of(box, v_top) = y + f.Self(v___bbox_aabb_top);
    f.Of(box, v_right) = x + f.Self(v___bbox_aabb_right);
    f.Of(box, v_bottom) = y + f.Self(v___bbox_aabb_bottom);
    f.Line(5), f.Of(box, v_width) = f.Self(v___bbox_aabb_width);
    f.Of(box, v_height) = f.Self(v___bbox_aabb_height);
    f.Line(6), f.Of(box, v_x0) = x + f.Self(v___bbox_obb_x0);
    f.Of(box, v_y0) = y + f.Self(v___bbox_obb_y0);
    f.Of(box, v_x1) = x + f.Self(v___bbox_obb_x1);
    f.Of(box, v_y1) = y + f.Self(v___bbox_obb_y1);
    f.Of(box, v_x2) = x + f.Self(v___bbox_obb_x2);
    f.Of(box, v_y2) = y + f.Self(v___bbox_obb_y2);
    f.Of(box, v_x3) = x + f.Self(v___bbox_obb_x3);
    f.Of(box, v_y3) = y + f.Self(v___bbox_obb_y3);
    return f.Line(7), f.Return(box);
}

// static get_bbox_revealed = function(x, y, typist)
KVL_SCRIPT(kvl_Script___vorozera_class_element_get_bbox_revealed) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value element = f.SelfValue();
    if (f.Line(2), args[2].IsUndefined() && kvl::Value(f.Self(v___tw_reveal)).IsUndefined())
        return f.Return(f.CallMember(element, v_get_bbox, args[0], args[1]));
    kvl::Value model = (f.Line(3), f.CallMember(element, v___get_model, true));
    const kvl::Value& x = args[0];
    const kvl::Value& y = args[1];
    if (f.Line(4), !f.Call(b_is_struct, model)) {
        kvl::Value box = kvl::NewStruct();
        f.Line(5), f.Of(box, v_left) = x;
        f.Of(box, v_top) = y;
        f.Of(box, v_right) = x;
        f.Of(box, v_bottom) = y;
        f.Of(box, v_width) = 1;
        f.Of(box, v_height) = 1;
        f.Line(6), f.Of(box, v_x0) = x;
        f.Of(box, v_y0) = y;
        f.Of(box, v_x1) = x;
        f.Of(box, v_y1) = y;
        f.Of(box, v_x2) = x;
        f.Of(box, v_y2) = y;
        f.Of(box, v_x3) = x;
        f.Of(box, v_y3) = y;
        return f.Line(7), f.Return(box);
    }
    kvl::Value reveal;
    if (f.Line(9), !args[2].IsUndefined()) {
        kvl::Value windows = f.Of(args[2], v___window_array);
        kvl::Value index = f.Of(args[2], v___window_index);
        reveal = kvl::At(windows, index.AsInt());
    } else {
        f.Line(10), reveal = f.Self(v___tw_reveal);
    }
    // The model answers only with the glyph-data getter on, so in this build
    // the call ends here with the library's message.
    kvl::Value revealed = (f.Line(12), f.CallMember(model, v___get_bbox_revealed, f.Self(v___page), 0, reveal,
                                                    f.Self(v___padding_l), f.Self(v___padding_t),
                                                    f.Self(v___padding_r), f.Self(v___padding_b)));
    f.Line(13), Update(f);
    kvl::Value xs, ys;
    BoxScale(f, model, xs, ys);
    kvl::Value l = f.Of(revealed, v_left);
    kvl::Value t = f.Of(revealed, v_top);
    kvl::Value r = f.Of(revealed, v_right);
    kvl::Value b = f.Of(revealed, v_bottom);
    double cx[4], cy[4];
    if (f.Line(14), Plain(f, xs, ys)) {
        kvl::Value xo = x - f.Self(v___origin_x);
        kvl::Value yo = y - f.Self(v___origin_y);
        kvl::Value left = xo + l, top = yo + t, right = xo + r, bottom = yo + b;
        cx[0] = cx[2] = left.AsReal();
        cx[1] = cx[3] = right.AsReal();
        cy[0] = cy[1] = top.AsReal();
        cy[2] = cy[3] = bottom.AsReal();
    } else {
        kvl::Value matrix = (f.Line(16), f.Self(v___bbox_matrix));
        TransformCorners(matrix, l.AsReal(), t.AsReal(), r.AsReal(), b.AsReal(), cx, cy);
        for (int32_t i = 0; i < 4; ++i) {
            kvl::Value px = x + cx[i];
            kvl::Value py = y + cy[i];
            cx[i] = px.AsReal();
            cy[i] = py.AsReal();
        }
    }
    const double left = *std::min_element(cx, cx + 4), top = *std::min_element(cy, cy + 4);
    const double right = *std::max_element(cx, cx + 4), bottom = *std::max_element(cy, cy + 4);
    kvl::Value box = (f.Line(18), kvl::NewStruct());
    f.Of(box, v_left) = left;
    f.Of(box, v_top) = top;
    f.Of(box, v_right) = right;
    f.Of(box, v_bottom) = bottom;
    f.Of(box, v_width) = 1 + right - left;
    f.Of(box, v_height) = 1 + bottom - top;
    f.Line(19), f.Of(box, v_x0) = cx[0];
    f.Of(box, v_y0) = cy[0];
    f.Of(box, v_x1) = cx[1];
    f.Of(box, v_y1) = cy[1];
    f.Of(box, v_x2) = cx[2];
    f.Of(box, v_y2) = cy[2];
    f.Of(box, v_x3) = cx[3];
    f.Of(box, v_y3) = cy[3];
    return f.Line(20), f.Return(box);
}

// static debug_draw_bbox = function(x, y): the wrap box outlined in red,
// two pixels wide.
KVL_SCRIPT(kvl_Script___vorozera_class_element_debug_draw_bbox) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value colour = (f.Line(2), f.Call(b_draw_get_colour));
    f.Call(b_draw_set_colour, 255);
    kvl::Value x = args[0];
    kvl::Value y = args[1];
    kvl::Value width = (f.Line(3), f.Self(v___wrap_max_width));
    kvl::Value height = f.Self(v___wrap_max_height);
    if (f.Line(4), f.Self(v___starting_halign) == 1) x -= width / 2;
    else if (f.Self(v___starting_halign) == 2) x -= width;
    if (f.Line(5), f.Self(v___starting_valign) == 1) y -= height / 2;
    else if (f.Self(v___starting_valign) == 2) y -= height;
    kvl::Value x2 = (f.Line(6), x + width);
    kvl::Value y2 = y + height;
    f.Call(b_draw_rectangle, x, y, x2, y2, true);
    kvl::Value ix = (f.Line(7), x + 1);
    kvl::Value iy = y + 1;
    kvl::Value ix2 = x2 - 1;
    kvl::Value iy2 = y2 - 1;
    f.Call(b_draw_rectangle, ix, iy, ix2, iy2, true);
    f.Line(8), f.Call(b_draw_set_colour, colour);
    return f.Line(9), f.Return(f.SelfValue());
}
