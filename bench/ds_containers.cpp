// ds_map get/set/build against std::unordered_map<double, double>, and
// ds_list add/get against std::vector<double>, with the same keys and values;
// a 1000 x 1000 grid swept through the accessors compiled code calls, checked
// and unchecked, against a std::vector of the same cells indexed directly
// (and against plain doubles, to watch), both as a read and a store and as
// the compound form (kvl::Grid(g, x, y) += 1) that updates the cell in place,
// by id, through a cursor held for the sweep and through a row of it taken
// for each row (kvl::GridRow), and the read and store as compiled code
// writes them (kvl::Grid(g, x, y) = kvl::Grid(g, x, y) + 1, and a statement
// reading two cells against a running sum by raw index); and
// ds_list_sort of shuffled reals against std::sort of the same doubles.
// Maps are made with a bucket count of the key count rounded up to a power of
// two (what ds_map_create(n) gives a script that sizes its map), and, up to
// 100k keys, with the default 256 buckets, whose chains grow with the count.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <random>
#include <unordered_map>
#include <vector>

#include "kvl/grid.h"
#include "runner/io/ds_functions.h"
#include "runner/io/ds_grid.h"
#include "runner/io/ds_list.h"
#include "runner/io/ds_map.h"
#include "support/pair_timing.h"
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
//
// Where a loop's instructions lie within 64-byte lines moves its time by
// up to 1.8x here (the same read and store by id ran 0.7 or 1.25 ms a sweep
// by its place alone), so a row read whatever place the code before it in
// this file gave its loop. Every sweep, and the raw sweeps they are compared
// with, is therefore compiled at four places, each starting on a line and
// running 0, 16, 32 or 48 bytes of no-ops first (once a call), and a timed
// sweep runs a quarter of the rows (of the columns, down the columns) at
// each place in turn: a row's ratio is that of loops at any place within a
// line, on both sides. With KORVANE_BENCH_GRID_PLACE=0..3 every quarter runs
// at that one place, on both sides (a place's own figure).
constexpr int kPlaces = 4;
constexpr int32_t kPart = kGridSide / kPlaces;
static_assert(kPart * kPlaces == kGridSide);
// The place's no-ops; `from` is a quarter's first row or column, which the
// compiler is told (a sweep from an unknown row tests the grid's bounds in
// ways a sweep from row 0 does not: the cursor's read and store 15 -> 20
// instructions a cell).
template <int kPlace>
[[gnu::always_inline]] inline void SweepPlace(int32_t from) {
    if (uint32_t(from) > uint32_t(kGridSide - kPart)) __builtin_unreachable();
    if constexpr (kPlace > 0) asm volatile(".skip %c0, 0x90" ::"i"(kPlace * 16));
}
// Rows (or columns) from `from` to from + kPart of a sweep compiled at each
// place, in turn.
template <class... Args>
using PlacedSweep = void (*)(int32_t from, Args...);
template <class... Args>
void SweepAtPlaces(const PlacedSweep<Args...> (&sweeps)[kPlaces], Args... args) {
    static const char* pinned = std::getenv("KORVANE_BENCH_GRID_PLACE");
    static const int pin = pinned ? std::atoi(pinned) % kPlaces : -1;
    for (int q = 0; q < kPlaces; ++q) sweeps[pin < 0 ? q : pin](q * kPart, args...);
}
// A sweep's four places and the whole sweep over them, `name` (the
// functions are name##Sweep1<place>).
#define PLACED_SWEEP(name, ...)                                                                         \
    const PlacedSweep<__VA_ARGS__> k##name##Sweeps[kPlaces] = {name##Sweep1<0>, name##Sweep1<1>,        \
                                                               name##Sweep1<2>, name##Sweep1<3>};       \
    constexpr auto name = [](auto... args) { SweepAtPlaces(k##name##Sweeps, args...); };
#define PLACED [[gnu::noinline, gnu::aligned(64)]]

// The read-and-store sweeps read each cell into this one and store it from
// there, as a caller keeps a value across a loop (the compound sweeps have none).
RValue g_keptCell = Real(0);

// Every cell read, one added and written back, row by row.
template <int kPlace>
PLACED void GetSetSweep1(int32_t y0, int32_t id) {
    SweepPlace<kPlace>(y0);
    RValue* const cell = &g_keptCell;
    for (int32_t y = y0; y < y0 + kPart; ++y)
        for (int32_t x = 0; x < kGridSide; ++x) {
            DsGrid_Get(cell, id, x, y);
            cell->real += 1;
            DsGrid_Set(id, x, y, cell);
        }
}
PLACED_SWEEP(GetSet, int32_t)
// The same as compiled code writes grid[# x, y] += 1: one in-place update a cell.
template <int kPlace>
PLACED void CompoundSweep1(int32_t y0, int32_t id) {
    SweepPlace<kPlace>(y0);
    for (int32_t y = y0; y < y0 + kPart; ++y)
        for (int32_t x = 0; x < kGridSide; ++x) kvl::Grid(id, x, y) += 1;
}
PLACED_SWEEP(Compound, int32_t)
// The same two sweeps through a cursor held for the sweep (kvl::GridCursor),
// as compiled code writes a loop over one grid.
template <int kPlace>
PLACED void CursorGetSetSweep1(int32_t y0, int32_t id) {
    SweepPlace<kPlace>(y0);
    RValue* const cell = &g_keptCell;
    DsGridCursor grid(id);
    for (int32_t y = y0; y < y0 + kPart; ++y)
        for (int32_t x = 0; x < kGridSide; ++x) {
            DsGrid_Get(cell, grid, x, y);
            cell->real += 1;
            DsGrid_Set(grid, x, y, cell);
        }
}
PLACED_SWEEP(CursorGetSet, int32_t)
template <int kPlace>
PLACED void CursorCompoundSweep1(int32_t y0, int32_t id) {
    SweepPlace<kPlace>(y0);
    kvl::GridCursor grid(id);
    for (int32_t y = y0; y < y0 + kPart; ++y)
        for (int32_t x = 0; x < kGridSide; ++x) kvl::Grid(grid, x, y) += 1;
}
PLACED_SWEEP(CursorCompound, int32_t)
// The same two sweeps through a row of the cursor taken for each row
// (kvl::GridRow), as compiled code writes a loop along a row.
template <int kPlace>
PLACED void RowGetSetSweep1(int32_t y0, int32_t id) {
    SweepPlace<kPlace>(y0);
    RValue* const cell = &g_keptCell;
    const DsGridCursor grid(id);
    for (int32_t y = y0; y < y0 + kPart; ++y) {
        DsGridRow row(grid, y);
        for (int32_t x = 0; x < kGridSide; ++x) {
            DsGrid_Get(cell, row, x);
            cell->real += 1;
            DsGrid_Set(row, x, cell);
        }
    }
}
PLACED_SWEEP(RowGetSet, int32_t)
template <int kPlace>
PLACED void RowCompoundSweep1(int32_t y0, int32_t id) {
    SweepPlace<kPlace>(y0);
    const kvl::GridCursor grid(id);
    for (int32_t y = y0; y < y0 + kPart; ++y) {
        kvl::GridRow row(grid, y);
        for (int32_t x = 0; x < kGridSide; ++x) kvl::Grid(row, x) += 1;
    }
}
PLACED_SWEEP(RowCompound, int32_t)
// The read and store as compiled code writes them, g[# x, y] = g[# x, y] + 1:
// the kvl forms (a cell proxy read into its scratch, a value made by the
// addition, the proxy's store), through a cursor, by id and through rows, to watch.
template <int kPlace>
PLACED void KvlCursorSweep1(int32_t y0, int32_t id) {
    SweepPlace<kPlace>(y0);
    kvl::GridCursor grid(id);
    for (int32_t y = y0; y < y0 + kPart; ++y)
        for (int32_t x = 0; x < kGridSide; ++x) kvl::Grid(grid, x, y) = kvl::Grid(grid, x, y) + 1;
}
PLACED_SWEEP(KvlCursor, int32_t)
template <int kPlace>
PLACED void KvlByIdSweep1(int32_t y0, int32_t id) {
    SweepPlace<kPlace>(y0);
    for (int32_t y = y0; y < y0 + kPart; ++y)
        for (int32_t x = 0; x < kGridSide; ++x) kvl::Grid(id, x, y) = kvl::Grid(id, x, y) + 1;
}
PLACED_SWEEP(KvlById, int32_t)
template <int kPlace>
PLACED void KvlRowSweep1(int32_t y0, int32_t id) {
    SweepPlace<kPlace>(y0);
    const kvl::GridCursor grid(id);
    for (int32_t y = y0; y < y0 + kPart; ++y) {
        kvl::GridRow row(grid, y);
        for (int32_t x = 0; x < kGridSide; ++x) kvl::Grid(row, x) = kvl::Grid(row, x) + 1;
    }
}
PLACED_SWEEP(KvlRow, int32_t)
// A statement reading two cells as compiled code writes it, g[# x, y] =
// g[# x - 1, y] + g[# x, y] (a running sum along each row), through a cursor
// and through rows, to watch.
template <int kPlace>
PLACED void KvlCursorTwoCellsSweep1(int32_t y0, int32_t id) {
    SweepPlace<kPlace>(y0);
    kvl::GridCursor grid(id);
    for (int32_t y = y0; y < y0 + kPart; ++y)
        for (int32_t x = 1; x < kGridSide; ++x) kvl::Grid(grid, x, y) = kvl::Grid(grid, x - 1, y) + kvl::Grid(grid, x, y);
}
PLACED_SWEEP(KvlCursorTwoCells, int32_t)
template <int kPlace>
PLACED void KvlRowTwoCellsSweep1(int32_t y0, int32_t id) {
    SweepPlace<kPlace>(y0);
    const kvl::GridCursor grid(id);
    for (int32_t y = y0; y < y0 + kPart; ++y) {
        kvl::GridRow row(grid, y);
        for (int32_t x = 1; x < kGridSide; ++x) kvl::Grid(row, x) = kvl::Grid(row, x - 1) + kvl::Grid(row, x);
    }
}
PLACED_SWEEP(KvlRowTwoCells, int32_t)
// The cursor's read and store walking down columns (x outer, y inner): every
// access enters another row.
template <int kPlace>
PLACED void CursorColumnSweep1(int32_t x0, int32_t id) {
    SweepPlace<kPlace>(x0);
    RValue* const cell = &g_keptCell;
    DsGridCursor grid(id);
    for (int32_t x = x0; x < x0 + kPart; ++x)
        for (int32_t y = 0; y < kGridSide; ++y) {
            DsGrid_Get(cell, grid, x, y);
            cell->real += 1;
            DsGrid_Set(grid, x, y, cell);
        }
}
PLACED_SWEEP(CursorColumn, int32_t)
template <int kPlace>
PLACED void RawColumnSweep1(int32_t x0, RValue* cells) {
    SweepPlace<kPlace>(x0);
    for (int32_t x = x0; x < x0 + kPart; ++x)
        for (int32_t y = 0; y < kGridSide; ++y) {
            RValue cell = cells[size_t(y) * kGridSide + size_t(x)];
            cell.real += 1;
            cells[size_t(y) * kGridSide + size_t(x)] = cell;
        }
}
PLACED_SWEEP(RawColumn, RValue*)
// Cells of the grid's own type (a std::vector's), read, changed and written
// back by index without an accessor.
template <int kPlace>
PLACED void RawSweep1(int32_t y0, RValue* cells) {
    SweepPlace<kPlace>(y0);
    for (int32_t y = y0; y < y0 + kPart; ++y)
        for (int32_t x = 0; x < kGridSide; ++x) {
            RValue cell = cells[size_t(y) * kGridSide + size_t(x)];
            cell.real += 1;
            cells[size_t(y) * kGridSide + size_t(x)] = cell;
        }
}
PLACED_SWEEP(Raw, RValue*)

// The same running sum by raw index.
template <int kPlace>
PLACED void RawTwoCellsSweep1(int32_t y0, RValue* cells) {
    SweepPlace<kPlace>(y0);
    for (int32_t y = y0; y < y0 + kPart; ++y)
        for (int32_t x = 1; x < kGridSide; ++x) {
            const RValue left = cells[size_t(y) * kGridSide + size_t(x) - 1];
            RValue cell = cells[size_t(y) * kGridSide + size_t(x)];
            cell.real += left.real;
            cells[size_t(y) * kGridSide + size_t(x)] = cell;
        }
}
PLACED_SWEEP(RawTwoCells, RValue*)

// The raw plain doubles, half the bytes, which the compiler sweeps in vector registers.
template <int kPlace>
PLACED void RawDoublesSweep1(int32_t y0, double* cells) {
    SweepPlace<kPlace>(y0);
    for (int32_t y = y0; y < y0 + kPart; ++y)
        for (int32_t x = 0; x < kGridSide; ++x) cells[size_t(y) * kGridSide + size_t(x)] += 1;
}
PLACED_SWEEP(RawDoubles, double*)

// Every grid row is measured in pairs within one benchmark: each iteration
// times one reference sweep and then one accessor sweep, each on its own with
// the steady clock, so both see the same machine and cache state (the
// reference alone runs at two speeds some 2.5x apart from one process to the
// next, with its 16 MB of cells in the last-level cache or not). A row's
// ratio is the median of its pairs' ratios; the reference's own spread is
// printed beside it. The table's time is the accessor sweep's. With
// KORVANE_BENCH_GRID_OWN_CELLS set, the reference sweeps the grid's own cells
// by raw index instead of a vector of its own: each sweep then finds the
// cells the other has just swept, in the cache, and the ratio is that of the
// code alone.
std::map<std::string, PairSamples>& GridPairs() {
    static std::map<std::string, PairSamples> pairs;
    return pairs;
}

template <class Subject, class Reference>
void TimePairs(benchmark::State& state, const char* row, Subject&& subject, Reference&& reference) {
    BenchTimePairs(state, GridPairs()[row], subject, reference, 1, false);
    state.SetItemsProcessed(state.iterations() * kGridSide * kGridSide);
}

// The raw sweep a row is measured against: the grid's one-cell forms row by
// row or down the columns, or the running sum of the two-cell statement.
enum class Reference { kRows, kColumns, kRunningSum };

// A std::vector of the grid's own cell type, swept by raw index as the
// reference says, against the grid sweep given.
template <class Sweep>
void GridPair(benchmark::State& state, const char* row, bool checked, Reference reference, Sweep&& sweep) {
    DsGrid_SetCheckedAccess(checked);
    const int32_t id = DsGrid_CreateIndex(kGridSide, kGridSide);
    std::vector<RValue> raw(size_t(kGridSide) * kGridSide, Real(0));
    const bool sums = reference == Reference::kRunningSum;
    if (sums) {
        // Each row's first cell 1, so that the sums are not all 0.
        const RValue one = Real(1);
        for (int32_t y = 0; y < kGridSide; ++y) {
            DsGrid_Set(id, 0, y, &one);
            raw[size_t(y) * kGridSide] = one;
        }
    }
    int64_t sweeps = 0;
    static const bool same = std::getenv("KORVANE_BENCH_GRID_OWN_CELLS") != nullptr;
    TimePairs(
        state, row,
        [&] {
            sweep(id);
            ++sweeps;
        },
        [&] {
            RValue* c = same ? DsGrid_At(id)->cells : raw.data();
            if (reference == Reference::kColumns) RawColumn(c);
            else if (sums) RawTwoCells(c);
            else Raw(c);
            if (same) ++sweeps;
            benchmark::DoNotOptimize(raw.data());
            benchmark::ClobberMemory();
        });
    // The last cell holds the number of sweeps made or, for the running sums,
    // what the reference's own cell holds after as many sweeps (not checked
    // when both sweep the grid's cells).
    RValue cell{};
    DsGrid_Get(&cell, id, kGridSide - 1, kGridSide - 1);
    const RValue& last = raw.back();
    if (cell.kind != KIND_REAL || (sums ? !same && cell.real != last.real : cell.real != double(sweeps)))
        state.SkipWithError("the sweep missed cells");
    DsGrid_Destroy(id);
    DsGrid_SetCheckedAccess(true);
}

#define GRID_PAIR(name, checked, reference, sweep)                                        \
    void BM_##name##_pairs(benchmark::State& state) {                                     \
        GridPair(state, "BM_" #name, checked, Reference::reference, sweep);               \
    }
GRID_PAIR(GridChecked, true, kRows, GetSet)
GRID_PAIR(GridUnchecked, false, kRows, GetSet)
GRID_PAIR(GridCompoundChecked, true, kRows, Compound)
GRID_PAIR(GridCompoundUnchecked, false, kRows, Compound)
GRID_PAIR(GridCursorChecked, true, kRows, CursorGetSet)
GRID_PAIR(GridCursorUnchecked, false, kRows, CursorGetSet)
GRID_PAIR(GridCursorCompoundChecked, true, kRows, CursorCompound)
GRID_PAIR(GridCursorCompoundUnchecked, false, kRows, CursorCompound)
GRID_PAIR(GridRowChecked, true, kRows, RowGetSet)
GRID_PAIR(GridRowUnchecked, false, kRows, RowGetSet)
GRID_PAIR(GridRowCompoundChecked, true, kRows, RowCompound)
GRID_PAIR(GridRowCompoundUnchecked, false, kRows, RowCompound)
GRID_PAIR(GridCursorColumns, true, kColumns, CursorColumn)
GRID_PAIR(GridKvlCursorUnchecked, false, kRows, KvlCursor)
GRID_PAIR(GridKvlRowUnchecked, false, kRows, KvlRow)
GRID_PAIR(GridKvlByIdUnchecked, false, kRows, KvlById)
GRID_PAIR(GridKvlCursorTwoCellsUnchecked, false, kRunningSum, KvlCursorTwoCells)
GRID_PAIR(GridKvlRowTwoCellsUnchecked, false, kRunningSum, KvlRowTwoCells)

// The unchecked read and store by id against plain doubles, to watch.
void BM_GridOnDoubles_pairs(benchmark::State& state) {
    DsGrid_SetCheckedAccess(false);
    const int32_t id = DsGrid_CreateIndex(kGridSide, kGridSide);
    std::vector<double> raw(size_t(kGridSide) * kGridSide);
    TimePairs(
        state, "BM_GridOnDoubles", [&] { GetSet(id); },
        [&] {
            RawDoubles(raw.data());
            benchmark::DoNotOptimize(raw.data());
            benchmark::ClobberMemory();
        });
    DsGrid_Destroy(id);
    DsGrid_SetCheckedAccess(true);
}

// RatioReporter's rows, then one row per interleaved grid pair: the median of
// its pairs' ratios; the reference's median time with its 10th to 90th
// percentile, which tells a run whose cells stayed in the cache.
class GridPairReporter : public RatioReporter {
public:
    GridPairReporter(std::string label) : RatioReporter("_ds", "_std", label), label_(std::move(label)) {}
    void Goal(std::string prefix, std::string goal) {
        goals_.emplace_back(prefix, goal);
        RatioReporter::Goal(std::move(prefix), std::move(goal));
    }
    void Finalize() override {
        RatioReporter::Finalize();
        std::printf("\ninterleaved grid pairs (%s): ratio median [p10-p90], reference median [p10-p90], pairs\n",
                    label_.c_str());
        for (const auto& [row, s] : GridPairs()) {
            std::printf("  %-32s %6.2f [%.2f-%.2f]  %s [%s-%s]  %zu\n", row.c_str(), BenchMedian(s.ratio),
                        BenchPercentile(s.ratio, 0.1), BenchPercentile(s.ratio, 0.9),
                        BenchTime(BenchMedian(s.reference)).c_str(), BenchTime(BenchPercentile(s.reference, 0.1)).c_str(),
                        BenchTime(BenchPercentile(s.reference, 0.9)).c_str(), s.ratio.size());
        }
        for (const auto& [row, s] : GridPairs()) {
            std::string goal = "-";
            for (const auto& [prefix, g] : goals_)
                if (row.compare(0, prefix.size(), prefix) == 0) goal = g;
            BenchPairRow(label_ + ": " + row, s, row == "BM_GridOnDoubles" ? "std::vector<double> " : "std::vector ",
                         goal);
        }
    }

private:
    std::string label_;
    std::vector<std::pair<std::string, std::string>> goals_;
};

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
BENCHMARK(BM_GridChecked_pairs)->UseManualTime();
BENCHMARK(BM_GridUnchecked_pairs)->UseManualTime();
BENCHMARK(BM_GridCompoundChecked_pairs)->UseManualTime();
BENCHMARK(BM_GridCompoundUnchecked_pairs)->UseManualTime();
BENCHMARK(BM_GridCursorChecked_pairs)->UseManualTime();
BENCHMARK(BM_GridCursorUnchecked_pairs)->UseManualTime();
BENCHMARK(BM_GridCursorCompoundChecked_pairs)->UseManualTime();
BENCHMARK(BM_GridCursorCompoundUnchecked_pairs)->UseManualTime();
BENCHMARK(BM_GridRowChecked_pairs)->UseManualTime();
BENCHMARK(BM_GridRowUnchecked_pairs)->UseManualTime();
BENCHMARK(BM_GridRowCompoundChecked_pairs)->UseManualTime();
BENCHMARK(BM_GridRowCompoundUnchecked_pairs)->UseManualTime();
BENCHMARK(BM_GridCursorColumns_pairs)->UseManualTime();
BENCHMARK(BM_GridKvlCursorUnchecked_pairs)->UseManualTime();
BENCHMARK(BM_GridKvlRowUnchecked_pairs)->UseManualTime();
BENCHMARK(BM_GridKvlByIdUnchecked_pairs)->UseManualTime();
BENCHMARK(BM_GridKvlCursorTwoCellsUnchecked_pairs)->UseManualTime();
BENCHMARK(BM_GridKvlRowTwoCellsUnchecked_pairs)->UseManualTime();
BENCHMARK(BM_GridOnDoubles_pairs)->UseManualTime();
BENCHMARK(BM_ListSort_ds)->Arg(100000);
BENCHMARK(BM_ListSort_std)->Arg(100000);

}  // namespace

int main(int argc, char** argv) {
    GridPairReporter reporter("ds container time / std container time");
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
