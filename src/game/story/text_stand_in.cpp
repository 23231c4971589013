// A stand-in for the rich-text library's element and typist while the
// library cannot draw yet: story_text(text, id) answers a struct with the
// element's methods the story calls (the setters chain), which draws the text
// with its tags taken out ("[[" is one "["), in the engine font of the
// starting format's name (the runner's own when the data file has none);
// story_typist() reveals it by whole characters. The calls are the library's,
// so the story's code stays the same when the library draws.
#include "game/story/story.h"

using namespace scripts;

namespace {

// The text without its tags.
std::string Plain(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p != '[') {
            out += *p;
        } else if (p[1] == '[') {
            out += '[';
            ++p;
        } else {
            while (*p && *p != ']') ++p;
            if (!*p) break;
        }
    }
    return out;
}

kvl::Returned Chain(kvl::Frame& f) { return f.Return(kvl::Value(f.SelfValue())); }

// The font of the starting format, by name; -1 (the runner's own) when the
// data file has no font of that name.
void SetFont(kvl::Frame& f) {
    kvl::Value font = f.Call(b_asset_get_index, f.Self(v_font_name));
    kvl::Value exists = f.Call(b_font_exists, font);
    if (exists) f.Call(b_draw_set_font, font);
    else f.Call(b_draw_set_font, -1);
}

double WrapWidth(kvl::Frame& f) {
    kvl::Value w = f.Self(v_wrap_width);
    return w.AsReal() > 0 ? w.AsReal() : -1;  // -1: no wrap
}

// target.name = method(target, fn): the method runs with target as self.
void Bind(kvl::Frame& f, const kvl::Value& target, const CodeLinkVarRef& name, KVLScriptFunction fn) {
    kvl::Value bound = f.Call(b_method, target, kvl::Method(fn));
    f.Of(target, name) = bound;
}

}  // namespace

KVL_SCRIPT(kvl_Script_story_text) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value source = f.Call(b_string, args[0]);
    kvl::Value plain = kvl::String(Plain(source.Text()).c_str());
    kvl::Value e = f.Struct(v_text, plain);
    f.Of(e, v_font_name) = "vorozera_fallback_font"_k;
    f.Of(e, v_colour) = 16777215;
    f.Of(e, v_blend_colour) = 16777215;
    f.Of(e, v_blend_alpha) = 1;
    f.Of(e, v_wrap_width) = -1;
    f.Of(e, v_pad) = f.Array(0, 0, 0, 0);
    f.Of(e, v_halign) = 0;
    f.Of(e, v_valign) = 0;
    f.Of(e, v_xscale) = 1;
    f.Of(e, v_yscale) = 1;
    f.Of(e, v_angle) = 0;
    f.Of(e, v_outline_colour) = 0;
    f.Of(e, v_outline_thickness) = 0;
    Bind(f, e, vorozera::v_starting_format, kvl_Script_story_text_starting_format);
    Bind(f, e, vorozera::v_blend, kvl_Script_story_text_blend);
    Bind(f, e, vorozera::v_wrap, kvl_Script_story_text_wrap);
    Bind(f, e, vorozera::v_padding, kvl_Script_story_text_padding);
    Bind(f, e, vorozera::v_align, kvl_Script_story_text_align);
    Bind(f, e, vorozera::v_sdf_shadow, kvl_Script_story_text_sdf_shadow);
    Bind(f, e, vorozera::v_sdf_outline, kvl_Script_story_text_sdf_outline);
    Bind(f, e, vorozera::v_transform, kvl_Script_story_text_transform);
    Bind(f, e, vorozera::v_get_width, kvl_Script_story_text_get_width);
    Bind(f, e, vorozera::v_get_height, kvl_Script_story_text_get_height);
    Bind(f, e, vorozera::v_get_bottom, kvl_Script_story_text_get_bottom);
    Bind(f, e, vorozera::v_draw, kvl_Script_story_text_draw);
    return f.Return(e);
}

