// The ds_grid builtins, their checked and unchecked cell accessors and the
// accessors compiled code calls directly.
#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/error.h"
#include "runner/io/ds_builtin_args.h"
#include "runner/io/ds_functions.h"
#include "runner/io/ds_grid.h"

namespace {

CDS_Grid* GridArg(const RValue* args, int32_t index = 0) { return Ds_Arg<CDS_Grid>(args, index, DS_KIND_GRID); }

// The grid an id argument names and its index.
CDS_Grid* GridAndId(const RValue* args, int32_t* id) {
    *id = Ds_ReadId(args, 0, DS_KIND_GRID, true);
    return *id < 0 ? nullptr : static_cast<CDS_Grid*>(Ds_Table(DS_KIND_GRID)->slots[*id]);
}

void WarnOutside(const char* verb, int32_t id, int32_t x, int32_t y, const CDS_Grid* g) {
    Error_Warning("Grid %d, index out of bounds %s [%d,%d] - size is [%d,%d]\n", id, verb, x, y, g->width, g->height);
}

// The store of a value into a cell: the proxy made first when the value needs
// it, and the grid a root while the cell is written.
void StoreCell(CDS_Grid* g, RValue* cell, const RValue* value) {
    if (Ds_IsCollectedKind(value)) Ds_EnsureProxy(g, DS_KIND_GRID);
    if (!DsGrid_IsPlainReal(value)) g->EndPlainReals();
    DsStoreBracket bracket(g);
    RValue_Assign(cell, value);
}

// Width and height read whole: a number no int holds (NaN, 2^40) is refused
// with the values as given instead of wrapping into another size.
bool SizeArgs(const char* builtin, const RValue* args, int32_t first, int32_t* w, int32_t* h) {
    int64_t width = 0, height = 0;
    if (ZZGSize(args, first, INT32_MIN, INT32_MAX, &width) && ZZGSize(args, first + 1, INT32_MIN, INT32_MAX, &height)) {
        *w = int32_t(width), *h = int32_t(height);
        return true;
    }
    Error_Raise("%s :: invalid ds_grid size (%s, %s)", builtin, ZZGNumberText(args, first),
                ZZGNumberText(args, first + 1));
    return false;
}

void F_Create(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    int32_t w = 0, h = 0;
    if (SizeArgs("ds_grid_create", args, 0, &w, &h)) {
        DsGrid_Create(&result, w, h);
        return;
    }
    RValue_Release(&result);
    RValue_InitRef(&result, REFTYPE_DS_GRID, -1);
}

void F_Destroy(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = Ds_ReadId(args, 0, DS_KIND_GRID, true);
    if (id >= 0) DsGrid_Destroy(id);
}

void F_Copy(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CDS_Grid* to = GridArg(args);
    if (!to) return;
    if (CDS_Grid* from = GridArg(args, 1)) to->CopyFrom(from);
}

void F_Resize(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CDS_Grid* g = GridArg(args);
    int32_t w = 0, h = 0;
    if (!g || !SizeArgs("ds_grid_resize", args, 1, &w, &h)) return;
    // A size that would wrap or exhaust memory is refused, as at creation.
    if (!DsGrid_SizeIsValid(w, h)) {
        Error_Raise("ds_grid_resize :: invalid ds_grid size (%d, %d)", w, h);
        return;
    }
    g->Resize(w, h);
}

void F_Width(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Grid* g = GridArg(args)) Builtin_SetReal(result, g->width);
}

void F_Height(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Grid* g = GridArg(args)) Builtin_SetReal(result, g->height);
}

void F_Clear(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Grid* g = GridArg(args)) g->Clear(&args[1]);
}

void F_GetChecked(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    int32_t id;
    CDS_Grid* g = GridAndId(args, &id);
    if (!g) return;
    const int32_t x = ZZGI32(args, 1), y = ZZGI32(args, 2);
    if (const RValue* cell = g->Cell(x, y)) {
        RValue_Assign(&result, cell);
        return;
    }
    WarnOutside("reading", id, x, y, g);
    Builtin_SetUndefined(result);
}

