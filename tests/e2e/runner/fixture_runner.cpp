// The runner's own entry linked with a test program's compiled functions,
// for end-to-end tests of the process: its global scripts log a line and end
// the game with the code 3, or throw an exception nobody catches.
#include "kvl/kvl.h"
#include "runner/run/main_entry.h"

namespace {

CodeLinkBuiltinRef b_show_debug_message = {"show_debug_message", 0};
CodeLinkBuiltinRef b_game_end = {"game_end", 0};

// show_debug_message("fixture: {0} + {1}", 1, 2); game_end(3); show_debug_message("after game_end");
RValue* kvl_GlobalScript_fixture(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int32_t, RValue**) {
    kvl::Frame f("kvl_GlobalScript_fixture", self, other, result, 1);
    kvl::Value ignored;
    f.Call(b_show_debug_message, ignored, kvl::String("fixture: {0} + {1}"), kvl::Real(1), kvl::Real(2));
    f.Line(2);
    f.Call(b_game_end, ignored, kvl::Real(3));
    f.Line(3);
    f.Call(b_show_debug_message, ignored, kvl::String("after game_end"));
    return result;
}

// A second global script: preparation stops running them once the game is ending.
RValue* kvl_GlobalScript_late(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int32_t, RValue**) {
    kvl::Frame f("kvl_GlobalScript_late", self, other, result, 1);
    kvl::Value ignored;
    f.Call(b_show_debug_message, ignored, kvl::String("late global script ran"));
    return result;
}

// throw "fixture: thrown"; nothing catches it.
RValue* kvl_GlobalScript_throw(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int32_t, RValue**) {
    kvl::Frame f("kvl_GlobalScript_throw", self, other, result, 1);
    kvl::Throw(kvl::String("fixture: thrown"));
}

CodeLinkVarRef* g_variables[] = {nullptr};
CodeLinkBuiltinRef* g_builtins[] = {&b_show_debug_message, &b_game_end, nullptr};
CodeLinkEntry g_code[] = {
    {"kvl_GlobalScript_fixture", reinterpret_cast<void*>(kvl_GlobalScript_fixture), nullptr},
    {"kvl_GlobalScript_late", reinterpret_cast<void*>(kvl_GlobalScript_late), nullptr},
    {"kvl_GlobalScript_throw", reinterpret_cast<void*>(kvl_GlobalScript_throw), nullptr},
};
const CodeLinkTable g_table = {nullptr, 0, 0, 0, 3, g_variables, g_builtins, g_code, &g_StackTraceHead};

}  // namespace

int main(int argc, char** argv) {
    CodeLink_SetProgramTable(&g_table);
    return Runner_Main(argc, argv);
}
