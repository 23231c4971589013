// The outline shader's helpers: outline_init keeps the uniform handles in
// the calling instance, outline_start and outline_start_surface set the shader
// up for a sprite frame or a surface, outline_end goes back to the default.
#include "game/effects/effects.h"

using namespace effects;

namespace {

// The handles' variables and the names they are looked up by, in order.
struct OutlineUniform {
    CodeLinkVarRef* variable;
    const kvl::Value& name;
};

// Sets every uniform but the texel size and uvs, from self's handles: the
// thickness, the colour in 0..1, and accuracy and tolerance (16 and 0 when
// fewer arguments than their place were passed).
void SetOutline(kvl::Frame& f, const kvl::Args& args, const kvl::Value& tw, const kvl::Value& th) {
    kvl::Value size = f.Self(v_uni_size);
    f.Call(b_shader_set_uniform_f, size, tw, th);
    kvl::Value thick = f.Self(v_uni_thick);
    f.Call(b_shader_set_uniform_f, thick, args[0]);
    kvl::Value red = f.Call(b_colour_get_red, args[1]);
    kvl::Value r = red / 255;
    kvl::Value green = f.Call(b_colour_get_green, args[1]);
    kvl::Value g = green / 255;
    kvl::Value blue = f.Call(b_colour_get_blue, args[1]);
    kvl::Value b = blue / 255;
    kvl::Value colour = f.Self(v_uni_color);
    f.Call(b_shader_set_uniform_f, colour, r, g, b);
    kvl::Value accuracy = args.count() < 4 ? kvl::Value(16) : kvl::Value(args[3]);
    kvl::Value acc = f.Self(v_uni_acc);
    f.Call(b_shader_set_uniform_f, acc, accuracy);
    kvl::Value tolerance = args.count() < 5 ? kvl::Value(0) : kvl::Value(args[4]);
    kvl::Value tol = f.Self(v_uni_tol);
    f.Call(b_shader_set_uniform_f, tol, tolerance);
}

void SetUvs(kvl::Frame& f, const kvl::Value& uvs) {
    kvl::Value handle = f.Self(v_uni_uvs);
    kvl::Value u0 = kvl::At(uvs, 0);
    kvl::Value u1 = kvl::At(uvs, 1);
    kvl::Value u2 = kvl::At(uvs, 2);
    kvl::Value u3 = kvl::At(uvs, 3);
    f.Call(b_shader_set_uniform_f, handle, u0, u1, u2, u3);
}

}  // namespace

// function outline_init()
KVL_SCRIPT(kvl_Script_outline_init) {
    kvl::Frame f(self, other, result);
    const OutlineUniform uniforms[] = {
        {&v_uni_size, "size"_k},    {&v_uni_thick, "thick"_k}, {&v_uni_color, "oColor"_k},
        {&v_uni_acc, "accuracy"_k}, {&v_uni_tol, "tol"_k},     {&v_uni_uvs, "uvs"_k},
    };
    int32_t line = 2;
    for (const OutlineUniform& u : uniforms) {
        kvl::Value handle = (f.Line(line++), f.Call(b_shader_get_uniform, kShaderOutline, u.name));
        f.Self(*u.variable) = handle;
    }
    return f.Return();
}

// function outline_start(thick, colour, sprite, accuracy, tol): the sprite is
// self's without a third argument; the frame is always self's image_index.
KVL_SCRIPT(kvl_Script_outline_start) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    kvl::Value sprite = (f.Line(2), args.count() < 3 ? kvl::Value(f.Self(v_sprite_index)) : kvl::Value(args[2]));
    f.Line(3), f.Call(b_shader_set, kShaderOutline);
    kvl::Value frame = (f.Line(4), f.Self(v_image_index));
    kvl::Value tex = f.Call(b_sprite_get_texture, sprite, frame);
    kvl::Value tw = (f.Line(5), f.Call(b_texture_get_texel_width, tex));
    kvl::Value th = f.Call(b_texture_get_texel_height, tex);
    f.Line(6), SetOutline(f, args, tw, th);
    frame = (f.Line(12), f.Self(v_image_index));
    kvl::Value uvs = f.Call(b_sprite_get_uvs, sprite, frame);
    f.Line(13), SetUvs(f, uvs);
    return f.Return();
}

// function outline_start_surface(thick, colour, surface, accuracy, tol)
KVL_SCRIPT(kvl_Script_outline_start_surface) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    f.Line(2), f.Call(b_shader_set, kShaderOutline);
    kvl::Value tex = (f.Line(3), f.Call(b_surface_get_texture, args[2]));
    kvl::Value tw = (f.Line(4), f.Call(b_texture_get_texel_width, tex));
    kvl::Value th = f.Call(b_texture_get_texel_height, tex);
    f.Line(5), SetOutline(f, args, tw, th);
    kvl::Value uvs = (f.Line(11), f.Call(b_texture_get_uvs, tex));
    f.Line(12), SetUvs(f, uvs);
    return f.Return();
}

// function outline_end()
KVL_SCRIPT(kvl_Script_outline_end) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Call(b_shader_reset);
    return f.Return();
}

EFFECTS_BINDER(outline_init)
EFFECTS_BINDER(outline_start)
EFFECTS_BINDER(outline_start_surface)
EFFECTS_BINDER(outline_end)