void F_SetChecked(RValue&, CInstance*, CInstance*, int, RValue* args) {
    int32_t id;
    CDS_Grid* g = GridAndId(args, &id);
    if (!g) return;
    const int32_t x = ZZGI32(args, 1), y = ZZGI32(args, 2);
    if (RValue* cell = g->Cell(x, y)) StoreCell(g, cell, &args[3]);
    else WarnOutside("writing", id, x, y, g);
}

// Release mode: the id is still read (a bad one is an error); the coordinates
// are not reported, but nothing outside the cells is ever touched.
void F_GetUnchecked(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CDS_Grid* g = GridArg(args);
    if (!g) return;
    if (const RValue* cell = g->Cell(ZZGI32(args, 1), ZZGI32(args, 2))) RValue_Assign(&result, cell);
    else Builtin_SetUndefined(result);
}

void F_SetUnchecked(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CDS_Grid* g = GridArg(args);
    if (!g) return;
    if (RValue* cell = g->Cell(ZZGI32(args, 1), ZZGI32(args, 2))) StoreCell(g, cell, &args[3]);
}

template <bool Post>
void F_SetPrePost(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    int32_t id;
    CDS_Grid* g = GridAndId(args, &id);
    if (!g) return;
    const int32_t x = ZZGI32(args, 1), y = ZZGI32(args, 2);
    RValue* cell = g->Cell(x, y);
    if (!cell) {
        WarnOutside("writing", id, x, y, g);
        return;
    }
    if (Post) RValue_Assign(&result, cell);
    StoreCell(g, cell, &args[3]);
    if (!Post) RValue_Assign(&result, &args[3]);
}

template <int32_t Op>
void F_ApplyAt(RValue&, CInstance*, CInstance*, int, RValue* args) {
    int32_t id;
    if (CDS_Grid* g = GridAndId(args, &id)) g->ApplyAt(id, Op, ZZGI32(args, 1), ZZGI32(args, 2), &args[3]);
}

template <int32_t Op>
void F_ApplyRegion(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CDS_Grid* g = GridArg(args);
    if (!g) return;
    const int32_t x1 = ZZGI32(args, 1), y1 = ZZGI32(args, 2), x2 = ZZGI32(args, 3), y2 = ZZGI32(args, 4);
    g->ApplyRegion(Op, x1, y1, x2, y2, &args[5]);
}

template <int32_t Op>
void F_ApplyDisk(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CDS_Grid* g = GridArg(args);
    if (!g) return;
    const double cx = ZZGR(args, 1), cy = ZZGR(args, 2), r = ZZGR(args, 3);
    g->ApplyDisk(Op, cx, cy, r, &args[4]);
}

template <int32_t Op>
void F_ApplyGridRegion(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CDS_Grid* g = GridArg(args);
    if (!g) return;
    CDS_Grid* source = GridArg(args, 1);
    if (!source) return;
    const int32_t x1 = ZZGI32(args, 2), y1 = ZZGI32(args, 3), x2 = ZZGI32(args, 4), y2 = ZZGI32(args, 5);
    const int32_t dx = ZZGI32(args, 6), dy = ZZGI32(args, 7);
    g->ApplyGridRegion(Op, source, x1, y1, x2, y2, dx, dy);
}

using RectQuery = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t) const;
using DiskQuery = void (CDS_Grid::*)(RValue*, double, double, double) const;
using RectSearch = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t, const RValue*) const;
using DiskSearch = void (CDS_Grid::*)(RValue*, double, double, double, const RValue*) const;

template <RectQuery Q>
void F_Rect(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CDS_Grid* g = GridArg(args);
    if (!g) return;
    const int32_t x1 = ZZGI32(args, 1), y1 = ZZGI32(args, 2), x2 = ZZGI32(args, 3), y2 = ZZGI32(args, 4);
    (g->*Q)(&result, x1, y1, x2, y2);
}

template <DiskQuery Q>
void F_Disk(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CDS_Grid* g = GridArg(args);
    if (!g) return;
    const double cx = ZZGR(args, 1), cy = ZZGR(args, 2), r = ZZGR(args, 3);
    (g->*Q)(&result, cx, cy, r);
}

template <RectSearch Q>
void F_RectSearch(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CDS_Grid* g = GridArg(args);
    if (!g) return;
    const int32_t x1 = ZZGI32(args, 1), y1 = ZZGI32(args, 2), x2 = ZZGI32(args, 3), y2 = ZZGI32(args, 4);
    (g->*Q)(&result, x1, y1, x2, y2, &args[5]);
}

