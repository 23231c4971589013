// The runner's own entry linked with the compiled functions of one script
// (tests/e2e/data/compiled_order.wadkit has its bytecode): each probe reads
// global.x beside an operand that calls bump(), which changes it, in a call's
// arguments, an operator, an array literal, a struct literal, new, a method
// call and arr[i] (and arr[score], a builtin variable, which kvl copies when
// it reads it), and logs the operands of calls hoisted into locals. This
// file is built by the build's compiler and, where clang is installed, by
// clang as well: each program must print what driftglass prints running the
// bytecode.
#include "kvl/kvl.h"
#include "runner/run/main_entry.h"

namespace {

CodeLinkBuiltinRef b_show_debug_message = {"show_debug_message", 0};
CodeLinkBuiltinRef b_max = {"max", 0};
CodeLinkVarRef v_trace = {"trace", -1};
CodeLinkVarRef v_x = {"x", -1};
CodeLinkVarRef v_m = {"m", -1};
CodeLinkVarRef v_a = {"a", -1};
CodeLinkVarRef v_b = {"b", -1};
CodeLinkVarRef v_score = {"score", -1};
CodeLinkVarRef r_Box = {"kvl_Script_Box", -1};
CodeLinkVarRef r_struct_literal = {"kvl_Script_struct_literal", -1};

// function log(s) { global.trace += s; return s; }
KVL_SCRIPT(kvl_Script_log) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(1), kvl::Global(v_trace) += args[0];
    return f.Line(2), f.Return(args[0]);
}
// function bump() { global.x += 1; return 10; }
KVL_SCRIPT(kvl_Script_bump) {
    kvl::Frame f(self, other, result);
    f.Line(1), kvl::Global(v_x) += 1;
    return f.Line(2), f.Return(10);
}
// function pair(a, b) { return a + b * 100; }
KVL_SCRIPT(kvl_Script_pair) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    return f.Line(1), f.Return(args[0] + args[1] * 100);
}
// function join(a, b) { return a + b; }
KVL_SCRIPT(kvl_Script_join) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    return f.Line(1), f.Return(args[0] + args[1]);
}
// function list() { bump(); return [100, 101, 102]; }
KVL_SCRIPT(kvl_Script_list) {
    kvl::Frame f(self, other, result);
    f.Line(1), f.Call(kvl_Script_bump);
    return f.Line(2), f.Return(f.Array(100, 101, 102));
}
// function scores() { score += 1; return [200, 201, 202]; }
KVL_SCRIPT(kvl_Script_scores) {
    kvl::Frame f(self, other, result);
    f.Line(1), kvl::Global(v_score) += 1;
    return f.Line(2), f.Return(f.Array(200, 201, 202));
}
// function first() { return "first"; }
KVL_SCRIPT(kvl_Script_first) {
    kvl::Frame f(self, other, result);
    return f.Line(1), f.Return("first"_k);
}
// function second() { return "second"; }
KVL_SCRIPT(kvl_Script_second) {
    kvl::Frame f(self, other, result);
    return f.Line(1), f.Return("second"_k);
}
// function swap() { global.m = second; return 0; }
KVL_SCRIPT(kvl_Script_swap) {
    kvl::Frame f(self, other, result);
    f.Line(1), kvl::Global(v_m) = kvl::Method(kvl_Script_second);
    return f.Line(2), f.Return(0);
}
// function Box(_a, _b) constructor { a = _a; b = _b; }
KVL_SCRIPT(kvl_Script_Box) {
    kvl::Constructor<r_Box> f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Line(1), f.Self(v_a) = args[0];
    f.Line(2), f.Self(v_b) = args[1];
    return f.Return();
}
// The constructor the bytecode makes of { a: ..., b: ... } (f.Struct here).
KVL_SCRIPT(kvl_Script_struct_literal) {
    kvl::Constructor<r_struct_literal> f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Line(1), f.Self(v_a) = args[0];
    f.Line(2), f.Self(v_b) = args[1];
    return f.Return();
}

