// Array element reads, writes and appends through the array API against a
// std::vector<double> doing the same work: each figure is printed as a ratio
// to its reference measured in the same run.
#include <benchmark/benchmark.h>

#include "support/pair_timing.h"
#include "support/ratio_reporter.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/time/timing.h"
#include "runner/base/memory.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/value.h"

namespace {

RValue Number(double x) {
    RValue v{};
    v.real = x;
    v.kind = KIND_REAL;
    return v;
}

RValue MakeArray(int n) {
    RValue v{};
    v.kind = KIND_UNDEFINED;
    for (int i = 0; i < n; ++i) {
        RValue x = Number(i * 0.5);
        Array_SetElement(&v, &x, nullptr, i);
    }
    return v;
}

void Read_value(benchmark::State& state) {
    const int n = int(state.range(0));
    RValue a = MakeArray(n);
    RValue r = Number(0);
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            Array_GetElement(&r, &a, nullptr, (i * 7) & (n - 1), false, false);
            sum += r.real;
        }
        benchmark::DoNotOptimize(sum);
    }
    ArrayRecord_Release(a.arr);
    state.SetItemsProcessed(state.iterations() * n);
}

void Read_reference(benchmark::State& state) {
    const int n = int(state.range(0));
    std::vector<double> a(n);
    for (int i = 0; i < n; ++i) a[i] = i * 0.5;
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(sum += a.at((i * 7) & (n - 1)));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The store path of the interpreter and builtins.
void Write_value(benchmark::State& state) {
    const int n = int(state.range(0));
    RValue a = MakeArray(n);
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            RValue x = Number(i);
            Array_SetElement(&a, &x, nullptr, (i * 7) & (n - 1));
        }
        benchmark::ClobberMemory();
    }
    ArrayRecord_Release(a.arr);
    state.SetItemsProcessed(state.iterations() * n);
}

void Write_reference(benchmark::State& state) {
    const int n = int(state.range(0));
    std::vector<double> a(n);
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) a.at((i * 7) & (n - 1)) = i;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The write path of compiled code: the slot, then a plain store into it.
void WriteCompiled_value(benchmark::State& state) {
    const int n = int(state.range(0));
    RValue a = MakeArray(n);
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            RValue* slot = Array_GetElementForWrite(&a, (i * 7) & (n - 1));
            const RValue x = Number(i);
            RValue_Assign(slot, &x);
        }
        benchmark::ClobberMemory();
    }
    ArrayRecord_Release(a.arr);
    state.SetItemsProcessed(state.iterations() * n);
}

void WriteCompiled_reference(benchmark::State& state) { Write_reference(state); }

// Appends and fills, whose goal is a ratio, run against their reference in
// interleaved pairs (support/pair_timing.h): timed in benchmarks of their
// own, the two met the machine's load at different moments (the same build
// gave 2.2 and 8.3 for Append/1024 within minutes at a load of 20). A timed
// call builds 4096 / n arrays, so that the clock's own cost stays small, and
// ends with one step of the collector, which frees them.
std::map<std::string, PairSamples>& Rows() {
    static std::map<std::string, PairSamples> rows;
    return rows;
}

constexpr int kElementsACall = 4096;

// Building an array of n numbers from empty, one append at a time, and freeing it.
void AppendArray(int n) {
    RValue a{};
    a.arr = Array_New();
    a.kind = KIND_ARRAY;
    for (int i = 0; i < n; ++i) {
        const RValue x = Number(i);
        RValue_ArrayPush(&a, &x);
    }
    benchmark::DoNotOptimize(a.arr->elements);
    ArrayRecord_Release(a.arr);
}

// Filling an array from empty the way scripts write `a[i] = i` in a loop, and freeing it.
void FillArray(int n) {
    RValue a{};
    a.kind = KIND_UNDEFINED;
    for (int i = 0; i < n; ++i) {
        RValue* slot = Array_GetElementForWrite(&a, i);
        const RValue x = Number(i);
        RValue_Assign(slot, &x);
    }
    benchmark::DoNotOptimize(a.arr->elements);
    ArrayRecord_Release(a.arr);
}

void VectorPushBack(int n) {
    std::vector<double> a;
    for (int i = 0; i < n; ++i) a.push_back(i);
    benchmark::DoNotOptimize(a.data());
}

void BuildPairs(benchmark::State& state, const char* name, void (*build)(int)) {
    const int n = int(state.range(0));
    const int arrays = kElementsACall / n;
    BenchTimePairs(
        state, Rows()[std::string(name) + "/" + std::to_string(n)],
        [&] {
            for (int k = 0; k < arrays; ++k) build(n);
            // The collector frees them, as its step at the end of a frame
            // frees what the frame made (here once per 4096 elements).
            GC_Collect(0);
        },
        [&] {
            for (int k = 0; k < arrays; ++k) VectorPushBack(n);
        });
    state.SetItemsProcessed(state.iterations() * arrays * n);
}

void Append_pairs(benchmark::State& state) { BuildPairs(state, "Append", AppendArray); }
void Fill_pairs(benchmark::State& state) { BuildPairs(state, "Fill", FillArray); }

// RatioReporter's rows, then one row per interleaved pair.
class ArrayReporter : public RatioReporter {
public:
    ArrayReporter() : RatioReporter("_value", "_reference", kLabel) {}
    void Finalize() override {
        RatioReporter::Finalize();
        for (const auto& [row, s] : Rows()) {
            const int n = std::stoi(row.substr(row.find('/') + 1));
            BenchPairRow(std::string(kLabel) + ": " + row, s, "std::vector<double> ",
                         row.starts_with("Append") ? "<= 3" : "-", kElementsACall / n);
        }
    }
    static constexpr const char* kLabel = "array API time / std::vector<double> time";
};

BENCHMARK(Read_value)->Arg(1024);
BENCHMARK(Read_reference)->Arg(1024);
BENCHMARK(Write_value)->Arg(1024);
BENCHMARK(Write_reference)->Arg(1024);
BENCHMARK(WriteCompiled_value)->Arg(1024);
BENCHMARK(WriteCompiled_reference)->Arg(1024);
BENCHMARK(Append_pairs)->Arg(64)->Arg(1024)->Arg(4096)->UseManualTime();
BENCHMARK(Fill_pairs)->Arg(64)->Arg(1024)->Arg(4096)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    ArrayReporter reporter;
    RunRatioBenchmarks(argc, argv, reporter);
    return 0;
}
