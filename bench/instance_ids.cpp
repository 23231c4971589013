// Finding an instance by id: the instance-id hash against a
// std::unordered_map<int32_t, CInstance*> holding the same instances, at
// 1k, 10k and 100k instances with consecutive ids (as a game hands them
// out). Lookups cycle through the ids in a shuffled order. Prints hash time /
// unordered_map time per size at the end.
#include <benchmark/benchmark.h>

#include "support/bench_row.h"
#include "support/median.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "runner/base/memory.h"
#include "runner/world/instance.h"

namespace {

constexpr int kLookups = 4096;

struct Population {
    std::vector<std::unique_ptr<CInstance>> instances;
    std::vector<int32_t> order;
    explicit Population(int n) {
        for (int i = 0; i < n; ++i) instances.push_back(std::make_unique<CInstance>(100001 + i));
        std::mt19937 rng{uint32_t(n)};
        for (int i = 0; i < kLookups; ++i) order.push_back(100001 + int32_t(rng() % uint32_t(n)));
    }
};

void BM_IdHash(benchmark::State& state) {
    Population p(int(state.range(0)));
    for (auto& i : p.instances) Instance_AddToIdHash(i.get());
    for (auto _ : state)
        for (int32_t id : p.order) benchmark::DoNotOptimize(Instance_FindById(id));
    state.SetItemsProcessed(state.iterations() * kLookups);
    for (auto& i : p.instances) Instance_RemoveFromIdHash(i.get());
}

void BM_UnorderedMap(benchmark::State& state) {
    Population p(int(state.range(0)));
    std::unordered_map<int32_t, CInstance*> map;
    for (auto& i : p.instances) map.emplace(i->id, i.get());
    for (auto _ : state)
        for (int32_t id : p.order) {
            auto it = map.find(id);
            benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
        }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

#define SIZES Arg(1000)->Arg(10000)->Arg(100000)
BENCHMARK(BM_IdHash)->SIZES;
BENCHMARK(BM_UnorderedMap)->SIZES;

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                times_[r.benchmark_name()] = samples_.Add(r.benchmark_name(), r.GetAdjustedCPUTime());
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nratio_vs_reference (id hash time / std::unordered_map time; below 1 is faster)\n");
        for (int n : {1000, 10000, 100000}) {
            const auto h = times_.find("BM_IdHash/" + std::to_string(n));
            const auto s = times_.find("BM_UnorderedMap/" + std::to_string(n));
            if (h == times_.end() || s == times_.end() || s->second <= 0) continue;
            BenchRow("instance id lookup, " + std::to_string(n) + " instances", BenchTime(h->second / kLookups),
                     "std::unordered_map " + BenchTime(s->second / kLookups), h->second / s->second, "-");
        }
    }

private:
    std::map<std::string, double> times_;  // medians of the repetitions
    BenchSamples samples_;
};

}  // namespace

int main(int argc, char** argv) {
    MemoryManager_Init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