// The script of the data file's global script (see there), each statement
// on its line.
KVL_SCRIPT(kvl_GlobalScript_order) {
    kvl::Frame f(self, other, result);
    f.Line(1), kvl::Global(v_trace) = ""_k;
    f.Line(2), kvl::Global(v_x) = 0;
    kvl::Value r1 = f.Call(kvl_Script_pair, kvl::Global(v_x), f.Call(kvl_Script_bump));
    f.Line(3), kvl::Global(v_x) = 0;
    kvl::Value r2 = f.Call(b_max, kvl::Global(v_x), f.Call(kvl_Script_bump) - 20);
    f.Line(4), kvl::Global(v_x) = 0;
    kvl::Value r3 = f.Call(kvl_Script_bump) + kvl::Global(v_x);
    f.Line(5), kvl::Global(v_x) = 0;
    kvl::Value r4 = f.Call(kvl_Script_bump) - 9 == kvl::Global(v_x);
    f.Line(6), kvl::Global(v_x) = 0;
    kvl::Value r5 = f.Array(kvl::Global(v_x), f.Call(kvl_Script_bump));
    f.Line(7), kvl::Global(v_x) = 0;
    kvl::Value r6 = f.Struct(v_a, kvl::Global(v_x), v_b, f.Call(kvl_Script_bump));
    f.Line(8), kvl::Global(v_x) = 0;
    kvl::Value r7 = f.New(r_Box, kvl::Global(v_x), f.Call(kvl_Script_bump));
    f.Line(9), kvl::Global(v_m) = kvl::Method(kvl_Script_first);
    kvl::Value r8 = f.CallMethod(kvl::Global(v_m), f.Call(kvl_Script_swap));
    f.Line(10), kvl::Global(v_x) = 0;
    kvl::Value r9 = kvl::At(f.Call(kvl_Script_list), kvl::Global(v_x));
    f.Line(11), kvl::Global(v_score) = 0;
    kvl::Value r10 = kvl::At(f.Call(kvl_Script_scores), kvl::Global(v_score));
    // join(log("a"), log("b")); log("c") + log("d"); [log("e"), log("f")];
    // two calls in one operation are hoisted, in the bytecode's order.
    kvl::Value b = (f.Line(12), f.Call(kvl_Script_log, "b"_k));
    kvl::Value a = f.Call(kvl_Script_log, "a"_k);
    f.Call(kvl_Script_join, a, b);
    kvl::Value c = f.Call(kvl_Script_log, "c"_k);
    kvl::Value cd = c + f.Call(kvl_Script_log, "d"_k);
    kvl::Value last = f.Call(kvl_Script_log, "f"_k);
    kvl::Value ef = f.Array(f.Call(kvl_Script_log, "e"_k), last);
    f.Line(13), f.Call(b_show_debug_message, "order: {0} {1} {2} {3} {4}"_k, r1, r2, r3, r4, kvl::At(r5, 0));
    f.Line(14), f.Call(b_show_debug_message, "order: {0} {1} {2} {3} {4}"_k, kvl::Field(r6.AsObject(), v_a),
                       f.Of(r7, v_a), r8, r9, kvl::Global(v_trace));
    f.Line(15), f.Call(b_show_debug_message, "order: {0}"_k, r10);
    return f.Return();
}

CodeLinkVarRef* g_variables[] = {&v_trace, &v_x, &v_m, &v_a, &v_b, &v_score, nullptr};
CodeLinkBuiltinRef* g_builtins[] = {&b_show_debug_message, &b_max, nullptr};
#define KVL_ENTRY(function, reference) \
    { #function, reinterpret_cast < void*>(KVLScriptFunction(function)), reference }
// In the data file's code-index order (a script's reference is its place here).
CodeLinkEntry g_code[] = {
    KVL_ENTRY(kvl_Script_log, nullptr),    KVL_ENTRY(kvl_Script_bump, nullptr),
    KVL_ENTRY(kvl_Script_pair, nullptr),   KVL_ENTRY(kvl_Script_join, nullptr),
    KVL_ENTRY(kvl_Script_list, nullptr),   KVL_ENTRY(kvl_Script_first, nullptr),
    KVL_ENTRY(kvl_Script_second, nullptr), KVL_ENTRY(kvl_Script_swap, nullptr),
    KVL_ENTRY(kvl_Script_Box, &r_Box),     KVL_ENTRY(kvl_Script_struct_literal, &r_struct_literal),
    KVL_ENTRY(kvl_Script_scores, nullptr), KVL_ENTRY(kvl_GlobalScript_order, nullptr),
};
#undef KVL_ENTRY
const CodeLinkTable g_table = {nullptr, 0, 0, 0, 12, g_variables, g_builtins, g_code, &g_StackTraceHead};

}  // namespace

int main(int argc, char** argv) {
    CodeLink_SetProgramTable(&g_table);
    return Runner_Main(argc, argv);
}
