// Array element reads, writes and appends through the array API against a
// std::vector<double> doing the same work: each figure is printed as a ratio
// to its reference measured in the same run.
#include <benchmark/benchmark.h>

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

// Building an array of n numbers from empty, one append at a time, and freeing it.
void Append_value(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        RValue a{};
        a.arr = Array_New();
        a.kind = KIND_ARRAY;
        for (int i = 0; i < n; ++i) {
            const RValue x = Number(i);
            RValue_ArrayPush(&a, &x);
        }
        benchmark::DoNotOptimize(a.arr->elements);
        ArrayRecord_Release(a.arr);
        GC_Collect(0);  // the collector frees the array, as it would in a frame
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void Append_reference(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        std::vector<double> a;
        for (int i = 0; i < n; ++i) a.push_back(i);
        benchmark::DoNotOptimize(a.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Filling an array from empty the way scripts write `a[i] = i` in a loop, and freeing it.
void Fill_value(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        RValue a{};
        a.kind = KIND_UNDEFINED;
        for (int i = 0; i < n; ++i) {
            RValue* slot = Array_GetElementForWrite(&a, i);
            const RValue x = Number(i);
            RValue_Assign(slot, &x);
        }
        benchmark::DoNotOptimize(a.arr->elements);
        ArrayRecord_Release(a.arr);
        GC_Collect(0);  // the collector frees the array, as it would in a frame
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void Fill_reference(benchmark::State& state) { Append_reference(state); }

BENCHMARK(Read_value)->Arg(1024);
BENCHMARK(Read_reference)->Arg(1024);
BENCHMARK(Write_value)->Arg(1024);
BENCHMARK(Write_reference)->Arg(1024);
BENCHMARK(WriteCompiled_value)->Arg(1024);
BENCHMARK(WriteCompiled_reference)->Arg(1024);
BENCHMARK(Append_value)->Arg(64)->Arg(1024)->Arg(4096);
BENCHMARK(Append_reference)->Arg(64)->Arg(1024)->Arg(4096);
BENCHMARK(Fill_value)->Arg(64)->Arg(1024)->Arg(4096);
BENCHMARK(Fill_reference)->Arg(64)->Arg(1024)->Arg(4096);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_value", "_reference", "array API time / std::vector<double> time");
    reporter.Goal("Append", "<= 3");
    RunRatioBenchmarks(argc, argv, reporter);
    return 0;
}
