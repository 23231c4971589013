// What a text element's text starts with and how the finished text is tinted
// and anchored: starting font and colour, alignment, the blend, gradient and
// flash colours, the origin, and the retired fog. Each setter compares before
// it writes and only raises the dirty flags of what must be made again (the
// model's name, the matrix, the boxes), so a script may set the same values
// every frame for nothing.
//
// An alignment given as a text is one of the element's own five names; any
// other text ("fa_center", the engine constant's name) is refused at once,
// since the layout could never read it and would fail at every draw. So is a
// vertical alignment given as a text. gradient() and flash() without an alpha
// show their colour fully (alpha 1) instead of storing undefined, which the
// shader could never take.
#include <cstring>

#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

// The element's own horizontal alignments, by the names scripts give them.
struct NamedAlignment {
    const char* name;
    double code;
};
constexpr NamedAlignment kAlignments[] = {
    {"pin_left", 3}, {"pin_centre", 4}, {"pin_center", 4}, {"pin_right", 5}, {"fa_justify", 6},
};

// A colour given by name to blend, gradient or flash, through the method's own
// dictionary; anything else as it is.
kvl::Value NamedColour(const kvl::Frame& f, ZZObjectBase* statics, const kvl::Value& colour) {
    if (!f.Call(b_is_string, colour)) return colour;
    kvl::Value colours = kvl::Field(statics, v__colors_struct);
    kvl::Value value = f.Call(b_variable_struct_get, colours, colour);
    if (value.IsUndefined())
        f.Call(kvl_Script___vorozera_error, "Colour name \""_k, colour, "\" not recognised"_k);
    return value;
}

// The 24 colour bits, as a 64-bit integer (undefined raises the conversion's error).
kvl::Value ColourBits(const kvl::Value& colour) { return kvl::Int64(colour.AsInt64() & 0xFFFFFF); }

// The statics of a colour setter: the colour dictionary, taken on its first call.
template <const CodeLinkVarRef& Script>
ZZObjectBase* ColourStatics(kvl::Frame& f) {
    ZZObjectBase* statics =
        f.EnterStatics<Script>([](ZZObjectBase* s) { kvl::Field(s, v__colors_struct) = kvl::Undefined(); });
    if (kvl::Value(kvl::Field(statics, v__colors_struct)).IsUndefined())
        kvl::Field(statics, v__colors_struct) = f.Call(kvl_Script___vorozera_config_colours);
    return statics;
}

// gradient and flash: colour and alpha, both written every call.
void ShaderColour(kvl::Frame& f, ZZObjectBase* statics, const kvl::Value& colour, const kvl::Value& alpha,
                  const CodeLinkVarRef& colourField, const CodeLinkVarRef& alphaField) {
    kvl::Value value = (f.Line(2), NamedColour(f, statics, colour));
    f.Line(3), f.Self(colourField) = ColourBits(value);
    kvl::Value shown = alpha;
    if (f.Line(4), shown.IsUndefined()) shown = 1;
    f.Self(alphaField) = shown;
}

}  // namespace

// static starting_format = function(font, colour)
KVL_SCRIPT(kvl_Script___vorozera_class_element_starting_format) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    if (f.Line(2), f.Call(b_is_string, args[0])) {
        if (f.Line(3), args[0] != f.Self(v___starting_font)) {
            f.Self(v___model_cache_name_dirty) = true;
            f.Line(4), f.Self(v___starting_font) = args[0];
        }
    } else if (f.Line(6), !args[0].IsUndefined()) {
        f.Line(7), f.Call(kvl_Script___vorozera_error,
                          "Fonts should be specified using their name as a string\nUse <undefined> to not set a new font"_k);
    }
    if (f.Line(9), !args[1].IsUndefined()) {
        kvl::Value colour = f.Call(kvl_Script___vorozera_process_colour, args[1]);
        if (f.Line(10), !colour.IsUndefined() && !(colour < 0) && colour != f.Self(v___starting_colour)) {
            f.Self(v___model_cache_name_dirty) = true;
            f.Line(11), f.Self(v___starting_colour) = ColourBits(colour);
        }
    }
    return f.Line(13), f.Return(f.SelfValue());
}

