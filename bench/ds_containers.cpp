// ds_map get/set/build against std::unordered_map<double, double>, and
// ds_list add/get against std::vector<double>, with the same keys and values;
// a 1000 x 1000 grid swept through the accessors compiled code calls, checked
// and unchecked, against a std::vector of the same cells indexed directly
// (and against plain doubles, to watch), both as a read and a store and as
// the compound form (kvl::Grid(g, x, y) += 1) that updates the cell in place,
// by id, through a cursor held for the sweep and through a row of it taken
// for each row (kvl::GridRow); and
// ds_list_sort of shuffled reals against std::sort of the same doubles.
// Maps are made with a bucket count of the key count rounded up to a power of
// two (what ds_map_create(n) gives a script that sizes its map), and, up to
// 100k keys, with the default 256 buckets, whose chains grow with the count.
#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "kvl/grid.h"
#include "runner/io/ds_functions.h"
#include "runner/io/ds_grid.h"
#include "runner/io/ds_list.h"
#include "runner/io/ds_map.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kLookups = 1024;

struct Keys {
    std::vector<double> present;  // insertion order
    std::vector<double> probes;   // kLookups of them, shuffled
};

Keys MakeKeys(int64_t n) {
    Keys k;
    std::mt19937_64 rng{static_cast<uint64_t>(n)};
    k.present.reserve(size_t(n));
    for (int64_t i = 0; i < n; ++i) k.present.push_back(double(i) * 3.0 + 0.5);
    std::shuffle(k.present.begin(), k.present.end(), rng);
    for (int i = 0; i < kLookups; ++i) k.probes.push_back(k.present[rng() % uint64_t(n)]);
    return k;
}

int32_t Buckets(int64_t n, bool sized) {
    if (!sized) return DS_MAP_DEFAULT_BUCKETS;
    int32_t b = 1;
    while (b < n) b <<= 1;
    return b;
}

RValue Real(double x) {
    RValue v{};
    v.real = x;
    v.kind = KIND_REAL;
    return v;
}

CDS_Map* BuildMap(const Keys& keys, int32_t buckets) {
    auto* map = new CDS_Map(buckets);
    for (double k : keys.present) {
        const RValue key = Real(k), value = Real(k * 2);
        map->Add(&key, &value);
    }
    return map;
}

