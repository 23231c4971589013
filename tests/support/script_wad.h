// A data file of global scripts written from assembly, for tests that run
// bytecode through the real loader: one room, the scripts f0, f1, ... in the
// order given, start-up's builtin registration, the script runtime prepared.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "asm.h"
#include "runner/code/code_runner.h"
#include "runner/code/scripts.h"
#include "runner/data/wad.h"
#include "runner/run/game_load.h"
#include "runner/run/main_entry.h"
#include "runner/run/run_state.h"
#include "support/runtime_state.h"
#include "wadkit.h"

// Builds the file into `image` (which must outlive the load: the loader reads
// it in place) and loads it. Each script takes `args` arguments; `extra`
// adds chunks of its own to the writer before the code.
inline bool ScriptWad_Load(const std::vector<std::string>& programs, uint16_t args, std::vector<uint8_t>* image,
                           const std::function<void(CWadWriter&)>& extra = {}) {
    CWadWriter w;
    WadHeader h;
    h.rooms = {0};
    w.AddHeader(h);
    if (extra) extra(w);
    std::vector<WadVariable> vars;
    std::vector<WadFunction> funcs;
    std::vector<WadCodeEntry> entries;
    std::vector<WadScript> scripts;
    for (size_t i = 0; i < programs.size(); ++i) {
        const AsmProgram p = Asm_Assemble(programs[i], Asm_WriterOptions(w));
        char name[32];
        std::snprintf(name, sizeof name, "f%zu", i);
        entries.push_back(WadCodeEntry{name, Asm_AddBlob(w, p, vars, funcs), 4, args});
        scripts.push_back({false, name, uint32_t(i), false});
    }
    w.AddCode(entries);
    w.AddScripts(scripts);
    WadVariables vv;
    vv.vars = vars;
    w.AddVariables(vv);
    w.AddFunctions(funcs);
    std::vector<WadRoom> rooms(1);
    rooms[0].name = "r0";
    w.AddRooms(rooms);
    *image = w.Build().bytes;
    Wad_SetLoadSteps({.registerBuiltins = true});
    Wad_SetImage(image->data(), static_cast<uint32_t>(image->size()));
    if (!RunnerLoadGame("/nonexistent-korvane-dir/data.win", true) || !Runner_ReadHeaderChunks() || !LoadGameData()) {
        ADD_FAILURE() << Wad_LastError();
        return false;
    }
    RuntimeState_MakeGlobals();
    Script_SetRuntimeHooks({Run_GameEnding});
    return Script_Prepare();
}
