// The data-format library as a game loads it, for its tests and fuzz target:
// a data file whose code entries are the library's list of links and whose
// global scripts are its start-up and binders, loaded with a link table of
// the library's links (and any the caller adds), its global scripts run.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "kvl/link_names.h"
#include "lib/plume/refs.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/error.h"
#include "runner/code/link_table.h"
#include "runner/code/scripts.h"
#include "runner/data/wad.h"
#include "runner/run/game_load.h"
#include "support/link_table_builder.h"
#include "support/runtime_state.h"
#include "wad_desc.h"
#include "wadkit.h"

// The description: the library's code entries, its global scripts in list
// order, the caller's assets, one room.
inline std::string PlumeRuntime_Description(const std::string& assets = "") {
    std::string text = "header version=17 project=\"plume\" rooms=0\n";
#define LINK_GLOBAL_SCRIPT(asset) text += "code " LINK_NAME(LINK_FN_GLOBAL_SCRIPT(asset)) "\n";
#define LINK_SCRIPT(name) text += "code " LINK_NAME(LINK_FN_SCRIPT(name)) "\n";
#include "lib/plume/links.def"
#define LINK_GLOBAL_SCRIPT(asset) text += "glob " LINK_NAME(LINK_FN_GLOBAL_SCRIPT(asset)) "\n";
#include "lib/plume/links.def"
    // Constructors are script assets marked as such, so that `new` takes them.
    text += "script __PlumeFromYAMLBufferTokenizer kvl_Script___PlumeFromYAMLBufferTokenizer constructor\n";
    text += "script __PlumeFromYAMLBufferBuilder kvl_Script___PlumeFromYAMLBufferBuilder constructor\n";
    // Functions that keep statics are script assets, whose statics they are.
    text += "script PlumeBufferWriteBinary kvl_Script_PlumeBufferWriteBinary\n";
    text += "script __PlumeBufferWriteBinaryStructIteratorMethod kvl_Script___PlumeBufferWriteBinaryStructIteratorMethod\n";
    text += "script PlumeVisualize kvl_Script_PlumeVisualize\n";
    return text + assets + "room rm_first\n";
}

// Loads it into `image` (kept by the caller while the game runs); `extra`
// adds the caller's own links after the library's, `assets` lines of the
// description. False with `error` set.
inline bool PlumeRuntime_Load(std::vector<uint8_t>* image, CLinkTableBuilder* builder, std::string* error,
                              const std::function<void(CLinkTableBuilder&)>& extra = {},
                              const std::string& assets = "") {
    // A new run: compiled functions fetch their statics again, as at a game's start.
    CompiledRuntime_Reset();
    CLinkTableBuilder& b = *builder;
#define LINK_GLOBAL(name) b.Global(&plume::v_##name);
#define LINK_VARIABLE(name) b.Variable(&plume::v_##name);
#define LINK_BUILTIN(name) b.Builtin(&plume::b_##name);
#define LINK_BUILTIN_NAMED(name, text) b.Builtin(&plume::b_##name);
#define LINK_GLOBAL_SCRIPT(asset) b.Code(LINK_NAME(LINK_FN_GLOBAL_SCRIPT(asset)), LINK_FN_GLOBAL_SCRIPT(asset));
#define LINK_SCRIPT(name) b.Code(LINK_NAME(LINK_FN_SCRIPT(name)), LINK_FN_SCRIPT(name), &plume::r_##name);
#include "lib/plume/links.def"
    if (extra) extra(b);
    b.Install();
    WadDescription desc;
    if (!WadDesc_Parse(PlumeRuntime_Description(assets), ".", desc, *error)) return false;
    WadImage game, side;
    if (!WadDesc_Build(desc, game, side, *error)) return false;
    *image = game.bytes;
    Wad_SetLoadSteps({.registerBuiltins = true});
    Wad_SetImage(image->data(), static_cast<uint32_t>(image->size()));
    if (!RunnerLoadGame("/nonexistent-korvane-dir/data.win", true) || !Runner_ReadHeaderChunks() || !LoadGameData()) {
        *error = Wad_LastError();
        return false;
    }
    if (CodeLink_UnresolvedBuiltinCount() != 0) {
        *error = "a builtin the library names is missing";
        return false;
    }
    RuntimeState_MakeGlobals();
    Error_SetThrowing(true);
    if (!Script_Prepare()) {
        *error = "the global scripts failed";
        return false;
    }
    return true;
}
