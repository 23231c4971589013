// The page record: one page of a model, its glyph and line ranges, size and
// bounds (the layout fills them), its typist events and regions, and the
// vertex buffers that draw it, each entered in the system's garbage lists
// beside a weak reference to its page.
//
// A page keeps one buffer for each texture and set of font draw values
// (type, distance-field range and thickness, filter), not one per texture
// alone: a distance-field font and a bitmap font sharing a texture page then
// each draw with their own font type instead of the first font's.
//
// The page writer also leaves the page its region table (the regions' boxes
// as numbers, element/regions.h), which the flush drops with the buffers.
#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "lib/vorozera/element/cache_name.h"
#include "lib/vorozera/element/regions.h"
#include "lib/vorozera/vorozera.h"
#include "runner/core/value_text.h"

using namespace vorozera;

namespace {
// The slots of a vertex-buffer record.
constexpr int32_t VBUFF_BUFFER = 0;
constexpr int32_t VBUFF_TEXTURE = 1;
constexpr int32_t VBUFF_SDF_PXRANGE = 2;
constexpr int32_t VBUFF_SDF_THICKNESS_OFFSET = 3;
constexpr int32_t VBUFF_TEXEL_WIDTH = 4;
constexpr int32_t VBUFF_TEXEL_HEIGHT = 5;
constexpr int32_t VBUFF_FONT_TYPE = 6;
constexpr int32_t VBUFF_BILINEAR = 8;
constexpr int32_t kVbuffSlots = 9;
// vertex_submit's triangle list.
constexpr int32_t kTriangleList = 4;
// A quad's six vertices of 44 bytes; what vertex_create_buffer gives without
// a size; the most a hint asks for at once (past it the buffer grows).
constexpr double kQuadBytes = 6 * 44;
constexpr double kDefaultBufferBytes = 32768;
constexpr double kLargestHintedBuffer = 64 * 1024 * 1024;

// The buffer key: each value's text form as `string` writes it, "|"
// between them; numbers and undefined written here, anything else through
// `string`.
kvl::Value BufferKey(const kvl::Frame& f, std::initializer_list<const kvl::Value*> parts) {
    CacheNameText key;
    bool first = true;
    for (const kvl::Value* part : parts) {
        if (!first) key.Append("|");
        first = false;
        const kvl::Value& v = *part;
        switch (v.Kind()) {
            case KIND_STRING: key.Append(v.Text() ? v.Text() : ""); break;
            case KIND_REAL: {
                char text[NUMBER_DISPLAY_TEXT_SIZE];
                key.Append(std::string_view(text, Number_ToDisplayText(text, v.AsReal())));
                break;
            }
            case KIND_UNDEFINED: key.Append("undefined"); break;
            default: {
                kvl::Value text = f.Call(b_string, v);
                key.Append(text.Text() ? text.Text() : "");
                break;
            }
        }
    }
    return kvl::String(key.c_str());
}

// A record's value as a number for a uniform: undefined or a null pointer
// count as 0.
kvl::Value OrZero(const kvl::Value& v) {
    if (v.IsUndefined() || (v.Kind() == KIND_PTR && v.AsInt64() == 0)) return 0;
    return v;
}
}  // namespace

