// Layout stage 1: the limits the later stages lay the text out against (the
// padded wrap box, the line heights, the line spacing) and, when the element
// has a Bezier path, the table of its arc lengths, whose last entry replaces
// the width limit.
#include <limits>

#include "lib/vorozera/gen/rows.h"
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int32_t kBezierSteps = 19;

// A path is in use when any control point differs from the end point. An
// element without a path holds six zeros; one whose first control point
// happens to equal its end point still bends through the second.
bool UsesPath(const double b[6]) { return b[0] != b[4] || b[1] != b[5] || b[2] != b[4] || b[3] != b[5]; }

}  // namespace

// function __vorozera_gen_1_model_limits_and_bezier_curves(): self is the model being built.
KVL_SCRIPT(kvl_Script___vorozera_gen_1_model_limits_and_bezier_curves) {
    kvl::Frame f(self, other, result);
    kvl::Value gen = (f.Line(1), StageGeneratorState<r___vorozera_gen_1_model_limits_and_bezier_curves>(f));
    kvl::Value element = f.Of(gen, v___element);

    kvl::Value width = (f.Line(6), f.Of(element, v___wrap_max_width) - (f.Of(element, v___padding_l) + f.Of(element, v___padding_r)));
    if (f.Line(7), width < 0) width = kInfinity;
    kvl::Value height = (f.Line(8), f.Of(element, v___wrap_max_height) - (f.Of(element, v___padding_t) + f.Of(element, v___padding_b)));
    if (f.Line(9), height < 0) height = kInfinity;

    kvl::Value bezier = (f.Line(11), f.Of(element, v___bezier_array));
    double b[6];
    for (int32_t i = 0; i < 6; ++i) b[i] = kvl::At(bezier, i).AsReal();
    if (f.Line(12), UsesPath(b)) {
        kvl::Value lengths = (f.Line(14), f.Call(b_array_create, kBezierSteps + 1, 0));
        double length = 0, px = 0, py = 0;
        double t = 1.0 / kBezierSteps;
        for (int32_t k = 1; k <= kBezierSteps; ++k) {
            const double u = 1 - t;
            const double x = 3 * u * u * t * b[0] + 3 * u * t * t * b[2] + t * t * t * b[4];
            const double y = 3 * u * u * t * b[1] + 3 * u * t * t * b[3] + t * t * t * b[5];
            length += std::sqrt((x - px) * (x - px) + (y - py) * (y - py));
            px = x;
            py = y;
            f.Line(20), f.Call(b_array_set, lengths, k, length);
            t += 1.0 / kBezierSteps;
        }
        if (f.Line(23), width >= 0 && width != kInfinity) {
            kvl::Value limitText = f.Call(b_string, width);
            kvl::Value lengthText = f.Call(b_string, length);
            f.Line(24), f.Call(kvl_Script___vorozera_trace, "Warning! Maximum width ("_k + limitText +
                                                                ") has been replaced with Bezier curve length ("_k +
                                                                lengthText +
                                                                "). Use -1 as the maximum width to turn off this warning"_k);
        }
        f.Line(26), width = length;
        f.Line(27), f.Of(gen, v___bezier_lengths_array) = lengths;
    }

    kvl::Value heightMin = (f.Line(30), f.Of(element, v___line_height_min));
    if (heightMin < 0) heightMin = 1;
    kvl::Value heightMax = (f.Line(31), f.Of(element, v___line_height_max));
    if (heightMax < 0) heightMax = kInfinity;

    kvl::Value spacing = (f.Line(33), f.Of(element, v___line_spacing));
    kvl::Value add = 0, multiply = 0;
    if (f.Line(34), !f.Call(b_is_string, spacing)) {
        add = spacing;
    } else {
        kvl::Value length = (f.Line(37), f.Call(b_string_length, spacing));
        kvl::Value last = f.Call(b_string_char_at, spacing, length);
        bool parsed = false;
        if (f.Line(38), last == "%"_k) {
            try {
                kvl::TryBlock block;
                kvl::Value digits = (f.Line(40), f.Call(b_string_copy, spacing, 1, length - 1));
                kvl::Value percent = f.Call(b_real, digits);
                f.Line(41), multiply = percent / 100;
                parsed = true;
            } catch (const kvl::Exception& e) {
                kvl::Value error = e.value;
                f.Line(43), f.Call(kvl_Script___vorozera_trace, error);
            }
        }
        if (!parsed)
            f.Line(46), f.Call(kvl_Script___vorozera_error, "Could not parse line spacing \""_k, spacing,
                               "\"\nLine spacing must be number or percentage strings e.g. \"200%\""_k);
    }

    f.Line(49), f.Of(gen, v___model_max_width) = width;
    f.Line(50), f.Of(gen, v___model_max_height) = height;
    f.Line(51), f.Of(gen, v___line_height_min) = heightMin;
    f.Line(52), f.Of(gen, v___line_height_max) = heightMax;
    f.Line(53), f.Of(gen, v___line_spacing_add) = add;
    f.Line(54), f.Of(gen, v___line_spacing_multiply) = multiply;
    return f.Return();
}

VOROZERA_BINDER(__vorozera_gen_1_model_limits_and_bezier_curves)
