// The frame profiler's hot path and its report. With profiling on, a marker's
// push and pop against two raw clock_gettime(CLOCK_MONOTONIC) calls, and
// against the three clock reads it makes; off, a marker site against an
// empty loop; and the report of 10 000 records against formatting its lines
// alone.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/time/timing.h"
#include "runner/code/profiler.h"
#include "support/ratio_reporter.h"

namespace {

// A frame whose markers hang under one stage, as a frame's code runs do: the
// second frame of a run, as the first measures the counter's rate.
void BeginProfiledFrame() {
    Profiler_Init(nullptr, 0, "bench", 6);
    Profiler_SetEnabled(true);
    Profiler_BeginFrame();
    Profiler_EndFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Profiler_BeginFrame();
    Profiler_PushMarker(PROFILER_KIND_STAGE, PROFILE_HANDLE_STEP);
}

// The system's clock through a source of its own: the profiler then reads
// Timing_GetMicros for every marker, as where the counter is not the clock.
int64_t MonotonicMicros(void*) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}
const TimingSource kClockReads{MonotonicMicros, nullptr, nullptr};

void BM_Pair_Profiler(benchmark::State& state) {
    BeginProfiledFrame();
    for (auto _ : state) {
        Profiler_PushMarker(PROFILER_KIND_CODE, 7);
        Profiler_PopMarker();
    }
    Profiler_Free();
}

void BM_Pair_Reference(benchmark::State& state) {
    timespec t;
    for (auto _ : state) {
        clock_gettime(CLOCK_MONOTONIC, &t);
        benchmark::DoNotOptimize(t);
        clock_gettime(CLOCK_MONOTONIC, &t);
        benchmark::DoNotOptimize(t);
    }
}

// The same pair reading the clock itself three times, against the same two
// raw reads: what the counter saves.
void BM_PairClockReads_Profiler(benchmark::State& state) {
    Timing_SetSource(&kClockReads);
    BM_Pair_Profiler(state);
    Timing_SetSource(nullptr);
}
void BM_PairClockReads_Reference(benchmark::State& state) { BM_Pair_Reference(state); }

// The same pair against the three clock reads it makes (two for the push,
// whose bookkeeping time it measures, one for the pop): what it adds to them.
void BM_PairBookkeeping_Profiler(benchmark::State& state) { BM_Pair_Profiler(state); }

void BM_PairBookkeeping_Reference(benchmark::State& state) {
    timespec t;
    for (auto _ : state)
        for (int i = 0; i < 3; ++i) {
            clock_gettime(CLOCK_MONOTONIC, &t);
            benchmark::DoNotOptimize(t);
        }
}

// What every marker site costs while nothing profiles.
void BM_Off_Profiler(benchmark::State& state) {
    Profiler_Init(nullptr, 0, "bench", 6);
    int64_t n = 0;
    for (auto _ : state) {
        const ProfilerScope marker(PROFILER_KIND_CODE, 7);
        benchmark::DoNotOptimize(++n);
    }
    Profiler_Free();
}

void BM_Off_Reference(benchmark::State& state) {
    int64_t n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(++n);
}

constexpr int kRecords = 10000;

void BM_Dump_Profiler(benchmark::State& state) {
    BeginProfiledFrame();
    for (uint32_t i = 0; i < kRecords - 2; ++i) {
        Profiler_PushMarker(PROFILER_KIND_BUILTIN, 1000000 + i);  // no such builtin: "<?>"
        Profiler_PopMarker();
    }
    Profiler_PopMarker();
    Profiler_EndFrame();
    for (auto _ : state) benchmark::DoNotOptimize(Profiler_ReportText());
    Profiler_Free();
}

void BM_Dump_Reference(benchmark::State& state) {
    for (auto _ : state) {
        std::string out;
        char line[1024];
        for (int i = 0; i < kRecords; ++i) {
            const int n = std::snprintf(line, sizeof line, "%-50s %-12.3f %-12.3f %.3f\n", "<?>", i * 0.001, 0.5, 1.0);
            out.append(line, static_cast<size_t>(n));
        }
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(BM_Pair_Profiler);
BENCHMARK(BM_Pair_Reference);
BENCHMARK(BM_PairClockReads_Profiler);
BENCHMARK(BM_PairClockReads_Reference);
BENCHMARK(BM_PairBookkeeping_Profiler);
BENCHMARK(BM_PairBookkeeping_Reference);
BENCHMARK(BM_Off_Profiler);
BENCHMARK(BM_Off_Reference);
BENCHMARK(BM_Dump_Profiler)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dump_Reference)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("Profiler", "Reference", "profiler time / reference time");
    reporter.Goal("BM_Pair", "at most two clock reads + 30 ns");
    reporter.Goal("BM_PairClockReads", "-");
    reporter.Goal("BM_PairBookkeeping", "-");
    reporter.Goal("BM_Off", "within 2 ns of an empty loop");
    reporter.Goal("BM_Dump", "under 50 ms");
    return RunRatioBenchmarks(argc, argv, reporter);
}
