// Operators on values against the same work in plain C++: 1e7 real additions,
// int32 additions, real comparisons and string concatenations per iteration,
// each printed as a ratio to its reference measured in the same run.
#include <benchmark/benchmark.h>

#include "support/ratio_reporter.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/time/timing.h"
#include "runner/base/memory.h"
#include "runner/core/refstring.h"
#include "runner/core/value_helpers.h"
#include "runner/core/value_ops.h"

namespace {

constexpr int kOps = 10000000;
constexpr int kN = 1000;  // operands cycle through a block that stays in cache
constexpr int kPasses = kOps / kN;

void RealAdd_value(benchmark::State& state) {
    std::vector<RValue> a(kN), b(kN), r(kN);
    for (int i = 0; i < kN; ++i) RValue_InitReal(&a[i], i * 0.5), RValue_InitReal(&b[i], i * 0.25);
    for (auto _ : state) {
        for (int p = 0; p < kPasses; ++p) {
            for (int i = 0; i < kN; ++i) RValue_Add(&r[i], &a[i], &b[i]);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPasses) * kN);
}

void RealAdd_reference(benchmark::State& state) {
    std::vector<double> a(kN), b(kN), r(kN);
    for (int i = 0; i < kN; ++i) a[i] = i * 0.5, b[i] = i * 0.25;
    for (auto _ : state) {
        for (int p = 0; p < kPasses; ++p) {
            for (int i = 0; i < kN; ++i) r[i] = a[i] + b[i];
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPasses) * kN);
}

void IntAdd_value(benchmark::State& state) {
    std::vector<RValue> a(kN), b(kN), r(kN);
    for (int i = 0; i < kN; ++i) RValue_InitInt32(&a[i], i * 3), RValue_InitInt32(&b[i], i - 500);
    for (auto _ : state) {
        for (int p = 0; p < kPasses; ++p) {
            for (int i = 0; i < kN; ++i) RValue_Add(&r[i], &a[i], &b[i]);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPasses) * kN);
}

void IntAdd_reference(benchmark::State& state) {
    std::vector<int32_t> a(kN), b(kN), r(kN);
    for (int i = 0; i < kN; ++i) a[i] = i * 3, b[i] = i - 500;
    for (auto _ : state) {
        for (int p = 0; p < kPasses; ++p) {
            for (int i = 0; i < kN; ++i) r[i] = a[i] + b[i];
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPasses) * kN);
}

// a < b within the comparison epsilon, counting the answers.
void Compare_value(benchmark::State& state) {
    std::vector<RValue> a(kN), b(kN);
    for (int i = 0; i < kN; ++i) RValue_InitReal(&a[i], (i * 37) % 101), RValue_InitReal(&b[i], (i * 53) % 97);
    for (auto _ : state) {
        int64_t count = 0;
        for (int p = 0; p < kPasses; ++p) {
            for (int i = 0; i < kN; ++i) count += RValue_Less(&a[i], &b[i]);
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPasses) * kN);
}

void Compare_reference(benchmark::State& state) {
    std::vector<double> a(kN), b(kN);
    for (int i = 0; i < kN; ++i) a[i] = (i * 37) % 101, b[i] = (i * 53) % 97;
    for (auto _ : state) {
        int64_t count = 0;
        for (int p = 0; p < kPasses; ++p) {
            for (int i = 0; i < kN; ++i) count += a[i] < b[i];
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPasses) * kN);
}

const char* const kLeft[] = {"The quick brown fox ", "a", "ab"};
const char* const kRight[] = {"jumps over the lazy dog", "bcdefgh", ""};

void Concat_value(benchmark::State& state) {
    RValue a[3], b[3], r;
    for (int i = 0; i < 3; ++i) RValue_NewStringRef(&a[i], kLeft[i]), RValue_NewStringRef(&b[i], kRight[i]);
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            RValue_Add(&r, &a[i % 3], &b[i % 3]);
            benchmark::DoNotOptimize(r.str);
            RValue_Release(&r);
        }
    }
    for (int i = 0; i < 3; ++i) RValue_Release(&a[i]), RValue_Release(&b[i]);
    state.SetItemsProcessed(state.iterations() * int64_t(kOps));
}

void Concat_reference(benchmark::State& state) {
    const std::string a[3] = {kLeft[0], kLeft[1], kLeft[2]}, b[3] = {kRight[0], kRight[1], kRight[2]};
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            std::string r = a[i % 3] + b[i % 3];
            benchmark::DoNotOptimize(r.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kOps));
}

BENCHMARK(RealAdd_value)->Unit(benchmark::kMillisecond);
BENCHMARK(RealAdd_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(IntAdd_value)->Unit(benchmark::kMillisecond);
BENCHMARK(IntAdd_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(Compare_value)->Unit(benchmark::kMillisecond);
BENCHMARK(Compare_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(Concat_value)->Unit(benchmark::kMillisecond);
BENCHMARK(Concat_reference)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_value", "_reference", "operator time / raw C++ time, 1e7 operations each");
    RunRatioBenchmarks(argc, argv, reporter);
    return 0;
}
