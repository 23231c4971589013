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
#include "lib/vorozera/element/regions.h"

#include "lib/vorozera/system/matrix_inverse.h"

using namespace vorozera;

namespace {
// The world matrix's kind for matrix_get.
constexpr int32_t kMatrixWorld = 2;

// The current page's region records, or undefined without a page.
kvl::Value Regions(kvl::Frame& f, const kvl::Value& model) {
    const int32_t index = ElementPageIndex(f, model);
    if (index < 0) return kvl::Value();
    kvl::Value pages = f.Of(model, v___pages_array);
    kvl::Value page = kvl::At(pages, index);
    return f.Of(page, v___region_array);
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

}  // namespace

namespace vorozera {

int32_t ElementPageIndex(kvl::Frame& f, const kvl::Value& model) {
    const int32_t pages = kvl::Value(f.Of(model, v___pages)).AsInt();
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

}  // namespace vorozera

// static region_detect = function(element_x, element_y, point_x, point_y)
KVL_SCRIPT(kvl_Script___vorozera_class_element_region_detect) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    kvl::Value element = f.SelfValue();
    kvl::Value model = (f.Line(2), f.CallMember(element, v___get_model, true));
    if (f.Line(3), !f.Call(b_is_struct, model)) return f.Return();
    // No point, no region under it.
    if (f.Line(4), args[2].IsUndefined() || args[3].IsUndefined()) return f.Return();
    kvl::Value records = (f.Line(5), Regions(f, model));
    if (records.IsUndefined()) return f.Return();
    kvl::Value ex = (f.Line(6), OrZero(args[0]));
    kvl::Value ey = OrZero(args[1]);
    kvl::Value matrix = f.CallMember(element, v___update_matrix, model, ex, ey);
    if (f.Line(7), kvl::Value(f.Self(v___matrix_inverse)).IsUndefined()) {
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
    if (!f.Call(b_is_array, inverse)) return f.Return();
    // As matrix_transform_vertex does it, in single precision.
    float m[16];
    for (int32_t k : {0, 1, 4, 5, 8, 9, 12, 13}) m[k] = float(kvl::Value(kvl::At(inverse, k)).AsReal());
    const float x = float(args[2].AsReal()), y = float(args[3].AsReal()), z = 0;
    const kvl::Value px = double(x * m[0] + y * m[4] + z * m[8] + m[12]);
    const kvl::Value py = double(x * m[1] + y * m[5] + z * m[9] + m[13]);
    // The latest region closed wins where regions overlap.
    const int32_t count = kvl::Value(kvl::Length(records)).AsInt();
    for (int32_t i = count - 1; i >= 0; --i) {
        kvl::Value record = (f.Line(13), kvl::At(records, i));
        kvl::Value boxes = f.Of(record, v_bbox_array);
        const int32_t n = kvl::Value(kvl::Length(boxes)).AsInt();
        for (int32_t b = 0; b < n; ++b) {
            kvl::Value box = (f.Line(14), kvl::At(boxes, b));
            if (px >= f.Of(box, v_x1) && py >= f.Of(box, v_y1) && px <= f.Of(box, v_x2) && py <= f.Of(box, v_y2))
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
        kvl::Value records = Regions(f, model);
        if (!records.IsUndefined()) return f.Return(records);
    }
    return f.Line(5), f.Return(kvl::Field(statics, v__empty_array));
}
