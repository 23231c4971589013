// ds ids: the six per-kind id tables, the ds lock and the ds precision.
//
// Scripts hold ids, never containers: an id is a slot index of its kind's
// table, handed to scripts as a reference value (the kind's reference type in
// the high half, the index in the low half).
//
// Invariants:
// - A table's length counts the slots ever handed out and never shrinks;
//   every id in use is below it, and slots at or beyond it are null. The
//   slot array grows zero-filled, by 16 slots and later by half its size.
// - A new container takes the lowest free slot, so destroyed ids come back,
//   lowest first, and each kind counts from 0 on its own.
// - The map and list tables are touched by other threads, only under
//   DsMutex; the other four tables, and most list work, belong to the main
//   thread.
// - DsMutex is recursive and constant-initialised: no thread can race to make it.
#pragma once
#include <cstdint>

#include "runner/core/reftype.h"
#include "runner/core/value.h"

// Kind numbers: what ds_exists takes and what a container's collector proxy records.
enum DsKind : int32_t {
    DS_KIND_MAP = 1,
    DS_KIND_LIST = 2,
    DS_KIND_STACK = 3,
    DS_KIND_QUEUE = 4,
    DS_KIND_GRID = 5,
    DS_KIND_PRIORITY = 6,
};
constexpr int32_t DS_KIND_COUNT = 7;  // tables are indexed by kind number, 1 to 6

// The reference type of each kind's ids, by kind number.
constexpr int32_t DS_REF_TYPES[DS_KIND_COUNT] = {
    0, REFTYPE_DS_MAP, REFTYPE_DS_LIST, REFTYPE_DS_STACK, REFTYPE_DS_QUEUE, REFTYPE_DS_GRID, REFTYPE_DS_PRIORITY,
};
// The reference type of a kind's ids; 0 for a number outside 1 to 6.
int32_t Ds_RefType(int32_t kind);

class CDS_Map;
class CDS_List;
class CDS_Stack;
class CDS_Queue;
class CDS_Priority;
class CDS_Grid;

// ---- the lock ----------------------------------------------------------------------------

void DsMutex_Lock();
void DsMutex_Unlock();
// Holds DsMutex for a scope, and leaves it on every way out (errors throw).
class DsMutexScope {
public:
    DsMutexScope() { DsMutex_Lock(); }
    ~DsMutexScope() { DsMutex_Unlock(); }
    DsMutexScope(const DsMutexScope&) = delete;
    DsMutexScope& operator=(const DsMutexScope&) = delete;
};

// ---- the tables --------------------------------------------------------------------------

struct DsIdTable {
    void** slots;
    int32_t length;
    int32_t capacity;
    int32_t firstFree;  // every slot below it is in use
};

