// The model: one text laid out under one set of layout settings, its pages,
// size and bounds. Its constructor is the only place the layout runs: it
// registers the model in the model cache (a weak reference under the model
// cache name, so a model nobody holds is collected), resets the generator
// state and runs the ten stages in order. A build that raises flushes the
// model it was making, so no half-built model stays in the cache for the
// next lookup to find.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

// static __submit = function(page, sdf_effects): draws one page.
KVL_SCRIPT(kvl_Script___vorozera_class_model___submit) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    if (f.Line(2), f.Self(v___flushed)) return f.Return();
    kvl::Value state = (f.Line(3), f.Self(v___vorozera_state));
    f.Self(v___last_drawn) = f.Of(state, v___frames);
    kvl::Value pages = (f.Line(4), f.Self(v___pages_array));
    kvl::Value page = kvl::At(pages, args[0]);
    const bool doubleDraw = (f.Line(5), (f.Self(v___has_arabic) || f.Self(v___has_thai)) && args[1]);
    f.Line(6), f.CallMember(page, v___submit, doubleDraw);
    return f.Return();
}

// static __freeze = function(): every page's vertex buffers frozen, once.
KVL_SCRIPT(kvl_Script___vorozera_class_model___freeze) {
    kvl::Frame f(self, other, result);
    if (f.Line(2), f.Self(v___frozen)) return f.Return();
    kvl::Value pages = (f.Line(3), f.Self(v___pages_array));
    for (kvl::Value i = 0; f.Line(3), i < f.Self(v___pages); ++i) {
        kvl::Value page = (f.Line(4), kvl::At(pages, i));
        f.CallMember(page, v___freeze);
    }
    f.Line(6), f.Self(v___frozen) = true;
    return f.Return();
}

// static __flush = function(): the pages freed and the model out of the
// cache, for good.
KVL_SCRIPT(kvl_Script___vorozera_class_model___flush) {
    kvl::Frame f(self, other, result);
    if (f.Line(2), f.Self(v___flushed)) return f.Return();
    kvl::Value model = f.SelfValue();
    f.Line(3), f.CallMember(model, v___reset);
    kvl::Value dict = (f.Line(4), f.Self(v___mcache_dict));
    kvl::Value name = f.Self(v___cache_name);
    f.Call(b_variable_struct_remove, dict, name);
    f.Line(5), f.Self(v___flushed) = true;
    return f.Return();
}

// static __reset = function(): no pages, size and bounds 0.
KVL_SCRIPT(kvl_Script___vorozera_class_model___reset) {
    kvl::Frame f(self, other, result);
    kvl::Value pages = (f.Line(2), f.Self(v___pages_array));
    for (kvl::Value i = 0; f.Line(2), i < f.Self(v___pages); ++i) {
        kvl::Value page = (f.Line(3), kvl::At(pages, i));
        f.CallMember(page, v___flush);
    }
    f.Line(5), f.Self(v___pages) = 0;
    f.Line(6), f.Self(v___width) = 0;
    f.Line(7), f.Self(v___height) = 0;
    f.Line(8), f.Self(v___min_x) = 0;
    f.Line(9), f.Self(v___min_y) = 0;
    f.Line(10), f.Self(v___max_x) = 0;
    f.Line(11), f.Self(v___max_y) = 0;
    f.Line(12), f.Self(v___valign) = kvl::Undefined();
    f.Line(13), f.Self(v___fit_scale) = 1;
    f.Line(14), f.Self(v___pages_array) = f.Array();
    return f.Return();
}

// static __new_page = function(): a page appended to the model's.
KVL_SCRIPT(kvl_Script___vorozera_class_model___new_page) {
    kvl::Frame f(self, other, result);
    kvl::Value page = (f.Line(2), f.New(r___vorozera_class_page));
    kvl::Value pages = (f.Line(3), f.Self(v___pages_array));
    f.Call(b_array_push, pages, page);
    f.Line(4), f.Self(v___pages) += 1;
    return f.Line(5), f.Return(page);
}

// static __finalize_vertex_buffers = function(freeze): every page in the
// array, however many the count says.
KVL_SCRIPT(kvl_Script___vorozera_class_model___finalize_vertex_buffers) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value pages = (f.Line(2), f.Self(v___pages_array));
    kvl::Value n = f.Call(b_array_length, pages);
    for (kvl::Value i = 0; f.Line(2), i < n; ++i) {
        kvl::Value page = (f.Line(3), kvl::At(pages, i));
        f.CallMember(page, v___finalize_vertex_buffers, args[0]);
    }
    return f.Return();
}

