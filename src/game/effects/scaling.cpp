// Pixel-art scaling: a sprite frame or a surface drawn scaled through an
// upscaling shader picked by a mode when it grows, or a downscaling shader
// picked by the reduction ratio when it shrinks; and the switch of linear
// texture filtering they and the CRT object use.
#include "game/effects/effects.h"

using namespace effects;

namespace {

// shader_set_uniform_f(shader_get_uniform(shader, name), values...) on the
// shader just set: handles are looked up on every call.
template <class... A>
void Uniform(kvl::Frame& f, int32_t shader, const kvl::Value& name, A&&... values) {
    kvl::Value handle = f.Call(b_shader_get_uniform, shader, name);
    f.Call(b_shader_set_uniform_f, handle, std::forward<A>(values)...);
}

// Whether a mode names an upscaler (0 names none). Anything else, a value
// that is no number included, is no mode at all: the draw is not made.
bool KnownMode(const kvl::Value& mode) {
    const uint32_t kind = mode.Kind();
    if (kind != KIND_REAL && kind != KIND_INT32 && kind != KIND_INT64 && kind != KIND_BOOL) return false;
    for (int32_t m = 0; m <= 5; ++m)
        if (mode == m) return true;
    return false;
}

// The upscaler of a mode from 1 to 5, with its uniforms: texel size always,
// and for modes 3 to 5 the page size, the draw colour and a colour that
// matches none. Filtering is linear for mode 1 only.
void SetUpscaler(kvl::Frame& f, const kvl::Value& mode, const kvl::Value& tw, const kvl::Value& th,
                 const kvl::Value& colour, const kvl::Value& alpha) {
    if (mode == 1 || mode == 2) {
        const int32_t shader = mode == 1 ? kShaderUpscaleMode1 : kShaderUpscaleMode2;
        f.Call(b_shader_set, shader);
        Uniform(f, shader, "texel_size"_k, tw, th);
        const bool linear(mode == 1);
        f.Call(kvl_Script_texture_set_interpolation, linear);
        return;
    }
    const int32_t shader = mode == 3 ? kShaderUpscaleMode3 : mode == 4 ? kShaderUpscaleMode4 : kShaderUpscaleMode5;
    f.Call(b_shader_set, shader);
    Uniform(f, shader, "texel_size"_k, tw, th);
    kvl::Value pageW = 1 / tw;
    kvl::Value pageH = 1 / th;
    Uniform(f, shader, "texture_size"_k, pageW, pageH);
    kvl::Value red = f.Call(b_colour_get_red, colour);
    kvl::Value green = f.Call(b_colour_get_green, colour);
    kvl::Value blue = f.Call(b_colour_get_blue, colour);
    kvl::Value r = red / 255;
    kvl::Value g = green / 255;
    kvl::Value b = blue / 255;
    Uniform(f, shader, "color"_k, r, g, b, alpha);
    Uniform(f, shader, "color_to_make_transparent"_k, -1, -1, -1);
    f.Call(kvl_Script_texture_set_interpolation, false);
}

// The reduction ratio of one direction: the image's size for a scale of 0,
// else the smaller of the size and 1 / scale.
kvl::Value Ratio(kvl::Frame& f, const kvl::Value& scale, const kvl::Value& size) {
    if (scale == 0) return size;
    kvl::Value inverse = 1 / scale;
    return f.Call(b_min, size, inverse);
}

// The downscaler for ratio r, with its "offset" uniform of texel x ratio / 2.
void SetDownscaler(kvl::Frame& f, const kvl::Value& r, const kvl::Value& ox, const kvl::Value& oy) {
    const int32_t shader = r <= 2 ? kShaderDownscale2 : r <= 3 ? kShaderDownscale3 : kShaderDownscaleMore;
    f.Call(b_shader_set, shader);
    Uniform(f, shader, "offset"_k, ox, oy);
}

}  // namespace

// function texture_set_interpolation(linear)
KVL_SCRIPT(kvl_Script_texture_set_interpolation) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(2), f.Call(b_gpu_set_texfilter, args[0]);
    return f.Return();
}

