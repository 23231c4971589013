// The references of Plume's compiled code, declared from lib/plume/links.def
// in namespace plume (a name the game's list or another library's also holds
// is a record of its own there, bound by the runner to the same id), and the
// library's code indexes: the first of the program's, from 0.
#pragma once
#include <type_traits>

#include "kvl/entry.h"
#include "kvl/link_names.h"
#include "runner/code/link_table.h"
#include "runner/core/function_types.h"
#include "runner/core/object.h"
#include "runner/core/value.h"

namespace plume {

#define LINK_GLOBAL(name) extern CodeLinkVarRef v_##name;
#define LINK_VARIABLE(name) extern CodeLinkVarRef v_##name;
#define LINK_BUILTIN(name) extern CodeLinkBuiltinRef b_##name;
#define LINK_BUILTIN_NAMED(name, text) extern CodeLinkBuiltinRef b_##name;
#define LINK_SCRIPT(name) extern CodeLinkVarRef r_##name;
#include "lib/plume/links.def"

// The library's code entries by code index: Plume's list comes first in the
// program's table. A library above this one starts its own at kCodeEnd.
constexpr int32_t kCodeBase = 0;
enum Code : int32_t {
    kCodeBefore = kCodeBase - 1,
#define LINK_GLOBAL_SCRIPT(asset) kCode_GlobalScript_##asset,
#define LINK_SCRIPT(name) kCode_Script_##name,
#define LINK_EVENT(object, event) kCode_Object_##object##_##event,
#define LINK_ROOM_CODE(code) kCode_RoomCC_##code,
#include "lib/plume/links.def"
    kCodeEnd
};

}  // namespace plume

// The compiled functions themselves keep their names at global scope: the
// link table and the data description name them as they are.
#define LINK_GLOBAL_SCRIPT(asset) std::remove_pointer_t<KVLScriptFunction> LINK_FN_GLOBAL_SCRIPT(asset);
#define LINK_SCRIPT(name)                                     \
    std::remove_pointer_t<KVLScriptFunction> LINK_FN_SCRIPT(name); \
    kvl::DirectEntry LINK_FN_SCRIPT(name);
#define LINK_EVENT(object, event) std::remove_pointer_t<KVLEventFunction> LINK_FN_EVENT(object, event);
#define LINK_ROOM_CODE(code) std::remove_pointer_t<KVLEventFunction> LINK_FN_ROOM_CODE(code);
#include "lib/plume/links.def"
