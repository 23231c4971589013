// A compiled library's code in a process of its own (tests, benchmarks): a
// data file described in text built and loaded as start-up loads it, and the
// library's functions and the runner's builtins called from outside any code.
#pragma once
#include <string>
#include <vector>

#include "kvl/kvl.h"
#include "kvl/raw.h"
#include "runner/code/builtins.h"
#include "runner/code/error.h"
#include "runner/data/wad.h"
#include "runner/run/asset_functions.h"
#include "runner/run/game_load.h"
#include "runner/world/time_source.h"
#include "support/runtime_state.h"
#include "wad_desc.h"

// Builds the description into `image` (kept by the caller while the game
// runs: the loader reads it in place) and loads it with the builtins
// registered; then the globals, the asset lookups and the time sources, and
// script errors thrown as exceptions from the load on. No global script has
// run. The globals, or nullptr with `error` set.
inline ZZObjectBase* LibraryRuntime_Load(const std::string& text, std::vector<uint8_t>& image, std::string& error) {
    WadDescription desc;
    WadImage game, side;
    if (!WadDesc_Parse(text, ".", desc, error) || !WadDesc_Build(desc, game, side, error)) return nullptr;
    image = game.bytes;
    Wad_SetLoadSteps({.registerBuiltins = true});
    Wad_SetImage(image.data(), uint32_t(image.size()));
    if (!RunnerLoadGame("/nonexistent-korvane-dir/data.win", true) || !Runner_ReadHeaderChunks()) {
        error = Wad_LastError();
        return nullptr;
    }
    Error_SetThrowing(true);
    if (!LoadGameData()) {
        error = Wad_LastError();
        return nullptr;
    }
    ZZObjectBase* global = RuntimeState_MakeGlobals();
    AssetFunctions_InstallLookups();
    TimeSource_Init();
    return global;
}

// A compiled function of the library with `self` as self and other.
inline kvl::Value LibraryRuntime_Call(ZZObjectBase* self, KVLScriptFunction fn, std::vector<kvl::Value> args) {
    std::vector<RValue*> ptrs;
    for (kvl::Value& a : args) ptrs.push_back(kvl::raw::Slot(a));
    kvl::Value result;
    fn(self, self, kvl::raw::Slot(result), int32_t(ptrs.size()), ptrs.data());
    return result;
}

// A builtin by its index, as a script calls it.
inline kvl::Value LibraryRuntime_Builtin(ZZObjectBase* self, int32_t index, std::vector<kvl::Value> args) {
    std::vector<RValue*> ptrs;
    for (kvl::Value& a : args) ptrs.push_back(kvl::raw::Slot(a));
    kvl::Value result;
    Function_CallByIndex(reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(self),
                         *kvl::raw::Slot(result), int32_t(ptrs.size()), index, ptrs.data());
    return result;
}

// The message of an error a script raised, or "" when it carries none.
inline std::string LibraryRuntime_ErrorMessage(const RValue& error) {
    const int32_t id = Variable_FindId("message");
    const RValue* m = RValue_GetKind(&error) == KIND_OBJECT && id >= 0 ? error.obj->FindSlot(id) : nullptr;
    return m ? RValue_StringText(m) : "";
}
