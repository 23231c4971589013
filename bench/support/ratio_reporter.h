// Shared by the benchmarks: prints Google Benchmark's usual table, then for
// every pair of runs named "<case><subject>..." and "<case><reference>..." the
// subject's time divided by the reference's time, both measured in this run,
// and a BENCH_ROW line for each (support/bench_row.h; goals set with Goal).
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/time/timing.h"
#include "bench_row.h"
#include "median.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::string subject, std::string reference, std::string label)
        : subject_(std::move(subject)), reference_(std::move(reference)), label_(std::move(label)) {}

    // The goal shown for the pairs whose name starts with prefix.
    void Goal(std::string prefix, std::string goal) { goals_.emplace_back(std::move(prefix), std::move(goal)); }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && BenchIsOwnStatistic(r.aggregate_name)) continue;
            const std::string name = r.benchmark_name();  // every repetition of a case under one name
            times_[name] = times.Add(name, r.GetAdjustedRealTime());
            nanos_[name] = nanos.Add(name, r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit));
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nratio_vs_reference (%s):\n", label_.c_str());
        struct Pair {
            std::string shown, subject, reference;
        };
        std::vector<Pair> rows;
        for (const auto& [name, t] : times_) {
            const size_t at = name.find(subject_);
            if (at == std::string::npos) continue;
            std::string ref = name;
            ref.replace(at, subject_.size(), reference_);
            const auto found = times_.find(ref);
            if (found != times_.end() && found->second > 0) {
                const std::string shown = name.substr(0, at) + name.substr(at + subject_.size());
                std::printf("  %-32s %8.2f\n", shown.c_str(), t / found->second);
                rows.push_back({shown, name, ref});
            }
        }
        for (const Pair& p : rows) {
            std::string goal = "-";
            for (const auto& [prefix, g] : goals_)
                if (p.shown.compare(0, prefix.size(), prefix) == 0) goal = g;
            BenchRow(label_ + ": " + p.shown, BenchTime(nanos_[p.subject]),
                     ReferenceTitle() + BenchTime(nanos_[p.reference]),
                     times_[p.subject] / times_[p.reference], goal);
        }
    }

private:
    // What the label names after " / " ("std::vector<double>" of "array API time /
    // std::vector<double> time"), to stand before the reference's time.
    std::string ReferenceTitle() const {
        const size_t at = label_.find(" / ");
        if (at == std::string::npos) return "";
        std::string title = label_.substr(at + 3);
        title = title.substr(0, title.find(','));
        const size_t time = title.rfind(" time");
        if (time != std::string::npos && time + 5 == title.size()) title.erase(time);
        return title + " ";
    }

    std::string subject_, reference_, label_;
    std::map<std::string, double> times_, nanos_;  // the medians of the repetitions
    BenchSamples times, nanos;
    std::vector<std::pair<std::string, std::string>> goals_;
};

// Starts the runner's clock and memory manager as the program does, then runs
// every benchmark through the reporter.
inline int RunRatioBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
    Thread_SetMainThread();
    Timing_Init();
    MemoryManager_Init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

// For benchmarks that measure their reference inside each run and report
// counters: prints the usual table, then a BENCH_ROW line per run from the
// counters named (figure and reference in ns, the ratio as it is).
class CounterRowReporter : public benchmark::ConsoleReporter {
public:
    CounterRowReporter(std::string label, std::string figure, std::string reference, std::string referenceTitle,
                       std::string ratio)
        : label_(std::move(label)),
          figure_(std::move(figure)),
          reference_(std::move(reference)),
          referenceTitle_(std::move(referenceTitle)),
          ratio_(std::move(ratio)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            const auto figure = r.counters.find(figure_), ratio = r.counters.find(ratio_);
            const auto reference = r.counters.find(reference_);
            if (figure == r.counters.end() || ratio == r.counters.end()) continue;
            // Repetitions of a case make one row: the medians of their figures.
            const std::string name = r.benchmark_name();
            auto row = std::find_if(rows_.begin(), rows_.end(), [&](const Row& w) { return w.name == name; });
            if (row == rows_.end()) {
                rows_.emplace_back();
                row = rows_.end() - 1;
                row->name = name;
            }
            row->figure.push_back(figure->second);
            if (reference != r.counters.end()) row->reference.push_back(reference->second);
            row->ratio.push_back(ratio->second);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Row& r : rows_) {
            const std::string ref =
                r.reference.empty() ? referenceTitle_ : referenceTitle_ + " " + BenchTime(BenchMedian(r.reference));
            BenchRow(label_ + ": " + r.name, BenchTime(BenchMedian(r.figure)), ref, BenchMedian(r.ratio), "-");
        }
    }

private:
    struct Row {
        std::string name;
        std::vector<double> figure, reference, ratio;
    };
    std::string label_, figure_, reference_, referenceTitle_, ratio_;
    std::vector<Row> rows_;
};

// The counters CounterRowReporter reads: the medians of a run's figure and
// reference samples (ns) under their names, and their quotient as "ratio".
inline void SetMedianRatioCounters(benchmark::State& state, const char* figureName, const std::vector<double>& figure,
                                   const char* referenceName, const std::vector<double>& reference) {
    const double f = BenchMedian(figure), r = BenchMedian(reference);
    state.counters[figureName] = f;
    state.counters[referenceName] = r;
    state.counters["ratio"] = r > 0 ? f / r : 0;
}
