// The text element's setters: starting format, colours and origin, and the
// layout settings. Each row calls one setter on the element the rows before
// it left, with every dirty flag cleared first, and checks the flags it
// raised and the fields it stored; a repeated call must raise nothing.
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "lib/vorozera/layout_fixture.h"

using namespace vorozera;

namespace {

using Field = std::pair<const CodeLinkVarRef*, kvl::Value>;
struct Step {
    const char* what;
    const CodeLinkVarRef* method;
    std::vector<kvl::Value> args;
    const char* flags;  // the flags raised: "model", "matrix", "bbox", "box", in that order
    std::vector<Field> fields;
};

class VorozeraSettings : public VorozeraLayoutTest {
protected:
    // element.method(args...), the element's own result checked.
    kvl::Value Apply(const kvl::Value& e, const CodeLinkVarRef& m, const std::vector<kvl::Value>& a) {
        kvl::Frame& f = F();
        switch (a.size()) {
            case 0: return f.CallMember(e, m);
            case 1: return f.CallMember(e, m, a[0]);
            case 2: return f.CallMember(e, m, a[0], a[1]);
            case 3: return f.CallMember(e, m, a[0], a[1], a[2]);
            case 4: return f.CallMember(e, m, a[0], a[1], a[2], a[3]);
            case 8: return f.CallMember(e, m, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
            case 9: return f.CallMember(e, m, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
            default: ADD_FAILURE() << a.size() << " arguments"; return kvl::Value();
        }
    }
    std::string ErrorOfApply(const kvl::Value& e, const CodeLinkVarRef& m, const std::vector<kvl::Value>& a) {
        try {
            Apply(e, m, a);
        } catch (const kvl::Exception& ex) {
            return Message(ex.value);
        }
        return "";
    }
    struct Flag {
        const char* label;
        const char* field;
        const CodeLinkVarRef* ref;
    };
    static constexpr Flag kFlags[] = {
        {"model", "__model_cache_name_dirty", &v___model_cache_name_dirty},
        {"matrix", "__matrix_dirty", &v___matrix_dirty},
        {"bbox", "__bbox_dirty", &v___bbox_dirty},
        {"box", "__scale_to_box_dirty", &v___scale_to_box_dirty},
    };
    std::string Flags(const kvl::Value& e) {
        std::string out;
        for (const Flag& flag : kFlags)
            if (Get(e, *flag.ref).AsBool()) out += (out.empty() ? "" : " ") + std::string(flag.label);
        return out;
    }
    void ClearFlags(const kvl::Value& e) {
        for (const Flag& flag : kFlags) Set(e, flag.field, false);
    }
    // Equal by the value layer, arrays element by element, undefined only to undefined.
    bool Same(const kvl::Value& a, const kvl::Value& b) {
        if (a.IsUndefined() || b.IsUndefined()) return a.IsUndefined() && b.IsUndefined();
        if (a.Kind() == KIND_ARRAY || b.Kind() == KIND_ARRAY) return Builtin("array_equals", a, b).AsBool();
        return bool(a == b);
    }
    std::string Text(const kvl::Value& v) {
        kvl::Value s = Builtin("string", v);
        return s.Text() ? s.Text() : "";
    }
    void Run(const std::vector<Step>& steps) {
        kvl::Value e = Element("Hello");
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            ClearFlags(e);
            EXPECT_EQ(Obj(Apply(e, *s.method, s.args)), e.AsObject());
            EXPECT_EQ(Flags(e), s.flags);
            for (const auto& [field, value] : s.fields)
                EXPECT_TRUE(Same(Get(e, *field), value)) << Text(Get(e, *field)) << " against " << Text(value);
        }
    }
    static std::string Fatal(const std::string& message) { return " \nVorozera Deluxe 9.3.5:\n" + message + "\n "; }
};

const kvl::Value U;  // undefined

// ---- starting format, colours, origin ------------------------------------------------------------

TEST_F(VorozeraSettings, StartingFormatAlignAndOrigin) {
    Run({
        {"a font", &v_starting_format, {"t2"_k}, "model", {{&v___starting_font, "t2"_k}}},
        {"the same font", &v_starting_format, {"t2"_k, U}, "", {{&v___starting_font, "t2"_k}}},
        {"a colour by name", &v_starting_format, {U, "c_red"_k}, "model", {{&v___starting_colour, 255}}},
        {"a negative colour", &v_starting_format, {U, -1}, "", {{&v___starting_colour, 255}}},
        {"bits above the colour's", &v_starting_format, {U, 0x10000FF}, "model", {{&v___starting_colour, 255}}},
        {"and again", &v_starting_format, {U, 0x10000FF}, "model", {{&v___starting_colour, 255}}},
        {"the same colour as a number", &v_starting_format, {U, 255}, "", {}},
        {"pin_centre", &v_align, {"pin_centre"_k}, "model bbox", {{&v___starting_halign, 4}, {&v___starting_valign, 0}}},
        {"pin_center is the same", &v_align, {"pin_center"_k, U}, "", {{&v___starting_halign, 4}}},
        {"pin_left", &v_align, {"pin_left"_k}, "model bbox", {{&v___starting_halign, 3}}},
        {"pin_right", &v_align, {"pin_right"_k}, "model bbox", {{&v___starting_halign, 5}}},
        {"fa_justify", &v_align, {"fa_justify"_k}, "model bbox", {{&v___starting_halign, 6}}},
        {"the engine's centre and a vertical", &v_align, {1, 2}, "model bbox",
         {{&v___starting_halign, 1}, {&v___starting_valign, 2}}},
        {"only the vertical", &v_align, {U, 0}, "model bbox", {{&v___starting_halign, 1}, {&v___starting_valign, 0}}},
        {"an origin", &v_origin, {10, 20}, "matrix bbox", {{&v___origin_x, 10}, {&v___origin_y, 20}}},
        {"the same origin", &v_origin, {10, 20}, "", {}},
        {"no origin at all", &v_origin, {}, "matrix bbox", {{&v___origin_x, U}, {&v___origin_y, U}}},
        {"blend by name, the alpha kept", &v_blend, {"c_white"_k}, "",
         {{&v___blend_colour, 16777215}, {&v___blend_alpha, 1}}},
        {"blend an alpha, the colour kept", &v_blend, {U, 0.5}, "",
         {{&v___blend_colour, 16777215}, {&v___blend_alpha, 0.5}}},
        {"gradient", &v_gradient, {0x123456, 0.25}, "", {{&v___gradient_colour, 0x123456}, {&v___gradient_alpha, 0.25}}},
        {"gradient without an alpha shows it", &v_gradient, {"c_red"_k}, "",
         {{&v___gradient_colour, 255}, {&v___gradient_alpha, 1}}},
        {"flash without an alpha shows it", &v_flash, {0x1FFFFFF}, "",
         {{&v___flash_colour, 16777215}, {&v___flash_alpha, 1}}},
    });
    // Colours are stored as 64-bit integers.
    kvl::Value e = Element("Hello");
    F().CallMember(e, v_starting_format, U, "c_red"_k);
    F().CallMember(e, v_blend, 0x00FF00);
    for (const CodeLinkVarRef* colour : {&v___starting_colour, &v___blend_colour})
        EXPECT_EQ(Get(e, *colour).Kind(), uint32_t(KIND_INT64));
}

TEST_F(VorozeraSettings, StartingFormatRefusals) {
    kvl::Value e = Element("Hello");
    struct Case {
        const char* what;
        const CodeLinkVarRef* method;
        std::vector<kvl::Value> args;
        std::string error;
    } cases[] = {
        {"a font by number", &v_starting_format, {3},
         Fatal("Fonts should be specified using their name as a string\nUse <undefined> to not set a new font")},
        {"a colour the table lacks", &v_starting_format, {"t3"_k, "c_nosuch"_k},
         Fatal("Colour \"c_nosuch\" not recognised. Please add it to __vorozera_config_colours()")},
        {"blend with a name the dictionary lacks", &v_blend, {"c_nosuch"_k}, Fatal("Colour name \"c_nosuch\" not recognised")},
        {"gradient without a colour", &v_gradient, {}, "I64 argument is undefined"},
        {"flash without a colour", &v_flash, {U, 1}, "I64 argument is undefined"},
        {"the engine constant's name", &v_align, {"fa_center"_k},
         Fatal("Horizontal alignment \"fa_center\" not recognised\nUse fa_left, fa_center or fa_right (the constants, "
               "not their names), or \"pin_left\", \"pin_centre\", \"pin_center\", \"pin_right\" or \"fa_justify\"")},
        {"a vertical alignment's name", &v_align, {U, "fa_middle"_k},
         Fatal("Vertical alignment \"fa_middle\" not recognised\nUse fa_top, fa_middle or fa_bottom (the constants, "
               "not their names)")},
        {"fog", &v_fog, {}, Fatal(".fog() has been replaced by .flash()")},
        {"fog with arguments", &v_fog, {1, 2}, Fatal(".fog() has been replaced by .flash()")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string error = ErrorOfApply(e, *c.method, c.args);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_FALSE(error.empty());
    }
    // The font was stored before the colour failed; the alignment stayed.
    EXPECT_EQ(std::string(Get(e, v___starting_font).Text()), "t3");
    EXPECT_EQ(Get(e, v___starting_halign).AsReal(), 0);
    EXPECT_EQ(Get(e, v___starting_valign).AsReal(), 0);
}

// ---- layout settings -----------------------------------------------------------------------------

TEST_F(VorozeraSettings, LayoutSettings) {
    const kvl::Value zeros = F().Array(0, 0, 0, 0, 0, 0);
    Run({
        {"transform with an x scale", &v_transform, {2}, "matrix bbox",
         {{&v___post_xscale, 2}, {&v___post_yscale, 2}, {&v___post_angle, 0}}},
        {"the same transform", &v_transform, {2, 2, 0}, "", {}},
        {"scale", &v_scale, {2}, "model bbox", {{&v___pre_scale, 2}}},
        {"the same scale", &v_scale, {2}, "", {}},
        {"skew stores, raising nothing", &v_skew, {1, 2}, "", {{&v___skew_x, 1}, {&v___skew_y, 2}}},
        {"scale_to_box to enlarge", &v_scale_to_box, {100, 50, true}, "box",
         {{&v___scale_to_box_width, 100}, {&v___scale_to_box_height, 50}, {&v___scale_to_box_maximise, true}}},
        {"scale_to_box of a negative width", &v_scale_to_box, {-5}, "box",
         {{&v___scale_to_box_width, 0}, {&v___scale_to_box_height, 0}, {&v___scale_to_box_maximise, false}}},
        {"and again", &v_scale_to_box, {-5}, "", {}},
        {"wrap at 200", &v_wrap, {200}, "model bbox box",
         {{&v___wrap_apply, true}, {&v___wrap_max_width, 200}, {&v___wrap_max_height, -1}, {&v___wrap_per_char, false},
          {&v___wrap_no_pages, false}, {&v___wrap_max_scale, 1}}},
        {"the same wrap", &v_wrap, {200, -1, false}, "", {}},
        {"fit_to_box the same box", &v_fit_to_box, {200, -1}, "model matrix bbox box",
         {{&v___wrap_apply, true}, {&v___wrap_no_pages, true}, {&v___wrap_max_scale, 1}}},
        {"the same fit", &v_fit_to_box, {200, -1, false, 1}, "", {}},
        {"a larger fit scale", &v_fit_to_box, {200, -1, false, 2}, "model matrix bbox box", {{&v___wrap_max_scale, 2}}},
        {"wrap pages again", &v_wrap, {200}, "model bbox box", {{&v___wrap_no_pages, false}, {&v___wrap_max_scale, 1}}},
        {"wrap at -1", &v_wrap, {-1}, "model bbox box", {{&v___wrap_apply, false}, {&v___wrap_max_width, -1}}},
        {"wrap at -1 always counts", &v_wrap, {-1}, "model bbox box", {{&v___wrap_apply, false}}},
        {"wrap at infinity", &v_wrap, {kvl::Value(std::numeric_limits<double>::infinity())}, "model bbox box", {{&v___wrap_apply, false}}},
        {"a pin guide", &v_pin_guide_width, {300}, "model bbox box",
         {{&v___wrap_apply, false}, {&v___wrap_max_width, 300}, {&v___wrap_max_height, -1}}},
        {"the same pin guide", &v_pin_guide_width, {300}, "", {}},
        {"padding", &v_padding, {1, 2, 3, 4}, "model matrix bbox box",
         {{&v___padding_l, 1}, {&v___padding_t, 2}, {&v___padding_r, 3}, {&v___padding_b, 4}}},
        {"the same padding", &v_padding, {1, 2, 3, 4}, "", {}},
        {"a new minimum line height", &v_line_height, {5, -1}, "model",
         {{&v___line_height_min, 5}, {&v___line_height_max, -1}}},
        {"no maximum", &v_line_height, {5}, "model", {{&v___line_height_max, U}}},
        {"line spacing", &v_line_spacing, {"150%"_k}, "model", {{&v___line_spacing, "150%"_k}}},
        {"the same spacing", &v_line_spacing, {"150%"_k}, "", {}},
        {"right to left", &v_right_to_left, {true}, "model", {{&v___bidi_hint, kvl::Int64(6)}}},
        {"left to right", &v_right_to_left, {0}, "model", {{&v___bidi_hint, kvl::Int64(4)}}},
        {"the same direction", &v_right_to_left, {false}, "", {}},
        {"the text decides", &v_right_to_left, {}, "model", {{&v___bidi_hint, U}}},
        {"a curve", &v_bezier, {0, 0, 10, 0, 20, 10, 30, 10}, "model",
         {{&v___bezier_array, F().Array(10, 0, 20, 10, 30, 10)}, {&v___bezier_using, true}}},
        {"the same curve", &v_bezier, {5, 5, 15, 5, 25, 15, 35, 15}, "", {}},
        {"no curve", &v_bezier, {}, "model", {{&v___bezier_array, zeros}, {&v___bezier_using, true}}},
    });
    // The direction hint is a 64-bit integer.
    kvl::Value e = Element("Hello");
    F().CallMember(e, v_right_to_left, true);
    EXPECT_EQ(Get(e, v___bidi_hint).Kind(), uint32_t(KIND_INT64));
}

TEST_F(VorozeraSettings, BezierArgumentCounts) {
    kvl::Value e = Element("Hello");
    ConsoleCapture log;
    F().CallMember(e, v_bezier);
    EXPECT_TRUE(TraceLines(log).empty());
    EXPECT_FALSE(Get(e, v___bezier_using).AsBool());  // six zeros were there already
    // Fewer than eight: the missing are undefined, so all become zeros.
    F().CallMember(e, v_bezier, 1, 2, 3);
    EXPECT_EQ(TraceLines(log),
              std::vector<std::string>{"Warning! One or more Bezier parameters were not numeric (1.0000, 2.0000, "
                                       "3.0000, undefined, undefined, undefined, undefined, undefined)"});
    EXPECT_TRUE(Builtin("array_equals", Get(e, v___bezier_array), F().Array(0, 0, 0, 0, 0, 0)).AsBool());
    // More than eight is refused and changes nothing.
    F().CallMember(e, v_bezier, 0, 0, 10, 0, 20, 10, 30, 10);
    ClearFlags(e);
    EXPECT_EQ(ErrorOfApply(e, v_bezier, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
              Fatal("Wrong number of arguments (9) provided\nExpecting 0 or 8"));
    EXPECT_EQ(kvl::At(Get(e, v___bezier_array), 0).AsReal(), 10);
    EXPECT_EQ(Flags(e), "");
}

}  // namespace