KVL_SCRIPT(kvl_Script_story_text_starting_format) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Self(v_font_name) = args[0];
    if (!args[1].IsUndefined()) f.Self(v_colour) = args[1];
    return Chain(f);
}
KVL_SCRIPT(kvl_Script_story_text_blend) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Self(v_blend_colour) = args[0];
    f.Self(v_blend_alpha) = args[1];
    return Chain(f);
}
KVL_SCRIPT(kvl_Script_story_text_wrap) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    f.Self(v_wrap_width) = args[0];
    return Chain(f);
}
KVL_SCRIPT(kvl_Script_story_text_padding) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    f.Self(v_pad) = f.Array(args[0], args[1], args[2], args[3]);
    return Chain(f);
}
KVL_SCRIPT(kvl_Script_story_text_align) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Self(v_halign) = args[0];
    f.Self(v_valign) = args[1];
    return Chain(f);
}
// The shadow needs the distance-field drawing the library brings.
KVL_SCRIPT(kvl_Script_story_text_sdf_shadow) {
    kvl::Frame f(self, other, result);
    return Chain(f);
}
// The outline is drawn as the text in the outline's colour at the eight
// offsets of its thickness, under the text.
KVL_SCRIPT(kvl_Script_story_text_sdf_outline) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Self(v_outline_colour) = args[0];
    f.Self(v_outline_thickness) = args[1];
    return Chain(f);
}
KVL_SCRIPT(kvl_Script_story_text_transform) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    f.Self(v_xscale) = args[0];
    f.Self(v_yscale) = args[1];
    f.Self(v_angle) = args[2];
    return Chain(f);
}
KVL_SCRIPT(kvl_Script_story_text_get_width) {
    kvl::Frame f(self, other, result);
    SetFont(f);
    kvl::Value w = f.Call(b_string_width_ext, f.Self(v_text), -1, WrapWidth(f));
    kvl::Value pad = f.Self(v_pad);
    return f.Return(w + kvl::At(pad, 0) + kvl::At(pad, 2));
}
KVL_SCRIPT(kvl_Script_story_text_get_height) {
    kvl::Frame f(self, other, result);
    SetFont(f);
    kvl::Value h = f.Call(b_string_height_ext, f.Self(v_text), -1, WrapWidth(f));
    kvl::Value pad = f.Self(v_pad);
    return f.Return(h + kvl::At(pad, 1) + kvl::At(pad, 3));
}
// The box's bottom edge when drawn at y, as the alignment places it.
KVL_SCRIPT(kvl_Script_story_text_get_bottom) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value h = f.CallMember(f.SelfValue(), vorozera::v_get_height);
    kvl::Value top = args[0] - h * f.Self(v_valign) / 2;
    return f.Return(top + h);
}

// draw(x, y, [typist]): the box placed by the alignment, the text inside
// its padding, in the starting colour multiplied by the blend colour.
KVL_SCRIPT(kvl_Script_story_text_draw) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value text = f.Self(v_text);
    if (!args[2].IsUndefined()) text = f.CallMember(args[2], vorozera::v_reveal, text);
    kvl::Value w = f.CallMember(f.SelfValue(), vorozera::v_get_width);
    kvl::Value h = f.CallMember(f.SelfValue(), vorozera::v_get_height);
    kvl::Value pad = f.Self(v_pad);
    kvl::Value x = args[0] - w * f.Self(v_halign) / 2 + kvl::At(pad, 0);
    kvl::Value y = args[1] - h * f.Self(v_valign) / 2 + kvl::At(pad, 1);
    kvl::Value own = f.Self(v_colour), tint = f.Self(v_blend_colour);
    const int64_t c = own.AsInt64() & 0xFFFFFF, b = tint.AsInt64() & 0xFFFFFF;
    int64_t mixed = 0;
    for (int shift = 0; shift < 24; shift += 8)
        mixed |= (((c >> shift) & 0xFF) * ((b >> shift) & 0xFF) / 255) << shift;
    kvl::Value colour = static_cast<double>(mixed);
    SetFont(f);
    f.Call(b_draw_set_halign, 0);
    f.Call(b_draw_set_valign, 0);
    kvl::Value thick = f.Self(v_outline_thickness);
    if (thick > 0) {
        kvl::Value ring = f.Self(v_outline_colour);
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                if (dx == 0 && dy == 0) continue;
                kvl::Value ox = x + thick * dx, oy = y + thick * dy;
                f.Call(b_draw_text_ext_transformed_colour, ox, oy, text, -1, WrapWidth(f), f.Self(v_xscale),
                       f.Self(v_yscale), f.Self(v_angle), ring, ring, ring, ring, f.Self(v_blend_alpha));
            }
    }
    f.Call(b_draw_text_ext_transformed_colour, x, y, text, -1, WrapWidth(f), f.Self(v_xscale), f.Self(v_yscale),
           f.Self(v_angle), colour, colour, colour, colour, f.Self(v_blend_alpha));
    return f.Return();
}

