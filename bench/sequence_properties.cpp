// A sequence object's property read and written from bytecode: a loop that
// does `k.frame = k.frame + 1` on a keyframe (through its getter and setter)
// 10 000 times, against the same loop on a variable of a plain struct, in the
// same run; and `n.posx = n.posx + 1` on an evaluation node, whose write also
// rebuilds the node's matrix, against the same plain loop. Prints property
// loop / plain-variable loop for each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "asm.h"
#include "kvl/kvl.h"
#include "kvl/raw.h"
#include "runner/sequence/sequence.h"
#include "runner/sequence/sequence_instance.h"
#include "support/bytecode_program.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kTurns = 10000;

// i = 0; while (i < n) { o.frame = o.frame + 1; i += 1 } return o.frame
const char* kLoop = R"(
    push.d 0
    conv.d.v
    pop.v.v local.i
loop:
    push.v local.i
    push.v arg.#{A0}
    set.v.v lt
    bf done
    push.v arg.#{A1}
    push.v target.frame
    push.d 1
    add.d.v
    push.v arg.#{A1}
    pop.v.v target.frame
    push.v local.i
    push.d 1
    add.d.v
    pop.v.v local.i
    b loop
done:
    push.v arg.#{A1}
    push.v target.frame
    ret.v
)";

std::vector<uint8_t> g_image;
KeyframeBase* g_keyframe = nullptr;
TrackEvalNode* g_node = nullptr;
ZZObjectBase* g_plain = nullptr;

bool Load() {
    static int loaded = -1;
    if (loaded >= 0) return loaded == 1;
    loaded = 0;
    BenchProgram_InitRuntime();
    const int32_t argument = BuiltinVar_Find("argument");
    CWadWriter w;
    w.AddHeader({});
    std::vector<WadVariable> vars;
    std::vector<WadFunction> funcs;
    const std::string text = BenchProgram_Substitute(
        kLoop, {{"A0", std::to_string(argument + 1)}, {"A1", std::to_string(argument + 2)}});
    const uint32_t blob = Asm_AddBlob(w, Asm_Assemble(text, Asm_WriterOptions(w)), vars, funcs);
    std::string posx = text;
    for (size_t at; (at = posx.find("target.frame")) != std::string::npos;) posx.replace(at, 12, "target.posx");
    const uint32_t nodeBlob = Asm_AddBlob(w, Asm_Assemble(posx, Asm_WriterOptions(w)), vars, funcs);
    w.AddCode({{"frames", blob, 2, 2}, {"posx", nodeBlob, 2, 2}});
    w.AddScripts({{false, "frames", 0, false}, {false, "posx", 1, false}});
    if (!BenchProgram_Load(w, vars, funcs, g_image) || !Script_Prepare()) {
        std::fprintf(stderr, "the program does not load: %s\n", Wad_LastError());
        return false;
    }
    // Both objects stay alive through the object container.
    g_keyframe = Keyframe_New(ESequenceKey::Real);
    ObjectContainer_Add(g_keyframe);
    g_node = new TrackEvalNode();
    ObjectContainer_Add(g_node);
    JS_NewStruct(&g_plain);
    ObjectContainer_Add(g_plain);
    g_plain->AddRealByName("frame", 0);
    g_plain->AddRealByName("posx", 0);
    loaded = 1;
    return true;
}

// `node`: the posx loop (on the node or the plain struct), else the frame loop.
void Run(benchmark::State& state, bool property, bool node = false) {
    if (!Load()) {
        state.SkipWithError("the program does not load");
        return;
    }
    CCode* code = Script_GetByIndex(node ? 1 : 0)->code;
    RValue args[2];
    RValue_InitReal(&args[0], kTurns);
    ZZObjectBase* subject = node ? static_cast<ZZObjectBase*>(g_node) : static_cast<ZZObjectBase*>(g_keyframe);
    RValue_InitObject(&args[1], property ? subject : g_plain);
    for (auto _ : state) {
        g_keyframe->frame = 0;
        g_node->posx = 0;
        g_plain->AddRealByName("frame", 0);
        g_plain->AddRealByName("posx", 0);
        kvl::Value r;
        VM_Execute(code, nullptr, nullptr, kvl::raw::Slot(r), nullptr, 2, args);
        if (r.AsReal() != kTurns) {
            state.SkipWithError("the loop's count is wrong");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kTurns);
}

void FrameLoop_property(benchmark::State& state) { Run(state, true); }
void FrameLoop_plain(benchmark::State& state) { Run(state, false); }
void NodePosx_property(benchmark::State& state) { Run(state, true, true); }
void NodePosx_plain(benchmark::State& state) { Run(state, false, true); }

BENCHMARK(FrameLoop_property)->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameLoop_plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(NodePosx_property)->Unit(benchmark::kMicrosecond);
BENCHMARK(NodePosx_plain)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_property", "_plain",
                           "a keyframe's \"frame\" or a node's \"posx\" read and written per turn / a plain "
                           "struct variable per turn");
    return RunRatioBenchmarks(argc, argv, reporter);
}
