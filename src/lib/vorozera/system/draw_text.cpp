// The plain text builtins' rich-text twins: draw a text or measure it with
// the engine's draw font, alignment, colour and alpha, through a cached text
// element. The drawing pair keeps an element of its own per text (unique id
// "__draw_text_vorozera__"); the measuring functions use the text's default
// element, the one vorozera(text) hands any other caller. Every text starts
// white, the draw colour blending over it.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

constexpr double kWhite = 16777215;

// The draw font's name, or the library's default font when no draw font is
// set or it no longer exists. Drawing refuses a font the library has no
// record of (one made at run time); measuring leaves that to the layout.
kvl::Value ResolveFont(kvl::Frame& f, ZZObjectBase* statics, bool drawing) {
    if (f.Line(2), kvl::Value(kvl::Field(statics, v__vorozera_state)).IsUndefined()) {
        kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
        kvl::Field(statics, v__vorozera_state) = f.Of(system, v___state);
    }
    kvl::Value font = (f.Line(3), f.Call(b_draw_get_font));
    if (f.Line(4), f.Call(b_font_exists, font)) {
        kvl::Value name = (f.Line(5), f.Call(b_font_get_name, font));
        if (f.Line(6), drawing && !f.Call(kvl_Script_vorozera_font_exists, name))
            f.Line(7), f.Call(kvl_Script___vorozera_error, "Font \""_k, name,
                              "\" does not exist in Vorozera\n(Fonts added with font_add() are not supported)"_k);
        return name;
    }
    kvl::Value state = (f.Line(10), kvl::Field(statics, v__vorozera_state));
    return f.Of(state, v___default_font);
}

// draw_text_vorozera and its _ext twin: the element set up from the draw
// state, wrapped when a width is given, revealed when a count is.
void DrawText(kvl::Frame& f, ZZObjectBase* statics, const kvl::Value& x, const kvl::Value& y, const kvl::Value& text,
              const kvl::Value* width, const kvl::Value& reveal) {
    kvl::Value font = ResolveFont(f, statics, true);
    kvl::Value element = (f.Line(12), f.Call(kvl_Script_vorozera, text, "__draw_text_vorozera__"_k));
    kvl::Value valign = (f.Line(13), f.Call(b_draw_get_valign));
    kvl::Value halign = f.Call(b_draw_get_halign);
    f.CallMember(element, v_align, halign, valign);
    f.Line(14), f.CallMember(element, v_starting_format, font, kWhite);
    kvl::Value alpha = (f.Line(15), f.Call(b_draw_get_alpha));
    kvl::Value colour = f.Call(b_draw_get_colour);
    f.CallMember(element, v_blend, colour, alpha);
    if (width) f.Line(16), f.CallMember(element, v_wrap, *width);
    if (f.Line(17), !reveal.IsUndefined()) f.CallMember(element, v_reveal, reveal);
    f.Line(18), f.CallMember(element, v_draw, x, y);
}

// The measuring functions' element: the text's default one, in the resolved
// font, wrapped when a width is given.
kvl::Value MeasuredElement(kvl::Frame& f, ZZObjectBase* statics, const kvl::Value& text, const kvl::Value* width) {
    kvl::Value font = ResolveFont(f, statics, false);
    kvl::Value element = (f.Line(12), f.Call(kvl_Script_vorozera, text, kvl::Undefined()));
    f.Line(13), f.CallMember(element, v_starting_format, font, kWhite);
    if (width) f.Line(14), f.CallMember(element, v_wrap, *width);
    return element;
}

void ClearState(ZZObjectBase* s) { kvl::Field(s, v__vorozera_state) = kvl::Undefined(); }

}  // namespace

// function draw_text_vorozera(x, y, text, reveal)
KVL_SCRIPT(kvl_Script_draw_text_vorozera) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    ZZObjectBase* statics = f.EnterStatics<r_draw_text_vorozera>(ClearState);
    DrawText(f, statics, args[0], args[1], args[2], nullptr, args[3]);
    return f.Return();
}

VOROZERA_BINDER(draw_text_vorozera)

// function draw_text_vorozera_ext(x, y, text, width, reveal)
KVL_SCRIPT(kvl_Script_draw_text_vorozera_ext) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    ZZObjectBase* statics = f.EnterStatics<r_draw_text_vorozera_ext>(ClearState);
    kvl::Value width = args[3];
    DrawText(f, statics, args[0], args[1], args[2], &width, args[4]);
    return f.Return();
}

VOROZERA_BINDER(draw_text_vorozera_ext)

// function string_width_vorozera(text)
KVL_SCRIPT(kvl_Script_string_width_vorozera) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    ZZObjectBase* statics = f.EnterStatics<r_string_width_vorozera>(ClearState);
    kvl::Value element = MeasuredElement(f, statics, args[0], nullptr);
    return f.Line(15), f.Return(f.CallMember(element, v_get_width));
}

VOROZERA_BINDER(string_width_vorozera)

// function string_width_vorozera_ext(text, width)
KVL_SCRIPT(kvl_Script_string_width_vorozera_ext) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    ZZObjectBase* statics = f.EnterStatics<r_string_width_vorozera_ext>(ClearState);
    kvl::Value width = args[1];
    kvl::Value element = MeasuredElement(f, statics, args[0], &width);
    return f.Line(15), f.Return(f.CallMember(element, v_get_width));
}

VOROZERA_BINDER(string_width_vorozera_ext)

// function string_height_vorozera(text)
KVL_SCRIPT(kvl_Script_string_height_vorozera) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    ZZObjectBase* statics = f.EnterStatics<r_string_height_vorozera>(ClearState);
    kvl::Value element = MeasuredElement(f, statics, args[0], nullptr);
    return f.Line(15), f.Return(f.CallMember(element, v_get_height));
}

VOROZERA_BINDER(string_height_vorozera)

// function string_height_vorozera_ext(text, width)
KVL_SCRIPT(kvl_Script_string_height_vorozera_ext) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    ZZObjectBase* statics = f.EnterStatics<r_string_height_vorozera_ext>(ClearState);
    kvl::Value width = args[1];
    kvl::Value element = MeasuredElement(f, statics, args[0], &width);
    return f.Line(15), f.Return(f.CallMember(element, v_get_height));
}

VOROZERA_BINDER(string_height_vorozera_ext)

// function string_length_vorozera(text): the glyphs of the default
// element's current page, in whatever format that element has.
KVL_SCRIPT(kvl_Script_string_length_vorozera) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value element = (f.Line(2), f.Call(kvl_Script_vorozera, args[0], kvl::Undefined()));
    return f.Line(3), f.Return(f.CallMember(element, v_get_glyph_count));
}

VOROZERA_BINDER(string_length_vorozera)
