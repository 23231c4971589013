// vorozera_markdown_set_styles: the game's styles for the Markdown
// formatter, checked (unless the caller asks not to) and stored as given,
// where every later conversion reads them.
#include <string>

#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

std::string TextOf(const kvl::Frame& f, const kvl::Value& v) {
    kvl::Value s = f.Call(b_string, v);
    return s.Text() ? s.Text() : "";
}

bool IsStyleName(const std::string& name) {
    for (const char* n : {"body", "header1", "header2", "header3", "bold", "italic", "bold_italic", "quote", "link"})
        if (name == n) return true;
    return false;
}

// Ends with the library's error made of the pieces.
template <class... T>
[[noreturn]] void Refuse(const kvl::Frame& f, T&&... pieces) {
    f.Call(kvl_Script___vorozera_error, std::forward<T>(pieces)...);
    kvl::Throw("vorozera_markdown_set_styles refused its styles"_k);
}

void CheckStyle(const kvl::Frame& f, const kvl::Value& styleName, const kvl::Value& style) {
    if (!f.Call(b_is_struct, style))
        Refuse(f, "Child struct <"_k, styleName, "> must be a struct (datatype="_k, f.Call(b_typeof, style), ")"_k);
    kvl::Value names = f.Call(b_variable_struct_get_names, style);
    const int64_t n = kvl::Value(kvl::Length(names)).AsInt64();
    for (int64_t i = 0; i < n; ++i) {
        const kvl::Value member = kvl::At(names, i);
        const std::string m = TextOf(f, member);
        const kvl::Value v = f.Call(b_variable_struct_get, style, member);
        const bool undefined = v.IsUndefined();
        auto type = [&] { return f.Call(b_typeof, v); };
        if (m == "font") {
            if (undefined) continue;
            if (!f.Call(b_is_string, v))
                Refuse(f, "Child struct property \"font\" must be the name of a font as a string (datatype="_k, type(),
                       ", style=\""_k, styleName, "\")"_k);
            if (!f.Call(kvl_Script_vorozera_font_exists, v))
                Refuse(f, "\"font\" property \""_k, v, "\" is not a font (style=\""_k, styleName, "\")"_k);
        } else if (m == "color" || m == "scale") {
            if (!undefined && !f.Call(b_is_numeric, v))
                Refuse(f, "Child struct property \""_k, member, "\" must be a number (datatype="_k, type(),
                       ", style=\""_k, styleName, "\")"_k);
        } else if (m == "bold" || m == "italic") {
            if (!undefined && !f.Call(b_is_bool, v))
                Refuse(f, "Child struct property \""_k, member, "\" must be <true> or <false> (datatype="_k, type(),
                       ", style=\""_k, styleName, "\")"_k);
        } else if (m == "prefix" || m == "suffix") {
            if (!undefined && !f.Call(b_is_string, v))
                Refuse(f, "Child struct property \""_k, member, "\" must be a string (datatype="_k, type(),
                       ", style=\""_k, styleName, "\")"_k);
        } else {
            Refuse(f, "Child struct property <"_k, member, "> not permitted (style="_k, styleName, ")"_k);
        }
    }
}

void CheckBullet(const kvl::Frame& f, const kvl::Value& v) {
    if (v.IsUndefined()) return;
    if (f.Call(b_is_numeric, v) && v.Kind() != KIND_BOOL) {
        if (!f.Call(b_sprite_exists, v)) Refuse(f, "<bullet_sprite> sprite"_k, v, " does not exist"_k);
        return;
    }
    if (f.Call(b_is_string, v)) {
        if (f.Call(b_asset_get_type, v).AsReal() != 1) Refuse(f, "<bullet_sprite> sprite \""_k, v, "\" is not a sprite"_k);
        return;
    }
    Refuse(f, "<bullet_sprite> is the wrong datatype. It must be a sprite index or the name of a sprite (datatype="_k,
           f.Call(b_typeof, v), ")"_k);
}

}  // namespace

// function vorozera_markdown_set_styles(styles, skip_checks)
KVL_SCRIPT(kvl_Script_vorozera_markdown_set_styles) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    ZZObjectBase* statics = f.EnterStatics<r_vorozera_markdown_set_styles>(
        [](ZZObjectBase* s) { kvl::Field(s, v__vorozera_state) = kvl::Undefined(); });
    if (f.Line(1), kvl::Value(kvl::Field(statics, v__vorozera_state)).IsUndefined()) {
        kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
        kvl::Field(statics, v__vorozera_state) = f.Of(system, v___state);
    }
    const kvl::Value styles = args[0];
    if (f.Line(2), !args[1]) {
        if (!f.Call(b_is_struct, styles))
            Refuse(f, "Input was not a struct (datatype="_k, f.Call(b_typeof, styles), ")"_k);
        kvl::Value names = (f.Line(3), f.Call(b_variable_struct_get_names, styles));
        const int64_t n = kvl::Value(kvl::Length(names)).AsInt64();
        for (int64_t i = 0; i < n; ++i) {
            const kvl::Value name = kvl::At(names, i);
            const std::string text = TextOf(f, name);
            if (f.Line(4), text != "bullet_sprite" && !IsStyleName(text))
                Refuse(f, "Root struct name \""_k, name, "\" not permitted"_k);
            const kvl::Value v = f.Call(b_variable_struct_get, styles, name);
            if (f.Line(5), text == "bullet_sprite") CheckBullet(f, v);
            else if (!v.IsUndefined()) CheckStyle(f, name, v);
        }
    }
    f.Line(6), f.Of(kvl::Field(statics, v__vorozera_state), v___markdown_styles_struct) = styles;
    return f.Return(true);
}

VOROZERA_BINDER(vorozera_markdown_set_styles)
