// A text element's values in the text shader's uniforms, set once a draw
// after the shader was made current. The shader keeps a uniform's value
// until it is set again, so the handles are found once for every element,
// the effect uniforms most texts leave neutral (gradient, skew, flash,
// region) and the Bezier curve are uploaded only by an element that uses
// them and put back to neutral once after it, and the 21 animation
// parameters only when the library's state says they changed.
#include <cstdint>

#include "lib/vorozera/element/kept.h"
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

// The uniforms, in the order their handles are looked up.
#define VOROZERA_ELEMENT_UNIFORMS(X)                                                                                  \
    X(u_fTime) X(u_vColourBlend) X(u_fBlinkState) X(u_vGradient) X(u_vSkew) X(u_vFlash) X(u_vRegionActive)           \
    X(u_vRegionColour) X(u_aDataFields) X(u_aBezier) X(u_iTypewriterUseLines) X(u_iTypewriterMethod)                  \
    X(u_iTypewriterCharMax) X(u_fTypewriterWindowArray) X(u_fTypewriterSmoothness) X(u_vTypewriterStartPos)           \
    X(u_vTypewriterStartScale) X(u_fTypewriterStartRotation) X(u_fTypewriterAlphaDuration)                           \
    X(u_vShadowOffsetAndSoftness) X(u_vShadowColour) X(u_vOutlineColour) X(u_fOutlineThickness)

// A 24-bit colour's channel, 0 to 1.
double Channel(const kvl::Value& colour, int32_t shift) { return double((colour.AsInt64() >> shift) & 0xFF) / 255; }

// A colour and an alpha as four components.
void SetColour(kvl::Frame& f, const kvl::Value& handle, const kvl::Value& colour, const kvl::Value& alpha) {
    f.Call(b_shader_set_uniform_f, handle, Channel(colour, 0), Channel(colour, 8), Channel(colour, 16), alpha);
}

}  // namespace

