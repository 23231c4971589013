// DLL_Call against a direct call through a function pointer to the same
// export of the same library, in the same run: a typed form of four numbers
// with a number result, and the form of sixteen numbers. Both libraries are
// the extension tests' (tests/ext/libs), bound from the folder they are
// built into. The ratio is DLL_Call's time over the direct call's.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "runner/core/value.h"
#include "runner/ext/dll_call.h"
#include "runner/io/file_sandbox.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kCalls = 100000;

const char* LibraryDir() { return EXT_BENCH_LIBRARY_DIR "/"; }

struct Bound {
    int32_t index = -1;
    void* address = nullptr;
};

Bound Bind(const char* file, const char* name, int32_t argc) {
    LoadSave_SetFolderSources({nullptr, LibraryDir, nullptr});
    std::vector<int32_t> kinds(size_t(argc), 0);
    Bound b;
    b.index = DLL_Define(file, name, false, argc, kinds.data(), false);
    if (b.index >= 0) b.address = DLL_GetFunction(b.index)->address;
    return b;
}

void Args(std::vector<RValue>& args, int n) {
    args.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        args[size_t(i)].kind = KIND_REAL;
        args[size_t(i)].flags = 0;
        args[size_t(i)].real = 0.25 * i;
    }
}

void Four_dll(benchmark::State& state) {
    const Bound b = Bind("libext_typed.so", "ext_typed_11111", 4);
    if (b.index < 0) return state.SkipWithError("the typed library did not bind");
    std::vector<RValue> args;
    Args(args, 4);
    RValue result{};
    for (auto _ : state)
        for (int i = 0; i < kCalls; ++i) {
            DLL_Call(nullptr, nullptr, b.index, 4, args.data(), &result);
            benchmark::DoNotOptimize(result.real);
        }
}
void Four_direct(benchmark::State& state) {
    const Bound b = Bind("libext_typed.so", "ext_typed_11111", 4);
    if (b.index < 0) return state.SkipWithError("the typed library did not bind");
    auto f = reinterpret_cast<double (*)(double, double, double, double)>(b.address);
    benchmark::DoNotOptimize(f);
    double x[4] = {0, 0.25, 0.5, 0.75};
    for (auto _ : state)
        for (int i = 0; i < kCalls; ++i) {
            benchmark::DoNotOptimize(x);
            benchmark::DoNotOptimize(f(x[0], x[1], x[2], x[3]));
        }
}

void Sixteen_dll(benchmark::State& state) {
    const Bound b = Bind("libext_probe.so", "ext_reals16", 16);
    if (b.index < 0) return state.SkipWithError("the probe library did not bind");
    std::vector<RValue> args;
    Args(args, 16);
    RValue result{};
    for (auto _ : state)
        for (int i = 0; i < kCalls; ++i) {
            DLL_Call(nullptr, nullptr, b.index, 16, args.data(), &result);
            benchmark::DoNotOptimize(result.real);
        }
}
void Sixteen_direct(benchmark::State& state) {
    const Bound b = Bind("libext_probe.so", "ext_reals16", 16);
    if (b.index < 0) return state.SkipWithError("the probe library did not bind");
    using F = double (*)(double, double, double, double, double, double, double, double, double, double, double,
                         double, double, double, double, double);
    auto f = reinterpret_cast<F>(b.address);
    benchmark::DoNotOptimize(f);
    double x[16];
    for (int i = 0; i < 16; ++i) x[i] = 0.25 * i;
    for (auto _ : state)
        for (int i = 0; i < kCalls; ++i) {
            benchmark::DoNotOptimize(x);
            benchmark::DoNotOptimize(f(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8], x[9], x[10], x[11], x[12],
                                       x[13], x[14], x[15]));
        }
}

BENCHMARK(Four_dll)->Unit(benchmark::kMillisecond);
BENCHMARK(Four_direct)->Unit(benchmark::kMillisecond);
BENCHMARK(Sixteen_dll)->Unit(benchmark::kMillisecond);
BENCHMARK(Sixteen_direct)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_dll", "_direct", "DLL_Call time / direct call time, 1e5 calls each");
    reporter.Goal("Four", "at most 3");
    reporter.Goal("Sixteen", "at most 3");
    RunRatioBenchmarks(argc, argv, reporter);
    DLL_Reset();
    return 0;
}
