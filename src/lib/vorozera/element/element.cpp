// The text element: one pair of text and unique id with every setting that
// decides how the text is laid out and drawn. It holds no laid-out text: it
// finds or builds a model by its model cache name (element/model_lookup.cpp).
// Its constructor registers it in the element cache; a second live element
// under the same cache name flushes the first.
//
// The 85 methods are bound once, into the constructor's statics, in their
// fixed order.
#include "lib/vorozera/element/cache_name.h"
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

// The methods in the order the constructor binds them.
#define VOROZERA_ELEMENT_METHODS(METHOD) \
    METHOD(draw, kvl_Script___vorozera_class_element_draw) \
    METHOD(starting_format, kvl_Script___vorozera_class_element_starting_format) \
    METHOD(align, kvl_Script___vorozera_class_element_align) \
    METHOD(blend, kvl_Script___vorozera_class_element_blend) \
    METHOD(gradient, kvl_Script___vorozera_class_element_gradient) \
    METHOD(fog, kvl_Script___vorozera_class_element_fog) \
    METHOD(flash, kvl_Script___vorozera_class_element_flash) \
    METHOD(origin, kvl_Script___vorozera_class_element_origin) \
    METHOD(transform, kvl_Script___vorozera_class_element_transform) \
    METHOD(scale, kvl_Script___vorozera_class_element_scale) \
    METHOD(skew, kvl_Script___vorozera_class_element_skew) \
    METHOD(scale_to_box, kvl_Script___vorozera_class_element_scale_to_box) \
    METHOD(wrap, kvl_Script___vorozera_class_element_wrap) \
    METHOD(fit_to_box, kvl_Script___vorozera_class_element_fit_to_box) \
    METHOD(pin_guide_width, kvl_Script___vorozera_class_element_pin_guide_width) \
    METHOD(line_height, kvl_Script___vorozera_class_element_line_height) \
    METHOD(line_spacing, kvl_Script___vorozera_class_element_line_spacing) \
    METHOD(padding, kvl_Script___vorozera_class_element_padding) \
    METHOD(bezier, kvl_Script___vorozera_class_element_bezier) \
    METHOD(right_to_left, kvl_Script___vorozera_class_element_right_to_left) \
    METHOD(region_detect, kvl_Script___vorozera_class_element_region_detect) \
    METHOD(region_set_active, kvl_Script___vorozera_class_element_region_set_active) \
    METHOD(region_get_active, kvl_Script___vorozera_class_element_region_get_active) \
    METHOD(region_clear, kvl_Script___vorozera_class_element_region_clear) \
    METHOD(region_get_bboxes, kvl_Script___vorozera_class_element_region_get_bboxes) \
    METHOD(__update_bbox_matrix, kvl_Script___vorozera_class_element___update_bbox_matrix) \
    METHOD(get_left, kvl_Script___vorozera_class_element_get_left) \
    METHOD(get_top, kvl_Script___vorozera_class_element_get_top) \
    METHOD(get_right, kvl_Script___vorozera_class_element_get_right) \
    METHOD(get_bottom, kvl_Script___vorozera_class_element_get_bottom) \
    METHOD(get_width, kvl_Script___vorozera_class_element_get_width) \
    METHOD(get_height, kvl_Script___vorozera_class_element_get_height) \
    METHOD(get_bbox, kvl_Script___vorozera_class_element_get_bbox) \
    METHOD(get_bbox_revealed, kvl_Script___vorozera_class_element_get_bbox_revealed) \
    METHOD(page, kvl_Script___vorozera_class_element_page) \
    METHOD(get_page, kvl_Script___vorozera_class_element_get_page) \
    METHOD(get_pages, kvl_Script___vorozera_class_element_get_pages) \
    METHOD(get_page_count, kvl_Script___vorozera_class_element_get_page_count) \
    METHOD(on_last_page, kvl_Script___vorozera_class_element_on_last_page) \
    METHOD(get_wrapped, kvl_Script___vorozera_class_element_get_wrapped) \
    METHOD(get_text, kvl_Script___vorozera_class_element_get_text) \
    METHOD(get_glyph_data, kvl_Script___vorozera_class_element_get_glyph_data) \
    METHOD(get_glyph_count, kvl_Script___vorozera_class_element_get_glyph_count) \
    METHOD(get_line_count, kvl_Script___vorozera_class_element_get_line_count) \
    METHOD(pre_update_typist, kvl_Script___vorozera_class_element_pre_update_typist) \
    METHOD(reveal, kvl_Script___vorozera_class_element_reveal) \
    METHOD(get_reveal, kvl_Script___vorozera_class_element_get_reveal) \
    METHOD(animation_tick_speed, kvl_Script___vorozera_class_element_animation_tick_speed) \
    METHOD(animation_speed, kvl_Script___vorozera_class_element_animation_speed) \
    METHOD(get_animation_speed, kvl_Script___vorozera_class_element_get_animation_speed) \
    METHOD(is_animated, kvl_Script___vorozera_class_element_is_animated) \
    METHOD(animation_sync, kvl_Script___vorozera_class_element_animation_sync) \
    METHOD(animation_wave, kvl_Script___vorozera_class_element_animation_wave) \
    METHOD(animation_shake, kvl_Script___vorozera_class_element_animation_shake) \
    METHOD(animation_rainbow, kvl_Script___vorozera_class_element_animation_rainbow) \
    METHOD(animation_wobble, kvl_Script___vorozera_class_element_animation_wobble) \
    METHOD(animation_pulse, kvl_Script___vorozera_class_element_animation_pulse) \
    METHOD(animation_wheel, kvl_Script___vorozera_class_element_animation_wheel) \
    METHOD(animation_cycle, kvl_Script___vorozera_class_element_animation_cycle) \
    METHOD(animation_jitter, kvl_Script___vorozera_class_element_animation_jitter) \
    METHOD(animation_blink, kvl_Script___vorozera_class_element_animation_blink) \
    METHOD(shadow, kvl_Script___vorozera_class_element_shadow) \
    METHOD(outline, kvl_Script___vorozera_class_element_outline) \
    METHOD(sdf_shadow, kvl_Script___vorozera_class_element_sdf_shadow) \
    METHOD(sdf_border, kvl_Script___vorozera_class_element_sdf_border) \
    METHOD(sdf_outline, kvl_Script___vorozera_class_element_sdf_outline) \
    METHOD(msdf_shadow, kvl_Script___vorozera_class_element_msdf_shadow) \
    METHOD(msdf_border, kvl_Script___vorozera_class_element_msdf_border) \
    METHOD(msdf_feather, kvl_Script___vorozera_class_element_msdf_feather) \
    METHOD(build, kvl_Script___vorozera_class_element_build) \
    METHOD(refresh, kvl_Script___vorozera_class_element_refresh) \
    METHOD(flush, kvl_Script___vorozera_class_element_flush) \
    METHOD(preprocessor, kvl_Script___vorozera_class_element_preprocessor) \
    METHOD(get_events, kvl_Script___vorozera_class_element_get_events) \
    METHOD(template, kvl_Script___vorozera_class_element_template) \
    METHOD(ignore_command_tags, kvl_Script___vorozera_class_element_ignore_command_tags) \
    METHOD(randomize_animation, kvl_Script___vorozera_class_element_randomize_animation) \
    METHOD(z, kvl_Script___vorozera_class_element_z) \
    METHOD(get_z, kvl_Script___vorozera_class_element_get_z) \
    METHOD(overwrite, kvl_Script___vorozera_class_element_overwrite) \
    METHOD(debug_draw_bbox, kvl_Script___vorozera_class_element_debug_draw_bbox) \
    METHOD(__get_model, kvl_Script___vorozera_class_element___get_model) \
    METHOD(__set_standard_uniforms, kvl_Script___vorozera_class_element___set_standard_uniforms) \
    METHOD(__update_scale_to_box_scale, kvl_Script___vorozera_class_element___update_scale_to_box_scale) \
    METHOD(__update_matrix, kvl_Script___vorozera_class_element___update_matrix)