// static __submit = function(double_draw): each buffer drawn with the text
// shader's uniforms for its font type.
KVL_SCRIPT(kvl_Script___vorozera_class_page___submit) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    ZZObjectBase* statics = f.EnterStatics<r___vorozera_class_page___submit>([](ZZObjectBase* s) {
        kvl::Field(s, v__u_vTexel) = kvl::Undefined();
        kvl::Field(s, v__u_fSDFRange) = kvl::Undefined();
        kvl::Field(s, v__u_fSDFThicknessOffset) = kvl::Undefined();
        kvl::Field(s, v__u_fSecondDraw) = kvl::Undefined();
        kvl::Field(s, v__u_fFontType) = kvl::Undefined();
    });
    if (f.Line(2), kvl::Value(kvl::Field(statics, v__u_fFontType)).IsUndefined()) {
        kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
        kvl::Value shader = f.Of(system, v___text_shader);
        f.Line(3), kvl::Field(statics, v__u_vTexel) = f.Call(b_shader_get_uniform, shader, "u_vTexel"_k);
        f.Line(4), kvl::Field(statics, v__u_fSDFRange) = f.Call(b_shader_get_uniform, shader, "u_fSDFRange"_k);
        f.Line(5), kvl::Field(statics, v__u_fSDFThicknessOffset) =
                       f.Call(b_shader_get_uniform, shader, "u_fSDFThicknessOffset"_k);
        f.Line(6), kvl::Field(statics, v__u_fSecondDraw) = f.Call(b_shader_get_uniform, shader, "u_fSecondDraw"_k);
        f.Line(7), kvl::Field(statics, v__u_fFontType) = f.Call(b_shader_get_uniform, shader, "u_fFontType"_k);
    }
    kvl::Value state = (f.Line(9), f.Self(v___vorozera_state));
    if (!f.Self(v___frozen) && f.Self(v___created_frame) < f.Of(state, v___frames)) {
        kvl::Value page = f.SelfValue();
        f.Line(10), f.CallMember(page, v___freeze);
    }
    const bool doubleDraw = args[0].AsBool();
    kvl::Value records = (f.Line(12), f.Self(v___vertex_buffer_array));
    kvl::Value n = f.Call(b_array_length, records);
    for (kvl::Value i = 0; f.Line(12), i < n; ++i) {
        kvl::Value record = (f.Line(13), kvl::At(records, i));
        kvl::Value bilinear = kvl::At(record, VBUFF_BILINEAR);
        kvl::Value filter;
        if (f.Line(14), !bilinear.IsUndefined()) {
            filter = f.Call(b_gpu_get_tex_filter);
            f.Call(b_gpu_set_tex_filter, bilinear);
        }
        kvl::Value type = (f.Line(16), kvl::At(record, VBUFF_FONT_TYPE));
        kvl::Value buffer = kvl::At(record, VBUFF_BUFFER);
        kvl::Value texture = kvl::At(record, VBUFF_TEXTURE);
        int32_t submits = 0;
        if (f.Line(17), type == kFontTypeStandard) {
            f.Call(b_shader_set_uniform_f, kvl::Field(statics, v__u_fFontType), 0);
            submits = 1;
        } else if (f.Line(20), type == kFontTypeBaked) {
            f.Call(b_shader_set_uniform_f, kvl::Field(statics, v__u_fFontType), 1);
            submits = doubleDraw ? 2 : 1;
        } else if (f.Line(23), type == kFontTypeSdf) {
            f.Call(b_shader_set_uniform_f, kvl::Field(statics, v__u_fFontType), 2);
            kvl::Value w = (f.Line(24), kvl::At(record, VBUFF_TEXEL_WIDTH));
            kvl::Value h = kvl::At(record, VBUFF_TEXEL_HEIGHT);
            f.Call(b_shader_set_uniform_f, kvl::Field(statics, v__u_vTexel), w, h);
            kvl::Value range = (f.Line(25), OrZero(kvl::At(record, VBUFF_SDF_PXRANGE)));
            f.Call(b_shader_set_uniform_f, kvl::Field(statics, v__u_fSDFRange), range);
            kvl::Value offset = (f.Line(26), OrZero(kvl::At(record, VBUFF_SDF_THICKNESS_OFFSET)));
            kvl::Value total = f.Of(state, v___sdf_thickness_offset) + offset;
            f.Call(b_shader_set_uniform_f, kvl::Field(statics, v__u_fSDFThicknessOffset), total);
            submits = doubleDraw ? 2 : 1;
        }
        if (f.Line(29), submits > 0) f.Call(b_vertex_submit, buffer, kTriangleList, texture);
        if (f.Line(30), submits > 1) {
            f.Call(b_shader_set_uniform_f, kvl::Field(statics, v__u_fSecondDraw), 1);
            f.Line(31), f.Call(b_vertex_submit, buffer, kTriangleList, texture);
            f.Line(32), f.Call(b_shader_set_uniform_f, kvl::Field(statics, v__u_fSecondDraw), 0);
        }
        if (f.Line(34), !bilinear.IsUndefined()) f.Call(b_gpu_set_tex_filter, filter);
    }
    return f.Return();
}

