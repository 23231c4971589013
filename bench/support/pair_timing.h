// A subject timed against its reference in interleaved pairs within one
// benchmark: each iteration times one call of the reference and one of the
// subject back to back, each on its own with the steady clock, so both see
// the same machine (this VM's speed drifts by a quarter and more from one
// second to the next, which a reference timed in a benchmark of its own
// carries into the ratio). Which of the two goes first alternates. A row's
// ratio is the median of its pairs' ratios, with the reference's own spread
// printed beside it.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bench_row.h"
#include "median.h"

struct PairSamples {
    std::vector<double> subject, reference, ratio;  // ns a call; subject / reference
};

// The p-th fraction of the values, nearest rank.
inline double BenchPercentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(p * double(v.size() - 1) + 0.5)];
}

// Adds a pair to `s` per iteration; the benchmark's own time (UseManualTime)
// is the subject's, divided by `scale` (how many runs of its work a call makes).
// With `alternate` false the reference always goes first.
template <class Subject, class Reference>
void BenchTimePairs(benchmark::State& state, PairSamples& s, Subject&& subject, Reference&& reference,
                    double scale = 1, bool alternate = true) {
    // Once each untimed first: the first touch of fresh memory costs more than a call.
    reference();
    subject();
    bool referenceFirst = true;
    for (auto _ : state) {
        double r, g;
        if (referenceFirst) {
            r = BenchNanos(reference);
            g = BenchNanos(subject);
        } else {
            g = BenchNanos(subject);
            r = BenchNanos(reference);
        }
        referenceFirst = referenceFirst != alternate;
        s.reference.push_back(r);
        s.subject.push_back(g);
        s.ratio.push_back(g / r);
        state.SetIterationTime(g * 1e-9 / scale);
    }
}

// The pairs' row: the subject's median time, the reference's median with
// its 10th to 90th percentile, the median of the pairs' ratios; `scale`
// divides the times (calls of the fills a timed call makes).
inline void BenchPairRow(const std::string& what, const PairSamples& s, const std::string& referenceTitle,
                         const std::string& goal, double scale = 1) {
    const std::string reference = referenceTitle + BenchTime(BenchMedian(s.reference) / scale) + " (p10-p90 " +
                                  BenchTime(BenchPercentile(s.reference, 0.1) / scale) + "-" +
                                  BenchTime(BenchPercentile(s.reference, 0.9) / scale) + ")";
    BenchRow(what, BenchTime(BenchMedian(s.subject) / scale), reference, BenchMedian(s.ratio), goal);
}

// The pairs of a program kept by row name with their goals, for a reporter
// that prints them after Google Benchmark's table (PairRowReporter).
struct PairRowRecord {
    PairSamples samples;
    std::string goal;
};
inline std::map<std::string, PairRowRecord>& BenchPairRows() {
    static std::map<std::string, PairRowRecord> rows;
    return rows;
}

// Prints every kept row that has pairs, its name after `prefix`.
class PairRowReporter : public benchmark::ConsoleReporter {
public:
    explicit PairRowReporter(std::string prefix) : prefix_(std::move(prefix)) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [row, r] : BenchPairRows())
            if (!r.samples.ratio.empty()) BenchPairRow(prefix_ + row, r.samples, "reference ", r.goal);
    }

private:
    std::string prefix_;
};