// static __get_width = function(): the laid-out width, fitted.
KVL_SCRIPT(kvl_Script___vorozera_class_model___get_width) {
    kvl::Frame f(self, other, result);
    return f.Line(2), f.Return(f.Self(v___width) * f.Self(v___fit_scale));
}

// static __get_height = function(): the laid-out height, fitted.
KVL_SCRIPT(kvl_Script___vorozera_class_model___get_height) {
    kvl::Frame f(self, other, result);
    return f.Line(2), f.Return(f.Self(v___height) * f.Self(v___fit_scale));
}

// function __vorozera_class_model(element, cache_name) constructor
KVL_SCRIPT(kvl_Script___vorozera_class_model) {
    kvl::Constructor<r___vorozera_class_model> f(self, other, result, [](ZZObjectBase* statics) {
        kvl::Field(statics, v___vorozera_state) = kvl::Undefined();
        kvl::Field(statics, v___mcache_dict) = kvl::Undefined();
        kvl::Field(statics, v___mcache_name_array) = kvl::Undefined();
        kvl::Field(statics, v__generator_state) = kvl::Undefined();
        kvl::Field(statics, v___get_bbox) = kvl::Method(kvl_Script___vorozera_class_model___get_bbox);
        kvl::Field(statics, v___get_bbox_revealed) = kvl::Method(kvl_Script___vorozera_class_model___get_bbox_revealed);
        kvl::Field(statics, v___get_width) = kvl::Method(kvl_Script___vorozera_class_model___get_width);
        kvl::Field(statics, v___get_height) = kvl::Method(kvl_Script___vorozera_class_model___get_height);
        kvl::Field(statics, v___get_page_array) = kvl::Method(kvl_Script___vorozera_class_model___get_page_array);
        kvl::Field(statics, v___get_page_count) = kvl::Method(kvl_Script___vorozera_class_model___get_page_count);
        kvl::Field(statics, v___get_text) = kvl::Method(kvl_Script___vorozera_class_model___get_text);
        kvl::Field(statics, v___get_glyph_data) = kvl::Method(kvl_Script___vorozera_class_model___get_glyph_data);
        kvl::Field(statics, v___get_wrapped) = kvl::Method(kvl_Script___vorozera_class_model___get_wrapped);
        kvl::Field(statics, v___get_line_count) = kvl::Method(kvl_Script___vorozera_class_model___get_line_count);
        kvl::Field(statics, v___get_glyph_count) = kvl::Method(kvl_Script___vorozera_class_model___get_glyph_count);
        kvl::Field(statics, v___get_glyph_data_grid) =
            kvl::Method(kvl_Script___vorozera_class_model___get_glyph_data_grid);
        kvl::Field(statics, v___submit) = kvl::Method(kvl_Script___vorozera_class_model___submit);
        kvl::Field(statics, v___freeze) = kvl::Method(kvl_Script___vorozera_class_model___freeze);
        kvl::Field(statics, v___flush) = kvl::Method(kvl_Script___vorozera_class_model___flush);
        kvl::Field(statics, v___reset) = kvl::Method(kvl_Script___vorozera_class_model___reset);
        kvl::Field(statics, v___new_page) = kvl::Method(kvl_Script___vorozera_class_model___new_page);
        kvl::Field(statics, v___finalize_vertex_buffers) =
            kvl::Method(kvl_Script___vorozera_class_model___finalize_vertex_buffers);
    });
    kvl::Args args(argc, argv, 2);
    ZZObjectBase* statics = f.statics();
    if (f.Line(2), kvl::Value(kvl::Field(statics, v__generator_state)).IsUndefined()) {
        kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
        kvl::Value caches = f.Of(system, v___cache_state);
        f.Line(3), kvl::Field(statics, v___vorozera_state) = f.Of(system, v___state);
        f.Line(4), kvl::Field(statics, v___mcache_dict) = f.Of(caches, v___mcache_dict);
        f.Line(5), kvl::Field(statics, v___mcache_name_array) = f.Of(caches, v___mcache_name_array);
        f.Line(6), kvl::Field(statics, v__generator_state) = f.Of(system, v___generator_state);
    }
    f.Line(8), f.Self(v___cache_name) = args[1];

    // A live model of the name is rebuilt: said, and flushed.
    kvl::Value dict = (f.Line(10), kvl::Field(statics, v___mcache_dict));
    kvl::Value name = f.Self(v___cache_name);
    kvl::Value weak = f.Call(b_variable_struct_get, dict, name);
    kvl::Value older = (f.Line(11), kvl::WeakRefTarget(weak));
    if (!older.IsUndefined()) {
        if (f.Line(12), !f.Of(older, v___flushed)) {
            f.Line(13), f.Call(kvl_Script___vorozera_trace, "Warning! Rebuilding model \""_k, name, "\""_k);
            f.Line(14), f.CallMember(older, v___flush);
        }
    }
    kvl::Value reference = (f.Line(17), f.Call(b_weak_ref_create, f.SelfValue()));
    f.Call(b_variable_struct_set, dict, name, reference);
    kvl::Value names = (f.Line(18), kvl::Field(statics, v___mcache_name_array));
    f.Call(b_array_push, names, name);

    kvl::Value state = (f.Line(20), kvl::Field(statics, v___vorozera_state));
    f.Self(v___last_drawn) = f.Of(state, v___frames);
    f.Line(21), f.Self(v___frozen) = kvl::Undefined();
    f.Line(22), f.Self(v___flushed) = false;
    f.Line(23), f.Self(v___pages) = 0;
    f.Line(24), f.Self(v___width) = 0;
    f.Line(25), f.Self(v___height) = 0;
    f.Line(26), f.Self(v___min_x) = 0;
    f.Line(27), f.Self(v___min_y) = 0;
    f.Line(28), f.Self(v___max_x) = 0;
    f.Line(29), f.Self(v___max_y) = 0;
    f.Line(30), f.Self(v___valign) = kvl::Undefined();
    f.Line(31), f.Self(v___fit_scale) = 1;
    f.Line(32), f.Self(v___wrapped) = false;
    f.Line(33), f.Self(v___pad_bbox_l) = false;
    f.Line(34), f.Self(v___pad_bbox_t) = false;
    f.Line(35), f.Self(v___pad_bbox_r) = false;
    f.Line(36), f.Self(v___pad_bbox_b) = false;
    f.Line(37), f.Self(v___has_r2l) = false;
    f.Line(38), f.Self(v___has_arabic) = false;
    f.Line(39), f.Self(v___has_thai) = false;
    f.Line(40), f.Self(v___has_hebrew) = false;
    f.Line(41), f.Self(v___has_devanagari) = false;
    f.Line(42), f.Self(v___has_animation) = false;
    f.Line(43), f.Self(v___pages_array) = f.Array();

    kvl::Value gen = (f.Line(45), kvl::Field(statics, v__generator_state));
    f.CallMember(gen, v___Reset);
    f.Line(46), f.Of(gen, v___element) = args[0];
    f.Line(47), f.Of(gen, v___overall_bidi) = f.Of(args[0], v___bidi_hint);

    try {
        kvl::TryBlock block;
        f.Line(50), f.Call(kvl_Script___vorozera_gen_1_model_limits_and_bezier_curves);
        f.Line(51), f.Call(kvl_Script___vorozera_gen_2_parser);
        f.Line(52), f.Call(kvl_Script___vorozera_gen_3_devanagari);
        f.Line(53), f.Call(kvl_Script___vorozera_gen_4_build_words);
        f.Line(54), f.Call(kvl_Script___vorozera_gen_5_finalize_bidi);
        f.Line(55), f.Call(kvl_Script___vorozera_gen_6_build_lines);
        f.Line(56), f.Call(kvl_Script___vorozera_gen_7_build_pages);
        f.Line(57), f.Call(kvl_Script___vorozera_gen_8_position_glyphs);
        f.Line(58), f.Call(kvl_Script___vorozera_gen_9_write_vbuffs);
        f.Line(59), f.Call(kvl_Script___vorozera_gen_10_set_padding_flags);
    } catch (const kvl::Exception&) {
        // The half-built model leaves the cache before the error goes on.
        kvl::Value model = f.SelfValue();
        f.Line(62), f.CallMember(model, v___flush);
        throw;
    }
    return f.Return();
}

VOROZERA_CONSTRUCTOR_BINDER(__vorozera_class_model)