// static align = function(halign, valign)
KVL_SCRIPT(kvl_Script___vorozera_class_element_align) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value halign = args[0];
    kvl::Value valign = args[1];
    if (f.Line(2), halign.IsUndefined()) halign = f.Self(v___starting_halign);
    if (f.Line(3), valign.IsUndefined()) valign = f.Self(v___starting_valign);
    if (f.Line(4), halign.Kind() == KIND_STRING) {
        bool named = false;
        for (const NamedAlignment& a : kAlignments) {
            if (std::strcmp(halign.Text(), a.name) != 0) continue;
            halign = a.code;
            named = true;
            break;
        }
        if (!named)
            f.Line(5), f.Call(kvl_Script___vorozera_error, "Horizontal alignment \""_k, halign,
                              "\" not recognised\nUse fa_left, fa_center or fa_right (the constants, not their names), "
                              "or \"pin_left\", \"pin_centre\", \"pin_center\", \"pin_right\" or \"fa_justify\""_k);
    }
    if (f.Line(7), valign.Kind() == KIND_STRING)
        f.Call(kvl_Script___vorozera_error, "Vertical alignment \""_k, valign,
               "\" not recognised\nUse fa_top, fa_middle or fa_bottom (the constants, not their names)"_k);
    if (f.Line(8), halign != f.Self(v___starting_halign)) {
        f.Self(v___model_cache_name_dirty) = true;
        f.Self(v___bbox_dirty) = true;
        f.Line(9), f.Self(v___starting_halign) = halign;
    }
    if (f.Line(11), valign != f.Self(v___starting_valign)) {
        f.Self(v___model_cache_name_dirty) = true;
        f.Self(v___bbox_dirty) = true;
        f.Line(12), f.Self(v___starting_valign) = valign;
    }
    return f.Line(14), f.Return(f.SelfValue());
}

// static blend = function(colour, alpha)
KVL_SCRIPT(kvl_Script___vorozera_class_element_blend) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    ZZObjectBase* statics = ColourStatics<r___vorozera_class_element_blend>(f);
    kvl::Value colour = (f.Line(2), NamedColour(f, statics, args[0]));
    if (f.Line(3), !colour.IsUndefined()) f.Self(v___blend_colour) = ColourBits(colour);
    if (f.Line(4), !args[1].IsUndefined()) f.Self(v___blend_alpha) = args[1];
    return f.Line(5), f.Return(f.SelfValue());
}

// static gradient = function(colour, alpha)
KVL_SCRIPT(kvl_Script___vorozera_class_element_gradient) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    ZZObjectBase* statics = ColourStatics<r___vorozera_class_element_gradient>(f);
    ShaderColour(f, statics, args[0], args[1], v___gradient_colour, v___gradient_alpha);
    return f.Line(5), f.Return(f.SelfValue());
}

// static flash = function(colour, alpha)
KVL_SCRIPT(kvl_Script___vorozera_class_element_flash) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    ZZObjectBase* statics = ColourStatics<r___vorozera_class_element_flash>(f);
    ShaderColour(f, statics, args[0], args[1], v___flash_colour, v___flash_alpha);
    return f.Line(5), f.Return(f.SelfValue());
}

// static origin = function(x, y)
KVL_SCRIPT(kvl_Script___vorozera_class_element_origin) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    if (f.Line(2), args[0] != f.Self(v___origin_x) || args[1] != f.Self(v___origin_y)) {
        f.Self(v___matrix_dirty) = true;
        f.Self(v___bbox_dirty) = true;
        f.Line(3), f.Self(v___origin_x) = args[0];
        f.Self(v___origin_y) = args[1];
    }
    return f.Line(5), f.Return(f.SelfValue());
}

// static fog = function(): retired.
KVL_SCRIPT(kvl_Script___vorozera_class_element_fog) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Call(kvl_Script___vorozera_error, ".fog() has been replaced by .flash()"_k);
    return f.Return();
}
