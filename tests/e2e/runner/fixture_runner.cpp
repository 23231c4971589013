// The runner's own entry linked with a test program's compiled functions,
// for end-to-end tests of the process: its global scripts log a line and end
// the game with the code 3, throw an exception nobody catches, or catch a
// runtime error and log the line its stack trace names.
#include "kvl/kvl.h"
#include "runner/run/main_entry.h"

namespace {

CodeLinkBuiltinRef b_show_debug_message = {"show_debug_message", 0};
CodeLinkBuiltinRef b_game_end = {"game_end", 0};
CodeLinkVarRef v_stacktrace = {"stacktrace", -1};

// show_debug_message("fixture: {0} + {1}", 1, 2); game_end(3); show_debug_message("after game_end");
KVL_SCRIPT(kvl_GlobalScript_fixture) {
    kvl::Frame f(self, other, result);
    f.Line(1), f.Call(b_show_debug_message, "fixture: {0} + {1}"_k, 1, 2);
    f.Line(2), f.Call(b_game_end, 3);
    f.Line(3), f.Call(b_show_debug_message, "after game_end"_k);
    return f.Return();
}

// A second global script: preparation stops running them once the game is ending.
KVL_SCRIPT(kvl_GlobalScript_late) {
    kvl::Frame f(self, other, result);
    f.Line(1), f.Call(b_show_debug_message, "late global script ran"_k);
    return f.Return();
}

// throw "fixture: thrown"; nothing catches it.
KVL_SCRIPT(kvl_GlobalScript_throw) {
    kvl::Frame f(self, other, result);
    kvl::Throw("fixture: thrown"_k);
}

// try {
//     var s = "fixture";
//     s -= 1;
// } catch (e) {
//     show_debug_message(e.stacktrace[0]);
// }
KVL_SCRIPT(kvl_GlobalScript_lines) {
    kvl::Frame f(self, other, result);
    try {
        kvl::TryBlock block;
        kvl::Value s = (f.Line(2), "fixture"_k);
        f.Line(3), s -= 1;
    } catch (const kvl::Exception& e) {
        f.Line(5), f.Call(b_show_debug_message, kvl::At(f.Of(kvl::Value(e.value), v_stacktrace), 0));
    }
    return f.Return();
}

CodeLinkVarRef* g_variables[] = {&v_stacktrace, nullptr};
CodeLinkBuiltinRef* g_builtins[] = {&b_show_debug_message, &b_game_end, nullptr};
CodeLinkEntry g_code[] = {
    {"kvl_GlobalScript_fixture", reinterpret_cast<void*>(kvl_GlobalScript_fixture), nullptr},
    {"kvl_GlobalScript_late", reinterpret_cast<void*>(kvl_GlobalScript_late), nullptr},
    {"kvl_GlobalScript_throw", reinterpret_cast<void*>(kvl_GlobalScript_throw), nullptr},
    {"kvl_GlobalScript_lines", reinterpret_cast<void*>(kvl_GlobalScript_lines), nullptr},
};
const CodeLinkTable g_table = {nullptr, 0, 0, 0, 4, g_variables, g_builtins, g_code, &g_StackTraceHead};

}  // namespace

int main(int argc, char** argv) {
    CodeLink_SetProgramTable(&g_table);
    return Runner_Main(argc, argv);
}
