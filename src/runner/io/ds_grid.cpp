#include "runner/io/ds_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runner/base/console.h"
#include "runner/base/memory.h"
#include "runner/base/random.h"
#include "runner/code/args.h"
#include "runner/core/refstring.h"
#include "runner/core/value_compare.h"
#include "runner/core/value_convert.h"

namespace {

bool g_checkedAccess = true;

RValue* NewCells(int64_t count) {
    // Zero-filled memory is a block of real 0.
    return count > 0 ? static_cast<RValue*>(KV_ALLOC(uint64_t(count) * sizeof(RValue), true)) : nullptr;
}

void ReleaseAll(RValue* cells, int64_t count) {
    for (int64_t i = 0; i < count; ++i) RValue_Release(&cells[i]);
}

void SetReal(RValue* v, double x) {
    RValue_Release(v);
    v->real = x;
    v->flags = 0;
    v->kind = KIND_REAL;
}

// A rectangle clipped to the grid: columns x0..x1, rows y0..y1 (empty when
// x0 > x1 or y0 > y1).
struct Box {
    int32_t x0, y0, x1, y1;
};

Box Rect(const CDS_Grid& g, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return {std::max(0, std::min(x1, x2)), std::max(0, std::min(y1, y2)), std::min(g.width - 1, std::max(x1, x2)),
            std::min(g.height - 1, std::max(y1, y2))};
}

// One axis of a disk's bounding box, floor(c - r) to ceil(c + r) clipped to
// 0 .. n - 1; false when nothing is left.
bool Span(double c, double r, int32_t n, int32_t* lo, int32_t* hi) {
    const double a = std::max(0.0, std::floor(c - r));
    const double b = std::min(double(n) - 1, std::ceil(c + r));
    if (!(a <= b)) return false;
    *lo = static_cast<int32_t>(a);
    *hi = static_cast<int32_t>(b);
    return true;
}

// The cells of a rectangle in walk order: f(x, y, cell) answers false to stop.
template <class G, class F>
void WalkRect(G& g, const Box& b, F&& f) {
    for (int32_t x = b.x0; x <= b.x1; ++x)
        for (int32_t y = b.y0; y <= b.y1; ++y)
            if (!f(x, y, &g.cells[int64_t(y) * g.width + x])) return;
}

template <class G, class F>
void WalkDisk(G& g, double cx, double cy, double r, F&& f) {
    int32_t x0, x1, y0, y1;
    if (!Span(cx, r, g.width, &x0, &x1) || !Span(cy, r, g.height, &y0, &y1)) return;
    const double r2 = r * r;
    for (int32_t x = x0; x <= x1; ++x)
        for (int32_t y = y0; y <= y1; ++y) {
            const double dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy <= r2 && !f(x, y, &g.cells[int64_t(y) * g.width + x])) return;
        }
}

int32_t Compare(const RValue* a, const RValue* b) { return RValue_Compare(a, b, Ds_GetPrecision(), false); }

// Max or min over a walk: the first best cell, copied into result.
template <class Walk>
void Extreme(RValue* result, bool max, const char* warning, Walk&& walk) {
    const RValue* best = nullptr;
    bool mix = false;
    const bool checked = g_checkedAccess;
    walk([&](int32_t, int32_t, const RValue* cell) {
        if (!best) {
            best = cell;
            return true;
        }
        if (checked && ((best->kind == KIND_STRING) != (cell->kind == KIND_STRING))) mix = true;
        const int32_t c = Compare(best, cell);
        if (max ? c < 0 : c > 0) best = cell;
        return true;
    });
    if (!best) return;
    if (mix) GameConsole.Output("Warning:: %s called on grid with mix of strings and numerical values\n", warning);
    RValue copy;
    RValue_Copy(&copy, best);
    RValue_Release(result);
    *result = copy;
}

