// Regions: named spans of text whose boxes the page writer records per line.
// An element finds the region under a point, taking the point back through
// the inverse of its matrix times the world matrix (kept until the matrix is
// rebuilt), and keeps one active region whose glyph range the shader tints.
//
// The inverse is refused only when the matrix's determinant is negligible
// against the matrix's own size, so a text drawn at a small scale still hits
// where it is drawn; a flattened one hits nothing, never a point mapped the
// wrong way. The active range is taken again when the page turns or the
// model is rebuilt, since the indices belong to the page they came from.
//
// A hit test is asked many times a frame (every caption under the pointer),
// so the boxes are walked from the page's region table: a grid of numbers,
// one row a box, that the page writer fills beside the records. The table
// answers only while the page's region array is the one it was made from;
// otherwise the records themselves are walked, with the same comparisons.
#include "lib/vorozera/element/regions.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "lib/vorozera/element/kept.h"
#include "lib/vorozera/system/matrix_inverse.h"
#include "runner/core/refstring.h"
#include "runner/core/value_compare.h"
#include "runner/io/ds_grid.h"
#include "runner/io/ds_ids.h"

using namespace vorozera;

namespace {
// The world matrix's kind for matrix_get.
constexpr int32_t kMatrixWorld = 2;
// The entries of a row of the region table.
constexpr int32_t kTableRecord = 0;
constexpr int32_t kTableX1 = 1;
constexpr int32_t kTableY1 = 2;
constexpr int32_t kTableX2 = 3;
constexpr int32_t kTableY2 = 4;
constexpr int32_t kTableEntries = 5;

// s.name, read through the struct itself when s is one (its cell remembered
// for the next read at the same place), else as the runtime reads it.
template <auto Site = [] {}>
kvl::Value Member(const kvl::Frame& f, const kvl::Value& s, const CodeLinkVarRef& name) {
    if (s.Kind() == KIND_OBJECT && s.AsObject()) return kvl::Field<Site>(s.AsObject(), name);
    return f.Of(s, name);
}

// The current page's record, or undefined without a page.
kvl::Value CurrentPage(kvl::Frame& f, const kvl::Value& model) {
    const int32_t index = ElementPageIndex(f, model);
    if (index < 0) return kvl::Value();
    kvl::Value pages = Member(f, model, v___pages_array);
    return kvl::At(pages, index);
}

// The current page's region records, or undefined without a page.
kvl::Value Regions(kvl::Frame& f, const kvl::Value& model) {
    kvl::Value page = CurrentPage(f, model);
    if (page.IsUndefined()) return kvl::Value();
    return Member(f, page, v___region_array);
}

// The first record of the name, or undefined.
kvl::Value FindRegion(kvl::Frame& f, const kvl::Value& records, const kvl::Value& name) {
    if (records.IsUndefined()) return kvl::Value();
    const int32_t count = kvl::Value(kvl::Length(records)).AsInt();
    for (int32_t i = 0; i < count; ++i) {
        kvl::Value record = kvl::At(records, i);
        if (f.Of(record, v_name) == name) return record;
    }
    return kvl::Value();
}

kvl::Value OrZero(const kvl::Value& v) { return v.IsUndefined() ? kvl::Value(0) : v; }
bool IsNumber(const kvl::Value& v) {
    const uint32_t kind = v.Kind();
    return kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64;
}

// a >= b and a <= b as the value model orders two reals (Compare_Reals),
// for a tolerance of 0 or more: a difference within it is equal, one that is
// no number (infinities) goes the long way.
bool AtLeast(double a, double b, double epsilon) {
    const double d = a - b;
    return d >= -epsilon || (d != d && Compare_Reals(a, b, epsilon) == COMPARE_EQUAL);
}
bool AtMost(double a, double b, double epsilon) {
    const double d = a - b;
    return d <= epsilon || (d != d && Compare_Reals(a, b, epsilon) == COMPARE_EQUAL);
}
// The same for any tolerance.
bool AtLeastAny(double a, double b, double epsilon) { return Compare_Reals(a, b, epsilon) >= COMPARE_EQUAL; }
bool AtMostAny(double a, double b, double epsilon) {
    const int32_t order = Compare_Reals(a, b, epsilon);
    return order == COMPARE_LESS || order == COMPARE_EQUAL;
}

// The page's region table while it still stands for these records: its
// grid, every cell a plain number; else null.
const CDS_Grid* TableOf(const kvl::Value& page, const kvl::Value& records) {
    if (page.Kind() != KIND_OBJECT || !page.AsObject()) return nullptr;
    kvl::Value id = kvl::Field(page.AsObject(), v___region_grid);
    if (id.IsUndefined()) return nullptr;
    if (!(kvl::Field(page.AsObject(), v___region_grid_records) == records)) return nullptr;
    const CDS_Grid* grid = DsGrid_Find(id.AsInt());
    if (!grid || grid->width != kTableEntries || grid->height <= 0 || !grid->plainReals) return nullptr;
    return grid;
}

// The region table's answer for the point: the index of the record hit, -1
// for none; -2 when a row names no record of the page (the records decide).
template <bool (*Below)(double, double, double), bool (*Above)(double, double, double)>
int32_t TableWalk(const CDS_Grid* grid, int32_t records, double px, double py, double epsilon) {
    const RValue* row = grid->cells;
    for (int32_t b = 0; b < grid->height; ++b, row += kTableEntries) {
        if (Below(px, row[kTableX1].real, epsilon) && Below(py, row[kTableY1].real, epsilon) &&
            Above(px, row[kTableX2].real, epsilon) && Above(py, row[kTableY2].real, epsilon)) {
            const double record = row[kTableRecord].real;
            return record >= 0 && record < records ? int32_t(record) : -2;
        }
    }
    return -1;
}
int32_t TableHit(const CDS_Grid* grid, int32_t records, double px, double py) {
    const double epsilon = Math_GetEpsilon();
    if (epsilon >= 0) return TableWalk<AtLeast, AtMost>(grid, records, px, py, epsilon);
    return TableWalk<AtLeastAny, AtMostAny>(grid, records, px, py, epsilon);
}

// The hit test of an element whose model, matrix and inverse are kept and
// whose page has its region table, read without a counted copy of anything
// on the way (each would cost a count and the collector's write barrier).
// Gives the record hit (-1 for none) in *hit and true; false wherever the
// full path below has something to do or decide (it then answers alone).
bool QuickHit(ZZObjectBase* e, const kvl::Value& ex, const kvl::Value& ey, const kvl::Value& x, const kvl::Value& y,
              kvl::Value* name) {
    ZZObjectBase* model = HeldModel(e);
    if (!model || model->objectKind == OBJECT_KIND_INSTANCE) return false;
    const kvl::Borrowed pages = kvl::Borrow(kvl::Field(model, v___pages));
    const kvl::Borrowed current = kvl::Borrow(kvl::Field(e, v___page));
    if (!pages.IsNumber() || !(current.IsNumber() || current.IsUndefined())) return false;
    const int32_t count = pages.AsInt();
    if (count <= 0) return false;
    const int32_t wanted = current.IsUndefined() ? 0 : current.AsInt();
    const int32_t index = wanted < 0 ? 0 : wanted >= count ? count - 1 : wanted;
    const kvl::Borrowed array = kvl::Borrow(kvl::Field(model, v___pages_array));
    if (index >= array.Length()) return false;
    const kvl::Borrowed page = array.At(index);
    ZZObjectBase* p = page.Kind() == KIND_OBJECT ? page.AsObject() : nullptr;
    if (!p) return false;
    const kvl::Borrowed records = kvl::Borrow(kvl::Field(p, v___region_array));
    if (records.Kind() != KIND_ARRAY) return false;
    if (!ElementMatrixKept(e, ex, ey)) return false;
    const kvl::Borrowed inverse = kvl::Borrow(kvl::Field(e, v___matrix_inverse));
    if (inverse.Kind() != KIND_ARRAY || inverse.Length() != 16) return false;
    float m[16];
    for (int32_t k : {0, 1, 4, 5, 8, 9, 12, 13}) {
        const kvl::Borrowed v = inverse.At(k);
        if (!v.IsNumber()) return false;
        m[k] = float(v.AsReal());
    }
    const kvl::Borrowed id = kvl::Borrow(kvl::Field(p, v___region_grid));
    if (id.IsUndefined() || !kvl::Borrow(kvl::Field(p, v___region_grid_records)).Is(records)) return false;
    const CDS_Grid* grid = DsGrid_Find(id.AsInt());
    if (!grid || grid->width != kTableEntries || grid->height <= 0 || !grid->plainReals) return false;
    // As matrix_transform_vertex does it, in single precision.
    const float fx = float(x.AsReal()), fy = float(y.AsReal()), fz = 0;
    const double px = double(fx * m[0] + fy * m[4] + fz * m[8] + m[12]);
    const double py = double(fx * m[1] + fy * m[5] + fz * m[9] + m[13]);
    const int32_t hit = TableHit(grid, records.Length(), px, py);
    if (hit == -2) return false;
    if (hit >= 0) {
        const kvl::Borrowed record = records.At(hit);
        ZZObjectBase* r = record.Kind() == KIND_OBJECT ? record.AsObject() : nullptr;
        if (!r) return false;
        *name = kvl::Field(r, v_name);
    }
    return true;
}

// ---- the element's hit record ---------------------------------------------------------------

// One box of the native table, its edges turned into plain bounds for the
// tolerance the table was made for: a finite point is inside exactly when
// px >= x1 && py >= y1 && px <= x2 && py <= y2, the answer AtLeast and AtMost
// give for the box's own edges.
struct HitBox {
    double x1, y1, x2, y2;
    double record;
};

// The tolerance's comparisons with a finite point, a - b rounded: for the
// rounding only moves it the way a moves it, the points that pass form one
// side of a bound, which a few steps from b -/+ epsilon find.
bool LowerBound(double b, double epsilon, double* bound) {
    double t = b - epsilon;
    for (int32_t step = 0; step < 64 && std::isfinite(t); ++step) {
        const bool in = t - b >= -epsilon;
        const double below = std::nextafter(t, -HUGE_VAL);
        if (in && !(below - b >= -epsilon)) {
            *bound = t;
            return true;
        }
        t = in ? below : std::nextafter(t, HUGE_VAL);
    }
    return false;
}
bool UpperBound(double b, double epsilon, double* bound) {
    double t = b + epsilon;
    for (int32_t step = 0; step < 64 && std::isfinite(t); ++step) {
        const bool in = t - b <= epsilon;
        const double above = std::nextafter(t, HUGE_VAL);
        if (in && !(above - b <= epsilon)) {
            *bound = t;
            return true;
        }
        t = in ? above : std::nextafter(t, -HUGE_VAL);
    }
    return false;
}

const CodeLinkVarRef* const kHitElementVars[] = {&v___flushed,         &v___model_cache_name_dirty,
                                                 &v___text,            &v___model,
                                                 &v___page,            &v___scale_to_box_dirty,
                                                 &v___matrix_dirty,    &v___matrix_x,
                                                 &v___matrix_y,        &v___matrix_inverse};
enum { kEPage = kEFirstOwn, kEBoxDirty, kEMatrixDirty, kEMatrixX, kEMatrixY, kEInverse };
const CodeLinkVarRef* const kHitModelVars[] = {&v___flushed, &v___pages, &v___pages_array};
enum { kMFlushed, kMPages, kMPagesArray };
const CodeLinkVarRef* const kHitPageVars[] = {&v___region_array, &v___region_grid, &v___region_grid_records};
enum { kPRegions, kPGrid, kPGridRecords };

// What an element keeps natively for its hit test: the cells of the
// variables the test reads (its own, its model's and its page's) and the
// page's region table as plain bounds. The table stands while the page is
// the one it was made from, the grid has the same id and no grid was made,
// freed or given new cells since (g_DsGridChanges), and the tolerance is the
// same; the table's grid is the page writer's, which alone fills it.
struct HitRecord {
    OwnCells<std::size(kHitElementVars)> element;
    OwnCells<std::size(kHitModelVars)> model;
    OwnCells<std::size(kHitPageVars)> page;
    bool table = false;
    RValue gridId{};  // the page's grid value (a reference) the table was made from
    DsGridChangeCount seen = 0;
    double epsilon = 0;
    std::vector<HitBox> boxes;
    // A coarse grid over the boxes: cell c's boxes are cellBoxes[cellStart[c]]
    // up to cellStart[c + 1], in the table's order. A box lies in every cell
    // its bounds reach and a point in the one cell CellOf gives, which is
    // monotonic, so a box holding the point lies in the point's cell and the
    // first such box in the cell is the first in the table.
    static constexpr int32_t kCells = 8;
    double minX = 0, minY = 0, scaleX = 0, scaleY = 0;
    std::vector<int32_t> cellStart, cellBoxes;
    static int32_t CellOf(double v, double min, double scale) {
        const double t = (v - min) * scale;
        return t >= 0 ? t < kCells ? int32_t(t) : kCells - 1 : 0;
    }
};
RecordsBeside<HitRecord>& HitRecords() {
    static RecordsBeside<HitRecord> records;
    return records;
}

// The table in plain bounds, from the grid as the page writer left it.
bool MakeHitTable(HitRecord& r, const CDS_Grid* grid, const RValue& id, double epsilon) {
    r.table = false;
    r.boxes.clear();
    const RValue* row = grid->cells;
    for (int32_t b = 0; b < grid->height; ++b, row += kTableEntries) {
        HitBox box;
        for (int32_t k = 0; k < kTableEntries; ++k)
            if (!std::isfinite(row[k].real)) return false;
        if (!LowerBound(row[kTableX1].real, epsilon, &box.x1) || !LowerBound(row[kTableY1].real, epsilon, &box.y1) ||
            !UpperBound(row[kTableX2].real, epsilon, &box.x2) || !UpperBound(row[kTableY2].real, epsilon, &box.y2))
            return false;
        box.record = row[kTableRecord].real;
        r.boxes.push_back(box);
    }
    double maxX = r.boxes[0].x2, maxY = r.boxes[0].y2;
    r.minX = r.boxes[0].x1;
    r.minY = r.boxes[0].y1;
    for (const HitBox& b : r.boxes) {
        r.minX = std::min(r.minX, b.x1);
        r.minY = std::min(r.minY, b.y1);
        maxX = std::max(maxX, b.x2);
        maxY = std::max(maxY, b.y2);
    }
    const double spanX = maxX - r.minX, spanY = maxY - r.minY;
    r.scaleX = spanX > 0 && std::isfinite(spanX) ? HitRecord::kCells / spanX : 0;
    r.scaleY = spanY > 0 && std::isfinite(spanY) ? HitRecord::kCells / spanY : 0;
    constexpr int32_t kAll = HitRecord::kCells * HitRecord::kCells;
    std::vector<std::vector<int32_t>> lists(kAll);
    for (int32_t i = 0; i < int32_t(r.boxes.size()); ++i) {
        const HitBox& b = r.boxes[i];
        const int32_t cx1 = HitRecord::CellOf(b.x1, r.minX, r.scaleX), cx2 = HitRecord::CellOf(b.x2, r.minX, r.scaleX);
        const int32_t cy1 = HitRecord::CellOf(b.y1, r.minY, r.scaleY), cy2 = HitRecord::CellOf(b.y2, r.minY, r.scaleY);
        for (int32_t cy = cy1; cy <= cy2; ++cy)
            for (int32_t cx = cx1; cx <= cx2; ++cx) lists[cy * HitRecord::kCells + cx].push_back(i);
    }
    r.cellStart.assign(1, 0);
    r.cellBoxes.clear();
    for (const std::vector<int32_t>& list : lists) {
        r.cellBoxes.insert(r.cellBoxes.end(), list.begin(), list.end());
        r.cellStart.push_back(int32_t(r.cellBoxes.size()));
    }
    r.gridId = id;
    r.seen = g_DsGridChanges;
    r.epsilon = epsilon;
    r.table = true;
    return true;
}

// The quick hit test through the element's record: the same checks as
// QuickHit, each a load from a kept cell, and the walk over plain bounds.
// Gives what QuickHit gives; false where QuickHit is to decide (a value of
// another kind than the common one, a point or box that is no finite number,
// a tolerance below 0), never after changing anything.
bool RecordHit(ZZObjectBase* e, const kvl::Value& ex, const kvl::Value& ey, const kvl::Value& x, const kvl::Value& y,
               kvl::Value* name) {
    if (ex.Kind() != KIND_REAL || ey.Kind() != KIND_REAL || x.Kind() != KIND_REAL || y.Kind() != KIND_REAL)
        return false;
    HitRecord& r = HitRecords().For(e);
    if (!r.element.Take(e, kHitElementVars)) return false;
    ZZObjectBase* model = HeldModelIn(r.element);
    if (!model) return false;
    if (!r.model.Hold(model)) {
        r.table = false;
        if (!r.model.Find(model, kHitModelVars)) return false;
    }
    const RValue* modelFlushed = r.model[kMFlushed];
    if (!cell::IsNumberOrBool(modelFlushed) || cell::Truth(modelFlushed)) return false;
    // The current page (ElementPageIndex's clamp).
    const RValue* pages = r.model[kMPages];
    const RValue* current = r.element[kEPage];
    if (!cell::IsReal(pages) || pages->real != double(int32_t(pages->real)) || pages->real <= 0) return false;
    const int32_t count = int32_t(pages->real);
    int32_t wanted = 0;
    if (RValue_GetKind(current) != KIND_UNDEFINED) {
        if (!cell::IsReal(current) || current->real != double(int32_t(current->real))) return false;
        wanted = int32_t(current->real);
    }
    const int32_t index = wanted < 0 ? 0 : wanted >= count ? count - 1 : wanted;
    const ArrayRecord* pageArray = cell::Array(r.model[kMPagesArray]);
    const RValue* pageValue = pageArray ? cell::At(pageArray, index) : nullptr;
    ZZObjectBase* p = pageValue ? cell::Struct(pageValue) : nullptr;
    if (!p) return false;
    if (!r.page.Hold(p)) {
        r.table = false;
        if (!r.page.Find(p, kHitPageVars)) return false;
    }
    const RValue* records = r.page[kPRegions];
    const ArrayRecord* recordArray = cell::Array(records);
    if (!recordArray) return false;
    // The kept matrix (ElementMatrixKept) and its inverse.
    const double epsilon = Math_GetEpsilon();
    const RValue* boxDirty = r.element[kEBoxDirty];
    const RValue* matrixDirty = r.element[kEMatrixDirty];
    const RValue* mx = r.element[kEMatrixX];
    const RValue* my = r.element[kEMatrixY];
    if (!cell::IsNumberOrBool(boxDirty) || cell::Truth(boxDirty) || !cell::IsNumberOrBool(matrixDirty) ||
        cell::Truth(matrixDirty) || !cell::IsReal(mx) || !cell::IsReal(my) ||
        Compare_Reals(mx->real, ex.AsReal(), epsilon) != COMPARE_EQUAL ||
        Compare_Reals(my->real, ey.AsReal(), epsilon) != COMPARE_EQUAL) {
        return false;
    }
    const ArrayRecord* inverse = cell::Array(r.element[kEInverse]);
    if (!inverse || inverse->length != 16) return false;
    const RValue* v = inverse->elements;
    if ((v[0].kind | v[1].kind | v[4].kind | v[5].kind | v[8].kind | v[9].kind | v[12].kind | v[13].kind) != KIND_REAL)
        return false;
    float m[16];
    for (int32_t k : {0, 1, 4, 5, 8, 9, 12, 13}) m[k] = float(v[k].real);
    // The page's region table, for these records.
    const RValue* grid = r.page[kPGrid];
    const RValue* gridRecords = r.page[kPGridRecords];
    const uint32_t gridKind = RValue_GetKind(grid);
    if ((gridKind != KIND_REF && gridKind != KIND_REAL) || RValue_GetKind(gridRecords) != KIND_ARRAY ||
        gridRecords->arr != records->arr) {
        return false;
    }
    if (!(epsilon >= 0) || !std::isfinite(epsilon)) return false;
    if (!r.table || r.gridId.i64 != grid->i64 || r.gridId.kind != grid->kind || r.seen != g_DsGridChanges ||
        r.epsilon != epsilon) {
        const CDS_Grid* table = DsGrid_Find(RValue_ToInt32(grid));
        if (!table || table->width != kTableEntries || table->height <= 0 || !table->plainReals ||
            !MakeHitTable(r, table, *grid, epsilon)) {
            r.table = false;
            return false;
        }
    }
    // As matrix_transform_vertex does it, in single precision.
    const float fx = float(x.AsReal()), fy = float(y.AsReal()), fz = 0;
    const double px = double(fx * m[0] + fy * m[4] + fz * m[8] + m[12]);
    const double py = double(fx * m[1] + fy * m[5] + fz * m[9] + m[13]);
    if (!std::isfinite(px) || !std::isfinite(py)) return false;
    const int32_t recordCount = recordArray->length;
    const int32_t c = HitRecord::CellOf(py, r.minY, r.scaleY) * HitRecord::kCells + HitRecord::CellOf(px, r.minX, r.scaleX);
    for (int32_t k = r.cellStart[c], end = r.cellStart[c + 1]; k < end; ++k) {
        const HitBox& b = r.boxes[r.cellBoxes[k]];
        if (px >= b.x1 && py >= b.y1 && px <= b.x2 && py <= b.y2) {
            if (!(b.record >= 0 && b.record < recordCount)) return false;
            ZZObjectBase* hit = cell::Struct(&recordArray->elements[int32_t(b.record)]);
            if (!hit) return false;
            *name = kvl::Field(hit, v_name);
            return true;
        }
    }
    return true;
}

}  // namespace

