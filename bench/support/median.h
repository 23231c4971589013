// Times of single runs, and the median that stands for them all: this
// machine's load comes and goes, so a median of runs taken in turn is steadier
// than a mean.
#pragma once
#include <algorithm>
#include <chrono>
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
