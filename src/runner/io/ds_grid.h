// ds_grid: two-dimensional tables of values, addressed by an index.
//
// So far the record (width, height, cells in row-major order), its place in
// the grid id table and reading and writing one cell; the grid builtins and
// their serialised text come with their own work, which grows this module.
//
// Invariants: a grid's cell count is width x height and never above
// kDsGridMaxCells; every cell is a valid value (real 0 when made); the grid
// id table (ds_ids.h) owns its grids; a grid keeps its collector proxy until
// it is deleted. Main thread only.
#pragma once
#include <cstdint>

#include "runner/core/value.h"
#include "runner/io/ds_core.h"

// 2^26 cells (1 GiB of values): larger grids are refused rather than allocated.
constexpr int64_t kDsGridMaxCells = int64_t(1) << 26;

class CDsGrid : public CDS_Container {
public:
    // width x height cells of real 0; see DsGrid_Create for the limits.
    CDsGrid(int32_t width, int32_t height);
    ~CDsGrid();
    CDsGrid(const CDsGrid&) = delete;
    CDsGrid& operator=(const CDsGrid&) = delete;

    // The cell, null outside the grid.
    RValue* Cell(int32_t column, int32_t row) {
        if (column < 0 || row < 0 || column >= width || row >= height) return nullptr;
        return &cells[int64_t(row) * width + column];
    }

    int32_t width;
    int32_t height;
    RValue* cells;
};

// A new grid in the lowest free slot of the grid table; -1 for a negative
// size or one above kDsGridMaxCells.
int32_t DsGrid_Create(int32_t width, int32_t height);
// The grid of an index, null when there is none.
CDsGrid* DsGrid_Find(int32_t index);
// Frees the grid; its slot is reused by a later grid.
void DsGrid_Destroy(int32_t index);
// Frees every grid; the table keeps its length (Ds_DestroyAll does this for
// every kind).
void DsGrid_FreeAll();

// The cell becomes a new string holding a copy of text; nothing when the grid
// or text is missing or the cell lies outside the grid.
void Grid_SetCellFromText(CDsGrid* grid, int32_t column, int32_t row, const char* text);
