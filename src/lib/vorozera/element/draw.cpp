// Drawing a text element: its model (built on the first need), the
// animation clock moved on once a library frame, the blink phase, the text
// shader with the element's uniforms, the element's matrix composed with the
// world matrix in force, and the current page submitted. The world matrix
// and the shader are put back on every way out, an error's included, so a
// script that catches the error draws on as before. A page past the model's
// last (the model rebuilt with fewer pages) is drawn as its last page.
// draw hands back the null element, so a chain of calls ends there.
#include <cmath>

#include "lib/vorozera/element/kept.h"
#include "lib/vorozera/element/regions.h"
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {
// The world matrix's kind for matrix_get and matrix_set.
constexpr int32_t kMatrixWorld = 2;
// The animation clock wraps here.
constexpr double kClockWrap = 16383;
}  // namespace

// static draw = function(x, y, typist)
KVL_SCRIPT(kvl_Script___vorozera_class_element_draw) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    ZZObjectBase* statics = f.EnterStatics<r___vorozera_class_element_draw>([](ZZObjectBase* s) {
        kvl::Field(s, v__vorozera_state) = kvl::Undefined();
        kvl::Field(s, v__null) = kvl::Undefined();
        kvl::Field(s, v__text_shader) = kvl::Undefined();
    });
    if (f.Line(2), kvl::Value(kvl::Field(statics, v__null)).IsUndefined()) {
        kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
        kvl::Field(statics, v__vorozera_state) = f.Of(system, v___state);
        kvl::Field(statics, v__text_shader) = f.Of(system, v___text_shader);
        f.Line(3), kvl::Field(statics, v__null) = f.New(r___vorozera_class_null_element);
    }
    kvl::Value scope = (f.Line(5), f.OtherValue());
    kvl::Value element = f.SelfValue();
    kvl::Value model = (f.Line(6), f.CallMember(element, v___get_model, true));
    if (f.Line(7), !f.Call(b_is_struct, model)) return f.Return();

    // The clock, once a library frame.
    kvl::Value state = (f.Line(9), f.Self(v___vorozera_state));
    if (f.Self(v___last_drawn) < f.Of(state, v___frames)) {
        kvl::Value d = (f.Line(10), f.Self(v_delta_time) / 16666);
        kvl::Value s = f.Self(v___animation_speed) * d;
        f.Self(v___animation_time) += s;
        kvl::Value time = (f.Line(11), f.Self(v___animation_time));
        f.Self(v___animation_time) = std::fmod(time.AsReal(), kClockWrap);
    }
    f.Line(13), f.Self(v___last_drawn) = f.Of(state, v___frames);

    // The blink phase.
    kvl::Value blinkState = (f.Line(15), kvl::Field(statics, v__vorozera_state));
    kvl::Value on = f.Of(blinkState, v___blink_on_duration);
    kvl::Value period = on + f.Of(blinkState, v___blink_off_duration);
    if (f.Line(16), !f.Of(blinkState, v___shader_anim_disabled) && period > 0) {
        kvl::Value phase = f.Self(v___animation_time) + f.Of(blinkState, v___blink_time_offset);
        phase %= period;
        f.Line(17), f.Self(v___animation_blink_state) = bool(phase < on);
    } else {
        f.Line(19), f.Self(v___animation_blink_state) = true;
    }

    // A rebuild may have left fewer pages than the page set.
    kvl::Value pages = (f.Line(22), f.Of(model, v___pages));
    if (f.Self(v___page) >= pages && pages > 0) {
        f.Line(23), f.Self(v___page) = pages - 1;
        RefreshActiveRegionRange(f, model);
    }

    kvl::Value shader = (f.Line(25), kvl::Field(statics, v__text_shader));
    f.Call(b_shader_set, shader);
    kvl::Value old;
    try {
        kvl::TryBlock block;
        f.Line(27), f.CallMember(element, v___set_standard_uniforms, args[2], scope);
        f.Line(28), old = f.Call(b_matrix_get, kMatrixWorld);
        kvl::Value matrix = (f.Line(29), f.CallMember(element, v___update_matrix, model, args[0], args[1]));
        kvl::Value world = f.Call(b_matrix_multiply, matrix, old);
        f.Call(b_matrix_set, kMatrixWorld, world);
        const bool effects = (f.Line(30), f.Self(v___sdf_outline_thickness) > 0 || f.Self(v___sdf_shadow_alpha) > 0);
        kvl::Value page = f.Self(v___page);
        f.CallMember(model, v___submit, page, effects);
    } catch (const kvl::Exception&) {
        if (!old.IsUndefined()) f.Call(b_matrix_set, kMatrixWorld, old);
        f.Call(b_shader_reset);
        throw;
    }
    f.Line(32), f.Call(b_matrix_set, kMatrixWorld, old);
    f.Line(33), f.Call(b_shader_reset);
    return f.Line(34), f.Return(kvl::Field(statics, v__null));
}

// static pre_update_typist = function(typist): the typist ticked for this
// element without a draw.
KVL_SCRIPT(kvl_Script___vorozera_class_element_pre_update_typist) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value scope = (f.Line(2), f.OtherValue());
    kvl::Value element = f.SelfValue();
    if (f.Line(3), f.Call(b_is_struct, args[0])) {
        kvl::Value typist = args[0];
        TickTypist(f, typist, element, scope);
    }
    return f.Line(4), f.Return(element);
}

// static reveal = function(count): characters shown without a typist.
KVL_SCRIPT(kvl_Script___vorozera_class_element_reveal) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    if (f.Line(2), args[0] != f.Self(v___tw_reveal)) {
        f.Line(3), f.Self(v___tw_reveal) = args[0];
        f.Line(4), f.SelfAt(v___tw_reveal_window_array, 0) = args[0];
    }
    return f.Line(6), f.Return(f.SelfValue());
}

// static get_reveal = function()
KVL_SCRIPT(kvl_Script___vorozera_class_element_get_reveal) {
    kvl::Frame f(self, other, result);
    return f.Line(2), f.Return(f.Self(v___tw_reveal));
}
