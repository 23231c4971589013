// The data-format library's writers on a value tree of about 1 MiB of JSON
// (records of a game's save: numbers, names, a flag and a short list), called
// through their global method values as a script calls them, each timed in
// interleaved pairs against a reference in the same run:
// - PlumeBufferWriteJSON, compact and pretty, against json-c's
//   json_object_to_json_string_ext on the same tree built as json-c objects
//   (building them is not timed; goal: at most 3 x);
// - PlumeBufferWriteBinary against a memcpy of the bytes it wrote (the
//   bandwidth floor; goal: at most 10 x).
// The writers write into one grow buffer sought back to 0 for each call, as
// json-c serialises into the string buffer its object keeps.
#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kvl/kvl.h"
#include "kvl/raw.h"
#include "lib/plume/json_reader.h"
#include "runner/core/gc.h"
#include "runner/core/reftype.h"
#include "runner/io/buffer_table.h"
#include "support/json_records.h"
#include "support/library_bench.h"
#include "support/pair_timing.h"
#include "support/plume_runtime.h"

namespace {

constexpr size_t kMiB = size_t(1) << 20;

std::vector<uint8_t> g_image;
CLinkTableBuilder g_builder;

// The tree Plume's JSON reader makes of the text, and json-c's.
struct Trees {
    kvl::Value plume;
    json_object* jsonc = nullptr;
};

const Trees& TheTrees() {
    static const Trees* trees = [] {
        auto* t = new Trees;
        const std::string text = BenchJsonRecords(kMiB);
        RValue v{};
        v.kind = KIND_UNDEFINED;
        int64_t end = 0;
        PlumeJson_Read(reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()), 0, &v, &end);
        t->plume = kvl::raw::Adopt(v);
        t->jsonc = json_tokener_parse(text.c_str());
        return t;
    }();
    return *trees;
}


// Calls the writer's global method on the buffer, sought to 0 first; false
// when it raised.
bool Write(CodeLinkVarRef& writer, int32_t buffer, std::initializer_list<kvl::Value> rest) {
    Buffer_Get(buffer)->position = 0;
    ZZObjectBase* g = GC_GetGlobalObject();
    RValue scratch{};
    scratch.kind = KIND_UNDEFINED;
    kvl::Frame f(g, g, &scratch);
    RValue ref{};
    RValue_InitRef(&ref, REFTYPE_BUFFER, buffer);
    const kvl::Value b(ref);
    const kvl::Value method = kvl::Global(writer);
    const kvl::Value* r = rest.begin();
    try {
        kvl::TryBlock block;
        if (rest.size() == 2) f.CallMethod(method, b, r[0], r[1]);
        else f.CallMethod(method, b, r[0], r[1], r[2]);
    } catch (const kvl::Exception&) {
        return false;
    }
    return true;
}

void BM_Json(benchmark::State& state) {
    const Trees& trees = TheTrees();
    const bool pretty = state.range(0) != 0;
    const std::string row = std::string("JSON ") + (pretty ? "pretty" : "compact") +
                            " / json-c json_object_to_json_string_ext, 1 MiB";
    BenchPairRows()[row].goal = "3";
    const int32_t buffer = Buffer_Create(int32_t(2 * kMiB), BUFFER_GROW, 1);
    const int flags = pretty ? JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_PRETTY_TAB : JSON_C_TO_STRING_PLAIN;
    bool ok = true;
    size_t written = 0, reference = 0;
    BenchTimePairs(
        state, BenchPairRows()[row].samples,
        [&] {
            ok = Write(plume::v_PlumeBufferWriteJSON, buffer, {trees.plume, kvl::Value(pretty), kvl::Value(false)}) && ok;
            written = Buffer_Get(buffer)->position;
        },
        [&] { reference = std::strlen(json_object_to_json_string_ext(trees.jsonc, flags)); });
    if (!ok) state.SkipWithError("the writer raised an error");
    state.counters["plume_bytes"] = double(written);
    state.counters["jsonc_bytes"] = double(reference);
    Buffer_Free(buffer);
}

void BM_Binary(benchmark::State& state) {
    const Trees& trees = TheTrees();
    const std::string row = "binary / memcpy of its output, 1 MiB tree";
    BenchPairRows()[row].goal = "10";
    const int32_t buffer = Buffer_Create(int32_t(2 * kMiB), BUFFER_GROW, 1);
    bool ok = Write(plume::v_PlumeBufferWriteBinary, buffer, {trees.plume, kvl::Value(false)});
    const IBuffer* b = Buffer_Get(buffer);
    std::vector<uint8_t> output(b->data, b->data + b->position), copy(output.size());
    BenchTimePairs(
        state, BenchPairRows()[row].samples,
        [&] { ok = Write(plume::v_PlumeBufferWriteBinary, buffer, {trees.plume, kvl::Value(false)}) && ok; },
        [&] {
            std::memcpy(copy.data(), output.data(), output.size());
            benchmark::ClobberMemory();
        });
    if (!ok) state.SkipWithError("the writer raised an error");
    state.counters["bytes"] = double(output.size());
    Buffer_Free(buffer);
}

BENCHMARK(BM_Json)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Binary)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

int main(int argc, char** argv) {
    LibraryBench_StartProcess();
    RuntimeState_Reset();
    std::string error;
    if (!PlumeRuntime_Load(&g_image, &g_builder, &error)) {
        std::fprintf(stderr, "bench_plume_writers: %s\n", error.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    PairRowReporter reporter("Plume time / ");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
