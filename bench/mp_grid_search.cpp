// The motion-planning grid's search: a 512 x 512 grid with 30 % of its cells
// blocked at random, searched from one corner to the other (the flood covers
// most of the open cells), against a textbook breadth-first search over a
// std::vector<int> grid with a std::queue, which also walks back from the
// goal. Cells per second: both count the cells their flood reached.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <queue>
#include <random>
#include <vector>

#include "runner/world/mp_grid.h"
#include "runner/world/path.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kSide = 512;

struct Scene {
    std::vector<int> blocked;  // column-major like the grid, 1 blocked
    int xs = 0, ys = 0, xg = kSide - 1, yg = kSide - 1;
    int64_t reached = 0;  // cells the flood reaches (start included)

    Scene() {
        std::mt19937 rng(5);
        std::bernoulli_distribution block(0.3);
        blocked.resize(size_t(kSide) * kSide);
        for (int& b : blocked) b = block(rng) ? 1 : 0;
        blocked[Index(xs, ys)] = blocked[Index(xg, yg)] = 0;
    }
    static size_t Index(int c, int r) { return size_t(c) * kSide + size_t(r); }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

// Breadth-first search, four neighbours, distances in a vector; then the walk
// back from the goal. Answers the length of the route in cells (0: none) and
// the number of cells the flood reached.
int Reference(const std::vector<int>& blocked, int xs, int ys, int xg, int yg, int64_t* reached) {
    const int n = kSide * kSide;
    std::vector<int> dist(size_t(n), -1);
    std::queue<int> q;
    const int start = xs * kSide + ys, goal = xg * kSide + yg;
    dist[size_t(start)] = 0;
    q.push(start);
    int64_t seen = 1;
    while (!q.empty()) {
        const int b = q.front();
        q.pop();
        if (b == goal) break;
        const int c = b / kSide, r = b % kSide;
        const int next[4][2] = {{c - 1, r}, {c + 1, r}, {c, r - 1}, {c, r + 1}};
        for (const auto& p : next) {
            if (p[0] < 0 || p[0] >= kSide || p[1] < 0 || p[1] >= kSide) continue;
            const int i = p[0] * kSide + p[1];
            if (blocked[size_t(i)] || dist[size_t(i)] >= 0) continue;
            dist[size_t(i)] = dist[size_t(b)] + 1;
            ++seen;
            q.push(i);
        }
    }
    *reached = seen;
    if (dist[size_t(goal)] < 0) return 0;
    int at = goal, steps = 0;
    while (at != start) {
        const int c = at / kSide, r = at % kSide;
        const int next[4][2] = {{c - 1, r}, {c + 1, r}, {c, r - 1}, {c, r + 1}};
        for (const auto& p : next) {
            if (p[0] < 0 || p[0] >= kSide || p[1] < 0 || p[1] >= kSide) continue;
            const int i = p[0] * kSide + p[1];
            if (dist[size_t(i)] == dist[size_t(at)] - 1) {
                at = i;
                break;
            }
        }
        ++steps;
    }
    return steps;
}

void Grid_mp(benchmark::State& state) {
    Scene& s = TheScene();
    const int32_t id = MPGrid_Create(0, 0, kSide, kSide, 1, 1);
    CGrid* g = MPGrid_Find(id);
    for (size_t i = 0; i < s.blocked.size(); ++i) g->cells[i] = s.blocked[i] ? -1 : 0;
    CPath path;
    for (auto _ : state) benchmark::DoNotOptimize(g->FindPath(&path, s.xs, s.ys, s.xg, s.yg, false));
    state.SetItemsProcessed(state.iterations() * s.reached);
    MPGrid_Destroy(id);
}

void Grid_bfs(benchmark::State& state) {
    Scene& s = TheScene();
    int64_t reached = 0;
    for (auto _ : state) benchmark::DoNotOptimize(Reference(s.blocked, s.xs, s.ys, s.xg, s.yg, &reached));
    state.SetItemsProcessed(state.iterations() * s.reached);
}

BENCHMARK(Grid_mp)->Unit(benchmark::kMicrosecond);
BENCHMARK(Grid_bfs)->Unit(benchmark::kMicrosecond);

// Both must find a route of the same length, or the comparison means nothing.
bool SameResults() {
    Scene& s = TheScene();
    const int steps = Reference(s.blocked, s.xs, s.ys, s.xg, s.yg, &s.reached);
    const int32_t id = MPGrid_Create(0, 0, kSide, kSide, 1, 1);
    CGrid* g = MPGrid_Find(id);
    for (size_t i = 0; i < s.blocked.size(); ++i) g->cells[i] = s.blocked[i] ? -1 : 0;
    CPath path;
    const bool found = g->FindPath(&path, s.xs, s.ys, s.xg, s.yg, false);
    MPGrid_Destroy(id);
    // The route: start point, one centre per cell between, goal point.
    if (!found || steps == 0 || path.GetNumber() != steps + 1) {
        std::fprintf(stderr, "the grid (%d, %d points) and the reference (%d steps) differ\n", int(found),
                     int(path.GetNumber()), steps);
        return false;
    }
    std::printf("route of %d cells; %lld of %d cells reached\n", steps, static_cast<long long>(s.reached),
                kSide * kSide);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!SameResults()) return 1;
    RatioReporter reporter("_mp", "_bfs", "grid search, 512 x 512, 30 % blocked / textbook BFS");
    reporter.Goal("Grid", "2");
    return RunRatioBenchmarks(argc, argv, reporter);
}
