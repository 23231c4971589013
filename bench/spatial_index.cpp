// The instance spatial index against Boost.Geometry's rtree with the same
// algorithm and node sizes (quadratic split, at most 6 and at least 2
// entries), at 1 000 and 20 000 boxes of a room-sized area:
// - insert: a whole population into an empty tree;
// - remove: a population out of a full tree;
// - move: remove under the old box and insert under one moved a few pixels
//   (what a moving instance costs the index each frame);
// - query: 1 000 box queries of instance size.
// The query results of the two trees are compared before timing; a mismatch
// ends the program. Prints our time / Boost's time per row.
#include <benchmark/benchmark.h>

// Boost 1.74 notes its own deprecated headers that geometry still includes.
#define BOOST_ALLOW_DEPRECATED_HEADERS
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "runner/world/rtree.h"
#include "support/ratio_reporter.h"

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

using BPoint = bg::model::point<float, 2, bg::cs::cartesian>;
using BBox = bg::model::box<BPoint>;
using BValue = std::pair<BBox, intptr_t>;
using BTree = bgi::rtree<BValue, bgi::quadratic<6, 2>>;
using KTree = RTree<intptr_t>;

constexpr int kQueries = 1000;

struct Population {
    std::vector<RTreeRect> boxes, moved, queries;
    explicit Population(int n) {
        std::mt19937 rng(uint32_t(n) * 7u + 1u);
        // About 60 instances per screen of 640 x 480, as a busy room has.
        const float side = std::sqrt(float(n) / 60.0f) * 560.0f;
        std::uniform_real_distribution<float> pos(0, side), size(8, 48), step(-4, 4);
        for (int i = 0; i < n; ++i) {
            const float x = pos(rng), y = pos(rng), w = size(rng), h = size(rng);
            boxes.push_back({x, y, x + w, y + h});
            const float dx = step(rng), dy = step(rng);
            moved.push_back({x + dx, y + dy, x + w + dx, y + h + dy});
        }
        for (int i = 0; i < kQueries; ++i) {
            const float x = pos(rng), y = pos(rng);
            queries.push_back({x, y, x + 32, y + 32});
        }
    }
};

BBox ToBoost(const RTreeRect& r) { return BBox(BPoint(r.minX, r.minY), BPoint(r.maxX, r.maxY)); }

const Population& Pop(int n) {
    static Population small(1000), large(20000);
    return n == 1000 ? small : large;
}

void FillOurs(KTree& t, const std::vector<RTreeRect>& boxes) {
    for (size_t i = 0; i < boxes.size(); ++i) t.Insert(boxes[i], intptr_t(i));
}
void FillBoost(BTree& t, const std::vector<RTreeRect>& boxes) {
    for (size_t i = 0; i < boxes.size(); ++i) t.insert(BValue(ToBoost(boxes[i]), intptr_t(i)));
}

// Both trees must find the same entries for every query.
void CompareResults(int n) {
    const Population& p = Pop(n);
    KTree ours;
    BTree boost;
    FillOurs(ours, p.boxes);
    FillBoost(boost, p.boxes);
    std::vector<intptr_t> a, b;
    std::vector<BValue> found;
    for (const RTreeRect& q : p.queries) {
        a.clear();
        b.clear();
        found.clear();
        ours.Search(q, [&](intptr_t d) {
            a.push_back(d);
            return true;
        });
        boost.query(bgi::intersects(ToBoost(q)), std::back_inserter(found));
        for (const BValue& v : found) b.push_back(v.second);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        if (a != b) {
            std::fprintf(stderr, "spatial index: results differ from Boost's at %d boxes\n", n);
            std::exit(1);
        }
    }
}

void BM_Insert_Ours(benchmark::State& state) {
    const Population& p = Pop(int(state.range(0)));
    for (auto _ : state) {
        KTree t;
        FillOurs(t, p.boxes);
        benchmark::DoNotOptimize(t.Root());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(p.boxes.size()));
}
void BM_Insert_Boost(benchmark::State& state) {
    const Population& p = Pop(int(state.range(0)));
    for (auto _ : state) {
        BTree t;
        FillBoost(t, p.boxes);
        benchmark::DoNotOptimize(t.size());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(p.boxes.size()));
}

