// The library's fonts as a registry of names: whether a name is registered,
// deleting, duplicating and renaming a font, the default font and a font's
// texture-filtering override. None of them flushes the caches: text already
// laid out keeps what it took from a font.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

// The font data map a function keeps in its statics, taken on its first call.
template <const CodeLinkVarRef& Function>
kvl::Value FontDataMap(kvl::Frame& f) {
    ZZObjectBase* statics =
        f.EnterStatics<Function>([](ZZObjectBase* s) { kvl::Field(s, v__font_data_map) = kvl::Undefined(); });
    if (kvl::Value(kvl::Field(statics, v__font_data_map)).IsUndefined()) {
        kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
        kvl::Field(statics, v__font_data_map) = f.Of(system, v___font_data_map);
    }
    return kvl::Field(statics, v__font_data_map);
}

// The state struct a function keeps in its statics.
template <const CodeLinkVarRef& Function>
kvl::Value VorozeraState(kvl::Frame& f) {
    ZZObjectBase* statics =
        f.EnterStatics<Function>([](ZZObjectBase* s) { kvl::Field(s, v__vorozera_state) = kvl::Undefined(); });
    if (kvl::Value(kvl::Field(statics, v__vorozera_state)).IsUndefined()) {
        kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
        kvl::Field(statics, v__vorozera_state) = f.Of(system, v___state);
    }
    return kvl::Field(statics, v__vorozera_state);
}

}  // namespace

// function vorozera_font_exists(name)
KVL_SCRIPT(kvl_Script_vorozera_font_exists) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value fonts = (f.Line(2), FontDataMap<r_vorozera_font_exists>(f));
    return f.Line(3), f.Return(f.Call(b_ds_map_exists, fonts, args[0]));
}

// function vorozera_font_delete(name)
KVL_SCRIPT(kvl_Script_vorozera_font_delete) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value fonts = (f.Line(2), FontDataMap<r_vorozera_font_delete>(f));
    if (f.Line(3), !f.Call(b_ds_map_exists, fonts, args[0])) return f.Return();
    kvl::Value record = (f.Line(4), f.Call(b_ds_map_find_value, fonts, args[0]));
    f.Line(5), f.CallMember(record, v___destroy);
    f.Line(6), f.Call(b_ds_map_delete, fonts, args[0]);
    return f.Return();
}

// function vorozera_font_duplicate(source, name): a font of its own with the
// source's glyphs, sharing its kerning pairs.
KVL_SCRIPT(kvl_Script_vorozera_font_duplicate) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value fonts = (f.Line(2), FontDataMap<r_vorozera_font_duplicate>(f));
    kvl::Value source = (f.Line(3), f.Call(kvl_Script___vorozera_get_font_data, args[0]));
    if (f.Line(4), f.Call(b_ds_map_exists, fonts, args[1]))
        f.Line(5), f.Call(kvl_Script___vorozera_error, "Font \""_k, args[1], "\" already exists"_k);
    kvl::Value grid = (f.Line(7), f.Of(source, v___glyph_data_grid));
    kvl::Value width = f.Call(b_ds_grid_width, grid);
    kvl::Value type = f.Of(source, v___fontType);
    kvl::Value copy = f.New(r___vorozera_class_font, args[1], width, type);
    f.Line(8), f.CallMember(source, v___copy_to, copy, true);
    return f.Return();
}

// function vorozera_font_rename(old_name, new_name): the record moves with
// its own name, so a later delete finds it; a record it displaces is
// destroyed; a rename onto the same name keeps the font.
KVL_SCRIPT(kvl_Script_vorozera_font_rename) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value fonts = (f.Line(2), FontDataMap<r_vorozera_font_rename>(f));
    kvl::Value record = (f.Line(3), f.Call(kvl_Script___vorozera_get_font_data, args[0]));
    if (f.Line(4), args[0] == args[1]) return f.Return();
    kvl::Value displaced = (f.Line(5), f.Call(b_ds_map_find_value, fonts, args[1]));
    if (f.Line(6), f.Call(b_is_struct, displaced)) f.CallMember(displaced, v___destroy);
    f.Line(7), f.Call(b_ds_map_set, fonts, args[1], record);
    f.Line(8), f.Call(b_ds_map_delete, fonts, args[0]);
    f.Line(9), f.Of(record, v___name) = args[1];
    kvl::Value system = (f.Line(10), f.Call(kvl_Script___vorozera_initialize));
    kvl::Value state = f.Of(system, v___state);
    if (f.Line(11), f.Of(state, v___default_font) == args[0]) f.Of(state, v___default_font) = args[1];
    return f.Return();
}

// function vorozera_font_get_default()
KVL_SCRIPT(kvl_Script_vorozera_font_get_default) {
    kvl::Frame f(self, other, result);
    kvl::Value state = (f.Line(2), VorozeraState<r_vorozera_font_get_default>(f));
    return f.Line(3), f.Return(f.Of(state, v___default_font));
}

// function vorozera_font_set_default(name): any name, registered or not.
KVL_SCRIPT(kvl_Script_vorozera_font_set_default) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value state = (f.Line(2), VorozeraState<r_vorozera_font_set_default>(f));
    if (f.Line(3), !f.Call(b_is_string, args[0]))
        f.Line(4), f.Call(kvl_Script___vorozera_error,
                          "The default font should be defined using its name as a string.\n"
                          "(Input was an invalid datatype)"_k);
    f.Line(6), f.Of(state, v___default_font) = args[0];
    return f.Return();
}

// function vorozera_font_force_bilinear_filtering(name, setting): true,
// false, or undefined for no override.
KVL_SCRIPT(kvl_Script_vorozera_font_force_bilinear_filtering) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value record = (f.Line(2), f.Call(kvl_Script___vorozera_get_font_data, args[0]));
    f.Line(3), f.Of(record, v___bilinear) = args[1];
    return f.Return();
}

VOROZERA_BINDER(vorozera_font_exists)
VOROZERA_BINDER(vorozera_font_delete)
VOROZERA_BINDER(vorozera_font_duplicate)
VOROZERA_BINDER(vorozera_font_rename)
VOROZERA_BINDER(vorozera_font_get_default)
VOROZERA_BINDER(vorozera_font_set_default)
VOROZERA_BINDER(vorozera_font_force_bilinear_filtering)