// The first cell equal to value: 0/1, or its x or y (-1 when none).
enum class Find { Exists, X, Y };
template <class Walk>
void FindValue(RValue* result, Find what, const RValue* value, Walk&& walk) {
    double answer = what == Find::Exists ? 0 : -1;
    walk([&](int32_t x, int32_t y, const RValue* cell) {
        if (Compare(cell, value) != COMPARE_EQUAL) return true;
        answer = what == Find::Exists ? 1 : what == Find::X ? x : y;
        return false;
    });
    SetReal(result, answer);
}

double AsReal(const RValue* v) { return v->kind == KIND_REAL ? v->real : RValue_ToReal(v); }

// The direction and grid of the running sort (sorts do not nest).
const CDS_Grid* g_sortGrid = nullptr;
int32_t g_sortColumn = 0;
int32_t g_sortDirection = 1;

int CompareRows(const void* a, const void* b) {
    const int32_t p = *static_cast<const int32_t*>(a), q = *static_cast<const int32_t*>(b);
    const RValue* cp = g_sortGrid->Cell(g_sortColumn, p);
    const RValue* cq = g_sortGrid->Cell(g_sortColumn, q);
    return Compare(cp, cq) * g_sortDirection;
}

}  // namespace

bool DsGrid_CheckedAccess() { return g_checkedAccess; }
void DsGrid_SetCheckedAccess(bool on) { g_checkedAccess = on; }

bool DsGrid_SizeIsValid(int32_t width, int32_t height) {
    return width >= 0 && height >= 0 && int64_t(width) * height <= kDsGridMaxCells;
}

// ---- cell operations -------------------------------------------------------------------------

namespace {
void CellOp(CDS_Grid* grid, int32_t op, RValue* cell, const RValue* value) {
    switch (op) {
        case DSGRID_OP_SET: Ds_Store(grid, DS_KIND_GRID, cell, value); return;
        case DSGRID_OP_ADD: {
            if (cell->kind == KIND_STRING && value->kind == KIND_STRING) {
                // Two texts join in full: no length limit cuts the result.
                const char* a = RValue_StringText(cell);
                const char* b = RValue_StringText(value);
                const size_t la = a ? std::strlen(a) : 0, lb = b ? std::strlen(b) : 0;
                char* joined = static_cast<char*>(KV_ALLOC(la + lb + 1, false));
                if (la) std::memcpy(joined, a, la);
                if (lb) std::memcpy(joined + la, b, lb);
                joined[la + lb] = '\0';
                RValue_SetStringCopy(cell, joined);
                KV_FREE(joined);
                return;
            }
            if (RValue_GetKind(cell) == KIND_OBJECT || RValue_GetKind(value) == KIND_OBJECT ||
                cell->kind == KIND_STRING || value->kind == KIND_STRING) {
                Ds_Store(grid, DS_KIND_GRID, cell, value);
                return;
            }
            const double sum = AsReal(cell) + AsReal(value);
            SetReal(cell, sum);
            return;
        }
        case DSGRID_OP_MULTIPLY: {
            if (cell->kind == KIND_STRING || value->kind == KIND_STRING) return;
            const double product = AsReal(cell) * AsReal(value);
            SetReal(cell, product);
            return;
        }
        default: return;
    }
}
}  // namespace

// A plain real met by a plain real stays one under every op; the fact ends
// before any other value could reach a cell, and after any cell left another.
void DsGrid_CellOp(CDS_Grid* grid, int32_t op, RValue* cell, const RValue* value) {
    if (!DsGrid_IsPlainReal(value)) grid->EndPlainReals();
    CellOp(grid, op, cell, value);
    grid->NoteCell(cell);
}

// ---- the grid ----------------------------------------------------------------------------------

CDS_Grid::CDS_Grid(int32_t w, int32_t h) : width(w), height(h), cells(NewCells(CellCount())) { DsGrid_NoteChange(); }

CDS_Grid::~CDS_Grid() {
    DsGrid_NoteChange();
    ReleaseAll(cells, CellCount());
    if (cells) KV_FREE(cells);
    Ds_DetachProxy(this);
}

void CDS_Grid::SetSize(int32_t w, int32_t h) {
    DsGrid_NoteChange();
    ReleaseAll(cells, CellCount());
    if (cells) KV_FREE(cells);
    width = w;
    height = h;
    cells = NewCells(CellCount());
    plainReals = true;
    DsGrid_NoteChange();
}

