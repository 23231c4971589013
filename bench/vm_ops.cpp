// The interpreter's add and compare handlers on typed stack cells against the
// same operation on plain doubles and ints, printed as a ratio per case.
#include <benchmark/benchmark.h>

#include "support/ratio_reporter.h"

#include <cstring>

#include "runner/vm/vm_ops.h"

namespace {

constexpr int kOps = 1000000;

uint32_t Word(uint32_t op, uint32_t top, uint32_t below, uint32_t low = 0) {
    return (op << 24) | (below << 20) | (top << 16) | low;
}

// Pushes two cells of the type and runs the handler, kOps times.
template <class T>
void RunHandler(benchmark::State& state, VMHandler h, uint32_t word, T left, T right) {
    alignas(16) uint8_t stack[64];
    VMFrame frame;
    std::memset(&frame, 0, sizeof frame);
    frame.codeSize = 1;
    uint8_t* const top = stack + sizeof stack;
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            uint8_t* sp = top - 2 * sizeof(T);
            std::memcpy(sp + sizeof(T), &left, sizeof(T));
            std::memcpy(sp, &right, sizeof(T));
            sp = h(word, sp, nullptr, &frame);
            benchmark::DoNotOptimize(sp);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kOps));
}

template <class T, class F>
void RunPlain(benchmark::State& state, T left, T right, F op) {
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            benchmark::DoNotOptimize(left);
            benchmark::DoNotOptimize(right);
            auto r = op(left, right);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kOps));
}

void RealAdd_handler(benchmark::State& s) { RunHandler<double>(s, DoAdd, Word(0x0C, 0, 0), 1.5, 2.25); }
void RealAdd_reference(benchmark::State& s) { RunPlain<double>(s, 1.5, 2.25, [](double a, double b) { return a + b; }); }
void IntAdd_handler(benchmark::State& s) { RunHandler<int32_t>(s, DoAdd, Word(0x0C, 2, 2), 7, 9); }
void IntAdd_reference(benchmark::State& s) { RunPlain<int32_t>(s, 7, 9, [](int32_t a, int32_t b) { return a + b; }); }
void RealLess_handler(benchmark::State& s) { RunHandler<double>(s, DoSet, Word(0x15, 0, 0, 1 << 8), 1.5, 2.25); }
void RealLess_reference(benchmark::State& s) {
    RunPlain<double>(s, 1.5, 2.25, [](double a, double b) { return a - b < -1e-05; });
}
void IntLess_handler(benchmark::State& s) { RunHandler<int32_t>(s, DoSet, Word(0x15, 2, 2, 1 << 8), 7, 9); }
void IntLess_reference(benchmark::State& s) { RunPlain<int32_t>(s, 7, 9, [](int32_t a, int32_t b) { return a < b; }); }

BENCHMARK(RealAdd_handler)->Unit(benchmark::kMillisecond);
BENCHMARK(RealAdd_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(IntAdd_handler)->Unit(benchmark::kMillisecond);
BENCHMARK(IntAdd_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(RealLess_handler)->Unit(benchmark::kMillisecond);
BENCHMARK(RealLess_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(IntLess_handler)->Unit(benchmark::kMillisecond);
BENCHMARK(IntLess_reference)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_handler", "_reference", "handler time / plain C++ time, 1e6 operations each");
    RunRatioBenchmarks(argc, argv, reporter);
    return 0;
}