// Indexed by kind number (1 to 6; entry 0 unused).
extern DsIdTable g_DsIdTables[DS_KIND_COUNT];
// Moves whenever a slot is filled or emptied, a table freed, or a grid made,
// freed or given new cells or a new size: what a grid cursor (ds_grid.h)
// read before is still true while it has not moved. Of a type no value's
// payload has, so a store into a cell cannot be taken for a change of it.
using DsGridChangeCount = unsigned long long;
extern DsGridChangeCount g_DsGridChanges;
// Row bounds: a word a grid cursor or row (ds_grid.h) owns for as long as it
// lives, holding its height or width while everything it found is still true
// (no grid has changed since) and 0 from the first change on, so that one
// compare of a coordinate against it stands for the bound and the change
// count. Every change of a grid (made, freed, resized, given new cells, its
// slot filled or emptied, its plainReals ended, the tables reset) goes through
// DsGrid_NoteChange, which moves g_DsGridChanges and empties every owned word.
// Main thread only, as grids are. The last word is never owned and always 0:
// the word of an owner that found no free one. Of the change count's type,
// which no value's payload has, so a store into a cell cannot be taken for a
// change of it.
constexpr int kDsGridRowBounds = 64;
extern DsGridChangeCount g_DsGridRowBounds[kDsGridRowBounds + 1];
extern uint64_t g_DsGridRowBoundsOwned;  // bit i: word i is owned
// Grid views: for each grid id below kDsGridViews, the width, height and cells
// of its grid while all its cells are plain reals (ds_grid.h's plainReals),
// filled by an access by id that found the grid in its table with the fact
// holding, and emptied (height and width 0) with the row bounds by every
// change of a grid: a view whose height is not 0 tells what the table and
// the grid would. An access by id inside a view's size reaches its cell
// with no table lookup and no kind test of the cell. Of the change count's
// type, as the row bounds, except the cells.
// bound is the view's epoch and width in one word, for DsGrid_Get and
// DsGrid_Set by id (ds_grid.h): the epoch g_DsGridViewEpoch held when the view
// was filled, shifted left by kDsGridViewWidthBits, plus the width; 0 while
// the view is empty. Every emptying of filled views lowers the epoch (a filled
// view always holds the current one), so the word of a view filled after an
// emptying is below the epoch part of every earlier filling: a view's row read
// at one time (its start and epoch part) still holds at a later one exactly
// when x plus the epoch part is below the word read then. Once the epochs are
// used up (after 2^36 - 1 emptyings) views fill with bound 0 and those two
// accessors always take their other way.
struct DsGridView {
    DsGridChangeCount height;
    DsGridChangeCount width;
    RValue* cells;
    DsGridChangeCount bound;  // 32 bytes: a view is found by a shift
};
// The last view is never filled: the one ids from kDsGridViews on (and
// negative ones) read.
constexpr int32_t kDsGridViews = 64;
extern DsGridView g_DsGridViews[kDsGridViews + 1];
extern uint64_t g_DsGridViewsFilled;  // bit i: view i may not be empty
// A view's width is below 2^26 + 1 (kDsGridMaxCells, ds_grid.h); the epoch
// counts down from 2^36 - 1, so a bound stays below 2^63.
constexpr int kDsGridViewWidthBits = 27;
constexpr DsGridChangeCount kDsGridViewFirstEpoch = (DsGridChangeCount(1) << 36) - 1;
extern DsGridChangeCount g_DsGridViewEpoch;
// The bound of a view filled now with this width.
inline DsGridChangeCount DsGrid_ViewBoundOf(DsGridChangeCount width) {
    return g_DsGridViewEpoch ? (g_DsGridViewEpoch << kDsGridViewWidthBits) + width : 0;
}
// Empties every owned row bound and every filled view.
void DsGrid_EmptyRowBounds();
// A free word holding width, owned until given back; the always-0 word when
// every word is owned.
DsGridChangeCount* DsGrid_TakeRowBound(uint32_t width);
// Gives back a word DsGrid_TakeRowBound returned (the always-0 word is kept).
void DsGrid_GiveRowBound(DsGridChangeCount* bound) noexcept;
// A change to grids: the count moves, every row bound becomes 0 and every view empty.
inline void DsGrid_NoteChange() {
    ++g_DsGridChanges;
    if (g_DsGridRowBoundsOwned | g_DsGridViewsFilled) DsGrid_EmptyRowBounds();
}
// The table of a kind (1 to 6); null for any other number.
inline DsIdTable* Ds_Table(int32_t kind) { return kind >= 1 && kind < DS_KIND_COUNT ? &g_DsIdTables[kind] : nullptr; }
// Stores the container in the lowest free slot of the kind's table and
// returns its index. The map and list forms take DsMutex themselves; the
// container is published whole, so no thread sees it half built.
int32_t DsMap_ReserveId(CDS_Map* map);
int32_t DsList_ReserveId(CDS_List* list);
int32_t DsStack_ReserveId(CDS_Stack* stack);
int32_t DsQueue_ReserveId(CDS_Queue* queue);
int32_t DsGrid_ReserveId(CDS_Grid* grid);
int32_t DsPriority_ReserveId(CDS_Priority* priority);
// Empties a slot (the container is the caller's to delete): its id is free
// again. The map and list tables need DsMutex held.
void Ds_ReleaseSlot(int32_t kind, int32_t index);
// The container at an index, null outside the table or for a free slot. The
// map form takes DsMutex; the list form raises "Data structure with index
// does not exist." as well when it answers null.
CDS_Map* DsMap_Get(int32_t index);
CDS_List* DsList_Get(int32_t index);
CDS_Stack* DsStack_Find(int32_t index);
CDS_Queue* DsQueue_Find(int32_t index);
CDS_Priority* DsPriority_Find(int32_t index);
// The slot array of a kind and its length.
CDS_Grid** DsGrid_GetTable(int32_t* length);
CDS_Priority** DsPriority_GetTable(int32_t* length);
CDS_Queue** DsQueue_GetTable(int32_t* length);
CDS_Stack** DsStack_GetTable(int32_t* length);
// Live containers of a kind; *lastLive is the highest live index (-1 for
// none) and *length the table length.
int32_t Ds_CountLive(int32_t kind, int32_t* lastLive, int32_t* length);
inline int32_t DsMap_CountLive(int32_t* last, int32_t* length) { return Ds_CountLive(DS_KIND_MAP, last, length); }
inline int32_t DsList_CountLive(int32_t* last, int32_t* length) { return Ds_CountLive(DS_KIND_LIST, last, length); }
inline int32_t DsStack_CountLive(int32_t* last, int32_t* length) { return Ds_CountLive(DS_KIND_STACK, last, length); }
inline int32_t DsQueue_CountLive(int32_t* last, int32_t* length) { return Ds_CountLive(DS_KIND_QUEUE, last, length); }
inline int32_t DsGrid_CountLive(int32_t* last, int32_t* length) { return Ds_CountLive(DS_KIND_GRID, last, length); }
inline int32_t DsPriority_CountLive(int32_t* last, int32_t* length) {
    return Ds_CountLive(DS_KIND_PRIORITY, last, length);
}
// Frees the six slot arrays (lengths back to 0) and resets the precision:
// a new game in the same process. Every container must be gone already
// (Ds_DestroyAll).
void Ds_ResetTables();

