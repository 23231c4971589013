// The runner's own entry linked with the game's compiled code and a test
// program after it, for the rich-text library's fonts end to end: the link
// table is the program's followed by one global script of the test's, which
// data/vorozera_fonts.wadkit lists after the library's binders. It calls the
// library's font functions through the global methods the binders made, in
// the order a game would, and prints what it finds ("> " lines); its last
// call looks up a font the import left out.
#include <string>
#include <utility>

#include "game/refs.h"
#include "kvl/kvl.h"
#include "kvl/link_names.h"
#include "lib/vorozera/refs.h"
#include "runner/run/main_entry.h"
#include "support/program_links.h"

using namespace vorozera;

namespace {

template <class... A>
kvl::Value Lib(const kvl::Frame& f, CodeLinkVarRef& function, A&&... args) {
    kvl::Value method = kvl::Global(function);
    return f.CallMethod(method, std::forward<A>(args)...);
}

void Say(const kvl::Frame& f, const char* what, const kvl::Value& value) {
    kvl::Value text = f.Call(vorozera::b_string, value);
    kvl::Value line = kvl::String(what) + text;
    f.Call(vorozera::b_show_debug_message, line);
}

}  // namespace

KVL_SCRIPT(kvl_GlobalScript_t_fonts) {
    kvl::Frame f(self, other, result);
    for (const char* name : {"vorozera_fallback_font", "fnt_caption", "fnt_caption_sdf", "fnt_big", "fnt_skipped"}) {
        kvl::Value exists = Lib(f, v_vorozera_font_exists, kvl::String(name));
        Say(f, (std::string("> exists ") + name + " ").c_str(), exists);
    }
    kvl::Value sdf = Lib(f, v___vorozera_get_font_data, "fnt_caption_sdf"_k);
    Say(f, "> sdf range ", f.Of(sdf, v___sdf_pxrange));
    kvl::Value big = Lib(f, v___vorozera_get_font_data, "fnt_big"_k);
    Say(f, "> big height ", f.Of(big, v___height));
    Say(f, "> kerning V A ", Lib(f, v_vorozera_kerning_pair_get, "fnt_caption"_k, "V"_k, "A"_k));
    Lib(f, v_vorozera_kerning_pair_set, "fnt_caption"_k, "A"_k, "V"_k, -2);
    Lib(f, v_vorozera_font_duplicate, "fnt_caption"_k, "fnt_copy"_k);
    Say(f, "> copy kerning A V ", Lib(f, v_vorozera_kerning_pair_get, "fnt_copy"_k, "A"_k, "V"_k));
    Lib(f, v_vorozera_font_rename, "fnt_copy"_k, "fnt_moved"_k);
    Lib(f, v_vorozera_font_scale, "fnt_moved"_k, 2);
    kvl::Value moved = Lib(f, v___vorozera_get_font_data, "fnt_moved"_k);
    Say(f, "> moved height ", f.Of(moved, v___height));
    Lib(f, v_vorozera_font_set_halign_offset, "fnt_moved"_k, "pin_center"_k, 3);
    Lib(f, v_vorozera_font_set_style_family, "fnt_caption"_k, "fnt_moved"_k);
    kvl::Value caption = Lib(f, v___vorozera_get_font_data, "fnt_caption"_k);
    Say(f, "> bold of caption ", f.Of(caption, v___style_bold));
    Lib(f, v_vorozera_font_delete, "fnt_moved"_k);
    Say(f, "> moved exists ", Lib(f, v_vorozera_font_exists, "fnt_moved"_k));
    Say(f, "> caption kerning A V ", Lib(f, v_vorozera_kerning_pair_get, "fnt_caption"_k, "A"_k, "V"_k));
    Lib(f, v_vorozera_font_set_default, "fnt_caption"_k);
    Say(f, "> default ", Lib(f, v_vorozera_font_get_default));
    // The font tagged to be left out is not there: the library's error.
    Lib(f, v___vorozera_get_font_data, "fnt_skipped"_k);
    return f.Return();
}

namespace {

CLinkTableBuilder g_builder;

void BuildTable() {
    CLinkTableBuilder& b = g_builder;
    AddProgramLinks(b);
    // The description lists it after `include game_code.wadkit`.
    b.Code("kvl_GlobalScript_t_fonts", kvl_GlobalScript_t_fonts);
    b.Install();
}

}  // namespace

int main(int argc, char** argv) {
    BuildTable();
    return Runner_Main(argc, argv);
}
