#version 330 core
// Pixel art drawn larger along its edges, the last step of three: where
// the first step would fill a texel's quarter (its two neighbours on that
// side match each other and not the texel's other two), the corner is cut
// by a straight diagonal halfway to the texel's middle instead, with the
// one screen pixel on the cut blended, so diagonal runs come out as smooth
// lines at any scale. The texels either side of a run cut it at the same
// line, so it stays unbroken. Colours are mixed weighted by alpha. Texels
// are read with point filtering at their centres; "texture_size" is the
// page's size in texels and "texel_size" its inverse. A texel whose colour
// is "color_to_make_transparent" counts as clear ((-1, -1, -1) matches
// none); the result is tinted by "color" (the draw's colour and alpha).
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
    vec2 across = fwidth(p);
    float blur = max(across.x + across.y, 1e-4);
    vec4 e = tap(cell);
    vec4 up = tap(cell + vec2(0.0, -1.0)), down = tap(cell + vec2(0.0, 1.0));
    vec4 left = tap(cell + vec2(-1.0, 0.0)), right = tap(cell + vec2(1.0, 0.0));
    vec4 c = e;
    if (!same(up, down) && !same(left, right)) {
        vec4 v = f.y < 0.5 ? up : down;
        vec4 h = f.x < 0.5 ? left : right;
        if (same(v, h)) {
            // distance from the quarter's outer corner, along the diagonal
            vec2 q = min(f, 1.0 - f);
            float cover = clamp((0.5 - (q.x + q.y)) / blur + 0.5, 0.0, 1.0);
            vec4 m = mix(vec4(e.rgb * e.a, e.a), vec4(h.rgb * h.a, h.a), cover);
            c = vec4(m.a > 0.0 ? m.rgb / m.a : vec3(0.0), m.a);
        }
    }
    o = c * color;
}