// ---- ids as arguments ----------------------------------------------------------------------

// The id in argument `index` of a builtin for a container of `kind`: a
// reference of the kind's type gives its index, other values are read as
// ZZGI32 reads them. Undefined, structs and references of another type raise
// "incorrect type"; an index outside the table, or (with checkSlot) a free
// slot, raises "invalid reference". -1 when refused.
int32_t Ds_ReadIdSlow(const RValue* args, int32_t index, int32_t kind, bool checkSlot);
inline int32_t Ds_ReadId(const RValue* args, int32_t index, int32_t kind, bool checkSlot) {
    // A reference of the kind naming a slot of its table, the usual id, is
    // read here; every other value, and every refusal, below.
    const RValue* v = &args[index];
    if (v->kind == KIND_REF && kind >= 1 && kind < DS_KIND_COUNT && RefValue_Type(v->i64) == DS_REF_TYPES[kind]) {
        const int32_t id = RefValue_Index(v->i64);
        const DsIdTable& t = g_DsIdTables[kind];
        if (id >= 0 && id < t.length && (!checkSlot || t.slots[id])) return id;
    }
    return Ds_ReadIdSlow(args, index, kind, checkSlot);
}
// The core of ds_exists(id, kind): whether a container of that kind lives at
// the id. Reads args[0] and args[1]; only a kind or id that ZZGI32 cannot
// read raises.
bool Ds_Exists(const RValue* args);

// Installs the validators through which Ref_IsValid (core reftype.h) asks
// whether a ds reference names a live container of its kind.
void Ds_InstallRefValidators();

// ---- precision -----------------------------------------------------------------------------

constexpr double DS_PRECISION_DEFAULT = 1e-08;
// The tolerance of every comparison inside a container.
double Ds_GetPrecision();
// ds_set_precision: the precision becomes |precision|.
void Ds_SetPrecision(double precision);