template <DiskSearch Q>
void F_DiskSearch(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CDS_Grid* g = GridArg(args);
    if (!g) return;
    const double cx = ZZGR(args, 1), cy = ZZGR(args, 2), r = ZZGR(args, 3);
    (g->*Q)(&result, cx, cy, r, &args[4]);
}

void F_Shuffle(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Grid* g = GridArg(args)) g->Shuffle();
}

void F_Sort(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CDS_Grid* g = GridArg(args);
    if (!g) return;
    const int32_t column = ZZGI32(args, 1);
    g->Sort(column, ZZGB(args, 2) ? 1 : -1);
}

void F_Write(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Grid* g = GridArg(args)) Ds_SetTextTaken(result, g->Write());
}

void F_Read(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CDS_Grid* g = GridArg(args);
    if (!g) return;
    const char* text = ZZGS(args, 1);
    const bool legacy = argc > 2 && ZZGI32(args, 2) > 0;
    g->Read(text, legacy);
}

DsGridToMpGrid g_MpGridCopy = nullptr;

// ds_grid_to_mp_grid(ds_grid, mp_grid, [method]).
void F_ToMpGrid(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    const int32_t dsGrid = ZZGI32(args, 0);
    const int32_t mpGrid = ZZGI32(args, 1);
    const RValue* method = argc > 2 ? ZZGMethod(args, 2, self, other) : nullptr;
    if (!g_MpGridCopy) {
        Error_Raise("ds_grid_to_mp_grid :: Invalid source or destination grid");
        return;
    }
    g_MpGridCopy(mpGrid, dsGrid, method);
}

constexpr BuiltinFunctionEntry kGridBuiltins[] = {
    {"ds_grid_create", F_Create, 2},
    {"ds_grid_destroy", F_Destroy, 1},
    {"ds_grid_copy", F_Copy, 2},
    {"ds_grid_resize", F_Resize, 3},
    {"ds_grid_width", F_Width, 1},
    {"ds_grid_height", F_Height, 1},
    {"ds_grid_clear", F_Clear, 2},
    {"ds_grid_get", F_GetChecked, 3},
    {"ds_grid_set", F_SetChecked, 4},
    {"ds_grid_set_pre", F_SetPrePost<false>, 4},
    {"ds_grid_set_post", F_SetPrePost<true>, 4},
    {"ds_grid_add", F_ApplyAt<DSGRID_OP_ADD>, 4},
    {"ds_grid_multiply", F_ApplyAt<DSGRID_OP_MULTIPLY>, 4},
    {"ds_grid_set_region", F_ApplyRegion<DSGRID_OP_SET>, 6},
    {"ds_grid_add_region", F_ApplyRegion<DSGRID_OP_ADD>, 6},
    {"ds_grid_multiply_region", F_ApplyRegion<DSGRID_OP_MULTIPLY>, 6},
    {"ds_grid_set_disk", F_ApplyDisk<DSGRID_OP_SET>, 5},
    {"ds_grid_add_disk", F_ApplyDisk<DSGRID_OP_ADD>, 5},
    {"ds_grid_multiply_disk", F_ApplyDisk<DSGRID_OP_MULTIPLY>, 5},
    {"ds_grid_set_grid_region", F_ApplyGridRegion<DSGRID_OP_SET>, 8},
    {"ds_grid_add_grid_region", F_ApplyGridRegion<DSGRID_OP_ADD>, 8},
    {"ds_grid_multiply_grid_region", F_ApplyGridRegion<DSGRID_OP_MULTIPLY>, 8},
    {"ds_grid_get_sum", F_Rect<&CDS_Grid::GetSum>, 5},
    {"ds_grid_get_max", F_Rect<&CDS_Grid::GetMax>, 5},
    {"ds_grid_get_min", F_Rect<&CDS_Grid::GetMin>, 5},
    {"ds_grid_get_mean", F_Rect<&CDS_Grid::GetMean>, 5},
    {"ds_grid_get_disk_sum", F_Disk<&CDS_Grid::GetDiskSum>, 4},
    {"ds_grid_get_disk_max", F_Disk<&CDS_Grid::GetDiskMax>, 4},
    {"ds_grid_get_disk_min", F_Disk<&CDS_Grid::GetDiskMin>, 4},
    {"ds_grid_get_disk_mean", F_Disk<&CDS_Grid::GetDiskMean>, 4},
    {"ds_grid_value_exists", F_RectSearch<&CDS_Grid::ValueExists>, 6},
    {"ds_grid_value_x", F_RectSearch<&CDS_Grid::ValueX>, 6},
    {"ds_grid_value_y", F_RectSearch<&CDS_Grid::ValueY>, 6},
    {"ds_grid_value_disk_exists", F_DiskSearch<&CDS_Grid::ValueDiskExists>, 5},
    {"ds_grid_value_disk_x", F_DiskSearch<&CDS_Grid::ValueDiskX>, 5},
    {"ds_grid_value_disk_y", F_DiskSearch<&CDS_Grid::ValueDiskY>, 5},
    {"ds_grid_shuffle", F_Shuffle, 1},
    {"ds_grid_sort", F_Sort, 3},
    {"ds_grid_write", F_Write, 1},
    {"ds_grid_read", F_Read, 2},
    {"ds_grid_to_mp_grid", F_ToMpGrid, -1},
};

}  // namespace

