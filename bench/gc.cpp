// The collector against plain references measured in the same run:
// - mark and sweep of 1e5 and 1e6 reachable structs by a full collection,
//   against a plain full mark-sweep (an explicit stack over the same variable
//   maps, a byte per table slot, one pass over the table);
// - the 99th percentile of slice times while a 1e5-struct graph churns,
//   against the slice budget;
// - a store through the write barrier against the plain store.
// Prints "ratio_vs_reference" lines after the usual table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/time/timing.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"
#include "runner/core/varmap.h"

namespace {

constexpr int32_t kChildA = 100001, kChildB = 100002, kExtra = 100003, kRoot = 100000;

struct Graph {
    ZZObjectBase* global = nullptr;
    std::vector<ZZObjectBase*> nodes;
};

ZZObjectBase* NewStruct() { return Struct_AllocPooled(0, KIND_UNDEFINED, OBJECT_KIND_STRUCT); }

// A binary tree of n structs under a fresh global object.
Graph Build(int32_t n) {
    GC_Init();
    Graph g;
    GC_SetAllocationGeneration(4);
    g.global = NewStruct();
    GC_SetGlobalObjects(g.global, nullptr);
    GC_SetAllocationGeneration(0);
    g.nodes.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        g.nodes.push_back(NewStruct());
        g.nodes.back()->AddReal(kExtra, i);
    }
    for (int32_t i = 0; i < n; ++i) {
        if (2 * i + 1 < n) g.nodes[size_t(i)]->AddObject(kChildA, g.nodes[size_t(2 * i + 1)]);
        if (2 * i + 2 < n) g.nodes[size_t(i)]->AddObject(kChildB, g.nodes[size_t(2 * i + 2)]);
    }
    g.global->AddObject(kRoot, g.nodes[0]);
    return g;
}

void MarkSweep_value(benchmark::State& state) {
    Graph g = Build(int32_t(state.range(0)));
    for (auto _ : state) GC_Collect(4);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    GC_Init();
}

