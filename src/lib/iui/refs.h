// The references of the immediate-mode UI library's compiled code, declared
// from lib/iui/links.def in namespace iui (a name another list also holds is a
// record of its own here, bound by the runner to the same id), and the
// library's code indexes: they follow the analytics library's in the
// program's table.
#pragma once
#include <type_traits>

#include "kvl/link_names.h"
#include "lib/analytics/refs.h"
#include "runner/code/link_table.h"
#include "runner/core/function_types.h"
#include "runner/core/object.h"
#include "runner/core/value.h"

namespace iui {

#define LINK_GLOBAL(name) extern CodeLinkVarRef v_##name;
#define LINK_VARIABLE(name) extern CodeLinkVarRef v_##name;
#define LINK_BUILTIN(name) extern CodeLinkBuiltinRef b_##name;
#define LINK_BUILTIN_NAMED(name, text) extern CodeLinkBuiltinRef b_##name;
#define LINK_SCRIPT(name) extern CodeLinkVarRef r_##name;
#include "lib/iui/links.def"

// The library's code entries by code index, after the analytics library's. A
// library above this one starts its own at kCodeEnd.
constexpr int32_t kCodeBase = analytics::kCodeEnd;
enum Code : int32_t {
    kCodeBefore = kCodeBase - 1,
#define LINK_GLOBAL_SCRIPT(asset) kCode_GlobalScript_##asset,
#define LINK_SCRIPT(name) kCode_Script_##name,
#define LINK_EVENT(object, event) kCode_Object_##object##_##event,
#define LINK_ROOM_CODE(code) kCode_RoomCC_##code,
#include "lib/iui/links.def"
    kCodeEnd
};

}  // namespace iui

// The compiled functions themselves keep their names at global scope: the
// link table and the data description name them as they are.
#define LINK_GLOBAL_SCRIPT(asset) std::remove_pointer_t<KVLScriptFunction> LINK_FN_GLOBAL_SCRIPT(asset);
#define LINK_SCRIPT(name) std::remove_pointer_t<KVLScriptFunction> LINK_FN_SCRIPT(name);
#define LINK_EVENT(object, event) std::remove_pointer_t<KVLEventFunction> LINK_FN_EVENT(object, event);
#include "lib/iui/links.def"
