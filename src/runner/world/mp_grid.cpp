#include "runner/world/mp_grid.h"

#include <algorithm>
#include <cmath>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/methods.h"
#include "runner/core/value.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"
#include "runner/data/game_header.h"
#include "runner/io/ds_grid.h"
#include "runner/sprite/sprite.h"
#include "runner/world/instance.h"
#include "runner/world/path.h"

namespace {

std::vector<CGrid*> g_grids;

// The flood's queue of cell indices, shared by every search: a ring whose
// capacity is a power of two (4096 on first use), doubled before a push
// would fill it, the queued entries keeping their order.
struct SearchQueue {
    std::vector<int32_t> ring;
    uint32_t head = 0, count = 0;

    void Reset() {
        if (ring.empty()) ring.resize(4096);
        head = count = 0;
    }
    void Push(int32_t cell) {
        if (count + 1 >= ring.size()) Grow();
        ring[(head + count) & (uint32_t(ring.size()) - 1)] = cell;
        ++count;
    }
    int32_t Pop() {
        const int32_t cell = ring[head];
        head = (head + 1) & (uint32_t(ring.size()) - 1);
        --count;
        return cell;
    }
    void Grow() {
        std::vector<int32_t> bigger(ring.size() * 2);
        const uint32_t mask = uint32_t(ring.size()) - 1;
        for (uint32_t i = 0; i < count; ++i) bigger[i] = ring[(head + i) & mask];
        ring.swap(bigger);
        head = 0;
    }
};
SearchQueue g_queue;

// A double cell coordinate truncated toward zero and held to [low, high]
// (NaN goes to low).
int64_t TruncHeld(double v, int64_t low, int64_t high) {
    if (!(v > double(low))) return low;
    if (v >= double(high)) return high;
    return int64_t(v);
}

}  // namespace

CGrid::CGrid(int32_t l, int32_t t, int32_t c, int32_t r, int32_t cw, int32_t ch)
    : left(l), top(t), cellWidth(cw), cellHeight(ch), columns(c), rows(r), cells(size_t(int64_t(c) * r), 0) {}

void CGrid::FillRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value) {
    const int64_t c0 = std::max<int64_t>(ColumnOf(std::min(x1, x2)), 0);
    const int64_t c1 = std::min<int64_t>(ColumnOf(std::max(x1, x2)), columns - 1);
    const int64_t r0 = std::max<int64_t>(RowOf(std::min(y1, y2)), 0);
    const int64_t r1 = std::min<int64_t>(RowOf(std::max(y1, y2)), rows - 1);
    for (int64_t c = c0; c <= c1; ++c)
        for (int64_t r = r0; r <= r1; ++r) cells[size_t(c * rows + r)] = value;
}

void CGrid::AddInstance(CInstance* instance, bool precise) {
    const double e = (g_GameOptions.flags & OPTION_COLLISION_BOX_PLUS_ONE) ? 0.0 : 0.0001;
    instance->RefreshBoundingBox(true);
    const int64_t c0 = TruncHeld((double(instance->bbox_left) + e - left) / cellWidth, 0, columns);
    const int64_t c1 = TruncHeld((double(instance->bbox_right) - e - left) / cellWidth, -1, columns - 1);
    const int64_t r0 = TruncHeld((double(instance->bbox_top) + e - top) / cellHeight, 0, rows);
    const int64_t r1 = TruncHeld((double(instance->bbox_bottom) - e - top) / cellHeight, -1, rows - 1);
    bool test = precise;
    if (!test && instance->mask_index < 0) {
        const CSprite* s = Sprite_Get(instance->sprite_index);
        test = s && s->collisionKind == SPRITE_COLLISION_ROTATED;
    }
    for (int64_t c = c0; c <= c1; ++c) {
        for (int64_t r = r0; r <= r1; ++r) {
            int32_t& cell = cells[size_t(c * rows + r)];
            if (!test) {
                cell = -1;
                continue;
            }
            if (cell == -1) continue;
            const double x = double(left) + double(c) * cellWidth, y = double(top) + double(r) * cellHeight;
            if (instance->CollisionRectangle(float(x), float(y), float(x + cellWidth - 1), float(y + cellHeight - 1),
                                             true))
                cell = -1;
        }
    }
}