namespace vorozera {

int32_t ElementPageIndex(kvl::Frame& f, const kvl::Value& model) {
    const int32_t pages = kvl::Value(Member(f, model, v___pages)).AsInt();
    if (pages <= 0) return -1;
    kvl::Value page = f.Self(v___page);
    const int32_t index = page.IsUndefined() ? 0 : page.AsInt();
    return index < 0 ? 0 : index >= pages ? pages - 1 : index;
}

void RefreshActiveRegionRange(kvl::Frame& f, const kvl::Value& model) {
    kvl::Value name = f.Self(v___region_active);
    if (name.Kind() != KIND_STRING) return;
    kvl::Value record;
    if (!model.IsUndefined()) record = FindRegion(f, Regions(f, model), name);
    if (record.IsUndefined()) {
        f.Self(v___region_glyph_start) = -1;
        f.Self(v___region_glyph_end) = -1;
    } else {
        f.Self(v___region_glyph_start) = f.Of(record, v_start_glyph);
        f.Self(v___region_glyph_end) = f.Of(record, v_end_glyph);
    }
}

void MakeRegionTable(const kvl::Frame& f, const kvl::Value& page, const std::vector<RegionTableBox>& boxes) {
    DropRegionTable(f, page);
    if (boxes.empty()) return;
    kvl::Value id = f.Call(b_ds_grid_create, kTableEntries, double(boxes.size()));
    CDS_Grid* grid = DsGrid_Find(id.AsInt());
    if (!grid || grid->width != kTableEntries || grid->height != int32_t(boxes.size())) return;
    RValue* row = grid->cells;
    for (const RegionTableBox& box : boxes) {
        // A new grid's cells are plain zeros: writing a number's bits keeps them plain.
        row[kTableRecord].real = box.record;
        row[kTableX1].real = box.x1;
        row[kTableY1].real = box.y1;
        row[kTableX2].real = box.x2;
        row[kTableY2].real = box.y2;
        row += kTableEntries;
    }
    // Entered in the deferred grids beside a weak reference to the page, as
    // its glyph grid is: the housekeeping frees it once the page is gone.
    kvl::Value refs = f.Of(page, v___gc_grid_refs);
    kvl::Value reference = f.Call(b_weak_ref_create, page);
    f.Call(b_array_push, refs, reference);
    kvl::Value ids = f.Of(page, v___gc_grid_ids);
    f.Call(b_array_push, ids, id);
    f.Of(page, v___region_grid) = id;
    f.Of(page, v___region_grid_records) = f.Of(page, v___region_array);
}

void DropRegionTable(const kvl::Frame& f, const kvl::Value& page) {
    kvl::Value id = f.Of(page, v___region_grid);
    if (id.IsUndefined()) return;
    f.Of(page, v___region_grid) = kvl::Undefined();
    f.Of(page, v___region_grid_records) = kvl::Undefined();
    kvl::Value refs = f.Of(page, v___gc_grid_refs);
    kvl::Value ids = f.Of(page, v___gc_grid_ids);
    kvl::Value k = f.Call(kvl_Script___vorozera_array_find_index, ids, id);
    // Not in the list any more: the housekeeping or a flush of everything freed it.
    if (k < 0) return;
    f.Call(b_array_delete, refs, k, 1);
    f.Call(b_array_delete, ids, k, 1);
    f.Call(b_ds_grid_destroy, id);
}

}  // namespace vorozera