// function better_scaling_draw_sprite(sprite, subimg, x, y, xscale, yscale, rot, colour, alpha, mode).
// An unknown mode or an x scale of 0 draws nothing.
KVL_SCRIPT(kvl_Script_better_scaling_draw_sprite) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 10);
    const kvl::Value& sprite = args[0];
    const kvl::Value& subimg = args[1];
    const kvl::Value& xscale = args[4];
    const kvl::Value& yscale = args[5];
    const kvl::Value& colour = args[7];
    const kvl::Value& alpha = args[8];
    const kvl::Value& mode = args[9];
    if (!KnownMode(mode) || xscale == 0) return f.Return();
    const bool up = (f.Line(2), (xscale > 1 || yscale > 1) && mode != 0);
    const bool down = (f.Line(3), xscale < 1 || yscale < 1);
    if (f.Line(4), up) {
        kvl::Value tex = (f.Line(5), f.Call(b_sprite_get_texture, sprite, subimg));
        kvl::Value tw = (f.Line(6), f.Call(b_texture_get_texel_width, tex));
        kvl::Value th = (f.Line(7), f.Call(b_texture_get_texel_height, tex));
        f.Line(8), SetUpscaler(f, mode, tw, th, colour, alpha);
    } else if (f.Line(10), down) {
        kvl::Value tex = (f.Line(11), f.Call(b_sprite_get_texture, sprite, subimg));
        kvl::Value tw = (f.Line(12), f.Call(b_texture_get_texel_width, tex));
        kvl::Value th = (f.Line(13), f.Call(b_texture_get_texel_height, tex));
        kvl::Value w = (f.Line(14), f.Call(b_sprite_get_width, sprite));
        kvl::Value h = (f.Line(15), f.Call(b_sprite_get_height, sprite));
        kvl::Value rx = (f.Line(16), Ratio(f, xscale, w));
        kvl::Value ry = (f.Line(17), Ratio(f, yscale, h));
        kvl::Value r = (f.Line(18), rx > ry ? rx : ry);
        kvl::Value ox = (f.Line(19), tw * rx * 0.5);
        kvl::Value oy = th * ry * 0.5;
        f.Line(20), SetDownscaler(f, r, ox, oy);
        f.Line(21), f.Call(kvl_Script_texture_set_interpolation, true);
    }
    f.Line(23), f.Call(b_draw_sprite_ext, sprite, subimg, args[2], args[3], xscale, yscale, args[6], colour, alpha);
    if (f.Line(24), up || down) f.Call(b_shader_reset);
    f.Line(25), f.Call(kvl_Script_texture_set_interpolation, false);
    return f.Return();
}

// function better_scaling_draw_surface(surface, x, y, xscale, yscale, rot, colour, alpha, mode):
// sizes from the surface itself; the filter is left alone when no shader is
// used. An unknown mode or an x scale of 0 draws nothing.
KVL_SCRIPT(kvl_Script_better_scaling_draw_surface) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 9);
    const kvl::Value& surface = args[0];
    const kvl::Value& xscale = args[3];
    const kvl::Value& yscale = args[4];
    const kvl::Value& colour = args[6];
    const kvl::Value& alpha = args[7];
    const kvl::Value& mode = args[8];
    if (!KnownMode(mode) || xscale == 0) return f.Return();
    const bool up = (f.Line(2), (xscale > 1 || yscale > 1) && mode != 0);
    const bool down = (f.Line(3), xscale < 1 || yscale < 1);
    if (f.Line(4), up) {
        kvl::Value sw = (f.Line(5), f.Call(b_surface_get_width, surface));
        kvl::Value sh = (f.Line(6), f.Call(b_surface_get_height, surface));
        kvl::Value tw = (f.Line(7), 1 / sw);
        kvl::Value th = 1 / sh;
        f.Line(8), SetUpscaler(f, mode, tw, th, colour, alpha);
    } else if (f.Line(10), down) {
        kvl::Value sw = (f.Line(11), f.Call(b_surface_get_width, surface));
        kvl::Value sh = (f.Line(12), f.Call(b_surface_get_height, surface));
        kvl::Value rx = (f.Line(13), Ratio(f, xscale, sw));
        kvl::Value ry = (f.Line(14), Ratio(f, yscale, sh));
        kvl::Value r = (f.Line(15), rx > ry ? rx : ry);
        kvl::Value tw = (f.Line(16), 1 / sw);
        kvl::Value th = 1 / sh;
        kvl::Value ox = tw * rx * 0.5;
        kvl::Value oy = th * ry * 0.5;
        f.Line(17), SetDownscaler(f, r, ox, oy);
        f.Line(18), f.Call(kvl_Script_texture_set_interpolation, false);
    }
    f.Line(20), f.Call(b_draw_surface_ext, surface, args[1], args[2], xscale, yscale, args[5], colour, alpha);
    if (f.Line(21), up || down) {
        if (f.Line(22), up) f.Call(kvl_Script_texture_set_interpolation, false);
        f.Line(23), f.Call(b_shader_reset);
    }
    return f.Return();
}

// function better_scaling_draw_surface_normal(surface, x, y, w, h, colour, alpha):
// the downscaler only when the surface shrinks both ways, else a plain
// stretch with linear filtering.
KVL_SCRIPT(kvl_Script_better_scaling_draw_surface_normal) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 7);
    const kvl::Value& surface = args[0];
    kvl::Value sw = (f.Line(2), f.Call(b_surface_get_width, surface));
    kvl::Value sx = args[3] / sw;
    kvl::Value sh = (f.Line(3), f.Call(b_surface_get_height, surface));
    kvl::Value sy = args[4] / sh;
    if (f.Line(4), sx < 1 && sy < 1) {
        f.Line(5),
            f.Call(kvl_Script_better_scaling_draw_surface, surface, args[1], args[2], sx, sy, 0, args[5], args[6], 0);
    } else {
        f.Line(7), f.Call(b_gpu_set_tex_filter, true);
        f.Line(8), f.Call(b_draw_surface_stretched_ext, surface, args[1], args[2], args[3], args[4], args[5], args[6]);
        f.Line(9), f.Call(b_gpu_set_tex_filter, false);
    }
    return f.Return();
}

EFFECTS_BINDER(texture_set_interpolation)
EFFECTS_BINDER(better_scaling_draw_sprite)
EFFECTS_BINDER(better_scaling_draw_surface)
