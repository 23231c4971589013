#version 330 core
// Pixel art drawn larger, kept sharp: every texel stays a flat square and
// only the screen pixel that straddles a border between two texels is
// blended, by how much of it lies on either side. The four texels round the
// point are read at their centres (where linear filtering gives each one's
// own colour) and mixed weighted by their alpha, so a clear neighbour fades
// an edge out instead of darkening it. "texel_size" is one texel of the page
// in texture coordinates.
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
    vec2 p = v_Tex / texel_size - 0.5;  // texel centres on whole numbers
    vec2 cell = floor(p);
    vec2 f = p - cell;
    vec2 across = max(fwidth(p), vec2(1e-4));  // texels a screen pixel spans
    vec2 t = clamp((f - 0.5) / across + 0.5, 0.0, 1.0);
    vec2 uv = (cell + 0.5) * texel_size;
    vec4 top = mix(weighted(uv), weighted(uv + vec2(texel_size.x, 0.0)), t.x);
    vec4 low = mix(weighted(uv + vec2(0.0, texel_size.y)), weighted(uv + texel_size), t.x);
    vec4 m = mix(top, low, t.y);
    o = vec4(m.a > 0.0 ? m.rgb / m.a : vec3(0.0), m.a) * v_Colour;
}
