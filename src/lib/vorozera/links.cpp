// The rich-text library's reference records, expanded from its links.def as
// the compiler emits them (variables -1, builtins 0); the loader binds them
// when the game's link table, which lists them, is installed.
#include "lib/vorozera/refs.h"

#define LINK_NAME_OF(function) #function

namespace vorozera {

#define LINK_GLOBAL(name) CodeLinkVarRef v_##name = {#name, -1};
#define LINK_VARIABLE(name) CodeLinkVarRef v_##name = {#name, -1};
#define LINK_BUILTIN(name) CodeLinkBuiltinRef b_##name = {#name, 0};
#define LINK_BUILTIN_NAMED(name, text) CodeLinkBuiltinRef b_##name = {text, 0};
#define LINK_SCRIPT(name) CodeLinkVarRef r_##name = {LINK_NAME_OF(kvl_Script_##name), -1};
#include "lib/vorozera/links.def"

}  // namespace vorozera
