// The rich-text library's benchmarks: its link table installed and the start
// of a data file naming its code entries and scripts, its fallback font and
// its text shader. The caller adds its own assets and the room.
#pragma once
#include <string>

#include "lib/vorozera/vorozera.h"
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