bool CGrid::FindPath(CPath* path, int32_t xStart, int32_t yStart, int32_t xGoal, int32_t yGoal, bool diagonal) {
    const int64_t sc = ColumnOf(xStart), sr = RowOf(yStart), gc = ColumnOf(xGoal), gr = RowOf(yGoal);
    const int32_t* s = Cell(sc, sr);
    const int32_t* g = Cell(gc, gr);
    if (!s || !g || *s != 0 || *g != 0) return false;
    const int32_t R = rows, C = columns;
    const int32_t start = int32_t(sc * R + sr), goal = int32_t(gc * R + gr);
    int32_t* c = cells.data();
    g_queue.Reset();
    c[start] = 1;
    g_queue.Push(start);
    bool found = false;
    while (g_queue.count) {
        const int32_t b = g_queue.Pop();
        if (b == goal) {
            found = true;
            break;
        }
        const int32_t col = b / R, row = b - col * R;
        const int32_t d = c[b] + 1;
        // Judged before any write of this step.
        const bool l = col > 0 && c[b - R] == 0;
        const bool r = col < C - 1 && c[b + R] == 0;
        const bool u = row > 0 && c[b - 1] == 0;
        const bool dn = row < R - 1 && c[b + 1] == 0;
        const bool ld = diagonal && l && dn && c[b - R + 1] == 0;
        const bool lu = diagonal && l && u && c[b - R - 1] == 0;
        const bool rd = diagonal && r && dn && c[b + R + 1] == 0;
        const bool ru = diagonal && r && u && c[b + R - 1] == 0;
        auto visit = [&](bool ok, int32_t n) {
            if (!ok) return;
            c[n] = d;
            g_queue.Push(n);
        };
        visit(l, b - R);
        visit(r, b + R);
        visit(u, b - 1);
        visit(dn, b + 1);
        visit(ld, b - R + 1);
        visit(lu, b - R - 1);
        visit(rd, b + R + 1);
        visit(ru, b + R - 1);
    }
    if (found) BuildPath(path, start, goal, xStart, yStart, xGoal, yGoal, diagonal);
    for (int32_t& v : cells)
        if (v > 0) v = 0;
    return found;
}

void CGrid::BuildPath(CPath* path, int32_t start, int32_t goal, int32_t xStart, int32_t yStart, int32_t xGoal,
                      int32_t yGoal, bool diagonal) {
    // Gathered from the goal back, then handed over reversed in one piece
    // (the path computes its polyline once, not once a point).
    static std::vector<PathPoint> points;
    points.clear();
    points.push_back({float(xGoal), float(yGoal), 100});
    const int32_t R = rows, C = columns;
    const int32_t* c = cells.data();
    int32_t at = goal;
    while (at != start) {
        const int32_t col = at / R, row = at - col * R;
        const int32_t want = c[at] - 1;
        const bool hasL = col > 0, hasR = col<C - 1, hasU = row> 0, hasD = row < R - 1;
        auto is = [&](bool inside, int32_t n) { return inside && c[n] == want; };
        auto open = [&](int32_t n) { return c[n] != -1; };
        int32_t next = -1;
        if (is(hasL, at - R)) next = at - R;
        else if (is(hasR, at + R)) next = at + R;
        else if (is(hasU, at - 1)) next = at - 1;
        else if (is(hasD, at + 1)) next = at + 1;
        else if (diagonal) {
            if (is(hasL && hasD, at - R + 1) && open(at - R) && open(at + 1)) next = at - R + 1;
            else if (is(hasR && hasD, at + R + 1) && open(at + R) && open(at + 1)) next = at + R + 1;
            else if (is(hasL && hasU, at - R - 1) && open(at - R) && open(at - 1)) next = at - R - 1;
            else if (is(hasR && hasU, at + R - 1) && open(at + R) && open(at - 1)) next = at + R - 1;
        }
        // The flood left a chain of decreasing distances to the start; a
        // broken one can only mean the cells changed under it.
        if (next < 0) break;
        at = next;
        if (at != start) {
            const int32_t nc = at / R, nr = at - nc * R;
            points.push_back({float(double(left) + double(nc) * cellWidth + cellWidth * 0.5),
                              float(double(top) + double(nr) * cellHeight + cellHeight * 0.5), 100});
        }
    }
    points.push_back({float(xStart), float(yStart), 100});
    std::reverse(points.begin(), points.end());
    path->Clear();
    path->SetKind(CPath::KIND_STRAIGHT);
    path->SetClosed(false);
    path->SetPoints(points.data(), int32_t(points.size()));
}

// ---- the table ----

