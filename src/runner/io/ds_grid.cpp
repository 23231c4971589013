#include "runner/io/ds_grid.h"

#include "runner/base/memory.h"
#include "runner/core/refstring.h"

CDsGrid::CDsGrid(int32_t w, int32_t h) : width(w), height(h) {
    const int64_t count = int64_t(w) * h;
    // Zero-filled memory is a grid of real 0.
    cells = count ? static_cast<RValue*>(KV_ALLOC(uint64_t(count) * sizeof(RValue), true)) : nullptr;
}

CDsGrid::~CDsGrid() {
    const int64_t count = int64_t(width) * height;
    for (int64_t i = 0; i < count; ++i) RValue_Release(&cells[i]);
    if (cells) KV_FREE(cells);
    Ds_DetachProxy(this);
}

int32_t DsGrid_Create(int32_t width, int32_t height) {
    if (width < 0 || height < 0 || int64_t(width) * height > kDsGridMaxCells) return -1;
    return DsGrid_ReserveId(new CDsGrid(width, height));
}

CDsGrid* DsGrid_Find(int32_t index) {
    int32_t length;
    CDsGrid** grids = DsGrid_GetTable(&length);
    return index >= 0 && index < length ? grids[index] : nullptr;
}

void DsGrid_Destroy(int32_t index) {
    CDsGrid* grid = DsGrid_Find(index);
    if (!grid) return;
    Ds_ReleaseSlot(DS_KIND_GRID, index);
    delete grid;
}

void DsGrid_FreeAll() {
    int32_t length;
    CDsGrid** grids = DsGrid_GetTable(&length);
    for (int32_t i = 0; i < length; ++i) {
        CDsGrid* grid = grids[i];
        Ds_ReleaseSlot(DS_KIND_GRID, i);
        delete grid;
    }
}

void Grid_SetCellFromText(CDsGrid* grid, int32_t column, int32_t row, const char* text) {
    if (!grid || !text) return;
    RValue* cell = grid->Cell(column, row);
    if (!cell) return;
    // A string is not collectable, so the grid needs no collector root or
    // proxy for this store.
    RValue_SetStringCopy(cell, text);
}