// static region_detect = function(element_x, element_y, point_x, point_y)
KVL_SCRIPT(kvl_Script___vorozera_class_element_region_detect) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    // The common case first: a point over a kept element.
    if (f.self() && f.self()->objectKind != OBJECT_KIND_INSTANCE && IsNumber(args[2]) && IsNumber(args[3])) {
        kvl::Value name;
        if ((f.Line(13), RecordHit(f.self(), OrZero(args[0]), OrZero(args[1]), args[2], args[3], &name) ||
                         QuickHit(f.self(), OrZero(args[0]), OrZero(args[1]), args[2], args[3], &name)))
            return f.Line(15), f.Return(name);
    }
    kvl::Value element = f.SelfValue();
    kvl::Value model = (f.Line(2), ElementModel(f, element));
    if (f.Line(3), !IsStructValue(model)) return f.Return();
    // No point, no region under it.
    if (f.Line(4), args[2].IsUndefined() || args[3].IsUndefined()) return f.Return();
    kvl::Value page = (f.Line(5), CurrentPage(f, model));
    if (page.IsUndefined()) return f.Return();
    kvl::Value records = Member(f, page, v___region_array);
    if (records.IsUndefined()) return f.Return();
    kvl::Value ex = (f.Line(6), OrZero(args[0]));
    kvl::Value ey = OrZero(args[1]);
    kvl::Value matrix;
    if (!ElementMatrixKept(f.self(), ex, ey)) matrix = f.CallMember(element, v___update_matrix, model, ex, ey);
    if (f.Line(7), kvl::Value(f.Self(v___matrix_inverse)).IsUndefined()) {
        if (matrix.IsUndefined()) matrix = f.Self(v___matrix);
        kvl::Value world = f.Call(b_matrix_get, kMatrixWorld);
        kvl::Value combined = f.Call(b_matrix_multiply, matrix, world);
        double m[16], adj[16];
        for (int32_t k = 0; k < 16; ++k) m[k] = kvl::Value(kvl::At(combined, k)).AsReal();
        const double det = MatrixAdjugate(m, adj);
        if (MatrixIsNearlySingular(m, det)) {
            f.Line(8), f.Call(kvl_Script___vorozera_trace, "Warning! Determinant of the matrix is zero"_k);
            // Kept, so a flattened element warns once, not on every test.
            f.Self(v___matrix_inverse) = false;
        } else {
            kvl::Value inverse = (f.Line(9), f.Call(b_array_create, 16));
            for (int32_t k = 0; k < 16; ++k) f.LocalAt(inverse, k) = adj[k] / det;
            f.Self(v___matrix_inverse) = inverse;
        }
    }
    kvl::Value inverse = (f.Line(11), f.Self(v___matrix_inverse));
    if (inverse.Kind() != KIND_ARRAY) return f.Return();
    // As matrix_transform_vertex does it, in single precision.
    float m[16];
    for (int32_t k : {0, 1, 4, 5, 8, 9, 12, 13}) m[k] = float(kvl::Value(kvl::At(inverse, k)).AsReal());
    const float x = float(args[2].AsReal()), y = float(args[3].AsReal()), z = 0;
    const double px = double(x * m[0] + y * m[4] + z * m[8] + m[12]);
    const double py = double(x * m[1] + y * m[5] + z * m[9] + m[13]);
    const int32_t count = kvl::Value(kvl::Length(records)).AsInt();
    if (const CDS_Grid* table = TableOf(page, records)) {
        const int32_t hit = (f.Line(13), TableHit(table, count, px, py));
        if (hit == -1) return f.Line(17), f.Return();
        if (hit >= 0) return f.Line(15), f.Return(f.Of(kvl::At(records, hit), v_name));
    }
    // The latest region closed wins where regions overlap.
    const kvl::Value pxv = px, pyv = py;
    for (int32_t i = count - 1; i >= 0; --i) {
        kvl::Value record = (f.Line(13), kvl::At(records, i));
        kvl::Value boxes = f.Of(record, v_bbox_array);
        const int32_t n = kvl::Value(kvl::Length(boxes)).AsInt();
        for (int32_t b = 0; b < n; ++b) {
            kvl::Value box = (f.Line(14), kvl::At(boxes, b));
            if (pxv >= f.Of(box, v_x1) && pyv >= f.Of(box, v_y1) && pxv <= f.Of(box, v_x2) && pyv <= f.Of(box, v_y2))
                return f.Line(15), f.Return(f.Of(record, v_name));
        }
    }
    return f.Line(17), f.Return();
}

