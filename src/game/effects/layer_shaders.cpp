// Shaders around one layer's drawing: room objects install a begin script
// that sets a shader and an end script that resets it. The uniform's value and
// handle belong to the object that owns the value; with several instances the
// last one visited wins, with none the shader is set and nothing is sent.
#include "game/effects/effects.h"

using namespace effects;

// function scr_reset_shader()
KVL_SCRIPT(kvl_Script_scr_reset_shader) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Call(b_shader_reset);
    return f.Return();
}

// function scr_set_alpha_shader(): the mix object's night-time visibility.
KVL_SCRIPT(kvl_Script_scr_set_alpha_shader) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Call(b_shader_set, kShaderAlpha);
    for (auto mix : f.With(kObjectDayAndNightMix)) {
        kvl::Value handle = (f.Line(4), f.Self(v_u_alpha));
        kvl::Value alpha = f.Self(v_alpha);
        f.Call(b_shader_set_uniform_f, handle, alpha);
    }
    return f.Return();
}

// function scr_set_wind_shader(): the wind object's time.
KVL_SCRIPT(kvl_Script_scr_set_wind_shader) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Call(b_shader_set, kShaderWind);
    for (auto wind : f.With(kObjectWind)) {
        kvl::Value handle = (f.Line(4), f.Self(v_u_time));
        kvl::Value time = f.Self(v_time);
        f.Call(b_shader_set_uniform_f, handle, time);
    }
    return f.Return();
}

EFFECTS_BINDER(scr_reset_shader)
EFFECTS_BINDER(scr_set_alpha_shader)
EFFECTS_BINDER(scr_set_wind_shader)
