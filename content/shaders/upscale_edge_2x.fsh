#version 330 core
// Pixel art drawn larger along its edges, the first step of three: each
// texel is split in four, and a quarter takes the colour of its two
// neighbours on that side when they match each other and the texel's
// other neighbours do not (a diagonal run of texels, not a corner of a
// block), so stairs are cut to half steps and lone texels are kept.
// Texels are read with point filtering at their centres; "texture_size" is
// the page's size in texels and "texel_size" its inverse. A texel whose
// colour is "color_to_make_transparent" counts as clear ((-1, -1, -1)
// matches none); the result is tinted by "color" (the draw's colour and
// alpha).
in vec2 v_Tex;
uniform sampler2D kv_BaseTexture;
layout(std140) uniform Upscale { vec2 texel_size; vec2 texture_size; vec4 color; vec3 color_to_make_transparent; };
out vec4 o;
vec4 tap(vec2 cell) {
    vec4 c = texture(kv_BaseTexture, (cell + 0.5) * texel_size);
    bool keyed = all(lessThan(abs(c.rgb - color_to_make_transparent), vec3(0.5 / 255.0)));
    return keyed || c.a < 0.5 / 255.0 ? vec4(0.0) : c;
}
bool same(vec4 a, vec4 b) {
    vec4 d = abs(a - b);
    return max(max(d.r, d.g), max(d.b, d.a)) < 0.1;
}
void main() {
    vec2 p = v_Tex * texture_size;
    vec2 cell = floor(p);
    vec2 f = p - cell;
    vec4 e = tap(cell);
    vec4 up = tap(cell + vec2(0.0, -1.0)), down = tap(cell + vec2(0.0, 1.0));
    vec4 left = tap(cell + vec2(-1.0, 0.0)), right = tap(cell + vec2(1.0, 0.0));
    vec4 c = e;
    if (!same(up, down) && !same(left, right)) {
        vec4 v = f.y < 0.5 ? up : down;
        vec4 h = f.x < 0.5 ? left : right;
        if (same(v, h)) c = h;
    }
    o = c * color;
}
