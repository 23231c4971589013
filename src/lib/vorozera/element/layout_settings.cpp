// How a text element's text is laid out and how the laid-out text is
// transformed: scale, the wrapping group (wrap, fit_to_box,
// pin_guide_width), line height and spacing, padding, the Bezier path, the
// direction hint, transform, scale_to_box and skew. None lays anything out:
// each compares before it writes (skew excepted) and raises the dirty flags
// of what depends on it: the model's name, the matrix, the boxes, the box
// scale.
#include <initializer_list>

#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

void Raise(kvl::Frame& f, std::initializer_list<const CodeLinkVarRef*> flags) {
    for (const CodeLinkVarRef* flag : flags) f.Self(*flag) = true;
}

// A value below 0 by the value layer's ordering; one that cannot be ordered
// against a number is not.
bool BelowZero(const kvl::Value& v) {
    switch (v.Kind()) {
        case KIND_REAL:
        case KIND_INT32:
        case KIND_INT64:
        case KIND_BOOL: return bool(v < 0);
        default: return false;
    }
}

// Whether wrap and fit_to_box wrap at all: a width not below 0 and finite.
bool WrapApplies(const kvl::Frame& f, const kvl::Value& width) {
    return !BelowZero(width) && !f.Call(b_is_infinity, width);
}

// The six fields every wrapping setter writes together.
void WriteWrapGroup(kvl::Frame& f, bool apply, const kvl::Value& width, const kvl::Value& height,
                    const kvl::Value& perChar, bool noPages, const kvl::Value& maxScale) {
    f.Self(v___wrap_apply) = apply;
    f.Self(v___wrap_max_width) = width;
    f.Self(v___wrap_max_height) = height;
    f.Self(v___wrap_per_char) = perChar;
    f.Self(v___wrap_no_pages) = noPages;
    f.Self(v___wrap_max_scale) = maxScale;
}

}  // namespace

// static transform = function(xscale, yscale, angle)
KVL_SCRIPT(kvl_Script___vorozera_class_element_transform) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value xscale = args[0];
    kvl::Value yscale = args[1];
    kvl::Value angle = args[2];
    if (f.Line(2), yscale.IsUndefined()) yscale = xscale;
    if (f.Line(3), angle.IsUndefined()) angle = 0;
    if (f.Line(4), xscale != f.Self(v___post_xscale) || yscale != f.Self(v___post_yscale) ||
                       angle != f.Self(v___post_angle)) {
        Raise(f, {&v___matrix_dirty, &v___bbox_dirty});
        f.Line(5), f.Self(v___post_xscale) = xscale;
        f.Self(v___post_yscale) = yscale;
        f.Self(v___post_angle) = angle;
    }
    return f.Line(7), f.Return(f.SelfValue());
}

// static scale = function(scale)
KVL_SCRIPT(kvl_Script___vorozera_class_element_scale) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    if (f.Line(2), args[0] != f.Self(v___pre_scale)) {
        Raise(f, {&v___model_cache_name_dirty, &v___bbox_dirty});
        f.Line(3), f.Self(v___pre_scale) = args[0];
    }
    return f.Line(5), f.Return(f.SelfValue());
}

// static skew = function(x, y)
KVL_SCRIPT(kvl_Script___vorozera_class_element_skew) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Line(2), f.Self(v___skew_x) = args[0];
    f.Line(3), f.Self(v___skew_y) = args[1];
    return f.Line(4), f.Return(f.SelfValue());
}

