// The game's link table, expanded from game/links.def: the reference records
// as the compiler emits them (variables -1, builtins 0, a script's reference
// 100000 + its code index), the variable list with the globals first, the
// null-terminated lists and the code entries by code index.
#include <iterator>

#include "game/game.h"
#include "game/refs.h"
#include "runner/code/stacktrace.h"

#define KVL_GLOBAL(name) CodeLinkVarRef v_##name = {#name, -1};
#define KVL_VARIABLE(name) CodeLinkVarRef v_##name = {#name, -1};
#define KVL_BUILTIN(name) CodeLinkBuiltinRef b_##name = {#name, 0};
#define KVL_BUILTIN_NAMED(name, text) CodeLinkBuiltinRef b_##name = {text, 0};
#define KVL_SCRIPT(name) CodeLinkVarRef r_##name = {KVL_NAME(KVL_FN_SCRIPT(name)), 100000 + kCode_Script_##name};
#include "game/links.def"

namespace {

// The runner numbers the first globalVariableCount references as the user
// globals, so every KVL_GLOBAL comes before any KVL_VARIABLE.
constexpr int32_t kGlobalCount = 0
#define KVL_GLOBAL(name) +1
#include "game/links.def"
    ;

CodeLinkVarRef* g_variables[] = {
#define KVL_GLOBAL(name) &v_##name,
#include "game/links.def"
#define KVL_VARIABLE(name) &v_##name,
#include "game/links.def"
    nullptr};

CodeLinkBuiltinRef* g_builtins[] = {
#define KVL_BUILTIN(name) &b_##name,
#define KVL_BUILTIN_NAMED(name, text) &b_##name,
#include "game/links.def"
    nullptr};

// The name and the function of an entry, from the function's identifier.
#define KVL_ENTRY(function) KVL_NAME(function), reinterpret_cast<void*>(function)
CodeLinkEntry g_code[] = {
#define KVL_GLOBAL_SCRIPT(asset) {KVL_ENTRY(KVL_FN_GLOBAL_SCRIPT(asset)), nullptr},
#define KVL_SCRIPT(name) {KVL_ENTRY(KVL_FN_SCRIPT(name)), &r_##name},
#define KVL_EVENT(object, event) {KVL_ENTRY(KVL_FN_EVENT(object, event)), nullptr},
#define KVL_ROOM_CODE(code) {KVL_ENTRY(KVL_FN_ROOM_CODE(code)), nullptr},
#include "game/links.def"
};
#undef KVL_ENTRY
static_assert(std::size(g_code) == kGameCodeCount);

const CodeLinkTable g_table = {
    nullptr, 0, kGlobalCount, 0, kGameCodeCount, g_variables, g_builtins, g_code, &g_StackTraceHead,
};

}  // namespace

void Game_InstallLinkTable() { CodeLink_SetProgramTable(&g_table); }
