// Where a text element's laid-out text lands on screen: the scale that fits
// it into its scale-to-box box and the matrix that moves it from layout space
// to a draw position. Both are kept and made again only when something they
// depend on changed: the box scale while its dirty flag is up, the matrix
// while its flag is up or for a new draw position. Without scale, rotation
// or box the matrix is a plain translation.
//
// An axis the box does not limit does not limit the scale either: a box of
// a width alone fits the text to that width, enlarging it when maximised,
// instead of holding the factor at 1 because the height was left free.
#include <algorithm>
#include <cmath>
#include <limits>

#include "lib/vorozera/element/kept.h"
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

// a / b as reals: a zero b gives an infinite factor, never an error.
double Ratio(const kvl::Value& a, const kvl::Value& b) { return a.AsReal() / b.AsReal(); }

}  // namespace

namespace vorozera {

// The early returns of __update_scale_to_box_scale and __update_matrix below.
bool ElementMatrixKept(ZZObjectBase* element, const kvl::Value& x, const kvl::Value& y) {
    return !kvl::Borrow(kvl::Field(element, v___scale_to_box_dirty)) && !kvl::Borrow(kvl::Field(element, v___matrix_dirty)) &&
           kvl::Field(element, v___matrix_x) == x && kvl::Field(element, v___matrix_y) == y;
}

}  // namespace vorozera

// static __update_scale_to_box_scale = function()
KVL_SCRIPT(kvl_Script___vorozera_class_element___update_scale_to_box_scale) {
    kvl::Frame f(self, other, result);
    if (f.Line(2), !f.Self(v___scale_to_box_dirty)) return f.Return();
    f.Line(3), f.Self(v___scale_to_box_dirty) = false;
    kvl::Value element = f.SelfValue();
    kvl::Value model = (f.Line(4), f.CallMember(element, v___get_model, true));
    if (f.Line(5), !f.Call(b_is_struct, model)) return f.Return();
    constexpr double kFree = std::numeric_limits<double>::infinity();
    double xscale = kFree, yscale = kFree;
    if (f.Line(7), f.Self(v___scale_to_box_width) > 0) {
        kvl::Value width = f.CallMember(model, v___get_width);
        kvl::Value padded = width + f.Self(v___padding_l);
        padded += f.Self(v___padding_r);
        xscale = Ratio(f.Self(v___scale_to_box_width), padded);
    }
    if (f.Line(10), f.Self(v___scale_to_box_height) > 0) {
        kvl::Value height = f.CallMember(model, v___get_height);
        kvl::Value padded = height + f.Self(v___padding_t);
        padded += f.Self(v___padding_b);
        yscale = Ratio(f.Self(v___scale_to_box_height), padded);
    }
    kvl::Value old = (f.Line(13), f.Self(v___scale_to_box_scale));
    double scale = std::min(xscale, yscale);
    // No limit, or none a finite factor meets (text of no size).
    if (!std::isfinite(scale)) scale = 1;
    if (f.Line(14), !f.Self(v___scale_to_box_maximise)) scale = std::min(1.0, scale);
    f.Self(v___scale_to_box_scale) = scale;
    if (f.Line(15), old != scale) {
        f.Self(v___matrix_dirty) = true;
        f.Self(v___bbox_dirty) = true;
    }
    return f.Return();
}

// static __update_matrix = function(model, x, y)
KVL_SCRIPT(kvl_Script___vorozera_class_element___update_matrix) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value element = f.SelfValue();
    f.Line(2), f.CallMember(element, v___update_scale_to_box_scale);
    if (f.Line(3), !f.Self(v___matrix_dirty) && f.Self(v___matrix_x) == args[1] && f.Self(v___matrix_y) == args[2])
        return f.Line(4), f.Return(f.Self(v___matrix));
    f.Line(5), f.Self(v___matrix_dirty) = false;
    f.Self(v___matrix_inverse) = kvl::Undefined();
    f.Self(v___matrix_x) = args[1];
    f.Self(v___matrix_y) = args[2];
    kvl::Value xo = (f.Line(6), -f.Self(v___origin_x));
    kvl::Value yo = -f.Self(v___origin_y);
    kvl::Value fit = (f.Line(7), f.Of(args[0], v___fit_scale));
    kvl::Value boxed = f.Self(v___scale_to_box_scale) * fit;
    kvl::Value xscale = boxed * f.Self(v___post_xscale);
    kvl::Value yscale = boxed * f.Self(v___post_yscale);
    kvl::Value angle = f.Self(v___post_angle);
    // A side whose padding the box does not take shifts the text instead.
    if (f.Line(9), !f.Of(args[0], v___pad_bbox_l)) xo += f.Self(v___padding_l);
    if (f.Line(10), !f.Of(args[0], v___pad_bbox_t)) yo += f.Self(v___padding_t);
    if (f.Line(11), !f.Of(args[0], v___pad_bbox_r)) xo -= f.Self(v___padding_r);
    if (f.Line(12), !f.Of(args[0], v___pad_bbox_b)) yo -= f.Self(v___padding_b);
    if (f.Line(13), xscale == 1 && yscale == 1 && angle == 0) {
        kvl::Value tx = xo + args[1];
        kvl::Value ty = yo + args[2];
        kvl::Value z = f.Self(v___z);
        f.Line(14), f.Self(v___matrix) = f.Call(b_matrix_build, tx, ty, z, 0, 0, 0, 1, 1, 1);
    } else {
        kvl::Value z = (f.Line(16), f.Self(v___z));
        kvl::Value position = f.Call(b_matrix_build, args[1], args[2], z, 0, 0, 0, 1, 1, 1);
        kvl::Value rotation = (f.Line(17), f.Call(b_matrix_build, 0, 0, 0, 0, 0, angle, 1, 1, 1));
        kvl::Value scale = (f.Line(18), f.Call(b_matrix_build, 0, 0, 0, 0, 0, 0, xscale, yscale, 1));
        kvl::Value origin = (f.Line(19), f.Call(b_matrix_build, xo, yo, 0, 0, 0, 0, 1, 1, 1));
        kvl::Value placed = (f.Line(20), f.Call(b_matrix_multiply, rotation, position));
        kvl::Value scaled = f.Call(b_matrix_multiply, scale, placed);
        f.Self(v___matrix) = f.Call(b_matrix_multiply, origin, scaled);
    }
    return f.Line(22), f.Return(f.Self(v___matrix));
}