// static region_set_active = function(name, colour, blend)
KVL_SCRIPT(kvl_Script___vorozera_class_element_region_set_active) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    if (f.Line(2), !f.Call(b_is_string, args[0])) {
        f.Line(3), f.Self(v___region_active) = kvl::Undefined();
        f.Self(v___region_glyph_start) = 0;
        f.Self(v___region_glyph_end) = 0;
        f.Self(v___region_colour) = 0;
        f.Self(v___region_blend) = 0;
        return f.Line(4), f.Return();
    }
    kvl::Value element = f.SelfValue();
    kvl::Value model = (f.Line(6), f.CallMember(element, v___get_model, true));
    if (f.Line(7), !f.Call(b_is_struct, model)) return f.Return();
    kvl::Value record = (f.Line(8), FindRegion(f, Regions(f, model), args[0]));
    if (f.Line(9), record.IsUndefined()) {
        kvl::Value name = f.Call(b_string, args[0]);
        f.Line(10), f.Call(kvl_Script___vorozera_error, "Region \""_k, name, "\" not found"_k);
        return f.Return();
    }
    f.Line(12), f.Self(v___region_active) = args[0];
    f.Line(13), f.Self(v___region_glyph_start) = f.Of(record, v_start_glyph);
    f.Line(14), f.Self(v___region_glyph_end) = f.Of(record, v_end_glyph);
    f.Line(15), f.Self(v___region_colour) = args[1];
    f.Line(16), f.Self(v___region_blend) = args[2];
    return f.Line(17), f.Return();
}

