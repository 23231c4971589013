#include "runner/io/ds_grid.h"

#include "runner/base/memory.h"
#include "runner/core/refstring.h"

namespace {

CDsGrid** g_grids = nullptr;
int32_t g_gridCapacity = 0;

}  // namespace

CDsGrid::CDsGrid(int32_t w, int32_t h) : width(w), height(h) {
    const int64_t count = int64_t(w) * h;
    // Zero-filled memory is a grid of real 0.
    cells = count ? static_cast<RValue*>(KV_ALLOC(uint64_t(count) * sizeof(RValue), true)) : nullptr;
}

CDsGrid::~CDsGrid() {
    const int64_t count = int64_t(width) * height;
    for (int64_t i = 0; i < count; ++i) RValue_Release(&cells[i]);
    if (cells) KV_FREE(cells);
}

int32_t DsGrid_Create(int32_t width, int32_t height) {
    if (width < 0 || height < 0 || int64_t(width) * height > kDsGridMaxCells) return -1;
    int32_t slot = 0;
    while (slot < g_gridCapacity && g_grids[slot]) ++slot;
    if (slot == g_gridCapacity) {
        const int32_t capacity = g_gridCapacity ? g_gridCapacity * 2 : 16;
        auto** grown = static_cast<CDsGrid**>(KV_ALLOC(sizeof(CDsGrid*) * uint64_t(capacity), true));
        for (int32_t i = 0; i < g_gridCapacity; ++i) grown[i] = g_grids[i];
        if (g_grids) KV_FREE(g_grids);
        g_grids = grown;
        g_gridCapacity = capacity;
    }
    g_grids[slot] = new CDsGrid(width, height);
    return slot;
}

CDsGrid* DsGrid_Find(int32_t index) {
    if (index < 0 || index >= g_gridCapacity) return nullptr;
    return g_grids[index];
}

void DsGrid_Destroy(int32_t index) {
    CDsGrid* grid = DsGrid_Find(index);
    if (!grid) return;
    g_grids[index] = nullptr;
    delete grid;
}

void DsGrid_FreeAll() {
    for (int32_t i = 0; i < g_gridCapacity; ++i) delete g_grids[i];
    if (g_grids) KV_FREE(g_grids);
    g_grids = nullptr;
    g_gridCapacity = 0;
}

void Grid_SetCellFromText(CDsGrid* grid, int32_t column, int32_t row, const char* text) {
    if (!grid || !text) return;
    RValue* cell = grid->Cell(column, row);
    if (!cell) return;
    // A string is not collectable, so the grid needs no collector root or
    // proxy for this store.
    RValue_SetStringCopy(cell, text);
}
