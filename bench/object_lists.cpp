// Instances leaving and joining the instance lists of a three-deep hierarchy
// (instances of the grandchild sit in four lists: its own and the inherited
// lists of it, its parent and its grandparent). Each run takes N instances
// out in a scrambled order, as destruction does, and adds them back. Against
// four std::list each, erased by a kept iterator. Prints objects / std::list
// per N (5 000, 20 000, 80 000), and how the cost per instance grows from
// one N to the next against the same growth of the reference (1 when removal
// does not depend on how many instances a list holds).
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

// The least of five runs: the machine's load only ever adds time.
double Least(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
BENCHMARK(Lists_objects)->Arg(5000)->Arg(20000)->Arg(80000)->Repetitions(5)->ComputeStatistics("least", Least)
    ->ReportAggregatesOnly(true);
BENCHMARK(Lists_stdlist)->Arg(5000)->Arg(20000)->Arg(80000)->Repetitions(5)->ComputeStatistics("least", Least)
    ->ReportAggregatesOnly(true);

// The ratio rows, then the growth of the cost per instance from the smallest
// to the largest N of each form.
class GrowthReporter : public RatioReporter {
public:
    using RatioReporter::RatioReporter;
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> least;
        for (const Run& r : runs)
            if (r.aggregate_name == "least") {
                perInstance_[r.run_name.function_name + "/" + r.run_name.args] = r.counters.at("ns_per_instance");
                least.push_back(r);
            }
        RatioReporter::ReportRuns(least);
    }
    void Finalize() override {
        RatioReporter::Finalize();
        // Both forms miss the caches more as N grows; a removal that searched
        // its lists from the head would grow four times more than the reference.
        const char* steps[][2] = {{"5000", "20000"}, {"20000", "80000"}};
        for (const auto& step : steps) {
            double growth[2] = {0, 0};
            const char* forms[2] = {"Lists_objects/", "Lists_stdlist/"};
            bool found = true;
            for (int f = 0; f < 2; ++f) {
                const std::string small = std::string(forms[f]) + step[0], large = std::string(forms[f]) + step[1];
                if (!perInstance_.count(small) || !perInstance_.count(large)) found = false;
                else growth[f] = perInstance_[large] / perInstance_[small];
            }
            if (!found) continue;
            std::printf("cost per instance from %s to %s: objects x%.2f, std::list x%.2f\n", step[0], step[1],
                        growth[0], growth[1]);
            BenchRow(std::string("instance lists, growth of the cost per instance from ") + step[0] + " to " + step[1] +
                         ", objects / std::list",
                     BenchText("x%.2f", growth[0]), BenchText("std::list x%.2f", growth[1]), growth[0] / growth[1],
                     "1 (linear)");
        }
    }

private:
    std::map<std::string, double> perInstance_;
};

}  // namespace

int main(int argc, char** argv) {
    GrowthReporter reporter("_objects", "_stdlist", "object instance lists / std::list, remove and add");
    return RunRatioBenchmarks(argc, argv, reporter);
}
