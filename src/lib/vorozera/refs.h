// The rich-text library's references, declared from lib/vorozera/links.def:
// its compiled functions (global names, kvl_Script_...) and the records of the
// variables, builtins and function values its code names. The records live
// in the namespace vorozera, so they never meet the game's records of the
// same names; the library defines them itself (links.cpp).
#pragma once
#include <type_traits>

#include "runner/code/link_table.h"
#include "runner/core/function_types.h"
#include "runner/core/object.h"
#include "runner/core/value.h"

using VorozeraScriptFunction = std::remove_pointer_t<KVLScriptFunction>;

#define LINK_GLOBAL_SCRIPT(asset) VorozeraScriptFunction kvl_GlobalScript_##asset;
#define LINK_SCRIPT(name) VorozeraScriptFunction kvl_Script_##name;
#include "lib/vorozera/links.def"

namespace vorozera {

#define LINK_GLOBAL(name) extern CodeLinkVarRef v_##name;
#define LINK_VARIABLE(name) extern CodeLinkVarRef v_##name;
#define LINK_BUILTIN(name) extern CodeLinkBuiltinRef b_##name;
#define LINK_BUILTIN_NAMED(name, text) extern CodeLinkBuiltinRef b_##name;
#define LINK_SCRIPT(name) extern CodeLinkVarRef r_##name;
#include "lib/vorozera/links.def"

}  // namespace vorozera
