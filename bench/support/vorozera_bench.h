// The rich-text library's benchmarks: its link table installed and the start
// of a data file naming its code entries and scripts, its fallback font and
// its text shader. The caller adds its own assets and the room.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "lib/vorozera/vorozera.h"
#include "runner/code/js_object.h"
#include "runner/code/scripts.h"
#include "runner/core/builtin_vars.h"
#include "runner/run/builtin_vars_global.h"
#include "library_bench.h"  // beside this header
#include "support/link_table_builder.h"

// The library's constructors are marked as such (`new` calls them).
inline std::string VorozeraBench_Link(CLinkTableBuilder& builder) {
    builder = CLinkTableBuilder();
#define LINK_GLOBAL(name) builder.Global(&vorozera::v_##name);
#include "lib/vorozera/links.def"
#define LINK_VARIABLE(name) builder.Variable(&vorozera::v_##name);
#define LINK_BUILTIN(name) builder.Builtin(&vorozera::b_##name);
#define LINK_GLOBAL_SCRIPT(asset) builder.Code("kvl_GlobalScript_" #asset, kvl_GlobalScript_##asset);
#define LINK_SCRIPT(name) builder.Code("kvl_Script_" #name, kvl_Script_##name, &vorozera::r_##name);
#include "lib/vorozera/links.def"
    builder.Install();
    std::string text = "header version=17 project=\"bench\" rooms=0\n";
#define LINK_GLOBAL_SCRIPT(asset) text += "code kvl_GlobalScript_" #asset "\n";
#define LINK_SCRIPT(name) text += "code kvl_Script_" #name "\n";
#include "lib/vorozera/links.def"
#define LINK_SCRIPT(name) \
    text += "script " #name " kvl_Script_" #name + std::string(vorozera::IsConstructorScript(#name) ? " constructor\n" : "\n");
#include "lib/vorozera/links.def"
    text +=
        "font vorozera_fallback_font size=12\nglyph 32 0,0,4,12 4 0\n"
        "shader vorozera_text\nshader_code vertex \"void main() {}\"\nshader_code pixel \"void main() {}\"\n";
    return text;
}

// The library started as the runner starts it: the struct runtime (weak
// references' ref), the builtin variables (current_time), its link table and
// a data file of its code with one room, every shader compiled; `stand_ins`
// runs before the global scripts (builtins put in place of the device's).
// The globals, or nullptr when the file does not load or start.
inline ZZObjectBase* VorozeraBench_Start(CLinkTableBuilder& builder, std::vector<uint8_t>& image,
                                         void (*stand_ins)() = nullptr) {
    LibraryBench_StartProcess();
    StructRuntime_Init();
    BuiltinVar_InstallFamilies();
    BuiltinVar_Init();
    std::string desc = VorozeraBench_Link(builder);
    desc += "room r0\n";
    ZZObjectBase* global = LibraryBench_Load(desc, image);
    if (!global) return nullptr;
    LibraryBench_ShadersCompile();
    if (stand_ins) stand_ins();
    return Script_Prepare() ? global : nullptr;
}

// A benchmark's main: its run, and the message of an error the library raised.
inline int VorozeraBench_Main(int (*run)()) {
    try {
        return run();
    } catch (const kvl::Exception& e) {
        std::fprintf(stderr, "the library raised: %s\n", LibraryRuntime_ErrorMessage(e.value).c_str());
        return 1;
    }
}
