// Random_Next against the standard library's Mersenne Twister, both measured
// in the same loop; "ratio_vs_reference" below 1 means ours is faster.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

#include "runner/base/random.h"
#include "support/ratio_reporter.h"

namespace {

void BM_RandomNext(benchmark::State& state) {
    constexpr int kDraws = 4096;
    using Clock = std::chrono::steady_clock;
    std::mt19937 reference(0);
    Random_SetSeed(0);
    uint32_t sink = 0;
    Clock::duration ours{}, theirs{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kDraws; ++i) sink += Random_Next();
        const auto t1 = Clock::now();
        for (int i = 0; i < kDraws; ++i) sink += uint32_t(reference());
        const auto t2 = Clock::now();
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    benchmark::DoNotOptimize(sink);
    state.counters["ns_per_draw"] =
        benchmark::Counter(std::chrono::duration<double, std::nano>(ours).count() / (double(state.iterations()) * kDraws));
    state.counters["mt19937_ns_per_draw"] = benchmark::Counter(std::chrono::duration<double, std::nano>(theirs).count() /
                                                               (double(state.iterations()) * kDraws));
    state.counters["ratio_vs_reference"] = double(ours.count()) / double(theirs.count() ? theirs.count() : 1);
}
BENCHMARK(BM_RandomNext);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    CounterRowReporter reporter("random draw", "ns_per_draw", "mt19937_ns_per_draw", "std::mt19937",
                                "ratio_vs_reference");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