void CDS_Grid::Resize(int32_t w, int32_t h) {
    DsGrid_NoteChange();
    RValue* old = cells;
    const int32_t oldWidth = width, oldHeight = height;
    width = w;
    height = h;
    cells = NewCells(CellCount());
    // Shared cells move over as they are; the rest are released.
    for (int32_t y = 0; y < oldHeight; ++y)
        for (int32_t x = 0; x < oldWidth; ++x) {
            RValue* from = &old[int64_t(y) * oldWidth + x];
            if (RValue* to = Cell(x, y)) {
                *to = *from;
                from->kind = KIND_REAL;
            } else {
                RValue_Release(from);
            }
        }
    if (old) KV_FREE(old);
    DsGrid_NoteChange();
}

void CDS_Grid::Clear(const RValue* value) {
    const int64_t n = CellCount();
    const bool plain = DsGrid_IsPlainReal(value) || n == 0;
    if (!plain) EndPlainReals();
    for (int64_t i = 0; i < n; ++i) Ds_Store(this, DS_KIND_GRID, &cells[i], value);
    if (plain) plainReals = true;
}

void CDS_Grid::CopyFrom(const CDS_Grid* source) {
    if (!source || source == this) return;
    SetSize(source->width, source->height);
    if (source->proxy) Ds_EnsureProxy(this, DS_KIND_GRID);
    DsStoreBracket bracket(this);
    const int64_t n = CellCount();
    if (!source->plainReals) EndPlainReals();
    for (int64_t i = 0; i < n; ++i) RValue_Assign(&cells[i], &source->cells[i]);
}

void CDS_Grid::CheckPlainReals() {
    const int64_t n = CellCount();
    for (int64_t i = 0; i < n; ++i)
        if (!DsGrid_IsPlainReal(&cells[i])) {
            EndPlainReals();
            return;
        }
    plainReals = true;
}

void CDS_Grid::ApplyAt(int32_t id, int32_t op, int32_t x, int32_t y, const RValue* value) {
    RValue* cell = Cell(x, y);
    if (!cell) {
        GameConsole.Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", id, x, y, width,
                           height);
        return;
    }
    if (Ds_IsCollectedKind(value)) Ds_EnsureProxy(this, DS_KIND_GRID);
    DsStoreBracket bracket(this);
    DsGrid_CellOp(this, op, cell, value);
}

void CDS_Grid::ApplyRegion(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) {
    if (Ds_IsCollectedKind(value)) Ds_EnsureProxy(this, DS_KIND_GRID);
    DsStoreBracket bracket(this);
    WalkRect(*this, Rect(*this, x1, y1, x2, y2), [&](int32_t, int32_t, RValue* cell) {
        DsGrid_CellOp(this, op, cell, value);
        return true;
    });
}

void CDS_Grid::ApplyDisk(int32_t op, double cx, double cy, double r, const RValue* value) {
    if (Ds_IsCollectedKind(value)) Ds_EnsureProxy(this, DS_KIND_GRID);
    DsStoreBracket bracket(this);
    WalkDisk(*this, cx, cy, r, [&](int32_t, int32_t, RValue* cell) {
        DsGrid_CellOp(this, op, cell, value);
        return true;
    });
}

