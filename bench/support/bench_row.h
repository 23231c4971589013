// The machine-readable line every benchmark prints for scripts/bench.sh, one
// per row of its table:
//   BENCH_ROW|what|figure|reference|ratio|goal
// figure and reference are texts with their units; ratio is figure over
// reference (how many times the reference's time or size), 0 when there is none.
#pragma once
#include <cstdio>
#include <string>

inline std::string BenchTime(double ns) {
    char b[48];
    if (ns < 1e3)
        std::snprintf(b, sizeof b, "%.1f ns", ns);
    else if (ns < 1e6)
        std::snprintf(b, sizeof b, "%.2f us", ns / 1e3);
    else if (ns < 1e9)
        std::snprintf(b, sizeof b, "%.2f ms", ns / 1e6);
    else
        std::snprintf(b, sizeof b, "%.2f s", ns / 1e9);
    return b;
}

inline std::string BenchText(const char* format, double x) {
    char b[64];
    std::snprintf(b, sizeof b, format, x);
    return b;
}

inline void BenchRow(const std::string& what, const std::string& figure, const std::string& reference, double ratio,
                     const std::string& goal) {
    std::printf("BENCH_ROW|%s|%s|%s|%.2f|%s\n", what.c_str(), figure.c_str(), reference.c_str(), ratio, goal.c_str());
    std::fflush(stdout);
}