// static scale_to_box = function(width, height, maximise)
KVL_SCRIPT(kvl_Script___vorozera_class_element_scale_to_box) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value width = args[0];
    kvl::Value height = args[1];
    kvl::Value maximise = args[2];
    if (f.Line(2), maximise.IsUndefined()) maximise = false;
    if (f.Line(3), width.IsUndefined() || BelowZero(width)) width = 0;
    if (f.Line(4), height.IsUndefined() || BelowZero(height)) height = 0;
    if (f.Line(5), width != f.Self(v___scale_to_box_width) || height != f.Self(v___scale_to_box_height) ||
                       maximise != f.Self(v___scale_to_box_maximise)) {
        f.Line(6), f.Self(v___scale_to_box_width) = width;
        f.Self(v___scale_to_box_height) = height;
        f.Self(v___scale_to_box_maximise) = maximise;
        f.Line(7), f.Self(v___scale_to_box_dirty) = true;
    }
    return f.Line(9), f.Return(f.SelfValue());
}

// static wrap = function(max_width, max_height, character_wrap)
KVL_SCRIPT(kvl_Script___vorozera_class_element_wrap) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value width = args[0];
    kvl::Value height = args[1];
    kvl::Value perChar = args[2];
    if (f.Line(2), height.IsUndefined()) height = -1;
    if (f.Line(3), perChar.IsUndefined()) perChar = false;
    if (f.Line(4), !f.Self(v___wrap_apply) || width != f.Self(v___wrap_max_width) ||
                       height != f.Self(v___wrap_max_height) || perChar != f.Self(v___wrap_per_char) ||
                       f.Self(v___wrap_no_pages) || f.Self(v___wrap_max_scale) != 1) {
        Raise(f, {&v___model_cache_name_dirty, &v___bbox_dirty, &v___scale_to_box_dirty});
        const bool apply = (f.Line(6), WrapApplies(f, width));
        WriteWrapGroup(f, apply, width, height, perChar, false, 1);
    }
    return f.Line(8), f.Return(f.SelfValue());
}

// static fit_to_box = function(max_width, max_height, character_wrap, max_scale)
KVL_SCRIPT(kvl_Script___vorozera_class_element_fit_to_box) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    kvl::Value width = args[0];
    kvl::Value height = args[1];
    kvl::Value perChar = args[2];
    kvl::Value maxScale = args[3];
    if (f.Line(2), perChar.IsUndefined()) perChar = false;
    if (f.Line(3), maxScale.IsUndefined()) maxScale = 1;
    if (f.Line(4), !f.Self(v___wrap_apply) || width != f.Self(v___wrap_max_width) ||
                       height != f.Self(v___wrap_max_height) || perChar != f.Self(v___wrap_per_char) ||
                       !f.Self(v___wrap_no_pages) || maxScale != f.Self(v___wrap_max_scale)) {
        Raise(f, {&v___model_cache_name_dirty, &v___matrix_dirty, &v___bbox_dirty, &v___scale_to_box_dirty});
        const bool apply = (f.Line(6), WrapApplies(f, width));
        WriteWrapGroup(f, apply, width, height, perChar, true, maxScale);
    }
    return f.Line(8), f.Return(f.SelfValue());
}

// static pin_guide_width = function(width)
KVL_SCRIPT(kvl_Script___vorozera_class_element_pin_guide_width) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    if (f.Line(2), f.Self(v___wrap_apply) || args[0] != f.Self(v___wrap_max_width) ||
                       f.Self(v___wrap_max_height) != -1 || f.Self(v___wrap_per_char) || f.Self(v___wrap_no_pages) ||
                       f.Self(v___wrap_max_scale) != 1) {
        Raise(f, {&v___model_cache_name_dirty, &v___bbox_dirty, &v___scale_to_box_dirty});
        f.Line(4), WriteWrapGroup(f, false, args[0], -1, false, false, 1);
    }
    return f.Line(6), f.Return(f.SelfValue());
}

// static line_height = function(min, max)
KVL_SCRIPT(kvl_Script___vorozera_class_element_line_height) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    if (f.Line(2), args[0] != f.Self(v___line_height_min)) {
        f.Self(v___model_cache_name_dirty) = true;
        f.Line(3), f.Self(v___line_height_min) = args[0];
    }
    if (f.Line(5), args[1] != f.Self(v___line_height_max)) {
        f.Self(v___model_cache_name_dirty) = true;
        f.Line(6), f.Self(v___line_height_max) = args[1];
    }
    return f.Line(8), f.Return(f.SelfValue());
}

