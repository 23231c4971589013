// ds_grid: two-dimensional tables of values, width columns by height rows,
// and everything scripts do to them: cells, rectangles, disks and rectangles
// of another grid set, added to or multiplied; maximum, minimum, sum and mean;
// searches; resizing, shuffling and sorting rows.
//
// Invariants:
// - Cells are one block in row order: cell (x, y) is number x + y * width. A
//   grid whose width or height is 0 or less has no cells; its cell count is
//   never above kDsGridMaxCells, which the creating and resizing builtins
//   enforce (width and height are kept as given, so a negative size reads
//   back as it was set).
// - Every cell is a valid value, the real 0 when made.
// - plainReals true means every cell is a real without flags (kind and flags
//   words both 0). It is kept conservatively: true when a grid is made or
//   sized anew, false after any write that may leave another value in a cell,
//   true again only when every cell is rewritten with such reals (SetSize,
//   Clear with one, a copy of a grid that has it, a read that checks every
//   cell). Whenever it goes from true to false g_DsGridChanges moves and the
//   row bounds and views empty (DsGrid_NoteChange), so a row that found it
//   true still holds it while its stamp matches and its bound is not 0, and
//   so does a view that is not empty.
// - Rectangles are clipped to the grid; disks cover the cells of their
//   bounding box (clipped) whose distance from the centre is at most the
//   radius. Every walk goes column by column: x outer ascending, y inner
//   ascending; "first" means first in that order.
// - A grid gets its collector proxy with the first array, struct or
//   accessor it stores (or copies from a grid that has one) and keeps it until
//   it is deleted. Region, disk and grid-region operations take the collector
//   bracket once; only Clear brackets each cell.
// - The grid id table (ds_ids.h) owns its grids. Main thread only, no lock,
//   unasserted (per cell); Sort keeps its comparison state in globals and does not nest.
#pragma once
#include <cstdint>

#include "runner/core/value.h"
#include "runner/core/value_ops.h"
#include "runner/io/ds_core.h"

// 2^26 cells (1 GiB of values): larger grids are refused rather than allocated.
constexpr int64_t kDsGridMaxCells = int64_t(1) << 26;

// Cell operations.
enum : int32_t {
    DSGRID_OP_SET = 1,
    DSGRID_OP_ADD = 2,
    DSGRID_OP_MULTIPLY = 3,
};

// The checked-access flag: on at start; while it is on the maximum and minimum
// warn about a mix of strings and other values, and the grid accessors test
// their arguments. DsGrid_SelectAccessors (ds_grid_functions.h) sets it.
bool DsGrid_CheckedAccess();
void DsGrid_SetCheckedAccess(bool on);

// Whether width x height is a size a grid may have: neither negative, and the
// cell count within kDsGridMaxCells.
bool DsGrid_SizeIsValid(int32_t width, int32_t height);

// A real without flags: the flags and kind words are both 0. Read as two
// words, never one 64-bit load: a value whose words were just stored one by
// one could not forward them to it.
[[gnu::always_inline]] inline bool DsGrid_IsPlainReal(const RValue* v) { return (v->flags | v->kind) == 0; }
// The same test as one load of the flags and kind together (adjacent words),
// for DsGrid_Get and DsGrid_Set by id: their value is a cell the caller keeps
// in memory across a loop, whose words were not just stored (a sweep's read
// and store by id: 23 -> 21 instructions a cell). A value whose words were
// just stored one by one would wait for them here: compiled code passes its
// values in registers to DsGrid_Read and DsGrid_Store, which keep two loads.
[[gnu::always_inline]] inline bool DsGrid_IsPlainRealWord(const RValue* v) {
    static_assert(offsetof(RValue, kind) == offsetof(RValue, flags) + sizeof(uint32_t));
    uint64_t both;
    __builtin_memcpy(&both, &v->flags, sizeof both);
    return both == 0;
}

class CDS_Grid : public CDS_Container {
public:
    // width x height cells of real 0 (no cells for a size of 0 or less).
    CDS_Grid(int32_t width, int32_t height);
    ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    int64_t CellCount() const { return width > 0 && height > 0 ? int64_t(width) * height : 0; }
    // The cell, null outside the grid.
    RValue* Cell(int32_t x, int32_t y) {
        if (x < 0 || y < 0 || x >= width || y >= height) return nullptr;
        return &cells[int64_t(y) * width + x];
    }
    const RValue* Cell(int32_t x, int32_t y) const { return const_cast<CDS_Grid*>(this)->Cell(x, y); }

    // Releases every cell, then width x height cells of real 0.
    void SetSize(int32_t width, int32_t height);
    // The new size keeping the cells both sizes share.
    void Resize(int32_t width, int32_t height);
    // Every cell becomes a copy of the value.
    void Clear(const RValue* value);
    // The source's size and a copy of each of its cells.
    void CopyFrom(const CDS_Grid* source);

    // plainReals ends (and g_DsGridChanges moves) when it was true.
    void EndPlainReals() {
        if (plainReals) {
            plainReals = false;
            DsGrid_NoteChange();
        }
    }
    // After a write of one cell: ends plainReals unless the cell is a plain real.
    void NoteCell(const RValue* cell) {
        if (!DsGrid_IsPlainReal(cell)) EndPlainReals();
    }
    // Looks at every cell: plainReals true when all are plain reals, else ended.
    void CheckPlainReals();