std::span<const BuiltinFunctionEntry> DsGridFunctions_Builtins() { return kGridBuiltins; }

void DsGrid_SelectAccessors(bool checked) {
    DsGrid_SetCheckedAccess(checked);
    Function_Replace("ds_grid_set", checked ? F_SetChecked : F_SetUnchecked);
    Function_Replace("ds_grid_get", checked ? F_GetChecked : F_GetUnchecked);
}

// ---- compiled-code entries -------------------------------------------------------------------

RValue* DsGrid_Create(RValue* result, int32_t width, int32_t height) {
    RValue_Release(result);
    RValue_InitRef(result, REFTYPE_DS_GRID, -1);
    if (!DsGrid_SizeIsValid(width, height)) {
        Error_Raise("ds_grid_create :: invalid ds_grid size (%d, %d)", width, height);
        return result;
    }
    RValue_InitRef(result, REFTYPE_DS_GRID, DsGrid_CreateIndex(width, height));
    return result;
}

unsigned __int128 DsGrid_ViewRowWord(int32_t index, uint32_t y) noexcept {
    // A key no x passes: every bound is below 2^63.
    constexpr unsigned __int128 kNoRow = static_cast<unsigned __int128>(DsGridChangeCount(1) << 63) << 64;
    const DsGridView& v = g_DsGridViews[uint32_t(index) < uint32_t(kDsGridViews) ? uint32_t(index) : kDsGridViews];
    if (v.bound == 0 || y >= v.height) return kNoRow;
    const uintptr_t start = reinterpret_cast<uintptr_t>(v.cells + size_t(y) * size_t(v.width));
    return static_cast<unsigned __int128>(v.bound - v.width) << 64 | start;
}

RValue* DsGrid_GetByIdSlow(RValue* result, int32_t index, DsGridChangeCount xKey, DsGridChangeCount key, int32_t y) {
    const int32_t x = DsGrid_ColumnOf(xKey, key);
    if (RValue* cell; DsGrid_FindPlain(index, x, y, cell)) [[likely]] {
        if (DsGrid_IsPlainRealWord(result)) [[likely]] {
            DsGrid_CopyPlainReal(result, cell);
            return result;
        }
        return RValue_Assign(result, cell);
    }
    if (const CDS_Grid* g = DsGrid_At(index);
        g && uint32_t(x) < uint32_t(g->width) && uint32_t(y) < uint32_t(g->height)) {
        const RValue* cell = DsGrid_CellIn(g, x, y);
        if (g->plainReals) {
            DsGrid_FillView(index, g);
            if (DsGrid_IsPlainReal(result)) [[likely]] {
                DsGrid_CopyPlainReal(result, cell);
                return result;
            }
        } else if ((result->kind | cell->kind) == KIND_REAL) {
            DsGrid_CopyReal(result, cell);
            return result;
        }
        return RValue_Assign(result, cell);
    }
    return DsGrid_GetSlow(result, index, x, y);
}

