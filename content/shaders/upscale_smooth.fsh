#version 330 core
// Pixel art drawn larger, softly: the four texels round the point, read
// with point filtering at their centres, mixed with eased weights (flat at
// a texel's centre, smooth across its border), so shapes come out rounded
// rather than blocky. Colours are mixed weighted by their alpha, so a
// transparent neighbour fades an edge out instead of darkening it.
// "texel_size" is one texel of the page in texture coordinates.
in vec2 v_Tex;
in vec4 v_Colour;
uniform sampler2D kv_BaseTexture;
layout(std140) uniform Upscale { vec2 texel_size; };
out vec4 o;
vec4 weighted(vec2 uv) {
    vec4 c = texture(kv_BaseTexture, uv);
    return vec4(c.rgb * c.a, c.a);
}
void main() {
    vec2 p = v_Tex / texel_size - 0.5;
    vec2 cell = floor(p);
    vec2 f = p - cell;
    f = f * f * (3.0 - 2.0 * f);
    vec2 uv = (cell + 0.5) * texel_size;
    vec4 top = mix(weighted(uv), weighted(uv + vec2(texel_size.x, 0.0)), f.x);
    vec4 low = mix(weighted(uv + vec2(0.0, texel_size.y)), weighted(uv + texel_size), f.x);
    vec4 m = mix(top, low, f.y);
    o = vec4(m.a > 0.0 ? m.rgb / m.a : vec3(0.0), m.a) * v_Colour;
}
