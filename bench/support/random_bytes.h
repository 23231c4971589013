// One megabyte of fixed pseudo-random bytes, the same in every run, for the
// benchmarks that feed bytes through a routine and its reference.
#pragma once
#include <random>
#include <vector>

inline const std::vector<unsigned char>& RandomMegabyte() {
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> v(1 << 20);
        std::mt19937 rng(42);
        for (auto& b : v) b = static_cast<unsigned char>(rng());
        return v;
    }();
    return data;
}
