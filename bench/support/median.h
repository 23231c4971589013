// Times of single runs, and the median that stands for them all: this
// machine's load comes and goes, so a median of runs taken in turn is steadier
// than a mean.
#pragma once
#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

inline double BenchMedian(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Nanoseconds one call of `f` takes.
template <class F>
double BenchNanos(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// The values of a benchmark's repetitions (scripts/bench.sh runs each
// program's cases three times and more) under each name, and their median:
// what stands for the name in a row.
class BenchSamples {
public:
    // Records v under name; the median of everything recorded under it.
    double Add(const std::string& name, double v) {
        std::vector<double>& s = samples_[name];
        s.push_back(v);
        return BenchMedian(s);
    }
    size_t Count(const std::string& name) const {
        const auto it = samples_.find(name);
        return it == samples_.end() ? 0 : it->second.size();
    }

private:
    std::map<std::string, std::vector<double>> samples_;
};

// Google Benchmark's own statistics of repetitions, which rows do not take:
// each row takes the median of the repetitions themselves.
inline bool BenchIsOwnStatistic(const std::string& aggregate) {
    return aggregate == "mean" || aggregate == "median" || aggregate == "stddev" || aggregate == "cv";
}