int32_t MPGrid_Create(int32_t left, int32_t top, int64_t columns, int64_t rows, int32_t cellWidth, int32_t cellHeight) {
    KV_ASSERT(Thread_IsMain());
    if (columns < 0 || rows < 0 || columns > kMPGridMaxCells || rows > kMPGridMaxCells ||
        columns * rows > kMPGridMaxCells) {
        Error_Raise("mp_grid_create :: grid size %lld x %lld is out of range", static_cast<long long>(columns),
                    static_cast<long long>(rows));
        return -1;
    }
    if (cellWidth == 0 || cellHeight == 0) {
        Error_Raise("mp_grid_create :: a cell width or height of 0 is not allowed");
        return -1;
    }
    auto* grid = new CGrid(left, top, int32_t(columns), int32_t(rows), cellWidth, cellHeight);
    for (size_t i = 0; i < g_grids.size(); ++i) {
        if (!g_grids[i]) {
            g_grids[i] = grid;
            return int32_t(i);
        }
    }
    g_grids.push_back(grid);
    return int32_t(g_grids.size() - 1);
}

CGrid* MPGrid_Find(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    return id >= 0 && size_t(id) < g_grids.size() ? g_grids[size_t(id)] : nullptr;
}

void MPGrid_Destroy(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    if (CGrid* g = MPGrid_Find(id)) {
        delete g;
        g_grids[size_t(id)] = nullptr;
    }
}

void MPGrid_FreeAll() {
    KV_ASSERT(Thread_IsMain());
    for (CGrid* g : g_grids) delete g;
    std::vector<CGrid*>().swap(g_grids);
}

void MPGrid_GetStats(int32_t* used, int32_t* highest, int32_t* length) {
    KV_ASSERT(Thread_IsMain());
    *used = 0;
    *highest = -1;
    for (size_t i = 0; i < g_grids.size(); ++i) {
        if (!g_grids[i]) continue;
        ++*used;
        *highest = int32_t(i);
    }
    *length = int32_t(g_grids.size());
}

// ---- ds_grid conversions ----

namespace {

// Both grids, of the same size; otherwise the matching message is raised and
// false comes back.
bool MatchingGrids(int32_t id, int32_t dsGrid, const char* missing, const char* sizes, CGrid** g, CDS_Grid** d) {
    *g = MPGrid_Find(id);
    *d = DsGrid_Find(dsGrid);
    if (!*g || !*d) {
        Error_Raise("%s", missing);
        return false;
    }
    if ((*g)->columns != (*d)->width || (*g)->rows != (*d)->height) {
        Error_Raise("%s", sizes);
        return false;
    }
    return true;
}

}  // namespace

void MPGrid_ToDsGrid(int32_t id, int32_t dsGrid) {
    KV_ASSERT(Thread_IsMain());
    CGrid* g;
    CDS_Grid* d;
    if (!MatchingGrids(id, dsGrid, "Invalid source or destination grid",
                       "Error, grid sizes do not match (mp_grid_to_ds_grid) ", &g, &d))
        return;
    for (int32_t x = 0; x < g->columns; ++x) {
        for (int32_t y = 0; y < g->rows; ++y) {
            RValue* cell = d->Cell(x, y);
            RValue_Release(cell);
            RValue_InitReal(cell, *g->Cell(x, y));
        }
    }
}

void MPGrid_FromDsGrid(int32_t id, int32_t dsGrid, const RValue* method) {
    KV_ASSERT(Thread_IsMain());
    CGrid* g;
    CDS_Grid* d;
    if (!MatchingGrids(id, dsGrid, "ds_grid_to_mp_grid :: Invalid source or destination grid",
                       "ds_grid_to_mp_grid :: Error, grid sizes do not match", &g, &d))
        return;
    const int32_t width = d->width, height = d->height;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            bool blocked;
            if (!method) {
                const RValue* v = d->Cell(x, y);
                blocked = RValue_ToReal(v) != 0;
            } else {
                RValue call[3];
                RValue_Copy(&call[0], d->Cell(x, y));
                RValue_InitReal(&call[1], x);
                RValue_InitReal(&call[2], y);
                RValue result;
                RValue_InitUnset(&result);
                Method_CallBound(nullptr, nullptr, &result, method, 3, call);
                blocked = RValue_ToBool(&result);
                RValue_Release(&result);
                RValue_Release(&call[0]);
                // The function may have destroyed or resized either grid.
                g = MPGrid_Find(id);
                d = DsGrid_Find(dsGrid);
                if (!g || !d || g->columns != width || g->rows != height || d->width != width || d->height != height)
                    return;
            }
            *g->Cell(x, y) = blocked ? -1 : 0;
        }
    }
}