void DsGrid_SetByIdSlow(int32_t index, DsGridChangeCount xKey, DsGridChangeCount key, int32_t y,
                        const RValue* value) {
    const int32_t x = DsGrid_ColumnOf(xKey, key);
    if (RValue* cell; DsGrid_FindPlain(index, x, y, cell)) [[likely]] {
        if (DsGrid_IsPlainRealWord(value)) [[likely]] {
            DsGrid_CopyPlainReal(cell, value);
            return;
        }
    } else if (CDS_Grid* g = DsGrid_At(index);
               g && uint32_t(x) < uint32_t(g->width) && uint32_t(y) < uint32_t(g->height)) {
        RValue* cell = DsGrid_CellIn(g, x, y);
        if (g->plainReals) {
            if (DsGrid_IsPlainReal(value)) {
                DsGrid_FillView(index, g);
                DsGrid_CopyPlainReal(cell, value);
                return;
            }
        } else if (DsGrid_StoreNumber(cell, value)) {
            return;
        }
    }
    DsGrid_SetSlow(index, x, y, value);
}

RValue* DsGrid_GetSlow(RValue* result, int32_t index, int32_t x, int32_t y) {
    const CDS_Grid* g = DsGrid_At(index);
    if (g) {
        if (const RValue* cell = g->Cell(x, y)) return RValue_Assign(result, cell);
    }
    if (DsGrid_CheckedAccess()) {
        if (!g) Error_Raise("Data structure with index does not exist.");
        else WarnOutside("reading", index, x, y, g);
    }
    Builtin_SetUndefined(*result);
    return result;
}

void DsGrid_SetSlow(int32_t index, int32_t x, int32_t y, const RValue* value) {
    CDS_Grid* g = DsGrid_At(index);
    if (g) {
        if (RValue* cell = g->Cell(x, y)) {
            StoreCell(g, cell, value);
            return;
        }
    }
    if (!DsGrid_CheckedAccess()) return;
    if (!g) Error_Raise("Data structure with index does not exist.");
    else WarnOutside("writing", index, x, y, g);
}

RValue DsGrid_ReadSlow(int32_t index, int32_t x, int32_t y) {
    RValue v{};
    v.kind = KIND_UNDEFINED;
    DsGrid_GetSlow(&v, index, x, y);
    return v;
}

RValue DsGrid_ReadCopy(const RValue* cell) {
    RValue v{};
    v.kind = KIND_UNDEFINED;
    RValue_Assign(&v, cell);
    return v;
}

void DsGrid_StoreSlow(int32_t index, int32_t x, int32_t y, int64_t bits, uint32_t flags, uint32_t kind) {
    RValue value;
    value.i64 = bits;
    value.flags = flags;
    value.kind = kind;
    DsGrid_SetSlow(index, x, y, &value);
}

void DsGrid_StoreOwnedSlow(int32_t index, int32_t x, int32_t y, int64_t bits, uint32_t flags, uint32_t kind) {
    RValue value;
    value.i64 = bits;
    value.flags = flags;
    value.kind = kind;
    const RValueReleaser release{&value};
    DsGrid_SetSlow(index, x, y, &value);
}

void DsGrid_UpdateSlow(int32_t op, int32_t index, int32_t x, int32_t y, RValue value) {
    // The cell's copy is released however the operation leaves (an error may throw).
    RValue cell{};
    cell.kind = KIND_UNDEFINED;
    const RValueReleaser releaseCell{&cell};
    DsGrid_Get(&cell, index, x, y);
    switch (op) {
        case DSGRID_COMPOUND_ADD: RValue_AddAssign(&cell, &value); break;
        case DSGRID_COMPOUND_SUB: RValue_SubAssign(&cell, &value); break;
        case DSGRID_COMPOUND_MUL: RValue_MulAssign(&cell, &value); break;
        case DSGRID_COMPOUND_DIV: RValue_DivAssign(&cell, &value); break;
        case DSGRID_COMPOUND_MOD: RValue_ModAssign(&cell, &value); break;
        case DSGRID_COMPOUND_INCREMENT: RValue_Increment(&cell); break;
        case DSGRID_COMPOUND_DECREMENT: RValue_Decrement(&cell); break;
        default: return;
    }
    DsGrid_Set(index, x, y, &cell);
}

void DsGrid_SetMpGridCopy(DsGridToMpGrid copy) { g_MpGridCopy = copy; }
