// The null element: what an element's draw and build hand back, so that a
// chain of calls cannot go on after them. It answers the element's method
// names (and the typist's old ones) and each ends the game with a message
// that shows the two right forms; region_detect and region_set_active are
// quiet. Its members live in the constructor's statics, bound once.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

// The methods in the order the constructor binds them.
#define VOROZERA_NULL_METHODS(RAISE, QUIET)                                                                   \
    RAISE(draw) RAISE(starting_format) RAISE(align) RAISE(blend) RAISE(gradient) RAISE(fog) RAISE(flash)      \
    RAISE(origin) RAISE(transform) RAISE(skew) RAISE(scale_to_box) RAISE(wrap) RAISE(fit_to_box)             \
    RAISE(pin_guide_width) RAISE(line_height) RAISE(line_spacing) RAISE(padding) RAISE(bezier)               \
    RAISE(right_to_left) QUIET(region_detect) QUIET(region_set_active) RAISE(region_get_active)              \
    RAISE(__update_bbox_matrix) RAISE(get_left) RAISE(get_top) RAISE(get_right) RAISE(get_bottom)            \
    RAISE(get_width) RAISE(get_height) RAISE(get_bbox) RAISE(get_bbox_revealed) RAISE(page) RAISE(get_page)  \
    RAISE(get_pages) RAISE(get_page_count) RAISE(on_last_page) RAISE(get_wrapped) RAISE(get_text)            \
    RAISE(get_glyph_data) RAISE(get_glyph_count) RAISE(get_line_count) RAISE(reveal) RAISE(get_reveal)       \
    RAISE(animation_tick_speed) RAISE(animation_speed) RAISE(get_animation_speed) RAISE(is_animated)        \
    RAISE(animation_sync) RAISE(animation_wave) RAISE(animation_shake) RAISE(animation_rainbow)             \
    RAISE(animation_wobble) RAISE(animation_pulse) RAISE(animation_wheel) RAISE(animation_cycle)            \
    RAISE(animation_jitter) RAISE(animation_blink) RAISE(sdf_shadow) RAISE(sdf_outline) RAISE(sdf_feather)  \
    RAISE(build) RAISE(flush) RAISE(get_events) RAISE(template) RAISE(ignore_command_tags) RAISE(z)          \
    RAISE(get_z) RAISE(overwrite) RAISE(debug_draw_bbox) RAISE(typewriter_off) RAISE(typewriter_reset)      \
    RAISE(typewriter_in) RAISE(typewriter_out) RAISE(typewriter_skip) RAISE(typewriter_sound)               \
    RAISE(typewriter_sound_per_char) RAISE(typewriter_function) RAISE(typewriter_pause)                    \
    RAISE(typewriter_unpause) RAISE(typewriter_ease) RAISE(get_typewriter_state)                           \
    RAISE(get_typewriter_paused) RAISE(get_typewriter_pos)

// Whatever the arguments: the struct's own __error, found when called.
#define VOROZERA_NULL_RAISE(name)                   \
    KVL_SCRIPT(NullElement_##name) {                \
        kvl::Frame f(self, other, result);          \
        kvl::Value me = f.SelfValue();              \
        f.Line(1), f.CallMember(me, v___error);     \
        return f.Return();                          \
    }
#define VOROZERA_NULL_QUIET(name)          \
    KVL_SCRIPT(NullElement_##name) {       \
        kvl::Frame f(self, other, result); \
        return f.Return();                 \
    }
VOROZERA_NULL_METHODS(VOROZERA_NULL_RAISE, VOROZERA_NULL_QUIET)

void BindMethods(ZZObjectBase* statics) {
    kvl::Field(statics, v___error) = kvl::Method(kvl_Script___vorozera_class_null_element___error);
#define VOROZERA_BIND(name) kvl::Field(statics, v_##name) = kvl::Method(NullElement_##name);
    VOROZERA_NULL_METHODS(VOROZERA_BIND, VOROZERA_BIND)
#undef VOROZERA_BIND
}

}  // namespace

// static __error = function()
KVL_SCRIPT(kvl_Script___vorozera_class_null_element___error) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Call(kvl_Script___vorozera_error,
                      "Cannot call text element methods using the result from .draw()\n"
                      "This can occur in two situations:\n"
                      "  1. vorozera().draw().method();\n"
                      "  2. t = vorozera().draw(); t.method()\n"
                      "\n"
                      "Instead use:\n"
                      "  1. vorozera().method().draw();\n"
                      "  2. t = vorozera(); t.method(); t.draw();"_k);
    return f.Return();
}

// function __vorozera_class_null_element() constructor
KVL_SCRIPT(kvl_Script___vorozera_class_null_element) {
    kvl::Constructor<r___vorozera_class_null_element> f(self, other, result, BindMethods);
    return f.Return();
}

VOROZERA_CONSTRUCTOR_BINDER(__vorozera_class_null_element)
