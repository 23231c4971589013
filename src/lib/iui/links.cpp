// The immediate-mode UI library's reference records, defined from
// lib/iui/links.def as the compiler emits them (variables -1, builtins 0, a
// script's reference 100000 + its code index). They live on the library's own
// floor: the program's link table, a floor above, only lists their addresses.
#include "lib/iui/refs.h"

namespace iui {

#define LINK_GLOBAL(name) CodeLinkVarRef v_##name = {#name, -1};
#define LINK_VARIABLE(name) CodeLinkVarRef v_##name = {#name, -1};
#define LINK_BUILTIN(name) CodeLinkBuiltinRef b_##name = {#name, 0};
#define LINK_BUILTIN_NAMED(name, text) CodeLinkBuiltinRef b_##name = {text, 0};
#define LINK_SCRIPT(name) CodeLinkVarRef r_##name = {LINK_NAME(LINK_FN_SCRIPT(name)), 100000 + kCode_Script_##name};
#include "lib/iui/links.def"

}  // namespace iui
