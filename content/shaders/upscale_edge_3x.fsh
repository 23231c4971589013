#version 330 core
// Pixel art drawn larger along its edges, the second step of three: each
// texel is split in nine. A corner ninth takes its two side neighbours'
// colour when they match and the texel's other neighbours do not, as the
// first step does; an edge ninth takes its side neighbour's colour when a
// diagonal run passes it and the texel differs from the diagonal beyond,
// so runs of one texel keep their width; the middle keeps the texel.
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
    // a b c / d e g / h i j round the texel e
    vec4 a = tap(cell + vec2(-1.0, -1.0)), b = tap(cell + vec2(0.0, -1.0)), c = tap(cell + vec2(1.0, -1.0));
    vec4 d = tap(cell + vec2(-1.0, 0.0)), e = tap(cell), g = tap(cell + vec2(1.0, 0.0));
    vec4 h = tap(cell + vec2(-1.0, 1.0)), i = tap(cell + vec2(0.0, 1.0)), j = tap(cell + vec2(1.0, 1.0));
    vec4 outc = e;
    if (!same(b, i) && !same(d, g)) {
        bool db = same(d, b), bg = same(b, g), di = same(d, i), ig = same(i, g);
        int col = f.x < 1.0 / 3.0 ? 0 : f.x < 2.0 / 3.0 ? 1 : 2;
        int row = f.y < 1.0 / 3.0 ? 0 : f.y < 2.0 / 3.0 ? 1 : 2;
        int at = row * 3 + col;
        if (at == 0 && db) outc = d;
        else if (at == 1 && ((db && !same(e, c)) || (bg && !same(e, a)))) outc = b;
        else if (at == 2 && bg) outc = g;
        else if (at == 3 && ((db && !same(e, h)) || (di && !same(e, a)))) outc = d;
        else if (at == 5 && ((bg && !same(e, j)) || (ig && !same(e, c)))) outc = g;
        else if (at == 6 && di) outc = d;
        else if (at == 7 && ((di && !same(e, j)) || (ig && !same(e, h)))) outc = i;
        else if (at == 8 && ig) outc = g;
    }
    o = outc * color;
}
