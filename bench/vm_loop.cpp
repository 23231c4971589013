// One loop (arithmetic, local and global variables, a script call per turn)
// run three ways in the same process: assembled bytecode through the loader
// and the interpreter, the same loop as a compiled function written with the
// kvl layer, and the same loop in Lua 5.4's interpreter (when the build found
// it). Prints the interpreter's time against both.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "asm.h"
#include "kvl/kvl.h"
#include "kvl/raw.h"
#include "platform/time/timing.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/code_runner.h"
#include "runner/code/global_vars.h"
#include "runner/code/js_object.h"
#include "runner/code/methods.h"
#include "runner/code/scripts.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/gc.h"
#include "runner/core/variables.h"
#include "runner/data/wad.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/run/game_load.h"
#include "runner/vm/vm.h"
#include "support/bench_row.h"

#ifdef KORVANE_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

constexpr int kTurns = 10000;

// step(a, b) { return a + b }
// main(n) { total = 0; i = 0; while (i < n) { total = step(total, i * 3 mod 7); global.g = total; i += 1 } return total }
const char* kStep = "push.v arg.#{A0}\npush.v arg.#{A1}\nadd.v.v\nret.v";
const char* kMain = R"(
    push.d 0
    conv.d.v
    pop.v.v local.total
    push.d 0
    conv.d.v
    pop.v.v local.i
loop:
    push.v local.i
    push.v arg.#{A0}
    set.v.v lt
    bf done
    push.v local.i
    push.d 3
    mul.d.v
    push.d 7
    mod.d.v
    push.v local.total
    call 100001 2
    pop.v.v local.total
    push.v local.total
    pop.v.v global.g
    push.v local.i
    push.d 1
    add.d.v
    pop.v.v local.i
    b loop
done:
    push.v local.total
    ret.v
)";

std::string Substitute(std::string text, const std::map<std::string, std::string>& keys) {
    for (const auto& [key, value] : keys)
        for (size_t at; (at = text.find("{" + key + "}")) != std::string::npos;) text.replace(at, key.size() + 2, value);
    return text;
}

std::vector<uint8_t> g_image;
int32_t g_globalId = -1;

// Loads a data file holding the two scripts.
bool LoadProgram() {
    GC_Init();
    StructRuntime_Init();
    BuiltinVar_InstallFamilies();
    BuiltinVar_Init();
    JS_RegisterInternalBuiltins();
    VM_RegisterBuiltins();
    Method_RegisterBuiltins();
    const int32_t argument = BuiltinVar_Find("argument");
    const std::map<std::string, std::string> keys = {{"A0", std::to_string(argument + 1)},
                                                     {"A1", std::to_string(argument + 2)}};
    CWadWriter w;
    w.AddHeader({});
    std::vector<WadVariable> vars;
    std::vector<WadFunction> funcs;
    const AsmProgram main = Asm_Assemble(Substitute(kMain, keys), Asm_WriterOptions(w));
    const AsmProgram step = Asm_Assemble(Substitute(kStep, keys), Asm_WriterOptions(w));
    const uint32_t mainBlob = Asm_AddBlob(w, main, vars, funcs);
    const uint32_t stepBlob = Asm_AddBlob(w, step, vars, funcs);
    w.AddCode({{"main", mainBlob, 4, 1}, {"step", stepBlob, 0, 2}});
    w.AddScripts({{false, "main", 0, false}, {false, "step", 1, false}});
    WadVariables vv;
    vv.vars = vars;
    w.AddVariables(vv);
    w.AddFunctions(funcs);
    g_image = w.Build().bytes;
    Wad_SetImage(g_image.data(), uint32_t(g_image.size()));
    if (!RunnerLoadGame("/nonexistent-korvane-dir/data.win", true) || !Runner_ReadHeaderChunks() || !LoadGameData())
        return false;
    if (!GC_GetGlobalObject()) {
        Variable_CreateGlobalObject();
        GC_SetAllocationGeneration(0);
    }
    Script_SetRuntimeHooks({Code_ExecuteChecked, [] { return GC_GetGlobalObject(); }, nullptr});
    g_globalId = Variable_FindOrAddId("g");
    return Script_Prepare();
}

void Loop_bytecode(benchmark::State& state) {
    CCode* code = Script_GetByIndex(0)->code;
    RValue n;
    RValue_InitReal(&n, kTurns);
    for (auto _ : state) {
        kvl::Value r;
        VM_Execute(code, nullptr, nullptr, kvl::raw::Slot(r), nullptr, 1, &n);
        benchmark::DoNotOptimize(r.AsReal());
    }
}

CodeLinkVarRef v_g{"g", -1};

// function step(a, b) { return a + b; }
KVL_SCRIPT(kvl_Script_step) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    return f.Return(args[0] + args[1]);
}

// function main(n) { var total = 0; for (var i = 0; i < n; i++) { total = step(total, (i * 3) mod 7); global.g = total; } return total; }
KVL_SCRIPT(kvl_Script_main) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value total = 0;
    for (kvl::Value i = 0; i < args[0]; i = i + 1) {
        total = f.Call(kvl_Script_step, total, (i * 3) % 7);
        kvl::Global(v_g) = total;
    }
    return f.Return(total);
}

void Loop_compiled(benchmark::State& state) {
    v_g.id = g_globalId;
    kvl::Value n = kTurns;
    RValue* args[] = {kvl::raw::Slot(n)};
    for (auto _ : state) {
        kvl::Value r;
        kvl_Script_main(nullptr, nullptr, kvl::raw::Slot(r), 1, args);
        benchmark::DoNotOptimize(r.AsReal());
    }
}

#ifdef KORVANE_HAVE_LUA
const char* kLua = R"(
local function step(a, b) return a + b end
function main(n)
  local total = 0
  local i = 0
  while i < n do
    total = step(total, (i * 3) % 7)
    g = total
    i = i + 1
  end
  return total
end
)";

void Loop_lua(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_dostring(L, kLua) != LUA_OK) {
        state.SkipWithError("the Lua loop does not load");
        lua_close(L);
        return;
    }
    for (auto _ : state) {
        lua_getglobal(L, "main");
        lua_pushnumber(L, kTurns);
        lua_call(L, 1, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    lua_close(L);
}
BENCHMARK(Loop_lua)->Unit(benchmark::kMicrosecond);
#endif

BENCHMARK(Loop_bytecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(Loop_compiled)->Unit(benchmark::kMicrosecond);

// The usual table, then the interpreter's time over each reference's.
class CLoopReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double bytecode = times_["Loop_bytecode"];
        std::printf("\nratio_vs_reference (interpreter time / reference time, %d turns):\n", kTurns);
        for (const char* ref : {"Loop_compiled", "Loop_lua"})
            if (times_[ref] > 0) {
                std::printf("  vs %-16s %8.2f\n", ref + 5, bytecode / times_[ref]);
                BenchRow(std::string("vm loop (a call and a global store per turn): bytecode / ") +
                             (ref[5] == 'l' ? "Lua 5.4" : "kvl"),
                         BenchTime(bytecode * 1e3), (ref[5] == 'l' ? "Lua 5.4 " : "kvl ") + BenchTime(times_[ref] * 1e3),
                         bytecode / times_[ref], "-");
            }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    Thread_SetMainThread();
    Timing_Init();
    MemoryManager_Init();
    if (!LoadProgram()) {
        std::fprintf(stderr, "the program does not load: %s\n", Wad_LastError());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    CLoopReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