// story_typist(): in(speed, smoothness), out(speed, smoothness), reset(),
// get_state(); reveal(text) (for draw) steps it once a draw and answers
// the part of the text shown. A typist drawing another text starts again.
KVL_SCRIPT(kvl_Script_story_typist) {
    kvl::Frame f(self, other, result);
    kvl::Value t = f.Struct(v_shown, 0);
    f.Of(t, v_speed) = 1;
    f.Of(t, v_hiding) = false;
    f.Of(t, v_length) = -1;
    f.Of(t, v_text) = ""_k;
    Bind(f, t, v_in, kvl_Script_story_typist_in);
    Bind(f, t, v_out, kvl_Script_story_typist_out);
    Bind(f, t, v_reset, kvl_Script_story_typist_reset);
    Bind(f, t, v_get_state, kvl_Script_story_typist_get_state);
    Bind(f, t, vorozera::v_reveal, kvl_Script_story_typist_reveal);
    return f.Return(t);
}
KVL_SCRIPT(kvl_Script_story_typist_in) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Self(v_speed) = args[0];
    f.Self(v_hiding) = false;
    return Chain(f);
}
KVL_SCRIPT(kvl_Script_story_typist_out) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Self(v_speed) = args[0];
    f.Self(v_hiding) = true;
    f.Self(v_shown) = 0;
    return Chain(f);
}
KVL_SCRIPT(kvl_Script_story_typist_reset) {
    kvl::Frame f(self, other, result);
    f.Self(v_shown) = 0;
    return Chain(f);
}
// 0 to 1 while revealing, 1 to 2 while hiding.
KVL_SCRIPT(kvl_Script_story_typist_get_state) {
    kvl::Frame f(self, other, result);
    kvl::Value lengthValue = f.Self(v_length), shownValue = f.Self(v_shown);
    const double length = lengthValue.AsReal(), shown = shownValue.AsReal();
    const double part = length <= 0 ? (length == 0 ? 1 : 0) : std::min(shown / length, 1.0);
    kvl::Value hiding = f.Self(v_hiding);
    return f.Return(hiding.AsBool() ? 1 + part : part);
}
KVL_SCRIPT(kvl_Script_story_typist_reveal) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    if (f.Self(v_text) != args[0]) {
        f.Self(v_text) = args[0];
        f.Self(v_shown) = 0;
    }
    kvl::Value length = f.Call(b_string_length, args[0]);
    f.Self(v_length) = length;
    kvl::Value shown = f.Call(b_min, f.Self(v_shown) + f.Self(v_speed), length);
    f.Self(v_shown) = shown;
    kvl::Value whole = f.Call(b_floor, shown);
    if (f.Self(v_hiding)) {
        kvl::Value rest = length - whole;
        return f.Return(f.Call(b_string_copy, args[0], whole + 1, rest));
    }
    return f.Return(f.Call(b_string_copy, args[0], 1, whole));
}