// static __get_vertex_buffer = function(texture, font, quads): the buffer that
// draws the texture with the font's draw values on this page, made on first
// use. The page writer says how many quads it may yet write (the glyphs left
// on the page), so a buffer for a long page is made wide enough once instead
// of growing (a copy of everything written) every half again.
KVL_SCRIPT(kvl_Script___vorozera_class_page___get_vertex_buffer) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    ZZObjectBase* statics = f.EnterStatics<r___vorozera_class_page___get_vertex_buffer>(
        [](ZZObjectBase* s) { kvl::Field(s, v__vertex_format) = kvl::Undefined(); });
    kvl::Value type = 0, range, offset, bilinear;
    if (f.Line(2), !args[1].IsUndefined()) {
        kvl::Value font = f.Call(kvl_Script___vorozera_get_font_data, args[1]);
        f.Line(3), type = f.Of(font, v___fontType);
        range = f.Of(font, v___sdf_pxrange);
        offset = f.Of(font, v___sdf_thickness_offset);
        bilinear = f.Of(font, v___bilinear);
    }
    // The key: the texture's text form, then the draw values.
    f.Line(6);
    kvl::Value key = BufferKey(f, {&args[0], &type, &range, &offset, &bilinear});
    kvl::Value dict = (f.Line(7), f.Self(v___texture_to_vertex_buffer_dict));
    kvl::Value found = f.Call(b_variable_struct_get, dict, key);
    if (f.Line(8), !found.IsUndefined()) return f.Return(kvl::At(found, VBUFF_BUFFER));

    if (f.Line(10), kvl::Value(kvl::Field(statics, v__vertex_format)).IsUndefined()) {
        f.Line(11), f.Call(b_vertex_format_begin);
        f.Line(12), f.Call(b_vertex_format_add_position_3d);
        f.Line(13), f.Call(b_vertex_format_add_normal);
        f.Line(14), f.Call(b_vertex_format_add_colour);
        f.Line(15), f.Call(b_vertex_format_add_texcoord);
        f.Line(16), f.Call(b_vertex_format_add_custom, 2, 2);
        f.Line(17), kvl::Field(statics, v__vertex_format) = f.Call(b_vertex_format_end);
    }
    kvl::Value buffer;
    if (f.Line(19), args[2].Kind() == KIND_REAL && args[2].AsReal() * kQuadBytes > kDefaultBufferBytes)
        buffer = f.Call(b_vertex_create_buffer_ext, std::min(args[2].AsReal() * kQuadBytes, kLargestHintedBuffer));
    else
        buffer = f.Call(b_vertex_create_buffer);
    kvl::Value format = (f.Line(20), kvl::Field(statics, v__vertex_format));
    f.Call(b_vertex_begin, buffer, format);
    kvl::Value refs = (f.Line(21), f.Self(v___gc_vbuff_refs));
    kvl::Value reference = f.Call(b_weak_ref_create, f.SelfValue());
    f.Call(b_array_push, refs, reference);
    kvl::Value ids = (f.Line(22), f.Self(v___gc_vbuff_ids));
    f.Call(b_array_push, ids, buffer);
    kvl::Value w = (f.Line(23), f.Call(b_texture_get_texel_width, args[0]));
    kvl::Value h = f.Call(b_texture_get_texel_height, args[0]);
    kvl::Value record = (f.Line(24), f.Call(b_array_create, kVbuffSlots));
    f.Call(b_array_set, record, VBUFF_BUFFER, buffer);
    f.Call(b_array_set, record, VBUFF_TEXTURE, args[0]);
    f.Call(b_array_set, record, VBUFF_SDF_PXRANGE, range);
    f.Call(b_array_set, record, VBUFF_SDF_THICKNESS_OFFSET, offset);
    f.Call(b_array_set, record, VBUFF_TEXEL_WIDTH, w);
    f.Call(b_array_set, record, VBUFF_TEXEL_HEIGHT, h);
    f.Call(b_array_set, record, VBUFF_FONT_TYPE, type);
    f.Call(b_array_set, record, VBUFF_BILINEAR, bilinear);
    kvl::Value records = (f.Line(33), f.Self(v___vertex_buffer_array));
    f.Call(b_array_push, records, record);
    f.Line(34), f.Call(b_variable_struct_set, dict, key, record);
    return f.Line(35), f.Return(buffer);
}

// static __ensure_glyph_grid = function(): the page glyph grid, made on first use.
KVL_SCRIPT(kvl_Script___vorozera_class_page___ensure_glyph_grid) {
    kvl::Frame f(self, other, result);
    if (f.Line(2), kvl::Value(f.Self(v___glyph_grid)).IsUndefined()) {
        kvl::Value width = f.Self(v___glyph_count);
        f.Line(3), f.Self(v___glyph_grid) = f.Call(b_ds_grid_create, width, 5);
        kvl::Value refs = (f.Line(4), f.Self(v___gc_grid_refs));
        kvl::Value reference = f.Call(b_weak_ref_create, f.SelfValue());
        f.Call(b_array_push, refs, reference);
        kvl::Value ids = (f.Line(5), f.Self(v___gc_grid_ids));
        kvl::Value grid = f.Self(v___glyph_grid);
        f.Call(b_array_push, ids, grid);
    }
    return f.Line(7), f.Return(f.Self(v___glyph_grid));
}

// static __get_glyph_data = function(index): the getter is switched off.
KVL_SCRIPT(kvl_Script___vorozera_class_page___get_glyph_data) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Call(kvl_Script___vorozera_error,
                      "Cannot get glyph data, VOROZERA_ALLOW_GLYPH_DATA_GETTER = <false>\n"
                      "Please set VOROZERA_ALLOW_GLYPH_DATA_GETTER to <true> to get glyph data"_k);
    return f.Return();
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

// static __flush = function(): the buffers, the glyph grid and the region
// table freed and taken out of the garbage lists.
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
    DropRegionTable(f, f.SelfValue());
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
        kvl::Field(statics, v___submit) = kvl::Method(kvl_Script___vorozera_class_page___submit);
        kvl::Field(statics, v___freeze) = kvl::Method(kvl_Script___vorozera_class_page___freeze);
        kvl::Field(statics, v___get_glyph_data) = kvl::Method(kvl_Script___vorozera_class_page___get_glyph_data);
        kvl::Field(statics, v___get_vertex_buffer) = kvl::Method(kvl_Script___vorozera_class_page___get_vertex_buffer);
        kvl::Field(statics, v___ensure_glyph_grid) = kvl::Method(kvl_Script___vorozera_class_page___ensure_glyph_grid);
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
    f.Self(v___region_grid) = kvl::Undefined();
    f.Self(v___region_grid_records) = kvl::Undefined();
    return f.Return();
}

VOROZERA_CONSTRUCTOR_BINDER(__vorozera_class_page)
