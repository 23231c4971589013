// Path following: 1 000 followers look up their position on a path of 10 000
// computed points, against a plain binary search (std::upper_bound) over the
// same cumulative lengths followed by the same interpolation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "runner/world/path.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kPoints = 10000;
constexpr int kFollowers = 1000;

struct Scene {
    CPath path;
    std::vector<float> lengths;    // the reference's copy of the cumulative lengths
    std::vector<float> fractions;  // one per follower, spread over the path in a shuffled order

    Scene() {
        // An open straight path: one computed point per control point, with
        // segments of uneven length so the search cannot guess.
        std::mt19937 rng(21);
        std::uniform_real_distribution<float> step(0.5f, 12.0f);
        std::vector<PathPoint> points;
        float x = 0;
        for (int i = 0; i < kPoints; ++i) {
            x += step(rng);
            points.push_back({x, static_cast<float>(i % 17) * 3.0f, 50.0f + static_cast<float>(i % 100)});
        }
        path.LoadRecord(CPath::KIND_STRAIGHT, false, 0, points.data(), kPoints);
        for (const PathComputedPoint& p : path.Computed()) lengths.push_back(p.length);
        for (int i = 0; i < kFollowers; ++i) fractions.push_back((static_cast<float>(i) + 0.5f) / kFollowers);
        std::shuffle(fractions.begin(), fractions.end(), rng);
    }
};

const Scene& TheScene() {
    static const Scene scene;
    return scene;
}

// What a lookup has to give, written the plain way.
void Reference(const Scene& s, float fraction, float* x, float* y, float* speed) {
    const std::vector<PathComputedPoint>& p = s.path.Computed();
    const float d = s.path.GetLength() * fraction;
    size_t j = static_cast<size_t>(std::upper_bound(s.lengths.begin(), s.lengths.end(), d) - s.lengths.begin());
    j = j == 0 ? 0 : std::min(j - 1, p.size() - 2);
    const float f = (d - p[j].length) / (p[j + 1].length - p[j].length);
    *x = p[j].x + (p[j + 1].x - p[j].x) * f;
    *y = p[j].y + (p[j + 1].y - p[j].y) * f;
    *speed = p[j].speed + (p[j + 1].speed - p[j].speed) * f;
}

// The followers move on between lookups, as they do from frame to frame, so
// that the searches do not repeat one fixed pattern of branches.
float Advance(float fraction) {
    fraction += 0.00037f;
    return fraction >= 1.0f ? fraction - 1.0f : fraction;
}

void PathPosition_path(benchmark::State& state) {
    const Scene& s = TheScene();
    std::vector<float> fractions = s.fractions;
    for (auto _ : state) {
        float sum = 0;
        for (float& fraction : fractions) {
            float x, y, speed;
            s.path.GetPosition(fraction, &x, &y, &speed);
            sum += x + y + speed;
            fraction = Advance(fraction);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kFollowers);
}

void PathPosition_binary(benchmark::State& state) {
    const Scene& s = TheScene();
    std::vector<float> fractions = s.fractions;
    for (auto _ : state) {
        float sum = 0;
        for (float& fraction : fractions) {
            float x, y, speed;
            Reference(s, fraction, &x, &y, &speed);
            sum += x + y + speed;
            fraction = Advance(fraction);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kFollowers);
}

BENCHMARK(PathPosition_path);
BENCHMARK(PathPosition_binary);

// Both must land on the same points, or the comparison means nothing.
bool SameResults() {
    const Scene& s = TheScene();
    for (float fraction : s.fractions) {
        float x, y, speed, rx, ry, rspeed;
        s.path.GetPosition(fraction, &x, &y, &speed);
        Reference(s, fraction, &rx, &ry, &rspeed);
        if (x != rx || y != ry || speed != rspeed) {
            std::fprintf(stderr, "the path and the reference differ at fraction %g\n", static_cast<double>(fraction));
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!SameResults()) return 1;
    RatioReporter reporter("_path", "_binary", "path position, 1 000 followers on 10 000 points / binary search");
    reporter.Goal("PathPosition", "2");
    return RunRatioBenchmarks(argc, argv, reporter);
}
