// Variable maps against std::unordered_map and a flat array indexed by id
// (the fastest possible lookup, and the memory a sparse id space would cost):
// finding present variables and building a map from empty. After the usual
// table, prints VarMap time / reference time per case.
#include <benchmark/benchmark.h>

#include "support/bench_row.h"
#include "support/median.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "runner/base/memory.h"
#include "runner/core/varmap.h"

namespace {

// Variable ids as a game has them: user variables from 100000, a few hundred
// names in all, each object using a handful of them.
std::vector<int32_t> MakeIds(int n) {
    std::mt19937 rng(static_cast<uint32_t>(n));
    std::vector<int32_t> ids;
    for (int i = 0; i < n; ++i) ids.push_back(100000 + i * 3 + static_cast<int32_t>(rng() % 3));
    std::shuffle(ids.begin(), ids.end(), rng);
    return ids;
}

RValue* CellOf(int32_t id) { return reinterpret_cast<RValue*>(static_cast<uintptr_t>(id) * 16); }

constexpr int kLookups = 1024;

struct VarMapImpl {
    using Map = VarMap;
    static Map* Make(int) { return VarMap_Create(); }
    static void Put(Map* m, int32_t id, RValue* c) { m->Insert(id, c); }
    static RValue* Get(const Map* m, int32_t id) { return m->Find(id); }
    static void Free(Map* m) { VarMap_Free(m); }
};

struct StdImpl {
    using Map = std::unordered_map<int32_t, RValue*>;
    static Map* Make(int) { return new Map(); }
    static void Put(Map* m, int32_t id, RValue* c) { (*m)[id] = c; }
    static RValue* Get(const Map* m, int32_t id) {
        auto it = m->find(id);
        return it == m->end() ? nullptr : it->second;
    }
    static void Free(Map* m) { delete m; }
};

// Indexed by id - 100000, grown as ids arrive.
struct FlatImpl {
    using Map = std::vector<RValue*>;
    static Map* Make(int) { return new Map(); }
    static void Put(Map* m, int32_t id, RValue* c) {
        const size_t i = static_cast<size_t>(id - 100000);
        if (i >= m->size()) m->resize(i + 1, nullptr);
        (*m)[i] = c;
    }
    static RValue* Get(const Map* m, int32_t id) {
        const size_t i = static_cast<size_t>(id - 100000);
        return i < m->size() ? (*m)[i] : nullptr;
    }
    static void Free(Map* m) { delete m; }
};

template <class Impl>
void BM_Find(benchmark::State& state) {
    const std::vector<int32_t> ids = MakeIds(static_cast<int>(state.range(0)));
    auto* map = Impl::Make(static_cast<int>(ids.size()));
    for (int32_t id : ids) Impl::Put(map, id, CellOf(id));
    std::vector<int32_t> order;
    for (int i = 0; i < kLookups; ++i) order.push_back(ids[static_cast<size_t>(i * 7) % ids.size()]);
    for (auto _ : state)
        for (int32_t id : order) benchmark::DoNotOptimize(Impl::Get(map, id));
    state.SetItemsProcessed(state.iterations() * kLookups);
    Impl::Free(map);
}

template <class Impl>
void BM_Insert(benchmark::State& state) {
    const std::vector<int32_t> ids = MakeIds(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto* map = Impl::Make(static_cast<int>(ids.size()));
        for (int32_t id : ids) Impl::Put(map, id, CellOf(id));
        benchmark::DoNotOptimize(map);
        Impl::Free(map);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}

const int kSizes[] = {5, 16, 64, 256};
#define SIZES Arg(5)->Arg(16)->Arg(64)->Arg(256)
BENCHMARK_TEMPLATE(BM_Find, VarMapImpl)->SIZES;
BENCHMARK_TEMPLATE(BM_Find, StdImpl)->SIZES;
BENCHMARK_TEMPLATE(BM_Find, FlatImpl)->SIZES;
BENCHMARK_TEMPLATE(BM_Insert, VarMapImpl)->SIZES;
BENCHMARK_TEMPLATE(BM_Insert, StdImpl)->SIZES;
BENCHMARK_TEMPLATE(BM_Insert, FlatImpl)->SIZES;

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
        std::printf("\nratio_vs_reference (VarMap time / reference time; below 1 is faster)\n");
        std::printf("%-22s", "case");
        for (int n : kSizes) std::printf(" %8d", n);
        std::printf("\n");
        for (const char* op : {"BM_Find", "BM_Insert"}) {
            for (const char* ref : {"StdImpl", "FlatImpl"}) {
                std::printf("%-22s", (std::string(op + 3) + " vs " + (ref[0] == 'S' ? "unordered_map" : "flat")).c_str());
                for (int n : kSizes) {
                    const std::string suffix = ">/" + std::to_string(n);
                    auto v = times_.find(std::string(op) + "<VarMapImpl" + suffix);
                    auto r = times_.find(std::string(op) + "<" + ref + suffix);
                    if (v == times_.end() || r == times_.end() || r->second <= 0) std::printf(" %8s", "-");
                    else std::printf(" %8.3f", v->second / r->second);
                }
                std::printf("\n");
                // A typical object (a handful of variables) and a large one.
                for (int n : {5, 64}) {
                    const std::string suffix = ">/" + std::to_string(n);
                    auto v = times_.find(std::string(op) + "<VarMapImpl" + suffix);
                    auto r = times_.find(std::string(op) + "<" + ref + suffix);
                    if (v != times_.end() && r != times_.end() && r->second > 0)
                        BenchRow(std::string("VarMap ") + (op[3] == 'F' ? "lookup" : "insert") + ", " + std::to_string(n) +
                                     " entries",
                                 BenchTime(v->second),
                                 std::string(ref[0] == 'S' ? "std::unordered_map " : "flat array by id ") +
                                     BenchTime(r->second),
                                 v->second / r->second, "-");
                }
            }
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
