// json_parse and json_stringify of a 1 MB document against json-c's own parse
// and print of the same text, measured in the same run. The subject does the
// library's work and the conversion to and from script values; the ratio is
// the cost of that conversion.
#include <json-c/json.h>

#include <cstdio>
#include <string>

#include "runner/code/global_vars.h"
#include "runner/code/js_object.h"
#include "runner/core/gc.h"
#include "runner/core/value_helpers.h"
#include "runner/core/variables.h"
#include "runner/io/json.h"
#include "support/ratio_reporter.h"

namespace {

// About 1 MB of records as a save file holds them: objects of numbers,
// strings, booleans and a small array.
const std::string& Document() {
    static const std::string text = [] {
        std::string t = "[";
        for (int i = 0; t.size() < (1u << 20); ++i) {
            if (i) t += ',';
            char record[256];
            std::snprintf(record, sizeof record,
                          "{\"id\":%d,\"name\":\"item %d\",\"x\":%d.25,\"y\":-%d.5,\"alive\":%s,\"tags\":[1,2,\"t%d\"]}",
                          i, i, i, i, i % 2 ? "true" : "false", i % 7);
            t += record;
        }
        return t + "]";
    }();
    return text;
}

// One runtime for the whole program, made on first use.
void EnsureRuntime() {
    static const bool made = [] {
        GC_Init();
        Variable_InitTables(0, 0, 0);
        StructRuntime_Init();
        // The object container keeps the shared struct prototype through collections.
        Variable_CreateGlobalObject();
        GC_SetAllocationGeneration(0);
        return true;
    }();
    (void)made;
}

void BM_Parse_runtime(benchmark::State& state) {
    EnsureRuntime();
    for (auto _ : state) {
        RValue v;
        Json_ParseText(&v, Document().c_str());
        RValue_Release(&v);
        GC_CollectFull();
    }
}

void BM_Parse_jsonc(benchmark::State& state) {
    for (auto _ : state) {
        json_object* o = json_tokener_parse(Document().c_str());
        benchmark::DoNotOptimize(o);
        json_object_put(o);
    }
}

void BM_Stringify_runtime(benchmark::State& state) {
    EnsureRuntime();
    RValue v;
    Json_ParseText(&v, Document().c_str());
    GC_PushRoot(v.arr->holder);
    for (auto _ : state) benchmark::DoNotOptimize(Json_Stringify(&v, false));
    GC_PopRoots(1);
    RValue_Release(&v);
}

// The same tree built by json-c from doubles (as the conversion builds it), printed.
void BM_Stringify_jsonc(benchmark::State& state) {
    json_object* parsed = json_tokener_parse(Document().c_str());
    for (auto _ : state) benchmark::DoNotOptimize(std::string(json_object_to_json_string_ext(parsed, JSON_C_TO_STRING_PLAIN)));
    json_object_put(parsed);
}

BENCHMARK(BM_Parse_runtime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_jsonc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stringify_runtime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stringify_jsonc)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Thread_SetMainThread();
    RatioReporter reporter("_runtime", "_jsonc", "conversion time / json-c's own parse or print, 1 MB document");
    reporter.Goal("BM_Parse", "2");
    reporter.Goal("BM_Stringify", "2");
    return RunRatioBenchmarks(argc, argv, reporter);
}
