// A builtin called from bytecode: a loop that adds through a two-argument
// builtin (`total = add2(i, total)`, 10 000 turns) against the same loop
// adding with the instruction itself. The difference is what the call costs:
// under callgrind, VM_CallBuiltin's inclusive count over the calls made. The
// builtin is a leaf, as the math builtins are.
// Prints call loop / add loop.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "asm.h"
#include "kvl/kvl.h"
#include "kvl/raw.h"
#include "runner/code/builtins.h"
#include "support/bytecode_program.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kTurns = 10000;

// total = 0; i = 0; while (i < n) { total = <add>(i, total); i += 1 } return total
const char* kLoop = R"(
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
    push.v local.total
    push.v local.i
    {ADD}
    pop.v.v local.total
    push.v local.i
    push.d 1
    add.d.v
    pop.v.v local.i
    b loop
done:
    push.v local.total
    ret.v
)";

void Add2(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    result.kind = KIND_REAL;
    result.real = argc >= 2 ? args[0].real + args[1].real : 0.0;
}

std::vector<uint8_t> g_image;

// Scripts 0 (through the builtin) and 1 (the instruction); false when the
// data file does not load.
bool Load() {
    static int loaded = -1;
    if (loaded >= 0) return loaded == 1;
    loaded = 0;
    BenchProgram_InitRuntime();
    Function_Add("bench_add2", Add2, 2, 0);
    Function_MarkLeaf("bench_add2");  // arithmetic only, as the math builtins
    int32_t add2 = -1;
    if (!Function_Find("bench_add2", &add2)) return false;
    const int32_t argument = BuiltinVar_Find("argument");
    CWadWriter w;
    w.AddHeader({});
    std::vector<WadVariable> vars;
    std::vector<WadFunction> funcs;
    std::vector<uint32_t> blobs;
    for (const char* add : {"call {ID} 2", "add.v.v"}) {
        const std::string text = BenchProgram_Substitute(
            BenchProgram_Substitute(kLoop, {{"ADD", add}}),
            {{"A0", std::to_string(argument + 1)}, {"ID", std::to_string(add2)}});
        blobs.push_back(Asm_AddBlob(w, Asm_Assemble(text, Asm_WriterOptions(w)), vars, funcs));
    }
    w.AddCode({{"by_call", blobs[0], 2, 1}, {"by_add", blobs[1], 2, 1}});
    w.AddScripts({{false, "by_call", 0, false}, {false, "by_add", 1, false}});
    if (!BenchProgram_Load(w, vars, funcs, g_image) || !Script_Prepare()) {
        std::fprintf(stderr, "the program does not load: %s\n", Wad_LastError());
        return false;
    }
    loaded = 1;
    return true;
}

void Run(benchmark::State& state, int32_t script) {
    if (!Load()) {
        state.SkipWithError("the program does not load");
        return;
    }
    CCode* code = Script_GetByIndex(script)->code;
    RValue n;
    RValue_InitReal(&n, kTurns);
    const double expected = double(kTurns) * (kTurns - 1) / 2;
    for (auto _ : state) {
        kvl::Value r;
        VM_Execute(code, nullptr, nullptr, kvl::raw::Slot(r), nullptr, 1, &n);
        if (r.AsReal() != expected) {
            state.SkipWithError("the loop's total is wrong");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kTurns);
}

void BuiltinLoop_call(benchmark::State& state) { Run(state, 0); }
void BuiltinLoop_add(benchmark::State& state) { Run(state, 1); }

BENCHMARK(BuiltinLoop_call)->Unit(benchmark::kMicrosecond);
BENCHMARK(BuiltinLoop_add)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_call", "_add", "a builtin call per turn / the add instruction per turn");
    return RunRatioBenchmarks(argc, argv, reporter);
}