void BindMethods(ZZObjectBase* statics) {
#define VOROZERA_BIND(name, function) kvl::Field(statics, v_##name) = kvl::Method(function);
    VOROZERA_ELEMENT_METHODS(VOROZERA_BIND)
#undef VOROZERA_BIND
}

}  // namespace

// function __vorozera_class_element(text, unique_id) constructor
KVL_SCRIPT(kvl_Script___vorozera_class_element) {
    kvl::Constructor<r___vorozera_class_element> f(self, other, result, [](ZZObjectBase* statics) {
        kvl::Field(statics, v___vorozera_state) = kvl::Undefined();
        kvl::Field(statics, v___ecache_array) = kvl::Undefined();
        kvl::Field(statics, v___ecache_dict) = kvl::Undefined();
        kvl::Field(statics, v___ecache_weak_array) = kvl::Undefined();
        kvl::Field(statics, v___ecache_name_array) = kvl::Undefined();
        BindMethods(statics);
    });
    kvl::Args args(argc, argv, 2);
    ZZObjectBase* statics = f.statics();
    if (f.Line(2), kvl::Value(kvl::Field(statics, v___vorozera_state)).IsUndefined()) {
        kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
        kvl::Value caches = f.Of(system, v___cache_state);
        f.Line(3), kvl::Field(statics, v___vorozera_state) = f.Of(system, v___state);
        f.Line(4), kvl::Field(statics, v___ecache_array) = f.Of(caches, v___ecache_array);
        f.Line(5), kvl::Field(statics, v___ecache_dict) = f.Of(caches, v___ecache_dict);
        f.Line(6), kvl::Field(statics, v___ecache_weak_array) = f.Of(caches, v___ecache_weak_array);
        f.Line(7), kvl::Field(statics, v___ecache_name_array) = f.Of(caches, v___ecache_name_array);
    }
    f.Line(9), f.Self(v___text) = args[0];
    f.Line(10), f.Self(v___unique_id) = args[1];
    kvl::Value cacheName = (f.Line(11), ElementCacheName(f, args[0], args[1]));
    f.Self(v___cache_name) = cacheName;

    // A live element of the name gives way.
    kvl::Value dict = (f.Line(13), kvl::Field(statics, v___ecache_dict));
    kvl::Value name = f.Self(v___cache_name);
    kvl::Value weak = f.Call(b_variable_struct_get, dict, name);
    // The target itself, not the reference's "ref" accessor, which a process
    // without the struct runtime's services never makes.
    kvl::Value older = (f.Line(14), kvl::WeakRefTarget(weak));
    if (!older.IsUndefined()) {
        if (f.Line(15), !f.Of(older, v___flushed)) {
            f.Line(16), f.Call(kvl_Script___vorozera_trace, "Warning! Flushing element \""_k, name,
                               "\" due to cache name collision"_k);
            f.Line(17), f.CallMember(older, v_flush);
        }
    }
    kvl::Value reference = (f.Line(20), f.Call(b_weak_ref_create, f.SelfValue()));
    f.Call(b_variable_struct_set, dict, name, reference);
    kvl::Value elements = (f.Line(21), kvl::Field(statics, v___ecache_array));
    f.Call(b_array_push, elements, f.SelfValue());
    kvl::Value weakArray = (f.Line(22), kvl::Field(statics, v___ecache_weak_array));
    kvl::Value second = f.Call(b_weak_ref_create, f.SelfValue());
    f.Call(b_array_push, weakArray, second);
    kvl::Value names = (f.Line(23), kvl::Field(statics, v___ecache_name_array));
    f.Call(b_array_push, names, name);

    kvl::Value state = (f.Line(25), kvl::Field(statics, v___vorozera_state));
    // Identity and caching.
    f.Line(26), f.Self(v___flushed) = false;
    f.Line(27), f.Self(v___model_cache_name_dirty) = true;
    f.Line(28), f.Self(v___model_cache_name) = kvl::Undefined();
    f.Line(29), f.Self(v___model) = kvl::Undefined();
    f.Line(30), f.Self(v___last_drawn) = f.Of(state, v___frames);
    f.Line(31), f.Self(v___freeze) = false;
    f.Line(32), f.Self(v___preprocessorFunc) = kvl::Undefined();
    // Starting format and colour effects.
    f.Line(34), f.Self(v___starting_font) = f.Of(state, v___default_font);
    f.Line(35), f.Self(v___starting_colour) = f.Call(kvl_Script___vorozera_process_colour, 16777215);
    f.Line(36), f.Self(v___starting_halign) = 0;
    f.Line(37), f.Self(v___starting_valign) = 0;
    f.Line(38), f.Self(v___blend_colour) = 16777215;
    f.Line(39), f.Self(v___blend_alpha) = 1;
    f.Line(40), f.Self(v___skew_x) = 0;
    f.Line(41), f.Self(v___skew_y) = 0;
    f.Line(42), f.Self(v___gradient_colour) = 0;
    f.Line(43), f.Self(v___gradient_alpha) = 0;
    f.Line(44), f.Self(v___flash_colour) = 16777215;
    f.Line(45), f.Self(v___flash_alpha) = 0;
    f.Line(46), f.Self(v___randomize_animation) = false;
    // Transform.
    f.Line(48), f.Self(v___origin_x) = 0;
    f.Line(49), f.Self(v___origin_y) = 0;
    f.Line(50), f.Self(v___pre_scale) = 1;
    f.Line(51), f.Self(v___post_xscale) = 1;
    f.Line(52), f.Self(v___post_yscale) = 1;
    f.Line(53), f.Self(v___post_angle) = 0;
    f.Line(54), f.Self(v___matrix_dirty) = true;
    f.Line(55), f.Self(v___matrix) = kvl::Undefined();
    f.Line(56), f.Self(v___matrix_inverse) = kvl::Undefined();
    f.Line(57), f.Self(v___matrix_x) = kvl::Undefined();
    f.Line(58), f.Self(v___matrix_y) = kvl::Undefined();
    // Wrapping, fitting and lines.
    f.Line(60), f.Self(v___wrap_apply) = false;
    f.Line(61), f.Self(v___wrap_max_width) = -1;
    f.Line(62), f.Self(v___wrap_max_height) = -1;
    f.Line(63), f.Self(v___wrap_per_char) = false;
    f.Line(64), f.Self(v___wrap_no_pages) = false;
    f.Line(65), f.Self(v___wrap_max_scale) = 1;
    f.Line(66), f.Self(v___scale_to_box_dirty) = true;
    f.Line(67), f.Self(v___scale_to_box_width) = 0;
    f.Line(68), f.Self(v___scale_to_box_height) = 0;
    f.Line(69), f.Self(v___scale_to_box_maximise) = false;
    f.Line(70), f.Self(v___scale_to_box_scale) = kvl::Undefined();
    f.Line(71), f.Self(v___line_height_min) = -1;
    f.Line(72), f.Self(v___line_height_max) = -1;
    f.Line(73), f.Self(v___line_spacing) = "100%"_k;
    // Page, parsing options, path and reveal.
    f.Line(75), f.Self(v___page) = 0;
    f.Line(76), f.Self(v___ignore_command_tags) = false;
    f.Line(77), f.Self(v___template) = kvl::Undefined();
    f.Line(78), f.Self(v___bezier_array) = f.Array(0, 0, 0, 0, 0, 0);
    f.Line(79), f.Self(v___bezier_using) = false;
    f.Line(80), f.Self(v___tw_reveal) = kvl::Undefined();
    f.Line(81), f.Self(v___tw_reveal_window_array) = f.Array(0, 0, 0, 0, 0, 0);
    // Animation, padding, effects, direction, depth and regions.
    f.Line(83), f.Self(v___animation_time) = f.Self(v_current_time);
    f.Line(84), f.Self(v___animation_speed) = 1;
    f.Line(85), f.Self(v___animation_blink_state) = true;
    f.Line(86), f.Self(v___padding_l) = 0;
    f.Line(87), f.Self(v___padding_t) = 0;
    f.Line(88), f.Self(v___padding_r) = 0;
    f.Line(89), f.Self(v___padding_b) = 0;
    f.Line(90), f.Self(v___sdf_shadow_colour) = 0;
    f.Line(91), f.Self(v___sdf_shadow_alpha) = 0;
    f.Line(92), f.Self(v___sdf_shadow_xoffset) = 0;
    f.Line(93), f.Self(v___sdf_shadow_yoffset) = 0;
    f.Line(94), f.Self(v___sdf_shadow_softness) = 0;
    f.Line(95), f.Self(v___sdf_outline_colour) = 0;
    f.Line(96), f.Self(v___sdf_outline_thickness) = 0;
    f.Line(97), f.Self(v___bidi_hint) = kvl::Undefined();
    f.Line(98), f.Self(v___z) = 0;
    f.Line(99), f.Self(v___region_active) = kvl::Undefined();
    f.Line(100), f.Self(v___region_glyph_start) = 0;
    f.Line(101), f.Self(v___region_glyph_end) = 0;
    f.Line(102), f.Self(v___region_colour) = 0;
    f.Line(103), f.Self(v___region_blend) = 0;
    // The bounding-box cache.
    f.Line(105), f.Self(v___bbox_dirty) = true;
    f.Line(106), f.Self(v___bbox_matrix) = kvl::Undefined();
    f.Line(107), f.Self(v___bbox_raw_width) = 1;
    f.Line(108), f.Self(v___bbox_raw_height) = 1;
    f.Line(109), f.Self(v___bbox_aabb_left) = 0;
    f.Line(110), f.Self(v___bbox_aabb_top) = 0;
    f.Line(111), f.Self(v___bbox_aabb_right) = 0;
    f.Line(112), f.Self(v___bbox_aabb_bottom) = 0;
    f.Line(113), f.Self(v___bbox_aabb_width) = 1;
    f.Line(114), f.Self(v___bbox_aabb_height) = 1;
    f.Line(115), f.Self(v___bbox_obb_x0) = 0;
    f.Line(116), f.Self(v___bbox_obb_y0) = 0;
    f.Line(117), f.Self(v___bbox_obb_x1) = 0;
    f.Line(118), f.Self(v___bbox_obb_y1) = 0;
    f.Line(119), f.Self(v___bbox_obb_x2) = 0;
    f.Line(120), f.Self(v___bbox_obb_y2) = 0;
    f.Line(121), f.Self(v___bbox_obb_x3) = 0;
    f.Line(122), f.Self(v___bbox_obb_y3) = 0;
    return f.Return();
}

VOROZERA_CONSTRUCTOR_BINDER(__vorozera_class_element)