    // One cell; outside the grid prints "Grid %d, index out of bounds writing
    // [%d,%d] - size is [%d,%d]\n" (id for the message) on the game console.
    void ApplyAt(int32_t id, int32_t op, int32_t x, int32_t y, const RValue* value);
    void ApplyRegion(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void ApplyDisk(int32_t op, double cx, double cy, double r, const RValue* value);
    // The rectangle of source (which may be this grid) with each source cell
    // as the value, its top-left corner landing at (dx, dy); an overlapping
    // copy within one grid reads every cell before it is overwritten.
    void ApplyGridRegion(int32_t op, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         int32_t dx, int32_t dy);

    // result becomes a copy of the first greatest (least) cell; unchanged for
    // an empty walk. A mix of strings and other values warns while the
    // checked-access flag is on.
    void GetMax(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void GetMin(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void GetDiskMax(RValue* result, double cx, double cy, double r) const;
    void GetDiskMin(RValue* result, double cx, double cy, double r) const;
    // Every cell of the rectangle read as a number (ZZGR: unconvertible cells
    // raise and count 0); the mean over the cells walked.
    void GetSum(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void GetMean(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    // Only the real cells of the disk count; the others are skipped silently.
    void GetDiskSum(RValue* result, double cx, double cy, double r) const;
    void GetDiskMean(RValue* result, double cx, double cy, double r) const;
    // 1 or 0; the x or y of the first equal cell, -1 when none.
    void ValueExists(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) const;
    void ValueX(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) const;
    void ValueY(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) const;
    void ValueDiskExists(RValue* result, double cx, double cy, double r, const RValue* value) const;
    void ValueDiskX(RValue* result, double cx, double cy, double r, const RValue* value) const;
    void ValueDiskY(RValue* result, double cx, double cy, double r, const RValue* value) const;

    // width x height x 8 random swaps of two cells.
    void Shuffle();
    // Reorders whole rows by the values in one column (direction +1
    // ascending, -1 descending); not stable. A column outside the grid does
    // nothing.
    void Sort(int32_t column, int32_t direction);

    // The ds text form (ds_text.cpp): a new zero-terminated text the caller
    // frees; and the read, false (grid unchanged) for another kind's text.
    char* Write() const;
    bool Read(const char* text, bool legacy);

    int32_t width;
    int32_t height;
    RValue* cells;
    bool plainReals = true;
};

// One cell operation: set stores a copy; add concatenates two strings, lets a
// string or struct on either side replace the cell, else sums as reals;
// multiply leaves strings alone, else multiplies as reals. Other ops do
// nothing. No proxy or bracket: the caller's.
void DsGrid_CellOp(CDS_Grid* grid, int32_t op, RValue* cell, const RValue* value);

// The grid at an index, null outside the table or for a free slot.
inline CDS_Grid* DsGrid_At(int32_t index) {
    const DsIdTable& t = g_DsIdTables[DS_KIND_GRID];
    return uint32_t(index) < uint32_t(t.length) ? static_cast<CDS_Grid*>(t.slots[index]) : nullptr;
}

// The cell (x, y) of a grid, the coordinates already tested against its size:
// widened as unsigned, so no sign is extended (as a cursor finds a cell).
[[gnu::always_inline]] inline RValue* DsGrid_CellIn(const CDS_Grid* g, int32_t x, int32_t y) {
    return g->cells + (size_t(uint32_t(y)) * uint32_t(g->width) + uint32_t(x));
}

// The cell (x, y) of the grid at an index through its view (ds_ids.h): false
// when the view is empty or the cell outside it. A cell found is a plain real.
// Coordinates widened as unsigned: a negative one is above every size.
// Ids without a view of their own either take the table's way at once
// (Branch) or read the last view, always empty: a choice, not a branch, which
// a loop over one id makes once. Reads and stores take the branch (GCC 12 then
// carries a read's bounds test over to the store after it: 32 instructions a
// read and store against 34), updates the choice (15 against 17).
template <bool Branch = true>
[[gnu::always_inline]] inline bool DsGrid_FindPlain(int32_t index, int32_t x, int32_t y, RValue*& cell) {
    const DsGridView* view;
    if constexpr (Branch) {
        if (uint32_t(index) >= uint32_t(kDsGridViews)) return false;
        view = &g_DsGridViews[index];
    } else {
        view = &g_DsGridViews[uint32_t(index) < uint32_t(kDsGridViews) ? uint32_t(index) : kDsGridViews];
    }
    const DsGridView& v = *view;
    if (DsGridChangeCount(uint32_t(y)) < v.height && DsGridChangeCount(uint32_t(x)) < v.width) [[likely]] {
        cell = v.cells + (size_t(uint32_t(y)) * size_t(v.width) + uint32_t(x));
        return true;
    }
    return false;
}
static_assert(kDsGridMaxCells < (int64_t(1) << kDsGridViewWidthBits), "a view's bound holds its width below the epoch");
// Fills the view of a grid found in the table with plainReals true and a cell
// inside it (so width and height above 0).
//
// The bound is stored last, after an empty asm that reads the cells, width
// and height and writes the bound: the compiler must finish those three
// stores before it and may not move the bound's store above it. This matters
// because DsGrid_ViewRowWord is declared const, so the compiler may put its
// call anywhere among these stores once this function is inlined into a
// caller that also reads a row by id. Wherever it lands, it then reads one of
// three states: all old fields; the new cells, width and height with the old
// bound; or every field new. The old bound is either 0 (an emptied view, no
// row) or that of a view that has not been emptied since it was filled, and
// then of this very grid: every change to a grid's cells or size, every grid
// made or freed, empties the views, so the fields stored here equal the ones
// already there. No row read can pair a bound with the cells of another grid,
// or of one since freed. The only other writer of a view is
// DsGrid_EmptyRowBounds, out of line (a call the row read is placed before or
// after, never inside); and even in any order of its stores a row is harmless:
// a height of 0 gives no row, a width of 0 a row whose key is the whole bound,
// which no x passes.
[[gnu::always_inline]] inline void DsGrid_FillView(int32_t index, const CDS_Grid* g) {
    if (uint32_t(index) < uint32_t(kDsGridViews)) {
        DsGridView& v = g_DsGridViews[index];
        v.height = uint32_t(g->height);
        v.width = uint32_t(g->width);
        v.cells = g->cells;
        asm volatile("" : "+m"(v.bound) : "m"(v.cells), "m"(v.width), "m"(v.height));
        v.bound = DsGrid_ViewBoundOf(v.width);
        g_DsGridViewsFilled |= uint64_t(1) << index;
    }
}

// ---- the accessors compiled code calls ---------------------------------------------------------
//
// Compiled code reads and writes grid[# x, y] through these, with plain
// integers. A cell inside a live grid is read or written inline (in both
// modes: the bounds test costs a compare, and nothing outside the cells is
// ever touched). Anything else takes the slow path: checked, an index without
// a grid raises "Data structure with index does not exist." and coordinates
// outside warn; unchecked, both give undefined (or no store) quietly. The
// slow paths look the grid up by id and read or write a cell inside it as
// the inline paths do (a cursor whose grid changed lands there). By id, a
// grid of plain reals at an id below kDsGridViews is reached through its view
// (ds_ids.h), filled by an access that found it in the table.

[[gnu::cold]] RValue* DsGrid_GetSlow(RValue* result, int32_t index, int32_t x, int32_t y);
[[gnu::cold]] void DsGrid_SetSlow(int32_t index, int32_t x, int32_t y, const RValue* value);


// A grid id that one function reads or writes many times (a loop over its
// cells): the grid's cells and size as they were when the cursor was made,
// trusted for as long as g_DsGridChanges has not moved, which any change of
// a grid's cells or size, and any grid made or freed, moves. Each access
// compares the coordinates against the kept size, then the stamp (one
// load), before any cell is touched, so no access ever reaches outside the
// cells. The cursor is never changed
// after it is made: in a loop its fields are loop-invariant, the compiler
// keeps them in registers and hoists the row's address out of the inner
// loop, and no slow path forces them to be read again. After a change every
// access goes by id (DsGrid_GetSlow and friends), with the same results; a
// function that changes grids in its loop and wants the cursor's speed back
// makes a new cursor. A cell is found exactly as DsGrid_CellAt finds it.
// The grid's plainReals is kept too, as plainHeight (the height when it was
// true, else 0), and a cursor made while it holds owns a row bound (ds_ids.h)
// holding that height: while the word is not 0 no grid has changed and every
// cell FindPlain finds is a plain real, so an access compares y against the
// word and x against the width, and reads and stores test only the other
// side's kind. Cursors that found every word owned compare the change count
// and test both kinds, as on other grids. The word is the cursor's alone
// until it ends, so a cursor is never copied. Cursors and rows are made and
// ended inline by force: one made by a call would hand it its address, and
// the function holding it would keep it in memory for the whole loop.
struct DsGridCursor {
    [[gnu::always_inline]] explicit DsGridCursor(int32_t gridIndex) : index(gridIndex), seen(g_DsGridChanges) {
        const CDS_Grid* g = DsGrid_At(index);
        if (g && g->width > 0 && g->height > 0) {
            cells = g->cells;
            width = uint32_t(g->width);
            height = uint32_t(g->height);
            if (g->plainReals) {
                plainHeight = height;
                bound = DsGrid_TakeRowBound(height);
            }
        }
    }
    [[gnu::always_inline]] ~DsGridCursor() { DsGrid_GiveRowBound(bound); }
    DsGridCursor(const DsGridCursor&) = delete;
    DsGridCursor& operator=(const DsGridCursor&) = delete;

    // The cell (x, y) of the grid as it was made, while no grid has changed;
    // false outside it, after a change, or when the index held no grid.
    [[gnu::always_inline]] bool Find(int32_t x, int32_t y, RValue*& cell) const {
        if (uint32_t(y) < height && uint32_t(x) < width && seen == g_DsGridChanges) [[likely]] {
            cell = cells + size_t(uint32_t(y)) * width + uint32_t(x);
            return true;
        }
        return false;
    }
    // A cell known to be a plain real (y widened with its sign: a negative y
    // is above every bound).
    [[gnu::always_inline]] bool FindPlain(int32_t x, int32_t y, RValue*& cell) const {
        if (DsGridChangeCount(int64_t(y)) < *bound && uint32_t(x) < width) [[likely]] {
            cell = cells + size_t(uint32_t(y)) * width + uint32_t(x);
            return true;
        }
        return false;
    }

    int32_t index;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t plainHeight = 0;
    DsGridChangeCount* bound = &g_DsGridRowBounds[kDsGridRowBounds];
    RValue* cells = nullptr;
    DsGridChangeCount seen;
};

// One row of a cursor's grid, for a loop along it (x inner): the row is
// tested against the cursor's height and its address taken once. Code called
// between two accesses may change any grid, so every access still learns
// whether one has. After a read that leaves the fast path (a change, x
// outside, a kind that needs the general assignment) the row goes by id for
// the rest of its life, with the same results: the compiler then knows that
// the store after such a read cannot take the fast path either, and the fast
// read-then-store of a cell keeps a single test. A row made for a y outside
// the grid goes by id from the start.
// A row of a grid whose cells were all plain reals, made while its cursor
// still held, owns a row bound (ds_ids.h) holding its width: while the word
// is not 0 no grid has changed and every cell the row finds through FindPlain
// is a plain real, so an access is one compare of x against the word, and
// reads and stores test only the other side's kind (updates that side
// alone). Rows on other grids, and rows that found every word owned, compare
// x against the width and the change count, and test both kinds. The word is
// the row's alone until the row ends, so a row is never copied.
struct DsGridRow {
    [[gnu::always_inline]] DsGridRow(const DsGridCursor& grid, int32_t row)
        : index(grid.index), y(row), seen(grid.seen) {
        if (uint32_t(row) < grid.height) {
            cells = grid.cells + size_t(uint32_t(row)) * grid.width;
            width = grid.width;
            // Only while the cursor still holds: its cells may be gone.
            if (grid.plainHeight && grid.seen == g_DsGridChanges) bound = DsGrid_TakeRowBound(grid.width);
        }
    }
    [[gnu::always_inline]] ~DsGridRow() { DsGrid_GiveRowBound(bound); }
    DsGridRow(const DsGridRow&) = delete;
    DsGridRow& operator=(const DsGridRow&) = delete;

    [[gnu::always_inline]] bool Find(int32_t x, RValue*& cell) const {
        if (uint32_t(x) < width && seen == g_DsGridChanges) [[likely]] {
            cell = cells + uint32_t(x);
            return true;
        }
        return false;
    }
    // A cell known to be a plain real. Compared as 32-bit numbers (a bound
    // is a width, below 2^31, or 0): a negative x is above every bound, and
    // the loop's counter needs no 64-bit copy.
    [[gnu::always_inline]] bool FindPlain(int32_t x, RValue*& cell) const {
        if (uint32_t(x) < uint32_t(*bound)) [[likely]] {
            cell = cells + uint32_t(x);
            return true;
        }
        return false;
    }
    // From here on every access goes by id.
    [[gnu::always_inline]] void Retire() {
        width = 0;
        *bound = 0;
    }

    int32_t index;
    int32_t y;
    uint32_t width = 0;
    DsGridChangeCount* bound = &g_DsGridRowBounds[kDsGridRowBounds];
    RValue* cells = nullptr;
    DsGridChangeCount seen;
};

// A real copied over a real field by field: a value just changed in part
// (its payload alone, as v += 1 does) is read back in the parts it was
// written in, never as one 16-byte load the processor cannot forward. Both
// are reals already, so the kind is left as it is.
[[gnu::always_inline]] inline void DsGrid_CopyReal(RValue* to, const RValue* from) {
    to->i64 = from->i64;
    to->flags = from->flags;
}

// A plain real's payload copied over a plain real's, as a double through a
// plain pointer: a store through the value's union could be any of its
// members, integers among them, and would make the compiler read the stamp
// and kind words again after it. Flags and kind (both 0) are left as they are.
[[gnu::always_inline]] inline void DsGrid_CopyPlainReal(RValue* to, const RValue* from) {
    double* payload = &to->real;
    *payload = from->real;
}


// A number over a number: nothing to count, nothing for the collector. False
// (nothing stored) for any other pair.
[[gnu::always_inline]] inline bool DsGrid_StoreNumber(RValue* cell, const RValue* value) {
    constexpr uint32_t kTracked = RVALUE_COUNTED_MASK | RVALUE_COLLECTED_MASK;
    if (((kTracked >> (cell->kind & 31)) & 1) || ((kTracked >> (value->kind & 31)) & 1)) return false;
    cell->i64 = value->i64;
    cell->flags = value->flags;
    cell->kind = value->kind;
    return true;
}


// DsGrid_Get and DsGrid_Set by id. Their inline way is a row of the id's
// view read once for a loop along it: DsGrid_ViewRow returns the row's start
// and its epoch part (ds_ids.h's bound less the width) as they are when it
// runs. It reads the views, but is declared const, so that the compiler reads
// it once for all the accesses with the same id and y (once a row, in a loop
// along one) and keeps both words in registers, however the accesses' other
// ways, calls that may fill or empty views, rejoin the loop. The compiler may
// then use an answer from any earlier time; each access therefore compares x
// plus the epoch part against the view's bound read as it runs, and an old
// answer passes only while the view has not been emptied since (every
// emptying lowers the epoch, and a view filled again holds the lower one): a
// row whose cells moved, went or stopped being plain reals finds no cell, and
// the access goes the other way. Wherever the compiler puts the row's read,
// even among the stores of a view's filling inlined beside it, it finds a
// bound of 0 or one whose cells, width and height are stored with it
// (DsGrid_FillView stores the bound last), so the row is never newer than
// the bound, nor of other cells. A row outside the view, or of an empty view, has
// an epoch part no x passes. The loop is then the bound's compare, the kept
// value's kind, the cell's read or store and the counters (12 instructions a
// read and store; with the view's fields read at every access, as the other
// accessors by id do, 21: the ways out rejoin the loop's head, so the width,
// height and cells were read again each turn, y compared and the address
// multiplied out). A walk whose y changes at every access pays the row's call
// at each (37 instructions a read and store down a column, against 22 with the
// view read inline): compiled code, whose loops walk either way, reads and
// stores by id through DsGrid_Read and DsGrid_Store, which read the view inline.
struct DsGridViewRow {
    uintptr_t start;
    DsGridChangeCount key;
};
// The row as one 128-bit word (start low, key high): a scalar, which the
// compiler reads once and keeps, where a structure returned is read again at
// each call. Reads views and nothing else, writes nothing. Being const, its
// call may land between any two stores to a view inlined around it: whoever
// writes a view's fields must store the cells, width and height first and
// the bound last, ordered by a barrier the compiler keeps (as
// DsGrid_FillView does), so that no read pairs a live bound with stale fields.
[[gnu::const, gnu::noinline]] unsigned __int128 DsGrid_ViewRowWord(int32_t index, uint32_t y) noexcept;
[[gnu::always_inline]] inline DsGridViewRow DsGrid_ViewRow(int32_t index, int32_t y) {
    const unsigned __int128 w = DsGrid_ViewRowWord(index, uint32_t(y));
    return {uintptr_t(uint64_t(w)), DsGridChangeCount(uint64_t(w >> 64))};
}
// The cell x of a row, when the row still holds and x is inside it (as a
// number: a row that does not hold may start anywhere).
[[gnu::always_inline]] inline bool DsGrid_FindInViewRow(int32_t index, const DsGridViewRow& row, int32_t x,
                                                        RValue*& cell) {
    const DsGridChangeCount column = uint32_t(x);
    cell = reinterpret_cast<RValue*>(row.start + column * sizeof(RValue));
    return column + row.key <
           g_DsGridViews[uint32_t(index) < uint32_t(kDsGridViews) ? uint32_t(index) : kDsGridViews].bound;
}
// Their other way, out of line: through the view as the other accessors by
// id go, else the grid from its table, its record read once and the cell
// found in the same branch. A cell of a grid of plain reals fills the view;
// of other grids, a read takes a real over a real in one test of both kinds,
// a store a number over a number; anything else is DsGrid_GetSlow's and
// DsGrid_SetSlow's. x comes as the access compared it, x (widened as
// unsigned) plus the row's epoch part, with the epoch part: a loop along a
// row then keeps that sum as its only counter (12 instructions a read and
// store against 13 with x handed over as it is, which kept x as a third).
[[gnu::noinline]] RValue* DsGrid_GetByIdSlow(RValue* result, int32_t index, DsGridChangeCount xKey,
                                             DsGridChangeCount key, int32_t y);
[[gnu::noinline]] void DsGrid_SetByIdSlow(int32_t index, DsGridChangeCount xKey, DsGridChangeCount key, int32_t y,
                                          const RValue* value);
// x back from the sum.
[[gnu::always_inline]] inline int32_t DsGrid_ColumnOf(DsGridChangeCount xKey, DsGridChangeCount key) {
    return int32_t(uint32_t(xKey - key));
}

// By id: a cell of the row, where it is a plain real, when the result is a
// plain real takes the payload; anything else goes the other way. The kept
// value's kind is read once more on every way out, for nothing else (on the
// inline way it is known, so no instruction): a store after the read then
// finds it on every way in and tests it no more on the inline way (15
// instructions a read and store without it).
inline RValue* DsGrid_Get(RValue* result, int32_t index, int32_t x, int32_t y) {
    const DsGridViewRow row = DsGrid_ViewRow(index, y);
    if (RValue* cell; DsGrid_FindInViewRow(index, row, x, cell) && DsGrid_IsPlainRealWord(result)) [[likely]]
        DsGrid_CopyPlainReal(result, cell);
    else
        DsGrid_GetByIdSlow(result, index, DsGridChangeCount(uint32_t(x)) + row.key, row.key, y);
    asm("" : : "g"(DsGrid_IsPlainRealWord(result)));
    return result;
}
[[gnu::always_inline]] inline RValue* DsGrid_Get(RValue* result, const DsGridCursor& grid, int32_t x, int32_t y) {
    if (RValue* cell; grid.FindPlain(x, y, cell)) [[likely]] {
        if (DsGrid_IsPlainReal(result)) [[likely]]
            DsGrid_CopyPlainReal(result, cell);
        else
            RValue_AssignSlow(result, cell);
        return result;
    }
    if (RValue* cell; grid.Find(x, y, cell)) {
        // A real over a real, the common case, in one test of both kinds;
        // every other pair is the general assignment's.
        if ((result->kind | cell->kind) == KIND_REAL) [[likely]]
            DsGrid_CopyReal(result, cell);
        else
            RValue_AssignSlow(result, cell);
        return result;
    }
    return DsGrid_GetSlow(result, grid.index, x, y);
}

// Through a row: the same fast paths on the row's cells; a read's slow paths
// retire the row first, stores and updates leave it as it is. On a row of
// plain reals a read tests the result alone: a plain real takes the payload.
[[gnu::always_inline]] inline RValue* DsGrid_Get(RValue* result, DsGridRow& row, int32_t x) {
    if (RValue* cell; row.FindPlain(x, cell)) [[likely]] {
        if (DsGrid_IsPlainReal(result)) [[likely]] {
            DsGrid_CopyPlainReal(result, cell);
            return result;
        }
        row.Retire();
        return RValue_AssignSlow(result, cell);
    }
    if (RValue* cell; row.Find(x, cell)) {
        if ((result->kind | cell->kind) == KIND_REAL) [[likely]] {
            DsGrid_CopyReal(result, cell);
            return result;
        }
        row.Retire();
        return RValue_AssignSlow(result, cell);
    }
    row.Retire();
    return DsGrid_GetSlow(result, row.index, x, row.y);
}

// The reads and stores of compiled code's cell proxies (kvl/grid.h): the
// value travels by value, in registers, and the slow paths take and give
// plain words, never an address. A proxy's read lands in a scratch of its
// own and the store's value is often a temporary: an address of either
// handed to an out-of-line call would keep the proxy, and the row or cursor
// it points at, in memory, reloaded around every store of the loop.
// The cell read as a new counted copy (undefined outside, as DsGrid_GetSlow).
[[gnu::cold, gnu::noinline]] RValue DsGrid_ReadSlow(int32_t index, int32_t x, int32_t y);
// A counted copy of a cell found inline whose kind is not real.
[[gnu::cold, gnu::noinline]] RValue DsGrid_ReadCopy(const RValue* cell);
// DsGrid_SetSlow with the value in its words.
[[gnu::cold, gnu::noinline]] void DsGrid_StoreSlow(int32_t index, int32_t x, int32_t y, int64_t bits, uint32_t flags,
                                                   uint32_t kind);
// The same for a value the store takes over: released once stored, also when
// the store raises.
[[gnu::cold, gnu::noinline]] void DsGrid_StoreOwnedSlow(int32_t index, int32_t x, int32_t y, int64_t bits,
                                                        uint32_t flags, uint32_t kind);
// A real cell's value; of a cell known to be a plain real, its payload alone.
[[gnu::always_inline]] inline RValue DsGrid_RealValue(const RValue* cell) {
    RValue v;
    v.i64 = cell->i64;
    v.flags = cell->flags;
    v.kind = KIND_REAL;
    return v;
}
[[gnu::always_inline]] inline RValue DsGrid_PlainRealValue(const RValue* cell) {
    RValue v;
    v.real = cell->real;
    v.flags = 0;
    v.kind = KIND_REAL;
    return v;
}
// By id: as DsGrid_Get into a fresh cell.
[[gnu::always_inline]] inline RValue DsGrid_Read(int32_t index, int32_t x, int32_t y) {
    if (RValue* cell; DsGrid_FindPlain(index, x, y, cell)) [[likely]]
        return DsGrid_PlainRealValue(cell);
    if (const CDS_Grid* g = DsGrid_At(index);
        g && uint32_t(x) < uint32_t(g->width) && uint32_t(y) < uint32_t(g->height)) {
        const RValue* cell = DsGrid_CellIn(g, x, y);
        if (g->plainReals) {
            DsGrid_FillView(index, g);
            return DsGrid_PlainRealValue(cell);
        }
        if (cell->kind == KIND_REAL) [[likely]]
            return DsGrid_RealValue(cell);
        return DsGrid_ReadCopy(cell);
    }
    return DsGrid_ReadSlow(index, x, y);
}
[[gnu::always_inline]] inline RValue DsGrid_Read(const DsGridCursor& grid, int32_t x, int32_t y) {
    if (RValue* cell; grid.FindPlain(x, y, cell)) [[likely]]
        return DsGrid_PlainRealValue(cell);
    if (RValue* cell; grid.Find(x, y, cell)) {
        if (cell->kind == KIND_REAL) [[likely]]
            return DsGrid_RealValue(cell);
        return DsGrid_ReadCopy(cell);
    }
    return DsGrid_ReadSlow(grid.index, x, y);
}
// Through a row: as DsGrid_Get, a read off the fast path retires the row.
[[gnu::always_inline]] inline RValue DsGrid_Read(DsGridRow& row, int32_t x) {
    if (RValue* cell; row.FindPlain(x, cell)) [[likely]]
        return DsGrid_PlainRealValue(cell);
    if (RValue* cell; row.Find(x, cell)) {
        if (cell->kind == KIND_REAL) [[likely]]
            return DsGrid_RealValue(cell);
        row.Retire();
        return DsGrid_ReadCopy(cell);
    }
    row.Retire();
    return DsGrid_ReadSlow(row.index, x, row.y);
}
// The stores: the value borrowed, or with Owned taken over (a temporary's,
// whose count the store then ends). The fast paths store only reals, which
// hold no count.
template <bool Owned = false>
[[gnu::always_inline]] inline void DsGrid_StoreSlowOf(int32_t index, int32_t x, int32_t y, const RValue& value) {
    if constexpr (Owned) DsGrid_StoreOwnedSlow(index, x, y, value.i64, value.flags, value.kind);
    else DsGrid_StoreSlow(index, x, y, value.i64, value.flags, value.kind);
}
// By id: as DsGrid_Set.
template <bool Owned = false>
[[gnu::always_inline]] inline void DsGrid_Store(int32_t index, int32_t x, int32_t y, RValue value) {
    if (RValue* cell; DsGrid_FindPlain(index, x, y, cell)) [[likely]] {
        if (DsGrid_IsPlainReal(&value)) [[likely]] {
            DsGrid_CopyPlainReal(cell, &value);
            return;
        }
    } else if (CDS_Grid* g = DsGrid_At(index);
               g && uint32_t(x) < uint32_t(g->width) && uint32_t(y) < uint32_t(g->height)) {
        RValue* cell = DsGrid_CellIn(g, x, y);
        if (g->plainReals) {
            if (DsGrid_IsPlainReal(&value)) {
                DsGrid_FillView(index, g);
                DsGrid_CopyPlainReal(cell, &value);
                return;
            }
        } else if (DsGrid_StoreNumber(cell, &value)) {
            return;
        }
    }
    DsGrid_StoreSlowOf<Owned>(index, x, y, value);
}
template <bool Owned = false>
[[gnu::always_inline]] inline void DsGrid_Store(const DsGridCursor& grid, int32_t x, int32_t y, const RValue value) {
    if (RValue* cell; grid.FindPlain(x, y, cell)) [[likely]] {
        if (DsGrid_IsPlainReal(&value)) [[likely]] {
            DsGrid_CopyPlainReal(cell, &value);
            return;
        }
    } else if (RValue* cell; grid.Find(x, y, cell)) {
        if ((cell->kind | value.kind | value.flags) == 0) [[likely]] {
            DsGrid_CopyReal(cell, &value);
            return;
        }
    }
    DsGrid_StoreSlowOf<Owned>(grid.index, x, y, value);
}
template <bool Owned = false>
[[gnu::always_inline]] inline void DsGrid_Store(DsGridRow& row, int32_t x, const RValue value) {
    if (RValue* cell; row.FindPlain(x, cell)) [[likely]] {
        if (DsGrid_IsPlainReal(&value)) [[likely]] {
            DsGrid_CopyPlainReal(cell, &value);
            return;
        }
    } else if (RValue* cell; row.Find(x, cell)) {
        if ((cell->kind | value.kind | value.flags) == 0) [[likely]] {
            DsGrid_CopyReal(cell, &value);
            return;
        }
    }
    DsGrid_StoreSlowOf<Owned>(row.index, x, row.y, value);
}

// Stores keep plainReals without looking at it: the inline paths of cursors
// and rows store only a plain real over a real, and the by-id path stores
// another number only into a grid without plainReals. Everything else is
// the slow path's, which ends the fact when the cell is no plain real.
inline void DsGrid_Set(int32_t index, int32_t x, int32_t y, const RValue* value) {
    const DsGridViewRow row = DsGrid_ViewRow(index, y);
    if (RValue* cell; DsGrid_FindInViewRow(index, row, x, cell) && DsGrid_IsPlainRealWord(value)) [[likely]]
        DsGrid_CopyPlainReal(cell, value);
    else
        DsGrid_SetByIdSlow(index, DsGridChangeCount(uint32_t(x)) + row.key, row.key, y, value);
}
[[gnu::always_inline]] inline void DsGrid_Set(const DsGridCursor& grid, int32_t x, int32_t y, const RValue* value) {
    DsGrid_Store(grid, x, y, *value);
}
[[gnu::always_inline]] inline void DsGrid_Set(DsGridRow& row, int32_t x, const RValue* value) {
    DsGrid_Store(row, x, *value);
}

// grid[# x, y] op= value, grid[# x, y]++ and --: the cell is looked up when
// the operation runs (the value already computed), never before, so a grid
// resized or destroyed while the value was computed is seen as it is now. A
// real (int32) cell meeting a real (int32) value is updated in place; every
// other case takes the slow path, which is exactly DsGrid_Get, the value
// layer's compound routine and DsGrid_Set (their messages and errors
// included). The value's bits are borrowed for the call; the caller keeps
// its count.
enum DsGridCompound : int32_t {
    DSGRID_COMPOUND_ADD,
    DSGRID_COMPOUND_SUB,
    DSGRID_COMPOUND_MUL,
    DSGRID_COMPOUND_DIV,
    DSGRID_COMPOUND_MOD,
    DSGRID_COMPOUND_INCREMENT,  // the value is not read
    DSGRID_COMPOUND_DECREMENT,
};
[[gnu::cold]] void DsGrid_UpdateSlow(int32_t op, int32_t index, int32_t x, int32_t y, RValue value);
// The same with the value in its three parts: plain numbers the compiler
// makes on the slow path alone, never at every turn of a loop. The op is a
// template argument so that every argument travels in a register: a call
// that pushed one would make a loop whose row must be given back on an error
// keep a frame pointer and its counter in memory.
template <int32_t Op>
[[gnu::cold, gnu::noinline]] void DsGrid_UpdateSlowParts(int32_t index, int32_t x, int32_t y, int64_t bits,
                                                         uint32_t flags, uint32_t kind) {
    RValue value;
    value.i64 = bits;
    value.flags = flags;
    value.kind = kind;
    DsGrid_UpdateSlow(Op, index, x, y, value);
}

// The in-place update of a found cell; false when the kinds need the slow path.
template <int32_t Op>
[[gnu::always_inline]] inline bool DsGrid_UpdateInPlace(RValue* cell, const RValue& value) {
    if constexpr (Op == DSGRID_COMPOUND_INCREMENT || Op == DSGRID_COMPOUND_DECREMENT) {
        constexpr double step = Op == DSGRID_COMPOUND_INCREMENT ? 1.0 : -1.0;
        if (cell->kind == KIND_REAL) {
            cell->real += step;
            return true;
        }
        if (cell->kind == KIND_INT32) {
            cell->i32 = ValueOps_Add32(cell->i32, int32_t(step));
            return true;
        }
    } else if constexpr (Op == DSGRID_COMPOUND_ADD || Op == DSGRID_COMPOUND_SUB || Op == DSGRID_COMPOUND_MUL) {
        if (ValueOps_BothReal(cell, &value)) {
            if constexpr (Op == DSGRID_COMPOUND_ADD) cell->real += value.real;
            else if constexpr (Op == DSGRID_COMPOUND_SUB) cell->real -= value.real;
            else cell->real *= value.real;
            return true;
        }
        if (ValueOps_BothInt32(cell, &value)) {
            if constexpr (Op == DSGRID_COMPOUND_ADD) cell->i32 = ValueOps_Add32(cell->i32, value.i32);
            else if constexpr (Op == DSGRID_COMPOUND_SUB) cell->i32 = ValueOps_Sub32(cell->i32, value.i32);
            else cell->i32 = ValueOps_Mul32(cell->i32, value.i32);
            return true;
        }
    }
    return false;
}
// The same on a cell known to be a plain real: the value's kind alone is
// tested, and the cell stays a plain real.
template <int32_t Op>
[[gnu::always_inline]] inline bool DsGrid_UpdatePlainInPlace(RValue* cell, const RValue& value) {
    if constexpr (Op == DSGRID_COMPOUND_INCREMENT || Op == DSGRID_COMPOUND_DECREMENT) {
        cell->real += Op == DSGRID_COMPOUND_INCREMENT ? 1.0 : -1.0;
        return true;
    } else if constexpr (Op == DSGRID_COMPOUND_ADD || Op == DSGRID_COMPOUND_SUB || Op == DSGRID_COMPOUND_MUL) {
        if (value.kind == KIND_REAL) {
            if constexpr (Op == DSGRID_COMPOUND_ADD) cell->real += value.real;
            else if constexpr (Op == DSGRID_COMPOUND_SUB) cell->real -= value.real;
            else cell->real *= value.real;
            return true;
        }
    }
    return false;
}
template <int32_t Op>
inline void DsGrid_Update(int32_t index, int32_t x, int32_t y, RValue value) {
    if (RValue* cell; DsGrid_FindPlain<false>(index, x, y, cell)) [[likely]] {
        if (DsGrid_UpdatePlainInPlace<Op>(cell, value)) [[likely]]
            return;
    } else if (CDS_Grid* g = DsGrid_At(index);
               g && uint32_t(x) < uint32_t(g->width) && uint32_t(y) < uint32_t(g->height)) {
        RValue* cell = DsGrid_CellIn(g, x, y);
        if (g->plainReals) {
            if (DsGrid_UpdatePlainInPlace<Op>(cell, value)) {
                DsGrid_FillView(index, g);
                return;
            }
        } else if (DsGrid_UpdateInPlace<Op>(cell, value)) {
            return;
        }
    }
    DsGrid_UpdateSlowParts<Op>(index, x, y, value.i64, value.flags, value.kind);
}
template <int32_t Op>
[[gnu::always_inline]] inline void DsGrid_Update(const DsGridCursor& grid, int32_t x, int32_t y, RValue value) {
    if (RValue* cell; grid.FindPlain(x, y, cell)) [[likely]] {
        if (DsGrid_UpdatePlainInPlace<Op>(cell, value)) [[likely]]
            return;
    } else if (RValue* cell; grid.Find(x, y, cell) && DsGrid_UpdateInPlace<Op>(cell, value)) {
        return;
    }
    DsGrid_UpdateSlowParts<Op>(grid.index, x, y, value.i64, value.flags, value.kind);
}
template <int32_t Op>
[[gnu::always_inline]] inline void DsGrid_Update(DsGridRow& row, int32_t x, RValue value) {
    if (RValue* cell; row.FindPlain(x, cell)) [[likely]] {
        if (DsGrid_UpdatePlainInPlace<Op>(cell, value)) [[likely]]
            return;
    } else if (RValue* cell; row.Find(x, cell) && DsGrid_UpdateInPlace<Op>(cell, value)) {
        return;
    }
    DsGrid_UpdateSlowParts<Op>(row.index, x, row.y, value.i64, value.flags, value.kind);
}
// As ds_grid_create: the ds_grid reference of a new grid, or with index -1
// after raising "ds_grid_create :: invalid ds_grid size (%d, %d)".
RValue* DsGrid_Create(RValue* result, int32_t width, int32_t height);

// A new grid in the lowest free slot of the grid table; -1 for a size
// DsGrid_SizeIsValid refuses.
int32_t DsGrid_CreateIndex(int32_t width, int32_t height);
// The grid of an index, null when there is none.
inline CDS_Grid* DsGrid_Find(int32_t index) { return DsGrid_At(index); }
// Frees the grid; its slot is reused by a later grid.
void DsGrid_Destroy(int32_t index);
// Motion-planning grids live above the containers: the world installs the
// copy of a ds grid into one (ds_grid_to_mp_grid), with an optional method
// that decides which cells block.
using DsGridToMpGrid = void (*)(int32_t mpGrid, int32_t dsGrid, const RValue* method);
void DsGrid_SetMpGridCopy(DsGridToMpGrid copy);
// Frees every grid; the table keeps its length (Ds_DestroyAll does this for
// every kind).
void DsGrid_FreeAll();

// The cell becomes a new string holding a copy of text; nothing when the grid
// or text is missing or the cell lies outside the grid.
void Grid_SetCellFromText(CDS_Grid* grid, int32_t column, int32_t row, const char* text);
