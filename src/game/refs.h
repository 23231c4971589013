// The references of the game's compiled code: variables, builtins and code
// entries, bound by the runner while the data file loads. All of them are
// declared from game/links.def; add a link there, not here.
#pragma once
#include <type_traits>

#include "runner/code/link_table.h"
#include "runner/core/function_types.h"
#include "runner/core/object.h"
#include "runner/core/value.h"

// The two shapes of a compiled function, declared as functions.
using GameScriptFunction = std::remove_pointer_t<KVLScriptFunction>;
using GameEventFunction = std::remove_pointer_t<KVLEventFunction>;

#define KVL_GLOBAL(name) extern CodeLinkVarRef v_##name;
#define KVL_VARIABLE(name) extern CodeLinkVarRef v_##name;
#define KVL_BUILTIN(name) extern CodeLinkBuiltinRef b_##name;
#define KVL_BUILTIN_NAMED(name, text) extern CodeLinkBuiltinRef b_##name;
#define KVL_GLOBAL_SCRIPT(asset) GameScriptFunction kvl_GlobalScript_##asset;
#define KVL_SCRIPT(name)                     \
    GameScriptFunction kvl_Script_##name;    \
    extern CodeLinkVarRef r_##name;
#define KVL_EVENT(object, event) GameEventFunction kvl_Object_##object##_##event;
#define KVL_ROOM_CODE(code) GameEventFunction kvl_RoomCC_##code;
#include "game/links.def"

// Code entries, by code index (the data file's GLOB and SCPT name these).
enum GameCode : int32_t {
#define KVL_GLOBAL_SCRIPT(asset) kCode_GlobalScript_##asset,
#define KVL_SCRIPT(name) kCode_Script_##name,
#define KVL_EVENT(object, event) kCode_Object_##object##_##event,
#define KVL_ROOM_CODE(code) kCode_RoomCC_##code,
#include "game/links.def"
    kGameCodeCount
};
