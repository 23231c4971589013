// Argument readers against reading the payload directly: 1e7 reads per
// iteration of numbers as doubles, numbers as 32-bit integers and checked
// references, each printed as a ratio to its reference measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runner/code/args.h"
#include "runner/core/reftype.h"
#include "runner/core/value_convert.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kReads = 10000000;
constexpr int kN = 1000;  // arguments cycle through a block that stays in cache
constexpr int kPasses = kReads / kN;

std::vector<RValue> Numbers() {
    std::vector<RValue> v(kN);
    for (int i = 0; i < kN; ++i) {
        v[i].real = i * 0.75;
        v[i].flags = 0;
        v[i].kind = KIND_REAL;
    }
    return v;
}

// Each pass writes what it read to an output block, as a builtin hands its
// arguments on.
void Real_reader(benchmark::State& state) {
    const std::vector<RValue> args = Numbers();
    std::vector<double> out(kN);
    for (auto _ : state) {
        for (int p = 0; p < kPasses; ++p) {
            for (int i = 0; i < kN; ++i) out[i] = ZZGR(args.data(), i);
            benchmark::ClobberMemory();
        }
    }
}

void Real_reference(benchmark::State& state) {
    const std::vector<RValue> args = Numbers();
    std::vector<double> out(kN);
    for (auto _ : state) {
        for (int p = 0; p < kPasses; ++p) {
            for (int i = 0; i < kN; ++i) out[i] = args[i].real;
            benchmark::ClobberMemory();
        }
    }
}

void Int32_reader(benchmark::State& state) {
    const std::vector<RValue> args = Numbers();
    std::vector<int32_t> out(kN);
    for (auto _ : state) {
        for (int p = 0; p < kPasses; ++p) {
            for (int i = 0; i < kN; ++i) out[i] = ZZGI32(args.data(), i);
            benchmark::ClobberMemory();
        }
    }
}

void Int32_reference(benchmark::State& state) {
    const std::vector<RValue> args = Numbers();
    std::vector<int32_t> out(kN);
    for (auto _ : state) {
        for (int p = 0; p < kPasses; ++p) {
            for (int i = 0; i < kN; ++i) out[i] = static_cast<int32_t>(args[i].real);
            benchmark::ClobberMemory();
        }
    }
}

std::vector<RValue> References() {
    std::vector<RValue> v(kN);
    for (int i = 0; i < kN; ++i) RValue_InitRef(&v[i], REFTYPE_SPRITE, i % 64);
    return v;
}

void Ref_reader(benchmark::State& state) {
    const std::vector<RValue> args = References();
    std::vector<int> slots(64);
    std::vector<int*> table(64);
    for (int i = 0; i < 64; ++i) table[i] = &slots[i];
    int** t = table.data();
    std::vector<int32_t> out(kN);
    for (auto _ : state) {
        for (int p = 0; p < kPasses; ++p) {
            for (int i = 0; i < kN; ++i) out[i] = ZZGRef(args.data(), i, REFTYPE_SPRITE, 64, t, false, false);
            benchmark::ClobberMemory();
        }
    }
}

void Ref_reference(benchmark::State& state) {
    const std::vector<RValue> args = References();
    std::vector<int> slots(64);
    std::vector<int*> table(64);
    for (int i = 0; i < 64; ++i) table[i] = &slots[i];
    int** t = table.data();
    std::vector<int32_t> out(kN);
    for (auto _ : state) {
        for (int p = 0; p < kPasses; ++p) {
            for (int i = 0; i < kN; ++i) {
                // The least a careful builtin does: type, range and slot tests.
                const RValue& v = args[i];
                const int32_t index = RefValue_Index(v.i64);
                const bool ok = v.kind == KIND_REF && RefValue_Type(v.i64) == REFTYPE_SPRITE && index >= 0 &&
                                index < 64 && t[index];
                out[i] = ok ? index : -1;
            }
            benchmark::ClobberMemory();
        }
    }
}

BENCHMARK(Real_reader)->Unit(benchmark::kMillisecond);
BENCHMARK(Real_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(Int32_reader)->Unit(benchmark::kMillisecond);
BENCHMARK(Int32_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(Ref_reader)->Unit(benchmark::kMillisecond);
BENCHMARK(Ref_reference)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_reader", "_reference", "reader time / direct read time, 1e7 reads each");
    RunRatioBenchmarks(argc, argv, reporter);
    return 0;
}
