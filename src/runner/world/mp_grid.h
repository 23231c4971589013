// Motion-planning grids: a rectangle of the room cut into equal cells, each
// free (0) or blocked (-1), and a shortest cell path between two points found
// by a breadth-first flood and written into a path asset.
//
// Invariants:
// - a grid never changes size; columns x rows is at most kMPGridMaxCells and
//   neither cell size is 0 (both checked when it is made), so no cell index
//   overflows and no cell division is by zero;
// - cell (column c, row r) is cells[c x rows + r] (column-major);
// - outside a search every cell holds 0 or -1: the flood writes distances
//   (start 1) into the cells themselves and puts every positive one back to 0
//   before FindPath returns;
// - all cell arithmetic on room coordinates is done in 64 bits.
// Grids live in a table by id (the first empty slot is reused) until
// destroyed or the game ends; room changes do not touch them. One search
// queue serves every grid. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class CInstance;
class CPath;
struct RValue;
class ZZObjectBase;

// 2^26 cells (256 MiB of cells): larger grids are refused rather than allocated.
constexpr int64_t kMPGridMaxCells = int64_t(1) << 26;

class CGrid {
public:
    // All cells free. The caller has checked the sizes (MPGrid_Create).
    CGrid(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight);

    int32_t left, top;
    int32_t cellWidth, cellHeight;
    int32_t columns, rows;
    std::vector<int32_t> cells;

    // The cell value, or nullptr outside the grid.
    int32_t* Cell(int64_t column, int64_t row) {
        if (column < 0 || row < 0 || column >= columns || row >= rows) return nullptr;
        return &cells[size_t(column * rows + row)];
    }
    // Writes value into every cell the rectangle covers: the column range
    // (min(x1, x2) - left) / cell width .. (max(x1, x2) - left) / cell width
    // (truncated toward zero) held inside the grid, likewise the rows.
    void FillRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
    // Blocks the cells under the instance's bounding box, shrunk by 0.0001 on
    // each side (not in collision compatibility mode). A precise request, or
    // an instance without a mask index whose sprite has the rotated collision
    // kind, blocks only the cells its mask meets.
    void AddInstance(CInstance* instance, bool precise);
    // The shortest path of cells from the start's cell to the goal's, written
    // into path as (start point, cell centres, goal point) with speed 100.
    // False, the path untouched, when either point lies outside the grid or
    // in a blocked cell, or no path exists. The walk back prefers left, right,
    // up, down, then (with diagonals) left-down, right-down, left-up,
    // right-up; a diagonal step never passes a blocked orthogonal cell.
    bool FindPath(CPath* path, int32_t xStart, int32_t yStart, int32_t xGoal, int32_t yGoal, bool diagonal);

private:
    int64_t ColumnOf(int64_t x) const { return (x - left) / cellWidth; }
    int64_t RowOf(int64_t y) const { return (y - top) / cellHeight; }
    void BuildPath(CPath* path, int32_t start, int32_t goal, int32_t xStart, int32_t yStart, int32_t xGoal,
                   int32_t yGoal, bool diagonal);
};

// A new grid in the first empty slot; its id. Refused with an error raised
// and -1: a negative column or row count, more than kMPGridMaxCells cells, or
// a cell width or height of 0.
int32_t MPGrid_Create(int32_t left, int32_t top, int64_t columns, int64_t rows, int32_t cellWidth, int32_t cellHeight);
// The grid of an id, null for a negative id, one past the table or an empty slot.
CGrid* MPGrid_Find(int32_t id);
// Deletes the grid and empties its slot; nothing for an id naming none.
void MPGrid_Destroy(int32_t id);
// Deletes every grid and frees the table (end of the game, tests).
void MPGrid_FreeAll();
// Grids in use, the highest id in use (-1 when none) and the table length.
void MPGrid_GetStats(int32_t* used, int32_t* highest, int32_t* length);

// Copies the cells of grid `id` into the ds_grid (cell (x, y) to cell
// (x, y)). Raises "Invalid source or destination grid" when either is
// missing and "Error, grid sizes do not match (mp_grid_to_ds_grid) " when
// their sizes differ; nothing is written then.
void MPGrid_ToDsGrid(int32_t id, int32_t dsGrid);
// The reverse: each ds_grid value blocks its cell when it is not 0 (a NaN
// blocks too, a value that is not a number is converted first), else frees
// it; with a method, the method is called with (value, x, y) and a result
// that converts to true blocks the cell. Raises "ds_grid_to_mp_grid :: Invalid
// source or destination grid" / "ds_grid_to_mp_grid :: Error, grid sizes do
// not match" as above.
void MPGrid_FromDsGrid(int32_t id, int32_t dsGrid, const RValue* method);
