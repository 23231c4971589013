// The engine hash map against std::unordered_map (same keys, same allocator),
// integer keys to pointer values: hits, misses and building a map from empty.
// After the usual table, prints HashMap time / unordered_map time per case.
#include <benchmark/benchmark.h>

#include "support/bench_row.h"
#include "support/median.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "runner/base/hashmap.h"

namespace {

struct Keys {
    std::vector<int32_t> present;  // shuffled
    std::vector<int32_t> absent;
};

Keys MakeKeys(int n) {
    std::mt19937 rng(static_cast<uint32_t>(n));
    std::unordered_map<int32_t, bool> seen;
    Keys k;
    while (static_cast<int>(k.present.size()) < n) {
        const int32_t key = static_cast<int32_t>(rng() % 1000000);
        if (seen.emplace(key, true).second) k.present.push_back(key);
    }
    while (static_cast<int>(k.absent.size()) < 1024) {
        const int32_t key = static_cast<int32_t>(rng() % 1000000);
        if (seen.emplace(key, false).second) k.absent.push_back(key);
    }
    return k;
}

void* ValueOf(int32_t key) { return reinterpret_cast<void*>(static_cast<uintptr_t>(key) * 16 + 16); }

// The lookups of one iteration cycle through this many keys.
constexpr int kLookups = 1024;

struct Engine {
    using Map = HashMap<int32_t, void*>;
    static Map* Make() { return new Map(8); }
    static void Put(Map* m, int32_t k, void* v) { m->Insert(k, v); }
    static void* Get(Map* m, int32_t k) {
        void** v = m->Find(k);
        return v ? *v : nullptr;
    }
};

struct Std {
    using Map = std::unordered_map<int32_t, void*>;
    static Map* Make() { return new Map(); }
    static void Put(Map* m, int32_t k, void* v) { (*m)[k] = v; }
    static void* Get(Map* m, int32_t k) {
        auto it = m->find(k);
        return it == m->end() ? nullptr : it->second;
    }
};

template <class Impl>
void BM_FindHit(benchmark::State& state) {
    const Keys keys = MakeKeys(static_cast<int>(state.range(0)));
    auto* map = Impl::Make();
    for (int32_t k : keys.present) Impl::Put(map, k, ValueOf(k));
    std::vector<int32_t> order;
    for (int i = 0; i < kLookups; ++i) order.push_back(keys.present[static_cast<size_t>(i) % keys.present.size()]);
    for (auto _ : state)
        for (int32_t k : order) benchmark::DoNotOptimize(Impl::Get(map, k));
    state.SetItemsProcessed(state.iterations() * kLookups);
    delete map;
}

template <class Impl>
void BM_FindMiss(benchmark::State& state) {
    const Keys keys = MakeKeys(static_cast<int>(state.range(0)));
    auto* map = Impl::Make();
    for (int32_t k : keys.present) Impl::Put(map, k, ValueOf(k));
    for (auto _ : state)
        for (int32_t k : keys.absent) benchmark::DoNotOptimize(Impl::Get(map, k));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.absent.size()));
    delete map;
}

// Builds the map from empty each iteration: growth and allocation included.
template <class Impl>
void BM_Insert(benchmark::State& state) {
    const Keys keys = MakeKeys(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto* map = Impl::Make();
        for (int32_t k : keys.present) Impl::Put(map, k, ValueOf(k));
        benchmark::DoNotOptimize(map);
        delete map;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.present.size()));
}

#define SIZES Arg(4)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)
BENCHMARK_TEMPLATE(BM_FindHit, Engine)->SIZES;
BENCHMARK_TEMPLATE(BM_FindHit, Std)->SIZES;
BENCHMARK_TEMPLATE(BM_FindMiss, Engine)->SIZES;
BENCHMARK_TEMPLATE(BM_FindMiss, Std)->SIZES;
BENCHMARK_TEMPLATE(BM_Insert, Engine)->SIZES;
BENCHMARK_TEMPLATE(BM_Insert, Std)->SIZES;

// Keeps every run's CPU time per iteration and prints the ratios at the end.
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
        std::printf("\nratio_vs_reference (HashMap time / std::unordered_map time; below 1 is faster)\n");
        std::printf("%-10s %8s %8s %8s %8s %8s\n", "case", "4", "16", "64", "256", "1024");
        for (const char* op : {"BM_FindHit", "BM_FindMiss", "BM_Insert"}) {
            std::printf("%-10s", op + 3);
            for (int n : {4, 16, 64, 256, 1024}) {
                const std::string suffix = ">/" + std::to_string(n);
                auto e = times_.find(std::string(op) + "<Engine" + suffix);
                auto s = times_.find(std::string(op) + "<Std" + suffix);
                if (e == times_.end() || s == times_.end() || s->second <= 0)
                    std::printf(" %8s", "-");
                else
                    std::printf(" %8.3f", e->second / s->second);
            }
            std::printf("\n");
        }
        for (const char* op : {"BM_FindHit", "BM_FindMiss", "BM_Insert"}) {
            auto e = times_.find(std::string(op) + "<Engine>/64");
            auto s = times_.find(std::string(op) + "<Std>/64");
            if (e != times_.end() && s != times_.end() && s->second > 0)
                BenchRow(std::string("HashMap ") + (op + 3) + ", 64 entries", BenchTime(e->second),
                         "std::unordered_map " + BenchTime(s->second), e->second / s->second, "-");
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