void CDS_Grid::ApplyGridRegion(int32_t op, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               int32_t dx, int32_t dy) {
    if (!source) return;
    int64_t sx0 = std::max(0, std::min(x1, x2)), sx1 = std::min(source->width - 1, std::max(x1, x2));
    int64_t sy0 = std::max(0, std::min(y1, y2)), sy1 = std::min(source->height - 1, std::max(y1, y2));
    const int64_t firstX = std::max(0, dx), firstY = std::max(0, dy);
    if (dx < 0) sx0 -= int64_t(dx);
    if (dy < 0) sy0 -= int64_t(dy);
    const int64_t ox = firstX - sx0;
    sx1 = std::min<int64_t>(sx1, int64_t(width) - 1 - ox);
    sy1 = std::min<int64_t>(sy1, int64_t(height) - 1 - firstY + sy0);
    if (sx0 > sx1 || sy0 > sy1) return;
    if (!proxy && source->proxy) Ds_EnsureProxy(this, DS_KIND_GRID);
    DsStoreBracket bracket(this);
    // Walk away from the destination so that, within one grid, every source
    // cell is read before the copy overwrites it.
    const bool xDown = sx0 < firstX, yDown = sy0 < firstY;
    for (int64_t i = 0; i <= sx1 - sx0; ++i) {
        const int64_t sx = xDown ? sx1 - i : sx0 + i;
        for (int64_t j = 0; j <= sy1 - sy0; ++j) {
            const int64_t sy = yDown ? sy1 - j : sy0 + j;
            const int64_t tx = sx + ox, ty = firstY + (sy - sy0);
            if (tx < 0 || ty < 0 || tx >= width || ty >= height) continue;
            if (sx < 0 || sy < 0 || sx >= source->width || sy >= source->height) continue;
            const RValue* from = &source->cells[sy * source->width + sx];
            // A self copy of a string onto a string reads the source before
            // the cell op releases the destination: copy it first.
            RValue value;
            RValue_Copy(&value, from);
            DsGrid_CellOp(this, op, &cells[ty * width + tx], &value);
            RValue_Release(&value);
        }
    }
}

// ---- statistics and searches -------------------------------------------------------------------

void CDS_Grid::GetMax(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    const Box b = Rect(*this, x1, y1, x2, y2);
    Extreme(result, true, "ds_grid_get_max", [&](auto&& f) { WalkRect(*this, b, f); });
}
void CDS_Grid::GetMin(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    const Box b = Rect(*this, x1, y1, x2, y2);
    Extreme(result, false, "ds_grid_get_min", [&](auto&& f) { WalkRect(*this, b, f); });
}
void CDS_Grid::GetDiskMax(RValue* result, double cx, double cy, double r) const {
    Extreme(result, true, "ds_grid_get_max", [&](auto&& f) { WalkDisk(*this, cx, cy, r, f); });
}
void CDS_Grid::GetDiskMin(RValue* result, double cx, double cy, double r) const {
    Extreme(result, false, "ds_grid_get_disk_min", [&](auto&& f) { WalkDisk(*this, cx, cy, r, f); });
}

namespace {
// Sum and count of a rectangle, every cell read as an argument.
void RectSum(const CDS_Grid& g, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double* sum, int64_t* count) {
    WalkRect(g, Rect(g, x1, y1, x2, y2), [&](int32_t, int32_t, const RValue* cell) {
        *sum += ZZGR_At(cell, 0);
        ++*count;
        return true;
    });
}
void DiskSum(const CDS_Grid& g, double cx, double cy, double r, double* sum, int64_t* count) {
    WalkDisk(g, cx, cy, r, [&](int32_t, int32_t, const RValue* cell) {
        if (cell->kind == KIND_REAL) {
            *sum += cell->real;
            ++*count;
        }
        return true;
    });
}
}  // namespace

void CDS_Grid::GetSum(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    double sum = 0;
    int64_t n = 0;
    RectSum(*this, x1, y1, x2, y2, &sum, &n);
    SetReal(result, sum);
}
void CDS_Grid::GetMean(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    double sum = 0;
    int64_t n = 0;
    RectSum(*this, x1, y1, x2, y2, &sum, &n);
    SetReal(result, n > 0 ? sum / double(n) : 0);
}
void CDS_Grid::GetDiskSum(RValue* result, double cx, double cy, double r) const {
    double sum = 0;
    int64_t n = 0;
    DiskSum(*this, cx, cy, r, &sum, &n);
    SetReal(result, sum);
}
void CDS_Grid::GetDiskMean(RValue* result, double cx, double cy, double r) const {
    double sum = 0;
    int64_t n = 0;
    DiskSum(*this, cx, cy, r, &sum, &n);
    SetReal(result, n > 0 ? sum / double(n) : 0);
}

