// The page record: one page of a model, its glyph and line ranges, size and
// bounds (the layout fills them), its typist events and regions, and the
// vertex buffers that draw it, one per texture, each entered in the system's
// garbage lists beside a weak reference to its page. Until the page writer
// makes buffers a page holds none and its submit draws nothing.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {
// A vertex-buffer record's slot of the buffer itself.
constexpr int32_t VBUFF_BUFFER = 0;
}  // namespace

// static __submit = function(double_draw): draws the page; no buffers yet.
KVL_SCRIPT(kvl_Script___vorozera_class_page___submit) {
    kvl::Frame f(self, other, result);
    return f.Line(1), f.Return();
}

// static __freeze = function(): every vertex buffer frozen, once.
KVL_SCRIPT(kvl_Script___vorozera_class_page___freeze) {
    kvl::Frame f(self, other, result);
    if (f.Line(2), f.Self(v___frozen)) return f.Return();
    kvl::Value records = (f.Line(3), f.Self(v___vertex_buffer_array));
    kvl::Value n = f.Call(b_array_length, records);
    for (kvl::Value i = 0; f.Line(3), i < n; ++i) {
        kvl::Value record = (f.Line(4), kvl::At(records, i));
        f.Call(b_vertex_freeze, kvl::At(record, VBUFF_BUFFER));
    }
    f.Line(6), f.Self(v___frozen) = true;
    return f.Return();
}

// static __finalize_vertex_buffers = function(freeze): writing ended, and the
// buffers frozen when asked.
KVL_SCRIPT(kvl_Script___vorozera_class_page___finalize_vertex_buffers) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value records = (f.Line(2), f.Self(v___vertex_buffer_array));
    kvl::Value n = f.Call(b_array_length, records);
    for (kvl::Value i = 0; f.Line(2), i < n; ++i) {
        kvl::Value record = (f.Line(3), kvl::At(records, i));
        kvl::Value buffer = kvl::At(record, VBUFF_BUFFER);
        f.Line(4), f.Call(b_vertex_end, buffer);
        if (f.Line(5), args[0]) f.Call(b_vertex_freeze, buffer);
    }
    f.Line(7), f.Self(v___frozen) = args[0];
    return f.Return();
}

// static __flush = function(): the buffers and the glyph grid freed and
// taken out of the garbage lists.
KVL_SCRIPT(kvl_Script___vorozera_class_page___flush) {
    kvl::Frame f(self, other, result);
    kvl::Value records = (f.Line(2), f.Self(v___vertex_buffer_array));
    kvl::Value refs = f.Self(v___gc_vbuff_refs);
    kvl::Value ids = f.Self(v___gc_vbuff_ids);
    kvl::Value n = f.Call(b_array_length, records);
    for (kvl::Value i = 0; f.Line(3), i < n; ++i) {
        kvl::Value record = (f.Line(4), kvl::At(records, i));
        kvl::Value buffer = kvl::At(record, VBUFF_BUFFER);
        f.Call(b_vertex_delete_buffer, buffer);
        kvl::Value k = (f.Line(5), f.Call(kvl_Script___vorozera_array_find_index, ids, buffer));
        if (f.Line(6), k >= 0) {
            f.Call(b_array_delete, refs, k, 1);
            f.Call(b_array_delete, ids, k, 1);
        }
    }
    f.Line(9), f.Self(v___texture_to_vertex_buffer_dict) = kvl::NewStruct();
    f.Line(10), f.Call(b_array_resize, records, 0);
    kvl::Value grid = (f.Line(11), f.Self(v___glyph_grid));
    if (!grid.IsUndefined()) {
        kvl::Value gridRefs = (f.Line(12), f.Self(v___gc_grid_refs));
        kvl::Value gridIds = f.Self(v___gc_grid_ids);
        kvl::Value k = f.Call(kvl_Script___vorozera_array_find_index, gridIds, grid);
        if (f.Line(13), k >= 0) {
            f.Call(b_array_delete, gridRefs, k, 1);
            f.Call(b_array_delete, gridIds, k, 1);
        }
        f.Line(14), f.Call(b_ds_grid_destroy, grid);
        f.Line(15), f.Self(v___glyph_grid) = kvl::Undefined();
    }
    return f.Return();
}