void BM_MapGet_ds(benchmark::State& state, bool sized) {
    const Keys keys = MakeKeys(state.range(0));
    CDS_Map* map = BuildMap(keys, Buckets(state.range(0), sized));
    for (auto _ : state) {
        for (double k : keys.probes) {
            const RValue key = Real(k);
            benchmark::DoNotOptimize(map->Find(&key));
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
    delete map;
}

void BM_MapGet_std(benchmark::State& state, bool) {
    const Keys keys = MakeKeys(state.range(0));
    std::unordered_map<double, double> map;
    for (double k : keys.present) map[k] = k * 2;
    for (auto _ : state)
        for (double k : keys.probes) benchmark::DoNotOptimize(map.find(k));
    state.SetItemsProcessed(state.iterations() * kLookups);
}

// Overwrites values of present keys.
void BM_MapSet_ds(benchmark::State& state, bool sized) {
    const Keys keys = MakeKeys(state.range(0));
    CDS_Map* map = BuildMap(keys, Buckets(state.range(0), sized));
    double x = 0;
    for (auto _ : state) {
        for (double k : keys.probes) {
            const RValue key = Real(k), value = Real(x += 1);
            map->Set(&key, &value);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
    delete map;
}

void BM_MapSet_std(benchmark::State& state, bool) {
    const Keys keys = MakeKeys(state.range(0));
    std::unordered_map<double, double> map;
    for (double k : keys.present) map[k] = k * 2;
    double x = 0;
    for (auto _ : state)
        for (double k : keys.probes) map[k] = (x += 1);
    benchmark::DoNotOptimize(map);
    state.SetItemsProcessed(state.iterations() * kLookups);
}

// A whole map from empty: node allocation included.
void BM_MapBuild_ds(benchmark::State& state, bool sized) {
    const Keys keys = MakeKeys(state.range(0));
    for (auto _ : state) {
        CDS_Map* map = BuildMap(keys, Buckets(state.range(0), sized));
        benchmark::DoNotOptimize(map);
        delete map;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MapBuild_std(benchmark::State& state, bool) {
    const Keys keys = MakeKeys(state.range(0));
    for (auto _ : state) {
        std::unordered_map<double, double> map;
        for (double k : keys.present) map.emplace(k, k * 2);
        benchmark::DoNotOptimize(map);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ListAdd_ds(benchmark::State& state) {
    const int64_t n = state.range(0);
    for (auto _ : state) {
        CDS_List list;
        for (int64_t i = 0; i < n; ++i) {
            const RValue v = Real(double(i));
            list.Add(&v);
        }
        benchmark::DoNotOptimize(list.items);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_ListAdd_std(benchmark::State& state) {
    const int64_t n = state.range(0);
    for (auto _ : state) {
        std::vector<double> list;
        for (int64_t i = 0; i < n; ++i) list.push_back(double(i));
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_ListGet_ds(benchmark::State& state) {
    const int64_t n = state.range(0);
    CDS_List list;
    for (int64_t i = 0; i < n; ++i) {
        const RValue v = Real(double(i));
        list.Add(&v);
    }
    for (auto _ : state) {
        double sum = 0;
        for (int32_t i = 0; i < list.count; ++i) {
            const RValue* v = list.At(i);
            if (v && v->kind == KIND_REAL) sum += v->real;
        }
        double out = sum;  // sum itself stays in a register
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_ListGet_std(benchmark::State& state) {
    const int64_t n = state.range(0);
    std::vector<double> list;
    for (int64_t i = 0; i < n; ++i) list.push_back(double(i));
    for (auto _ : state) {
        double sum = 0;
        for (size_t i = 0; i < list.size(); ++i) sum += list.at(i);
        double out = sum;
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

constexpr int32_t kGridSide = 1000;

// The sweeps are functions of their own so that callgrind can count them
// alone (--toggle-collect='*Sweep1*'), without the grid's making.
// Every cell read, one added and written back, row by row.
[[gnu::noinline]] void GetSetSweep1(int32_t id, RValue* cell) {
    for (int32_t y = 0; y < kGridSide; ++y)
        for (int32_t x = 0; x < kGridSide; ++x) {
            DsGrid_Get(cell, id, x, y);
            cell->real += 1;
            DsGrid_Set(id, x, y, cell);
        }
}
// The same as compiled code writes grid[# x, y] += 1: one in-place update a cell.
[[gnu::noinline]] void CompoundSweep1(int32_t id) {
    for (int32_t y = 0; y < kGridSide; ++y)
        for (int32_t x = 0; x < kGridSide; ++x) kvl::Grid(id, x, y) += 1;
}
// The same two sweeps through a cursor held for the sweep (kvl::GridCursor),
// as compiled code writes a loop over one grid.
[[gnu::noinline]] void CursorGetSetSweep1(int32_t id, RValue* cell) {
    DsGridCursor grid(id);
    for (int32_t y = 0; y < kGridSide; ++y)
        for (int32_t x = 0; x < kGridSide; ++x) {
            DsGrid_Get(cell, grid, x, y);
            cell->real += 1;
            DsGrid_Set(grid, x, y, cell);
        }
}
[[gnu::noinline]] void CursorCompoundSweep1(int32_t id) {
    kvl::GridCursor grid(id);
    for (int32_t y = 0; y < kGridSide; ++y)
        for (int32_t x = 0; x < kGridSide; ++x) kvl::Grid(grid, x, y) += 1;
}
// The same two sweeps through a row of the cursor taken for each row
// (kvl::GridRow), as compiled code writes a loop along a row.
[[gnu::noinline]] void RowGetSetSweep1(int32_t id, RValue* cell) {
    const DsGridCursor grid(id);
    for (int32_t y = 0; y < kGridSide; ++y) {
        DsGridRow row(grid, y);
        for (int32_t x = 0; x < kGridSide; ++x) {
            DsGrid_Get(cell, row, x);
            cell->real += 1;
            DsGrid_Set(row, x, cell);
        }
    }
}
[[gnu::noinline]] void RowCompoundSweep1(int32_t id) {
    const kvl::GridCursor grid(id);
    for (int32_t y = 0; y < kGridSide; ++y) {
        kvl::GridRow row(grid, y);
        for (int32_t x = 0; x < kGridSide; ++x) kvl::Grid(row, x) += 1;
    }
}
// The cursor's read and store walking down columns (x outer, y inner): every
// access enters another row.
[[gnu::noinline]] void CursorColumnSweep1(int32_t id, RValue* cell) {
    DsGridCursor grid(id);
    for (int32_t x = 0; x < kGridSide; ++x)
        for (int32_t y = 0; y < kGridSide; ++y) {
            DsGrid_Get(cell, grid, x, y);
            cell->real += 1;
            DsGrid_Set(grid, x, y, cell);
        }
}
[[gnu::noinline]] void RawColumnSweep1(std::vector<RValue>& cells) {
    for (int32_t x = 0; x < kGridSide; ++x)
        for (int32_t y = 0; y < kGridSide; ++y) {
            RValue cell = cells[size_t(y) * kGridSide + size_t(x)];
            cell.real += 1;
            cells[size_t(y) * kGridSide + size_t(x)] = cell;
        }
}
// The grid's own cell type in a std::vector, read, changed and written back
// by index without an accessor.
[[gnu::noinline]] void RawSweep1(std::vector<RValue>& cells) {
    for (int32_t y = 0; y < kGridSide; ++y)
        for (int32_t x = 0; x < kGridSide; ++x) {
            RValue cell = cells[size_t(y) * kGridSide + size_t(x)];
            cell.real += 1;
            cells[size_t(y) * kGridSide + size_t(x)] = cell;
        }
}

void GridSweep(benchmark::State& state, bool checked) {
    DsGrid_SetCheckedAccess(checked);
    const int32_t id = DsGrid_CreateIndex(kGridSide, kGridSide);
    RValue cell{};
    for (auto _ : state) GetSetSweep1(id, &cell);
    benchmark::DoNotOptimize(cell);
    state.SetItemsProcessed(state.iterations() * kGridSide * kGridSide);
    DsGrid_Destroy(id);
    DsGrid_SetCheckedAccess(true);
}

void GridCompoundSweep(benchmark::State& state, bool checked) {
    DsGrid_SetCheckedAccess(checked);
    const int32_t id = DsGrid_CreateIndex(kGridSide, kGridSide);
    for (auto _ : state) CompoundSweep1(id);
    RValue cell{};
    DsGrid_Get(&cell, id, kGridSide - 1, kGridSide - 1);
    benchmark::DoNotOptimize(cell);
    state.SetItemsProcessed(state.iterations() * kGridSide * kGridSide);
    DsGrid_Destroy(id);
    DsGrid_SetCheckedAccess(true);
}

void GridCursorSweep(benchmark::State& state, bool checked, bool compound, bool byRow = false) {
    DsGrid_SetCheckedAccess(checked);
    const int32_t id = DsGrid_CreateIndex(kGridSide, kGridSide);
    RValue cell = Real(0);
    for (auto _ : state) {
        if (byRow) {
            if (compound) RowCompoundSweep1(id);
            else RowGetSetSweep1(id, &cell);
        } else if (compound) {
            CursorCompoundSweep1(id);
        } else {
            CursorGetSetSweep1(id, &cell);
        }
    }
    DsGrid_Get(&cell, id, kGridSide - 1, kGridSide - 1);
    if (cell.real != double(state.iterations())) state.SkipWithError("the sweep missed cells");
    state.SetItemsProcessed(state.iterations() * kGridSide * kGridSide);
    DsGrid_Destroy(id);
    DsGrid_SetCheckedAccess(true);
}

// Down columns, against the same walk over the vector.
void BM_GridCursorColumns_ds(benchmark::State& state) {
    const int32_t id = DsGrid_CreateIndex(kGridSide, kGridSide);
    RValue cell = Real(0);
    for (auto _ : state) CursorColumnSweep1(id, &cell);
    DsGrid_Get(&cell, id, kGridSide - 1, kGridSide - 1);
    if (cell.real != double(state.iterations())) state.SkipWithError("the sweep missed cells");
    state.SetItemsProcessed(state.iterations() * kGridSide * kGridSide);
    DsGrid_Destroy(id);
}
void BM_GridCursorColumns_std(benchmark::State& state) {
    std::vector<RValue> cells(size_t(kGridSide) * kGridSide, Real(0));
    for (auto _ : state) {
        RawColumnSweep1(cells);
        benchmark::DoNotOptimize(cells.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kGridSide * kGridSide);
}

void BM_GridChecked_ds(benchmark::State& state) { GridSweep(state, true); }
void BM_GridCursorChecked_ds(benchmark::State& state) { GridCursorSweep(state, true, false); }
void BM_GridCursorUnchecked_ds(benchmark::State& state) { GridCursorSweep(state, false, false); }
void BM_GridCursorCompoundChecked_ds(benchmark::State& state) { GridCursorSweep(state, true, true); }
void BM_GridCursorCompoundUnchecked_ds(benchmark::State& state) { GridCursorSweep(state, false, true); }
void BM_GridRowChecked_ds(benchmark::State& state) { GridCursorSweep(state, true, false, true); }
void BM_GridRowUnchecked_ds(benchmark::State& state) { GridCursorSweep(state, false, false, true); }
void BM_GridRowCompoundChecked_ds(benchmark::State& state) { GridCursorSweep(state, true, true, true); }
void BM_GridRowCompoundUnchecked_ds(benchmark::State& state) { GridCursorSweep(state, false, true, true); }
void BM_GridCompoundChecked_ds(benchmark::State& state) { GridCompoundSweep(state, true); }
void BM_GridCompoundUnchecked_ds(benchmark::State& state) { GridCompoundSweep(state, false); }
void BM_GridUnchecked_ds(benchmark::State& state) { GridSweep(state, false); }

void GridSweepRaw(benchmark::State& state) {
    std::vector<RValue> cells(size_t(kGridSide) * kGridSide, Real(0));
    for (auto _ : state) {
        RawSweep1(cells);
        benchmark::DoNotOptimize(cells.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kGridSide * kGridSide);
}
void BM_GridChecked_std(benchmark::State& state) { GridSweepRaw(state); }
void BM_GridUnchecked_std(benchmark::State& state) { GridSweepRaw(state); }
void BM_GridCompoundChecked_std(benchmark::State& state) { GridSweepRaw(state); }
void BM_GridCompoundUnchecked_std(benchmark::State& state) { GridSweepRaw(state); }
void BM_GridCursorChecked_std(benchmark::State& state) { GridSweepRaw(state); }
void BM_GridCursorUnchecked_std(benchmark::State& state) { GridSweepRaw(state); }
void BM_GridCursorCompoundChecked_std(benchmark::State& state) { GridSweepRaw(state); }
void BM_GridCursorCompoundUnchecked_std(benchmark::State& state) { GridSweepRaw(state); }
void BM_GridRowChecked_std(benchmark::State& state) { GridSweepRaw(state); }
void BM_GridRowUnchecked_std(benchmark::State& state) { GridSweepRaw(state); }
void BM_GridRowCompoundChecked_std(benchmark::State& state) { GridSweepRaw(state); }
void BM_GridRowCompoundUnchecked_std(benchmark::State& state) { GridSweepRaw(state); }

// Against plain doubles, half the bytes, which the compiler sweeps in vector registers.
void BM_GridOnDoubles_ds(benchmark::State& state) { GridSweep(state, false); }
void BM_GridOnDoubles_std(benchmark::State& state) {
    std::vector<double> cells(size_t(kGridSide) * kGridSide);
    for (auto _ : state) {
        for (int32_t y = 0; y < kGridSide; ++y)
            for (int32_t x = 0; x < kGridSide; ++x) cells[size_t(y) * kGridSide + size_t(x)] += 1;
        benchmark::DoNotOptimize(cells.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kGridSide * kGridSide);
}

std::vector<double> Shuffled(int64_t n) {
    std::vector<double> v;
    for (int64_t i = 0; i < n; ++i) v.push_back(double(i) * 0.5);
    std::shuffle(v.begin(), v.end(), std::mt19937_64{7});
    return v;
}

// A fresh list of the shuffled reals each time; only the sort is timed.
void BM_ListSort_ds(benchmark::State& state) {
    const std::vector<double> data = Shuffled(state.range(0));
    CDS_List list;
    for (auto _ : state) {
        state.PauseTiming();
        list.count = 0;
        for (double x : data) {
            const RValue v = Real(x);
            list.Add(&v);
        }
        state.ResumeTiming();
        list.Sort(true);
        benchmark::DoNotOptimize(list.items);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ListSort_std(benchmark::State& state) {
    const std::vector<double> data = Shuffled(state.range(0));
    std::vector<double> v;
    for (auto _ : state) {
        state.PauseTiming();
        v = data;
        state.ResumeTiming();
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

#define MAP_PAIR(name, sized, label)                                                       \
    BENCHMARK_CAPTURE(BM_##name##_ds, label, sized)->Arg(1000)->Arg(100000)->Arg(1000000); \
    BENCHMARK_CAPTURE(BM_##name##_std, label, sized)->Arg(1000)->Arg(100000)->Arg(1000000);
MAP_PAIR(MapGet, true, sized)
MAP_PAIR(MapSet, true, sized)
BENCHMARK_CAPTURE(BM_MapGet_ds, buckets256, false)->Arg(1000)->Arg(100000);
BENCHMARK_CAPTURE(BM_MapGet_std, buckets256, false)->Arg(1000)->Arg(100000);
BENCHMARK_CAPTURE(BM_MapSet_ds, buckets256, false)->Arg(1000)->Arg(100000);
BENCHMARK_CAPTURE(BM_MapSet_std, buckets256, false)->Arg(1000)->Arg(100000);
BENCHMARK_CAPTURE(BM_MapBuild_ds, sized, true)->Arg(1000)->Arg(100000);
BENCHMARK_CAPTURE(BM_MapBuild_std, sized, true)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ListAdd_ds)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ListAdd_std)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ListGet_ds)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ListGet_std)->Arg(1000)->Arg(100000);
BENCHMARK(BM_GridChecked_ds);
BENCHMARK(BM_GridChecked_std);
BENCHMARK(BM_GridUnchecked_ds);
BENCHMARK(BM_GridUnchecked_std);
BENCHMARK(BM_GridCompoundChecked_ds);
BENCHMARK(BM_GridCompoundChecked_std);
BENCHMARK(BM_GridCompoundUnchecked_ds);
BENCHMARK(BM_GridCompoundUnchecked_std);
BENCHMARK(BM_GridCursorChecked_ds);
BENCHMARK(BM_GridCursorChecked_std);
BENCHMARK(BM_GridCursorUnchecked_ds);
BENCHMARK(BM_GridCursorUnchecked_std);
BENCHMARK(BM_GridCursorCompoundChecked_ds);
BENCHMARK(BM_GridCursorCompoundChecked_std);
BENCHMARK(BM_GridCursorCompoundUnchecked_ds);
BENCHMARK(BM_GridCursorCompoundUnchecked_std);
BENCHMARK(BM_GridRowChecked_ds);
BENCHMARK(BM_GridRowChecked_std);
BENCHMARK(BM_GridRowUnchecked_ds);
BENCHMARK(BM_GridRowUnchecked_std);
BENCHMARK(BM_GridRowCompoundChecked_ds);
BENCHMARK(BM_GridRowCompoundChecked_std);
BENCHMARK(BM_GridRowCompoundUnchecked_ds);
BENCHMARK(BM_GridRowCompoundUnchecked_std);
BENCHMARK(BM_GridCursorColumns_ds);
BENCHMARK(BM_GridCursorColumns_std);
BENCHMARK(BM_GridOnDoubles_ds);
BENCHMARK(BM_GridOnDoubles_std);
BENCHMARK(BM_ListSort_ds)->Arg(100000);
BENCHMARK(BM_ListSort_std)->Arg(100000);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_ds", "_std", "ds container time / std container time");
    reporter.Goal("BM_GridChecked", "3");
    reporter.Goal("BM_GridUnchecked", "1.5");
    reporter.Goal("BM_GridCompoundChecked", "3");
    reporter.Goal("BM_GridCompoundUnchecked", "1.5");
    reporter.Goal("BM_GridCursorChecked", "3");
    reporter.Goal("BM_GridCursorUnchecked", "1.5");
    reporter.Goal("BM_GridCursorCompoundChecked", "3");
    reporter.Goal("BM_GridCursorCompoundUnchecked", "1.5");
    reporter.Goal("BM_GridRowChecked", "3");
    reporter.Goal("BM_GridRowUnchecked", "1.5");
    reporter.Goal("BM_GridRowCompoundChecked", "3");
    reporter.Goal("BM_GridRowCompoundUnchecked", "1.5");
    return RunRatioBenchmarks(argc, argv, reporter);
}
