// array_sort of 100 000 reals through the builtin table, with the built-in
// order and with a comparator function, each against std::sort doing the same
// comparisons on the same data: RValue_Compare for the built-in order, and a
// direct call of the same comparator builtin (its answer read as array_sort
// reads it) for the comparator. Every run sorts a fresh copy of one shuffled
// data set; the copy is not timed. Printed as ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "runner/base/main_thread.h"
#include "runner/builtins/value_functions.h"
#include "runner/code/builtins.h"
#include "runner/code/js_object.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/value_compare.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"
#include "runner/core/variables.h"
#include "runner/run/main_entry.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kCount = 100000;

// What a script comparator does: answer a - b.
void Compare(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_InitReal(&result, args[0].real - args[1].real);
}

struct Runtime {
    Runtime() {
        Runner_InstallHooks();
        GC_Init();
        Variable_InitTables(0, 0, 0);
        StructRuntime_Init();
        ValueFunctions_Register();
        Function_Add("bench_compare", Compare, 2, 0);
        Function_Find("array_sort", &sort);
        Function_Find("bench_compare", &compare);
        // Whole numbers, so that a - b read as a 32-bit integer keeps its sign.
        std::mt19937_64 random(12345);
        std::uniform_int_distribution<int32_t> pick(0, 1000000000);
        for (int i = 0; i < kCount; ++i) {
            RValue v{};
            RValue_InitReal(&v, pick(random));
            data.push_back(v);
        }
        array.arr = Array_New();
        array.kind = KIND_ARRAY;
        for (const RValue& v : data) ArrayRecord_Append(array.arr, &v);
    }
    // The array back to the unsorted data (numbers: raw copies are whole values).
    void Refill() { std::memcpy(static_cast<void*>(array.arr->elements), data.data(), sizeof(RValue) * data.size()); }
    void Sort(RValue by) {
        RValue result{};
        result.kind = KIND_UNDEFINED;
        RValue args[2] = {array, by};
        RValue* pointers[2] = {&args[0], &args[1]};
        Function_CallByIndex(nullptr, nullptr, result, 2, sort, pointers);
    }

    int32_t sort = -1;
    int32_t compare = -1;
    std::vector<RValue> data;
    RValue array{};
};

Runtime& Rt() {
    static Runtime r;
    return r;
}

void Builtin_array_sort(benchmark::State& state) {
    Runtime& r = Rt();
    RValue ascending{};
    RValue_InitBool(&ascending, true);
    for (auto _ : state) {
        state.PauseTiming();
        r.Refill();
        state.ResumeTiming();
        r.Sort(ascending);
    }
    if (r.array.arr->elements[0].real > r.array.arr->elements[kCount - 1].real) state.SkipWithError("not sorted");
}

void Builtin_std_sort(benchmark::State& state) {
    Runtime& r = Rt();
    std::vector<RValue> v;
    const double epsilon = Math_GetEpsilon();
    for (auto _ : state) {
        state.PauseTiming();
        v = r.data;
        state.ResumeTiming();
        std::sort(v.begin(), v.end(),
                  [epsilon](const RValue& a, const RValue& b) { return RValue_Compare(&a, &b, epsilon, false) < 0; });
        benchmark::DoNotOptimize(v.data());
    }
}

void Comparator_array_sort(benchmark::State& state) {
    Runtime& r = Rt();
    RValue by{};
    RValue_InitReal(&by, r.compare);
    for (auto _ : state) {
        state.PauseTiming();
        r.Refill();
        state.ResumeTiming();
        r.Sort(by);
    }
    if (r.array.arr->elements[0].real > r.array.arr->elements[kCount - 1].real) state.SkipWithError("not sorted");
}

void Comparator_std_sort(benchmark::State& state) {
    Runtime& r = Rt();
    std::vector<RValue> v;
    BuiltinFunction compare = Compare;
    benchmark::DoNotOptimize(compare);  // called through a pointer, as a callback is
    for (auto _ : state) {
        state.PauseTiming();
        v = r.data;
        state.ResumeTiming();
        std::sort(v.begin(), v.end(), [compare](const RValue& a, const RValue& b) {
            RValue args[2] = {a, b};
            RValue result{};
            result.kind = KIND_UNDEFINED;
            compare(result, nullptr, nullptr, 2, args);
            return RValue_ToInt32(&result) < 0;
        });
        benchmark::DoNotOptimize(v.data());
    }
}

BENCHMARK(Builtin_array_sort)->Unit(benchmark::kMillisecond);
BENCHMARK(Builtin_std_sort)->Unit(benchmark::kMillisecond);
BENCHMARK(Comparator_array_sort)->Unit(benchmark::kMillisecond);
BENCHMARK(Comparator_std_sort)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Thread_SetMainThread();
    RatioReporter reporter("_array_sort", "_std_sort", "array_sort time / std::sort time, 100 000 reals");
    RunRatioBenchmarks(argc, argv, reporter);
}