// static region_get_active = function()
KVL_SCRIPT(kvl_Script___vorozera_class_element_region_get_active) {
    kvl::Frame f(self, other, result);
    return f.Line(2), f.Return(f.Self(v___region_active));
}

// static region_clear = function()
KVL_SCRIPT(kvl_Script___vorozera_class_element_region_clear) {
    kvl::Frame f(self, other, result);
    kvl::Value element = f.SelfValue();
    f.Line(2), f.CallMember(element, v_region_set_active, kvl::Undefined(), kvl::Undefined(), kvl::Undefined());
    return f.Line(3), f.Return(element);
}

// static region_get_bboxes = function(): the page's own records.
KVL_SCRIPT(kvl_Script___vorozera_class_element_region_get_bboxes) {
    kvl::Frame f(self, other, result);
    ZZObjectBase* statics = f.EnterStatics<r___vorozera_class_element_region_get_bboxes>(
        [](ZZObjectBase* s) { kvl::Field(s, v__empty_array) = kvl::Undefined(); });
    if (f.Line(2), kvl::Value(kvl::Field(statics, v__empty_array)).IsUndefined())
        kvl::Field(statics, v__empty_array) = f.Array();
    kvl::Value element = f.SelfValue();
    kvl::Value model = (f.Line(3), f.CallMember(element, v___get_model, true));
    if (f.Line(4), f.Call(b_is_struct, model)) {
        kvl::Value page = CurrentPage(f, model);
        if (!page.IsUndefined()) {
            // The caller shares the records and may change them: the hit
            // test walks them from now on.
            DropRegionTable(f, page);
            return f.Return(Member(f, page, v___region_array));
        }
    }
    return f.Line(5), f.Return(kvl::Field(statics, v__empty_array));
}