// static line_spacing = function(spacing)
KVL_SCRIPT(kvl_Script___vorozera_class_element_line_spacing) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    if (f.Line(2), args[0] != f.Self(v___line_spacing)) {
        f.Self(v___model_cache_name_dirty) = true;
        f.Line(3), f.Self(v___line_spacing) = args[0];
    }
    return f.Line(5), f.Return(f.SelfValue());
}

// static padding = function(left, top, right, bottom)
KVL_SCRIPT(kvl_Script___vorozera_class_element_padding) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    if (f.Line(2), args[0] != f.Self(v___padding_l) || args[1] != f.Self(v___padding_t) ||
                       args[2] != f.Self(v___padding_r) || args[3] != f.Self(v___padding_b)) {
        Raise(f, {&v___model_cache_name_dirty, &v___matrix_dirty, &v___bbox_dirty, &v___scale_to_box_dirty});
        f.Line(3), f.Self(v___padding_l) = args[0];
        f.Self(v___padding_t) = args[1];
        f.Self(v___padding_r) = args[2];
        f.Self(v___padding_b) = args[3];
    }
    return f.Line(5), f.Return(f.SelfValue());
}

// static bezier = function(): none, or the four control points x1, y1 to
// x4, y4 (declared without parameters: the count passed decides).
KVL_SCRIPT(kvl_Script___vorozera_class_element_bezier) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 0);
    kvl::Value count = args.count();
    kvl::Value path;
    if (f.Line(2), count == 0) {
        path = f.Array(0, 0, 0, 0, 0, 0);
    } else if (f.Line(3), count > 8) {
        f.Line(4), f.Call(kvl_Script___vorozera_error, "Wrong number of arguments ("_k, count,
                          ") provided\nExpecting 0 or 8"_k);
        return f.Return();
    } else {
        kvl::Value p[8];
        for (int32_t i = 0; i < 8; ++i)
            if (count > i) p[i] = args[i];
        bool numeric = true;
        for (const kvl::Value& v : p) numeric = numeric && (f.Line(6), f.Call(b_is_numeric, v).AsBool());
        if (!numeric) {
            f.Line(7), f.Call(kvl_Script___vorozera_trace, "Warning! One or more Bezier parameters were not numeric ("_k,
                              p[0], ", "_k, p[1], ", "_k, p[2], ", "_k, p[3], ", "_k, p[4], ", "_k, p[5], ", "_k, p[6],
                              ", "_k, p[7], ")"_k);
            for (kvl::Value& v : p) v = 0;
        }
        f.Line(9), path = f.Array(p[2] - p[0], p[3] - p[1], p[4] - p[0], p[5] - p[1], p[6] - p[0], p[7] - p[1]);
    }
    kvl::Value current = (f.Line(11), f.Self(v___bezier_array));
    if (!f.Call(b_array_equals, path, current)) {
        f.Line(12), f.Self(v___model_cache_name_dirty) = true;
        f.Line(13), f.Self(v___bezier_array) = path;
        f.Line(14), f.Self(v___bezier_using) = true;
    }
    return f.Line(16), f.Return(f.SelfValue());
}

// static right_to_left = function(state)
KVL_SCRIPT(kvl_Script___vorozera_class_element_right_to_left) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value hint;
    if (f.Line(2), !args[0].IsUndefined()) hint = kvl::Int64(args[0].AsBool() ? 6 : 4);
    if (f.Line(3), hint != f.Self(v___bidi_hint)) {
        f.Self(v___model_cache_name_dirty) = true;
        f.Line(4), f.Self(v___bidi_hint) = hint;
    }
    return f.Line(6), f.Return(f.SelfValue());
}
