// oBJORTFX: the whole screen through a cathode-ray-tube look. At the end of
// the GUI drawing it takes the application surface, draws a half-size copy,
// and runs it through three shaders in turn (scan lines and shadow mask,
// curvature and reflections, glow and blur) onto the window at the window
// frame's size; the runner does not draw the application surface itself while
// the object exists. Every look is an instance variable other code may change.
#include "game/effects/effects.h"
#include "game/window_frame.h"

using namespace effects;

namespace {

struct Look {
    CodeLinkVarRef* variable;
    double value;
};

// The defaults, in order.
const Look kLooks[] = {
    {&v_crtDistortion, 0.15},   {&v_crtReflection, 0.4},  {&v_crtShadowmask, 0.2},   {&v_crtScanline, 0.2},
    {&v_crtBleed, 0.1},         {&v_crtBleedSize, 64},    {&v_crtTint, 0},           {&v_crtVignette, 0.1},
    {&v_crtFilmgrain, 0.2},     {&v_crtBrightness, 0.23}, {&v_crtContrast, 1},       {&v_crtSpecularR, 0.9},
    {&v_crtSpecularG, 0.75},    {&v_crtSpecularB, 1},     {&v_crtSpecularAmp, 0.05}, {&v_crtSpecularOffX, 0.2},
    {&v_crtSpecularOffY, -0.2}, {&v_crtGlowFactor, 0.4},  {&v_crtGlowTint, 0.6},     {&v_crtBlurSize, 6.5},
    {&v_crtBlurZoom, 0.3},
};

// A uniform of the shader just set, looked up by name on every draw.
template <class... A>
void Uniform(kvl::Frame& f, int32_t shader, const kvl::Value& name, A&&... values) {
    kvl::Value handle = f.Call(b_shader_get_uniform, shader, name);
    f.Call(b_shader_set_uniform_f, handle, std::forward<A>(values)...);
}
// A uniform from a look of self.
void LookUniform(kvl::Frame& f, int32_t shader, const kvl::Value& name, const CodeLinkVarRef& look) {
    kvl::Value value = f.Self(look);
    Uniform(f, shader, name, value);
}
// texture_set_stage on the sampler of that name in the shader.
void Stage(kvl::Frame& f, int32_t shader, const kvl::Value& name, const kvl::Value& texture) {
    kvl::Value sampler = f.Call(b_shader_get_sampler_index, shader, name);
    f.Call(b_texture_set_stage, sampler, texture);
}

// Keeps a surface variable of self at a size: made again when lost, remade
// when its size differs.
void KeepSurface(kvl::Frame& f, const CodeLinkVarRef& variable, const kvl::Value& w, const kvl::Value& h) {
    kvl::Value surface = f.Self(variable);
    kvl::Value exists = f.Call(b_surface_exists, surface);
    bool remake = !exists;
    if (!remake) {
        kvl::Value sw = f.Call(b_surface_get_width, surface);
        remake = sw != w;
    }
    if (!remake) {
        kvl::Value sh = f.Call(b_surface_get_height, surface);
        remake = sh != h;
    }
    if (!remake) return;
    if (exists) f.Call(b_surface_free, surface);
    kvl::Value made = f.Call(b_surface_create, w, h);
    f.Self(variable) = made;
}

}  // namespace

KVL_EVENT(kvl_Object_oBJORTFX_Create_0) {
    kvl::Frame f(self, other);
    kvl::Value compiled = (f.Line(1), f.Call(b_shader_is_compiled, kShaderCrtColour));
    f.Self(v_filterSupported) = compiled;
    for (int32_t shader : {kShaderCrtScreen, kShaderCrtGlow}) {
        kvl::Value also = (f.Line(2), f.Call(b_shader_is_compiled, shader));
        kvl::Value so = f.Self(v_filterSupported);
        f.Self(v_filterSupported) = kvl::Int64(so.AsInt64() & also.AsInt64());
    }
    int32_t line = 4;
    for (const Look& look : kLooks) f.Line(line++), f.Self(*look.variable) = look.value;
    kvl::Value fw = (f.Line(25), WindowFrame_GetWidth(f));
    f.Self(v_surfaceScreenWid) = fw;
    kvl::Value fh = (f.Line(26), WindowFrame_GetHeight(f));
    f.Self(v_surfaceScreenHei) = fh;
    f.Line(27), f.Self(v_surfaceDownscaleFactor) = 1;
    kvl::Value shift = f.Self(v_surfaceDownscaleFactor);
    f.Line(28), f.Self(v_surfaceDownscaledWid) = kvl::Int64(fw.AsInt64() >> shift.AsInt64());
    f.Line(29), f.Self(v_surfaceDownscaledHei) = kvl::Int64(fh.AsInt64() >> shift.AsInt64());
    kvl::Value dw = f.Self(v_surfaceDownscaledWid);
    kvl::Value dh = f.Self(v_surfaceDownscaledHei);
    kvl::Value downscaled = (f.Line(30), f.Call(b_surface_create, dw, dh));
    f.Self(v_surfacePPDownscaled) = downscaled;
    kvl::Value temp1 = (f.Line(31), f.Call(b_surface_create, fh, fh));
    f.Self(v_surfacePPTemp1) = temp1;
    kvl::Value temp2 = (f.Line(32), f.Call(b_surface_create, fw, fh));
    f.Self(v_surfacePPTemp2) = temp2;
}