#define DSGRID_FIND_RECT(name, what)                                                                           \
    void CDS_Grid::name(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value)   \
        const {                                                                                                \
        const Box b = Rect(*this, x1, y1, x2, y2);                                                             \
        FindValue(result, what, value, [&](auto&& f) { WalkRect(*this, b, f); });                              \
    }
#define DSGRID_FIND_DISK(name, what)                                                                           \
    void CDS_Grid::name(RValue* result, double cx, double cy, double r, const RValue* value) const {           \
        FindValue(result, what, value, [&](auto&& f) { WalkDisk(*this, cx, cy, r, f); });                      \
    }
DSGRID_FIND_RECT(ValueExists, Find::Exists)
DSGRID_FIND_RECT(ValueX, Find::X)
DSGRID_FIND_RECT(ValueY, Find::Y)
DSGRID_FIND_DISK(ValueDiskExists, Find::Exists)
DSGRID_FIND_DISK(ValueDiskX, Find::X)
DSGRID_FIND_DISK(ValueDiskY, Find::Y)
#undef DSGRID_FIND_RECT
#undef DSGRID_FIND_DISK

// ---- shuffle and sort --------------------------------------------------------------------------

void CDS_Grid::Shuffle() {
    const int64_t rounds = CellCount() * 8;
    for (int64_t k = 0; k < rounds; ++k) {
        const int32_t xa = int32_t(Random_IntBelow(width));
        const int32_t xb = int32_t(Random_IntBelow(width));
        const int32_t ya = int32_t(Random_IntBelow(height));
        const int32_t yb = int32_t(Random_IntBelow(height));
        RValue* a = Cell(xa, ya);
        RValue* b = Cell(xb, yb);
        if (!a || !b || a == b) continue;
        // The values change places: nothing is gained or lost.
        const RValue t = *a;
        *a = *b;
        *b = t;
    }
}

void CDS_Grid::Sort(int32_t column, int32_t direction) {
    if (column < 0 || column >= width || height <= 0) return;
    auto* order = static_cast<int32_t*>(KV_ALLOC(sizeof(int32_t) * uint64_t(height), false));
    for (int32_t j = 0; j < height; ++j) order[j] = j;
    g_sortGrid = this;
    g_sortColumn = column;
    g_sortDirection = direction;
    std::qsort(order, size_t(height), sizeof(int32_t), CompareRows);
    g_sortGrid = nullptr;
    // Rows move as raw cells: no reference changes hands.
    const uint64_t bytes = uint64_t(CellCount()) * sizeof(RValue);
    auto* copy = static_cast<RValue*>(KV_ALLOC(bytes, false));
    std::memcpy(copy, cells, bytes);
    for (int32_t j = 0; j < height; ++j)
        if (order[j] != j)
            std::memcpy(&cells[int64_t(j) * width], &copy[int64_t(order[j]) * width], sizeof(RValue) * size_t(width));
    KV_FREE(copy);
    KV_FREE(order);
}

// ---- the grid table ----------------------------------------------------------------------------

int32_t DsGrid_CreateIndex(int32_t width, int32_t height) {
    if (!DsGrid_SizeIsValid(width, height)) return -1;
    return DsGrid_ReserveId(new CDS_Grid(width, height));
}

void DsGrid_Destroy(int32_t index) {
    CDS_Grid* grid = DsGrid_Find(index);
    if (!grid) return;
    Ds_ReleaseSlot(DS_KIND_GRID, index);
    delete grid;
}

void DsGrid_FreeAll() {
    int32_t length;
    CDS_Grid** grids = DsGrid_GetTable(&length);
    for (int32_t i = 0; i < length; ++i) {
        CDS_Grid* grid = grids[i];
        Ds_ReleaseSlot(DS_KIND_GRID, i);
        delete grid;
    }
}

void Grid_SetCellFromText(CDS_Grid* grid, int32_t column, int32_t row, const char* text) {
    if (!grid || !text) return;
    RValue* cell = grid->Cell(column, row);
    if (!cell) return;
    // A string is not collectable, so the grid needs no collector root or
    // proxy for this store.
    grid->EndPlainReals();
    RValue_SetStringCopy(cell, text);
}
