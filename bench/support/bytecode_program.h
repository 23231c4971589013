// What the interpreter benchmarks share: the runtime their scripts need, and
// a data file made with wadkit's writer loaded as the runner loads a game.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runner/code/code_runner.h"
#include "runner/code/global_vars.h"
#include "runner/code/js_object.h"
#include "runner/code/methods.h"
#include "runner/code/scripts.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/gc.h"
#include "runner/core/variables.h"
#include "runner/data/wad.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/run/game_load.h"
#include "runner/vm/vm.h"
#include "wadkit.h"

// {KEY} in text replaced by its value, everywhere.
inline std::string BenchProgram_Substitute(std::string text, const std::map<std::string, std::string>& keys) {
    for (const auto& [key, value] : keys)
        for (size_t at; (at = text.find("{" + key + "}")) != std::string::npos;)
            text.replace(at, key.size() + 2, value);
    return text;
}

// The collector, the struct runtime, the builtin variables and functions, and
// the interpreter as method calls reach it (a constructor's bytecode runs
// through it).
inline void BenchProgram_InitRuntime() {
    GC_Init();
    VM_Install();
    StructRuntime_Init();
    BuiltinVar_InstallFamilies();
    BuiltinVar_Init();
    JS_RegisterInternalBuiltins();
    VM_RegisterBuiltins();
    Method_RegisterBuiltins();
}

// The writer's data file, with the variables and functions its code names,
// loaded from image (kept by the caller while the program runs), with a
// global object and the code runner's hooks.
inline bool BenchProgram_Load(CWadWriter& w, const std::vector<WadVariable>& vars,
                              const std::vector<WadFunction>& funcs, std::vector<uint8_t>& image) {
    WadVariables vv;
    vv.vars = vars;
    w.AddVariables(vv);
    w.AddFunctions(funcs);
    image = w.Build().bytes;
    Wad_SetImage(image.data(), uint32_t(image.size()));
    if (!RunnerLoadGame("/nonexistent-korvane-dir/data.win", true) || !Runner_ReadHeaderChunks() || !LoadGameData())
        return false;
    if (!GC_GetGlobalObject()) {
        Variable_CreateGlobalObject();
        GC_SetAllocationGeneration(0);
    }
    return true;
}
