// Instances leaving and joining the instance lists of a three-deep hierarchy
// (instances of the grandchild sit in four lists: its own and the inherited
// lists of it, its parent and its grandparent). Each run takes N instances
// out in a scrambled order, as destruction does, and adds them back. Against
// four std::list each, erased by a kept iterator. Prints objects / std::list
// per N, and how the cost per instance grows from 5 000 to 20 000 instances
// against the same growth of the reference (1 when removal does not depend
// on how many instances a list holds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <list>
#include <map>
#include <vector>

#include "runner/core/gc.h"
#include "runner/room/room.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"
#include "support/ratio_reporter.h"

namespace {

// A fixed scramble of 0 .. n-1.
std::vector<size_t> Scrambled(size_t n) {
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    uint64_t s = 0x9E3779B97F4A7C15ull;
    for (size_t i = n; i > 1; --i) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        std::swap(order[i - 1], order[(s >> 33) % i]);
    }
    return order;
}

struct World {
    CRoom room;
    std::vector<CInstance*> instances;
    std::vector<size_t> order;
    CObject* leaf = nullptr;

    explicit World(int64_t n) : order(Scrambled(size_t(n))) {
        GC_Init();
        ObjectTable_Create();
        for (int32_t k = 0; k < 3; ++k) {
            auto* o = new CObject();
            o->index = k;
            o->parentIndex = k - 1;
            ObjectTable_Insert(k, o);
        }
        Object_LinkParents();
        leaf = Object_FindByIndex(2);
        for (int64_t i = 0; i < n; ++i) instances.push_back(room.CreateInstance(float(i), 0, 2));
    }
    ~World() {
        room.FreeInstances();
        ObjectTable_Free();
        Instance_ResetAll();
        GC_Init();
    }
};

void Lists_objects(benchmark::State& state) {
    World world(state.range(0));
    for (auto _ : state) {
        for (size_t i : world.order) world.leaf->RemoveInstance(world.instances[i]);
        for (CInstance* i : world.instances) world.leaf->AddInstance(i);
        benchmark::DoNotOptimize(world.leaf->inheritedInstances.count);
    }
    state.counters["ns_per_instance"] = benchmark::Counter(
        double(state.iterations()) * double(state.range(0)), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Lists_stdlist(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    const std::vector<size_t> order = Scrambled(n);
    std::array<std::list<size_t>, 4> lists;
    std::vector<std::array<std::list<size_t>::iterator, 4>> at(n);
    for (size_t i = 0; i < n; ++i)
        for (size_t l = 0; l < 4; ++l) at[i][l] = lists[l].insert(lists[l].end(), i);
    for (auto _ : state) {
        for (size_t i : order)
            for (size_t l = 0; l < 4; ++l) lists[l].erase(at[i][l]);
        for (size_t i = 0; i < n; ++i)
            for (size_t l = 0; l < 4; ++l) at[i][l] = lists[l].insert(lists[l].end(), i);
        benchmark::DoNotOptimize(lists[0].size());
    }
    state.counters["ns_per_instance"] = benchmark::Counter(
        double(state.iterations()) * double(n), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(Lists_objects)->Arg(5000)->Arg(20000);
BENCHMARK(Lists_stdlist)->Arg(5000)->Arg(20000);

// The ratio rows, then the growth of the cost per instance from the smallest
// to the largest N of each form.
class GrowthReporter : public RatioReporter {
public:
    using RatioReporter::RatioReporter;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) perInstance_[r.benchmark_name()] = r.counters.at("ns_per_instance");
        RatioReporter::ReportRuns(runs);
    }
    void Finalize() override {
        RatioReporter::Finalize();
        double growth[2] = {0, 0};
        const char* forms[2] = {"Lists_objects", "Lists_stdlist"};
        for (int f = 0; f < 2; ++f) {
            const std::string small = std::string(forms[f]) + "/5000", large = std::string(forms[f]) + "/20000";
            if (!perInstance_.count(small) || !perInstance_.count(large)) return;
            const double a = perInstance_[small] * 1e9, b = perInstance_[large] * 1e9;
            std::printf("%s: %.1f ns per instance at 5 000, %.1f at 20 000 (x%.2f)\n", forms[f], a, b, b / a);
            growth[f] = b / a;
        }
        // Both forms miss the caches more at 20 000 instances; a removal that
        // searched its lists would grow four times more than the reference.
        BenchRow("instance lists, growth of the cost per instance from 5 000 to 20 000, objects / std::list",
                 BenchText("x%.2f", growth[0]), BenchText("std::list x%.2f", growth[1]), growth[0] / growth[1],
                 "1 (linear)");
    }

private:
    std::map<std::string, double> perInstance_;
};

}  // namespace

int main(int argc, char** argv) {
    GrowthReporter reporter("_objects", "_stdlist", "object instance lists / std::list, remove and add");
    return RunRatioBenchmarks(argc, argv, reporter);
}
