// The program's link table, expanded from game/lists.def: each library's list
// (lib/plume/links.def), then the game's (game/links.def). It defines the
// game's reference records as the compiler emits them (variables -1, builtins
// 0, a script's reference 100000 + its code index); a library defines its own
// on its floor. It lists the variables with every list's globals first, the
// null-terminated lists and the code entries by code index.
#include <iterator>

#include "game/game.h"
#include "game/refs.h"
#include "runner/code/stacktrace.h"

#define LINK_GLOBAL(name) CodeLinkVarRef v_##name = {#name, -1};
#define LINK_VARIABLE(name) CodeLinkVarRef v_##name = {#name, -1};
#define LINK_BUILTIN(name) CodeLinkBuiltinRef b_##name = {#name, 0};
#define LINK_BUILTIN_NAMED(name, text) CodeLinkBuiltinRef b_##name = {text, 0};
#define LINK_SCRIPT(name) CodeLinkVarRef r_##name = {LINK_NAME(LINK_FN_SCRIPT(name)), 100000 + kCode_Script_##name};
#include "game/links.def"

namespace {

// The runner numbers the first globalVariableCount references as the user
// globals, so every LINK_GLOBAL of every list comes before any LINK_VARIABLE.
constexpr int32_t kGlobalCount = 0
#define LINK_GLOBAL(name) +1
#include "game/lists.def"
    ;

CodeLinkVarRef* g_variables[] = {
#define LINK_GLOBAL(name) &LINK_SPACE v_##name,
#include "game/lists.def"
#define LINK_VARIABLE(name) &LINK_SPACE v_##name,
#include "game/lists.def"
    nullptr};

CodeLinkBuiltinRef* g_builtins[] = {
#define LINK_BUILTIN(name) &LINK_SPACE b_##name,
#define LINK_BUILTIN_NAMED(name, text) &LINK_SPACE b_##name,
#include "game/lists.def"
    nullptr};

// The name and the function of an entry, from the function's identifier.
#define LINK_ENTRY(function) LINK_NAME(function), reinterpret_cast<void*>(function)
// A script's name is its direct entry's too (kvl/entry.h): the table holds the runtime's.
#define LINK_SCRIPT_ENTRY(function) LINK_NAME(function), reinterpret_cast<void*>(KVLScriptFunction(function))
CodeLinkEntry g_code[] = {
#define LINK_GLOBAL_SCRIPT(asset) {LINK_ENTRY(LINK_FN_GLOBAL_SCRIPT(asset)), nullptr},
#define LINK_SCRIPT(name) {LINK_SCRIPT_ENTRY(LINK_FN_SCRIPT(name)), &LINK_SPACE r_##name},
#define LINK_EVENT(object, event) {LINK_ENTRY(LINK_FN_EVENT(object, event)), nullptr},
#define LINK_ROOM_CODE(code) {LINK_ENTRY(LINK_FN_ROOM_CODE(code)), nullptr},
#include "game/lists.def"
};
#undef LINK_ENTRY
#undef LINK_SCRIPT_ENTRY
static_assert(std::size(g_code) == kGameCodeCount);

const CodeLinkTable g_table = {
    nullptr, 0, kGlobalCount, 0, kGameCodeCount, g_variables, g_builtins, g_code, &g_StackTraceHead,
};

}  // namespace

void Game_InstallLinkTable() { CodeLink_SetProgramTable(&g_table); }