// What any tracing collector must do at least: visit every reachable object
// through its variables (breadth first, as the gray list goes), then look at
// every slot once.
void MarkSweep_reference(benchmark::State& state) {
    Graph g = Build(int32_t(state.range(0)));
    std::vector<uint8_t> marks;
    std::vector<ZZObjectBase*> queue;
    for (auto _ : state) {
        const int32_t capacity = GCObjectTable_Capacity();
        marks.assign(size_t(capacity), 0);
        queue.clear();
        queue.push_back(g.global);
        marks[size_t(g.global->tableIndex)] = 1;
        for (size_t next = 0; next < queue.size(); ++next) {
            if (VarMap* m = queue[next]->varMap) {
                for (int32_t i = 0; i < m->capacity; ++i) {
                    if (!m->entries[i].hash || RValue_GetKind(m->entries[i].cell) != KIND_OBJECT) continue;
                    ZZObjectBase* child = m->entries[i].cell->obj;
                    if (marks[size_t(child->tableIndex)]) continue;
                    marks[size_t(child->tableIndex)] = 1;
                    queue.push_back(child);
                }
            }
        }
        int32_t dead = 0;
        for (int32_t i = 0; i < capacity; ++i) dead += GCObjectTable_Get(i) && !marks[size_t(i)];
        benchmark::DoNotOptimize(dead);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    GC_Init();
}

BENCHMARK(MarkSweep_value)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(MarkSweep_reference)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Frames of a game that keeps 1e5 structs and makes garbage every frame (most of
// it dying young, some stored into the old graph for a while); the
// collector runs one automatic step per frame with the default budget, its
// thread freeing what the sweeps find.
void SliceTime(benchmark::State& state) {
    Graph g = Build(100000);
    GC_SetTargetFrameTime(100);
    GC_StartThread();
    std::mt19937 rng(5);
    std::vector<int64_t> all, marking;
    for (auto _ : state) {
        for (int32_t frame = 0; frame < 3000; ++frame) {
            // Temporaries that die young, and a few stores into the old graph
            // (each replacing the previous one, which becomes garbage).
            ZZObjectBase* temp = NewStruct();
            for (int32_t i = 0; i < 300; ++i) {
                ZZObjectBase* s = NewStruct();
                s->AddObject(kChildA, temp);
                temp = s;
            }
            for (int32_t i = 0; i < 20; ++i) g.nodes[rng() % g.nodes.size()]->AddObject(kExtra, NewStruct());
            GC_Collect(-1);
            const GCDebugInfo d = GC_GetDebugInfo();
            all.push_back(d.lastSliceTime);
            if (d.state == 1) marking.push_back(d.lastSliceTime);
        }
    }
    auto p99 = [](std::vector<int64_t>& v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return double(v[std::min(v.size() - 1, v.size() * 99 / 100)]);
    };
    const double budget = double(GC_GetTargetFrameTime());
    const double pAll = p99(all), pMarking = p99(marking);
    state.counters["budget_us"] = budget;
    state.counters["p99_us"] = pAll;
    state.counters["p99_marking_us"] = pMarking;
    state.counters["ratio_vs_reference"] = pAll / budget;
    state.counters["marking_ratio_vs_reference"] = pMarking / budget;
    std::printf("slices %zu (still marking after %zu): p99 %.0f us, p99 of marking slices %.0f us, budget %.0f us\n",
                all.size(), marking.size(), pAll, pMarking, budget);
    GC_StopThread();
    GC_Init();
}
BENCHMARK(SliceTime)->Iterations(1)->Unit(benchmark::kMillisecond);

// A store of a young object into an old one: the barrier records it.
constexpr int kStores = 1024;

struct BarrierSetup {
    BarrierSetup() {
        GC_Init();
        old = NewStruct();
        old->generation = 3;
        cell = old->AddReal(kExtra, 0);
        for (int i = 0; i < kStores; ++i) young.push_back(NewStruct());
    }
    ~BarrierSetup() { GC_Init(); }
    ZZObjectBase* old;
    RValue* cell;
    std::vector<ZZObjectBase*> young;
};

void Barrier_old_to_young_value(benchmark::State& state) {
    BarrierSetup s;
    for (auto _ : state) {
        for (ZZObjectBase* y : s.young) {
            s.cell->obj = y;
            s.cell->kind = KIND_OBJECT;
            GC_WriteBarrier(s.old, y);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kStores);
}

void Barrier_same_generation_value(benchmark::State& state) {
    BarrierSetup s;
    s.old->generation = 0;
    for (auto _ : state) {
        for (ZZObjectBase* y : s.young) {
            s.cell->obj = y;
            s.cell->kind = KIND_OBJECT;
            GC_WriteBarrier(s.old, y);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kStores);
}

void Barrier_reference(benchmark::State& state) {
    BarrierSetup s;
    for (auto _ : state) {
        for (ZZObjectBase* y : s.young) {
            s.cell->obj = y;
            s.cell->kind = KIND_OBJECT;
            benchmark::DoNotOptimize(s.cell);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kStores);
}

BENCHMARK(Barrier_old_to_young_value);
BENCHMARK(Barrier_same_generation_value);
BENCHMARK(Barrier_reference);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) times_[r.benchmark_name()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nratio_vs_reference (collector time / reference time)\n");
        for (const char* n : {"100000", "1000000"}) {
            auto v = times_.find(std::string("MarkSweep_value/") + n);
            auto r = times_.find(std::string("MarkSweep_reference/") + n);
            if (v != times_.end() && r != times_.end() && r->second > 0)
                std::printf("  full mark and sweep of %-8s structs %6.2f\n", n, v->second / r->second);
        }
        for (const char* c : {"Barrier_old_to_young_value", "Barrier_same_generation_value"}) {
            auto v = times_.find(c);
            auto r = times_.find("Barrier_reference");
            if (v != times_.end() && r != times_.end() && r->second > 0)
                std::printf("  %-34s %6.2f (vs the plain store)\n", c, v->second / r->second);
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
