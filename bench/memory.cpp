// Memory manager against the C library's malloc/free on the same workload in
// the same iteration: each thread keeps a ring of live blocks and replaces one
// per step. The counter "ratio_vs_malloc" is manager time / malloc time
// (below 1 means the manager is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "runner/base/memory.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kRing = 256;
constexpr int kSteps = 4096;

struct ManagerAlloc {
    static void* Alloc(size_t n) { return MemoryManager_Alloc(n, __FILE__, __LINE__, false); }
    static void Free(void* p) { MemoryManager_Free(p); }
};
struct CAlloc {
    static void* Alloc(size_t n) { return std::malloc(n); }
    static void Free(void* p) { std::free(p); }
};

// Sizes of the small mix: 8..512, weighted toward the smaller classes.
size_t SmallSize(uint32_t i) {
    static constexpr size_t kSizes[] = {8, 16, 24, 32, 40, 64, 72, 100, 128, 200, 256, 300, 512, 16, 48, 8};
    return kSizes[(i * 2654435761u >> 28) & 15];
}

template <class A>
double RunSteps(bool small, void** ring) {
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < kSteps; ++i) {
        const int slot = int((i * 40503u) % kRing);
        A::Free(ring[slot]);
        const size_t n = small ? SmallSize(i) : 16384;
        auto* p = static_cast<char*>(A::Alloc(n));
        p[0] = char(i);  // touch it, as a caller would
        ring[slot] = p;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class A>
void FillRing(bool small, void** ring) {
    for (int i = 0; i < kRing; ++i) ring[i] = A::Alloc(small ? SmallSize(uint32_t(i)) : 16384);
}
template <class A>
void EmptyRing(void** ring) {
    for (int i = 0; i < kRing; ++i) A::Free(ring[i]);
}

void BM_AllocFree(benchmark::State& state) {
    const bool small = state.range(0) == 0;
    void* manager[kRing];
    void* libc[kRing];
    FillRing<ManagerAlloc>(small, manager);
    FillRing<CAlloc>(small, libc);
    double managerTime = 0, libcTime = 0;
    for (auto _ : state) {
        managerTime += RunSteps<ManagerAlloc>(small, manager);
        libcTime += RunSteps<CAlloc>(small, libc);
    }
    EmptyRing<ManagerAlloc>(manager);
    EmptyRing<CAlloc>(libc);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSteps);
    state.counters["manager_ns_per_op"] =
        benchmark::Counter(managerTime * 1e9 / (double(state.iterations()) * kSteps), benchmark::Counter::kAvgThreads);
    state.counters["malloc_ns_per_op"] =
        benchmark::Counter(libcTime * 1e9 / (double(state.iterations()) * kSteps), benchmark::Counter::kAvgThreads);
    state.counters["ratio_vs_malloc"] = benchmark::Counter(managerTime / libcTime, benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_AllocFree)->ArgName("16KiB")->Arg(0)->Arg(1)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    MemoryManager_Init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    CounterRowReporter reporter("memory manager alloc+free", "manager_ns_per_op", "malloc_ns_per_op", "malloc/free",
                                "ratio_vs_malloc");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
