// A text element's animation speed and its distance-field shadow and
// outline, read when it draws; and the methods of older interfaces, kept so
// that a script calling one learns what replaced it. The setters store what
// they are given, but animation_speed without a speed stores the default
// speed: an undefined speed would fail at every draw.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {
constexpr double kDefaultSpeed = 1;
constexpr double kDefaultSoftness = 0.25;
}  // namespace

// static animation_speed = function(speed)
KVL_SCRIPT(kvl_Script___vorozera_class_element_animation_speed) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value speed = args[0];
    if (f.Line(2), speed.IsUndefined()) speed = kDefaultSpeed;
    f.Line(3), f.Self(v___animation_speed) = speed;
    return f.Line(4), f.Return(f.SelfValue());
}

// static get_animation_speed = function()
KVL_SCRIPT(kvl_Script___vorozera_class_element_get_animation_speed) {
    kvl::Frame f(self, other, result);
    return f.Line(2), f.Return(f.Self(v___animation_speed));
}

// static is_animated = function(): the model built when it is not cached.
KVL_SCRIPT(kvl_Script___vorozera_class_element_is_animated) {
    kvl::Frame f(self, other, result);
    kvl::Value element = f.SelfValue();
    kvl::Value model = (f.Line(2), f.CallMember(element, v___get_model, true));
    if (f.Line(3), !f.Call(b_is_struct, model)) return f.Return(false);
    return f.Line(4), f.Return(f.Of(model, v___has_animation));
}

// static shadow = function(colour, alpha): an offset-free shadow.
KVL_SCRIPT(kvl_Script___vorozera_class_element_shadow) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Line(2), f.Self(v___sdf_shadow_colour) = args[0];
    f.Line(3), f.Self(v___sdf_shadow_alpha) = args[1];
    f.Line(4), f.Self(v___sdf_shadow_xoffset) = 0;
    f.Line(5), f.Self(v___sdf_shadow_yoffset) = 0;
    f.Line(6), f.Self(v___sdf_shadow_softness) = 0;
    return f.Line(7), f.Return(f.SelfValue());
}

// static outline = function(colour)
KVL_SCRIPT(kvl_Script___vorozera_class_element_outline) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(2), f.Self(v___sdf_outline_colour) = args[0];
    f.Line(3), f.Self(v___sdf_outline_thickness) = 0;
    return f.Line(4), f.Return(f.SelfValue());
}

// static sdf_shadow = function(colour, alpha, xoffset, yoffset, softness)
KVL_SCRIPT(kvl_Script___vorozera_class_element_sdf_shadow) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    kvl::Value softness = args[4];
    if (f.Line(2), softness.IsUndefined()) softness = kDefaultSoftness;
    f.Line(3), f.Self(v___sdf_shadow_colour) = args[0];
    f.Line(4), f.Self(v___sdf_shadow_alpha) = args[1];
    f.Line(5), f.Self(v___sdf_shadow_xoffset) = args[2];
    f.Line(6), f.Self(v___sdf_shadow_yoffset) = args[3];
    f.Line(7), f.Self(v___sdf_shadow_softness) = f.Call(b_max, 0, softness);
    return f.Line(8), f.Return(f.SelfValue());
}

// static sdf_outline = function(colour, thickness)
KVL_SCRIPT(kvl_Script___vorozera_class_element_sdf_outline) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Line(2), f.Self(v___sdf_outline_colour) = args[0];
    f.Line(3), f.Self(v___sdf_outline_thickness) = args[1];
    return f.Line(4), f.Return(f.SelfValue());
}

// static sdf_border = function(colour, thickness): the outline's other name.
KVL_SCRIPT(kvl_Script___vorozera_class_element_sdf_border) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value element = f.SelfValue();
    return f.Line(2), f.Return(f.CallMember(element, v_sdf_outline, args[0], args[1]));
}

// The methods of older interfaces: each ends the game naming what replaced it.
#define VOROZERA_RETIRED(name, message, returns_self)                  \
    KVL_SCRIPT(kvl_Script___vorozera_class_element_##name) {           \
        kvl::Frame f(self, other, result);                             \
        f.Line(2), f.Call(kvl_Script___vorozera_error, message##_k);   \
        if (returns_self) return f.Line(3), f.Return(f.SelfValue());   \
        return f.Return();                                             \
    }

VOROZERA_RETIRED(animation_tick_speed, ".animation_tick_speed() has been replaced by .animation_speed()", false)
VOROZERA_RETIRED(animation_sync,
                 ".animation_sync() has been removed\nPlease get in touch if this feature is essential for your project",
                 false)
VOROZERA_RETIRED(animation_wave, ".animation_wave() has been replaced by vorozera_anim_wave()", false)
VOROZERA_RETIRED(animation_shake, ".animation_shake() has been replaced by vorozera_anim_shake()", false)
VOROZERA_RETIRED(animation_rainbow, ".animation_rainbow() has been replaced by vorozera_anim_rainbow()", false)
VOROZERA_RETIRED(animation_wobble, ".animation_wobble() has been replaced by vorozera_anim_wobble()", false)
VOROZERA_RETIRED(animation_pulse, ".animation_pulse() has been replaced by vorozera_anim_pulse()", false)
VOROZERA_RETIRED(animation_wheel, ".animation_wheel() has been replaced by vorozera_anim_wheel()", false)
VOROZERA_RETIRED(animation_cycle, ".animation_cycle() has been replaced by vorozera_anim_cycle()", false)
VOROZERA_RETIRED(animation_jitter, ".animation_jitter() has been replaced by vorozera_anim_jitter()", false)
VOROZERA_RETIRED(animation_blink, ".animation_blink() has been replaced by vorozera_anim_blink()", false)
VOROZERA_RETIRED(msdf_shadow,
                 ".msdf_shadow(), and MSDF fonts as a whole, have been removed from Vorozera\nInstead, please use "
                 "Korvane's native SDF fonts",
                 true)
VOROZERA_RETIRED(msdf_border,
                 ".msdf_border(), and MSDF fonts as a whole, have been removed from Vorozera\nInstead, please use "
                 "Korvane's native SDF fonts",
                 true)
VOROZERA_RETIRED(msdf_feather,
                 ".msdf_feather(), and MSDF fonts as a whole, have been removed from Vorozera\nInstead, please use "
                 "Korvane's native SDF fonts",
                 true)
