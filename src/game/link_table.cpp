#include "game/game.h"
#include "game/refs.h"
#include "runner/code/stacktrace.h"

CodeLinkBuiltinRef b_show_debug_message = {"show_debug_message", 0};

namespace {

CodeLinkVarRef* g_variables[] = {nullptr};
CodeLinkBuiltinRef* g_builtins[] = {&b_show_debug_message, nullptr};
CodeLinkEntry g_code[kGameCodeCount] = {
    {"kvl_GlobalScript_boot", reinterpret_cast<void*>(kvl_GlobalScript_boot), nullptr},
};

const CodeLinkTable g_table = {
    nullptr, 0, 0, 0, kGameCodeCount, g_variables, g_builtins, g_code, &g_StackTraceHead,
};

}  // namespace

void Game_InstallLinkTable() { CodeLink_SetProgramTable(&g_table); }