// function __vorozera_class_page() constructor
KVL_SCRIPT(kvl_Script___vorozera_class_page) {
    kvl::Constructor<r___vorozera_class_page> f(self, other, result, [](ZZObjectBase* statics) {
        kvl::Field(statics, v___vorozera_state) = kvl::Undefined();
        kvl::Field(statics, v___gc_vbuff_refs) = kvl::Undefined();
        kvl::Field(statics, v___gc_vbuff_ids) = kvl::Undefined();
        kvl::Field(statics, v___gc_grid_refs) = kvl::Undefined();
        kvl::Field(statics, v___gc_grid_ids) = kvl::Undefined();
        // The vertex buffers and the glyph-data getter join these with the
        // page writer.
        kvl::Field(statics, v___submit) = kvl::Method(kvl_Script___vorozera_class_page___submit);
        kvl::Field(statics, v___freeze) = kvl::Method(kvl_Script___vorozera_class_page___freeze);
        kvl::Field(statics, v___finalize_vertex_buffers) =
            kvl::Method(kvl_Script___vorozera_class_page___finalize_vertex_buffers);
        kvl::Field(statics, v___flush) = kvl::Method(kvl_Script___vorozera_class_page___flush);
    });
    ZZObjectBase* statics = f.statics();
    if (f.Line(2), kvl::Value(kvl::Field(statics, v___vorozera_state)).IsUndefined()) {
        kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
        kvl::Value caches = f.Of(system, v___cache_state);
        f.Line(3), kvl::Field(statics, v___vorozera_state) = f.Of(system, v___state);
        f.Line(4), kvl::Field(statics, v___gc_vbuff_refs) = f.Of(caches, v___gc_vbuff_refs);
        f.Line(5), kvl::Field(statics, v___gc_vbuff_ids) = f.Of(caches, v___gc_vbuff_ids);
        f.Line(6), kvl::Field(statics, v___gc_grid_refs) = f.Of(caches, v___gc_grid_refs);
        f.Line(7), kvl::Field(statics, v___gc_grid_ids) = f.Of(caches, v___gc_grid_ids);
    }
    kvl::Value state = (f.Line(9), kvl::Field(statics, v___vorozera_state));
    f.Line(10), f.Self(v___text) = ""_k;
    f.Line(11), f.Self(v___glyph_grid) = kvl::Undefined();
    f.Line(12), f.Self(v___created_frame) = f.Of(state, v___frames);
    f.Line(13), f.Self(v___frozen) = kvl::Undefined();
    f.Line(14), f.Self(v___character_count) = 0;
    f.Line(15), f.Self(v___glyph_start) = kvl::Undefined();
    f.Line(16), f.Self(v___glyph_end) = kvl::Undefined();
    f.Line(17), f.Self(v___glyph_count) = 0;
    f.Line(18), f.Self(v___line_start) = kvl::Undefined();
    f.Line(19), f.Self(v___line_end) = kvl::Undefined();
    f.Line(20), f.Self(v___line_count) = 0;
    f.Line(21), f.Self(v___width) = 0;
    f.Line(22), f.Self(v___height) = 0;
    f.Line(23), f.Self(v___min_x) = 0;
    f.Line(24), f.Self(v___min_y) = 0;
    f.Line(25), f.Self(v___max_x) = 0;
    f.Line(26), f.Self(v___max_y) = 0;
    f.Line(27), f.Self(v___vertex_buffer_array) = f.Array();
    f.Line(28), f.Self(v___texture_to_vertex_buffer_dict) = kvl::NewStruct();
    f.Line(29), f.Self(v___char_events) = kvl::NewStruct();
    f.Line(30), f.Self(v___line_events) = kvl::NewStruct();
    f.Line(31), f.Self(v___region_array) = f.Array();
    return f.Return();
}

VOROZERA_CONSTRUCTOR_BINDER(__vorozera_class_page)
