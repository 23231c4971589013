// Shared by the benchmarks: prints Google Benchmark's usual table, then for
// every pair of runs named "<case><subject>..." and "<case><reference>..." the
// subject's time divided by the reference's time, both measured in this run.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/time/timing.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::string subject, std::string reference, std::string label)
        : subject_(std::move(subject)), reference_(std::move(reference)), label_(std::move(label)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nratio_vs_reference (%s):\n", label_.c_str());
        for (const auto& [name, t] : times_) {
            const size_t at = name.find(subject_);
            if (at == std::string::npos) continue;
            std::string ref = name;
            ref.replace(at, subject_.size(), reference_);
            const auto found = times_.find(ref);
            if (found != times_.end() && found->second > 0) {
                const std::string shown = name.substr(0, at) + name.substr(at + subject_.size());
                std::printf("  %-32s %8.2f\n", shown.c_str(), t / found->second);
            }
        }
    }

private:
    std::string subject_, reference_, label_;
    std::map<std::string, double> times_;
};

// Starts the runner's clock and memory manager as the program does, then runs
// every benchmark through the reporter.
inline int RunRatioBenchmarks(int argc, char** argv, RatioReporter& reporter) {
    Thread_SetMainThread();
    Timing_Init();
    MemoryManager_Init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
