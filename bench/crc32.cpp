// Crc32_Update against zlib's crc32 over the same buffers. After the usual
// table, one line per size gives our time divided by zlib's from this run.
#include <benchmark/benchmark.h>

#include "support/bench_row.h"
#include "support/median.h"
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "runner/base/support.h"
#include "support/random_bytes.h"

namespace {

void BM_Crc32_Update(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    const unsigned char* p = RandomMegabyte().data();
    for (auto _ : state) benchmark::DoNotOptimize(Crc32_Update(p, n));
    state.SetBytesProcessed(state.iterations() * n);
}

void BM_zlib_crc32(benchmark::State& state) {
    const auto n = static_cast<uInt>(state.range(0));
    const unsigned char* p = RandomMegabyte().data();
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0L, p, n));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}

BENCHMARK(BM_Crc32_Update)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_zlib_crc32)->Arg(64)->Arg(4096)->Arg(1 << 20);

// Keeps the per-iteration time of every run, keyed by "function/size".
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) {
                const std::string& size = run.run_name.args;
                if (std::find(order.begin(), order.end(), size) == order.end()) order.push_back(size);
                times[run.run_name.function_name][size] =
                    samples_.Add(run.run_name.function_name + "/" + size, run.GetAdjustedRealTime());
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::map<std::string, double>> times;
    std::vector<std::string> order;  // sizes in the order they ran

private:
    BenchSamples samples_;  // the repetitions; times holds their medians
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& ours = reporter.times["BM_Crc32_Update"];
    const auto& zlib = reporter.times["BM_zlib_crc32"];
    for (const std::string& size : reporter.order) {
        const auto mine = ours.find(size);
        const auto ref = zlib.find(size);
        if (mine == ours.end() || ref == zlib.end() || ref->second <= 0) continue;
        std::printf("crc32 %8s bytes: ratio_vs_zlib %.2f (time ours / time zlib)\n", size.c_str(),
                    mine->second / ref->second);
        BenchRow("crc32 of " + size + " bytes", BenchTime(mine->second), "zlib crc32 " + BenchTime(ref->second),
                 mine->second / ref->second, "-");
    }
    benchmark::Shutdown();
    return 0;
}
