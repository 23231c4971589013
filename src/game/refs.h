// The references of the game's compiled code: variables, builtins and code
// entries, bound by the runner while the data file loads, and the indexes of
// the data file's assets. The links are declared from game/links.def and the
// assets come from the data description (game/assets.h, written by the
// build); add a link or an asset there, not here.
#pragma once
#include <type_traits>

#include "game/assets.h"
#include "kvl/link_names.h"
#include "lib/analytics/refs.h"
#include "lib/iui/refs.h"
#include "lib/plume/refs.h"
#include "lib/vorozera/refs.h"
#include "runner/code/link_table.h"
#include "runner/core/function_types.h"
#include "runner/core/object.h"
#include "runner/core/value.h"

// The two shapes of a compiled function, declared as functions.
using GameScriptFunction = std::remove_pointer_t<KVLScriptFunction>;
using GameEventFunction = std::remove_pointer_t<KVLEventFunction>;

#define LINK_GLOBAL(name) extern CodeLinkVarRef v_##name;
#define LINK_VARIABLE(name) extern CodeLinkVarRef v_##name;
#define LINK_BUILTIN(name) extern CodeLinkBuiltinRef b_##name;
#define LINK_BUILTIN_NAMED(name, text) extern CodeLinkBuiltinRef b_##name;
#define LINK_GLOBAL_SCRIPT(asset) GameScriptFunction LINK_FN_GLOBAL_SCRIPT(asset);
#define LINK_SCRIPT(name)                    \
    GameScriptFunction LINK_FN_SCRIPT(name); \
    extern CodeLinkVarRef r_##name;
#define LINK_EVENT(object, event) GameEventFunction LINK_FN_EVENT(object, event);
#define LINK_ROOM_CODE(code) GameEventFunction LINK_FN_ROOM_CODE(code);
#include "game/links.def"

// Code entries, by code index (the data file's GLOB and SCPT name these):
// the game's follow the libraries' (lib/*/refs.h), so kGameCodeCount is the
// program's whole count.
constexpr int32_t kGameCodeBase = iui::kCodeEnd;
enum GameCode : int32_t {
    kGameCodeBefore = kGameCodeBase - 1,
#define LINK_GLOBAL_SCRIPT(asset) kCode_GlobalScript_##asset,
#define LINK_SCRIPT(name) kCode_Script_##name,
#define LINK_EVENT(object, event) kCode_Object_##object##_##event,
#define LINK_ROOM_CODE(code) kCode_RoomCC_##code,
#include "game/links.def"
    kGameCodeCount
};