// static __set_standard_uniforms = function(typist, function_scope)
KVL_SCRIPT(kvl_Script___vorozera_class_element___set_standard_uniforms) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    ZZObjectBase* statics = f.EnterStatics<r___vorozera_class_element___set_standard_uniforms>([](ZZObjectBase* s) {
#define VOROZERA_CLEAR(name) kvl::Field(s, v__##name) = kvl::Undefined();
        VOROZERA_ELEMENT_UNIFORMS(VOROZERA_CLEAR)
#undef VOROZERA_CLEAR
        kvl::Field(s, v__vorozera_state) = kvl::Undefined();
        kvl::Field(s, v__anim_properties_array) = kvl::Undefined();
        kvl::Field(s, v__shader_uniforms_dirty) = kvl::Undefined();
        kvl::Field(s, v__shader_set_to_use_bezier) = kvl::Undefined();
        kvl::Field(s, v__shader_uniforms_disabled) = kvl::Undefined();
        kvl::Field(s, v__null_array) = kvl::Undefined();
    });
    if (f.Line(2), kvl::Value(kvl::Field(statics, v__vorozera_state)).IsUndefined()) {
        kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
        kvl::Value shader = f.Of(system, v___text_shader);
#define VOROZERA_LOOK_UP(name) \
    f.Line(3), kvl::Field(statics, v__##name) = f.Call(b_shader_get_uniform, shader, #name##_k);
        VOROZERA_ELEMENT_UNIFORMS(VOROZERA_LOOK_UP)
#undef VOROZERA_LOOK_UP
        f.Line(4), kvl::Field(statics, v__vorozera_state) = f.Of(system, v___state);
        kvl::Value again = f.Call(kvl_Script___vorozera_initialize);
        kvl::Field(statics, v__anim_properties_array) = f.Of(again, v___anim_properties);
        f.Line(5), kvl::Field(statics, v__shader_uniforms_dirty) = true;
        kvl::Field(statics, v__shader_set_to_use_bezier) = false;
        kvl::Value disabled = (f.Line(6), f.Call(b_array_create, kAnimPropertyCount, 0));
        f.Call(b_array_set, disabled, 17, 1);
        f.Call(b_array_set, disabled, 18, 1);
        f.Call(b_array_set, disabled, 16, 255);
        kvl::Field(statics, v__shader_uniforms_disabled) = disabled;
        f.Line(7), kvl::Field(statics, v__null_array) = f.Call(b_array_create, 6, 0);
    }
#define U(name) kvl::Field(statics, v__##name)
    f.Line(9), f.Call(b_shader_set_uniform_f, U(u_fTime), f.Self(v___animation_time));
    kvl::Value blend = (f.Line(10), f.Self(v___blend_colour));
    SetColour(f, U(u_vColourBlend), blend, f.Self(v___blend_alpha));
    f.Line(11), f.Call(b_shader_set_uniform_f, U(u_fBlinkState), f.Self(v___animation_blink_state));

    // The effects most texts leave neutral.
    if (f.Line(13), f.Self(v___gradient_alpha) != 0 || f.Self(v___skew_x) != 0 || f.Self(v___skew_y) != 0 ||
                        f.Self(v___flash_alpha) != 0 || f.Self(v___region_blend) != 0) {
        f.Line(14), U(shader_uniforms_dirty) = true;
        kvl::Value gradient = (f.Line(15), f.Self(v___gradient_colour));
        SetColour(f, U(u_vGradient), gradient, f.Self(v___gradient_alpha));
        f.Line(16), f.Call(b_shader_set_uniform_f, U(u_vSkew), f.Self(v___skew_x), f.Self(v___skew_y));
        kvl::Value flash = (f.Line(17), f.Self(v___flash_colour));
        SetColour(f, U(u_vFlash), flash, f.Self(v___flash_alpha));
        f.Line(18), f.Call(b_shader_set_uniform_f, U(u_vRegionActive), f.Self(v___region_glyph_start),
                           f.Self(v___region_glyph_end));
        kvl::Value region = (f.Line(19), f.Self(v___region_colour));
        SetColour(f, U(u_vRegionColour), region, f.Self(v___region_blend));
    } else if (f.Line(20), kvl::Value(U(shader_uniforms_dirty)).AsBool()) {
        f.Line(21), U(shader_uniforms_dirty) = false;
        f.Line(22), f.Call(b_shader_set_uniform_f, U(u_vGradient), 0, 0, 0, 0);
        f.Line(23), f.Call(b_shader_set_uniform_f, U(u_vSkew), 0, 0);
        f.Line(24), f.Call(b_shader_set_uniform_f, U(u_vFlash), 0, 0, 0, 0);
        f.Line(25), f.Call(b_shader_set_uniform_f, U(u_vRegionActive), 0, 0);
        f.Line(26), f.Call(b_shader_set_uniform_f, U(u_vRegionColour), 0, 0, 0, 0);
    }

    // The animation parameters, once each time they change.
    kvl::Value state = (f.Line(29), U(vorozera_state));
    if (f.Of(state, v___shader_anim_desync)) {
        f.Line(30), f.Of(state, v___shader_anim_desync) = false;
        f.Line(31), f.Of(state, v___shader_anim_default) = f.Of(state, v___shader_anim_desync_to_default);
        kvl::Value values = (f.Line(32), f.Of(state, v___shader_anim_disabled)) ? kvl::Value(U(shader_uniforms_disabled))
                                                                                  : kvl::Value(U(anim_properties_array));
        f.Call(b_shader_set_uniform_f_array, U(u_aDataFields), values);
    }

    // The Bezier curve: uploaded at every draw of an element on one, and
    // switched off once after it.
    if (f.Line(35), f.Self(v___bezier_using)) {
        f.Line(36), U(shader_set_to_use_bezier) = true;
        f.Line(37), f.Call(b_shader_set_uniform_f_array, U(u_aBezier), f.Self(v___bezier_array));
    } else if (f.Line(38), kvl::Value(U(shader_set_to_use_bezier)).AsBool()) {
        f.Line(39), U(shader_set_to_use_bezier) = false;
        f.Line(40), f.Call(b_shader_set_uniform_f_array, U(u_aBezier), U(null_array));
    }

    // The reveal: the typist's, a fixed one, or none.
    if (f.Line(43), !args[0].IsUndefined()) {
        kvl::Value typist = args[0];
        kvl::Value element = f.SelfValue();
        f.Line(44), TickTypist(f, typist, element, args[1]);
        f.Line(45), f.CallMember(typist, v___set_shader_uniforms);
    } else if (f.Line(46), !kvl::Value(f.Self(v___tw_reveal)).IsUndefined()) {
        f.Line(47), f.Call(b_shader_set_uniform_i, U(u_iTypewriterUseLines), 0);
        f.Line(48), f.Call(b_shader_set_uniform_i, U(u_iTypewriterMethod), 1);
        f.Line(49), f.Call(b_shader_set_uniform_i, U(u_iTypewriterCharMax), 0);
        f.Line(50), f.Call(b_shader_set_uniform_f, U(u_fTypewriterSmoothness), 0);
        f.Line(51), f.Call(b_shader_set_uniform_f, U(u_vTypewriterStartPos), 0, 0);
        f.Line(52), f.Call(b_shader_set_uniform_f, U(u_vTypewriterStartScale), 1, 1);
        f.Line(53), f.Call(b_shader_set_uniform_f, U(u_fTypewriterStartRotation), 0);
        f.Line(54), f.Call(b_shader_set_uniform_f, U(u_fTypewriterAlphaDuration), 1);
        f.Line(55), f.Call(b_shader_set_uniform_f_array, U(u_fTypewriterWindowArray), f.Self(v___tw_reveal_window_array));
    } else {
        f.Line(57), f.Call(b_shader_set_uniform_i, U(u_iTypewriterMethod), 0);
    }

    // The distance-field shadow and outline, always.
    f.Line(61), f.Call(b_shader_set_uniform_f, U(u_vShadowOffsetAndSoftness), f.Self(v___sdf_shadow_xoffset),
                       f.Self(v___sdf_shadow_yoffset), f.Self(v___sdf_shadow_softness));
    kvl::Value shadow = (f.Line(62), f.Self(v___sdf_shadow_colour));
    SetColour(f, U(u_vShadowColour), shadow, f.Self(v___sdf_shadow_alpha));
    kvl::Value outline = (f.Line(63), f.Self(v___sdf_outline_colour));
    f.Call(b_shader_set_uniform_f, U(u_vOutlineColour), Channel(outline, 0), Channel(outline, 8), Channel(outline, 16));
    f.Line(64), f.Call(b_shader_set_uniform_f, U(u_fOutlineThickness), f.Self(v___sdf_outline_thickness));
#undef U
    return f.Return();
}
