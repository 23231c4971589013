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

#include "lib/vorozera/element/kept.h"
#include "lib/vorozera/system/matrix_inverse.h"
#include "runner/core/value_compare.h"
#include "runner/io/ds_grid.h"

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
        if ((f.Line(13), QuickHit(f.self(), OrZero(args[0]), OrZero(args[1]), args[2], args[3], &name)))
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
