// Fuzz target for the Markdown formatter (see markdown_fuzz.h). Built as a
// libFuzzer program where the compiler has libFuzzer;
// markdown_fuzz_driver_test.cpp feeds it mutated texts everywhere.
#include "fuzz/markdown_fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_entry.h"
#include "kvl/kvl.h"
#include "lib/vorozera/vorozera.h"
#include "runner/code/scripts.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/gc.h"
#include "runner/gfx/shader.h"
#include "runner/gfx/vertex_buffer.h"
#include "runner/gfx/vertex_format.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/world/time_source.h"
#include "support/font_record_builder.h"
#include "support/library_runtime.h"
#include "support/link_table_builder.h"
#include "support/markdown_output.h"
#include "support/runtime_state.h"

namespace {

CLinkTableBuilder g_builder;
std::vector<uint8_t> g_image;
ZZObjectBase* g_global = nullptr;
double g_sprite = -1;
int g_stored = -1;  // the style set stored last

// The library's code entries, its scripts as script assets and its start-up
// and binders as global scripts, as a game's data file lists them; a font
// and a sprite for the styles to name, and no GPU: the text shader is a
// stand-in that counts as compiled.
std::string Description() {
    std::string text = "header version=17 project=\"markdown_fuzz\" rooms=0 speed=60\n", scripts, globs;
#define LINK_GLOBAL_SCRIPT(asset)                 \
    text += "code kvl_GlobalScript_" #asset "\n"; \
    globs += "glob kvl_GlobalScript_" #asset "\n";
#define LINK_SCRIPT(name)                            \
    text += "code kvl_Script_" #name "\n";           \
    scripts += "script " #name " kvl_Script_" #name; \
    scripts += vorozera::IsConstructorScript(#name) ? " constructor\n" : "\n";
#include "lib/vorozera/links.def"
    return text + scripts + globs +
           "font vorozera_fallback_font size=12\nglyph 32 0,0,4,12 4 0\n"
           "shader vorozera_text\nshader_code vertex \"void main() {}\"\nshader_code pixel \"void main() {}\"\n"
           "texture_page width=8 height=8\npage_entry 0 source=0,0,8,8 target=0,0,8,8 size=8,8\n"
           "sprite spr_dot size=8,8 bbox=0,0,7,7 frames=0\n"
           "room r0\n";
}

kvl::Value Builtin(const char* name, std::vector<kvl::Value> args) {
    int32_t index = -1;
    Function_Find(name, &index);
    return LibraryRuntime_Builtin(g_global, index, std::move(args));
}

kvl::Value Struct(std::initializer_list<std::pair<const char*, kvl::Value>> members) {
    kvl::Value s = kvl::NewStruct();
    for (const auto& [name, value] : members) Builtin("variable_struct_set", {s, kvl::String(name), value});
    return s;
}

// A style set a game could store, and the bytes of the markup its styles add
// to the built-in markup: their font and sprite names, scales, colours,
// prefixes and suffixes.
struct StyleSet {
    kvl::Value styles;
    std::string markup;
};

StyleSet Styles(int which) {
    switch (which) {
        case 1:
            return {Struct({{"body", Struct({{"font", "f"_k}, {"prefix", "<"_k}, {"suffix", ">"_k}})},
                            {"quote", Struct({{"italic", true}})},
                            {"link", Struct({{"color", 255}, {"scale", 3}})}}),
                    "[f]<>[scale,3][d#255]"};
        case 2:
            return {Struct({{"bullet_sprite", g_sprite},
                            {"header1", Struct({{"font", "f"_k}, {"scale", 2.5}, {"color", 65280}})}}),
                    "[spr_dot] [f][scale,2.50][d#65280]"};
        case 3:
            return {Struct({{"bold", Struct({{"bold", true}, {"prefix", "\xC2\xAB"_k}, {"suffix", "\xC2\xBB"_k}})},
                            {"italic", Struct({{"italic", true}, {"prefix", "\xE4\xB8\xAD"_k}})}}),
                    "\xC2\xAB\xC2\xBB\xE4\xB8\xAD"};
        default: return {Struct({}), ""};
    }
}

}  // namespace

bool MarkdownFuzz_Start() {
    if (g_global) return true;
    RuntimeState_Reset();
    // The builtin variables the library reads (current_time...).
    BuiltinVar_InstallFamilies();
    BuiltinVar_Init();
    g_builder = CLinkTableBuilder();
#define LINK_GLOBAL(name) g_builder.Global(&vorozera::v_##name);
#include "lib/vorozera/links.def"
#define LINK_VARIABLE(name) g_builder.Variable(&vorozera::v_##name);
#define LINK_BUILTIN(name) g_builder.Builtin(&vorozera::b_##name);
#define LINK_BUILTIN_NAMED(name, text) g_builder.Builtin(&vorozera::b_##name);
#define LINK_GLOBAL_SCRIPT(asset) g_builder.Code("kvl_GlobalScript_" #asset, kvl_GlobalScript_##asset);
#define LINK_SCRIPT(name) g_builder.Code("kvl_Script_" #name, kvl_Script_##name, &vorozera::r_##name);
#include "lib/vorozera/links.def"
    g_builder.Install();
    std::string error;
    ZZObjectBase* global = LibraryRuntime_Load(Description(), g_image, error);
    if (!global) {
        std::fprintf(stderr, "markdown_fuzz: %s\n", error.c_str());
        return false;
    }
    Function_Replace("shader_is_compiled",
                     [](RValue& r, CInstance*, CInstance*, int, RValue*) { Builtin_SetBool(r, true); });
    if (!Script_Prepare()) {
        std::fprintf(stderr, "markdown_fuzz: the library's start-up failed\n");
        return false;
    }
    g_global = global;
    try {
        FontRecordBuilder("f").Glyph(' ', {.width = 4, .height = 12, .separation = 4}).Build();
        g_sprite = Builtin("asset_get_index", {"spr_dot"_k}).AsReal();
    } catch (const kvl::Exception& e) {
        std::fprintf(stderr, "markdown_fuzz: %s\n", LibraryRuntime_ErrorMessage(e.value).c_str());
        g_global = nullptr;
        return false;
    }
    g_stored = -1;
    return true;
}

void MarkdownFuzz_Stop() {
    if (!g_global) return;
    TimeSource_Shutdown();
    Shader_FreeAll();
    // The pages' vertex buffers and their format, which the runner frees at its end.
    VertexBuffer_FreeAll();
    VertexFormat_FreeAll();
    RuntimeState_Reset();
    g_global = nullptr;
}

bool MarkdownFuzz_OneInput(const uint8_t* data, size_t size, MarkdownFuzz_Counts* counts) {
    if (size == 0 || !MarkdownFuzz_Start()) return size == 0;
    const int which = data[0] & 3;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string text(rest.substr(0, rest.find('\0')));
    std::string out, markup;
    try {
        StyleSet set = Styles(which);
        markup = std::string(kMarkdownOutput_BuiltInMarkup) + set.markup;
        if (which != g_stored) {
            LibraryRuntime_Call(g_global, kvl_Script_vorozera_markdown_set_styles, {set.styles});
            g_stored = which;
        }
        const kvl::Value result =
            LibraryRuntime_Call(g_global, kvl_Script_vorozera_markdown_format, {kvl::String(text.c_str())});
        if (!result.Text()) {
            std::fprintf(stderr, "markdown_fuzz: the result is not a string\n");
            return false;
        }
        out = result.Text();
    } catch (const kvl::Exception& e) {
        std::fprintf(stderr, "markdown_fuzz: raised %s\n", LibraryRuntime_ErrorMessage(e.value).c_str());
        return false;
    }
    GC_CollectFull();
    const bool valid = MarkdownOutput_ValidUtf8(text);
    if (counts) {
        ++counts->texts;
        counts->validTexts += valid;
        counts->grown += out.size() > text.size();
    }
    if (const int b = MarkdownOutput_ForeignByte(out, text, markup); b >= 0) {
        std::fprintf(stderr, "markdown_fuzz: byte %d of neither the text nor the markup, styles %d\n", b, which);
        return false;
    }
    if (valid && !MarkdownOutput_ValidUtf8(out)) {
        std::fprintf(stderr, "markdown_fuzz: a well-formed text gave a result that is not UTF-8, styles %d\n", which);
        return false;
    }
    return true;
}

#ifdef KORVANE_LIBFUZZER
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzEntry_Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    if (!MarkdownFuzz_OneInput(data, size, nullptr)) std::abort();
    return 0;
}
#endif