KVL_EVENT(kvl_Object_oBJORTFX_Step_2) {
    kvl::Frame f(self, other);
    kvl::Value dw = (f.Line(1), f.Self(v_surfaceDownscaledWid));
    kvl::Value dh = f.Self(v_surfaceDownscaledHei);
    KeepSurface(f, v_surfacePPDownscaled, dw, dh);
    kvl::Value sw = (f.Line(2), f.Self(v_surfaceScreenWid));
    kvl::Value sh = f.Self(v_surfaceScreenHei);
    KeepSurface(f, v_surfacePPTemp1, sw, sw);
    f.Line(3), KeepSurface(f, v_surfacePPTemp2, sw, sh);
    f.Line(4), f.Call(b_application_surface_draw_enable, false);
}

KVL_EVENT(kvl_Object_oBJORTFX_Draw_75) {
    kvl::Frame f(self, other);
    kvl::Value ms = (f.Line(1), f.Self(v_current_time));
    kvl::Value time = ms * 0.001;
    kvl::Value noise = (f.Line(2), f.Call(b_sprite_get_texture, kSpriteCrtNoise, 0));
    kvl::Value rainbow = f.Call(b_sprite_get_texture, kSpriteCrtRainbow, 0);
    kvl::Value mask = f.Call(b_sprite_get_texture, kSpriteCrtShadowMask, 0);
    kvl::Value noiseW = f.Call(b_texture_get_texel_width, noise);
    kvl::Value noiseH = f.Call(b_texture_get_texel_height, noise);
    kvl::Value maskW = f.Call(b_texture_get_texel_width, mask);
    kvl::Value maskH = f.Call(b_texture_get_texel_height, mask);
    f.Line(3), f.Call(kvl_Script_texture_set_interpolation, true);

    // The half-size copy of the application surface.
    kvl::Value downscaled = (f.Line(4), f.Self(v_surfacePPDownscaled));
    f.Call(b_surface_set_target, downscaled);
    f.Call(b_draw_clear_alpha, 0, 0);
    kvl::Value app = f.Self(v_application_surface);
    kvl::Value dw = f.Self(v_surfaceDownscaledWid);
    kvl::Value dh = f.Self(v_surfaceDownscaledHei);
    f.Call(b_draw_surface_stretched, app, 0, 0, dw, dh);
    f.Call(b_surface_reset_target);

    // The colour pass.
    kvl::Value temp1 = (f.Line(5), f.Self(v_surfacePPTemp1));
    kvl::Value w1 = f.Call(b_surface_get_width, temp1);
    kvl::Value h1 = f.Call(b_surface_get_height, temp1);
    f.Call(b_surface_set_target, temp1);
    f.Call(b_shader_set, kShaderCrtColour);
    Uniform(f, kShaderCrtColour, "uTime"_k, time);
    LookUniform(f, kShaderCrtColour, "uShadowmaskIntensity"_k, v_crtShadowmask);
    LookUniform(f, kShaderCrtColour, "uScanlineIntensity"_k, v_crtScanline);
    LookUniform(f, kShaderCrtColour, "uBleedIntensity"_k, v_crtBleed);
    LookUniform(f, kShaderCrtColour, "uBleedSize"_k, v_crtBleedSize);
    LookUniform(f, kShaderCrtColour, "uTintIntensity"_k, v_crtTint);
    LookUniform(f, kShaderCrtColour, "uVignetteIntensity"_k, v_crtVignette);
    LookUniform(f, kShaderCrtColour, "uFilmgrainIntensity"_k, v_crtFilmgrain);
    LookUniform(f, kShaderCrtColour, "uBrightness"_k, v_crtBrightness);
    LookUniform(f, kShaderCrtColour, "uContrast"_k, v_crtContrast);
    kvl::Value tw1 = 1 / w1;
    kvl::Value th1 = 1 / h1;
    Uniform(f, kShaderCrtColour, "uScreenTexelSize"_k, tw1, th1);
    kvl::Value tdw = 1 / dw;
    kvl::Value tdh = 1 / dh;
    Uniform(f, kShaderCrtColour, "uScaledScreenTexelSize"_k, tdw, tdh);
    Uniform(f, kShaderCrtColour, "uNoiseTexelSize"_k, noiseW, noiseH);
    Uniform(f, kShaderCrtColour, "uShadowmaskTexelSize"_k, maskW, maskH);
    Stage(f, kShaderCrtColour, "uTexNoise"_k, noise);
    Stage(f, kShaderCrtColour, "uTexShadowmask"_k, mask);
    f.Call(b_draw_surface_stretched, downscaled, 0, 0, w1, h1);
    f.Call(b_shader_reset);
    f.Call(b_surface_reset_target);

    // The screen pass.
    kvl::Value temp2 = (f.Line(6), f.Self(v_surfacePPTemp2));
    kvl::Value w2 = f.Call(b_surface_get_width, temp2);
    kvl::Value h2 = f.Call(b_surface_get_height, temp2);
    f.Call(b_surface_set_target, temp2);
    f.Call(b_shader_set, kShaderCrtScreen);
    Uniform(f, kShaderCrtScreen, "uTime"_k, time);
    LookUniform(f, kShaderCrtScreen, "uScreenDistortIntensity"_k, v_crtDistortion);
    LookUniform(f, kShaderCrtScreen, "uBorderReflectionIntensity"_k, v_crtReflection);
    kvl::Value sr = f.Self(v_crtSpecularR);
    kvl::Value sg = f.Self(v_crtSpecularG);
    kvl::Value sb = f.Self(v_crtSpecularB);
    kvl::Value sa = f.Self(v_crtSpecularAmp);
    Uniform(f, kShaderCrtScreen, "uSpecularLight"_k, sr, sg, sb, sa);
    kvl::Value ox = f.Self(v_crtSpecularOffX);
    kvl::Value oy = f.Self(v_crtSpecularOffY);
    Uniform(f, kShaderCrtScreen, "uSpecularLightOffset"_k, ox, oy);
    kvl::Value tw2 = 1 / w2;
    kvl::Value th2 = 1 / h2;
    Uniform(f, kShaderCrtScreen, "uScreenTexelSize"_k, tw2, th2);
    Uniform(f, kShaderCrtScreen, "uNoiseTexelSize"_k, noiseW, noiseH);
    Stage(f, kShaderCrtScreen, "uTexNoise"_k, noise);
    f.Call(b_draw_surface_stretched, temp1, 0, 0, w2, h2);
    f.Call(b_shader_reset);
    f.Call(b_surface_reset_target);

    // The glow pass onto the window, at the frame's size of this frame.
    kvl::Value fw = (f.Line(7), WindowFrame_GetWidth(f));
    kvl::Value fh = WindowFrame_GetHeight(f);
    f.Call(b_shader_set, kShaderCrtGlow);
    Uniform(f, kShaderCrtGlow, "uTime"_k, time);
    LookUniform(f, kShaderCrtGlow, "uGlowFactor"_k, v_crtGlowFactor);
    LookUniform(f, kShaderCrtGlow, "uGlowTintIntensity"_k, v_crtGlowTint);
    LookUniform(f, kShaderCrtGlow, "uBlurSize"_k, v_crtBlurSize);
    LookUniform(f, kShaderCrtGlow, "uBlurZoomIntensity"_k, v_crtBlurZoom);
    kvl::Value twf = 1 / fw;
    kvl::Value thf = 1 / fh;
    Uniform(f, kShaderCrtGlow, "uScreenTexelSize"_k, twf, thf);
    Uniform(f, kShaderCrtGlow, "uNoiseTexelSize"_k, noiseW, noiseH);
    Stage(f, kShaderCrtGlow, "uTexNoise"_k, noise);
    Stage(f, kShaderCrtGlow, "uTexRainbow"_k, rainbow);
    f.Call(b_draw_surface_stretched, temp2, 0, 0, fw, fh);
    f.Call(b_shader_reset);
    f.Line(8), f.Call(kvl_Script_texture_set_interpolation, false);
}

KVL_EVENT(kvl_Object_oBJORTFX_CleanUp_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_application_surface_draw_enable, true);
    int32_t line = 2;
    for (CodeLinkVarRef* variable : {&v_surfacePPDownscaled, &v_surfacePPTemp1, &v_surfacePPTemp2}) {
        kvl::Value surface = (f.Line(line++), f.Self(*variable));
        kvl::Value exists = f.Call(b_surface_exists, surface);
        if (exists) f.Call(b_surface_free, surface);
    }
}