// Remove is timed with the refill outside the clock.
void BM_Remove_Ours(benchmark::State& state) {
    const Population& p = Pop(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto t = std::make_unique<KTree>();
        FillOurs(*t, p.boxes);
        state.ResumeTiming();
        for (size_t i = 0; i < p.boxes.size(); ++i) t->Remove(p.boxes[i], intptr_t(i));
        state.PauseTiming();
        t.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(p.boxes.size()));
}
void BM_Remove_Boost(benchmark::State& state) {
    const Population& p = Pop(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto t = std::make_unique<BTree>();
        FillBoost(*t, p.boxes);
        state.ResumeTiming();
        for (size_t i = 0; i < p.boxes.size(); ++i) t->remove(BValue(ToBoost(p.boxes[i]), intptr_t(i)));
        state.PauseTiming();
        t.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(p.boxes.size()));
}

// Every box moves a few pixels and back: two removes and two inserts each.
void BM_Move_Ours(benchmark::State& state) {
    const Population& p = Pop(int(state.range(0)));
    KTree t;
    FillOurs(t, p.boxes);
    for (auto _ : state) {
        for (size_t i = 0; i < p.boxes.size(); ++i) {
            t.Remove(p.boxes[i], intptr_t(i));
            t.Insert(p.moved[i], intptr_t(i));
        }
        for (size_t i = 0; i < p.boxes.size(); ++i) {
            t.Remove(p.moved[i], intptr_t(i));
            t.Insert(p.boxes[i], intptr_t(i));
        }
    }
    state.SetItemsProcessed(state.iterations() * 2 * int64_t(p.boxes.size()));
}
void BM_Move_Boost(benchmark::State& state) {
    const Population& p = Pop(int(state.range(0)));
    BTree t;
    FillBoost(t, p.boxes);
    for (auto _ : state) {
        for (size_t i = 0; i < p.boxes.size(); ++i) {
            t.remove(BValue(ToBoost(p.boxes[i]), intptr_t(i)));
            t.insert(BValue(ToBoost(p.moved[i]), intptr_t(i)));
        }
        for (size_t i = 0; i < p.boxes.size(); ++i) {
            t.remove(BValue(ToBoost(p.moved[i]), intptr_t(i)));
            t.insert(BValue(ToBoost(p.boxes[i]), intptr_t(i)));
        }
    }
    state.SetItemsProcessed(state.iterations() * 2 * int64_t(p.boxes.size()));
}

void BM_Query_Ours(benchmark::State& state) {
    const Population& p = Pop(int(state.range(0)));
    KTree t;
    FillOurs(t, p.boxes);
    for (auto _ : state) {
        intptr_t sum = 0;
        for (const RTreeRect& q : p.queries)
            t.Search(q, [&](intptr_t d) {
                sum += d;
                return true;
            });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
void BM_Query_Boost(benchmark::State& state) {
    const Population& p = Pop(int(state.range(0)));
    BTree t;
    FillBoost(t, p.boxes);
    for (auto _ : state) {
        intptr_t sum = 0;
        for (const RTreeRect& q : p.queries)
            for (auto it = t.qbegin(bgi::intersects(ToBoost(q))); it != t.qend(); ++it) sum += it->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}

#define SIZES Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_Insert_Ours)->SIZES;
BENCHMARK(BM_Insert_Boost)->SIZES;
BENCHMARK(BM_Remove_Ours)->SIZES;
BENCHMARK(BM_Remove_Boost)->SIZES;
BENCHMARK(BM_Move_Ours)->SIZES;
BENCHMARK(BM_Move_Boost)->SIZES;
BENCHMARK(BM_Query_Ours)->SIZES;
BENCHMARK(BM_Query_Boost)->SIZES;

}  // namespace

int main(int argc, char** argv) {
    CompareResults(1000);
    CompareResults(20000);
    RatioReporter reporter("_Ours", "_Boost", "spatial index / Boost.Geometry rtree (quadratic 6-2)");
    return RunRatioBenchmarks(argc, argv, reporter);
}
